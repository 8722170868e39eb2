#include "tools/train/detector_threshold.h"

namespace facefinder
{
detector with_raised_threshold(const detector& det, double offset)
{
    std::vector<detector> parts;
    for (unsigned long i = 0; i < det.num_detectors(); ++i)
    {
        // The last weight is the threshold the scan subtracts from each window's score.
        detector::feature_vector_type w = det.get_w(i);
        w(w.size() - 1) += offset;
        parts.emplace_back(det.get_scanner(), det.get_overlap_tester(), w);
    }
    return detector(parts);
}
} // namespace facefinder

#pragma once
// Detectors made up for tests, of filters whose singular values a test chooses, without training.

#include "engine/detector_types.h"

#include <vector>

namespace facefinder
{
// A detector with a square window of `window_px` whose every plane filter has exactly the
// singular values `strengths` (at most as many as the filter has rows): strength k is put at
// row k, at a column that moves with the plane.
inline detector made_detector(const std::vector<double>& strengths, long window_px = 40,
                              double threshold = 0.5)
{
    detector::image_scanner_type scanner;
    scanner.set_detection_window_size(window_px, window_px);
    const long rows = long(scanner.get_fhog_window_height());
    const long cols = long(scanner.get_fhog_window_width());
    dlib::matrix<double, 0, 1> w = dlib::zeros_matrix<double>(scanner.get_num_dimensions() + 1, 1);
    for (long plane = 0; plane < long(fhog_plane_count); ++plane)
        for (long k = 0; k < long(strengths.size()); ++k)
            w(plane * rows * cols + k * cols + (k + plane) % cols) = strengths[k];
    w(w.size() - 1) = threshold;
    return detector(scanner, dlib::test_box_overlap(), w);
}
} // namespace facefinder

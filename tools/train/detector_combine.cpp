/*
 * Joins several detectors into one once they are known to scan alike. scan_settings() packs the
 * values to compare into a tuple, and combined_detector() holds the tuple of each later part
 * against that of the first before dlib builds the result from the whole list.
 */
#include "tools/train/detector_combine.h"

#include <stdexcept>
#include <string>
#include <tuple>

namespace facefinder
{
namespace
{
// What the scan of a weight vector depends on; the nuclear-norm strength only shaped training.
auto scan_settings(const detector& det)
{
    const auto& s = det.get_scanner();
    return std::make_tuple(s.get_detection_window_width(), s.get_detection_window_height(), s.get_cell_size(),
                           s.get_padding(), s.get_max_pyramid_levels(), s.get_min_pyramid_layer_width(),
                           s.get_min_pyramid_layer_height());
}

std::string window_of(const detector& det)
{
    const auto& s = det.get_scanner();
    return std::to_string(s.get_detection_window_width()) + "x" +
           std::to_string(s.get_detection_window_height());
}
} // namespace

detector combined_detector(const std::vector<detector>& parts)
{
    // The first part is the reference, so the loop starts at 1 and a single part passes unchecked.
    // The message counts from 1: a mismatch in parts[1] is reported as detector 2.
    for (std::size_t i = 1; i < parts.size(); ++i)
    {
        if (scan_settings(parts[i]) != scan_settings(parts[0]))
            throw std::invalid_argument("detector " + std::to_string(i + 1) +
                                        " was made with other scanner settings than the first (window " +
                                        window_of(parts[i]) + " against " + window_of(parts[0]) + ")");
    }
    return detector(parts);
}
} // namespace facefinder

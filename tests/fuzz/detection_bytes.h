#pragma once
// Detection lists read from fuzz bytes, and the subsequence test both list targets need.
//
// Coordinates are 16-bit, so boxes of one list overlap often enough to matter; confidences are
// thousandths, so ties happen as they do between a detector's equal scores.

#include "engine/detector_types.h"
#include "tests/fuzz/fuzz_bytes.h"

#include <algorithm>

namespace facefinder
{
constexpr std::size_t max_fuzz_detections = 64;

inline dlib::rect_detection take_detection(fuzz_bytes& bytes)
{
    dlib::rect_detection d;
    const long left = bytes.take<std::int16_t>();
    const long top = bytes.take<std::int16_t>();
    const long right = bytes.take<std::int16_t>();
    const long bottom = bytes.take<std::int16_t>();
    d.rect = dlib::rectangle(left, top, right, bottom);
    d.detection_confidence = bytes.take<std::int16_t>() / 1000.0;
    d.weight_index = bytes.take<std::uint8_t>() % 8;
    return d;
}

// A count first, then that many detections.
inline detection_list take_detections(fuzz_bytes& bytes)
{
    detection_list list(bytes.take<std::uint8_t>() % (max_fuzz_detections + 1));
    for (dlib::rect_detection& d : list)
        d = take_detection(bytes);
    return list;
}

inline bool same_detection(const dlib::rect_detection& a, const dlib::rect_detection& b)
{
    return a.rect == b.rect && a.weight_index == b.weight_index &&
           a.detection_confidence == b.detection_confidence;
}

inline bool same_list(const detection_list& a, const detection_list& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_detection);
}

// Whether `part` is `whole` with some elements left out, the rest in their order.
inline bool is_subsequence(const detection_list& part, const detection_list& whole)
{
    auto next = whole.begin();
    for (const dlib::rect_detection& d : part)
    {
        next = std::find_if(next, whole.end(),
                            [&d](const dlib::rect_detection& w) { return same_detection(w, d); });
        if (next == whole.end())
            return false;
        ++next;
    }
    return true;
}
} // namespace facefinder

#pragma once
// Compact detection records for table-driven tests: {left, top, right, bottom, confidence, index}.

#include "engine/detector_types.h"

#include <initializer_list>
#include <sstream>
#include <string>

namespace facefinder
{
struct det_row
{
    long left, top, right, bottom;
    double confidence;
    unsigned long index;
};

inline dlib::rect_detection make_detection(const det_row& row)
{
    dlib::rect_detection d;
    d.rect = dlib::rectangle(row.left, row.top, row.right, row.bottom);
    d.detection_confidence = row.confidence;
    d.weight_index = row.index;
    return d;
}

inline detection_list make_detections(std::initializer_list<det_row> rows)
{
    detection_list list;
    for (const det_row& row : rows)
        list.push_back(make_detection(row));
    return list;
}

// "(l,t,r,b)/conf/index ..." so that a failing table row shows the whole list.
inline std::string describe(const detection_list& list)
{
    std::ostringstream out;
    for (const auto& d : list)
        out << "(" << d.rect.left() << "," << d.rect.top() << "," << d.rect.right() << "," << d.rect.bottom()
            << ")/" << d.detection_confidence << "/" << d.weight_index << " ";
    return out.str();
}
} // namespace facefinder

#pragma once
// The per-scale rules of the search: which detections a scale keeps, and how a list found on an
// upsampled image is brought back to the photograph's coordinates.
//
// THREAD SAFETY: plain functions over values.

#include "engine/detector_types.h"

namespace facefinder
{
// x1 and x2: a non-frontal detection must score at least 0.175 (in single precision, compared in
// double precision). Not the user's min_confidence, which filters the faces a search reports.
constexpr double non_frontal_min_confidence = static_cast<double>(0.175f);
// x1: a non-frontal detection must cover at least an 80x80 box.
constexpr unsigned long base_min_area = 6400;
// x2: a non-frontal detection must cover [3800, 48400) pixels of the upsampled image.
constexpr unsigned long small_min_area = 3800;
constexpr unsigned long small_area_limit = 48400;
// Upsampled lists are brought back to x1 with these factors.
constexpr float x2_to_x1 = 0.5f;
constexpr float x4_to_x1 = 0.25f;
// A secondary detection matches a primary one when over this part of its own area overlaps it.
constexpr float merge_overlap_fraction = 0.75f;

// Frontal detections (weight_index 0) always pass; others need the confidence and the area.
// A NaN confidence never passes.
bool passes_base_filter(const dlib::rect_detection& d);
bool passes_small_filter(const dlib::rect_detection& d);

// Multiplies every corner coordinate by `factor` in single precision, truncating toward zero.
dlib::rectangle rescaled_rectangle(const dlib::rectangle& r, float factor);
} // namespace facefinder

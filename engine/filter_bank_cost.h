#pragma once
// What scanning with a detector's filter bank costs, as dlib runs it: 31 full 2-D filters, or
// their separable parts (a row pass and a column pass each) when those take fewer multiply-adds.
// For the search's plan and for whoever compares detectors (facefind train's rank report).
//
// THREAD SAFETY: plain functions over values.

#include "engine/detector_types.h"

namespace facefinder
{
using fhog_filterbank = detector::image_scanner_type::fhog_filterbank;

// Whether dlib runs `bank` as 31 full 2-D filters (rather than as its separable parts), which it
// does when that takes fewer multiply-adds.
bool runs_as_2d_filters(const fhog_filterbank& bank);

// Multiply-adds per output cell of running `bank` the way dlib chooses.
double multiply_adds_per_cell(const fhog_filterbank& bank);
} // namespace facefinder

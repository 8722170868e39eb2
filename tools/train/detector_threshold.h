#pragma once
// Moving a trained detector's decision threshold.

#include "engine/detector_types.h"

namespace facefinder
{
// The same detector with every sub-detector's threshold raised by `offset` (lowered when
// negative): a scan then reports each window's confidence smaller by `offset`, and windows
// whose confidence would fall below zero are no longer reported.
detector with_raised_threshold(const detector& det, double offset);
} // namespace facefinder

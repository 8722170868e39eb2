#pragma once
// Reading one detector file named by the user.

#include "engine/detector_types.h"

#include <string>

//   throws: std::runtime_error "cannot read detector FILE: REASON" when `file` cannot be opened or
//           holds no detector of this type.
detector read_detector_file(const std::string& file);

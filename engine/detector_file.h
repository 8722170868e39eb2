#pragma once
// Reading a detector file, which may come from anywhere: a colleague, a download, a damaged disk.
// dlib's reader believes the sizes a file claims, allocates them before reading, and divides by
// the cell size it finds; a few bytes can make it take gigabytes or stop the program. So the
// file's structure is checked first, against what a face detector can be, and only a file that
// passes is handed to dlib.
//
// THREAD SAFETY: plain functions; files may be read from any number of threads at once.

#include "engine/detector_types.h"

#include <dlib/serialize.h>

#include <string>

namespace facefinder
{
// A detector file that exists but holds no usable detector; what() names the file and the reason.
class detector_file_error : public dlib::serialization_error
{
public:
    using dlib::serialization_error::serialization_error;
};

// Reads the detector at `path`.
//   ensures: the detector, exactly as dlib's deserialize reads it from a sound file.
//   throws:  dlib::serialization_error "Unable to open PATH for reading." (dlib's own words) when
//            the file cannot be opened; detector_file_error "PATH is not a face detector file:
//            REASON" for anything else: empty, cut short, random bytes, another dlib type, sizes
//            that do not fit the file. Memory use is bounded by a small multiple of the file's size.
detector read_detector_file(const std::string& path);

// The same for a detector file's bytes already in memory; `name` is what messages call it.
detector detector_from_bytes(const std::string& bytes, const std::string& name);
} // namespace facefinder

#pragma once
// The command line of `facefind detect`.

#include "batch/admission.h"
#include "batch/face_copies.h"
#include "batch/result_lines.h"

#include <cstdint>
#include <string>
#include <vector>

namespace facefinder
{

struct detect_options
{
    std::vector<std::string> paths; // photographs and folders, in the order given
    bool find_small = true;         // the window's "Find small faces", checked by default
    bool find_very_small = false;   // "Find very small faces"
    std::string models_dir;         // empty = the detector files shipped with the program
    unsigned jobs = 0;              // photographs searched side by side; 0 = suit the machine
    long min_size = 0;              // faces narrower or lower than this many pixels are not reported
    double min_confidence = 0.0;    // faces scoring less are not reported
    bool recursive = false;         // descend into sub-folders
    std::string xml_file;           // empty = no XML dataset
    std::string draw_dir;           // empty = no pictures with boxes
    copy_request copies;            // copies with the faces hidden and crops; none by default
    std::string journal_file;       // empty = no journal; else the run records into it and resumes from it
    line_format format = line_format::tsv;
    bool count_only = false;                       // one line per photograph with its number of faces
    bool query = false;                            // no output; the exit status says whether a face was found
    std::uint64_t max_memory_bytes = 0;            // 0 = three quarters of the memory available at start
    std::uint64_t max_pixels = default_max_pixels; // a photograph decoding to more is refused
    bool help = false;
};

// Parses the arguments after "detect" (argv[0] is "detect" itself).
//   ensures: options as given, defaults elsewhere; --no-small wins over --small; help set when
//            -h/--help appears (nothing else is then required).
//   throws:  usage_error (tools/common/arguments.h) for an unknown option, a missing or malformed
//            value, conflicting options, or no PATH.
detect_options parse_detect_options(int argc, char** argv);

// The --help text, exit statuses included.
std::string detect_usage();
} // namespace facefinder

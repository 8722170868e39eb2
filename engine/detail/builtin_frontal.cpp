// dlib's built-in frontal detector, read from its plain serialized form, which the build wrote
// (serialize_frontal_detector.cpp) and the assembler embeds here from FF_FRONTAL_DETECTOR_FILE.

#include "engine/detector_bank.h"

#include <sstream>
#include <string>

// The bytes of the file, between two symbols of this library alone.
asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden ff_frontal_detector_begin\n"
    ".hidden ff_frontal_detector_end\n"
    "ff_frontal_detector_begin:\n"
    ".incbin \"" FF_FRONTAL_DETECTOR_FILE "\"\n"
    "ff_frontal_detector_end:\n"
    ".previous\n");
extern "C" const char ff_frontal_detector_begin[];
extern "C" const char ff_frontal_detector_end[];

namespace facefinder
{
const detector& builtin_frontal_detector()
{
    static const detector frontal = []
    {
        std::istringstream in(std::string(ff_frontal_detector_begin, ff_frontal_detector_end));
        detector d;
        dlib::deserialize(d, in);
        return d;
    }();
    return frontal;
}
} // namespace facefinder

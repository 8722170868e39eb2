// Reading a detector file from outside: any bytes give a detector or the reader's named error,
// never another exception, a crash, a report of the sanitizers, or an allocation of what a damaged
// file claims (libFuzzer fails an input whose allocations pass its memory limit).

#include "engine/detector_file.h"

using namespace facefinder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try
    {
        detector_from_bytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz input");
    }
    catch (const detector_file_error&)
    {
    }
    return 0;
}

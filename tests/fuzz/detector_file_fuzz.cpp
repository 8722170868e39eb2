// Reading a detector file from outside: any bytes give a detector or the reader's error, never a
// crash, a report of the sanitizers, or an allocation of what a damaged file claims.

#include "tests/fuzz/input_file.h"
#include "tools/common/detector_file.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static input_file file;
    file.hold(data, size);
    try
    {
        read_detector_file(file.path());
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}

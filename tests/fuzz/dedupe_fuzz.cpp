// dedupe_detections over arbitrary detection lists, held to its contract: the result is a
// subsequence of the input, `in` gets what `out` held, and a result is already de-duplicated
// (a second run gives it back unchanged, since the passes ran until nothing changed).

#include "engine/dedupe.h"
#include "tests/fuzz/detection_bytes.h"
#include "tests/fuzz/fuzz_check.h"

using namespace facefinder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_bytes bytes(data, size);
    detection_list in = take_detections(bytes);
    detection_list out = take_detections(bytes);
    const detection_list given = in;
    const detection_list held = out;

    dedupe_detections(in, out);
    fuzz_check(same_list(in, held), "`in` holds what `out` held");
    fuzz_check(is_subsequence(out, given), "the result is a subsequence of the input");
    fuzz_check(!given.empty() || out.empty(), "nothing comes of nothing");

    detection_list again = out;
    detection_list scratch;
    dedupe_detections(again, scratch);
    fuzz_check(same_list(scratch, out), "a de-duplicated list stays as it is");
    return 0;
}

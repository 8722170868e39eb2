// merge_detections over arbitrary detection lists, held to its contract: the result is the
// primary detections not replaced, in order, then the secondary ones added, in order; a frontal
// primary detection is never replaced, only a frontal secondary one replaces, each at most one;
// a side secondary detection is added only where no primary box still there contains it or lies
// inside it. The merge reads boxes and weight indexes only, so each detection's confidence is
// set to tell where it came from: primary k holds k, secondary k holds -1 - k.

#include "engine/merge.h"
#include "tests/fuzz/detection_bytes.h"
#include "tests/fuzz/fuzz_check.h"

using namespace facefinder;

namespace
{
bool from_primary(const dlib::rect_detection& d)
{
    return d.detection_confidence >= 0;
}

std::size_t origin(const dlib::rect_detection& d)
{
    return from_primary(d) ? std::size_t(d.detection_confidence) : std::size_t(-1 - d.detection_confidence);
}

void tag(detection_list& list, bool primary)
{
    for (std::size_t k = 0; k < list.size(); ++k)
        list[k].detection_confidence = primary ? double(k) : -1.0 - double(k);
}

bool touches(const dlib::rectangle& a, const dlib::rectangle& b)
{
    return a.contains(b) || b.contains(a);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_bytes bytes(data, size);
    const float overlap_fraction = bytes.take<std::uint8_t>() / 255.0f;
    detection_list primary = take_detections(bytes);
    detection_list secondary = take_detections(bytes);
    tag(primary, true);
    tag(secondary, false);
    const detection_list primary_given = primary;
    const detection_list secondary_given = secondary;

    merge_detections(primary, secondary, overlap_fraction);
    fuzz_check(secondary.empty(), "`secondary` is left empty");

    const auto first_added = std::find_if_not(primary.begin(), primary.end(), from_primary);
    const detection_list kept(primary.begin(), first_added);
    const detection_list added(first_added, primary.end());
    fuzz_check(std::none_of(added.begin(), added.end(), from_primary), "primary detections come first");
    fuzz_check(is_subsequence(kept, primary_given), "the primary detections kept are in order, unchanged");
    fuzz_check(is_subsequence(added, secondary_given),
               "the secondary detections added are in order, unchanged");

    std::size_t replaced = 0;
    for (const dlib::rect_detection& p : primary_given)
    {
        const bool still_there = std::any_of(
            kept.begin(), kept.end(), [&p](const dlib::rect_detection& k) { return origin(k) == origin(p); });
        fuzz_check(still_there || p.weight_index != 0, "a frontal primary detection is never replaced");
        replaced += still_there ? 0 : 1;
    }
    const auto frontal_added = std::count_if(
        added.begin(), added.end(), [](const dlib::rect_detection& d) { return d.weight_index == 0; });
    fuzz_check(replaced <= std::size_t(frontal_added),
               "each replaced detection has a frontal one added for it");

    for (const dlib::rect_detection& s : added)
    {
        if (s.weight_index == 0)
            continue;
        const bool matched =
            std::any_of(kept.begin(), kept.end(),
                        [&s](const dlib::rect_detection& k) { return touches(k.rect, s.rect); });
        fuzz_check(!matched, "a side detection is added only where no primary box holds or lies in it");
    }
    return 0;
}

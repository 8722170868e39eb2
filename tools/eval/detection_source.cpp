/*
 * Finds the scored boxes of one photograph for evaluation, either with a single detector or with
 * the full search. The factory used decides which: bank() fills `search`, single() leaves it
 * empty, and find() branches on that. Both paths return boxes in the stored pixels of the
 * photograph, so they can be compared directly with a dataset's boxes.
 */
#include "tools/eval/detection_source.h"

#include "tools/common/dataset_photo.h"

#include <dlib/image_transforms.h>

#include <stdexcept>

namespace facefinder
{
namespace
{
// Why the search of a photograph came back without faces, in eval's words.
std::string failure_text(const photo_outcome& outcome)
{
    switch (outcome.failure)
    {
    case photo_failure::too_large:
    {
        // The advice differs from detect's because in eval the small scales are switched on by
        // flags: leaving out the flag is the remedy, and with neither scale on there is nothing to
        // suggest.
        const search_scales scales = outcome.refusal->scales;
        return describe(*outcome.refusal) + (scales.find_very_small ? " (leave out --very-small)"
                                             : scales.find_small    ? " (leave out --small)"
                                                                    : "");
    }
    case photo_failure::out_of_memory:
        return outcome.step == search_step::reading ? "out of memory while reading the photograph"
                                                    : "out of memory while searching";
    case photo_failure::none:
    case photo_failure::unreadable:
    case photo_failure::picture_failed:
        break;
    }
    return outcome.detail;
}
} // namespace

detection_source detection_source::single(const detector& det, unsigned upsample, double min_confidence)
{
    detection_source source;
    source.det = det;
    source.upsample = upsample;
    source.min_confidence = min_confidence;
    return source;
}

detection_source detection_source::bank(const std::string& model_directory, search_scales scales)
{
    detection_source source;
    source.search.emplace(model_directory, scales);
    return source;
}

std::vector<scored_box> detection_source::find(const std::string& path) const
{
    if (!search)
        return find_with_detector(path);
    // Every face the search keeps, as facefind detect reports them with no --min-size or
    // --min-confidence.
    const photo_outcome outcome = search->search_file(path, search->scales(), 0.0);
    // Failing to search is an error and not an empty result, which would otherwise be scored as if
    // every face had been missed.
    if (!outcome.searched)
        throw std::runtime_error("cannot search image " + path + ": " + failure_text(outcome));
    std::vector<scored_box> found;
    for (const found_face& face : outcome.faces)
        found.push_back({face.rect, face.confidence});
    return found;
}

// Scans with the mutable `det` although the method is const, so two threads must not call it on
// the same source.
std::vector<scored_box> detection_source::find_with_detector(const std::string& path) const
{
    dlib::array2d<unsigned char> image;
    const photograph photo = read_upright_grey(path, image);
    const dlib::pyramid_down<2> pyramid;
    for (unsigned i = 0; i < upsample; ++i)
        dlib::pyramid_up(image, pyramid);
    std::vector<dlib::rect_detection> dets;
    det(image, dets);
    std::vector<scored_box> found;
    for (const auto& d : dets)
    {
        if (d.detection_confidence < min_confidence)
            continue;
        // Each rect_down undoes one doubling, so with upsample 2 a box 160 pixels wide comes back
        // about 40 wide. The box stays in floating point until the last step, so rounding happens
        // once. stored_box() comes after that, because it expects coordinates of the upright
        // photograph at its original size.
        dlib::drectangle rect = d.rect;
        for (unsigned i = 0; i < upsample; ++i)
            rect = pyramid.rect_down(rect);
        found.push_back({photo.stored_box(dlib::rectangle(rect)), d.detection_confidence});
    }
    return found;
}
} // namespace facefinder

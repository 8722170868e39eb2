/*
 * Finds the faces of one image file by one of two routes, fixed when the object is made: a factory
 * either stores a lone detector with its upsampling and confidence floor, or emplaces a detector
 * bank. find() loads the image as grey and takes the bank route whenever a bank is present, so the
 * upsampling and the floor play no part there.
 */
#include "tools/eval/detection_source.h"

#include "engine/face_search.h"
#include "tools/common/grey_image.h"

#include <dlib/image_transforms.h>

namespace facefinder
{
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
    source.search_bank.emplace(model_directory, scales);
    return source;
}

std::vector<scored_box> detection_source::find(const std::string& path) const
{
    std::vector<scored_box> found;
    dlib::array2d<unsigned char> image;
    load_grey_image(path, image);
    if (search_bank)
    {
        for (const found_face& face : search_faces(*search_bank, image, search_bank->scales()).faces)
            found.push_back({face.rect, face.confidence});
        return found;
    }
    const dlib::pyramid_down<2> pyramid;
    for (unsigned i = 0; i < upsample; ++i)
        dlib::pyramid_up(image, pyramid);
    std::vector<dlib::rect_detection> dets;
    det(image, dets);
    for (const auto& d : dets)
    {
        if (d.detection_confidence < min_confidence)
            continue;
        // Each doubling is undone in floating point, so the box is rounded to whole pixels only
        // once, when it is stored.
        dlib::drectangle rect = d.rect;
        for (unsigned i = 0; i < upsample; ++i)
            rect = pyramid.rect_down(rect);
        found.push_back({dlib::rectangle(rect), d.detection_confidence});
    }
    return found;
}
} // namespace facefinder

#include "tools/eval/detection_source.h"

#include "engine/face_finder.h"
#include "engine/scale_rules.h"
#include "tools/common/dataset.h"

#include <dlib/image_transforms.h>

#include <stdexcept>

detection_source detection_source::single(const detector& det, unsigned upsample, double min_confidence)
{
    detection_source source;
    source.det = det;
    source.upsample = upsample;
    source.min_confidence = min_confidence;
    return source;
}

detection_source detection_source::bank(const std::string& model_directory, bool find_small,
                                        bool find_very_small)
{
    detection_source source;
    source.is_bank = true;
    source.model_directory = model_directory;
    source.find_small = find_small;
    source.find_very_small = find_very_small;
    return source;
}

namespace
{
// find_faces hands back rectangles only; the confidence that ranks a face for average precision
// is that of the stored detection it came from, brought to x1 by the engine's own rule.
double confidence_of(const dlib::rectangle& face, const face_finder& finder)
{
    const std::pair<const detection_list*, float> scales[] = {{&finder.base_detections(), 1.0f},
                                                              {&finder.small_detections(), x2_to_x1},
                                                              {&finder.very_small_detections(), x4_to_x1}};
    for (const auto& scale : scales)
    {
        detection_list dets = *scale.first;
        if (scale.second != 1.0f)
            rescale_detections(dets, scale.second);
        for (const auto& d : dets)
            if (d.rect == face)
                return d.detection_confidence;
    }
    return 0;
}
} // namespace

std::vector<scored_box> detection_source::find(const std::string& path) const
{
    std::vector<scored_box> found;
    if (is_bank)
    {
        finder_settings settings;
        settings.model_directory = model_directory;
        settings.console_lines = false;
        face_finder search(path, find_small, find_very_small, settings);
        face_list faces;
        search.find_faces(faces);
        for (const auto& face : faces)
            found.push_back({face, confidence_of(face, search)});
        return found;
    }
    dlib::array2d<unsigned char> image;
    load_grey_image(path, image);
    const dlib::pyramid_down<2> pyramid;
    for (unsigned i = 0; i < upsample; ++i)
        dlib::pyramid_up(image, pyramid);
    std::vector<dlib::rect_detection> dets;
    det(image, dets);
    for (const auto& d : dets)
    {
        if (d.detection_confidence < min_confidence)
            continue;
        dlib::drectangle rect = d.rect;
        for (unsigned i = 0; i < upsample; ++i)
            rect = pyramid.rect_down(rect);
        found.push_back({dlib::rectangle(rect), d.detection_confidence});
    }
    return found;
}

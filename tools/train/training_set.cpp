/*
 * Turns dataset images into three parallel lists: pictures, boxes to learn and boxes to ignore.
 * Each image is read upright with its boxes turned to match, then its boxes are sorted by label,
 * both are upsampled, and the results are appended. With mirroring, a copy takes the same path and
 * is flipped on the way. Repeated calls add to the same set.
 */
#include "tools/train/training_set.h"

#include <dlib/image_transforms.h>

#include <algorithm>

namespace facefinder
{
std::string mirrored_label(const std::string& label)
{
    if (label == "left")
        return "right";
    if (label == "right")
        return "left";
    return label;
}

bool label_wanted(const std::string& label, const training_choices& choices)
{
    return choices.labels.empty() ||
           std::find(choices.labels.begin(), choices.labels.end(), label) != choices.labels.end();
}

namespace
{
using dataset_box = dlib::image_dataset_metadata::box;

// The boxes of a dataset image, given in its stored pixels, in its upright view.
std::vector<dataset_box> upright_boxes(const photograph& photo, std::vector<dataset_box> boxes)
{
    for (auto& box : boxes)
        box.rect = photo.upright_box(box.rect);
    return boxes;
}

void add_image(dlib::array2d<unsigned char>& image, const std::vector<dataset_box>& boxes, bool flipped,
               const training_choices& choices, training_set& set)
{
    std::vector<dlib::rectangle> learn, ignore;
    for (const auto& box : boxes)
    {
        dlib::rectangle rect = box.rect;
        // The flip uses the image's size before upsampling: in an image 100 pixels wide, columns
        // 10 to 29 become 70 to 89.
        if (flipped)
            rect = dlib::impl::flip_rect_left_right(rect, dlib::get_rect(image));
        const bool wanted = label_wanted(flipped ? mirrored_label(box.label) : box.label, choices);
        // Boxes the dataset itself marks as ignored are not counted, and a mirrored image counts
        // its own unwanted boxes again.
        if (!box.ignore && !wanted)
            ++set.unlabelled_boxes;
        (box.ignore || !wanted ? ignore : learn).push_back(rect);
    }
    if (flipped)
    {
        dlib::array2d<unsigned char> flip;
        dlib::flip_image_left_right(image, flip);
        image.swap(flip);
    }
    const dlib::pyramid_down<2> pyramid;
    for (unsigned i = 0; i < choices.upsample; ++i)
    {
        // Boxes are scaled once per doubling by the same pyramid that enlarges the image, so they
        // stay on their faces.
        dlib::pyramid_up(image, pyramid);
        for (auto* list : {&learn, &ignore})
            for (auto& rect : *list)
                rect = pyramid.rect_up(rect);
    }
    set.images.push_back(image); // swapped in, leaving `image` empty
    set.boxes.push_back(std::move(learn));
    set.ignore.push_back(std::move(ignore));
}
} // namespace

void append_training_images(const image_dataset& data, const training_choices& choices, training_set& set)
{
    for (const auto& entry : data.images)
    {
        dlib::array2d<unsigned char> image;
        const auto boxes = upright_boxes(read_upright_grey(entry.filename, image), entry.boxes);
        dlib::array2d<unsigned char> copy;
        // The copy must be made first, because add_image leaves the image it is given empty.
        if (choices.mirror)
            dlib::assign_image(copy, image);
        add_image(image, boxes, false, choices, set);
        if (choices.mirror)
            add_image(copy, boxes, true, choices, set);
    }
}
} // namespace facefinder

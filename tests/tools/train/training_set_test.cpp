// What dlib's trainer is given: which boxes are learnt, which ignored, where they lie once
// images are flipped and doubled.

#include "tools/train/training_set.h"

#include <gtest/gtest.h>

using namespace facefinder;

namespace
{
image_dataset one_photo(const std::vector<std::pair<dlib::rectangle, std::string>>& boxes,
                        bool ignore_last = false)
{
    dlib::image_dataset_metadata::image image(std::string(FF_DLIB_FACES) + "/2008_002470.jpg");
    for (const auto& [rect, label] : boxes)
    {
        dlib::image_dataset_metadata::box box(rect);
        box.label = label;
        image.boxes.push_back(box);
    }
    if (ignore_last)
        image.boxes.back().ignore = true;
    image_dataset data;
    data.images.push_back(image);
    return data;
}

TEST(training_set, mirroring_turns_a_right_face_into_a_left_one)
{
    const dlib::rectangle right_face(100, 50, 139, 89);
    training_set set;
    append_training_images(one_photo({{right_face, "right"}}), {{"left"}, true, 0}, set);
    ASSERT_EQ(set.images.size(), 2u);
    // As photographed the face is turned right: not learnt by a left detector, but ignored.
    EXPECT_TRUE(set.boxes[0].empty());
    EXPECT_EQ(set.ignore[0], std::vector<dlib::rectangle>{right_face});
    // Flipped, it is a left face at the mirrored place.
    const long width = set.images[1].nc();
    ASSERT_EQ(set.boxes[1].size(), 1u);
    EXPECT_EQ(set.boxes[1][0], dlib::rectangle(width - 1 - 139, 50, width - 1 - 100, 89));
    EXPECT_TRUE(set.ignore[1].empty());
    EXPECT_EQ(set.unlabelled_boxes, 1u);
}

TEST(training_set, ignore_boxes_and_upsampling)
{
    const dlib::rectangle face(100, 50, 139, 89), unannotated(10, 10, 29, 29);
    training_set set;
    append_training_images(one_photo({{face, "frontal"}, {unannotated, ""}}, true), {{}, false, 1}, set);
    ASSERT_EQ(set.images.size(), 1u);
    ASSERT_EQ(set.boxes[0].size(), 1u);
    ASSERT_EQ(set.ignore[0].size(), 1u);
    // Doubled once: the boxes follow the image, by the geometry pyramid_up doubles it with.
    const dlib::pyramid_down<2> pyramid;
    EXPECT_EQ(set.boxes[0][0], dlib::rectangle(pyramid.rect_up(face)));
    EXPECT_EQ(set.ignore[0][0], dlib::rectangle(pyramid.rect_up(unannotated)));
    EXPECT_NEAR(set.boxes[0][0].width(), 80, 2);
    EXPECT_EQ(set.unlabelled_boxes, 0u);
}

TEST(mirrored_label, swaps_only_the_sides)
{
    EXPECT_EQ(mirrored_label("left"), "right");
    EXPECT_EQ(mirrored_label("right"), "left");
    EXPECT_EQ(mirrored_label("frontal"), "frontal");
    EXPECT_EQ(mirrored_label(""), "");
}
} // namespace

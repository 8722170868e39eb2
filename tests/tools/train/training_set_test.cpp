// What dlib's trainer is given: which boxes are learnt, which ignored, where they lie once
// images are flipped and doubled.

#include "photo_io/orientation.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/oriented_photos.h"
#include "tools/train/training_set.h"

#include <dlib/image_io.h>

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

// A dataset's boxes are in the photograph's stored pixels, where facefind detect --xml writes them.
// A photograph stored on its side is learnt upright, as the search looks at it, with its boxes
// turned along; TIFF, which dlib's loader cannot read, is read as the search reads it.
TEST(training_set, a_photograph_stored_on_its_side_is_learnt_upright_with_its_boxes)
{
    dlib::array2d<dlib::rgb_pixel> upright;
    dlib::load_image(upright, std::string(FF_DLIB_FACES) + "/2008_002470.jpg");
    dlib::array2d<unsigned char> upright_grey;
    dlib::assign_image(upright_grey, upright);
    const dlib::rectangle face(177, 82, 213, 118); // in the upright view
    temp_folder scratch;
    struct photo_case
    {
        std::string name;
        unsigned orientation;
        bool lossless;
    };
    for (const photo_case& c : std::vector<photo_case>{{"sideways8.jpg", 8, false},
                                                       {"sideways6.tif", 6, true},
                                                       {"sideways8.tif", 8, true},
                                                       {"mirrored3.tif", 3, true}})
    {
        const std::string path = scratch.file(c.name);
        if (c.lossless)
            write_oriented_tiff(path, upright, c.orientation);
        else
            write_oriented_jpeg(path, upright, c.orientation);
        dlib::image_dataset_metadata::image image(path);
        image.boxes.emplace_back(stored_rectangle(face, c.orientation, upright.nc(), upright.nr()));
        image_dataset data;
        data.images.push_back(image);

        training_set set;
        append_training_images(data, {}, set);
        ASSERT_EQ(set.images.size(), 1u) << c.name;
        EXPECT_EQ(set.boxes[0], std::vector<dlib::rectangle>{face}) << c.name;
        ASSERT_EQ(set.images[0].nr(), upright_grey.nr()) << c.name;
        ASSERT_EQ(set.images[0].nc(), upright_grey.nc()) << c.name;
        if (c.lossless)
            EXPECT_TRUE(dlib::equal(dlib::mat(set.images[0]), dlib::mat(upright_grey))) << c.name;
    }
}

TEST(mirrored_label, swaps_only_the_sides)
{
    EXPECT_EQ(mirrored_label("left"), "right");
    EXPECT_EQ(mirrored_label("right"), "left");
    EXPECT_EQ(mirrored_label("frontal"), "frontal");
    EXPECT_EQ(mirrored_label(""), "");
}
} // namespace

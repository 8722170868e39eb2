/*
 * Checks that hiding faces changes the pixels of their regions and no others, and that little
 * detail is left inside. The tests run hide_faces() on a copy, ask hiding_region() and
 * region_contains() which pixels belong to a face, and compare the copy with the original there.
 * Blur is judged by the ratio of high-frequency energy after and before, pixelation by one colour
 * per block, and covering by the fill colour. Further tests hold the default region size against
 * marked landmarks and check the accepted range of the settings.
 */
#include "retouch/face_hiding.h"

#include <dlib/data_io.h>
#include <dlib/image_io.h>
#include <dlib/rand.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace facefinder
{
namespace
{
std::string example_photo(const std::string& name)
{
    return std::string(FF_DLIB_FACES) + "/" + name;
}

// An array2d cannot be copied by its constructor, so the pixels are assigned to a new image, which
// is then moved out.
dlib::array2d<dlib::rgb_pixel> copy_of(const dlib::array2d<dlib::rgb_pixel>& image)
{
    dlib::array2d<dlib::rgb_pixel> copy;
    dlib::assign_image(copy, image);
    return copy;
}

// The seed fixes the noise, so each run sees the same pixels. Noise suits these tests because
// neighbouring pixels nearly always differ, so a blur or a block of one colour shows clearly.
dlib::array2d<dlib::rgb_pixel> colour_noise(long rows, long cols, unsigned seed)
{
    dlib::rand rnd(seed);
    dlib::array2d<dlib::rgb_pixel> image(rows, cols);
    for (long y = 0; y < rows; ++y)
        for (long x = 0; x < cols; ++x)
        {
            // One 32-bit number gives the three colours from its low 24 bits; the top 8 are
            // dropped.
            const auto bits = rnd.get_random_32bit_number();
            image[y][x] = dlib::rgb_pixel(bits & 0xff, (bits >> 8) & 0xff, (bits >> 16) & 0xff);
        }
    return image;
}

bool in_any_region(const std::vector<dlib::rectangle>& faces, const hiding_settings& settings, long x, long y)
{
    for (const dlib::rectangle& face : faces)
        if (region_contains(hiding_region(face, settings.size), settings.shape, x, y))
            return true;
    return false;
}

// The high-frequency energy of a region: the mean squared difference between horizontally and
// vertically neighbouring pixels of it, over the three colours.
double high_frequency_energy(const dlib::array2d<dlib::rgb_pixel>& image, const dlib::rectangle& region,
                             region_shape shape)
{
    double total = 0;
    long count = 0;
    const auto difference = [](const dlib::rgb_pixel& a, const dlib::rgb_pixel& b)
    {
        const double r = a.red - b.red, g = a.green - b.green, bl = a.blue - b.blue;
        return r * r + g * g + bl * bl;
    };
    // A region may reach beyond the image, so the loops run over the part within it.
    const dlib::rectangle inside = region.intersect(dlib::get_rect(image));
    // Both loops stop one short of the last row and column, because each pixel is compared with
    // the one to its right and the one below.
    for (long y = inside.top(); y < inside.bottom(); ++y)
        for (long x = inside.left(); x < inside.right(); ++x)
            if (region_contains(region, shape, x, y) && region_contains(region, shape, x + 1, y + 1))
            {
                // Each counted pixel adds two differences but counts once. The factor is the same
                // for both images, so it cancels in the ratios the tests check.
                total += difference(image[y][x], image[y][x + 1]) + difference(image[y][x], image[y + 1][x]);
                ++count;
            }
    // A region without a single usable pixel gives 0 and not a division by zero.
    return count ? total / count : 0;
}

// Outside every region, not a pixel changes; inside, each style leaves what it says.
TEST(FaceHiding, EachStyleHidesItsRegionsAndLeavesEveryOtherPixel)
{
    // 180 rows by 240 columns: rows come first here, while the rectangles below give x before y.
    const dlib::array2d<dlib::rgb_pixel> original = colour_noise(180, 240, 7);
    // A face inside, a small one, and one reaching beyond the top left corner.
    const std::vector<dlib::rectangle> faces = {dlib::rectangle(100, 60, 159, 119),
                                                dlib::rectangle(30, 130, 45, 145),
                                                dlib::rectangle(-20, -10, 29, 39)};
    for (const hiding_style style : {hiding_style::blur, hiding_style::pixelate, hiding_style::cover})
        for (const region_shape shape : {region_shape::box, region_shape::ellipse})
        {
            SCOPED_TRACE(testing::Message() << "style " << int(style) << " shape " << int(shape));
            hiding_settings settings;
            settings.style = style;
            settings.shape = shape;
            settings.fill = dlib::rgb_pixel(10, 200, 30);
            // hide_faces() works in place, so each style and shape starts from a fresh copy and
            // the original stays for comparison.
            dlib::array2d<dlib::rgb_pixel> image = copy_of(original);
            hide_faces(image, faces, settings);

            // Counted and checked once after the loops, so a fault gives one message and not one
            // for each pixel.
            long outside_changed = 0;
            for (long y = 0; y < image.nr(); ++y)
                for (long x = 0; x < image.nc(); ++x)
                    if (!in_any_region(faces, settings, x, y) && image[y][x] != original[y][x])
                        ++outside_changed;
            EXPECT_EQ(outside_changed, 0);

            // Each region is checked by itself, which needs faces far enough apart that their
            // regions do not overlap: the blocks of one would break up the grid of another.
            for (const dlib::rectangle& face : faces)
            {
                const dlib::rectangle region = hiding_region(face, settings.size);
                const dlib::rectangle inside = region.intersect(dlib::get_rect(image));
                // Without a pixel inside, the loops below would pass having checked nothing.
                ASSERT_FALSE(inside.is_empty());
                if (style == hiding_style::blur)
                {
                    // Three box blurs of radius r keep about 1/(2r+1)^2 of white noise's
                    // neighbour differences; r >= 2 here (the 16-pixel face).
                    EXPECT_LT(high_frequency_energy(image, region, shape),
                              0.05 * high_frequency_energy(original, region, shape));
                    // The rest of the loop looks at blocks and fill colours, which a blur does not
                    // leave behind.
                    continue;
                }
                // The block's side comes from the same function and strength as the hiding itself;
                // with another side the blocks below would straddle two colours.
                const long side = hiding_step_pixels(face.width(), settings.strength);
                // The first colour met in each block, keyed by the block's row and column.
                std::map<std::pair<long, long>, dlib::rgb_pixel> block_colour;
                for (long y = inside.top(); y <= inside.bottom(); ++y)
                    for (long x = inside.left(); x <= inside.right(); ++x)
                    {
                        if (!region_contains(region, shape, x, y))
                            continue;
                        if (style == hiding_style::cover)
                        {
                            EXPECT_EQ(image[y][x], settings.fill) << x << "," << y;
                            continue;
                        }
                        // The grid starts at the region's own corner, even where that lies outside
                        // the image, so blocks cut by the image's edge keep their places. With a
                        // side of 9, offsets 0 to 8 are block 0 and offset 9 starts block 1.
                        const std::pair<long, long> block((y - region.top()) / side,
                                                          (x - region.left()) / side);
                        // emplace() keeps the colour already stored: the first pixel of a block
                        // sets it, and each later one is compared with it.
                        const auto [where, first] = block_colour.emplace(block, image[y][x]);
                        EXPECT_TRUE(first || image[y][x] == where->second) << x << "," << y;
                    }
                // Blocks of different colours: not one mean over the whole region.
                EXPECT_TRUE(style != hiding_style::pixelate || block_colour.size() > 1);
            }
        }
}

// The strength follows the face: on a real photograph a blur keeps less than a tenth of the
// high-frequency energy of a face region 24 pixels wide or more (measured: 8.5% at 24, 6.1% at 48,
// 2.8% at 96), and less than a fifth at 12 pixels, where the radius is its smallest, 2 (15%).
TEST(FaceHiding, BlurLowersTheDetailOfFacesOfEverySize)
{
    dlib::array2d<dlib::rgb_pixel> photo;
    dlib::load_image(photo, example_photo("2008_002470.jpg"));
    // Each width has its own bound, set above the measured share: at 96 pixels, for example, 0.05
    // against 2.8%.
    for (const auto& [width, bound] :
         std::vector<std::pair<long, double>>{{12, 0.2}, {24, 0.1}, {48, 0.1}, {96, 0.05}})
    {
        SCOPED_TRACE(width);
        const dlib::rectangle face =
            dlib::centered_rect(dlib::point(photo.nc() / 2, photo.nr() / 2), width, width);
        // The settings keep their defaults, so a change of the default style, strength or size
        // shows in this test.
        hiding_settings settings;
        dlib::array2d<dlib::rgb_pixel> image = copy_of(photo);
        hide_faces(image, {face}, settings);
        const dlib::rectangle region = hiding_region(face, settings.size);
        // Both energies are taken over the same region of the same photograph, so its own detail
        // cancels out and the bound is a share of what was there.
        EXPECT_LT(high_frequency_energy(image, region, settings.shape),
                  bound * high_frequency_energy(photo, region, settings.shape));
    }
}

// The default region covers the jaw with the ears, the chin and the hairline (half the brow-to-chin
// height above the brows) of 42 of the 43 faces with landmarks of dlib's example photographs.
TEST(FaceRegions, DefaultSizeCoversHairEarsAndChinOfTheExampleFaces)
{
    for (const region_shape shape : {region_shape::box, region_shape::ellipse})
    {
        // Both counts start again for each shape, so the box and the ellipse have to reach the
        // limit separately.
        int covered = 0, faces = 0;
        for (const char* file : {"training_with_face_landmarks.xml", "testing_with_face_landmarks.xml"})
        {
            dlib::image_dataset_metadata::dataset data;
            dlib::image_dataset_metadata::load_image_dataset_metadata(data, example_photo(file));
            for (const auto& image : data.images)
                for (const auto& box : image.boxes)
                {
                    // Landmarks are stored under names of at least two digits, so 7 is looked up
                    // as "07" and 17 as "17". at() throws if a box lacks one, which fails the
                    // test.
                    auto part = [&](int i)
                    { return box.parts.at(i < 10 ? "0" + std::to_string(i) : std::to_string(i)); };
                    // The extremes start from real landmarks, not from 0, which could pass for a
                    // minimum. Rows count downwards, so the chin is the largest y and the brow the
                    // smallest.
                    long jaw_left = part(0).x(), jaw_right = part(0).x(), chin = part(0).y(),
                         brow = part(17).y();
                    for (int i = 0; i <= 16; ++i)
                    {
                        jaw_left = std::min(jaw_left, part(i).x());
                        jaw_right = std::max(jaw_right, part(i).x());
                        chin = std::max(chin, part(i).y());
                    }
                    for (int i = 17; i <= 26; ++i)
                        brow = std::min(brow, part(i).y());
                    // The ears lie outside the jaw's landmarks; a tenth of the jaw's width is
                    // allowed for each.
                    const double ear = 0.1 * (jaw_right - jaw_left), middle = (jaw_left + jaw_right) / 2.0;
                    // With the brow at row 100 and the chin at row 200, the hairline point lies at
                    // row 50, midway between the sides of the jaw.
                    std::vector<dlib::dpoint> points = {{middle, brow - 0.5 * (chin - brow)}};
                    for (int i = 0; i <= 16; ++i)
                    {
                        // Jaw points 0 to 5 move left and 11 to 16 move right by the ear's width;
                        // 6 to 10, around the chin, stay where they are.
                        const double out = i <= 5 ? -ear : i >= 11 ? ear : 0.0;
                        points.push_back({part(i).x() + out, double(part(i).y())});
                    }
                    const dlib::rectangle region = hiding_region(box.rect, default_region_size);
                    bool all = true;
                    // One point outside is enough to count the face as not covered.
                    for (const dlib::dpoint& p : points)
                        all = all && region_contains(region, shape, std::lround(p.x()), std::lround(p.y()));
                    covered += all;
                    ++faces;
                }
        }
        // Fixes the number of faces, so that the limit of 42 below leaves room for exactly one
        // miss.
        EXPECT_EQ(faces, 43);
        EXPECT_GE(covered, 42) << "shape " << int(shape);
    }
}

TEST(FaceHiding, SettingsOutOfRangeAreInvalid)
{
    struct row
    {
        double size, strength;
        bool valid;
    };
    // A strength of exactly 1 is accepted and 1.5 is not. NaN has a row because it compares false
    // with any number, so a test such as size <= 0 would let it through.
    for (const row& r : std::vector<row>{{1.7, 0.15, true},
                                         {1.0, 1.0, true},
                                         {0, 0.15, false},
                                         {1.7, 0, false},
                                         {1.7, 1.5, false},
                                         {-1, 0.15, false},
                                         {NAN, 0.15, false},
                                         {1.7, INFINITY, false}})
    {
        hiding_settings settings;
        settings.size = r.size;
        settings.strength = r.strength;
        EXPECT_EQ(valid_hiding_settings(settings), r.valid) << r.size << " " << r.strength;
    }
}
} // namespace
} // namespace facefinder

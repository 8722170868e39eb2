#include "photo_io/photo_copy.h"
#include "photo_io/photo_header.h"
#include "tests/fixtures/file_bytes.h"

#include <dlib/image_io.h>

#include <gtest/gtest.h>

#include <vector>

namespace facefinder
{
namespace
{
photo_metadata metadata_of(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    return read_photo_metadata(data, bytes.size(), sniff_photo_format(data, bytes.size()));
}

// A copy in every format keeps the photograph's colour profile, the one of dlib's example
// photograph included (an sRGB profile libpng knows as slightly wrong and refuses by default), and
// its EXIF and XMP only when they are kept.
TEST(PhotoCopy, EveryFormatKeepsTheColourProfileAndTheRestOnlyWhenAsked)
{
    const std::string photo = read_bytes(std::string(FF_DLIB_FACES) + "/2008_002470.jpg");
    photo_metadata original = metadata_of(photo);
    ASSERT_FALSE(original.icc_profile.empty());
    original.exif = std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14); // an empty IFD0
    original.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>party</dc:title>"
                   "<xmp:Thumbnails>FACES</xmp:Thumbnails></x:xmpmeta>";
    dlib::array2d<dlib::rgb_pixel> image(40, 60);
    dlib::assign_all_pixels(image, dlib::rgb_pixel(200, 100, 50));
    for (const copy_format format : {copy_format::jpeg, copy_format::png, copy_format::webp})
        for (const bool keep : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "format " << int(format) << " keep " << keep);
            const photo_metadata copy = metadata_of(encode_copy(image, original, {format, 0, keep}));
            EXPECT_EQ(copy.icc_profile, original.icc_profile);
            EXPECT_EQ(copy.exif.empty(), !keep);
            EXPECT_EQ(copy.xmp.find("party") != std::string::npos, keep);
            EXPECT_EQ(copy.xmp.find("FACES"), std::string::npos) << "an XMP thumbnail is never kept";
        }
}

TEST(PhotoCopy, JpegQualityIsEstimatedFromTheLuminanceTable)
{
    dlib::array2d<dlib::rgb_pixel> image(16, 16);
    dlib::assign_all_pixels(image, dlib::rgb_pixel(10, 20, 30));
    for (const int quality : {10, 50, 75, 85, 90, 95, 100})
    {
        const std::string copy = encode_copy(image, {}, {copy_format::jpeg, quality, false});
        EXPECT_EQ(metadata_of(copy).jpeg_quality, quality);
    }
    // 2008_002470.jpg as ImageMagick reads its quality.
    EXPECT_EQ(metadata_of(read_bytes(std::string(FF_DLIB_FACES) + "/2008_002470.jpg")).jpeg_quality, 96);
}
} // namespace
} // namespace facefinder

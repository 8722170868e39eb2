#include "photo_io/photograph.h"

#include "photo_io/detail/bmp.h"
#include "photo_io/detail/gif.h"
#include "photo_io/detail/heif.h"
#include "photo_io/detail/jpeg.h"
#include "photo_io/detail/png.h"
#include "photo_io/detail/tiff.h"
#include "photo_io/detail/webp.h"
#include "photo_io/orientation.h"
#include "photo_io/photo_file.h"

#include <dlib/image_io.h>
#include <dlib/image_transforms/assign_image.h>

#include <type_traits>
#include <utility>

namespace facefinder
{
namespace
{
// Formats whose decoders of ours give colour pixels; a grey picture is made from them as dlib's
// load_image makes one from a colour photograph.
void decode_colour(const std::vector<unsigned char>& bytes, const photo_header& header,
                   dlib::array2d<dlib::rgb_pixel>& image)
{
    switch (header.format)
    {
    case photo_format::bmp:
        decode_bmp(bytes.data(), bytes.size(), image);
        return;
    case photo_format::gif:
        decode_gif(bytes.data(), bytes.size(), header.width, header.height, image);
        return;
    case photo_format::heic:
    case photo_format::avif:
        decode_heif(bytes.data(), bytes.size(), image);
        return;
    case photo_format::tiff:
        decode_tiff(bytes.data(), bytes.size(), image);
        return;
    case photo_format::webp:
        if (header.animated)
            decode_first_webp_frame(bytes.data(), bytes.size(), image);
        else
            dlib::load_webp(image, bytes.data(), bytes.size());
        return;
    default:
        throw dlib::image_load_error("not a photograph");
    }
}

// Every pixel handed back is one a decoder wrote. dlib's loaders blend a pixel with transparency
// (or a CMYK JPEG's fourth component, taken for one) onto the pixel already in the picture, which
// set_size leaves unwritten; so dlib decodes only a still WebP, to colour, blended onto black
// first. PNG has a reader of ours that gives dlib's pixels, blended onto black, and skips what the
// search does not use.
template <typename image_type>
void decode(const std::vector<unsigned char>& bytes, const photo_header& header, image_type& image)
{
    switch (header.format)
    {
    case photo_format::jpeg:
        decode_jpeg(bytes.data(), bytes.size(), image);
        return;
    case photo_format::png:
        decode_png(bytes.data(), bytes.size(), image);
        return;
    default:
        break;
    }
    if constexpr (std::is_same_v<image_type, dlib::array2d<dlib::rgb_pixel>>)
        decode_colour(bytes, header, image);
    else
    {
        dlib::array2d<dlib::rgb_pixel> colour;
        decode_colour(bytes, header, colour);
        dlib::assign_image(image, colour);
    }
}
} // namespace

photograph::photograph(const std::string& path) : photograph(path, read_photo_file(path)) {}

// Members are initialised in the order they are declared, so bytes must stay declared before
// stored_header and exif_orientation. Both read from the member because content has been moved
// from by then.
photograph::photograph(const std::string& path, std::vector<unsigned char> content)
    : file_path(path), bytes(std::move(content)),
      stored_header(read_photo_header(bytes.data(), bytes.size())),
      exif_orientation(read_exif_orientation(bytes.data(), bytes.size()))
{
}

long photograph::upright_width() const
{
    return is_sideways(exif_orientation) ? stored_header.height : stored_header.width;
}

long photograph::upright_height() const
{
    return is_sideways(exif_orientation) ? stored_header.width : stored_header.height;
}

void photograph::decode_upright(dlib::array2d<unsigned char>& image) const
{
    decode(bytes, stored_header, image);
    turn_upright(image, exif_orientation);
}

void photograph::decode_upright(dlib::array2d<dlib::rgb_pixel>& image) const
{
    decode_stored(image);
    turn_upright(image, exif_orientation);
}

photo_metadata photograph::metadata() const
{
    return read_photo_metadata(bytes.data(), bytes.size(), stored_header.format);
}

void photograph::decode_stored(dlib::array2d<dlib::rgb_pixel>& image) const
{
    decode(bytes, stored_header, image);
}

dlib::rectangle photograph::stored_box(const dlib::rectangle& upright_box) const
{
    return stored_rectangle(upright_box, exif_orientation, upright_width(), upright_height());
}

dlib::rectangle photograph::upright_box(const dlib::rectangle& stored_box) const
{
    return upright_rectangle(stored_box, exif_orientation, stored_header.width, stored_header.height);
}
} // namespace facefinder

#include "photo_io/photograph.h"

#include "photo_io/detail/bmp.h"
#include "photo_io/detail/gif.h"
#include "photo_io/detail/heif.h"
#include "photo_io/detail/png.h"
#include "photo_io/detail/tiff.h"
#include "photo_io/detail/webp_frames.h"
#include "photo_io/orientation.h"

#include <dlib/image_io.h>
#include <dlib/image_transforms/assign_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace facefinder
{
namespace
{
std::vector<unsigned char> file_bytes(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw std::runtime_error("cannot open: " + std::string(std::strerror(errno)));
    std::vector<unsigned char> bytes;
    constexpr std::size_t chunk_bytes = 1 << 16;
    for (;;)
    {
        const std::size_t filled = bytes.size();
        bytes.resize(filled + chunk_bytes);
        const std::size_t read = std::fread(bytes.data() + filled, 1, chunk_bytes, file.get());
        bytes.resize(filled + read);
        if (read < chunk_bytes)
            break;
    }
    if (std::ferror(file.get()))
        throw std::runtime_error("cannot read: " + std::string(std::strerror(errno)));
    return bytes;
}

// Formats whose decoders of ours give colour pixels; a grey picture is made from them as dlib's
// load_image makes one from a colour photograph.
void decode_colour(const std::vector<unsigned char>& bytes, const photo_header& header,
                   dlib::array2d<dlib::rgb_pixel>& image)
{
    switch (header.format)
    {
    case photo_format::bmp:
        detail::decode_bmp(bytes.data(), bytes.size(), image);
        return;
    case photo_format::gif:
        detail::decode_gif(bytes.data(), bytes.size(), header.width, header.height, image);
        return;
    case photo_format::heic:
    case photo_format::avif:
        detail::decode_heif(bytes.data(), bytes.size(), image);
        return;
    case photo_format::tiff:
        detail::decode_tiff(bytes.data(), bytes.size(), image);
        return;
    case photo_format::webp:
        detail::decode_first_webp_frame(bytes.data(), bytes.size(), image);
        return;
    default:
        throw dlib::image_load_error("not a photograph");
    }
}

// JPEG, PNG and still WebP as dlib's load_image decodes them (PNG by a reader of ours that skips
// what the search does not use, to dlib's pixels); the others through decode_colour.
bool dlib_decodes(const photo_header& header)
{
    return header.format == photo_format::jpeg || header.format == photo_format::png ||
           (header.format == photo_format::webp && !header.animated);
}

template <typename image_type>
void decode(const std::vector<unsigned char>& bytes, const photo_header& header, image_type& image)
{
    if (!dlib_decodes(header))
    {
        if constexpr (std::is_same_v<image_type, dlib::array2d<dlib::rgb_pixel>>)
            decode_colour(bytes, header, image);
        else
        {
            dlib::array2d<dlib::rgb_pixel> colour;
            decode_colour(bytes, header, colour);
            dlib::assign_image(image, colour);
        }
        return;
    }
    switch (header.format)
    {
    case photo_format::jpeg:
        dlib::load_jpeg(image, bytes.data(), bytes.size());
        return;
    case photo_format::png:
        detail::decode_png(bytes.data(), bytes.size(), image);
        return;
    default:
        dlib::load_webp(image, bytes.data(), bytes.size());
        return;
    }
}

bool on_its_side(unsigned orientation)
{
    return orientation >= 5;
}
} // namespace

photograph::photograph(const std::string& path) : photograph(path, file_bytes(path)) {}

photograph::photograph(const std::string& path, std::vector<unsigned char> content)
    : file_path(path), bytes(std::move(content)),
      stored_header(read_photo_header(bytes.data(), bytes.size())),
      exif_orientation(read_exif_orientation(bytes.data(), bytes.size()))
{
}

long photograph::upright_width() const
{
    return on_its_side(exif_orientation) ? stored_header.height : stored_header.width;
}

long photograph::upright_height() const
{
    return on_its_side(exif_orientation) ? stored_header.width : stored_header.height;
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

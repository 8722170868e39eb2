#include "photo_io/photograph.h"

#include "photo_io/orientation.h"

#include <dlib/image_io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <istream>
#include <memory>
#include <streambuf>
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

// The bytes as a read-only stream, for dlib's BMP reader.
class memory_buffer : public std::streambuf
{
public:
    explicit memory_buffer(const std::vector<unsigned char>& bytes)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(begin, begin, begin + bytes.size());
    }
};

// giflib reads through this from the bytes in memory.
struct gif_source
{
    const std::vector<unsigned char>& bytes;
    std::size_t pos = 0;
};

int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* source = static_cast<gif_source*>(gif->UserData);
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(wanted), source->bytes.size() - source->pos);
    std::memcpy(out, source->bytes.data() + source->pos, count);
    source->pos += count;
    return static_cast<int>(count);
}

// The GIF's one image, as dlib's load_image reads a GIF file (the same checks and messages).
template <typename image_type> void decode_gif(const std::vector<unsigned char>& bytes, image_type& image)
{
    gif_source source{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(
        DGifOpen(&source, &read_gif_bytes, &error), [](GifFileType* g) { DGifCloseFile(g, nullptr); });
    if (!gif)
        throw dlib::image_load_error("Couldn't open the GIF");
    if (DGifSlurp(gif.get()) != GIF_OK)
        throw dlib::image_load_error("Error reading the GIF");
    if (gif->ImageCount != 1)
        throw dlib::image_load_error("Dlib only supports reading GIF files containing one image.");
    if (gif->SavedImages == nullptr)
        throw dlib::image_load_error("Unsupported GIF format 1.");
    const ColorMapObject* colours = gif->SColorMap ? gif->SColorMap : gif->SavedImages->ImageDesc.ColorMap;
    if (colours == nullptr)
        throw dlib::image_load_error("Unsupported GIF format 2.");
    if (colours->Colors == nullptr)
        throw dlib::image_load_error("Unsupported GIF format 3.");
    if (gif->SavedImages->ImageDesc.Width != gif->SWidth)
        throw dlib::image_load_error("Unsupported GIF format 4.");
    if (gif->SavedImages->ImageDesc.Height != gif->SHeight)
        throw dlib::image_load_error("Unsupported GIF format 5.");
    if (gif->SavedImages->RasterBits == nullptr)
        throw dlib::image_load_error("Unsupported GIF format 6.");
    if (gif->Image.Top != 0)
        throw dlib::image_load_error("Unsupported GIF format 7.");
    if (gif->Image.Left != 0)
        throw dlib::image_load_error("Unsupported GIF format 8.");

    dlib::image_view<image_type> img(image);
    img.set_size(gif->SHeight, gif->SWidth);
    const unsigned char* raster = gif->SavedImages->RasterBits;
    const auto put_row = [&](long r)
    {
        for (long c = 0; c < img.nc(); ++c, ++raster)
        {
            if (*raster >= colours->ColorCount)
                throw dlib::image_load_error("Invalid GIF color value");
            const GifColorType& colour = colours->Colors[*raster];
            dlib::assign_pixel(img[r][c], dlib::rgb_pixel(colour.Red, colour.Green, colour.Blue));
        }
    };
    if (gif->Image.Interlace)
    {
        // The four passes of an interlaced GIF: rows 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...
        const long first_row[] = {0, 4, 2, 1};
        const long row_step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (long r = first_row[pass]; r < img.nr(); r += row_step[pass])
                put_row(r);
    }
    else
    {
        for (long r = 0; r < img.nr(); ++r)
            put_row(r);
    }
}

template <typename image_type>
void decode(const std::vector<unsigned char>& bytes, photo_format format, image_type& image)
{
    switch (format)
    {
    case photo_format::jpeg:
        dlib::load_jpeg(image, bytes.data(), bytes.size());
        return;
    case photo_format::png:
        dlib::load_png(image, bytes.data(), bytes.size());
        return;
    case photo_format::webp:
        dlib::load_webp(image, bytes.data(), bytes.size());
        return;
    case photo_format::bmp:
    {
        memory_buffer buffer(bytes);
        std::istream in(&buffer);
        dlib::load_bmp(image, in);
        return;
    }
    case photo_format::gif:
        decode_gif(bytes, image);
        return;
    case photo_format::none:
        break;
    }
    throw dlib::image_load_error("not a photograph");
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
    decode(bytes, stored_header.format, image);
    turn_upright(image, exif_orientation);
}

void photograph::decode_upright(dlib::array2d<dlib::rgb_pixel>& image) const
{
    decode_stored(image);
    turn_upright(image, exif_orientation);
}

void photograph::decode_stored(dlib::array2d<dlib::rgb_pixel>& image) const
{
    decode(bytes, stored_header.format, image);
}

dlib::rectangle photograph::stored_box(const dlib::rectangle& upright_box) const
{
    return stored_rectangle(upright_box, exif_orientation, upright_width(), upright_height());
}
} // namespace facefinder

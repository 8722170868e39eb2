#include "photo_io/detail/png.h"

#include "photo_io/detail/byte_reader.h"

#include <dlib/byte_orderer.h>
#include <dlib/image_transforms/assign_image.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>
#include <png.h>
#include <string>

namespace facefinder
{
namespace
{
constexpr std::size_t png_signature_bytes = 8;

// libpng reads through this from the bytes in memory, and leaves here why it stopped.
struct png_source
{
    png_source(const unsigned char* bytes, std::size_t count)
        : data(bytes), size(count), pos(std::min(png_signature_bytes, count))
    {
    }

    const unsigned char* data;
    std::size_t size;
    std::size_t pos; // past the signature, which read_photo_header checked
    bool ran_out = false;
    std::string error;
};

void read_png_bytes(png_structp png, png_bytep out, std::size_t wanted)
{
    auto* source = static_cast<png_source*>(png_get_io_ptr(png));
    if (wanted > source->size - source->pos)
    {
        source->ran_out = true;
        png_error(png, "the data ends early");
    }
    std::memcpy(out, source->data + source->pos, wanted);
    source->pos += wanted;
}

[[noreturn]] void keep_png_error(png_structp png, png_const_charp message)
{
    static_cast<png_source*>(png_get_error_ptr(png))->error = message;
    std::longjmp(png_jmpbuf(png), 1);
}

// As dlib's loader, warnings (benign errors included) pass unsaid.
void ignore_png_warning(png_structp, png_const_charp) {}

// The reading with dlib's transforms (palettes and tRNS expanded, fewer than 8 bits a sample
// widened to 8, 16-bit samples in the host's order), so the rows hold what dlib's loader converts:
// grey, grey and alpha, RGB or RGBA of 8 or 16 bits. No object with a destructor lives here, as
// libpng's errors leave by longjmp.
bool read_png_rows(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Every ancillary chunk but tRNS, whether libpng knows it or not, is skipped over: its CRC is
    // checked as dlib's loader checks it, its data is not kept or inflated.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_palette_to_rgb(png);
    png_set_sig_bytes(png, png_signature_bytes);
    int transforms = PNG_TRANSFORM_PACKING;
    if (dlib::byte_orderer().host_is_little_endian())
        transforms |= PNG_TRANSFORM_SWAP_ENDIAN;
    png_read_png(png, info, transforms, nullptr);
    return true;
}

// The owner of libpng's reading structures.
struct png_reading
{
    png_reading() = default;
    png_reading(const png_reading&) = delete;
    png_reading& operator=(const png_reading&) = delete;
    ~png_reading() { png_destroy_read_struct(&png, &info, nullptr); }

    png_structp png = nullptr;
    png_infop info = nullptr;
};

void read_png(png_source& source, png_reading& reading)
{
    reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, keep_png_error, ignore_png_warning);
    if (reading.png == nullptr || (reading.info = png_create_info_struct(reading.png)) == nullptr)
        throw std::bad_alloc();
    png_set_read_fn(reading.png, &source, read_png_bytes);
    if (read_png_rows(reading.png, reading.info))
        return;
    if (source.ran_out)
        throw photo_error("truncated PNG");
    throw photo_error("damaged PNG: " + source.error);
}

// dlib's png_loader::get_image for a picture without alpha, sample by sample: grey samples go
// through assign_pixel at their width (16 bits saturate to 255), colour samples are cast to 8 bits,
// and RGBA is blended onto black.
template <typename sample_type, typename pixel_type>
void convert_rows(const png_reading& reading, dlib::array2d<pixel_type>& image)
{
    static_assert(!dlib::pixel_traits<pixel_type>::has_alpha);
    const long height = png_get_image_height(reading.png, reading.info);
    const long width = png_get_image_width(reading.png, reading.info);
    const int colour_type = png_get_color_type(reading.png, reading.info);
    const png_bytepp rows = png_get_rows(reading.png, reading.info);
    image.set_size(height, width);
    const bool grey = (colour_type & PNG_COLOR_MASK_COLOR) == 0;
    const bool alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0;
    const long samples = (grey ? 1 : 3) + (alpha ? 1 : 0);
    if (!grey && alpha)
        dlib::assign_all_pixels(image, 0);
    for (long r = 0; r < height; ++r)
    {
        const auto* row = reinterpret_cast<const sample_type*>(rows[r]);
        for (long c = 0; c < width; ++c)
        {
            const sample_type* v = row + c * samples;
            if (grey)
                dlib::assign_pixel(image[r][c], v[0]);
            else if (!alpha)
                dlib::assign_pixel(image[r][c], dlib::rgb_pixel(static_cast<std::uint8_t>(v[0]),
                                                                static_cast<std::uint8_t>(v[1]),
                                                                static_cast<std::uint8_t>(v[2])));
            else
                dlib::assign_pixel(image[r][c], dlib::rgb_alpha_pixel(static_cast<std::uint8_t>(v[0]),
                                                                      static_cast<std::uint8_t>(v[1]),
                                                                      static_cast<std::uint8_t>(v[2]),
                                                                      static_cast<std::uint8_t>(v[3])));
        }
    }
}

template <typename pixel_type>
void decode(const unsigned char* data, std::size_t size, dlib::array2d<pixel_type>& image)
{
    png_source source(data, size);
    png_reading reading;
    read_png(source, reading);
    if (png_get_bit_depth(reading.png, reading.info) == 16)
        convert_rows<std::uint16_t>(reading, image);
    else
        convert_rows<std::uint8_t>(reading, image);
}

unsigned png_bytes_per_pixel(unsigned bit_depth, unsigned colour_type)
{
    unsigned samples = 4; // palette images are expanded, possibly with transparency
    switch (colour_type)
    {
    case 0:
        samples = 1;
        break; // grey
    case 2:
        samples = 3;
        break; // RGB
    case 4:
        samples = 2;
        break; // grey + alpha
    case 6:
        samples = 4;
        break; // RGBA
    }
    return samples * (bit_depth == 16 ? 2 : 1);
}

photo_header read_image_header(byte_reader& in)
{
    in.skip(png_signature_bytes);
    in.skip(4); // chunk length
    const char ihdr[] = "IHDR";
    for (int i = 0; i < 4; ++i)
        if (in.byte() != static_cast<unsigned char>(ihdr[i]))
            throw photo_error("damaged PNG: the first chunk is not the image header");
    photo_header header;
    header.format = photo_format::png;
    header.width = in.big_endian(4);
    header.height = in.big_endian(4);
    const unsigned bit_depth = in.byte();
    const unsigned colour_type = in.byte();
    header.bytes_per_pixel = png_bytes_per_pixel(bit_depth, colour_type);
    if (header.width == 0 || header.height == 0)
        throw photo_error("damaged PNG: the image header gives no size");
    return header;
}
} // namespace

photo_header read_png_header(const unsigned char* data, std::size_t size)
{
    byte_reader in(data, size);
    try
    {
        return read_image_header(in);
    }
    catch (const end_of_file&)
    {
        throw photo_error("truncated PNG (the data ends inside the image header)");
    }
}

void decode_png(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image)
{
    decode(data, size, image);
}

void decode_png(const unsigned char* data, std::size_t size, dlib::array2d<unsigned char>& image)
{
    decode(data, size, image);
}
} // namespace facefinder

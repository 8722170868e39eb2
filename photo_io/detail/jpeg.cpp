#include "photo_io/detail/jpeg.h"

#include "photo_io/photo_header.h"

#include <dlib/image_loader/image_loader.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <string>

namespace facefinder::detail
{
namespace
{
// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the decoder with the message kept here.
struct jpeg_failure
{
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void leave(j_common_ptr info)
{
    auto* failure = reinterpret_cast<jpeg_failure*>(info->err);
    info->err->format_message(info, failure->message);
    std::longjmp(failure->back, 1);
}

// One colour of a CMYK sample, as light: inverted samples hold 255 for no ink, plain ones 0.
unsigned char light(unsigned ink, unsigned black, bool inverted)
{
    constexpr unsigned full = 255;
    if (!inverted)
    {
        ink = full - ink;
        black = full - black;
    }
    return static_cast<unsigned char>((ink * black + full / 2) / full);
}

// A row of libjpeg's output (grey, RGB or CMYK samples) into a row of the picture.
template <typename pixel>
void put_row(const JSAMPLE* in, J_COLOR_SPACE space, bool inverted, long width, pixel* out)
{
    for (long x = 0; x < width; ++x)
    {
        dlib::rgb_pixel colour;
        if (space == JCS_GRAYSCALE)
            colour = dlib::rgb_pixel(in[x], in[x], in[x]);
        else if (space == JCS_RGB)
            colour = dlib::rgb_pixel(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
        else
        {
            const JSAMPLE* cmyk = in + 4 * x;
            colour = dlib::rgb_pixel(light(cmyk[0], cmyk[3], inverted), light(cmyk[1], cmyk[3], inverted),
                                     light(cmyk[2], cmyk[3], inverted));
        }
        dlib::assign_pixel(out[x], colour);
    }
}

int components_of(J_COLOR_SPACE space)
{
    return space == JCS_GRAYSCALE ? 1 : space == JCS_RGB ? 3 : space == JCS_CMYK ? 4 : 0;
}

// Only plain C objects live in this function: libjpeg's jump back to setjmp passes no destructor.
template <typename pixel>
void decode(const unsigned char* data, std::size_t size, dlib::array2d<pixel>& image)
{
    jpeg_decompress_struct info;
    jpeg_failure failure;
    info.err = jpeg_std_error(&failure.manager); // warnings go to standard error, as dlib's loader lets them
    failure.manager.error_exit = &leave;
    if (setjmp(failure.back))
    {
        jpeg_destroy_decompress(&info);
        // In dlib's words, which the programs have always shown for a JPEG that cannot be decoded.
        throw dlib::image_load_error(std::string("jpeg_loader: error while loading image: ") +
                                     failure.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.num_components == 4)
        info.out_color_space = JCS_CMYK; // YCCK is turned into CMYK by libjpeg
    jpeg_start_decompress(&info);
    const J_COLOR_SPACE space = info.out_color_space;
    const int components = info.output_components;
    if (components_of(space) == 0 || components != components_of(space))
    {
        jpeg_destroy_decompress(&info);
        throw photo_error("unsupported JPEG: " + std::to_string(components) + " colour components");
    }
    try
    {
        image.set_size(info.output_height, info.output_width);
    }
    catch (...)
    {
        jpeg_destroy_decompress(&info);
        throw;
    }
    const bool inverted = info.saw_Adobe_marker;
    // Freed with the decompressor, also when libjpeg jumps back.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * components, 1);
    while (info.output_scanline < info.output_height)
    {
        const long r = info.output_scanline;
        if (jpeg_read_scanlines(&info, row, 1) != 1)
        {
            // Only a suspending data source gives no row, and the memory source never suspends.
            jpeg_destroy_decompress(&info);
            throw photo_error("damaged JPEG: a row cannot be decoded");
        }
        put_row(row[0], space, inverted, image.nc(), &image[r][0]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}
} // namespace

void decode_jpeg(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image)
{
    decode(data, size, image);
}

void decode_jpeg(const unsigned char* data, std::size_t size, dlib::array2d<unsigned char>& image)
{
    decode(data, size, image);
}
} // namespace facefinder::detail

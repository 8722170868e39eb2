#include "photo_io/detail/jpeg.h"

#include "photo_io/photo_header.h"

#include <dlib/image_loader/image_loader.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <string>

// After jpeglib.h: which warnings it names depends on the library version given there.
#include <jerror.h>

namespace facefinder
{
namespace
{
// Each scan is a pass over the whole picture: a file of many tiny repeated scans costs minutes of
// decoding for a picture of no worth. Encoders write ten or so (libjpeg's progression: ten for
// colour, six for grey); a hundred is ten times that, room for any progression written by hand,
// and keeps the worst file admitted to about a hundred passes.
constexpr int most_scans = 100;

enum class failure_kind
{
    libjpeg_error, // libjpeg cannot decode the file: its message
    ended_early,   // the coded data ends before the picture is complete
    corrupt_data,  // the coded data cannot be read as it stands
    too_many_scans,
};

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the decoder with what went wrong kept here. The warnings that mean pixels were made up where
// the file has none jump back too; the scan counter also.
struct jpeg_failure
{
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf back;
    failure_kind kind;
    char message[JMSG_LENGTH_MAX];
};

jpeg_failure& failure_of(j_common_ptr info)
{
    return *reinterpret_cast<jpeg_failure*>(info->err);
}

[[noreturn]] void leave(j_common_ptr info, failure_kind kind)
{
    jpeg_failure& failure = failure_of(info);
    failure.kind = kind;
    std::longjmp(failure.back, 1);
}

[[noreturn]] void leave_with_message(j_common_ptr info)
{
    info->err->format_message(info, failure_of(info).message);
    leave(info, failure_kind::libjpeg_error);
}

// libjpeg's warnings (level -1; higher levels are traces). A warning after which libjpeg fills the
// rest of the picture with grey, or with what a broken code gives, means the file is damaged. The
// others leave every pixel as the file codes it (stray bytes before a marker, as camera firmware
// pads its files; an unknown JFIF revision or Adobe transform; an unusual progression) and are
// not worth a line: nothing in them calls for the user to act.
void on_message(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    switch (info->err->msg_code)
    {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
        leave(info, failure_kind::ended_early);
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        leave(info, failure_kind::corrupt_data);
    default:
        return;
    }
}

// Called by libjpeg before each step of its input: a row of a scan or a marker.
void count_scans(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > most_scans)
        leave(info, failure_kind::too_many_scans);
}

[[noreturn]] void throw_failure(const jpeg_failure& failure)
{
    switch (failure.kind)
    {
    case failure_kind::ended_early:
        throw photo_error("truncated JPEG (the data ends before the picture is complete)");
    case failure_kind::corrupt_data:
        throw photo_error("damaged JPEG: its compressed data is corrupt");
    case failure_kind::too_many_scans:
        throw photo_error("damaged JPEG: more than " + std::to_string(most_scans) + " scans");
    case failure_kind::libjpeg_error:
        break;
    }
    // In dlib's words, which the programs have always shown for a JPEG that cannot be decoded.
    throw dlib::image_load_error(std::string("jpeg_loader: error while loading image: ") + failure.message);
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
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &leave_with_message;
    failure.manager.emit_message = &on_message;
    failure.progress.progress_monitor = &count_scans;
    if (setjmp(failure.back))
    {
        jpeg_destroy_decompress(&info);
        throw_failure(failure);
    }
    jpeg_create_decompress(&info);
    info.progress = &failure.progress;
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
} // namespace facefinder

/*
 * Encodes pixels into a complete JPEG, PNG or WebP file held in a string. encode_copy first
 * prepares the metadata, which is empty unless it is to be kept, then hands it with the pixels to
 * one encoder; the colour profile is taken from the original either way. EXIF travels between
 * these functions without its "Exif" prefix, which is put on only for JPEG segments and for
 * libexif. Errors inside libjpeg and libpng come back by longjmp and are turned into exceptions in
 * the encoder that called them.
 */
#include "photo_io/photo_copy.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <memory>
#include <png.h>
#include <stdexcept>
#include <vector>
#include <webp/encode.h>
#include <webp/mux.h>

namespace facefinder
{
namespace
{
// The explicit lengths keep the zero bytes, at which a plain C string would stop.
const std::string exif_header("Exif\0\0", 6);
const std::string xmp_header("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr unsigned upright_orientation = 1;
// An APP1 segment holds at most 65533 bytes after its length; a longer EXIF or XMP block cannot go
// into a JPEG whole and is left out rather than cut.
constexpr std::size_t most_app1_bytes = 65533;

int quality_of(const photo_metadata& original, const copy_encoding& encoding)
{
    // The caller's quality wins, then the original's, then the default: 0 with an original of 85
    // gives 85, and 0 with an original of 0 gives 90.
    if (encoding.quality > 0)
        return encoding.quality;
    return original.jpeg_quality > 0 ? original.jpeg_quality : default_copy_quality;
}

struct jpeg_writing_failure
{
    // Must stay the first member: leave_jpeg_writing casts libjpeg's pointer to the manager into a
    // pointer to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void leave_jpeg_writing(j_common_ptr info)
{
    auto* failure = reinterpret_cast<jpeg_writing_failure*>(info->err);
    // The text is formatted before the jump, while libjpeg's error state is at hand, and kept in
    // the struct for the exception.
    info->err->format_message(info, failure->message);
    std::longjmp(failure->back, 1);
}

void write_app1(jpeg_compress_struct& info, const std::string& header, const std::string& body)
{
    const std::string segment = header + body;
    // The limit counts the prefix too, so an EXIF body may have up to 65527 bytes and an XMP body
    // up to 65504.
    if (!body.empty() && segment.size() <= most_app1_bytes)
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(segment.data()),
                          static_cast<unsigned>(segment.size()));
}

std::string encode_jpeg(const dlib::array2d<dlib::rgb_pixel>& image, const photo_metadata& original,
                        const std::string& exif, const std::string& xmp, int quality)
{
    jpeg_compress_struct info;
    jpeg_writing_failure failure;
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    info.err = jpeg_std_error(&failure.manager);
    // Set after jpeg_std_error, which fills in a handler that ends the process.
    failure.manager.error_exit = leave_jpeg_writing;
    // Armed before the first libjpeg call that can fail. Throwing from here, and not from the
    // handler, keeps the C++ exception out of libjpeg's C frames.
    if (setjmp(failure.back))
    {
        jpeg_destroy_compress(&info);
        std::free(out);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + failure.message);
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &out_size);
    info.image_width = static_cast<JDIMENSION>(image.nc());
    info.image_height = static_cast<JDIMENSION>(image.nr());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, as the
    // defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Markers can be written only between jpeg_start_compress and the first scanline.
    write_app1(info, exif_header, exif);
    write_app1(info, xmp_header, xmp);
    if (!original.icc_profile.empty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(original.icc_profile.data()),
                               static_cast<unsigned>(original.icc_profile.size()));
    static_assert(sizeof(dlib::rgb_pixel) == 3, "rows are handed to libjpeg as they are");
    while (info.next_scanline < info.image_height)
    {
        // libjpeg's row type is not const, though compression only reads the samples.
        auto* row = reinterpret_cast<JSAMPROW>(const_cast<dlib::rgb_pixel*>(&image[info.next_scanline][0]));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), out_size);
    // jpeg_mem_dest had libjpeg allocate this buffer with malloc; it is the caller's to free, and
    // destroying the compressor does not do it.
    std::free(out);
    return bytes;
}

void append_png_bytes(png_structp png, png_bytep data, png_size_t count)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), count);
}

void flush_nothing(png_structp) {}

// libpng does not expect its error handler to return, so the message is saved in encode_png's
// `error` string before the jump.
[[noreturn]] void leave_png_writing(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    std::longjmp(png_jmpbuf(png), 1);
}

void ignore_png_writing_warning(png_structp, png_const_charp) {}

std::string encode_png(const dlib::array2d<dlib::rgb_pixel>& image, const photo_metadata& original,
                       const std::string& exif, const std::string& xmp)
{
    std::string bytes, error;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, leave_png_writing, ignore_png_writing_warning);
    if (!png)
        throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    // When `info` is null, setjmp is not reached; both cases share the clean-up, which accepts a
    // null info.
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed: " + error);
    }
    png_set_write_fn(png, &bytes, append_png_bytes, flush_nothing);
    // The profile is the photograph's own, kept as it is: libpng would refuse the sRGB profiles it
    // knows to be slightly wrong, which cameras and editors wrote for years (HP's among them).
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.nc()), static_cast<png_uint_32>(image.nr()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!original.icc_profile.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(original.icc_profile.data()),
                     static_cast<png_uint_32>(original.icc_profile.size()));
    // The eXIf chunk holds the bare EXIF block, without the prefix a JPEG segment needs.
    if (!exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(exif.data())));
    png_text text{};
    if (!xmp.empty())
    {
        // An iTXt type makes libpng write the text as UTF-8 and take its length from itxt_length;
        // the other fields stay zero from the initialiser.
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("XML:com.adobe.xmp");
        text.text = const_cast<char*>(xmp.c_str());
        text.itxt_length = xmp.size();
        png_set_text(png, info, &text, 1);
    }
    // Writes the chunks set so far, so the profile, EXIF and XMP must be in place before this
    // call.
    png_write_info(png, info);
    for (long y = 0; y < image.nr(); ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(&image[y][0]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::string encode_webp(const dlib::array2d<dlib::rgb_pixel>& image, const photo_metadata& original,
                        const std::string& exif, const std::string& xmp, int quality)
{
    const auto* rgb = reinterpret_cast<const uint8_t*>(&image[0][0]);
    const int stride = static_cast<int>(image.width_step());
    uint8_t* out = nullptr;
    const std::size_t out_size =
        original.lossless ? WebPEncodeLosslessRGB(rgb, static_cast<int>(image.nc()),
                                                  static_cast<int>(image.nr()), stride, &out)
                          : WebPEncodeRGB(rgb, static_cast<int>(image.nc()), static_cast<int>(image.nr()),
                                          stride, static_cast<float>(quality), &out);
    // Owns libwebp's buffer from here on, so every later return or throw releases it; a failed
    // encoding may leave it null, which WebPFree accepts.
    const std::unique_ptr<uint8_t, void (*)(void*)> encoded(out, WebPFree);
    if (out_size == 0)
        throw std::runtime_error("WebP encoding failed");
    // With nothing to attach, the encoder's output is already a whole file and needs no container
    // work.
    if (original.icc_profile.empty() && exif.empty() && xmp.empty())
        return std::string(reinterpret_cast<const char*>(out), out_size);

    const WebPData picture{out, out_size};
    // The 1 asks the mux for its own copy of the picture, as it does for each chunk below.
    const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&picture, 1), WebPMuxDelete);
    if (!mux)
        throw std::runtime_error("WebP encoding failed");
    // An empty body adds no chunk. The names must have exactly four characters, hence the space
    // that ends "XMP ".
    const auto set = [&mux](const char* fourcc, const std::string& body)
    {
        const WebPData chunk{reinterpret_cast<const uint8_t*>(body.data()), body.size()};
        if (!body.empty() && WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK)
            throw std::runtime_error("WebP encoding failed");
    };
    set("ICCP", original.icc_profile);
    set("EXIF", exif);
    set("XMP ", xmp);
    WebPData assembled{nullptr, 0};
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        throw std::runtime_error("WebP encoding failed");
    // Copied before WebPDataClear frees the assembled file.
    std::string bytes(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    return bytes;
}

void erase_between(std::string& text, const std::string& open, const std::string& close)
{
    // The search resumes where the cut was made, so adjacent matches are found too. With "<a>" and
    // "</a>", the text "k<a>x</a>y" is cut from 1 for 8 characters and leaves "ky".
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at))
    {
        const std::size_t end = text.find(close, at + open.size());
        if (end == std::string::npos)
        {
            // With no closing mark, the end of the block is unknown, so the rest of the text goes,
            // rather than part of a preview staying.
            text.erase(at);
            return;
        }
        text.erase(at, end + close.size() - at);
    }
}
} // namespace

std::string exif_without_thumbnail(const std::string& exif)
{
    // libexif recognises a raw EXIF block by this prefix, which photo_metadata's form lacks.
    const std::string block = exif_header + exif;
    ExifData* data = exif_data_new_from_data(reinterpret_cast<const unsigned char*>(block.data()),
                                             static_cast<unsigned>(block.size()));
    if (!data)
        return "";
    const std::unique_ptr<ExifData, void (*)(ExifData*)> owned(data, exif_data_unref);
    // The thumbnail's image lies apart from the IFD1 entries that describe it, so both are
    // removed. The pointer is cleared because exif_data_unref would otherwise free it again.
    if (data->data)
    {
        std::free(data->data);
        data->data = nullptr;
        data->size = 0;
    }
    ExifContent* thumbnail_directory = data->ifd[EXIF_IFD_1];
    // Removing an entry moves the others down, so the first is taken until none is left.
    while (thumbnail_directory && thumbnail_directory->count > 0)
        exif_content_remove_entry(thumbnail_directory, thumbnail_directory->entries[0]);
    // The pixels are already upright; an old code of 6, say, would make a viewer turn them once
    // more. The value is written in the block's own byte order, and no tag is added where there
    // was none.
    if (ExifEntry* orientation = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION))
        exif_set_short(orientation->data, exif_data_get_byte_order(data), upright_orientation);
    unsigned char* saved = nullptr;
    unsigned int saved_size = 0;
    exif_data_save_data(data, &saved, &saved_size);
    if (!saved)
        return "";
    std::string kept(reinterpret_cast<const char*>(saved), saved_size);
    std::free(saved);
    // libexif saves the prefix along with the block; it is taken off so that the result has the
    // same form as the argument.
    return kept.compare(0, exif_header.size(), exif_header) == 0 ? kept.substr(exif_header.size()) : kept;
}

std::string xmp_without_previews(std::string xmp)
{
    for (const char* name : {"xmp:Thumbnails", "xap:Thumbnails", "GImage:Data"})
    {
        // The marks are matched literally: first the name as an element with a bare opening tag,
        // then as an attribute in double quotes.
        erase_between(xmp, std::string("<") + name + ">", std::string("</") + name + ">");
        erase_between(xmp, std::string(name) + "=\"", "\"");
    }
    return xmp;
}

std::string encode_copy(const dlib::array2d<dlib::rgb_pixel>& image, const photo_metadata& original,
                        const copy_encoding& encoding)
{
    // An empty block skips libexif and stays empty, so the encoders add no EXIF.
    const std::string exif =
        encoding.keep_metadata && !original.exif.empty() ? exif_without_thumbnail(original.exif) : "";
    const std::string xmp = encoding.keep_metadata ? xmp_without_previews(original.xmp) : "";
    switch (encoding.format)
    {
    case copy_format::jpeg:
        return encode_jpeg(image, original, exif, xmp, quality_of(original, encoding));
    case copy_format::webp:
        return encode_webp(image, original, exif, xmp, quality_of(original, encoding));
    case copy_format::png:
        // PNG takes no quality and is encoded after the switch, which also gives the function a
        // return value on every path.
        break;
    }
    return encode_png(image, original, exif, xmp);
}
} // namespace facefinder

/*
 * Collects the colour profile, EXIF and XMP of a JPEG, PNG or WebP held in memory, with a quality
 * estimate for a JPEG and a lossless flag for a WebP. read_photo_metadata picks one reader by the
 * format it is given, and that reader fills the fields it finds. libjpeg and libpng report errors
 * through callbacks that must not return, so both readers jump back with longjmp to a clean-up
 * branch and leave quietly. Blocks are copied into strings before the library object that owns or
 * finds them is destroyed.
 */
#include "photo_io/photo_metadata.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace facefinder
{
namespace
{
// The lengths are spelled out because these prefixes contain zero bytes, at which a string built
// from a plain literal would stop.
const std::string exif_header("Exif\0\0", 6);
const std::string xmp_header("http://ns.adobe.com/xap/1.0/\0", 29);
const char* const png_xmp_keyword = "XML:com.adobe.xmp";

// The luminance table of the JPEG standard (ITU T.81, Annex K.1), in natural order: quality 50.
const unsigned short standard_luminance[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};

struct jpeg_quiet_failure
{
    // Must stay the first member: libjpeg hands back only a pointer to the manager, and leave_jpeg
    // casts it to the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// Replaces libjpeg's default error_exit, which ends the process. An error_exit must not return to
// libjpeg, so it jumps to the setjmp in read_jpeg.
[[noreturn]] void leave_jpeg(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<jpeg_quiet_failure*>(info->err)->back, 1);
}

void ignore_jpeg_message(j_common_ptr, int) {}

void read_jpeg(const unsigned char* data, std::size_t size, photo_metadata& metadata)
{
    jpeg_decompress_struct info;
    jpeg_quiet_failure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = leave_jpeg;
    failure.manager.emit_message = ignore_jpeg_message;
    // Set before the first libjpeg call that can fail. A jump lands here with a nonzero value,
    // frees the decompressor and leaves the metadata as filled so far.
    if (setjmp(failure.back))
    {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // libjpeg discards application markers unless told to keep them, so both requests must come
    // before jpeg_read_header. 0xFFFF is the largest length a marker can state, so none is cut
    // short. APP1 holds EXIF and XMP, APP2 the pieces of the ICC profile.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
    {
        const std::string body(reinterpret_cast<const char*>(m->data), m->data_length);
        if (m->marker != JPEG_APP0 + 1)
            continue;
        // EXIF and XMP share the APP1 marker and are told apart by prefix. The first block of each
        // kind wins, since a later one finds the field filled. A body shorter than the prefix
        // simply compares unequal.
        if (metadata.exif.empty() && body.compare(0, exif_header.size(), exif_header) == 0)
            metadata.exif = body.substr(exif_header.size());
        else if (metadata.xmp.empty() && body.compare(0, xmp_header.size(), xmp_header) == 0)
            metadata.xmp = body.substr(xmp_header.size());
    }
    JOCTET* icc = nullptr;
    unsigned int icc_size = 0;
    // Joins the profile's pieces from the saved APP2 markers into one malloc'd buffer, which the
    // caller has to free.
    if (jpeg_read_icc_profile(&info, &icc, &icc_size) && icc)
    {
        metadata.icc_profile.assign(reinterpret_cast<const char*>(icc), icc_size);
        std::free(icc);
    }
    // A table slot is null when the file defined no such table before its first scan; the quality
    // then stays 0. quantval is in natural order, as estimate_jpeg_quality expects.
    if (info.quant_tbl_ptrs[0])
        metadata.jpeg_quality = estimate_jpeg_quality(info.quant_tbl_ptrs[0]->quantval);
    jpeg_destroy_decompress(&info);
}

// A read cursor over the caller's bytes, which it does not own. `at` never passes `size`, so the
// subtraction in read_png_bytes cannot wrap.
struct png_memory
{
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

void read_png_bytes(png_structp png, png_bytep out, png_size_t count)
{
    auto& source = *static_cast<png_memory*>(png_get_io_ptr(png));
    // png_error does not return: it reaches leave_png, which jumps back into read_png, so the copy
    // below runs only when all the bytes are there.
    if (count > source.size - source.at)
        png_error(png, "the data ends early");
    std::memcpy(out, source.data + source.at, count);
    source.at += count;
}

[[noreturn]] void leave_png(png_structp png, png_const_charp)
{
    std::longjmp(png_jmpbuf(png), 1);
}

void ignore_png_warning(png_structp, png_const_charp) {}

// The chunks before the pixels: the profile, EXIF and XMP of cameras' and editors' PNGs come there.
void read_png(const unsigned char* data, std::size_t size, photo_metadata& metadata)
{
    png_memory source{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, leave_png, ignore_png_warning);
    if (!png)
        return;
    png_infop info = png_create_info_struct(png);
    // From here on any libpng error returns to this branch. It also serves a failed info
    // allocation, as png_destroy_read_struct accepts a null info.
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_read_fn(png, &source, read_png_bytes);
    png_read_info(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_size = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_size) && profile)
        metadata.icc_profile.assign(reinterpret_cast<const char*>(profile), profile_size);
    png_bytep exif = nullptr;
    png_uint_32 exif_size = 0;
    // The eXIf chunk starts at the TIFF header, so there is no prefix to strip as there is for a
    // JPEG.
    if (png_get_eXIf_1(png, info, &exif_size, &exif) && exif)
        metadata.exif.assign(reinterpret_cast<const char*>(exif), exif_size);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    // Unlike in read_jpeg, the last matching text wins. itxt_length is set for iTXt chunks only;
    // for the other text chunks it is 0 and text_length holds the size.
    for (int i = 0; i < count; ++i)
        if (std::strcmp(texts[i].key, png_xmp_keyword) == 0 && texts[i].text)
            metadata.xmp.assign(texts[i].text,
                                texts[i].itxt_length ? texts[i].itxt_length : texts[i].text_length);
    png_destroy_read_struct(&png, &info, nullptr);
}

// Copies the first chunk of that name, or gives "" when there is none. The iterator points into
// the file's bytes, so the body is copied out.
std::string webp_chunk(WebPDemuxer* demux, const char* fourcc)
{
    WebPChunkIterator chunk;
    std::string body;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk))
        body.assign(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return body;
}

void read_webp(const unsigned char* data, std::size_t size, photo_metadata& metadata)
{
    WebPBitstreamFeatures features;
    // In libwebp's features format 2 means lossless, 1 lossy and 0 mixed or undefined. This is
    // read before demuxing, so the flag stands even if the demuxer then rejects the file.
    if (WebPGetFeatures(data, size, &features) == VP8_STATUS_OK)
        metadata.lossless = features.format == 2;
    const WebPData whole{data, size};
    WebPDemuxer* demux = WebPDemux(&whole);
    if (!demux)
        return;
    metadata.icc_profile = webp_chunk(demux, "ICCP");
    metadata.exif = webp_chunk(demux, "EXIF");
    // Some WebP files carry the JPEG prefix inside the chunk; dropping it makes the field start at
    // the TIFF header for every format.
    if (metadata.exif.compare(0, exif_header.size(), exif_header) == 0)
        metadata.exif.erase(0, exif_header.size());
    metadata.xmp = webp_chunk(demux, "XMP ");
    WebPDemuxDelete(demux);
}
} // namespace

// Tries all 100 qualities: scales the standard table for each and keeps the one with the smallest
// sum of absolute differences. At quality 75 the scale is 50, so the first entry, 16, becomes (16
// * 50 + 50) / 100 = 8.
int estimate_jpeg_quality(const unsigned short* luminance_table)
{
    int best = 1;
    long best_distance = -1;
    for (int quality = 1; quality <= 100; ++quality)
    {
        // libjpeg's jpeg_quality_scaling and jpeg_add_quant_table, baseline (at most 255).
        const long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
        long distance = 0;
        for (int i = 0; i < 64; ++i)
        {
            // The clamp matters at both ends: at quality 100 the scale is 0 and each entry becomes
            // 1, while at quality 1 the scale is 5000 and 16 would become 800 but is held at 255.
            const long value = std::clamp((standard_luminance[i] * scale + 50) / 100, 1L, 255L);
            distance += std::labs(value - static_cast<long>(luminance_table[i]));
        }
        // A negative distance means nothing has been tried yet. The comparison is strict, so on a
        // tie the lower quality is kept.
        if (best_distance < 0 || distance < best_distance)
        {
            best_distance = distance;
            best = quality;
        }
    }
    return best;
}

// The format is taken on trust from the caller, not sniffed again. If a reader gives up, the
// fields it had not reached keep their empty defaults.
photo_metadata read_photo_metadata(const unsigned char* data, std::size_t size, photo_format format)
{
    photo_metadata metadata;
    if (format == photo_format::jpeg)
        read_jpeg(data, size, metadata);
    else if (format == photo_format::png)
        read_png(data, size, metadata);
    else if (format == photo_format::webp)
        read_webp(data, size, metadata);
    return metadata;
}
} // namespace facefinder

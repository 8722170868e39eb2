#include "photo_io/detail/heif.h"

#include "photo_io/detail/coded_size.h"

#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace facefinder
{
namespace
{
// libheif refuses larger images itself when it reads a file's structure, with a message of its
// own; the programs' memory guard is to decide instead, with the size in its message.
constexpr int largest_side = 1 << 20;
// Coders pad a picture to whole coding blocks (HEVC's are up to 64 pixels a side): a stream may
// code up to this much more than its image's size in each direction.
constexpr std::uint32_t coding_block_pixels = 64;

const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"};

// --- The gate before the decoders ---
// libheif decodes every stream an image needs (the image before its crop, each tile of a grid,
// its alpha image) with the decoder of the stream's format, which allocates what the stream's own
// parameter sets say, whatever the boxes around it claim. The gate is a decoder of libheif's that
// stands before the one libheif would take (registered with a higher priority): it reads the size
// each stream codes from the bytes it is given and passes them on, and decodes only when that
// size is within the one its image was admitted by; else it refuses, and the decoder allocates
// nothing. libheif 1.15 has no limit of its own on a stream's size.

// The largest stream the decoding on this thread may decode, and what a refused one coded.
struct stream_allowance
{
    coded_size largest;
    bool refused = false;
    std::optional<coded_size> refused_size; // nullopt: the stream gave no size
};

// Set by decode_heif for its call; libheif decodes a grid's tiles on the calling thread when told
// to use no threads of its own.
thread_local stream_allowance* current_allowance = nullptr;

struct allowance_scope
{
    explicit allowance_scope(stream_allowance& allowance) { current_allowance = &allowance; }
    ~allowance_scope() { current_allowance = nullptr; }
    allowance_scope(const allowance_scope&) = delete;
    allowance_scope& operator=(const allowance_scope&) = delete;
};

struct gated_decoder
{
    const heif_decoder_plugin* inner = nullptr;
    void* inner_decoder = nullptr;
    std::optional<coded_size> largest;
};

struct gated_format
{
    heif_compression_format format;
    const char* id_name;
    std::optional<coded_size> (*read_size)(const std::uint8_t*, std::size_t);
    const heif_decoder_plugin* inner = nullptr; // the decoder libheif would have taken
};

gated_format gated_formats[] = {{heif_compression_HEVC, "facefinder_gate_hevc", &hevc_coded_size},
                                {heif_compression_AV1, "facefinder_gate_av1", &av1_coded_size}};

template <int format_index> int gate_supports(heif_compression_format format)
{
    constexpr int above_every_decoder = 1 << 20;
    return format == gated_formats[format_index].format ? above_every_decoder : 0;
}

template <int format_index> heif_error new_gated_decoder(void** decoder)
{
    auto gated = std::make_unique<gated_decoder>();
    gated->inner = gated_formats[format_index].inner;
    const heif_error error = gated->inner->new_decoder(&gated->inner_decoder);
    if (error.code != heif_error_Ok)
        return error;
    *decoder = gated.release();
    return error;
}

void free_gated_decoder(void* decoder)
{
    const std::unique_ptr<gated_decoder> gated(static_cast<gated_decoder*>(decoder));
    gated->inner->free_decoder(gated->inner_decoder);
}

template <int format_index> heif_error push_to_gate(void* decoder, const void* data, std::size_t size)
{
    auto* gated = static_cast<gated_decoder*>(decoder);
    if (const std::optional<coded_size> coded =
            gated_formats[format_index].read_size(static_cast<const std::uint8_t*>(data), size))
    {
        if (!gated->largest)
            gated->largest = coded;
        gated->largest->width = std::max(gated->largest->width, coded->width);
        gated->largest->height = std::max(gated->largest->height, coded->height);
    }
    return gated->inner->push_data(gated->inner_decoder, data, size);
}

heif_error decode_through_gate(void* decoder, heif_image** out)
{
    auto* gated = static_cast<gated_decoder*>(decoder);
    stream_allowance* allowance = current_allowance;
    // libheif 1.15 gives the ispe of a rotated image turned as shown: a stream may be either way.
    const auto fits = [&](std::uint32_t width, std::uint32_t height)
    { return gated->largest->width <= width && gated->largest->height <= height; };
    const bool within = allowance && gated->largest &&
                        (fits(allowance->largest.width, allowance->largest.height) ||
                         fits(allowance->largest.height, allowance->largest.width));
    if (!within)
    {
        if (allowance)
        {
            allowance->refused = true;
            allowance->refused_size = gated->largest;
        }
        return {heif_error_Memory_allocation_error, heif_suberror_Security_limit_exceeded,
                "the stream codes a larger picture than its image's size"};
    }
    return gated->inner->decode_image(gated->inner_decoder, out);
}

void set_gated_strict_decoding(void* decoder, int flag)
{
    auto* gated = static_cast<gated_decoder*>(decoder);
    if (gated->inner->plugin_api_version >= 2 && gated->inner->set_strict_decoding)
        gated->inner->set_strict_decoding(gated->inner_decoder, flag);
}

const char* gate_name()
{
    return "facefinder's size gate";
}

template <int format_index> heif_decoder_plugin gate_plugin()
{
    heif_decoder_plugin plugin{};
    plugin.plugin_api_version = 3;
    plugin.get_plugin_name = &gate_name;
    plugin.does_support_format = &gate_supports<format_index>;
    plugin.new_decoder = &new_gated_decoder<format_index>;
    plugin.free_decoder = &free_gated_decoder;
    plugin.push_data = &push_to_gate<format_index>;
    plugin.decode_image = &decode_through_gate;
    plugin.set_strict_decoding = &set_gated_strict_decoding;
    plugin.id_name = gated_formats[format_index].id_name;
    return plugin;
}

heif_decoder_plugin gate_plugins[] = {gate_plugin<0>(), gate_plugin<1>()};

// libheif's plugins are loaded on its first use, which two threads must not race to; the gates
// are put before the decoders found then.
void start_libheif()
{
    static std::once_flag started;
    std::call_once(started,
                   []
                   {
                       heif_init(nullptr);
                       for (std::size_t i = 0; i < std::size(gated_formats); ++i)
                       {
                           const heif_decoder_descriptor* best = nullptr;
                           if (heif_get_decoder_descriptors(gated_formats[i].format, &best, 1) != 1)
                               continue; // no decoder: libheif refuses such images itself
                           // A descriptor is its plugin, as libheif's own descriptor functions read it.
                           gated_formats[i].inner = reinterpret_cast<const heif_decoder_plugin*>(best);
                           heif_register_decoder_plugin(&gate_plugins[i]);
                       }
                   });
}

std::string kind(const unsigned char* head, std::size_t size)
{
    return is_avif(head, size) ? "AVIF" : "HEIC";
}

struct context_deleter
{
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct handle_deleter
{
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct image_deleter
{
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using context_ptr = std::unique_ptr<heif_context, context_deleter>;
using handle_ptr = std::unique_ptr<heif_image_handle, handle_deleter>;

// libheif's messages, some of which end in a newline.
std::string trimmed(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

[[noreturn]] void fail(const unsigned char* data, std::size_t size, const heif_error& error)
{
    // libheif files its own limits (sizes, item counts) under allocation errors: those are the
    // file's doing, not the machine's.
    if (error.code == heif_error_Memory_allocation_error &&
        error.subcode != heif_suberror_Security_limit_exceeded)
        throw std::bad_alloc();
    if (error.subcode == heif_suberror_End_of_data)
        throw photo_error("truncated " + kind(data, size));
    throw photo_error("damaged " + kind(data, size) + ": " + trimmed(error.message));
}

// A file's structure as libheif read it, and its primary image.
struct heif_file
{
    context_ptr context;
    handle_ptr primary;
};

heif_file read_structure(const unsigned char* data, std::size_t size)
{
    start_libheif();
    heif_file file{context_ptr(heif_context_alloc()), nullptr};
    if (!file.context)
        throw std::bad_alloc();
    heif_context_set_maximum_image_size_limit(file.context.get(), largest_side);
    heif_error error = heif_context_read_from_memory_without_copy(file.context.get(), data, size, nullptr);
    if (error.code != heif_error_Ok)
        fail(data, size, error);
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(file.context.get(), &handle);
    if (error.code != heif_error_Ok)
        fail(data, size, error);
    file.primary.reset(handle);
    return file;
}

// The primary image's size before its crop (its ispe box, turned as shown when rotated): what its
// stream codes, the size of a grid's canvas. libheif gives 0 when the box is missing; the size
// shown then.
coded_size ispe_size(heif_image_handle* primary)
{
    const int width = heif_image_handle_get_ispe_width(primary);
    const int height = heif_image_handle_get_ispe_height(primary);
    if (width > 0 && height > 0)
        return {std::uint32_t(width), std::uint32_t(height)};
    return {std::uint32_t(std::max(0, heif_image_handle_get_width(primary))),
            std::uint32_t(std::max(0, heif_image_handle_get_height(primary)))};
}

std::uint32_t padded_to_coding_blocks(std::uint32_t side)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        (std::uint64_t(side) + coding_block_pixels - 1) / coding_block_pixels * coding_block_pixels,
        largest_side));
}

std::string size_text(const coded_size& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}
} // namespace

bool is_avif(const unsigned char* head, std::size_t size)
{
    // By the brands libheif reads (an AVIF may name "mif1" first and "avif" among the others).
    const char* type = heif_get_file_mime_type(head, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    return type && std::strcmp(type, "image/avif") == 0;
}

bool is_heif(const unsigned char* head, std::size_t size)
{
    if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return false;
    for (const char* brand : brands)
        if (std::memcmp(head + 8, brand, 4) == 0)
            return true;
    return false;
}

photo_header read_heif_header(const unsigned char* data, std::size_t size)
{
    const heif_file file = read_structure(data, size);
    const int width = heif_image_handle_get_width(file.primary.get());
    const int height = heif_image_handle_get_height(file.primary.get());
    if (width <= 0 || height <= 0)
        throw photo_error("damaged " + kind(data, size) + ": the image gives no size");
    photo_header header;
    header.format = is_avif(data, size) ? photo_format::avif : photo_format::heic;
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    // Decoded whole, then cropped: the decoder's pixels are those of its ispe.
    const coded_size coded = ispe_size(file.primary.get());
    header.coded_pixels = std::uint64_t(coded.width) * coded.height;
    // The decoder's planes (up to 16 bits a sample, with alpha), its RGB conversion, our copy.
    header.bytes_per_pixel = 8 + 3 + 3;
    return header;
}

void decode_heif(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image)
{
    const heif_file file = read_structure(data, size);
    heif_image_handle* primary = file.primary.get();
    const coded_size admitted = ispe_size(primary);
    // Every stream decoded (the image, its tiles, its alpha) within the admitted size in each
    // direction, and a grid's canvas, which libheif sizes from the grid's own record, within
    // libheif's own limit on a side: the longer side admitted (the only limit libheif 1.15 has).
    stream_allowance allowance;
    allowance.largest = {padded_to_coding_blocks(admitted.width), padded_to_coding_blocks(admitted.height)};
    heif_context_set_maximum_image_size_limit(
        file.context.get(),
        static_cast<int>(std::max(allowance.largest.width, allowance.largest.height) + 1));
    heif_context_set_max_decoding_threads(file.context.get(), 0);
    const allowance_scope scope(allowance);
    heif_image* decoded = nullptr;
    const heif_error error =
        heif_decode_image(primary, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (allowance.refused)
        throw photo_error("damaged " + kind(data, size) + ": " +
                          (allowance.refused_size
                               ? "its stream codes " + size_text(*allowance.refused_size) +
                                     " pixels, more than the " + size_text(admitted) + " its header gives"
                               : std::string("a stream gives no size")));
    // libheif's own checks of a coded image or a canvas against the limit set above.
    if (error.code != heif_error_Ok && error.subcode == heif_suberror_Security_limit_exceeded)
        throw photo_error("damaged " + kind(data, size) + ": it decodes to more pixels than the " +
                          size_text(admitted) + " its header gives (" + trimmed(error.message) + ")");
    if (error.code != heif_error_Ok)
        fail(data, size, error);
    const std::unique_ptr<heif_image, image_deleter> owned(decoded);
    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!pixels || width != heif_image_handle_get_width(primary) ||
        height != heif_image_handle_get_height(primary))
        throw photo_error("damaged " + kind(data, size) +
                          ": the decoded image is not of the size its header gives");
    image.set_size(height, width);
    for (long r = 0; r < height; ++r)
    {
        const std::uint8_t* row = pixels + r * static_cast<long>(stride);
        for (long c = 0; c < width; ++c)
            image[r][c] = dlib::rgb_pixel(row[3 * c], row[3 * c + 1], row[3 * c + 2]);
    }
}
} // namespace facefinder

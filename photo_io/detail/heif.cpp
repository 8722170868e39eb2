#include "photo_io/detail/heif.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace facefinder::detail
{
namespace
{
// libheif refuses larger images itself, with a message of its own; the programs' memory guard
// is to decide instead, with the size in its message.
constexpr int largest_side = 1 << 20;

const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"};

// libheif's plugins are loaded on its first use, which two threads must not race to.
void start_libheif()
{
    static std::once_flag started;
    std::call_once(started, [] { heif_init(nullptr); });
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

[[noreturn]] void fail(const unsigned char* data, std::size_t size, const heif_error& error)
{
    // libheif files its own limits (sizes, item counts) under allocation errors: those are the
    // file's doing, not the machine's.
    if (error.code == heif_error_Memory_allocation_error && error.subcode != heif_suberror_Security_limit_exceeded)
        throw std::bad_alloc();
    if (error.subcode == heif_suberror_End_of_data)
        throw photo_error("truncated " + kind(data, size));
    throw photo_error("damaged " + kind(data, size) + ": " + error.message);
}

// The file's structure read, and its primary image's handle; the context lives on in the handle.
handle_ptr primary_image(const unsigned char* data, std::size_t size)
{
    start_libheif();
    context_ptr context(heif_context_alloc());
    if (!context)
        throw std::bad_alloc();
    heif_context_set_maximum_image_size_limit(context.get(), largest_side);
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
    if (error.code != heif_error_Ok)
        fail(data, size, error);
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &handle);
    if (error.code != heif_error_Ok)
        fail(data, size, error);
    return handle_ptr(handle);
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
    const handle_ptr handle = primary_image(data, size);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        throw photo_error("damaged " + kind(data, size) + ": the image gives no size");
    photo_header header;
    header.format = is_avif(data, size) ? photo_format::avif : photo_format::heic;
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    // The decoder's planes (up to 16 bits a sample, with alpha), its RGB conversion, our copy.
    header.bytes_per_pixel = 8 + 3 + 3;
    return header;
}

void decode_heif(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image)
{
    const handle_ptr handle = primary_image(data, size);
    heif_image* decoded = nullptr;
    const heif_error error =
        heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    if (error.code != heif_error_Ok)
        fail(data, size, error);
    const std::unique_ptr<heif_image, image_deleter> owned(decoded);
    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!pixels || width != heif_image_handle_get_width(handle.get()) ||
        height != heif_image_handle_get_height(handle.get()))
        throw photo_error("damaged " + kind(data, size) + ": the decoded image is not of the size its header gives");
    image.set_size(height, width);
    for (long r = 0; r < height; ++r)
    {
        const std::uint8_t* row = pixels + r * static_cast<long>(stride);
        for (long c = 0; c < width; ++c)
            image[r][c] = dlib::rgb_pixel(row[3 * c], row[3 * c + 1], row[3 * c + 2]);
    }
}
} // namespace facefinder::detail

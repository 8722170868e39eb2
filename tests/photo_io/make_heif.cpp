// Writes a PNG as HEIC or AVIF with libheif's own encoders, with the rotation and mirroring of an
// EXIF orientation recorded in the file (irot/imir), as phones write them. IN may instead be
// flat:WxH, a grey picture of that size (large ones compress to almost nothing).
//   usage: make_heif IN.png|flat:WxH OUT.heic|OUT.avif ORIENTATION(1-8) [QUALITY]

#include <dlib/image_io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <libheif/heif.h>
#include <string>

namespace
{
// Reports a failed step on stderr and returns false, so that main can chain calls with || and stop
// at the first failure.
bool ok(const heif_error& error, const char* step)
{
    if (error.code == heif_error_Ok)
        return true;
    std::cerr << "make_heif: " << step << ": " << error.message << "\n";
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5)
    {
        std::cerr << "usage: make_heif IN.png|flat:WxH OUT.heic|OUT.avif ORIENTATION [QUALITY]\n";
        return 2;
    }
    const std::string out = argv[2];
    const bool avif = out.size() > 5 && out.compare(out.size() - 5, 5, ".avif") == 0;
    const std::string in = argv[1];
    dlib::array2d<dlib::rgb_pixel> picture;
    if (in.rfind("flat:", 0) == 0)
    {
        long width = 0, height = 0;
        if (std::sscanf(in.c_str(), "flat:%ldx%ld", &width, &height) != 2 || width < 1 || height < 1)
        {
            std::cerr << "make_heif: flat:WxH wanted, not " << in << "\n";
            return 2;
        }
        picture.set_size(height, width);
        dlib::assign_all_pixels(picture, dlib::rgb_pixel(128, 128, 128));
    }
    else
        dlib::load_png(picture, in);

    heif_image* image = nullptr;
    if (!ok(heif_image_create(picture.nc(), picture.nr(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                              &image),
            "image") ||
        !ok(heif_image_add_plane(image, heif_channel_interleaved, picture.nc(), picture.nr(), 8), "plane"))
        return 1;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (long r = 0; r < picture.nr(); ++r)
        for (long c = 0; c < picture.nc(); ++c)
        {
            std::uint8_t* p = plane + r * stride + 3 * c;
            p[0] = picture[r][c].red;
            p[1] = picture[r][c].green;
            p[2] = picture[r][c].blue;
        }

    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (!ok(heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC,
                                                &encoder),
            "encoder"))
        return 1;
    heif_encoder_set_lossy_quality(encoder, argc == 5 ? std::atoi(argv[4]) : 90);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(std::atoi(argv[3]));
    if (!ok(heif_context_encode_image(context, image, encoder, options, nullptr), "encoding") ||
        !ok(heif_context_write_to_file(context, out.c_str()), "writing"))
        return 1;
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return 0;
}

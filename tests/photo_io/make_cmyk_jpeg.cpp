// Writes a PNG as a four-component JPEG with libjpeg, as print work keeps photographs:
//   adobe  CMYK with Adobe's marker, the samples inverted (255 = no ink), as Photoshop writes it;
//   ycck   the same colours as YCCK (Adobe's marker says so), as ImageMagick writes CMYK;
//   plain  CMYK without Adobe's marker, the samples plain (0 = no ink).
// The separation puts all the grey in the black plate, so that any reading of it that gets
// inversion or black wrong shows.
//   usage: make_cmyk_jpeg IN.png OUT.jpg adobe|ycck|plain

#include <dlib/image_io.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace
{
constexpr int quality = 95;
constexpr unsigned full = 255;

// The inverted sample (light left by the ink) of one colour under a black plate of light `black`.
JSAMPLE light_under(unsigned colour, unsigned black)
{
    return static_cast<JSAMPLE>(black == 0 ? full : (colour * full + black / 2) / black);
}
} // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc == 4 ? argv[3] : "";
    if (kind != "adobe" && kind != "ycck" && kind != "plain")
    {
        std::cerr << "usage: make_cmyk_jpeg IN.png OUT.jpg adobe|ycck|plain\n";
        return 2;
    }
    dlib::array2d<dlib::rgb_pixel> image;
    dlib::load_image(image, argv[1]);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out)
    {
        std::perror(argv[2]);
        return 1;
    }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(image.nc());
    info.image_height = static_cast<JDIMENSION>(image.nr());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, kind == "ycck" ? JCS_YCCK : JCS_CMYK);
    info.write_Adobe_marker = kind != "plain";
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(4 * image.nc());
    for (long r = 0; r < image.nr(); ++r)
    {
        for (long c = 0; c < image.nc(); ++c)
        {
            const dlib::rgb_pixel p = image[r][c];
            const unsigned black = std::max({p.red, p.green, p.blue});
            JSAMPLE* cmyk = &row[4 * c];
            cmyk[0] = light_under(p.red, black);
            cmyk[1] = light_under(p.green, black);
            cmyk[2] = light_under(p.blue, black);
            cmyk[3] = static_cast<JSAMPLE>(black);
            if (kind == "plain")
                for (int i = 0; i < 4; ++i)
                    cmyk[i] = static_cast<JSAMPLE>(full - cmyk[i]);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(out) == 0 ? 0 : 1;
}

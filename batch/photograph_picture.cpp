#include "batch/photograph_picture.h"

#include "batch/photo_names.h"
#include "photo_io/orientation.h"
#include "platform/file_saving.h"

#include <dlib/image_saver/save_jpeg.h>
#include <dlib/image_saver/save_png.h>
#include <dlib/image_transforms/draw.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace facefinder
{
namespace
{
constexpr int jpeg_quality = 90;
// One pixel of line for every this many pixels of the photograph's shorter side.
constexpr long pixels_per_line_width = 400;
const dlib::rgb_pixel box_colour(255, 0, 0);

bool is_png_name(const std::string& name)
{
    return lower_extension(name) == ".png";
}

// A picture is saved in the format its name says: the photograph's own where it is one the kind
// of picture is written in.
std::string picture_file_name(const std::string& photo, picture_kind kind)
{
    const std::string name = fs::path(photo).filename().string();
    const std::string ext = lower_extension(name);
    if (ext == ".png" ||
        std::find(jpeg_extensions.begin(), jpeg_extensions.end(), ext) != jpeg_extensions.end() ||
        (kind == picture_kind::copies && ext == ".webp"))
        return name;
    return name + (kind == picture_kind::copies ? ".png" : ".jpg");
}
} // namespace

std::string picture_namer::name_for(const std::string& photo)
{
    const fs::path name = picture_file_name(photo, kind);
    std::string unique = name.string();
    for (int n = 2; !taken.insert(unique).second; ++n)
        unique = name.stem().string() + "-" + std::to_string(n) + name.extension().string();
    return unique;
}

void draw_face_picture(const photograph& photo, const found_faces& faces, const std::string& picture)
{
    std::error_code same_error;
    // Compares the files themselves, so another spelling of the path or a link is caught too. When
    // the picture does not exist yet the result is false and drawing goes on.
    if (fs::equivalent(photo.path(), picture, same_error))
        throw std::runtime_error("the picture " + picture +
                                 " would replace the photograph itself; choose another --draw folder");

    dlib::array2d<dlib::rgb_pixel> image;
    photo.decode_stored(image);
    const long shorter_side = std::min(image.nc(), image.nr());
    const auto thickness = static_cast<unsigned>(std::max(1L, shorter_side / pixels_per_line_width));
    for (const found_face& face : faces)
        dlib::draw_rectangle(image, face.rect, box_colour, thickness);
    // The faces are in the stored pixels' coordinates; the picture is for people, upright.
    turn_upright(image, photo.orientation());

    try
    {
        save_file(picture,
                  [&](const std::string& temporary)
                  {
                      // The format follows the final name, not the temporary one that is written
                      // to.
                      if (is_png_name(picture))
                          dlib::save_png(image, temporary);
                      else
                          dlib::save_jpeg(image, temporary, jpeg_quality);
                  });
    }
    catch (const std::exception& e)
    {
        // Rethrown with the picture's path, so that the recorded detail says which file failed.
        throw std::runtime_error("cannot write the picture " + picture + ": " + e.what());
    }
}
} // namespace facefinder

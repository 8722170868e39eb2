/*
 * Decodes a photograph once, upright and in colour, and cuts or alters that one image to make the
 * copies asked for. Boxes arrive in stored coordinates and are turned to upright ones before use.
 * Crops are written before hiding, which changes the shared image in place. Each copy goes through
 * save_copy, which encodes it, saves it and words the failures, and a failure ends the remaining
 * copies of that photograph.
 */
#include "batch/face_copies.h"

#include "batch/photo_names.h"
#include "platform/file_saving.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace facefinder
{
namespace
{
void save_copy(const photograph& photo, const std::string& path, const dlib::array2d<dlib::rgb_pixel>& image,
               const photo_metadata& metadata, const copy_request& request)
{
    try
    {
        std::error_code same_error;
        // Compares the files themselves, not their spelling, so a link or another path to the
        // photograph is caught too. The error code keeps a copy that does not exist yet from
        // throwing: the answer is then false.
        if (fs::equivalent(photo.path(), path, same_error))
            throw std::runtime_error("it is the photograph itself");
        // Encoding finishes before save_file is entered, so a failed encoding leaves nothing to
        // save.
        save_file(path, encode_copy(image, metadata,
                                    {copy_format_of(path), request.quality, request.keep_metadata}));
    }
    catch (const std::bad_alloc&)
    {
        // std::bad_alloc is a std::exception: without this clause the next one would turn it into
        // a runtime_error, and callers could not tell a memory shortage from a failed write.
        throw;
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("cannot write the copy " + path + ": " + e.what());
    }
}
} // namespace

std::string copy_settings_text(const copy_request& request)
{
    if (!request.any())
        return "";
    std::ostringstream text;
    // 17 significant digits tell any two different doubles apart.
    text.precision(17);
    const hiding_settings& h = request.hiding;
    // The text is compared as a whole, so renaming or reordering a part makes it differ from one
    // already in a journal.
    text << "hidden=" << request.hidden_dir << ";style=" << int(h.style) << ";shape=" << int(h.shape)
         << ";size=" << h.size << ";strength=" << h.strength << ";fill=" << int(h.fill.red) << ","
         << int(h.fill.green) << "," << int(h.fill.blue) << ";crops=" << request.crop_dir
         << ";margin=" << request.crop.margin << ";square=" << request.crop.square
         << ";quality=" << request.quality << ";metadata=" << request.keep_metadata
         << ";all=" << request.hide_all;
    return text.str();
}

std::string crop_file_name(const std::string& copy_name, std::size_t number)
{
    const fs::path name(copy_name);
    // The extension stays last, so copy_format_of gives a crop the same format as its copy.
    return name.stem().string() + ".face" + std::to_string(number) + name.extension().string();
}

copy_format copy_format_of(const std::string& name)
{
    const std::string ext = lower_extension(name);
    if (std::find(jpeg_extensions.begin(), jpeg_extensions.end(), ext) != jpeg_extensions.end())
        return copy_format::jpeg;
    if (ext == ".webp")
        return copy_format::webp;
    return copy_format::png;
}

void write_face_copies(const photograph& photo, const found_faces& reported, const found_faces& hidden,
                       const std::string& copy_name, const copy_request& request)
{
    dlib::array2d<dlib::rgb_pixel> image;
    photo.decode_upright(image);
    const auto upright_boxes = [&photo](const found_faces& faces)
    {
        std::vector<dlib::rectangle> boxes;
        for (const found_face& face : faces)
            boxes.push_back(photo.upright_box(face.rect));
        return boxes;
    };
    const std::vector<dlib::rectangle> upright = upright_boxes(reported);
    const photo_metadata metadata = photo.metadata();

    // The crops first: they are cut from the pixels before any face is hidden.
    if (!request.crop_dir.empty())
        for (std::size_t n = 0; n < upright.size(); ++n)
        {
            const dlib::rectangle area = crop_rectangle(upright[n], request.crop, image.nc(), image.nr());
            if (area.is_empty())
                continue;
            dlib::array2d<dlib::rgb_pixel> crop;
            crop_pixels(image, area, crop);
            save_copy(photo, (fs::path(request.crop_dir) / crop_file_name(copy_name, n + 1)).string(), crop,
                      metadata, request);
        }
    if (!request.hidden_dir.empty())
    {
        // `hidden` is a list of its own, as it may hold faces that `reported` leaves out. This is
        // the last use of the image, so it can be painted over without a second copy.
        hide_faces(image, upright_boxes(hidden), request.hiding);
        save_copy(photo, (fs::path(request.hidden_dir) / copy_name).string(), image, metadata, request);
    }
}
} // namespace facefinder

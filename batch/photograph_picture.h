#pragma once
// Pictures of searched photographs with a red box around every face, for people who would rather
// look than read.
//
// THREAD SAFETY: plain functions; pictures of different names may be drawn in parallel.

#include "engine/detector_types.h"
#include "photo_io/photograph.h"

#include <set>
#include <string>

namespace facefinder
{
// What a run's pictures are: the photographs with their boxes drawn (JPEG or PNG), or copies with
// the faces hidden and their crops (JPEG, PNG or WebP: face_copies.h).
enum class picture_kind
{
    boxes,
    copies,
};

// The file names of a run's pictures, given out photograph by photograph in the run's order.
// THREAD SAFETY: one thread at a time.
class picture_namer
{
public:
    explicit picture_namer(picture_kind kind = picture_kind::boxes) : kind(kind) {}

    // The file name of `photo`'s picture: the photograph's own file name when it ends in .jpg,
    // .jpeg, .jpe or .png, or .webp for copies (the picture is saved in that format), else that
    // name with ".jpg" added for boxes ("a.bmp.jpg", "b.heic.jpg": JPEG, as the name says) and
    // ".png" for copies ("a.bmp.png"), made unique among the names given out before by "-2", "-3",
    // ... before the extension.
    std::string name_for(const std::string& photo);

private:
    const picture_kind kind;
    std::set<std::string> taken;
};

// Decodes `photo` in colour, draws `faces` (in the stored pixels' coordinates) in red (lines
// thicker on large photographs so they stay visible when the picture is shown scaled down) and
// saves it to `picture` as JPEG, or as PNG when `picture` ends in ".png", turned upright as its
// EXIF orientation says; saved by the rules of save_file.
//   throws: std::runtime_error when `picture` is the photograph itself or cannot be written;
//           dlib::image_load_error when the photograph cannot be decoded.
void draw_face_picture(const photograph& photo, const found_faces& faces, const std::string& picture);
} // namespace facefinder

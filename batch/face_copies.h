#pragma once
// Copies of a searched photograph made for sharing: the photograph with its faces hidden
// (retouch/face_hiding.h), and each face as its own picture (retouch/face_crops.h).
//
// The rules of a copy:
//   - upright as shown: the pixels turned as the EXIF orientation says and no orientation kept,
//     so every viewer shows it the same way;
//   - in the format its name says (picture_namer with picture_kind::copies): JPEG at the
//     original's quality (estimated from its quantisation tables) unless one is given, PNG, or
//     WebP (lossless for a lossless original);
//   - only what the picture needs (its size and colour profile), or with the EXIF and XMP kept
//     when asked, never their thumbnails and previews (photo_copy.h);
//   - saved by the rules of save_file: never over the photograph itself, never half-written.
//
// Memory: the photograph decoded upright in colour (3 bytes a pixel) and its encoded copy, within
// the bytes search_bytes(header, scales, true) counts for a picture.
//
// THREAD SAFETY: plain functions; copies of different names may be written in parallel.

#include "engine/detector_types.h"
#include "photo_io/photo_copy.h"
#include "photo_io/photograph.h"
#include "retouch/face_crops.h"
#include "retouch/face_hiding.h"

#include <string>

namespace facefinder
{
// The copies a run makes of every photograph it searches.
struct copy_request
{
    std::string hidden_dir; // the folder of copies with the faces hidden; "" for none
    hiding_settings hiding; // how the faces are hidden
    std::string crop_dir;   // the folder of the faces' crops; "" for none
    crop_settings crop;     // how the crops are cut
    int quality = 0;        // JPEG and lossy WebP quality, 1 to 100; 0 = the original's
    bool keep_metadata = false;
    bool hide_all = false; // also hide the faces that min_size and min_confidence leave out

    bool any() const { return !hidden_dir.empty() || !crop_dir.empty(); }
};

// The settings of `request` that change what its copies hold, as one line of text (the folders,
// style, shape, size, strength, fill, margin, square, quality, metadata, hide_all): a run's journal
// is resumed only by a run making the same copies. "" when it makes none.
std::string copy_settings_text(const copy_request& request);

// The file name of the `number`th crop (from 1) of a photograph whose copy is named `copy_name`:
// "a.jpg", 2 -> "a.face2.jpg"; "b.bmp.png", 1 -> "b.bmp.face1.png".
std::string crop_file_name(const std::string& copy_name, std::size_t number);

// The format of a copy named `name`: JPEG for .jpg, .jpeg and .jpe, WebP for .webp, else PNG.
copy_format copy_format_of(const std::string& name);

// Writes the copies of `photo` that `request` asks for: under `copy_name` in hidden_dir with every
// face of `hidden` hidden, and crop_file_name(copy_name, n) in crop_dir for the n-th face of
// `reported` (both in the stored pixels' coordinates). A face whose crop lies outside the
// photograph has no crop; the numbers of the others stay those of their lines.
//   requires: the settings of `request` valid (valid_hiding_settings, valid_crop_settings).
//   throws:   std::runtime_error "cannot write the copy PATH: REASON" (the photograph itself
//             included, as REASON "it is the photograph itself"); dlib::image_load_error or
//             photo_error when the photograph cannot be decoded; std::bad_alloc.
void write_face_copies(const photograph& photo, const found_faces& reported, const found_faces& hidden,
                       const std::string& copy_name, const copy_request& request);
} // namespace facefinder

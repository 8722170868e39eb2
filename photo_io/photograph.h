#pragma once
// One photograph file, read from disk once: its header, its orientation and its pixels all come
// from the same bytes, so a file replaced halfway through a search cannot mix two photographs,
// and a search opens its file once.
//
// The pixels are given upright (turned as the EXIF orientation says: a person, and the detectors,
// need the upright view); boxes found in the upright view are brought back to the pixels as
// stored, which is where dlib's load_image, imglab and load_image_dataset will look for them.
//
// LIFETIME: a photograph owns its bytes; nothing it returns refers to it.
// THREAD SAFETY: const members may be called from any number of threads at once.

#include "photo_io/photo_header.h"
#include "photo_io/photo_metadata.h"

#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>
#include <dlib/pixel.h>

#include <string>
#include <vector>

namespace facefinder
{
class photograph
{
public:
    // Reads the file `path` (as read_photo_file: a regular file, no further than its header's
    //   pixels can need) and its header; decodes nothing.
    //   throws: std::runtime_error "cannot open: REASON" when the file cannot be read;
    //           photo_error as read_photo_file and read_photo_header for what is not a
    //           photograph that can be searched. The messages do not name the file; the caller
    //           knows it.
    explicit photograph(const std::string& path);

    // The bytes of a photograph already in memory, as if read from a file named `path`.
    //   throws: photo_error as above.
    photograph(const std::string& path, std::vector<unsigned char> bytes);

    const std::string& path() const { return file_path; }

    // The header as stored (width and height before any turn).
    const photo_header& header() const { return stored_header; }

    // The EXIF orientation, 1 to 8 (photo_header.h).
    unsigned orientation() const { return exif_orientation; }

    // Width and height of the upright view (those of the header, swapped for orientations 5 to 8).
    long upright_width() const;
    long upright_height() const;

    // Decodes the pixels (JPEG, PNG and still WebP as dlib's load_image decodes the file, a CMYK
    // or YCCK JPEG brought to RGB; the first image of a GIF or an animated WebP) and turns them
    // upright.
    //   ensures: `image` is upright_height() x upright_width(), every pixel of it decoded from
    //            the file (transparent parts black), never left as the memory held it.
    //   throws:  dlib::image_load_error or photo_error when the decoder fails; std::bad_alloc.
    void decode_upright(dlib::array2d<unsigned char>& image) const;
    void decode_upright(dlib::array2d<dlib::rgb_pixel>& image) const;

    // Decodes the pixels as stored (not turned).
    //   throws: as decode_upright.
    void decode_stored(dlib::array2d<dlib::rgb_pixel>& image) const;

    // Its colour profile, EXIF, XMP and compression (read_photo_metadata).
    photo_metadata metadata() const;

    // The stored-pixel rectangle of a box of the upright view (stored_rectangle in orientation.h).
    dlib::rectangle stored_box(const dlib::rectangle& upright_box) const;

    // The upright-view rectangle of a box of the stored pixels (upright_rectangle in orientation.h).
    dlib::rectangle upright_box(const dlib::rectangle& stored_box) const;

private:
    std::string file_path;
    std::vector<unsigned char> bytes;
    photo_header stored_header;
    unsigned exif_orientation = 1;
};
} // namespace facefinder

#pragma once
// facefinder: the faces in a photograph, found by a bank of FHOG face detectors (dlib's frontal
// detector and five detector files of faces large, small, turned left and turned right) at up to
// three scales: the photograph as it is, enlarged twice for small faces and four times for very
// small ones. The same search, with the same results, as the facefinder window, `facefind detect`
// and the Python package.
//
// Use: CMake `find_package(facefinder)` and link `facefinder::facefinder`, or
// `pkg-config --cflags --libs facefinder`. The library carries its engine inside; this header
// and the standard library are all a caller compiles against.
//
// Photographs: JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF and TIFF, recognised by their content (of an
// animation, the first frame). One whose search would not fit in the memory the process may use
// is refused from its header, before it is decoded; searches running at once in a process share
// that memory, each waiting until its share is free.
//
// THREAD SAFETY: a face_finder is immutable once built: any number of threads may call find() on
// one finder, or on copies of it, at the same time.
// LIFETIME: copies of a face_finder share its detectors, which live until the last copy is gone.
// A face and an error own what they hold.

#include "facefinder/version.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#define FACEFINDER_API __attribute__((visibility("default")))

namespace facefinder
{
// One face found, in the pixels of the photograph as stored: a photograph whose EXIF orientation
// turns it is searched upright, and its faces are turned back.
struct face
{
    long left = 0;
    long top = 0;
    long width = 0;
    long height = 0;
    double confidence = 0; // how far the detector's score passed its threshold (0 or more)
    std::string detector;  // the detector and scale that found it: "faces_left.dat x1", "frontal x2"
};

// The scales searched besides the photograph as it is.
struct scales
{
    bool small_faces = true;       // the photograph enlarged twice
    bool very_small_faces = false; // enlarged four times: slow, and many times the memory
};

// 8-bit pixels in the caller's memory, read while find() runs: grey (one byte a pixel) or RGB
// (three bytes a pixel, red first). An RGB pixel is made grey as a colour photograph is.
struct pixels
{
    const unsigned char* data = nullptr; // the first row's first pixel
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t row_stride = 0; // bytes from one row to the next: at least width, or 3 * width for RGB
    bool rgb = false;
};

// What went wrong, with a message naming the file concerned.
class FACEFINDER_API error : public std::runtime_error
{
public:
    enum class kind
    {
        detector_files,   // a detector file is missing or holds no detector
        unreadable_photo, // not a photograph that can be searched, or its file cannot be read
        too_large,        // its search could never fit in the memory the process may use, or it
                          // decodes to more than 200 million pixels
        out_of_memory,    // memory ran out while it was read or searched
        bad_argument,     // pixels or a confidence that cannot be searched
    };

    error(kind what_went_wrong, const std::string& message);
    ~error() override;

    kind which() const noexcept { return what_went_wrong; }

private:
    kind what_went_wrong;
};

class FACEFINDER_API face_finder
{
public:
    // Reads the detector files the scales need from `detector_folder`; from the folder installed
    // with the library when it is empty.
    //   throws: error (detector_files) naming the first file that cannot be read.
    explicit face_finder(scales searched = {}, const std::string& detector_folder = {});

    // The faces in the photograph file `photo`, searched at the finder's scales, keeping those of
    // at least `min_confidence`; ordered as the window draws them.
    //   throws: error (unreadable_photo, too_large, out_of_memory, bad_argument).
    std::vector<face> find(const std::string& photo, double min_confidence = 0) const;

    // The faces in pixels already in memory, searched upright as they are.
    //   requires: picture.data valid for height rows of row_stride bytes; width, height > 0.
    //   throws:   as above.
    std::vector<face> find(const pixels& picture, double min_confidence = 0) const;

    scales searched() const noexcept { return built_scales; }

private:
    struct detectors;
    std::shared_ptr<const detectors> bank;
    scales built_scales;
};

// The folder of the detector files installed with the library.
FACEFINDER_API std::string installed_detector_folder();

// The library's version, as built: FACEFINDER_VERSION of the header it was built with.
FACEFINDER_API const char* library_version() noexcept;
} // namespace facefinder

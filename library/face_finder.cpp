/*
 * Joins the public face_finder to the search engine behind it. The constructor loads the detectors
 * once into a shared, constant object, and both find() overloads search through it with the scales
 * it was loaded for. Arguments are checked and converted to the engine's types on the way in. On
 * the way out faces_or_error turns a photo_outcome into either the public faces or a thrown error,
 * so callers never handle the engine's own types.
 */
#include "facefinder/face_finder.h"

#include "batch/admission.h"
#include "batch/detector_folders.h"
#include "batch/searcher.h"
#include "platform/program_location.h"

#include <cstdint>
#include <limits>

namespace facefinder
{
// Defined here and only declared in the public header, so callers compile without the engine. The
// shared_ptr remembers how to destroy it from make_shared, which is why copies of a finder can be
// destroyed where this type is incomplete.
struct face_finder::detectors
{
    detectors(const std::string& folder, search_scales scales) : search(folder, scales) {}

    searcher search;
};

namespace
{
// Filled by position: small faces first, very small second. Both are bools, so a swapped order
// would still compile.
search_scales engine_scales(scales chosen)
{
    return {chosen.small_faces, chosen.very_small_faces};
}

std::vector<face> faces_of(const found_faces& found)
{
    std::vector<face> faces;
    faces.reserve(found.size());
    // The order of `found` is kept, since find() promises its callers an order. The casts are
    // needed because braces refuse a narrowing conversion.
    for (const found_face& f : found)
        faces.push_back({f.rect.left(), f.rect.top(), static_cast<long>(f.rect.width()),
                         static_cast<long>(f.rect.height()), f.confidence, detector_name(f)});
    return faces;
}

// Why a photograph was not searched, in the library's words, as an error naming `what` (the file,
// or "the pixels").
error failure_of(const photo_outcome& outcome, const std::string& what)
{
    switch (outcome.failure)
    {
    case photo_failure::too_large:
    {
        // The library searches photographs of up to default_max_pixels; no scale makes more fit.
        const search_scales tried = outcome.refusal->scales;
        // Advice is given only when no size at all is allowed at these scales, and it names the
        // costliest scale tried: with both enlargements on, it suggests dropping very small faces
        // first. This case needs `refusal` to be set.
        const std::string advice = outcome.refusal->allowed_pixels != 0 ? ""
                                   : tried.find_very_small ? " (search it without very small faces)"
                                   : tried.find_small      ? " (search it without small faces)"
                                                           : "";
        return error(error::kind::too_large, what + ": " + describe(*outcome.refusal) + advice);
    }
    case photo_failure::out_of_memory:
        return error(error::kind::out_of_memory,
                     what + (outcome.step == search_step::reading ? ": out of memory while reading it"
                                                                  : ": out of memory while searching it"));
    // Each remaining failure, and any value later added to photo_failure without a case here, is
    // reported as an unreadable photograph with the engine's detail.
    default:
        return error(error::kind::unreadable_photo, what + ": " + outcome.detail);
    }
}

std::vector<face> faces_or_error(const photo_outcome& outcome, const std::string& what)
{
    // A search that ran and found nothing is no error: it gives an empty vector.
    if (!outcome.searched)
        throw failure_of(outcome, what);
    return faces_of(outcome.faces);
}

double checked_confidence(double min_confidence)
{
    if (!valid_min_confidence(min_confidence))
        throw error(error::kind::bad_argument, "min_confidence must be a finite number of at least 0");
    return min_confidence;
}

void check_pixels(const pixels& picture)
{
    if (!picture.data || picture.width == 0 || picture.height == 0)
        throw error(error::kind::bad_argument, "pixels to search must hold at least one pixel");
    constexpr std::size_t largest_side =
        std::numeric_limits<std::uint32_t>::max(); // as a photograph's header
    if (picture.width > largest_side || picture.height > largest_side ||
        picture.row_stride > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        throw error(error::kind::bad_argument, "pixels of " + std::to_string(picture.width) + "x" +
                                                   std::to_string(picture.height) + " cannot be searched");
    // Worked out after the limit on width, so that tripling it cannot overflow a 64-bit size_t. An
    // RGB picture 100 pixels wide needs a row_stride of at least 300.
    const std::size_t row_bytes = picture.width * (picture.rgb ? 3 : 1);
    if (picture.row_stride < row_bytes)
        throw error(error::kind::bad_argument,
                    "the pixels' row_stride (" + std::to_string(picture.row_stride) +
                        ") is less than a row's bytes (" + std::to_string(row_bytes) + ")");
}
} // namespace

error::error(kind what_went_wrong, const std::string& message)
    : std::runtime_error(message), what_went_wrong(what_went_wrong)
{
}

// Defined out of line so that the class's vtable and type information are emitted in the library,
// giving callers one type to catch.
error::~error() = default;

face_finder::face_finder(scales searched, const std::string& detector_folder) : built_scales(searched)
{
    const std::string folder = detector_folder.empty() ? installed_detector_folder() : detector_folder;
    try
    {
        bank = std::make_shared<const detectors>(folder, engine_scales(searched));
    }
    catch (const std::exception& e)
    {
        throw error(error::kind::detector_files, std::string("cannot load the detector files: ") + e.what());
    }
}

std::vector<face> face_finder::find(const std::string& photo, double min_confidence) const
{
    const double least = checked_confidence(min_confidence);
    return faces_or_error(bank->search.search_file(photo, engine_scales(built_scales), least), photo);
}

std::vector<face> face_finder::find(const pixels& picture, double min_confidence) const
{
    check_pixels(picture);
    pixel_view view;
    view.data = picture.data;
    view.rows = static_cast<long>(picture.height);
    view.columns = static_cast<long>(picture.width);
    view.rgb = picture.rgb;
    view.row_stride = static_cast<std::ptrdiff_t>(picture.row_stride);
    // In RGB the pixel in column 2 starts at byte 6 of its row and its green is at byte 7; in grey
    // it is byte 2 alone, so there is no step between samples.
    view.column_stride = picture.rgb ? 3 : 1;
    view.sample_stride = picture.rgb ? 1 : 0;
    const double least = checked_confidence(min_confidence);
    return faces_or_error(bank->search.search_pixels(view, engine_scales(built_scales), least), "the pixels");
}

std::string installed_detector_folder()
{
    // This function's own address stands for the place where the library's code is loaded. Both
    // scales are asked for, whatever scales a finder uses.
    return library_detector_folder(folder_holding(reinterpret_cast<const void*>(&installed_detector_folder)),
                                   search_scales{true, true});
}

const char* library_version() noexcept
{
    return FACEFINDER_VERSION;
}
} // namespace facefinder

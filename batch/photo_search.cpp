/*
 * Takes a photograph from its file to a photo_outcome: admission reads it and checks its size, the
 * search finds faces and maps them to the stored pixels, the limits drop some, and pictures are
 * made last. The fallible steps go through run_step, which turns a standard exception into a
 * failure in the outcome. search_photograph joins admission and search with a hold on the memory
 * budget between them.
 */
#include "batch/photo_search.h"

#include "batch/photograph_picture.h"
#include "engine/face_search.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace facefinder
{
namespace
{
void drop_unwanted_faces(found_faces& faces, const search_request& request)
{
    const auto unwanted = [&request](const found_face& face)
    {
        // The sides are unsigned in dlib, so without the casts a negative min_size would turn into
        // a huge limit. A face exactly at a limit stays: with min_size 40, 40 by 40 is kept and 40
        // by 39 is dropped.
        return static_cast<long>(face.rect.width()) < request.min_size ||
               static_cast<long>(face.rect.height()) < request.min_size ||
               face.confidence < request.min_confidence;
    };
    faces.erase(std::remove_if(faces.begin(), faces.end(), unwanted), faces.end());
}

// Runs `action` as the step `step` of a photograph's search, its failure recorded in `outcome`.
template <typename action_type>
bool run_step(photo_outcome& outcome, search_step step, photo_failure failure, action_type&& action)
{
    // bad_alloc must be caught first, being a std::exception too; it is reported as out_of_memory
    // with its step, whatever failure the caller named. Success leaves the outcome's failure as it
    // was.
    try
    {
        action();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        outcome.failure = photo_failure::out_of_memory;
        outcome.step = step;
    }
    catch (const std::exception& e)
    {
        outcome.failure = failure;
        outcome.detail = e.what();
    }
    return false;
}

// `every_face`, when given, receives the faces before the size and confidence limits.
template <typename search_type>
photo_outcome searched(const search_request& request, search_type&& search, found_faces* every_face = nullptr)
{
    photo_outcome outcome;
    outcome.searched = run_step(outcome, search_step::searching, photo_failure::unreadable,
                                [&] { outcome.faces = search(); });
    if (every_face && outcome.searched)
        *every_face = outcome.faces;
    if (outcome.searched)
        drop_unwanted_faces(outcome.faces, request);
    return outcome;
}
} // namespace

bool valid_min_confidence(double confidence)
{
    // NaN is refused as well: every comparison with it is false, so as a limit it would leave no
    // face out.
    return std::isfinite(confidence) && confidence >= 0;
}

std::variant<admitted_photograph, photo_outcome> admit_photograph(const std::string& path,
                                                                  search_scales scales, bool draw,
                                                                  std::uint64_t allowed_bytes,
                                                                  std::uint64_t max_pixels)
{
    photo_outcome refused;
    std::optional<photograph> photo;
    if (!run_step(refused, search_step::reading, photo_failure::unreadable, [&] { photo.emplace(path); }))
        return refused;
    // The assignment is the test: check_fits gives figures only when the photograph does not fit,
    // and they stay in the outcome returned.
    if ((refused.refusal = check_fits(photo->header(), scales, draw, allowed_bytes, max_pixels)))
    {
        refused.failure = photo_failure::too_large;
        return refused;
    }
    const std::uint64_t bytes = search_bytes(photo->header(), scales, draw);
    return admitted_photograph{std::move(*photo), bytes};
}

photo_outcome search_admitted(const photograph& photo, const search_request& request,
                              const photo_pictures& pictures, search_threads threads)
{
    const bool hide_all = !pictures.copy.empty() && request.copies.hide_all;
    found_faces every_face;
    // The enlarged working image is gone before the picture is decoded.
    photo_outcome outcome = searched(
        request,
        [&]
        {
            dlib::array2d<unsigned char> gray;
            photo.decode_upright(gray);
            found_faces faces = search_faces(*request.bank, gray, request.scales, threads).faces;
            // Mapped back inside the search step, so the size limit, the drawing and every_face
            // all see boxes in stored pixels.
            for (found_face& face : faces)
                face.rect = photo.stored_box(face.rect);
            return faces;
        },
        hide_all ? &every_face : nullptr);
    outcome.frames = photo.header().frames;
    // A failure here leaves `searched` true and the faces in place, so the result is still
    // reported beside the failed picture.
    if (outcome.searched && !pictures.boxes.empty())
        run_step(outcome, search_step::drawing, photo_failure::picture_failed,
                 [&] { draw_face_picture(photo, outcome.faces, pictures.boxes); });
    // Skipped once the boxes picture has failed: the outcome has room for one failure, and a
    // second would overwrite the first.
    if (outcome.searched && !pictures.copy.empty() && outcome.failure == photo_failure::none)
        run_step(outcome, search_step::drawing, photo_failure::picture_failed,
                 [&]
                 {
                     write_face_copies(photo, outcome.faces, hide_all ? every_face : outcome.faces,
                                       pictures.copy, request.copies);
                 });
    return outcome;
}

std::optional<photo_outcome> search_photograph(const std::string& path, const search_request& request,
                                               memory_budget& budget)
{
    // Checked against the budget's whole capacity, not what is free now: a photograph that could
    // never fit is refused here, while one that must only wait its turn does so in hold.
    auto admission = admit_photograph(path, request.scales, false, budget.capacity(), request.max_pixels);
    if (auto* refused = std::get_if<photo_outcome>(&admission))
        return std::move(*refused);
    auto& admitted = std::get<admitted_photograph>(admission);
    // Kept in a local so that the bytes stay held until the search has returned.
    const std::optional<memory_hold> held = budget.hold(admitted.bytes);
    if (!held)
        return std::nullopt;
    return search_admitted(admitted.photo, request);
}

photo_outcome search_gray_in_place(dlib::array2d<unsigned char>& gray, const search_request& request)
{
    // The boxes are left as search_faces gives them, with no stored orientation to map back to.
    return searched(request, [&] { return search_faces(*request.bank, gray, request.scales).faces; });
}
} // namespace facefinder

/*
 * Searches one photograph, from a file or from pixels in memory, and turns a std::exception thrown
 * on the way into fields of the outcome. Both entry points hand searched() a lambda; it runs the
 * lambda through run_step and then drops the faces below the request's minimum size. Drawing is a
 * second step, tried after a successful search, so a failed drawing leaves the faces and
 * `searched` as they were.
 */
#include "tools/detect/photo_search.h"

#include "engine/face_search.h"
#include "tools/detect/face_pictures.h"

#include <algorithm>
#include <new>

namespace
{
// One short side is enough to drop a face: with min_size 40, a 39x60 face goes and a 40x40 face
// stays. remove_if keeps the order of the rest.
void drop_small_faces(face_list& faces, long min_size)
{
    const auto too_small = [min_size](const dlib::rectangle& r)
    { return static_cast<long>(r.width()) < min_size || static_cast<long>(r.height()) < min_size; };
    faces.erase(std::remove_if(faces.begin(), faces.end(), too_small), faces.end());
}

template <typename step> bool run_step(photo_outcome& outcome, const char* what, step&& action)
{
    try
    {
        action();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc is itself a std::exception, so its handler has to come first for this flag to
        // be set.
        outcome.out_of_memory = true;
        outcome.error = std::string("out of memory while ") + what +
                        " (try fewer --jobs, --no-small, or leave out --very-small)";
    }
    catch (const std::exception& e)
    {
        outcome.error = e.what();
    }
    return false;
}

// Runs `search` (which gives the engine's result) as the search step of a photograph.
template <typename search_step> photo_outcome searched(const search_request& request, search_step&& search)
{
    photo_outcome outcome;
    outcome.searched = run_step(outcome, "searching", [&] { outcome.faces = rectangles_of(search().faces); });
    if (outcome.searched)
        drop_small_faces(outcome.faces, request.min_size);
    return outcome;
}
} // namespace

photo_outcome search_photograph(const std::string& photo, const search_request& request,
                                const std::string& picture)
{
    // The enlarged working image is gone before the picture is decoded.
    photo_outcome outcome =
        searched(request, [&] { return search_photo_file(*request.bank, photo, request.scales); });
    if (outcome.searched && !picture.empty())
        run_step(outcome, "drawing the picture", [&] { draw_face_picture(photo, outcome.faces, picture); });
    return outcome;
}

photo_outcome search_picture(dlib::array2d<unsigned char>& gray, const search_request& request)
{
    return searched(request, [&] { return search_faces(*request.bank, gray, request.scales); });
}

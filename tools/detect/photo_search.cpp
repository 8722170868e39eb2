#include "tools/detect/photo_search.h"

#include "engine/face_search.h"
#include "tools/detect/face_pictures.h"

#include <algorithm>
#include <new>

namespace
{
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
        outcome.error = std::string("out of memory while ") + what +
                        " (try fewer --jobs, --no-small, or leave out --very-small)";
    }
    catch (const std::exception& e)
    {
        outcome.error = e.what();
    }
    return false;
}
} // namespace

photo_outcome search_photograph(const std::string& photo, const search_request& request,
                                const std::string& picture)
{
    photo_outcome outcome;
    // The enlarged working image is gone before the picture is decoded.
    outcome.searched = run_step(
        outcome, "searching",
        [&]
        { outcome.faces = rectangles_of(search_photo_file(*request.bank, photo, request.scales).faces); });
    if (!outcome.searched)
        return outcome;
    drop_small_faces(outcome.faces, request.min_size);
    if (!picture.empty())
        run_step(outcome, "drawing the picture", [&] { draw_face_picture(photo, outcome.faces, picture); });
    return outcome;
}

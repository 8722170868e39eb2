#pragma once
// recomposable_search: the window's search of one photograph, over the engine's detector bank and search.
//
// Every recomposable_search reads the detector files anew, by bare name from the working directory when
// that holds any of them, else from the folder they were installed or built in
// (window_detector_folder), so a file changed on disk takes effect at the next search, and keeps the
// per-scale lists of its search so that the faces can be recomposed for other scale choices without detecting
// again. It writes the console lines of a search: "Load filename = <file> \n" (stderr) when the photograph is
// loaded and "After first filter N faces detected \n" (stdout) twice, for x1 and x2.

#include "engine/detector_bank.h"
#include "engine/face_search.h"
#include "photo_io/photograph.h"

#include <dlib/array2d.h>

#include <string>

namespace facefinder
{
class recomposable_search
{
public:
    // Builds the detector bank only (detector_bank's groups and read order, files as above).
    //   ensures: detection lists and working image empty.
    //   throws:  as detector_bank's constructor.
    recomposable_search(bool find_small, bool find_very_small);

    // Builds the bank, writes the "Load filename" line, then decodes the photograph as 8-bit grey,
    // upright as its EXIF orientation says: faces are found in the upright view.
    //   throws: as above (then nothing is written), or dlib::image_load_error or photo_error
    //           when the photograph's pixels cannot be decoded.
    recomposable_search(const photograph& photo, bool find_small, bool find_very_small);

    recomposable_search(const recomposable_search&) = delete;
    recomposable_search& operator=(const recomposable_search&) = delete;

    // Searches every scale of the bank, stores the per-scale lists and appends the merged faces
    // (photograph coordinates) to `faces`, after writing the two "After first filter" lines.
    //   requires: called once, right after construction (the working image is upsampled in place).
    //   ensures:  `faces` keeps what it held and gains the new faces behind it; on an exception
    //             `faces` is unchanged.
    //   throws:   search_cancelled when `cancel` is given and requested before the search ends
    //             (nothing is written to the console then).
    void find_faces(face_list& faces, const search_cancel* cancel = nullptr);

    // Appends the faces composed from the stored lists: x1 always, x2 when find_small, x4 when
    // find_very_small. A scale that was never searched contributes nothing. Detects nothing.
    void recompose_faces(face_list& faces, bool find_small, bool find_very_small) const;

    bool searched_small() const { return bank.scales().find_small; }
    bool searched_very_small() const { return bank.scales().find_very_small; }

    const scale_detections& stored_detections() const { return stored; }
    const dlib::array2d<unsigned char>& working_image() const { return gray; }

private:
    detector_bank bank;
    scale_detections stored;
    dlib::array2d<unsigned char> gray;
};
} // namespace facefinder

#pragma once
// face_finder: the engine object of one search of one photograph.
//
// It holds the detector bank (three groups, one per scale), the 8-bit grayscale working image
// and, after find_faces, the per-scale detection lists, so that the face list can be recomposed
// for other scale choices without detecting again.
//
// Groups (position = weight_index):
//   base_detectors       (x1): frontal, "faces_large.dat", "faces_left.dat", "faces_right.dat"
//   small_detectors      (x2): frontal, "faces_small.dat", "faces_left_small.dat", "faces_right.dat"
//                              only when find_small was set at construction
//   very_small_detectors (x4): frontal alone, only when find_very_small was set
// Files are read in the order faces_small, faces_left_small, faces_right (small flag only), then
// faces_large, faces_left, faces_right, each by bare name from the working directory unless
// finder_settings::model_directory names a folder.

#include "engine/detector_types.h"

#include <dlib/array2d.h>

#include <string>

struct finder_settings
{
    // Folder that holds the detector files; empty = bare names, found in the working directory.
    std::string model_directory;
    // The progress lines ("Load filename = ..." on stderr, "After first filter ..." on stdout).
    // Programs that own their standard output (the batch tool) turn them off.
    bool console_lines = true;
};

class face_finder
{
public:
    // Builds the detector bank only.
    //   ensures: groups filled as listed above; detection lists and working image empty.
    //   throws:  dlib::serialization_error "Unable to open <file> for reading." for the first
    //            detector file (in read order) that cannot be opened; whatever deserialize
    //            throws for a file that holds no detector of this type.
    face_finder(bool find_small, bool find_very_small, const finder_settings& settings = {});

    // Builds the bank, writes "Load filename = <file_name> \n" to stderr (console_lines), then
    // loads the photograph as 8-bit grayscale.
    //   throws: as above (then nothing is written), or dlib::image_load_error when the
    //           photograph cannot be read.
    face_finder(const std::string& file_name, bool find_small, bool find_very_small,
                const finder_settings& settings = {});

    face_finder(const face_finder&) = delete;
    face_finder& operator=(const face_finder&) = delete;

    // Searches every filled group at its scale, filters, de-duplicates, stores the per-scale
    // lists and appends the merged faces (loaded-image coordinates) to `faces`. Writes the two
    //  "After first filter N faces detected \n" lines to stdout (console_lines).
    //   requires: called once, right after construction (the working image is upsampled in place).
    //   ensures:  `faces` keeps what it held and gains the new faces behind it; on an exception
    //             `faces` is unchanged.
    void find_faces(face_list& faces);

    // Appends the faces composed from the stored lists: base always, x2 when find_small, x4 when
    // find_very_small. A scale that was never searched contributes nothing. Detects nothing.
    void recompose_faces(face_list& faces, bool find_small, bool find_very_small) const;

    // Within-scale de-duplication.
    //   ensures: `out` holds the de-duplicated subsequence of `in` (input order); `in` holds what
    //            `out` held on entry.
    static void dedupe_detections(detection_list& in, detection_list& out);

    // Cross-scale merge of `secondary` into `primary` (both in the same coordinates).
    //   ensures: `primary` = primary detections not replaced, in order, then the secondary
    //            detections added, in order; `secondary` is empty.
    static void merge_detections(detection_list& primary, detection_list& secondary,
                                 float overlap_fraction);

    bool searched_small() const { return !small_detectors.empty(); }
    bool searched_very_small() const { return !very_small_detectors.empty(); }

    const detector_group& base_group() const { return base_detectors; }
    const detector_group& small_group() const { return small_detectors; }
    const detector_group& very_small_group() const { return very_small_detectors; }
    const detection_list& base_detections() const { return base_dets; }
    const detection_list& small_detections() const { return small_dets; }
    const detection_list& very_small_detections() const { return very_small_dets; }
    const dlib::array2d<unsigned char>& working_image() const { return gray; }

private:
    detector_group base_detectors;
    detector_group small_detectors;
    detector_group very_small_detectors;
    detection_list base_dets;
    detection_list small_dets;
    detection_list very_small_dets;
    dlib::array2d<unsigned char> gray;
    bool console_lines;
};

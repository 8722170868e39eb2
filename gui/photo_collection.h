#pragma once
// photo_collection: the photographs the window has open (a folder, several files, a dataset),
// which one is shown, and the boxes of each as they would be saved.
//
// Boxes here are in the stored pixels of each file, as a dataset file has them (the window turns
// them upright to show them, and back when it records them): a photograph read from a dataset
// keeps its boxes without being read.
//
// THREAD SAFETY: a value; used by the window's event handling only.

#include "dataset/dataset_xml.h"
#include "gui/face_box.h"

#include <cstddef>
#include <string>
#include <vector>

namespace facefinder
{
struct collected_photo
{
    std::string path;            // as named by the user, the walk or the dataset (resolved)
    std::vector<face_box> boxes; // stored pixels; meaningful when has_boxes
    bool has_boxes = false;      // searched, or read from a dataset: not to be searched on sight
    bool visited = false;        // shown to the user: goes into the dataset saved
    bool unsaved = false;        // its boxes are not in the last dataset saved
};

class photo_collection
{
public:
    // No photograph.
    photo_collection() = default;
    // `photos` in their order, `start` shown first (visited).
    //   requires: start < photos.size() unless photos is empty.
    explicit photo_collection(std::vector<collected_photo> photos, std::size_t start = 0);

    std::size_t size() const { return photos.size(); }
    bool empty() const { return photos.empty(); }
    // Whether a dataset of the whole collection is what Save XML writes (more than one photograph).
    bool many() const { return photos.size() > 1; }

    //   requires: !empty().
    std::size_t current_index() const { return current; }
    const collected_photo& current_photo() const { return photos[current]; }
    //   requires: index < size().
    const collected_photo& at(std::size_t index) const { return photos[index]; }

    // The photograph `step` places on from the one shown, if there is one (no wrapping).
    bool has_step(long step) const;
    std::size_t step_index(long step) const;

    // Shows photograph `index`: it is visited from now on.
    //   requires: index < size().
    void move_to(std::size_t index);

    // The boxes of photograph `index` as now found or corrected (stored pixels). `edited` says the
    // user made them; a search's result is unsaved work too when the collection has many photographs
    // (one photograph searched and not corrected is as it always was: nothing to ask about).
    void record(std::size_t index, std::vector<face_box> boxes, bool edited);

    // Whether any photograph holds boxes not in the last dataset saved.
    bool unsaved() const;

    // Every visited photograph with its boxes, in the collection's order, for a dataset file.
    std::vector<dataset_image> visited_images() const;

    // After the dataset of visited_images() was saved: nothing is unsaved.
    void mark_saved();
    // Every visited photograph's boxes are unsaved work (a recovered run's).
    void mark_unsaved();

private:
    std::vector<collected_photo> photos;
    std::size_t current = 0;
};

// Whether `path` names a dataset file rather than a photograph (by its name: ".xml", any case).
bool is_dataset_name(const std::string& path);

// The photographs the window opens for `paths` named on the command line, dropped or chosen: a
// folder's photographs in the order facefind detect walks them (not its sub-folders), a file as a
// photograph, a dataset file (is_dataset_name) as its photographs with its boxes, all visited, the
// last one shown (where the user left off). As for facefind detect, a path that is not a folder
// is a photograph whatever it holds: showing it says what is wrong with it.
//   throws: std::runtime_error naming a dataset file that cannot be read.
photo_collection collect_photos(const std::vector<std::string>& paths);

// The position shown for photograph `index` (from 0) of `count`: "12 / 647".
std::string position_text(std::size_t index, std::size_t count);
} // namespace facefinder

/*
 * Keeps the list of photos being worked on, the current position in it, and which photos were
 * visited or hold unsaved boxes. The list is built from the given paths, where a dataset file adds
 * its images with their boxes and any other path is walked for photographs. Moving marks photos
 * visited, and that mark decides what is exported and what counts as unsaved.
 */
#include "gui/photo_collection.h"

#include "batch/photo_discovery.h"
#include "dataset/dataset_file.h"

#include <algorithm>
#include <cctype>

namespace facefinder
{
// A non-empty list needs a start below its size, since that photo is marked visited at once.
photo_collection::photo_collection(std::vector<collected_photo> photos_, std::size_t start)
    : photos(std::move(photos_)), current(start)
{
    if (!photos.empty())
        photos[current].visited = true;
}

bool photo_collection::has_step(long step) const
{
    // Signed arithmetic lets a step back from index 0 give -1 and be refused instead of wrapping
    // round.
    const long target = static_cast<long>(current) + step;
    return !photos.empty() && target >= 0 && target < static_cast<long>(photos.size());
}

// Does no range check: call it only for a step that has_step() accepts.
std::size_t photo_collection::step_index(long step) const
{
    return static_cast<std::size_t>(static_cast<long>(current) + step);
}

void photo_collection::move_to(std::size_t index)
{
    current = index;
    photos[current].visited = true;
}

void photo_collection::record(std::size_t index, std::vector<face_box> boxes, bool edited)
{
    collected_photo& photo = photos[index];
    photo.boxes = std::move(boxes);
    photo.has_boxes = true;
    // Once set, the mark survives later unedited records; only mark_saved() or mark_unsaved() can
    // clear it. When many() holds, recording alone sets it.
    photo.unsaved = photo.unsaved || edited || many();
}

bool photo_collection::unsaved() const
{
    return std::any_of(photos.begin(), photos.end(),
                       [](const collected_photo& photo) { return photo.visited && photo.unsaved; });
}

std::vector<dataset_image> photo_collection::visited_images() const
{
    std::vector<dataset_image> images;
    for (const collected_photo& photo : photos)
    {
        // A visited photo without boxes still gets an entry, with empty lists.
        if (!photo.visited)
            continue;
        dataset_image image{photo.path, {}, {}};
        for (const face_box& box : photo.boxes)
        {
            // The two lists run in parallel: ignore[i] belongs to boxes[i].
            image.boxes.push_back(box.rect);
            image.ignore.push_back(box.ignore);
        }
        images.push_back(std::move(image));
    }
    return images;
}

void photo_collection::mark_saved()
{
    for (collected_photo& photo : photos)
        photo.unsaved = false;
}

void photo_collection::mark_unsaved()
{
    // Assigns rather than adds, so photos not visited lose any unsaved mark.
    for (collected_photo& photo : photos)
        photo.unsaved = photo.visited;
}

bool is_dataset_name(const std::string& path)
{
    constexpr const char* extension = ".xml";
    // Without this, the subtraction below would wrap for short paths and substr would throw.
    if (path.size() < 4)
        return false;
    std::string end = path.substr(path.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
    return end == extension;
}

namespace
{
void add_dataset(const std::string& xml_path, std::vector<collected_photo>& photos)
{
    for (const auto& image : load_dataset(xml_path).images)
    {
        collected_photo photo;
        photo.path = image.filename;
        photo.has_boxes = true;
        // Counts as visited from the start, so saving keeps a dataset's images even if the user
        // never steps to them.
        photo.visited = true;
        for (const auto& box : image.boxes)
            photo.boxes.push_back({box.rect, box.ignore, false});
        photos.push_back(std::move(photo));
    }
}
} // namespace

photo_collection collect_photos(const std::vector<std::string>& paths)
{
    std::vector<collected_photo> photos;
    std::size_t start = 0;
    for (const std::string& path : paths)
    {
        if (is_dataset_name(path))
        {
            const std::size_t before = photos.size();
            add_dataset(path, photos);
            // Start at the last image of the last dataset that added any: two photos followed by a
            // dataset of three give index 4. Plain photos never move the start, so without
            // datasets it stays 0.
            if (photos.size() > before)
                start = photos.size() - 1;
            continue;
        }
        // The walk facefind detect makes, one folder deep, drawing nowhere.
        photo_walk walk({path}, false, {});
        // The walk yields other kinds of step too; those are passed over.
        while (const std::optional<discovery_step> step = walk.next())
            if (const auto* found = std::get_if<found_photograph>(&*step))
            {
                collected_photo photo;
                photo.path = found->path;
                photos.push_back(std::move(photo));
            }
    }
    return photo_collection(std::move(photos), start);
}

std::string position_text(std::size_t index, std::size_t count)
{
    // Indexes count from 0 but are shown from 1: index 0 of 5 reads "1 / 5".
    return std::to_string(index + 1) + " / " + std::to_string(count);
}
} // namespace facefinder

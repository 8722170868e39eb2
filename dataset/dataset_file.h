#pragma once
// dlib XML dataset files on disk: written whole with the path rule, and read back with dlib's own
// metadata loader (the layout imglab writes).
//
// THREAD SAFETY: plain functions; two writers of one file at once leave one of the two texts.

#include "dataset/dataset_xml.h"
#include "platform/file_saving.h"

#include <dlib/data_io/image_dataset_metadata.h>

#include <cstdint>
#include <string>
#include <vector>

namespace facefinder
{
using image_dataset = dlib::image_dataset_metadata::dataset;

// Writes `images` to the dataset file `path`; their files are named as usable from the working
// directory and written by the rule of dataset_path.
//   ensures: `path` holds the dataset text in full or is left as it was (save_file).
//   throws:  std::runtime_error naming the path when it cannot be written.
void write_dataset_file(const std::string& path, const std::vector<dataset_image>& images);

// A dataset file written as a run goes, image by image, in the order they are added: memory stays
// that of one image, and each image is written once.
//
// The file's layout on disk, at every moment between two adds: the dataset of the images added so
// far, byte for byte what write_dataset_file writes for them. Each add writes the new image's
// element and the closing lines in one write, starting where the closing lines were; a process
// killed between two adds leaves a whole dataset. Only a power cut (or another program reading
// during a write) can find the last image half written; the file is on the disk after sync().
//
// THREAD SAFETY: one thread at a time.
class dataset_writer
{
public:
    // Saves the dataset with no image to `path` (save_file: a file that cannot be written is known
    // now, and the old content is replaced whole), and keeps it open.
    //   throws: std::runtime_error naming the path.
    explicit dataset_writer(const std::string& path);

    // Adds `image` after those added before, its file named by the rule of dataset_path.
    //   throws: std::runtime_error naming the path; the file is then put back to the dataset of
    //           the images before this one, unless the system refuses even that.
    void add(const dataset_image& image);

    //   throws: std::runtime_error naming the path.
    void sync() { file.sync(); }

private:
    std::string path;
    growing_file file;
    std::uint64_t images_end; // where the closing lines start
};

// Loads the boxes of every image of the dataset file `xml_path`.
//   ensures: every image's filename is usable from the working directory (a relative name is
//            taken relative to the folder of the XML file, as dlib's tools do); boxes keep their
//            label and ignore flag; images are not read.
//   throws:  std::runtime_error naming the file when it cannot be opened or is not well-formed XML.
image_dataset load_dataset(const std::string& xml_path);
} // namespace facefinder

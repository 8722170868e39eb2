#pragma once
// Turning XML datasets into what dlib's structural trainer takes: grey images, the boxes to learn
// and the boxes to ignore.

#include "dataset/dataset_file.h"
#include "tools/common/dataset_photo.h"

#include <dlib/array.h>
#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>

#include <string>
#include <vector>

namespace facefinder
{

struct training_choices
{
    std::vector<std::string> labels; // boxes to learn by <label>; empty = every box
    bool mirror = false;             // also learn every image flipped left-right
    unsigned upsample = 0;           // times each image is doubled (pyramid_up) before training
};

struct training_set
{
    dlib::array<dlib::array2d<unsigned char>> images;
    std::vector<std::vector<dlib::rectangle>> boxes;  // faces to learn, per image
    std::vector<std::vector<dlib::rectangle>> ignore; // faces neither rewarded nor punished, per image
    unsigned long unlabelled_boxes = 0;               // boxes moved to `ignore` by the label filter
};

// The label a face carries once the picture is flipped left-right: a face turned to the left
// edge then turns to the right edge.
//   ensures: "left" <-> "right"; every other label unchanged.
std::string mirrored_label(const std::string& label);

// Whether a box that carries `label` (its mirrored label in a flipped image) is learnt.
bool label_wanted(const std::string& label, const training_choices& choices);

// Reads the images of `data` upright, as the search sees them (dataset_photo.h), and appends them,
// with their boxes, to `set`: the dataset's boxes, in the stored pixels, are turned into the
// upright view with the image. ignore='1' boxes and boxes whose label is not wanted go to
// `ignore`. With mirroring, each image is followed by its flip, whose labels are mirrored before
// the filter applies (so a flipped "right" face trains a "left" detector). Boxes follow the image
// through upsampling.
//   throws: std::runtime_error naming the first image that cannot be read.
void append_training_images(const image_dataset& data, const training_choices& choices, training_set& set);

// Moves the boxes that no window of the trainer's scanner can match (too small, too large for the
// image pyramid, or too close to another box) into `ignore`, and drops the images left with no
// box to learn.
//   ensures: returns the number of boxes moved.
template <typename trainer_type>
unsigned long drop_unobtainable_boxes(const trainer_type& trainer, training_set& set);

} // namespace facefinder

#include "tools/train/training_set_impl.h"

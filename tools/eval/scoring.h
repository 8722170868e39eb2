#pragma once
// Scoring found boxes against a dataset's faces: greedy one-to-one matching by IoU, and the
// summary figures (precision, recall, average precision, false positives per image).
// Pure functions over values; no image or file is touched.

#include <dlib/geometry/rectangle.h>

#include <string>
#include <vector>

namespace facefinder
{
struct scored_box
{
    dlib::rectangle rect;
    double confidence = 0; // orders the detections for matching and for average precision
};

struct image_truth
{
    std::vector<dlib::rectangle> faces;  // each must be found once
    std::vector<dlib::rectangle> ignore; // a detection here is neither a hit nor a false positive
};

struct image_outcome
{
    std::vector<std::pair<double, bool>> ranked; // (confidence, hit) of every counted detection
    std::vector<bool> found;                     // per truth face, in the order given
    unsigned long ignored_detections = 0;
};

// Intersection over union of two boxes (0 when either is empty).
double iou(const dlib::rectangle& a, const dlib::rectangle& b);

// Greedy one-to-one matching: detections in descending confidence each take the unmatched face
// with the highest IoU when that IoU is at least `min_iou` (a hit); a detection that takes no
// face but reaches `min_iou` with an ignore box is dropped; every other detection is a false
// positive, including a second detection of a face already taken.
image_outcome match_image(const image_truth& truth, std::vector<scored_box> detections, double min_iou);

struct score_summary
{
    unsigned long images = 0;
    unsigned long faces = 0;
    unsigned long hits = 0;
    unsigned long false_positives = 0;
    unsigned long ignored_detections = 0;
    double average_precision = 0;

    double precision() const;    // hits / (hits + false positives); 1 when nothing was found
    double recall() const;       // hits / faces; 1 when there are no faces
    double fp_per_image() const; // false positives / images; 0 when there are no images
};

// Accumulates the outcomes of one run, image by image.
class score_sheet
{
public:
    void add(const image_outcome& outcome);
    // Average precision is dlib's (interpolated, over the detections ranked by confidence, with
    // the faces never found counted as missing).
    score_summary summary() const;

private:
    std::vector<std::pair<double, bool>> ranked;
    score_summary totals;
};

// "precision P recall R ap A fp_per_image F", four decimals each.
std::string score_line(const score_summary& s);
} // namespace facefinder

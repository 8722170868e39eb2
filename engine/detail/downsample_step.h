#pragma once
// One step down the detection pyramid, shared among the members of an OpenMP team.

#include "engine/detail/gray_view.h"

#include <vector>

namespace facefinder
{
// Rows or columns of the image pyramid_down<6> makes from `length` rows or columns (about five sixths).
long downsampled_length(long length);

// The image pyramid_down<6> makes of `original` (bilinear resampling), bit for bit: dlib's bilinear
// resize of grayscale images, which serves any pair of sizes (pyramid_up's enlargement too).
class downsample_step
{
public:
    // Set up on the calling thread. `down` must have downsampled_length() of the original's rows and
    // columns and must not overlap `original`; neither need hold its pixels yet, and the memory
    // of both must outlive the step.
    downsample_step(const gray_view& original, const mutable_gray_view& down);

    // Fills `down`, its rows shared among the team. Every member of the team calls it (or one
    // thread outside a parallel region); it ends with a barrier, so `down` is complete on return.
    void run() const;

private:
    void resize_row(long r) const;

    gray_view original_;
    mutable_gray_view down_;
    double x_scale_ = 0;
    std::vector<double> row_y_; // where each output row samples, as dlib's running sum gives it
    // The columns dlib computes four at a time: left input column and weights of each.
    std::vector<int> left_;
    std::vector<float> lr_frac_, inv_lr_frac_;
};
} // namespace facefinder

#pragma once
// One step down the detection pyramid, shared among the members of an OpenMP team.

#include <dlib/array2d.h>

#include <vector>

// The image pyramid_down<6> makes of `original` (about five sixths of its rows and columns, by
// bilinear resampling), bit for bit.
class downsample_step
{
public:
    // Set up on the calling thread: sizes `down`. `original` need not hold its pixels yet; both
    // images must outlive the step.
    //   requires: &original != &down
    downsample_step(const dlib::array2d<unsigned char>& original, dlib::array2d<unsigned char>& down);

    // Fills `down`, its rows shared among the team. Every member of the team calls it (or one
    // thread outside a parallel region); it ends with a barrier, so `down` is complete on return.
    void run() const;

private:
    const dlib::array2d<unsigned char>* original_;
    dlib::array2d<unsigned char>* down_;
    double x_scale_ = 0;
    std::vector<double> row_y_; // where each output row samples, as dlib's running sum gives it
};

#pragma once
// The FHOG pyramid of one image, made one level at a time into one set of planes, so that a search
// holds a single level's planes (the largest, level 0, about 3 bytes per pixel of the image at x4)
// instead of every level's. Each level's planes take the memory of the level before, which is
// already the process's, rather than fresh pages.
//
// THREAD SAFETY: prepare() on one thread while nobody reads the planes; make_level() on every member
// of one team (or one thread alone); the planes may be read by any number of threads between them.

#include "engine/detail/downsample_step.h"
#include "engine/detail/fhog_extraction.h"
#include "engine/detail/gray_view.h"
#include "engine/detector_types.h"

#include <dlib/array2d.h>

#include <memory>
#include <optional>

namespace facefinder
{
class fhog_level_stream
{
public:
    // Decides the levels with dlib's rule (pyramid_down<6>, stop when a level would be
    // narrower/lower than the minimum or the level count is reached; at least one level).
    // make_level() is shared among `team` members.
    //   requires: cell_size > 0, filter paddings > 0, team >= 1. `img` must outlive the stream.
    fhog_level_stream(const dlib::array2d<unsigned char>& img, int cell_size, int filter_rows_padding,
                      int filter_cols_padding, unsigned long min_layer_width, unsigned long min_layer_height,
                      unsigned long max_levels, int team);

    unsigned long levels() const { return levels_; }

    // Sets up `level` (sizes its planes, which replaces the previous level's): on one thread, after
    // every reader of the previous level's planes is done.
    //   requires: level < levels(), each level prepared once, in order, 0 first.
    void prepare(unsigned long level);

    // Makes the prepared level: its image from the one before (every level but 0), then its planes.
    // Every member of the team of `team` threads calls it; it ends without a barrier, so the planes are
    // complete once the team next meets at one.
    void make_level() const;

    // The last level made: 31 planes, bit for bit those of dlib's create_fhog_pyramid at that
    // level (0x0 planes where the level is too small).
    const fhog_planes& planes() const { return planes_; }

private:
    gray_view level_image(unsigned long level) const;

    const dlib::array2d<unsigned char>& img_;
    int cell_size_, filter_rows_padding_, filter_cols_padding_;
    unsigned long levels_ = 0;
    int team_;
    std::unique_ptr<unsigned char[]> buffers_[2];
    std::vector<mutable_gray_view> made_; // level 1, 2, ...
    fhog_work work_;
    fhog_planes planes_;
    std::optional<downsample_step> downsampling_;
    std::optional<fhog_extraction> extraction_;
};
} // namespace facefinder

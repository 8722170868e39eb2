#include "engine/detail/fhog_level_stream.h"

#include "engine/detail/huge_pages.h"
#include "engine/detail/omp_team.h"

#include <dlib/image_transforms/image_pyramid.h>

#include <algorithm>

namespace facefinder
{
namespace
{
unsigned long level_count(const dlib::array2d<unsigned char>& img, unsigned long min_layer_width,
                          unsigned long min_layer_height, unsigned long max_levels)
{
    const dlib::pyramid_down<6> pyr;
    unsigned long levels = 0;
    dlib::rectangle rect = dlib::get_rect(img);
    do
    {
        rect = pyr.rect_down(rect);
        ++levels;
    } while (rect.width() >= min_layer_width && rect.height() >= min_layer_height && levels < max_levels);
    return levels;
}
} // namespace

fhog_level_stream::fhog_level_stream(const dlib::array2d<unsigned char>& img, int cell_size,
                                     int filter_rows_padding, int filter_cols_padding,
                                     unsigned long min_layer_width, unsigned long min_layer_height,
                                     unsigned long max_levels, int team)
    : img_(img), cell_size_(cell_size), filter_rows_padding_(filter_rows_padding),
      filter_cols_padding_(filter_cols_padding),
      levels_(level_count(img, min_layer_width, min_layer_height, max_levels)), team_(team)
{
    long rows = img.nr(), cols = img.nc();
    for (unsigned long level = 1; level < levels_; ++level)
    {
        rows = downsampled_length(rows);
        cols = downsampled_length(cols);
        made_.push_back({nullptr, rows, cols, cols});
    }
}

gray_view fhog_level_stream::level_image(unsigned long level) const
{
    return level == 0 ? view_of(img_) : read_only(made_[level - 1]);
}

void fhog_level_stream::prepare(unsigned long level)
{
    if (level > 0)
    {
        // The histogram, the largest work array (about 1.1 bytes per pixel of the level), is sized
        // afresh for every level rather than kept at level 0's size: the planes and images of the
        // levels after level 0 come on top of it. A histogram too small for its own memory mapping
        // (under 32 MB, platform/memory_reuse.h) takes back the heap memory it just gave.
        work_.histogram.release();
        // A level's image is last read while the next one is made, so two buffers taken in turn
        // hold them all. Each is allocated by the first (and largest) level to use it, not before:
        // at level 0, the largest planes and work arrays are held, and the buffers are not.
        mutable_gray_view& image = made_[level - 1];
        std::unique_ptr<unsigned char[]>& buffer = buffers_[level % 2];
        if (!buffer)
        {
            const long bytes = std::max(image.rows * image.cols, 1L);
            buffer.reset(new unsigned char[bytes]);
            advise_huge_pages(buffer.get(), std::size_t(bytes));
        }
        image.data = buffer.get();
        downsampling_.emplace(level_image(level - 1), image);
    }
    else
        downsampling_.reset();
    extraction_.emplace(level_image(level), planes_, cell_size_, filter_rows_padding_, filter_cols_padding_,
                        team_, work_);
    if (planes_.size() == 0)
        planes_.resize(fhog_plane_count);
}

void fhog_level_stream::make_level() const
{
    // The downsampling ends with a barrier, so the level's image is whole before any member
    // extracts from it.
    if (downsampling_)
        downsampling_->run();
    extraction_->run();
}
} // namespace facefinder

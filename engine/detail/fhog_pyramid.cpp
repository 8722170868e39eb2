#include "engine/detail/fhog_pyramid.h"

#include "engine/detail/downsample_step.h"
#include "engine/detail/fhog_extraction.h"
#include "engine/detail/omp_team.h"

#include <dlib/image_transforms/image_pyramid.h>

#include <algorithm>
#include <memory>
#include <vector>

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

void build_fhog_pyramid(const dlib::array2d<unsigned char>& img, fhog_pyramid& pyramid, int cell_size,
                        int filter_rows_padding, int filter_cols_padding, unsigned long min_layer_width,
                        unsigned long min_layer_height, unsigned long max_levels)
{
    const unsigned long levels = level_count(img, min_layer_width, min_layer_height, max_levels);
    if (pyramid.max_size() < levels)
        pyramid.set_max_size(levels);
    pyramid.set_size(levels);

    // Everything is sized here, on the calling thread, so that the team allocates nothing. Level
    // images are made by the team, each from the one before, into two buffers in turn: a level's
    // image is last read while the next one is made, so its buffer is free again for the level
    // after that. The first level to use a buffer is the largest to use it. All levels share one
    // set of work arrays: the downsampling that begins every further level ends with a barrier, so
    // no level clears them while the one before still reads them.
    std::unique_ptr<unsigned char[]> buffers[2];
    std::vector<mutable_gray_view> made; // level 1, 2, ...
    long rows = img.nr(), cols = img.nc();
    for (unsigned long level = 1; level < levels; ++level)
    {
        rows = downsampled_length(rows);
        cols = downsampled_length(cols);
        std::unique_ptr<unsigned char[]>& buffer = buffers[level % 2];
        if (!buffer)
            buffer.reset(new unsigned char[std::max(rows * cols, 1L)]);
        made.push_back({buffer.get(), rows, cols, cols});
    }
    const auto level_image = [&](unsigned long level)
    { return level == 0 ? view_of(img) : read_only(made[level - 1]); };

    const int team = inner_team_size();
    std::vector<downsample_step> downsampling;
    std::vector<fhog_extraction> extraction;
    downsampling.reserve(levels - 1);
    extraction.reserve(levels);
    fhog_work work;
    for (unsigned long level = 0; level < levels; ++level)
    {
        if (level > 0)
            downsampling.emplace_back(level_image(level - 1), made[level - 1]);
        extraction.emplace_back(level_image(level), pyramid[level], cell_size, filter_rows_padding,
                                filter_cols_padding, team, work);
        if (pyramid[level].size() == 0)
            pyramid[level].resize(fhog_plane_count);
    }

#pragma omp parallel num_threads(team)
    for (unsigned long level = 0; level < levels; ++level)
    {
        if (level > 0)
            downsampling[level - 1].run();
        extraction[level].run();
    }
}
} // namespace facefinder

#include "engine/fhog_pyramid.h"

#include "engine/downsample_step.h"
#include "engine/fhog_extraction.h"
#include "engine/omp_team.h"

#include <dlib/image_transforms/image_pyramid.h>

#include <vector>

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
    // images are filled by the team, each from the one before. Neighbouring levels use different
    // work arrays, so a level's last step needs no barrier before the next level starts.
    const int team = inner_team_size();
    std::vector<dlib::array2d<unsigned char>> downsampled(levels - 1);
    std::vector<downsample_step> downsampling;
    std::vector<fhog_extraction> extraction;
    downsampling.reserve(levels - 1);
    extraction.reserve(levels);
    fhog_work work[2];
    for (unsigned long level = 0; level < levels; ++level)
    {
        const dlib::array2d<unsigned char>& level_image = level == 0 ? img : downsampled[level - 1];
        if (level > 0)
            downsampling.emplace_back(level == 1 ? img : downsampled[level - 2], downsampled[level - 1]);
        extraction.emplace_back(level_image, pyramid[level], cell_size, filter_rows_padding,
                                filter_cols_padding, team, work[level % 2]);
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

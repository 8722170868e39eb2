/*
 * Extracts one image's FHOG planes by setting up a single extraction on the calling thread, then
 * having one OpenMP team run it.
 */
#include "engine/detail/fhog_parallel.h"

#include "engine/detail/fhog_extraction.h"
#include "engine/detail/omp_team.h"

#include <dlib/image_transforms/fhog.h>

namespace facefinder
{

void extract_fhog_parallel(const dlib::array2d<unsigned char>& image, fhog_planes& planes, int cell_size,
                           int filter_rows_padding, int filter_cols_padding)
{
    // dlib computes one-pixel cells with a separate routine, called here directly and serially.
    if (cell_size == 1)
    {
        dlib::impl_fhog::impl_extract_fhog_features_cell_size_1(image, planes, filter_rows_padding,
                                                                filter_cols_padding);
        return;
    }
    // Used twice below, so that each member gets one row block.
    const int team = inner_team_size();
    fhog_work work;
    const fhog_extraction extraction(view_of(image), planes, cell_size, filter_rows_padding,
                                     filter_cols_padding, team, work);
    if (extraction.empty())
        return;
#pragma omp parallel num_threads(team)
    // The region's closing barrier completes the planes before `work` is destroyed.
    extraction.run();
}
} // namespace facefinder

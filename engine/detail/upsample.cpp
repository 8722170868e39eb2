#include "engine/detail/upsample.h"

#include "engine/detail/downsample_step.h"
#include "engine/detail/huge_pages.h"
#include "engine/detail/omp_team.h"

#include <dlib/image_transforms/image_pyramid.h>

namespace facefinder
{
void upsample_twice(dlib::array2d<unsigned char>& img, search_threads threads)
{
    // dlib's size: pyramid_down<2>'s rectangle up; its pixels: the same bilinear resize a step down
    // the pyramid makes (downsample_step), which holds for any pair of sizes.
    const dlib::rectangle up = dlib::pyramid_down<2>().rect_up(dlib::get_rect(img));
    dlib::array2d<unsigned char> enlarged;
    if (img.size() != 0 && !up.is_empty())
    {
        enlarged.set_size(up.bottom() + 1, up.right() + 1);
        advise_huge_pages(&enlarged[0][0], std::size_t(enlarged.size()));
        const mutable_gray_view out{&enlarged[0][0], enlarged.nr(), enlarged.nc(),
                                    dlib::width_step(enlarged)};
        const downsample_step resize(view_of(img), out);
#pragma omp parallel num_threads(team_size(threads))
        resize.run();
    }
    dlib::swap(enlarged, img);
}
} // namespace facefinder

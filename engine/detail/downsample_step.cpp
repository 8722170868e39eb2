#include "engine/detail/downsample_step.h"

#include "engine/detail/downsample_kernels.h"
#include "engine/detail/team_barrier.h"

#include <dlib/image_transforms/interpolation.h>
#include <dlib/simd.h>

#include <algorithm>
#include <cmath>

namespace facefinder
{

// pyramid_down<6> is dlib's bilinear resize_image to ((6-1) * size) / 6 + 0.5; one output row below
// is dlib's grayscale resize, expression for expression. dlib walks the rows with a running
// y += y_scale and the columns of every row with a running x; the same additions, made once on the
// calling thread, give every row and column the position dlib's would sample.
namespace
{
constexpr long pyramid_n = 6;

// dlib's running column positions: the output columns it computes four at a time, each with its
// left input column and weights, up to the first group of four whose right-hand input column
// would pass the last.
void vector_columns(long in_nc, double x_scale, std::vector<int>& left_of, std::vector<float>& lr_frac_of,
                    std::vector<float>& inv_lr_frac_of)
{
    using namespace dlib;
    double x = -4 * x_scale;
    const simd4f _x_scale = 4 * x_scale;
    simd4f _x(x, x + x_scale, x + 2 * x_scale, x + 3 * x_scale);
    for (;;)
    {
        _x += _x_scale;
        simd4i left = simd4i(_x);
        simd4f _lr_frac = _x - left;
        simd4f _inv_lr_frac = 1 - _lr_frac;
        simd4i right = left + 1;

        int32 fleft[4], fright[4];
        float flr[4], finv[4];
        left.store(fleft);
        right.store(fright);
        _lr_frac.store(flr);
        _inv_lr_frac.store(finv);
        if (fright[3] >= in_nc)
            break;
        left_of.insert(left_of.end(), fleft, fleft + 4);
        lr_frac_of.insert(lr_frac_of.end(), flr, flr + 4);
        inv_lr_frac_of.insert(inv_lr_frac_of.end(), finv, finv + 4);
    }
}
} // namespace

long downsampled_length(long length)
{
    return long(((pyramid_n - 1) * length) / pyramid_n + 0.5);
}

downsample_step::downsample_step(const gray_view& original, const mutable_gray_view& down)
    : original_(original), down_(down)
{
    if (down.rows == 0 || down.cols == 0 || original.rows == 0 || original.cols == 0)
        return;
    x_scale_ = (original.cols - 1) / (double)std::max<long>((down.cols - 1), 1);
    const double y_scale = (original.rows - 1) / (double)std::max<long>((down.rows - 1), 1);
    vector_columns(original.cols, x_scale_, left_, lr_frac_, inv_lr_frac_);
    row_y_.resize(down.rows);
    double y = -y_scale;
    for (double& row_y : row_y_)
    {
        y += y_scale;
        row_y = y;
    }
}

void downsample_step::run() const
{
    const long rows = long(row_y_.size());
#pragma omp for schedule(static) nowait
    for (long r = 0; r < rows; ++r)
        resize_row(r);
    team_wait();
}

void downsample_step::resize_row(long r) const
{
    using namespace dlib;
    const double y = row_y_[r];
    const long top = static_cast<long>(std::floor(y));
    const long bottom = std::min(top + 1, original_.nr() - 1);
    const double tb_frac = y - top;

    // Plain locals: every store below is through an unsigned char pointer, which may alias
    // anything, so values read through the views would be read again after each store.
    const unsigned char* const top_row = original_[top];
    const unsigned char* const bottom_row = original_[bottom];
    unsigned char* const out_row = down_[r];
    const long in_nc = original_.nc();
    const long out_nc = down_.nc();

    // dlib's four-at-a-time part: its weights of the rows as it makes them (simd4f of the double
    // values), its columns as worked out in the constructor.
    const downsample_columns columns{left_.data(), lr_frac_.data(), inv_lr_frac_.data(), long(left_.size()),
                                     in_nc};
    downsample_vector_columns(top_row, bottom_row, bottom < original_.nr() - 1, float(tb_frac),
                              float(1 - tb_frac), columns, out_row);

    // dlib's one-at-a-time part, in double precision.
    long c = columns.count;
    double x = -x_scale_ + c * x_scale_;
    for (; c < out_nc; ++c)
    {
        x += x_scale_;
        const long left = static_cast<long>(std::floor(x));
        const long right = std::min(left + 1, in_nc - 1);
        const float lr_frac = x - left;

        float tl = 0, tr = 0, bl = 0, br = 0;

        assign_pixel(tl, top_row[left]);
        assign_pixel(tr, top_row[right]);
        assign_pixel(bl, bottom_row[left]);
        assign_pixel(br, bottom_row[right]);

        float temp = (1 - tb_frac) * ((1 - lr_frac) * tl + lr_frac * tr) +
                     tb_frac * ((1 - lr_frac) * bl + lr_frac * br);

        assign_pixel(out_row[c], temp);
    }
}
} // namespace facefinder

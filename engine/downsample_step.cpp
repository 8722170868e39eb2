#include "engine/downsample_step.h"

#include <dlib/image_transforms/interpolation.h>
#include <dlib/simd.h>

#include <algorithm>
#include <cmath>

// pyramid_down<6> is dlib's bilinear resize_image to ((6-1) * size) / 6 + 0.5; the body of one
// output row below is dlib's grayscale resize, expression for expression. dlib walks the rows with
// a running y += y_scale; the same additions, made once on the calling thread, give every row the
// position dlib's would sample.
namespace
{
constexpr long pyramid_n = 6;

void resize_row(const gray_view& in_img, const mutable_gray_view& out_img, long r, double y, double x_scale)
{
    using namespace dlib;
    using T = unsigned char;
    const long top = static_cast<long>(std::floor(y));
    const long bottom = std::min(top + 1, in_img.nr() - 1);
    const double tb_frac = y - top;
    double x = -4 * x_scale;

    // Plain locals: every store below is through an unsigned char pointer, which may alias
    // anything, so values read through the views would be read again after each store.
    const unsigned char* const top_row = in_img[top];
    const unsigned char* const bottom_row = in_img[bottom];
    T* const out_row = out_img[r];
    const long in_nc = in_img.nc();
    const long out_nc = out_img.nc();

    const simd4f _tb_frac = tb_frac;
    const simd4f _inv_tb_frac = 1 - tb_frac;
    const simd4f _x_scale = 4 * x_scale;
    simd4f _x(x, x + x_scale, x + 2 * x_scale, x + 3 * x_scale);
    long c = 0;
    for (;; c += 4)
    {
        _x += _x_scale;
        simd4i left = simd4i(_x);

        simd4f _lr_frac = _x - left;
        simd4f _inv_lr_frac = 1 - _lr_frac;
        simd4i right = left + 1;

        simd4f tlf = _inv_tb_frac * _inv_lr_frac;
        simd4f trf = _inv_tb_frac * _lr_frac;
        simd4f blf = _tb_frac * _inv_lr_frac;
        simd4f brf = _tb_frac * _lr_frac;

        int32 fleft[4];
        int32 fright[4];
        left.store(fleft);
        right.store(fright);

        if (fright[3] >= in_nc)
            break;
        simd4f tl(top_row[fleft[0]], top_row[fleft[1]], top_row[fleft[2]], top_row[fleft[3]]);
        simd4f tr(top_row[fright[0]], top_row[fright[1]], top_row[fright[2]], top_row[fright[3]]);
        simd4f bl(bottom_row[fleft[0]], bottom_row[fleft[1]], bottom_row[fleft[2]], bottom_row[fleft[3]]);
        simd4f br(bottom_row[fright[0]], bottom_row[fright[1]], bottom_row[fright[2]], bottom_row[fright[3]]);

        simd4f out = simd4f(tlf * tl + trf * tr + blf * bl + brf * br);
        float fout[4];
        out.store(fout);

        for (int k = 0; k < 4; ++k)
            out_row[c + k] = static_cast<T>(fout[k] + 0.5);
    }
    x = -x_scale + c * x_scale;
    for (; c < out_nc; ++c)
    {
        x += x_scale;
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
#pragma omp for schedule(static)
    for (long r = 0; r < rows; ++r)
        resize_row(original_, down_, r, row_y_[r], x_scale_);
}

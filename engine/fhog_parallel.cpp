#include "engine/fhog_parallel.h"

#include "engine/omp_team.h"

#include <dlib/image_transforms/fhog.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// The arithmetic below is dlib's extract_fhog_features, expression for expression, so that the
// planes come out bit for bit the same; only the loops are split across threads.
//
// Work data layout:
//   histogram: (cells_nr + 2) x (cells_nc + 2) cells, row-major, 18 float bins per cell; the ring
//              of one cell all round takes contributions that are never read.
//   energy:    cells_nr x cells_nc floats, the squared contrast-insensitive magnitude per cell.
namespace
{
constexpr int orientation_bins = 18;
constexpr int insensitive_bins = 9;

struct histogram_grid
{
    int rows;
    int cols;
    std::unique_ptr<float[]> bins;

    histogram_grid(int rows_, int cols_)
        : rows(rows_), cols(cols_), bins(new float[size_t(rows_) * cols_ * orientation_bins])
    {
    }
    float* cell(int r, int c) { return &bins[(size_t(r) * cols + c) * orientation_bins]; }
    const float* cell(int r, int c) const { return &bins[(size_t(r) * cols + c) * orientation_bins]; }
};

struct orientation_table
{
    dlib::matrix<float, 2, 1> directions[insensitive_bins];

    orientation_table()
    {
        directions[0] = 1.0000, 0.0000;
        directions[1] = 0.9397, 0.3420;
        directions[2] = 0.7660, 0.6428;
        directions[3] = 0.500, 0.8660;
        directions[4] = 0.1736, 0.9848;
        directions[5] = -0.1736, 0.9848;
        directions[6] = -0.5000, 0.8660;
        directions[7] = -0.7660, 0.6428;
        directions[8] = -0.9397, 0.3420;
    }
};

// Histogram row of a pixel row: the pixel votes into histogram rows first_histogram_row(y) + 1
// ("upper") and + 2 ("lower"), as dlib's floor((y + 0.5) / s - 0.5) + 1 and + 2.
int first_histogram_row(int y, int cell_size)
{
    const float yp = ((float)y + 0.5) / (float)cell_size - 0.5;
    return (int)std::floor(yp);
}

using image_view = dlib::const_image_view<dlib::array2d<unsigned char>>;

// Gradient votes of one pixel row into the histogram, in dlib's order (8 pixels at a time, then a
// scalar tail). A pixel row votes into two histogram rows, "upper" and "lower"; the template
// arguments say which of them this call writes.
template <bool write_upper, bool write_lower>
void vote_pixel_row(const image_view& img, int y, int visible_nc, int cell_size,
                    const orientation_table& table, histogram_grid& hist)
{
    using namespace dlib;
    const auto& directions = table.directions;
    const float yp = ((float)y + 0.5) / (float)cell_size - 0.5;
    const int iyp = (int)std::floor(yp);
    const float vy0 = yp - iyp;
    const float vy1 = 1.0 - vy0;
    float* const upper = hist.cell(iyp + 1, 0);
    float* const lower = hist.cell(iyp + 1 + 1, 0);
    int x;
    for (x = 1; x < visible_nc - 7; x += 8)
    {
        simd8f xx(x, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6, x + 7);
        simd8f grad_x, grad_y, v;
        impl_fhog::get_gradient(y, x, img, grad_x, grad_y, v);

        simd8f xp = (xx + 0.5) / (float)cell_size + 0.5;
        simd8i ixp = simd8i(xp);
        simd8f vx0 = xp - ixp;
        simd8f vx1 = 1.0f - vx0;

        v = sqrt(v);

        simd8f best_dot = 0;
        simd8f best_o = 0;
        for (int o = 0; o < insensitive_bins; o++)
        {
            simd8f dot = grad_x * directions[o](0) + grad_y * directions[o](1);
            simd8f_bool cmp = dot > best_dot;
            best_dot = select(cmp, dot, best_dot);
            dot *= -1;
            best_o = select(cmp, o, best_o);

            cmp = dot > best_dot;
            best_dot = select(cmp, dot, best_dot);
            best_o = select(cmp, o + insensitive_bins, best_o);
        }

        vx1 *= v;
        vx0 *= v;
        simd8f v11 = vy1 * vx1;
        simd8f v01 = vy0 * vx1;
        simd8f v10 = vy1 * vx0;
        simd8f v00 = vy0 * vx0;

        int32 _best_o[8];
        simd8i(best_o).store(_best_o);
        int32 _ixp[8];
        ixp.store(_ixp);
        float _v11[8];
        v11.store(_v11);
        float _v01[8];
        v01.store(_v01);
        float _v10[8];
        v10.store(_v10);
        float _v00[8];
        v00.store(_v00);

        for (int k = 0; k < 8; ++k)
        {
            float* const up = upper + _ixp[k] * orientation_bins + _best_o[k];
            float* const low = lower + _ixp[k] * orientation_bins + _best_o[k];
            if (write_upper)
                up[0] += _v11[k];
            if (write_lower)
                low[0] += _v01[k];
            if (write_upper)
                up[orientation_bins] += _v10[k];
            if (write_lower)
                low[orientation_bins] += _v00[k];
        }
    }
    for (; x < visible_nc; x++)
    {
        matrix<float, 2, 1> grad;
        float v;
        impl_fhog::get_gradient(y, x, img, grad, v);

        float best_dot = 0;
        int best_o = 0;
        for (int o = 0; o < insensitive_bins; o++)
        {
            const float dot = dlib::dot(directions[o], grad);
            if (dot > best_dot)
            {
                best_dot = dot;
                best_o = o;
            }
            else if (-dot > best_dot)
            {
                best_dot = -dot;
                best_o = o + insensitive_bins;
            }
        }

        v = std::sqrt(v);
        const float xp = ((double)x + 0.5) / (double)cell_size - 0.5;
        const int ixp = (int)std::floor(xp);
        const float vx0 = xp - ixp;
        const float vx1 = 1.0 - vx0;

        float* const up = upper + (ixp + 1) * orientation_bins + best_o;
        float* const low = lower + (ixp + 1) * orientation_bins + best_o;
        if (write_upper)
            up[0] += vy1 * vx1 * v;
        if (write_lower)
            low[0] += vy0 * vx1 * v;
        if (write_upper)
            up[orientation_bins] += vy1 * vx0 * v;
        if (write_lower)
            low[orientation_bins] += vy0 * vx0 * v;
    }
}

// Pixel rows [first, last) of one thread's share of pass B. Shares start at a change of histogram
// row, so neighbouring shares meet in exactly one histogram row: the lower row of the previous
// share's last pixel rows and the upper row of this share's first pixel rows.
struct row_share
{
    int first;
    int last;
    int leading_end;  // end of the pixel rows that vote into the shared upper row
};

std::vector<row_share> split_pixel_rows(int first_row, int end_row, int cell_size, int shares)
{
    std::vector<row_share> result;
    const int total = std::max(end_row - first_row, 0);
    int start = first_row;
    for (int s = 0; s < shares && start < end_row; ++s)
    {
        int stop = first_row + int((long long)total * (s + 1) / shares);
        stop = std::max(stop, start + 1);
        // Move the cut forward to the next change of histogram row.
        while (stop < end_row && first_histogram_row(stop, cell_size) == first_histogram_row(stop - 1, cell_size))
            ++stop;
        int leading_end = start;
        while (leading_end < stop && first_histogram_row(leading_end, cell_size) == first_histogram_row(start, cell_size))
            ++leading_end;
        result.push_back({start, stop, leading_end});
        start = stop;
    }
    return result;
}

void compute_features(const histogram_grid& hist, const std::vector<float>& energy, int cells_nc, int y,
                      int hog_nc, int padding_rows_offset, int padding_cols_offset, fhog_planes& hog)
{
    using namespace dlib;
    const float eps = 0.0001;
    const auto norm = [&](int r, int c) { return energy[size_t(r) * cells_nc + c]; };
    const int yy = y + padding_rows_offset;
    for (int x = 0; x < hog_nc; x++)
    {
        const simd4f z1(norm(y + 1, x + 1), norm(y, x + 1), norm(y + 1, x), norm(y, x));
        const simd4f z2(norm(y + 1, x + 2), norm(y, x + 2), norm(y + 1, x + 1), norm(y, x + 1));
        const simd4f z3(norm(y + 2, x + 1), norm(y + 1, x + 1), norm(y + 2, x), norm(y + 1, x));
        const simd4f z4(norm(y + 2, x + 2), norm(y + 1, x + 2), norm(y + 2, x + 1), norm(y + 1, x + 1));

        const simd4f nn = 0.2 * sqrt(z1 + z2 + z3 + z4 + eps);
        const simd4f n = 0.1 / nn;

        simd4f t = 0;

        const int xx = x + padding_cols_offset;
        const float* bins = hist.cell(y + 1 + 1, x + 1 + 1);

        // contrast-sensitive features
        for (int o = 0; o < orientation_bins; o += 3)
        {
            simd4f temp0(bins[o]);
            simd4f temp1(bins[o + 1]);
            simd4f temp2(bins[o + 2]);
            simd4f h0 = min(temp0, nn) * n;
            simd4f h1 = min(temp1, nn) * n;
            simd4f h2 = min(temp2, nn) * n;
            hog[o][yy][xx] = sum(h0);
            hog[o + 1][yy][xx] = sum(h1);
            hog[o + 2][yy][xx] = sum(h2);
            t += h0 + h1 + h2;
        }

        t *= 2 * 0.2357;

        // contrast-insensitive features
        for (int o = 0; o < insensitive_bins; o += 3)
        {
            simd4f temp0 = bins[o] + bins[o + 9];
            simd4f temp1 = bins[o + 1] + bins[o + 9 + 1];
            simd4f temp2 = bins[o + 2] + bins[o + 9 + 2];
            simd4f h0 = min(temp0, nn) * n;
            simd4f h1 = min(temp1, nn) * n;
            simd4f h2 = min(temp2, nn) * n;
            hog[o + 18][yy][xx] = sum(h0);
            hog[o + 18 + 1][yy][xx] = sum(h1);
            hog[o + 18 + 2][yy][xx] = sum(h2);
        }

        float temp[4];
        t.store(temp);

        // texture features
        hog[27][yy][xx] = temp[0];
        hog[28][yy][xx] = temp[1];
        hog[29][yy][xx] = temp[2];
        hog[30][yy][xx] = temp[3];
    }
}
}  // namespace

void extract_fhog_parallel(const dlib::array2d<unsigned char>& image, fhog_planes& planes, int cell_size,
                           int filter_rows_padding, int filter_cols_padding)
{
    if (cell_size == 1)
    {
        dlib::impl_fhog::impl_extract_fhog_features_cell_size_1(image, planes, filter_rows_padding,
                                                               filter_cols_padding);
        return;
    }
    const image_view img(image);
    const int threads = inner_team_size();

    const int cells_nr = (int)((float)img.nr() / (float)cell_size + 0.5);
    const int cells_nc = (int)((float)img.nc() / (float)cell_size + 0.5);
    if (cells_nr == 0 || cells_nc == 0)
    {
        planes.clear();
        return;
    }

    const int hog_nr = std::max(cells_nr - 2, 0);
    const int hog_nc = std::max(cells_nc - 2, 0);
    if (hog_nr == 0 || hog_nc == 0)
    {
        planes.clear();
        return;
    }
    const int padding_rows_offset = (filter_rows_padding - 1) / 2;
    const int padding_cols_offset = (filter_cols_padding - 1) / 2;
    dlib::impl_fhog::init_hog(planes, hog_nr, hog_nc, filter_rows_padding, filter_cols_padding);
    histogram_grid hist(cells_nr + 2, cells_nc + 2);
    std::vector<float> energy(size_t(cells_nr) * cells_nc, 0.0f);

    const int visible_nr = std::min((long)cells_nr * cell_size, img.nr()) - 1;
    const int visible_nc = std::min((long)cells_nc * cell_size, img.nc()) - 1;
    static const orientation_table table;
    const std::vector<row_share> shares = split_pixel_rows(1, visible_nr, cell_size, threads);
    const int share_count = int(shares.size());

    // One team runs all passes; the barrier at the end of each loop is the join between passes.
    // (Starting a team costs about twice a barrier when threads outnumber processors.)
#pragma omp parallel num_threads(threads)
    {
        // Pass A: clear the histogram, one grid row per index.
#pragma omp for schedule(static)
        for (int r = 0; r < hist.rows; ++r)
            std::fill(hist.cell(r, 0), hist.cell(r, 0) + size_t(hist.cols) * orientation_bins, 0.0f);

        // Pass B: gradient votes. Each thread takes a block of pixel rows; the one histogram row
        // that two neighbouring blocks share must receive the earlier block's votes first (float
        // addition order decides the last bit), so the later block leaves that row alone in B1 and
        // adds its votes there in B2, after every thread has finished B1.
#pragma omp for schedule(static)
        for (int s = 0; s < share_count; ++s)
        {
            const row_share& share = shares[s];
            const int deferred_end = s > 0 ? share.leading_end : share.first;
            for (int y = share.first; y < deferred_end; ++y)
                vote_pixel_row<false, true>(img, y, visible_nc, cell_size, table, hist);
            for (int y = deferred_end; y < share.last; ++y)
                vote_pixel_row<true, true>(img, y, visible_nc, cell_size, table, hist);
        }
#pragma omp for schedule(static)
        for (int s = 1; s < share_count; ++s)
        {
            for (int y = shares[s].first; y < shares[s].leading_end; ++y)
                vote_pixel_row<true, false>(img, y, visible_nc, cell_size, table, hist);
        }

        // Pass C: energy per cell.
#pragma omp for schedule(static)
        for (int r = 0; r < cells_nr; ++r)
        {
            for (int c = 0; c < cells_nc; ++c)
            {
                const float* bins = hist.cell(r + 1, c + 1);
                float& e = energy[size_t(r) * cells_nc + c];
                for (int o = 0; o < insensitive_bins; o++)
                    e += (bins[o] + bins[o + 9]) * (bins[o] + bins[o + 9]);
            }
        }

        // Pass D: normalised features, one output row per index.
#pragma omp for schedule(static)
        for (int y = 0; y < hog_nr; ++y)
            compute_features(hist, energy, cells_nc, y, hog_nc, padding_rows_offset, padding_cols_offset,
                             planes);
    }
}

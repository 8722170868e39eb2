#include "engine/detail/fhog_extraction.h"

#include "engine/detail/team_barrier.h"
#include "engine/detail/vote_kernels.h"

#include <dlib/image_transforms/fhog.h>

#include <algorithm>
#include <cmath>
#include <omp.h>
#include <vector>

namespace facefinder
{

// The arithmetic below is dlib's extract_fhog_features, expression for expression, so that the
// planes come out bit for bit the same; only the loops are split across threads.
//
// Work data layout:
//   histogram: (cells_nr + 2) x (cells_nc + 2) cells, row-major, 18 float bins per cell; the ring
//              of one cell all round takes contributions that are never read.
//   energy:    cells_nr x cells_nc floats, the squared contrast-insensitive magnitude per cell.
//
// The team's three steps, each a worksharing loop:
//   1. Per row block: clear the histogram rows the block writes, then add the gradient votes of
//      its pixel rows. A pixel row votes into two histogram rows, so neighbouring blocks meet in
//      one histogram row; there the earlier block's votes must come first (float addition order
//      decides the last bit), so the later block keeps its votes for that row in a buffer.
//   2. Per row block, after the barrier: add the buffered votes to the shared row, in the order
//      they were made, then compute the energy of the cell rows whose histogram rows the block now
//      owns. No block reads a histogram row another block writes in this step.
//   3. Per member, a contiguous part of the plane rows: cleared, then the normalised features
//      written over the rows and columns that are not padding.
namespace
{
constexpr int orientation_bins = 18;
constexpr int insensitive_bins = 9;

struct orientation_table
{
    dlib::matrix<float, 2, 1> directions[insensitive_bins];
    orientation_directions flat; // the same, for the vector loops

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
        for (int o = 0; o < insensitive_bins; ++o)
        {
            flat[o][0] = directions[o](0);
            flat[o][1] = directions[o](1);
        }
    }
};

const orientation_table& orientations()
{
    static const orientation_table table;
    return table;
}

// A pixel row y votes into histogram rows first_histogram_row(y) + 1 ("upper") and + 2 ("lower"),
// as dlib's floor((y + 0.5) / s - 0.5) + 1 and + 2.
int first_histogram_row(int y, int cell_size)
{
    const float yp = ((float)y + 0.5) / (float)cell_size - 0.5;
    return (int)std::floor(yp);
}

struct histogram_view
{
    float* bins;
    int cols;

    float* row(int r) const { return bins + size_t(r) * cols * orientation_bins; }
    float* cell(int r, int c) const { return row(r) + size_t(c) * orientation_bins; }
};

// Where a pixel's two votes for its upper histogram row go: straight into the row, or into a
// buffer to be added later.
struct add_to_row
{
    float* row;
    void operator()(int offset, float first, float second) const
    {
        row[offset] += first;
        row[offset + orientation_bins] += second;
    }
};

struct hold_back
{
    deferred_vote* next;
    void operator()(int offset, float first, float second) { *next++ = {offset, first, second}; }
};

// Gradient votes of pixel row y, in dlib's order (the vector pixels of vote_kernels.h, then a scalar
// tail one pixel at a time). Each bin receives its votes in the same order as in dlib's loop.
template <typename UpperSink>
void vote_pixel_row(const gray_view& img, int y, int visible_nc, int cell_size, float* lower,
                    UpperSink& upper, const pixel_votes& votes)
{
    using namespace dlib;
    const auto& directions = orientations().directions;
    const float yp = ((float)y + 0.5) / (float)cell_size - 0.5;
    const int iyp = (int)std::floor(yp);
    const float vy0 = yp - iyp;
    const float vy1 = 1.0 - vy0;
    int x = vector_pixel_votes({img[y - 1], img[y], img[y + 1]}, visible_nc, cell_size, vy0, vy1,
                               orientations().flat, votes);
    for (int k = 1; k < x; ++k)
    {
        const int offset = votes.offset[k];
        upper(offset, votes.v11[k], votes.v10[k]);
        lower[offset] += votes.v01[k];
        lower[offset + orientation_bins] += votes.v00[k];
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

        const int offset = (ixp + 1) * orientation_bins + best_o;
        const float v11 = vy1 * vx1 * v;
        const float v10 = vy1 * vx0 * v;
        upper(offset, v11, v10);
        lower[offset] += vy0 * vx1 * v;
        lower[offset + orientation_bins] += vy0 * vx0 * v;
    }
}

float* histogram_row_of(const histogram_view& hist, int y, int cell_size, int which)
{
    return hist.row(first_histogram_row(y, cell_size) + which);
}

// compute_features' arithmetic for `lanes` output cells side by side, one in each lane: dlib's
// four block normalisations (the lanes of its simd4f) become four vectors over the cells, and its
// sum() of a simd4f (a dot product with ones, which adds the lane pairs and then the pair sums)
// the same additions between those vectors. Every value is dlib's, bit for bit.
constexpr int cells_at_once = 8;
typedef float cell_floats __attribute__((vector_size(cells_at_once * sizeof(float))));

cell_floats load_cells(const float* p)
{
    cell_floats v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

void store_cells(float* p, cell_floats v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

cell_floats min_cells(cell_floats a, cell_floats b)
{
    return a < b ? a : b; // minps: the second operand unless the first is smaller
}

// Output cells x .. x + 7 of output row y.
void compute_cells(const histogram_view& hist, const float* energy, int cells_nc, int y, int x, int yy,
                   int xx, fhog_planes& hog)
{
    const float eps = 0.0001;
    const auto norm = [&](int r, int c) { return load_cells(energy + size_t(r) * cells_nc + c); };
    // Lane k of dlib's z1 .. z4, for each of the cells.
    const cell_floats z1[4] = {norm(y + 1, x + 1), norm(y, x + 1), norm(y + 1, x), norm(y, x)};
    const cell_floats z2[4] = {norm(y + 1, x + 2), norm(y, x + 2), norm(y + 1, x + 1), norm(y, x + 1)};
    const cell_floats z3[4] = {norm(y + 2, x + 1), norm(y + 1, x + 1), norm(y + 2, x), norm(y + 1, x)};
    const cell_floats z4[4] = {norm(y + 2, x + 2), norm(y + 1, x + 2), norm(y + 2, x + 1),
                               norm(y + 1, x + 1)};
    cell_floats nn[4], n[4], t[4];
    for (int k = 0; k < 4; ++k)
    {
        cell_floats sum = z1[k] + z2[k] + z3[k] + z4[k] + eps;
        for (int j = 0; j < cells_at_once; ++j)
            sum[j] = std::sqrt(sum[j]);
        nn[k] = float(0.2) * sum;
        n[k] = float(0.1) / nn[k];
        t[k] = cell_floats{};
    }

    // bins[o][j]: bin o of cell j.
    cell_floats bins[orientation_bins];
    const float* first = hist.cell(y + 1 + 1, x + 1 + 1);
    for (int o = 0; o < orientation_bins; ++o)
        for (int j = 0; j < cells_at_once; ++j)
            bins[o][j] = first[j * orientation_bins + o];

    const auto feature = [&](cell_floats bin, cell_floats(&h)[4])
    {
        for (int k = 0; k < 4; ++k)
            h[k] = min_cells(bin, nn[k]) * n[k];
        return (h[0] + h[1]) + (h[2] + h[3]);
    };
    for (int o = 0; o < orientation_bins; o += 3)
    {
        cell_floats h0[4], h1[4], h2[4];
        store_cells(&hog[o][yy][xx], feature(bins[o], h0));
        store_cells(&hog[o + 1][yy][xx], feature(bins[o + 1], h1));
        store_cells(&hog[o + 2][yy][xx], feature(bins[o + 2], h2));
        for (int k = 0; k < 4; ++k)
            t[k] += h0[k] + h1[k] + h2[k];
    }
    for (int k = 0; k < 4; ++k)
        t[k] *= float(2 * 0.2357);

    for (int o = 0; o < insensitive_bins; o += 3)
    {
        cell_floats h[4];
        store_cells(&hog[o + 18][yy][xx], feature(bins[o] + bins[o + 9], h));
        store_cells(&hog[o + 18 + 1][yy][xx], feature(bins[o + 1] + bins[o + 9 + 1], h));
        store_cells(&hog[o + 18 + 2][yy][xx], feature(bins[o + 2] + bins[o + 9 + 2], h));
    }

    for (int k = 0; k < 4; ++k)
        store_cells(&hog[27 + k][yy][xx], t[k]);
}

void compute_features(const histogram_view& hist, const float* energy, int cells_nc, int y, int hog_nc,
                      int yy, int padding_cols_offset, fhog_planes& hog)
{
    using namespace dlib;
    const float eps = 0.0001;
    const auto norm = [&](int r, int c) { return energy[size_t(r) * cells_nc + c]; };
    int x = 0;
    for (; x + cells_at_once <= hog_nc; x += cells_at_once)
        compute_cells(hist, energy, cells_nc, y, x, yy, x + padding_cols_offset, hog);
    for (; x < hog_nc; x++)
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

} // namespace

fhog_extraction::fhog_extraction(const gray_view& img, fhog_planes& planes, int cell_size,
                                 int filter_rows_padding, int filter_cols_padding, int blocks,
                                 fhog_work& work)
    : img_(img), planes_(&planes), work_(&work), cell_size_(cell_size),
      filter_rows_padding_(filter_rows_padding), filter_cols_padding_(filter_cols_padding)
{
    if (cell_size == 1)
        return; // dlib's own extraction, in run()

    cells_nr_ = (int)((float)img.nr() / (float)cell_size + 0.5);
    cells_nc_ = (int)((float)img.nc() / (float)cell_size + 0.5);
    hog_nr_ = std::max(cells_nr_ - 2, 0);
    hog_nc_ = std::max(cells_nc_ - 2, 0);
    if (hog_nr_ == 0 || hog_nc_ == 0)
    {
        empty_ = true;
        planes.clear();
        return;
    }
    rows_offset_ = (filter_rows_padding - 1) / 2;
    cols_offset_ = (filter_cols_padding - 1) / 2;
    planes.resize(fhog_plane_count);
    for (auto& plane : planes)
        plane.set_size(hog_nr_ + filter_rows_padding - 1, hog_nc_ + filter_cols_padding - 1);

    const int visible_nr = int(std::min((long)cells_nr_ * cell_size, img.nr()) - 1);
    visible_nc_ = int(std::min((long)cells_nc_ * cell_size, img.nc()) - 1);
    const int histogram_rows = cells_nr_ + 2;
    work.histogram.grow_to(size_t(histogram_rows) * (cells_nc_ + 2) * orientation_bins);
    work.energy.grow_to(size_t(cells_nr_) * cells_nc_);

    // Pixel rows 1 .. visible_nr - 1 in `blocks` nearly equal blocks, each cut moved forward to the
    // next change of histogram row.
    const int first_row = 1;
    const int total = std::max(visible_nr - first_row, 0);
    int start = first_row;
    for (int b = 0; b < blocks && start < visible_nr; ++b)
    {
        int stop = first_row + int((long long)total * (b + 1) / blocks);
        stop = std::max(stop, start + 1);
        while (stop < visible_nr &&
               first_histogram_row(stop, cell_size) == first_histogram_row(stop - 1, cell_size))
            ++stop;
        int leading_end = start;
        while (leading_end < stop &&
               first_histogram_row(leading_end, cell_size) == first_histogram_row(start, cell_size))
            ++leading_end;
        blocks_.push_back({start, stop, b == 0 ? start : leading_end, 0, 0, 0, 0});
        start = stop;
    }
    if (blocks_.empty())
        blocks_.push_back({first_row, first_row, first_row, 0, 0, 0, 0});

    // Block b > 0 shares histogram row first_histogram_row(first pixel row) + 1 with block b - 1,
    // which writes it before the barrier; block b adds its held-back votes there afterwards and
    // computes the energy of that row and those below up to the next shared row.
    for (size_t b = 0; b < blocks_.size(); ++b)
    {
        row_block& block = blocks_[b];
        const bool last = b + 1 == blocks_.size();
        const int shared = first_histogram_row(block.first_pixel_row, cell_size) + 1;
        const int next_shared = last ? 0 : first_histogram_row(blocks_[b + 1].first_pixel_row, cell_size) + 1;
        block.histogram_begin = b == 0 ? 0 : shared + 1;
        block.histogram_end = last ? histogram_rows : next_shared + 1;
        block.energy_begin = b == 0 ? 0 : shared - 1;
        block.energy_end = last ? cells_nr_ : next_shared - 1;
    }

    work.deferred.resize(std::max(work.deferred.size(), blocks_.size()));
    for (size_t b = 1; b < blocks_.size(); ++b)
    {
        work.deferred[b].grow_to(held_back_votes(blocks_[b]));
    }
}

size_t fhog_extraction::held_back_votes(const row_block& block) const
{
    // One vote per pixel x = 1 .. visible_nc - 1 of every leading pixel row.
    return size_t(block.leading_end - block.first_pixel_row) * std::max(visible_nc_ - 1, 0);
}

void fhog_extraction::run() const
{
    if (empty_)
        return;
    if (cell_size_ == 1)
    {
#pragma omp single nowait
        dlib::impl_fhog::impl_extract_fhog_features_cell_size_1(img_, *planes_, filter_rows_padding_,
                                                                filter_cols_padding_);
        return;
    }

    const int block_count = int(blocks_.size());
#pragma omp for schedule(static) nowait
    for (int b = 0; b < block_count; ++b)
        vote_and_clear(b);
    team_wait();

#pragma omp for schedule(static) nowait
    for (int b = 0; b < block_count; ++b)
        replay_and_measure(b);
    team_wait();

    // The plane rows in as many contiguous parts as there are members, one each, as a static
    // schedule over the rows would deal them out.
    const int plane_rows = int((*planes_)[0].nr());
    const int parts = omp_get_num_threads();
#pragma omp for schedule(static) nowait
    for (int part = 0; part < parts; ++part)
        write_plane_rows(int(long(plane_rows) * part / parts), int(long(plane_rows) * (part + 1) / parts));
}

void fhog_extraction::vote_and_clear(int b) const
{
    const row_block& block = blocks_[b];
    const histogram_view hist{work_->histogram.get(), cells_nc_ + 2};
    std::fill(hist.row(block.histogram_begin), hist.row(block.histogram_end), 0.0f);

    const gray_view& img = img_;
    hold_back held{work_->deferred[b].get()};
    const std::size_t columns = std::size_t(std::max(visible_nc_, 0));
    std::vector<int> offsets(columns);
    std::vector<float> weights(4 * columns);
    const pixel_votes votes{offsets.data(), weights.data(), weights.data() + columns,
                            weights.data() + 2 * columns, weights.data() + 3 * columns};
    for (int y = block.first_pixel_row; y < block.leading_end; ++y)
        vote_pixel_row(img, y, visible_nc_, cell_size_, histogram_row_of(hist, y, cell_size_, 2), held,
                       votes);
    for (int y = block.leading_end; y < block.end_pixel_row; ++y)
    {
        add_to_row upper{histogram_row_of(hist, y, cell_size_, 1)};
        vote_pixel_row(img, y, visible_nc_, cell_size_, histogram_row_of(hist, y, cell_size_, 2), upper,
                       votes);
    }
}

void fhog_extraction::replay_and_measure(int b) const
{
    const row_block& block = blocks_[b];
    const histogram_view hist{work_->histogram.get(), cells_nc_ + 2};
    const add_to_row shared{histogram_row_of(hist, block.first_pixel_row, cell_size_, 1)};
    const size_t votes = held_back_votes(block);
    const deferred_vote* held = work_->deferred[b].get();
    for (size_t i = 0; i < votes; ++i)
        shared(held[i].offset, held[i].first, held[i].second);

    float* const energy = work_->energy.get();
    for (int r = block.energy_begin; r < block.energy_end; ++r)
    {
        for (int c = 0; c < cells_nc_; ++c)
        {
            const float* bins = hist.cell(r + 1, c + 1);
            float e = 0;
            for (int o = 0; o < insensitive_bins; o++)
                e += (bins[o] + bins[o + 9]) * (bins[o] + bins[o + 9]);
            energy[size_t(r) * cells_nc_ + c] = e;
        }
    }
}

void fhog_extraction::write_plane_rows(int begin, int end) const
{
    if (begin >= end)
        return;
    // Rows [begin, end) of a plane are one stretch of memory: cleared in one go (the padding
    // rows and columns stay 0), then the features written over it.
    fhog_planes& planes = *planes_;
    const size_t stretch = size_t(end - begin) * size_t(planes[0].nc());
    for (auto& plane : planes)
        std::fill(&plane[begin][0], &plane[begin][0] + stretch, 0.0f);
    const histogram_view hist{work_->histogram.get(), cells_nc_ + 2};
    for (int r = std::max(begin, rows_offset_); r < std::min(end, rows_offset_ + hog_nr_); ++r)
        compute_features(hist, work_->energy.get(), cells_nc_, r - rows_offset_, hog_nc_, r, cols_offset_,
                         planes);
}
} // namespace facefinder

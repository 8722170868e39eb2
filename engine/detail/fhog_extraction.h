#pragma once
// One FHOG extraction cut into steps that the members of one OpenMP team run together, so that a
// caller can run several extractions (the levels of a pyramid) inside a single parallel region
// instead of starting a team for every pass of every level.

#include "engine/detail/gray_view.h"
#include "engine/detail/huge_pages.h"
#include "engine/detector_types.h"

#include <memory>
#include <vector>

namespace facefinder
{
// A gradient vote held back for the one histogram row two neighbouring row blocks share: the two
// values for bins `offset` and `offset` + 18 of that row.
struct deferred_vote
{
    int offset;
    float first;
    float second;
};

// An array that only grows, its elements left unset (the team writes them before reading).
template <typename T> class work_buffer
{
public:
    void grow_to(size_t size)
    {
        if (size <= capacity_)
            return;
        data_.reset(new T[size]);
        advise_huge_pages(data_.get(), size * sizeof(T));
        capacity_ = size;
    }
    // Gives the memory back, so that the next grow_to allocates just what it asks for.
    void release()
    {
        data_.reset();
        capacity_ = 0;
    }
    T* get() const { return data_.get(); }

private:
    std::unique_ptr<T[]> data_;
    size_t capacity_ = 0;
};

// Work arrays of extractions. One set serves any number of extractions, one after another; an
// extraction grows it to fit when it is set up, which may replace the arrays, so every extraction
// that shares a set is set up before any of them runs.
struct fhog_work
{
    work_buffer<float> histogram;
    work_buffer<float> energy;
    std::vector<work_buffer<deferred_vote>> deferred; // one buffer per row block
};

class fhog_extraction
{
public:
    // Set up on the calling thread, before the team runs: decides the geometry from the size of
    // `img` (its pixels are not read here, so they may be filled later), gives `planes` their
    // 31 planes with values still unset (or empties it when `img` is too small for one output
    // cell), and grows `work`. The pixel rows are cut into `blocks` blocks, one per team member.
    //   requires: cell_size > 0, filter_rows_padding > 0, filter_cols_padding > 0, blocks > 0
    // The pixels of `img`, `planes` and `work` must outlive the extraction.
    fhog_extraction(const gray_view& img, fhog_planes& planes, int cell_size, int filter_rows_padding,
                    int filter_cols_padding, int blocks, fhog_work& work);

    // True when the image is too small for one output cell; `planes` was emptied and run() does
    // nothing.
    bool empty() const { return empty_; }

    // Fills the planes, bit for bit as dlib's serial extract_fhog_features. Every member of the
    // team calls it (or one thread outside a parallel region). It ends without a barrier: the
    // planes are complete, and `work` free for reuse, once the team next meets at a barrier.
    void run() const;

private:
    struct row_block
    {
        int first_pixel_row;
        int end_pixel_row;
        int leading_end;     // end of the pixel rows whose upper histogram row the previous block shares
        int histogram_begin; // histogram rows this block clears and writes before the barrier
        int histogram_end;
        int energy_begin; // cell rows whose energy this block computes
        int energy_end;
    };

    size_t held_back_votes(const row_block& block) const;
    void vote_and_clear(int block) const;
    void replay_and_measure(int block) const;
    void write_plane_rows(int begin, int end) const;

    gray_view img_;
    fhog_planes* planes_;
    fhog_work* work_;
    int cell_size_;
    bool empty_ = false;
    int cells_nr_ = 0, cells_nc_ = 0;
    int hog_nr_ = 0, hog_nc_ = 0;
    int rows_offset_ = 0, cols_offset_ = 0;
    int visible_nc_ = 0;
    int filter_rows_padding_, filter_cols_padding_;
    std::vector<row_block> blocks_;
};
} // namespace facefinder

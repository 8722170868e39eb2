/*
 * Runs our search and dlib's stock detector over the same photographs in one process and compares
 * their wall times. Both runs return a face count, which the timing discards, and both include
 * their own set-up, since the detector or bank is built inside the timed call. The remaining
 * functions prepare input: one picks photographs from a folder, the other builds a large picture
 * from smaller ones.
 */
#include "bench/whole_search.h"

#include "batch/search_batch.h"
#include "engine/detector_bank.h"
#include "engine/face_search.h"
#include "platform/memory_info.h"

#include <dlib/image_io.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/interpolation.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace facefinder
{
namespace
{
constexpr long tile_columns = 4;
constexpr long tile_rows = 3;
constexpr int large_jpeg_quality = 92;

template <typename F> double seconds_of(F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // The middle value after sorting; for an even count the upper of the middle two, so 1, 2, 3, 4
    // gives 3. An empty list has no such element, so at least one value is required.
    return values[values.size() / 2];
}
} // namespace

// As facefind detect runs by default: one bank for the run, and its batch of as many jobs as it
// starts (one per core), under the same memory budget.
std::size_t run_ours(const std::vector<std::string>& photos, const std::string& models_dir)
{
    const search_scales default_flags;
    // The request keeps a pointer to this bank, and the batch is built on the request and the
    // budget. Declared in this order, they are destroyed in reverse, so the batch goes first.
    const detector_bank bank(models_dir, default_flags);
    search_request request;
    request.bank = &bank;
    request.scales = default_flags;
    memory_budget budget(memory_for_searches());
    search_batch batch(request, budget, default_jobs());
    for (const std::string& photo : photos)
        batch.add(photo);
    std::size_t faces = 0;
    // An empty result from next does not end the loop; it asks again until the batch is exhausted.
    while (!batch.exhausted())
        if (const std::optional<photo_outcome> outcome = batch.next(std::chrono::milliseconds(100)))
            faces += outcome->faces.size();
    return faces;
}

// What the stock program does: decode the detector once, then load, upsample and scan each photograph.
std::size_t run_stock(const std::vector<std::string>& photos)
{
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    std::size_t faces = 0;
    for (const std::string& photo : photos)
    {
        dlib::array2d<unsigned char> img;
        dlib::load_image(img, photo);
        // Roughly doubles width and height, so the scan covers about four times the pixels and
        // finds faces half the size.
        dlib::pyramid_up(img);
        faces += detector(img).size();
    }
    return faces;
}

whole_search_timing time_whole_search(const std::vector<std::string>& photos, const std::string& models_dir,
                                      int repetitions)
{
    // Warm-up: the photographs into the page cache, the threads started.
    run_stock(photos);
    run_ours(photos, models_dir);
    std::vector<double> stock, ours;
    for (int i = 0; i < repetitions; ++i)
    {
        // Alternating the sides spreads a slow change in the machine's load over both.
        stock.push_back(seconds_of([&] { run_stock(photos); }));
        ours.push_back(seconds_of([&] { run_ours(photos, models_dir); }));
    }
    return {median(stock), median(ours)};
}

std::vector<std::string> photos_in(const std::string& folder, std::size_t count)
{
    std::vector<std::string> photos;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string ext = entry.path().extension().string();
        // The comparison is case-sensitive, so a file ending in .JPG is passed over. Subfolders
        // are not entered.
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".png"))
            photos.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting must come before the cut to make the choice
    // repeatable.
    std::sort(photos.begin(), photos.end());
    if (photos.size() > count)
        photos.resize(count);
    return photos;
}

void write_large_group_photo(const std::vector<std::string>& tiles, const std::string& path, long width,
                             long height)
{
    dlib::array2d<dlib::rgb_pixel> large(height, width);
    dlib::assign_all_pixels(large, dlib::rgb_pixel(0, 0, 0));
    // Integer division: a width of 1003 gives tiles of 250 and leaves 3 black columns at the right
    // edge.
    const long tile_width = width / tile_columns;
    const long tile_height = height / tile_rows;
    // Photographs beyond the twelfth are ignored; with fewer, the unfilled places stay black.
    for (long k = 0; k < tile_columns * tile_rows && k < long(tiles.size()); ++k)
    {
        dlib::array2d<dlib::rgb_pixel> photo;
        dlib::load_image(photo, tiles[std::size_t(k)]);
        dlib::array2d<dlib::rgb_pixel> tile(tile_height, tile_width);
        // Stretches the photograph to the tile's size without keeping its proportions.
        dlib::resize_image(photo, tile);
        // Places run row by row: k = 6 is row 1, column 2.
        const long top = (k / tile_columns) * tile_height;
        const long left = (k % tile_columns) * tile_width;
        for (long r = 0; r < tile_height; ++r)
            for (long c = 0; c < tile_width; ++c)
                large[top + r][left + c] = tile[r][c];
    }
    dlib::save_jpeg(large, path, large_jpeg_quality);
}
} // namespace facefinder

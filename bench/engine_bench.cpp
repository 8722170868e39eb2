// Times the parallel FHOG extraction and the parallel group evaluation against dlib's serial
// versions on the same photographs in one run, and prints the ratios.
//
// usage: engine_bench PHOTO_0.2MP PHOTO_LARGE EXAMPLES_DIR SMALL_PHOTOS_DIR PROGRAMS_DIR [repetitions]
// The large photograph is resized to about 2 megapixels. Then the whole search (bench/whole_search.h)
// over the first 200 photographs of SMALL_PHOTOS_DIR and over a 10.6 megapixel photograph tiled
// from the photographs of EXAMPLES_DIR, with the detector files of PROGRAMS_DIR (the built
// programs' folder). Last, the peak memory of PROGRAMS_DIR/facefind detect on a 12 megapixel
// photograph tiled the same way, with the default scales and with --very-small. Then the whole
// search again at equal processors (bench/equal_processors.h), on 1 and on 2 processors, over the
// first 647 photographs of SMALL_PHOTOS_DIR and over the 10.6 and the 12 megapixel photographs.
//
// Beside each ratio stands the ceiling this machine allows at that moment: as many copies of the
// serial work as there are processors (at most 4, the team size), run side by side, one per
// processor, against one copy alone. Two copies of a job rarely run at twice the speed of one on a
// virtual machine (shared caches, memory, the host's other guests), and that share of the shortfall
// is not the parallel code's.

#include "bench/child_process.h"
#include "bench/equal_processors.h"
#include "bench/peak_memory.h"
#include "bench/whole_search.h"
#include "engine/detail/fhog_parallel.h"
#include "engine/evaluate_group.h"
#include "platform/memory_reuse.h"
#include "tests/fixtures/detector_files.h"

#include <dlib/image_io.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/fhog.h>
#include <dlib/image_transforms/interpolation.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

using namespace facefinder;

namespace
{
constexpr double target_megapixels = 2.0;
constexpr std::size_t small_photo_count = 200;
// A pass over 200 photographs or the large one takes seconds. The machines here are virtual, and a
// pass of the serial stock program took from 5.8 to 7.5 s on one of them within an hour: five
// alternating passes, and their medians.
constexpr int whole_search_repetitions = 5;
constexpr long large_photo_width = 4000; // 10.6 megapixels
constexpr long large_photo_height = 2656;
constexpr long peak_photo_width = 4250; // 12 megapixels
constexpr long peak_photo_height = 2822;
constexpr std::size_t equal_processor_small_photo_count = 647;
// Each pass at equal processors takes up to 17 s; the best of three, alternating, as the machine's
// other work only ever slows a pass down. EQUAL_PROCESSOR_PASSES=N asks for another number.
constexpr int default_equal_processor_passes = 3;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F> double time_ms(F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct timing
{
    double serial_ms;
    double parallel_ms;
    double ceiling; // throughput of side-by-side serial copies against one copy
};

int side_by_side_copies()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Threads that run one copy each of a job at once, each pinned to its own processor (the
// benchmark's own thread may be bound to one processor, and new threads would inherit that). The
// threads live as long as the runner, so that start-up and their first touch of fresh memory are
// not timed.
class side_by_side_runner
{
public:
    explicit side_by_side_runner(int copies)
    {
        for (int k = 0; k < copies; ++k)
            threads_.emplace_back([this, k] { serve(k); });
    }
    ~side_by_side_runner()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    // Runs `job` once on every thread and returns when all copies have finished.
    void run(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = &job;
        running_ = int(threads_.size());
        ++generation_;
        wake_.notify_all();
        done_.wait(lock, [this] { return running_ == 0; });
    }

private:
    void serve(int processor)
    {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        CPU_SET(processor, &mask);
        pthread_setaffinity_np(pthread_self(), sizeof mask, &mask);
        unsigned long seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;)
        {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            lock.unlock();
            (*job_)();
            lock.lock();
            if (--running_ == 0)
                done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void()>* job_ = nullptr;
    unsigned long generation_ = 0;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Serial, parallel and side-by-side runs alternate, so that load from elsewhere on the machine falls
// on all three alike instead of on whichever happened to run at the time.
template <typename Serial, typename Parallel>
timing compare(int repetitions, Serial serial, Parallel parallel)
{
    const int copies = side_by_side_copies();
    side_by_side_runner side_by_side(copies);
    const std::function<void()> serial_job = serial;
    // Warm-up: first-touch page faults and thread start-up are not what is measured.
    serial();
    parallel();
    side_by_side.run(serial_job);
    std::vector<double> serial_times, parallel_times, side_by_side_times;
    for (int i = 0; i < repetitions; ++i)
    {
        serial_times.push_back(time_ms(serial));
        parallel_times.push_back(time_ms(parallel));
        side_by_side_times.push_back(time_ms([&] { side_by_side.run(serial_job); }));
    }
    const double serial_ms = median(serial_times);
    return {serial_ms, median(parallel_times), copies * serial_ms / median(side_by_side_times)};
}

void print_timing(const char* label, const timing& t)
{
    std::printf("  %-18s serial %8.1f ms  parallel %8.1f ms  ratio %.2f  (ceiling %.2f)\n", label,
                t.serial_ms, t.parallel_ms, t.serial_ms / t.parallel_ms, t.ceiling);
}

// Serial / parallel ratio of one FHOG extraction (cell size 8, padding 10 as the face detectors use).
double fhog_ratio(const dlib::array2d<unsigned char>& img, int repetitions)
{
    const timing t = compare(
        repetitions,
        [&]
        {
            fhog_planes planes;
            dlib::extract_fhog_features(img, planes, 8, 10, 10);
        },
        [&]
        {
            fhog_planes planes;
            extract_fhog_parallel(img, planes, 8, 10, 10);
        });
    print_timing("fhog", t);
    return t.serial_ms / t.parallel_ms;
}

// Serial / parallel ratio of evaluating one detector group.
double group_ratio(const char* label, const dlib::array2d<unsigned char>& img, const detector_group& group,
                   int repetitions)
{
    const timing t = compare(
        repetitions,
        [&]
        {
            detection_list dets;
            dlib::evaluate_detectors(group, img, dets);
        },
        [&]
        {
            detection_list dets;
            evaluate_group(group, img, dets);
        });
    print_timing(label, t);
    return t.serial_ms / t.parallel_ms;
}

int equal_processor_passes()
{
    const char* asked = std::getenv("EQUAL_PROCESSOR_PASSES");
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : default_equal_processor_passes;
}

// The whole search at equal processors on the last `processor_count` processors this process may
// use (the first ones take the machine's interrupts and most of its other work); the ratio, stock
// time / ours, or 0 when there are not so many processors.
double equal_processor_ratio(const char* label, const std::vector<std::string>& photos,
                             const std::string& models_dir, std::size_t processor_count)
{
    const std::vector<int> allowed = allowed_processors();
    if (allowed.size() < processor_count)
        return 0;
    const std::vector<int> processors(allowed.end() - long(processor_count), allowed.end());
    const equal_processor_timing t =
        time_at_equal_processors(this_program(), processors, photos, models_dir, equal_processor_passes());
    std::printf("  %-28s %zu processor%s  stock %7.2f s  ours %7.2f s (%6.2f s CPU)  ratio %.2f\n", label,
                processor_count, processor_count == 1 ? " " : "s", t.stock_seconds, t.ours_seconds,
                t.ours_cpu_seconds, t.stock_seconds / t.ours_seconds);
    return t.stock_seconds / t.ours_seconds;
}

void print_photograph(const char* label, const dlib::array2d<unsigned char>& img)
{
    std::printf("%s (%ldx%ld, %.2f MP)\n", label, img.nc(), img.nr(), img.size() / 1e6);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--search-child")
    {
        reuse_freed_memory(); // as the programs do at start
        return search_child(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (argc > 1 && std::string(argv[1]) == "--peak-child")
        return peak_child(std::vector<std::string>(argv + 2, argv + argc));
    if (argc < 6)
    {
        std::fprintf(stderr,
                     "usage: engine_bench PHOTO_SMALL PHOTO_LARGE EXAMPLES_DIR SMALL_PHOTOS_DIR PROGRAMS_DIR "
                     "[repetitions]\n");
        return 2;
    }
    const int repetitions = argc > 6 ? std::atoi(argv[6]) : 25;
    reuse_freed_memory(); // as the programs do at start

    dlib::array2d<unsigned char> small, large_source;
    dlib::load_image(small, argv[1]);
    dlib::load_image(large_source, argv[2]);
    const double shrink = std::sqrt(target_megapixels * 1e6 / large_source.size());
    dlib::array2d<unsigned char> large(long(large_source.nr() * shrink), long(large_source.nc() * shrink));
    dlib::resize_image(large_source, large);

    // Four single-filter detectors: every thread of the detector loop has the same work, so the
    // ratio shows the parallel machinery itself.
    const detector_group balanced = {frontal_part(0), frontal_part(1), frontal_part(2), frontal_part(3)};
    // The shape of the shipped base group: the frontal detector (five filters) and three
    // single-filter detectors. One thread scans five filters while the others scan one each, so on
    // two cores the detector loop cannot beat 8/5 of the serial time.
    const detector_group bank_shaped = {dlib::get_frontal_face_detector(), frontal_part(1), frontal_part(2),
                                        frontal_part(3)};

    // A single extraction takes milliseconds, so it gets more repetitions against the noise.
    const int fhog_repetitions = 4 * repetitions;
    std::printf("medians of %d (fhog) and %d (groups) alternating repetitions; ceiling: %d serial copies "
                "side by side\n",
                fhog_repetitions, repetitions, side_by_side_copies());
    print_photograph("small photograph", small);
    fhog_ratio(small, fhog_repetitions);
    group_ratio("balanced group", small, balanced, repetitions);
    group_ratio("bank-shaped group", small, bank_shaped, repetitions);
    print_photograph("large photograph", large);
    const double fhog = fhog_ratio(large, fhog_repetitions);
    const double group = group_ratio("balanced group", large, balanced, repetitions);
    group_ratio("bank-shaped group", large, bank_shaped, repetitions);

    const std::vector<std::string> small_photos = photos_in(argv[4], small_photo_count);
    const std::string large_photo =
        (std::filesystem::temp_directory_path() / "facefinder-bench-group-photo.jpg").string();
    const std::vector<std::string> tiles = photos_in(argv[3], 12);
    write_large_group_photo(tiles, large_photo, large_photo_width, large_photo_height);
    std::printf("whole search, default flags, medians of %d alternating passes; stock = dlib's frontal "
                "detector on the photograph upsampled once\n",
                whole_search_repetitions);
    const whole_search_timing on_small = time_whole_search(small_photos, argv[5], whole_search_repetitions);
    std::printf("  %zu small photographs    stock %7.2f s  ours %7.2f s\n", small_photos.size(),
                on_small.stock_seconds, on_small.ours_seconds);
    const whole_search_timing on_large = time_whole_search({large_photo}, argv[5], whole_search_repetitions);
    std::printf("  one 4000x2656 photograph stock %7.2f s  ours %7.2f s\n", on_large.stock_seconds,
                on_large.ours_seconds);

    // Each search alone in a process of its own, so that its peak is nobody else's.
    const std::string peak_photo =
        (std::filesystem::temp_directory_path() / "facefinder-bench-12mp-photo.jpg").string();
    write_large_group_photo(tiles, peak_photo, peak_photo_width, peak_photo_height);
    const std::string facefind = std::string(argv[5]) + "/facefind";
    const double peak_default_mb = peak_megabytes_of(facefind, {"detect", "--models", argv[5], peak_photo});
    const double peak_very_small_mb =
        peak_megabytes_of(facefind, {"detect", "--very-small", "--models", argv[5], peak_photo});
    // The same search writing a blurred copy: the copy is made after the search has freed its
    // images, within the memory counted for a picture.
    const std::string blurred_dir =
        (std::filesystem::temp_directory_path() / "facefinder-bench-12mp-blurred").string();
    const double peak_blur_mb =
        peak_megabytes_of(facefind, {"detect", "--models", argv[5], "--blur", blurred_dir, peak_photo});
    std::printf("facefind detect on one %ldx%ld photograph, %zu processors: peak %.0f MB (default), %.0f MB "
                "(--very-small), %.0f MB (--blur)\n",
                peak_photo_width, peak_photo_height, allowed_processors().size(), peak_default_mb,
                peak_very_small_mb, peak_blur_mb);

    std::printf(
        "whole search at equal processors, default flags, best of %d alternating passes; stock at n "
        "processors = n processes side by side, one per processor, the photographs dealt out in turn\n",
        equal_processor_passes());
    const std::vector<std::string> equal_small_photos = photos_in(argv[4], equal_processor_small_photo_count);
    const std::string small_label = std::to_string(equal_small_photos.size()) + " small photographs";
    const std::vector<std::string> large_photos = {large_photo, peak_photo};
    const char* large_label = "the 10.6 and 12 MP ones";
    const double small_1 = equal_processor_ratio(small_label.c_str(), equal_small_photos, argv[5], 1);
    const double small_2 = equal_processor_ratio(small_label.c_str(), equal_small_photos, argv[5], 2);
    const double large_1 = equal_processor_ratio(large_label, large_photos, argv[5], 1);
    const double large_2 = equal_processor_ratio(large_label, large_photos, argv[5], 2);
    std::filesystem::remove(large_photo);
    std::filesystem::remove(peak_photo);
    std::filesystem::remove_all(blurred_dir);

    std::printf("speedup extract_fhog_parallel: %.2f\n", fhog);
    std::printf("speedup evaluate_group: %.2f\n", group);
    std::printf("speedup search_small_photos: %.2f\n", on_small.stock_seconds / on_small.ours_seconds);
    std::printf("speedup search_large_photo: %.2f\n", on_large.stock_seconds / on_large.ours_seconds);
    std::printf("peak_mb search_12mp_default: %.0f\n", peak_default_mb);
    std::printf("peak_mb search_12mp_very_small: %.0f\n", peak_very_small_mb);
    std::printf("peak_mb blur_12mp_default: %.0f\n", peak_blur_mb);
    std::printf("ratio peak blur_12mp/search_12mp: %.2f\n", peak_blur_mb / peak_default_mb);
    std::printf("speedup small_photos_1_processor: %.2f\n", small_1);
    std::printf("speedup small_photos_2_processors: %.2f\n", small_2);
    std::printf("speedup large_photos_1_processor: %.2f\n", large_1);
    std::printf("speedup large_photos_2_processors: %.2f\n", large_2);
    return 0;
}

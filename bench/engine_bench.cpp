// Times the parallel FHOG extraction and the parallel group evaluation against dlib's serial
// versions on the same photographs in one run, and prints the ratios.
//
// usage: engine_bench PHOTO_0.2MP PHOTO_LARGE [repetitions]
// The large photograph is resized to about 2 megapixels.

#include "engine/evaluate_group.h"
#include "engine/fhog_parallel.h"
#include "tests/fixtures/detector_files.h"

#include <dlib/image_io.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/fhog.h>
#include <dlib/image_transforms/interpolation.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double target_megapixels = 2.0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F>
double time_ms(F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct timing
{
    double serial_ms;
    double parallel_ms;
};

// Serial and parallel runs alternate, so that load from elsewhere on the machine falls on both
// sides alike instead of on whichever happened to run at the time.
template <typename Serial, typename Parallel>
timing compare(int repetitions, Serial serial, Parallel parallel)
{
    serial();  // warm-up: first-touch page faults and thread start-up are not what is measured
    parallel();
    std::vector<double> serial_times, parallel_times;
    for (int i = 0; i < repetitions; ++i)
    {
        serial_times.push_back(time_ms(serial));
        parallel_times.push_back(time_ms(parallel));
    }
    return {median(serial_times), median(parallel_times)};
}

// Serial / parallel ratio of one FHOG extraction (cell size 8, padding 10 as the face detectors use).
double fhog_ratio(const dlib::array2d<unsigned char>& img, int repetitions)
{
    const timing t = compare(
        repetitions,
        [&] {
            fhog_planes planes;
            dlib::extract_fhog_features(img, planes, 8, 10, 10);
        },
        [&] {
            fhog_planes planes;
            extract_fhog_parallel(img, planes, 8, 10, 10);
        });
    std::printf("  fhog               serial %8.1f ms  parallel %8.1f ms  ratio %.2f\n", t.serial_ms,
                t.parallel_ms, t.serial_ms / t.parallel_ms);
    return t.serial_ms / t.parallel_ms;
}

// Serial / parallel ratio of evaluating one detector group.
double group_ratio(const char* label, const dlib::array2d<unsigned char>& img, const detector_group& group,
                   int repetitions)
{
    const timing t = compare(
        repetitions,
        [&] {
            detection_list dets;
            dlib::evaluate_detectors(group, img, dets);
        },
        [&] {
            detection_list dets;
            evaluate_group(group, img, dets);
        });
    std::printf("  %-18s serial %8.1f ms  parallel %8.1f ms  ratio %.2f\n", label, t.serial_ms, t.parallel_ms,
                t.serial_ms / t.parallel_ms);
    return t.serial_ms / t.parallel_ms;
}

void print_photograph(const char* label, const dlib::array2d<unsigned char>& img)
{
    std::printf("%s (%ldx%ld, %.2f MP)\n", label, img.nc(), img.nr(), img.size() / 1e6);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: engine_bench PHOTO_SMALL PHOTO_LARGE [repetitions]\n");
        return 2;
    }
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 15;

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
    std::printf("medians of %d (fhog) and %d (groups) alternating repetitions\n", fhog_repetitions, repetitions);
    print_photograph("small photograph", small);
    fhog_ratio(small, fhog_repetitions);
    group_ratio("balanced group", small, balanced, repetitions);
    group_ratio("bank-shaped group", small, bank_shaped, repetitions);
    print_photograph("large photograph", large);
    const double fhog = fhog_ratio(large, fhog_repetitions);
    const double group = group_ratio("balanced group", large, balanced, repetitions);
    group_ratio("bank-shaped group", large, bank_shaped, repetitions);
    std::printf("speedup extract_fhog_parallel: %.2f\n", fhog);
    std::printf("speedup evaluate_group: %.2f\n", group);
    return 0;
}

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

struct ratios
{
    double fhog;
    double group;
};

ratios measure(const char* label, const dlib::array2d<unsigned char>& img, const detector_group& group,
               int repetitions)
{
    const timing fhog = compare(
        repetitions,
        [&] {
            fhog_planes planes;
            dlib::extract_fhog_features(img, planes, 8, 10, 10);
        },
        [&] {
            fhog_planes planes;
            extract_fhog_parallel(img, planes, 8, 10, 10);
        });
    const timing eval = compare(
        repetitions,
        [&] {
            detection_list dets;
            dlib::evaluate_detectors(group, img, dets);
        },
        [&] {
            detection_list dets;
            evaluate_group(group, img, dets);
        });
    std::printf("%s (%ldx%ld, %.2f MP)\n", label, img.nc(), img.nr(), img.size() / 1e6);
    std::printf("  fhog     serial %8.1f ms  parallel %8.1f ms  ratio %.2f\n", fhog.serial_ms, fhog.parallel_ms,
                fhog.serial_ms / fhog.parallel_ms);
    std::printf("  group(4) serial %8.1f ms  parallel %8.1f ms  ratio %.2f\n", eval.serial_ms, eval.parallel_ms,
                eval.serial_ms / eval.parallel_ms);
    return {fhog.serial_ms / fhog.parallel_ms, eval.serial_ms / eval.parallel_ms};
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

    // The shape of the shipped base group: the frontal detector (five sub-detectors) and three
    // single-filter detectors.
    const detector_group group = {dlib::get_frontal_face_detector(), frontal_part(1), frontal_part(2),
                                  frontal_part(3)};

    std::printf("median of %d repetitions each\n", repetitions);
    measure("small photograph", small, group, repetitions);
    const ratios r = measure("large photograph", large, group, repetitions);
    std::printf("speedup extract_fhog_parallel: %.2f\n", r.fhog);
    std::printf("speedup evaluate_group: %.2f\n", r.group);
    return 0;
}

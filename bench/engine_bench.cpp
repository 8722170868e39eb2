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

template <typename F>
double median_ms(int repetitions, F f)
{
    std::vector<double> times;
    f();  // warm-up: first-touch page faults and thread start-up are not what is measured
    for (int i = 0; i < repetitions; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct ratios
{
    double fhog;
    double group;
};

ratios measure(const char* label, const dlib::array2d<unsigned char>& img, const detector_group& group,
               int repetitions)
{
    const double fhog_serial = median_ms(repetitions, [&] {
        fhog_planes planes;
        dlib::extract_fhog_features(img, planes, 8, 10, 10);
    });
    const double fhog_parallel = median_ms(repetitions, [&] {
        fhog_planes planes;
        extract_fhog_parallel(img, planes, 8, 10, 10);
    });
    const double group_serial = median_ms(repetitions, [&] {
        detection_list dets;
        dlib::evaluate_detectors(group, img, dets);
    });
    const double group_parallel = median_ms(repetitions, [&] {
        detection_list dets;
        evaluate_group(group, img, dets);
    });
    std::printf("%s (%ldx%ld, %.2f MP)\n", label, img.nc(), img.nr(), img.size() / 1e6);
    std::printf("  fhog     serial %8.1f ms  parallel %8.1f ms  ratio %.2f\n", fhog_serial, fhog_parallel,
                fhog_serial / fhog_parallel);
    std::printf("  group(4) serial %8.1f ms  parallel %8.1f ms  ratio %.2f\n", group_serial, group_parallel,
                group_serial / group_parallel);
    return {fhog_serial / fhog_parallel, group_serial / group_parallel};
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: engine_bench PHOTO_SMALL PHOTO_LARGE [repetitions]\n");
        return 2;
    }
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 9;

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

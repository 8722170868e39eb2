/*
 * Times two ways of searching the same photographs in child processes of one benchmark program,
 * both held to the same processors. The parent alternates the stock side, split over several
 * processes, with our side in a single process, and keeps the shortest time of both. A child
 * measures its own search and prints the seconds first on a line; the parent parses that number,
 * so process start-up stays out of the comparison. The printed line is the contract between the
 * two halves and must change in both together.
 */
#include "bench/equal_processors.h"

#include "bench/child_process.h"
#include "bench/whole_search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sched.h>
#include <stdexcept>

namespace facefinder
{
namespace
{
// A side's own time, as the child measured it, and the child's processor time.
struct child_result
{
    double seconds = 0;
    double cpu_seconds = 0;
};

double seconds_of(const timeval& t)
{
    // 3 s and 250000 microseconds give 3.25.
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

child_result finish(child_process& child)
{
    const std::string output = child.finish();
    child_result result;
    // Reads just the leading number of the line; the face count behind it is ignored.
    if (std::sscanf(output.c_str(), "%lf", &result.seconds) != 1)
        throw std::runtime_error("a --search-child wrote no time");
    // User and system time are summed over the child's threads, so this can exceed the wall time:
    // four threads busy for 2 s give about 8 s.
    result.cpu_seconds = seconds_of(child.usage().ru_utime) + seconds_of(child.usage().ru_stime);
    return result;
}

std::vector<std::string> side_arguments(const char* side, const std::string& models_dir,
                                        const std::vector<std::string>& photos)
{
    std::vector<std::string> arguments = {"--search-child", side, models_dir};
    arguments.insert(arguments.end(), photos.begin(), photos.end());
    return arguments;
}

// The stock detector on n processors: n processes side by side, one per processor, photograph k
// to process k mod n. The time of the slowest.
double time_stock(const std::string& program, const std::vector<int>& processors,
                  const std::vector<std::string>& photos, const std::string& models_dir)
{
    const std::size_t n = processors.size();
    std::vector<child_process> children;
    // With room for n objects, emplace_back never has to relocate one whose process is already
    // running.
    children.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
    {
        std::vector<std::string> share;
        // With 7 photographs and n = 3, process 0 gets photographs 0, 3 and 6, process 1 gets 1
        // and 4, process 2 gets 2 and 5.
        for (std::size_t i = k; i < photos.size(); i += n)
            share.push_back(photos[i]);
        children.emplace_back(program, side_arguments(stock_side, models_dir, share),
                              std::vector<int>{processors[k]});
    }
    double slowest = 0;
    // The children have all been started before the first is waited for, so they run at the same
    // time. The order of waiting does not distort the result, since the times come from the
    // children themselves.
    for (child_process& child : children)
        slowest = std::max(slowest, finish(child).seconds);
    return slowest;
}

child_result time_ours(const std::string& program, const std::vector<int>& processors,
                       const std::vector<std::string>& photos, const std::string& models_dir)
{
    child_process child(program, side_arguments(our_side, models_dir, photos), processors);
    return finish(child);
}
} // namespace

equal_processor_timing time_at_equal_processors(const std::string& program,
                                                const std::vector<int>& processors,
                                                const std::vector<std::string>& photos,
                                                const std::string& models_dir, int repetitions)
{
    equal_processor_timing best;
    for (int i = 0; i < repetitions; ++i)
    {
        const double stock = time_stock(program, processors, photos, models_dir);
        const child_result ours = time_ours(program, processors, photos, models_dir);
        // The first run is taken unconditionally, because best starts at zero and no measured time
        // would beat that. The two sides are judged apart, so their best times may come from
        // different repetitions.
        if (i == 0 || stock < best.stock_seconds)
            best.stock_seconds = stock;
        if (i == 0 || ours.seconds < best.ours_seconds)
        {
            best.ours_seconds = ours.seconds;
            // Processor time of the run with the shortest wall time, not a minimum of its own, so
            // that the pair describes one run.
            best.ours_cpu_seconds = ours.cpu_seconds;
        }
    }
    return best;
}

int search_child(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 3)
        return 2;
    const std::string& side = arguments[0];
    const std::string& models_dir = arguments[1];
    const std::vector<std::string> photos(arguments.begin() + 2, arguments.end());
    const auto start = std::chrono::steady_clock::now();
    std::size_t faces = 0;
    if (side == stock_side)
        faces = run_stock(photos);
    else if (side == our_side)
        faces = run_ours(photos, models_dir);
    else
        return 2;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %zu\n", seconds, faces);
    return 0;
}

std::vector<int> allowed_processors()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> processors;
    // Process id 0 asks about the caller. If the call fails, the list comes back empty, and the
    // caller has to check for that.
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return processors;
    for (int p = 0; p < CPU_SETSIZE; ++p)
        if (CPU_ISSET(p, &mask))
            processors.push_back(p);
    return processors;
}
} // namespace facefinder

#pragma once
// Photographs searched side by side on worker threads, handed back in photograph order.
//
// Workers take photographs in order. Before decoding one, a worker reads it (admit_photograph),
// and holds its search's estimated peak memory from the shared budget; a photograph whose
// estimate exceeds the whole budget is refused. Holding is done under the lock that hands out
// photographs, so a large photograph waits for memory without being overtaken by later, smaller
// ones.
//
// THREAD SAFETY: next(), exhausted(), stop_starting(), position() and take_ready() may be called
// from any thread; the workers are the batch's own.

#include "batch/memory_budget.h"
#include "batch/photo_search.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace facefinder
{
// The number of photographs searched side by side when the user names none: one per physical core
// the process may use (usable_cores), at least one.
unsigned default_jobs();

class search_batch
{
public:
    // Starts `jobs` workers at once. `pictures` is empty (no drawing) or one path per photograph.
    //   requires: jobs >= 1; photos, pictures and budget outlive the batch.
    search_batch(const std::vector<std::string>& photos, const std::vector<std::string>& pictures,
                 const search_request& request, memory_budget& budget, unsigned jobs);

    // Stops starting photographs and waits for the searches under way.
    ~search_batch();

    search_batch(const search_batch&) = delete;
    search_batch& operator=(const search_batch&) = delete;

    // The outcome of the next photograph in order, waiting up to `wait` for it.
    //   ensures: nullopt when it is not ready yet, or when exhausted().
    std::optional<photo_outcome> next(std::chrono::milliseconds wait);

    // True when next() will never give anything more: every photograph was handed back, or
    // stop_starting() was called and every photograph started was handed back.
    bool exhausted();

    // No photograph is started from now on; the searches under way finish and are handed back.
    void stop_starting();

    // Index of the photograph next() hands back next; the number handed back so far.
    std::size_t position();

    // Outcomes ready but not yet handed back, with their photograph indices (later ones whose
    // predecessors are still being searched); for a run that must end now.
    std::vector<std::pair<std::size_t, photo_outcome>> take_ready();

private:
    void work();
    bool commit_start(size_t index);
    void store(size_t index, photo_outcome&& outcome);
    bool exhausted_locked() const;

    const std::vector<std::string>& photos;
    const std::vector<std::string>& pictures;
    const search_request request;
    memory_budget& budget;

    std::mutex dispatch; // hands out photographs in order, memory included
    size_t next_photo = 0;

    std::mutex results_lock;
    std::condition_variable result_ready;
    std::vector<std::optional<photo_outcome>> results;
    size_t handed_back = 0;
    size_t started = 0;
    bool stopping = false;

    std::vector<std::thread> workers;
};
} // namespace facefinder

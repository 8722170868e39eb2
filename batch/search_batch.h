#pragma once
// Photographs searched side by side on worker threads, handed back in the order they were added.
//
// The caller adds photographs as it finds them; workers take them in that order. Before decoding
// one, a worker reads it (admit_photograph), and holds its search's estimated peak memory from the
// shared budget; a photograph whose estimate exceeds the whole budget is refused. Holding is done
// under the lock that hands out photographs, so a large photograph waits for memory without being
// overtaken by later, smaller ones.
//
// With at least as many jobs as the process has cores (usable_cores), a search runs on its
// worker's thread alone while another photograph is already waiting to start: every core has a
// job. Otherwise (fewer jobs, or the last photographs of a run) it fans out to a team
// (face_search.h). Either way its faces are the same.
//
// Memory: one slot per photograph added and not yet handed back; the caller bounds it by adding
// no more than it needs to keep the workers busy (waiting()).
//
// THREAD SAFETY: every member may be called from any thread; the workers are the batch's own.

#include "batch/memory_budget.h"
#include "batch/photo_search.h"

#include <chrono>
#include <condition_variable>
#include <deque>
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
    // Starts `jobs` workers, idle until photographs are added.
    //   requires: jobs >= 1; budget outlives the batch.
    search_batch(const search_request& request, memory_budget& budget, unsigned jobs);

    // Stops starting photographs and waits for the searches under way.
    ~search_batch();

    search_batch(const search_batch&) = delete;
    search_batch& operator=(const search_batch&) = delete;

    // Adds a photograph to search after those added before, with the pictures made of it
    // (search_admitted).
    //   ensures: its index, counting from 0 in the order added. Ignored after stop_starting().
    std::size_t add(std::string photo, photo_pictures pictures = {});

    // The outcome of the next photograph in order, waiting up to `wait` for it.
    //   ensures: nullopt when it is not ready yet, or when nothing added is left to hand back.
    std::optional<photo_outcome> next(std::chrono::milliseconds wait);

    // Photographs added and not yet handed back.
    std::size_t waiting();

    // True when next() will give nothing more until more are added: every photograph added was
    // handed back, or stop_starting() was called and every photograph started was handed back.
    bool exhausted();

    // No photograph is started from now on; the searches under way finish and are handed back.
    void stop_starting();

    // Outcomes ready but not yet handed back, with their indices (later ones whose predecessors
    // are still being searched); for a run that must end now. Stops starting as stop_starting()
    // does; nothing is handed back after.
    std::vector<std::pair<std::size_t, photo_outcome>> take_ready();

private:
    struct slot
    {
        std::string photo;
        photo_pictures pictures;
        std::optional<photo_outcome> outcome;
    };

    void work();
    bool commit_start(std::size_t index, search_threads& threads);
    void store(std::size_t index, photo_outcome&& outcome);
    bool exhausted_locked() const;
    std::size_t added_locked() const { return handed_back + slots.size(); }

    const search_request request;
    memory_budget& budget;
    const bool one_thread_while_waiting;

    std::mutex dispatch; // hands out photographs in order, memory included
    std::size_t next_photo = 0;

    std::mutex slots_lock;
    std::condition_variable photo_added;
    std::condition_variable result_ready;
    std::deque<slot> slots; // from index handed_back on
    std::size_t handed_back = 0;
    std::size_t started = 0;
    bool stopping = false;

    std::vector<std::thread> workers;
};
} // namespace facefinder

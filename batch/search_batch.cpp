#include "batch/search_batch.h"

#include "platform/affinity.h"

namespace facefinder
{
// One job per physical core (a core's second hardware thread adds little to filter loops), each
// searching on its own thread while photographs are waiting: over 200 small web photographs on 2
// cores, 2 jobs each with a team of 4 took 0.86 times as long as 1 job with its team, and 2 jobs
// each on its own thread 0.89 times as long as 2 jobs with teams (the teams' threads, 8 on 2
// cores, waited for each other at every level: 450 context switches a photograph). Fewer jobs than
// cores keep their teams, which have cores to spare.
// Memory is guarded by the budget, not by this.
unsigned default_jobs()
{
    return usable_cores();
}

search_batch::search_batch(const search_request& request, memory_budget& budget, unsigned jobs)
    : request(request), budget(budget), one_thread_while_waiting(jobs >= usable_cores())
{
    for (unsigned j = 0; j < jobs; ++j)
        workers.emplace_back([this] { work(); });
}

search_batch::~search_batch()
{
    stop_starting();
    for (std::thread& worker : workers)
        worker.join();
}

std::size_t search_batch::add(std::string photo, photo_pictures pictures)
{
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> guard(slots_lock);
        index = added_locked();
        if (stopping)
            return index;
        slots.push_back({std::move(photo), std::move(pictures), std::nullopt});
    }
    photo_added.notify_one();
    return index;
}

bool search_batch::commit_start(std::size_t index, search_threads& threads)
{
    std::lock_guard<std::mutex> guard(slots_lock);
    if (stopping)
        return false;
    started = index + 1;
    const bool another_waiting = index + 1 < added_locked();
    threads =
        one_thread_while_waiting && another_waiting ? search_threads::calling_thread : search_threads::team;
    return true;
}

void search_batch::work()
{
    for (;;)
    {
        std::size_t index = 0;
        photo_pictures pictures;
        std::variant<admitted_photograph, photo_outcome> admission = photo_outcome();
        std::optional<memory_hold> held;
        search_threads threads = search_threads::team;
        {
            std::lock_guard<std::mutex> dispatching(dispatch);
            std::string photo;
            {
                std::unique_lock<std::mutex> guard(slots_lock);
                photo_added.wait(guard, [this] { return stopping || next_photo < added_locked(); });
                if (stopping)
                    return;
                index = next_photo;
                // Slots before handed_back are gone, and a slot is handed back only once searched.
                const slot& taken = slots[index - handed_back];
                photo = taken.photo;
                pictures = taken.pictures;
            }
            admission = admit_photograph(photo, request.scales, pictures.any(), budget.capacity(),
                                         request.max_pixels);
            if (const auto* admitted = std::get_if<admitted_photograph>(&admission))
                if (!(held = budget.hold(admitted->bytes)))
                    return;
            if (!commit_start(index, threads))
                return;
            ++next_photo;
        }
        photo_outcome outcome;
        if (const auto* admitted = std::get_if<admitted_photograph>(&admission))
            outcome = search_admitted(admitted->photo, request, pictures, threads);
        else
            outcome = std::move(std::get<photo_outcome>(admission));
        admission = photo_outcome(); // the photograph's bytes go before its memory is given back
        held.reset();
        store(index, std::move(outcome));
    }
}

void search_batch::store(std::size_t index, photo_outcome&& outcome)
{
    {
        std::lock_guard<std::mutex> guard(slots_lock);
        if (index >= handed_back) // not given up by take_ready
            slots[index - handed_back].outcome = std::move(outcome);
    }
    result_ready.notify_all();
}

bool search_batch::exhausted_locked() const
{
    return slots.empty() || (stopping && handed_back == started);
}

bool search_batch::exhausted()
{
    std::lock_guard<std::mutex> guard(slots_lock);
    return exhausted_locked();
}

std::size_t search_batch::waiting()
{
    std::lock_guard<std::mutex> guard(slots_lock);
    return slots.size();
}

std::optional<photo_outcome> search_batch::next(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> guard(slots_lock);
    const auto ready = [this] { return exhausted_locked() || slots.front().outcome.has_value(); };
    if (!result_ready.wait_for(guard, wait, ready) || exhausted_locked())
        return std::nullopt;
    std::optional<photo_outcome> outcome = std::move(slots.front().outcome);
    slots.pop_front();
    ++handed_back;
    return outcome;
}

void search_batch::stop_starting()
{
    {
        std::lock_guard<std::mutex> guard(slots_lock);
        stopping = true;
    }
    budget.cancel();
    photo_added.notify_all();
    result_ready.notify_all();
}

std::vector<std::pair<std::size_t, photo_outcome>> search_batch::take_ready()
{
    stop_starting(); // the slots go now, so no worker may take one
    std::lock_guard<std::mutex> guard(slots_lock);
    std::vector<std::pair<std::size_t, photo_outcome>> ready;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].outcome)
            ready.emplace_back(handed_back + i, std::move(*slots[i].outcome));
    handed_back += slots.size();
    slots.clear();
    return ready;
}
} // namespace facefinder

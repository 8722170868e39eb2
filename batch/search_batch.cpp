#include "batch/search_batch.h"

#include "platform/affinity.h"

namespace facefinder
{
// Each search runs on a team of engine_team_size threads, but its serial parts (decoding the
// photograph, enlarging it, merging) and the small pyramid levels leave cores idle, which a second
// search fills: on 2 cores, 2 jobs took 0.86 times as long as 1 over 200 small web photographs.
// One job per physical core (a core's second hardware thread adds little to filter loops).
// Memory is guarded by the budget, not by this.
unsigned default_jobs()
{
    return usable_cores();
}

search_batch::search_batch(const std::vector<std::string>& photos, const std::vector<std::string>& pictures,
                           const search_request& request, memory_budget& budget, unsigned jobs)
    : photos(photos), pictures(pictures), request(request), budget(budget), results(photos.size())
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

bool search_batch::commit_start(size_t index)
{
    std::lock_guard<std::mutex> guard(results_lock);
    if (stopping)
        return false;
    started = index + 1;
    return true;
}

void search_batch::work()
{
    for (;;)
    {
        size_t index = 0;
        std::variant<admitted_photograph, photo_outcome> admission = photo_outcome();
        std::optional<memory_hold> held;
        {
            std::lock_guard<std::mutex> guard(dispatch);
            if (next_photo == photos.size())
                return;
            index = next_photo;
            admission = admit_photograph(photos[index], request.scales, !pictures.empty(), budget.capacity());
            if (const auto* admitted = std::get_if<admitted_photograph>(&admission))
                if (!(held = budget.hold(admitted->bytes)))
                    return;
            if (!commit_start(index))
                return;
            ++next_photo;
        }
        photo_outcome outcome;
        if (const auto* admitted = std::get_if<admitted_photograph>(&admission))
            outcome = search_admitted(admitted->photo, request, pictures.empty() ? "" : pictures[index]);
        else
            outcome = std::move(std::get<photo_outcome>(admission));
        admission = photo_outcome(); // the photograph's bytes go before its memory is given back
        held.reset();
        store(index, std::move(outcome));
    }
}

void search_batch::store(size_t index, photo_outcome&& outcome)
{
    {
        std::lock_guard<std::mutex> guard(results_lock);
        results[index] = std::move(outcome);
    }
    result_ready.notify_all();
}

bool search_batch::exhausted_locked() const
{
    return handed_back == photos.size() || (stopping && handed_back == started);
}

bool search_batch::exhausted()
{
    std::lock_guard<std::mutex> guard(results_lock);
    return exhausted_locked();
}

std::optional<photo_outcome> search_batch::next(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> guard(results_lock);
    const auto ready = [this] { return exhausted_locked() || results[handed_back].has_value(); };
    if (!result_ready.wait_for(guard, wait, ready) || exhausted_locked())
        return std::nullopt;
    std::optional<photo_outcome> outcome = std::move(results[handed_back]);
    results[handed_back].reset();
    ++handed_back;
    return outcome;
}

size_t search_batch::position()
{
    std::lock_guard<std::mutex> guard(results_lock);
    return handed_back;
}

void search_batch::stop_starting()
{
    {
        std::lock_guard<std::mutex> guard(results_lock);
        stopping = true;
    }
    budget.cancel();
    result_ready.notify_all();
}

std::vector<std::pair<size_t, photo_outcome>> search_batch::take_ready()
{
    std::lock_guard<std::mutex> guard(results_lock);
    std::vector<std::pair<size_t, photo_outcome>> ready;
    for (size_t i = handed_back; i < results.size(); ++i)
        if (results[i])
        {
            ready.emplace_back(i, std::move(*results[i]));
            results[i].reset();
        }
    handed_back = results.size();
    return ready;
}
} // namespace facefinder

/*
 * Searches a list of photographs on several threads and hands the outcomes back in list order.
 * Workers take photographs one at a time under `dispatch`, reserve the memory each search needs,
 * search without a lock held, and store the outcome in the slot of its index. next() waits for the
 * slot at handed_back, so an early finisher stays there until its turn. results_lock guards the
 * slots, `started`, `stopping` and handed_back. After stop_starting, searches already started
 * still finish and can be collected.
 */
#include "tools/detect/search_batch.h"

#include "engine/photo_header.h"

namespace
{
std::string refusal_text(const photo_header& header, search_scales scales, std::uint64_t needed,
                         std::uint64_t allowed)
{
    const std::string advice = scales.find_very_small ? "leave out --very-small, or raise --max-memory"
                               : scales.find_small    ? "add --no-small, or raise --max-memory"
                                                      : "raise --max-memory";
    return too_large_text(header, scales, needed, allowed) + " (" + advice + ")";
}
} // namespace

// Each search runs on a team of engine_team_size threads, but its serial parts (decoding the
// photograph, enlarging it, merging) and the small pyramid levels leave cores idle, which a second
// search fills: on 2 processors, 2 jobs took 0.84 times as long as 1 over 200 small web photographs
// and 0.96 times over dlib's example photographs. Memory is guarded by the budget, not by this.
unsigned default_jobs()
{
    // hardware_concurrency may return 0 when the number is unknown, and 1 / 2 is also 0; both give
    // one job. 8 processors give 4.
    return std::max(1u, std::thread::hardware_concurrency() / 2);
}

search_batch::search_batch(const std::vector<std::string>& photos, const std::vector<std::string>& pictures,
                           const search_request& request, memory_budget& budget, unsigned jobs)
    : photos(photos), pictures(pictures), request(request), budget(budget), results(photos.size())
{
    // The slots are sized before the first worker starts and their number never changes, so a
    // worker can rely on its index. `pictures` is either empty or holds one entry per photograph.
    for (unsigned j = 0; j < jobs; ++j)
        workers.emplace_back([this] { work(); });
}

search_batch::~search_batch()
{
    // Has to precede the joins, or the workers would go through the rest of the list first.
    // Searches under way are waited for.
    stop_starting();
    for (std::thread& worker : workers)
        worker.join();
}

search_batch::admission search_batch::admit(const std::string& photo) const
{
    admission result;
    try
    {
        const photo_header header = read_photo_header(photo);
        const std::uint64_t needed = batch_search_bytes(header, request.scales, !pictures.empty());
        // A need above the whole capacity could never be met, however long the worker waited, so
        // it becomes a refusal. A smaller one is left to reserve().
        if (needed > budget.capacity())
            result.refusal =
                photo_outcome{false, {}, refusal_text(header, request.scales, needed, budget.capacity())};
        else
            result.held_bytes = needed;
    }
    catch (const std::exception& e)
    {
        result.refusal = photo_outcome{false, {}, e.what()};
    }
    return result;
}

bool search_batch::commit_start(size_t index)
{
    // `stopping` and `started` change under the same lock, so a photograph either counts as
    // started before the stop or never starts. exhausted_locked relies on this.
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
        admission admitted;
        {
            // Held during the reservation too, so photographs start in list order and a large one
            // is not overtaken by smaller ones. Releasing memory does not take this lock, so
            // running searches can still free what the next one needs.
            std::lock_guard<std::mutex> guard(dispatch);
            if (next_photo == photos.size())
                return;
            index = next_photo;
            admitted = admit(photos[index]);
            if (admitted.held_bytes > 0 && !budget.reserve(admitted.held_bytes))
                return;
            if (!commit_start(index))
            {
                // The reservation was made but no search will follow, so it is given back here.
                budget.release(admitted.held_bytes);
                return;
            }
            ++next_photo;
        }
        // A refused photograph gets its outcome without a search, but is stored like the others; a
        // gap in the slots would hold up next().
        photo_outcome outcome = admitted.refusal ? std::move(*admitted.refusal)
                                                 : search_photograph(photos[index], request,
                                                                     pictures.empty() ? "" : pictures[index]);
        budget.release(admitted.held_bytes);
        store(index, std::move(outcome));
    }
}

void search_batch::store(size_t index, photo_outcome&& outcome)
{
    {
        std::lock_guard<std::mutex> guard(results_lock);
        results[index] = std::move(outcome);
    }
    // Notified after the lock is released, so a woken waiter does not run straight into it.
    result_ready.notify_all();
}

bool search_batch::exhausted_locked() const
{
    // The caller must hold results_lock. After a stop the end is the last started photograph: with
    // 10 listed and 4 started, it is reached once 4 are handed back.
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
    // The test for the end comes first and keeps handed_back from indexing past the last slot.
    const auto ready = [this] { return exhausted_locked() || results[handed_back].has_value(); };
    // An empty return means either that the wait ran out or that nothing is left; exhausted()
    // tells the two apart.
    if (!result_ready.wait_for(guard, wait, ready) || exhausted_locked())
        return std::nullopt;
    std::optional<photo_outcome> outcome = std::move(results[handed_back]);
    // A moved-from optional still counts as holding a value, so the slot is emptied explicitly.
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
    // A worker may be inside budget.reserve() now, and the destructor's join cannot finish until
    // that call returns.
    budget.cancel();
    result_ready.notify_all();
}

// Collects finished outcomes without waiting for the gaps between them, each with its index. With
// handed_back at 3 and slots 3 and 5 filled, it returns those two and passes over 4. Moving
// handed_back to the end makes the batch exhausted, so next() gives nothing afterwards, and an
// outcome stored later is not handed out.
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

/*
 * Keeps one queue of items in the walk's order and hands them back from its front. read_walk fills
 * it: a photograph without a usable journal record goes to the batch and its entry keeps the
 * batch's index, while other entries are ready as queued. next and over refill the queue before
 * they look at it.
 */
#include "batch/photo_run.h"

#include <filesystem>

namespace facefinder
{
namespace
{
// Items the walk may run ahead of the one handed back next, besides the photographs searched:
// notes and photographs read back from the journal, which wait for a slow search before them.
constexpr std::size_t most_items_waiting = 4096;
} // namespace

photo_run::photo_run(photo_walk& walk, search_batch& batch, const run_journal* journal, std::string draw_dir,
                     std::size_t lookahead, bool copies)
    : walk(walk), batch(batch), journal(journal), draw_dir(std::move(draw_dir)), lookahead(lookahead),
      copies(copies)
{
}

void photo_run::read_walk()
{
    // With a slow photograph at the front, at most 4095 more items gather behind it before the
    // walk pauses.
    while (!walk_over && !stopping && batch.waiting() < lookahead && pending.size() < most_items_waiting)
    {
        std::optional<discovery_step> step = walk.next();
        if (!step)
        {
            walk_over = true;
            return;
        }
        pending_item waiting{{std::move(*step), {}, std::nullopt, false}, std::nullopt};
        run_item& item = waiting.item;
        if (const auto* photo = std::get_if<found_photograph>(&item.step))
        {
            ++found;
            item.stamp = stamp_of(photo->path);
            // Named for every photograph, recorded or not, so that a resumed run names alike.
            photo_pictures made;
            // Each name given out stays taken: of two photographs called a.jpg the second gets
            // a-2.jpg, and would get a.jpg if the first were skipped as recorded.
            if (!draw_dir.empty())
                made.boxes = (std::filesystem::path(draw_dir) / pictures.name_for(photo->path)).string();
            if (copies)
                made.copy = copy_names.name_for(photo->path);
            std::optional<photo_outcome> recorded =
                journal ? journal->recorded(photo->path, item.stamp) : std::nullopt;
            if (recorded)
            {
                item.outcome = std::move(*recorded);
                item.from_journal = true;
            }
            else
                waiting.batch_index = batch.add(photo->path, std::move(made));
        }
        pending.push_back(std::move(waiting));
    }
}

photo_run::pending_item photo_run::take_front()
{
    pending_item front = std::move(pending.front());
    pending.pop_front();
    return front;
}

std::optional<run_item> photo_run::next(std::chrono::milliseconds wait)
{
    read_walk();
    if (pending.empty())
        return std::nullopt;
    if (!pending.front().batch_index)
        return take_front().item;
    // The front is the earliest photograph added and not yet handed back, so this relies on the
    // batch giving outcomes in the order of adding. Without an outcome the front stays queued for
    // a later call.
    std::optional<photo_outcome> outcome = batch.next(wait);
    if (!outcome)
        return std::nullopt;
    run_item item = take_front().item;
    item.outcome = std::move(*outcome);
    return item;
}

bool photo_run::over()
{
    read_walk();
    if (pending.empty())
        return walk_over || stopping;
    // A note or journal record at the front can still be handed back, whatever the batch's state.
    return pending.front().batch_index && batch.exhausted();
}

void photo_run::stop_starting()
{
    stopping = true;
    batch.stop_starting();
}

std::vector<run_item> photo_run::take_ready()
{
    stopping = true;
    std::vector<std::pair<std::size_t, photo_outcome>> searched = batch.take_ready();
    auto next_searched = searched.begin();
    std::vector<run_item> ready;
    for (pending_item& waiting : pending)
    {
        if (waiting.batch_index)
        {
            // Both lists are walked once, which needs ascending indexes: with 0, 1, a note and 2
            // queued and only 0 and 2 searched, the result is 0, the note, 2.
            while (next_searched != searched.end() && next_searched->first < *waiting.batch_index)
                ++next_searched;
            if (next_searched == searched.end() || next_searched->first != *waiting.batch_index)
                continue;
            waiting.item.outcome = std::move(next_searched->second);
        }
        ready.push_back(std::move(waiting.item));
    }
    pending.clear();
    return ready;
}
} // namespace facefinder

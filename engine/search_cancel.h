#pragma once
// Stopping a search from another thread (the window's Esc, or its closing): the search looks at the
// request between detector groups and between the levels of each group's pyramid, and leaves by
// throwing search_cancelled, so that nothing it found so far comes out.
//
// THREAD SAFETY: request() and requested() may be called from any thread at any time; reset()
// only while no search that was given this object runs. The reads are relaxed: a request is seen
// at the next check after it is made (a level later at most), and costs the search one load of a
// flag per level.

#include <atomic>
#include <stdexcept>

namespace facefinder
{
class search_cancel
{
public:
    void request() noexcept { asked.store(true, std::memory_order_relaxed); }
    bool requested() const noexcept { return asked.load(std::memory_order_relaxed); }
    void reset() noexcept { asked.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> asked{false};
};

// What a cancelled search throws.
class search_cancelled : public std::runtime_error
{
public:
    search_cancelled() : std::runtime_error("the search was cancelled") {}
};

// Throws search_cancelled when `cancel` is given and has been requested.
inline void stop_if_cancelled(const search_cancel* cancel)
{
    if (cancel && cancel->requested())
        throw search_cancelled();
}
} // namespace facefinder

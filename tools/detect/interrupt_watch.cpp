/*
 * Counts Ctrl-C in one process-wide atomic, which requested() translates into a stop_request when
 * the delivery loop asks.
 */
#include "tools/detect/interrupt_watch.h"

#include <atomic>
#include <csignal>

namespace facefinder
{
namespace
{
// Written by the signal handler, so a lock-free atomic and nothing else.
std::atomic<int> interrupts{0};
constexpr int interrupts_to_stop_now = 2;

extern "C" void on_interrupt(int)
{
    interrupts.fetch_add(1);
}
extern "C" void on_terminate(int)
{
    // Jumps straight to the limit, so one SIGTERM equals two Ctrl-C.
    interrupts.store(interrupts_to_stop_now);
}
} // namespace

interrupt_watch::interrupt_watch()
{
    static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
    // Cleared before the handlers go in: an earlier watch's count is forgotten, and no signal
    // caught by this one is wiped out.
    interrupts.store(0);
    previous_interrupt = std::signal(SIGINT, on_interrupt);
    previous_terminate = std::signal(SIGTERM, on_terminate);
}

interrupt_watch::~interrupt_watch()
{
    std::signal(SIGINT, previous_interrupt);
    std::signal(SIGTERM, previous_terminate);
}

stop_request interrupt_watch::requested() const
{
    const int count = interrupts.load();
    // A third signal takes the count past the limit, hence >=.
    if (count >= interrupts_to_stop_now)
        return stop_request::now;
    return count == 1 ? stop_request::after_current : stop_request::none;
}
} // namespace facefinder

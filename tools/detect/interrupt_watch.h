#pragma once

namespace facefinder
{
// Ctrl-C while a batch runs: the first asks to stop after the photographs being searched, the
// second (or a termination request) to stop at once.

enum class stop_request
{
    none,
    after_current,
    now
};

// Catches SIGINT and SIGTERM while it lives; the handlers in place before are put back after.
//   requires: one at a time in the process.
class interrupt_watch
{
public:
    interrupt_watch();
    ~interrupt_watch();
    interrupt_watch(const interrupt_watch&) = delete;
    interrupt_watch& operator=(const interrupt_watch&) = delete;

    stop_request requested() const;

private:
    void (*previous_interrupt)(int);
    void (*previous_terminate)(int);
};
} // namespace facefinder

#pragma once
// Memory for searches running side by side: each photograph's search holds an estimate of its
// peak before its photograph is decoded, so searching several photographs at once cannot take
// more than the machine has, and a search that could never fit is refused instead of being killed.
//
// THREAD SAFETY: a memory_budget may be used from any number of threads at once. Waiting holds are
// not queued: a caller that needs first-come-first-served order (so that a large search is not
// overtaken) asks from one thread at a time.
// LIFETIME: a budget must outlive every hold taken from it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace facefinder
{
class memory_budget;

// Bytes held from a budget; given back when the hold is destroyed (or moved from and reset).
class memory_hold
{
public:
    memory_hold() = default;
    memory_hold(memory_hold&& other) noexcept;
    memory_hold& operator=(memory_hold&& other) noexcept;
    memory_hold(const memory_hold&) = delete;
    memory_hold& operator=(const memory_hold&) = delete;
    ~memory_hold();

    std::uint64_t bytes() const { return held_bytes; }

private:
    friend class memory_budget;
    memory_hold(memory_budget& budget, std::uint64_t bytes) : budget(&budget), held_bytes(bytes) {}
    void give_back();

    memory_budget* budget = nullptr;
    std::uint64_t held_bytes = 0;
};

class memory_budget
{
public:
    explicit memory_budget(std::uint64_t capacity_bytes) : capacity_bytes(capacity_bytes) {}
    memory_budget(const memory_budget&) = delete;
    memory_budget& operator=(const memory_budget&) = delete;

    std::uint64_t capacity() const { return capacity_bytes; }

    // Waits until `bytes` fit beside the bytes held by others, then holds them.
    //   requires: bytes <= capacity() (std::invalid_argument otherwise: it could never fit)
    //   ensures:  a hold of `bytes`; nullopt, holding nothing, once cancel() has been called.
    std::optional<memory_hold> hold(std::uint64_t bytes);

    // Wakes every waiting hold with nullopt, and makes later ones return nullopt at once.
    void cancel();

    // The bytes held now, and the holds waiting for memory now: what a run (or a test) can watch
    // while searches take and give back memory.
    std::uint64_t held();
    std::size_t holds_waiting();

private:
    friend class memory_hold;
    void release(std::uint64_t bytes);

    const std::uint64_t capacity_bytes;
    std::uint64_t held_bytes = 0;
    std::size_t waiting_holds = 0;
    bool cancelled = false;
    std::mutex lock;
    std::condition_variable changed;
};
} // namespace facefinder

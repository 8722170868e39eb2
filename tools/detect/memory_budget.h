#pragma once
// Memory for searches running side by side: each photograph's search holds an estimate of its
// peak before its photograph is decoded, so --jobs cannot multiply large searches past what the
// machine has, and a search that could never fit is refused instead of being killed.

#include "engine/search_memory.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// search_bytes, or with `draw` the bytes of drawing the photograph's picture when they are more.
std::uint64_t batch_search_bytes(const photo_header& header, search_scales scales, bool draw);

// Shared by the searches of one run. Waiting reservations are not queued: a caller that needs
// first-come-first-served order (so a large search is not overtaken) asks from one thread at a time.
class memory_budget
{
public:
    explicit memory_budget(std::uint64_t capacity_bytes) : capacity_bytes(capacity_bytes) {}

    std::uint64_t capacity() const { return capacity_bytes; }

    // Waits until `bytes` fit beside the bytes held by others, then holds them.
    //   requires: bytes <= capacity() (std::invalid_argument otherwise: it could never fit)
    //   ensures:  true and the bytes are held (give them back with release); false, holding
    //             nothing, once cancel() has been called.
    bool reserve(std::uint64_t bytes);

    void release(std::uint64_t bytes);

    // Wakes every waiting reserve with false, and makes later ones return false at once.
    void cancel();

private:
    const std::uint64_t capacity_bytes;
    std::uint64_t held_bytes = 0;
    bool cancelled = false;
    std::mutex lock;
    std::condition_variable changed;
};

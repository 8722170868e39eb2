#include "batch/memory_budget.h"

#include <stdexcept>
#include <utility>

namespace facefinder
{
memory_hold::memory_hold(memory_hold&& other) noexcept
    : budget(std::exchange(other.budget, nullptr)), held_bytes(std::exchange(other.held_bytes, 0))
{
}

memory_hold& memory_hold::operator=(memory_hold&& other) noexcept
{
    if (this != &other)
    {
        // The bytes held so far go back first; overwriting them would leave the budget counting
        // them for good.
        give_back();
        budget = std::exchange(other.budget, nullptr);
        held_bytes = std::exchange(other.held_bytes, 0);
    }
    return *this;
}

memory_hold::~memory_hold()
{
    give_back();
}

void memory_hold::give_back()
{
    if (budget)
        budget->release(held_bytes);
    budget = nullptr;
    held_bytes = 0;
}

std::optional<memory_hold> memory_budget::hold(std::uint64_t bytes)
{
    if (bytes > capacity_bytes)
        throw std::invalid_argument("a hold larger than the whole memory budget");
    std::unique_lock<std::mutex> guard(lock);
    ++waiting_holds;
    changed.wait(guard, [&] { return cancelled || held_bytes + bytes <= capacity_bytes; });
    --waiting_holds;
    if (cancelled)
        return std::nullopt;
    held_bytes += bytes;
    return memory_hold(*this, bytes);
}

void memory_budget::release(std::uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        held_bytes -= bytes;
    }
    // Waiters want different amounts, so all are woken to test their own.
    changed.notify_all();
}

std::uint64_t memory_budget::held()
{
    std::lock_guard<std::mutex> guard(lock);
    return held_bytes;
}

std::size_t memory_budget::holds_waiting()
{
    std::lock_guard<std::mutex> guard(lock);
    return waiting_holds;
}

void memory_budget::cancel()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        cancelled = true;
    }
    changed.notify_all();
}
} // namespace facefinder

#pragma once
// Values taken one after another from a fuzz input. Past the end every value is zero and every
// string empty, so a target reads whatever shape it needs from any input and a short input simply
// gives a small case.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace facefinder
{
class fuzz_bytes
{
public:
    fuzz_bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T> T take()
    {
        static_assert(std::is_trivially_copyable<T>::value, "raw bytes only");
        T value{};
        const std::size_t n = sizeof(T) < left() ? sizeof(T) : left();
        std::memcpy(&value, data_ + used_, n);
        used_ += n;
        return value;
    }

    // Up to `max_length` bytes, the length taken first.
    std::string take_string(std::size_t max_length)
    {
        std::size_t n = take<std::uint8_t>() % (max_length + 1);
        if (n > left())
            n = left();
        std::string text(reinterpret_cast<const char*>(data_ + used_), n);
        used_ += n;
        return text;
    }

    bool empty() const { return left() == 0; }

private:
    std::size_t left() const { return size_ - used_; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};
} // namespace facefinder

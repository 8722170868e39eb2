#pragma once
// The bytes of a photograph read as its structure asks for them, for the header readers that walk
// a structure by hand (JPEG's markers, PNG's image header, BMP's info header).
//
// THREAD SAFETY: a reader belongs to one thread; the bytes it reads must outlive it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace facefinder
{
// Reaching the end of the bytes while the structure still expects some.
struct end_of_file
{
};

class byte_reader
{
public:
    byte_reader(const unsigned char* data, std::size_t size) : data(data), size(size) {}

    //   throws: end_of_file when no byte is left.
    unsigned byte()
    {
        if (pos == size)
            throw end_of_file{};
        return data[pos++];
    }

    unsigned big_endian(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | byte();
        return value;
    }

    std::uint32_t little_endian(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return value;
    }

    // Up to `count` bytes, fewer at the end of the data.
    std::string some(std::size_t count)
    {
        const std::size_t taken = std::min(count, size - pos);
        std::string bytes(reinterpret_cast<const char*>(data + pos), taken);
        pos += taken;
        return bytes;
    }

    //   throws: end_of_file when fewer than `count` bytes are left.
    std::string exactly(std::size_t count)
    {
        if (count > size - pos)
            throw end_of_file{};
        return some(count);
    }

    //   throws: end_of_file when fewer than `count` bytes are left.
    void skip(unsigned long count)
    {
        if (count > size - pos)
            throw end_of_file{};
        pos += count;
    }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
};
} // namespace facefinder

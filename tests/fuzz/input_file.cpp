/*
 * Keeps one temporary file for the object's lifetime and rewrites it for each input, so its path
 * stays the same.
 */
#include "tests/fuzz/input_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace facefinder
{
input_file::input_file()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "facefinder-fuzz-XXXXXX").string();
    // Creates the file and puts its real name into pattern.
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file in " + pattern);
    std::fclose(fdopen(fd, "wb"));
    path_ = pattern;
}

input_file::~input_file()
{
    std::remove(path_.c_str());
}

void input_file::hold(const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // Closing flushes the buffer, so a write that fails only then is still seen by the test below.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write the fuzz input to " + path_);
}
} // namespace facefinder

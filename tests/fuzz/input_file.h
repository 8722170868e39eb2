#pragma once
// One fuzz input as a file, for code that reads from a path as the programs do.

#include <cstddef>
#include <cstdint>
#include <string>

namespace facefinder
{
class input_file
{
public:
    // A new empty file under the system's temporary folder, removed when the object goes.
    input_file();
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // Replaces the file's contents with the given bytes.
    //   throws: std::runtime_error when they cannot be written whole.
    void hold(const std::uint8_t* data, std::size_t size);

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
} // namespace facefinder

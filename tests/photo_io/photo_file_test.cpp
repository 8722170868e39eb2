// A photograph file as it is taken from the disk: only regular files are read, never in a way
// that could wait, and no further than the pixels their header declares can need. The giants are
// sparse files: they cost the disk nothing, and only a reader that reads them whole pays for them.

#include "photo_io/photograph.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace facefinder;
namespace fs = std::filesystem;

namespace
{
constexpr std::uintmax_t three_gigabytes = std::uintmax_t{3} << 30;

// `start` followed by zeros up to `size` bytes, which take no room on the disk.
std::string sparse_file(const std::string& path, const std::string& start, std::uintmax_t size)
{
    write_bytes(path, start);
    fs::resize_file(path, size);
    return path;
}

std::string big_endian(unsigned value, int count)
{
    std::string bytes;
    for (int i = count - 1; i >= 0; --i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The start of a baseline JPEG of `width` x `height` pixels: its frame header, no more.
std::string jpeg_frame_header(unsigned width, unsigned height)
{
    return std::string("\xFF\xD8\xFF\xC0", 4) + big_endian(17, 2) + '\x08' + big_endian(height, 2) +
           big_endian(width, 2) + std::string("\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01", 10);
}

// A little-endian TIFF whose first directory, of a `side` x `side` page, lies at `directory_at`
// (where libtiff writes it: after the pixels).
std::string tiff_directory_far_away(const std::string& path, std::uint32_t side, std::uint32_t directory_at)
{
    const auto little_endian = [](std::uint32_t value, int count)
    {
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    const std::string entry_width =
        little_endian(256, 2) + little_endian(3, 2) + little_endian(1, 4) + little_endian(side, 4);
    const std::string entry_height =
        little_endian(257, 2) + little_endian(3, 2) + little_endian(1, 4) + little_endian(side, 4);
    sparse_file(path, std::string("II*\0", 4) + little_endian(directory_at, 4), directory_at);
    const std::string directory = little_endian(2, 2) + entry_width + entry_height + little_endian(0, 4);
    std::FILE* file = std::fopen(path.c_str(), "ab");
    std::fwrite(directory.data(), 1, directory.size(), file);
    std::fclose(file);
    return path;
}

// A UNIX socket bound at `path`, left there when its descriptor is closed.
std::string make_socket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(s);
    return path;
}

struct file_case
{
    const char* what;
    std::string path;
    const char* error; // a part of the refusal
};

TEST(photo_file, only_regular_files_are_read_and_none_further_than_its_pixels_need)
{
    temp_folder scratch;
    const std::string fifo = scratch.file("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", scratch.file("zero.jpg"));
    fs::create_directory(scratch.file("folder.jpg"));
    const std::string socket = make_socket(scratch.file("socket.jpg"));
    const std::string photo = read_bytes(std::string(FF_DLIB_FACES) + "/2008_002470.jpg");

    const std::vector<file_case> cases = {
        {"a FIFO named like a photograph", fifo, "not a regular file: a FIFO"},
        {"a link to /dev/zero", scratch.file("zero.jpg"), "not a regular file: a character device"},
        {"a folder named like a photograph", scratch.file("folder.jpg"), "not a regular file: a folder"},
        {"a socket named like a photograph, which cannot be opened", socket, "not a regular file: a socket"},
        {"3 GB that start like a JPEG",
         sparse_file(scratch.file("marker.jpg"), "\xFF\xD8\xFF", three_gigabytes),
         "too large to read without its size: 3072.0 MB, and its first 16.0 MB declare no size for its "
         "pixels"},
        {"a photograph with 3 GB of zeros after it",
         sparse_file(scratch.file("giant.jpg"), photo, three_gigabytes),
         "too large for its pixels: 3072.0 MB, where the 500 x 332 pixels its header declares need at most "
         "69.1 MB"},
        {"a 16 x 16 TIFF whose directory lies after 100 MB",
         tiff_directory_far_away(scratch.file("far.tif"), 16, 100 << 20),
         "too large for its pixels: 100.0 MB, where the 16 x 16 pixels its header declares need at most 64.0 "
         "MB"},
        {"a 3000 x 3000 TIFF whose directory lies after 100 MB, read to its directory",
         tiff_directory_far_away(scratch.file("large.tif"), 3000, 100 << 20), "damaged TIFF"},
        {"100 MB that an 8000 x 6000 JPEG could need, read to its end",
         sparse_file(scratch.file("large.jpg"), jpeg_frame_header(8000, 6000), 100 << 20), "truncated JPEG"},
    };
    for (const file_case& c : cases)
    {
        try
        {
            photograph{c.path};
            ADD_FAILURE() << c.what << ": read";
        }
        catch (const photo_error& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
        }
    }
}
} // namespace

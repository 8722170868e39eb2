// One entry of a folder from outside, as `facefind detect FOLDER` meets it: the input's first byte
// chooses the kind of entry, the next three how it is named and laid out, the rest are its bytes.
// The target makes the entry in a scratch folder, walks the folder and searches what the walk
// finds as a run does (one job, a budget of little more than a search's fixed cost), and checks:
//   - the run ends (a FIFO, a device or a socket opened in a way that can block would hang it:
//     libFuzzer's -timeout and the replay's test timeout report that);
//   - a FIFO, a link to a device, a socket and a sub-folder of a search that is not recursive are
//     passed over as what they are, and the photograph beside them is still searched; named on
//     their own, the first three are refused as no regular file;
//   - a regular file (or a link to one) is found when it is named or starts like a photograph,
//     and every photograph found is searched or refused with its reason;
//   - nothing is read from the entry that the rules do not allow: at most each regular file once
//     (and its first bytes when the walk sniffs it), only its first bytes when it is refused for
//     its size, and a file searched is no larger than its header's pixels can need.
//
// Input layout:
//   byte 0      kind: 0 regular file, 1 FIFO, 2 link to a regular file, 3 link to /dev/zero,
//               4 link to /dev/null, 5 folder named like a photograph holding the bytes as a file,
//               6 sparse file, 7 socket (other values: modulo 8)
//   byte 1      bit 0: the walk is recursive; bit 1: the entry is named like a photograph
//               ("entry.jpg", else "entry.bin"); bit 2: a sparse file's bytes are written at its
//               end (else at its start); bit 3: the run is given the entry itself, not its folder
//               (`facefind detect folder/entry.jpg`), and must refuse what is no regular file
//   bytes 2-3   a sparse file's size in units of 2 KB (little-endian; up to 128 MB, past the
//               64 MB any photograph may hold besides its pixels); at least its bytes
//   the rest    the bytes of the regular file, of the file in the folder, of the link's target,
//               or of the photograph placed beside a FIFO, a device link or a socket

#include "batch/photo_run.h"
#include "photo_io/photo_file.h"
#include "photo_io/photograph.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace facefinder;
namespace fs = std::filesystem;

namespace
{
enum class entry_kind
{
    regular,
    fifo,
    link_to_regular,
    link_to_zero,
    link_to_null,
    folder,
    sparse,
    socket,
};
constexpr unsigned entry_kinds = 8;
constexpr std::uint64_t sparse_size_unit_bytes = 2048;

// A search's fixed cost (bank, stacks, program) and room for about 22,000 pixels at x1: small
// photographs are searched, larger ones refused, and a search takes milliseconds.
constexpr std::uint64_t budget_bytes = (64ull << 20) + (256ull << 10);

// What read_photo_file reads of a large file before it judges it (photo_file.cpp), and room for
// a TIFF's first directory (65,535 entries of 12 bytes) read where it lies.
constexpr std::uint64_t judged_head_bytes = (16ull << 20) + 1;
constexpr std::uint64_t tiff_directory_bytes = 2 + 65535 * 12;
// Reads besides the entries' own: the walk's sniffing of each file and /proc/self/io itself.
constexpr std::uint64_t other_read_bytes = 64 << 10;

// One scratch folder for the process, emptied before each input and removed at exit.
const std::string& scratch_folder()
{
    static const struct folder
    {
        std::string path =
            (fs::temp_directory_path() / ("facefinder-fuzz-entry-" + std::to_string(::getpid()))).string();
        folder() { fs::create_directories(path); }
        ~folder()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } scratch;
    return scratch.path;
}

void empty_folder(const std::string& folder)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fuzz_check(static_cast<bool>(out), "the scratch file is written");
}

// A file of `size` bytes, holes but for `bytes` at its start or its end.
void write_sparse_file(const std::string& path, const std::string& bytes, std::uint64_t size, bool at_end)
{
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    fuzz_check(file >= 0 && ::ftruncate(file, static_cast<off_t>(size)) == 0, "the sparse file is made");
    const off_t at = at_end ? static_cast<off_t>(size - bytes.size()) : 0;
    fuzz_check(::pwrite(file, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size()),
               "the sparse file's bytes are written");
    ::close(file);
}

void make_socket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    fuzz_check(path.size() < sizeof address.sun_path, "the socket's path fits");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fuzz_check(s >= 0 && ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
               "the socket is made");
    ::close(s);
}

// Bytes this process has read so far, by every thread and from every file (the kernel's count).
std::uint64_t bytes_read_so_far()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    fuzz_check(false, "/proc/self/io gives rchar");
    return 0;
}

const detector_bank& bank()
{
    static const detector_bank loaded(FF_MODELS_DIR, {false, false});
    return loaded;
}

bool is_photograph_named(const std::string& path)
{
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0;
}

// The refusals read_photo_file gives after reading only a large file's first bytes.
bool refused_for_size(const photo_outcome& outcome)
{
    return outcome.failure == photo_failure::unreadable &&
           (outcome.detail.rfind("too large for its pixels", 0) == 0 ||
            outcome.detail.rfind("too large to read without its size", 0) == 0 ||
            outcome.detail == not_a_photograph);
}

void check_photograph(const std::string& path, const photo_outcome& outcome, std::uint64_t size)
{
    fuzz_check(outcome.searched ||
                   (outcome.failure == photo_failure::unreadable && !outcome.detail.empty()) ||
                   (outcome.failure == photo_failure::too_large && outcome.refusal) ||
                   outcome.failure == photo_failure::out_of_memory,
               "a photograph found is searched or refused with its reason");
    if (!outcome.searched || size < judged_head_bytes)
        return;
    std::vector<unsigned char> bytes(size);
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    const photograph photo(path, bytes);
    fuzz_check(size <= most_photo_file_bytes(photo.header()),
               "a large file searched is within its pixels' bound");
}
} // namespace

// The search's OpenMP teams wait by sleeping, not spinning: a spinning team took most of an input's
// time, and with several targets fuzzed side by side made inputs twenty times slower.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("OMP_WAIT_POLICY", "passive", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_bytes input(data, size);
    const auto kind = static_cast<entry_kind>(input.take<std::uint8_t>() % entry_kinds);
    const auto flags = input.take<std::uint8_t>();
    const std::uint64_t sparse_units = input.take<std::uint16_t>();
    const std::string bytes = size > 4 ? std::string(reinterpret_cast<const char*>(data) + 4, size - 4) : "";
    const bool recursive = flags & 1, photograph_named = flags & 2, sparse_at_end = flags & 4,
               entry_given = flags & 8;

    const std::string& folder = scratch_folder();
    empty_folder(folder);
    const std::string entry = folder + (photograph_named ? "/entry.jpg" : "/entry.bin");
    // The photograph a run must still search after an entry that is no photograph.
    const std::string beside = folder + "/photograph.jpg";
    // Where a link points and a folder's file; a hidden name, which the walk passes over.
    const std::string held = folder + "/.held";
    std::uint64_t file_size = bytes.size();
    std::string file; // the regular file the walk is to find
    std::optional<passed_over::reason> passed;
    switch (kind)
    {
    case entry_kind::regular:
        write_file(file = entry, bytes);
        break;
    case entry_kind::link_to_regular:
        write_file(held, bytes);
        fs::create_symlink(held, file = entry);
        break;
    case entry_kind::sparse:
        file_size = std::max<std::uint64_t>(sparse_units * sparse_size_unit_bytes, bytes.size());
        write_sparse_file(file = entry, bytes, file_size, sparse_at_end);
        break;
    case entry_kind::folder:
        fs::create_directory(entry);
        write_file(entry + "/inner.jpg", bytes);
        if (recursive || entry_given)
            file = entry + "/inner.jpg";
        else
            passed = passed_over::reason::sub_folder;
        break;
    case entry_kind::fifo:
        fuzz_check(::mkfifo(entry.c_str(), 0600) == 0, "the FIFO is made");
        passed = passed_over::reason::fifo;
        break;
    case entry_kind::link_to_zero:
    case entry_kind::link_to_null:
        fs::create_symlink(kind == entry_kind::link_to_zero ? "/dev/zero" : "/dev/null", entry);
        passed = passed_over::reason::device;
        break;
    case entry_kind::socket:
        make_socket(entry);
        passed = passed_over::reason::socket;
        break;
    }
    // A FIFO, device or socket given to the run itself is taken for a photograph, and refused.
    const bool refused_entry = entry_given && passed;
    if (file.empty())
        write_file(file = beside, bytes);
    const bool file_walked = !refused_entry;
    const bool file_found = file_walked && (entry_given || sniff_photo_file(file) != photo_format::none ||
                                            is_photograph_named(file));

    search_request request;
    request.bank = &bank();
    request.scales = request.bank->scales();
    memory_budget budget(budget_bytes);
    const std::uint64_t read_before = bytes_read_so_far();
    std::vector<run_item> items;
    {
        photo_walk walk({entry_given ? entry : folder}, recursive, {});
        search_batch batch(request, budget, 1);
        photo_run run(walk, batch, nullptr, "", 1);
        while (!run.over())
            if (std::optional<run_item> item = run.next(std::chrono::milliseconds(100)))
                items.push_back(std::move(*item));
    }
    const std::uint64_t read = bytes_read_so_far() - read_before;

    std::size_t photographs = 0, passed_entries = 0;
    for (const run_item& item : items)
    {
        if (const auto* photo = std::get_if<found_photograph>(&item.step); photo && refused_entry)
        {
            fuzz_check(photo->path == entry && item.outcome.failure == photo_failure::unreadable &&
                           item.outcome.detail.rfind("not a regular file: ", 0) == 0,
                       "an entry that is no regular file, given to the run, is refused as what it is");
            ++photographs;
        }
        else if (photo)
        {
            fuzz_check(photo->path == file, "only the regular file is taken for a photograph");
            check_photograph(file, item.outcome, file_size);
            fuzz_check(!refused_for_size(item.outcome) || file_size < judged_head_bytes ||
                           read <= judged_head_bytes + tiff_directory_bytes + other_read_bytes,
                       "a large file refused for its size is read only as far as its first bytes");
            ++photographs;
        }
        else if (const auto* over = std::get_if<passed_over>(&item.step))
        {
            if (over->path == file)
                fuzz_check(
                    over->why == passed_over::reason::not_a_photograph && !file_found,
                    "a regular file is passed over only when it is not named or made like a photograph");
            else
                fuzz_check(over->path == entry && passed && !entry_given && over->why == *passed,
                           "an entry that is no regular file is passed over as what it is");
            ++passed_entries;
        }
        else
        {
            fuzz_check(false, "the scratch folder is listed");
        }
    }
    fuzz_check(photographs == (refused_entry || file_found ? 1u : 0u),
               "the regular file is found when it looks like a photograph");
    fuzz_check(passed_entries == (passed && !entry_given ? 1u : 0u) + (file_walked && !file_found ? 1u : 0u),
               "every entry is in the run");
    fuzz_check(read <= file_size + other_read_bytes,
               "a file is read at most once, and no other entry at all");
    return 0;
}

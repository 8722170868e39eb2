#include "engine/detector_file.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace facefinder
{
namespace
{
// Far above any face detector (dlib's built-in one, five filters of 10x10 cells, is 0.3 MB once
// written out), far below memory trouble.
constexpr std::streamoff max_file_bytes = 64 << 20;
// The configuration values a face detector can sensibly have; outside them dlib would divide by
// zero or make filters from sizes no file of this size can hold.
constexpr unsigned long max_cell_size = 64;
constexpr unsigned long max_padding_cells = 16;
constexpr unsigned long max_window_pixels = 4096;
constexpr unsigned long max_pyramid_levels = 1000;
constexpr unsigned long max_sub_detectors = 1024;

class file_reason
{
public:
    file_reason(const std::string& name) : name(name) {}
    [[noreturn]] void fail(const std::string& reason) const
    {
        throw detector_file_error(name + " is not a face detector file: " + reason);
    }
    void require(bool condition, const std::string& reason) const
    {
        if (!condition)
            fail(reason);
    }

private:
    const std::string& name;
};

template <typename T> T read_value(std::istream& in)
{
    T value{};
    dlib::deserialize(value, in);
    return value;
}

// dlib writes a matrix's size as two negated numbers (an older format wrote them swapped and
// positive); either way, their magnitudes.
std::pair<long, long> read_matrix_size(std::istream& in)
{
    long rows = read_value<long>(in);
    long columns = read_value<long>(in);
    if (rows < 0 || columns < 0)
        return {-rows, -columns};
    return {columns, rows};
}

// Checks the scanner's configuration as written, before dlib reads it: its feature cache must be
// empty (an object_detector always writes it so) and its sizes within reason.
void check_scanner(std::istream& in, const file_reason& file)
{
    file.require(read_value<int>(in) == 1, "its scanner is of an unknown version");
    const auto cached_capacity = read_value<std::size_t>(in);
    const auto cached_levels = read_value<std::size_t>(in);
    file.require(cached_capacity == 0 && cached_levels == 0, "its scanner carries image data");
    const auto cell_size = read_value<unsigned long>(in);
    const auto padding = read_value<unsigned long>(in);
    const auto window_width = read_value<unsigned long>(in);
    const auto window_height = read_value<unsigned long>(in);
    const auto levels = read_value<unsigned long>(in);
    (void)read_value<unsigned long>(in); // smallest pyramid layer: any width or height will do
    (void)read_value<unsigned long>(in);
    const auto nuclear_norm = read_value<double>(in);
    file.require(cell_size >= 1 && cell_size <= max_cell_size, "its cell size is out of range");
    file.require(padding <= max_padding_cells, "its padding is out of range");
    file.require(window_width >= cell_size && window_height >= cell_size &&
                     window_width <= max_window_pixels && window_height <= max_window_pixels,
                 "its detection window is out of range");
    file.require(levels >= 1 && levels <= max_pyramid_levels, "its pyramid depth is out of range");
    file.require(std::isfinite(nuclear_norm), "its training settings are damaged");
}

void check_overlap_tester(std::istream& in, const file_reason& file)
{
    for (int i = 0; i < 2; ++i)
    {
        const auto fraction = read_value<double>(in);
        file.require(fraction >= 0 && fraction <= 1, "its overlap thresholds are out of range");
    }
}

// One weight vector: one weight per feature of the scanner's window, then the threshold.
void check_weights(std::istream& in, long dimensions, const file_reason& file)
{
    const auto [rows, columns] = read_matrix_size(in);
    file.require(rows == dimensions + 1 && columns == 1, "a filter does not fit its detection window");
    for (long i = 0; i < rows; ++i)
        file.require(std::isfinite(read_value<double>(in)), "a filter holds a value that is not a number");
}

void check_detector(const std::string& bytes, const file_reason& file)
{
    std::istringstream in(bytes);
    const int version = read_value<int>(in);
    file.require(version == 1 || version == 2, "it is not an object detector, or one of an unknown version");

    const std::streampos scanner_at = in.tellg();
    check_scanner(in, file);
    // Sound sizes: dlib may now read the scanner, and says itself whether the number of
    // dimensions it stores is the one the configuration gives.
    in.seekg(scanner_at);
    detector::image_scanner_type scanner;
    dlib::deserialize(scanner, in);
    const long dimensions = static_cast<long>(scanner.get_num_dimensions());

    if (version == 1)
    {
        check_weights(in, dimensions, file);
        check_overlap_tester(in, file);
        return;
    }
    check_overlap_tester(in, file);
    const auto sub_detectors = read_value<unsigned long>(in);
    file.require(sub_detectors >= 1 && sub_detectors <= max_sub_detectors,
                 "its number of filters is out of range");
    for (unsigned long i = 0; i < sub_detectors; ++i)
        check_weights(in, dimensions, file);
}
} // namespace

detector detector_from_bytes(const std::string& bytes, const std::string& name)
{
    const file_reason file(name);
    file.require(!bytes.empty(), "it is empty");
    detector result;
    try
    {
        check_detector(bytes, file);
        std::istringstream in(bytes);
        dlib::deserialize(result, in);
    }
    catch (const detector_file_error&)
    {
        throw;
    }
    catch (const dlib::serialization_error& e)
    {
        // dlib's reader runs out of bytes, or finds bytes that are no number of its format.
        const std::string detail = e.info.substr(0, e.info.find('\n'));
        file.fail("it is cut short or damaged (" + detail + ")");
    }
    return result;
}

detector read_detector_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw dlib::serialization_error("Unable to open " + path + " for reading.");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    const file_reason file(path);
    file.require(size >= 0, "it cannot be read");
    file.require(size <= max_file_bytes, "it is far larger than any face detector");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.require(static_cast<bool>(in.read(bytes.data(), size)), "it cannot be read");
    return detector_from_bytes(bytes, path);
}
} // namespace facefinder

/*
 * Loads the detectors into one ordered group per scale, and turns a face's scale and position in
 * its group back into a readable name. The constructor and detector_name each spell out the group
 * order, so a change to one must be made in the other. The two holds_ functions look only for
 * files on disk, so a damaged file passes them and fails later, when the constructor reads it.
 */
#include "engine/detector_bank.h"

#include "engine/detector_file.h"

#include <filesystem>

namespace facefinder
{
namespace
{
const char* const large_file = "faces_large.dat";
const char* const left_file = "faces_left.dat";
const char* const right_file = "faces_right.dat";
const char* const small_file = "faces_small.dat";
const char* const left_small_file = "faces_left_small.dat";

const char* const frontal_name = "frontal";

std::string detector_path(const std::string& model_directory, const char* file_name)
{
    return model_directory.empty() ? file_name : model_directory + "/" + file_name;
}

detector read_detector(const std::string& model_directory, const char* file_name)
{
    return read_detector_file(detector_path(model_directory, file_name));
}

bool is_file(const std::string& path)
{
    // With an error code, a missing or unreachable path yields false instead of an exception.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}
} // namespace

bool holds_any_detector_file(const std::string& model_directory)
{
    for (const char* file : {large_file, left_file, right_file, small_file, left_small_file})
        if (is_file(detector_path(model_directory, file)))
            return true;
    return false;
}

bool holds_detector_files(const std::string& model_directory, search_scales scales)
{
    for (const char* file : {large_file, left_file, right_file})
        if (!is_file(detector_path(model_directory, file)))
            return false;
    // The x2 group also uses the right-hand file, which the loop has already required.
    // find_very_small adds no condition because x4 uses the built-in detector alone.
    return !scales.find_small || (is_file(detector_path(model_directory, small_file)) &&
                                  is_file(detector_path(model_directory, left_small_file)));
}

std::string detector_name(const found_face& face)
{
    static const std::vector<const char*> base_names = {frontal_name, large_file, left_file, right_file};
    static const std::vector<const char*> small_names = {frontal_name, small_file, left_small_file,
                                                         right_file};
    static const std::vector<const char*> very_small_names = {frontal_name};
    const std::vector<const char*>& names = face.scale == search_scale::x1   ? base_names
                                            : face.scale == search_scale::x2 ? small_names
                                                                             : very_small_names;
    // Position 2 at x2 gives "faces_left_small.dat"; position 1 at x4 is past the single entry and
    // gives "unknown".
    const std::string name = face.weight_index < names.size() ? names[face.weight_index] : "unknown";
    return name + " x" + std::to_string(static_cast<int>(face.scale));
}

detector_bank::detector_bank(const std::string& model_directory, search_scales scales) : built_scales(scales)
{
    // Everything is read into locals before a group is filled, and the small set comes first to
    // keep the documented order in which a missing file is reported.
    detector small, left_small, right_for_small;
    if (scales.find_small)
    {
        small = read_detector(model_directory, small_file);
        left_small = read_detector(model_directory, left_small_file);
        right_for_small = read_detector(model_directory, right_file);
    }
    detector large = read_detector(model_directory, large_file);
    detector left = read_detector(model_directory, left_file);
    detector right = read_detector(model_directory, right_file);

    const detector& frontal = builtin_frontal_detector();
    // The built-in detector is shared, so it is copied into each group, while the detectors read
    // here are locals that can be moved from. It must stay first to keep weight_index 0.
    base_detectors = {frontal, std::move(large), std::move(left), std::move(right)};
    if (scales.find_small)
        small_detectors = {frontal, std::move(small), std::move(left_small), std::move(right_for_small)};
    if (scales.find_very_small)
        very_small_detectors = {frontal};
}
} // namespace facefinder

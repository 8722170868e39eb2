#include "batch/photo_discovery.h"

#include "batch/photo_names.h"
#include "photo_io/photo_file.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace facefinder
{
namespace
{
std::string join(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}
} // namespace

photo_walk::photo_walk(std::vector<std::string> paths, bool recursive, std::vector<std::string> skip_dirs)
    : paths(std::move(paths)), recursive(recursive), skip_dirs(std::move(skip_dirs))
{
}

std::optional<discovery_step> photo_walk::next()
{
    for (;;)
    {
        if (folders.empty())
        {
            if (next_path == paths.size())
                return std::nullopt;
            const std::string& path = paths[next_path++];
            std::error_code error;
            // Follows links, so a folder link named by the user is walked, unlike one met inside a
            // folder. A path that cannot be examined counts as not a folder and goes out as a
            // photograph.
            if (!fs::is_directory(path, error))
                return found_photograph{path};
            // A step comes back only when the listing failed; nullopt means the folder is now on
            // the stack, and the loop goes on to read it.
            if (std::optional<discovery_step> step = enter_folder(path))
                return step;
            continue;
        }
        open_folder& folder = folders.back();
        if (folder.next_name == folder.names.size())
        {
            folders.pop_back();
            continue;
        }
        const std::string& name = folder.names[folder.next_name++];
        if (name[0] == '.')
            continue;
        // This may push onto `folders` and so move its elements: `folder` and `name` must not be
        // used after the call.
        if (std::optional<discovery_step> step = visit_entry(join(folder.path, name)))
            return step;
    }
}

std::optional<discovery_step> photo_walk::enter_folder(const std::string& folder)
{
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // An error part-way through also ends here, and the names gathered until then are dropped.
    if (error)
        return unlisted_folder{folder, error.message()};
    std::sort(names.begin(), names.end());
    folders.push_back({folder, std::move(names), 0});
    return std::nullopt;
}

std::optional<discovery_step> photo_walk::visit_entry(const std::string& path)
{
    std::error_code error;
    const fs::file_status link_status = fs::symlink_status(path, error);
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status))
    {
        if (is_skipped_folder(path))
            return std::nullopt;
        if (fs::is_symlink(link_status))
            return passed_over{path, passed_over::reason::folder_link};
        if (!recursive)
            return passed_over{path, passed_over::reason::sub_folder};
        return enter_folder(path);
    }
    switch (status.type())
    {
    case fs::file_type::fifo:
        return passed_over{path, passed_over::reason::fifo};
    case fs::file_type::socket:
        return passed_over{path, passed_over::reason::socket};
    case fs::file_type::block:
    case fs::file_type::character:
    case fs::file_type::unknown:
        return passed_over{path, passed_over::reason::device};
    default: // a regular file, or one that cannot be looked at: reading it will say why
        break;
    }
    if (sniff_photo_file(path) != photo_format::none || has_photo_extension(path))
        return found_photograph{path};
    return passed_over{path, passed_over::reason::not_a_photograph};
}

bool photo_walk::is_skipped_folder(const std::string& path) const
{
    std::error_code error;
    return std::any_of(skip_dirs.begin(), skip_dirs.end(),
                       [&](const std::string& skip_dir)
                       { return !skip_dir.empty() && fs::equivalent(path, skip_dir, error); });
}
} // namespace facefinder

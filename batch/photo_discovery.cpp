#include "batch/photo_discovery.h"

#include "batch/photo_names.h"
#include "photo_io/photo_header.h"

#include <algorithm>
#include <array>
#include <cctype>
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

class walker
{
public:
    walker(bool recursive, const std::string& skip_dir, photo_discovery& found)
        : recursive(recursive), skip_dir(skip_dir), found(found)
    {
    }

    void walk_folder(const std::string& folder)
    {
        std::error_code error;
        std::vector<std::string> names;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        if (error)
        {
            found.unlisted.push_back({folder, error.message()});
            return;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            if (name[0] != '.')
                visit_entry(join(folder, name));
    }

private:
    void visit_entry(const std::string& path)
    {
        std::error_code error;
        const fs::file_status link_status = fs::symlink_status(path, error);
        const bool is_folder = fs::is_directory(fs::status(path, error));
        if (is_folder)
        {
            if (is_skipped_folder(path))
                return;
            if (fs::is_symlink(link_status))
                found.passed.push_back({path, passed_over::reason::folder_link});
            else if (recursive)
                walk_folder(path);
            else
                found.passed.push_back({path, passed_over::reason::sub_folder});
            return;
        }
        if (sniff_photo_file(path) != photo_format::none || has_photo_extension(path))
            found.photos.push_back(path);
        else
            found.passed.push_back({path, passed_over::reason::not_a_photograph});
    }

    bool is_skipped_folder(const std::string& path) const
    {
        std::error_code error;
        return !skip_dir.empty() && fs::equivalent(path, skip_dir, error);
    }

    const bool recursive;
    const std::string skip_dir;
    photo_discovery& found;
};
} // namespace

photo_discovery discover_photographs(const std::vector<std::string>& paths, bool recursive,
                                     const std::string& skip_dir)
{
    photo_discovery found;
    walker walk(recursive, skip_dir, found);
    for (const std::string& path : paths)
    {
        std::error_code error;
        if (fs::is_directory(path, error))
            walk.walk_folder(path);
        else
            found.photos.push_back(path);
    }
    return found;
}
} // namespace facefinder

/*
 * Expands the given paths into an ordered list of photographs, with notes and errors kept beside
 * it. The walker goes depth first and appends to one shared result, so a sub-folder's photographs
 * stand at the place of its name. Folders that cannot be listed are recorded and the walk goes on.
 */
#include "tools/detect/photo_discovery.h"

#include "engine/photo_header.h"
#include "tools/detect/photo_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// Both "a" and "a/" give "a/b.jpg", and the root gives "/b.jpg".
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
        // The error_code forms report a failure in `error` instead of throwing, both on opening
        // and on each step.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        if (error)
        {
            found.errors.push_back(folder + ": cannot list the folder: " + error.message());
            // Names gathered before a failure partway are dropped, so a folder is taken whole or
            // not at all.
            return;
        }
        // Directory order is unspecified; sorting makes runs repeatable. Byte order puts "10.jpg"
        // before "9.jpg" and "Z" before "a".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            if (name[0] != '.')
                visit_entry(join(folder, name));
    }

private:
    void visit_entry(const std::string& path)
    {
        std::error_code error;
        // symlink_status describes the link itself while status follows it; both are needed to
        // recognise a link to a folder.
        const fs::file_status link_status = fs::symlink_status(path, error);
        const bool is_folder = fs::is_directory(fs::status(path, error));
        if (is_folder)
        {
            // Tested first, so the folder of drawn pictures is passed over without a note.
            if (is_skipped_folder(path))
                return;
            if (fs::is_symlink(link_status))
                found.notes.push_back("skipped " + path + ": a link to a folder");
            else if (recursive)
                walk_folder(path);
            else
                found.notes.push_back("skipped folder " + path + " (add -r to search sub-folders)");
            return;
        }
        // Either sign is enough: a damaged .jpg is still listed, for the search to report.
        if (sniff_photo_format(path) != photo_format::none || has_photo_extension(path))
            found.photos.push_back(path);
        else
            found.notes.push_back("skipped " + path + ": not a JPEG, PNG, BMP, GIF or WebP file");
    }

    bool is_skipped_folder(const std::string& path) const
    {
        std::error_code error;
        // Compares the folders themselves, not their spelling, so "out" matches "./out"; a failed
        // comparison counts as different.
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
        // Follows links, so a linked folder named by the user is walked, unlike one met inside a
        // folder.
        if (fs::is_directory(path, error))
            walk.walk_folder(path);
        else
            found.photos.push_back(path);
    }
    return found;
}

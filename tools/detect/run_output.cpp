#include "tools/detect/run_output.h"

#include "platform/atomic_file.h"
#include "tools/detect/result_lines.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// A checkpoint of the dataset costs a rewrite of the whole file; this keeps it rare on long runs.
constexpr std::chrono::seconds dataset_checkpoint_interval{5};
const char* const program = "facefind detect";

void print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

fs::path resolved(const fs::path& path)
{
    std::error_code error;
    const fs::path full = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : full;
}
} // namespace

std::string dataset_path(const std::string& photo, const std::string& dataset_file)
{
    if (fs::path(photo).is_absolute())
        return photo;
    const fs::path full_photo = resolved(photo);
    const fs::path relative = full_photo.lexically_relative(resolved(dataset_file).parent_path());
    return relative.empty() ? full_photo.string() : relative.string();
}

run_output::run_output(const detect_options& options, progress_line& progress)
    : options(options), progress(progress), last_dataset_write(std::chrono::steady_clock::now())
{
}

void run_output::start_dataset()
{
    if (!options.xml_file.empty())
        write_file_atomically(options.xml_file, dataset_xml(images));
}

void run_output::print_error(const std::string& message)
{
    progress.clear();
    print(stderr, std::string(program) + ": " + message + "\n");
}

void run_output::report_failure(const std::string& message)
{
    ++counts.failed;
    print_error(message);
}

void run_output::note(const std::string& message)
{
    progress.clear();
    print(stderr, std::string(program) + ": note: " + message + "\n");
}

void run_output::deliver(const std::string& photo, const photo_outcome& outcome)
{
    ++counts.done;
    if (outcome.searched)
    {
        counts.faces += outcome.faces.size();
        const std::string lines = options.query ? std::string()
                                  : options.count_only
                                      ? count_line(photo, outcome.faces.size(), options.format)
                                      : face_lines(photo, outcome.faces, options.format);
        if (!lines.empty())
        {
            progress.clear();
            print(stdout, lines);
        }
        if (!options.xml_file.empty())
            images.push_back({dataset_path(photo, options.xml_file), outcome.faces});
    }
    if (!outcome.error.empty())
        report_failure(photo + ": " + outcome.error);
    if (std::chrono::steady_clock::now() - last_dataset_write >= dataset_checkpoint_interval)
        write_dataset();
}

void run_output::write_dataset()
{
    last_dataset_write = std::chrono::steady_clock::now();
    if (options.xml_file.empty() || dataset_failed)
        return;
    try
    {
        write_file_atomically(options.xml_file, dataset_xml(images));
    }
    catch (const std::exception& e)
    {
        dataset_failed = true; // reported once; the file keeps its last good content
        report_failure(e.what());
    }
}

void run_output::finish()
{
    write_dataset();
}

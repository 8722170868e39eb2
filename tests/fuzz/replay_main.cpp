// Runs a fuzz target over saved inputs, without libFuzzer, so that the normal build keeps every
// input that once broke a target (regressions/TARGET/) and the seed corpus (seeds/TARGET/) covered.
//   usage: fuzz_TARGET FILE_OR_FOLDER...   (folders are read with everything under them)
// A broken promise or a crash ends the program abnormally; the input is named first.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace
{
void replay(const std::filesystem::path& file)
{
    std::cerr << "replaying " << file.string() << "\n";
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}
} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path given = argv[i];
        if (!fs::exists(given))
        {
            std::cerr << "no such file or folder: " << given.string() << "\n";
            return 2;
        }
        std::vector<fs::path> files;
        if (fs::is_directory(given))
        {
            for (const auto& entry : fs::recursive_directory_iterator(given))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        }
        else
        {
            files.push_back(given);
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            replay(file);
        count += files.size();
    }
    std::cout << count << " inputs replayed\n";
    return 0;
}

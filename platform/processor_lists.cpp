#include "platform/affinity.h"

#include <algorithm>
#include <cctype>

namespace facefinder
{
namespace
{
// Far above any processor number the kernel gives; it bounds what a damaged file can make us list.
constexpr int largest_processor_number = 1 << 16;

bool contains(const processor_list& list, int processor)
{
    return std::binary_search(list.begin(), list.end(), processor);
}

// Reads the decimal number at `at`, moving past it; nullopt when no digit is there or the number is
// out of range.
std::optional<int> read_number(const std::string& text, std::size_t& at)
{
    if (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return std::nullopt;
    int number = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
    {
        number = number * 10 + (text[at++] - '0');
        if (number > largest_processor_number)
            return std::nullopt;
    }
    return number;
}
} // namespace

std::optional<processor_list> parse_processor_list(const std::string& text)
{
    // The kernel ends its files with a newline, and writes only that for an empty list.
    const std::size_t end = text.find_last_not_of(" \n");
    if (end == std::string::npos)
        return processor_list{};
    const std::string list = text.substr(0, end + 1);
    processor_list processors;
    std::size_t at = 0;
    while (true)
    {
        const std::optional<int> first = read_number(list, at);
        if (!first)
            return std::nullopt;
        int last = *first;
        if (at < list.size() && list[at] == '-')
        {
            const std::optional<int> upper = read_number(list, ++at);
            if (!upper || *upper < *first)
                return std::nullopt;
            last = *upper;
        }
        for (int processor = *first; processor <= last; ++processor)
            processors.push_back(processor);
        if (at == list.size())
            break;
        if (list[at++] != ',')
            return std::nullopt;
    }
    std::sort(processors.begin(), processors.end());
    processors.erase(std::unique(processors.begin(), processors.end()), processors.end());
    return processors;
}

processor_list process_processors(const processor_topology& online, const processor_list& allowed)
{
    processor_list usable;
    for (const online_processor& p : online)
        if (contains(allowed, p.number))
            usable.push_back(p.number);
    if (usable.empty())
        return allowed;

    processor_list process;
    for (const online_processor& p : online)
    {
        if (!contains(usable, p.number))
            continue;
        const bool lower_sibling_usable =
            std::any_of(p.siblings.begin(), p.siblings.end(),
                        [&](int sibling) { return sibling < p.number && contains(usable, sibling); });
        if (!lower_sibling_usable)
            process.push_back(p.number);
        if (process.size() == static_cast<std::size_t>(max_process_processors))
            break;
    }
    return process;
}

int member_processor(const processor_list& process, int member)
{
    return process[static_cast<std::size_t>(member) % process.size()];
}
} // namespace facefinder

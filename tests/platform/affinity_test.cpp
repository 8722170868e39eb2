/*
 * Checks how processors are chosen for a process and its members, first on topologies built in
 * memory and then on a folder that imitates the kernel's files. The helpers build tables of online
 * processors with their siblings, which go into process_processors together with a list of allowed
 * processors. The list parser and member_processor are checked on tables of their own. The
 * fake_sysfs tests write the files that read_processor_topology reads, and one of them hands the
 * result on to process_processors, so that reading and choosing are also tried together.
 */
#include "platform/affinity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace facefinder;

namespace
{
// The second argument is a count, not an end: range(60, 8) gives 60 to 67.
processor_list range(int first, int count)
{
    processor_list processors;
    for (int i = 0; i < count; ++i)
        processors.push_back(first + i);
    return processors;
}

// The topology of the processors in `cores`, each core given by its hardware threads.
processor_topology of_cores(const std::vector<processor_list>& cores)
{
    // Every hardware thread gets an entry of its own that carries the full list of its core,
    // itself included. A core {0, 4} becomes the entries 0 and 4, both with siblings {0, 4}.
    processor_topology topology;
    for (const processor_list& core : cores)
        for (int number : core)
            topology.push_back({number, core});
    // Going core by core gives 0, 4, 1, 5 when siblings lie apart, so the entries are put in
    // ascending order of processor number.
    std::sort(topology.begin(), topology.end(),
              [](const online_processor& a, const online_processor& b) { return a.number < b.number; });
    return topology;
}

processor_topology no_smt(int first, int count)
{
    std::vector<processor_list> cores;
    for (int number : range(first, count))
        cores.push_back({number});
    return of_cores(cores);
}

// Siblings 2k and 2k+1.
processor_topology adjacent_siblings(int cores)
{
    std::vector<processor_list> pairs;
    for (int core = 0; core < cores; ++core)
        pairs.push_back({2 * core, 2 * core + 1});
    return of_cores(pairs);
}

// Siblings k and k + cores, as on most x86 Linux machines.
processor_topology siblings_half_apart(int cores)
{
    std::vector<processor_list> pairs;
    for (int core = 0; core < cores; ++core)
        pairs.push_back({core, core + cores});
    return of_cores(pairs);
}

// Takes `offline` out of the table but leaves the sibling lists naming them.
processor_topology without(processor_topology topology, const processor_list& offline)
{
    // The sibling lists are left alone on purpose: an offline processor may still be named there,
    // and the choice must not fall on it.
    topology.erase(std::remove_if(topology.begin(), topology.end(),
                                  [&](const online_processor& p)
                                  { return std::count(offline.begin(), offline.end(), p.number) > 0; }),
                   topology.end());
    return topology;
}

// Writes a topology as text, so that a failed comparison prints both sides readably. The entry {0,
// {0, 4}} becomes "0:{0 4 } ".
std::string describe(const processor_topology& topology)
{
    std::string text;
    for (const online_processor& p : topology)
    {
        text += std::to_string(p.number) + ":{";
        for (int sibling : p.siblings)
            text += std::to_string(sibling) + " ";
        text += "} ";
    }
    return text;
}
} // namespace

TEST(affinity, parse_processor_list_reads_the_kernel_format)
{
    struct case_t
    {
        const char* text;
        std::optional<processor_list> expected;
    };
    // An empty list and a refused text are different results: "\n" gives a list without
    // processors, while a malformed text gives nullopt. The last number does not fit a 32-bit int
    // and must be refused rather than wrapped.
    const case_t cases[] = {
        {"0\n", processor_list{0}},
        {"0-3\n", range(0, 4)},
        {"0,4\n", processor_list{0, 4}},
        {"0-1,4-5\n", processor_list{0, 1, 4, 5}},
        {"8,0-2", processor_list{0, 1, 2, 8}}, // ascending whatever the order written
        {"62-65,127", processor_list{62, 63, 64, 65, 127}},
        {"\n", processor_list{}}, // the kernel's empty list
        {"", processor_list{}},
        {"3-1\n", std::nullopt},
        {"0-\n", std::nullopt},
        {"0,,1\n", std::nullopt},
        {"0,\n", std::nullopt},
        {"-1\n", std::nullopt},
        {"0 1\n", std::nullopt},
        {"cpu0\n", std::nullopt},
        {"99999999999\n", std::nullopt},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(parse_processor_list(c.text), c.expected) << "text \"" << c.text << "\"";
}

TEST(affinity, process_processors_keep_one_per_core)
{
    struct case_t
    {
        const char* machine;
        processor_topology online;
        processor_list allowed;
        processor_list expected;
    };
    // The expected lists take the lowest allowed online thread of each core, and at most 16 of
    // them. With processor 1 offline, core {1, 5} is represented by 5, which gives {0, 2, 3, 5}.
    // When no allowed processor is in the topology, or the topology is empty, the allowed list
    // comes back unchanged, without the limit of 16.
    const case_t cases[] = {
        {"one processor", no_smt(0, 1), {0}, {0}},
        {"two cores, no SMT (this kind of machine)", no_smt(0, 2), {0, 1}, {0, 1}},
        {"8 cores, no SMT", no_smt(0, 8), range(0, 8), range(0, 8)},
        {"4 cores, siblings adjacent", adjacent_siblings(4), range(0, 8), {0, 2, 4, 6}},
        {"4 cores, siblings 4 apart", siblings_half_apart(4), range(0, 8), {0, 1, 2, 3}},
        {"24 cores, no SMT: the first 16", no_smt(0, 24), range(0, 24), range(0, 16)},
        {"20 cores, siblings adjacent",
         adjacent_siblings(20),
         range(0, 40),
         {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
        {"64 cores, siblings 64 apart", siblings_half_apart(64), range(0, 128), range(0, 16)},
        {"processors numbered above 63", no_smt(60, 8), range(60, 8), range(60, 8)},
        {"allowed only the second sibling of each core", siblings_half_apart(64), range(64, 64),
         range(64, 16)},
        {"processor 1 offline: its sibling 5 stands for the core",
         without(siblings_half_apart(4), {1}),
         {0, 2, 3, 4, 5, 6, 7},
         {0, 2, 3, 5}},
        {"a whole core offline", without(siblings_half_apart(4), {2, 6}), {0, 1, 3, 4, 5, 7}, {0, 1, 3}},
        {"allowed 1 and 3 of adjacent siblings", adjacent_siblings(4), {1, 3}, {1, 3}},
        {"allowed one thread of a core and both of another", adjacent_siblings(2), {1, 2, 3}, {1, 2}},
        {"allowed processors not online", no_smt(0, 4), {8, 9}, {8, 9}},
        {"topology unreadable: everything allowed, even beyond 16", {}, range(0, 20), range(0, 20)},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(process_processors(c.online, c.allowed), c.expected) << c.machine;
}

TEST(affinity, members_take_the_processors_in_turn)
{
    // The numbers have gaps, so a member's number cannot be mistaken for a processor's. Members
    // wrap round the list: member 11 takes index 11 % 4 = 3, which is processor 70.
    const processor_list process{0, 4, 64, 70};
    struct case_t
    {
        int member;
        int processor;
    };
    const case_t cases[] = {{0, 0}, {1, 4}, {2, 64}, {3, 70}, {4, 0}, {5, 4}, {11, 70}};
    for (const case_t& c : cases)
        EXPECT_EQ(member_processor(process, c.member), c.processor) << "member " << c.member;
    for (int member = 0; member < 5; ++member)
        EXPECT_EQ(member_processor({3}, member), 3) << "one processor, member " << member;
}

// Gives each test an empty folder to fill like the kernel's cpu folder, and removes it afterwards.
// The code under test gets its path from folder(), so the real machine's topology plays no part.
class fake_sysfs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random number keeps runs at the same time apart, and the test name shows where a
        // leftover folder came from.
        folder_ = std::filesystem::temp_directory_path() /
                  ("affinity_test_" + std::to_string(std::random_device{}()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::string& relative, const std::string& text)
    {
        const std::filesystem::path path = folder_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be read at once.
        std::ofstream(path) << text;
    }
    void siblings(int processor, const std::string& text)
    {
        write("cpu" + std::to_string(processor) + "/topology/thread_siblings_list", text);
    }
    std::string folder() const { return folder_.string(); }

private:
    std::filesystem::path folder_;
};

TEST_F(fake_sysfs, reads_online_processors_and_their_siblings)
{
    // Eight processors, siblings 4 apart, processor 3 offline (the kernel then drops it from 7's list
    // and keeps its folder without a topology).
    write("online", "0-2,4-7\n");
    // Cores 0 to 2 have both threads online, so both get the same list: "0,4" goes to processors 0
    // and 4.
    for (int core = 0; core < 3; ++core)
    {
        const std::string pair = std::to_string(core) + "," + std::to_string(core + 4) + "\n";
        siblings(core, pair);
        siblings(core + 4, pair);
    }
    siblings(7, "7\n");
    // The folder exists but holds no topology. As 3 is missing from `online`, this must not make
    // the whole reading fail.
    std::filesystem::create_directories(folder() + "/cpu3");

    const processor_topology expected = {{0, {0, 4}}, {1, {1, 5}}, {2, {2, 6}}, {4, {0, 4}},
                                         {5, {1, 5}}, {6, {2, 6}}, {7, {7}}};
    const processor_topology read = read_processor_topology(folder());
    EXPECT_EQ(describe(read), describe(expected));
    // The allowed range still includes the offline processor 3. Its core is represented by 7, the
    // thread that remains.
    EXPECT_EQ(process_processors(read, range(0, 8)), (processor_list{0, 1, 2, 7}));
}

TEST_F(fake_sysfs, anything_unreadable_gives_no_topology)
{
    struct case_t
    {
        const char* what;
        const char* online;
        const char* siblings_of_1; // nullptr: no file
    };
    const case_t cases[] = {
        {"no online file", nullptr, "1\n"},
        {"online not a list", "zero\n", "1\n"},
        {"an online processor without topology", "0-1\n", nullptr},
        {"a sibling list damaged", "0-1\n", "1-\n"},
    };
    for (const case_t& c : cases)
    {
        // Starts each case from an empty folder. Otherwise a file left by the case before would
        // stand in for one that this case needs to be absent.
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        if (c.online)
            write("online", c.online);
        // Processor 0 is sound in every case, so the empty result shows that one bad processor
        // discards the whole topology rather than just its own entry.
        siblings(0, "0\n");
        if (c.siblings_of_1)
            siblings(1, c.siblings_of_1);
        EXPECT_TRUE(read_processor_topology(folder()).empty()) << c.what;
    }
}

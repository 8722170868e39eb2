// The room under a control group's memory limit, read from tables of the files cgroup v1 and v2
// give, as containers, pods and systemd services set them.

#include "platform/cgroup_memory.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace facefinder;

namespace
{
// Each case writes its files under a new temporary folder and hands cgroup_memory_room the text of
// /proc/self/cgroup, with the folder's v2 and v1 paths as the roots of the two hierarchies. The
// expected room is the limit less the use, taken at the group or parent where it is least: in the
// first case 1073741824 - 268435456 leaves 768 MB.
struct cgroup_case
{
    const char* what;
    std::string proc_self_cgroup;
    std::map<std::string, std::string> files; // path under the test's root ("v2/...", "v1/...") -> content
    // nullopt says that no limit was found; 0 says that there is one and it is used up.
    std::optional<std::uint64_t> room;
};

constexpr std::uint64_t mb = 1 << 20;

TEST(cgroup_memory, room_under_the_least_limit_on_the_way_to_the_root)
{
    // This is 2^63 - 4096, the largest signed 64-bit value rounded down to a page of 4096 bytes.
    const std::string v1_none = "9223372036854771712\n";
    // In the parent case the group itself has 4096 MB of room but its parent 536870912 -
    // 134217728, or 384 MB, so the parent decides. Where the use is above the limit the answer
    // must be 0; a plain unsigned subtraction would wrap round to a huge number.
    const std::vector<cgroup_case> cases = {
        {"v2 pod: a limit and its use",
         "0::/kubepods/pod1/worker\n",
         {{"v2/kubepods/pod1/worker/memory.max", "1073741824\n"},
          {"v2/kubepods/pod1/worker/memory.current", "268435456\n"}},
         768 * mb},
        {"v2: no limit ('max') anywhere",
         "0::/user.slice/session-1.scope\n",
         {{"v2/user.slice/session-1.scope/memory.max", "max\n"}, {"v2/user.slice/memory.max", "max\n"}},
         std::nullopt},
        {"v2: the parent's limit is the smaller room",
         "0::/a/b\n",
         {{"v2/a/b/memory.max", "4294967296\n"},
          {"v2/a/b/memory.current", "0\n"},
          {"v2/a/memory.max", "536870912\n"},
          {"v2/a/memory.current", "134217728\n"}},
         384 * mb},
        {"v2 container (its own namespace): the limit at the root",
         "0::/\n",
         {{"v2/memory.max", "2147483648\n"}, {"v2/memory.current", "1073741824\n"}},
         1024 * mb},
        {"v2: the limit already used",
         "0::/full\n",
         {{"v2/full/memory.max", "104857600\n"}, {"v2/full/memory.current", "209715200\n"}},
         0},
        {"v1: the memory controller's group",
         "4:memory:/docker/abc\n2:cpu,cpuacct:/docker/abc\n",
         {{"v1/docker/abc/memory.limit_in_bytes", "536870912\n"},
          {"v1/docker/abc/memory.usage_in_bytes", "268435456\n"}},
         256 * mb},
        {"v1: 'no limit' is the largest page-aligned value",
         "4:memory:/process_api/x\n",
         {{"v1/process_api/x/memory.limit_in_bytes", v1_none},
          {"v1/process_api/memory.limit_in_bytes", v1_none},
          {"v1/memory.limit_in_bytes", v1_none}},
         std::nullopt},
        {"hybrid: v1 memory controller and v2 both limit; the least counts",
         "4:memory:/s\n0::/s\n",
         {{"v1/s/memory.limit_in_bytes", "1073741824\n"},
          {"v1/s/memory.usage_in_bytes", "0\n"},
          {"v2/s/memory.max", "314572800\n"},
          {"v2/s/memory.current", "0\n"}},
         300 * mb},
        {"no files to read", "0::/gone\n", {}, std::nullopt},
        {"a damaged /proc/self/cgroup", "garbage\n::\n", {}, std::nullopt},
    };
    for (const cgroup_case& c : cases)
    {
        // A new folder for each case keeps the files of an earlier one from being read as limits
        // of a later one.
        temp_folder root;
        for (const auto& [path, content] : c.files)
        {
            std::filesystem::create_directories(std::filesystem::path(root.file(path)).parent_path());
            write_bytes(root.file(path), content);
        }
        EXPECT_EQ(cgroup_memory_room(c.proc_self_cgroup, root.file("v2"), root.file("v1")), c.room) << c.what;
    }
}
} // namespace

/*
 * Writes control group files below a temporary folder and has PhysicalMemory read them as if that
 * folder were the root of the file system. The parameterised cases check which limit cgroupLimit
 * finds in either hierarchy, and the last test how bytes combines such a limit with a given amount
 * of memory.
 */
#include "TestFiles.h"

#include "base/PhysicalMemory.h"

#include <map>
#include <optional>
#include <string>

using namespace tarvox;

namespace
{
constexpr juce::int64 mib = 1 << 20;

/** The files of a root folder as a process in some control groups would see them. */
struct CgroupCase
{
    const char* name;
    const char* groups; ///< /proc/self/cgroup
    std::map<std::string, std::string> files; ///< below sys/fs/cgroup
    // Empty means no limit, which is different from a limit of 0.
    std::optional<juce::int64> limit;
};

void PrintTo (const CgroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class CgroupLimitTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<CgroupCase>
{
protected:
    void SetUp() override
    {
        // The base class goes first, because write() needs its folder.
        TemporaryFolderTest::SetUp();
        const auto& p = GetParam();
        write ("proc/self/cgroup", p.groups);
        for (const auto& [path, text] : p.files)
            write ("sys/fs/cgroup/" + path, text);
    }

    // ASSERT macros return from the function they stand in, so a failure here ends this write but
    // not SetUp; the test is marked as failed all the same.
    void write (const std::string& path, const std::string& text) const
    {
        const auto file = folder.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text));
    }
};
} // namespace

TEST_P (CgroupLimitTest, TakesTheLowestLimitOfTheProcessesGroups)
{
    EXPECT_EQ (PhysicalMemory::cgroupLimit (folder), GetParam().limit);
}

// The lowest limit wins, within one hierarchy and across both: 536870912 is 512 MiB and beats the
// 1073741824 of the other one. In version 1 an unlimited group holds a number instead of "max":
// 9223372036854771712 is 2^63 - 4096, the largest multiple of a 4096-byte page in a signed 64-bit
// value.
INSTANTIATE_TEST_SUITE_P (
    Groups,
    CgroupLimitTest,
    ::testing::Values (
        CgroupCase { "V2LimitOfTheOwnGroup", "0::/app.slice/run\n", { { "app.slice/run/memory.max", "1073741824\n" } }, 1024 * mib },
        CgroupCase { "V2LowerLimitOfAGroupAbove", "0::/app.slice/run\n", { { "app.slice/run/memory.max", "max\n" }, { "app.slice/memory.max", "536870912\n" } }, 512 * mib },
        CgroupCase { "V2MaxEverywhereIsNoLimit", "0::/app.slice/run\n", { { "app.slice/run/memory.max", "max\n" }, { "app.slice/memory.max", "max\n" } }, std::nullopt },
        CgroupCase { "V1LimitOfTheOwnGroup", "5:cpu:/\n4:memory:/docker/abc\n0::/\n", { { "memory/docker/abc/memory.limit_in_bytes", "2147483648\n" } }, 2048 * mib },
        CgroupCase { "V1NoLimitIsItsLargestNumber", "4:memory:/docker/abc\n", { { "memory/docker/abc/memory.limit_in_bytes", "9223372036854771712\n" }, { "memory/memory.limit_in_bytes", "9223372036854771712\n" } }, std::nullopt },
        CgroupCase { "V1ContainerSeesItsOwnGroupAsTheMountsRoot", "4:memory:/docker/abc\n", { { "memory/memory.limit_in_bytes", "268435456\n" } }, 256 * mib },
        CgroupCase { "BothHierarchiesGiveTheLower", "4:memory:/a\n0::/b\n", { { "memory/a/memory.limit_in_bytes", "536870912\n" }, { "b/memory.max", "1073741824\n" } }, 512 * mib },
        CgroupCase { "NoGroupFilesGiveNoLimit", "0::/\n", {}, std::nullopt },
        CgroupCase { "AnUnreadableValueIsNoLimit", "0::/\n", { { "memory.max", "plenty\n" } }, std::nullopt }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

using PhysicalMemoryTest = TemporaryFolderTest;

TEST_F (PhysicalMemoryTest, TakesTheCgroupLimitOnlyWhereItIsLower)
{
    const auto& root = folder;
    ASSERT_TRUE (root.getChildFile ("proc/self").createDirectory().wasOk());
    ASSERT_TRUE (root.getChildFile ("proc/self/cgroup").replaceWithText ("0::/\n"));
    ASSERT_TRUE (root.getChildFile ("sys/fs/cgroup").createDirectory().wasOk());
    ASSERT_TRUE (root.getChildFile ("sys/fs/cgroup/memory.max").replaceWithText ("1073741824\n"));

    // With a limit of 1024 MiB, 4096 MiB of memory is cut to 1024 while 512 MiB stays. The root
    // that does not exist has no limit to offer, so the given amount comes back unchanged.
    EXPECT_EQ (PhysicalMemory::bytes (4096 * mib, root), 1024 * mib);
    EXPECT_EQ (PhysicalMemory::bytes (512 * mib, root), 512 * mib);
    EXPECT_EQ (PhysicalMemory::bytes (512 * mib, root.getChildFile ("nowhere")), 512 * mib);
}

/*
 * Builds a miniature /proc and /sys/fs/cgroup below a temporary folder and hands that folder to
 * CpuQuota::cores as the root of the file system. A case lists the group files to write and the
 * core count they must lead to, so the machine's own quota has no influence.
 */
#include "base/CpuQuota.h"
#include "TestFiles.h"

#include <map>
#include <optional>
#include <string>

using namespace tarvox;

namespace
{
/** The files of a root folder for a process under a CPU quota, and the cores it allows. */
struct QuotaCase
{
    const char* name;
    const char* groups; ///< /proc/self/cgroup
    std::map<std::string, std::string> files; ///< below sys/fs/cgroup
    // Empty where no quota applies, which differs from a quota of one core.
    std::optional<int> cores;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QuotaCase.
void PrintTo (const QuotaCase& c, std::ostream* os)
{
    *os << c.name;
}

class CpuQuotaTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<QuotaCase>
{
};
} // namespace

TEST_P (CpuQuotaTest, GivesTheCoresTheLowestQuotaAllowsRoundedUp)
{
    const auto& p = GetParam();
    ASSERT_TRUE (folder.getChildFile ("proc/self").createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("proc/self/cgroup").replaceWithText (p.groups));
    for (const auto& [path, text] : p.files)
    {
        const auto file = folder.getChildFile ("sys/fs/cgroup/" + path);
        // Group paths are nested, as in cpu/docker/abc, so the parent folders have to exist before
        // the text is written.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text));
    }
    EXPECT_EQ (CpuQuota::cores (folder), p.cores);
}

// Cores are quota divided by period, rounded up: 150000 / 100000 is 1.5 and gives 2, 1000 / 100000
// is 0.01 and gives 1.
INSTANTIATE_TEST_SUITE_P (
    Groups,
    CpuQuotaTest,
    ::testing::Values (
        QuotaCase { "V2TwoCores", "0::/run\n", { { "run/cpu.max", "200000 100000\n" } }, 2 },
        QuotaCase { "V2ARoundedUpShare", "0::/run\n", { { "run/cpu.max", "150000 100000\n" } }, 2 },
        QuotaCase { "V2ATinyShareIsOneCore", "0::/run\n", { { "run/cpu.max", "1000 100000\n" } }, 1 },
        QuotaCase { "V2TheLowerOfAGroupAbove", "0::/a/run\n", { { "a/run/cpu.max", "max 100000\n" }, { "a/cpu.max", "400000 100000\n" } }, 4 },
        QuotaCase { "V2MaxIsNoQuota", "0::/run\n", { { "run/cpu.max", "max 100000\n" } }, std::nullopt },
        QuotaCase { "V1Quota", "3:cpu,cpuacct:/docker/abc\n", { { "cpu/docker/abc/cpu.cfs_quota_us", "300000\n" }, { "cpu/docker/abc/cpu.cfs_period_us", "100000\n" } }, 3 },
        QuotaCase { "V1MinusOneIsNoQuota", "3:cpu,cpuacct:/docker/abc\n", { { "cpu/docker/abc/cpu.cfs_quota_us", "-1\n" }, { "cpu/docker/abc/cpu.cfs_period_us", "100000\n" } }, std::nullopt },
        QuotaCase { "NoGroupFilesGiveNoQuota", "0::/\n", {}, std::nullopt }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

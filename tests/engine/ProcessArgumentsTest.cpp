/*
 * Checks how processArguments turns a caller's arguments into the vector the tool is started with.
 * A table of cases passes the core limit and the processor count in, so its results do not depend
 * on the machine; a last test omits the count and compares with the system's own figure. Added
 * switches go directly after the sub-command, first the core limit, then progress.
 */
#include <gtest/gtest.h>

#include "engine/tools/ArchiveEngineRunner.h"

namespace {

using tessiva::ArchiveEngine::processArguments;
using Args = std::vector<std::string>;

// One call and its expected result. The name also becomes part of the generated test's name, so it
// has to be unique and made of letters, digits or underscores.
struct ArgumentCase {
    const char* name;
    std::string tool;
    Args args;
    bool report;
    int64_t coreLimit;
    int64_t processors;
    Args expected;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of a dump
// of the bytes.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ProcessArgumentsTable : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ProcessArgumentsTable, BuildsTheFinalVector) {
    const ArgumentCase& c = GetParam();
    EXPECT_EQ(processArguments(c.tool, c.args, c.report, c.coreLimit, c.processors), c.expected);
}

// The core value is the smaller of limit and processors, with processors counted as at least 1:
// limit 16 on 8 gives -mmt=8, limit 5 on 0 gives -mmt=1, and limit 0 adds no switch. Reporting
// removes -bd and -bsp0, but only before "--", because what follows it is a file name even when it
// looks like a switch.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessArgumentsTable,
    ::testing::Values(
        ArgumentCase{"SwitchAfterDashesUntouched",
                     "/usr/bin/7zz",
                     {"x", "-bd", "--", "-bd"},
                     true,
                     3,
                     8,
                     {"x", "-mmt=3", "-bsp2", "--", "-bd"}},
        ArgumentCase{"CoreLimitZeroAddsNothing",
                     "/usr/bin/7zz",
                     {"a", "out.7z", "in"},
                     false,
                     0,
                     8,
                     {"a", "out.7z", "in"}},
        ArgumentCase{"CoreLimitAboveMachine",
                     "/usr/bin/7zz",
                     {"u", "out.7z"},
                     false,
                     16,
                     8,
                     {"u", "-mmt=8", "out.7z"}},
        ArgumentCase{"ExtractSingleGetsCores", "/opt/7zz", {"e", "-y"}, false, 2, 8, {"e", "-mmt=2", "-y"}},
        ArgumentCase{"ListNeverGetsCoresOrProgress",
                     "/usr/bin/7zz",
                     {"l", "-slt", "a.7z"},
                     false,
                     4,
                     8,
                     {"l", "-slt", "a.7z"}},
        ArgumentCase{"ReportDropsQuietSwitches",
                     "/usr/bin/7zz",
                     {"t", "-bsp0", "-bd", "a.7z"},
                     true,
                     0,
                     8,
                     {"t", "-bsp2", "a.7z"}},
        ArgumentCase{"ReportWithoutSwitches", "/usr/bin/7zz", {"d"}, true, 0, 8, {"d", "-bsp2"}},
        ArgumentCase{"DashesAtPositionOne",
                     "/usr/bin/7zz",
                     {"a", "--", "-bd"},
                     true,
                     1,
                     8,
                     {"a", "-mmt=1", "-bsp2", "--", "-bd"}},
        ArgumentCase{"OtherToolUnchanged",
                     "/usr/bin/bsdtar",
                     {"x", "-bd", "-f", "a.tar"},
                     true,
                     4,
                     8,
                     {"x", "-bd", "-f", "a.tar"}},
        ArgumentCase{"NameMustBeExactly7zz", "/usr/bin/7zza", {"x", "-bd"}, true, 4, 8, {"x", "-bd"}},
        ArgumentCase{"EmptyArgumentsUnchanged", "/usr/bin/7zz", {}, true, 4, 8, {}},
        ArgumentCase{"ProcessorCountAtLeastOne", "/usr/bin/7zz", {"x"}, false, 5, 0, {"x", "-mmt=1"}}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

TEST(ProcessArguments, UsesTheMachinesProcessorsByDefault) {
    // A limit far above the number of processors makes the machine's count the deciding one.
    const Args result = processArguments("/usr/bin/7zz", {"x", "a.7z"}, false, 1'000'000);
    ASSERT_EQ(result.size(), 3u);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell, and the expected value then falls to 1.
    EXPECT_EQ(result[1], "-mmt=" + std::to_string(online < 1 ? 1 : online));
}

}  // namespace

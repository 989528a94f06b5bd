// Every golden program, example and benchmark, run with the evaluator's
// fast routes on and then off in one process: the two runs must show the
// same output, error report and value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/basic.h"
#include "fuzz/differential.h"

namespace brelk {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Scripts are real files, named relative to the program's folder; input
// comes from the program's .in file.
class FolderHost : public fuzz::KeepingHost {
public:
    fs::path folder;

    bool read_file(const std::string& path, std::string& bytes, std::string& error) override {
        std::FILE* f = std::fopen((folder / path).c_str(), "rb");
        if (!f) {
            error = std::strerror(errno);
            return false;
        }
        bytes.clear();
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        const bool failed = std::ferror(f);
        const int why = errno;
        std::fclose(f);
        if (failed) error = std::strerror(why);
        return !failed;
    }
};

// Programs too slow to run twice here. Without the shortcut for global
// names the general route looks every name up through each frame of the
// calls in progress, so count(100000) takes it a minute; hof and closures
// take seconds each way.
const char* const kTooSlow[] = {"golden/rt_scope", "brelk/deep", "brelk/hof", "brelk/closures"};

// The benchmarks run in optimised builds only: unoptimised and sanitized
// ones take minutes over them.
#ifdef NDEBUG
const char* const kFolders[] = {"tests/golden", "examples", "bench/brelk"};
#else
const char* const kFolders[] = {"tests/golden", "examples"};
#endif

std::vector<fs::path> programs() {
    std::vector<fs::path> found;
    for (const char* dir : kFolders) {
        for (const auto& entry : fs::directory_iterator(fs::path(BRELK_SOURCE_DIR) / dir)) {
            const fs::path& p = entry.path();
            if (p.extension() != ".brelk") continue;
            const std::string name =
                p.parent_path().filename().string() + "/" + p.stem().string();
            if (std::find(std::begin(kTooSlow), std::end(kTooSlow), name) == std::end(kTooSlow))
                found.push_back(p);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The comparison itself: full agreement, unless a run stopped at a limit,
// whose output must then begin the other's.
TEST(RoutesComparison, FlagsWhatALimitCannotExplain) {
    const fuzz::Outcome done{"a\nb\n", 4, "", "1\n1", false};
    fuzz::Outcome other_error = done;
    other_error.error = "Runtime Error: Division by zero";
    fuzz::Outcome other_value = done;
    other_value.value = "2\n2";
    const fuzz::Outcome stopped_early{"a\n", 2, "Step budget exhausted", "<none>", true};
    const fuzz::Outcome stopped_astray{"x\n", 2, "Step budget exhausted", "<none>", true};
    struct Case {
        const fuzz::Outcome& fast;
        const fuzz::Outcome& general;
        bool agree;
    } cases[] = {
        {done, done, true},
        {done, other_error, false},
        {other_value, done, false},
        {done, stopped_early, true},
        {stopped_early, done, true},
        {stopped_early, stopped_early, true},
        {done, stopped_astray, false},
        {stopped_astray, stopped_early, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fuzz::compare(c.fast, c.general).empty(), c.agree)
            << c.fast.output << " / " << c.general.output;
}

class BothRoutes : public ::testing::TestWithParam<fs::path> {};

TEST_P(BothRoutes, AgreeOnWhatTheProgramShows) {
    const fs::path& path = GetParam();
    FolderHost host;
    host.folder = path.parent_path();
    fs::path in = path;
    in.replace_extension(".in");
    if (fs::exists(in)) host.input = slurp(in);
    std::string report;
    run_with_large_stack([&] {
        report = fuzz::run_both_routes(host, path.filename().string(), slurp(path), 0);
    });
    EXPECT_EQ(report, "") << path;
}

std::string case_name(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.parent_path().filename().string() + "_" +
                       info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, BothRoutes, ::testing::ValuesIn(programs()), case_name);

}  // namespace
}  // namespace brelk

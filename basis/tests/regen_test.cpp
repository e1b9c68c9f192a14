// The committed tables are what the extraction script writes from the published sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/tests/scratch_dir.h"

namespace {

// Runs the extraction script again into a scratch directory and compares five tables with the
// committed ones, byte for byte. The checks for python3 and the source data come first, so a
// missing source is reported by name and not as a script failure.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BasisTables, RegenerateIdentically) {
    // A missing source fails the test rather than passing it unseen.
    ASSERT_EQ(std::system("python3 -c '' >/dev/null 2>&1"), 0) << "python3 is needed";
    const std::filesystem::path src(KORVID_SOURCE_DIR);
    const auto data = std::filesystem::path(KORVID_PUBLISHED_DATA) / "basis";
    ASSERT_TRUE(std::filesystem::exists(data)) << "published sets not found at " << data;
    ASSERT_TRUE(std::filesystem::exists("/usr/share/nwchem/libraries/3-21g")) << "nwchem-data is needed";
    const korvid::testing_util::ScratchDir scratch("korvid_basis_regen_");
    const std::filesystem::path out = scratch.path();
    const std::string cmd = "python3 " + (src / "basis/gen/extract_basis.py").string() + " --data " + data.string() +
                            " --out " + out.string();
    // Comparing makes sense only after a successful run, since slurp returns an empty string for a
    // file it cannot open.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // Comparing inside EXPECT_TRUE keeps a failure message short; EXPECT_EQ would print both
    // files.
    for (const char* f : {"sto.cpp", "n21.cpp", "n31.cpp", "n311.cpp", "huz.cpp"})
        EXPECT_TRUE(slurp(out / f) == slurp(src / "basis/data" / f)) << f << " differs from a fresh extraction";
}

}  // namespace

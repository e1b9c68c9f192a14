// The correlation-consistent tables: regenerated identically from the published sets, and every
// set the entry builds equal to the published file of its word.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/tests/scratch_dir.h"

namespace {

const std::filesystem::path kSource(KORVID_SOURCE_DIR);
const std::filesystem::path kData = std::filesystem::path(KORVID_PUBLISHED_DATA) / "basis";
const std::string kNwchem = "/usr/share/nwchem/libraries";

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sources these checks read; a missing one fails the test rather than passing it unseen.
void require_sources() {
    ASSERT_EQ(std::system("python3 -c '' >/dev/null 2>&1"), 0) << "python3 is needed";
    ASSERT_TRUE(std::filesystem::exists(kData / "cc-pVDZ.json")) << "published sets not found at " << kData;
    ASSERT_TRUE(std::filesystem::exists(kNwchem + "/cc-pv6+dz")) << "nwchem-data's basis library is needed";
}

TEST(CcTables, RegenerateIdentically) {
    require_sources();
    const korvid::testing_util::ScratchDir scratch("korvid_cc_regen_");
    const std::filesystem::path out = scratch.path();
    const std::string cmd = "python3 " + (kSource / "basis/gen/cc_basis.py").string() + " --data " + kData.string() +
                            " --nwchem " + kNwchem + " --out " + out.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* f : {"cc_row1.cpp", "cc_row2.cpp", "cc_row3.cpp", "cc_row4.cpp", "cc_addon.cpp"})
        EXPECT_TRUE(slurp(out / f) == slurp(kSource / "basis/data" / f)) << f << " differs from a fresh extraction";
}

TEST(CcTables, EveryBuiltSetIsItsPublishedSet) {
    require_sources();
    const std::string cmd = "python3 " + (kSource / "basis/tests/cc_check_published.py").string() + " " +
                            KORVID_CC_DUMP + " " + kData.string() + " " + kNwchem;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace

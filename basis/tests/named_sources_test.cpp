// The DZV, TZV, G3Large and polarization-consistent tables: what the extraction script writes
// from the published sets, and, as the entries build them, equal to those sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sources this check reads; a missing one fails the test rather than skipping it.
void require_sources(const fs::path& data) {
    ASSERT_EQ(std::system("python3 -c '' >/dev/null 2>&1"), 0) << "python3 is needed";
    ASSERT_TRUE(fs::exists(data / "pc-0.json")) << "published sets not found at " << data;
    ASSERT_TRUE(fs::exists("/usr/share/psi4/basis/psi3-tz2pf.gbs"))
        << "psi4-data is needed (apt-get install psi4-data)";
    ASSERT_TRUE(fs::exists("/usr/share/nwchem/libraries/g3mp2large")) << "nwchem-data is needed";
}

TEST(NamedTables, RegenerateIdentically) {
    const fs::path src(KORVID_SOURCE_DIR);
    const fs::path data = fs::path(KORVID_PUBLISHED_DATA) / "basis";
    require_sources(data);
    if (HasFatalFailure()) return;
    const korvid::testing_util::ScratchDir scratch("korvid_named_regen_");
    const std::filesystem::path out = scratch.path();
    const std::string cmd = "python3 " + (src / "basis/gen/extract_basis.py").string() + " --data " + data.string() +
                            " --out " + out.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* f : {"dzv.cpp", "tzv.cpp", "g3l.cpp", "pcn.cpp", "apcn.cpp"})
        EXPECT_TRUE(slurp(out / f) == slurp(src / "basis/data" / f)) << f << " differs from a fresh extraction";
}

TEST(NamedTables, EntriesReproduceTheirSources) {
    const fs::path src(KORVID_SOURCE_DIR);
    const fs::path data = fs::path(KORVID_PUBLISHED_DATA) / "basis";
    require_sources(data);
    if (HasFatalFailure()) return;
    const std::string cmd =
        "python3 " + (src / "basis/tests/check_named.py").string() + " " + KORVID_NAMED_DUMP + " " + data.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace

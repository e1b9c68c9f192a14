// Every built-in set, as the entries build it, against the published file it came from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string data_dir() { return std::string(KORVID_SOURCE_DIR) + "/../shared/data/basis"; }

TEST(PublishedSets, EntriesReproduceThePublishedFiles) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    if (!std::filesystem::exists(data_dir())) GTEST_SKIP() << "published sets not found at " << data_dir();
    const std::string nwchem = "/usr/share/nwchem/libraries";
    if (!std::filesystem::exists(nwchem + "/3-21g")) GTEST_SKIP() << "nwchem-data's basis library not installed";
    const std::string cmd = std::string("python3 ") + KORVID_SOURCE_DIR + "/basis/tests/check_published.py " +
                            KORVID_BASIS_DUMP + " " + data_dir() + " " + nwchem;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace

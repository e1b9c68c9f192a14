// Every built-in set, as the entries build it, against the published file it came from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string data_dir() { return std::string(KORVID_PUBLISHED_DATA) + "/basis"; }

TEST(PublishedSets, EntriesReproduceThePublishedFiles) {
    // A missing source fails the test rather than passing it unseen.
    ASSERT_EQ(std::system("python3 -c '' >/dev/null 2>&1"), 0) << "python3 is needed";
    ASSERT_TRUE(std::filesystem::exists(data_dir())) << "published sets not found at " << data_dir();
    const std::string nwchem = "/usr/share/nwchem/libraries";
    ASSERT_TRUE(std::filesystem::exists(nwchem + "/3-21g")) << "nwchem-data's basis library is needed";
    const std::string cmd = std::string("python3 ") + KORVID_SOURCE_DIR + "/basis/tests/check_published.py " +
                            KORVID_BASIS_DUMP + " " + data_dir() + " " + nwchem;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace

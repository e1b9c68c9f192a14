// Density matrices shared out over processes, at 1, 2 and 3 processes on loopback.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct LaunchResult {
    int status = -1;
    std::string out;
};

LaunchResult kick(int np) {
    // The launcher has its own limit; timeout(1) bounds the whole run in case even that fails.
    const std::string cmd = std::string("PXJKICK_TIMEOUT=120 timeout -s KILL 180 ") + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + DMTX_PROG_PATH + " 2>&1";
    LaunchResult r;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class DensityAtSize : public ::testing::TestWithParam<int> {};

TEST_P(DensityAtSize, EveryProcessHoldsTheSerialResult) {
    const int np = GetParam();
    const LaunchResult r = kick(np);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    for (int k = 0; k < np; ++k) EXPECT_NE(r.out.find("DONE " + std::to_string(k) + "\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Processes, DensityAtSize, ::testing::Values(1, 2, 3));

}  // namespace

// The return of the canonical orbitals to the order of the orbitals they came from: a
// permutation inside each class block is undone, orbitals never leave their block, equal
// overlaps keep the first orbital met, and the reordered set is punched as a $VEC group.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "mrpt/mqforb.h"

namespace korvid {
namespace {

class Reorder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("MCQD63", (dir_ + "/f63").c_str(), 1);
        seqopn(63, "MCQD63", "UNKNOWN", false, "FORMATTED");
        out_ = std::tmpfile();
        set_unit_stream(6, out_);
    }
    void TearDown() override {
        seqclo(63, "DELETE");
    }
    std::string printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char b[512];
        while (std::fgets(b, sizeof b, out_)) s += b;
        return s;
    }
    testing_util::ScratchDir scratch_{"mqmxol"};
    std::string dir_;
    std::FILE* out_ = nullptr;
};

TEST_F(Reorder, PermutationInsideBlocksIsUndone) {
    // Six orbitals over six functions, S = 1: core 1-2, active 3-4, external 5-6. The new
    // orbitals are the old ones permuted inside each block (with a sign change and a small mix).
    const int n = 6;
    std::vector<double> s(n * n, 0.0), cold(n * n, 0.0), cnew(n * n, 0.0), cout(n * n), eout(n);
    for (int i = 0; i < n; ++i) s[i * (n + 1)] = 1.0, cold[i * (n + 1)] = 1.0;
    const int perm[n] = {1, 0, 2, 3, 5, 4};  // new column k holds old orbital perm[k]
    for (int k = 0; k < n; ++k) cnew[perm[k] + n * k] = (k == 1 ? -1.0 : 1.0);
    cnew[5 + n * 5] = 0.1;  // new 6 (old 5) leans a little on old 6 too
    const std::vector<double> enew = {10, 11, 12, 13, 14, 15};
    mqmxol(6, 0, n, n, 3, 4, cold.data(), cnew.data(), enew.data(), s.data(), cout.data(), eout.data());
    const std::vector<double> want = {11, 10, 12, 13, 15, 14};
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(eout[j], want[j]) << j;
        for (int mu = 0; mu < n; ++mu) EXPECT_EQ(cout[mu + n * j], cnew[mu + n * int(std::lround(want[j] - 10))]);
    }
    const std::string p = printed();
    EXPECT_NE(p.find(" OVERLAP OF THE CANONICAL ORBITALS WITH PREVIOUS MO INDEX:\n"
                     "    2 1.0000E+00    1 1.0000E+00    3 1.0000E+00    4 1.0000E+00    6 1.0000E+00\n"
                     "    5 1.0000E+00\n"),
              std::string::npos)
        << p;
    // The punched group: heading, $VEC, one card per orbital (six coefficients: two cards), $END.
    seqclo(63, "KEEP");
    std::ifstream f(dir_ + "/f63");
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), size_t(3 + 2 * n));
    EXPECT_EQ(lines[0], " *** REORDERED FOCK ORBITAL ***");
    EXPECT_EQ(lines[1], " $VEC");
    EXPECT_EQ(lines[2].substr(0, 5), " 1  1");
    EXPECT_EQ(lines.back(), " $END");
    seqopn(63, "MCQD63", "UNKNOWN", false, "FORMATTED");
}

TEST_F(Reorder, NoOrbitalLeavesItsBlockAndTiesKeepTheFirst) {
    // Old orbital 1 (core) overlaps best with new orbital 3 (active): it stays in the core block.
    // Old orbital 3 overlaps equally with new 3 and new 4: new 3, met first, is taken.
    const int n = 4;
    std::vector<double> s(n * n, 0.0), cold(n * n, 0.0), cnew(n * n, 0.0), cout(n * n), eout(n);
    for (int i = 0; i < n; ++i) s[i * (n + 1)] = 1.0, cold[i * (n + 1)] = 1.0;
    const double r = std::sqrt(0.5);
    cnew[0 + n * 0] = 0.6, cnew[1 + n * 0] = 0.8;   // new 1: mostly old 2
    cnew[0 + n * 1] = 0.8, cnew[1 + n * 1] = -0.6;  // new 2: mostly old 1
    cnew[2 + n * 2] = r, cnew[3 + n * 2] = r;       // new 3 and 4 overlap old 3 equally
    cnew[2 + n * 3] = r, cnew[3 + n * 3] = -r;
    const std::vector<double> enew = {1, 2, 3, 4};
    mqmxol(6, 0, n, n, 3, 4, cold.data(), cnew.data(), enew.data(), s.data(), cout.data(), eout.data());
    EXPECT_EQ(eout, (std::vector<double>{2, 1, 3, 4}));
}

}  // namespace
}  // namespace korvid

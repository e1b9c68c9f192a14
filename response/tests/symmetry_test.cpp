// Completion of the force constants and dipole derivatives from the representative atoms of
// C2v water: the blocks of the atom the responses skipped are rebuilt by the operations, the
// result is symmetric and invariant; the dipole derivatives come back in debye per angstrom with
// values below 1.0E-9 cleared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "response/response_internal.h"

using namespace korvid;

namespace {

// Water in the yz plane: O on the z axis, H2 at +y, H3 at -y. Operations E, C2(z), sigma(xz),
// sigma(yz) as diagonal matrices.
const std::array<std::array<double, 3>, 4> OPS = {{{1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}}};
const int IMAGE[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 1, 3, 2}, {0, 1, 2, 3}};  // [op][atom], atoms from 1

class Completion : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("DICTNRY", (dir_ + "/dict").c_str(), 1);
        ENDPAUSE = 0;
        PAR = Par{};
        OUTPUT = Output{};
        openda(0);
        std::vector<double> p(432, 0.0);
        for (int k = 0; k < 4; ++k)
            for (int x = 0; x < 3; ++x) p[size_t(9 * k + 4 * x)] = OPS[size_t(k)][size_t(x)];
        dawrit(IOFILE.idaf, IOFILE.dir(), p.data(), 432, 7, 0);
        SYMTRY.nt = 4;
        for (int k = 0; k < 4; ++k)
            for (int a = 1; a <= 3; ++a) SYMTRY.mapctr[size_t(a)][size_t(k + 1)] = IMAGE[k][a];
    }
    void TearDown() override {
        closda("DELETE");
        SYMTRY.nt = 1;
    }
    testing_util::ScratchDir scratch_{"cpsym"};
    std::string dir_;
};

// R^T X R averaged over the group for every block (row atom a, column atom b) of a 3-atom array
// of 3 x 3 blocks, block(a, b)(r, c) at get(a, b, r, c).
template <class Get, class Set>
void average(Get get, Set set) {
    double out[4][4][3][3] = {};
    for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    double s = 0;
                    for (int k = 0; k < 4; ++k)
                        s += OPS[size_t(k)][size_t(r)] * get(IMAGE[k][a], IMAGE[k][b], r, c) * OPS[size_t(k)][size_t(c)];
                    out[a][b][r][c] = s / 4;
                }
    for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) set(a, b, r, c, out[a][b][r][c]);
}

TEST_F(Completion, ForceConstantsFromTheRepresentativeAtoms) {
    const int n = 9;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> h(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) h[size_t(i) * n + j] = h[size_t(j) * n + i] = u(rng);
    auto at = [&](std::vector<double>& m, int a, int b, int r, int c) -> double& {
        return m[size_t(3 * (b - 1) + c) * n + 3 * (a - 1) + r];
    };
    average([&](int a, int b, int r, int c) { return at(h, a, b, r, c); },
            [&](int a, int b, int r, int c, double v) { at(h, a, b, r, c) = v; });
    std::vector<double> f = h;
    // The columns of atom 2 were never solved: garbage there.
    for (int a = 1; a <= 3; ++a)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) at(f, a, 2, r, c) = 100.0 + r + 10 * c;
    cpsym(f.data(), n);
    for (int k = 0; k < n * n; ++k) EXPECT_NEAR(f[size_t(k)], h[size_t(k)], 1e-13) << k;
}

TEST_F(Completion, DipoleDerivativesCompletedConvertedAndCleared) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> d(27);
    for (double& v : d) v = u(rng);
    // D(c, q): component c fastest, coordinate q = 3(A-1)+e; block of atom A as D_A(c, e).
    auto at = [&](std::vector<double>& m, int a, int c, int e) -> double& { return m[size_t(3 * (3 * (a - 1) + e) + c)]; };
    {
        double out[4][3][3] = {};
        for (int a = 1; a <= 3; ++a)
            for (int c = 0; c < 3; ++c)
                for (int e = 0; e < 3; ++e) {
                    double s = 0;
                    for (int k = 0; k < 4; ++k) s += OPS[size_t(k)][size_t(c)] * at(d, IMAGE[k][a], c, e) * OPS[size_t(k)][size_t(e)];
                    out[a][c][e] = s / 4;
                }
        for (int a = 1; a <= 3; ++a)
            for (int c = 0; c < 3; ++c)
                for (int e = 0; e < 3; ++e) at(d, a, c, e) = out[a][c][e];
    }
    // Near the cut: one value just above 1.0E-9 after conversion, one just below.
    const double factor = 4.803242;
    at(d, 1, 2, 2) = 1.000001e-9 / factor;
    at(d, 3, 2, 2) = -0.999999e-9 / factor;
    at(d, 2, 2, 2) = at(d, 3, 2, 2);  // its image
    std::vector<double> in = d;
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 3; ++e) at(in, 2, c, e) = 50.0;  // atom 2 was not solved
    dawrit(IOFILE.idaf, IOFILE.dir(), in.data(), 27, 34, 0);
    cpsddm(9);
    std::vector<double> got(27);
    daread(IOFILE.idaf, IOFILE.dir(), got.data(), 27, 34, 0);
    for (int k = 0; k < 27; ++k) {
        const double want = std::fabs(d[size_t(k)] * factor) < 1.0e-9 ? 0.0 : d[size_t(k)] * factor;
        EXPECT_NEAR(got[size_t(k)], want, 1e-13) << k;
    }
    EXPECT_GT(at(got, 1, 2, 2), 0.0);
    EXPECT_EQ(at(got, 3, 2, 2), 0.0);
    EXPECT_EQ(at(got, 2, 2, 2), 0.0);
}

}  // namespace

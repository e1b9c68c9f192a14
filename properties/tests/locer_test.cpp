// The Edmiston-Ruedenberg sweeps on a made-up integral list (a sum of products of symmetric
// matrices, so positive like real repulsion integrals): the rotated list equals the integrals over
// the rotated orbitals, D rises while C and X stay, every pair ends stationary, masked pairs are
// never rotated, and one orbital needs no rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "properties/edcomp.h"

namespace korvid {
namespace {

using List = std::vector<double>;

int64_t pk(int a, int b) { return a >= b ? int64_t(a) * (a + 1) / 2 + b : int64_t(b) * (b + 1) / 2 + a; }

// Full n^4 tensor and the packed list of it.
struct Ints {
    int n;
    std::vector<double> g;  // g[((i*n+j)*n+k)*n+l]
    double& at(int i, int j, int k, int l) { return g[((size_t(i) * n + j) * n + k) * n + l]; }
    List list() {
        const int64_t np = int64_t(n) * (n + 1) / 2;
        List v(size_t(np * (np + 1) / 2));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j)
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l <= k; ++l)
                        if (pk(i, j) >= pk(k, l)) v[size_t(pk(int(pk(i, j)), int(pk(k, l))))] = at(i, j, k, l);
        return v;
    }
};

Ints made_up(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Ints x{n, std::vector<double>(size_t(n) * n * n * n, 0.0)};
    for (int p = 0; p < 3 * n; ++p) {
        std::vector<double> b(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) b[i * n + j] = b[j * n + i] = u(rng) + (i == j && p < n ? 1.5 : 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l < n; ++l) x.at(i, j, k, l) += b[i * n + j] * b[k * n + l];
    }
    return x;
}

// The tensor over the orbitals t (column k: orbital k in the old ones).
Ints rotated(Ints& x, const std::vector<double>& t) {
    const int n = x.n;
    Ints y{n, std::vector<double>(x.g.size(), 0.0)};
    Ints a{n, x.g};
    for (int pass = 0; pass < 4; ++pass) {  // one index at a time, cycling the index order
        Ints b{n, std::vector<double>(x.g.size(), 0.0)};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l < n; ++l) {
                        double s = 0;
                        for (int m = 0; m < n; ++m) s += t[m + size_t(n) * l] * a.at(i, j, k, m);
                        b.at(l, i, j, k) = s;
                    }
        a = b;
    }
    y.g = a.g;
    return y;
}

class ErSweeps : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        out_ = std::tmpfile();
        set_unit_stream(6, out_);
    }
    void TearDown() override {
        set_unit_stream(6, stdout);
        std::fclose(out_);
    }
    std::FILE* out_ = nullptr;
};

TEST_F(ErSweeps, RotatedListMatchesTheRotatedOrbitals) {
    const int n = 5;
    Ints x = made_up(n, 3);
    List g = x.list();
    std::vector<double> t(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) t[k + size_t(n) * k] = 1.0;
    std::vector<int32_t> mask(size_t(n) * (n + 1) / 2, 0);
    double d0, c0, x0, d1, c1, x1;
    locchk(6, g.data(), n, d0, c0, x0);
    int total = 0;
    for (int k = 1; k <= 6; ++k) total += locrot(6, g.data(), t.data(), mask.data(), std::pow(0.1, k + 4), n);
    EXPECT_GT(total, 0);
    locchk(6, g.data(), n, d1, c1, x1);
    EXPECT_GT(d1, d0 + 1e-3);
    EXPECT_NEAR(c1, c0, 1e-10);
    EXPECT_NEAR(x1, x0, 1e-10);
    // T stays orthogonal, and the list is the integrals over the orbitals it makes.
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            double s = 0;
            for (int m = 0; m < n; ++m) s += t[m + size_t(n) * a] * t[m + size_t(n) * b];
            EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-12);
        }
    Ints y = rotated(x, t);
    const List want = y.list();
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(g[k], want[k], 1e-11) << "integral " << k;
    // Every pair stationary: a further sweep at the last threshold turns nothing.
    std::vector<double> t2(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) t2[k + size_t(n) * k] = 1.0;
    EXPECT_EQ(locrot(6, g.data(), t2.data(), mask.data(), 1e-10, n), 0) << "the threshold 0.1 ... 1e-10 rotates again";
}

TEST_F(ErSweeps, MaskedPairsNeverMix) {
    const int n = 5;
    Ints x = made_up(n, 5);
    List g = x.list();
    std::vector<double> t(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) t[k + size_t(n) * k] = 1.0;
    // Orbitals 0-2 and 3-4 are two blocks (doubly and singly occupied).
    std::vector<int32_t> mask(size_t(n) * (n + 1) / 2, 0);
    for (int i = 3; i < n; ++i)
        for (int j = 0; j < 3; ++j) mask[size_t(pk(i, j))] = 1;
    int total = 0;
    for (int k = 1; k <= 6; ++k) total += locrot(6, g.data(), t.data(), mask.data(), std::pow(0.1, k), n);
    EXPECT_GT(total, 0);
    for (int i = 3; i < n; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(t[i + size_t(n) * j], 0.0);
            EXPECT_EQ(t[j + size_t(n) * i], 0.0);
        }
    double changed = 0;  // both blocks were rotated within themselves
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j) changed = std::max(changed, std::abs(t[i + size_t(n) * j]));
    EXPECT_GT(changed, 1e-3);
}

TEST_F(ErSweeps, OneOrbitalNeedsNoRotation) {
    Ints x = made_up(1, 2);
    List g = x.list();
    std::vector<double> t = {1.0};
    std::vector<int32_t> mask = {0};
    EXPECT_EQ(locrot(6, g.data(), t.data(), mask.data(), 1e-6, 1), 0);
    EXPECT_EQ(t[0], 1.0);
    double d, c, xx;
    locchk(6, g.data(), 1, d, c, xx);
    EXPECT_EQ(d, g[0]);
    EXPECT_EQ(c, d);
    EXPECT_EQ(xx, d);
}

}  // namespace
}  // namespace korvid

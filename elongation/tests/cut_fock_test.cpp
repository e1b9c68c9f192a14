// The two-electron matrix of a cut chain built from the unique integrals, one density for
// Coulomb and another for exchange, against the dense sums over all four indices; the file of
// those integrals read back through its pieces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/files.h"
#include "core/records/elongation.h"
#include "core/tests/scratch_dir.h"
#include "elongation/elg_internal.h"
#include "integrals/integrals.h"

namespace korvid {
namespace {

std::string trim_copy(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int64_t pk(int p, int q) { return p >= q ? int64_t(p) * (p - 1) / 2 + q - 1 : int64_t(q) * (q - 1) / 2 + p - 1; }

// Integrals (pq|rs) with the eight-fold symmetry, random, over n functions (1-based).
struct Eri {
    std::map<std::array<int, 4>, double> v;
    static std::array<int, 4> key(int a, int b, int p, int q) {
        if (a < b) std::swap(a, b);
        if (p < q) std::swap(p, q);
        if (a < p || (a == p && b < q)) std::swap(a, p), std::swap(b, q);
        return {a, b, p, q};
    }
    Eri(int n, unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        for (int a = 1; a <= n; ++a)
            for (int b = 1; b <= a; ++b)
                for (int p = 1; p <= a; ++p)
                    for (int q = 1; q <= (p == a ? b : p); ++q) v[{a, b, p, q}] = u(gen);
    }
    double operator()(int a, int b, int p, int q) const { return v.at(key(a, b, p, q)); }
};

std::vector<double> random_packed(int n, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> d(size_t(n) * (n + 1) / 2);
    for (double& x : d) x = u(gen);
    return d;
}

TEST(CutFock, UniqueIntegralUpdatesGiveCoulombMinusHalfExchange) {
    const int n = 6;
    const Eri eri(n, 11);
    struct Case {
        int n0;
        bool one_density;
    };
    for (const Case cs : {Case{3, true}, Case{3, false}, Case{1, false}, Case{5, false}, Case{4, true}}) {
        std::mt19937 gen(unsigned(100 + cs.n0));
        const std::vector<double> dj = random_packed(n, gen), dk0 = random_packed(n, gen);
        const std::vector<double>& dk = cs.one_density ? dj : dk0;
        const int n0 = cs.n0;
        std::vector<double> gc(size_t(n0) * (n0 + 1) / 2, 0.0), gf(size_t(n) * (n + 1) / 2, 0.0);
        // The unique quartets holding a fragment function, labelled and scaled as the integral
        // passes hand them over.
        for (const auto& [k, v0] : eri.v) {
            const auto [a, b, p, q] = k;
            if (a <= n0) continue;
            const int nf = int(a > n0) + int(b > n0) + int(p > n0) + int(q > n0);
            double v = v0;
            if (a == b) v *= 0.5;
            if (p == q) v *= 0.5;
            if (a == p && b == q) v *= 0.5;
            if (nf <= 2) current_block_update(gc.data(), n0, dj.data(), dk.data(), v, a, b, p, q);
            fragment_update(gf.data(), n0, dj.data(), dk.data(), v, a, b, p, q, nf >= 3);
        }
        finish_g(gc, n0);
        finish_g(gf, n);
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= p; ++q) {
                const bool current = p <= n0;
                double ref = 0;
                for (int r = 1; r <= n; ++r)
                    for (int s = 1; s <= n; ++s) {
                        // The current block holds only the part from integrals with a fragment label.
                        if (current && r <= n0 && s <= n0) continue;
                        ref += dj[size_t(pk(r, s))] * eri(p, q, r, s) - 0.5 * dk[size_t(pk(r, s))] * eri(p, r, q, s);
                    }
                const double got = current ? gc[size_t(pk(p, q))] : gf[size_t(pk(p, q))];
                EXPECT_NEAR(got, ref, 1e-12) << "n0=" << n0 << " one density " << cs.one_density << " (" << p << ","
                                             << q << ")";
                if (current) {
                    EXPECT_EQ(gf[size_t(pk(p, q))], 0.0) << "current element touched by the fragment pass";
                }
            }
    }
}

// The coupling-integral file of a cut chain in pieces of 10 records of 4 integrals: the reader
// takes every integral the writer put, in its order, through the pieces and again after the
// rewind to the first; a shorter file written over it leaves none of the longer one's pieces.
TEST(CutFock, IntegralFileAcrossPieces) {
    testing_util::ScratchDir dir("korvid-egint-");
    for (int p = 1; p <= 9; ++p)
        setenv(trim_copy(piece_name("EGINTA", p)).c_str(), (dir / ("a.p" + std::to_string(p))).c_str(), 1);
    const int32_t saved_nintmx = INTFIL.nintmx;
    INTFIL.nintmx = 4;
    seqopn(EGINTA_UNIT, "EGINTA", "UNKNOWN", false, "UNFORMATTED");
    piece_series(EGINTA_UNIT, "EGINTA", 10);
    using Entry = std::tuple<double, int, int, int, int>;
    const Eri eri(6, 7u);  // 231 integrals: 58 records, six pieces
    std::vector<Entry> put;
    for (const auto& [k, v] : eri.v) put.emplace_back(v, k[0], k[1], k[2], k[3]);
    auto write = [&](size_t n) {
        EgintWriter w(EGINTA_UNIT);
        for (size_t m = 0; m < n; ++m)
            w.put(std::get<0>(put[m]), std::get<1>(put[m]), std::get<2>(put[m]), std::get<3>(put[m]),
                  std::get<4>(put[m]));
        w.finish();
        EXPECT_EQ(w.count(), int64_t(n));
    };
    auto read = [&] {
        std::vector<Entry> got;
        egint_read(EGINTA_UNIT, [&](double v, int i, int j, int k, int l) { got.emplace_back(v, i, j, k, l); });
        return got;
    };
    write(put.size());
    EXPECT_EQ(piece_number(EGINTA_UNIT), 1);  // the writer rewinds to the first piece
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(read(), put) << pass;
    const std::string sixth = dir / "a.p6", seventh = dir / "a.p7";
    EXPECT_EQ(::access(sixth.c_str(), F_OK), 0);
    EXPECT_EQ(::access(seventh.c_str(), F_OK), -1);

    write(100);  // 25 records: three pieces
    EXPECT_EQ(read(), std::vector<Entry>(put.begin(), put.begin() + 100));
    EXPECT_EQ(::access((dir / "a.p3").c_str(), F_OK), 0);
    EXPECT_EQ(::access((dir / "a.p4").c_str(), F_OK), -1);
    EXPECT_EQ(::access(sixth.c_str(), F_OK), -1);
    seqclo(EGINTA_UNIT, "DELETE");
    INTFIL.nintmx = saved_nintmx;
    for (int p = 1; p <= 9; ++p) unsetenv(trim_copy(piece_name("EGINTA", p)).c_str());
}

}  // namespace
}  // namespace korvid

// The AO integrals held by pair for the MCSCF iterations: the first quarter block by block against
// the streamed kernel over the same integrals (in a shuffled order) for every register width; the
// core operator's sums and the Fock matrix against the full sums; the list refused when it does
// not fit, and only inside an MCSCF.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "ci/trans.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "scf/off_forms.h"

using namespace korvid;

namespace {

int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// Integrals over nao functions as the file holds them: canonical labels, each unique integral
// once with the file's weights, in a shuffled order (the file's is by shell quartet).
struct Stream {
    int nao = 0;
    std::vector<double> val;
    std::vector<int32_t> lab;
    std::vector<std::array<int, 4>> ijkl;
    double eri(int p, int q, int r, int s) const {
        const int64_t a = tri(p, q), b = tri(r, s), lo = std::min(a, b), hi = std::max(a, b);
        return 0.3 / (1.0 + lo + 0.5 * hi) + 0.07 * std::cos(1.3 * lo * hi + hi);
    }
    explicit Stream(int n, int labsiz) : nao(n) {
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= i; ++k)
                    for (int l = 1; l <= (k == i ? j : k); ++l) ijkl.push_back({i, j, k, l});
        std::mt19937 gen(7);
        std::shuffle(ijkl.begin(), ijkl.end(), gen);
        lab.assign(ijkl.size() * size_t(labsiz), 0);
        for (size_t e = 0; e < ijkl.size(); ++e) {
            const auto [i, j, k, l] = ijkl[e];
            double v = eri(i, j, k, l);
            if (i == j) v *= 0.5;
            if (k == l) v *= 0.5;
            if (i == k && j == l) v *= 0.5;
            val.push_back(v);
            pack_label(lab.data(), int64_t(e), labsiz, i, j, k, l);
        }
    }
    // Handed on by ao_all as the in-memory integral store.
    void serve() {
        INT2IC = Int2ic{};
        INT2IC.nintic = int64_t(val.size()) + 1;
        INT2IC.inmem = int64_t(val.size());
        INT2IC.values = val.data();
        INT2IC.labels = lab.data();
    }
};

void reset(int nao, int labsiz) {
    PAR = Par{};
    TRFOPT = Trfopt{};
    OUTPUT.nopk = 1;
    INFOA.num = nao;
    PCKLAB.labsiz = labsiz;
    DIRMEM.nao = nao;
}

}  // namespace

TEST(CasRows, FirstQuarterIsTheStreams) {
    // The one-word and two-word file labels; the list's one-byte labels and the four-byte ones
    // of a larger basis.
    for (auto [labsiz, wide] : {std::pair{1, false}, std::pair{2, false}, std::pair{1, true}}) {
        const int nao = 9;
        reset(nao, labsiz);
        Stream st(nao, labsiz);
        st.serve();
        cas_rows_begin();
        ASSERT_TRUE(cas_rows_take(int64_t(1) << 30, wide));
        const int64_t t = tri(nao, nao), n = int64_t(st.val.size());
        for (int m : {1, 2, 3, 4, 5, 6, 7, 10, 14, 16, 17, 20}) {
            std::vector<double> c(size_t(nao) * m), ct(c.size());
            for (int s = 0; s < nao; ++s)
                for (int o = 0; o < m; ++o) {
                    c[size_t(s + nao * o)] = std::sin(0.4 + 1.1 * s - 0.6 * o) / (1.0 + o);
                    ct[size_t(s * m + o)] = c[size_t(s + nao * o)];
                }
            std::vector<double> want(size_t(m) * t * nao, 0.0);
            onetrf(want.data(), c.data(), t, nao, m, st.val.data(), st.lab.data(), n, 0);
            // Blocks of 1, 4 and 7 pairs, the last one short.
            for (int64_t nb : {1, 4, 7}) {
                for (int64_t p1 = 1; p1 <= t; p1 += nb) {
                    const int64_t np = std::min(nb, t - p1 + 1);
                    std::vector<double> h(size_t(m) * np * nao, 0.0);
                    cas_rows_first_quarter(h.data(), ct.data(), m, p1, np);
                    for (int64_t q = 0; q < np; ++q)
                        for (int rho = 0; rho < nao; ++rho)
                            for (int o = 0; o < m; ++o)
                                ASSERT_NEAR(h[size_t(q * m + o + m * np * rho)],
                                            want[size_t(o + m * (p1 - 1 + q) + m * t * rho)], 1e-13)
                                    << "labels " << labsiz << (wide ? " wide" : "") << " width " << m << " block " << nb << " pair " << p1 + q
                                    << " AO " << rho + 1;
                }
            }
        }
        cas_rows_end();
    }
}

TEST(CasRows, CoreSumsAndFockMatrixAreTheFullSums) {
    const int nao = 8;
    reset(nao, 1);
    Stream st(nao, 1);
    st.serve();
    cas_rows_begin();
    ASSERT_TRUE(cas_rows_take(int64_t(1) << 30));
    const int64_t t = tri(nao, nao);
    // A packed symmetric density.
    std::vector<double> d(static_cast<size_t>(t));
    for (int64_t k = 0; k < t; ++k) d[size_t(k)] = 0.2 + 0.5 * std::sin(0.9 * k + 0.3);
    auto D = [&](int r, int s) { return d[size_t(tri(r, s) - 1)]; };
    // The core operator's sums: the streamed frozen-core kernel's, to its rounding.
    std::vector<double> g(size_t(t), 0.0), gs(size_t(t), 0.0), h(size_t(t) * nao, 0.0), c1(size_t(nao), 0.1);
    cas_rows_g(d.data(), g.data());
    onetff(h.data(), c1.data(), gs.data(), d.data(), t, nao, 1, st.val.data(), st.lab.data(),
           int64_t(st.val.size()), 0);
    for (int64_t k = 0; k < t; ++k) EXPECT_NEAR(g[size_t(k)], gs[size_t(k)], 1e-12) << "pair " << k + 1;
    // The same sums gathered by the first quarter on the way over blocks of 5 pairs, with the
    // register kernels and the wide one, and the first quarter as without them.
    for (int m : {3, 6, 17}) {
        std::vector<double> ct(size_t(nao) * m), gq(size_t(t), 0.0);
        for (size_t k = 0; k < ct.size(); ++k) ct[k] = std::cos(0.3 * double(k));
        CasRowsCore core(d.data(), gq.data());
        for (int64_t p1 = 1; p1 <= t; p1 += 5) {
            const int64_t np = std::min<int64_t>(5, t - p1 + 1);
            std::vector<double> h(size_t(m) * np * nao, 0.0), h0(h.size(), 0.0);
            cas_rows_first_quarter(h.data(), ct.data(), m, p1, np, 0, &core);
            cas_rows_first_quarter(h0.data(), ct.data(), m, p1, np);
            for (size_t k = 0; k < h.size(); ++k) ASSERT_EQ(h[k], h0[k]) << "width " << m << " pair " << p1;
        }
        core.finish();
        for (int64_t k = 0; k < t; ++k) EXPECT_NEAR(gq[size_t(k)], gs[size_t(k)], 1e-12) << "width " << m << " pair " << k + 1;
    }
    // The Fock matrix before symmetrisation: F(pq) = sum_rs D(rs) [(pq|rs) - (pr|qs)/2] over
    // every ordered (r, s).
    std::vector<double> f(size_t(t), 7.0);
    ASSERT_TRUE(cas_rows_fock(d.data(), f.data()));
    for (int p = 1; p <= nao; ++p)
        for (int q = 1; q <= p; ++q) {
            double want = 0;
            for (int r = 1; r <= nao; ++r)
                for (int s = 1; s <= nao; ++s) want += D(r, s) * (st.eri(p, q, r, s) - 0.5 * st.eri(p, r, q, s));
            EXPECT_NEAR(f[size_t(tri(p, q) - 1)], want, 1e-12) << p << " " << q;
        }
    // Not the plain operator: the caller reads the file.
    SCFLINKS.hfscale = 0.5;
    EXPECT_FALSE(cas_rows_fock(d.data(), f.data()));
    SCFLINKS.hfscale = 1.0;
    cas_rows_end();
}

TEST(CasRows, ListOnlyInsideAnMcscfAndWhereItFits) {
    const int nao = 6;
    reset(nao, 1);
    Stream st(nao, 1);
    st.serve();
    // Outside an MCSCF the iterations of nothing can reuse it.
    EXPECT_FALSE(cas_rows_take(int64_t(1) << 30));
    EXPECT_FALSE(cas_rows_ready());
    // Two entries of 10 bytes an integral and the pair offsets: one word short is refused, and
    // stays refused for the rest of the MCSCF.
    const int64_t t = tri(nao, nao), need = (int64_t(st.val.size()) * 2 * 10 + 16 * (t + 1)) / 8;
    cas_rows_begin();
    EXPECT_FALSE(cas_rows_take(need - 1));
    EXPECT_FALSE(cas_rows_take(int64_t(1) << 30));
    EXPECT_FALSE(cas_rows_ready());
    std::vector<double> d(size_t(t), 1.0), f(size_t(t), 0.0);
    EXPECT_FALSE(cas_rows_fock(d.data(), f.data()));
    cas_rows_begin();
    EXPECT_TRUE(cas_rows_take(need));
    EXPECT_TRUE(cas_rows_ready());
    // Integrals computed directly, or another process: not from the list.
    TRFOPT.dirtrf = 1;
    EXPECT_FALSE(cas_rows_ready());
    TRFOPT.dirtrf = 0;
    // A new basis (another molecule) is not the one the list holds.
    INFOA.num = nao + 1;
    EXPECT_FALSE(cas_rows_ready());
    INFOA.num = nao;
    EXPECT_TRUE(cas_rows_ready());
    cas_rows_end();
    EXPECT_FALSE(cas_rows_ready());
}

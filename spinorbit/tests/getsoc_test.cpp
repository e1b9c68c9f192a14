// The determinant level of the spin-orbit CSF-pair loop against a second-quantised evaluation
// of the same operators over the determinant expansions of the two CSFs, and the screening
// services of the CSF level.
#include "spinorbit/getsoc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/run.h"
#include "spinorbit/spnory.h"

namespace korvid {
namespace {

class NoPause : public ::testing::Environment {
    void SetUp() override { ENDPAUSE = 0; }
};
const auto* const kNoPause = ::testing::AddGlobalTestEnvironment(new NoPause);

// Deterministic values in (-1, 1).
struct Lcg {
    uint64_t s = 12345;
    double operator()() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return double(int64_t(s >> 11) % 2000001 - 1000000) / 1000000.0;
    }
};

// A determinant as a set of spin orbitals (bit 2(p-1) alpha, 2(p-1)+1 beta) with the sign that
// takes the built label order to ascending spin-orbital order.
using Dets = std::map<uint32_t, double>;

int so_index(int label) { return 2 * (std::abs(label) - 1) + (label < 0 ? 1 : 0); }

// The CSF's expansion: walk phase, spin functions (lowered once when asked), determinants.
Dets expand(int nact, const int32_t* steps, const int32_t* orbs, int mult, bool lower) {
    std::vector<int> codes;
    int phase = 1;
    const int nopen = so_step_walk(nact, steps, codes, phase);
    std::vector<std::vector<int>> fns;
    std::vector<double> coef;
    spnfnc(nopen, mult, codes.data(), fns, coef);
    if (lower && mult > 1) sminus(nopen, mult, fns, coef);
    Dets out;
    std::vector<int> st(steps, steps + nact), ob(orbs, orbs + nact);
    for (size_t f = 0; f < fns.size(); ++f) {
        const std::vector<int> d = makdet(nact, st.data(), fns[f].data(), ob.data());
        int inv = 0;
        for (size_t a = 0; a < d.size(); ++a)
            for (size_t b = a + 1; b < d.size(); ++b)
                if (so_index(d[a]) > so_index(d[b])) ++inv;
        uint32_t key = 0;
        for (int l : d) key |= 1u << so_index(l);
        out[key] += phase * coef[f] * (inv & 1 ? -1.0 : 1.0);
    }
    return out;
}

// a_s on |key>: false when s is empty; sign from the occupied spin orbitals below s.
bool annihilate(uint32_t& key, int s, double& sign) {
    if (!(key >> s & 1u)) return false;
    if (__builtin_popcount(key & ((1u << s) - 1u)) & 1) sign = -sign;
    key &= ~(1u << s);
    return true;
}
bool create(uint32_t& key, int s, double& sign) {
    if (key >> s & 1u) return false;
    if (__builtin_popcount(key & ((1u << s) - 1u)) & 1) sign = -sign;
    key |= 1u << s;
    return true;
}

// <B| sum_{st} w(s, t) a+_s a_t |K> over spin orbitals.
template <class W>
double one_body(const Dets& bra, const Dets& ket, int nso, W w) {
    double sum = 0;
    for (const auto& [kk, kc] : ket)
        for (int t = 0; t < nso; ++t)
            for (int s = 0; s < nso; ++s) {
                uint32_t key = kk;
                double sign = 1;
                if (!annihilate(key, t, sign) || !create(key, s, sign)) continue;
                auto it = bra.find(key);
                if (it != bra.end()) sum += it->second * kc * sign * w(s, t);
            }
    return sum;
}

// <B| sum v(p1, q1, p2, q2) a+_p1 a+_p2 a_q2 a_q1 |K> over spin orbitals.
template <class V>
double two_body(const Dets& bra, const Dets& ket, int nso, V v) {
    double sum = 0;
    for (const auto& [kk, kc] : ket)
        for (int q1 = 0; q1 < nso; ++q1)
            for (int q2 = 0; q2 < nso; ++q2)
                for (int p2 = 0; p2 < nso; ++p2)
                    for (int p1 = 0; p1 < nso; ++p1) {
                        uint32_t key = kk;
                        double sign = 1;
                        if (!annihilate(key, q1, sign) || !annihilate(key, q2, sign) || !create(key, p2, sign) ||
                            !create(key, p1, sign))
                            continue;
                        auto it = bra.find(key);
                        if (it != bra.end()) sum += it->second * kc * sign * v(p1, q1, p2, q2);
                    }
    return sum;
}

double overlap(const Dets& bra, const Dets& ket) {
    double s = 0;
    for (const auto& [k, c] : ket) {
        auto it = bra.find(k);
        if (it != bra.end()) s += it->second * c;
    }
    return s;
}

struct Ints {
    int nact = 4, nfzc = 1, n = 5;
    std::vector<double> h, hp, x, g, sign, dip, lzi, f, cdip, ovl;
    std::vector<int32_t> row, col;
    // Full G with the symmetries of the operator: antisymmetric in the pair the gradient acts on,
    // symmetric in the other.
    double G(int k, int a, int b, int c, int d) const {
        const int na = nact;
        return g[size_t(k) * na * na * na * na + size_t(a - 1) +
                 size_t(na) * (size_t(b - 1) + size_t(na) * (size_t(c - 1) + size_t(na) * size_t(d - 1)))];
    }
};

Ints make_ints(bool antisym_h) {
    Ints in;
    Lcg r;
    const int na = in.nact, n = in.n;
    in.h.resize(size_t(3) * n * n);
    in.hp.resize(size_t(3) * n * n);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) {
                const double a = r(), b = r(), c = r();
                const size_t ij = size_t(k) * n * n + i + size_t(n) * j, ji = size_t(k) * n * n + j + size_t(n) * i;
                in.h[ij] = a;
                in.h[ji] = antisym_h ? (i == j ? 0.0 : -a) : c;
                in.hp[ij] = i == j ? 0.0 : b;
                in.hp[ji] = i == j ? 0.0 : -b;
            }
    // X over the packed pairs: idx(ab) rows (a <= b), the same for (cd) columns; zero on a = b
    // rows so that G(a, a, c, d) vanishes.
    const int np = na * (na + 1) / 2;
    in.x.resize(size_t(3) * np * np);
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < np; ++c)
            for (int ab = 0; ab < np; ++ab) in.x[size_t(k) * np * np + ab + size_t(np) * c] = r();
    std::vector<double> sg(size_t(na) * na);
    std::vector<int32_t> idx(size_t(na) * na), pos(size_t(na) * na);
    qindex(na, 1, np, sg.data(), idx.data(), pos.data());
    for (int q = 1; q <= na; ++q)
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < np; ++c)
                in.x[size_t(k) * np * np + size_t(idx[size_t(q - 1) * (na + 1)] - 1) + size_t(np) * c] = 0.0;
    in.sign = sg, in.row = pos, in.col = pos;
    in.g.resize(size_t(3) * na * na * na * na);
    for (int k = 0; k < 3; ++k)
        for (int d = 1; d <= na; ++d)
            for (int c = 1; c <= na; ++c)
                for (int b = 1; b <= na; ++b)
                    for (int a = 1; a <= na; ++a) {
                        const size_t ab = size_t(a - 1) + size_t(na) * (b - 1),
                                     cd = size_t(c - 1) + size_t(na) * (d - 1);
                        in.g[size_t(k) * na * na * na * na + ab + size_t(na) * na * cd] =
                            in.x[size_t(k) * np * np + size_t(pos[ab] - 1) + size_t(np) * size_t(pos[cd] - 1)] * sg[ab];
                    }
    in.dip.resize(size_t(3) * na * na);
    for (double& v : in.dip) v = r();
    in.lzi.resize(size_t(na) * na);
    for (double& v : in.lzi) v = r();
    in.f.resize(16);
    std::vector<double> g16(16);
    formf(in.f.data(), g16.data());
    in.cdip = {0.3, -0.2, 0.7};
    in.ovl.assign(size_t(na), 1.0);
    return in;
}

SoDetInts view(const Ints& in, bool full) {
    SoDetInts v;
    v.nfzc = in.nfzc, v.nact = in.nact, v.n = in.n;
    v.h = in.h.data(), v.hp = in.hp.data(), v.first2 = 1;
    const int np = in.nact * (in.nact + 1) / 2;
    if (full)
        v.gfull = in.g.data();
    else
        v.gcomp = in.x.data(), v.nr = np, v.nc = np, v.gsign = in.sign.data(), v.grow = in.row.data(),
        v.gcol = in.col.data();
    v.f = in.f.data(), v.dip = in.dip.data(), v.lzi = in.lzi.data(), v.cdip = in.cdip.data(), v.ovl = in.ovl.data();
    return v;
}

// The reference values of one pair from the determinant expansions.
SoPairAcc reference(const Ints& in, const Dets& b, const Dets& k, const SoDetOptions& o, bool diagonal) {
    const int na = in.nact, nso = 2 * na, nf = in.nfzc, n = in.n;
    SoPairAcc r;
    auto sz = [](int s) { return s % 2 == 0 ? 0.5 : -0.5; };
    auto mat = [&](const std::vector<double>& m, int kk, int s, int t) {
        return m[size_t(kk) * n * n + size_t(nf + s / 2) + size_t(n) * size_t(nf + t / 2)];
    };
    for (int kk = o.first - 1; kk < o.last; ++kk) {
        auto same = [](int s, int t) { return s % 2 == t % 2; };
        r.so1[kk] = one_body(b, k, nso, [&](int s, int t) { return same(s, t) ? mat(in.h, kk, s, t) * sz(s) : 0.0; });
        if (o.oplevel >= 2)
            r.so2[kk] =
                one_body(b, k, nso, [&](int s, int t) { return same(s, t) ? mat(in.hp, kk, s, t) * sz(s) : 0.0; });
        if (o.oplevel == 2)
            r.so2[kk] += two_body(b, k, nso, [&](int p1, int q1, int p2, int q2) {
                return in.G(kk, p1 / 2 + 1, q1 / 2 + 1, p2 / 2 + 1, q2 / 2 + 1) *
                       in.f[size_t(p1 % 2 + 2 * (q1 % 2) + 4 * (p2 % 2) + 8 * (q2 % 2))];
            });
    }
    if (o.dipole)
        for (int kk = 0; kk < 3; ++kk)
            r.dip[kk] =
                (diagonal ? in.cdip[size_t(kk)] * overlap(b, k) : 0.0) - one_body(b, k, nso, [&](int s, int t) {
                    return s % 2 == t % 2 ? in.dip[size_t(kk) * na * na + size_t(s / 2) + size_t(na) * (t / 2)] : 0.0;
                });
    if (o.lz)
        r.lz = one_body(b, k, nso, [&](int s, int t) {
            return s % 2 == t % 2 ? in.lzi[size_t(s / 2) + size_t(na) * (t / 2)] : 0.0;
        });
    return r;
}

TEST(Getsoc, MatchesSecondQuantisedOperators) {
    struct Case {
        const char* what;
        std::vector<int32_t> bsteps, ksteps, borbs, korbs;
        int bmult, kmult;
        bool blower, klower;  // which side is lowered to the common M
        int oplevel, numvec;
        bool full, dipole, lz, antisym_h;
        int first, last;
    };
    const std::vector<int32_t> id = {1, 2, 3, 4}, perm = {2, 4, 1, 3};
    const Case cases[] = {
        {"triplets, one electron, dipole and Lz",
         {2, 2, 4, 1},
         {2, 4, 2, 1},
         id,
         id,
         3,
         3,
         false,
         false,
         1,
         1,
         false,
         true,
         true,
         true,
         1,
         3},
        {"triplets, same CSF (diagonal of the moments)",
         {2, 4, 2, 1},
         {2, 4, 2, 1},
         id,
         id,
         3,
         3,
         false,
         false,
         1,
         1,
         false,
         true,
         true,
         true,
         1,
         3},
        {"singlet and triplet, full two-electron, compressed integrals",
         {4, 2, 3, 1},
         {2, 1, 2, 4},
         id,
         id,
         1,
         3,
         false,
         true,
         2,
         1,
         false,
         false,
         false,
         true,
         1,
         3},
        {"triplet and singlet, lowered bra, double differences",
         {2, 2, 1, 4},
         {4, 4, 1, 1},
         id,
         id,
         3,
         1,
         true,
         false,
         2,
         1,
         false,
         false,
         false,
         true,
         1,
         3},
        {"doublets with permuted orbital orders, full integrals",
         {2, 4, 1, 4},
         {4, 1, 2, 4},
         perm,
         id,
         2,
         2,
         false,
         false,
         2,
         1,
         true,
         true,
         false,
         true,
         1,
         3},
        {"quartet and doublet, partial two-electron only",
         {2, 2, 2, 4},
         {2, 2, 4, 3},
         id,
         id,
         4,
         2,
         true,
         false,
         3,
         1,
         false,
         false,
         false,
         true,
         1,
         3},
        {"two orbital sets: the z diagonal with general integrals",
         {2, 4, 2, 1},
         {2, 4, 2, 1},
         id,
         id,
         3,
         3,
         false,
         false,
         2,
         2,
         true,
         false,
         false,
         false,
         3,
         3},
        {"one pass of x and y",
         {2, 2, 4, 1},
         {2, 4, 2, 1},
         id,
         id,
         3,
         3,
         false,
         false,
         2,
         1,
         false,
         false,
         false,
         true,
         1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ints in = make_ints(c.antisym_h);
        const SoDetInts v = view(in, c.full);
        SoDetOptions o;
        o.oplevel = c.oplevel, o.numvec = c.numvec, o.first = c.first, o.last = c.last;
        o.dipole = c.dipole, o.lz = c.lz, o.sameblock = false;  // two CI blocks
        // The ket side as the CSF loop builds it.
        SoCsf ket;
        ket.steps = c.ksteps.data(), ket.orbs = c.korbs.data();
        std::vector<int> codes;
        int phase = 1;
        const int kopen = so_step_walk(4, c.ksteps.data(), codes, phase);
        spnfnc(kopen, c.kmult, codes.data(), ket.fns, ket.coef);
        if (c.klower) sminus(kopen, c.kmult, ket.fns, ket.coef);
        if (phase < 0)
            for (double& x : ket.coef) x = -x;
        SoCsf bra;
        bra.steps = c.bsteps.data(), bra.orbs = c.borbs.data();
        int nel = 0;
        for (int s : c.bsteps) nel += s == 4 ? 2 : s == 1 ? 0 : 1;
        int bopen = 0;
        for (int s : c.bsteps) bopen += s == 2 || s == 3;
        SoPairAcc acc;
        getsoc(bopen, c.bmult, c.blower, bra, ket, 4, nel, v, o, acc);
        const Dets b = expand(4, c.bsteps.data(), c.borbs.data(), c.bmult, c.blower);
        const Dets k = expand(4, c.ksteps.data(), c.korbs.data(), c.kmult, c.klower);
        const bool diagonal = (!o.sameblock && o.numvec == 2) || o.dipole || o.lz;
        const SoPairAcc r = reference(in, b, k, o, diagonal);
        double size = 0;
        for (int x = 0; x < 3; ++x) {
            EXPECT_NEAR(acc.so1[x], r.so1[x], 1e-12) << "so1 " << x;
            EXPECT_NEAR(acc.so2[x], r.so2[x], 1e-12) << "so2 " << x;
            EXPECT_NEAR(acc.dip[x], r.dip[x], 1e-12) << "dip " << x;
            size += std::fabs(r.so1[x]) + std::fabs(r.so2[x]) + std::fabs(r.dip[x]);
        }
        EXPECT_NEAR(acc.lz, r.lz, 1e-12);
        EXPECT_GT(size + std::fabs(r.lz), 1e-3);  // the pair couples: the comparison is not 0 = 0
        for (int x = 0; x < c.first - 1; ++x) EXPECT_EQ(acc.so1[x], 0.0);
        for (int x = c.last; x < 3; ++x) EXPECT_EQ(acc.so1[x], 0.0);
    }
}

TEST(Getsoc, Stops) {
    const Ints in = make_ints(true);
    const SoDetInts v = view(in, false);
    SoDetOptions o;
    const std::vector<int32_t> steps = {2, 2, 1, 1}, orbs = {1, 2, 3, 4};
    // A triplet at M = 1 against one at M = 0: a single difference in opposite spins.
    SoCsf ket;
    ket.steps = steps.data(), ket.orbs = orbs.data();
    const std::vector<int> up = {2, 2};
    spnfnc(2, 3, up.data(), ket.fns, ket.coef);
    sminus(2, 3, ket.fns, ket.coef);
    SoCsf bra;
    bra.steps = steps.data(), bra.orbs = orbs.data();
    SoPairAcc acc;
    EXPECT_EXIT(getsoc(2, 3, false, bra, ket, 4, 2, v, o, acc), ::testing::ExitedWithCode(911 & 255), "");
    // The open-shell count of the record disagrees with its step vector.
    EXPECT_EXIT(getsoc(3, 3, false, bra, ket, 4, 2, v, o, acc), ::testing::ExitedWithCode(911 & 255), "");
    // A determinant of another length.
    EXPECT_EXIT(getsoc(2, 3, true, bra, ket, 4, 3, v, o, acc), ::testing::ExitedWithCode(911 & 255), "");
}

TEST(Csfreo, MaximumCoincidence) {
    struct Case {
        std::vector<int> bra, ket;
        int maxd;
        int ndiff, sign;
        std::vector<int> bra_out, ket_out;
    };
    const Case cases[] = {
        {{1, -1, 2}, {1, -1, 2}, 2, 0, 1, {1, -1, 2}, {1, -1, 2}},
        {{1, -1, 2}, {2, 1, -1}, 2, 0, 1, {1, -1, 2}, {1, -1, 2}},   // cyclic: two moves of one
        {{1, 2, -1}, {1, -1, 2}, 2, 0, -1, {1, 2, -1}, {1, 2, -1}},  // one exchange
        {{1, -1, 2}, {3, -1, 2}, 2, 1, 1, {-1, 2, 1}, {-1, 2, 3}},   // 1 moves two places to the end
        {{1, 2, 3}, {4, 2, 5}, 2, 2, -1, {2, 3, 1}, {2, 4, 5}},
        {{1, 2, 3}, {4, 5, 6}, 2, 3, 1, {1, 2, 3}, {4, 5, 6}},  // too many: left as built
        {{1, 2, 3}, {4, 2, 5}, 1, 2, 1, {1, 2, 3}, {4, 2, 5}},
    };
    for (const Case& c : cases) {
        std::vector<int> b = c.bra, k = c.ket;
        const int nact = 6;
        std::vector<int32_t> mark(size_t(2 * nact + 1), 0);
        for (int l : b) mark[size_t(l + nact)] = 1;
        int sign = 0;
        EXPECT_EQ(csfreo(c.maxd, int(b.size()), b.data(), k.data(), nact, mark.data(), sign), c.ndiff);
        EXPECT_EQ(b, c.bra_out);
        EXPECT_EQ(k, c.ket_out);
        if (c.ndiff <= c.maxd) {
            EXPECT_EQ(sign, c.sign);
        }
    }
}

TEST(SoCsfScreen, WalkPackingAndDifferences) {
    struct Walk {
        std::vector<int32_t> steps;
        std::vector<int> codes;
        int phase;
    };
    const Walk walks[] = {
        {{4, 4, 1}, {}, 1},
        {{2, 4, 3}, {2, 3}, -1},           // doubly occupied while 2S = 1
        {{2, 4, 4, 3}, {2, 3}, 1},         // two such orbitals cancel
        {{2, 3, 4, 2}, {2, 3, 2}, 1},      // 2S back to 0 before the pair
        {{2, 2, 4, 3, 4}, {2, 2, 3}, -1},  // even at the first pair, odd at the second
    };
    for (const Walk& w : walks) {
        std::vector<int> codes;
        int phase = 0;
        EXPECT_EQ(so_step_walk(int(w.steps.size()), w.steps.data(), codes, phase), int(w.codes.size()));
        EXPECT_EQ(codes, w.codes);
        EXPECT_EQ(phase, w.phase);
    }
    // 18 orbitals: two words, the second holding the last two orbitals.
    std::vector<int32_t> a(18, 1), b(18, 1);
    uint32_t pa[2] = {}, pb[2] = {};
    packiec(18, a.data(), pa);
    EXPECT_EQ(pa[1], 0x5u);
    EXPECT_EQ(pa[0], 0x55555555u);
    std::vector<int32_t> table(size_t(1) << 16);
    setmare(16, table.data());
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[0x3], 1);  // 1 against 2
    EXPECT_EQ(table[0x2], 2);  // 0 against 2
    EXPECT_EQ(table[0xffff], 8);
    struct Diff {
        std::vector<std::pair<int, int>> changes;  // orbital, new occupation
        int want;
    };
    const Diff diffs[] = {
        {{}, 0},
        {{{0, 0}, {17, 2}}, 2},  // single excitation across the words
        {{{3, 2}, {4, 0}}, 2},
        {{{3, 2}, {4, 0}, {5, 0}, {6, 2}}, 4},  // double
        {{{0, 2}, {1, 2}, {2, 0}, {3, 0}}, 4},
    };
    for (const Diff& d : diffs) {
        std::vector<int32_t> c = a;
        for (auto [o, n] : d.changes) c[size_t(o)] = n;
        pb[0] = pb[1] = 0;
        packiec(18, c.data(), pb);
        EXPECT_EQ(so_occ_difference(pa, pb, 2, table.data(), 8), d.want);
    }
    // The sum stops once above the limit.
    std::vector<int32_t> c = a;
    for (int o : {0, 1, 2, 3, 4, 5, 16, 17}) c[size_t(o)] = 2;
    pb[0] = pb[1] = 0;
    packiec(18, c.data(), pb);
    EXPECT_EQ(so_occ_difference(pa, pb, 2, table.data(), 4), 6);  // the second word is not read
    EXPECT_EQ(so_occ_difference(pa, pb, 2, table.data(), 100), 8);
}

TEST(SoCollect, StateMatrices) {
    const int mxst = 3;
    SoPairAcc acc;
    acc.so1[0] = 1, acc.so1[1] = 2, acc.so1[2] = 3;
    acc.so2[0] = -1, acc.so2[2] = 0.5;
    acc.dip[0] = 0.25, acc.dip[1] = 0.5, acc.dip[2] = 0.75;
    acc.lz = 2.0;
    const double c1[3] = {0.6, -0.8, 0}, c2[3] = {0.5, 0.5, 0.7};
    const int32_t so[3] = {1, 0, 1}, dp[3] = {1, 1, 0};
    auto at = [](int k, int i, int j) { return size_t(k) + 3 * (size_t(i) + size_t(mxst) * j); };
    for (bool offdiag : {false, true}) {
        SCOPED_TRACE(offdiag);
        std::vector<double> s1(27, 1.0), s2(27), d(27), l(9);  // added to, never cleared
        SoCollect c;
        c.nbra = 2, c.nket = 3, c.mxst = mxst, c.first = 1, c.last = 3, c.oplevel = 2;
        c.soflag = so, c.dflag = dp, c.dipole = true, c.lz = true, c.offdiag = offdiag;
        collect(acc, c, c1, c2, s1.data(), s2.data(), d.data(), l.data());
        const double w = kSoCsfScale;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 2; ++i) {
                const double t = offdiag ? c2[i] * c1[j] : 0.0;
                EXPECT_NEAR(s1[at(0, i, j)], 1.0 + w * (c1[i] * c2[j] - t), 1e-12);
                EXPECT_EQ(s1[at(1, i, j)], 1.0);  // y not allowed
                EXPECT_NEAR(s1[at(2, i, j)], 1.0 + 3 * w * (c1[i] * c2[j] - t), 1e-12);
                EXPECT_NEAR(s2[at(0, i, j)], -w * (c1[i] * c2[j] - t), 1e-12);
                EXPECT_NEAR(d[at(1, i, j)], 0.5 * (c1[i] * c2[j] + t), 1e-12);  // symmetric
                EXPECT_EQ(d[at(2, i, j)], 0.0);
                EXPECT_NEAR(l[size_t(i) + mxst * size_t(j)], 2.0 * (c1[i] * c2[j] - t), 1e-12);
            }
        EXPECT_EQ(s1[at(0, 2, 0)], 1.0);  // no third bra state
    }
    // Level 1 leaves the two-electron matrix alone.
    std::vector<double> s1(27), s2(27), d(27), l(9);
    SoCollect c;
    c.nbra = 2, c.nket = 3, c.mxst = mxst, c.oplevel = 1, c.soflag = so, c.dflag = dp;
    collect(acc, c, c1, c2, s1.data(), s2.data(), d.data(), l.data());
    EXPECT_EQ(s2, std::vector<double>(27, 0.0));
    EXPECT_EQ(d, std::vector<double>(27, 0.0));
}

}  // namespace
}  // namespace korvid

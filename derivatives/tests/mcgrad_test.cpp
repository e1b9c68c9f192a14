// The GVB and MCSCF two-particle density factors against a plain contraction: over the
// symmetry-unique component quartets of water 6-31G(d), the factors times the program's own
// two-electron integrals must give the two-electron energy of the wave function, formed here
// independently in the orbital basis from explicit integrals. Random orbitals and densities with
// the symmetries of the real ones (the algebra does not need them orthonormal or N-representable).
// The MCSCF reader is checked on a density file written here, for both label sizes, with and
// without the core left out of the CI, and with labels of core orbitals that must be skipped.
#include "derivatives/mcgrad.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/mcscf.h"
#include "core/run.h"
#include "core/pool.h"
#include "core/records/detwfn.h"
#include "core/tests/scratch_dir.h"
#include "derivatives/anahess.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/grad_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/shell_fixture.h"
#include "mcscf/tests/labelled.h"

using namespace korvid;

namespace {

// Each shell spec reads {atom, kind, exponents, coefficients, p coefficients}, with kind 0 for L,
// 1 for s, 2 for p and 3 for d. An L shell gives both coefficient lists, the other kinds leave the
// last one empty. The return value is what build gives back, which the fixture takes as the number
// of basis functions.
int water() {
    using testing_shells::build;
    const std::vector<double> h1 = {18.731137, 2.8253937, 0.6401217};
    const std::vector<double> h1c = {0.0334946, 0.23472695, 0.81375733};
    std::vector<testing_shells::ShellSpec> sh = {{1,
                                                  1,
                                                  {5484.6717, 825.23495, 188.04696, 52.9645, 16.89757, 5.7996353},
                                                  {0.0018311, 0.0139501, 0.0684451, 0.2327143, 0.470193, 0.3585209},
                                                  {}},
                                                 {1,
                                                  0,
                                                  {15.539616, 3.5999336, 1.0137618},
                                                  {-0.1107775, -0.1480263, 1.130767},
                                                  {0.0708743, 0.3397528, 0.7271586}},
                                                 {1, 0, {0.2700058}, {1.0}, {1.0}},
                                                 {1, 3, {0.8}, {1.0}, {}},
                                                 {2, 1, h1, h1c, {}},
                                                 {2, 1, {0.1612778}, {1.0}, {}},
                                                 {3, 1, h1, h1c, {}},
                                                 {3, 1, {0.1612778}, {1.0}, {}}};
    return build({{8, 0.0, 0.0, 0.0}, {1, 0.0, 1.52, 1.02}, {1, 0.0, -1.52, 1.02}}, sh);
}

// Every (ij|kl) of the basis, n^4 values, from the program's integral engine.
std::vector<double> all_integrals(int n) {
    set_quartet_layout();
    // The buffer g holds one shell quartet at a time, nangm values along each of the four indices.
    // The layout call above comes before nangm and norgsh are read.
    const int nx = SHLEXC.nangm;
    std::vector<double> g(size_t(nx) * nx * nx * nx), eri(size_t(n) * n * n * n, 0.0);
    auto at = [&](int p, int q, int r, int s) -> double& {
        // Takes basis functions numbered from 1 and stores s fastest: with n = 10, at(1,1,2,3) is
        // element 12. Factors::g and Factors::mo index eri_ by the same rule, so the three must
        // change together.
        return eri[((size_t(p - 1) * n + (q - 1)) * n + (r - 1)) * n + (s - 1)];
    };
    const int nsh = NSHEL.nshell;
    // Visits each distinct shell quartet once: b <= a, and the pair (c,d) never comes after (a,b).
    // For a = 2, b = 1 the kets are (1,1) and (2,1); (2,2) is left to the bra (2,2).
    for (int a = 1; a <= nsh; ++a)
        for (int b = 1; b <= a; ++b)
            for (int c = 1; c <= a; ++c)
                for (int d = 1; d <= (c == a ? b : c); ++d) {
                    SHLNOS.qq4 = 1.0;
                    shellquart(a, b, c, d, g.data());
                    // Shells are taken back from ERIOUT rather than from a, b, c, d, because the
                    // strides ist, jst, kst and lst belong to the order reported there. Using the
                    // loop's own shells would label the integrals wrongly if the two orders
                    // differ.
                    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
                    const bool iandj = A == B, kandl = C == D, same = A == C && B == D;
                    const double* gg = g.data() + SHLEXC.norgsh[0];
                    int ab = 0;
                    for (int i = NSHEL.kmin[A]; i <= NSHEL.kmax[A]; ++i)
                        for (int j = NSHEL.kmin[B]; j <= (iandj ? i : NSHEL.kmax[B]); ++j) {
                            // ab and cd number the component pairs of bra and ket in loop order.
                            // Both counters must advance before the skip test, since that test
                            // compares their positions.
                            ++ab;
                            int cd = 0;
                            for (int k = NSHEL.kmin[C]; k <= NSHEL.kmax[C]; ++k)
                                for (int l = NSHEL.kmin[D]; l <= (kandl ? k : NSHEL.kmax[D]); ++l) {
                                    ++cd;
                                    // When bra and ket are the same shell pair, (ab|cd) and
                                    // (cd|ab) are one integral, so only cd <= ab is read. The
                                    // third bra pair, for example, reads ket pairs 1 to 3.
                                    if (same && cd > ab) continue;
                                    const double v =
                                        gg[(i - NSHEL.kmin[A]) * ERIOUT.ist + (j - NSHEL.kmin[B]) * ERIOUT.jst +
                                           (k - NSHEL.kmin[C]) * ERIOUT.kst + (l - NSHEL.kmin[D]) * ERIOUT.lst];
                                    const int p = NSHEL.kloc[A] + i - NSHEL.kmin[A],
                                              q = NSHEL.kloc[B] + j - NSHEL.kmin[B];
                                    const int r = NSHEL.kloc[C] + k - NSHEL.kmin[C],
                                              s = NSHEL.kloc[D] + l - NSHEL.kmin[D];
                                    // Fills all eight index orders, so later lookups need no
                                    // canonical ordering. When indices coincide, the same element
                                    // is simply written again with the same value; (pp|pp) is
                                    // written eight times.
                                    for (auto [x, y, z, w] : {std::array<int, 4>{p, q, r, s},
                                                              {q, p, r, s},
                                                              {p, q, s, r},
                                                              {q, p, s, r},
                                                              {r, s, p, q},
                                                              {s, r, p, q},
                                                              {r, s, q, p},
                                                              {s, r, q, p}})
                                        at(x, y, z, w) = v;
                                }
                        }
                }
    return eri;
}

// Position, counted from 0, of a pair of 1-based indices in a packed lower triangle, in either
// order: tri0(3,2) and tri0(2,3) both give 3*2/2 + 2 - 1 = 4.
inline int64_t tri0(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

// Holds what the density-factor tests share: the water basis, its integrals eri_, random orbitals
// c_ and a scratch dictionary. All of it is static and is built once per test suite; a derived
// suite runs the setup again, and the fixed seed gives it the same orbitals. Tests only read eri_
// and c_.
class Factors : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = scratch_.emplace("mcgrad").path();
        // The environment names the files behind DICTNRY and WORK15, so it is set before openda
        // and before a test opens unit 15.
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        setenv("WORK15", (dir_ + "/work15").c_str(), 1);
        ENDPAUSE = 0;
        PAR = Par{};
        openda(0);
        n_ = water();
        OUTPUT = Output{};
        RUNOPT = Runopt{};
        INTOPT = Intopt{};
        SHLT = Shlt{};
        // Only the identity is kept, although the molecule has more symmetry: the random orbitals
        // below do not share it, so every integral over the basis is needed.
        SYMTRY.nt = 1;
        eri_ = all_integrals(n_);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(-0.5, 0.5);
        // c_ is an n x n matrix stored by columns, one orbital per column; C(mu, k) reads it with
        // both indices from 0.
        c_.resize(size_t(n_) * n_);
        for (double& x : c_) x = u(rng);
    }
    static void TearDownTestSuite() { scratch_.reset(); }
    static double g(int p, int q, int r, int s) {  // 1-based basis functions
        return eri_[((size_t(p - 1) * n_ + (q - 1)) * n_ + (r - 1)) * n_ + (s - 1)];
    }
    // (ab|cd) over orbital columns of c_ (0-based).
    static double mo(int a, int b, int cc, int d) {
        const int n = n_;
        double s = 0;
        // A plain four-index sum per element: the tests ask for few elements.
        for (int p = 0; p < n; ++p) {
            const double cpa = C(p, a);
            if (cpa == 0) continue;
            for (int q = 0; q < n; ++q) {
                const double cqb = cpa * C(q, b);
                for (int r = 0; r < n; ++r) {
                    const double crc = cqb * C(r, cc);
                    // The last index of eri_ runs fastest, so for fixed p, q, r the n values over
                    // s are contiguous and the inner sum walks one row. The indices start at 0
                    // here, unlike those of g().
                    const double* row = &eri_[((size_t(p) * n + q) * n + r) * n];
                    double w = 0;
                    for (int ss = 0; ss < n; ++ss) w += row[ss] * C(ss, d);
                    s += crc * w;
                }
            }
        }
        return s;
    }
    static double C(int mu, int k) { return c_[size_t(mu) + size_t(n_) * k]; }
    // The sum over the symmetry-unique component quartets of the factors times the integrals.
    template <class F>
    static double contract(F&& factors) {
        // Each distinct component quartet enters the sum once, while the reference energies sum
        // over all orbital indices. The factors must therefore already contain the number of index
        // orderings each quartet stands for; the contraction adds no weight of its own.
        const int nsh = NSHEL.nshell;
        double norm[36];
        // With unit norms the factors are left unscaled, to match integrals taken directly from
        // eri_.
        for (double& x : norm) x = 1.0;
        // 10000 entries are ample here: a quartet of four d shells has at most 6^4 = 1296
        // component quartets.
        std::vector<double> dab(10000);
        double sum = 0;
        DerQuartet q;
        for (int ii = 1; ii <= nsh; ++ii)
            for (int jj = 1; jj <= ii; ++jj)
                for (int kk = 1; kk <= ii; ++kk)
                    for (int ll = 1; ll <= (kk == ii ? jj : kk); ++ll) {
                        q.sh[0] = ii, q.sh[1] = jj, q.sh[2] = kk, q.sh[3] = ll;
                        // jkdatm prepares the quartet and jkdshl_ndx then fills q.list, in that
                        // order. q.dcase is deliberately not tested: quartets on a single atom
                        // have no net derivative, but they do contribute to the energy.
                        jkdatm(q, false);
                        jkdshl_ndx(q);
                        factors(q, norm, dab.data());
                        for (size_t e = 0; e < q.list.size(); ++e) {
                            // dab[e] belongs to q.list[e], and the list entry carries the basis
                            // function numbers counted from 1, so this pairing does not depend on
                            // how the shells are ordered inside q.
                            const CompQuartet& cq = q.list[e];
                            sum += dab[e] * g(cq.i, cq.j, cq.k, cq.l);
                        }
                    }
        return sum;
    }
    static inline std::optional<testing_util::ScratchDir> scratch_;  // the suite's dictionary
    static inline std::string dir_;
    static inline int n_ = 0;
    static inline std::vector<double> eri_, c_;
};

// ------------------------------------------------------------------ GVB
struct GvbCase {
    const char* name;
    int nco;
    // Shell 1 is the core, so numbering starts at 2. Repeated numbers put several orbitals in one
    // shell: {2, 3, 3} is one orbital in shell 2 and two in shell 3.
    std::vector<int> shells;  // shell of each orbital after the core (2, 3, ...)
    double f1;
};

class GvbFactors : public Factors, public ::testing::WithParamInterface<GvbCase> {};

TEST_P(GvbFactors, ContractWithTheIntegralsToTheTwoElectronEnergy) {
    const GvbCase& p = GetParam();
    const int norb = p.nco + int(p.shells.size());
    // Indexed by orbital from 1, with element 0 unused, and preset to the core shell. For nco = 2
    // and shells {2, 3, 4} the entries 1 to 5 become 1, 1, 2, 3, 4 and nsh ends at 4.
    std::vector<int32_t> shell(size_t(norb) + 1, 1);
    int nsh = 1;
    for (size_t k = 0; k < p.shells.size(); ++k) {
        shell[size_t(p.nco) + 1 + k] = p.shells[k];
        nsh = std::max(nsh, p.shells[k]);
    }
    // Coupling coefficients packed over shell pairs, distinct for each pair.
    std::vector<double> alpha(64, 0.0), beta(64, 0.0);
    for (int s = 1; s <= nsh; ++s)
        for (int t = 1; t <= s; ++t) {
            // The packed position also counts from 1: pair (2,1) is element 2 with alpha = 2.0 -
            // 0.2 - 0.07 = 1.73, and (2,2) is element 3 with alpha = 1.66. Taking the coefficient
            // of a wrong pair therefore changes the energy.
            alpha[size_t(s * (s - 1) / 2 + t)] = 2.0 - 0.1 * s - 0.07 * t;
            beta[size_t(s * (s - 1) / 2 + t)] = -1.0 + 0.05 * s * t;
        }
    const int n = n_;
    std::vector<double> da(size_t(n) * (n + 1) / 2);
    dencor(da.data(), c_.data(), n, p.nco, p.f1);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            // Checks dencor on its own first, so an error in the core density is reported here and
            // not as an unexplained energy difference. With no core orbitals the expected matrix
            // is zero.
            double s = 0;
            for (int k = 0; k < p.nco; ++k) s += C(i - 1, k) * C(j - 1, k);
            ASSERT_NEAR(da[size_t(tri0(i, j))], p.f1 * s, 1e-14);
        }
    // gd holds pointers into local vectors, which must stay alive and unresized until contract has
    // returned. The two flags follow from the case: nocore for an empty core, coreonly when no
    // orbital lies outside it.
    GvbDensity gd;
    gd.da = da.data(), gd.c = c_.data(), gd.nbf = n, gd.nco = p.nco, gd.norb = norb;
    gd.alpha = alpha.data(), gd.beta = beta.data(), gd.shell = shell.data();
    gd.nocore = p.nco == 0;
    gd.coreonly = p.shells.empty();
    const double got =
        contract([&](const DerQuartet& q, const double* norm, double* dab) { return dabgvb(q, gd, norm, dab); });
    // sum over orbital pairs of w_p w_q [alpha (pp|qq) + beta (pq|pq)], w = F1 for the core.
    auto cpl = [](const std::vector<double>& v, int s, int t) {
        // Only s >= t is stored, so the indices are swapped when needed and the coupling is
        // symmetric in the two shells.
        return s >= t ? v[size_t(s * (s - 1) / 2 + t)] : v[size_t(t * (t - 1) / 2 + s)];
    };
    double want = 0;
    for (int a = 0; a < norb; ++a)
        for (int b = 0; b < norb; ++b) {
            // F1 enters once per core orbital of the pair. For F1 = 0.75 a core-core pair has
            // weight 0.5625, a core-open pair 0.75 and an open-open pair 1. On the other side of
            // the comparison dencor has already put F1 into da.
            const double wa = a < p.nco ? p.f1 : 1.0, wb = b < p.nco ? p.f1 : 1.0;
            const int sa = shell[size_t(a) + 1], sb = shell[size_t(b) + 1];
            want += wa * wb * (cpl(alpha, sa, sb) * mo(a, a, b, b) + cpl(beta, sa, sb) * mo(a, b, a, b));
        }
    // The tolerance is relative for energies above 1 in size and absolute below that.
    EXPECT_NEAR(got, want, 1e-10 * std::max(1.0, std::fabs(want))) << p.name;
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, GvbFactors,
                         ::testing::Values(GvbCase{"CoreOnly", 3, {}, 1.0}, GvbCase{"NoCore", 0, {2, 3, 3}, 1.0},
                                           GvbCase{"CorePairsAndOpenShell", 2, {2, 3, 4}, 1.0},
                                           GvbCase{"CoreOccupationNotOne", 2, {2}, 0.75}),
                         [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------------------ MCSCF
struct McCase {
    const char* name;
    int ncore, nact, labsiz;
    bool dropc;  // the file counts active orbitals only
};

class McscfFactors : public Factors, public ::testing::WithParamInterface<McCase> {
  protected:
    // Unit 15 and CASOPT are global. Deleting the density file and restoring the defaults keeps
    // one case's records and its dropc setting from reaching the next.
    void TearDown() override {
        if (OPNNFT.iopen[15]) seqclo(15, "DELETE");
        CASOPT = Casopt{};
    }
};

TEST_P(McscfFactors, ReaderAndFactorsGiveTheTwoElectronEnergy) {
    const McCase& p = GetParam();
    const int n = n_, nc = p.ncore, na = p.nact, m = nc + na;
    // The seed depends only on the number of active orbitals, so cases with equal nact use the
    // same densities and differ only in how the file stores them.
    std::mt19937 rng(5 + na);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // An active two-particle density with the eight index symmetries, and a one-particle one.
    std::vector<double> G(size_t(na) * na * na * na, 0.0), gam(size_t(na) * (na + 1) / 2);
    auto at = [&](int a, int b, int c, int d) -> double& {
        // The first index runs fastest here, the reverse of eri_. The array is later compared
        // element by element with g4, so this is the layout jkdmc must produce.
        return G[size_t(a - 1) + na * (size_t(b - 1) + na * (size_t(c - 1) + size_t(na) * (d - 1)))];
    };
    std::vector<test::Label> lab;
    std::vector<double> val;
    for (const test::Label& l : test::sorted_labels(na)) {
        const double v = u(rng);
        for (auto [a, b, c, d] : {std::array<int, 4>{l.p, l.q, l.r, l.s},
                                  {l.q, l.p, l.r, l.s},
                                  {l.p, l.q, l.s, l.r},
                                  {l.q, l.p, l.s, l.r},
                                  {l.r, l.s, l.p, l.q},
                                  {l.s, l.r, l.p, l.q},
                                  {l.r, l.s, l.q, l.p},
                                  {l.s, l.r, l.q, l.p}})
            at(a, b, c, d) = v;
        // Labels count from the first active orbital when the core is dropped, and from the first
        // core orbital otherwise. With nc = 2 active orbital 1 is written as 1 or as 3.
        const int sh = p.dropc ? 0 : nc;
        lab.push_back({l.p + sh, l.q + sh, l.r + sh, l.s + sh});
        val.push_back(v);
    }
    // With the core on the file, labels with a core index belong to no active element.
    if (!p.dropc && nc > 0) {
        // For nc = 2 these are (3 2|3 1) and (2 2|2 2). Their values lie far outside the range -1
        // to 1 of the real ones, so if one were stored in the active array the exact comparison
        // below would fail.
        lab.push_back({nc + 1, nc, nc + 1, 1});
        val.push_back(77.0);
        lab.push_back({nc, nc, nc, nc});
        val.push_back(55.0);
    }
    for (double& x : gam) x = u(rng);
    // The one-particle density over core and active orbitals, packed: 2 on the core diagonal, gam
    // in the active block, zero between the two. Two core and three active orbitals give 15
    // elements.
    std::vector<double> d68(size_t(m) * (m + 1) / 2, 0.0);
    for (int i = 1; i <= nc; ++i) d68[size_t(tri0(i, i))] = 2.0;
    for (int a = 1; a <= na; ++a)
        for (int b = 1; b <= a; ++b) d68[size_t(tri0(nc + a, nc + b))] = gam[size_t(tri0(a, b))];
    // jkdmc receives only output arrays and buffers, so the density (record 68) and the orbitals
    // (record 15) must be in the dictionary before it is called.
    dawrit(IOFILE.idaf, IOFILE.dir(), d68.data(), int64_t(d68.size()), 68, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), c_.data(), int64_t(c_.size()), 15, 0);
    // Five values per record is far fewer than the number of labels, so the reader has to go
    // through several records.
    constexpr int64_t kNintmx = 5;
    test::write_labelled(15, "WORK15", lab, val, kNintmx, p.labsiz, {}, {});
    CASOPT.dropc = p.dropc ? 1 : 0;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    // The active arrays start at -9, a value the densities cannot take, so an element the reader
    // fails to set shows up in the comparison.
    std::vector<double> da(l2), db(l2), c(size_t(n) * n), g4(std::max<size_t>(1, G.size()), -9.0),
        g1(gam.size() + 1, -9.0), vbuf(kNintmx);
    std::vector<int32_t> lbuf(2 * kNintmx);
    jkdmc(da.data(), db.data(), c.data(), g4.data(), g1.data(), vbuf.data(), lbuf.data(), n, nc, na, kNintmx, 15);
    // Exact equality is right here, because the reader moves stored values and does no arithmetic
    // on them.
    for (size_t e = 0; e < G.size(); ++e) ASSERT_EQ(g4[e], G[e]) << e;
    for (size_t e = 0; e < gam.size(); ++e) ASSERT_EQ(g1[e], gam[e]) << e;
    // The reader must leave the global dropc as it found it.
    EXPECT_EQ(CASOPT.dropc, p.dropc ? 1 : 0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            // s rebuilds the core density with its double occupation and t the active density
            // taken back to the basis functions. dabmc expects them apart, the first as da and the
            // second as db.
            double s = 0, t = 0;
            for (int k = 0; k < nc; ++k) s += 2 * C(i - 1, k) * C(j - 1, k);
            for (int a = 1; a <= na; ++a)
                for (int b = 1; b <= na; ++b)
                    t += C(i - 1, nc + a - 1) * gam[size_t(tri0(a, b))] * C(j - 1, nc + b - 1);
            ASSERT_NEAR(da[size_t(tri0(i, j))], s, 1e-13);
            ASSERT_NEAR(db[size_t(tri0(i, j))], t, 1e-13);
        }
    McscfDensity md;
    md.da = da.data(), md.db = db.data(), md.c = c.data(), md.gam = g4.data(), md.nbf = n, md.ncore = nc, md.nact = na;
    const double got =
        contract([&](const DerQuartet& q, const double* norm, double* dab) { return dabmc(q, md, norm, dab); });
    // Core-core, core-active and active-active energies in the orbital basis.
    double want = 0;
    // Doubly occupied core: 2 (aa|bb) - (ab|ab) over all ordered pairs. The core-active term below
    // has no factor 1/2, as each core orbital meets the active density once, while the
    // active-active term needs 1/2 because its sum counts every electron pair twice.
    for (int a = 0; a < nc; ++a)
        for (int b = 0; b < nc; ++b) want += 2 * mo(a, a, b, b) - mo(a, b, a, b);
    for (int k = 0; k < nc; ++k)
        for (int a = 1; a <= na; ++a)
            for (int b = 1; b <= na; ++b) {
                const int t = nc + a - 1, v = nc + b - 1;
                want += gam[size_t(tri0(a, b))] * (2 * mo(k, k, t, v) - mo(k, t, k, v));
            }
    for (int a = 1; a <= na; ++a)
        for (int b = 1; b <= na; ++b)
            for (int cc = 1; cc <= na; ++cc)
                for (int d = 1; d <= na; ++d)
                    want += 0.5 * at(a, b, cc, d) * mo(nc + a - 1, nc + b - 1, nc + cc - 1, nc + d - 1);
    EXPECT_NEAR(got, want, 1e-10 * std::max(1.0, std::fabs(want))) << p.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, McscfFactors,
                         ::testing::Values(McCase{"CoreAndActiveDropcLabelSize1", 2, 3, 1, true},
                                           McCase{"CoreOnFileLabelSize2", 2, 3, 2, false},
                                           McCase{"NoCore", 0, 5, 1, true}, McCase{"NoCoreLabelSize2", 0, 5, 2, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// The second-derivative step of the two-electron integrals with the MCSCF densities, run on the
// densities written here: record 68, record 15, the sorted active two-particle density, record 16.
// Returns record 67 (gradient, then packed Hessian), which it zeroes first.
// FOCKDER starts with the one-electron derivative Hamiltonians hx (3 NAT packed matrices, or zero).
std::vector<double> mcscf_dderjk(const char* scftyp, int nc, int na, const std::vector<double>& P,
                                 const std::vector<double>& gam_values, const std::vector<double>& cmo,
                                 const std::vector<double>& hx = {}) {
    const int n = INFOA.num, nat = INFOA.nat, n3 = 3 * nat;
    // The Hessian has nine values for each atom pair, an atom with itself included. Three atoms
    // give 6 pairs and 54 values, so record 67 holds 9 + 54 = 63 numbers.
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nhess = 9 * (int64_t(nat) * (nat + 1) / 2);
    auto p = [&](int a, int b) { return P[size_t(a - 1) * na + (b - 1)]; };
    auto C = [&](int mu, int k) { return cmo[size_t(mu) + size_t(n) * k]; };
    constexpr int64_t kNintmx = 7;
    test::write_labelled(15, "WORK15", test::sorted_labels(na), gam_values, kNintmx, 1, {}, {});
    // The labels written above number active orbitals only, even though there is a core, and dropc
    // has to say so.
    CASOPT.dropc = 1;
    // The reader's record length must equal the one the file was written with; the gradient test
    // also sizes its buffers from this value.
    INTFIL.nintmx = kNintmx;
    std::vector<double> d68(size_t(nc + na) * (nc + na + 1) / 2, 0.0), dens(size_t(l2), 0.0);
    for (int i = 1; i <= nc; ++i) d68[size_t(tri0(i, i))] = 2.0;
    for (int a = 1; a <= na; ++a)
        for (int b = 1; b <= a; ++b) d68[size_t(tri0(nc + a, nc + b))] = p(a, b);
    // The total density over basis functions, core plus active. It goes to record 16, and the
    // closed-shell run is compared on the strength of it.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < nc; ++k) s += 2 * C(i - 1, k) * C(j - 1, k);
            for (int a = 1; a <= na; ++a)
                for (int b = 1; b <= na; ++b) s += C(i - 1, nc + a - 1) * p(a, b) * C(j - 1, nc + b - 1);
            dens[size_t(tri0(i, j))] = s;
        }
    dawrit(IOFILE.idaf, IOFILE.dir(), d68.data(), int64_t(d68.size()), 68, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), cmo.data(), int64_t(cmo.size()), 15, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), dens.data(), l2, 16, 0);
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) SYMSHL.mapshl[size_t(sh)][1] = sh;
    // Tests call this helper more than once, and the unit stays open in between, so it is opened
    // only the first time and rewound after that.
    if (!OPNNFT.iopen[FOCKDER_UNIT]) {
        setenv("FOCKDER", (std::string(getenv("WORK15")) + ".fockder").c_str(), 1);
        seqopn(FOCKDER_UNIT, "FOCKDER", "UNKNOWN", false, "UNFORMATTED");
    }
    seqrew(FOCKDER_UNIT);
    {
        // One packed matrix per nuclear coordinate, zero when hx is empty. They are written anew
        // for every run, because the derivative pieces are later read back from this same unit.
        std::vector<double> h(size_t(l2), 0.0);
        for (int c = 0; c < n3; ++c) {
            if (!hx.empty()) std::copy(hx.begin() + c * l2, hx.begin() + (c + 1) * l2, h.begin());
            sqwrit(FOCKDER_UNIT, h.data(), l2);
        }
    }
    seqrew(FOCKDER_UNIT);
    HSSPAR = Hsspar{};  // no derivative Fock matrices
    OUTPUT.nprint = -5;
    WFNOPT.scftyp = Word8(scftyp);
    WFNOPT.cityp = Word8("NONE");
    MCINP.cistep = Word8("ALDET");
    DETWFN.ncore = nc, DETWFN.nact = na;
    // Starting from zeros makes the returned values those of this run alone, whatever an earlier
    // run left in record 67.
    std::vector<double> r(size_t(n3 + nhess), 0.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), r.data(), int64_t(r.size()), 67, 0);
    dderjk();
    daread(IOFILE.idaf, IOFILE.dir(), r.data(), int64_t(r.size()), 67, 0);
    return r;
}

// Runs with two core and three active orbitals. mcscf_dderjk changes global settings and unit 15,
// so TearDown deletes the file and resets CASOPT and the SCF type between tests.
class McscfSecondDerivatives : public Factors {
  protected:
    void SetUp() override {
        int64_t words = 4000000;
        setfm(words);
    }
    void TearDown() override {
        if (OPNNFT.iopen[15]) seqclo(15, "DELETE");
        CASOPT = Casopt{};
        WFNOPT.scftyp = Word8("");
    }
    static constexpr int nc = 2, na = 3;
    // A symmetric, not diagonal, active one-particle density.
    static std::vector<double> active_density(std::mt19937& rng) {
        std::uniform_real_distribution<double> u(-0.6, 0.6);
        std::vector<double> P(size_t(na) * na);
        // Both triangles get the same value. Diagonal elements fall between 0.4 and 1.6 and the
        // others between -0.6 and 0.6.
        for (int a = 0; a < na; ++a)
            for (int b = 0; b <= a; ++b) P[size_t(a) * na + b] = P[size_t(b) * na + a] = u(rng) + (a == b ? 1.0 : 0.0);
        return P;
    }
};

// An active two-particle density of closed-shell form, Gamma(tu,vw) = P(tu) P(vw) - (P(tv) P(uw) +
// P(tw) P(uv))/4, makes the MCSCF function's two-electron energy that of a closed shell with the
// total AO density D = 2 C_core C_core' + C_act P C_act': the gradient and Hessian terms must then
// be those of the closed-shell branch with D.
TEST_F(McscfSecondDerivatives, ClosedShellFormGivesTheClosedShellTerms) {
    std::mt19937 rng(29);
    const std::vector<double> P = active_density(rng);
    auto p = [&](int a, int b) { return P[size_t(a - 1) * na + (b - 1)]; };
    std::vector<double> val;
    // For the label (1 1|1 1) this gives P11^2 - (P11^2 + P11^2)/4 = P11^2/2, so a P11 of 1 gives
    // 0.5.
    for (const test::Label& l : test::sorted_labels(na))
        val.push_back(p(l.p, l.q) * p(l.r, l.s) - 0.25 * (p(l.p, l.r) * p(l.q, l.s) + p(l.p, l.s) * p(l.q, l.r)));
    // Both runs write identical records and differ only in the SCF type, so a difference in the
    // results comes from the branch taken in dderjk.
    const std::vector<double> mc = mcscf_dderjk("MCSCF", nc, na, P, val, c_);
    const std::vector<double> cs = mcscf_dderjk("RHF", nc, na, P, val, c_);
    double big = 0;
    for (size_t e = 0; e < mc.size(); ++e) {
        EXPECT_NEAR(mc[e], cs[e], 1e-9 * std::max(1.0, std::fabs(cs[e]))) << e;
        // The first 3 NAT elements are the gradient; only the Hessian part after them counts
        // towards the size check.
        if (e >= size_t(3 * INFOA.nat)) big = std::max(big, std::fabs(cs[e]));
    }
    EXPECT_GT(big, 1e-2);  // the Hessian terms are there to compare
}

// The derivative Lagrangian pieces on FOCKDER, per coordinate: the core derivative Fock matrix
// over orbitals Fmo (L2), the active derivative integrals Q (canonical (tu|vw)^x) and the
// Lagrangian L (NUM x NUM). With no one-electron part they must rebuild the two-electron gradient,
// g = sum_core Fmo(kk) + sum P(tu) Fmo(tu) + 1/2 sum Gamma (tu|vw)^x, their active columns must
// carry sum Gamma (tu|vw)^x, and their core columns 2 Fmo + Amo (sum_core Amo(kk) = sum P Fmo).
// A one-electron part adds C' h C to Fmo, and half the trace of Dc h to record 259.
TEST_F(McscfSecondDerivatives, LagrangianPiecesRebuildTheGradient) {
    std::mt19937 rng(37);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::vector<double> P = active_density(rng);
    const std::vector<test::Label> labs = test::sorted_labels(na);
    std::vector<double> val;
    for (size_t e = 0; e < labs.size(); ++e) val.push_back(u(rng));
    const int n = n_, nat = INFOA.nat, n3 = 3 * nat;
    // The number of distinct (tu|vw): three active orbitals give 6 pairs and 6*7/2 = 21 values per
    // coordinate.
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nact4 = int64_t(na * (na + 1) / 2) * (na * (na + 1) / 2 + 1) / 2;
    // The full Gamma of the labels, and the multiplicity of each canonical (tu|vw).
    auto gam = [&](int t, int uu, int v, int w) {
        // key numbers a pair from 1 whatever its order, and the larger pair is put first, so any
        // ordering of the four indices finds the one stored label. A missing label is reported as
        // a test failure.
        auto key = [](int a, int b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; };
        int p = key(t, uu), q = key(v, w);
        if (p < q) std::swap(p, q);
        for (size_t e = 0; e < labs.size(); ++e)
            if (key(labs[e].p, labs[e].q) == p && key(labs[e].r, labs[e].s) == q) return val[e];
        ADD_FAILURE() << "no label";
        return 0.0;
    };
    auto read_pieces = [&](std::vector<double>& fmo, std::vector<double>& q, std::vector<double>& lag) {
        seqrew(FOCKDER_UNIT);
        fmo.resize(size_t(n3 * l2)), q.resize(size_t(n3 * nact4)), lag.resize(size_t(n3) * n * n);
        for (int m = 0; m < n3; ++m) {
            // Each coordinate has three records in fixed order: Fmo, Q, then the Lagrangian. len
            // is passed as a variable and set again before each read, so no read depends on what
            // the previous one left in it.
            int64_t len = l2;
            sqread(FOCKDER_UNIT, &fmo[size_t(m * l2)], len);
            len = nact4;
            sqread(FOCKDER_UNIT, &q[size_t(m * nact4)], len);
            len = int64_t(n) * n;
            sqread(FOCKDER_UNIT, &lag[size_t(m) * n * n], len);
        }
        seqrew(FOCKDER_UNIT);
    };
    const std::vector<double> r = mcscf_dderjk("MCSCF", nc, na, P, val, c_);
    std::vector<double> fmo, q, lag;
    read_pieces(fmo, q, lag);
    auto F = [&](int m, int i, int j) { return fmo[size_t(m * l2 + tri0(i + 1, j + 1))]; };  // 0-based orbitals
    double big = 0;
    for (int m = 0; m < n3; ++m) {
        double core = 0, act = 0, two = 0, lact = 0, lcore = 0;
        for (int k = 0; k < nc; ++k) core += F(m, k, k);
        for (int t = 0; t < na; ++t)
            for (int v = 0; v < na; ++v) act += P[size_t(t) * na + v] * F(m, nc + t, nc + v);
        // Canonical (tu|vw) with the number of index orderings it stands for.
        int64_t e = 0;
        // These loops must run in the order in which Q is stored, since e only counts upwards.
        for (int t = 1; t <= na; ++t)
            for (int uu = 1; uu <= t; ++uu)
                for (int v = 1; v <= t; ++v)
                    for (int w = 1; w <= (v == t ? uu : v); ++w) {
                        // Each inequality doubles the count: (11|11) stands for 1 ordering,
                        // (21|21) and (21|11) for 4, and (32|21) for 8. Over three active orbitals
                        // the counts add up to 3^4 = 81.
                        const int mult = (t == uu ? 1 : 2) * (v == w ? 1 : 2) * ((t == v && uu == w) ? 1 : 2);
                        two += mult * gam(t, uu, v, w) * q[size_t(m * nact4 + e++)];
                    }
        const double* L = &lag[size_t(m) * n * n];
        // Only the diagonal is summed, over the active and then the core columns. The active trace
        // contains the P Fmo term as well, so act is subtracted below before it is compared with
        // the two-particle sum.
        for (int t = 0; t < na; ++t) lact += L[size_t(nc + t) + size_t(n) * (nc + t)];
        for (int k = 0; k < nc; ++k) lcore += L[size_t(k) + size_t(n) * k];
        EXPECT_NEAR(r[size_t(m)], core + act + 0.5 * two, 1e-8 * std::max(1.0, std::fabs(r[size_t(m)]))) << m;
        EXPECT_NEAR(lact - act, two, 1e-8 * std::max(1.0, std::fabs(two))) << m;
        EXPECT_NEAR(lcore, 2 * core + act, 1e-8 * std::max(1.0, std::fabs(lcore))) << m;
        big = std::max({big, std::fabs(two), std::fabs(core), std::fabs(act)});
    }
    EXPECT_GT(big, 1e-2);
    std::vector<double> e0(n3);
    daread(IOFILE.idaf, IOFILE.dir(), e0.data(), n3, 259, 0);
    // With no one-electron matrices the core energy derivative is a sum of exact zeros, so no
    // tolerance is needed.
    for (double x : e0) EXPECT_EQ(x, 0.0);
    // A one-electron part.
    std::vector<double> hx(size_t(n3 * l2));
    for (double& x : hx) x = u(rng);
    // Same densities and orbitals as the first run, so subtracting the first Fmo removes the
    // two-electron part and leaves C' h C alone.
    mcscf_dderjk("MCSCF", nc, na, P, val, c_, hx);
    std::vector<double> fmo1, q1, lag1;
    read_pieces(fmo1, q1, lag1);
    std::vector<double> e259(n3);
    daread(IOFILE.idaf, IOFILE.dir(), e259.data(), n3, 259, 0);
    for (int m = 0; m < n3; ++m) {
        auto h = [&](int a, int b) { return hx[size_t(m * l2 + tri0(a + 1, b + 1))]; };
        double ec = 0;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                double dc = 0;
                for (int k = 0; k < nc; ++k) dc += 2 * C(a, k) * C(b, k);
                ec += 0.5 * dc * h(a, b);
            }
        EXPECT_NEAR(e259[size_t(m)], ec, 1e-10 * std::max(1.0, std::fabs(ec))) << m;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                double x = 0;
                for (int a = 0; a < n; ++a)
                    for (int b = 0; b < n; ++b) x += C(a, i) * h(a, b) * C(b, j);
                const size_t at = size_t(m * l2 + tri0(i + 1, j + 1));
                ASSERT_NEAR(fmo1[at] - fmo[at], x, 1e-9 * std::max(1.0, std::fabs(x))) << m << " " << i << " " << j;
            }
        // Q contains only two-electron integrals, so the one-electron matrices must leave it
        // unchanged.
        for (int64_t e = 0; e < nact4; ++e) ASSERT_NEAR(q1[size_t(m * nact4 + e)], q[size_t(m * nact4 + e)], 1e-12);
    }
}

// A general active two-particle density: the gradient part must be the two-electron gradient of
// the MCSCF gradient code (its own quartet loop, derivative integrals and density factors).
TEST_F(McscfSecondDerivatives, GeneralDensityGivesTheGradientOfTheGradientCode) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::vector<double> P = active_density(rng);
    std::vector<double> val;
    for (size_t e = 0; e < test::sorted_labels(na).size(); ++e) val.push_back(u(rng));
    const std::vector<double> r = mcscf_dderjk("MCSCF", nc, na, P, val, c_);
    // The gradient code on the same files.
    const int n = n_, n3 = 3 * INFOA.nat;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> da(l2), db(l2), c(size_t(n) * n), g4(size_t(na) * na * na * na), g1(size_t(na) * (na + 1) / 2),
        vbuf(INTFIL.nintmx);
    std::vector<int32_t> lbuf(2 * INTFIL.nintmx);
    // Reads the density file and dictionary records that mcscf_dderjk has just written, so both
    // codes work from the same data.
    jkdmc(da.data(), db.data(), c.data(), g4.data(), g1.data(), vbuf.data(), lbuf.data(), n, nc, na, INTFIL.nintmx, 15);
    // Static so that the lambda below can use it without a capture. It is cleared first because it
    // would otherwise keep the contents of an earlier run.
    static McscfDensity md;
    md = McscfDensity{};
    md.da = da.data(), md.db = db.data(), md.c = c.data(), md.gam = g4.data(), md.nbf = n, md.ncore = nc, md.nact = na;
    JKD_FACTORS = [](const DerQuartet& q, const double* norm, double* dab) { return dabmc(q, md, norm, dab); };
    std::vector<double> g(size_t(n3), 0.0);
    JkCounts counts;
    RESTAR.timlim = 1e30;
    // The density factors come from the hook, through md, which is why no second density is
    // passed.
    ASSERT_TRUE(jkder_quartets(da.data(), nullptr, false, g.data(), counts));
    // The hook is global and md points into vectors local to this test, so it must not stay set
    // after they are gone.
    JKD_FACTORS = nullptr;
    double big = 0;
    for (int k = 0; k < n3; ++k) {
        EXPECT_NEAR(r[size_t(k)], g[size_t(k)], 1e-8 * std::max(1.0, std::fabs(g[size_t(k)]))) << k;
        big = std::max(big, std::fabs(g[size_t(k)]));
    }
    EXPECT_GT(big, 1e-2);
}

// A record that claims more values than NINTMX stops with the unit, the count and NINTMX. (The
// dictionary keeps the record lengths of the cases above: five occupied orbitals.)
TEST_F(Factors, DensityRecordLongerThanNintmxStops) {
    auto run = [] {
        // EXPECT_EXIT matches its pattern against standard error, so unit 6 is sent there. The
        // body runs in a child process, and its changes to global settings do not reach other
        // tests.
        set_unit_stream(6, stderr);
        PCKLAB.labsiz = 1;
        seqopn(15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
        std::vector<double> v(3);
        std::vector<int32_t> ix(6);
        // The record announces seven values but the arrays hold three, as do the reader's buffers.
        // The count is written negative, and the expected message shows its size without the sign.
        pwrit(15, v.data(), ix.data(), -7, 3);
        std::vector<double> da(300), db(300), c(n_ * n_), g(16), g1(3), vbuf(3);
        std::vector<int32_t> lbuf(6);
        std::vector<double> d68(15, 0.0);
        // Three core and two active orbitals give 5*6/2 = 15 packed elements, which agrees with
        // the counts passed to jkdmc below.
        dawrit(IOFILE.idaf, IOFILE.dir(), d68.data(), 15, 68, 0);
        jkdmc(da.data(), db.data(), c.data(), g.data(), g1.data(), vbuf.data(), lbuf.data(), n_, 3, 2, 3, 15);
        // Reached only if jkdmc returns; status 0 then differs from the expected one and the test
        // fails.
        std::exit(0);
    };
    // A process exit status keeps only its low eight bits, so 911 is seen as 143.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(911 & 0xFF),
                "JKDMC: A RECORD OF THE DENSITY FILE ON UNIT  15 HOLDS +7 VALUES, MORE THAN NINTMX = +3");
}

}  // namespace

// Three- and four-centre overlaps and dipole-velocity integrals of the grid-free method against
// libint2 (delta operator, overlap derivatives), closed forms, and the contraction rules of the
// density operators against a direct contraction of the whole integral tensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include <unistd.h>

#include "core/files.h"
#include "core/frames.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/gfovl.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::build;
using testing_shells::map_basis;
using testing_shells::Mapped;

// Water-like three centres: contracted s, two L shells, d, f and g on oxygen, s and p on the
// hydrogens; bohr geometry.
int gf_basis() {
    return build({{8, 0.0, 0.0, -0.1889725988}, {1, 0.0, 1.4172944908, 0.9448629939}, {1, 0.0, -1.4172944908, 0.9448629939}},
                 {{1, 1, {5484.67, 825.235, 188.047, 52.9645, 16.8976, 5.79964},
                   {0.00183107, 0.0139501, 0.0684451, 0.232714, 0.470193, 0.358521}, {}},
                  {1, 0, {15.5396, 3.59993, 1.01376}, {-0.110778, -0.148026, 1.13077}, {0.0708743, 0.339753, 0.727159}},
                  {1, 0, {0.270006}, {1.0}, {1.0}},
                  {1, 3, {0.8}, {1.0}, {}},
                  {1, 4, {1.1}, {1.0}, {}},
                  {1, 5, {0.9, 2.1}, {0.6, 0.5}, {}},
                  {2, 1, {18.7311, 2.82539, 0.640122}, {0.0334946, 0.234727, 0.813757}, {}},
                  {2, 1, {0.161278}, {1.0}, {}},
                  {2, 2, {1.1}, {1.0}, {}},
                  {3, 1, {18.7311, 2.82539, 0.640122}, {0.0334946, 0.234727, 0.813757}, {}},
                  {3, 0, {0.161278, 0.5}, {0.6, 0.5}, {0.3, 0.8}}});
}

using Key = std::array<int, 4>;
Key sorted(Key k) {
    std::sort(k.begin(), k.end(), std::greater<int>());
    return k;
}

// korvid's unique four-centre integrals i >= j >= k >= l, block by block.
std::map<Key, double> korvid_quartets() {
    std::map<Key, double> out;
    std::vector<double> blk(50625);
    const double tol = gf_tol();
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj)
            for (int kk = 1; kk <= jj; ++kk)
                for (int ll = 1; ll <= kk; ++ll) {
                    quartet_block(ii, jj, kk, ll, tol, blk.data());
                    int e = 0;
                    const int n[4] = {NSHEL.kmax[ii] - NSHEL.kmin[ii] + 1, NSHEL.kmax[jj] - NSHEL.kmin[jj] + 1,
                                      NSHEL.kmax[kk] - NSHEL.kmin[kk] + 1, NSHEL.kmax[ll] - NSHEL.kmin[ll] + 1};
                    for (int a = 0; a < n[0]; ++a) {
                        const int i = NSHEL.kloc[ii] + a;
                        for (int b = 0; b < n[1] && NSHEL.kloc[jj] + b <= i; ++b) {
                            const int j = NSHEL.kloc[jj] + b;
                            for (int c = 0; c < n[2] && NSHEL.kloc[kk] + c <= j; ++c) {
                                const int k = NSHEL.kloc[kk] + c;
                                for (int d = 0; d < n[3] && NSHEL.kloc[ll] + d <= k; ++d)
                                    out[{i, j, k, NSHEL.kloc[ll] + d}] = blk[e++];
                            }
                        }
                    }
                }
    return out;
}

std::map<Key, double> korvid_triples() {
    std::map<Key, double> out;
    std::vector<double> blk(3375);
    const double tol = gf_tol();
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj)
            for (int kk = 1; kk <= jj; ++kk) {
                triple_block(ii, jj, kk, tol, blk.data());
                int e = 0;
                for (int a = 0; a <= NSHEL.kmax[ii] - NSHEL.kmin[ii]; ++a) {
                    const int i = NSHEL.kloc[ii] + a;
                    for (int b = 0; b <= NSHEL.kmax[jj] - NSHEL.kmin[jj] && NSHEL.kloc[jj] + b <= i; ++b) {
                        const int j = NSHEL.kloc[jj] + b;
                        for (int c = 0; c <= NSHEL.kmax[kk] - NSHEL.kmin[kk] && NSHEL.kloc[kk] + c <= j; ++c)
                            out[{i, j, NSHEL.kloc[kk] + c, 0}] = blk[e++];
                    }
                }
            }
    return out;
}

class GridFreeIntegrals : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { korvid::libint_ref::initialize(); }
    static void TearDownTestSuite() { korvid::libint_ref::finalize(); }
    void SetUp() override {
        OUTPUT = Output{};
        PAR = Par{};
    }
};

TEST_F(GridFreeIntegrals, ComponentTablesFollowTheShellTable) {
    for (int c = 1; c <= 35; ++c) {
        const CartPow& p = cart_powers(c);
        EXPECT_EQ(LDAT[c], p.lx) << c;
        EXPECT_EQ(MDAT[c], p.ly) << c;
        EXPECT_EQ(NDAT[c], p.lz) << c;
    }
}

TEST_F(GridFreeIntegrals, FourCentreOverlapsEqualLibintDelta) {
    gf_basis();
    const auto mine = korvid_quartets();
    const Mapped m = map_basis();
    size_t maxp = 0;
    int maxl = 0;
    for (const auto& s : m.shells) maxp = std::max(maxp, s.alpha.size()), maxl = std::max(maxl, s.contr[0].l);
    korvid::libint_ref::Engine eng(korvid::libint_ref::Operator::delta, maxp, maxl, 0);
    const auto& buf = eng.results();
    const size_t ns = m.shells.size();
    size_t checked = 0;
    double worst = 0;
    for (size_t s1 = 0; s1 < ns; ++s1)
        for (size_t s2 = 0; s2 <= s1; ++s2)
            for (size_t s3 = 0; s3 <= s2; ++s3)
                for (size_t s4 = 0; s4 <= s3; ++s4) {
                    eng.compute(m.shells[s1], m.shells[s2], m.shells[s3], m.shells[s4]);
                    const size_t n[4] = {m.shells[s1].size(), m.shells[s2].size(), m.shells[s3].size(),
                                         m.shells[s4].size()};
                    const size_t sh[4] = {s1, s2, s3, s4};
                    for (size_t a = 0; a < n[0]; ++a)
                        for (size_t b = 0; b < n[1]; ++b)
                            for (size_t c = 0; c < n[2]; ++c)
                                for (size_t d = 0; d < n[3]; ++d) {
                                    const size_t f[4] = {a, b, c, d};
                                    Key k;
                                    double fac = 1;
                                    for (int q = 0; q < 4; ++q) {
                                        const int g = m.shell_first[sh[q]] + int(f[q]);
                                        k[q] = m.to_korvid[g] + 1;
                                        fac *= m.factor[g];
                                    }
                                    const double ref =
                                        buf[0] ? buf[0][((a * n[1] + b) * n[2] + c) * n[3] + d] * fac : 0.0;
                                    const auto it = mine.find(sorted(k));
                                    ASSERT_NE(it, mine.end());
                                    worst = std::max(worst, std::fabs(it->second - ref));
                                    EXPECT_NEAR(it->second, ref, 1e-12 * std::max(1.0, std::fabs(ref)))
                                        << k[0] << " " << k[1] << " " << k[2] << " " << k[3];
                                    ++checked;
                                }
                }
    EXPECT_GT(checked, mine.size());
    EXPECT_LT(worst, 1e-11);
}

TEST_F(GridFreeIntegrals, ThreeCentreOverlapsEqualLibintDeltaWithUnitShell) {
    gf_basis();
    const auto mine = korvid_triples();
    const Mapped m = map_basis();
    size_t maxp = 0;
    int maxl = 0;
    for (const auto& s : m.shells) maxp = std::max(maxp, s.alpha.size()), maxl = std::max(maxl, s.contr[0].l);
    korvid::libint_ref::Engine eng(korvid::libint_ref::Operator::delta, maxp, maxl, 0);
    const auto& buf = eng.results();
    const korvid::libint_ref::Shell unit = korvid::libint_ref::Shell::unit();
    const size_t ns = m.shells.size();
    for (size_t s1 = 0; s1 < ns; ++s1)
        for (size_t s2 = 0; s2 <= s1; ++s2)
            for (size_t s3 = 0; s3 <= s2; ++s3) {
                eng.compute(m.shells[s1], m.shells[s2], m.shells[s3], unit);
                const size_t n[3] = {m.shells[s1].size(), m.shells[s2].size(), m.shells[s3].size()};
                const size_t sh[3] = {s1, s2, s3};
                for (size_t a = 0; a < n[0]; ++a)
                    for (size_t b = 0; b < n[1]; ++b)
                        for (size_t c = 0; c < n[2]; ++c) {
                            const size_t f[3] = {a, b, c};
                            Key k{0, 0, 0, 0};
                            double fac = 1;
                            for (int q = 0; q < 3; ++q) {
                                const int g = m.shell_first[sh[q]] + int(f[q]);
                                k[q] = m.to_korvid[g] + 1;
                                fac *= m.factor[g];
                            }
                            const double ref = buf[0] ? buf[0][(a * n[1] + b) * n[2] + c] * fac : 0.0;
                            const auto it = mine.find(sorted(k));
                            ASSERT_NE(it, mine.end());
                            EXPECT_NEAR(it->second, ref, 1e-12 * std::max(1.0, std::fabs(ref)))
                                << k[0] << " " << k[1] << " " << k[2];
                        }
            }
}

TEST_F(GridFreeIntegrals, ClosedFormsOfOnePrimitiveSShells) {
    // Three and four s functions on one atom, one primitive each.
    const double a = 0.7, b = 1.3, c = 2.9, d = 0.4;
    build({{1, 0.2, -0.1, 0.5}},
          {{1, 1, {a}, {1.0}, {}}, {1, 1, {b}, {1.0}, {}}, {1, 1, {c}, {1.0}, {}}, {1, 1, {d}, {1.0}, {}}});
    const double ca = NSHEL.cs[1], cb = NSHEL.cs[2], cc = NSHEL.cs[3], cd = NSHEL.cs[4];
    double v = 0;
    triple_block(3, 2, 1, gf_tol(), &v);
    EXPECT_NEAR(v, ca * cb * cc * std::pow(M_PI / (a + b + c), 1.5), 1e-14);
    quartet_block(4, 3, 2, 1, gf_tol(), &v);
    EXPECT_NEAR(v, ca * cb * cc * cd * std::pow(M_PI / (a + b + c + d), 1.5), 1e-14);
    // The screening value of a one-primitive s shell with itself: c^4 (pi/(4a))^(3/2).
    std::vector<double> scr(10), blk(50625);
    shell_pair_screen(scr.data(), blk.data());
    EXPECT_NEAR(scr[0], std::pow(ca, 4) * std::pow(M_PI / (4 * a), 1.5), 1e-14);
}

TEST_F(GridFreeIntegrals, PairCutOffDropsFarPrimitivesAndEmptyPairsScreenToZero) {
    // Two s shells 7 bohr apart: a*b*R^2/(a+b) = 24.5 exceeds TOL = 10 * 2.30258.
    OUTPUT.itol = 10;
    build({{1, 0, 0, 0}, {1, 0, 0, 7}}, {{1, 1, {1.0}, {1.0}, {}}, {2, 1, {1.0}, {1.0}, {}}});
    std::vector<double> scr(3), blk(50625);
    shell_pair_screen(scr.data(), blk.data());
    EXPECT_GT(scr[0], 0);
    EXPECT_EQ(scr[1], 0.0);  // pair (2,1): every combination cut
    EXPECT_GT(scr[2], 0);
    double v = -1;
    quartet_block(2, 1, 1, 1, gf_tol(), &v);
    EXPECT_EQ(v, 0.0);
    // At the default TOL = 46.05 the pair survives with (ab|ab) = c^4 (pi/4)^(3/2) exp(-49).
    OUTPUT.itol = 20;
    shell_pair_screen(scr.data(), blk.data());
    EXPECT_NEAR(scr[1], std::pow(NSHEL.cs[1], 4) * std::pow(M_PI / 4, 1.5) * std::exp(-49.0), 1e-30);
}

// The Debian libint2 is built without one-body derivatives; the reference takes them exactly from
// its overlaps: d/dx of a Cartesian Gaussian x^l e^(-b r^2) is l x^(l-1) e^(-b r^2) - 2b x^(l+1)
// e^(-b r^2), so <p|d/dx q> is the overlap with the ket raised by one (coefficients times -2b) plus
// l_x times the overlap with the ket lowered by one, both shells taken with their coefficients as
// given (no renormalisation).
TEST_F(GridFreeIntegrals, DipoleVelocityEqualsLibintOverlapDerivative) {
    const int n = gf_basis();
    const int64_t ntri = int64_t(n) * (n + 1) / 2;
    std::vector<double> dx(ntri), dy(ntri), dz(ntri);
    dipvel(Word8("RUN"), dx.data(), dy.data(), dz.data(), n, ntri);
    const Mapped m = map_basis();
    size_t maxp = 0;
    int maxl = 0;
    for (const auto& s : m.shells) maxp = std::max(maxp, s.alpha.size()), maxl = std::max(maxl, s.contr[0].l);
    korvid::libint_ref::Engine eng(korvid::libint_ref::Operator::overlap, maxp, maxl + 1, 0);
    const auto& buf = eng.results();
    // Position of the Cartesian component (lx, ly, lz) in a libint2 shell of l = lx + ly + lz.
    auto index = [](int l, int lx, int lz) { return (l - lx) * (l - lx + 1) / 2 + lz; };
    std::vector<double> ref(3 * size_t(n) * n, 0.0);
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2) {
            const korvid::libint_ref::Shell& q = m.shells[s2];
            const int l2 = q.contr[0].l;
            std::vector<double> up(q.contr[0].coeff);
            for (size_t k = 0; k < up.size(); ++k) up[k] *= -2 * q.alpha[k];
            const korvid::libint_ref::Shell raised(q.alpha, {{l2 + 1, false, up}}, q.O, false);
            const size_t n1 = m.shells[s1].size(), nup = raised.size();
            std::vector<double> sup(n1 * nup, 0.0), sdown;
            eng.compute(m.shells[s1], raised);
            if (buf[0]) std::copy(buf[0], buf[0] + n1 * nup, sup.begin());
            size_t ndown = 0;
            if (l2 > 0) {
                const korvid::libint_ref::Shell lowered(q.alpha, {{l2 - 1, false, q.contr[0].coeff}}, q.O, false);
                ndown = lowered.size();
                sdown.assign(n1 * ndown, 0.0);
                eng.compute(m.shells[s1], lowered);
                if (buf[0]) std::copy(buf[0], buf[0] + n1 * ndown, sdown.begin());
            }
            for (int i = 0, b = 0; i <= l2; ++i)
                for (int j = 0; j <= i; ++j, ++b) {
                    const int pw[3] = {l2 - i, i - j, j};
                    for (int x = 0; x < 3; ++x) {
                        int r[3] = {pw[0], pw[1], pw[2]};
                        ++r[x];
                        const int iu = index(l2 + 1, r[0], r[2]);
                        int id = -1;
                        if (pw[x] > 0) {
                            r[x] -= 2;
                            id = index(l2 - 1, r[0], r[2]);
                        }
                        for (size_t a = 0; a < n1; ++a) {
                            double v = sup[a * nup + iu];
                            if (id >= 0) v += pw[x] * sdown[a * ndown + id];
                            const int g1 = m.shell_first[s1] + int(a), g2 = m.shell_first[s2] + b;
                            ref[(size_t(x) * n + m.to_korvid[g1]) * n + m.to_korvid[g2]] = v * m.factor[g1] * m.factor[g2];
                        }
                    }
                }
        }
    const double* mine[3] = {dx.data(), dy.data(), dz.data()};
    for (int x = 0; x < 3; ++x)
        for (int p = 0; p < n; ++p)
            for (int q = 0; q <= p; ++q) {
                const double r = ref[(size_t(x) * n + p) * n + q];
                EXPECT_NEAR(mine[x][size_t(p) * (p + 1) / 2 + q], r, 1e-12 * std::max(1.0, std::fabs(r))) << x << " " << p + 1 << " " << q + 1;
                // Antisymmetry: <q|d/dx p> = -<p|d/dx q>.
                EXPECT_NEAR(ref[(size_t(x) * n + q) * n + p], -r, 1e-12 * std::max(1.0, std::fabs(r)));
            }
}

// Shells above g do not fit the 15-component blocks: the run stops instead of overrunning them.
TEST_F(GridFreeIntegrals, ShellsAboveGStopTheRun) {
    build({{1, 0, 0, 0}}, {{1, 1, {1.0}, {1.0}, {}}, {1, 5, {1.0}, {1.0}, {}}});
    gf_check_basis();  // up to g: nothing happens
    build({{1, 0, 0, 0}}, {{1, 1, {1.0}, {1.0}, {}}, {1, 6, {1.0}, {1.0}, {}}});
    ENDPAUSE = 0;
    // The message goes to the output unit (standard output); the child sends it to standard error.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            gf_check_basis();
        },
        ::testing::ExitedWithCode(911 & 255), "GRID-FREE DFT HANDLES SHELLS UP TO G ONLY: SHELL    2 IS OF TYPE H");
}

TEST_F(GridFreeIntegrals, LabelsSwitchToTwoWordsAbove255Functions) {
    EXPECT_EQ(gf_labsiz(255), 1);
    EXPECT_EQ(gf_labsiz(256), 2);
    struct Case {
        int labsiz, i, j, k, l;
    };
    for (const Case& c : {Case{1, 255, 200, 3, 1}, Case{1, 7, 7, 7, 0}, Case{2, 256, 255, 17, 0},
                          Case{2, 4000, 3999, 65535, 2}}) {
        int32_t lab[4] = {0, 0, 0, 0};
        gf_pack(lab, 1, c.labsiz, c.i, c.j, c.k, c.l);
        int i, j, k, l;
        gf_unpack(lab, 1, c.labsiz, i, j, k, l);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(j, c.j);
        EXPECT_EQ(k, c.k);
        EXPECT_EQ(l, c.l);
        EXPECT_EQ(lab[0], 0);  // slot 0 untouched
    }
}

// The stored passes run the caller's work once, after their closing record has gone to DFTINTS
// and before their sums; the file does not depend on it, and a time-limit return skips it.
TEST_F(GridFreeIntegrals, StoredPassesRunTheCallersWorkAfterTheirClosingRecord) {
    gf_basis();
    const testing_util::ScratchDir dir("gfpass");
    const std::string path = dir / "dftints";
    setenv("DFTINTS", path.c_str(), 1);
    RESTAR.timlim = 0;
    const int nsh = NSHEL.nshell, nintmx = 37;  // several records, the last one partial
    std::vector<double> scr(size_t(nsh) * (nsh + 1) / 2), blk(50625), buf(nintmx);
    std::vector<int32_t> lab(2 * size_t(nintmx));
    shell_pair_screen(scr.data(), blk.data());
    auto bytes = [&] {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    struct Pass {
        const char* name;
        bool four;
    };
    for (const Pass& pass : {Pass{"four-centre", true}, Pass{"three-centre", false}}) {
        auto run = [&](const std::function<void()>& meanwhile) {
            const bool done = pass.four
                                  ? fourc(false, scr.data(), buf.data(), lab.data(), blk.data(), nintmx, meanwhile)
                                  : threec(false, buf.data(), lab.data(), blk.data(), nintmx, meanwhile);
            seqclo(21, "KEEP");
            return done;
        };
        ASSERT_TRUE(run({})) << pass.name;
        const std::string alone = bytes();
        const int nrec = RESTAR.nrec;
        ASSERT_GT(nrec, 2) << pass.name;
        int calls = 0, nrec_then = 0;
        ASSERT_TRUE(run([&] { ++calls, nrec_then = RESTAR.nrec; })) << pass.name;
        EXPECT_EQ(calls, 1) << pass.name;
        EXPECT_EQ(bytes(), alone) << pass.name;
        EXPECT_EQ(nrec_then, nrec) << pass.name;
        RESTAR.timlim = 1e-9;
        calls = 0;
        EXPECT_FALSE(run([&] { ++calls; })) << pass.name;
        EXPECT_EQ(calls, 0) << pass.name;
        RESTAR.timlim = 0;
    }
    unsetenv("DFTINTS");
}

// The contraction rules over unique labels give R(a,b) = sum_cd P(c,d) (abcd), and the
// projection and expansion passes give c(k) = 1/2 sum_ij P(i,j) (ijk) and R(a,b) = sum_m (abm) d(m).
// The parallel walk deals the unique quartets as the count modulo the number of processes: process
// me takes the unique quartet q of the serial walk (counted from 0) exactly when me + q is a
// multiple of the number of processes, in that order and with the serial weight - also with more
// processes than a triple has quartets. Without symmetry, where a process steps from one of its
// quartets to the next, and with a two-operation group exchanging two pairs of shells.
TEST_F(GridFreeIntegrals, ParallelWalkDealsTheUniqueQuartetsAsTheModulo) {
    gf_basis();
    using Quartet = std::array<int, 4>;
    auto walk = [](bool par, int me, int np) {
        std::vector<std::pair<Quartet, double>> out;
        gf_unique_quartets(par, me, np, [&](int i, int j, int k, int l, double q4) {
            out.push_back({{i, j, k, l}, q4});
        });
        return out;
    };
    for (int nt : {1, 2}) {
        SYMTRY.nt = nt;
        for (int s = 1; s <= NSHEL.nshell; ++s) SYMSHL.mapshl[s][1] = SYMSHL.mapshl[s][2] = s;
        if (nt == 2) {
            SYMSHL.mapshl[7][2] = 10, SYMSHL.mapshl[10][2] = 7;
            SYMSHL.mapshl[8][2] = 11, SYMSHL.mapshl[11][2] = 8;
        }
        const auto serial = walk(false, 0, 1);
        if (nt == 1) {
            std::vector<std::pair<Quartet, double>> loop;
            for (int ii = 1; ii <= NSHEL.nshell; ++ii)
                for (int jj = 1; jj <= ii; ++jj)
                    for (int kk = 1; kk <= jj; ++kk)
                        for (int ll = 1; ll <= kk; ++ll) loop.push_back({{ii, jj, kk, ll}, 1.0});
            ASSERT_EQ(serial, loop);
        } else {
            // The image pairs leave out a share of the quartets and weight some by 2.
            const size_t all = size_t(NSHEL.nshell) * (NSHEL.nshell + 1) * (NSHEL.nshell + 2) * (NSHEL.nshell + 3) / 24;
            ASSERT_LT(serial.size(), all);
            ASSERT_TRUE(std::any_of(serial.begin(), serial.end(), [](const auto& e) { return e.second == 2.0; }));
        }
        for (int np : {1, 2, 3, 4, 7, 8, 9, 13}) {
            for (int me = 0; me < np; ++me) {
                std::vector<std::pair<Quartet, double>> want;
                for (size_t q = 0; q < serial.size(); ++q)
                    if ((me + q) % np == 0) want.push_back(serial[q]);
                ASSERT_EQ(walk(true, me, np), want) << nt << " operations, " << np << " processes, process " << me;
            }
        }
    }
    SYMTRY.nt = 1;
}

TEST_F(GridFreeIntegrals, ContractionRulesEqualDirectContraction) {
    const int n = testing_shells::water_sto3g();
    const auto q4 = korvid_quartets();
    const auto q3 = korvid_triples();
    auto v4 = [&](int a, int b, int c, int d) { return q4.at(sorted({a, b, c, d})); };
    auto v3 = [&](int a, int b, int c) { return q3.at(sorted({a, b, c, 0})); };
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> p(size_t(n) * n), vec(n);
    for (int i = 0; i < n; ++i) {
        vec[i] = u(rng);
        for (int j = 0; j <= i; ++j) p[size_t(i) * n + j] = p[size_t(j) * n + i] = u(rng);
    }
    const std::vector<double> p0 = p;
    for (int i = 0; i < n; ++i) p[size_t(i) * n + i] *= 0.5;
    std::vector<double> r(size_t(n) * n, 0.0), r3(size_t(n) * n, 0.0), c(n, 0.0);
    for (const auto& [k, v] : q4) contract4(v, k[0], k[1], k[2], k[3], p.data(), r.data(), n);
    for (const auto& [k, v] : q3) {
        project3(v, k[0], k[1], k[2], p.data(), c.data(), n);
        expand3(v, k[0], k[1], k[2], vec.data(), r3.data(), n);
    }
    for (int a = 1; a <= n; ++a) {
        double ca = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) ca += 0.5 * p0[size_t(j - 1) * n + i - 1] * v3(i, j, a);
        EXPECT_NEAR(c[a - 1], ca, 1e-13) << a;
        for (int b = 1; b <= a; ++b) {
            double ref = 0, ref3 = 0;
            for (int cc = 1; cc <= n; ++cc) {
                ref3 += v3(a, b, cc) * vec[cc - 1];
                for (int d = 1; d <= n; ++d) ref += p0[size_t(d - 1) * n + cc - 1] * v4(a, b, cc, d);
            }
            EXPECT_NEAR(2 * r[size_t(b - 1) * n + a - 1], ref, 1e-13) << a << " " << b;
            EXPECT_NEAR(r3[size_t(b - 1) * n + a - 1], ref3, 1e-13) << a << " " << b;
        }
    }
}

// The three tables filled at once from the compiled recurrence equal, entry for entry and bit for
// bit, the tables of the loops, for every set of powers up to g on the orbital and d on the
// auxiliary centres, and one above g on the second centre (the dipole-velocity tables).
TEST(GridFreeOsTables, ThreeAtOnceEqualTheRecurrenceBitForBit) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    std::vector<double> rx(1296), ry(1296), rz(1296), tx(1296), ty(1296), tz(1296);
    for (int l0 = 0; l0 <= 4; ++l0)
        for (int l1 = 0; l1 <= 5; ++l1)
            for (int l2 = 0; l2 <= 4; ++l2)
                for (int l3 = 0; l3 <= 2; ++l3) {
                    const int lm[4] = {l0, l1, l2, l3};
                    double pa[3][4];
                    for (auto& d : pa)
                        for (double& v : d) v = u(rng);
                    const double p = 0.3 + std::fabs(u(rng)) * 4;
                    gf_os_table(rx.data(), lm, pa[0], p);
                    gf_os_table(ry.data(), lm, pa[1], p);
                    gf_os_table(rz.data(), lm, pa[2], p);
                    gf_os_tables(tx.data(), ty.data(), tz.data(), lm, pa, p);
                    for (int a = 0; a <= l0; ++a)
                        for (int b = 0; b <= l1; ++b)
                            for (int c = 0; c <= l2; ++c)
                                for (int d = 0; d <= l3; ++d) {
                                    const int k = gf_tix(a, b, c, d);
                                    ASSERT_EQ(tx[k], rx[k]) << l0 << l1 << l2 << l3 << " at " << a << b << c << d;
                                    ASSERT_EQ(ty[k], ry[k]) << l0 << l1 << l2 << l3 << " at " << a << b << c << d;
                                    ASSERT_EQ(tz[k], rz[k]) << l0 << l1 << l2 << l3 << " at " << a << b << c << d;
                                }
                }
    // One direction by hand: <x^2> about the product centre is pa^2 + 1/(2p).
    const int lm[4] = {2, 0, 0, 0};
    const double pa[3][4] = {{0.4, 0, 0, 0}, {-0.7, 0, 0, 0}, {0, 0, 0, 0}};
    gf_os_tables(tx.data(), ty.data(), tz.data(), lm, pa, 1.25);
    EXPECT_DOUBLE_EQ(tx[gf_tix(2, 0, 0, 0)], 0.16 + 0.4);
    EXPECT_DOUBLE_EQ(ty[gf_tix(2, 0, 0, 0)], 0.49 + 0.4);
    EXPECT_DOUBLE_EQ(tz[gf_tix(1, 0, 0, 0)], 0.0);
}

// The running remainder deals the units exactly as the count modulo the number of processes does
// (process me takes unit k, counted from 0, when me + k is a multiple of nproc): every unit to one
// process, none twice.
TEST(GridFreeRoundRobin, DealsEveryUnitToExactlyOneProcessAsTheModulo) {
    for (int np = 1; np <= 9; ++np) {
        std::vector<int> owners(1000, 0);
        for (int me = 0; me < np; ++me) {
            RoundRobin rr(np > 1, me, np);
            int64_t counter = me - 1;
            for (int k = 0; k < 1000; ++k) {
                const bool take = rr.take();
                ASSERT_EQ(take, np == 1 || ++counter % np == 0) << np << " " << me << " " << k;
                if (take) ++owners[k];
            }
        }
        for (int k = 0; k < 1000; ++k) ASSERT_EQ(owners[k], 1) << np << " unit " << k;
    }
}

}  // namespace
}  // namespace korvid

// The two-electron parts of the TDDFT response products of random non-symmetric densities,
//   F+ = 2 sC J[D + D'] - sx K[D + D'],  F- = -sx K[D - D'],
// against the plain sums over libint2's integrals (and, with the long-range correction, its
// erf-attenuated ones for the exchange), from the integral file and recomputed with and without
// Schwarz screening: singlet and triplet, hybrid, pure (F- left alone) and exact exchange, and
// symmetric densities (F- = 0); and the open-shell products of alpha and beta densities.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/records/nlrc.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "integrals/tests/direct_fixture.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "scf/direct.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

using testing_shells::build;

// Two centres in general position. The first carries an s, a p and a d shell, the second an s and
// a d, so integrals of mixed angular momentum between both centres occur. Returns the number of
// basis functions, which the tests use as the dimension of every matrix.
int s_to_d() {
    return build({{6, 0.1, -0.2, 0.3}, {1, 1.5, 0.6, -0.8}}, {{1, 1, {12.0, 2.1}, {0.4, 0.7}, {}},
                                                              {1, 2, {3.1, 0.7}, {0.5, 0.6}, {}},
                                                              {1, 3, {0.9}, {1.0}, {}},
                                                              {2, 1, {0.8}, {1.0}, {}},
                                                              {2, 3, {1.4}, {1.0}, {}}});
}

// The erf(mu r)/r integrals of the basis, as testing_shells::libint_full gives the plain ones.
std::vector<double> libint_erf(int nbf, double mu) {
    testing_shells::Mapped m = testing_shells::map_basis();
    // The engine's buffers are sized when it is built, so the largest angular momentum and the
    // longest contraction of the basis have to be known first.
    int maxl = 0;
    size_t maxp = 0;
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    // Derivative order 0 and a precision of 1e-30, so that libint2's own screening drops nothing
    // visible at the tests' tolerance of 1e-11.
    korvid::libint_ref::Engine engine(korvid::libint_ref::Operator::erf_coulomb, maxp, maxl, 0, 1e-30);
    // The attenuation parameter belongs to the operator and must be set before the first
    // compute().
    engine.set_params(mu);
    std::vector<double> full(size_t(nbf) * nbf * nbf * nbf, 0.0);
    auto at = [nbf](int i, int j, int k, int l) { return ((size_t(i) * nbf + j) * nbf + k) * nbf + l; };
    // All ordered shell quartets are computed, with no use of the permutational symmetry. That is
    // slower, but each element of the tensor is written directly and the reference shares no
    // symmetry handling with the code it checks.
    for (size_t s1 = 0; s1 < m.shells.size(); ++s1)
        for (size_t s2 = 0; s2 < m.shells.size(); ++s2)
            for (size_t s3 = 0; s3 < m.shells.size(); ++s3)
                for (size_t s4 = 0; s4 < m.shells.size(); ++s4) {
                    engine.compute(m.shells[s1], m.shells[s2], m.shells[s3], m.shells[s4]);
                    const double* v = engine.results()[0];
                    // libint2 hands back a null pointer for a quartet it screened out; the
                    // elements then keep the zeros they were created with.
                    if (!v) continue;
                    const int n2 = int(m.shells[s2].size()), n3 = int(m.shells[s3].size()),
                              n4 = int(m.shells[s4].size());
                    for (int a = 0; a < int(m.shells[s1].size()); ++a)
                        for (int b = 0; b < n2; ++b)
                            for (int c = 0; c < n3; ++c)
                                for (int d = 0; d < n4; ++d) {
                                    const size_t g[4] = {size_t(m.shell_first[s1] + a), size_t(m.shell_first[s2] + b),
                                                         size_t(m.shell_first[s3] + c), size_t(m.shell_first[s4] + d)};
                                    // The two programs order and normalise the functions of a
                                    // shell differently: the value is scaled by the product of the
                                    // four functions' factors and stored at their korvid
                                    // positions, while v is still read in libint2's order, last
                                    // index fastest.
                                    double f = 1;
                                    for (int x = 0; x < 4; ++x) f *= m.factor[g[x]];
                                    full[at(m.to_korvid[g[0]], m.to_korvid[g[1]], m.to_korvid[g[2]],
                                            m.to_korvid[g[3]])] = v[((a * n2 + b) * n3 + c) * n4 + d] * f;
                                }
                }
    return full;
}

// Every routine under test takes its settings from global blocks, so the fixture resets these and
// gives each test its own scratch files; a test then only sets what it varies.
class TdTwoElectron : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        direct_testing::reset_run(dir_, dir_ + "/aoints");
        ::setenv("DFTINTS", (dir_ + "/dftints").c_str(), 1);
        PAR = Par{};
        SCFLINKS = ScfLinks{};
        OPTSCF = Optscf{};
        NLRC = Nlrc{};
        DFTPAR = Dftpar{};
        OUTPUT.icut = 20;
        int64_t words = 0;
        setfm(words);
        openda(0);
        korvid::libint_ref::initialize();
    }
    void TearDown() override {
        // The sequential units are closed only if open, as a test that stays on the direct path
        // never calls store().
        korvid::libint_ref::finalize();
        for (int u : {int(IOFILE.is), int(NLRC.lrcunt)})
            if (OPNNFT.iopen[u]) seqclo(u, "DELETE");
        closda("DELETE");
        int64_t hw = 0;
        bigfm(hw);
    }
    // The integral lists of a stored run: the long-range one first when the correction is on.
    void store() {
        // Must be called after NLRC and the basis are set, since the lists depend on both. Lists
        // left by the previous setting are deleted first, so none of their integrals can be read
        // again.
        OUTPUT.nopk = 1;
        PKFIL.pk = PKFIL.pandk = 0;
        if (OPNNFT.iopen[IOFILE.is]) seqclo(IOFILE.is, "DELETE");
        if (OPNNFT.iopen[NLRC.lrcunt]) seqclo(NLRC.lrcunt, "DELETE");
        seqopn(IOFILE.is, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
        // lrcop selects the attenuated integrals for the first jandk() and must be back at 0
        // before the second, which writes the plain ones.
        if (NLRC.lc) {
            NLRC.lrcop = 1;
            jandk();
            NLRC.lrcop = 0;
        }
        jandk();
    }
    testing_util::ScratchDir scratch_{"korvid_td2e_"};
    std::string dir_;
};

// scoul multiplies the Coulomb part: 1 for singlets, 0 for triplets. hfx is the exchange fraction,
// but counts only without the long-range correction; with lc the tests put 1.0 in its place.
struct Setting {
    const char* what;
    double scoul, hfx;
    bool lc;
};

}  // namespace

TEST_F(TdTwoElectron, EqualsThePlainSumsOnEveryPath) {
    struct Basis {
        const char* what;
        int (*make)();
    };
    const Basis bases[] = {{"s to d shells", s_to_d}, {"water 6-31G(d), L shells", direct_testing::water_631gd}};
    const Setting settings[] = {{"singlet hybrid", 1.0, 0.2, false},   {"triplet hybrid", 0.0, 0.2, false},
                                {"singlet pure", 1.0, 0.0, false},     {"singlet exact exchange", 1.0, 1.0, false},
                                {"triplet pure", 0.0, 0.0, false},     {"singlet long-range", 1.0, 0.0, true},
                                {"triplet long-range", 0.0, 0.0, true}};
    for (const Basis& b : bases) {
        SCOPED_TRACE(b.what);
        // Each basis starts from a new direct-access file, so no record of the previous molecule
        // survives.
        closda("DELETE");
        openda(0);
        const int n = b.make();
        const size_t nn = size_t(n) * n, l2 = size_t(n) * (n + 1) / 2;
        // The full tensors depend only on the basis and mu, so they are built once, outside the
        // loop over settings. The 0.33 here must equal NLRC.emu below, or the long-range cases
        // compare different operators.
        const std::vector<double> eri = testing_shells::libint_full(n), erf = libint_erf(n, 0.33);
        // Offsets of the rows of a packed triangle, counted from 1: ia[3] = 3, so element (3,2) is
        // number 3 + 2 = 5.
        for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
        const int nv = 3;
        std::vector<double> d(nn * nv);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (double& x : d) x = u(rng);
        // The third density symmetric: its F- vanishes.
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < p; ++q) d[2 * nn + size_t(q) * n + p] = d[2 * nn + size_t(p) * n + q];
        for (const Setting& s : settings) {
            SCOPED_TRACE(s.what);
            NLRC.lc = s.lc ? 1 : 0;
            NLRC.emu = 0.33, NLRC.emu2 = 0.33 * 0.33;
            DFTPAR.hfxfrc = s.lc ? 1.0 : s.hfx;
            // Takes no arguments and so has to follow the assignments to NLRC and DFTPAR.
            const double sx = td_exchange_fraction();
            const int iexch = sx != 0 ? 1 : 0;
            auto g = [&](const std::vector<double>& t, int i, int j, int k, int l) {
                return t[((size_t(i) * n + j) * n + k) * n + l];
            };
            // reference
            std::vector<double> fpr(l2 * nv, 0.0), fmr(nn * nv, 0.0);
            for (int v = 0; v < nv; ++v) {
                const double* dv = d.data() + v * nn;
                // Densities are stored by columns, element (p,q) at q*n + p. S is D + D' and A is
                // D - D'; F+ depends on the first alone and F- on the second alone.
                auto S = [&](int p, int q) { return dv[size_t(q) * n + p] + dv[size_t(p) * n + q]; };
                auto A = [&](int p, int q) { return dv[size_t(q) * n + p] - dv[size_t(p) * n + q]; };
                // With the correction on, only the exchange changes to the erf integrals, at full
                // weight; the Coulomb sum below keeps the plain ones.
                const std::vector<double>& kx = s.lc ? erf : eri;
                const double sk = s.lc ? 1.0 : sx;
                for (int m = 0; m < n; ++m)
                    for (int k = 0; k < n; ++k) {
                        double j = 0, ks = 0, ka = 0;
                        for (int l = 0; l < n; ++l)
                            for (int t = 0; t < n; ++t) {
                                // Coulomb pairs the indices as (mk|lt), exchange as (ml|kt).
                                j += g(eri, m, k, l, t) * S(l, t);
                                ks += g(kx, m, l, k, t) * S(l, t);
                                ka += g(kx, m, l, k, t) * A(l, t);
                            }
                        // F+ is symmetric and kept as a packed lower triangle counted from 0:
                        // element (2,1) is at 2*3/2 + 1 = 4. F- is antisymmetric and compared as a
                        // full square, so its signs on both sides of the diagonal are checked.
                        if (k <= m) fpr[v * l2 + size_t(m) * (m + 1) / 2 + k] = 2 * s.scoul * j - sk * ks;
                        fmr[v * nn + size_t(k) * n + m] = -sk * ka;
                    }
            }
            for (int path = 0; path < 3; ++path) {
                SCOPED_TRACE(path == 0 ? "stored" : path == 1 ? "direct" : "direct, Schwarz screening");
                OPTSCF.dirscf = path > 0 ? 1 : 0;
                INTOPT.schwrz = path == 2 ? 1 : 0;
                // Far below the 1e-11 tolerance, so that the screened path has to give the same
                // result as the unscreened one.
                SHLT.cutoff = 1e-20;
                if (path == 0) store();
                // Only the screened path calls this, after the basis, the NLRC settings and
                // INTOPT.schwrz are in place.
                if (path == 2) direct_setup(true);
                // The 7.0 is a marker: without exchange F- must come back untouched, which a zero
                // start could not tell from a zero result. With exchange the matrix starts from
                // zero, as F+ does.
                std::vector<double> fp(l2 * nv, 0.0), fm(nn * nv, 7.0);
                if (iexch) std::fill(fm.begin(), fm.end(), 0.0);
                td2e(d.data(), fp.data(), fm.data(), n, s.scoul, iexch, 1, nv);
                double ep = 0, em = 0;
                for (size_t k = 0; k < fp.size(); ++k) ep = std::max(ep, std::fabs(fp[k] - fpr[k]));
                EXPECT_LT(ep, 1e-11);
                if (iexch) {
                    for (size_t k = 0; k < fm.size(); ++k) em = std::max(em, std::fabs(fm[k] - fmr[k]));
                    EXPECT_LT(em, 1e-11);
                    // The symmetric third density has A = 0, so its block is held to a tighter
                    // bound than the others.
                    for (size_t k = 2 * nn; k < 3 * nn; ++k) EXPECT_NEAR(fm[k], 0.0, 1e-12);
                } else {
                    // ASSERT rather than EXPECT, to stop at the first changed element instead of
                    // reporting each one.
                    for (double x : fm) ASSERT_EQ(x, 7.0) << "F- touched without exact exchange";
                }
                // td2e must leave the operator switch at the plain integrals, whichever path it
                // took; the next store() relies on it for its second list.
                EXPECT_EQ(NLRC.lrcop, 0);
            }
        }
    }
}

// The open-shell products of pairs of random alpha and beta densities against the plain sums,
//   S^s = J[P^a + P^b] - sx K[P^s],  K^s = -sx K[Q^s],  P = D + D', Q = D - D',
// on the stored and direct paths, hybrid, pure (K^s left alone), exact and long-range exchange.
TEST_F(TdTwoElectron, OpenShellProductsEqualThePlainSums) {
    closda("DELETE");
    openda(0);
    const int n = s_to_d();
    const size_t nn = size_t(n) * n, l2 = size_t(n) * (n + 1) / 2;
    const std::vector<double> eri = testing_shells::libint_full(n), erf = libint_erf(n, 0.33);
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    const int nv = 2;
    std::vector<double> da(nn * nv), db(nn * nv);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& x : da) x = u(rng);
    for (double& x : db) x = u(rng);
    auto g = [&](const std::vector<double>& t, int i, int j, int k, int l) {
        return t[((size_t(i) * n + j) * n + k) * n + l];
    };
    // The scoul column is not read in this test: utd2e takes no Coulomb factor, and the reference
    // uses J at full weight.
    const Setting settings[] = {{"hybrid", 1.0, 0.2, false},
                                {"pure", 1.0, 0.0, false},
                                {"exact exchange", 1.0, 1.0, false},
                                {"long-range", 1.0, 0.0, true}};
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        NLRC.lc = s.lc ? 1 : 0;
        NLRC.emu = 0.33, NLRC.emu2 = 0.33 * 0.33;
        DFTPAR.hfxfrc = s.lc ? 1.0 : s.hfx;
        const double sx = td_exchange_fraction();
        const int iexch = sx != 0 ? 1 : 0;
        const std::vector<double>& kx = s.lc ? erf : eri;
        std::vector<double> sar(l2 * nv), sbr(l2 * nv), kar(nn * nv), kbr(nn * nv);
        for (int v = 0; v < nv; ++v) {
            const double* a = da.data() + v * nn;
            const double* b = db.data() + v * nn;
            auto P = [&](const double* d, int p, int q) { return d[size_t(q) * n + p] + d[size_t(p) * n + q]; };
            auto Q = [&](const double* d, int p, int q) { return d[size_t(q) * n + p] - d[size_t(p) * n + q]; };
            for (int m = 0; m < n; ++m)
                for (int k = 0; k < n; ++k) {
                    double j = 0, ka = 0, kb = 0, qa = 0, qb = 0;
                    for (int l = 0; l < n; ++l)
                        for (int t = 0; t < n; ++t) {
                            // Both spins feel the Coulomb field of the total density, so one sum
                            // serves both. With equal alpha and beta densities it becomes 2 J[P],
                            // the singlet factor 2 of the closed-shell product.
                            j += g(eri, m, k, l, t) * (P(a, l, t) + P(b, l, t));
                            // Exchange acts only within a spin, hence separate sums for alpha and
                            // beta.
                            ka += g(kx, m, l, k, t) * P(a, l, t);
                            kb += g(kx, m, l, k, t) * P(b, l, t);
                            qa += g(kx, m, l, k, t) * Q(a, l, t);
                            qb += g(kx, m, l, k, t) * Q(b, l, t);
                        }
                    if (k <= m) {
                        sar[v * l2 + size_t(m) * (m + 1) / 2 + k] = j - sx * ka;
                        sbr[v * l2 + size_t(m) * (m + 1) / 2 + k] = j - sx * kb;
                    }
                    kar[v * nn + size_t(k) * n + m] = -sx * qa;
                    kbr[v * nn + size_t(k) * n + m] = -sx * qb;
                }
        }
        for (int path = 0; path < 2; ++path) {
            SCOPED_TRACE(path == 0 ? "stored" : "direct");
            OPTSCF.dirscf = path;
            INTOPT.schwrz = 0;
            SHLT.cutoff = 1e-20;
            if (path == 0) store();
            // The same 7.0 marker as in the closed-shell test, here for the K matrices of both
            // spins.
            std::vector<double> sa(l2 * nv, 0.0), sb(l2 * nv, 0.0), ka(nn * nv, 7.0), kb(nn * nv, 7.0);
            if (iexch) std::fill(ka.begin(), ka.end(), 0.0), std::fill(kb.begin(), kb.end(), 0.0);
            utd2e(da.data(), db.data(), sa.data(), sb.data(), ka.data(), kb.data(), n, iexch, nv);
            for (size_t k = 0; k < sa.size(); ++k) {
                EXPECT_NEAR(sa[k], sar[k], 1e-11) << "alpha " << k;
                EXPECT_NEAR(sb[k], sbr[k], 1e-11) << "beta " << k;
            }
            for (size_t k = 0; k < ka.size(); ++k) {
                if (iexch) {
                    EXPECT_NEAR(ka[k], kar[k], 1e-11) << "alpha " << k;
                    EXPECT_NEAR(kb[k], kbr[k], 1e-11) << "beta " << k;
                } else {
                    ASSERT_EQ(ka[k], 7.0) << "K touched without exact exchange";
                    ASSERT_EQ(kb[k], 7.0) << "K touched without exact exchange";
                }
            }
            // The switches utd2e leaves in the shared block after the call: Coulomb on at full
            // weight, exchange only when its fraction is not zero.
            EXPECT_EQ(TDSCL.scoul, 1.0);
            EXPECT_EQ(TDSCL.icoul, 1);
            EXPECT_EQ(TDSCL.iexch, iexch);
        }
    }
}

// The ROHF branch of the open-shell driver: one set of orbitals and orbital energies (records 15
// and 17) serves both spins, whatever records 19 and 21 hold; the states equal those of the UHF
// path given the same orbitals for both spins (TDHF, direct integrals, a C-H fragment with two
// alpha and one beta electron).
TEST_F(TdTwoElectron, RohfBranchTakesTheAlphaOrbitalsForBeta) {
    closda("DELETE");
    openda(0);
    const int n = s_to_d();
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    // nqmt = n: as many orbitals as basis functions.
    INFOA.na = 2, INFOA.nb = 1, INFOA.mul = 2, INFOA.nqmt = n;
    // Orbitals near the unit matrix; orbital energies with wide gaps around the singly occupied one.
    std::vector<double> c(size_t(n) * n), eps(static_cast<size_t>(n)), junk(size_t(n) * n, 0.37);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.1, 0.1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) c[size_t(j) * n + i] = (i == j ? 1.0 : 0.0) + u(rng);
    // Orthonormal in the overlap metric (Gram-Schmidt), as SCF orbitals are.
    std::vector<double> sp(size_t(n) * (n + 1) / 2);
    one_electron_matrices(nullptr, sp.data(), nullptr, nullptr, int64_t(sp.size()));
    // Scalar product x'Sy over the packed overlap; max and min send both halves of the square to
    // the stored triangle.
    auto sdot = [&](const double* x, const double* y) {
        double t = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                t += x[i] * sp[size_t(std::max(i, j)) * (std::max(i, j) + 1) / 2 + std::min(i, j)] * y[j];
        return t;
    };
    for (int j = 0; j < n; ++j) {
        double* cj = c.data() + size_t(j) * n;
        for (int k = 0; k < j; ++k) {
            const double* ck = c.data() + size_t(k) * n;
            // The overlap is taken with the column as already reduced by the earlier ones. The ck
            // are normalised by then, so no division by their norm is needed.
            const double t = sdot(ck, cj);
            for (int i = 0; i < n; ++i) cj[i] -= t * ck[i];
        }
        const double nrm = std::sqrt(sdot(cj, cj));
        for (int i = 0; i < n; ++i) cj[i] /= nrm;
    }
    // Energies -3, 0, 3.6, 3.9 and so on. With two alpha and one beta electron, the smallest
    // orbital gap is 3.6 for alpha (0 to 3.6) and 3 for beta (-3 to 0), so no excitation starts
    // from a near-degenerate pair.
    for (int k = 0; k < n; ++k) eps[size_t(k)] = k == 0 ? -3.0 : k == 1 ? 0.0 : 3.0 + 0.3 * k;
    WFNOPT.dfttyp = Word8("NONE");
    DFGRID.gridon = 0;
    DFTPAR.hfxfrc = 1.0;
    OPTSCF.dirscf = 1;
    INTOPT.schwrz = 0;
    SHLT.cutoff = 1e-20;
    INFOTD = Infotd{};
    // Converged as tightly as the two runs are compared, 1e-10.
    INFOTD.nstate = 3, INFOTD.cnvtol = 1e-10;
    // Writes the same alpha records in each run and the given beta ones, then returns 12 numbers:
    // three state energies followed by nine transition dipole components.
    auto run = [&](const char* scf, const std::vector<double>& beta_c, const std::vector<double>& beta_e) {
        WFNOPT.scftyp = Word8(scf);
        dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, 15, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), eps.data(), n, 17, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), beta_c.data(), int64_t(n) * n, 19, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), beta_e.data(), n, 21, 0);
        // Cleared before each run, so that energies of the previous run cannot stand in for new
        // ones.
        ENRGYS = Enrgys{};
        ENRGYS.w[3] = -1.0;
        utddftcalc();
        std::vector<double> r(ENRGYS.w.begin() + 15, ENRGYS.w.begin() + 18);
        r.insert(r.end(), INFOTD.trdip.begin(), INFOTD.trdip.begin() + 9);
        return r;
    };
    const std::vector<double> uhf = run("UHF", c, eps);
    // The constant 0.37 in the beta records is no valid set of orbitals; if the ROHF branch read
    // them, the states would differ from the UHF ones.
    const std::vector<double> rohf = run("ROHF", junk, std::vector<double>(static_cast<size_t>(n), 0.37));
    // The energies and dipoles must first be clearly nonzero, as two empty results would also
    // agree.
    for (int k = 0; k < 3; ++k) EXPECT_GT(uhf[size_t(k)], 0.5) << "state " << k;
    double dip = 0;
    for (int k = 3; k < 12; ++k) dip = std::max(dip, std::fabs(uhf[size_t(k)]));
    EXPECT_GT(dip, 1e-3);
    for (size_t k = 0; k < uhf.size(); ++k) EXPECT_NEAR(rohf[k], uhf[k], 1e-10) << k;
}

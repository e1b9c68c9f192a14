// Gradient of the multipole SCF: with every distribution pair near the near field is the whole
// two-electron gradient of the conventional derivative code; with a far field the near field is
// the nuclear derivative of the near-field energy of the same tree, and near plus far field is the
// whole Coulomb gradient; with the screened exchange of the far pairs it is the whole Hartree-Fock
// gradient, and the exchange over whole quartets is the whole exchange gradient (with a cut-off,
// short of it by no more than the quartets below the cut-off).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "fmm/exchange.h"
#include "fmm/farfield.h"
#include "fmm/fmm.h"
#include "fmm/gradient.h"
#include "fmm/near.h"
#include "fmm/tests/molecule_fixture.h"
#include "fmm/tree.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "scf/off_forms.h"

namespace korvid {
namespace {

std::vector<double> random_density(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-0.2, 0.2);
    std::vector<double> d(size_t(n) * (n + 1) / 2);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q) d[size_t(p * (p - 1) / 2 + q - 1)] = u(gen) + (p == q ? 0.6 : 0.0);
    return d;
}

const std::vector<ShellDef> SPD = {{1, {12.0, 2.5, 0.45}}, {2, {1.6, 0.35}}, {3, {0.8}}};

void common_options() {
    fmm_defaults();
    OUTPUT.itol = 22;
    CTLOPT.grdtyp = Word8("RYSQUAD");
    INTOPT.schwrz = false;
    RESTAR.timlim = 1.0e9;
    SYMTRY.nt = 1;
}

// The identity as the only operation: the conventional loop visits every canonical quartet.
void identity_symmetry() {
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) SYMSHL.mapshl[size_t(sh)][1] = sh;
}

double largest(const std::vector<double>& g) {
    double big = 0;
    for (double v : g) big = std::max(big, std::fabs(v));
    return big;
}

TEST(NearGradient, EverythingNearIsTheWholeTwoElectronGradient) {
    common_options();
    // A cube of 40 bohr with IWS=4: the two occupied boxes of the 4 x 4 x 4 tree are near, so the
    // same-box and neighbour passes between them must cover every quartet once.
    set_molecule({{5.0, 5.3, -6.0}, {5.0, 4.8, -4.2}, {5.2, 5.0, 1.3}, {4.7, 5.1, 3.0}}, SPD);
    identity_symmetry();
    QMFM.qops = 0, QMFM.np = 8, QMFM.ns = 2, QMFM.iws = 4;
    initprmt(0);
    QMFM.cube = 40.0;
    SHLT.tol = 2.30258 * OUTPUT.itol;
    const int n = INFOA.num, nat = INFOA.nat;
    const auto d = random_density(n, 31);
    const auto s = random_density(n, 37);
    FmmTree t;
    qfmmup(d.data(), t);
    ASSERT_EQ(t.nb, 2);
    {
        // No well-separated boxes: the local expansions vanish and so does the far field.
        FarField ff;
        denwzp(t, d.data(), nullptr, ff);
        std::vector<double> far(3 * size_t(nat), 0.0);
        farder(t, ff, d.data(), far.data());
        for (double v : far) EXPECT_EQ(v, 0.0);
    }
    for (bool open : {false, true}) {
        for (double xf : {1.0, 0.0}) {
            std::vector<double> want(3 * size_t(nat), 0.0), got(want.size(), 0.0);
            JkCounts counts;
            // The conventional loop with the exchange fraction of a hybrid-free run.
            SCFLINKS.dft = xf == 1.0 ? 0 : 1;
            SCFLINKS.hfscale = xf;
            ASSERT_TRUE(jkder_quartets(d.data(), s.data(), open, want.data(), counts));
            NearGradInput in{d.data(), s.data(), open, xf, nullptr};
            nrjder(t, in, got.data());
            const double big = largest(want);
            ASSERT_GT(big, 1e-2);
            for (size_t k = 0; k < want.size(); ++k)
                EXPECT_NEAR(got[k], want[k], 1e-9 * big) << k << (open ? " open" : "") << " xf " << xf;
        }
    }
    SCFLINKS.dft = 0;
    SCFLINKS.hfscale = 1.0;

    // An open-shell pure functional is refused at its first quartet.
    std::vector<double> g(3 * size_t(nat), 0.0);
    NearGradInput pure{d.data(), s.data(), true, 0.0, nullptr};
    pure.refuse_open_coulomb = true;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(nrjder(t, pure, g.data()), ::testing::ExitedWithCode(911 & 255), "QFMM GRADIENT NOT CODED");
    // A time limit reached inside a box stops the run: the rest of the box is not dropped. (The
    // forked child's CPU clock starts below the parent's origin, hence a negative limit.)
    RESTAR.timlim = -1.0e9;
    PAR.maswrk = 1;  // the master prints the message
    EXPECT_EXIT(nrjder(t, NearGradInput{d.data(), nullptr, false, 1.0, nullptr}, g.data()),
                ::testing::ExitedWithCode(911 & 255), "JOB HAS EXHAUSTED ITS CPU ALLOTMENT");
    RESTAR.timlim = 1.0e9;
    PAR.maswrk = 0;
    set_unit_stream(6, stdout);
}

// E of the near field alone for the density d: 1/2 sum D (J - K/2) over the near quartets.
double near_energy(const FmmTree& t, const std::vector<double>& d) {
    std::vector<double> f(d.size(), 0.0);
    FockTargets ft{d.data(), f.data(), nullptr, nullptr, false};
    int64_t count = 0, skipped = 0;
    nearj(t, ft, NearOptions{true, 1.0, 0.0}, count, skipped);
    // The accumulated off-diagonal elements carry both triangles, the diagonal ones one.
    double e = 0;
    for (size_t pq = 0; pq < d.size(); ++pq) e += 0.5 * d[pq] * f[pq];
    return e;
}

TEST(NearGradient, IsTheDerivativeOfTheNearEnergyOfTheSameTree) {
    common_options();
    // Two OH pairs 9 bohr apart on an 8 x 8 x 8 tree: near and far pairs between them by extent
    // class, so the near field is only a part of the quartets.
    set_molecule({{0, 0.3, -6.0}, {0, -0.2, -4.2}, {0.2, 0, 4.3}, {-0.3, 0.1, 6.0}}, SPD);
    identity_symmetry();
    QMFM.qops = 0, QMFM.np = 20, QMFM.ns = 3;
    IQMFM.ieps = 13, IQMFM.idpgd = 9;
    initprmt(0);
    SHLT.tol = 2.30258 * OUTPUT.itol;
    const int n = INFOA.num, nat = INFOA.nat;
    const auto d = random_density(n, 29);
    FmmTree t;
    qfmmup(d.data(), t);
    ASSERT_GT(t.nb, 2);

    std::vector<double> got(3 * size_t(nat), 0.0), all(got.size(), 0.0);
    nrjder(t, NearGradInput{d.data(), nullptr, false, 1.0, nullptr}, got.data());
    JkCounts counts;
    ASSERT_TRUE(jkder_quartets(d.data(), nullptr, false, all.data(), counts));
    double farpart = 0;
    for (size_t k = 0; k < got.size(); ++k) farpart = std::max(farpart, std::fabs(all[k] - got[k]));
    ASSERT_GT(farpart, 1e-5);  // the far pairs carry a real share of the gradient

    // Moving an atom keeps the tree's lists: the energy of the same near quartets.
    const double h = 1e-4;
    for (auto [atom, axis] : {std::pair{1, 2}, {2, 1}, {3, 0}, {4, 2}}) {
        auto& c = INFOA.c[size_t(atom)][size_t(axis)];
        const double c0 = c;
        c = c0 + h;
        const double ep = near_energy(t, d);
        c = c0 - h;
        const double em = near_energy(t, d);
        c = c0;
        const double fd = (ep - em) / (2 * h);
        EXPECT_NEAR(got[size_t(3 * (atom - 1) + axis)], fd, 1e-7 * std::max(1.0, std::fabs(fd)))
            << "atom " << atom << " axis " << axis;
    }
}

TEST(FarGradient, NearPlusFarIsTheWholeCoulombGradient) {
    common_options();
    // The tree of the near-energy case, with d functions on both ends of the far pairs.
    set_molecule({{0, 0.3, -6.0}, {0, -0.2, -4.2}, {0.2, 0, 4.3}, {-0.3, 0.1, 6.0}}, SPD);
    identity_symmetry();
    QMFM.qops = 0, QMFM.np = 20, QMFM.ns = 3;
    IQMFM.ieps = 13, IQMFM.idpgd = 9;
    initprmt(0);
    SHLT.tol = 2.30258 * OUTPUT.itol;
    const int n = INFOA.num, nat = INFOA.nat;
    const auto d = random_density(n, 41);
    FmmTree t;
    qfmmup(d.data(), t);
    FarField ff;
    denwzp(t, d.data(), nullptr, ff);

    std::vector<double> near(3 * size_t(nat), 0.0), far(near.size(), 0.0), want(near.size(), 0.0);
    nrjder(t, NearGradInput{d.data(), nullptr, false, 0.0, nullptr}, near.data());
    farder(t, ff, d.data(), far.data());
    SCFLINKS.dft = 1;
    SCFLINKS.hfscale = 0.0;
    JkCounts counts;
    ASSERT_TRUE(jkder_quartets(d.data(), nullptr, false, want.data(), counts));
    SCFLINKS.dft = 0;
    SCFLINKS.hfscale = 1.0;
    const double big = largest(want);
    ASSERT_GT(largest(far), 1e-4 * big);  // the far field carries a real share
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(near[k] + far[k], want[k], 1e-9 * big) << k;
}

// Largest |density element| of every shell pair, packed over shells.
std::vector<double> pair_maxima(const std::vector<double>& d) {
    const int nsh = NSHEL.nshell;
    std::vector<double> m(size_t(nsh) * (nsh + 1) / 2, 0.0);
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j) {
            double big = 0;
            for (int mu = NSHEL.kloc[i]; mu <= NSHEL.kloc[i] + NSHEL.kmax[i] - NSHEL.kmin[i]; ++mu)
                for (int nu = NSHEL.kloc[j]; nu <= NSHEL.kloc[j] + NSHEL.kmax[j] - NSHEL.kmin[j]; ++nu) {
                    const int a = std::max(mu, nu), b = std::min(mu, nu);
                    big = std::max(big, std::fabs(d[size_t(a * (a - 1) / 2 + b - 1)]));
                }
            m[size_t(i * (i - 1) / 2 + j - 1)] = big;
        }
    return m;
}

TEST(ExchangeGradient, NearFarAndScreenedExchangeAreTheWholeGradient) {
    common_options();
    set_molecule({{0, 0.3, -6.0}, {0, -0.2, -4.2}, {0.2, 0, 4.3}, {-0.3, 0.1, 6.0}}, SPD);
    identity_symmetry();
    QMFM.qops = 0, QMFM.np = 20, QMFM.ns = 3;
    IQMFM.ieps = 13, IQMFM.idpgd = 9;
    initprmt(0);
    SHLT.tol = 2.30258 * OUTPUT.itol;
    SHLT.cutoff = 1e-12;
    const int n = INFOA.num, nat = INFOA.nat;
    // Densities that fall off with the distance of the two atoms, as an SCF density does: the
    // ranked partner lists stop at the first negligible partner.
    auto decaying = [&](std::vector<double> v) {
        std::vector<int> atom(size_t(n) + 1);
        for (int sh = 1; sh <= NSHEL.nshell; ++sh)
            for (int f = NSHEL.kloc[sh]; f <= NSHEL.kloc[sh] + NSHEL.kmax[sh] - NSHEL.kmin[sh]; ++f) atom[size_t(f)] = NSHEL.katom[sh];
        for (int p = 1; p <= n; ++p)
            for (int r = 1; r <= p; ++r) {
                double r2 = 0;
                for (int k = 0; k < 3; ++k) {
                    const double x = INFOA.c[size_t(atom[size_t(p)])][size_t(k)] - INFOA.c[size_t(atom[size_t(r)])][size_t(k)];
                    r2 += x * x;
                }
                v[size_t(p * (p - 1) / 2 + r - 1)] *= std::exp(-0.05 * r2);
            }
        return v;
    };
    const auto d = decaying(random_density(n, 43));
    const auto s = decaying(random_density(n, 47));
    FmmTree t;
    qfmmup(d.data(), t);
    FarField ff;
    denwzp(t, d.data(), nullptr, ff);
    const auto q = schwarz_bounds();
    const auto dsh = pair_maxima(d);
    ExchangeGradLists lists;
    sortder(q, dsh, SHLT.cutoff, lists);

    for (bool open : {false, true}) {
        const double* spin = open ? s.data() : nullptr;
        std::vector<double> exact(3 * size_t(nat), 0.0), coulomb(exact.size(), 0.0);
        JkCounts counts;
        ASSERT_TRUE(jkder_quartets(d.data(), spin, open, exact.data(), counts));
        SCFLINKS.dft = 1;
        SCFLINKS.hfscale = 0.0;
        ASSERT_TRUE(jkder_quartets(d.data(), nullptr, false, coulomb.data(), counts));
        SCFLINKS.dft = 0;
        SCFLINKS.hfscale = 1.0;
        const double big = largest(exact);

        // Near field with its exchange, far Coulomb field, exchange of the far products.
        std::vector<double> g(exact.size(), 0.0), farx(exact.size(), 0.0);
        nrjder(t, NearGradInput{d.data(), spin, open, 1.0, nullptr}, g.data());
        farder(t, ff, d.data(), g.data());
        lexder(t, q, dsh, lists, ExchangeGradInput{d.data(), spin, open, 1.0, nullptr, true}, farx.data());
        const double tol = 1e-9 * big;
        ASSERT_GT(largest(farx), 50 * tol);  // the far exchange is well above the tolerance
        for (size_t k = 0; k < exact.size(); ++k)
            EXPECT_NEAR(g[k] + farx[k], exact[k], tol) << k << (open ? " open" : "");

        // The exchange over whole quartets, alone.
        std::vector<double> x(exact.size(), 0.0);
        lexder(t, q, dsh, lists, ExchangeGradInput{d.data(), spin, open, 1.0, nullptr, false}, x.data());
        for (size_t k = 0; k < exact.size(); ++k)
            EXPECT_NEAR(x[k], exact[k] - coulomb[k], tol) << k << (open ? " open" : "");
    }
}


// With a cut-off the exchange over whole quartets may leave out only quartets below it, whatever
// the order of the shells (in the order of a symmetric molecule's images, each atom beside its
// mirror image, scans that stopped on a test their lists are not ranked by dropped far quartets)
// and when a bra pair has no density of its own (bra pairs taken from the density-ranked lists
// lost the whole exchange of such a pair), or a quartet has only its second exchange term.
TEST(ExchangeGradient, WithACutoffMissesOnlyNegligibleQuartets) {
    for (const int variant : {0, 1, 2, 3}) {
        const bool images = variant == 1;
        SCOPED_TRACE(variant == 0   ? "atoms along the chain"
                     : variant == 1 ? "atoms beside their images"
                     : variant == 2 ? "a zero block"
                                    : "the second term only");
        common_options();
        if (images)
            set_molecule({{0, 0.3, -6.0}, {-0.3, 0.1, 6.0}, {0, -0.2, -4.2}, {0.2, 0, 4.3}}, SPD);
        else
            set_molecule({{0, 0.3, -6.0}, {0, -0.2, -4.2}, {0.2, 0, 4.3}, {-0.3, 0.1, 6.0}}, SPD);
        identity_symmetry();
        QMFM.qops = 0, QMFM.np = 20, QMFM.ns = 3;
        IQMFM.ieps = 13, IQMFM.idpgd = 9;
        initprmt(0);
        SHLT.tol = 2.30258 * OUTPUT.itol;
        SHLT.cutoff = 1e-12;
        const int n = INFOA.num, nat = INFOA.nat;
        std::vector<int> atom(size_t(n) + 1);
        for (int sh = 1; sh <= NSHEL.nshell; ++sh)
            for (int f = NSHEL.kloc[sh]; f <= NSHEL.kloc[sh] + NSHEL.kmax[sh] - NSHEL.kmin[sh]; ++f) atom[size_t(f)] = NSHEL.katom[sh];
        auto d = random_density(n, 43);
        for (int p = 1; p <= n; ++p)
            for (int r = 1; r <= p; ++r) {
                double r2 = 0;
                for (int k = 0; k < 3; ++k) {
                    const double x = INFOA.c[size_t(atom[size_t(p)])][size_t(k)] - INFOA.c[size_t(atom[size_t(r)])][size_t(k)];
                    r2 += x * x;
                }
                d[size_t(p * (p - 1) / 2 + r - 1)] *= std::exp(-0.05 * r2);
            }
        // The s shells of the first two atoms (1.8 bohr apart) without any density between them:
        // their pair still carries exchange terms, D(s1,R) D(s2,S).
        if (variant == 2)
            for (int f = NSHEL.kloc[1]; f <= NSHEL.kloc[1] + NSHEL.kmax[1] - NSHEL.kmin[1]; ++f)
                for (int g = NSHEL.kloc[4]; g <= NSHEL.kloc[4] + NSHEL.kmax[4] - NSHEL.kmin[4]; ++g)
                    d[size_t(std::max(f, g) * (std::max(f, g) - 1) / 2 + std::min(f, g) - 1)] = 0.0;
        // No density between atoms 4 and 2 nor between 3 and 1: the quartets (4 3|2 1) keep only
        // the term D(4,1) D(3,2), which the ket scan meets with the pair's shells the other way
        // round, R on atom 1 and S on atom 2.
        if (variant == 3)
            for (int p = 1; p <= n; ++p)
                for (int r = 1; r <= p; ++r) {
                    const int a = atom[size_t(p)], b = atom[size_t(r)];
                    if ((a == 4 && b == 2) || (a == 3 && b == 1)) d[size_t(p * (p - 1) / 2 + r - 1)] = 0.0;
                }
        FmmTree t;
        qfmmup(d.data(), t);
        const auto q = schwarz_bounds();
        const auto dsh = pair_maxima(d);
        std::vector<double> exact(3 * size_t(nat), 0.0), coulomb(exact.size(), 0.0);
        JkCounts counts;
        ASSERT_TRUE(jkder_quartets(d.data(), nullptr, false, exact.data(), counts));
        SCFLINKS.dft = 1;
        SCFLINKS.hfscale = 0.0;
        ASSERT_TRUE(jkder_quartets(d.data(), nullptr, false, coulomb.data(), counts));
        SCFLINKS.dft = 0;
        SCFLINKS.hfscale = 1.0;
        for (double c : {1e-9, 1e-8}) {
            SHLT.cutoff = c;
            ExchangeGradLists lists;
            sortder(q, dsh, SHLT.cutoff, lists);
            std::vector<double> x(exact.size(), 0.0);
            lexder(t, q, dsh, lists, ExchangeGradInput{d.data(), nullptr, false, 1.0, nullptr, false}, x.data());
            double worst = 0;
            for (size_t k = 0; k < exact.size(); ++k) worst = std::max(worst, std::fabs(x[k] - (exact[k] - coulomb[k])));
            // A left-out quartet's derivative is a few times its bound: here they add up to 7.3
            // cut-offs at most; with the early stops they reached 17 to 46, without the zero
            // block's bra pair 1e9, with the ket pairs met in one order only 450 to 4500 in the
            // second-term case.
            EXPECT_LT(worst, 12 * c) << "cut-off " << c;
        }
    }
}

// The gradient's densities and pair bounds are pool words: a pool one word short of them stops
// the run with the memory message instead of running past the deck's MWORDS; an open shell needs
// the second density as well.
TEST(QfmmGradient, APoolShortOfItsArraysStops) {
    for (const char* scftyp : {"RHF", "UHF"}) {
        SCOPED_TRACE(scftyp);
        common_options();
        set_molecule({{0, 0, -1.0}, {0, 0.3, 1.2}}, SPD);
        initprmt(0);
        const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
        const int64_t npair = int64_t(NSHEL.nshell) * (NSHEL.nshell + 1) / 2;
        const bool open = std::string(scftyp) == "UHF";
        EXPECT_EXIT(
            {
                RUNOPT.exetyp = Word8("RUN");
                WFNOPT.scftyp = Word8(scftyp);
                PAR.maswrk = 1;
                ENDPAUSE = 0;
                int64_t n = (open ? 2 : 1) * l2 + npair;
                setfm(n);
                set_unit_stream(6, stderr);
                jklder();
            },
            ::testing::ExitedWithCode(911 & 255), "NOT ENOUGH MEMORY FOR THE TWO-ELECTRON GRADIENT");
    }
}

}  // namespace
}  // namespace korvid

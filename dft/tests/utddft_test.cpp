// Open-shell TDDFT pieces: the spin-resolved kernel product is the derivative of the UKS potential
// matrices along the spin transition densities and reduces to the closed-shell product when the
// two spins are alike; the residual step reports a state with a large error and keeps it
// unconverged; the new-vector step skips what the subspace already holds and reports an overflow;
// the initial vectors of equal alpha and beta differences; the iterations end converged, with a
// full subspace or over the iteration limit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/pool.h"
#include "core/records/nlrc.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "dft/gridlist.h"
#include "dft/tddft.h"
#include "dft/tddft_internal.h"
#include "dft/tests/oh_basis.h"
#include "dft/xc.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/tests/harness.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

// O-H with a small basis (s, sp, d on O; s, p on H): 15 functions.
void molecule(int na, int nb) {
    dft_test::ShellTable t = dft_test::oh_basis();
    INFOA.na = na, INFOA.nb = nb;
    INFOA.num = INFOA.nqmt = t.functions();
    OUTPUT = Output{};
    SCFOPT.conv = 1.0e-5;
    PAR = Par{};
    RUNOPT = Runopt{};
    DFGRID = Dfgrid{};
    DFLEB = Dfleb{};
    DFGRID.nrad = 36;
    DFLEB.nleb[1] = 110;
    DFGRID.thresh = 1.0e-20;
    WFNOPT.scftyp = Word8("UHF");
    INFOTD = Infotd{};
    INFGRD = Infgrd{};
    xcindx();
    ENDPAUSE = 0;
}

void choose(int ix, int ic) {
    DFTEXC = Dftexc{};
    NLRC = Nlrc{};
    CPBE0 = Cpbe0{};
    CX3LYP = Cx3lyp{};
    DFTEXC.ixfun = ix, DFTEXC.icfun = ic;
    if (ix == -1) DFTEXC.slwgt = 0.08, DFTEXC.gxwgt = 0.72, DFTEXC.c1wgt = 0.81, DFTEXC.c2wgt = 0.19;
}

struct Scratch {
    testing_util::ScratchDir dir{"korvid-utddft-"};
    std::string path = dir / "DFTGRID";
    Scratch() {
        setenv("DFTGRID", path.c_str(), 1);
        if (!FMPARM.ready) {
            int64_t words = 20000000;
            setfm(words);
        }
    }
};

std::vector<double> random_matrix(int r, int c, unsigned seed, double span) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-span, span);
    std::vector<double> m(size_t(r) * c);
    for (double& x : m) x = u(gen);
    return m;
}

// The AO transition density D = C_occ X C_vir' (no x nv amplitudes) and the half-transformed vector
// h(i, mu) = sum_a X(i, a) C(mu, a) (no x n).
void trial(const std::vector<double>& c, const std::vector<double>& x, int no, std::vector<double>& d,
           std::vector<double>& h) {
    const int n = INFOA.num, nv = n - no;
    d.assign(size_t(n) * n, 0.0);
    h.assign(size_t(std::max(no, 1)) * n, 0.0);
    for (int i = 0; i < no; ++i)
        for (int a = 0; a < nv; ++a) {
            const double xia = x[size_t(a) * no + i];
            for (int mu = 0; mu < n; ++mu) h[size_t(mu) * no + i] += xia * c[size_t(no + a) * n + mu];
        }
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu < n; ++nu)
            for (int i = 0; i < no; ++i) d[size_t(nu) * n + mu] += c[size_t(i) * n + mu] * h[size_t(nu) * no + i];
}

// Packed spin density C_occ C_occ' + s (D + D')/2.
std::vector<double> spin_density(const std::vector<double>& c, int no, const std::vector<double>& d, double s) {
    const int n = INFOA.num;
    std::vector<double> p(size_t(n) * (n + 1) / 2, 0.0);
    for (int i = 0, ij = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij) {
            for (int k = 0; k < no; ++k) p[size_t(ij)] += c[size_t(k) * n + i] * c[size_t(k) * n + j];
            p[size_t(ij)] += 0.5 * s * (d[size_t(j) * n + i] + d[size_t(i) * n + j]);
        }
    return p;
}

double max_abs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace

// Equal alpha and beta orbitals and trial amplitudes: both spin products are the closed-shell
// (singlet) product of the same response.
TEST(UtdKernel, EqualSpinsGiveTheClosedShellProduct) {
    molecule(3, 3);
    Scratch scratch;
    const int n = INFOA.num, na = 3, nv = n - na;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const std::vector<double> c = random_matrix(n, n, 11, 0.5), x = random_matrix(na, nv, 9, 0.3);
    std::vector<double> d, h;
    trial(c, x, na, d, h);
    for (auto [ix, ic] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{-1, -1}}) {
        SCOPED_TRACE("functional " + std::to_string(ix));
        choose(ix, ic);
        memgrd();
        KernelGrid g;
        tddftset(g, c.data(), n);
        std::vector<double> fr(l2), hy(size_t(n) * n, 0.0);
        for (int mu = 0; mu < n; ++mu)
            for (int i = 0; i < na; ++i) hy[size_t(mu) * n + i] = h[size_t(mu) * na + i];
        double nel = 0;
        tdfxcp(fr.data(), nel, g, hy.data(), c.data(), n, n, 2, 1);
        UtdKernel open(c.data(), c.data(), n, na, na);
        std::vector<double> fa(l2), fb(l2);
        open.apply(h.data(), h.data(), 1, fa.data(), fb.data());
        const double scale = max_abs(fr);
        EXPECT_GT(scale, 1e-3);
        for (int64_t k = 0; k < l2; ++k) {
            EXPECT_NEAR(fa[size_t(k)], fr[size_t(k)], 1e-12 * scale) << "element " << k;
            EXPECT_NEAR(fb[size_t(k)], fr[size_t(k)], 1e-12 * scale) << "element " << k;
        }
        EXPECT_NEAR(open.electrons(), g.nel, 1e-12 * g.nel);
    }
}

// A spin-polarised ground density (3 alpha, 2 beta orbitals, different sets) and different alpha
// and beta amplitudes: each product is the central difference of that spin's UKS potential matrix
// along the two transition densities at once; two vectors in one call give each one's products.
TEST(UtdKernel, ProductIsTheDerivativeOfTheUksPotentials) {
    const int na = 3, nb = 2;
    molecule(na, nb);
    Scratch scratch;
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const std::vector<double> ca = random_matrix(n, n, 11, 0.5), cb = random_matrix(n, n, 23, 0.5);
    const std::vector<double> xa = random_matrix(na, n - na, 9, 0.3), xb = random_matrix(nb, n - nb, 4, 0.3);
    std::vector<double> da, ha, db, hb;
    trial(ca, xa, na, da, ha);
    trial(cb, xb, nb, db, hb);
    for (auto [ix, ic] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{-1, -1}, std::pair{4, 4}}) {
        SCOPED_TRACE("functional " + std::to_string(ix));
        choose(ix, ic);
        memgrd();
        UtdKernel kern(ca.data(), cb.data(), n, na, nb);
        // The vector and three times its negative in one call.
        std::vector<double> h2a(ha.size() * 2), h2b(hb.size() * 2);
        std::copy(ha.begin(), ha.end(), h2a.begin());
        std::copy(hb.begin(), hb.end(), h2b.begin());
        for (size_t k = 0; k < ha.size(); ++k) h2a[ha.size() + k] = -3 * ha[k];
        for (size_t k = 0; k < hb.size(); ++k) h2b[hb.size() + k] = -3 * hb[k];
        std::vector<double> fa(2 * size_t(l2)), fb(2 * size_t(l2));
        kern.apply(h2a.data(), h2b.data(), 2, fa.data(), fb.data());
        auto potentials = [&](double s, std::vector<double>& va, std::vector<double>& vb) {
            const std::vector<double> pa = spin_density(ca, na, da, s), pb = spin_density(cb, nb, db, s);
            va.assign(size_t(l2), 0.0), vb.assign(size_t(l2), 0.0);
            double exc = 0, nel = 0;
            dftexcor(pa.data(), pb.data(), va.data(), vb.data(), exc, nel);
        };
        const double h = 1.0e-5;
        std::vector<double> vap, vbp, vam, vbm;
        potentials(h, vap, vbp);
        potentials(-h, vam, vbm);
        std::vector<double> fda(static_cast<size_t>(l2)), fdb(static_cast<size_t>(l2));
        for (int64_t k = 0; k < l2; ++k) {
            fda[size_t(k)] = (vap[size_t(k)] - vam[size_t(k)]) / (2 * h);
            fdb[size_t(k)] = (vbp[size_t(k)] - vbm[size_t(k)]) / (2 * h);
        }
        const double sa = max_abs(fda), sb = max_abs(fdb);
        EXPECT_GT(sa, 1e-3);
        EXPECT_GT(sb, 1e-3);
        for (int64_t k = 0; k < l2; ++k) {
            EXPECT_NEAR(fa[size_t(k)], fda[size_t(k)], 1e-6 * sa) << "alpha element " << k;
            EXPECT_NEAR(fb[size_t(k)], fdb[size_t(k)], 1e-6 * sb) << "beta element " << k;
            EXPECT_NEAR(fa[size_t(l2 + k)], -3 * fa[size_t(k)], 1e-11 * sa);
            EXPECT_NEAR(fb[size_t(l2 + k)], -3 * fb[size_t(k)], 1e-11 * sb);
        }
        dftexcor_release();
    }
}

namespace {

// Residual inputs of ns states over nova alpha and novb beta pairs (nmax rows), images W built as
// omega V-/V+ plus a chosen residual r.
struct Residuals {
    int nova, novb, nmax, ns;
    std::vector<double> wpa, wpb, wma, wmb, vma, vmb, vpa, vpb, w, de, ca, cb;
    Residuals(int na_, int nb_, int ns_, const std::vector<double>& r) : nova(na_), novb(nb_), ns(ns_) {
        nmax = std::max(nova, novb);
        const size_t s = size_t(nmax) * ns;
        vma = random_matrix(nmax, ns, 1, 0.5), vmb = random_matrix(nmax, ns, 2, 0.5);
        vpa = random_matrix(nmax, ns, 3, 0.5), vpb = random_matrix(nmax, ns, 4, 0.5);
        w.assign(size_t(ns), 0.0);
        for (int k = 0; k < ns; ++k) w[size_t(k)] = 0.3 + 0.1 * k;
        de.assign(size_t(nova + novb), 0.0);
        for (int p = 0; p < nova + novb; ++p) de[size_t(p)] = 0.5 + 0.01 * p;
        wpa.assign(s, 0.0), wpb = wpa, wma = wpa, wmb = wpa;
        for (int k = 0; k < ns; ++k) {
            const size_t o = size_t(k) * nmax;
            for (int p = 0; p < nova; ++p) {
                wpa[o + p] = w[size_t(k)] * vma[o + p] + r[size_t(k)];
                wma[o + p] = w[size_t(k)] * vpa[o + p];
            }
            for (int p = 0; p < novb; ++p) {
                wpb[o + p] = w[size_t(k)] * vmb[o + p];
                wmb[o + p] = w[size_t(k)] * vpb[o + p];
            }
        }
        ca.assign(2 * s, 7.0), cb = ca;
    }
    bool run(double& maxerr, double cnvtol) {
        return urparesvec(ca.data(), cb.data(), wpa.data(), wpb.data(), wma.data(), wmb.data(), vma.data(), vmb.data(),
                          vpa.data(), vpb.data(), w.data(), de.data(), nova, novb, nmax, ns, maxerr, cnvtol, 0);
    }
};

}  // namespace

// State residuals by case: the squared (A+B) residual of each state is nova r^2.
TEST(UtdSolver, ResidualsDecideConvergence) {
    PAR = Par{};
    PAR.maswrk = 0;
    struct Case {
        const char* what;
        std::vector<double> r;  // alpha (A+B) residual element of each state
        bool converged;
        double maxerr;
        std::vector<bool> candidates;
    };
    const int nova = 4, novb = 3;
    const Case cases[] = {
        {"all converged", {1e-7, 2e-7}, true, 4 * 4e-14, {false, false}},
        {"one open", {1e-7, 1e-3}, false, 4e-6, {false, true}},
        // Every tested state far off: the largest error stays 0 but the run is not converged.
        {"all large", {1.0, 2.0}, false, 0.0, {true, true}},
        {"one large, one converged", {3.0, 1e-7}, false, 4e-14, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Residuals r(nova, novb, 2, c.r);
        double maxerr = -1;
        test::Capture cap;
        EXPECT_EQ(r.run(maxerr, 1e-10), c.converged);
        // Every process reports a state whose squared residual passes 1 (PAR.maswrk is off
        // here): the state and its two errors, (A+B) nova r^2 and (A-B) 0.
        const std::vector<std::string> lines = cap.lines();
        std::vector<int> reported;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != " LARGE ERROR DETECTED") continue;
            ASSERT_LT(i + 2, lines.size());
            ASSERT_EQ(lines[i + 1].rfind(" STATE#=", 0), 0u) << lines[i + 1];
            const int k = std::stoi(lines[i + 1].substr(8));
            reported.push_back(k);
            const std::string& e = lines[i + 2];
            ASSERT_EQ(e.rfind(" ERROR LEFT/RIGHT=", 0), 0u) << e;
            const size_t slash = e.find('/', 18);
            ASSERT_NE(slash, std::string::npos) << e;
            const double r2 = nova * c.r[size_t(k - 1)] * c.r[size_t(k - 1)];
            EXPECT_NEAR(std::stod(e.substr(18, slash - 18)), r2, 1e-12 * r2) << e;
            EXPECT_NEAR(std::stod(e.substr(slash + 1)), 0.0, 1e-12) << e;
        }
        std::vector<int> large;
        for (int k = 0; k < 2; ++k)
            if (nova * c.r[size_t(k)] * c.r[size_t(k)] > 1) large.push_back(k + 1);
        EXPECT_EQ(reported, large);
        EXPECT_NEAR(maxerr, c.maxerr, 1e-12 * std::max(1.0, c.maxerr));
        for (int k = 0; k < 2; ++k) {
            // Candidate k (from the (A-B) residual, zero here) and ns + k (from the (A+B) one).
            const size_t o = size_t(k) * r.nmax, o2 = size_t(2 + k) * r.nmax;
            for (int p = 0; p < nova; ++p) EXPECT_NEAR(r.ca[o + p], 0.0, 1e-12);
            for (int p = 0; p < nova; ++p) {
                const double want = c.candidates[size_t(k)] ? c.r[size_t(k)] / (r.w[size_t(k)] - r.de[size_t(p)]) : 0.0;
                EXPECT_NEAR(r.ca[o2 + p], want, 1e-12 * std::max(1.0, std::fabs(want)))
                    << "state " << k << " pair " << p;
            }
            for (int p = 0; p < r.nmax; ++p) EXPECT_EQ(r.cb[o2 + p], 0.0);
        }
    }
}

// New vectors: a candidate inside the subspace adds nothing, the others are orthonormalised over
// both spin blocks and take the spin label of their state; the subspace limit is reported.
TEST(UtdSolver, NewVectorsAreOrthonormalAndBounded) {
    PAR = Par{};
    PAR.maswrk = 0;
    const int nova = 4, novb = 3, nmax = 4, ns = 2, mxvec = 6;
    std::vector<double> ba(size_t(nmax) * mxvec, 0.0), bb = ba;
    int32_t labels[mxvec] = {1, 2, 0, 0, 0, 0};
    ba[0] = 1.0;         // vector 1: alpha pair 1
    bb[nmax + 1] = 1.0;  // vector 2: beta pair 2
    // Candidates: 1 lies in the subspace, 2 and 3 are new, 4 repeats 3.
    std::vector<double> ca(size_t(nmax) * 2 * ns, 0.0), cb = ca;
    ca[0] = 2.0, cb[1] = -1.0;                    // 1
    ca[nmax + 2] = 1.0, cb[nmax + 0] = 1.0;       // 2
    ca[2 * nmax + 3] = 3.0;                       // 3
    ca[3 * nmax + 3] = -0.5, ca[3 * nmax] = 0.2;  // 4: 3 plus a multiple of vector 1
    bool overflow = true;
    std::vector<double> ca2 = ca, cb2 = cb, ba2 = ba, bb2 = bb;
    const int nvec =
        urpanewb(nmax, nova, novb, ns, mxvec, ba.data(), bb.data(), ca.data(), cb.data(), 2, overflow, labels);
    EXPECT_FALSE(overflow);
    ASSERT_EQ(nvec, 4);
    EXPECT_EQ(labels[2], 2);  // from candidate 2, state 2
    EXPECT_EQ(labels[3], 1);  // from candidate 3, state 1 (c - ns)
    for (int i = 0; i < nvec; ++i)
        for (int j = 0; j < nvec; ++j) {
            double s = 0;
            for (int p = 0; p < nova; ++p) s += ba[size_t(i) * nmax + p] * ba[size_t(j) * nmax + p];
            for (int p = 0; p < novb; ++p) s += bb[size_t(i) * nmax + p] * bb[size_t(j) * nmax + p];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << " " << j;
        }
    EXPECT_NEAR(ba[size_t(2) * nmax + 2], std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(bb[size_t(2) * nmax + 0], std::sqrt(0.5), 1e-14);
    // With room for one more vector only, the second new one overflows.
    const int n2 =
        urpanewb(nmax, nova, novb, ns, 3, ba2.data(), bb2.data(), ca2.data(), cb2.data(), 2, overflow, labels);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(n2, 4);
    // Only candidates already in the subspace: nothing is added.
    std::vector<double> za(size_t(nmax) * 2 * ns, 0.0), zb = za;
    za[0] = 1.0, zb[nmax + 1] = 4.0;
    EXPECT_EQ(urpanewb(nmax, nova, novb, ns, mxvec, ba.data(), bb.data(), za.data(), zb.data(), 4, overflow, labels),
              4);
    EXPECT_FALSE(overflow);
}

// Initial vectors: pairs numbered alpha first (occupied fastest), the lowest differences chosen,
// beta vectors set in the beta block with label 2; equal alpha and beta orbital energies (an ROHF
// reference) give alpha and beta pairs of equal differences, and the exchange sort keeps the
// pair numbered first ahead of its equal.
TEST(UtdSolver, InitialVectorsByDifference) {
    PAR = Par{};
    PAR.maswrk = 0;
    const int nmo = 4, na = 2, nb = 1, ntot = 7, nmax = 4, nvec = 3, mxvec = 5;
    const double ea[nmo] = {-1.0, -0.5, 0.2, 0.4}, eb[nmo] = {-1.0, -0.45, 0.2, 0.4};
    int32_t pairs[2 * ntot], order[ntot], labels[mxvec];
    double de[ntot];
    std::vector<double> ba(size_t(nmax) * mxvec, 9.0), bb = ba;
    utdinivec(ea, eb, pairs, de, order, ba.data(), bb.data(), nmo, nmax, ntot, na, nb, nvec, mxvec, labels);
    const int32_t want_pairs[2 * ntot] = {1, 3, 2, 3, 1, 4, 2, 4, 1, 2, 1, 3, 1, 4};
    for (int k = 0; k < 2 * ntot; ++k) EXPECT_EQ(pairs[k], want_pairs[k]) << k;
    const double want_de[ntot] = {1.2, 0.7, 1.4, 0.9, 0.55, 1.2, 1.4};
    for (int k = 0; k < ntot; ++k) EXPECT_NEAR(de[k], want_de[k], 1e-15) << k;
    // 0.55 (beta 1->2), 0.7 (alpha 2->3), 0.9 (alpha 2->4), then 1.2 twice: alpha pair 1 first.
    EXPECT_EQ(order[0], 5);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 4);
    EXPECT_EQ(order[3], 1);
    EXPECT_EQ(order[4], 6);
    EXPECT_EQ(labels[0], 2);
    EXPECT_EQ(labels[1], 1);
    EXPECT_EQ(bb[0], 1.0);
    EXPECT_EQ(ba[size_t(1) * nmax + 1], 1.0);
    EXPECT_EQ(ba[size_t(2) * nmax + 3], 1.0);
    double sum = 0;
    for (double x : ba) sum += x;
    for (double x : bb) sum += x;
    EXPECT_EQ(sum, 3.0);
}

// How the iterations end. With equal pair differences each correction is the residual itself,
// and a chain of pairs coupled only to their neighbours ((A+B) = 1 + 0.05 L, (A-B) = 1 + 0.03 L,
// L the chain's second difference), started from its first pair, reaches one pair further per
// iteration: every iteration adds one vector. Beta pairs come first in the chain, then alpha ones.
// A short chain is spanned and converges to its lowest root; with room for fewer vectors than
// pairs the subspace overflows; a long chain still has open residuals after 100 iterations, and
// the 101st iteration line comes before the limit message and the not-converged banner.
TEST(UtdSolver, IterationsEndConvergedFullOrOverTheLimit) {
    PAR = Par{};
    IOFILE = Iofile{};
    enum End { kConverged, kFull, kLimit };
    struct Case {
        const char* what;
        int nova, novb, mxvec;
        End end;
    };
    const Case cases[] = {{"30 pairs, room for all: spanned", 10, 20, 30, kConverged},
                          {"30 pairs, room for 20", 10, 20, 20, kFull},
                          {"440 pairs: over the limit", 400, 40, 400, kLimit}};
    const std::string title = "TD-DFT/UHF -NONE    ";
    const std::vector<std::string> banner = {"  ", "   XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX ",
                                             "    TD-DFT/UHF -NONE     CALCULATION NOT CONVERGED ",
                                             "   XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX "};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int nova = c.nova, novb = c.novb, ntot = nova + novb, nmax = std::max(nova, novb), ns = 1;
        const int mxvec = c.mxvec;
        std::vector<double> de(static_cast<size_t>(ntot), 1.0);
        std::vector<double> ba(size_t(nmax) * mxvec, 0.0), bb = ba, apa = ba, apb = ba, ama = ba, amb = ba;
        std::vector<double> rp(size_t(mxvec) * mxvec), rm = rp, u = rp, v = rp, w2(static_cast<size_t>(mxvec)), w = w2;
        std::vector<double> xpy(size_t(2) * nmax * ns), xmy = xpy, wp = xpy, wm = xpy, cca = xpy, ccb = xpy;
        std::vector<int32_t> index(static_cast<size_t>(mxvec)), labels(static_cast<size_t>(mxvec), 0);
        bb[0] = 1.0;  // the first beta pair, the chain's end
        labels[0] = 2;
        UrpaSpace s;
        s.nmax = nmax, s.nova = nova, s.novb = novb, s.ns = ns, s.mxvec = mxvec, s.de = de.data();
        s.ba = ba.data(), s.bb = bb.data(), s.apa = apa.data(), s.apb = apb.data(), s.ama = ama.data();
        s.amb = amb.data(), s.rp = rp.data(), s.rm = rm.data(), s.w2 = w2.data(), s.u = u.data(), s.v = v.data();
        s.index = index.data(), s.labels = labels.data(), s.xpy = xpy.data(), s.xmy = xmy.data();
        s.wp = wp.data(), s.wm = wm.data(), s.cca = cca.data(), s.ccb = ccb.data(), s.w = w.data();
        // Chain site q: beta pair q below novb, alpha pair q - novb above.
        auto at = [&](double* a, double* b, int k, int q) -> double& {
            return q < novb ? b[size_t(k) * nmax + q] : a[size_t(k) * nmax + q - novb];
        };
        auto products = [&](int nf, int nl) {
            for (int k = nf - 1; k < nl; ++k)
                for (int q = 0; q < ntot; ++q) {
                    const double x = at(ba.data(), bb.data(), k, q);
                    double lap = 2 * x;
                    if (q > 0) lap -= at(ba.data(), bb.data(), k, q - 1);
                    if (q + 1 < ntot) lap -= at(ba.data(), bb.data(), k, q + 1);
                    at(apa.data(), apb.data(), k, q) = x + 0.05 * lap;
                    at(ama.data(), amb.data(), k, q) = x + 0.03 * lap;
                }
        };
        test::Capture cap;
        const UrpaOutcome out = urpaiter(s, 1, 1e-10, title, products);
        const std::vector<std::string> lines = cap.lines();
        auto find = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
        const auto n = ptrdiff_t(lines.size());
        EXPECT_EQ(out.failed, c.end != kConverged);
        EXPECT_EQ(out.nneg, 0);
        EXPECT_EQ(find("    TD-DFT/UHF -NONE     CALCULATION CONVERGED ") < n, c.end == kConverged);
        EXPECT_EQ(find("   .. OVER MAXIMUM ITERATION NUMBER .. ") < n, c.end == kLimit);
        EXPECT_EQ(find("   ..SOMETHING IS WRONG.. NVEC.GT.MXVEC") < n, c.end == kFull);
        // Every state line keeps the spin of the state's first vector.
        for (const std::string& l : lines)
            if (l.rfind("    STATE NUMBER   1  ENERGY =", 0) == 0) {
                EXPECT_EQ(l.substr(l.size() - 7), "EV  (B)") << l;
            }
        if (c.end == kConverged) {
            // Spanned after 29 additions: converged at the latest in the 30th iteration, at the
            // lowest root sqrt((1 + 0.05 l)(1 + 0.03 l)), l = 2 - 2 cos(pi / 31).
            EXPECT_LE(out.iter, ntot);
            EXPECT_LE(out.nvec, ntot);
            const double l = 2 - 2 * std::cos(M_PI / (ntot + 1));
            EXPECT_NEAR(w[0], std::sqrt((1 + 0.05 * l) * (1 + 0.03 * l)), 1e-9);
            continue;
        }
        std::vector<std::string> tail;
        if (c.end == kFull) {
            // The 20th iteration would add vector 21.
            EXPECT_EQ(out.iter, 20);
            EXPECT_EQ(out.nvec, 20);
            tail = {"   ..SOMETHING IS WRONG.. NVEC.GT.MXVEC", " NVEC/MXVEC=          21 /          20"};
        } else {
            EXPECT_EQ(out.iter, 101);
            EXPECT_EQ(out.nvec, 101);
            // One vector added in each of the 100 iterations, the state still open in the last.
            EXPECT_LT(find("    CURRENT VECTORS  100 TO 100 (   1 VECTORS)"), n);
            const ptrdiff_t at101 = find(" ITERATION #          101");
            ASSERT_LT(at101, n);
            ASSERT_GT(at101, 0);
            const std::string& err = lines[size_t(at101) - 1];
            ASSERT_EQ(err.rfind("    MAX ERROR =", 0), 0u) << err;
            EXPECT_GT(std::stod(err.substr(err.find('=') + 1)), 1e-10) << err;
            EXPECT_EQ(at101, n - 7);
            tail = {" ITERATION #          101", "   .. OVER MAXIMUM ITERATION NUMBER .. ",
                    "  ITER, MXITER =         101         100"};
        }
        tail.insert(tail.end(), banner.begin(), banner.end());
        ASSERT_GE(n, ptrdiff_t(tail.size()));
        for (size_t k = 0; k < tail.size(); ++k) EXPECT_EQ(lines[size_t(n) - tail.size() + k], tail[k]) << k;
    }
}

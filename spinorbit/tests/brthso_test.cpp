// The spin-orbit element of a pair of states from the AO integrals contracted with back-transformed
// densities, against the orbital route: the same densities contracted with the orbital
// two-electron integrals and core operator of tmoint2 (read from the integral files) and the
// orbital one-electron integrals.
#include "spinorbit/brthso.h"
#include "spinorbit/tests/capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "spinorbit/getsoc.h"
#include "spinorbit/so1e.h"
#include "spinorbit/so2e.h"
#include "spinorbit/soffac.h"
#include "spinorbit/soffkern.h"
#include "spinorbit/tests/so_brute.h"

namespace korvid {
namespace {

using testing_shells::build;

// Storage conventions that the tests index by hand: cbra and cket are nbf by nbf with one orbital
// per column, core columns first; g1 is (p, q) and g2 (p, q, r, s) with the last index fastest.
// pcore is the packed lower triangle and pfull the same matrix as a full square.
struct Model {
    int nbf = 0, ncore = 2, nact = 3;
    std::vector<double> cbra, cket, g1, g2, pcore, pfull;
};

// Fills a model from a seeded generator, so a failure repeats exactly. The draws go cbra, cket,
// g1, g2, and changing that order or a size changes every later number. The orbitals are not
// orthonormal, so nothing compared here may rely on that.
Model make_model(int nbf, unsigned seed) {
    Model m;
    m.nbf = nbf;
    // Unsigned arithmetic wraps without overflow trouble. Values run from -1 to 1 in steps of
    // 0.001: a remainder of 1500 gives 0.5.
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) % 2001) / 1000.0 - 1.0;
    };
    const int na = m.nact;
    // Halving keeps the orbital coefficients within -0.5 and 0.5, while g1 and g2 use the whole
    // range.
    for (auto* v : {&m.cbra, &m.cket}) {
        v->resize(size_t(nbf) * nbf);
        for (double& x : *v) x = 0.5 * rnd();
    }
    m.g1.resize(size_t(na) * na);
    for (double& x : m.g1) x = rnd();
    m.g2.resize(size_t(na) * na * na * na);
    for (double& x : m.g2) x = rnd();
    // Core density of the bra orbitals' core columns, as the driver forms it.
    m.pcore.assign(size_t(nbf) * (nbf + 1) / 2, 0.0);
    // preinit needs this array as an argument; the tests do not read it afterwards.
    std::vector<int32_t> off(static_cast<size_t>(nbf));
    preinit(nbf, m.cbra.data(), m.ncore, m.pcore.data(), off.data(), 1);
    // Unpacks the triangle for tmoint2, which takes the square form, while brthso_element takes
    // the packed one. For i = 2, j = 1 the packed index is 2*3/2 + 1 = 4, written to both (2, 1)
    // and (1, 2).
    m.pfull.resize(size_t(nbf) * nbf);
    for (int i = 0; i < nbf; ++i)
        for (int j = 0; j <= i; ++j)
            m.pfull[size_t(i) + size_t(nbf) * j] = m.pfull[size_t(j) + size_t(nbf) * i] =
                m.pcore[size_t(i) * (i + 1) / 2 + j];
    return m;
}

// Each test starts from default OUTPUT settings with itol 20. The reset matters because OUTPUT is
// global and one test leaves itol at 1.
class Brthso : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        OUTPUT = Output{};
        OUTPUT.itol = 20;
    }

    // S1 and S2 per Cartesian component by the orbital route.
    void reference(const Model& m, int onecnt, const std::vector<double>& zeff, double s1[3], double s2[3]) {
        // Works in stages: write the two-electron integral files for all three components, form
        // the active orbitals and the ket-bra density, then for each component transform with
        // tmoint2 and contract. onecnt must be the value given to brthso_element, or the two
        // routes drop different integrals.
        const int n = m.nbf, na = m.nact;
        const char* names[3] = {"SOINTX", "SOINTY", "SOINTZ"};
        const int units[3] = {31, 32, 33};
        // One scratch file per component. The 65504 in the header is repeated in so2e_integrals
        // and in bufmax below, and the three have to agree for the files to be read back as
        // written.
        for (int x = 0; x < 3; ++x) {
            setenv(names[x], (dir_ + "/" + names[x]).c_str(), 1);
            seqopn(units[x], names[x], "NEW", false, "UNFORMATTED");
            so2e_write_header(units[x], So2eHeader{2, 1, n * (n + 1) / 2, 65504, onecnt, 0.0});
        }
        // All components are computed here whatever a test case allows; the caller leaves out the
        // forbidden ones when it forms its expected values.
        const int32_t allowed[3] = {1, 1, 1};
        int64_t totals[3] = {0, 0, 0};
        so2e_integrals(units, allowed, false, onecnt, 65504, 1, totals);
        // Copies only the active columns, so that active index 0 is column ncore of the full
        // matrices: column 2 for the default model.
        std::vector<double> ba(size_t(n) * na), ka(size_t(n) * na);
        for (int p = 0; p < na; ++p)
            for (int mu = 0; mu < n; ++mu) {
                ba[size_t(mu) + size_t(n) * p] = m.cbra[size_t(mu) + size_t(n) * (m.ncore + p)];
                ka[size_t(mu) + size_t(n) * p] = m.cket[size_t(mu) + size_t(n) * (m.ncore + p)];
            }
        // A(x, y) = M(y, x) - M(x, y), M(x, y) = sum_pq Ck(x, q) G1(p, q) Cb(y, p).
        std::vector<double> mm(size_t(n) * n, 0.0);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                for (int p = 0; p < na; ++p)
                    for (int q = 0; q < na; ++q)
                        mm[size_t(x) + size_t(n) * y] +=
                            ka[size_t(x) + size_t(n) * q] * m.g1[size_t(p) * na + q] * ba[size_t(y) + size_t(n) * p];
        // Only the lower triangles are stored. The last argument is 1 for onecnt 1 alone, so
        // options 0 and 2 share the same one-electron integrals and differ only in the
        // two-electron part.
        std::vector<double> l[3];
        const size_t ntri = size_t(n) * (n + 1) / 2;
        for (auto& v : l) v.assign(ntri, 0.0);
        so1e_integrals(zeff.data(), l[0].data(), l[1].data(), l[2].data(), onecnt == 1 ? 1 : 0);
        for (int comp = 1; comp <= 3; ++comp) {
            // Allocated anew, and so zeroed, for each component; nothing carries over from the
            // previous one.
            std::vector<double> v4(size_t(na) * na * na * na), lcore(size_t(n) * n), lmo(size_t(na) * na);
            // Bra and ket orbitals differ, so ba and ka must each go to their own slots; swapping
            // them would exchange the roles of p and q in v4 and lmo. ncmo equals na because only
            // active orbitals are passed as cbra and cket.
            Tmoint2Args a;
            a.comp = comp, a.unit = units[comp - 1], a.nbf = n, a.nact = na, a.ncmo = na, a.nbatch = na;
            a.bufmax = 65504, a.core = true, a.nden = 1, a.cao = ka.data(), a.cmo = ba.data(), a.cmo2 = ka.data();
            a.cbra = ba.data(), a.cket = ka.data(), a.dcore = m.pfull.data(), a.lcore = lcore.data();
            a.lmo = lmo.data(), a.v4 = v4.data();
            tmoint2(a);
            // Unfolds the antisymmetric matrix from its lower triangle. For x = 1, y = 3 it
            // returns minus element 3*4/2 + 1 = 7; the diagonal is zero by antisymmetry and is not
            // read.
            auto L1 = [&](int x, int y) {
                if (x == y) return 0.0;
                return x > y ? l[comp - 1][size_t(x) * (x + 1) / 2 + y] : -l[comp - 1][size_t(y) * (y + 1) / 2 + x];
            };
            // One-electron part: the matrix element between bra orbital p and ket orbital q,
            // weighted by g1(p, q). The full double sum over x and y is needed as ba and ka are
            // different orbitals.
            double e1 = 0;
            for (int p = 0; p < na; ++p)
                for (int q = 0; q < na; ++q) {
                    double h = 0;
                    for (int x = 0; x < n; ++x)
                        for (int y = 0; y < n; ++y)
                            h += ba[size_t(x) + size_t(n) * p] * L1(x, y) * ka[size_t(y) + size_t(n) * q];
                    e1 += m.g1[size_t(p) * na + q] * h;
                }
            // The two arrays order their indices differently: g2 runs p, q, r, s with s fastest,
            // v4 runs p, r, q, s with p fastest. With na = 3 and (p, q, r, s) = (1, 0, 2, 0), g2
            // is read at 33 and v4 at 7.
            double e2 = 0;
            for (int p = 0; p < na; ++p)
                for (int q = 0; q < na; ++q)
                    for (int r = 0; r < na; ++r)
                        for (int s = 0; s < na; ++s)
                            e2 += m.g2[((size_t(p) * na + q) * na + r) * na + s] *
                                  v4[size_t(p) + na * (size_t(r) + na * (size_t(q) + na * size_t(s)))];
            // Contracts the core operator with A, the antisymmetrised density. For an
            // antisymmetric lcore the (x, y) and (y, x) terms are equal, and the factor 0.5 below
            // counts each pair once.
            double ec = 0;
            for (int x = 0; x < n; ++x)
                for (int y = 0; y < n; ++y)
                    ec += (mm[size_t(y) + size_t(n) * x] - mm[size_t(x) + size_t(n) * y]) * lcore[size_t(x) + size_t(n) * y];
            s1[comp - 1] = e1;
            // The files hold minus the integrals of the operator.
            s2[comp - 1] = -(e2 + 0.5 * ec);
        }
        // Deleting the files lets the next call, with another onecnt, open the same names as NEW.
        for (int x = 0; x < 3; ++x) seqclo(units[x], "DELETE");
    }
    testing_util::ScratchDir scratch_{"i133brthso"};
    std::string dir_;
};

// Runs spin components 0, 1 and -1 with all one-centre options and with single Cartesian
// components switched off, on s, p and d shells of two centres.
TEST_F(Brthso, ElementMatchesTheOrbitalRoute) {
    const int nbf = build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}}, {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                                                       {1, 2, {1.3, 0.4}, {0.5, 0.6}, {}},
                                                                       {1, 3, {0.8}, {1.0}, {}},
                                                                       {2, 1, {0.9}, {1.0}, {}},
                                                                       {2, 2, {0.6}, {1.0}, {}}});
    const std::vector<double> zeff = {8.0, 1.0};
    struct Case {
        int comp, onecnt;
        int32_t allowed[3];
    };
    // The flag patterns with a zero each remove a component that the case really uses: z for comp
    // 0, y for comp 1 and x for comp -1. Removing another one would leave the element unchanged
    // and test nothing.
    const Case cases[] = {{0, 0, {1, 1, 1}}, {1, 0, {1, 1, 1}}, {-1, 0, {1, 1, 1}}, {0, 0, {1, 1, 0}},
                          {1, 0, {1, 0, 1}}, {-1, 0, {0, 1, 1}}, {0, 2, {1, 1, 1}}, {1, 1, {1, 1, 1}}};
    const Model m = make_model(nbf, 7);
    // The reference depends on onecnt but not on comp or the flags, so three runs serve all eight
    // cases.
    double s1[3][3], s2[3][3];  // by one-centre option
    for (int oc = 0; oc < 3; ++oc) reference(m, oc, zeff, s1[oc], s2[oc]);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "comp " << c.comp << " onecnt " << c.onecnt << " flags " << c.allowed[0]
                                          << c.allowed[1] << c.allowed[2]);
        // A fresh argument block per case, so no setting leaks from one case to the next.
        BrthsoArgs a;
        a.comp = c.comp, a.nbf = nbf, a.nact = m.nact, a.ncore = m.ncore, a.cbra = m.cbra.data();
        a.cket = m.cket.data(), a.g1 = m.g1.data(), a.g2 = m.g2.data(), a.pcore = m.pcore.data();
        a.zeff = zeff.data(), a.allowed = c.allowed, a.onecnt = c.onecnt;
        double elem[2], one[2];
        brthso_element(a, elem, one);
        const double* r1 = s1[c.onecnt];
        const double* r2 = s2[c.onecnt];
        const double F = kBrthsoFs;
        // one holds the one-electron part alone, so it ignores the flags; these act only on the
        // two-electron terms.
        double want[2], wone[2];
        if (c.comp == 0) {
            // Component 0 uses z only and has a zero first entry. With r1[2] = 0.5 and r2[2] = 0.2
            // the second entry is -0.3 F, and with z switched off it is -0.5 F.
            const double t2 = c.allowed[2] ? r2[2] : 0.0;
            want[0] = 0, want[1] = F * (t2 - r1[2]);
            wone[0] = 0, wone[1] = -F * r1[2];
        } else {
            // Components 1 and -1 take the first entry from y and the second from x. Only the y
            // entry changes sign between them.
            const double tx = c.allowed[0] ? r2[0] : 0.0, ty = c.allowed[1] ? r2[1] : 0.0;
            const double sg = c.comp == 1 ? -1.0 : 1.0;  // the imaginary part carries -L_y for +1
            want[0] = F * sg * (r1[1] - ty), want[1] = F * (r1[0] - tx);
            wone[0] = F * sg * r1[1], wone[1] = F * r1[0];
        }
        // Guards against agreement between zeros. The tolerance below scales with this size but
        // does not fall under 1e-10 for small elements.
        const double big = std::fabs(want[0]) + std::fabs(want[1]);
        EXPECT_GT(big, 1e-3);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(elem[k], want[k], 1e-10 * (1 + big)) << k;
            EXPECT_NEAR(one[k], wone[k], 1e-10 * (1 + big)) << k;
        }
    }
    // The two-electron part is not a small correction here: the one-electron part alone misses.
    EXPECT_GT(std::fabs(s2[0][2]), 1e-3 * std::fabs(s1[0][2]));
}

// sp (L) shells: four components from one shell, and no one-centre skip for them.
TEST_F(Brthso, LShellsMatchTheOrbitalRoute) {
    // The second coefficient list of a shell gives the p part that shares the exponents of its s
    // part. Both centres carry such a shell, so pairs within a centre and between centres occur.
    const int nbf = build({{6, 0.0, 0.1, -0.2}, {1, 0.9, -0.6, 1.0}}, {{1, 1, {3.2}, {1.0}, {}},
                                                                       {1, 0, {1.1, 0.35}, {0.6, 0.5}, {0.4, 0.7}},
                                                                       {1, 2, {0.8}, {1.0}, {}},
                                                                       {2, 0, {0.7}, {1.0}, {1.0}}});
    const std::vector<double> zeff = {6.0, 1.0};
    const Model m = make_model(nbf, 17);
    double s1[3], s2[3];
    reference(m, 0, zeff, s1, s2);
    for (int comp : {0, 1}) {
        SCOPED_TRACE(comp);
        // allowed and onecnt keep their defaults. The expected values use all components and
        // option 0, so this also checks that the defaults mean exactly that.
        BrthsoArgs a;
        a.comp = comp, a.nbf = nbf, a.nact = m.nact, a.ncore = m.ncore, a.cbra = m.cbra.data();
        a.cket = m.cket.data(), a.g1 = m.g1.data(), a.g2 = m.g2.data(), a.pcore = m.pcore.data();
        a.zeff = zeff.data();
        double elem[2], one[2];
        brthso_element(a, elem, one);
        const double F = kBrthsoFs;
        // The same formulas as in the previous test, written out for comp 0 and comp 1 with
        // nothing switched off.
        const double want[2] = {comp == 0 ? 0.0 : -F * (s1[1] - s2[1]), comp == 0 ? F * (s2[2] - s1[2]) : F * (s1[0] - s2[0])};
        const double big = std::fabs(want[0]) + std::fabs(want[1]);
        EXPECT_GT(big, 1e-3);
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(elem[k], want[k], 1e-10 * (1 + big)) << k;
    }
}

// An itol of zero is replaced by 20 inside brthso_element and written back to the global OUTPUT.
// The run at 20 must come first, as its results are the reference for the other two.
TEST_F(Brthso, ZeroExponentCutoffBecomesTwenty) {
    const int nbf = build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}}, {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                                                       {1, 2, {1.3, 0.4}, {0.5, 0.6}, {}},
                                                                       {2, 1, {0.9}, {1.0}, {}}});
    const std::vector<double> zeff = {8.0, 1.0};
    const Model m = make_model(nbf, 11);
    BrthsoArgs a;
    a.comp = 1, a.nbf = nbf, a.nact = m.nact, a.ncore = m.ncore, a.cbra = m.cbra.data(), a.cket = m.cket.data();
    a.g1 = m.g1.data(), a.g2 = m.g2.data(), a.pcore = m.pcore.data(), a.zeff = zeff.data();
    double e20[2], o20[2], e0[2], o0[2], e3[2], o3[2];
    brthso_element(a, e20, o20);
    OUTPUT.itol = 0;
    brthso_element(a, e0, o0);
    EXPECT_EQ(OUTPUT.itol, 20);
    // Exact equality is intended: with the same cutoff both calls must do the same arithmetic.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(e0[k], e20[k]);
        EXPECT_EQ(o0[k], o20[k]);
    }
    // A loose cutoff drops primitive pairs: the element moves (so the cutoff is really applied).
    OUTPUT.itol = 1;
    brthso_element(a, e3, o3);
    EXPECT_GT(std::fabs(e3[0] - e20[0]) + std::fabs(e3[1] - e20[1]), 1e-6);
}

// Form factors of CSF pairs through this element against the determinant level of the HSO2 route
// on the same CSFs, both over the orbital integrals of one basis: z component, equal projections.
TEST_F(Brthso, FormFactorElementEqualsTheDeterminantLevel) {
    const int nbf = build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}}, {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                                                       {1, 2, {1.3, 0.4}, {0.5, 0.6}, {}},
                                                                       {2, 1, {0.9}, {1.0}, {}},
                                                                       {2, 2, {0.6}, {1.0}, {}}});
    const std::vector<double> zeff = {8.0, 1.0};
    Model m = make_model(nbf, 5);
    // Overrides the sizes chosen by make_model. Its g1 and g2 are for three active orbitals and
    // are not used here; pcore and pfull were made from two core columns and are formed again from
    // one.
    m.ncore = 1, m.nact = 4;
    // The determinant route knows a single orbital set, so bra and ket must share it.
    m.cket = m.cbra;
    std::vector<int32_t> off(static_cast<size_t>(nbf));
    preinit(nbf, m.cbra.data(), m.ncore, m.pcore.data(), off.data(), 1);
    for (int i = 0; i < nbf; ++i)
        for (int j = 0; j <= i; ++j)
            m.pfull[size_t(i) + size_t(nbf) * j] = m.pfull[size_t(j) + size_t(nbf) * i] =
                m.pcore[size_t(i) * (i + 1) / 2 + j];
    // Supplies the container and its dimensions; h, hp and g are overwritten below with integrals
    // over this basis. The assertions stop the test if the dimensions no longer fit the model,
    // since the copies below rely on them.
    so_test::Ints in = so_test::make_ints(true);
    const int n = in.n, na = in.nact;
    ASSERT_EQ(in.nfzc, m.ncore);
    ASSERT_EQ(na, m.nact);
    // The HSO2 route's orbital integrals: h from the AO matrices, hp the core operator and G the
    // active integrals of tmoint2.
    std::vector<double> l[3];
    for (auto& v : l) v.assign(size_t(nbf) * (nbf + 1) / 2, 0.0);
    so1e_integrals(zeff.data(), l[0].data(), l[1].data(), l[2].data(), 0);
    const char* names[3] = {"SOINTX", "SOINTY", "SOINTZ"};
    const int units[3] = {31, 32, 33};
    for (int x = 0; x < 3; ++x) {
        setenv(names[x], (dir_ + "/" + names[x]).c_str(), 1);
        seqopn(units[x], names[x], "NEW", false, "UNFORMATTED");
        so2e_write_header(units[x], So2eHeader{2, 1, nbf * (nbf + 1) / 2, 65504, 0, 0.0});
    }
    const int32_t allowed[3] = {1, 1, 1};
    int64_t totals[3] = {0, 0, 0};
    so2e_integrals(units, allowed, false, 0, 65504, 1, totals);
    // The 1 in the column index is the single core orbital, so act holds the active orbitals only.
    std::vector<double> act(size_t(nbf) * na);
    for (int p = 0; p < na; ++p)
        for (int mu = 0; mu < nbf; ++mu) act[size_t(mu) + size_t(nbf) * p] = m.cbra[size_t(mu) + size_t(nbf) * (1 + p)];
    std::vector<double> v4(size_t(na) * na * na * na * 3), lcore(size_t(nbf) * nbf);
    // Unlike in reference(), ncmo is n and cbra is the full matrix, so the core operator covers
    // core orbitals as well as active ones. lmo and v4 point into per-component blocks of n*n and
    // na^4 values, which tmoint2 fills in place.
    for (int comp = 1; comp <= 3; ++comp) {
        Tmoint2Args a;
        a.comp = comp, a.unit = units[comp - 1], a.nbf = nbf, a.nact = na, a.ncmo = n, a.nbatch = na;
        a.bufmax = 65504, a.core = true, a.nden = 1, a.cao = act.data(), a.cmo = act.data(), a.cmo2 = act.data();
        a.cbra = m.cbra.data(), a.cket = m.cbra.data(), a.dcore = m.pfull.data(), a.lcore = lcore.data();
        a.lmo = in.hp.data() + size_t(comp - 1) * n * n, a.v4 = v4.data() + size_t(comp - 1) * na * na * na * na;
        tmoint2(a);
        // Transforms the one-electron operator to the same n orbitals, stored with i fastest
        // within each component block. The inner expression unfolds the packed triangle with its
        // sign.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double h = 0;
                for (int x = 0; x < nbf; ++x)
                    for (int y = 0; y < nbf; ++y) {
                        const double lxy = x == y ? 0.0
                                           : x > y ? l[comp - 1][size_t(x) * (x + 1) / 2 + y]
                                                   : -l[comp - 1][size_t(y) * (y + 1) / 2 + x];
                        h += m.cbra[size_t(x) + size_t(nbf) * i] * lxy * m.cbra[size_t(y) + size_t(nbf) * j];
                    }
                in.h[size_t(comp - 1) * n * n + i + size_t(n) * j] = h;
            }
    }
    for (int x = 0; x < 3; ++x) seqclo(units[x], "DELETE");
    // The view is taken only after h, hp and g have their final contents.
    in.g = v4;
    const SoDetInts v = so_test::view(in, true);

    // Step codes, as the electron count below reads them: 1 is empty, 2 and 3 singly occupied, 4
    // doubly occupied. A lower flag steps the function down in projection.
    struct Case {
        const char* what;
        std::vector<int32_t> bsteps, ksteps;
        int bmult, kmult;
        bool blower, klower;
    };
    // Within a pair both sides have the same number of electrons, and the lowered side brings the
    // projections together: a lowered triplet has projection 0 like the singlet, a lowered quartet
    // 1/2 like the doublet.
    const Case cases[] = {
        {"triplets, one orbital moved", {2, 2, 4, 1}, {2, 4, 2, 1}, 3, 3, false, false},
        {"triplets, open shells moved twice", {2, 2, 4, 1}, {4, 1, 2, 2}, 3, 3, false, false},
        {"singlet and lowered triplet", {4, 2, 3, 1}, {2, 1, 2, 4}, 1, 3, false, true},
        {"doublets, two couplings", {2, 2, 3, 4}, {2, 3, 2, 4}, 2, 2, false, false},
        {"quartets", {2, 2, 2, 4}, {2, 4, 2, 2}, 4, 4, false, false},
        {"doublet and lowered quartet", {2, 4, 2, 3}, {2, 2, 4, 2}, 2, 4, false, true},
    };
    const int32_t id[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // first = last = 3 limits the determinant route to z, which is read back at index 2 of so1
        // and so2.
        SoDetOptions o;
        o.oplevel = 2, o.numvec = 2, o.first = 3, o.last = 3;
        SoCsf ket;
        ket.steps = c.ksteps.data(), ket.orbs = id;
        // The ket is expanded into spin functions here, whereas getsoc gets the bra as steps with
        // its multiplicity and lowering flag. spnfnc must run before sminus, which changes its
        // result in place, and a negative phase of the step walk then flips every coefficient.
        std::vector<int> codes;
        int phase = 1;
        const int kopen = so_step_walk(4, c.ksteps.data(), codes, phase);
        spnfnc(kopen, c.kmult, codes.data(), ket.fns, ket.coef);
        if (c.klower) sminus(kopen, c.kmult, ket.fns, ket.coef);
        if (phase < 0)
            for (double& x : ket.coef) x = -x;
        SoCsf bra;
        bra.steps = c.bsteps.data(), bra.orbs = id;
        // For steps 2, 2, 4, 1 this gives nel = 4 and bopen = 2. Counting the bra is enough
        // because the ket has as many electrons.
        int nel = 0, bopen = 0;
        for (int s : c.bsteps) nel += s == 4 ? 2 : s == 1 ? 0 : 1, bopen += s == 2 || s == 3;
        SoPairAcc acc;
        getsoc(bopen, c.bmult, c.blower, bra, ket, 4, nel, v, o, acc);

        // The second route builds the same two CSFs again, independently of the expansion above,
        // as determinant lists for the form factors.
        const auto db = so_ff_csf_dets(4, c.bsteps.data(), id, c.bmult, c.blower ? 1 : 0);
        const auto dk = so_ff_csf_dets(4, c.ksteps.data(), id, c.kmult, c.klower ? 1 : 0);
        // Both lists are built against this one vector, bra first, because slater receives a
        // single coefficient table for the two of them.
        std::vector<double> coef;
        const auto lb = so_ff_csf_list(4, {db}, coef), lk = so_ff_csf_list(4, {dk}, coef);
        // A new accumulator for each pair; form factors of an earlier case must not be added in.
        SoFfAcc ff;
        ff.init(4, 4096, 65536);
        slater(lb.data() + 3, lb[1] & 0xfff, lk.data() + 3, lk[1] & 0xfff, coef.data(), ff);
        BrthsoArgs a;
        a.comp = 0, a.nbf = nbf, a.nact = na, a.ncore = m.ncore, a.cbra = m.cbra.data(), a.cket = m.cbra.data();
        a.g1 = ff.a1.data(), a.g2 = ff.a2.data(), a.pcore = m.pcore.data(), a.zeff = zeff.data();
        double elem[2], one[2];
        brthso_element(a, elem, one);
        // so2 carries the sign of the integrals on the files, without the reversal that
        // reference() applies to s2. That is why both parts are added here while the earlier tests
        // take a difference.
        const double F = kBrthsoFs, want = -F * (acc.so1[2] + acc.so2[2]);
        EXPECT_GT(std::fabs(acc.so2[2]), 1e-4) << "no two-electron part to compare";
        EXPECT_NEAR(elem[1], want, 1e-10 * (1 + std::fabs(want)));
        EXPECT_NEAR(one[1], -F * acc.so1[2], 1e-10 * (1 + std::fabs(want)));
        EXPECT_EQ(elem[0], 0.0);
    }
}

// Checks the layout of the debug print line by line, then that printing leaves the numbers alone
// and needs both the debug flag and the master process.
TEST_F(Brthso, DebugPrintOfThePair) {
    const int nbf = build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}}, {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                                                       {1, 2, {1.3, 0.4}, {0.5, 0.6}, {}},
                                                                       {2, 1, {0.9}, {1.0}, {}}});
    const std::vector<double> zeff = {8.0, 1.0};
    Model m = make_model(nbf, 3);
    // All form factors are zero except one each, so their printed positions reveal the index
    // order.
    m.g1.assign(m.g1.size(), 0.0);
    m.g1[1] = 0.25;
    m.g2.assign(m.g2.size(), 0.0);
    m.g2[80] = -1.5;  // the last quadruple
    // Seven coefficients overflow a line of six and need a second one. vb holds just ncsfb values
    // although stb is 2, so vecb points at the vector of that state itself.
    const std::vector<double> va = {0.5, -0.25, 0.125, 1, 2, 3, 4}, vb = {-1.0, 0.75};
    BrthsoArgs a;
    a.comp = 0, a.nbf = nbf, a.nact = m.nact, a.ncore = m.ncore, a.cbra = m.cbra.data(), a.cket = m.cket.data();
    a.g1 = m.g1.data(), a.g2 = m.g2.data(), a.pcore = m.pcore.data(), a.zeff = zeff.data();
    a.debug = true, a.cia = 2, a.cib = 1, a.sta = 1, a.stb = 2, a.ncsfa = 7, a.ncsfb = 2;
    a.veca = va.data(), a.vecb = vb.data();
    PAR.maswrk = 1;
    double e1[2], o1[2], e2[2], o2[2];
    std::string out;
    {
        // The text is taken before the scope ends, as the capture file is gone afterwards.
        UnitCapture cap(IOFILE.iw);
        brthso_element(a, e1, o1);
        out = cap.text();
    }
    std::vector<std::string> lines;
    std::istringstream is(out);
    for (std::string ln; std::getline(is, ln);) lines.push_back(ln);
    // Two CI headings with 2 + 1 vector lines, the G1 heading with 2 lines (9 values), the G2
    // heading with 11 lines (81 values).
    ASSERT_EQ(lines.size(), size_t(2 + 1 + 1 + 1 + 1 + 2 + 1 + 11)) << out;
    EXPECT_EQ(lines[0], " CI COEFFICIENTS OF CI N  2");
    EXPECT_EQ(lines[1], "       0.50000000E+00  -0.25000000E+00   0.12500000E+00   0.10000000E+01   0.20000000E+01   "
                        "0.30000000E+01");
    EXPECT_EQ(lines[2], "   0.40000000E+01");  // format reversion leaves out the tab
    EXPECT_EQ(lines[3], " CI COEFFICIENTS OF CI N  1");
    EXPECT_EQ(lines[4], "      -0.10000000E+01   0.75000000E+00");
    EXPECT_EQ(lines[5], " ONE PARTICLE FORM FACTORS MO BASIS");
    // Two fields of 16 columns: g1[1] has to be the second value of the first line.
    EXPECT_EQ(lines[6].substr(0, 32), "   0.0000000E+00   0.2500000E+00");
    EXPECT_EQ(lines[8], " TWO PARTICLE FORM FACTORS MO BASIS ");
    // At eight values a line, 81 values fill ten lines and leave g2[80] alone on the last.
    EXPECT_EQ(lines.back(), "  -0.1500000E+01");
    // The print changes nothing, and is the master's only.
    a.debug = false;
    {
        UnitCapture cap(IOFILE.iw);
        brthso_element(a, e2, o2);
        EXPECT_EQ(cap.text(), "");
    }
    // Exact again: the debug branch must not touch the computation.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(e1[k], e2[k]);
    a.debug = true;
    PAR.maswrk = 0;
    {
        UnitCapture cap(IOFILE.iw);
        brthso_element(a, e2, o2);
        EXPECT_EQ(cap.text(), "");
    }
    // PAR is global and SetUp does not reset it, so the value is put back for later tests.
    PAR.maswrk = 1;
}

}  // namespace
}  // namespace korvid

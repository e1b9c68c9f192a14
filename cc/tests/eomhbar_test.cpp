// The H-bar blocks of the EOM products and the diagonal of H-bar against their formulas evaluated element by element
// from one array of two-electron integrals with the symmetry of real orbitals and closed-shell amplitudes (the work
// files laid out as the sort and the iterations leave them); with and without singles, and with one occupied or one
// virtual orbital.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "cc/tests/ccmodel.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

// Reference values for one element at a time, written as plain sums over the base model's
// integrals and amplitudes. Indices count from 0 within the occupied or the virtual set, and V()
// turns a virtual number into the orbital index that G takes. The functions build on each other: x
// and w7 call v1, and w6 starts from x.
struct Model : ccmodel::Model {
    using ccmodel::Model::Model;
    // The part of U3 that exists before the run, m fastest, then n, i, a. It must be filled before
    // u3() is called, which indexes it directly.
    std::vector<double> u3in;
    double v(int i, int a, int b, int j) const { return G(i, V(a), V(b), j); }  // (ia|bj)
    // The outer arguments are the occupied ones: i goes with a and j with b, so T2(i,e,a,m) is the
    // exchanged partner of T2(m,e,a,i).
    double T2(int i, int a, int b, int j) const { return T(i, j, a, b); }       // doubles layout
    double F1(int i, int a) const { return fov[size_t(i + no * a)]; }
    // (ab|ci) with only the index a dressed by the singles; b and c stay bare.
    double v1(int a, int b, int c, int i) const {
        double s = G(V(a), V(b), V(c), i);
        for (int m = 0; m < no; ++m) s -= T1(m, a) * G(m, V(b), V(c), i);
        return s;
    }
    // (ij|ka) with i replaced by each virtual e in turn, weighted by T1(i,e).
    double u1(int i, int j, int k, int a) const {
        double s = G(i, j, k, V(a));
        for (int e = 0; e < nu; ++e) s += T1(i, e) * G(k, V(a), V(e), j);
        return s;
    }
    // The element of H-bar between the virtual pairs (a,b) and (f,e): the same electron goes from
    // a to f and from b to e in every term.
    double pe(int e, int a, int b, int f) const {
        double s = G(V(a), V(f), V(b), V(e));
        for (int m = 0; m < no; ++m) s -= T1(m, b) * G(V(a), V(f), V(e), m) + T1(m, a) * G(V(b), V(e), V(f), m);
        // Both a and b are replaced here, a by m and b by n, so the doubles and the product of two
        // singles share one integral.
        for (int m = 0; m < no; ++m)
            for (int n = 0; n < no; ++n) s += (T2(m, a, b, n) + T1(m, a) * T1(n, b)) * G(n, V(e), V(f), m);
        return s;
    }
    // (ia|bj) with i and a both dressed by the singles. The term in T1(i,e) T1(m,a) comes in once,
    // through v1; a bare (ae|bj) in that sum would lose it.
    double x(int i, int a, int b, int j) const {
        double s = v(i, a, b, j);
        for (int e = 0; e < nu; ++e) s += T1(i, e) * v1(a, e, b, j);
        for (int m = 0; m < no; ++m) s -= T1(m, a) * G(m, i, j, V(b));
        return s;
    }
    // The three sums over (m,e) are the direct term with factor 2, the one with exchanged
    // amplitudes, and the one with the exchanged integral (mb|ej).
    double w6(int i, int a, int b, int j) const {
        double s = x(i, a, b, j);
        for (int m = 0; m < no; ++m)
            for (int e = 0; e < nu; ++e)
                s += 2 * T2(m, e, a, i) * v(m, e, b, j) - T2(i, e, a, m) * v(m, e, b, j) -
                     T2(m, e, a, i) * v(m, b, e, j);
        return s;
    }
    // The counterpart of w6 that starts from (ab|ij). As in x, v1 brings the product of two
    // singles, and only the exchanged amplitudes meet (mb|ej).
    double w7(int i, int a, int b, int j) const {
        double s = G(V(b), V(a), i, j);
        for (int m = 0; m < no; ++m) s -= T1(m, a) * G(i, j, m, V(b));
        for (int e = 0; e < nu; ++e) s += T1(i, e) * v1(a, b, e, j);
        for (int m = 0; m < no; ++m)
            for (int e = 0; e < nu; ++e) s -= T2(i, e, a, m) * v(m, b, e, j);
        return s;
    }
    double u3(int m, int n, int i, int a) const {
        double s = u3in[size_t(m + no * (n + no * (i + no * a)))];
        for (int e = 0; e < nu; ++e) s += F1(m, e) * T2(i, a, e, n);
        return s;
    }
};

class Hbar : public ::testing::Test {
  protected:
    // The names must be in the environment before check() opens the units, so that the work files
    // land in this test's scratch directory.
    void SetUp() override {
        dir_ = scratch_.path();
        for (const char* n : {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE", "EOMHHHH",
                              "EOMPPPP", "EOMDG12"})
            setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
    }
    void TearDown() override {
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77, 85, 86, 89}) cc_close(u, "DELETE");
    }
    std::vector<double> record(int unit, int64_t rec, int64_t len) {
        std::vector<double> r(static_cast<size_t>(len));
        rccfl(unit, rec, len, r.data());
        return r;
    }
    // held: CCVE's records stay in memory, as for an EOM-CCSD energy run, and intquat2 reads V1
    // where wdex left it.
    void check(Model& m, bool held = false) {
        const int no = m.no, nu = m.nu;
        const int64_t o = no, u = nu;
        cc_open_files(no, nu, 1);
        cc_open(86, u * u * u, "EOMPPPP");
        // Holding is requested before wdex produces V1, since it is V1's records, one for each
        // occupied orbital, that have to stay in memory.
        if (held) cc_hold_records(77, 1, 3 * o);
        m.write_files();
        // Record 3 of unit 76 is both input and result: it starts as u3in and is compared below
        // with u3in plus the Fock term. It is therefore written afresh on every call, before wdex
        // and intquat2 run.
        m.u3in.resize(size_t(o * o * o * u));
        for (size_t k = 0; k < m.u3in.size(); ++k) m.u3in[k] = 0.3 * std::sin(0.77 * double(k) + 0.1);
        wrvm(3, no, nu, m.u3in.data());
        wdex(no, nu);
        intquat2(no, nu);
        // Probes the last V1 record, so that the held run cannot pass by quietly going through the
        // file, nor the plain run through memory.
        EXPECT_EQ(cc_held_words(77, o, u * u * u) != nullptr, held);
        const double tol = 1e-12;
        for (int i = 0; i < no; ++i) {
            const std::vector<double> r = record(77, i + 1, u * u * u);
            for (int c = 0; c < nu; ++c)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        ASSERT_NEAR(r[size_t(a + nu * (b + nu * c))], m.v1(a, b, c, i), tol)
                            << "V1 " << a << b << c << i;
        }
        const std::vector<double> u1 = record(76, 1, o * o * o * u), u3 = record(76, 3, o * o * o * u);
        for (int a = 0; a < nu; ++a)
            for (int k = 0; k < no; ++k)
                for (int j = 0; j < no; ++j)
                    for (int i = 0; i < no; ++i) {
                        // i runs fastest. With 3 occupied orbitals, i=1, j=2, k=0, a=1 is at 1 +
                        // 3*(2 + 3*(0 + 3*1)) = 34.
                        const size_t at = size_t(i + no * (j + no * (k + no * a)));
                        ASSERT_NEAR(u1[at], m.u1(i, j, k, a), tol) << "U1 " << i << j << k << a;
                        ASSERT_NEAR(u3[at], m.u3(i, j, k, a), tol) << "U3 " << i << j << k << a;
                    }
        for (int e = 0; e < nu; ++e) {
            // One record for each e, the orbital that b goes to; within it a runs fastest, then b,
            // then f.
            const std::vector<double> r = record(86, e + 1, u * u * u);
            for (int f = 0; f < nu; ++f)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        ASSERT_NEAR(r[size_t(a + nu * (b + nu * f))], m.pe(e, a, b, f), tol)
                            << "P " << e << a << b << f;
        }
        const std::vector<double> w6 = record(74, 6, o * o * u * u), w7 = record(74, 7, o * o * u * u);
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) {
                        // The order is (i,a,b,j) for both blocks. With 3 occupied and 4 virtual
                        // orbitals, i=1, a=2, b=3, j=0 is at 1 + 3*(2 + 4*3) = 43.
                        const size_t at = size_t(i + no * (a + nu * (b + nu * j)));
                        ASSERT_NEAR(w6[at], m.w6(i, a, b, j), tol) << "W6 " << i << a << b << j;
                        ASSERT_NEAR(w7[at], m.w7(i, a, b, j), tol) << "W7 " << i << a << b << j;
                    }
    }
    // The diagonal from the blocks just built and one-body pieces of the test's own.
    void check_diagonal(Model& m) {
        const int no = m.no, nu = m.nu;
        const int64_t o = no, u = nu, ou = o * u;
        std::vector<double> foo(static_cast<size_t>(o * o)), fvv(static_cast<size_t>(u * u)),
            h4(static_cast<size_t>(o * o * o * o)), eo(static_cast<size_t>(o)), ev(static_cast<size_t>(u));
        // The off-diagonal elements are filled too, although the expected values use only the
        // diagonals of foo and fvv, so an element picked from the wrong place shows up.
        for (size_t k = 0; k < foo.size(); ++k) foo[k] = 0.1 * std::cos(1.1 * double(k));
        for (size_t k = 0; k < fvv.size(); ++k) fvv[k] = 0.1 * std::sin(0.9 * double(k) + 0.4);
        for (size_t k = 0; k < h4.size(); ++k) h4[k] = 0.2 * std::cos(0.53 * double(k) + 0.2);
        for (int i = 0; i < no; ++i) eo[size_t(i)] = -1.0 + 0.1 * i;
        for (int a = 0; a < nu; ++a) ev[size_t(a)] = 0.2 + 0.15 * a;
        // extib finds these three one after the other on unit 85, and W6 and W7 on unit 74 from
        // the preceding check(), which therefore has to run first with the same model.
        wccfl(85, 1, o * o, foo.data());
        wccfl(85, 2, u * u, fvv.data());
        wccfl(85, 3, o * o * o * o, h4.data());
        cc_open(89, ou + ou * ou, "EOMDG12");
        extib(no, nu, eo.data(), ev.data());
        const std::vector<double> d = record(89, 1, ou + ou * ou);
        auto d1 = [&](int i, int a) {
            return ev[size_t(a)] - eo[size_t(i)] + fvv[size_t(a + nu * a)] - foo[size_t(i + no * i)] +
                   m.w6(i, a, a, i) - m.w7(i, a, a, i);
        };
        const double tol = 1e-12;
        for (int a = 0; a < nu; ++a)
            for (int i = 0; i < no; ++i) ASSERT_NEAR(d[size_t(i + no * a)], d1(i, a), tol) << "D1 " << i << a;
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) {
                        // W6 enters for the pairs (i,a) and (j,b), W7 for all four pairings. With
                        // i=j and a=b that is the same W7 element subtracted four times. The
                        // virtual pair contributes the bare (aa|bb), not the dressed pe(), and H4
                        // is taken at (i,j,i,j).
                        const double want = ev[size_t(a)] + ev[size_t(b)] - eo[size_t(i)] - eo[size_t(j)] +
                                            fvv[size_t(a + nu * a)] + fvv[size_t(b + nu * b)] -
                                            foo[size_t(i + no * i)] - foo[size_t(j + no * j)] +
                                            h4[size_t(i + no * (j + no * (i + no * j)))] +
                                            m.G(m.V(a), m.V(a), m.V(b), m.V(b)) + m.w6(i, a, a, i) + m.w6(j, b, b, j) -
                                            m.w7(i, a, a, i) - m.w7(j, b, b, j) - m.w7(i, b, b, i) - m.w7(j, a, a, j);
                        // The doubles follow the ou singles in the one record. With 3 occupied and
                        // 4 virtual orbitals, i=1, a=2, b=0, j=1 is at 12 + 1 + 3*(2 + 4*(0 +
                        // 4*1)) = 67.
                        ASSERT_NEAR(d[size_t(ou + i + no * (a + nu * (b + nu * j)))], want, tol)
                            << "D2 " << i << a << b << j;
                    }
    }
    testing_util::ScratchDir scratch_{"korvid-eomhbar-"};
    std::string dir_;
};

// Unequal dimensions make a swap of occupied and virtual lengths visible. The diagonal is tested
// on the blocks of the first run; the trace then marks failures of the second run only.
TEST_F(Hbar, EveryBlockWithSingles) {
    Model m(3, 4, true);
    check(m);
    check_diagonal(m);
    SCOPED_TRACE("CCVE held");
    check(m, true);
}

// Without singles V1 and U1 reduce to bare integrals, while W6, W7, P and U3 keep their doubles
// terms.
TEST_F(Hbar, EveryBlockWithoutSingles) {
    Model m(2, 3, false);
    check(m);
}

// One record of one value in the four-virtual file; one occupied orbital.
TEST_F(Hbar, OneOrbitalOfEachKind) {
    Model m(1, 1, true);
    check(m);
}

// Every double has i = j: H4(1,1,1,1) once and all four W7 terms.
TEST_F(Hbar, OneOccupiedOrbital) {
    Model m(1, 3, true);
    check(m);
    check_diagonal(m);
    SCOPED_TRACE("CCVE held");
    check(m, true);
}

}  // namespace
}  // namespace korvid

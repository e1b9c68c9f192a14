// sigma = H-bar R against its terms evaluated element by element: every stored piece (one-body
// blocks, H4, F1, t2, W6, W7, V1, V3, U1, U3, the four-virtual records, the integrals v) holds
// arbitrary numbers on the work files, R arbitrary numbers with the pair symmetry of closed-shell
// doubles; also the pair symmetry of sigma2, one occupied orbital, and the REL diagnostic. The left
// product L H-bar is checked the same way against its own term list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cc/cc_internal.h"
#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eom_internal.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

using Vec = std::vector<double>;

// Gives the same numbers in every run, none larger than 0.3 in size. The seed sets the pieces
// apart, and the term in k * k % 17 breaks the regular step of the sine, so an element taken from
// the wrong block or the wrong place shows up as a difference.
Vec filled(int64_t n, double seed) {
    Vec v(static_cast<size_t>(n));
    for (size_t k = 0; k < v.size(); ++k) v[k] = 0.3 * std::sin(seed + 0.731 * double(k) + 0.011 * double(k * k % 17));
    return v;
}

// Holds the input blocks and evaluates the products from them by plain loops, with no work files
// and no matrix routines, as the reference for the code under test. In the blocks the first index
// runs fastest, except in Pe, whose first argument is the slowest.
struct Pieces {
    int no, nu;
    int64_t o, u, ou, n2;
    Vec foo, fvv, h4, f1, t2, w6, w7, v1, v3, u1, u3, pe, v, eo, ev, r1, r2, l1, l2, lgoo, lgvv;
    // check_guess switches this off, because the guess matrix is built without these terms; y then
    // returns before it adds them.
    bool threeb = true;  // the terms through Goo and Gvv
    // Members are initialised in the order of their declaration, so o and u must stay declared
    // before ou, and ou before n2. The amplitudes t2, r2 and l2 get the pair symmetry; w6, w7 and
    // v do not, so a product that reads one of those at the partner position differs from the
    // reference.
    Pieces(int no_, int nu_) : no(no_), nu(nu_), o(no_), u(nu_), ou(o * u), n2(ou * ou) {
        foo = filled(o * o, 0.1);
        fvv = filled(u * u, 0.2);
        h4 = filled(o * o * o * o, 0.3);
        f1 = filled(ou, 0.4);
        t2 = pair_symmetric(filled(n2, 0.5));
        w6 = filled(n2, 0.6);
        w7 = filled(n2, 0.7);
        v1 = filled(u * u * u * o, 0.8);
        v3 = filled(u * u * u * o, 0.9);
        u1 = filled(o * o * o * u, 1.0);
        u3 = filled(o * o * o * u, 1.1);
        pe = filled(u * u * u * u, 1.2);
        v = filled(n2, 1.3);
        eo = filled(o, 1.4);
        ev = filled(u, 1.5);
        r1 = filled(ou, 1.6);
        r2 = pair_symmetric(filled(n2, 1.7));
        l1 = filled(ou, 1.8);
        l2 = pair_symmetric(filled(n2, 1.9));
        // Has to come last, since it contracts l2 with t2.
        left_intermediates();
    }
    // Position of (i,a,b,j) with i fastest and j slowest. For no = 2 and nu = 3, (1,2,0,1) lies at
    // 1 + 2 * (2 + 3 * (0 + 3 * 1)) = 23.
    size_t d(int i, int a, int b, int j) const { return size_t(i + no * (a + nu * (b + nu * j))); }
    // Copies each element onto its partner (j,b,a,i). The pair is met twice: the first visit
    // overwrites the partner, the second copies the same number back, so the two end up exactly
    // equal. With no = nu = 2, (1,0,0,0) at position 1 is met first and its value replaces that of
    // (0,0,0,1) at position 8.
    Vec pair_symmetric(Vec x) const {
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) x[d(j, b, a, i)] = x[d(i, a, b, j)];
        return x;
    }
    // The file holds foo without the orbital energies; the products get eo and ev as arguments and
    // must add them on the diagonal themselves, as done here and in Fvv.
    double Foo(int m, int i) const { return foo[size_t(m + no * i)] + (m == i ? eo[size_t(i)] : 0.0); }
    double Fvv(int e, int a) const { return fvv[size_t(e + nu * a)] + (e == a ? ev[size_t(a)] : 0.0); }
    double R1(int i, int a) const { return r1[size_t(i + no * a)]; }
    double R2(int i, int a, int b, int j) const { return r2[d(i, a, b, j)]; }
    double T2(int i, int a, int b, int j) const { return t2[d(i, a, b, j)]; }
    double W6(int i, int a, int b, int j) const { return w6[d(i, a, b, j)]; }
    double W7(int i, int a, int b, int j) const { return w7[d(i, a, b, j)]; }
    double Vv(int i, int a, int b, int j) const { return v[d(i, a, b, j)]; }
    double V1(int a, int b, int c, int i) const { return v1[size_t(a + nu * (b + nu * (c + nu * i)))]; }
    double V3(int a, int b, int c, int i) const { return v3[size_t(a + nu * (b + nu * (c + nu * i)))]; }
    double U1(int i, int j, int k, int a) const { return u1[size_t(i + no * (j + no * (k + no * a)))]; }
    double U3(int i, int j, int k, int a) const { return u3[size_t(i + no * (j + no * (k + no * a)))]; }
    double H4(int i, int j, int k, int l) const { return h4[size_t(i + no * (j + no * (k + no * l)))]; }
    double F1(int j, int b) const { return f1[size_t(j + no * b)]; }
    // The first argument picks the record: write() stores one cube of nu^3 numbers for each e,
    // with x fastest inside it.
    double Pe(int e, int x, int y, int z) const { return pe[size_t(x + nu * (y + nu * (z + nu * e)))]; }

    // Singles part of H-bar R for one element. Contractions over a virtual orbital of the one-body
    // blocks add, those over an occupied one subtract, and the spin sum over a closed shell turns
    // two-body terms into twice the direct minus the exchange element.
    double sigma1(int i, int a) const {
        double s = 0;
        for (int e = 0; e < nu; ++e) s += R1(i, e) * Fvv(e, a);
        for (int m = 0; m < no; ++m) s -= R1(m, a) * Foo(m, i);
        for (int e = 0; e < nu; ++e)
            for (int m = 0; m < no; ++m) s += (2 * W6(i, a, e, m) - W7(i, a, e, m)) * R1(m, e);
        for (int e = 0; e < nu; ++e)
            for (int f = 0; f < nu; ++f)
                for (int m = 0; m < no; ++m) s += (2 * V1(a, e, f, m) - V1(a, f, e, m)) * R2(m, f, e, i);
        for (int m = 0; m < no; ++m)
            for (int n = 0; n < no; ++n)
                for (int e = 0; e < nu; ++e) s -= (2 * U1(i, m, n, e) - U1(i, n, m, e)) * R2(m, a, e, n);
        // The one place where F1 enters the right product; it couples doubles down to singles.
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b) s += (2 * R2(i, a, b, j) - R2(i, b, a, j)) * F1(j, b);
        return s;
    }
    // Occupied intermediate of the three-body terms, linear in R: r1 enters through U1 and r2
    // through the integrals v. It is summed afresh for each element asked for, which only orbital
    // spaces as small as these can bear, but it means that a changed r1 or r2 takes effect at
    // once.
    double goo(int m, int j) const {
        double s = 0;
        for (int n = 0; n < 1; ++n)
            for (int i = 0; i < no; ++i)
                for (int e = 0; e < nu; ++e) s += (2 * U1(j, m, i, e) - U1(j, i, m, e)) * R1(i, e);
        for (int i = 0; i < no; ++i)
            for (int a = 0; a < nu; ++a)
                for (int b = 0; b < nu; ++b) s += (2 * Vv(i, a, b, m) - Vv(m, a, b, i)) * R2(i, a, b, j);
        return s;
    }
    // Virtual counterpart of goo, with the opposite sign on the r2 part: there the contraction
    // with v adds, here it subtracts, while the r1 part through V1 adds.
    double gvv(int a, int c) const {
        double s = 0;
        for (int i = 0; i < no; ++i)
            for (int e = 0; e < nu; ++e)
                for (int j = 0; j < no; ++j) s -= R2(i, e, a, j) * (2 * Vv(j, c, e, i) - Vv(i, c, e, j));
        for (int f = 0; f < nu; ++f)
            for (int m = 0; m < no; ++m) s += (2 * V1(a, c, f, m) - V1(a, f, c, m)) * R1(m, f);
        return s;
    }
    // Only half of the doubles part. The full element is y(i,a,b,j) + y(j,b,a,i), and the callers
    // must form that sum, which also gives the result its pair symmetry.
    double y(int i, int a, int b, int j) const {
        double s = 0;
        for (int e = 0; e < nu; ++e) s += R1(i, e) * V3(e, a, b, j);
        for (int m = 0; m < no; ++m) s -= R1(m, b) * U3(m, j, i, a);
        for (int e = 0; e < nu; ++e) s += R2(i, e, b, j) * Fvv(e, a);
        // The factor 0.5 here and in the H4 term is there because the partner y(j,b,a,i) brings
        // the same contraction again when the block has pair symmetry; without it these two terms
        // would count double.
        for (int e = 0; e < nu; ++e)
            for (int f = 0; f < nu; ++f) s += 0.5 * Pe(e, b, a, f) * R2(i, e, f, j);
        for (int m = 0; m < no; ++m)
            for (int n = 0; n < no; ++n) s += 0.5 * R2(m, a, b, n) * H4(j, i, n, m);
        for (int m = 0; m < no; ++m) s -= R2(j, b, a, m) * Foo(m, i);
        for (int e = 0; e < nu; ++e)
            for (int m = 0; m < no; ++m)
                s += (2 * R2(i, a, e, m) - R2(i, e, a, m)) * W6(j, b, e, m) - R2(i, a, e, m) * W7(j, b, e, m) -
                     R2(i, e, b, m) * W7(j, a, e, m);
        // Everything above is linear in R without t2; the two terms below fold R into goo and gvv
        // first and then multiply by t2.
        if (!threeb) return s;
        for (int m = 0; m < no; ++m) s -= T2(i, a, b, m) * goo(m, j);
        for (int c = 0; c < nu; ++c) s += T2(i, c, b, j) * gvv(a, c);
        return s;
    }

    // The left product: Goo(j,k) and Gvv(c,a) of l2 and t2, then both parts term by term.
    double L1(int i, int a) const { return l1[size_t(i + no * a)]; }
    double L2(int i, int a, int b, int j) const { return l2[d(i, a, b, j)]; }
    // Twice the direct minus the exchange element. Swapping i with j here is the same as swapping
    // a with b, because l2 has the pair symmetry.
    double Lc(int i, int a, int b, int j) const { return 2 * L2(i, a, b, j) - L2(j, a, b, i); }
    // Unlike goo and gvv, these depend on l2 and t2 alone, so they are summed once and stored. A
    // test that changes l2 or t2 after construction has to call this again; check_guess changes
    // only r1 and r2 and need not.
    void left_intermediates() {
        lgoo.assign(size_t(o * o), 0.0);
        lgvv.assign(size_t(u * u), 0.0);
        for (int j = 0; j < no; ++j)
            for (int k = 0; k < no; ++k)
                for (int i = 0; i < no; ++i)
                    for (int a = 0; a < nu; ++a)
                        for (int b = 0; b < nu; ++b) lgoo[size_t(j + no * k)] += Lc(i, a, b, j) * T2(i, a, b, k);
        for (int c = 0; c < nu; ++c)
            for (int a = 0; a < nu; ++a)
                for (int i = 0; i < no; ++i)
                    for (int j = 0; j < no; ++j)
                        for (int b = 0; b < nu; ++b) lgvv[size_t(c + nu * a)] -= T2(j, b, c, i) * Lc(i, a, b, j);
    }
    double Goo(int j, int k) const { return lgoo[size_t(j + no * k)]; }
    double Gvv(int c, int a) const { return lgvv[size_t(c + nu * a)]; }
    // Singles part of L H-bar. The one-body blocks are read with their indices exchanged against
    // sigma1, and V3 and U3 stand where the right product has V1 and U1. V1 and U1 come in only
    // through the stored Goo and Gvv.
    double lsigma1(int i, int a) const {
        double s = 0;
        for (int e = 0; e < nu; ++e) s += L1(i, e) * Fvv(a, e);
        for (int m = 0; m < no; ++m) s -= L1(m, a) * Foo(i, m);
        for (int m = 0; m < no; ++m)
            for (int e = 0; e < nu; ++e) s += L1(m, e) * (2 * W6(m, e, a, i) - W7(m, e, a, i));
        for (int m = 0; m < no; ++m)
            for (int e = 0; e < nu; ++e)
                for (int f = 0; f < nu; ++f) s += (2 * V3(a, e, f, m) - V3(a, f, e, m)) * L2(m, f, e, i);
        for (int m = 0; m < no; ++m)
            for (int n = 0; n < no; ++n)
                for (int e = 0; e < nu; ++e) s -= (2 * U3(i, m, n, e) - U3(i, n, m, e)) * L2(m, a, e, n);
        for (int j = 0; j < no; ++j)
            for (int k = 0; k < no; ++k) s -= Goo(j, k) * (2 * U1(j, k, i, a) - U1(j, i, k, a));
        for (int e = 0; e < nu; ++e)
            for (int f = 0; f < nu; ++f) s -= Gvv(f, e) * (2 * V1(e, f, a, i) - V1(e, a, f, i));
        return s;
    }
    // Half of the left doubles part, completed like y by adding the partner (j,b,a,i). It has no
    // switch for the terms through Goo and Gvv, so threeb does not affect it.
    double ly(int i, int a, int b, int j) const {
        double s = 0;
        for (int e = 0; e < nu; ++e) s += L1(i, e) * V1(e, a, b, j);
        for (int m = 0; m < no; ++m) s -= L1(m, b) * U1(m, j, i, a);
        // A plain product of two singles quantities with no summation. The partner adds l1(j,b)
        // F1(i,a).
        s += L1(i, a) * F1(j, b);
        for (int e = 0; e < nu; ++e) s += L2(i, e, b, j) * Fvv(a, e);
        for (int e = 0; e < nu; ++e)
            for (int f = 0; f < nu; ++f) s += 0.5 * L2(i, e, f, j) * Pe(a, f, e, b);
        for (int m = 0; m < no; ++m)
            for (int n = 0; n < no; ++n) s += 0.5 * L2(m, a, b, n) * H4(m, n, i, j);
        for (int m = 0; m < no; ++m) s -= L2(j, b, a, m) * Foo(i, m);
        for (int m = 0; m < no; ++m)
            for (int e = 0; e < nu; ++e)
                s += (2 * L2(i, a, e, m) - L2(i, e, a, m)) * W6(m, e, b, j) - L2(i, a, e, m) * W7(m, e, b, j) -
                     L2(i, e, b, m) * W7(m, e, a, j);
        for (int m = 0; m < no; ++m) s -= Goo(i, m) * Vv(j, b, a, m);
        for (int e = 0; e < nu; ++e) s += Vv(j, e, a, i) * Gvv(e, b);
        return s;
    }

    // Puts the pieces where the products look for them. The files must be open already, and a test
    // that alters a piece, such as pe, must do so before this call, or formulas and files
    // disagree.
    void write() const {
        const int64_t cube = u * u * u;
        wccfl(85, 1, o * o, foo.data());
        wccfl(85, 2, u * u, fvv.data());
        wccfl(85, 3, o * o * o * o, h4.data());
        wo1(3, no, nu, f1.data());
        wo2(1, no, nu, t2.data());
        wo2(6, no, nu, w6.data());
        wo2(7, no, nu, w7.data());
        wrve(1, no, nu, v1.data());
        wrve(3, no, nu, v3.data());
        wrvm(1, no, nu, u1.data());
        wrvm(3, no, nu, u3.data());
        // Records count from 1, so orbital e = 0 is record 1.
        for (int e = 0; e < nu; ++e) wrvpp(e + 1, nu, pe.data() + cube * e);
        // Class 1 of the sort: record NO+i holds v(i,a,b,j) at (a,b,j).
        Vec rec(static_cast<size_t>(cube));
        for (int i = 0; i < no; ++i) {
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a) rec[size_t(a + nu * (b + nu * j))] = Vv(i, a, b, j);
            // Only nu * nu * no numbers of the buffer are filled and written. The buffer has nu^3,
            // so a shape with more occupied than virtual orbitals would run past its end; the
            // shapes used in these tests keep no <= nu.
            wccfl(72, o + i + 1, u * u * o, rec.data());
        }
        // The right vector goes to record 2 and the left one to record 3, so a product that
        // ignored its record argument would not find its vector.
        wccfl(81, 2, ou, r1.data());
        wccfl(82, 2, n2, r2.data());
        wccfl(95, 3, ou, l1.data());
        wccfl(96, 3, n2, l2.data());
    }
};

class Sigma : public ::testing::Test {
  protected:
    // The names are turned into paths through the environment, so this must run before the first
    // open. It places the work files in the scratch folder of the test.
    void SetUp() override {
        dir_ = scratch_.path();
        for (const char* n :
             {"CCREST", "CCDIIS", "CCINTS", "CCT1AMP", "CCT2AMP", "CCT3AMP", "CCVM", "CCVE", "EOMHHHH", "EOMPPPP",
              "EOMVEC1", "EOMVEC2", "EOMHC1", "EOMHC2", "EOMVL1", "EOMVL2", "EOMHL1", "EOMHL2"})
            setenv(n, (dir_ + "/job." + n).c_str(), 1);
        ENDPAUSE = 0;
    }
    void TearDown() override {
        // The list covers the units of all the checks, although a single test may open only part
        // of them. The files are deleted, so nothing is carried over to the next test.
        for (int u : {70, 71, 72, 73, 74, 75, 76, 77, 81, 82, 83, 84, 85, 86, 95, 96, 98, 99}) cc_close(u, "DELETE");
    }
    void check(int no, int nu) {
        const Pieces p(no, nu);
        const int64_t o = no, u = nu, ou = o * u;
        cc_open_files(no, nu, 1);
        cc_open(86, u * u * u, "EOMPPPP");
        cc_open(81, ou, "EOMVEC1");
        cc_open(82, ou * ou, "EOMVEC2");
        cc_open(83, ou, "EOMHC1");
        cc_open(84, ou * ou, "EOMHC2");
        cc_open(95, ou, "EOMVL1");
        cc_open(96, ou * ou, "EOMVL2");
        cc_open(98, ou, "EOMHL1");
        cc_open(99, ou * ou, "EOMHL2");
        p.write();
        // Singles first, then doubles, each read from record 2 of units 81 and 82 and written to
        // record 2 of units 83 and 84.
        chc1(2, no, nu, p.eo.data(), p.ev.data());
        chc2(2, no, nu, p.eo.data(), p.ev.data());
        Vec s1(static_cast<size_t>(ou)), s2(static_cast<size_t>(ou * ou));
        rccfl(83, 2, ou, s1.data());
        rccfl(84, 2, ou * ou, s2.data());
        for (int a = 0; a < nu; ++a)
            for (int i = 0; i < no; ++i) ASSERT_NEAR(s1[size_t(i + no * a)], p.sigma1(i, a), 1e-12) << i << a;
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) {
                        ASSERT_NEAR(s2[p.d(i, a, b, j)], p.y(i, a, b, j) + p.y(j, b, a, i), 1e-12) << i << a << b << j;
                        // Exact equality, not a tolerance: the two partners must be the very same
                        // number, as later contractions may read either one.
                        ASSERT_EQ(s2[p.d(i, a, b, j)], s2[p.d(j, b, a, i)]);
                    }
        // The left product of vector 3 through the files, and the same product in memory.
        lhl1(3, no, nu, p.eo.data(), p.ev.data());
        lhl2(3, no, nu, p.eo.data(), p.ev.data());
        rccfl(98, 3, ou, s1.data());
        rccfl(99, 3, ou * ou, s2.data());
        Vec l(p.l1), s(static_cast<size_t>(ou + ou * ou));
        // In memory a vector is one array, the ou singles followed by the ou * ou doubles, hence
        // the offset ou in the comparison of the doubles below.
        l.insert(l.end(), p.l2.begin(), p.l2.end());
        eom_left_sigma(no, nu, p.eo.data(), p.ev.data(), l.data(), s.data());
        for (int a = 0; a < nu; ++a)
            for (int i = 0; i < no; ++i) {
                ASSERT_NEAR(s1[size_t(i + no * a)], p.lsigma1(i, a), 1e-12) << i << a;
                // The file and memory routes must agree to the last bit, while the formulas,
                // summed in another order, agree only to rounding.
                ASSERT_EQ(s[size_t(i + no * a)], s1[size_t(i + no * a)]);
            }
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) {
                        const size_t k = p.d(i, a, b, j);
                        ASSERT_NEAR(s2[k], p.ly(i, a, b, j) + p.ly(j, b, a, i), 1e-12) << i << a << b << j;
                        ASSERT_EQ(s2[k], s2[p.d(j, b, a, i)]);
                        ASSERT_EQ(s[size_t(ou) + k], s2[k]);
                    }
    }
    // Inside a solver's hold the products use the blocks kept in memory (the four-virtual one in
    // pair parts, which needs its pair symmetry Pe(x,y,f) = Pf(y,x,e)): the same sigma as the
    // formulas, and the same again after the file behind the kept blocks changed. With the CCVE
    // groups held in memory and the blocks their last readers, the records are dropped once the
    // blocks are made: the second pass still agrees, and a product outside the hold, which would
    // read them again, stops the run instead of reading words never written.
    void check_held(int no, int nu, bool last_ve_reader = false) {
        // The pool is set up once for the process; a later check finds it ready and must not set
        // it up again.
        if (FMPARM.ready != 99) {
            int64_t words = int64_t(1) << 22;
            setfm(words);
        }
        Pieces p(no, nu);
        const int64_t o = no, u = nu, ou = o * u;
        // Averages each element with its partner, which has x and y as well as e and f exchanged.
        // For f = e a pair is met twice, but the second average is of two equal numbers and
        // changes nothing; where a and b are the same element it keeps its value.
        for (int64_t e = 0; e < u; ++e)
            for (int64_t f = 0; f <= e; ++f)
                for (int64_t y = 0; y < u; ++y)
                    for (int64_t x = 0; x < u; ++x) {
                        double& a = p.pe[size_t(x + u * (y + u * (f + u * e)))];
                        double& b = p.pe[size_t(y + u * (x + u * (e + u * f)))];
                        a = b = 0.5 * (a + b);
                    }
        cc_open_files(no, nu, 1);
        cc_open(86, u * u * u, "EOMPPPP");
        cc_open(81, ou, "EOMVEC1");
        cc_open(82, ou * ou, "EOMVEC2");
        cc_open(83, ou, "EOMHC1");
        cc_open(84, ou * ou, "EOMHC2");
        // Has to come before write(), so that the V groups are held in memory as they are written.
        // Three groups of no records each give 3 * no: V1 begins at record 1 and V3 ends at the
        // last.
        cc_hold_records(77, 1, 3 * o);
        p.write();
        Vec s1(static_cast<size_t>(ou)), s2(static_cast<size_t>(ou * ou)), first(s2);
        // The flag is set before the products run, since they make the blocks and decide then
        // whether the records behind them can be dropped.
        eom_sigma_last_ve_reader(last_ve_reader);
        eom_sigma_hold();
        for (int pass = 0; pass < 2; ++pass) {
            chc1(2, no, nu, p.eo.data(), p.ev.data());
            chc2(2, no, nu, p.eo.data(), p.ev.data());
            rccfl(83, 2, ou, s1.data());
            rccfl(84, 2, ou * ou, s2.data());
            for (int a = 0; a < nu; ++a)
                for (int i = 0; i < no; ++i) ASSERT_NEAR(s1[size_t(i + no * a)], p.sigma1(i, a), 1e-12) << i << a;
            for (int j = 0; j < no; ++j)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a)
                        for (int i = 0; i < no; ++i)
                            ASSERT_NEAR(s2[p.d(i, a, b, j)], p.y(i, a, b, j) + p.y(j, b, a, i), 1e-12) << i << a << b << j;
            if (pass == 0) {
                first = s2;
                // The record of e = 0 on the file no longer holds what the kept parts were made of.
                const Vec zero(static_cast<size_t>(u * u * u), 0.0);
                wccfl(86, 1, u * u * u, zero.data());
                // After the first pass the records are gone only when the blocks were declared
                // their last readers; the unit itself still counts as held in both cases.
                EXPECT_EQ(cc_dropped(77), last_ve_reader);
                EXPECT_TRUE(cc_held(77));
            } else {
                // Equal to the last bit although record 1 of the four-virtual file is now zero, so
                // the second pass cannot have read it.
                EXPECT_EQ(s2, first);
            }
        }
        eom_sigma_release();
        // The flag outlasts the hold and has to be cleared by hand, or the next check would begin
        // with it set.
        eom_sigma_last_ve_reader(false);
        if (last_ve_reader) {
            // The product runs in a child process, so its stop does not end the test. The message
            // goes to standard error, where the pattern is matched.
            EXPECT_EXIT(
                {
                    set_unit_stream(6, stderr);
                    chc2(2, no, nu, p.eo.data(), p.ev.data());
                },
                ::testing::ExitedWithCode(911 & 255), "WAS READ, BUT IT WAS NEVER WRITTEN");
            // Both groups: the first record of V1 and the last of V3.
            Vec rec(static_cast<size_t>(u * u * u));
            for (int64_t k : {int64_t(1), 3 * o})
                EXPECT_EXIT(
                    {
                        set_unit_stream(6, stderr);
                        rccfl(77, k, u * u * u, rec.data());
                    },
                    ::testing::ExitedWithCode(911 & 255), "WAS READ, BUT IT WAS NEVER WRITTEN")
                    << "record " << k;
            return;
        }
        // Without the hold the products read the file again (V1 and V3 from memory still).
        Vec v1(static_cast<size_t>(o * u * u * u));
        rdve(1, no, nu, v1.data());
        EXPECT_EQ(v1, p.v1);
        chc2(2, no, nu, p.eo.data(), p.ev.data());
        rccfl(84, 2, ou * ou, s2.data());
        // Now the zeroed record does take part, so the result must change. This proves that the
        // equality in the second pass came from the kept blocks and not from a record without
        // influence.
        EXPECT_NE(s2, first);
    }
    // Several vectors in one batch, with and without the hold: each product as chc1 and chc2 of
    // that vector alone give it, to the rounding of the wider matrix products (records 2, 4, 5:
    // the pieces' own vector and two others).
    void check_batch(int no, int nu, bool hold) {
        if (FMPARM.ready != 99) {
            int64_t words = int64_t(1) << 22;
            setfm(words);
        }
        Pieces p(no, nu);
        const int64_t o = no, u = nu, ou = o * u;
        for (int64_t e = 0; e < u; ++e)
            for (int64_t f = 0; f <= e; ++f)
                for (int64_t y = 0; y < u; ++y)
                    for (int64_t x = 0; x < u; ++x) {
                        double& a = p.pe[size_t(x + u * (y + u * (f + u * e)))];
                        double& b = p.pe[size_t(y + u * (x + u * (e + u * f)))];
                        a = b = 0.5 * (a + b);
                    }
        cc_open_files(no, nu, 1);
        cc_open(86, u * u * u, "EOMPPPP");
        cc_open(81, ou, "EOMVEC1");
        cc_open(82, ou * ou, "EOMVEC2");
        cc_open(83, ou, "EOMHC1");
        cc_open(84, ou * ou, "EOMHC2");
        p.write();
        // The numbers leave out 3 on purpose, so a batch that counted upwards from its first
        // record would read and write the wrong places.
        const std::vector<int> recs = {2, 4, 5};
        wccfl(81, 4, ou, filled(ou, 2.1).data());
        wccfl(82, 4, ou * ou, p.pair_symmetric(filled(ou * ou, 2.2)).data());
        wccfl(81, 5, ou, filled(ou, 2.3).data());
        // Doubles of one occupied pair only: most of the other pairs' rows are zero.
        Vec r2 = p.pair_symmetric(filled(ou * ou, 2.4));
        for (int64_t j = 0; j < o; ++j)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i)
                        if (i + j > 0) r2[p.d(i, a, b, j)] = 0.0;
        wccfl(82, 5, ou * ou, r2.data());
        if (hold) eom_sigma_hold();
        std::vector<Vec> one1, one2;
        for (int rec : recs) {
            chc1(rec, no, nu, p.eo.data(), p.ev.data());
            chc2(rec, no, nu, p.eo.data(), p.ev.data());
            Vec s1(static_cast<size_t>(ou)), s2(static_cast<size_t>(ou * ou));
            rccfl(83, rec, ou, s1.data());
            rccfl(84, rec, ou * ou, s2.data());
            one1.push_back(s1);
            one2.push_back(s2);
            // The single results are overwritten with 9, so the comparison below can succeed only
            // if the batch really writes these records.
            wccfl(83, rec, ou, Vec(static_cast<size_t>(ou), 9.0).data());
            wccfl(84, rec, ou * ou, Vec(static_cast<size_t>(ou * ou), 9.0).data());
        }
        chc_batch(recs, no, nu, p.eo.data(), p.ev.data());
        // The same vectors from memory, the products into memory.
        std::vector<Vec> xs, ss;
        for (int rec : recs) {
            Vec x(static_cast<size_t>(ou + ou * ou));
            rccfl(81, rec, ou, x.data());
            rccfl(82, rec, ou * ou, x.data() + ou);
            xs.push_back(x);
            // Starting from 7 instead of zero shows that the products overwrite the output and do
            // not add to it.
            ss.emplace_back(x.size(), 7.0);
        }
        std::vector<const double*> xp;
        std::vector<double*> sp;
        for (size_t v = 0; v < recs.size(); ++v) {
            xp.push_back(xs[v].data());
            sp.push_back(ss[v].data());
        }
        eom_sigma_batch(no, nu, p.eo.data(), p.ev.data(), int(recs.size()), xp.data(), sp.data());
        if (hold) eom_sigma_release();
        for (size_t v = 0; v < recs.size(); ++v) {
            SCOPED_TRACE(recs[v]);
            Vec s1(static_cast<size_t>(ou)), s2(static_cast<size_t>(ou * ou));
            rccfl(83, recs[v], ou, s1.data());
            rccfl(84, recs[v], ou * ou, s2.data());
            // In memory, the same products as through the files.
            EXPECT_EQ(Vec(ss[v].begin(), ss[v].begin() + ou), s1);
            EXPECT_EQ(Vec(ss[v].begin() + ou, ss[v].end()), s2);
            // The tolerance is relative for large elements and absolute for small ones: 1e-13 near
            // zero, 2e-13 for an element of size 1.
            for (int64_t k = 0; k < ou; ++k)
                ASSERT_NEAR(s1[size_t(k)], one1[v][size_t(k)], 1e-13 * (1 + std::fabs(one1[v][size_t(k)]))) << k;
            for (int64_t k = 0; k < ou * ou; ++k)
                ASSERT_NEAR(s2[size_t(k)], one2[v][size_t(k)], 1e-13 * (1 + std::fabs(one2[v][size_t(k)]))) << k;
        }
        // The first is the pieces' own vector: the formulas.
        for (int a = 0; a < nu; ++a)
            for (int i = 0; i < no; ++i) ASSERT_NEAR(one1[0][size_t(i + no * a)], p.sigma1(i, a), 1e-12) << i << a;
        // Confirms that the two extra vectors have different products; otherwise a batch that
        // mixed them up would pass unnoticed.
        EXPECT_NE(one2[1], one2[2]);
    }
    // The MINIT=1 guess matrix over a hand-made space: element (k, c) against the product formulas
    // (without the three-body terms) on the unit vector of component c.
    void check_guess(int no, int nu, const EomGuessSpace& sp) {
        Pieces p(no, nu);
        const int64_t o = no, u = nu, ou = o * u;
        cc_open_files(no, nu, 1);
        cc_open(86, u * u * u, "EOMPPPP");
        cc_open(81, ou, "EOMVEC1");
        cc_open(82, ou * ou, "EOMVEC2");
        cc_open(83, ou, "EOMHC1");
        cc_open(84, ou * ou, "EOMHC2");
        p.write();
        const Vec hm = hfill(no, nu, sp, p.eo.data(), p.ev.data());
        const size_t ns1 = sp.singles.size(), n = ns1 + sp.doubles.size();
        ASSERT_EQ(hm.size(), n * n);
        p.threeb = false;
        for (size_t c = 0; c < n; ++c) {
            std::fill(p.r1.begin(), p.r1.end(), 0.0);
            std::fill(p.r2.begin(), p.r2.end(), 0.0);
            if (c < ns1) {
                p.r1[size_t(sp.singles[c][0] + no * sp.singles[c][1])] = 1.0;
            } else {
                const auto& q = sp.doubles[c - ns1];
                // A unit doubles component means both partners are 1. For i = j and a = b the two
                // lines set the same element, which stays 1 and does not become 2.
                p.r2[p.d(q[0], q[2], q[3], q[1])] = 1.0;
                p.r2[p.d(q[1], q[3], q[2], q[0])] = 1.0;
            }
            for (size_t k = 0; k < n; ++k) {
                double want;
                if (k < ns1) {
                    want = p.sigma1(sp.singles[k][0], sp.singles[k][1]);
                } else {
                    const auto& q = sp.doubles[k - ns1];
                    want = p.y(q[0], q[2], q[3], q[1]) + p.y(q[1], q[3], q[2], q[0]);
                }
                // The matrix is stored by columns, singles first: with 5 singles and 6 doubles,
                // row 5 and column 0 is the coupling of the first single into the first double, at
                // position 5.
                ASSERT_NEAR(hm[k + n * c], want, 1e-12) << "row " << k << " column " << c;
            }
        }
        // The three-body terms are what is left out: with them the doubles rows differ.
        if (n == ns1) return;
        // Guards the check above: if the terms through goo and gvv were negligible for these
        // numbers, leaving them out would prove nothing. One row, that of the first double, is
        // compared over the doubles columns, and 1e-6 is far above the 1e-12 allowed before.
        p.threeb = true;
        double diff = 0;
        for (size_t c = ns1; c < n; ++c) {
            std::fill(p.r1.begin(), p.r1.end(), 0.0);
            std::fill(p.r2.begin(), p.r2.end(), 0.0);
            const auto& q = sp.doubles[c - ns1];
            p.r2[p.d(q[0], q[2], q[3], q[1])] = 1.0;
            p.r2[p.d(q[1], q[3], q[2], q[0])] = 1.0;
            const auto& r = sp.doubles[0];
            diff =
                std::max(diff, std::fabs(hm[ns1 + n * c] - p.y(r[0], r[2], r[3], r[1]) - p.y(r[1], r[3], r[2], r[0])));
        }
        EXPECT_GT(diff, 1e-6);
    }
    testing_util::ScratchDir scratch_{"korvid-eomsigma-"};
    std::string dir_;
};

// Different numbers of occupied and virtual orbitals make a swapped dimension or index visible,
// which a square case could hide.
TEST_F(Sigma, EveryTermOfBothParts) { check(2, 3); }

// Singles and doubles of every kind: i < j with both virtual orders, i = j with a < b and a = b.
TEST_F(Sigma, GuessMatrixWithActiveDoubles) {
    EomGuessSpace sp;
    // Takes five of the nine singles, (0,0), (0,2), (1,1), (2,0) and (2,2), so the position in the
    // list differs from the position in the full vector and the mapping is put to the test.
    for (int i = 0; i < 3; ++i)
        for (int a = 0; a < 3; ++a)
            if ((i + a) % 2 == 0) sp.singles.push_back({i, a});
    sp.doubles = {{0, 2, 0, 1}, {0, 2, 1, 0}, {1, 2, 2, 2}, {1, 1, 0, 2}, {2, 2, 1, 1}, {0, 0, 0, 0}};
    check_guess(3, 3, sp);
}

// A space of singles only (no active doubles): the singles block of H-bar.
TEST_F(Sigma, GuessMatrixOfSinglesOnly) {
    EomGuessSpace sp;
    for (int i = 0; i < 2; ++i)
        for (int a = 0; a < 3; ++a) sp.singles.push_back({i, a});
    // Here the space has 2 * 3 = 6 components, and check_guess returns before the part on
    // three-body terms, which needs at least one double.
    check_guess(2, 3, sp);
}
TEST_F(Sigma, ThreeOccupiedThreeVirtual) { check(3, 3); }
TEST_F(Sigma, HeldBlocks) {
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "the blocks the last readers of V1 and V3" : "V1 and V3 kept");
        check_held(2, 4, last);
        check_held(3, 3, last);
    }
}
// With a single occupied orbital every double has i = j, so its partner differs only by the
// exchange of a and b, and H4 is one number.
TEST_F(Sigma, OneOccupiedOrbital) { check(1, 3); }
TEST_F(Sigma, BatchOfVectorsAsEachAlone) {
    for (bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held blocks" : "from the files");
        check_batch(2, 3, hold);
        check_batch(3, 4, hold);
    }
}

// The final normalisation of a right vector with its ground-state weight r0 = (2 F1.r1 + vc.r2)/omega
// and of a left vector against it.
TEST_F(Sigma, RightAndLeftNormalisedTogether) {
    const int no = 2, nu = 3;
    const Pieces p(no, nu);
    const int64_t ou = no * nu;
    cc_open_files(no, nu, 1);
    p.write();
    Vec r(p.r1), l(p.l1), w;
    r.insert(r.end(), p.r2.begin(), p.r2.end());
    l.insert(l.end(), p.l2.begin(), p.l2.end());
    const double omega = 0.37;
    double r0 = 0;
    for (int a = 0; a < nu; ++a)
        for (int i = 0; i < no; ++i) {
            r0 += 2 * p.F1(i, a) * p.R1(i, a);
            for (int b = 0; b < nu; ++b)
                for (int j = 0; j < no; ++j) r0 += (2 * p.Vv(i, a, b, j) - p.Vv(i, b, a, j)) * p.R2(i, a, b, j);
        }
    r0 /= omega;
    // Created after write(), because its two ingredients, F1 and the integrals v, exist only on
    // the files.
    const eomk::GroundRow row(no, nu);
    EXPECT_NEAR(row.r0(r.data(), omega), r0, 1e-13);
    const Vec r_in = r;
    // The norm counts the ground-state weight as well as singles and doubles, so r is scaled until
    // r0^2 plus the metric of r with itself is 1. The weight is linear in r and scales by the same
    // factor c.
    const double c = 1.0 / std::sqrt(r0 * r0 + eom_metric(no, nu, r, r, w));
    const double r0n = eomk::biortf2(row, r, l, omega);
    EXPECT_NEAR(r0n, c * r0, 1e-13);
    EXPECT_NEAR(r0n * r0n + eom_metric(no, nu, r, r, w), 1.0, 1e-13);
    EXPECT_NEAR(eom_metric(no, nu, l, r, w), 1.0, 1e-13);
    for (size_t k = 0; k < r.size(); ++k) ASSERT_NEAR(r[k], c * r_in[k], 1e-14);
    // A left vector with a negative overlap changes sign.
    for (double& e : l) e = -e;
    eomk::biortf2(row, r, l, omega);
    EXPECT_NEAR(eom_metric(no, nu, l, r, w), 1.0, 1e-13);
    EXPECT_EQ(int64_t(r.size()), ou + ou * ou);
}

// The preconditioner leaves out the elements whose denominator vanishes and counts them.
TEST(EomVectors, PreconditionerSkipsZeroDenominators) {
    const Vec diag = {1.0, 2.0, 0.5, 2.0};
    Vec v = {3.0, 5.0, -1.5, 7.0};
    // Each element is divided by 2.0 minus its diagonal: 3 / (2 - 1) = 3 and -1.5 / (2 - 0.5) =
    // -1. The second and fourth would divide by zero, so they are set to zero and the count
    // returned is 2.
    EXPECT_EQ(eomk::precondition(4, 2.0, diag.data(), v.data()), 2);
    EXPECT_EQ(v, (Vec{3.0, 0.0, -1.0, 0.0}));
    Vec x = {1.0};
    EXPECT_EQ(eomk::precondition(1, 0.0, diag.data(), x.data()), 0);
    EXPECT_EQ(x[0], -1.0);
}

TEST(EomRel, DiagnosticOfSinglesAndOfOneDoublesElement) {
    const int no = 2, nu = 2;
    Vec r1 = {0.3, -0.2, 0.1, 0.5}, r2(16, 0.0);
    // Singles count twice their sum of squares, here 2 * 0.39 = 0.78, with the doubles all zero.
    EXPECT_NEAR(aelkk(no, nu, r1.data(), r2.data()), 2 * (0.09 + 0.04 + 0.01 + 0.25), 1e-15);
    std::fill(r1.begin(), r1.end(), 0.0);
    r2[size_t(1 + 2 * (0 + 2 * (0 + 2 * 1)))] = 0.4;  // r2(2,1,1,2), its own partner
    EXPECT_NEAR(aelkk(no, nu, r1.data(), r2.data()), 2 * 0.16, 1e-15);
    // r2(1,2,1,2) = x and its partner r2(2,1,2,1) = x, r2(1,1,2,2) = y and partner: i < j, a > b.
    std::fill(r2.begin(), r2.end(), 0.0);
    const double x = 0.3, yv = -0.1;
    r2[size_t(0 + 2 * (1 + 2 * (0 + 2 * 1)))] = x;
    r2[size_t(1 + 2 * (0 + 2 * (1 + 2 * 0)))] = x;
    r2[size_t(0 + 2 * (0 + 2 * (1 + 2 * 1)))] = yv;
    r2[size_t(1 + 2 * (1 + 2 * (0 + 2 * 0)))] = yv;
    // Both partners must be set, since the array is expected in full. The value is 4 * (0.09 +
    // 0.16 + 0.01) = 1.04, where the middle term is the square of -0.1 - 0.3.
    EXPECT_NEAR(aelkk(no, nu, r1.data(), r2.data()), 4 * (x * x + (yv - x) * (yv - x) + yv * yv), 1e-15);
}

// The metric: singles doubled, doubles 2 x(i,a,b,j) - x(i,b,a,j), so an element with a = b stays.
TEST(EomVectors, SpinAdaptedMetric) {
    const int no = 2, nu = 2;
    Vec v = filled(4 + 16, 2.1), w = v;
    spinka(no, nu, w.data());
    // The four singles come first in the array and the doubles start at offset 4, which is the
    // shift inside the lambda below. The comparison is with the untouched copy v, because spinka
    // works in place.
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(w[size_t(k)], 2 * v[size_t(k)]);
    auto at = [&](const Vec& x, int i, int a, int b, int j) { return x[size_t(4 + i + 2 * (a + 2 * (b + 2 * j)))]; };
    for (int j = 0; j < 2; ++j)
        for (int b = 0; b < 2; ++b)
            for (int a = 0; a < 2; ++a)
                for (int i = 0; i < 2; ++i)
                    EXPECT_DOUBLE_EQ(at(w, i, a, b, j), 2 * at(v, i, a, b, j) - at(v, i, b, a, j)) << i << a << b << j;
}

// Eigenvalues by ascending real part, ties kept in the solver's order, columns of unit length.
TEST(EomVectors, EigenvectorsSortedByRealPart) {
    const double wr[4] = {0.5, -0.1, 0.5, 0.2};
    Vec z = filled(16, 3.3);
    const std::vector<int> idx = afterrg(4, wr, z.data());
    // The returned list gives old positions in the new order: -0.1 was at 1, 0.2 at 3, and the two
    // equal values 0.5 keep their order, 0 before 2.
    EXPECT_EQ(idx, (std::vector<int>{1, 3, 0, 2}));
    for (int k = 0; k < 4; ++k) {
        double s = 0;
        for (int p = 0; p < 4; ++p) s += z[size_t(p + 4 * k)] * z[size_t(p + 4 * k)];
        EXPECT_NEAR(s, 1.0, 1e-14);
    }
}

// The subspace problem of a non-symmetric matrix with eigenvalues 2, 1, 3 on its diagonal:
// ascending order, unit columns, each one an eigenvector.
TEST(EomVectors, SubspaceEigenproblem) {
    // A = [[2, 1, 0], [0, 1, 0], [1, 1, 3]], stored by columns.
    const Vec a0 = {2.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 3.0};
    // The solver gets a copy, so the residual below is formed with the untouched matrix a0. For
    // the eigenvalue 1 the vector is (1, -1, 0) / sqrt(2): the first row gives 2 - 1 = 1, the
    // second -1 and the third 1 - 1 = 0.
    Vec a = a0, z, wr, wi;
    diago(3, a.data(), z, wr, wi);
    ASSERT_EQ(wr.size(), 3u);
    EXPECT_NEAR(wr[0], 1.0, 1e-13);
    EXPECT_NEAR(wr[1], 2.0, 1e-13);
    EXPECT_NEAR(wr[2], 3.0, 1e-13);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(wi[size_t(k)], 0.0);
        double norm = 0;
        for (int i = 0; i < 3; ++i) {
            double az = 0;
            for (int j = 0; j < 3; ++j) az += a0[size_t(i + 3 * j)] * z[size_t(j + 3 * k)];
            EXPECT_NEAR(az, wr[size_t(k)] * z[size_t(i + 3 * k)], 1e-13) << k;
            norm += z[size_t(i + 3 * k)] * z[size_t(i + 3 * k)];
        }
        EXPECT_NEAR(norm, 1.0, 1e-14);
    }
}

// The element in the first row and second column is not a number. No exit follows the call,
// because a return from here already counts as a failure of the death test.
void diago_of_nan() {
    set_unit_stream(6, stderr);
    Vec a = {1.0, 0.5, std::nan(""), 2.0}, z, wr, wi;
    diago(2, a.data(), z, wr, wi);
}

TEST(EomVectorsDeathTest, SubspaceMatrixNotFinite) {
    EXPECT_EXIT(diago_of_nan(), ::testing::ExitedWithCode(911 & 255),
                "THE SUBSPACE MATRIX HOLDS A NON-FINITE ELEMENT \\(ORDER     2\\)");
}

}  // namespace
}  // namespace korvid

// A tiny open-shell model for the tests of the H-bar and left-equation codes: made-up
// spin-orbital integrals with the full eightfold symmetry of real orbitals (zero where the spins do
// not match), a spin-blocked Fock matrix and spin-conserving amplitudes, the H-bar elements as
// spin-orbital sums, and a fixture that writes the work files in their block orders. The sizes
// make every block rectangular in a different way (NOA > NUA, NOA != NOB, NUA != NUB).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/rocc.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"

namespace korvid {
namespace {

// Builds a ten-spin-orbital model system and computes reference values from it by plain loops over
// spin orbitals. A Model fills its integrals, Fock matrix and amplitudes once, in its constructor;
// TwoBody and Hbar derive the dressed elements from it, while Lambda supplies separate left
// amplitudes. OpenShellFiles opens the work units before a test, writes a Model out as spin blocks
// on request and deletes the units afterwards, so blocked results can be held against the
// spin-orbital sums. All of it shares one numbering of spin orbitals and stores the first index
// fastest.
constexpr int NOA = 3, NUA = 2, NOB = 2, NUB = 3;
constexpr int NSO = NOA + NUA + NOB + NUB;

// Spin orbitals: alpha occupied, alpha virtual, beta occupied, beta virtual.
int oa(int k) { return k; }
// The four maps lay the classes end to end: alpha occupied 0-2, alpha virtual 3-4, beta occupied
// 5-6, beta virtual 7-9. spin and occ test these same boundaries, so a change of order must be
// made in all of them.
int va(int k) { return NOA + k; }
int ob(int k) { return NOA + NUA + k; }
int vb(int k) { return NOA + NUA + NOB + k; }
int spin(int p) { return p < NOA + NUA ? 0 : 1; }
bool occ(int p) { return p < NOA || (p >= NOA + NUA && p < NOA + NUA + NOB); }

struct Model {
    // The constructor sizes t1 from f and t2 from g, which works because members are initialised
    // in the order declared here; g and f must stay ahead.
    std::vector<double> g, f, t1, t2;  // (pq|rs), f_pq, t_i^a as (i,a), t_ij^ab as (i,j,a,b)
    explicit Model(double amp, double gscale = 1.0)
        : g(size_t(NSO) * NSO * NSO * NSO), f(size_t(NSO) * NSO), t1(f.size()), t2(g.size()) {
        for (int p = 0; p < NSO; ++p)
            for (int q = 0; q <= p; ++q)
                for (int r = 0; r < NSO; ++r)
                    for (int s = 0; s <= r; ++s) {
                        // Numbers a pair with p >= q in a triangle: p=3, q=1 gives 7, and r=2, s=0
                        // gives 3. Pairs with rs > pq are skipped because the two assignments
                        // below already store each value under the exchanged pairs, and a second
                        // visit would overwrite it with a different number.
                        const int pq = p * (p + 1) / 2 + q, rs = r * (r + 1) / 2 + s;
                        if (rs > pq) continue;
                        const double v = gscale * (std::sin(0.7 * pq + 1.3 * rs + 0.2) * 0.4 + 0.003 * (pq - rs));
                        for (auto [a, b] : {std::pair{p, q}, std::pair{q, p}})
                            for (auto [c, d] : {std::pair{r, s}, std::pair{s, r}}) {
                                // The value is stored whatever the spins are; phys returns zero
                                // for mismatched spins, so reads that need the spin selection go
                                // through it.
                                G(a, b, c, d) = v;
                                G(c, d, a, b) = v;
                            }
                    }
        for (int p = 0; p < NSO; ++p)
            for (int q = 0; q <= p; ++q) {
                const double v =
                    spin(p) == spin(q) ? (p == q ? -1.0 + 0.3 * p : 0.05 * std::cos(1.1 * p + 0.37 * q)) : 0.0;
                f[size_t(p + NSO * q)] = f[size_t(q + NSO * p)] = v;
            }
        // Elements outside the spin-conserving occupied-virtual set keep the zero from the
        // vector's construction. The sums further down rely on it: they run over all NSO orbitals
        // without asking for the class.
        for (int i = 0; i < NSO; ++i)
            for (int a = 0; a < NSO; ++a)
                if (occ(i) && !occ(a) && spin(i) == spin(a)) T1(i, a) = amp * std::sin(0.9 * i + 1.7 * a + 0.1);
        // t_ij^ab = x_ijab - x_jiab - x_ijba + x_jiba over the spin-conserving quadruples.
        for (int i = 0; i < NSO; ++i)
            for (int j = 0; j < NSO; ++j)
                for (int a = 0; a < NSO; ++a)
                    for (int b = 0; b < NSO; ++b) {
                        if (!occ(i) || !occ(j) || occ(a) || occ(b)) continue;
                        auto x = [&](int p, int q, int r, int s) {
                            if (spin(p) != spin(r) || spin(q) != spin(s)) return 0.0;
                            return amp * std::cos(0.31 * p + 0.83 * q + 1.19 * r + 0.57 * s);
                        };
                        // Exchanging i and j, or a and b, flips the sign, and i = j or a = b gives
                        // zero. For i, a alpha and j, b beta only x(i,j,a,b) and x(j,i,b,a) pass
                        // the spin test, so the mixed block is their sum.
                        T2(i, j, a, b) = x(i, j, a, b) - x(j, i, a, b) - x(i, j, b, a) + x(j, i, b, a);
                    }
    }
    double& G(int p, int q, int r, int s) { return g[size_t(p + NSO * (q + NSO * (r + NSO * s)))]; }
    double& T1(int i, int a) { return t1[size_t(i + NSO * a)]; }
    double& T2(int i, int j, int a, int b) { return t2[size_t(i + NSO * (j + NSO * (a + NSO * b)))]; }
    double F(int p, int q) const { return f[size_t(p + NSO * q)]; }
    double t(int i, int a) const { return t1[size_t(i + NSO * a)]; }
    double tt(int i, int j, int a, int b) const { return t2[size_t(i + NSO * (j + NSO * (a + NSO * b)))]; }
    // tau_ij^ab = t_ij^ab + t_i^a t_j^b - t_j^a t_i^b
    double tau(int i, int j, int a, int b) const { return tt(i, j, a, b) + t(i, a) * t(j, b) - t(j, a) * t(i, b); }
    double phys(int p, int q, int r, int s) const {  // <pq|rs>
        if (spin(p) != spin(r) || spin(q) != spin(s)) return 0.0;
        // g holds (pq|rs), so <pq|rs> is read as (pr|qs), with q and r exchanged in the index.
        return g[size_t(p + NSO * (r + NSO * (q + NSO * s)))];
    }
    double anti(int p, int q, int r, int s) const { return phys(p, q, r, s) - phys(p, q, s, r); }

    // The one-body elements over spin orbitals.
    double hme(int m, int e) const {
        double v = F(m, e);
        for (int n = 0; n < NSO; ++n)
            for (int f2 = 0; f2 < NSO; ++f2) v += t(n, f2) * anti(m, n, e, f2);
        return v;
    }
    double hmi(int m, int i) const {
        double v = F(m, i);
        for (int e = 0; e < NSO; ++e) {
            v += t(i, e) * F(m, e);
            for (int n = 0; n < NSO; ++n) {
                v += t(n, e) * anti(m, n, i, e);
                // The doubles carry 0.5 because exchanging e and f2 flips the sign of both tt and
                // anti, so each pair is met twice. The singles product has no such symmetry and is
                // taken in full.
                for (int f2 = 0; f2 < NSO; ++f2) v += (0.5 * tt(i, n, e, f2) + t(i, e) * t(n, f2)) * anti(m, n, e, f2);
            }
        }
        return v;
    }
    double hae(int a, int e) const {
        double v = F(e, a);
        for (int m = 0; m < NSO; ++m) {
            v -= F(m, e) * t(m, a);
            for (int f2 = 0; f2 < NSO; ++f2) {
                v += t(m, f2) * anti(a, m, e, f2);
                for (int n = 0; n < NSO; ++n) v -= (0.5 * tt(m, n, a, f2) + t(m, a) * t(n, f2)) * anti(m, n, e, f2);
            }
        }
        return v;
    }
};

// The two-body elements over spin orbitals, h_pq^rs with lower pair (p,q), upper pair (r,s).
struct TwoBody {
    // Held by reference, so the Model must outlive this object. Because the name m is taken, the
    // occupied index is called mm in the methods.
    const Model& m;
    double mnie(int mm, int n, int i, int e) const {
        double v = m.anti(mm, n, i, e);
        for (int f = 0; f < NSO; ++f) v += m.t(i, f) * m.anti(mm, n, f, e);
        return v;
    }
    // Antisymmetric in i, j: the singles terms are subtracted with i and j exchanged. tau joins
    // doubles and products of singles; 0.5 offsets meeting both e, f and f, e.
    double mnij(int mm, int n, int i, int j) const {
        double v = m.anti(mm, n, i, j);
        for (int e = 0; e < NSO; ++e) {
            v += m.t(j, e) * m.anti(mm, n, i, e) - m.t(i, e) * m.anti(mm, n, j, e);
            for (int f = 0; f < NSO; ++f) {
                v += 0.5 * m.tau(i, j, e, f) * m.anti(mm, n, e, f);
            }
        }
        return v;
    }
    double maie(int mm, int a, int i, int e) const {
        double v = m.anti(mm, a, i, e);
        for (int f = 0; f < NSO; ++f) v += m.t(i, f) * m.anti(mm, a, f, e);
        for (int n = 0; n < NSO; ++n) {
            // Uses mnie rather than the bare integral, so the product t(n,a) t(i,f) is already
            // included; a separate term for it would count it twice.
            v -= m.t(n, a) * mnie(mm, n, i, e);
            for (int f = 0; f < NSO; ++f) v -= m.tt(i, n, a, f) * m.anti(mm, n, e, f);
        }
        return v;
    }
    // h_me^ij, with h_m^f the one-body element.
    double meij(int mm, int e, int i, int j) const {
        double v = m.anti(mm, e, i, j);
        for (int f = 0; f < NSO; ++f) {
            v += m.t(j, f) * m.anti(mm, e, i, f) - m.t(i, f) * m.anti(mm, e, j, f);
            v += m.hme(mm, f) * m.tt(i, j, f, e);
            for (int g = 0; g < NSO; ++g) {
                v += 0.5 * m.tau(i, j, f, g) * m.anti(mm, e, f, g);
            }
        }
        for (int n = 0; n < NSO; ++n) {
            // mnij brings its own singles and doubles, which supplies the terms with t(n,e) times
            // tau. The last sum is antisymmetrised in i, j by hand, with mnie carrying the singles
            // on the upper index.
            v -= m.t(n, e) * mnij(mm, n, i, j);
            for (int f = 0; f < NSO; ++f)
                v -= mnie(mm, n, i, f) * m.tt(j, n, f, e) - mnie(mm, n, j, f) * m.tt(i, n, f, e);
        }
        return v;
    }
    double abef(int a, int b, int e, int f) const {
        double v = m.anti(a, b, e, f);
        for (int mm = 0; mm < NSO; ++mm) {
            v -= m.t(mm, b) * m.anti(a, mm, e, f) - m.t(mm, a) * m.anti(b, mm, e, f);
            for (int n = 0; n < NSO; ++n) {
                v += 0.5 * m.tau(mm, n, a, b) * m.anti(mm, n, e, f);
            }
        }
        return v;
    }
    double abei(int a, int b, int e, int i) const {
        double v = m.anti(a, b, e, i);
        for (int f = 0; f < NSO; ++f) v += m.t(i, f) * m.anti(a, b, e, f);
        for (int mm = 0; mm < NSO; ++mm) {
            // The two singles terms are built differently. The one in b uses maie, which already
            // holds t(n,a), so the product of both singles enters once; the one in a uses the bare
            // integral, and its t(i,f) part is added in the f loop below.
            v += -maie(mm, a, i, e) * m.t(mm, b) - m.hme(mm, e) * m.tt(mm, i, a, b) + m.t(mm, a) * m.anti(mm, b, i, e);
            for (int n = 0; n < NSO; ++n) v += 0.5 * m.tt(mm, n, a, b) * mnie(n, mm, i, e);
            for (int f = 0; f < NSO; ++f)
                v += m.tt(mm, i, f, b) * amef(a, mm, e, f) +
                     (m.tt(mm, i, a, f) + m.t(i, f) * m.t(mm, a)) * m.anti(e, f, b, mm);
        }
        return v;
    }
    // Has the virtual index first, unlike maie and meij; Hbar turns the lower pair round and
    // changes the sign when it uses this.
    double amef(int a, int mm, int e, int f) const {
        double v = m.anti(a, mm, e, f);
        for (int n = 0; n < NSO; ++n) v -= m.t(n, a) * m.anti(n, mm, e, f);
        return v;
    }
};

using Map = int (*)(int);
// One orbital class: its extent and the map from a position in the class to the spin orbital. A
// class of extent 1 serves as a dummy index for shorter arrays.
struct Cls {
    int n;
    Map so;
};
const Cls kO{NOA, oa}, kV{NUA, va}, kOb{NOB, ob}, kVb{NUB, vb};

// A block over four classes, first index fastest, from a function of the spin orbitals.
std::vector<double> block(const Cls (&c)[4], const std::function<double(int, int, int, int)>& fn) {
    // With {kV, kO, kV, kO} the block has 2*3*2*3 = 36 words; positions (1,2,0,0) land at k = 5
    // and call fn(4,2,3,0).
    std::vector<double> out(size_t(c[0].n) * c[1].n * c[2].n * c[3].n);
    size_t k = 0;
    for (int s = 0; s < c[3].n; ++s)
        for (int r = 0; r < c[2].n; ++r)
            for (int q = 0; q < c[1].n; ++q)
                for (int p = 0; p < c[0].n; ++p) out[k++] = fn(c[0].so(p), c[1].so(q), c[2].so(r), c[3].so(s));
    return out;
}

template <class Base>
class OpenShellFiles : public Base {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        ENDPAUSE = 0;
        mkblock(NOA, NUA, NOB, NUB);
        // File HBARTk goes to unit 60 + k, from 61 to 86. The environment variable gives the path
        // in the scratch directory and is set before the open, which receives only the name.
        for (int k = 1; k <= 26; ++k) {
            const std::string name = "HBART" + std::to_string(k);
            setenv(name.c_str(), (dir_ + "/job." + name).c_str(), 1);
            CCOPIO.u[size_t(k)] = 60 + k;
            cc_open(60 + k, NNMAX.s[4], name.c_str());
        }
    }
    void TearDown() override {
        for (int k = 1; k <= 26; ++k) cc_close(60 + k, "DELETE");
    }
    void ints(int unit, const Cls (&c)[4], const std::function<double(int, int, int, int)>& fn) {
        const std::vector<double> b = block(c, fn);
        // The last two classes number the records and the first two fill one: {kV, kVb, kO, kVb}
        // makes 9 records of 6 words.
        wrint(1, int64_t(c[2].n) * c[3].n, int64_t(c[0].n) * c[1].n, b.data(), unit);
    }
    // The amplitudes, Fock blocks and integral files of the model, in their block orders.
    void write_inputs(const Model& m) {
        auto A = [&](int p, int q, int r, int s) { return m.anti(p, q, r, s); };
        // File orders: VHPR (a,i,b,j) = <ab||ij>, VE (a,b,c,i) = <ab||ci>, VM (j,k,i,a) = <jk||ia>.
        auto hpr = [&](int a, int i, int b, int j) { return A(a, b, i, j); };
        ints(CCOPIO.vhpraa(), {kV, kO, kV, kO}, hpr);
        ints(CCOPIO.vhprbb(), {kVb, kOb, kVb, kOb}, hpr);
        ints(CCOPIO.vhprab(), {kV, kO, kVb, kOb}, hpr);
        ints(CCOPIO.veaa(), {kV, kV, kV, kO}, A);
        ints(CCOPIO.vebb(), {kVb, kVb, kVb, kOb}, A);
        ints(CCOPIO.veab(), {kV, kVb, kO, kVb}, A);
        ints(CCOPIO.veba(), {kV, kVb, kV, kOb}, A);
        ints(CCOPIO.vmaa(), {kO, kO, kO, kV}, A);
        ints(CCOPIO.vmbb(), {kOb, kOb, kOb, kVb}, A);
        ints(CCOPIO.vmab(), {kO, kOb, kV, kOb}, A);
        ints(CCOPIO.vmba(), {kO, kOb, kO, kVb}, A);
        auto two = [&](Cls a, Cls b, const std::function<double(int, int)>& fn) {
            return block({a, b, Cls{1, oa}, Cls{1, oa}}, [&](int p, int q, int, int) { return fn(p, q); });
        };
        auto F = [&](int p, int q) { return m.F(p, q); };
        const int fk = CCOPIO.fockmtx();
        rec(fk, 5, two(kV, kO, F));
        rec(fk, 6, two(kVb, kOb, F));
        rec(fk, 7, two(kO, kO, F));
        rec(fk, 8, two(kOb, kOb, F));
        rec(fk, 9, two(kV, kV, F));
        rec(fk, 10, two(kVb, kVb, F));
        const int am = CCOPIO.amprocc();
        auto T1 = [&](int i, int a) { return m.t(i, a); };
        auto T2 = [&](int i, int a, int b, int j) { return m.tt(i, j, a, b); };
        rec(am, 1, two(kO, kV, T1));
        rec(am, 2, two(kOb, kVb, T1));
        rec(am, 3, block({kO, kV, kV, kO}, T2));
        rec(am, 4, block({kOb, kVb, kVb, kOb}, T2));
        rec(am, 5, block({kO, kV, kVb, kOb}, T2));
        auto hpl = [&](int a, int i, int b, int j) { return m.anti(a, j, b, i); };
        ints(CCOPIO.vhhaa(), {kO, kO, kO, kO}, A);
        ints(CCOPIO.vhhbb(), {kOb, kOb, kOb, kOb}, A);
        ints(CCOPIO.vhhab(), {kO, kOb, kO, kOb}, A);
        ints(CCOPIO.vhplaa(), {kV, kO, kV, kO}, hpl);
        ints(CCOPIO.vhplbb(), {kVb, kOb, kVb, kOb}, hpl);
        ints(CCOPIO.vhplab(), {kV, kOb, kV, kOb}, hpl);
        ints(CCOPIO.vhplba(), {kVb, kO, kVb, kO}, hpl);
        // VPPPP: one record (a,b,c) = <ab||cd> for each d, alpha-alpha, beta-beta, then (a,B,c) for D.
        const std::vector<double> vaa = block({kV, kV, kV, kV}, A), vbb = block({kVb, kVb, kVb, kVb}, A),
                                  vab = block({kV, kVb, kV, kVb}, A);
        wrint(1, NUA, int64_t(NUA) * NUA * NUA, vaa.data(), CCOPIO.vpppp());
        // With NUA = 2 and NUB = 3, records 1-2 hold alpha-alpha (8 words each), 3-5 beta-beta (27
        // words) and 6-8 the mixed block (12 words). The record length changes within the unit.
        wrint(NUA + 1, NUB, int64_t(NUB) * NUB * NUB, vbb.data(), CCOPIO.vpppp());
        wrint(NUA + NUB + 1, NUB, int64_t(NUA) * NUB * NUA, vab.data(), CCOPIO.vpppp());
    }
    void rec(int unit, int r, const std::vector<double>& v) { wrrle(unit, r, int64_t(v.size()), v.data()); }
    testing_util::ScratchDir scratch_{"korvid-rocch-"};
    std::string dir_;
};

// Left amplitudes over spin orbitals: l_i^a and l_ij^ab, antisymmetric, spin-conserving.
struct Lambda {
    std::vector<double> l1, l2;
    explicit Lambda(double amp) : l1(size_t(NSO) * NSO), l2(size_t(NSO) * NSO * NSO * NSO) {
        for (int i = 0; i < NSO; ++i)
            for (int a = 0; a < NSO; ++a)
                if (occ(i) && !occ(a) && spin(i) == spin(a))
                    l1[size_t(i + NSO * a)] = amp * std::cos(1.3 * i - 0.7 * a);
        for (int i = 0; i < NSO; ++i)
            for (int j = 0; j < NSO; ++j)
                for (int a = 0; a < NSO; ++a)
                    for (int b = 0; b < NSO; ++b) {
                        if (!occ(i) || !occ(j) || occ(a) || occ(b)) continue;
                        auto x = [&](int p, int q, int r, int s) {
                            if (spin(p) != spin(r) || spin(q) != spin(s)) return 0.0;
                            return amp * std::sin(0.43 * p + 0.29 * q + 0.91 * r + 1.37 * s + 0.4);
                        };
                        L2(i, j, a, b) = x(i, j, a, b) - x(j, i, a, b) - x(i, j, b, a) + x(j, i, b, a);
                    }
    }
    double& L2(int i, int j, int a, int b) { return l2[size_t(i + NSO * (j + NSO * (a + NSO * b)))]; }
    double s(int i, int a) const { return l1[size_t(i + NSO * a)]; }
    double d(int i, int j, int a, int b) const { return l2[size_t(i + NSO * (j + NSO * (a + NSO * b)))]; }
};

// The H-bar elements of the model over spin orbitals: h_p^q as H1(p,q), h_pq^rs (lower pair
// (p,q), upper pair (r,s)) as H2(p,q,r,s), tabulated from the stored orientations.
struct Hbar {
    std::vector<double> h1, h2;
    explicit Hbar(const Model& m) : h1(size_t(NSO) * NSO), h2(size_t(NSO) * NSO * NSO * NSO) {
        const TwoBody t{m};
        for (int p = 0; p < NSO; ++p)
            for (int q = 0; q < NSO; ++q) {
                // Elements with p virtual and q occupied are not defined here and stay NaN, which
                // spoils any sum that reads them by mistake. The two-body table does the same for
                // a virtual lower pair with an occupied upper pair.
                double v = std::nan("");
                if (occ(p) && !occ(q)) v = m.hme(p, q);
                if (occ(p) && occ(q)) v = m.hmi(p, q);
                if (!occ(p) && !occ(q)) v = m.hae(p, q);
                h1[size_t(p + NSO * q)] = v;
            }
        // h_pq^rs from the stored orientations: an (occupied, virtual) pair is put first.
        for (int p0 = 0; p0 < NSO; ++p0)
            for (int q0 = 0; q0 < NSO; ++q0)
                for (int r0 = 0; r0 < NSO; ++r0)
                    for (int s0 = 0; s0 < NSO; ++s0) {
                        int p = p0, q = q0, r = r0, s = s0;
                        double sign = 1;
                        // Each exchange within a pair costs a sign. For p0=3, q0=0, r0=0, s0=3
                        // only the lower pair is turned, so the entry is -maie(0,3,0,3).
                        if (!occ(p) && occ(q)) std::swap(p, q), sign = -sign;
                        if (!occ(r) && occ(s)) std::swap(r, s), sign = -sign;
                        const int lo = int(!occ(p)) + int(!occ(q)), up = int(!occ(r)) + int(!occ(s));
                        double v = std::nan("");
                        if (lo == 0 && up == 0) v = t.mnij(p, q, r, s);
                        if (lo == 0 && up == 1) v = t.mnie(p, q, r, s);
                        if (lo == 1 && up == 0) v = t.meij(p, q, r, s);
                        if (lo == 1 && up == 1) v = t.maie(p, q, r, s);
                        // amef wants the virtual first and abei wants (e,i) as upper pair, the
                        // reverse of the order set above; hence the exchanged arguments and the
                        // minus signs.
                        if (lo == 1 && up == 2) v = -t.amef(q, p, r, s);
                        if (lo == 2 && up == 1) v = -t.abei(p, q, s, r);
                        if (lo == 2 && up == 2) v = t.abef(p, q, r, s);
                        if (lo == 0 && up == 2) v = m.anti(p, q, r, s);
                        h2[size_t(p0 + NSO * (q0 + NSO * (r0 + NSO * s0)))] = sign * v;
                    }
    }
    double H1(int p, int q) const { return h1[size_t(p + NSO * q)]; }
    double H2(int p, int q, int r, int s) const { return h2[size_t(p + NSO * (q + NSO * (r + NSO * s)))]; }
};

}  // namespace
}  // namespace korvid

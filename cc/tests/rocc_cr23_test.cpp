// The open-shell CR-CC(2,3) corrections (the in-memory, disk and low-memory codes) on the tiny model
// of roccmodel.h against the same sums written over spin orbitals: for every canonical occupied
// and virtual triple the left block L and the moment block M (one half of the fully
// antisymmetrised sum of their terms), and L M divided by the four denominators, whose diagonal
// pieces are spin-orbital H-bar elements and amplitude-integral sums. Also the antisymmetrisers,
// the results printer and the stop at a zero denominator.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "cc/ccrec.h"
#include "cc/tests/roccmodel.h"
#include "core/format.h"

namespace korvid {
namespace {

// A process exit status keeps only the low eight bits, so a stop with status 911 is seen by the
// parent as 911 - 3 * 256 = 143.
constexpr int kAbnormal = 911 & 0xFF;

// Holds the model and the left amplitudes by reference, so both must outlive it, and builds its
// own H-bar from the same model. Nothing here goes through the record files or the memory pools,
// which keeps the sums independent of the codes under test.
struct Reference {
    const Model& m;
    const Lambda& l;
    const Hbar h;
    std::vector<int> occs, virts;
    Reference(const Model& mm, const Lambda& ll) : m(mm), l(ll), h(mm) {
        // Both lists come out in ascending order, so the position loops in sums yield triples with
        // i < j < k and a < b < c.
        for (int p = 0; p < NSO; ++p) (occ(p) ? occs : virts).push_back(p);
    }
    // The two-body element with the one-body H-bar folded in through the doubles. Only the virtual
    // contractions of mraw use it; the occupied ones take the bare H2 element.
    double w(int b, int c, int e, int k) const {
        double v = h.H2(b, c, e, k);
        for (int x : occs) v += h.H1(x, e) * m.tt(x, k, b, c);
        return v;
    }
    // Left terms before the virtual antisymmetrisation. Each group appears three times, as written
    // and with k exchanged for j and for i with a minus sign, so the occupied permutations are
    // done here and the virtual ones are left to anti3.
    double lraw(int i, int j, int k, int a, int b, int c) const {
        double v = m.anti(a, b, i, j) * l.s(k, c) - m.anti(a, b, i, k) * l.s(j, c) - m.anti(a, b, k, j) * l.s(i, c);
        v += l.d(j, i, b, a) * h.H1(k, c) - l.d(k, i, b, a) * h.H1(j, c) - l.d(j, k, b, a) * h.H1(i, c);
        // The three signs are those of one term and its two exchanges; the last product has i and
        // j swapped inside H2, which absorbs the minus sign of that exchange.
        for (int x : occs)
            v += -l.d(x, i, b, a) * h.H2(j, k, x, c) + l.d(x, j, b, a) * h.H2(i, k, x, c) +
                 l.d(x, k, b, a) * h.H2(j, i, x, c);
        for (int e : virts)
            v += l.d(j, i, e, a) * h.H2(e, k, b, c) - l.d(k, i, e, a) * h.H2(e, j, b, c) -
                 l.d(j, k, e, a) * h.H2(e, i, b, c);
        return v;
    }
    // Moment terms, laid out as in lraw: one contraction over occupied and one over virtual
    // orbitals, each with its two exchanges of k. Both are products of doubles and H-bar elements,
    // so zero doubles give a zero moment.
    double mraw(int i, int j, int k, int a, int b, int c) const {
        double v = 0;
        for (int x : occs)
            v += -m.tt(x, i, b, a) * h.H2(x, c, j, k) + m.tt(x, j, b, a) * h.H2(x, c, i, k) +
                 m.tt(x, k, b, a) * h.H2(x, c, j, i);
        for (int e : virts)
            v += m.tt(j, i, e, a) * w(b, c, e, k) - m.tt(k, i, e, a) * w(b, c, e, j) - m.tt(j, k, e, a) * w(b, c, e, i);
        return v;
    }
    // One half of the antisymmetrised sum over the virtual triple.
    template <class F>
    double anti3(const F& f, int i, int j, int k, int a, int b, int c) const {
        // Single swaps enter with minus and the two cyclic orders with plus. A term already
        // antisymmetric in two of the three virtuals is met twice among the six orders, and the
        // factor one half removes that double count.
        return 0.5 * (f(i, j, k, a, b, c) - f(i, j, k, c, b, a) - f(i, j, k, b, a, c) - f(i, j, k, a, c, b) +
                      f(i, j, k, b, c, a) + f(i, j, k, c, a, b));
    }
    // Takes one occupied index q and two virtuals p and r, and sums over the second occupied
    // index.
    double r3(int q, int p, int r) const {
        double v = 0;
        for (int x : occs) v -= m.tt(q, x, p, r) * m.anti(p, r, q, x);
        return v;
    }
    // The counterpart of r3: one virtual index p and two occupied ones q and s, summed over the
    // second virtual index.
    double s3(int p, int q, int s) const {
        double v = 0;
        for (int b : virts) v += m.tt(q, s, p, b) * m.anti(p, b, q, s);
        return v;
    }
    std::array<double, 4> sums(const std::vector<double>& e) const {
        std::array<double, 4> out{};
        auto lr = [&](int i, int j, int k, int a, int b, int c) { return lraw(i, j, k, a, b, c); };
        auto mr = [&](int i, int j, int k, int a, int b, int c) { return mraw(i, j, k, a, b, c); };
        const int no = int(occs.size()), nu = int(virts.size());
        for (int x = 0; x < no; ++x)
            for (int y = x + 1; y < no; ++y)
                for (int z = y + 1; z < no; ++z)
                    for (int p = 0; p < nu; ++p)
                        for (int q = p + 1; q < nu; ++q)
                            for (int r = q + 1; r < nu; ++r) {
                                const int o[3] = {occs[size_t(x)], occs[size_t(y)], occs[size_t(z)]};
                                const int v[3] = {virts[size_t(p)], virts[size_t(q)], virts[size_t(r)]};
                                // Only triples that conserve total spin are kept; the canonical
                                // loops run over both spins together, so this one pass covers
                                // every spin case.
                                if (spin(o[0]) + spin(o[1]) + spin(o[2]) != spin(v[0]) + spin(v[1]) + spin(v[2]))
                                    continue;
                                const double L = anti3(lr, o[0], o[1], o[2], v[0], v[1], v[2]);
                                const double M = anti3(mr, o[0], o[1], o[2], v[0], v[1], v[2]);
                                // Both are occupied minus virtual: da from the orbital energies,
                                // db from the one-body H-bar diagonal.
                                double da = 0, db = 0;
                                for (int t = 0; t < 3; ++t) {
                                    da += e[size_t(o[t])] - e[size_t(v[t])];
                                    db += h.H1(o[t], o[t]) - h.H1(v[t], v[t]);
                                }
                                // The third denominator starts from db and adds pair terms: three
                                // occupied pairs and three virtual pairs are subtracted, and the
                                // nine occupied-virtual pairs are added.
                                double dc = db, dd = 0;
                                for (int s = 0; s < 3; ++s)
                                    for (int t = s + 1; t < 3; ++t)
                                        dc -= h.H2(o[s], o[t], o[s], o[t]) + h.H2(v[s], v[t], v[s], v[t]);
                                for (int s = 0; s < 3; ++s)
                                    for (int t = 0; t < 3; ++t) dc += h.H2(o[t], v[s], o[t], v[s]);
                                dd = dc;
                                // The fourth denominator extends the third by nine r3 terms, one
                                // occupied with each virtual pair, and nine s3 terms, one virtual
                                // with each occupied pair.
                                for (int s = 0; s < 3; ++s)
                                    for (int t = 0; t < 3; ++t)
                                        for (int u = t + 1; u < 3; ++u)
                                            dd += -r3(o[s], v[t], v[u]) + s3(v[s], o[t], o[u]);
                                const double dn[4] = {da, db, dc, dd};
                                // All four corrections share the numerator L * M and differ only
                                // in the denominator.
                                for (int t = 0; t < 4; ++t) out[size_t(t)] += L * M / dn[t];
                            }
        return out;
    }
};

template <class Base>
class Cr23Files : public OpenShellFiles<Base> {
  protected:
    // The H-bar records of the model and its left amplitudes in records 6 to 10 of AMPROCC.
    void prepare(const Model& m, const Lambda& l) {
        this->write_inputs(m);
        // The pools start as NaN, so a word that is used before it is set spoils the results and
        // fails the comparisons instead of passing as a lucky zero.
        std::vector<double> p1(size_t(onehbar_words()), std::nan(""));
        onehbar(NOA, NUA, NOB, NUB, onehbar_layout(p1.data()));
        std::vector<double> p2(size_t(twohbar_words()), std::nan(""));
        twohbar(NOA, NUA, NOB, NUB, twohbar_layout(p2.data()));
        auto L1 = [&](int i, int a, int, int) { return l.s(i, a); };
        // The blocks store doubles in the order i, a, b, j, while l.d takes both occupied indices
        // first.
        auto L2 = [&](int i, int a, int b, int j) { return l.d(i, j, a, b); };
        // A class of length one pads the singles to the four indices that block expects; L1
        // ignores the last two, so the orbital it maps to does not matter.
        const Cls one{1, oa};
        const int am = CCOPIO.amprocc();
        this->rec(am, 6, block({kO, kV, one, one}, L1));
        this->rec(am, 7, block({kOb, kVb, one, one}, L1));
        this->rec(am, 8, block({kO, kV, kV, kO}, L2));
        this->rec(am, 9, block({kOb, kVb, kVb, kOb}, L2));
        this->rec(am, 10, block({kO, kV, kVb, kOb}, L2));
        // The reference and the codes get their orbital energies from this same Fock diagonal. The
        // four class arrays are filled by appending, so prepare must run once per fixture object;
        // googletest makes a new one for each test.
        e.assign(NSO, 0.0);
        for (int p = 0; p < NSO; ++p) e[size_t(p)] = m.F(p, p);
        for (int k = 0; k < NOA; ++k) eoa.push_back(e[size_t(oa(k))]);
        for (int k = 0; k < NUA; ++k) eva.push_back(e[size_t(va(k))]);
        for (int k = 0; k < NOB; ++k) eob.push_back(e[size_t(ob(k))]);
        for (int k = 0; k < NUB; ++k) evb.push_back(e[size_t(vb(k))]);
    }
    // Code 1 (in memory), 2 (left blocks on disk) or 3 (low memory), each in a pool of its need.
    Cr23Sums run(int code = 1) {
        // The pool gets exactly the word count reported for the chosen code, and the layout call
        // must be given the same code number.
        const int64_t need = code == 1 ? lamb23_words() : code == 2 ? mom23_words() : lamb23_io_words();
        std::vector<double> pool(size_t(need), std::nan(""));
        return lamb23_sums(NOA, NUA, NOB, NUB, lamb23_layout(pool.data(), code), eoa.data(), eva.data(), eob.data(),
                           evb.data());
    }
    std::vector<double> e, eoa, eva, eob, evb;
};

struct Amps {
    double t, l;
};
class OpenShellCr23 : public Cr23Files<::testing::TestWithParam<Amps>> {};

TEST_P(OpenShellCr23, CorrectionsEqualSpinOrbitalSums) {
    const Model m(GetParam().t);
    const Lambda l(GetParam().l);
    prepare(m, l);
    const std::array<double, 4> ref = Reference(m, l).sums(e);
    for (int code : {1, 2, 3}) {
        const Cr23Sums got = run(code);
        const double x[4] = {got.a, got.b, got.c, got.d};
        for (int q = 0; q < 4; ++q) {
            // The tolerance is relative above one and absolute below it: a reference of 2.5 allows
            // 2.5e-12, one of 0.01 allows 1e-12.
            EXPECT_NEAR(x[q], ref[size_t(q)], 1e-12 * std::max(1.0, std::fabs(ref[size_t(q)])))
                << "correction "
                << "ABCD"[q] << " of code " << code;
            // Guards against an empty comparison: without it, a reference that vanished would
            // match codes that return nothing.
            EXPECT_GT(std::fabs(ref[size_t(q)]), 1e-6) << "correction "
                                                       << "ABCD"[q];
        }
    }
}

// Two sizes of the amplitudes (either set zero would leave L or M zero).
INSTANTIATE_TEST_SUITE_P(Amplitudes, OpenShellCr23, ::testing::Values(Amps{0.15, 0.12}, Amps{0.08, 0.2}));

// Built on the plain test base, since this case runs once with its own amplitudes and takes no
// parameter.
class OpenShellCr23Stop : public Cr23Files<::testing::Test> {};

TEST_F(OpenShellCr23Stop, ZeroDenominatorNamesTheTriple) {
    const Model m(0.15);
    const Lambda l(0.12);
    prepare(m, l);
    // The first triple visited (alpha-alpha-beta 1,2,1 -> 1,2,1) gets an orbital-energy
    // denominator of exactly zero.
    eoa[0] = -(eoa[1] + eob[0]) + (eva[0] + eva[1] + evb[0]);
    // The statement runs in a child process and the pattern is matched against its stderr, so unit
    // 6 is redirected there inside the statement; the parent's stream is untouched.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            run();
        },
        ::testing::ExitedWithCode(kAbnormal),
        "THE DENOMINATOR A OF THE ALPHA-ALPHA-BETA TRIPLE I,J,K =   1   2   1 -> A,B,C =   1   2   1 IS ZERO");
}

TEST(OpenShellCr23Antisymmetrisers, OrderedElementsOnly) {
    // A block antisymmetric in all three indices comes back six times itself on a < b < c and
    // zero elsewhere; one symmetric in (a,b) comes back zero; n < 3 gives zeros.
    const int n = 4;
    std::vector<double> x(64), w(64), sym(64);
    // The product has no symmetry in a and b, so x does not vanish. The c * c part cancels in the
    // signed sum for x and only makes sym depend on c.
    auto f = [](int a, int b, int c) { return std::sin(1.0 + a) * std::cos(2.0 * b) + 0.3 * c * c; };
    for (int c = 0; c < n; ++c)
        for (int b = 0; b < n; ++b)
            for (int a = 0; a < n; ++a) {
                // The first index runs fastest: element (1,2,3) sits at 1 + 4 * (2 + 4 * 3) = 57.
                x[size_t(a + n * (b + n * c))] =
                    f(a, b, c) - f(c, b, a) - f(b, a, c) - f(a, c, b) + f(b, c, a) + f(c, a, b);
                sym[size_t(a + n * (b + n * c))] = f(a, b, c) + f(b, a, c);
            }
    // permfull overwrites its block in place, so the input is kept for the comparison.
    const std::vector<double> x0 = x;
    permfull(n, w.data(), x.data());
    // The work array must hold an exact copy of the input afterwards; it has n * n * n words here,
    // so the whole vectors can be compared.
    EXPECT_EQ(w, x0);
    for (int c = 0; c < n; ++c)
        for (int b = 0; b < n; ++b)
            for (int a = 0; a < n; ++a) {
                const size_t e = size_t(a + n * (b + n * c));
                EXPECT_NEAR(x[e], (a < b && b < c) ? 6 * x0[e] : 0.0, 1e-12);
            }
    permfull(n, w.data(), sym.data());
    for (double v : sym) EXPECT_NEAR(v, 0.0, 1e-12);
    // With two values no a < b < c exists, so all eight elements must be cleared.
    std::vector<double> small = {1, 2, 3, 4, 5, 6, 7, 8};
    permfull(2, w.data(), small.data());
    for (double v : small) EXPECT_EQ(v, 0.0);

    // Two of one spin and one of the other: (a,b,C) of 3 x 3 x 2 and (a,B,C) of 2 x 3 x 3.
    std::vector<double> y(18), z(18);
    // The same 18 numbers are read in two shapes, with the like-spin pair first in y and last in
    // z.
    for (size_t k = 0; k < y.size(); ++k) y[k] = z[k] = std::cos(0.7 * double(k)) + 0.1 * double(k);
    const std::vector<double> y0 = y, z0 = z;
    perm_aab(3, 2, w.data(), y.data());
    perm_abb(2, 3, w.data(), z.data());
    for (int C = 0; C < 2; ++C)
        for (int b = 0; b < 3; ++b)
            for (int a = 0; a < 3; ++a) {
                // For a = 0, b = 1, C = 1 the element is 0 + 3 * (1 + 3) = 12 and its partner with
                // a and b swapped is 1 + 3 * (0 + 3) = 10, so the result is y0[12] - y0[10].
                const size_t e = size_t(a + 3 * (b + 3 * C));
                EXPECT_NEAR(y[e], a < b ? y0[e] - y0[size_t(b + 3 * (a + 3 * C))] : 0.0, 1e-15);
            }
    for (int C = 0; C < 3; ++C)
        for (int B = 0; B < 3; ++B)
            for (int a = 0; a < 2; ++a) {
                // For a = 1, B = 0, C = 2 the element is 13 and its partner with B and C swapped
                // is 5; a is never exchanged, as it has the other spin.
                const size_t e = size_t(a + 2 * (B + 3 * C));
                EXPECT_NEAR(z[e], B < C ? z0[e] - z0[size_t(a + 2 * (C + 3 * B))] : 0.0, 1e-15);
            }
}

// Captures what f writes to unit 6 through a temporary file. Unit 6 goes back to stdout before the
// file is closed, so it never points at a closed stream.
std::string printed(const std::function<void()>& f) {
    std::FILE* out = std::tmpfile();
    set_unit_stream(6, out);
    f();
    std::fflush(out);
    set_unit_stream(6, stdout);
    std::rewind(out);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
    std::fclose(out);
    return s;
}

TEST(OpenShellCr23Results, TotalsAndTheRunsEnergyTakeCorrectionA) {
    // The energies are global state; they are saved here and put back before any check, with the
    // updated correlation energy read out first.
    const Ccengy keep = CCENGY;
    // These give a CCSD total of -75.75, so correction A leads to -75.751 and D to -75.754.
    CCENGY.eref = -75.5;
    CCENGY.ecorr = -0.25;
    const std::string out = printed([] { cr23_results(Cr23Sums{-0.001, -0.002, -0.003, -0.004}); });
    const double ecorr = CCENGY.ecorr;
    CCENGY = keep;
    EXPECT_NE(out.find(" GROUND STATE CR-CC(2,3),A CORRECTION -0.001000, TOTAL E=      -75.7510000000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" GROUND STATE CR-CC(2,3),D CORRECTION -0.004000, TOTAL E=      -75.7540000000\n"),
              std::string::npos);
    // One search string spans three lines, so they must follow each other directly and in this
    // order.
    EXPECT_NE(out.find(" CCSD                       E=      -75.7500000000   CORR. E=  -0.2500000000\n"
                       " CR-CC(2,3),A OR CCSD(2)_T  E=      -75.7510000000   CORR. E=  -0.2510000000\n"
                       " CR-CC(2,3) OR CR-CCSD(T)_L E=      -75.7540000000   CORR. E=  -0.2540000000\n"),
              std::string::npos);
    // The correlation energy the run returns is CCSD plus correction A, not D.
    EXPECT_DOUBLE_EQ(ecorr, -0.251);
}

}  // namespace
}  // namespace korvid

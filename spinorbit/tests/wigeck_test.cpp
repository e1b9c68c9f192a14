// The Wigner-Eckart expansion of spin-orbit elements. A model operator H = sum_k L_k (x) V_k, with
// L_k = i u_k over real spin-free states (u antisymmetric) and V_k the spin vector S_k within a
// multiplicity or s1 - s2 between the singlet and the triplet of two spins, is a true rank-one
// coupling: its one computed element per pair and component must regenerate every element.
#include "spinorbit/wigeck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/records/symmetry.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "core/tables.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

const cplx I(0, 1);
const double R2 = std::sqrt(0.5);

// <c1| V_k |c2> between the components (Ms from +S down) of multiplicities a (bra) and b (ket).
cplx spin_vector(int a, int b, int k, int c1, int c2) {
    if (a == b) {
        const double s = 0.5 * (a - 1), m1 = s - c1, m2 = s - c2;
        if (k == 2) return c1 == c2 ? cplx(m1) : 0.0;
        // S+ and S- of the ladder.
        const double up = m1 == m2 + 1 ? std::sqrt(s * (s + 1) - m2 * (m2 + 1)) : 0.0;
        const double dn = m1 == m2 - 1 ? std::sqrt(s * (s + 1) - m2 * (m2 - 1)) : 0.0;
        return k == 0 ? cplx(0.5 * (up + dn)) : cplx(0, -0.5) * (up - dn);
    }
    // (s1 - s2) from the singlet to the triplet: <T+|x|S> = -1/sqrt2, <T-|x|S> = 1/sqrt2,
    // <T+|y|S> = <T-|y|S> = i/sqrt2, <T0|z|S> = 1.
    auto ts = [&](int c) -> cplx {
        if (k == 0) return c == 0 ? -R2 : c == 2 ? R2 : 0.0;
        if (k == 1) return c == 1 ? cplx(0) : I * R2;
        return c == 1 ? 1.0 : 0.0;
    };
    if (a == 1 && b == 3) return std::conj(ts(c2));
    if (a == 3 && b == 1) return ts(c1);
    return 0.0;
}

struct Model {
    std::vector<int32_t> mult, nstate;
    int n = 0, nsf = 0, mxst = 0;
    std::vector<cplx> h;       // the exact operator over the spin-orbit basis
    std::vector<double> u;     // 3 x nsf x nsf
    std::vector<int> blk, st;  // block and state of each spin-free running number
};

Model make_model(std::vector<int32_t> mult, std::vector<int32_t> nstate, unsigned seed) {
    Model md;
    md.mult = mult, md.nstate = nstate;
    for (size_t b = 0; b < mult.size(); ++b) {
        md.n += mult[b] * nstate[b];
        md.nsf += nstate[b];
        md.mxst = std::max(md.mxst, int(nstate[b]));
        for (int s = 1; s <= nstate[b]; ++s) md.blk.push_back(int(b) + 1), md.st.push_back(s);
    }
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    md.u.assign(size_t(3 * md.nsf * md.nsf), 0.0);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < md.nsf; ++j)
            for (int i = 0; i < j; ++i) {
                const double v = 50 * dist(gen);
                md.u[size_t(k + 3 * (i + md.nsf * j))] = v;
                md.u[size_t(k + 3 * (j + md.nsf * i))] = -v;
            }
    md.h.assign(size_t(md.n * md.n), 0.0);
    for (int j1 = 0; j1 < md.nsf; ++j1)
        for (int j2 = 0; j2 < md.nsf; ++j2) {
            const int m1 = md.blk[size_t(j1)], m2 = md.blk[size_t(j2)];
            for (int c1 = 1; c1 <= mult[size_t(m1 - 1)]; ++c1)
                for (int c2 = 1; c2 <= mult[size_t(m2 - 1)]; ++c2) {
                    cplx v = 0;
                    for (int k = 0; k < 3; ++k)
                        v += I * md.u[size_t(k + 3 * (j1 + md.nsf * j2))] *
                             spin_vector(mult[size_t(m1 - 1)], mult[size_t(m2 - 1)], k, c1 - 1, c2 - 1);
                    const int r = so_position(mult.data(), nstate.data(), m1, md.st[size_t(j1)], c1) - 1;
                    const int c = so_position(mult.data(), nstate.data(), m2, md.st[size_t(j2)], c2) - 1;
                    md.h[size_t(c * md.n + r)] = v;
                }
        }
    return md;
}

// The line of the text that starts with the given piece (empty when there is none).
std::string line_with(const std::string& t, const std::string& start) {
    const size_t k = t.find("\n" + start);
    if (k == std::string::npos) return "";
    const size_t e = t.find('\n', k + 1);
    return t.substr(k + 1, e - k - 1);
}

class WignerEckart : public ::testing::Test {
  protected:
    void SetUp() override {
        PAR = Par{};
        TRNMOM = Trnmom{};
        SYMBLK = Symblk{};
        inifac(30);
    }
    void TearDown() override {
        PAR = Par{};
        TRNMOM = Trnmom{};
        SYMBLK = Symblk{};
    }
};

// Runs sobook over every block pair (bra the lower spin) with the integral vectors that give the
// model's computed elements; returns the assembled matrix.
struct Built {
    std::vector<cplx> h;
    std::vector<double> full, one;
    SoCounts cnt;
};

Built build_from_model(const Model& md, int mode) {
    const int nb = int(md.mult.size()), l = md.mxst, n = md.n;
    TRNMOM.numci = nb;
    TRNMOM.mxst = l;
    std::vector<int32_t> irrep(size_t(l * nb), 0), numin(size_t(l * nb), 1);
    std::vector<uint32_t> words(size_t(l * nb), 0);  // no symmetry assigned: every pair couples
    SoBasis b{nb, l, md.mult.data(), md.nstate.data(), irrep.data(), numin.data(), words.data()};
    Built out;
    out.h.assign(size_t(n * n), 0.0);
    out.full.assign(size_t(l * l * nb * nb), 0.0);
    out.one = out.full;
    std::vector<double> d(size_t(3 * md.nsf * md.nsf)), lz(size_t(md.nsf * md.nsf));
    const int32_t dsym[3] = {1, 1, 1}, lsym[3] = {1, 1, 1};
    double emax = 0;
    for (int m1 = 1; m1 <= nb; ++m1)
        for (int m2 = 1; m2 <= nb; ++m2) {
            if (md.mult[size_t(m1 - 1)] > md.mult[size_t(m2 - 1)] ||
                (md.mult[size_t(m1 - 1)] == md.mult[size_t(m2 - 1)] && m2 < m1))
                continue;
            const bool same = md.mult[size_t(m1 - 1)] == md.mult[size_t(m2 - 1)];
            std::vector<double> vso(size_t(3 * l * l), 0.0), vtwo(vso.size(), 0.0), vr(vso.size(), 0.0);
            for (int s1 = 1; s1 <= md.nstate[size_t(m1 - 1)]; ++s1)
                for (int s2 = 1; s2 <= md.nstate[size_t(m2 - 1)]; ++s2) {
                    const int p1 = so_position(md.mult.data(), md.nstate.data(), m1, s1, 1) - 1;
                    const int p2 = so_position(md.mult.data(), md.nstate.data(), m2, s2, 1) - 1;
                    // The computed elements of the convention. sobook's vector gives the q = 0
                    // element at Ms = Smin as (0, -z) and the q = 1 element in the same
                    // normalisation, (-y/sqrt2, x/sqrt2) = E1 c0 / c(M1, M2).
                    const cplx e0 = md.h[size_t((p2 + (same ? 0 : 1)) * n + p1)];
                    double* v = &vso[size_t(3 * ((s1 - 1) + l * (s2 - 1)))];
                    EXPECT_NEAR(e0.real(), 0.0, 1e-12);  // real states: the dMs = 0 element is imaginary
                    v[2] = -e0.imag();
                    const int ts1 = md.mult[size_t(m1 - 1)] - 1, ts2 = md.mult[size_t(m2 - 1)] - 1;
                    if (ts2 > 0) {
                        const cplx e1 = md.h[size_t(p2 * n + p1 + (same ? 1 : 0))];
                        const int tmin = std::min(ts1, ts2);
                        const double c0 = clebsch(2, ts2, 0, tmin, ts1, tmin);
                        const double c1 =
                            same ? clebsch(2, ts2, -2, ts2, ts1, ts1 - 2) : clebsch(2, ts2, -2, ts2, ts1, ts1);
                        const cplx em = e1 * c0 / c1;
                        v[0] = std::sqrt(2.0) * em.imag();
                        v[1] = -std::sqrt(2.0) * em.real();
                    }
                }
            SobookArgs a;
            a.m1 = m1, a.m2 = m2, a.vso = vso.data(), a.vtwo = vtwo.data(), a.vr = vr.data(), a.dsym = dsym,
            a.lsym = lsym, a.mode = mode, a.samespin = same, a.hsotol = 0.1;
            sobook(b, a, out.cnt, n, md.nsf, out.h.data(), d.data(), lz.data(), out.full.data(), out.one.data(), emax);
        }
    return out;
}

TEST_F(WignerEckart, ModelOperatorIsRegeneratedFromOneElementPerComponent) {
    struct Case {
        const char* what;
        std::vector<int32_t> mult, nstate;
    };
    const Case cases[] = {
        {"p doublet: three states of one doublet block", {2}, {3}},
        {"singlets and triplets, two states each", {1, 3}, {2, 2}},
        {"two triplet blocks and a singlet", {3, 1, 3}, {1, 2, 2}},
        {"quintet and septet blocks (same spin only)", {5, 7}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Model md = make_model(c.mult, c.nstate, 7u);
        const Built bt = build_from_model(md, -1);
        double worst = 0;
        for (size_t k = 0; k < md.h.size(); ++k) worst = std::max(worst, std::abs(bt.h[k] - md.h[k]));
        EXPECT_LT(worst, 1e-10);
        // Coupling sums: the squared magnitudes over all Ms pairs of each visited state pair.
        const int l = md.mxst, nb = int(c.mult.size());
        for (int j1 = 0; j1 < md.nsf; ++j1)
            for (int j2 = 0; j2 < md.nsf; ++j2) {
                const int m1 = md.blk[size_t(j1)], m2 = md.blk[size_t(j2)], s1 = md.st[size_t(j1)],
                          s2 = md.st[size_t(j2)];
                const bool visited =
                    c.mult[size_t(m1 - 1)] < c.mult[size_t(m2 - 1)] ||
                    (c.mult[size_t(m1 - 1)] == c.mult[size_t(m2 - 1)] && (m1 < m2 || (m1 == m2 && s1 <= s2)));
                if (!visited) continue;
                double want = 0;
                for (int c1 = 1; c1 <= c.mult[size_t(m1 - 1)]; ++c1)
                    for (int c2 = 1; c2 <= c.mult[size_t(m2 - 1)]; ++c2) {
                        const int r = so_position(c.mult.data(), c.nstate.data(), m1, s1, c1) - 1;
                        const int cc = so_position(c.mult.data(), c.nstate.data(), m2, s2, c2) - 1;
                        want += std::norm(md.h[size_t(cc * md.n + r)]);
                    }
                const double got = bt.full[size_t((s1 - 1) + l * ((s2 - 1) + l * ((m1 - 1) + nb * (m2 - 1))))];
                EXPECT_NEAR(got, want, 1e-8 * (1 + want)) << j1 << " " << j2;
            }
    }
}

TEST_F(WignerEckart, CountsOfSingletsAndTriplets) {
    const Model md = make_model({1, 3}, {2, 2}, 11u);
    const Built bt = build_from_model(md, -1);
    // Singlet pairs (3) and singlet-triplet pairs (4 x q=0,1) each one element; triplet pairs
    // (3) q = 0 and 1. Wigner-Eckart: q = 0 adds two per triplet pair, q = 1 two for the pair of
    // different states only. Zero: the three singlet pairs and both components of the two
    // triplets with themselves.
    EXPECT_EQ(bt.cnt.ncalc, 3 + 8 + 6);
    EXPECT_EQ(bt.cnt.nwe, 6 + 2);
    EXPECT_EQ(bt.cnt.nzero, 3 + 4);
    EXPECT_EQ(bt.cnt.nspace, 0);
    EXPECT_EQ(bt.cnt.nforb, 0);
}

TEST_F(WignerEckart, ElementLinesLettersAndParts) {
    // One singlet and one triplet state, labelled A' and E (dimension 2, component 1).
    TRNMOM.numci = 2;
    TRNMOM.mxst = 1;
    SYMBLK.nirred = 2;
    SYMREP.label[1] = Lab4("A'");
    SYMREP.label[2] = Lab4("E");
    SYMREP.dim[1] = 1;
    SYMREP.dim[2] = 2;
    SYMMUL = Symmul{};
    for (int x = 1; x <= 2; ++x)
        for (int y = 1; y <= 2; ++y) {
            SYMMUL.nmt[size_t(x)][size_t(y)] = 1;
            SYMMUL.mt[size_t(x)][size_t(y)][1] = {1, x == y ? 1 : 2};
        }
    const int32_t mult[] = {1, 3}, nstate[] = {1, 1}, irrep[] = {1, 2}, numin[] = {1, 1};
    const uint32_t words[] = {1, 2};
    SoBasis b{2, 1, mult, nstate, irrep, numin, words};
    std::vector<cplx> h(16);
    std::vector<double> full(4), one(4), d(12), lz(4);
    // x = 2, y = 0, z = 3: q = 0 (0, -3); q = 1 (0, 2/sqrt2).
    const double vso[] = {2.0, 0.0, 3.0}, vtwo[] = {0.0, 0.0, 0.0}, vr[] = {0, 0, 0};
    const int32_t dsym[3] = {2, 2, 1}, lsym[3] = {2, 2, 2};  // Lz and Lx,Ly of E: both allowed
    SobookArgs a;
    a.m1 = 1, a.m2 = 2, a.vso = vso, a.vtwo = vtwo, a.vr = vr, a.dsym = dsym, a.lsym = lsym, a.mode = 0;
    a.samespin = false, a.twopart = 2;
    SoCounts cnt;
    double emax = 0;
    UnitCapture out(6);
    sobook(b, a, cnt, 4, 2, h.data(), d.data(), lz.data(), full.data(), one.data(), emax);
    const std::string t = out.text();
    // Moments between different spins carry the letters S.
    EXPECT_NE(t.find("   < 1-1A'   |R| 1-3E:1  > =       0.0000       0.0000       0.0000 [SSS]"), std::string::npos)
        << t;
    EXPECT_NE(t.find(" < 1-1A'   (MS= 0.0)|HSO| 1-3E:1  (MS= 0.0)> =     0.0000    -3.0000I    [C]\n"
                     " 1-EL. CONTRIBUTION(CM-1)         0.0000    -3.0000I\n"),
              std::string::npos)
        << t;
    // q = 1: <S|H|T,+1> computed, <S|H|T,-1> its conjugate; the reduced element divides by the
    // Ms = 0 coefficient <1 0; 1 0 | 0 0> = -1/sqrt3 and the element takes <1 -1; 1 1 | 0 0> = 1/sqrt3.
    EXPECT_NE(t.find(" < 1-1A'   (MS= 0.0)|HSO| 1-3E:1  (MS= 1.0)> =     0.0000    -1.4142I    [C]"), std::string::npos)
        << t;
    EXPECT_NE(t.find(" < 1-1A'   (MS= 0.0)|HSO| 1-3E:1  (MS=-1.0)> =     0.0000     1.4142I    [P]"), std::string::npos)
        << t;
    EXPECT_NEAR(std::abs(h[1 * 4 + 0] - cplx(0, -1.4142135623730951)), 0, 1e-12);
    EXPECT_NEAR(std::abs(h[3 * 4 + 0] - cplx(0, 1.4142135623730951)), 0, 1e-12);
    EXPECT_NEAR(std::abs(h[0 * 4 + 3] - std::conj(h[3 * 4 + 0])), 0, 1e-15);
    EXPECT_NEAR(emax, 3.0, 1e-12);
    EXPECT_NEAR(full[2], 9.0 + 2 + 2, 1e-12);  // (1, s1, s2, m1, m2) = (1, 1, 1, 1, 2)
    EXPECT_NEAR(one[2], 9.0 + 2 + 2, 1e-12);   // TWOPART 2 keeps the one-electron sums too

    // Print mode 2 hides the small elements and their parts; mode 1 prints the plain form.
    const double tiny[] = {0.0, 0.0, 5e-5};
    a.vso = tiny;
    a.mode = 3;
    std::fill(h.begin(), h.end(), cplx(0, 0));
    UnitCapture quiet(6);
    sobook(b, a, cnt, 4, 2, h.data(), d.data(), lz.data(), full.data(), one.data(), emax);
    EXPECT_EQ(quiet.text().find("HSO"), std::string::npos) << quiet.text();
    EXPECT_EQ(quiet.text().find("CONTRIBUTION"), std::string::npos) << quiet.text();
    a.vso = vso;
    a.mode = 1;
    UnitCapture plain(6);
    sobook(b, a, cnt, 4, 2, h.data(), d.data(), lz.data(), full.data(), one.data(), emax);
    EXPECT_NE(plain.text().find(" <NST= 1,S=0.0,MS= 0.0|HSO|NST= 1,S=1.0,MS= 1.0> =     0.0000    -1.4142I    [C]"),
              std::string::npos)
        << plain.text();
}

TEST_F(WignerEckart, TripletLettersAndForbiddenElements) {
    // Two triplet states whose Lz coupling symmetry forbids (A1 and B1 with Lz of A2): the computed
    // element is Z and counted as forbidden but nonzero; the Ms = 0 element has coefficient 0 (W).
    TRNMOM.numci = 1;
    TRNMOM.mxst = 2;
    SYMBLK.nirred = 4;
    SYMMUL = Symmul{};
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 4; ++y) {
            SYMMUL.nmt[size_t(x)][size_t(y)] = 1;
            SYMMUL.mt[size_t(x)][size_t(y)][1] = {1, ((x - 1) ^ (y - 1)) + 1};
        }
    const int32_t mult[] = {3}, nstate[] = {2}, irrep[] = {1, 3}, numin[] = {1, 1};
    const uint32_t words[] = {1, 3};
    SoBasis b{1, 2, mult, nstate, irrep, numin, words};
    const int n = 6;
    std::vector<cplx> h(36);
    std::vector<double> full(8), one(8), d(12), lz(4);
    std::vector<double> vso(12, 0.0), vtwo(12, 0.0), vr(12, 0.0);
    vso[3 * 2 + 2] = 4.0;  // pair (1, 2): z = 4
    const int32_t dsym[3] = {3, 4, 1}, lsym[3] = {4, 3, 2};
    SobookArgs a;
    a.m1 = 1, a.m2 = 1, a.vso = vso.data(), a.vtwo = vtwo.data(), a.vr = vr.data(), a.dsym = dsym, a.lsym = lsym;
    a.mode = 1, a.samespin = true, a.hsotol = 0.1;
    SoCounts cnt;
    double emax = 0;
    UnitCapture out(6);
    sobook(b, a, cnt, n, 2, h.data(), d.data(), lz.data(), full.data(), one.data(), emax);
    const std::string t = out.text();
    EXPECT_NE(t.find("<NST= 1,S=1.0,MS= 1.0|HSO|NST= 2,S=1.0,MS= 1.0> =     0.0000    -4.0000I    [Z]"),
              std::string::npos)
        << t;
    // The vanishing element may print as -0.0000: only its letter and size are checked.
    const std::string w = line_with(t, " <NST= 1,S=1.0,MS= 0.0|HSO|NST= 2,S=1.0,MS= 0.0> =");
    ASSERT_GE(w.size(), 3u) << t;
    EXPECT_EQ(w.substr(w.size() - 3), "[W]") << t;
    EXPECT_NE(w.find("0.0000I"), std::string::npos) << w;
    const std::string pl = line_with(t, " <NST= 1,S=1.0,MS=-1.0|HSO|NST= 2,S=1.0,MS=-1.0> =");
    ASSERT_GE(pl.size(), 19u) << t;
    EXPECT_EQ(pl.substr(pl.size() - 19), "     4.0000I    [P]");
    EXPECT_EQ(cnt.nforb, 2);  // Ms +1 and -1
    // Forbidden and not calculated: Lz (A2) for every pair (A1 x A2 and B1 x A2 hold neither
    // state), Lx, Ly (B2, B1) for a state with itself; only (1,2) q = 1 (B1 x B1 = A1) is allowed.
    EXPECT_EQ(cnt.nspace, 5);
    EXPECT_EQ(cnt.ncalc, 1);
    // A symmetric transition moment printed with its letters.
    EXPECT_NE(t.find("   <NST= 1,S=1.0|R|NST= 2,S=1.0>=       0.0000       0.0000       0.0000 [CZZ]"),
              std::string::npos)
        << t;
}

TEST(Mimeit, ComponentLabels) {
    struct Case {
        const char* label;
        int k, dim;
        const char* want;
        char extra;
    };
    const Case cases[] = {
        {"A1  ", 1, 1, "A1  ", ' '}, {"E   ", 2, 2, "E:2 ", ' '}, {"EG  ", 1, 2, "EG:1", ' '},
        {"E1G ", 1, 2, "E1G:", '1'}, {"T2G ", 3, 3, "T2G:", '3'}, {"    ", 2, 2, " :2 ", ' '},
    };
    for (const Case& c : cases) {
        char l[4];
        std::copy_n(c.label, 4, l);
        char extra = 'x';
        mimeit(l, extra, c.k, c.dim);
        EXPECT_EQ(std::string(l, 4), c.want) << c.label;
        EXPECT_EQ(extra, c.extra) << c.label;
    }
    char l[4] = {'E', '1', 'G', 'X'};
    char extra = ' ';
    set_unit_stream(6, stderr);
    EXPECT_EXIT(mimeit(l, extra, 1, 2), ::testing::ExitedWithCode(911 & 255),
                "THE LABEL E1GX OF A DEGENERATE REPRESENTATION HAS NO ROOM FOR ITS COMPONENT NUMBER.");
    set_unit_stream(6, stdout);
}

TEST(Poles, VanishingReferenceCoefficients) {
    inifac(30);
    TRNMOM.numci = 2;
    TRNMOM.mxst = 1;
    const int32_t irrep[] = {0, 0}, numin[] = {1, 1};
    const uint32_t words[] = {0, 0};
    // propzeff: a singlet with a quintet, <1 0; 2 0 | 0 0> = 0 (triangle).
    const int32_t mult[] = {1, 5}, nstate[] = {1, 1};
    SoBasis b{2, 1, mult, nstate, irrep, numin, words};
    std::vector<cplx> h(36);
    std::vector<double> sums(2), d(12), lz(4);
    cplx emat[1] = {cplx(0, 1)}, red[1];
    const double r[3] = {0, 0, 0};
    const int32_t rallowed[3] = {1, 1, 1};
    ZeffPair p;
    p.m1 = 1, p.m2 = 2, p.s1 = 1, p.s2 = 1, p.q = 0, p.etot = emat[0], p.emat = emat, p.r = r, p.allowed = true;
    p.nor = true, p.rallowed = rallowed;
    SoCounts cnt;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(propzeff(b, p, red, cnt, 0, -1, 6, 2, 1, h.data(), d.data(), lz.data(), &sums[0], &sums[1], 0.1),
                ::testing::ExitedWithCode(911 & 255),
                "YOU HAVE ENCOUNTERED A POLE IN THE ALGORITHM.\n CLEBSCH  2  4  0  0  0  0IS ZERO. CONTRAFUSED.");
    // NOSYM set: the coefficient is taken as 1 and the run goes on.
    propzeff(b, p, red, cnt, 1, -1, 6, 2, 1, h.data(), d.data(), lz.data(), &sums[0], &sums[1], 0.1);
    EXPECT_EQ(red[0], cplx(0, 1));
    // propagate: a triplet pair at Ms = 0 for q = 0, <1 0; 1 0 | 1 0> = 0.
    const int32_t mult3[] = {3, 3};
    SoBasis b3{2, 1, mult3, nstate, irrep, numin, words};
    SPINFO.icomp = 0;
    double sf = 0, so = 0;
    EXPECT_EXIT(propagate(b3, 1, 2, 1, 1, 2, 0, 2, 0, cplx(0, 1), cplx(0, 1), 6, h.data(), cnt, true, true, 1, -1, sf,
                          so, 0.1, true),
                ::testing::ExitedWithCode(911 & 255),
                "YOU HAVE ENCOUNTERED A POLE IN THE ALGORITHM.\n IT CANNOT OCCUR FOR MULTIPLICITIES LESS THAN AT "
                "LEAST 16:  2  2  0  0  2  0");
    set_unit_stream(6, stdout);
    TRNMOM = Trnmom{};
}

TEST_F(WignerEckart, PropagateMatchesTheModelForTriplets) {
    // The Breit-Pauli path's expansion from (M1, M2) of the convention, full and one-electron parts.
    const Model md = make_model({3}, {2}, 5u);
    TRNMOM.numci = 1;
    TRNMOM.mxst = 2;
    const int32_t irrep[] = {0, 0}, numin[] = {1, 2};
    const uint32_t words[] = {0, 0};
    SoBasis b{1, 2, md.mult.data(), md.nstate.data(), irrep, numin, words};
    std::vector<cplx> h(36);
    SoCounts cnt;
    double sf = 0, so = 0;
    for (int q = 0; q <= 1; ++q) {
        SPINFO.icomp = q;
        const cplx e = md.h[size_t(3 * 6 + (q == 0 ? 0 : 1))];  // (1, Ms) | (2, +1)
        propagate(b, 1, 1, 1, 2, 2, q == 0 ? 2 : 0, 2, 2, e, 0.25 * e, 6, h.data(), cnt, true, true, 0, -1, sf, so, 0.1,
                  true);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 3; c < 6; ++c) {
            EXPECT_NEAR(std::abs(h[size_t(c * 6 + r)] - md.h[size_t(c * 6 + r)]), 0, 1e-10) << r << c;
            EXPECT_NEAR(std::abs(h[size_t(r * 6 + c)] - md.h[size_t(r * 6 + c)]), 0, 1e-10) << r << c;
        }
    double want = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 3; c < 6; ++c) want += std::norm(md.h[size_t(c * 6 + r)]);
    EXPECT_NEAR(sf, want, 1e-8);
    EXPECT_NEAR(so, want / 16, 1e-8);
    EXPECT_EQ(cnt.nwe, 2 + 2);
    SPINFO = Spinfo{};
}

// With NOSYM > 1 the element of a state with itself is computed: its z part lies on the
// diagonal, proportional to Ms for a triplet, and must be added to the energies there.
TEST_F(WignerEckart, ElementOfAStateWithItselfJoinsTheEnergy) {
    const int32_t mult[] = {3}, nstate[] = {1}, irrep[] = {0}, numin[] = {1};
    const uint32_t words[] = {0};
    TRNMOM.numci = 1;
    TRNMOM.mxst = 1;
    SoBasis b{1, 1, mult, nstate, irrep, numin, words};
    const double e[3] = {100.0, 200.0, 300.0};
    std::vector<cplx> h(9, 0.0);
    for (int k = 0; k < 3; ++k) h[size_t(4 * k)] = e[k];
    SoCounts cnt;
    double sf = 0, so = 0;
    SPINFO.icomp = 0;
    const cplx v(0.0, 2.5);
    propagate(b, 1, 1, 1, 1, 2, 2, 2, 2, v, 0.5 * v, 3, h.data(), cnt, true, true, 2, -1, sf, so, 0.1, true);
    EXPECT_NEAR(std::abs(h[0] - (e[0] + v)), 0, 1e-12);
    EXPECT_NEAR(std::abs(h[4] - e[1]), 0, 1e-12);
    EXPECT_NEAR(std::abs(h[8] - (e[2] - v)), 0, 1e-12);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != c) { EXPECT_EQ(h[size_t(3 * c + r)], cplx(0.0)) << r << c; }
    SPINFO = Spinfo{};
}

TEST_F(WignerEckart, StatisticsTable) {
    SoCounts c;
    c.ncalc = 0, c.nzero = 1, c.nwe = 4, c.nherm = 2, c.nwezero = 3, c.nspace = 1, c.nforb = 5;
    TRNMOM.symtol = 1e-4;
    UnitCapture out(6);
    sostats(c, 1, 4, 0.1, 250.0);
    const std::string t = out.text();
    EXPECT_NE(t.find("\n     0 ELEMENTS ACTUALLY CALCULATED ( 0.%)\n     1 OF THEM ARE ZERO (100.%) EXTRA WORK)\n"
                     "     6 ELEMENTS OBTAINED BY HERMITICITY OF HSO\n     4 ELEMENTS OBTAINED WITH THE WIGNER-ECKART "
                     "THEOREM\n     2 ELEMENTS ARE ZERO BY HERMITICITY OF HSO\n     3 ELEMENTS ARE ZERO BY THE "
                     "WIGNER-ECKART THEOREM (*)\n     1 ELEMENTS ARE ZERO BY SPACE SYMMETRY (*)\n     0 ELEMENTS ARE "
                     "ZERO BY (*) NOT INCLUDED IN THE ABOVE\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("    16 TOTAL NUMBER OF ELEMENTS"), std::string::npos);
    EXPECT_NE(t.find("     5 ELEMENTS FORBIDDEN BY SYMMETRY ARE NONZERO"), std::string::npos);
    // One representation: no symmetry error to report.
    EXPECT_NE(t.find("THE MAX HSO MATRIX ELEMENT ABSOLUTE ERROR IS 0.00E+00 CM-1."), std::string::npos) << t;
    SYMBLK.nirred = 4;
    c.ncalc = 8;
    UnitCapture out2(6);
    sostats(c, 0, 4, 0.1, 250.0);
    EXPECT_NE(out2.text().find("     8 ELEMENTS ACTUALLY CALCULATED (50.%)\n     1 OF THEM ARE ZERO ( 12.%)"),
              std::string::npos)
        << out2.text();
    EXPECT_EQ(out2.text().find("FORBIDDEN"), std::string::npos);
    EXPECT_NE(out2.text().find("ABSOLUTE ERROR IS 2.50E-02 CM-1."), std::string::npos) << out2.text();
}

}  // namespace
}  // namespace korvid

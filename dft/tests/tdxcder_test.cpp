// Functional derivatives of the TDDFT kernel: every column is the derivative of the column one
// order below (central differences in each of rho_a, rho_b, g_aa, g_bb, g_ab), the energy
// densities and first derivatives are those of the Kohn-Sham pieces of the SCF, the closed-shell
// mirrors, the cut-offs, and the dispatch with its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/nlrc.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"

using namespace korvid;

namespace {

// One point given by its invariants: rho_a, rho_b, g_aa, g_bb, g_ab (g_ab^2 <= g_aa g_bb).
struct Point {
    double v[5];
};

// The density rows of one point (ld 1) with gradients that give the invariants.
std::vector<double> rows(const Point& p) {
    const double ra = p.v[0], rb = p.v[1], gaa = p.v[2], gbb = p.v[3], gab = p.v[4];
    const double ax = std::sqrt(gaa), bx = ax > 0 ? gab / ax : 0.0, by = std::sqrt(std::max(0.0, gbb - bx * bx));
    return {ra, ax, 0.0, 0.0, rb, bx, by, 0.0};
}

// A derivative routine of one kind (exchange 'x' or correlation 'c').
using Routine = std::function<void(double&, double*, double*, const XcArgs&)>;
struct Case {
    const char* name;
    char kind;
    int top;  // highest order it gives
    Routine run;
    int ixfun = 0;  // exchange code an OP routine reads
};

struct Result {
    double e = 0, energy = 0;
    std::vector<double> der;  // one row
};
Result eval(const Case& c, const Point& p, int order, int nspin = 2, double cut = 1.0e-14) {
    const std::vector<double> r = rows(p);
    const double w = 0.37;
    const int ncol = c.kind == 'x' ? XDERIX.e[3] : CDERIX.e[3];
    Result out;
    out.der.assign(size_t(ncol), 0.0);
    double eden = 0;
    const XcArgs a{r.data(), &w, cut, 1, 1, order, nspin, 1, 1};
    DFTEXC.ixfun = c.ixfun;
    c.run(out.energy, &eden, out.der.data(), a);
    out.e = eden;
    EXPECT_NEAR(out.energy, w * eden, 1e-15 * std::fabs(eden) + 1e-300);
    return out;
}

// Column of the derivative in variables vars (1..5), 0 for the first derivative's energy (none), -1
// when the kind holds no such column (exchange mixing the spins or with g_ab).
int column(char kind, std::vector<int> vars) {
    std::sort(vars.begin(), vars.end());
    if (kind == 'c') {
        if (vars.size() == 1) return ccol(vars[0]);
        if (vars.size() == 2) return ccol(cder2(vars[0], vars[1]));
        return ccol(cder3(vars[0], vars[1], vars[2]));
    }
    // exchange: one spin's rho (1 or 2) and gamma (3 or 4) only
    int spin = -1, nr = 0, ng = 0;
    for (int v : vars) {
        if (v == 5) return -1;
        const int s = v == 1 || v == 3 ? 0 : 1;
        if (spin >= 0 && s != spin) return -1;
        spin = s;
        (v <= 2 ? nr : ng)++;
    }
    static const int first[2][2] = {{1, 3}, {2, 4}};
    static const int second[2][3] = {{5, 6, 7}, {8, 9, 10}};              // rr, rg, gg
    static const int third[2][4] = {{11, 12, 13, 14}, {15, 16, 17, 18}};  // rrr, rrg, rgg, ggg
    if (vars.size() == 1) return xcol(first[spin][ng]);
    if (vars.size() == 2) return xcol(second[spin][ng]);
    return xcol(third[spin][ng]);
}

double value_of(const Result& r, char kind, const std::vector<int>& vars) {
    if (vars.empty()) return r.e;
    const int c = column(kind, vars);
    return c < 0 ? 0.0 : r.der[size_t(c - 1)];
}

// The size of a variable for the steps and the comparison: itself, and for g_ab the geometric mean
// of g_aa and g_bb (g_ab may be small or vanish where they are not).
double scale_of(const Point& p, int v) { return v == 5 ? std::sqrt(p.v[2] * p.v[3]) : std::fabs(p.v[v - 1]); }

// Every column of orders 1..top against central differences of the order below. Each derivative is
// compared times the sizes of its variables, in units of the energy density.
void check_differences(const Case& c, const Point& p) {
    std::vector<std::vector<int>> lists = {{}};
    for (int order = 1; order <= c.top; ++order) {
        const Result base = eval(c, p, order);
        std::vector<std::vector<int>> next;
        for (const std::vector<int>& low : lists)
            for (int v = (low.empty() ? 1 : low.back()); v <= 5; ++v) {
                std::vector<int> high = low;
                high.push_back(v);
                next.push_back(high);
                const double h = 1.0e-4 * scale_of(p, v);
                Point up = p, dn = p;
                up.v[v - 1] += h, dn.v[v - 1] -= h;
                const int lo = std::max(order - 1, 1);
                double fd = (value_of(eval(c, up, lo), c.kind, low) - value_of(eval(c, dn, lo), c.kind, low)) / (2 * h);
                double an = value_of(base, c.kind, high);
                for (int x : high) fd *= scale_of(p, x), an *= scale_of(p, x);
                std::string label;
                for (int x : high) label += std::to_string(x);
                EXPECT_NEAR(an, fd, 2e-6 * std::fabs(an) + 1e-7 * std::fabs(base.e))
                    << c.name << " d/d(" << label << ")";
            }
        lists = next;
    }
}

std::vector<Case> cases() {
    return {
        {"slater", 'x', 3, [](double& e, double* d, double* x, const XcArgs& a) { ndfslt(e, d, x, a, 0.7); }},
        {"b88", 'x', 3, [](double& e, double* d, double* x, const XcArgs& a) { ndfb88(e, d, x, a, 0.9); }},
        {"lcb88", 'x', 3, [](double& e, double* d, double* x, const XcArgs& a) { ndflcb88(e, d, x, a); }},
        {"vwn5", 'c', 3, [](double& e, double* d, double* x, const XcArgs& a) { ndfvwn(e, d, x, a, 0.8); }},
        {"lyp", 'c', 3, [](double& e, double* d, double* x, const XcArgs& a) { ndflyp(e, d, x, a, 0.81); }},
        {"op/slater", 'c', 3, [](double& e, double* d, double* x, const XcArgs& a) { ndfop(e, d, x, a); }, 1},
        {"op/b88", 'c', 3, [](double& e, double* d, double* x, const XcArgs& a) { ndfop(e, d, x, a); }, 2},
        {"pw91x", 'x', 2, [](double& e, double* d, double* x, const XcArgs& a) { ndfpw91xf(e, d, x, a, 0.6); }},
        {"pbex", 'x', 2, [](double& e, double* d, double* x, const XcArgs& a) { ndfpbexf(e, d, x, a, 0.75); }},
        {"pw91c", 'c', 2, [](double& e, double* d, double* x, const XcArgs& a) { ndfpw91cf(e, d, x, a, 1.0); }},
        {"pbec", 'c', 2, [](double& e, double* d, double* x, const XcArgs& a) { ndfpbecf(e, d, x, a, 1.0); }},
        {"p86", 'c', 2, [](double& e, double* d, double* x, const XcArgs& a) { ndfp86cf(e, d, x, a, 1.0); }},
        {"pw91-nw", 'c', 2, [](double& e, double* d, double* x, const XcArgs& a) { ndfnwpw91cf(e, d, x, a, 1.0); }},
        {"vwn1", 'c', 2, [](double& e, double* d, double* x, const XcArgs& a) { ndfvwn1(e, d, x, a, 0.19); }},
        {"pw92", 'c', 2, [](double& e, double* d, double* x, const XcArgs& a) { ndfpw91lda(e, d, x, a, 1.0); }},
        {"pz81", 'c', 2, [](double& e, double* d, double* x, const XcArgs& a) { ndfpz81cf(e, d, x, a, 1.0); }},
    };
}

void setup() {
    xcindx();
    DFTEXC = Dftexc{};
    NLRC = Nlrc{};
    NLRC.emu = 0.33;
    CX3LYP = Cx3lyp{};
    CPBE0 = Cpbe0{};
    PAR = Par{};
    IOFILE.iw = 6;
    ENDPAUSE = 0;
}

// Valence-like, high-density (Becke-88 reduced gradient below its series switch) and nearly empty
// points; the last puts the long-range factor on its series branch.
const Point kPoints[] = {
    {{0.31, 0.22, 0.052, 0.031, 0.011}},
    {{1.6, 1.45, 0.05, 0.043, -0.02}},
    {{4.0e-8, 3.0e-8, 1.0e-16, 8.0e-17, 2.0e-17}},
};

}  // namespace

TEST(TdXcIndex, ColumnsAndCounts) {
    XDERIX = Xderix{}, CDERIX = Cderix{};
    xcindx();
    EXPECT_EQ(XDERIX.e[1], 4);
    EXPECT_EQ(XDERIX.e[2], 10);
    EXPECT_EQ(XDERIX.e[3], 18);
    EXPECT_EQ(CDERIX.e[1], 5);
    EXPECT_EQ(CDERIX.e[2], 20);
    EXPECT_EQ(CDERIX.e[3], 55);
    for (int k = 1; k <= 18; ++k) EXPECT_EQ(xcol(k), k);
    for (int k = 1; k <= 55; ++k) EXPECT_EQ(ccol(k), k);
    // lexicographic numbering of the pairs and triples
    EXPECT_EQ(cder2(1, 1), 6);
    EXPECT_EQ(cder2(2, 1), 7);
    EXPECT_EQ(cder2(2, 2), 11);
    EXPECT_EQ(cder2(5, 5), 20);
    EXPECT_EQ(cder3(1, 1, 1), 21);
    EXPECT_EQ(cder3(1, 1, 5), 25);
    EXPECT_EQ(cder3(2, 1, 2), 26);
    EXPECT_EQ(cder3(1, 5, 5), 35);
    EXPECT_EQ(cder3(2, 2, 2), 36);
    EXPECT_EQ(cder3(3, 3, 3), 46);
    EXPECT_EQ(cder3(4, 5, 4), 53);
    EXPECT_EQ(cder3(5, 5, 5), 55);
}

TEST(TdXcDerivatives, EveryColumnIsTheDifferenceOfTheOrderBelow) {
    setup();
    for (const Case& c : cases())
        for (const Point& p : kPoints) {
            // At a nearly empty point the attenuation's error function (the run's own, good to
            // 3e-7) leaves the long-range factor's value, not its exact derivatives, off.
            if (std::string(c.name) == "lcb88" && p.v[0] < 1e-6) continue;
            SCOPED_TRACE(std::string(c.name) + " at rho_a=" + std::to_string(p.v[0]));
            check_differences(c, p);
        }
}

TEST(TdXcDerivatives, SlaterValuesAtUnitDensity) {
    setup();
    const Case c = cases()[0];
    Point p{{1.0, 0.0, 0.0, 0.0, 0.0}};
    Case unit = c;
    unit.run = [](double& e, double* d, double* x, const XcArgs& a) { ndfslt(e, d, x, a, 1.0); };
    const Result r = eval(unit, p, 1);
    EXPECT_NEAR(r.e, -0.9305257363491, 1e-13);
    EXPECT_NEAR(r.der[0], -1.2407009817988, 1e-13);
    EXPECT_EQ(r.der[1], 0.0);  // no beta density
    // With no gradient Becke-88 is Slater exchange.
    unit.run = [](double& e, double* d, double* x, const XcArgs& a) { ndfb88(e, d, x, a, 1.0); };
    const Result b = eval(unit, p, 1);
    EXPECT_NEAR(b.e, -0.9305257363491, 1e-13);
    EXPECT_NEAR(b.der[0], -1.2407009817988, 1e-13);
}

// The closed-shell form (one spin given) fills every beta column with its alpha mirror and equals
// the open-shell form with equal spins; lower orders leave the higher columns at zero.
TEST(TdXcDerivatives, ClosedShellMirrorsAndOrderZeros) {
    setup();
    const Point p{{0.27, 0.27, 0.04, 0.04, 0.04}};
    const int xm[9][2] = {{1, 2}, {3, 4}, {5, 8}, {6, 9}, {7, 10}, {11, 15}, {12, 16}, {13, 17}, {14, 18}};
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Result one = eval(c, p, c.top, 1), two = eval(c, p, c.top, 2);
        EXPECT_NEAR(one.e, two.e, 1e-14 * std::fabs(two.e));
        for (size_t k = 0; k < two.der.size(); ++k)
            EXPECT_NEAR(one.der[k], two.der[k], 1e-11 * std::fabs(two.der[k]) + 1e-13) << "column " << k + 1;
        if (c.kind == 'x') {
            for (const auto& m : xm) EXPECT_EQ(one.der[size_t(m[1] - 1)], one.der[size_t(m[0] - 1)]);
        } else {
            const int sw[6] = {0, 2, 1, 4, 3, 5};
            for (int i = 1; i <= 5; ++i)
                for (int j = i; j <= 5; ++j) {
                    EXPECT_EQ(one.der[size_t(cder2(sw[i], sw[j]) - 1)], one.der[size_t(cder2(i, j) - 1)]);
                    for (int k = j; k <= 5 && c.top == 3; ++k)
                        EXPECT_EQ(one.der[size_t(cder3(sw[i], sw[j], sw[k]) - 1)], one.der[size_t(cder3(i, j, k) - 1)]);
                }
        }
        const int n1 = c.kind == 'x' ? 4 : 5, n2 = c.kind == 'x' ? 10 : 20;
        for (int order : {1, 2}) {
            const Result r = eval(c, p, order, 1);
            for (size_t k = size_t(order == 1 ? n1 : n2); k < r.der.size(); ++k) EXPECT_EQ(r.der[k], 0.0);
        }
    }
}

// A spin (exchange) or a mean density (correlation) equal to the cut-off adds nothing; just above
// it, something.
TEST(TdXcDerivatives, CutOffIsStrict) {
    setup();
    const double cut = 1.0e-6;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Point at{{cut, cut, 1e-14, 1e-14, 1e-14}}, above{{1.01 * cut, 1.01 * cut, 1e-14, 1e-14, 1e-14}};
        const Result r = eval(c, at, 2, 2, cut);
        EXPECT_EQ(r.e, 0.0);
        for (double x : r.der) EXPECT_EQ(x, 0.0);
        EXPECT_NE(eval(c, above, 2, 2, cut).e, 0.0);
    }
    // Exchange tests each spin alone: a beta density at the cut-off leaves the alpha term.
    const Point mixed{{2 * cut, cut, 1e-14, 1e-14, 1e-14}};
    const Result s = eval(cases()[0], mixed, 1, 2, cut);
    EXPECT_NE(s.der[0], 0.0);
    EXPECT_EQ(s.der[1], 0.0);
}

// Energy densities and first derivatives equal those of the SCF's functional pieces (the potential
// of the point: d/drho and d/d grad rho = 2 e_gss grad rho_s + e_gab grad rho_s').
TEST(TdXcDerivatives, FirstOrderMatchesTheKohnShamPieces) {
    struct Func {
        const char* name;
        int ix, ic;
        double sl, gx, c1, c2;
    };
    const Func funcs[] = {
        {"svwn", 1, 1, 1, 1, 1, 1},  {"blyp", 2, 2, 1, 1, 1, 1},   {"b3lyp", -1, -1, 0.08, 0.72, 0.81, 0.19},
        {"bop", 2, 7, 1, 1, 1, 1},   {"sop", 1, 7, 1, 1, 1, 1},    {"pbe", 4, 4, 1, 1, 1, 1},
        {"pw91", 3, 3, 1, 1, 1, 1},  {"bp86", 2, 9, 1, 1, 1, 1},   {"bvwn1", 2, 5, 1, 1, 1, 0.4},
        {"spw92", 1, 8, 1, 1, 1, 1}, {"spz81", 1, 10, 1, 1, 1, 1}, {"bnw91", 2, -3, 1, 1, 1, 1}};
    for (const Func& f : funcs)
        for (const Point& pt : {kPoints[0], kPoints[1]}) {
            SCOPED_TRACE(f.name);
            setup();
            WFNOPT.scftyp = Word8("UHF");
            INFOA.nb = 2;
            DFTEXC.ixfun = f.ix, DFTEXC.icfun = f.ic;
            DFTEXC.slwgt = f.sl, DFTEXC.gxwgt = f.gx, DFTEXC.c1wgt = f.c1, DFTEXC.c2wgt = f.c2;
            DFTEXC.qop = f.ix == 1 ? 2.5654 : 2.367;
            const std::vector<double> r = rows(pt);
            XcPoint p;
            p.ra = r[0], p.rb = r[4], p.wt = 1.0;
            for (int k = 0; k < 3; ++k) p.ga[k] = r[1 + k], p.gb[k] = r[5 + k];
            p.saa = pt.v[2], p.sbb = pt.v[3], p.sab = pt.v[4];
            calcexc(p);
            double xe = 0, ce = 0, ex = 0, ec = 0, w = 1.0;
            std::vector<double> xd(18), cd(55);
            dfxcset(&xe, xd.data(), &ce, cd.data(), r.data(), &w, 1e-14, ex, ec, 1, 1, 2, 1, 1, 1);
            const double escf = p.ex1 + p.ex2 + p.ec;
            // The kernel's VWN5 spin-stiffness fit keeps its own constant Q, 2e-8 from the SCF's
            // sqrt(4c - b^2): 1e-10 of the energy at these spin polarisations.
            const double tol = 2e-10;
            EXPECT_NEAR(xe + ce, escf, tol * std::fabs(escf));
            EXPECT_NEAR(xd[0] + cd[0], p.vra, tol * std::fabs(p.vra));
            EXPECT_NEAR(xd[1] + cd[1], p.vrb, tol * std::fabs(p.vrb));
            for (int k = 0; k < 3; ++k) {
                const double va = 2 * (xd[2] + cd[2]) * r[1 + k] + cd[4] * r[5 + k];
                const double vb = 2 * (xd[3] + cd[3]) * r[5 + k] + cd[4] * r[1 + k];
                EXPECT_NEAR(va, p.vga[k], tol * (std::fabs(p.vga[k]) + 1e-3));
                EXPECT_NEAR(vb, p.vgb[k], tol * (std::fabs(p.vgb[k]) + 1e-3));
            }
        }
}

TEST(TdXcDispatch, EmptyBatchLcAndCutOffs) {
    setup();
    // Three points below the cut-off: zero arrays and energies (cleared from any old contents).
    const int n = 3;
    std::vector<double> rho(size_t(8) * n, 1.0e-11), w(n, 1.0);
    std::vector<double> xe(n, 5.0), ce(n, 5.0), xd(size_t(18) * n, 5.0), cd(size_t(55) * n, 5.0);
    double ex = 5, ec = 5;
    DFTEXC.ixfun = -1, DFTEXC.icfun = -1;
    dfxcset(xe.data(), xd.data(), ce.data(), cd.data(), rho.data(), w.data(), 1.0e-6, ex, ec, n, n, 2, 3, 1, n);
    EXPECT_EQ(ex, 0.0);
    EXPECT_EQ(ec, 0.0);
    for (double x : xe) EXPECT_EQ(x, 0.0);
    for (double x : xd) EXPECT_EQ(x, 0.0);
    for (double x : cd) EXPECT_EQ(x, 0.0);
    // B3LYP's exchange is the plain Becke-88 whatever the LC switch; BLYP with it is not.
    const std::vector<double> r = rows(kPoints[0]);
    double w1 = 1.0;
    auto run = [&](int ix, int lc) {
        NLRC.lc = lc;
        DFTEXC.ixfun = ix, DFTEXC.icfun = 2;
        double a = 0, b = 0, e1 = 0, e2 = 0;
        std::vector<double> x(18), c(55);
        dfxcset(&a, x.data(), &b, c.data(), r.data(), &w1, 1e-12, e1, e2, 1, 1, 2, 3, 1, 1);
        return x;
    };
    EXPECT_EQ(run(-1, 1), run(-1, 0));
    EXPECT_NE(run(2, 1), run(2, 0));
    NLRC.lc = 0;
    // LYP at order 3 drops points whose mean density is not above 1e-10.
    const std::vector<double> low = rows(Point{{5e-11, 5e-11, 1e-22, 1e-22, 1e-22}});
    for (int order : {2, 3}) {
        DFTEXC.ixfun = 1, DFTEXC.icfun = 2;
        double a = 0, b = 0, e1 = 0, e2 = 0;
        std::vector<double> x(18), c(55);
        dfxcset(&a, x.data(), &b, c.data(), low.data(), &w1, 1e-12, e1, e2, 1, 1, 2, order, 1, 1);
        if (order == 2)
            EXPECT_NE(b, 0.0);
        else
            EXPECT_EQ(b, 0.0);
        EXPECT_NE(a, 0.0);  // Slater keeps the caller's cut-off
    }
    // PBE0's exchange is 0.75 of PBE's.
    auto pbe = [&](double frac) {
        CPBE0.wpbex = frac;
        DFTEXC.ixfun = 4, DFTEXC.icfun = 0;
        double a = 0, b = 0, e1 = 0, e2 = 0;
        std::vector<double> x(18), c(55);
        dfxcset(&a, x.data(), &b, c.data(), r.data(), &w1, 1e-12, e1, e2, 1, 1, 2, 2, 1, 1);
        return x;
    };
    const std::vector<double> full = pbe(1.0), part = pbe(0.75);
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(part[size_t(k)], 0.75 * full[size_t(k)], 1e-15 + 1e-14 * std::fabs(full[size_t(k)]));
    EXPECT_NE(full[0], 0.0);
}

TEST(TdXcDispatch, RefusesWhatTheKernelCannotGive) {
    setup();
    const std::vector<double> r = rows(kPoints[0]);
    auto run = [&](int ix, int ic, int order) {
        set_unit_stream(6, stderr);
        DFTEXC.ixfun = ix, DFTEXC.icfun = ic;
        double a = 0, b = 0, e1 = 0, e2 = 0, w = 1;
        std::vector<double> x(18), c(55);
        dfxcset(&a, x.data(), &b, c.data(), r.data(), &w, 1e-12, e1, e2, 1, 1, 1, order, 1, 1);
    };
    const auto died = testing::ExitedWithCode(911 & 255);
    // exact exchange only, OPTX, the meta-GGAs, GILL96 and PFREE
    for (int ix : {0, 5, 6, 7, 11, 12, 13})
        EXPECT_EXIT(run(ix, 2, 2), died, "TDDFUN: EXCHANGE FUNCTIONAL IS NOT SUPPORTED") << "exchange " << ix;
    for (int ic : {6, 11, 12, 13})
        EXPECT_EXIT(run(1, ic, 2), died, "TDDFUN: CORRELATION FUNCTIONAL IS NOT SUPPORTED") << "correlation " << ic;
    // third derivatives: PBE, PW91, PBE0M-like mixtures, X3LYP, B3LYP1 refused
    const int refused[][2] = {{4, 4}, {3, 3}, {4, 3}, {-2, -2}, {-1, -2}, {1, 5}, {1, 8}, {1, 9}, {1, 10}, {1, -3}};
    for (const auto& f : refused)
        EXPECT_EXIT(run(f[0], f[1], 3), died, "3RD FUNCTIONAL DERIVATIVES ARE NOT YET AVAILABLE")
            << f[0] << " " << f[1];
    // B3LYP, BLYP, BOP, SVWN and LC-BLYP give them.
    for (const auto& f : std::vector<std::array<int, 3>>{{-1, -1, 0}, {2, 2, 0}, {2, 7, 0}, {1, 1, 0}, {2, 2, 1}}) {
        NLRC.lc = f[2];
        DFTEXC.ixfun = f[0], DFTEXC.icfun = f[1];
        double a = 0, b = 0, e1 = 0, e2 = 0, w = 1;
        std::vector<double> x(18), c(55);
        dfxcset(&a, x.data(), &b, c.data(), r.data(), &w, 1e-12, e1, e2, 1, 1, 1, 3, 1, 1);
        EXPECT_NE(x[10], 0.0);
        EXPECT_LT(a + b, 0.0);
    }
    NLRC.lc = 0;
    // OP needs the Slater or Becke-88 shape of its exchange.
    EXPECT_EXIT(run(4, 7, 2), died, "TDDFUN: OP CORRELATION IS SUPPORTED ONLY WITH SLATER OR B88 EXCHANGE");
    // After OP with Becke-88 exchange its parameter is left in the record.
    DFTEXC.ixfun = 2, DFTEXC.icfun = 7, DFTEXC.qop = 0;
    double a = 0, b = 0, e1 = 0, e2 = 0, w = 1;
    std::vector<double> x(18), c(55);
    dfxcset(&a, x.data(), &b, c.data(), r.data(), &w, 1e-12, e1, e2, 1, 1, 1, 2, 1, 1);
    EXPECT_EQ(DFTEXC.qop, 2.367);
}

// Grid-free functionals: each density function becomes a matrix function of the density-operator
// matrix (diagonalise, apply to the eigenvalues, transform back).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/daf.h"
#include "core/run.h"
#include "dft/gridfree.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;

// c = alpha op(a) op(b) + beta c, all n x n.
void mm(const double* a, bool ta, const double* b, bool tb, double* c, int n, double alpha = 1.0, double beta = 0.0) {
    // Storage is column-major: element (i, j) sits at j * n + i. With beta = 0 BLAS does not read
    // c, so c may hold anything on entry, but it must not overlap a or b.
    const char A = ta ? 'T' : 'N', B = tb ? 'T' : 'N';
    dgemm_(&A, &B, &n, &n, &n, &alpha, a, &n, b, &n, &beta, c, &n);
}

// The lower triangle (i >= j) of c = alpha op(a) op(b) + beta c, by panels of columns: the
// products whose result is symmetric need only half the work. The upper triangle is left alone
// (beyond the diagonal blocks of the panels).
void mm_lower(const double* a, bool ta, const double* b, bool tb, double* c, int n, double alpha = 1.0,
              double beta = 0.0) {
    constexpr int kPanel = 96;
    const char A = ta ? 'T' : 'N', B = tb ? 'T' : 'N';
    for (int j0 = 0; j0 < n; j0 += kPanel) {
        // Each panel starts on the diagonal and runs to the last row. For n = 200 the panels start
        // at columns 0, 96 and 192, with widths 96, 96, 8 and heights 200, 104, 8.
        const int w = std::min(kPanel, n - j0), m = n - j0;
        // The product needs rows j0 onwards of op(a) and columns j0 onwards of op(b). A transpose
        // swaps rows and columns, so the offset is then a whole number of columns for a and a
        // plain row offset for b.
        const double* ap = ta ? a + size_t(j0) * n : a + j0;
        const double* bp = tb ? b + j0 : b + size_t(j0) * n;
        dgemm_(&A, &B, &m, &w, &n, &alpha, ap, &n, bp, &n, &beta, c + size_t(j0) * n + j0, &n);
    }
}

// Mirrors the lower triangle into the upper one.
void mirror(double* a, int n) {
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) a[size_t(i) * n + j] = a[size_t(j) * n + i];
}

// out += coef (p + p^T), both triangles.
void add_sym(const double* p, double* out, int n, double coef) {
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            // Both elements of p are read before out changes, and p must not be the same array as
            // out. A diagonal element is added once, with v = 2 coef p(j,j), which is why the
            // second update skips i == j.
            const double v = coef * (p[size_t(j) * n + i] + p[size_t(i) * n + j]);
            out[size_t(j) * n + i] += v;
            if (i != j) out[size_t(i) * n + j] += v;
        }
}

// The eigen-decomposition of one matrix and its matrix functions.
struct Eig {
    // Holds its own copy of the eigenvectors (columns of u) and eigenvalues, so the source matrix
    // may be overwritten once the object is built. Callers rely on this when they write a function
    // of a density back over the density itself. One decomposition then serves any number of func
    // calls.
    int n;
    Vec u, lam;
    explicit Eig(const double* a, int n_) : n(n_), u(size_t(n_) * n_), lam(n_) {
        Vec copy(a, a + size_t(n) * n), e(n);
        dftjac(copy.data(), u.data(), n, e.data());
        std::copy_n(copy.data(), n, lam.data());
    }
    // m = U diag(f) U^T
    void func(const Vec& f, double* m) const {
        Vec e(n);
        // dfttrn1 expects the n diagonal values at the start of its output matrix and saves them
        // in e before it overwrites them. f must hold n values and m must have room for n * n.
        std::copy(f.begin(), f.end(), m);
        dfttrn1(m, u.data(), e.data(), n);
    }
};

// Lifts negative and tiny eigenvalues to 1e-9. The cube root is then at least 1e-3, so an inverse
// cube root built on it stays at or below 1000.
double floor9(double x) { return x < 1.0e-9 ? 1.0e-9 : x; }

// out += coef {m, l} = coef (m l + l m) for symmetric m and l: l m is (m l)^T, so one product.
void anticomm(const double* m, const double* l, double* out, int n, double coef) {
    // The product is finished in p before out is touched. With coef = 0.5 the result is the
    // symmetrised product, which equals m l when the two matrices commute.
    Vec p(size_t(n) * n);
    mm(m, false, l, false, p.data(), n);
    add_sym(p.data(), out, n, coef);
}

}  // namespace

// Diagonalises the symmetric matrix a. On return the columns of u are the eigenvectors, and the
// eigenvalues, in ascending order, are in e and also in the first n elements of a. The rest of a
// keeps its input values.
void dftjac(double* a, double* u, int n, double* e) {
    // The lower triangle as it stands. Small elements are not zeroed: the density matrices carry
    // eigenvalues of 1e-8 and below, whose cube roots the functionals divide by, and a cut of
    // elements at 1e-10 moves them by steps, so that the energy jumped between iterations.
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) u[size_t(j) * n + i] = a[size_t(j) * n + i];
    // All eigenpairs by the relatively robust representations: the vectors come back orthonormal
    // to working precision, in a fraction of the time of bisection and inverse iteration.
    std::vector<int> isuppz(2 * size_t(n));
    // lwork = liwork = -1 makes the first dsyevr call a size query, which returns the best work
    // lengths in q and qi. Range "A" asks for the whole spectrum, so vl, vu, il and iu are
    // placeholders.
    int m = 0, lwork = -1, liwork = -1, qi = 0, info = 0;
    const int il = 0, iu = 0;
    const double vl = 0, vu = 0, abstol = 0;
    double q = 0;
    Vec vec(size_t(n) * n);
    dsyevr_("V", "A", "L", &n, u, &n, &vl, &vu, &il, &iu, &abstol, &m, e, vec.data(), &n, isuppz.data(), &q, &lwork,
            &qi, &liwork, &info);
    // LAPACK wants work lengths of at least 1, even when the query reports less.
    lwork = std::max(1, int(q));
    liwork = std::max(1, qi);
    Vec work(lwork);
    std::vector<int> iwork(liwork);
    if (info == 0)
        dsyevr_("V", "A", "L", &n, u, &n, &vl, &vu, &il, &iu, &abstol, &m, e, vec.data(), &n, isuppz.data(),
                work.data(), &lwork, iwork.data(), &liwork, &info);
    // A failed query skips the second call and ends up here too, because info keeps its value.
    // Finding fewer than n eigenpairs counts as a failure, since the matrix functions need the
    // complete basis.
    if (info != 0 || m != n) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "GRID-FREE DFT: THE EIGENSOLVER FAILED ON A DENSITY MATRIX FUNCTION");
        abrt();
    }
    // dsyevr destroys its input triangle and needs a separate array for the vectors, so they are
    // copied into u only after the success check.
    std::copy(vec.begin(), vec.end(), u);
    std::copy_n(e, n, a);
}

// Builds U diag(e) U^T in m. On entry the first n elements of m are the diagonal values; e is work
// space that receives them, because m is overwritten by the product.
void dfttrn1(double* m, const double* u, double* e, int n) {
    std::copy_n(m, n, e);
    Vec t(size_t(n) * n);
    // Scaling column k of U by e[k] gives T = U diag(e). T U^T is symmetric, so the lower half is
    // computed and mirrored.
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) t[size_t(k) * n + i] = u[size_t(k) * n + i] * e[k];
    mm_lower(t.data(), false, u, true, m, n);
    mirror(m, n);
}

// Replaces a by b^T a b, using w as work space. sym tells the symmetry of a: 0 for none, 1 for
// symmetric, -1 for antisymmetric. It also multiplies the mirrored elements, so other values would
// scale the upper triangle.
void dfttrn2(double* a, const double* b, double* w, int n, int sym) {
    mm(a, false, b, false, w, n);
    if (sym == 0) {
        mm(b, true, w, false, a, n);
        return;
    }
    mm_lower(b, true, w, false, a, n);
    for (int j = 0; j < n; ++j) {
        // An antisymmetric matrix has a zero diagonal; setting it removes the rounding left by the
        // products.
        if (sym < 0) a[size_t(j) * n + j] = 0;
        for (int i = j + 1; i < n; ++i) a[size_t(i) * n + j] = sym * a[size_t(j) * n + i];
    }
}

// Replaces the density r by the exchange potential and puts the energy per particle in e. The
// energy goes as the 4/3 power of the density, so e is 3/4 of the potential. An eigenvalue of
// 0.001 has cube root 0.1, giving -0.12407 for the potential and -0.09305 for the energy.
void xalpha(double* r, double* e, int n) {
    Eig d(r, n);
    Vec f(n);
    for (int k = 0; k < n; ++k) f[k] = -1.2407009817988 * std::cbrt(floor9(d.lam[k]));
    d.func(f, r);
    for (size_t i = 0; i < size_t(n) * n; ++i) e[i] = 0.75 * r[i];
}

namespace {

enum class Wig { wigner, ws, exp };

// Shared body of three correlation forms that depend on the total density alone. Closed shell: ra
// is the density of one spin, and rb and eb are not touched. Open shell: ra and rb are summed
// first, and both spins receive the same energy and potential.
void wigner_form(Wig kind, double* ra, double* ea, double* rb, double* eb, bool open, int n) {
    const size_t nn = size_t(n) * n;
    if (open)
        for (size_t i = 0; i < nn; ++i) ra[i] += rb[i];
    Eig d(ra, n);
    Vec fe(n), fv(n);
    for (int k = 0; k < n; ++k) {
        double lam = d.lam[k];
        if (kind == Wig::wigner && !open) {
            // The closed-shell wigner form gives zero for eigenvalues at or below 1e-9, and the
            // negated test also catches NaN. The other cases raise such eigenvalues to the floor
            // instead.
            if (!(lam > 1.0e-9)) {
                fe[k] = fv[k] = 0;
                continue;
            }
        } else {
            lam = floor9(lam);
        }
        // In the closed-shell case the floor acts on the one-spin eigenvalue, before the doubling.
        // With h the cube root of rho, rho d/drho is (h/3) d/dh, so in the three branches below fv
        // = fe + (h/3) dfe/dh. A change to one of the two formulas needs the matching change in
        // the other.
        const double rho = open ? lam : 2 * lam;
        const double h = std::cbrt(rho);
        if (kind == Wig::wigner) {
            const double l = 0.021987 * h, m = 1 / (1 + l);
            fe[k] = -0.906 * h / (1 + 0.021987 * h);
            // The derivative gives -0.302 h m (3 + m), and 3 + m equals 4 - l m because m = 1 / (1
            // + l). At rho = 1, fe is about -0.8865 and fv about -1.1757.
            fv[k] = -0.302 * h * m * (4 - l * m);
        } else if (kind == Wig::ws) {
            // 105.556... is 1 / 0.00947362, so the logarithm is ln(1 + 1/m). The factor 0.0473681
            // in fv is five times 0.00947362, so these constants change together.
            const double o = h * std::log(1 + 105.55627099250339 / h), m = 0.00947362 * h;
            fe[k] = -0.93222 * h * (1 - 0.00947362 * o);
            fv[k] = -0.31074 * h * (4 - 0.0473681 * o + m / (1 + m));
        } else {
            const double x = std::exp(-0.021987 * h);
            fe[k] = -0.906 * h * x;
            fv[k] = -0.302 * x * (4 * h - 0.021987 * h * h);
        }
    }
    d.func(fe, ea);
    d.func(fv, ra);
    if (open) {
        std::copy_n(ea, nn, eb);
        std::copy_n(ra, nn, rb);
    }
}

}  // namespace

void wigner(double* ra, double* ea, double* rb, double* eb, bool open, int n) {
    wigner_form(Wig::wigner, ra, ea, rb, eb, open, n);
}
void wsdft(double* ra, double* ea, double* rb, double* eb, bool open, int n) {
    wigner_form(Wig::ws, ra, ea, rb, eb, open, n);
}
void wigexp(double* ra, double* ea, double* rb, double* eb, bool open, int n) {
    wigner_form(Wig::exp, ra, ea, rb, eb, open, n);
}

// ---- PW92 and VWN5 scalar helpers ---------------------------------------------------------------

namespace {

// Second derivative at zero polarisation of the spin interpolation function. It must match the
// factor 1.125 in local_corr: at zeta = 1, f1 is 1.125 (2^(4/3) - 2) = 0.5848, which is 1 / kFpp0.
constexpr double kFpp0 = 1.7099212624;

// Coefficients of one PW92 fit. s is the sign of the result, and inva2 must stay the reciprocal of
// a2, because pw_deriv uses a2 * inva2 = 1 to simplify the logarithm's derivative.
struct Pw {
    double s, a2, inva2, a1, b1, b2, b3, b4;
};
// Row 0 is the unpolarised energy, row 1 the fully polarised one and row 2 the spin stiffness. The
// pwloc functions pick rows by index.
constexpr Pw kPw[3] = {{-1, 0.062182, 16.081824322151103, 0.2137, 7.5957, 3.5876, 1.6382, 0.49294},
                       {-1, 0.03109, 32.1646831778707, 0.20548, 14.1189, 6.1977, 3.3662, 0.62517},
                       {+1, 0.033774, 29.608574643216677, 0.11125, 10.357, 3.6231, 0.88026, 0.49671}};

// x is the square root of the density radius rs, so x * x is rs. x must be positive, since p
// vanishes at 0 and is divided by.
double pw_value(const Pw& c, double x) {
    const double p = x * (c.b1 + x * (c.b2 + x * (c.b3 + x * c.b4)));
    return c.s * c.a2 * (1 + c.a1 * x * x) * std::log(1 + c.inva2 / p);
}
// Derivative with respect to x, not to rs; local_corr applies the chain rule to the density on
// that basis.
double pw_deriv(const Pw& c, double x) {
    const double p = x * (c.b1 + x * (c.b2 + x * (c.b3 + x * c.b4)));
    const double dp = c.b1 + x * (2 * c.b2 + x * (3 * c.b3 + x * 4 * c.b4));
    const double L = std::log(1 + c.inva2 / p);
    return c.s * c.a2 * (2 * c.a1 * x * L - (1 + c.a1 * x * x) * dp / (p * (1 + c.a2 * p)));
}

// Coefficients of one VWN fit. Two fields are derived: twoq = 2 / sqrt(4c - b^2) and k = b x0 /
// (x0^2 + b x0 + c). For the first row they are 0.3251 and -0.03117. A new b, c or x0 needs both
// worked out again.
struct Vw {
    double a, x0, b, c, twoq, k;
};
constexpr Vw kVw[3] = {{0.0310907, -0.10498, 3.72744, 12.9352, 0.325098014382005, -0.031167608678943783},
                       {0.01553535, -0.325, 7.06042, 18.0578, 0.4227501371789238, -0.14460061018520728},
                       {-0.01688686394, -0.0047584, 1.13107, 13.0045, 0.28077627663352095, -0.0004140337942820628}};

double vw_value(const Vw& c, double x) {
    const double X = x * x + c.b * x + c.c, q = 2 / c.twoq;
    const double phi = c.twoq * std::atan(q / (2 * x + c.b));
    return c.a * (std::log(x * x / X) + c.b * phi -
                  c.k * (std::log((x - c.x0) * (x - c.x0) / X) + (c.b + 2 * c.x0) * phi));
}
double vw_deriv(const Vw& c, double x) {
    const double X = x * x + c.b * x + c.c, q = 2 / c.twoq;
    // twoq * q is 2, so the arctangent term phi has the simple derivative -4 / den. x must be
    // positive; the tabulated x0 are negative, so x - x0 cannot vanish then.
    const double t = 2 * x + c.b, den = t * t + q * q;
    return c.a * (2 / x - t / X - 4 * c.b / den - c.k * (2 / (x - c.x0) - t / X - 4 * (c.b + 2 * c.x0) / den));
}

}  // namespace

double pwloc1(double x) { return pw_value(kPw[0], x); }
double pwloc2(double x) { return pw_value(kPw[1], x); }
double pwloc3(double x) { return pw_value(kPw[2], x); }
double pwloc4(double x) { return pw_deriv(kPw[0], x); }
double pwloc5(double x) { return pw_deriv(kPw[1], x); }
double pwloc6(double x) { return pw_deriv(kPw[2], x); }
// Chosen so that e0 + ac f1 (1 + g zeta^4) becomes the fully polarised energy at zeta = +-1, where
// kFpp0 * f1 is 1.
double pwloc7(double x) { return kFpp0 * (pwloc2(x) - pwloc1(x)) / pwloc3(x) - 1; }
double pwloc8(double x) {
    const double ac = pwloc3(x);
    // Quotient rule applied to pwloc7, with respect to the same x.
    return kFpp0 * ((pwloc5(x) - pwloc4(x)) - pwloc6(x) * (pwloc2(x) - pwloc1(x)) / ac) / ac;
}
double vwnfun1(double x) { return vw_value(kVw[0], x); }
double vwnfun2(double x) { return vw_value(kVw[1], x); }
double vwnfun3(double x) { return vw_value(kVw[2], x); }
double vwnfun4(double x) { return vw_deriv(kVw[0], x); }
double vwnfun5(double x) { return vw_deriv(kVw[1], x); }
double vwnfun6(double x) { return vw_deriv(kVw[2], x); }
double vwnfun7(double x) { return kFpp0 * (vwnfun2(x) - vwnfun1(x)) / vwnfun3(x) - 1; }
double vwnfun8(double x) {
    const double ac = vwnfun3(x);
    return kFpp0 * ((vwnfun5(x) - vwnfun4(x)) - vwnfun6(x) * (vwnfun2(x) - vwnfun1(x)) / ac) / ac;
}

namespace {

// Lets one routine serve both correlation fits. The members are filled by position: e0, ac and g,
// then their derivatives with respect to x in the same order. The fully polarised energy enters
// through g alone.
struct LocalC {
    double (*e0)(double), (*ac)(double), (*g)(double), (*de0)(double), (*dac)(double), (*dg)(double);
};
constexpr LocalC kPwC{pwloc1, pwloc3, pwloc7, pwloc4, pwloc6, pwloc8};
constexpr LocalC kVwnC{vwnfun1, vwnfun3, vwnfun7, vwnfun4, vwnfun6, vwnfun8};

void local_corr(const LocalC& f, double* ra, double* ea, double* rb, double* eb, bool open, int n) {
    const size_t nn = size_t(n) * n;
    if (!open) {
        Eig d(ra, n);
        Vec fe(n), fv(n);
        for (int k = 0; k < n; ++k) {
            // x is the sixth root of 3 / (4 pi rho) with rho = 2 lam, hence the halved constant;
            // the open-shell branch uses the full one. As x goes with rho^(-1/6), rho d/drho is
            // -(x/6) d/dx, which gives the potential on the next lines. rb and eb are not touched
            // here.
            const double x = std::pow(0.1193662073189215 / floor9(d.lam[k]), 1.0 / 6.0);
            fe[k] = f.e0(x);
            fv[k] = fe[k] - x / 6 * f.de0(x);
        }
        d.func(fe, ea);
        d.func(fv, ra);
        return;
    }
    Vec rt(nn), rs(nn);
    for (size_t i = 0; i < nn; ++i) {
        rt[i] = ra[i] + rb[i];
        rs[i] = ra[i] - rb[i];
    }
    Eig d(rt.data(), n);
    Vec rinv(nn), z(nn), tmp(nn);
    {
        Vec g(n);
        // The inverse stops at the floor of every other density function. A direction whose
        // total density lies below it (a diffuse function far out, 1e-10) couples to the occupied
        // directions through a spin density bounded by its own smallness, but its inverse would
        // blow that coupling up and clamp the polarisation to +-1 where the electrons are.
        for (int k = 0; k < n; ++k) g[k] = d.lam[k] >= 1.0e-9 ? 1 / d.lam[k] : 0.0;
        d.func(g, rinv.data());
    }
    // The two density matrices need not commute, so the polarisation is the symmetrised product of
    // the inverse total and the spin density. When they do commute, spin densities 0.3 and 0.1
    // give 0.2 / 0.4 = 0.5.
    mm(rinv.data(), false, rs.data(), false, z.data(), n, 0.5);
    mm(rs.data(), false, rinv.data(), false, z.data(), n, 0.5, 1.0);
    Eig zd(z.data(), n);
    Vec zeta(n);
    // Without commuting matrices or exact arithmetic an eigenvalue can leave [-1, 1], and the 4/3
    // powers of 1 + z and 1 - z below would then be NaN.
    for (int k = 0; k < n; ++k) zeta[k] = std::clamp(zd.lam[k], -1.0, 1.0);
    // Density functions of the total density.
    Vec xk(n, 0.0), e0(n, 0.0), ac(n, 0.0), ag(n, 0.0), xe0(n, 0.0), xac(n, 0.0), xag(n, 0.0);
    for (int k = 0; k < n; ++k) {
        // The sixth root needs a positive density, so these directions keep the zeros set above.
        if (d.lam[k] <= 0) continue;
        const double x = std::pow(0.238732414637843 / d.lam[k], 1.0 / 6.0);
        xk[k] = x;
        e0[k] = f.e0(x);
        ac[k] = f.ac(x);
        const double g = f.g(x);
        ag[k] = ac[k] * g;
        xe0[k] = x * f.de0(x);
        xac[k] = x * f.dac(x);
        // Product rule for x d(ac g)/dx. Like xe0 and xac, it is stored with the factor x that the
        // density derivative needs.
        xag[k] = x * (f.dg(x) * ac[k] + g * f.dac(x));
    }
    Vec E0(nn), Ac(nn), Ag(nn), F1(nn), F2(nn);
    d.func(e0, E0.data());
    d.func(ac, Ac.data());
    d.func(ag, Ag.data());
    Vec f1(n), f2(n), t1(n, 0.0), t2(n, 0.0), t3(n, 0.0), t4(n, 0.0);
    for (int k = 0; k < n; ++k) {
        const double z1 = zeta[k];
        // f1 and f2 are the two interpolation weights. t3 and t4 are their derivatives, and t1 and
        // t2 are those derivatives times zeta. At zeta = 1, f1 = 0.5848, t1 = 1.8899 and t2 = 4 *
        // 0.5848 + 1.8899 = 4.2292.
        f1[k] = 1.125 * (std::pow(1 + z1, 4.0 / 3.0) + std::pow(1 - z1, 4.0 / 3.0) - 2);
        f2[k] = f1[k] * z1 * z1 * z1 * z1;
        // At zero polarisation the derivatives are all zero; leaving early avoids 0 / 0 in t3 and
        // t4.
        if (z1 == 0) continue;
        t1[k] = 1.5 * z1 * (std::cbrt(1 + z1) - std::cbrt(1 - z1));
        t2[k] = z1 * z1 * z1 * z1 * (4.5 * (std::pow(1 + z1, 4.0 / 3.0) + std::pow(1 - z1, 4.0 / 3.0) - 2) + t1[k]);
        t3[k] = t1[k] / z1;
        t4[k] = t2[k] / z1;
    }
    zd.func(f1, F1.data());
    zd.func(f2, F2.data());
    // Energy per particle.
    Vec E(E0);
    // The energy is E0 plus the symmetrised products F1 Ac and F2 Ag, and is the same for both
    // spins.
    anticomm(F1.data(), Ac.data(), E.data(), n, 0.5);
    anticomm(F2.data(), Ag.data(), E.data(), n, 0.5);
    std::copy_n(E.data(), nn, ea);
    std::copy_n(E.data(), nn, eb);
    // Density derivative.
    Vec V(E);
    d.func(xe0, tmp.data());
    for (size_t i = 0; i < nn; ++i) V[i] -= tmp[i] / 6;
    d.func(xac, tmp.data());
    mm(tmp.data(), false, F1.data(), false, V.data(), n, -1.0 / 6.0, 1.0);
    d.func(xag, tmp.data());
    mm(tmp.data(), false, F2.data(), false, V.data(), n, -1.0 / 6.0, 1.0);
    // Spin-polarisation derivatives.
    Vec T(nn), Vb(nn);
    zd.func(t1, T.data());
    mm(Ac.data(), false, T.data(), false, V.data(), n, -1.0, 1.0);
    zd.func(t2, T.data());
    mm(Ag.data(), false, T.data(), false, V.data(), n, -1.0, 1.0);
    // D is de/dzeta. It enters with opposite signs for the two spins, since raising one spin
    // density raises zeta and raising the other lowers it.
    Vec D(nn, 0.0);
    zd.func(t3, T.data());
    mm(Ac.data(), false, T.data(), false, D.data(), n);
    zd.func(t4, T.data());
    mm(Ag.data(), false, T.data(), false, D.data(), n, 1.0, 1.0);
    for (size_t i = 0; i < nn; ++i) {
        ra[i] = V[i] + D[i];
        rb[i] = V[i] - D[i];
    }
    for (double* m : {ra, rb})
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) {
                // Averaging with the transpose turns the one-sided products into the symmetrised
                // ones in a single pass, matching the form used for the energy.
                const double s = 0.5 * (m[size_t(j) * n + i] + m[size_t(i) * n + j]);
                m[size_t(j) * n + i] = m[size_t(i) * n + j] = s;
            }
}

}  // namespace

void vwn(double* ra, double* ea, double* rb, double* eb, bool open, int n) {
    local_corr(kVwnC, ra, ea, rb, eb, open, n);
}
void pwloc(double* ra, double* ea, double* rb, double* eb, bool open, int n) {
    local_corr(kPwC, ra, ea, rb, eb, open, n);
}

// ---- gradient-corrected functionals -------------------------------------------------------------

namespace {

// Ad = 3 (Ri Gd - Gd Ri), Y = sum Ad Ad, Z = sum Ad Gd. Ri is symmetric and Gd antisymmetric, so
// Gd Ri = -(Ri Gd)^T and each Ad takes one product; Y is one symmetric rank-3n update.
void gradient_mats(const double* ri, const double* const* g, double* y, double* z, int n) {
    const size_t nn = size_t(n) * n;
    Vec a(3 * nn), p(nn);
    for (int d = 0; d < 3; ++d) {
        double* ad = &a[d * nn];
        // The commutator with a derivative matrix plays the part of differentiation. As ri is the
        // inverse cube root of the density, Ad stands for the density gradient over the 4/3 power
        // of the density, and Y for the square of that reduced gradient.
        mm(ri, false, g[d], false, p.data(), n, 3.0);
        // Ad is symmetric; keep it exactly so.
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) ad[size_t(j) * n + i] = ad[size_t(i) * n + j] = p[size_t(j) * n + i] + p[size_t(i) * n + j];
    }
    // The three symmetric Ad lie side by side as one n x 3n matrix, so its product with its own
    // transpose is the sum of their squares. dsyrk fills the lower triangle, hence the mirror.
    const int k = 3 * n;
    const double one = 1, zero = 0;
    dsyrk_("L", "N", &n, &k, &one, a.data(), &n, &zero, y, &n);
    mirror(y, n);
    for (int d = 0; d < 3; ++d) mm(&a[d * nn], false, g[d], false, z, n, 1.0, d == 0 ? 0.0 : 1.0);
}

}  // namespace

void gga_exchange(GgaX kind, double* r, double* e, const double* const* g, int n) {
    const size_t nn = size_t(n) * n;
    // k is 1 / (2c). Where L holds -c times the cube root of the density, multiplying an
    // anticommutator with L by -k gives the symmetrised product with the cube root itself.
    constexpr double c = 1.2407009817988, k = 0.4029979885041174;
    Eig d(r, n);
    Vec vl(n), el(n), iw(n), w(n);
    for (int m = 0; m < n; ++m) {
        const double lam = floor9(d.lam[m]), cw = std::cbrt(lam);
        if (kind == GgaX::camb) {
            vl[m] = -0.41356699393293334 * std::exp(0.02 * lam) * (4 * lam + 0.02 * lam * lam);
            el[m] = -0.9305257363491 * cw * std::exp(0.02 * cw);
        } else {
            vl[m] = -c * cw;
            el[m] = 0.75 * vl[m];
        }
        iw[m] = 1 / cw;
        w[m] = cw;
    }
    Vec L(nn), Eloc(nn), Ri(nn), Y(nn), Z(nn);
    d.func(vl, r);
    d.func(el, Eloc.data());
    d.func(iw, Ri.data());
    if (kind == GgaX::camb)
        d.func(w, L.data());
    else
        std::copy_n(r, nn, L.data());
    gradient_mats(Ri.data(), g, Y.data(), Z.data(), n);
    Eig yd(Y.data(), n);
    Vec fa(n, 0.0), fb(n, 0.0), fg(n, 0.0);
    for (int m = 0; m < n; ++m) {
        const double y = yd.lam[m];
        // Y is a sum of squares, but rounding can leave slightly negative eigenvalues. These and
        // negligible gradients get no correction, which also keeps the square root valid.
        if (y <= 1.0e-11) continue;
        // s is the inverse hyperbolic sine of x, the reduced gradient.
        const double x = std::sqrt(y), sq = std::sqrt(1 + y), s = std::log(x + sq);
        switch (kind) {
            case GgaX::becke88: {
                const double H = 1 / (1 + 0.0252 * x * s);
                fa[m] = H * H * (0.00010584 * (y / sq - x * s) - 0.0084);
                fb[m] = -0.4029979885041174 * H * H * y * (0.0056 - 0.00014112 * y / sq);
                // fg is the energy enhancement and fa is -2 dfg/dy, so the two must change
                // together. At y = 1, H is about 0.97827 and fg about 0.0041087. fb already
                // contains the factor -k, which is why cb stays 1 for this kind.
                fg[m] = 0.0042 * y * H;
                break;
            }
            case GgaX::cama:
            case GgaX::camb: {
                const double gam = kind == GgaX::cama ? 0.096 : 0.048;
                const double H = 1 / (1 + gam * x * s);
                fa[m] = H * H * ((kind == GgaX::cama ? 0.000768 : 0.000384) * x * (x / sq - s) - 0.016);
                fb[m] = 0.010666666666666666 * H * H * y * (1 - gam * y / sq);
                fg[m] = 0.008 * y * H;
                break;
            }
            case GgaX::depristo: {
                const double q = 1 + 0.044286 * y;
                fa[m] = 0.00132327 * (2 + 2.584512 * x + 0.038152566144 * x * x * x) / (q * q);
                fb[m] = -0.00176436 * y * (0.044286 * y - 1.723008 * x - 1) / (q * q);
                fg[m] = 0.00132327 * y * (1 + 0.861504 * x) / q;
                break;
            }
        }
    }
    Vec A(nn), B(nn), Ge(nn);
    yd.func(fa, A.data());
    yd.func(fb, B.data());
    yd.func(fg, Ge.data());
    double cb = 1, cz = 1, ce = k;
    if (kind == GgaX::cama) cb = -k;
    if (kind == GgaX::depristo) cb = -k, cz = -4.0 / 3.0;
    // For camb L is the cube root itself, not the local potential, so plain halves replace -k and
    // k.
    if (kind == GgaX::camb) cb = 0.5, ce = -0.5;
    anticomm(B.data(), L.data(), r, n, cb);
    // A Z + Z^T A = A Z + (A Z)^T, A symmetric.
    mm(A.data(), false, Z.data(), false, Y.data(), n);
    add_sym(Y.data(), r, n, cz);
    std::copy_n(Eloc.data(), nn, e);
    anticomm(Ge.data(), L.data(), e, n, ce);
}

void lyp(double* ra, double* ea, double* rb, double* eb, const double* const* g, bool open, int n) {
    const size_t nn = size_t(n) * n;
    // From here on ra is the total density. rb is not read for a closed shell.
    for (size_t i = 0; i < nn; ++i) ra[i] = open ? ra[i] + rb[i] : 2 * ra[i];
    Eig d(ra, n);
    constexpr double a = 0.04918, c = 0.2533, dd = 0.349;
    Vec fri(n), fe(n), fo(n), f4(n), f3(n), fv(n);
    for (int m = 0; m < n; ++m) {
        const double rho = floor9(d.lam[m]);
        const double r = std::cbrt(rho), q = 1 / r, G = 1 + dd * q;
        const double ex = std::exp(-c * q), om = ex / G;
        // del equals c q + d / (r + d) with d = 0.349, written over a common denominator: 0.6023
        // is c + d and 0.0884017 is c d. At rho = 1 both forms give 0.5120.
        const double del = (0.0884017 * q + 0.6023) / (r + 0.349);
        fri[m] = q;
        fe[m] = -a / G - 0.018639362033061695 * om;
        fo[m] = (-0.041666666666666664 - 0.09722222222222222 * del) * om * (-0.00649176);
        f4[m] = 0.0003606533333333334 * q * om * (3 + 7 * del);
        const double poly = 0.029467233333333332 * q * q - 1.0789 * q - 11.0 / 3.0;
        f3[m] = 4.508166666666667E-05 *
                (om * (12 + 28 * del -
                       14 * q * (0.20076666666666668 + 0.058934466666666664 * q + 0.010284064433 * q * q) / (G * G)) +
                 (6 + 14 * del) * ex * poly / (G * G));
        fv[m] = -a * (1 + 0.11633333333333333 / (r + dd)) / G -
                0.23670514319438601 * ex *
                    (std::pow(0.5, 11.0 / 3.0) * poly / (G * G) + (7.0 / 3.0) * std::pow(0.5, 8.0 / 3.0) / G);
    }
    Vec Ri(nn), O(nn), P4(nn), P3(nn), Y(nn), Z(nn);
    d.func(fri, Ri.data());
    d.func(fe, ea);
    d.func(fo, O.data());
    d.func(f4, P4.data());
    d.func(f3, P3.data());
    d.func(fv, ra);
    gradient_mats(Ri.data(), g, Y.data(), Z.data(), n);
    // This has to come before the next product, which reuses O as work space.
    anticomm(Y.data(), O.data(), ea, n, 0.5);
    // Z^T P4 + P4 Z = (P4 Z)^T + P4 Z, P4 symmetric.
    mm(P4.data(), false, Z.data(), false, O.data(), n);
    add_sym(O.data(), ra, n, 0.5);
    anticomm(Y.data(), P3.data(), ra, n, 0.5);
    // The result depends on the total density alone, so both spins share it.
    if (open) {
        std::copy_n(ea, nn, eb);
        std::copy_n(ra, nn, rb);
    }
}

}  // namespace korvid

// Radial integrals of the ECP kernels: Gaussian potential terms against one or two modified
// spherical Bessel functions, in closed form (error function and Dawson's integral), by power
// series and by recurrences in the power and in the Bessel order. Two Bessel functions of large
// arguments are written with hyperbolic functions and integrated through moments built from the
// error function, Dawson's integral and the Dawson-type integral of the error function; of small
// arguments, the function of the smaller one goes into its power series against a table of
// one-Bessel integrals of the larger one.
//
// Reduced one-Bessel integrals, for t = kappa/sqrt(p) and the Gaussian factor exp(-rho):
//   f_K(N) = 2^(N+1) exp(-rho) int_0^inf s^N exp(-s^2) i_K(2 t s) ds,
// so that exp(-rho) int r^n exp(-p r^2) i_K(2 kappa r) dr = (1/(2 sqrt p))^(n+1) f_K(n).
#include "integrals/ecp_radial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "integrals/ecp_special.h"

namespace korvid {

namespace {
// sqrt(pi) to double precision: a twelve-digit value would set a floor of 3e-13 on every entry.
constexpr double kSqpi = 1.7724538509055160273;
// The closed forms in t lose digits to cancellation for small t, and the upward recurrence in
// the Bessel order loses digits while t^2 is small against the highest order asked for: below
// this value every entry comes from the series (positive terms, no cancellation) and the
// recurrence in the power.
double series_below(int kmax) { return 1.0 + 0.65 * std::sqrt(double(std::max(kmax, 1))); }
}  // namespace

double dawson(double x) {
    // Sum over odd n of exp(-(x - n h)^2)/n about the even multiple of h nearest x; with h = 0.2
    // the error is of order exp(-(pi/(2h))^2) and sixteen terms reach double precision.
    constexpr double h = 0.2;
    constexpr int nterm = 16;
    static const std::array<double, nterm> c = [] {
        std::array<double, nterm> v{};
        for (int i = 0; i < nterm; ++i) v[i] = std::exp(-((2 * i + 1) * h) * ((2 * i + 1) * h));
        return v;
    }();
    const double xx = std::abs(x);
    if (xx < 0.05) {
        const double x2 = xx * xx;
        const double v = xx * (1 - 2.0 / 3 * x2 * (1 - 0.4 * x2 * (1 - 2.0 / 7 * x2 * (1 - 2.0 / 9 * x2))));
        return x < 0 ? -v : v;
    }
    const int n0 = 2 * int(std::lround(0.5 * xx / h));
    const double xp = xx - n0 * h;
    double e1 = std::exp(2 * xp * h);
    const double e2 = e1 * e1;
    double d1 = n0 + 1, d2 = d1 - 2, sum = 0;
    for (int i = 0; i < nterm; ++i) {
        sum += c[i] * (e1 / d1 + 1 / (d2 * e1));
        d1 += 2, d2 -= 2, e1 *= e2;
    }
    const double v = 0.56418958354775628 * std::exp(-xp * xp) * sum;
    return x < 0 ? -v : v;
}

double fsips(int n, int k) {
    const Ficmn& f = FICMN;
    const double t = f.t, t2 = t * t;
    const int m = n + k;
    // T_0 = 2^M t^K Gamma((M+1)/2) / (2K+1)!!
    double t0;
    if (m % 2) {
        double g = 1;
        for (int q = 2; q <= (m - 1) / 2; ++q) g *= q;
        t0 = std::ldexp(g, m);
    } else {
        double df = 1;
        for (int q = m - 1; q > 1; q -= 2) df *= q;
        t0 = std::ldexp(df, m / 2) * kSqpi;
    }
    double dk = 1;
    for (int q = 2 * k + 1; q > 1; q -= 2) dk *= q;
    for (int q = 0; q < k; ++q) t0 *= t;
    t0 /= dk;
    // At least eleven terms; more while they still count.
    double term = t0, sum = t0;
    for (int j = 0; j < 400; ++j) {
        term *= t2 * (m + 2 * j + 1) / ((j + 1.0) * (2 * k + 2 * j + 3));
        sum += term;
        if (j >= 9 && term <= 1e-17 * sum) break;
    }
    return f.e * sum;
}

double fsi(int k, int n) {
    const Ficmn& f = FICMN;
    const double t = f.t, t2 = t * t, e = f.e, c = kSqpi * f.g;
    if (t <= 0.317) return fsips(n, k);
    static thread_local double dkept = 0, rkept = 0;
    if (k == 0 && n == 0) dkept = dawson(t);
    if (k == 1 && n == 0) rkept = c * std::erf(t);
    const double D = dkept, R = rkept;
    switch (k * 8 + n) {
        case 0: return c * D / t;
        case 1: return R / t;
        case 8: return (R / 2 - t * e) / t2;
        case 9: return c * (t - D) / t2;
        case 10: return ((2 * t2 - 1) * R + 2 * t * e) / t2;
        case 16: return c * (1.5 * t - (t2 + 1.5) * D) / (2 * t2 * t);
        case 17: return ((t2 - 1.5) * R + 3 * t * e) / (t2 * t);
        case 18: return c * (3 * D + (2 * t2 - 3) * t) / (t2 * t);
        case 19: return (2 * (2 * t2 - 3) * t * e + (3 + 2 * t2 * (2 * t2 - 2)) * R) / (t2 * t);
        case 24: return (0.5 * (t2 - 2.5) * R + (2 * t2 + 7.5) * t * e / 3) / (t2 * t2);
        case 25: return 0.5 * c * ((2 * t2 - 7.5) * t + 1.5 * (2 * t2 + 5) * D) / (t2 * t2);
        case 26: return ((2 * t2 * (t2 - 3) + 7.5) * R + 2 * (t2 - 7.5) * t * e) / (t2 * t2);
        case 27: return c * ((2 * t2 * (2 * t2 - 5) + 15) * t - 15 * D) / (t2 * t2);
        case 28: return (2 * t * e * ((2 * t2 - 4) * 2 * t2 + 15) + (2 * t2 * ((2 * t2 - 3) * 2 * t2 + 9) - 15) * R) / (t2 * t2);
        default: return fsips(n, k);
    }
}

void fsi_table(int kmax, int nmax, double* f, int ld) {
    const double t = FICMN.t;
    auto F = [f, ld](int k, int n) -> double& { return f[k * ld + n]; };
    const int kt = std::max(1, kmax);
    if (t <= series_below(kt)) {
        // Seeds f_K(K) and f_K(K+1) by the series, then the power recurrence (every
        // term positive). f_1(0) is kept for callers that need it.
        for (int k = 0; k <= kt; ++k) {
            F(k, k) = fsips(k, k);
            F(k, k + 1) = fsips(k + 1, k);
        }
        F(1, 0) = fsips(0, 1);
        // f_0(n) = 2(n-1) f_0(n-2) + 2t f_1(n-1); f_K(K+n) = 2(n-2) f_K(K+n-2) + 2t f_(K-1)(K+n-1).
        for (int n = 2; n <= nmax; ++n) {
            if (n <= nmax) F(0, n) = 2 * (n - 1) * F(0, n - 2) + 2 * t * F(1, n - 1);
            for (int k = 1; k <= kt && n + k <= nmax; ++k)
                F(k, n + k) = 2 * (n - 2) * F(k, n + k - 2) + 2 * t * F(k - 1, n + k - 1);
        }
        return;
    }
    // Closed forms of orders 0 and 1, the two power chains, then upward in the order.
    F(0, 0) = fsi(0, 0);
    F(1, 1) = fsi(1, 1);
    F(1, 0) = fsi(1, 0);
    F(0, 1) = fsi(0, 1);
    for (int m = 0; m + 2 <= nmax; ++m) {
        F(0, m + 2) = 2 * (m + 1) * F(0, m) + 2 * t * F(1, m + 1);
        F(1, m + 2) = 2 * (m - 1) * F(1, m) + 2 * t * F(0, m + 1);
    }
    for (int k = 1; k < kt; ++k)
        for (int n = k + 1; n <= nmax; ++n) F(k + 1, n) = F(k - 1, n) - (2 * k + 1) / t * F(k, n - 1);
}

void fiecp(double* q, double h, int nk, int L) {
    const Ficmn& fc = FICMN;
    const int M = nk + L;
    const double a = fc.s / 2;
    if (fc.t <= series_below(L)) {
        double f[11 * 20];
        fsi_table(L, M, f, 20);
        double sc = a;
        for (int q = 0; q < nk; ++q) sc *= a;
        for (int n = 0; n <= L; ++n, sc *= a) {
            for (int lam = 0; lam <= n; ++lam) q[n * (n + 1) / 2 + lam] = sc * f[lam * 20 + nk + n];
        }
        return;
    }
    // W(m, j), m = 0..M+2, j = 0, 1.
    double w[2][21];
    const double b = fc.t * fc.s, d = fc.s * fc.s / 2;
    w[0][0] = a * fsi(0, 0);
    if (M >= 1) {
        w[1][1] = a * a * fsi(1, 1);
        w[1][0] = a * fsi(1, 0);
        w[0][1] = a * a * fsi(0, 1);
        for (int m = 0; m + 2 <= M + 1; ++m) {
            w[0][m + 2] = (m + 1) * d * w[0][m] + b * w[1][m + 1];
            w[1][m + 2] = (m - 1) * d * w[1][m] + b * w[0][m + 1];
        }
    }
    for (int n = 0; n <= L; ++n) {
        double* blk = q + n * (n + 1) / 2;
        blk[0] = w[0][nk + n];
        if (n >= 1) blk[1] = w[1][nk + n];
        for (int lam = 2; lam <= n; ++lam) blk[lam] = blk[lam - 2] - (2 * lam - 1) * h * q[(n - 1) * n / 2 + lam - 1];
    }
}


double dawson_erf(double x) {
    const double b = std::abs(x), b2 = b * b;
    // Beyond 6.5 H and F differ by exp(-b^2) int_0^b exp(v^2) erfc(v) dv, below 1e-17 of F.
    if (b > 6.5) return dawson(b);
    // exp(v^2) erf(v) = (2/sqrt(pi)) sum_n 2^n v^(2n+1)/(2n+1)!!, integrated term by term:
    // every term positive.
    double term = 0.5 * b2, sum = term;
    for (int n = 0; n < 400; ++n) {
        term *= 2 * b2 * (2 * n + 2) / ((2 * n + 3.0) * (2 * n + 4));
        sum += term;
        if (n > b2 && term <= 1e-17 * sum) break;
    }
    return 1.1283791670955126 * std::exp(-b2) * sum;
}

void fjnew_set(double tA, double tB, double s, double eexp) {
    const double up = tA + tB, um = tA - tB, p = 1 / (s * s);
    FJCMN = Fjcmn{tA, tB, s, std::exp(up * up - eexp), std::exp(um * um - eexp), std::exp(-eexp)};
    FJNEW = Fjnew{2 * tA / s, 2 * tB / s, 0.25 * FJCMN.gA, 0.25 * FJCMN.gB, up, um, p};
}

void fjform(double* ss, double* sc, double* cs, double* cc, int count) {
    const Fjcmn& c = FJCMN;
    const Fjnew& w = FJNEW;
    const double kp = w.kA + w.kB, km = w.kA - w.kB, p2 = 2 * w.p;
    // Halves of the integrals against cosh and sinh of kp r (P, M) and of km r (N, R).
    std::array<double, 40> P{}, M{}, N{}, R{};
    P[0] = kSqpi * c.s * w.gp;
    M[0] = P[0] * std::erf(w.up);
    N[0] = kSqpi * c.s * w.gm;
    R[0] = N[0] * std::erf(w.um);
    if (count > 1) {
        P[1] = 2 * kSqpi * w.gp * dawson_erf(w.up);
        M[1] = 2 * kSqpi * w.gp * dawson(w.up);
        N[1] = 2 * kSqpi * w.gm * dawson_erf(w.um);
        R[1] = 2 * kSqpi * w.gm * dawson(w.um);
    }
    // Integration by parts lowers the power by one; the source terms are those of the Taylor
    // term of order m - 1 taken out of the hyperbolic function.
    double ap = c.e, am = c.e, phi = 1;
    for (int m = 2; m < count; ++m) {
        ap *= kp, am *= km;
        phi = m - 1 <= 13 ? FACTI[m - 2] : phi * (double(m - 1) * (m - 1) / (m - 2));
        const double wt = 1.0 / (m - 1), src = 0.5 / phi;
        const double sc_ = m % 2 ? src : 0, ss_ = m % 2 ? 0 : src;
        P[m] = ap * sc_ - wt * (p2 * P[m - 2] - kp * M[m - 1]);
        M[m] = ap * ss_ - wt * (p2 * M[m - 2] - kp * P[m - 1]);
        N[m] = am * sc_ - wt * (p2 * N[m - 2] - km * R[m - 1]);
        R[m] = am * ss_ - wt * (p2 * R[m - 2] - km * N[m - 1]);
    }
    for (int m = 0; m < count; ++m) {
        ss[m] = P[m] - N[m];
        cc[m] = P[m] + N[m];
        sc[m] = M[m] + R[m];
        cs[m] = M[m] - R[m];
    }
}

namespace {

// i_l(z) = sum_i (g[l][i] sinh z + c[l][i] cosh z) z^(-i), l = 0..6, i = 1..7, from
// i_(l+1) = i_(l-1) - (2l + 1)/z i_l.
struct HyperbolicBessel {
    double g[7][8] = {}, c[7][8] = {};
    HyperbolicBessel() {
        g[0][1] = 1;
        c[1][1] = 1, g[1][2] = -1;
        for (int l = 1; l < 6; ++l)
            for (int i = 1; i < 8; ++i) {
                g[l + 1][i] = g[l - 1][i] - (i > 1 ? (2 * l + 1) * g[l][i - 1] : 0);
                c[l + 1][i] = c[l - 1][i] - (i > 1 ? (2 * l + 1) * c[l][i - 1] : 0);
            }
    }
};

// The table of both regimes from its seeds: seeds[j] = the integrals of power nk + j of orders
// (0,0), (0,1), (1,0), (1,1); diag = the plane-0 diagonal up to order dmax; hA = 1/kA,
// hB = 1/kB. Planes 1.. come from the recurrences i_l(z) = i_(l-2)(z) - (2l - 1)/z i_(l-1)(z) in
// the larger order, whose 1/r takes the entries of the plane below.
void two_bessel_planes(const std::array<double, 4>* seeds, const double* diag, int dmax, double hA, double hB, int nj,
                       int LA, int LB, int nh, double* out) {
    const size_t ldj = size_t(LA + 1) * (LB + 1);
    auto Q = [&](int j, int la, int lb) -> double& { return out[size_t(j) * ldj + size_t(la) * (LB + 1) + lb]; };
    std::fill(out, out + size_t(nj) * ldj, 0.0);
    for (int lam = 0; lam <= dmax; ++lam) Q(0, lam, lam) = diag[lam];
    for (int j = 1; j < nj; ++j)
        for (int la = 0; la <= LA; ++la)
            for (int lb = 0; lb <= LB; ++lb) {
                if ((la + lb + j) % 2 || std::abs(la - lb) > j || la + lb > j + 2 * nh) continue;
                double& q = Q(j, la, lb);
                if (la <= 1 && lb <= 1)
                    q = seeds[j][2 * la + lb];
                else if (la > lb)
                    q = Q(j, la - 2, lb) - (2 * la - 1) * hA * Q(j - 1, la - 1, lb);
                else
                    q = Q(j, la, lb - 2) - (2 * lb - 1) * hB * Q(j - 1, la, lb - 1);
            }
}

// L(m+2) from L(m) and L(m+1) for the four order pairs (index 2a + b) by integration by parts:
// d = 1/(2p), bA = kappa_A/p, bB = kappa_B/p.
void raise_seeds(std::vector<std::array<double, 4>>& L, int mtop, double d, double bA, double bB) {
    for (int m = 0; m + 2 <= mtop; ++m) {
        const auto& l0 = L[m];
        const auto& l1 = L[m + 1];
        L[m + 2] = {(m + 1) * d * l0[0] + bA * l1[2] + bB * l1[1], (m - 1) * d * l0[1] + bB * l1[0] + bA * l1[3],
                    (m - 1) * d * l0[2] + bA * l1[0] + bB * l1[3], (m - 3) * d * l0[3] + bB * l1[2] + bA * l1[1]};
    }
}

}  // namespace

void fjecp_hyperbolic(int nk, int nj, int LA, int LB, int nh, double* out) {
    if (nh > 6) {
        lwrite(6, "LEMX TOO BIG, LEMX= ", nh);
        abrt();
    }
    const int dmax = std::min({nh, LA, LB});
    if (dmax >= 2 && nk > 2) {
        lwrite(6, "NLP TOO BIG!, ", nk, " LEMX = ", nh);
        abrt();
    }
    const Fjcmn& fc = FJCMN;
    const Fjnew& w = FJNEW;
    const int count = std::max(5, 2 * nh + 3);
    double ss[16], sc[16], cs[16], cc[16];
    fjform(ss, sc, cs, cc, count);
    const double kA = w.kA, kB = w.kB, h1 = 1 / (kA * kB), h2 = h1 * h1;
    // L[m][a][b] = exp(-E) int r^m exp(-p r^2) i_a(kA r) i_b(kB r) dr, a, b in {0, 1}.
    const int mtop = std::max(1, nk + nj - 1);
    static thread_local std::vector<std::array<double, 4>> L;
    L.resize(size_t(mtop) + 1);
    L[0] = {h1 * ss[2], h1 * (sc[2] - kA * h1 * ss[3]), h1 * (cs[2] - kB * h1 * ss[3]),
            h2 * (ss[4] - kA * cs[3] - kB * sc[3] + kA * kB * cc[2])};
    L[1] = {h1 * ss[1], h1 * (sc[1] - kA * h1 * ss[2]), h1 * (cs[1] - kB * h1 * ss[2]),
            h2 * (kA * kB * cc[1] + ss[3] - kA * cs[2] - kB * sc[2])};
    // Index 2a + b: (0,0), (0,1), (1,0), (1,1).
    raise_seeds(L, mtop, 0.5 * fc.s * fc.s, fc.tA * fc.s, fc.tB * fc.s);
    double diag[7] = {L[nk][0], L[nk][3]};
    if (dmax >= 2) {
        static const HyperbolicBessel hb;
        double ia[8], ib[8];
        ia[0] = ib[0] = 1;
        for (int i = 1; i < 8; ++i) ia[i] = ia[i - 1] / kA, ib[i] = ib[i - 1] / kB;
        for (int lam = 2; lam <= dmax; ++lam) {
            const double* g = hb.g[lam];
            const double* c = hb.c[lam];
            double sum = 0;
            for (int i = 1; i <= lam + 1; ++i)
                for (int i2 = 1; i2 <= lam + 1; ++i2) {
                    const int m = i + i2 - nk;
                    sum += ia[i] * ib[i2] * (g[i] * g[i2] * ss[m] + g[i] * c[i2] * sc[m] + c[i] * g[i2] * cs[m] + c[i] * c[i2] * cc[m]);
                }
            diag[lam] = sum;
        }
    }
    two_bessel_planes(L.data() + nk, diag, dmax, 1 / kA, 1 / kB, nj, LA, LB, nh, out);
}

void fjcmn_set_small(double tA, double tB, double s, double eexp) {
    FJCMN = Fjcmn{tA, tB, s, std::exp(tA * tA - eexp), std::exp(tB * tB - eexp), std::exp(-eexp)};
}

namespace {

// Below these arguments the seeds of the one-Bessel table come from the series. The closed
// forms of orders 2 and 3 cancel at small t (against the series: order 3 1.2e-11 relative at
// t = 0.32, 1.6e-12 at 0.37, 1e-14 from t = 1; order 2 1.3e-13 at 0.32); orders 4 to 6 have no
// closed form and come from the upward recurrence in the order above SEED_SERIES46, where the
// series would need more and more terms (the recurrence step loses at most 2e-14 relative from
// t = 0.32 on).
constexpr double SEED_CLOSED23 = 1.0;
constexpr double SEED_SERIES46 = 2.0;

// f_K(N) of a seed of the table, N = K or K + 1 (and f_1(0)), at t = FICMN.t. The closed forms
// of orders 0 and 1 keep Dawson's integral (f_0(0)) and the error function (f_1(0)) for the
// other entries of the same parity.
double sitabl_seed(int k, int n, double t) {
    if (k <= 1 || (k <= 3 && t > SEED_CLOSED23)) return fsi(k, n);
    if (k <= 3 || t <= SEED_SERIES46) return fsips(n, k);
    // f_K(N) = f_(K-2)(N) - (2K - 1)/t f_(K-1)(N-1).
    const auto& f = FSICMN.f;
    return f[k - 2][n] - (2 * k - 1) / t * f[k - 1][n - 1];
}

}  // namespace

void recur(int n0, int n1, int lmax, double t) {
    if (lmax < 0 || lmax > 6) {
        lwrite(6, "RECUR: PASSED AN ILLEGAL VALUE, LMAX=", lmax);
        abrt();
    }
    auto& f = FSICMN.f;
    const int kt = std::max(1, lmax);
    for (int n = n0; n <= n1; n += 2) {
        f[0][n] = 2 * (n - 1) * f[0][n - 2] + 2 * t * f[1][n - 1];
        for (int k = 1; k <= kt; ++k) f[k][n + k] = 2 * (n - 2) * f[k][n + k - 2] + 2 * t * f[k - 1][n + k - 1];
    }
}

void sitabl(int LA, int LB) {
    const Fjcmn& c = FJCMN;
    const bool aBig = c.tA > c.tB;
    const double t = aBig ? c.tA : c.tB;
    FICMN = Ficmn{t, c.s, c.e, aBig ? c.gA : c.gB};
    auto& f = FSICMN.f;
    const int ka = std::max(1, LA), kb = std::max(1, LB);
    // Seeds of orders 4 to 6 from the recurrence in the order read the columns two and one
    // orders lower, filled up to there first.
    const bool lowFirst = t > SEED_SERIES46;
    // f_K(K), N - K even; f_0(0) keeps Dawson's integral for the closed forms of this parity.
    for (int k = 0; k <= std::min(ka, 3); ++k) f[k][k] = sitabl_seed(k, k, t);
    for (int k = 4; k <= ka; ++k) {
        if (lowFirst) recur(2, 22, k - 1, t);
        f[k][k] = sitabl_seed(k, k, t);
    }
    recur(2, 22, LA, t);
    // f_1(0) first: it keeps the error function for the closed forms of odd N - K.
    f[1][0] = sitabl_seed(1, 0, t);
    for (int k = 0; k <= std::min(kb, 3); ++k) f[k][k + 1] = sitabl_seed(k, k + 1, t);
    for (int k = 4; k <= kb; ++k) {
        if (lowFirst) recur(3, 21, k - 1, t);
        f[k][k + 1] = sitabl_seed(k, k + 1, t);
    }
    recur(3, 21, LB, t);
}

double fjps(int n, int LA, int LB) {
    // (2l+1)!! for l = 0..6.
    static constexpr double DFCTRL[7] = {1, 3, 15, 105, 945, 10395, 135135};
    const Fjcmn& c = FJCMN;
    const bool aSmall = c.tA <= c.tB;
    const double x = aSmall ? c.tA : c.tB, x2 = x * x;
    const int l = aSmall ? LA : LB, L = aSmall ? LB : LA;
    // i_l(2 x s) = sum_i c_i (2 s)^(l + 2i) with c_0 = x^l/(2l+1)!!, so that every term is c_i
    // times a reduced one-Bessel integral of the larger argument.
    double ci = 1;
    for (int q = 0; q < l; ++q) ci *= x;
    ci /= DFCTRL[l];
    const double* fl = FSICMN.f[L];
    double sum = ci * fl[n + l];
    for (int i = 1; i <= 10; ++i) {
        ci *= x2 / (2.0 * i * (2 * l + 2 * i + 1));
        sum += ci * fl[n + l + 2 * i];
    }
    const double a = 0.5 * c.s;
    double sc = a;
    for (int q = 0; q < n; ++q) sc *= a;
    return sc * sum;
}

void fjecp_small(int nk, int nj, int LA, int LB, int nh, double* out) {
    const Fjcmn& fc = FJCMN;
    sitabl(nh, nh);
    const int mtop = std::max(1, nk + nj - 1);
    static thread_local std::vector<std::array<double, 4>> L;
    L.resize(size_t(mtop) + 1);
    // Index 2a + b: (0,0), (0,1), (1,0), (1,1).
    for (int m = 0; m < 2; ++m) L[m] = {fjps(m, 0, 0), fjps(m, 0, 1), fjps(m, 1, 0), fjps(m, 1, 1)};
    raise_seeds(L, mtop, 0.5 * fc.s * fc.s, fc.tA * fc.s, fc.tB * fc.s);
    const int dmax = std::min({nh, LA, LB});
    double diag[7] = {L[nk][0], L[nk][3]};
    for (int lam = 2; lam <= dmax; ++lam) diag[lam] = fjps(nk, lam, lam);
    two_bessel_planes(L.data() + nk, diag, dmax, 0.5 * fc.s / fc.tA, 0.5 * fc.s / fc.tB, nj, LA, LB, nh, out);
}

bool fjecp_small_holds(double tA, double tB, int nk, int LA, int LB, int nh) {
    // Smallest argument min(tA, tB) from which every contracted entry holds 1e-12 of its plane's
    // largest, by the highest order max(LA, LB) (rows) and nh (columns); negative: nowhere below
    // tA tB = 0.1. Measured against the series over 1e-8 <= min(tA, tB) <= max(tA, tB) <=
    // 0.1/min(tA, tB), term powers 0 to 2, the kernels' table shapes (LA = a + nh, LB = b + nh,
    // N = a + b + 1, orders up to 5): the limits found were (order 3) 0.065 for nh <= 1 and 0.0014 for nh = 2, (order 4)
    // 0.0014 for nh = 3 and 0.22 to 0.32 for nh <= 2, (order 5) 0.0038 for nh = 4 and none for
    // nh <= 3; the bounds keep a margin of 1.5. The recurrences lose digits in the order of an
    // argument that is small, and more the further they climb above the diagonal orders that
    // come from the series.
    static constexpr double from[6][5] = {
        {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0.1, 0.1, 0.002, 0, 0}, {-1, -1, -1, 0.002, 0}, {-1, -1, -1, -1, 0.006},
    };
    const int lmax = std::max(LA, LB);
    if (nh < 0 || nh > 4 || nk > 2 || lmax > 5) return false;
    const double x = std::min(tA, tB), f = from[lmax][nh];
    return x >= 1e-8 && f >= 0 && x >= f;
}

namespace {

// One try of the series with at most imax terms; false when a sum has not settled (or the table
// would leave the range of doubles).
bool two_bessel_try(int imax, double tA, double tB, double s, double eexp, int nk, int nj, int LA, int LB, double* out) {
    const bool aSmall = tA <= tB;
    const double x = aSmall ? tA : tB, tl = aSmall ? tB : tA;
    const int ls = aSmall ? LA : LB, ll = aSmall ? LB : LA;
    const int nmax = nk + nj - 1 + ls + 2 * imax + 1;
    // Largest f_L(N): 2^(N+1) times the peak of s^N exp(-s^2 + 2 tl s - tl^2) (rho >= tl^2).
    const double s0 = 0.5 * (tl + std::sqrt(tl * tl + 2.0 * nmax));
    if ((nmax + 1) * 0.6931471805599453 + nmax * std::log(s0) - (s0 - tl) * (s0 - tl) > 690) return false;
    const int ld = nmax + 1;
    static thread_local std::vector<double> f, cs;
    f.resize(size_t(std::max(1, ll) + 1) * ld);
    FICMN = Ficmn{tl, s, std::exp(-eexp), std::exp(tl * tl - eexp)};
    fsi_table(ll, nmax, f.data(), ld);
    // c_i of every small order: x^l/(2l+1)!! times x^2i / prod 2i'(2l+2i'+1).
    cs.resize(size_t(ls + 1) * (imax + 1));
    double xl = 1;
    for (int l = 0; l <= ls; ++l, xl *= x) {
        double* c = &cs[size_t(l) * (imax + 1)];
        c[0] = xl;
        for (int q = 2 * l + 1; q > 1; q -= 2) c[0] /= q;
        for (int i = 1; i <= imax; ++i) c[i] = c[i - 1] * x * x / (2.0 * i * (2 * l + 2 * i + 1));
    }
    const double a = s / 2;
    double sc = a;
    for (int q = 0; q < nk; ++q) sc *= a;
    for (int j = 0; j < nj; ++j, sc *= a) {
        const int m = nk + j;
        for (int la = 0; la <= LA; ++la)
            for (int lb = 0; lb <= LB; ++lb) {
                double& o = out[(size_t(j) * (LA + 1) + la) * (LB + 1) + lb];
                if ((la + lb + j) % 2 || std::abs(la - lb) > j) {
                    o = 0;
                    continue;
                }
                const int l = aSmall ? la : lb, L = aSmall ? lb : la;
                const double* c = &cs[size_t(l) * (imax + 1)];
                const double* fl = &f[size_t(L) * ld];
                double sum = 0;
                int i = 0;
                for (; i <= imax; ++i) {
                    const double term = c[i] * fl[m + l + 2 * i];
                    sum += term;
                    if (i >= 2 && term <= 1e-17 * sum) break;
                }
                if (i > imax || !std::isfinite(sum)) return false;
                o = sc * sum;
            }
    }
    return true;
}

}  // namespace

bool fjecp_hyperbolic_holds(double tA, double tB, int nk, int LA, int LB, int nh) {
    // Measured against the series and quadrature (tA, tB from 0.01 to 25, orders to 10): the
    // closed forms of plane 0 and the upward recurrences in the order cancel while the smaller
    // argument is small, and the moment recurrence cancels when the two arguments differ much;
    // the bounds below keep a margin of 1.5 to 2 on the measured limits of 4e-13.
    static constexpr double ratio[5] = {0.01, 0.06, 0.2, 0.3, 0.4};
    if (nh > 4 || (nk > 2 && std::min({nh, LA, LB}) >= 2)) return false;
    const double x = std::min(tA, tB), tl = std::max(tA, tB);
    return tl >= 1 && x >= 0.1 + 0.15 * std::max(LA, LB) + 0.1 * nh && x >= ratio[nh] * tl;
}

bool fjecp_series(double tA, double tB, double s, double eexp, int nk, int nj, int LA, int LB, double* out) {
    // The Bessel function of the smaller reduced argument goes into its power series; the
    // one-Bessel integrals of the larger one are tabulated. The terms fall off once i exceeds
    // x^2 and x tl: a short table first, a long one when a sum has not settled; beyond 150 terms
    // the caller takes another route.
    const double x = std::min(tA, tB), tl = std::max(tA, tB);
    const int imax = 20 + int(4 * (x * x + x * tl));
    if (imax > 150) return false;
    const int ishort = 8 + int(1.5 * (x * x + x * tl));
    if (ishort < imax && two_bessel_try(ishort, tA, tB, s, eexp, nk, nj, LA, LB, out)) return true;
    return two_bessel_try(imax, tA, tB, s, eexp, nk, nj, LA, LB, out);
}

}  // namespace korvid

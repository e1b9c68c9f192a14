// ECP integrals. Each Cartesian Gaussian is expanded about the ECP centre C and integrated over
// angles against real spherical harmonics through the code tables of records 90 to 93; the radial
// integrals are closed moments (all centres together), one-Bessel tables (fiecp) and two-Bessel
// tables from hyperbolic forms (fjecp_hyperbolic, where both arguments are large enough for them
// to hold), from the one-Bessel table of the larger argument with the series of the smaller one
// raised by recurrences (fjecp_small, where the arguments are small and the recurrences hold) or
// entry by entry from the series (fjecp_series). The Gauss-Legendre form of the radial integrals
// is kept for the rare two-Bessel term that none covers, and as the reference of the kernels'
// tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/ecp.h"
#include "integrals/ecp_radial.h"
#include "integrals/ecp_special.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/frames.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFourPi = 4.0 * kPi;
constexpr int kMaxHarm = 14;  // harmonic orders kept
// A primitive pair and term whose integrand peaks below exp(-55) of its coefficients is dropped.
constexpr double kNegligible = -55.0;

// ------------------------------------------------------------------ harmonics as polynomials
struct Mono {
    int i, j, k;
    double c;
};
using Poly = std::vector<Mono>;

double dfac_odd(int n) {  // n!! for odd n >= -1
    double r = 1;
    for (int k = n; k > 1; k -= 2) r *= k;
    return r;
}

double binom(int n, int k) {
    double r = 1;
    for (int q = 1; q <= k; ++q) r = r * (n - k + q) / q;
    return r;
}

double fact(int n) {
    double r = 1;
    for (int k = 2; k <= n; ++k) r *= k;
    return r;
}

const std::vector<Poly>& harmonics() {
    static std::vector<Poly> h;
    if (!h.empty()) return h;
    h.resize((kMaxHarm + 1) * (kMaxHarm + 1));
    for (int l = 0; l <= kMaxHarm; ++l) {
        for (int m = -l; m <= l; ++m) {
            const int am = std::abs(m);
            std::map<std::tuple<int, int, int>, double> acc;
            // (x + iy)^|m|: real part for m >= 0, imaginary part for m < 0.
            for (int j = 0; j <= am; ++j) {
                const bool imag = j % 2 == 1;
                if (imag != (m < 0)) continue;
                const double sgn = ((j / 2) % 2 == 0) ? 1.0 : -1.0;
                const double cxy = sgn * binom(am, j);
                for (int k = 0; 2 * k <= l - am; ++k) {
                    const double ck = ((k % 2) ? -1.0 : 1.0) * fact(2 * l - 2 * k) /
                                      (fact(k) * fact(l - k) * fact(l - am - 2 * k));
                    // r^(2k) = sum over a+b+c=k of k!/(a!b!c!) x^2a y^2b z^2c
                    for (int a = 0; a <= k; ++a)
                        for (int b = 0; a + b <= k; ++b) {
                            const int c = k - a - b;
                            const double mult = fact(k) / (fact(a) * fact(b) * fact(c));
                            acc[{am - j + 2 * a, j + 2 * b, l - am - 2 * k + 2 * c}] += cxy * ck * mult;
                        }
                }
            }
            Poly p;
            for (auto& [key, v] : acc)
                if (v != 0) p.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), v});
            double nrm = 0;
            for (const Mono& a : p)
                for (const Mono& b : p) nrm += a.c * b.c * sphere_monomial(a.i + b.i, a.j + b.j, a.k + b.k);
            const double f = 1.0 / std::sqrt(nrm);
            for (Mono& a : p) a.c *= f;
            h[l * l + l + m] = p;
        }
    }
    return h;
}

const Poly& harm(int l, int m) { return harmonics()[l * l + l + m]; }

// Integral over the sphere of x^p y^q z^s Z_lm; powers below kOmP are kept in a dense table
// filled on first use.
constexpr int kOmP = 9;
constexpr int kNlm = (kMaxHarm + 1) * (kMaxHarm + 1);
double omega1(int p, int q, int s, int l, int m) {
    static std::vector<double> memo(size_t(kOmP) * kOmP * kOmP * kNlm, std::nan(""));
    auto direct = [&] {
        double sum = 0;
        for (const Mono& a : harm(l, m)) sum += a.c * sphere_monomial(p + a.i, q + a.j, s + a.k);
        return sum;
    };
    if (p >= kOmP || q >= kOmP || s >= kOmP) return direct();
    double& v = memo[((size_t(p) * kOmP + q) * kOmP + s) * kNlm + l * l + l + m];
    if (std::isnan(v)) v = direct();
    return v;
}

// Integral over the sphere of Z_l1m1 Z_l2m2 x^p y^q z^s; the usual range (projector order below
// 5, powers up to 4, l2 up to 9) is kept in a dense table filled on first use.
constexpr int kOm2P = 5;
constexpr int kOm2L = 25;
constexpr int kNlm2 = 100;
double omega2(int l1, int m1, int p, int q, int s, int l2, int m2) {
    static std::vector<double> memo(size_t(kOm2L) * kOm2P * kOm2P * kOm2P * kNlm2, std::nan(""));
    auto direct = [&] {
        double sum = 0;
        for (const Mono& a : harm(l1, m1)) {
            double inner = 0;
            for (const Mono& b : harm(l2, m2)) inner += b.c * sphere_monomial(p + a.i + b.i, q + a.j + b.j, s + a.k + b.k);
            sum += a.c * inner;
        }
        return sum;
    };
    const int i1 = l1 * l1 + l1 + m1, i2 = l2 * l2 + l2 + m2;
    if (i1 >= kOm2L || p >= kOm2P || q >= kOm2P || s >= kOm2P || i2 >= kNlm2) return direct();
    double& v = memo[(((size_t(i1) * kOm2P + p) * kOm2P + q) * kOm2P + s) * kNlm2 + i2];
    if (std::isnan(v)) v = direct();
    return v;
}

// Every real harmonic of orders 0..L at the unit vector u, at index l*l + l + m.
void harmonics_at(int L, const double* u, double* out) {
    double xp[kMaxHarm + 1], yp[kMaxHarm + 1], zp[kMaxHarm + 1];
    xp[0] = yp[0] = zp[0] = 1;
    for (int k = 1; k <= L; ++k) xp[k] = xp[k - 1] * u[0], yp[k] = yp[k - 1] * u[1], zp[k] = zp[k - 1] * u[2];
    for (int l = 0; l <= L; ++l)
        for (int m = -l; m <= l; ++m) {
            double v = 0;
            for (const Mono& a : harm(l, m)) v += a.c * xp[a.i] * yp[a.j] * zp[a.k];
            out[l * l + l + m] = v;
        }
}

// r^n for the powers of the potential terms.
inline double rpow(double r, int n) {
    switch (n) {
        case 0: return 1.0;
        case 1: return r;
        case 2: return r * r;
        default: return std::pow(r, n);
    }
}

// ------------------------------------------------------------------ radial quadrature
constexpr int kGauss = 20;
constexpr int kPanels = 8;
struct GaussRule {
    double x[kGauss], w[kGauss];
    GaussRule() { glgqud(-1.0, 1.0, x, w, kGauss); }
};
const GaussRule& gauss() {
    static GaussRule g;
    return g;
}

// Radial points and weights for an integrand r^m exp(-p (r - r0)^2) (times slowly varying factors).
void radial_grid(double p, double r0, int mmax, std::vector<double>& r, std::vector<double>& w) {
    const double s = 1.0 / std::sqrt(p);
    const double lo = std::max(0.0, r0 - 9.0 * s);
    const double hi = r0 + (9.0 + std::sqrt(0.5 * mmax + 1.0)) * s;
    const GaussRule& g = gauss();
    r.resize(kPanels * kGauss);
    w.resize(kPanels * kGauss);
    const double h = (hi - lo) / kPanels;
    for (int q = 0; q < kPanels; ++q) {
        const double a = lo + q * h;
        for (int i = 0; i < kGauss; ++i) {
            r[q * kGauss + i] = a + 0.5 * h * (g.x[i] + 1);
            w[q * kGauss + i] = 0.5 * h * g.w[i];
        }
    }
}

// Parts of a shell: runs of components with one contraction coefficient set (an L shell has two).
struct Part {
    int first, last, l;
};
std::vector<Part> shell_parts(int sh) {
    const int mn = NSHEL.kmin[sh], mx = NSHEL.kmax[sh];
    std::vector<Part> out;
    auto type_of = [](int c) { return c == 1 ? 0 : c <= 4 ? 1 : c <= 10 ? 2 : c <= 20 ? 3 : c <= 35 ? 4 : c <= 56 ? 5 : 6; };
    for (int c = mn; c <= mx;) {
        const int l = type_of(c);
        int e = c;
        while (e + 1 <= mx && type_of(e + 1) == l) ++e;
        out.push_back({c, e, l});
        c = e + 1;
    }
    return out;
}

double coef(int l, int p) {
    switch (l) {
        case 0: return NSHEL.cs[p];
        case 1: return NSHEL.cp[p];
        case 2: return NSHEL.cd[p];
        case 3: return NSHEL.cf[p];
        case 4: return NSHEL.cg[p];
        case 5: return NSHEL.ch[p];
        default: return NSHEL.ci[p];
    }
}

// Polynomial of one Cartesian component about C: (x'+d_x)^ex (y'+d_y)^ey (z'+d_z)^ez, d = C - A.
Poly expand(int comp, const double* d) {
    const CartPow& e = cart_powers(comp);
    Poly p;
    for (int a = 0; a <= e.lx; ++a)
        for (int b = 0; b <= e.ly; ++b)
            for (int c = 0; c <= e.lz; ++c)
                p.push_back({a, b, c,
                             binom(e.lx, a) * std::pow(d[0], e.lx - a) * binom(e.ly, b) * std::pow(d[1], e.ly - b) *
                                 binom(e.lz, c) * std::pow(d[2], e.lz - c)});
    return p;
}

void unit_or_z(const double* v, double len, double* u) {
    if (len > 0) {
        u[0] = v[0] / len, u[1] = v[1] / len, u[2] = v[2] / len;
    } else {
        u[0] = 0, u[1] = 0, u[2] = 1;
    }
}

}  // namespace

double sphere_monomial(int i, int j, int k) {
    if ((i | j | k) & 1) return 0.0;
    return kFourPi * dfac_odd(i - 1) * dfac_odd(j - 1) * dfac_odd(k - 1) / dfac_odd(i + j + k + 1);
}

double real_harmonic(int l, int m, double x, double y, double z) {
    double v = 0;
    for (const Mono& a : harm(l, m)) v += a.c * std::pow(x, a.i) * std::pow(y, a.j) * std::pow(z, a.k);
    return v;
}

void scaled_bessel(int lmax, double z, double* out) {
    if (z < 1e-300) {
        out[0] = 1;
        for (int l = 1; l <= lmax; ++l) out[l] = 0;
        return;
    }
    // Smallest argument at which orders 0 and 1 in closed form and the upward recurrence keep
    // 1e-14 relative accuracy up to the highest order (checked against high-precision values,
    // with a margin); above order 8, twice the order.
    static constexpr double kUpward[9] = {0.5, 0.5, 1.25, 3.0, 4.5, 6.0, 9.5, 11.5, 16.0};
    if (z >= (lmax <= 8 ? kUpward[lmax] : 2.0 * lmax)) {
        const double e2 = std::exp(-2 * z), rz = 1.0 / z;
        out[0] = 0.5 * (1 - e2) * rz;
        if (lmax == 0) return;
        out[1] = (0.5 * (1 + e2) - out[0]) * rz;
        for (int l = 1; l < lmax; ++l) out[l + 1] = out[l - 1] - (2 * l + 1) * rz * out[l];
        return;
    }
    // Series of e^-z i_l(z) for one order.
    const double ez = std::exp(-z);
    auto series = [z, ez](int l) {
        const double h = 0.5 * z * z;
        double zl = 1;  // z^l / (2l+1)!!
        for (int k = 1; k <= l; ++k) zl *= z / (2 * k + 1);
        double t = 1, s = 1;
        for (int k = 1; k < 400; ++k) {
            t *= h / (k * (2.0 * l + 2 * k + 1));
            s += t;
            if (t < 1e-17 * s) break;
        }
        return ez * zl * s;
    };
    if (z < 0.5) {
        for (int l = 0; l <= lmax; ++l) out[l] = series(l);
        return;
    }
    if (z <= 20.0) {
        // The two highest orders by their series, the rest by the downward recurrence
        // i_(l-1) = i_(l+1) + (2l+1)/z i_l, which is stable in this direction.
        out[lmax] = series(lmax);
        if (lmax == 0) return;
        out[lmax - 1] = series(lmax - 1);
        for (int l = lmax - 1; l >= 1; --l) out[l - 1] = out[l + 1] + (2 * l + 1) / z * out[l];
        return;
    }
    const double x = 1.0 / (2 * z), e2 = std::exp(-2 * z);
    for (int n = 0; n <= lmax; ++n) {
        double s1 = 0, s2 = 0, xp = 1;
        for (int k = 0; k <= n; ++k) {
            const double a = fact(n + k) / (fact(k) * fact(n - k));
            s1 += ((k % 2) ? -a : a) * xp;
            s2 += a * xp;
            xp *= x;
        }
        out[n] = x * (s1 + ((n % 2) ? 1.0 : -1.0) * e2 * s2);
    }
}

void ecp_block_shells_quadrature(const EcpShell& sa, const EcpShell& sb, int atom, const double* cc, std::vector<double>& out) {
    const Ecp2& e = ECP2;
    const double* A = sa.a;
    const double* B = sb.a;
    const double dA[3] = {cc[0] - A[0], cc[1] - A[1], cc[2] - A[2]};
    const double dB[3] = {cc[0] - B[0], cc[1] - B[1], cc[2] - B[2]};
    const double RA = std::sqrt(dA[0] * dA[0] + dA[1] * dA[1] + dA[2] * dA[2]);
    const double RB = std::sqrt(dB[0] * dB[0] + dB[1] * dB[1] + dB[2] * dB[2]);
    const double vA[3] = {-dA[0], -dA[1], -dA[2]}, vB[3] = {-dB[0], -dB[1], -dB[2]};
    double uA[3], uB[3];
    unit_or_z(vA, RA, uA);
    unit_or_z(vB, RB, uB);
    const double ab2 = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
    int mini = 1 << 20, maxi = 0, minj = 1 << 20, maxj = 0, li = 0, lj = 0;
    for (const EcpShellPart& P : sa.parts) mini = std::min(mini, P.first), maxi = std::max(maxi, P.last), li = std::max(li, P.l);
    for (const EcpShellPart& Q : sb.parts) minj = std::min(minj, Q.first), maxj = std::max(maxj, Q.last), lj = std::max(lj, Q.l);
    const int ni = maxi - mini + 1, nj = maxj - minj + 1;
    out.assign(size_t(ni) * nj, 0.0);
    const int npa = int(sa.ex.size()), npb = int(sb.ex.size());
    const int lmax = e.lmax[atom];
    const std::vector<EcpShellPart>& parts_i = sa.parts;
    const std::vector<EcpShellPart>& parts_j = sb.parts;
    std::vector<double> rg, wg, bes(2 * kMaxHarm + 2), besA(kMaxHarm + 1), besB(kMaxHarm + 1);

    // Harmonics at the directions of the two shell centres, for the projector tables.
    const int lh = std::max(li, lj) + std::max(lmax - 1, 0) + 1;
    std::vector<double> zA(size_t(lh + 1) * (lh + 1)), zB(zA.size());
    harmonics_at(lh, uA, zA.data());
    harmonics_at(lh, uB, zB.data());

    std::vector<Poly> pi(ni), pj(nj);
    for (int i = mini; i <= maxi; ++i) pi[i - mini] = expand(i, dA);
    for (int j = minj; j <= maxj; ++j) pj[j - minj] = expand(j, dB);

    // ---------------- local part: radial tables of every primitive pair, up to the highest parts,
    // times the harmonics at the direction of its product centre.
    const int LM = li + lj;
    const int nt1 = (LM + 1) * (LM + 1) * (2 * LM + 1);
    auto w1idx = [&](int n, int lam, int mu) { return (n * (LM + 1) + lam) * (2 * LM + 1) + (mu + LM); };
    std::vector<double> R1(size_t(npa) * npb * nt1, 0.0);
    std::vector<char> live1(size_t(npa) * npb, 0);
    {
        const int kf = e.kfirst[atom][1], kl = e.klast[atom][1];
        std::vector<double> Q1((LM + 1) * (LM + 1));
        std::vector<double> zh((LM + 1) * (LM + 1));
        for (int a = 0; a < npa; ++a) {
            const double al = sa.ex[a];
            for (int b = 0; b < npb; ++b) {
                const double be = sb.ex[b];
                const double z = al + be;
                const double lkab = -al * be * ab2 / z;
                double vP[3];
                for (int x = 0; x < 3; ++x) vP[x] = (al * A[x] + be * B[x]) / z - cc[x];
                const double RP = std::sqrt(vP[0] * vP[0] + vP[1] * vP[1] + vP[2] * vP[2]);
                double uP[3];
                unit_or_z(vP, RP, uP);
                const double kap = z * RP;
                std::fill(Q1.begin(), Q1.end(), 0.0);
                bool any = false;
                for (int k = kf; k <= kl; ++k) {
                    const double p = z + e.zlp[k];
                    const double r0 = kap / p;
                    const double c0 = -z * e.zlp[k] * RP * RP / p + lkab;  // p r0^2 - z RP^2
                    if (c0 < kNegligible) continue;
                    any = true;
                    radial_grid(p, r0, LM + e.nlp[k], rg, wg);
                    for (size_t g = 0; g < rg.size(); ++g) {
                        const double r = rg[g];
                        const double base =
                            wg[g] * e.clp[k] * std::exp(c0 - p * (r - r0) * (r - r0)) * rpow(r, e.nlp[k]);
                        scaled_bessel(LM, 2 * kap * r, bes.data());
                        double rn = 1;
                        for (int n = 0; n <= LM; ++n) {
                            for (int lam = n % 2; lam <= n; lam += 2) Q1[n * (LM + 1) + lam] += base * rn * bes[lam];
                            rn *= r;
                        }
                    }
                }
                if (!any) continue;
                live1[size_t(a) * npb + b] = 1;
                harmonics_at(LM, uP, zh.data());
                double* r1 = &R1[(size_t(a) * npb + b) * nt1];
                for (int n = 0; n <= LM; ++n)
                    for (int lam = n % 2; lam <= n; lam += 2) {
                        const double q = Q1[n * (LM + 1) + lam];
                        for (int mu = -lam; mu <= lam; ++mu) r1[w1idx(n, lam, mu)] = q * zh[lam * lam + lam + mu];
                    }
            }
        }
    }
    // ---------------- projectors: radial tables of every primitive pair, up to the highest parts.
    struct Proj {
        int LA, LB, NN;
        std::vector<double> R;  // [pair][n][la][lb]
        std::vector<char> live;
        bool any = false;
        int idx(int n, int la, int lb) const { return (n * (LA + 1) + la) * (LB + 1) + lb; }
        int size() const { return (NN + 1) * (LA + 1) * (LB + 1); }
    };
    std::vector<Proj> proj(lmax);
    for (int l = 0; l < lmax; ++l) {
        Proj& P2 = proj[l];
        P2.LA = li + l, P2.LB = lj + l, P2.NN = li + lj;
        const int kf2 = e.kfirst[atom][l + 2], kl2 = e.klast[atom][l + 2];
        const int sz = P2.size();
        P2.R.assign(size_t(npa) * npb * sz, 0.0);
        P2.live.assign(size_t(npa) * npb, 0);
        if (kl2 < kf2) continue;
        for (int a = 0; a < npa; ++a) {
            const double al = sa.ex[a];
            for (int b = 0; b < npb; ++b) {
                const double be = sb.ex[b];
                double* r2 = &P2.R[(size_t(a) * npb + b) * sz];
                for (int k = kf2; k <= kl2; ++k) {
                    const double p = al + be + e.zlp[k];
                    const double r0 = (al * RA + be * RB) / p;
                    const double c0 = p * r0 * r0 - al * RA * RA - be * RB * RB;
                    if (c0 < kNegligible) continue;
                    P2.live[size_t(a) * npb + b] = 1;
                    P2.any = true;
                    radial_grid(p, r0, P2.NN + e.nlp[k], rg, wg);
                    for (size_t g = 0; g < rg.size(); ++g) {
                        const double r = rg[g];
                        const double base =
                            wg[g] * e.clp[k] * std::exp(c0 - p * (r - r0) * (r - r0)) * rpow(r, e.nlp[k]);
                        scaled_bessel(P2.LA, 2 * al * RA * r, besA.data());
                        scaled_bessel(P2.LB, 2 * be * RB * r, besB.data());
                        double rn = 1;
                        for (int n = 0; n <= P2.NN; ++n) {
                            for (int la = 0; la <= P2.LA; ++la) {
                                const double f = base * rn * besA[la];
                                for (int lb = 0; lb <= P2.LB; ++lb) r2[P2.idx(n, la, lb)] += f * besB[lb];
                            }
                            rn *= r;
                        }
                    }
                }
            }
        }
    }

    std::vector<double> W1(nt1), W2;
    for (const EcpShellPart& P : parts_i) {
        for (const EcpShellPart& Q : parts_j) {
            // Local part of this pair of parts.
            std::fill(W1.begin(), W1.end(), 0.0);
            bool any1 = false;
            for (int a = 0; a < npa; ++a)
                for (int b = 0; b < npb; ++b) {
                    if (!live1[size_t(a) * npb + b]) continue;
                    any1 = true;
                    const double f = P.c[a] * Q.c[b];
                    const double* r1 = &R1[(size_t(a) * npb + b) * nt1];
                    for (int q = 0; q < nt1; ++q) W1[q] += f * r1[q];
                }
            for (int i = P.first; i <= P.last && any1; ++i)
                for (int j = Q.first; j <= Q.last; ++j) {
                    double sum = 0;
                    for (const Mono& ma : pi[i - mini])
                        for (const Mono& mb : pj[j - minj]) {
                            const double cab = ma.c * mb.c;
                            if (cab == 0) continue;
                            const int p = ma.i + mb.i, q = ma.j + mb.j, s = ma.k + mb.k, n = p + q + s;
                            for (int lam = n % 2; lam <= n; lam += 2)
                                for (int mu = -lam; mu <= lam; ++mu) {
                                    const double o = omega1(p, q, s, lam, mu);
                                    if (o != 0) sum += cab * kFourPi * o * W1[w1idx(n, lam, mu)];
                                }
                        }
                    out[size_t(i - mini) * nj + (j - minj)] += sum;
                }
            // Projectors.
            for (int l = 0; l < lmax; ++l) {
                const Proj& P2 = proj[l];
                if (!P2.any) continue;
                const int sz = P2.size();
                W2.assign(sz, 0.0);
                for (int a = 0; a < npa; ++a)
                    for (int b = 0; b < npb; ++b) {
                        if (!P2.live[size_t(a) * npb + b]) continue;
                        const double f = P.c[a] * Q.c[b];
                        const double* r2 = &P2.R[(size_t(a) * npb + b) * sz];
                        for (int q = 0; q < sz; ++q) W2[q] += f * r2[q];
                    }
                const int LA = P.l + l, LB = Q.l + l;
                // Angular factors of each component against each projector harmonic.
                auto tab = [&](const Poly& poly, int lpart, int m, const std::vector<double>& zu, std::vector<double>& T) {
                    const int LL = lpart + l;
                    T.assign((lpart + 1) * (LL + 1), 0.0);
                    for (const Mono& mo : poly) {
                        if (mo.c == 0) continue;
                        const int sig = mo.i + mo.j + mo.k;
                        for (int lam = 0; lam <= l + sig; ++lam) {
                            if ((lam + l + sig) % 2) continue;
                            double t = 0;
                            for (int mu = -lam; mu <= lam; ++mu) {
                                const double o = omega2(l, m, mo.i, mo.j, mo.k, lam, mu);
                                if (o != 0) t += o * zu[lam * lam + lam + mu];
                            }
                            T[sig * (LL + 1) + lam] += kFourPi * mo.c * t;
                        }
                    }
                };
                std::vector<double> TA;
                for (int m = -l; m <= l; ++m) {
                    std::vector<std::vector<double>> tb(Q.last - Q.first + 1);
                    for (int j = Q.first; j <= Q.last; ++j) tab(pj[j - minj], Q.l, m, zB, tb[j - Q.first]);
                    for (int i = P.first; i <= P.last; ++i) {
                        tab(pi[i - mini], P.l, m, zA, TA);
                        for (int j = Q.first; j <= Q.last; ++j) {
                            const std::vector<double>& T2 = tb[j - Q.first];
                            double sum = 0;
                            for (int sa = 0; sa <= P.l; ++sa)
                                for (int la = 0; la <= LA; ++la) {
                                    const double ta = TA[sa * (LA + 1) + la];
                                    if (ta == 0) continue;
                                    for (int sb = 0; sb <= Q.l; ++sb)
                                        for (int lb = 0; lb <= LB; ++lb) {
                                            const double tbv = T2[sb * (LB + 1) + lb];
                                            if (tbv != 0) sum += ta * tbv * W2[P2.idx(sa + sb, la, lb)];
                                        }
                                }
                            out[size_t(i - mini) * nj + (j - minj)] += sum;
                        }
                    }
                }
            }
        }
    }
}

// ------------------------------------------------------------------ kernels
namespace {

// exp(-E) int r^m exp(-p r^2) i_la(2 kA r) i_lb(2 kB r) dr by quadrature, for the rare two-Bessel
// term whose series would need too many terms: out as fjecp_series.
void two_bessel_quadrature(double al, double RA, double be, double RB, double p, int nk, int nj, int LA, int LB,
                           double* out) {
    const double r0 = (al * RA + be * RB) / p;
    const double c0 = p * r0 * r0 - al * RA * RA - be * RB * RB;
    std::vector<double> rg, wg, besA(LA + 1), besB(LB + 1);
    radial_grid(p, r0, nj - 1 + nk, rg, wg);
    std::fill(out, out + size_t(nj) * (LA + 1) * (LB + 1), 0.0);
    for (size_t g = 0; g < rg.size(); ++g) {
        const double r = rg[g];
        const double base = wg[g] * std::exp(c0 - p * (r - r0) * (r - r0)) * rpow(r, nk);
        scaled_bessel(LA, 2 * al * RA * r, besA.data());
        scaled_bessel(LB, 2 * be * RB * r, besB.data());
        double rn = 1;
        for (int n = 0; n < nj; ++n) {
            for (int la = 0; la <= LA; ++la)
                for (int lb = 0; lb <= LB; ++lb) out[(size_t(n) * (LA + 1) + la) * (LB + 1) + lb] += base * rn * besA[la] * besB[lb];
            rn *= r;
        }
    }
}

struct KernelCtx {
    const EcpShell* sa;
    const EcpShell* sb;
    const double* C;
    int atom;
    const EcpCodes* codes;
    const EcpHarmonics* harm;
    int mini, minj, nj;
    std::vector<double>* out;
    double& at(int i, int j) const { return (*out)[size_t(i - mini) * nj + (j - minj)]; }
};

inline double ipow(double x, int n) {
    double r = 1;
    for (int k = 0; k < n; ++k) r *= x;
    return r;
}

// Offsets (C - D) to the powers 0..6 in each direction.
struct Powers {
    double v[3][11];
    void set(const double* C, const double* D) {
        for (int x = 0; x < 3; ++x) {
            v[x][0] = 1;
            const double d = C[x] - D[x];
            for (int k = 1; k < 11; ++k) v[x][k] = v[x][k - 1] * d;
        }
    }
};

// A, B and C together: closed radial moments, sphere integrals and projections.
void ecpaa1(const KernelCtx& k, const EcpShellPart& P, const EcpShellPart& Q) {
    const int L = P.l + Q.l;
    if (L % 2) return;
    const Ecp2& e = ECP2;
    const EcpShell& sa = *k.sa;
    const EcpShell& sb = *k.sb;
    const EcpCodes& cd = *k.codes;
    const int ncomp = e.lmax[k.atom] + 1;
    for (int comp = 1; comp <= ncomp; ++comp) {
        const int kf = e.kfirst[k.atom][comp], kl = e.klast[k.atom][comp];
        if (kl < kf) continue;
        double R = 0;
        for (size_t a = 0; a < sa.ex.size(); ++a)
            for (size_t b = 0; b < sb.ex.size(); ++b) {
                double r = 0;
                for (int t = kf; t <= kl; ++t) r += e.clp[t] * fa(e.nlp[t] + L, sa.ex[a] + sb.ex[b] + e.zlp[t]);
                R += P.c[a] * Q.c[b] * r;
            }
        for (int i = P.first; i <= P.last; ++i) {
            const CartPow& pi = cart_powers(i);
            for (int j = Q.first; j <= Q.last; ++j) {
                double ang;
                if (comp == 1) {
                    const CartPow& pj = cart_powers(j);
                    ang = cd.ftable[(pi.lx + pj.lx) + 25 * ((pi.ly + pj.ly) + 25 * (pi.lz + pj.lz))];
                } else {
                    const int l = comp - 2;
                    ang = 0;
                    for (int r = l * l; r <= l * l + 2 * l; ++r)
                        ang += cd.dcoef4[size_t(i - 1) + size_t(cd.mono) * r] * cd.dcoef4[size_t(j - 1) + size_t(cd.mono) * r];
                }
                k.at(i, j) += R * ang;
            }
        }
    }
}

// C on the centre of one shell (onI: the i shell), the other shell elsewhere.
void ecpra2(const KernelCtx& k, const EcpShellPart& P, const EcpShellPart& Q, bool onI) {
    const Ecp2& e = ECP2;
    const EcpShell& sa = *k.sa;
    const EcpShell& sb = *k.sb;
    const EcpCodes& cd = *k.codes;
    const int N = P.l + Q.l + 1;
    const double* D = onI ? sb.a : sa.a;
    const std::vector<double>& exOff = onI ? sb.ex : sa.ex;
    double v[3], R = 0;
    for (int x = 0; x < 3; ++x) v[x] = D[x] - k.C[x], R += v[x] * v[x];
    R = std::sqrt(R);
    const double u[3] = {v[0] / R, v[1] / R, v[2] / R};
    Powers pw;
    pw.set(k.C, D);
    double zv[121];
    zfn(zv, N - 1, u, *k.harm);
    const int nw = N * (N + 1) / 2;
    double W[66], q[66], T[66];
    const int ncomp = e.lmax[k.atom] + 1;
    for (int comp = 1; comp <= ncomp; ++comp) {
        const int kf = e.kfirst[k.atom][comp], kl = e.klast[k.atom][comp];
        if (kl < kf) continue;
        std::fill(W, W + nw, 0.0);
        bool any = false;
        for (size_t a = 0; a < sa.ex.size(); ++a)
            for (size_t b = 0; b < sb.ex.size(); ++b) {
                const double aoff = exOff[onI ? b : a];
                const double kap = aoff * R, rho = aoff * R * R;
                const double h = 0.5 / kap;
                const double cab = P.c[a] * Q.c[b];
                for (int t = kf; t <= kl; ++t) {
                    const double p = sa.ex[a] + sb.ex[b] + e.zlp[t];
                    const double tt = kap / std::sqrt(p);
                    if (tt * tt - rho < kNegligible) continue;
                    any = true;
                    FICMN = Ficmn{tt, 1 / std::sqrt(p), std::exp(-rho), std::exp(tt * tt - rho)};
                    fiecp(q, h, e.nlp[t], N - 1);
                    const double f = cab * e.clp[t];
                    for (int w = 0; w < nw; ++w) W[w] += f * q[w];
                }
            }
        if (!any) continue;
        for (int i = P.first; i <= P.last; ++i) {
            const CartPow& pi = cart_powers(i);
            for (int j = Q.first; j <= Q.last; ++j) {
                const CartPow& pj = cart_powers(j);
                const int on = onI ? i : j, off = onI ? j : i;
                const CartPow& pon = onI ? pi : pj;
                const CartPow& poff = onI ? pj : pi;
                const int lon = pon.lx + pon.ly + pon.lz;
                std::fill(T, T + nw, 0.0);
                if (comp == 1) {
                    const int I = std::max(i, j), J = std::min(i, j);
                    const int64_t pp = int64_t(I) * (I - 1) / 2 + J;
                    const bool onFirst = on == I && !(i == j && !onI);
                    for (int c = cd.idx1[pp] - 1; c < cd.idx1[pp + 1] - 1; ++c) {
                        const int32_t* g = &cd.code1[size_t(c) * 9];
                        // i == j: both triples belong to the same component; take the first as on.
                        const int32_t* ton = (i == j) ? g + 3 : (onFirst ? g + 3 : g + 6);
                        const int32_t* tof = (i == j) ? g + 6 : (onFirst ? g + 6 : g + 3);
                        if (ton[0] + ton[1] + ton[2] != lon) continue;
                        const int n = g[0], lam = g[1], mu = g[2];
                        T[n * (n + 1) / 2 + lam] += cd.c1[c] * zv[lam * lam + lam - mu] * pw.v[0][poff.lx - tof[0]] *
                                                    pw.v[1][poff.ly - tof[1]] * pw.v[2][poff.lz - tof[2]];
                    }
                } else {
                    const int l = comp - 2;
                    for (int r = l * l; r <= l * l + 2 * l; ++r) {
                        const double G = cd.dcoef4[size_t(on - 1) + size_t(cd.mono) * r];
                        if (std::abs(G) < 1e-10) continue;
                        const int64_t qq = int64_t(r) * cd.mono + off;
                        for (int c = cd.idx2[qq] - 1; c < cd.idx2[qq + 1] - 1; ++c) {
                            const int32_t* g = &cd.code2[size_t(c) * 6];
                            const int lam = g[0], sig = g[1], mu = g[2];
                            const int n = lon + sig;
                            T[n * (n + 1) / 2 + lam] += G * cd.c2[c] * zv[lam * lam + lam - mu] * pw.v[0][poff.lx - g[3]] *
                                                        pw.v[1][poff.ly - g[4]] * pw.v[2][poff.lz - g[5]];
                        }
                    }
                }
                double S = 0;
                for (int w = 0; w < nw; ++w)
                    if (T[w] != 0) S += T[w] * W[w];
                k.at(i, j) += S * kFourPi;
            }
        }
    }
}

// C apart from both shell centres.
void ecpdra(const KernelCtx& k, const EcpShellPart& P, const EcpShellPart& Q) {
    const Ecp2& e = ECP2;
    const EcpShell& sa = *k.sa;
    const EcpShell& sb = *k.sb;
    const EcpCodes& cd = *k.codes;
    const double* A = sa.a;
    const double* B = sb.a;
    const double* C = k.C;
    const int N = P.l + Q.l + 1;
    const bool same = A[0] == B[0] && A[1] == B[1] && A[2] == B[2];
    double ab2 = 0, vA[3], vB[3], RA = 0, RB = 0;
    for (int x = 0; x < 3; ++x) {
        ab2 += (A[x] - B[x]) * (A[x] - B[x]);
        vA[x] = A[x] - C[x], vB[x] = B[x] - C[x];
        RA += vA[x] * vA[x], RB += vB[x] * vB[x];
    }
    RA = std::sqrt(RA), RB = std::sqrt(RB);
    Powers pa, pb;
    pa.set(C, A);
    pb.set(C, B);
    const int lmax = e.lmax[k.atom];
    // ---------------- local part: W(n, lambda, mu) at n(n+1)(2n+1)/6 + lambda^2 + lambda - mu.
    auto off3 = [](int n) { return n * (n + 1) * (2 * n + 1) / 6; };
    const int nw = off3(N);
    std::vector<double> W(nw, 0.0), T(nw);
    bool any = false;
    {
        const int kf = e.kfirst[k.atom][1], kl = e.klast[k.atom][1];
        double q[66], zv[121];
        for (size_t a = 0; a < sa.ex.size() && kl >= kf; ++a)
            for (size_t b = 0; b < sb.ex.size(); ++b) {
                const double al = sa.ex[a], be = sb.ex[b], z = al + be;
                const double lkab = same ? 0.0 : -al * be * ab2 / z;
                if (lkab < kNegligible) continue;
                const double c = P.c[a] * Q.c[b] * std::exp(lkab);
                double vP[3], RP = 0;
                for (int x = 0; x < 3; ++x) vP[x] = (al * A[x] + be * B[x]) / z - C[x], RP += vP[x] * vP[x];
                RP = std::sqrt(RP);
                if (RP < 1e-14) {
                    for (int t = kf; t <= kl; ++t)
                        for (int n = 0; n < N; ++n) W[off3(n)] += c * e.clp[t] * 0.28209479177387814 * fa(n + e.nlp[t], z + e.zlp[t]);
                    any = true;
                    continue;
                }
                const double u[3] = {vP[0] / RP, vP[1] / RP, vP[2] / RP};
                const double kap = z * RP, rho = z * RP * RP, h = 0.5 / kap;
                bool zdone = false;
                for (int t = kf; t <= kl; ++t) {
                    const double p = z + e.zlp[t];
                    const double tt = kap / std::sqrt(p);
                    if (tt * tt - rho + lkab < kNegligible) continue;
                    if (!zdone) zfn(zv, N - 1, u, *k.harm), zdone = true;
                    any = true;
                    FICMN = Ficmn{tt, 1 / std::sqrt(p), std::exp(-rho), std::exp(tt * tt - rho)};
                    fiecp(q, h, e.nlp[t], N - 1);
                    const double f = c * e.clp[t];
                    for (int n = 0; n < N; ++n)
                        for (int lam = 0; lam <= n; ++lam) {
                            const double fq = f * q[n * (n + 1) / 2 + lam];
                            double* w = &W[off3(n) + lam * lam + lam];
                            for (int mu = -lam; mu <= lam; ++mu) w[-mu] += fq * zv[lam * lam + lam - mu];
                        }
                }
            }
    }
    if (any)
        for (int i = P.first; i <= P.last; ++i) {
            const CartPow& pi = cart_powers(i);
            for (int j = Q.first; j <= Q.last; ++j) {
                const CartPow& pj = cart_powers(j);
                std::fill(T.begin(), T.end(), 0.0);
                const int I = std::max(i, j), J = std::min(i, j);
                const int64_t pp = int64_t(I) * (I - 1) / 2 + J;
                const bool iFirst = i >= j;
                for (int c = cd.idx1[pp] - 1; c < cd.idx1[pp + 1] - 1; ++c) {
                    const int32_t* g = &cd.code1[size_t(c) * 9];
                    const int32_t* u = iFirst ? g + 3 : g + 6;
                    const int32_t* v = iFirst ? g + 6 : g + 3;
                    T[off3(g[0]) + g[1] * g[1] + g[1] - g[2]] += cd.c1[c] * pa.v[0][pi.lx - u[0]] * pa.v[1][pi.ly - u[1]] *
                                                                 pa.v[2][pi.lz - u[2]] * pb.v[0][pj.lx - v[0]] *
                                                                 pb.v[1][pj.ly - v[1]] * pb.v[2][pj.lz - v[2]];
                }
                double S = 0;
                for (int w = 0; w < nw; ++w)
                    if (T[w] != 0) S += T[w] * W[w];
                k.at(i, j) += S * kFourPi;
            }
        }
    // ---------------- projectors
    if (lmax == 0) return;
    const double uA[3] = {vA[0] / RA, vA[1] / RA, vA[2] / RA}, uB[3] = {vB[0] / RB, vB[1] / RB, vB[2] / RB};
    std::vector<double> W2, buf, U;
    double zA[121], zB[121];
    for (int l = 0; l < lmax; ++l) {
        const int kf = e.kfirst[k.atom][l + 2], kl = e.klast[k.atom][l + 2];
        if (kl < kf) continue;
        const int LA = P.l + l, LB = Q.l + l;
        const size_t sz = size_t(N) * (LA + 1) * (LB + 1);
        auto widx = [LA, LB](int n, int la, int lb) { return (size_t(n) * (LA + 1) + la) * (LB + 1) + lb; };
        W2.assign(sz, 0.0);
        buf.resize(sz);
        bool any2 = false;
        for (size_t a = 0; a < sa.ex.size(); ++a)
            for (size_t b = 0; b < sb.ex.size(); ++b) {
                const double al = sa.ex[a], be = sb.ex[b];
                const double kA = al * RA, kB = be * RB, E = al * RA * RA + be * RB * RB;
                const double cab = P.c[a] * Q.c[b];
                for (int t = kf; t <= kl; ++t) {
                    const double p = al + be + e.zlp[t], sp = std::sqrt(p);
                    const double tA = kA / sp, tB = kB / sp;
                    if ((tA + tB) * (tA + tB) - E < kNegligible) continue;
                    any2 = true;
                    // Harmonic orders of the projector side stop at l on plane 0, so the
                    // contracted entries have la + lb <= n + 2 l.
                    const bool small = tA * tB <= 0.1;
                    if (!small && fjecp_hyperbolic_holds(tA, tB, e.nlp[t], LA, LB, l)) {
                        fjnew_set(tA, tB, 1 / sp, E);
                        fjecp_hyperbolic(e.nlp[t], N, LA, LB, l, buf.data());
                    } else if (small && fjecp_small_holds(tA, tB, e.nlp[t], LA, LB, l)) {
                        fjcmn_set_small(tA, tB, 1 / sp, E);
                        fjecp_small(e.nlp[t], N, LA, LB, l, buf.data());
                    } else if (!fjecp_series(tA, tB, 1 / sp, E, e.nlp[t], N, LA, LB, buf.data())) {
                        two_bessel_quadrature(al, RA, be, RB, p, e.nlp[t], N, LA, LB, buf.data());
                    }
                    const double f = cab * e.clp[t];
                    for (size_t w = 0; w < sz; ++w) W2[w] += f * buf[w];
                }
            }
        if (!any2) continue;
        zfn(zA, LA, uA, *k.harm);
        zfn(zB, LB, uB, *k.harm);
        std::vector<double> TA(size_t(LA + 1) * (P.l + 1)), TB(size_t(LB + 1) * (Q.l + 1));
        std::vector<std::vector<double>> tbs(size_t(Q.last - Q.first + 1) * (2 * l + 1));
        // TB of every j component and row, kept across the i components.
        for (int j = Q.first; j <= Q.last; ++j) {
            const CartPow& pj = cart_powers(j);
            for (int r = l * l; r <= l * l + 2 * l; ++r) {
                std::vector<double>& tb = tbs[size_t(j - Q.first) * (2 * l + 1) + (r - l * l)];
                tb.assign(TB.size(), 0.0);
                const int64_t qq = int64_t(r) * cd.mono + j;
                for (int c = cd.idx2[qq] - 1; c < cd.idx2[qq + 1] - 1; ++c) {
                    const int32_t* g = &cd.code2[size_t(c) * 6];
                    tb[size_t(g[0]) * (Q.l + 1) + g[1]] += cd.c2[c] * zB[g[0] * g[0] + g[0] - g[2]] * pb.v[0][pj.lx - g[3]] *
                                                          pb.v[1][pj.ly - g[4]] * pb.v[2][pj.lz - g[5]];
                }
            }
        }
        for (int i = P.first; i <= P.last; ++i) {
            const CartPow& pi = cart_powers(i);
            std::vector<std::vector<double>> tas(2 * l + 1);
            for (int r = l * l; r <= l * l + 2 * l; ++r) {
                std::vector<double>& ta = tas[r - l * l];
                ta.assign(TA.size(), 0.0);
                const int64_t qq = int64_t(r) * cd.mono + i;
                for (int c = cd.idx2[qq] - 1; c < cd.idx2[qq + 1] - 1; ++c) {
                    const int32_t* g = &cd.code2[size_t(c) * 6];
                    ta[size_t(g[0]) * (P.l + 1) + g[1]] += cd.c2[c] * zA[g[0] * g[0] + g[0] - g[2]] * pa.v[0][pi.lx - g[3]] *
                                                          pa.v[1][pi.ly - g[4]] * pa.v[2][pi.lz - g[5]];
                }
            }
            for (int j = Q.first; j <= Q.last; ++j) {
                U.assign(sz, 0.0);
                for (int r = 0; r <= 2 * l; ++r) {
                    const std::vector<double>& ta = tas[r];
                    const std::vector<double>& tb = tbs[size_t(j - Q.first) * (2 * l + 1) + r];
                    for (int la = 0; la <= LA; ++la)
                        for (int sa_ = 0; sa_ <= P.l; ++sa_) {
                            const double x = ta[size_t(la) * (P.l + 1) + sa_];
                            if (x == 0) continue;
                            for (int lb = 0; lb <= LB; ++lb)
                                for (int sb_ = 0; sb_ <= Q.l; ++sb_) {
                                    const double y = tb[size_t(lb) * (Q.l + 1) + sb_];
                                    if (y != 0) U[widx(sa_ + sb_, la, lb)] += x * y;
                                }
                        }
                }
                double S = 0;
                for (size_t w = 0; w < sz; ++w)
                    if (U[w] != 0) S += U[w] * W2[w];
                k.at(i, j) += S * kFourPi * kFourPi;
            }
        }
    }
}

}  // namespace

void ecp_block_shells(const EcpShell& sa, const EcpShell& sb, int atom, const double* cc, std::vector<double>& out) {
    int mini = 1 << 20, maxi = 0, minj = 1 << 20, maxj = 0, li = 0, lj = 0;
    for (const EcpShellPart& P : sa.parts) mini = std::min(mini, P.first), maxi = std::max(maxi, P.last), li = std::max(li, P.l);
    for (const EcpShellPart& Q : sb.parts) minj = std::min(minj, Q.first), maxj = std::max(maxj, Q.last), lj = std::max(lj, Q.l);
    const int nj = maxj - minj + 1;
    out.assign(size_t(maxi - mini + 1) * nj, 0.0);
    const EcpCodes& codes = ecp_codes_for(std::max(li, lj) + 1, ECP2.lmax[atom]);
    KernelCtx k{&sa, &sb, cc, atom, &codes, &ecp_harmonics(), mini, minj, nj, &out};
    const bool onA = sa.a[0] == cc[0] && sa.a[1] == cc[1] && sa.a[2] == cc[2];
    const bool onB = sb.a[0] == cc[0] && sb.a[1] == cc[1] && sb.a[2] == cc[2];
    for (const EcpShellPart& P : sa.parts)
        for (const EcpShellPart& Q : sb.parts) {
            if (onA && onB)
                ecpaa1(k, P, Q);
            else if (onA || onB)
                ecpra2(k, P, Q, onA);
            else
                ecpdra(k, P, Q);
        }
}

EcpShell ecp_shell(int sh) {
    EcpShell s;
    const int at = NSHEL.katom[sh];
    for (int x = 0; x < 3; ++x) s.a[x] = INFOA.c[at][x];
    const int p1 = NSHEL.kstart[sh], np = NSHEL.kng[sh];
    s.ex.assign(NSHEL.ex.begin() + p1, NSHEL.ex.begin() + p1 + np);
    for (const Part& P : shell_parts(sh)) {
        EcpShellPart q{P.first, P.last, P.l, {}};
        for (int a = 0; a < np; ++a) q.c.push_back(coef(P.l, p1 + a));
        s.parts.push_back(std::move(q));
    }
    return s;
}

void ecp_block(int ii, int jj, int atom, const double* cc, std::vector<double>& out) {
    ecp_block_shells(ecp_shell(ii), ecp_shell(jj), atom, cc, out);
    const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
    const int nj = maxj - minj + 1;
    for (int i = mini; i <= maxi; ++i)
        for (int j = minj; j <= maxj; ++j) out[size_t(i - mini) * nj + (j - minj)] *= component_norm(i) * component_norm(j);
}

namespace {

// True when some primitive pair and term of the shells against the potential of the atom at c
// reaches the kept window: the local part through the Gaussian product, the projectors through
// the two separate Gaussians about c. Everything else is below exp(-55) of its coefficients.
bool ecp_pair_live(const EcpShell& sa, const EcpShell& sb, int atom, const double* cc) {
    const Ecp2& e = ECP2;
    const double* A = sa.a;
    const double* B = sb.a;
    double ra2 = 0, rb2 = 0, ab2 = 0;
    for (int x = 0; x < 3; ++x) {
        ra2 += (cc[x] - A[x]) * (cc[x] - A[x]);
        rb2 += (cc[x] - B[x]) * (cc[x] - B[x]);
        ab2 += (A[x] - B[x]) * (A[x] - B[x]);
    }
    const double RA = std::sqrt(ra2), RB = std::sqrt(rb2);
    const int lmax = e.lmax[atom];
    for (double al : sa.ex)
        for (double be : sb.ex) {
            const double z = al + be;
            const double lkab = -al * be * ab2 / z;
            if (lkab >= kNegligible) {
                double rp2 = 0;
                for (int x = 0; x < 3; ++x) {
                    const double d = (al * A[x] + be * B[x]) / z - cc[x];
                    rp2 += d * d;
                }
                for (int k = e.kfirst[atom][1]; k <= e.klast[atom][1]; ++k)
                    if (-z * e.zlp[k] * rp2 / (z + e.zlp[k]) + lkab >= kNegligible) return true;
            }
            for (int l = 0; l < lmax; ++l)
                for (int k = e.kfirst[atom][l + 2]; k <= e.klast[atom][l + 2]; ++k) {
                    const double p = z + e.zlp[k];
                    const double r0 = (al * RA + be * RB) / p;
                    if (p * r0 * r0 - al * ra2 - be * rb2 >= kNegligible) return true;
                }
        }
    return false;
}

}  // namespace

void ecp_matrix(double* h, int64_t l2, int only_atom) {
    std::fill(h, h + l2, 0.0);
    // The angular tables as the set-up stored them (programs without the set-up build their own).
    if (ECPDIM.records) ecp_read_codes();
    const int nsh = NSHEL.nshell, nat = INFOA.nat;
    const int nproc = PAR.nproc, me = PAR.me;
    // With point-group symmetry only the symmetry-unique shell pairs are formed, each weighted by
    // the number of operations over the number that map it onto itself; the symmetrisation then
    // fills the rest. Without the symmetriser (a program that does not link the SCF) every pair
    // is formed.
    const int nt = SYMTRY.nt;
    const bool sym = nt > 1 && ONEEI_STEPS.symh != nullptr && only_atom == 0;
    const auto& map = SYMSHL.mapshl;
    std::vector<EcpShell> shells(nsh + 1);
    for (int s = 1; s <= nsh; ++s) shells[s] = ecp_shell(s);
    std::vector<double> norm(85);
    for (int c = 1; c <= 84; ++c) norm[c] = component_norm(c);
    // A decomposition stage narrows the pass (ONE_RANGE, set by ecpint): row shells ish1..ish2,
    // column shells from jsh1, basis functions counted from ioff + 1, and only the potentials of
    // the atoms iat1..iat2.
    const OneRange& rg = ONE_RANGE;
    const bool ranged = rg.ish2 > 0;
    const int ish1 = ranged ? rg.ish1 : 1, ish2 = ranged ? rg.ish2 : nsh, jsh1 = ranged ? rg.jsh1 : 1;
    const int ioff = ranged ? rg.ioff : 0;
    const int iat1 = ranged ? rg.iat1 : 1, iat2 = ranged ? rg.iat2 : nat;
    std::vector<int> atoms;
    for (int k = iat1; k <= iat2; ++k)
        if (ECP2.nonpot[k] != 1 && (only_atom == 0 || k == only_atom)) atoms.push_back(k);
    std::vector<double> blk, acc;
    // Dynamic balance hands out whole i shells by the shared counter; static balance deals the
    // shell pairs out in turn.
    const bool dynamic = nproc > 1 && PAR.ibtyp == 1;
    int64_t counter = -1, next = -1, task = -1;
    if (dynamic) pxj_dlbnext(next);
    int mi[49];
    for (int ii = ish1; ii <= ish2; ++ii) {
        if (sym) {
            bool skip = false;
            for (int t = 1; t <= nt; ++t) {
                mi[t] = map[ii][t];
                if (mi[t] > ii) skip = true;
            }
            if (skip) continue;
        }
        if (dynamic) {
            ++task;
            if (task != next) continue;
            pxj_dlbnext(next);
        }
        const EcpShell& sa = shells[ii];
        for (int jj = jsh1; jj <= ii; ++jj) {
            double weight = 1;
            if (sym) {
                int count = 0;
                bool skip = false;
                for (int t = 1; t <= nt && !skip; ++t) {
                    const int js = map[jj][t];
                    if (js > ii) skip = true;
                    const int hi = std::max(mi[t], js), lo = std::min(mi[t], js);
                    if (hi == ii) {
                        if (lo > jj) skip = true;
                        if (lo == jj) ++count;
                    }
                }
                if (skip) continue;
                weight = double(nt) / count;
            }
            ++counter;
            if (nproc > 1 && !dynamic && counter % nproc != me) continue;
            const EcpShell& sb = shells[jj];
            const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int nj = maxj - minj + 1;
            acc.assign(size_t(maxi - mini + 1) * nj, 0.0);
            bool any = false;
            for (int k : atoms) {
                const double c[3] = {INFOA.c[k][0], INFOA.c[k][1], INFOA.c[k][2]};
                if (!ecp_pair_live(sa, sb, k, c)) continue;
                any = true;
                ecp_block_shells(sa, sb, k, c, blk);
                for (size_t q = 0; q < acc.size(); ++q) acc[q] += blk[q];
            }
            if (!any) continue;
            for (int i = mini; i <= maxi; ++i) {
                const int jmax = ii == jj ? i : maxj;
                for (int j = minj; j <= jmax; ++j) {
                    int64_t n = NSHEL.kloc[ii] + i - mini - ioff, m = NSHEL.kloc[jj] + j - minj - ioff;
                    if (n < m) std::swap(n, m);
                    h[n * (n - 1) / 2 + m - 1] = weight * norm[i] * norm[j] * acc[size_t(i - mini) * nj + (j - minj)];
                }
            }
        }
    }
    if (sym) {
        const int n = INFOA.num;
        for (int i = 1; i <= std::min(n, 8192); ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
        std::vector<double> q(l2);
        ONEEI_STEPS.symh(h, q.data(), IJPAIR.ia.data());
    }
    if (dynamic) pxj_dlbreset();
    if (nproc > 1) pxj_gsumf(900, h, l2);
}

void ecpint() {
    int64_t n = INFOA.num, l2 = n * (n + 1) / 2;
    // Record 11 keeps the whole molecule's length; a decomposition stage fills only the leading
    // block of its own order (stint1), and keeps the result as record 311 when it says so.
    const int64_t lrec = l2;
    int save = 0;
    if (RUNOPT.runtyp == Word8("MOROKUMA")) {
        OneRange rg;
        int l1 = int(n);
        stint1(rg.ish1, rg.ish2, rg.jsh1, rg.ioff, rg.iat1, rg.iat2, save, l1, l2);
        ONE_RANGE = rg;
        n = l1;
    }
    std::vector<double> h(l2), w(lrec);
    ecp_matrix(h.data(), l2);
    ONE_RANGE = OneRange{};
    const bool print = PAR.maswrk && RUNOPT.exetyp == Word8("ECPINT");
    if (print) {
        lwrite(6, "ECP INTEGRAL MODIFICATIONS");
        prtri(h.data(), int(n));
    }
    int32_t* dir = IOFILE.dir();
    daread(IOFILE.idaf, dir, w.data(), lrec, 11, 0);
    for (int64_t q = 0; q < l2; ++q) w[q] += h[q];
    dawrit(IOFILE.idaf, dir, w.data(), lrec, 11, 0);
    if (save) dawrit(IOFILE.idaf, dir, w.data(), lrec, 311, 0);
    if (print) {
        lwrite(6, "1E INTEGRALS, WITH ECP CHANGES");
        prtri(w.data(), int(n));
    }
}

void ecp_angular_step() {
    int lb = 0;
    baschk(lb);
    if (lb > 4) {
        if (PAR.maswrk) lwrite(6, "ECP INTEGRALS CODED ONLY FOR SPDFG");
        abrt();
    }
    int nder = 0;
    derchk(nder);
    EcpDim& d = ECPDIM;
    d.lmaxmx = 0;
    for (int i = 1; i <= INFOA.nat; ++i) d.lmaxmx = std::max(d.lmaxmx, ECP2.lmax[i]);
    d.kmax = std::max(d.lmaxmx, lb + 1 + nder);
    if (d.lmaxmx > 4) {
        if (PAR.maswrk) fwrite(6, "(/1X,'THE ECP INTEGRALS ARE LIMITED TO SPDFG CORE',' POTENTIALS.')");
        abrt();
    }
    const int k = d.kmax;
    d.mono = k * (k + 1) * (k + 2) / 6;
    const int cap1[] = {8520, 8520, 8520, 8520, 8520, 71660, 280000, 892584};
    const int cap2[] = {3424, 3424, 3424, 3424, 3424, 10555, 28940, 60382};
    d.ncode1 = cap1[std::min(k, 7)];
    d.ncode2 = cap2[std::min(k, 7)];
    d.lptr1 = d.mono * (d.mono + 1) / 2 + 1;
    d.dsize = d.mono * d.lmaxmx * d.lmaxmx;
    d.lptr2 = d.dsize + 1;
    d.nder = nder;
    d.records = false;
    if (RUNOPT.exetyp == Word8("CHECK")) return;
    static EcpCodes built;
    eccodr(built, k, d.lmaxmx, nder);
    d.ncode1 = int32_t(built.c1.size());
    d.ncode2 = int32_t(built.c2.size());
    ecp_write_codes(built);
    d.records = true;
}

}  // namespace korvid

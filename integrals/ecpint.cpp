// ECP integrals. Each Cartesian Gaussian is expanded about the ECP centre C; the angular
// integrals against real spherical harmonics are exact (polynomials on the sphere), the radial
// integrals of powers, Gaussians and scaled modified spherical Bessel functions are done by
// composite Gauss-Legendre quadrature over the window where the integrand lives.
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
constexpr int kPanels = 3;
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

void ecp_block_shells(const EcpShell& sa, const EcpShell& sb, int atom, const double* cc, std::vector<double>& out) {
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

void ecp_matrix(double* h, int64_t l2) {
    std::fill(h, h + l2, 0.0);
    const int nsh = NSHEL.nshell, nat = INFOA.nat;
    const int nproc = PAR.nproc, me = PAR.me;
    // With point-group symmetry only the symmetry-unique shell pairs are formed, each weighted by
    // the number of operations over the number that map it onto itself; the symmetrisation then
    // fills the rest. Without the symmetriser (a program that does not link the SCF) every pair
    // is formed.
    const int nt = SYMTRY.nt;
    const bool sym = nt > 1 && ONEEI_STEPS.symh != nullptr;
    const auto& map = SYMSHL.mapshl;
    std::vector<EcpShell> shells(nsh + 1);
    for (int s = 1; s <= nsh; ++s) shells[s] = ecp_shell(s);
    std::vector<double> norm(85);
    for (int c = 1; c <= 84; ++c) norm[c] = component_norm(c);
    std::vector<int> atoms;
    for (int k = 1; k <= nat; ++k)
        if (ECP2.nonpot[k] != 1) atoms.push_back(k);
    std::vector<double> blk, acc;
    // Dynamic balance hands out whole i shells by the shared counter; static balance deals the
    // shell pairs out in turn.
    const bool dynamic = nproc > 1 && PAR.ibtyp == 1;
    int64_t counter = -1, next = -1, task = -1;
    if (dynamic) pxj_dlbnext(next);
    int mi[49];
    for (int ii = 1; ii <= nsh; ++ii) {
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
        for (int jj = 1; jj <= ii; ++jj) {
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
                    int64_t n = NSHEL.kloc[ii] + i - mini, m = NSHEL.kloc[jj] + j - minj;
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
    const int64_t n = INFOA.num, l2 = n * (n + 1) / 2;
    std::vector<double> h(l2), w(l2);
    ecp_matrix(h.data(), l2);
    const bool print = PAR.maswrk && RUNOPT.exetyp == Word8("ECPINT");
    if (print) {
        lwrite(6, "ECP INTEGRAL MODIFICATIONS");
        prtri(h.data(), int(n));
    }
    int32_t* dir = IOFILE.dir();
    daread(IOFILE.idaf, dir, w.data(), l2, 11, 0);
    for (int64_t q = 0; q < l2; ++q) w[q] += h[q];
    dawrit(IOFILE.idaf, dir, w.data(), l2, 11, 0);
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
}

}  // namespace korvid

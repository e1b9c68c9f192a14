// The multipole terms of one point pair of two fragments: the seven electrostatic families with
// their screening and the real-space Ewald factors, and their derivatives on the pair vector and on
// turns of both points' moments.
#pragma once
#include <array>
#include <cmath>

#include "efp/dual.h"
#include "efp/epen_t.h"
#include "efp/erfc_screen.h"
#include "integrals/ecp_special.h"

namespace korvid::efelec {

// Traceless quadrupole (XX YY ZZ XY XZ YZ) and octupole (XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ)
// of the plain moments.
inline void traceless_quad(const std::array<double, 6>& q, double* t) {
    const double tr = q[0] + q[1] + q[2];
    for (int a = 0; a < 3; ++a) t[a] = (3 * q[a] - tr) / 2;
    for (int a = 3; a < 6; ++a) t[a] = 1.5 * q[a];
}

inline void traceless_oct(const std::array<double, 10>& o, double* w) {
    const double tx = (o[0] + o[5] + o[7]) / 2, ty = (o[3] + o[1] + o[8]) / 2, tz = (o[4] + o[6] + o[2]) / 2;
    w[0] = 2.5 * o[0] - 3 * tx;
    w[1] = 2.5 * o[1] - 3 * ty;
    w[2] = 2.5 * o[2] - 3 * tz;
    w[3] = 2.5 * o[3] - ty;  // XXY
    w[4] = 2.5 * o[4] - tz;  // XXZ
    w[5] = 2.5 * o[5] - tx;  // XYY
    w[6] = 2.5 * o[6] - tz;  // YYZ
    w[7] = 2.5 * o[7] - tx;  // XZZ
    w[8] = 2.5 * o[8] - ty;  // YZZ
    w[9] = 2.5 * o[9];
}

// The quadrupole component pairs (a, b) of the six stored components and their weight in a full
// double sum.
constexpr int QA[6] = {0, 1, 2, 0, 0, 1}, QB[6] = {0, 1, 2, 1, 2, 2};
constexpr double QC[6] = {1, 1, 1, 2, 2, 2};

struct Point {
    double x[3];
    double e, n, q;  // electronic, nuclear, total charge
    double a, c;     // screening exponent and coefficient
    double mu[3];
    double th[6];
    double om[10];
    bool dip, quad, oct;
};
template <class T>
struct Moments {
    T mu[3], th[6], om[10];
};

template <class T>
Moments<T> moments_of(const Point& p) {
    Moments<T> m;
    for (int a = 0; a < 3; ++a) m.mu[a] = p.mu[a];
    for (int a = 0; a < 6; ++a) m.th[a] = p.th[a];
    for (int a = 0; a < 10; ++a) m.om[a] = p.om[a];
    return m;
}

template <class T>
T dot3(const T* a, const T* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Theta r of a traceless quadrupole.
template <class T>
void theta_r(const T* t, const T* r, T* v) {
    v[0] = t[0] * r[0] + t[3] * r[1] + t[4] * r[2];
    v[1] = t[3] * r[0] + t[1] * r[1] + t[5] * r[2];
    v[2] = t[4] * r[0] + t[5] * r[1] + t[2] * r[2];
}

// Sum over the octupole components of Omega U (the charge-octupole term).
template <class T>
T oct_sum(const T* w, const T* r, const T& r2, const T& i7) {
    const T &x = r[0], &y = r[1], &z = r[2];
    auto uaaa = [&](const T& a) { return 3.0 * (3.0 * r2 * a - 5.0 * a * a * a) * i7; };
    auto uaab = [&](const T& a, const T& b) { return 3.0 * (r2 * b - 5.0 * a * a * b) * i7; };
    T s = w[0] * uaaa(x) + w[1] * uaaa(y) + w[2] * uaaa(z);
    s += 3.0 * (w[3] * uaab(x, y) + w[4] * uaab(x, z) + w[5] * uaab(y, x) + w[6] * uaab(y, z) + w[7] * uaab(z, x) +
                w[8] * uaab(z, y));
    s += 6.0 * w[9] * (-15.0 * x * y * z * i7);
    return s;
}

enum Sum { CC, CCS, CD, CDS, DD, CQ, CQS, CO, DQ, QQ, NSUM };

constexpr double kFar = 60.0;

inline double erf_of(double x) { return errf(x); }
template <int N>
Dual<N> erf_of(const Dual<N>& x) {
    return chain(x, errf(x.v), 2.0 / std::sqrt(M_PI) * std::exp(-x.v * x.v));
}
// erfc(x), ex being exp(-x^2) (the value form reuses it).
inline double erfc_of(double x, double ex) { return erfc_screen(x, ex); }
template <int N>
Dual<N> erfc_of(const Dual<N>& x, const Dual<N>&) {
    return chain(x, std::erfc(x.v), -2.0 / std::sqrt(M_PI) * std::exp(-x.v * x.v));
}

// The real-space Ewald sum: the order of the families it covers (0: none) and beta.
struct EwaldReal {
    int level = 0;
    double beta = 0;
};

// Whether pair sum s is covered by the Ewald sum (added unswitched) at that level. The
// charge-penetration parts are short-range pair corrections that no lattice sum replaces: they
// keep the switching, or the energy would jump where a pair leaves the switching range.
inline bool ewald_covered(int s, int level) {
    if (level >= 1 && s == CC) return true;
    if (level >= 2 && (s == CD || s == DD)) return true;
    return level >= 3 && s == CQ;
}

// The ten pair sums of one point pair, r = R_k - R_l - shift.
// The factors of one point pair that depend on its distance alone: reciprocal powers, the
// screening forms of the model (all zero where it leaves the pair bare) and the Ewald factors.
template <class T>
struct Radials {
    T r3, i1, i3, i5, i7, i9;
    bool gauss = false, expo = false, higher = false, cross = false;
    T gk = 0.0, gl = 0.0, xg = 0.0;
    T fcc = 0.0, gccl = 0.0, gcck = 0.0, fcd = 0.0, gcdl = 0.0, gcdk = 0.0;
    T h = 0.0, hl = 0.0, hk = 0.0, fq = 0.0, fo = 0.0;
    T b0 = 1.0, w1 = 1.0, v1 = 0.0, w2 = 1.0, v2 = 0.0;
};

template <class T>
Radials<T> radials(const T& r2, const T& rr, const Point& pk, const Point& pl, int model, double scroff,
                   const EwaldReal& ew) {
    using std::exp;
    Radials<T> f;
    const T r3 = r2 * rr, r5 = r3 * r2, r7 = r5 * r2;
    // Reciprocal powers: one division for the pair.
    const T i1 = 1.0 / rr, i2 = i1 * i1, i3 = i2 * i1, i5 = i3 * i2, i7 = i5 * i2;
    f.r3 = r3, f.i1 = i1, f.i3 = i3, f.i5 = i5, f.i7 = i7, f.i9 = i7 * i2;
    const double r2v = value(r2), rrv = value(rr);
    // Gaussians below e^-60 of their coefficient are left out (far pairs).
    if (model == 1 && rrv <= scroff) {
        const bool nk = pk.a != 0 && pk.c != 0 && pk.a * r2v < kFar;
        const bool nl = pl.a != 0 && pl.c != 0 && pl.a * r2v < kFar;
        f.cross = pk.c * pl.c != 0 && pk.a * pl.a / (pk.a + pl.a) * r2v < kFar;
        f.gauss = nk || nl || f.cross;
        if (nk) f.gk = -pk.c * exp(-pk.a * r2);
        if (nl) f.gl = -pl.c * exp(-pl.a * r2);
        if (f.cross) {
            const double s = pk.a + pl.a;
            f.xg = exp(-pk.a * pl.a * r2 / s) * std::sqrt(M_PI / (s * s * s)) * pk.a * pl.a *
                       (1.0 - erf_of(rr * (pk.a / std::sqrt(s))) - erf_of(rr * (pl.a / std::sqrt(s)))) +
                   (pk.a * exp(-pk.a * r2) + pl.a * exp(-pl.a * r2)) / (s * rr);
        }
    } else if (model >= 2 && rrv <= scroff && !(pk.c == 0 && pl.c == 0)) {
        f.expo = true;
        const double ak = pk.c == 0 ? 1.0e20 : pk.a, al = pl.c == 0 ? 1.0e20 : pl.a;
        const T p = ak * rr, q = al * rr;
        const double a2 = ak * ak, b2 = al * al, d = std::fabs(ak - al);
        epen_forms::chch(p, q, a2, b2, d, f.fcc, f.gccl, f.gcck);
        if (model == 3 || model == 5) {
            f.higher = true;
            epen_forms::chdip(p, q, a2, b2, d, f.fcd, f.gcdl, f.gcdk);
            T f3, g3l, g3k, o1, o2;
            epen_forms::chqu(p, q, a2, b2, d, r2, f3, g3l, g3k);
            epen_forms::choct(p, q, a2, b2, d, r7, f.fo, o1, o2);
            f.fq = f3;
            f.h = -f3 * i3;
            f.hl = -g3l * i3;
            f.hk = -g3k * i3;
        }
    }
    // Ewald screening of the families the lattice sum covers: erfc for the charges, its
    // derivatives for the dipoles and the charge-quadrupole term.
    if (ew.level > 0) {
        const T br = ew.beta * rr, x = exp(-(br * br));
        f.b0 = erfc_of(br, x);
        if (ew.level > 1) {
            f.w1 = f.b0 + (2.0 / std::sqrt(M_PI)) * br * x;
            f.v1 = (4.0 * ew.beta * ew.beta * ew.beta / std::sqrt(M_PI)) * x * i2;
        }
        if (ew.level > 2) f.w2 = f.w1, f.v2 = f.v1;
    }
    return f;
}

template <class T>
void pair_terms(const T* r, const Point& pk, const Moments<T>& mk_, const Point& pl, const Moments<T>& ml_, int model,
                double scroff, const EwaldReal& ew, T* ps) {
    using std::sqrt;
    const T r2 = dot3(r, r), rr = sqrt(r2);
    const Radials<T> f = radials(r2, rr, pk, pl, model, scroff, ew);
    const T &r3 = f.r3, &i1 = f.i1, &i3 = f.i3, &i5 = f.i5, &i7 = f.i7, &i9 = f.i9;
    const bool gauss = f.gauss, expo = f.expo, higher = f.higher;
    const T &gk = f.gk, &gl = f.gl, &fcc = f.fcc, &gccl = f.gccl, &gcck = f.gcck, &fcd = f.fcd, &gcdl = f.gcdl,
            &gcdk = f.gcdk;
    const T &h = f.h, &hl = f.hl, &hk = f.hk, &fq = f.fq, &fo = f.fo;
    const T &b0 = f.b0, &w1 = f.w1, &v1 = f.v1, &w2 = f.w2, &v2 = f.v2;
    // Charge-charge.
    ps[CC] += pk.q * pl.q * b0 * i1;
    if (expo) ps[CCS] += (pk.e * pl.e * fcc + pk.n * pl.e * gccl + pk.e * pl.n * gcck) * i1;
    if (gauss) {
        ps[CCS] += ((gk + gl) * pk.e * pl.e + pk.n * pl.e * gl + pk.e * pl.n * gk) * i1;
        if (f.cross) ps[CCS] += pk.e * pl.e * pk.c * pl.c * f.xg;
    }
    // Charge-dipole and dipole-dipole.
    const T mk = dot3(mk_.mu, r), ml = dot3(ml_.mu, r);
    ps[CD] += w1 * (pk.q * ml * (pl.dip ? 1.0 : 0.0) - pl.q * mk * (pk.dip ? 1.0 : 0.0)) * i3;
    if (higher) ps[CDS] += ((pk.e * fcd + pk.n * gcdl) * ml - (pl.e * fcd + pl.n * gcdk) * mk) * i3;
    if (gauss)
        ps[CDS] += ((1.0 + 2.0 * pk.a * r2) * pk.q * gk * ml * (pl.dip ? 1.0 : 0.0) -
                    (1.0 + 2.0 * pl.a * r2) * pl.q * gl * mk * (pk.dip ? 1.0 : 0.0)) /
                   r3;
    if (pk.dip && pl.dip) ps[DD] += (w1 + fcd) * (dot3(mk_.mu, ml_.mu) * i3 - 3.0 * mk * ml * i5) - (v1 + h) * mk * ml;
    // Charge-quadrupole.
    if (pk.quad || pl.quad) {
        T sq = 0.0, ss = 0.0;
        for (int c = 0; c < 6; ++c) {
            const T &ra = r[QA[c]], &rb = r[QB[c]];
            const T rab = ra * rb;
            const T t = (3.0 * rab - (QA[c] == QB[c] ? r2 : T(0.0))) * i5;
            const T tk = pk.quad ? mk_.th[c] : T(0.0), tl = pl.quad ? ml_.th[c] : T(0.0);
            sq += QC[c] * (pl.q * tk + pk.q * tl) * (w2 * t + v2 * rab);
            if (higher)
                ss += QC[c] * ((pl.e * tk + pk.e * tl) * (fcd * t + h * rab) + pl.n * tk * (gcdk * t + hk * rab) +
                               pk.n * tl * (gcdl * t + hl * rab));
        }
        ps[CQ] += sq / 3.0;
        ps[CQS] += ss / 3.0;
    }
    // Charge-octupole.
    if (pk.oct || pl.oct) {
        T so = 0.0;
        if (pk.oct) so += pl.q * oct_sum(mk_.om, r, r2, i7);
        if (pl.oct) so -= pk.q * oct_sum(ml_.om, r, r2, i7);
        ps[CO] += so / 15.0;
    }
    // Dipole-quadrupole.
    if ((pk.dip && pl.quad) || (pl.dip && pk.quad)) {
        auto kab = [&](const T* mu, const T& m, int c) {
            const T &ra = r[QA[c]], &rb = r[QB[c]];
            const T t = (3.0 * ra * rb - (QA[c] == QB[c] ? r2 : T(0.0))) * i5;
            const T sym = ra * mu[QB[c]] + rb * mu[QA[c]];
            return (1.0 + fcd) * (3.0 * sym * i5 - 15.0 * ra * rb * m * i7) + h * sym + fq * m * t + fo * m * ra * rb;
        };
        T sd = 0.0;
        for (int c = 0; c < 6; ++c) {
            if (pl.quad && pk.dip) sd += QC[c] * ml_.th[c] * kab(mk_.mu, mk, c);
            if (pk.quad && pl.dip) sd -= QC[c] * mk_.th[c] * kab(ml_.mu, ml, c);
        }
        ps[DQ] += sd / 3.0;
    }
    // Quadrupole-quadrupole.
    if (pk.quad && pl.quad) {
        T tt = 0.0;
        for (int c = 0; c < 6; ++c) tt += QC[c] * mk_.th[c] * ml_.th[c];
        T vk[3], vl[3];
        theta_r(mk_.th, r, vk);
        theta_r(ml_.th, r, vl);
        ps[QQ] += (6.0 * tt * i5 - 60.0 * dot3(vk, vl) * i7 + 105.0 * dot3(r, vk) * dot3(r, vl) * i9) / 9.0;
    }
}

inline void cross_to(const double* a, const double* b, double s, double* out) {
    out[0] += s * (a[1] * b[2] - a[2] * b[1]);
    out[1] += s * (a[2] * b[0] - a[0] * b[2]);
    out[2] += s * (a[0] * b[1] - a[1] * b[0]);
}

// Omega r r of a traceless octupole: u_i = sum_jk Omega_ijk r_j r_k.
inline void omega_rr(const double* w, const double* r, double* u) {
    const double xx = r[0] * r[0], yy = r[1] * r[1], zz = r[2] * r[2];
    const double xy = 2 * r[0] * r[1], xz = 2 * r[0] * r[2], yz = 2 * r[1] * r[2];
    u[0] = w[0] * xx + w[5] * yy + w[7] * zz + w[3] * xy + w[4] * xz + w[9] * yz;
    u[1] = w[3] * xx + w[1] * yy + w[8] * zz + w[5] * xy + w[9] * xz + w[6] * yz;
    u[2] = w[4] * xx + w[6] * yy + w[2] * zz + w[9] * xy + w[7] * xz + w[8] * yz;
}

// The derivatives of one point pair's energy, sum over the families s of wt[s] times their terms
// (the switching of each): g = dE/dr and the turns of the moments, tk = dE/dw for mu -> mu + w x mu
// (and every index of Theta and Omega likewise) at point k, tl at point l. Each family is a sum of
// factors of the distance times invariants of r and the moments (mu.r, r.Theta.r, ...), so the
// distance factors carry their one derivative and the invariants' are written out.
inline void pair_derivatives(const double* r, const Point& pk, const Point& pl, int model, double scroff,
                             const EwaldReal& ew, const double* wt, double* g, double* tk, double* tl) {
    using D1 = Dual<1>;
    const double r2v = dot3(r, r), R = std::sqrt(r2v);
    D1 r2(r2v);
    r2.d[0] = 2 * R;
    const Radials<D1> f = radials(r2, D1::var(R, 0), pk, pl, model, scroff, ew);
    const D1 &i3 = f.i3, &i5 = f.i5, &i7 = f.i7;
    // The distance factors of the invariants: c0 of 1, Aa of mu_k.r, Ab of mu_l.r, Ac of mu_k.mu_l,
    // Aab of their product, Ask and Asl of r.Theta.r, Ao3 of Omega r r r, Atv of the octupoles'
    // trace vectors dotted with r, Aek of mu_k.Theta_l r, Ael of mu_l.Theta_k r, Aasl, Absk, Aatrl
    // and Abtrk of the products their names spell, Att of Theta_k:Theta_l, Avv of
    // Theta_k r.Theta_l r, Asksl of the two r.Theta.r.
    D1 c0 = 0.0, Aa = 0.0, Ab = 0.0, Ac = 0.0, Aab = 0.0, Ask = 0.0, Asl = 0.0, Ao3k = 0.0, Ao3l = 0.0;
    D1 Atvk = 0.0, Atvl = 0.0, Aek = 0.0, Ael = 0.0, Aasl = 0.0, Absk = 0.0, Aatrl = 0.0, Abtrk = 0.0;
    D1 Att = 0.0, Avv = 0.0, Asksl = 0.0;
    const double trk = pk.th[0] + pk.th[1] + pk.th[2], trl = pl.th[0] + pl.th[1] + pl.th[2];
    // Charge-charge.
    c0 += wt[CC] * (pk.q * pl.q) * (f.b0 * f.i1);
    if (f.expo) c0 += wt[CCS] * ((pk.e * pl.e * f.fcc + pk.n * pl.e * f.gccl + pk.e * pl.n * f.gcck) * f.i1);
    if (f.gauss) {
        c0 += wt[CCS] * (((f.gk + f.gl) * pk.e * pl.e + pk.n * pl.e * f.gl + pk.e * pl.n * f.gk) * f.i1);
        if (f.cross) c0 += wt[CCS] * (pk.e * pl.e * pk.c * pl.c) * f.xg;
    }
    // Charge-dipole and dipole-dipole.
    if (pl.dip) Ab += wt[CD] * pk.q * (f.w1 * i3);
    if (pk.dip) Aa -= wt[CD] * pl.q * (f.w1 * i3);
    if (f.higher) {
        Ab += wt[CDS] * ((pk.e * f.fcd + pk.n * f.gcdl) * i3);
        Aa -= wt[CDS] * ((pl.e * f.fcd + pl.n * f.gcdk) * i3);
    }
    if (f.gauss) {
        if (pl.dip) Ab += wt[CDS] * ((1.0 + 2.0 * pk.a * r2) * pk.q * f.gk / f.r3);
        if (pk.dip) Aa -= wt[CDS] * ((1.0 + 2.0 * pl.a * r2) * pl.q * f.gl / f.r3);
    }
    if (pk.dip && pl.dip) {
        const D1 w = f.w1 + f.fcd;
        Ac += wt[DD] * (w * i3);
        Aab -= wt[DD] * (3.0 * w * i5 + (f.v1 + f.h));
    }
    // Charge-quadrupole: Theta contracted with 3 r r - r^2 and with r r.
    if (pk.quad) {
        Ask += wt[CQ] * pl.q * (f.w2 * i5 + f.v2 / 3.0);
        c0 -= wt[CQ] * pl.q * trk / 3.0 * (f.w2 * i5 * r2);
        if (f.higher) {
            const D1 t = pl.e * f.fcd + pl.n * f.gcdk, u = pl.e * f.h + pl.n * f.hk;
            Ask += wt[CQS] * (t * i5 + u / 3.0);
            c0 -= wt[CQS] * trk / 3.0 * (t * i5 * r2);
        }
    }
    if (pl.quad) {
        Asl += wt[CQ] * pk.q * (f.w2 * i5 + f.v2 / 3.0);
        c0 -= wt[CQ] * pk.q * trl / 3.0 * (f.w2 * i5 * r2);
        if (f.higher) {
            const D1 t = pk.e * f.fcd + pk.n * f.gcdl, u = pk.e * f.h + pk.n * f.hl;
            Asl += wt[CQS] * (t * i5 + u / 3.0);
            c0 -= wt[CQS] * trl / 3.0 * (t * i5 * r2);
        }
    }
    // Charge-octupole: Omega contracted with -15 r r r + 3 r^2 (delta r + ...), over 15.
    if (pk.oct) {
        Ao3k -= wt[CO] * pl.q * i7;
        Atvk += wt[CO] * pl.q * 0.6 * (r2 * i7);
    }
    if (pl.oct) {
        Ao3l += wt[CO] * pk.q * i7;
        Atvl -= wt[CO] * pk.q * 0.6 * (r2 * i7);
    }
    // Dipole-quadrupole.
    if ((pk.dip && pl.quad) || (pl.dip && pk.quad)) {
        const D1 d1 = 1.0 + f.fcd;
        const D1 e = (6.0 * d1 * i5 + 2.0 * f.h) / 3.0, s = (f.fo - 15.0 * d1 * i7 + 3.0 * f.fq * i5) / 3.0,
                 t = f.fq * i5 * r2 / 3.0;
        if (pk.dip && pl.quad) Aek += wt[DQ] * e, Aasl += wt[DQ] * s, Aatrl -= wt[DQ] * t;
        if (pl.dip && pk.quad) Ael -= wt[DQ] * e, Absk -= wt[DQ] * s, Abtrk += wt[DQ] * t;
    }
    // Quadrupole-quadrupole.
    if (pk.quad && pl.quad) {
        Att += wt[QQ] * (6.0 / 9.0) * i5;
        Avv -= wt[QQ] * (60.0 / 9.0) * i7;
        Asksl += wt[QQ] * (105.0 / 9.0) * f.i9;
    }
    // The invariants, and the vectors of their derivatives.
    const double *mk = pk.mu, *ml = pl.mu;
    const double a = dot3(mk, r), b = dot3(ml, r), c = dot3(mk, ml);
    double vk[3], vl[3], uk[3] = {}, ul[3] = {}, tkml[3], tlmk[3], tkvl[3], tlvk[3];
    theta_r(pk.th, r, vk);
    theta_r(pl.th, r, vl);
    theta_r(pk.th, ml, tkml);
    theta_r(pl.th, mk, tlmk);
    theta_r(pk.th, vl, tkvl);
    theta_r(pl.th, vk, tlvk);
    if (pk.oct) omega_rr(pk.om, r, uk);
    if (pl.oct) omega_rr(pl.om, r, ul);
    const double tvk[3] = {pk.om[0] + pk.om[5] + pk.om[7], pk.om[3] + pk.om[1] + pk.om[8],
                           pk.om[4] + pk.om[6] + pk.om[2]};
    const double tvl[3] = {pl.om[0] + pl.om[5] + pl.om[7], pl.om[3] + pl.om[1] + pl.om[8],
                           pl.om[4] + pl.om[6] + pl.om[2]};
    const double sk = dot3(r, vk), sl = dot3(r, vl), ek = dot3(mk, vl), el = dot3(ml, vk), vv = dot3(vk, vl);
    const double tt = pk.th[0] * pl.th[0] + pk.th[1] * pl.th[1] + pk.th[2] * pl.th[2] +
                      2 * (pk.th[3] * pl.th[3] + pk.th[4] * pl.th[4] + pk.th[5] * pl.th[5]);
    const double gr = c0.d[0] + Aa.d[0] * a + Ab.d[0] * b + Ac.d[0] * c + Aab.d[0] * a * b + Ask.d[0] * sk +
                      Asl.d[0] * sl + Ao3k.d[0] * dot3(uk, r) + Ao3l.d[0] * dot3(ul, r) + Atvk.d[0] * dot3(tvk, r) +
                      Atvl.d[0] * dot3(tvl, r) + Aek.d[0] * ek + Ael.d[0] * el + Aasl.d[0] * a * sl +
                      Absk.d[0] * b * sk + Aatrl.d[0] * a * trl + Abtrk.d[0] * b * trk + Att.d[0] * tt + Avv.d[0] * vv +
                      Asksl.d[0] * sk * sl;
    const double ka = Aa.v + Aab.v * b + Aasl.v * sl + Aatrl.v * trl,
                 kb = Ab.v + Aab.v * a + Absk.v * sk + Abtrk.v * trk;
    const double kvk = 2 * (Ask.v + Absk.v * b + Asksl.v * sl), kvl = 2 * (Asl.v + Aasl.v * a + Asksl.v * sk);
    // The vectors crossed with r in the turns of k's and of l's moments; the translation is their
    // sum with the distance factors' part along r.
    double pk3[3], pl3[3];
    for (int i = 0; i < 3; ++i) {
        pk3[i] = ka * mk[i] + kvk * vk[i] + 3 * Ao3k.v * uk[i] + Atvk.v * tvk[i] + Ael.v * tkml[i] + Avv.v * tkvl[i];
        pl3[i] = kb * ml[i] + kvl * vl[i] + 3 * Ao3l.v * ul[i] + Atvl.v * tvl[i] + Aek.v * tlmk[i] + Avv.v * tlvk[i];
        g[i] = gr / R * r[i] + pk3[i] + pl3[i];
        tk[i] = tl[i] = 0;
    }
    cross_to(pk3, r, 1.0, tk);
    cross_to(pl3, r, 1.0, tl);
    // The terms that turn the two points' moments against each other.
    double q[3] = {0, 0, 0};
    cross_to(mk, ml, Ac.v, q);
    cross_to(mk, vl, Aek.v, q);
    cross_to(vk, ml, Ael.v, q);
    cross_to(vk, vl, Avv.v, q);
    if (Att.v != 0) {
        // 2 eps : (Theta_k Theta_l).
        double A[3][3], B[3][3];
        for (int i = 0; i < 6; ++i) {
            A[QA[i]][QB[i]] = A[QB[i]][QA[i]] = pk.th[i];
            B[QA[i]][QB[i]] = B[QB[i]][QA[i]] = pl.th[i];
        }
        auto n = [&](int i, int j) { return A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j]; };
        q[0] += 2 * Att.v * (n(1, 2) - n(2, 1));
        q[1] += 2 * Att.v * (n(2, 0) - n(0, 2));
        q[2] += 2 * Att.v * (n(0, 1) - n(1, 0));
    }
    for (int i = 0; i < 3; ++i) {
        tk[i] += q[i];
        tl[i] -= q[i];
    }
}

}  // namespace korvid::efelec

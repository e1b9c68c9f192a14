// The Hessian rows of the bonded terms: bond stretching, angle bending, improper dihedrals,
// improper torsions and torsions. Each interaction that holds atom i adds the second derivatives
// of its energy with respect to the coordinates of i and of all its atoms to the three HESSN rows
// of i. The exact derivatives are those of each term's analytic gradient, carried along one
// coordinate of i at a time; in-plane angles difference their gradient numerically.
#include <algorithm>
#include <cmath>

#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

namespace korvid {

namespace {

constexpr double RADIAN = 57.29577951308232;

// A value with its derivative along the coordinate of atom i that is being varied.
struct Dual {
    double v = 0, d = 0;
    Dual() = default;
    Dual(double value, double slope = 0) : v(value), d(slope) {}
};
Dual operator+(Dual a, Dual b) { return {a.v + b.v, a.d + b.d}; }
Dual operator-(Dual a, Dual b) { return {a.v - b.v, a.d - b.d}; }
Dual operator-(Dual a) { return {-a.v, -a.d}; }
Dual operator*(Dual a, Dual b) { return {a.v * b.v, a.d * b.v + a.v * b.d}; }
Dual operator/(Dual a, Dual b) { return {a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v)}; }
Dual sqrt(Dual a) {
    const double s = std::sqrt(a.v);
    return {s, s == 0 ? 0.0 : a.d / (2 * s)};
}
// acos of a cosine held within -1..1; at the ends the slope is that of the nearest inner value.
Dual acos(Dual a) {
    const double c = std::clamp(a.v, -1.0, 1.0);
    const double s = std::sqrt(std::max(1.0 - c * c, 1e-300));
    return {std::acos(c), -a.d / s};
}
Dual atan2(Dual y, Dual x) {
    const double r2 = x.v * x.v + y.v * y.v;
    return {std::atan2(y.v, x.v), r2 == 0 ? 0.0 : (x.v * y.d - y.v * x.d) / r2};
}

struct W3 {
    Dual x, y, z;
};
W3 operator-(W3 a, W3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
W3 operator+(W3 a, W3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
W3 operator*(Dual s, W3 a) { return {s * a.x, s * a.y, s * a.z}; }
Dual dot(W3 a, W3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
W3 cross(W3 a, W3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The position of atom k, carrying slope 1 along coordinate m when k is the varied atom.
W3 at(int k, int varied, int m) {
    W3 p{Dual(ATOMST.x[size_t(k)]), Dual(ATOMST.y[size_t(k)]), Dual(ATOMST.z[size_t(k)])};
    if (k == varied) (m == 0 ? p.x : m == 1 ? p.y : p.z).d = 1;
    return p;
}

// Row m of atom i at atom k: the slopes of k's gradient.
void add_row(int m, int k, const W3& g) {
    auto& h = HESSN.h[size_t(m)][size_t(k)];
    h[0] += g.x.d, h[1] += g.y.d, h[2] += g.z.d;
}

// The group weight of an interaction; false when it is 0. Activity is never tested here.
bool weight(double& w, int n, int a, int b, int c = 0, int d = 0) {
    w = 1.0;
    return !GROUP.use_group || groups(w, n, a, b, c, d);
}

bool holds(const std::array<int32_t, 4>& t, int i) { return t[0] == i || t[1] == i || t[2] == i || t[3] == i; }

// Gradient of the dihedral a-b-c-d for dE/dphi = dedphi; false when a plane is undefined.
bool dihedral_gradient(const W3 p[4], Dual& cosine, Dual& sine, W3 g[4], Dual (*dedphi)(Dual, Dual, const void*),
                       const void* term) {
    const W3 ba = p[1] - p[0], cb = p[2] - p[1], dc = p[3] - p[2];
    const W3 t = cross(ba, cb), u = cross(cb, dc);
    const Dual rt2 = dot(t, t), ru2 = dot(u, u);
    const Dual rtru = sqrt(rt2 * ru2);
    if (rtru.v == 0) return false;
    const Dual rcb = sqrt(dot(cb, cb));
    cosine = dot(t, u) / rtru;
    sine = dot(cb, cross(t, u)) / (rcb * rtru);
    const Dual de = dedphi(cosine, sine, term);
    const W3 ca = p[2] - p[0], db = p[3] - p[1];
    const W3 dedt = (de / (rt2 * rcb)) * cross(t, cb);
    const W3 dedu = (-de / (ru2 * rcb)) * cross(u, cb);
    g[0] = cross(dedt, cb);
    g[1] = cross(ca, dedt) + cross(dedu, dc);
    g[2] = cross(dedt, ba) + cross(db, dedu);
    g[3] = cross(dedu, cb);
    return true;
}

// dE/dphi of a Fourier series sum V_n (1 + cos(n phi - delta_n)) with N terms, times a factor.
template <size_t N>
struct Series {
    const std::array<Fourier, N>* t;
    int nmax;
    double factor;
};
template <size_t N>
Dual series_slope(Dual c1, Dual s1, const void* p) {
    const auto& f = *static_cast<const Series<N>*>(p);
    Dual cn[7], sn[7];
    cn[1] = c1, sn[1] = s1;
    for (int n = 1; n < f.nmax; ++n) cn[n + 1] = cn[n] * c1 - sn[n] * s1, sn[n + 1] = cn[n] * s1 + sn[n] * c1;
    Dual de(0);
    for (int n = 1; n <= f.nmax; ++n) {
        const Fourier& q = (*f.t)[size_t(n)];
        de = de + Dual(q.v * n) * (cn[n] * Dual(q.s) - sn[n] * Dual(q.c));
    }
    return Dual(f.factor) * de;
}

// dE/dphi of the harmonic improper dihedral k (phi - phi0)^2, phi0 in degrees, times a factor.
struct Harmonic {
    double k, ideal, factor;
};
Dual harmonic_slope(Dual c1, Dual s1, const void* p) {
    const auto& h = *static_cast<const Harmonic*>(p);
    Dual dt = atan2(s1, c1) * Dual(RADIAN) - Dual(h.ideal);
    while (dt.v > 180.0) dt.v -= 360.0;
    while (dt.v < -180.0) dt.v += 360.0;
    return Dual(2.0 * h.k * h.factor / RADIAN) * dt;
}

// The rows of atom i from one dihedral-type interaction.
void dihedral_rows(int i, const std::array<int32_t, 4>& t, Dual (*slope)(Dual, Dual, const void*), const void* term) {
    for (int m = 0; m < 3; ++m) {
        const W3 p[4] = {at(t[0], i, m), at(t[1], i, m), at(t[2], i, m), at(t[3], i, m)};
        Dual c, s;
        W3 g[4];
        if (!dihedral_gradient(p, c, s, g, slope, term)) return;
        for (int k = 0; k < 4; ++k) add_row(m, t[size_t(k)], g[k]);
    }
}

// Gradient of an ordinary angle a-b-c at a and c (that of b is minus their sum), times w.
bool angle_gradient(const W3& pa, const W3& pb, const W3& pc, int n, double w, W3& ga, W3& gc) {
    const W3 A = pa - pb, C = pc - pb;
    const Dual ra2 = dot(A, A), rc2 = dot(C, C);
    if (ra2.v == 0 || rc2.v == 0) return false;
    const W3 N = cross(C, A);
    const Dual rn = sqrt(dot(N, N));
    if (rn.v == 0) return false;
    const Dual theta = acos(dot(A, C) / sqrt(ra2 * rc2)) * Dual(RADIAN);
    const double c3 = ANGPOT.cang, c4 = ANGPOT.qang, c5 = ANGPOT.pang, c6 = ANGPOT.sang;
    const Dual dt = theta - Dual(ANGLE.anat[size_t(n)]);
    const Dual poly = Dual(2) + dt * (Dual(3 * c3) + dt * (Dual(4 * c4) + dt * (Dual(5 * c5) + dt * Dual(6 * c6))));
    const Dual de = Dual(w * ANGPOT.angunit * ANGLE.acon[size_t(n)] * RADIAN) * dt * poly;
    ga = (-de / (ra2 * rn)) * cross(A, N);
    gc = (de / (rc2 * rn)) * cross(C, N);
    return true;
}

// The unweighted gradient of in-plane angle n at its four atoms, without any active test.
bool inplane_gradient(int n, std::array<std::array<double, 3>, 4>& g) {
    for (auto& r : g) r = {0, 0, 0};
    const auto t = ANGLE.iang[size_t(n)];
    const W3 pa = at(t[0], 0, 0), pb = at(t[1], 0, 0), pc = at(t[2], 0, 0), pd = at(t[3], 0, 0);
    const W3 AD = pa - pd, BD = pb - pd, CD = pc - pd;
    const W3 T = cross(AD, CD);
    const Dual t2 = dot(T, T);
    if (t2.v == 0) return false;
    const Dual delta = -dot(T, BD) / t2;
    const W3 P = pb + delta * T;
    W3 ga, gc;
    if (!angle_gradient(pa, P, pc, n, 1.0, ga, gc)) return false;
    const W3 gp = Dual(-1) * (ga + gc);
    const Dual s = dot(gp, T) / t2;
    const W3 dga = ga + delta * cross(CD, gp) + s * (cross(BD, CD) + (Dual(2) * delta) * cross(T, CD));
    const W3 dgc = gc + delta * cross(gp, AD) + s * (cross(AD, BD) + (Dual(2) * delta) * cross(AD, T));
    const W3 out[4] = {dga, gp, dgc, Dual(-1) * (dga + dgc + gp)};
    for (int k = 0; k < 4; ++k) g[size_t(k)] = {out[k].x.v, out[k].y.v, out[k].z.v};
    return true;
}

// dE/dphi of a flat-bottomed dihedral restraint. Its slope carries the full curvature
// 2 f (180/pi)^2 also inside the range, so a flat bottom keeps its stiffness.
struct DihedralRestraint {
    double lo, hi, f;
};
double wrap180(double x) { return x > 180.0 ? x - 360.0 : x < -180.0 ? x + 360.0 : x; }
Dual restraint_slope(Dual c1, Dual s1, const void* p) {
    const auto& q = *static_cast<const DihedralRestraint*>(p);
    const Dual ang = acos(c1);
    double phi = RADIAN * ang.v, dphi = ang.d;
    if (s1.v < 0) phi = -phi, dphi = -dphi;
    double target = phi;
    if (!((q.lo <= phi && phi <= q.hi) || (q.lo > q.hi && (phi >= q.lo || phi <= q.hi)))) {
        const double d1 = wrap180(phi - q.lo), d2 = wrap180(phi - q.hi);
        target = std::fabs(d1) < std::fabs(d2) ? q.lo : q.hi;
    }
    const double dt = wrap180(phi - target);
    return {114.59155902616465 * q.f * dt, 6565.612700023488 * q.f * dphi};
}

// The 3 x 3 block of a pair energy with slopes de and d2e at separation s (from i to the partner
// reversed), added at i and subtracted at the partner.
void pair_block(int i, int k, const double s[3], double de, double d2e) {
    const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    if (r2 == 0) return;
    const double r = std::sqrt(r2), g = de / r, h = (d2e - g) / r2;
    for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 3; ++c) {
            const double v = (m == c ? g : 0.0) + h * s[m] * s[c];
            HESSN.h[size_t(m)][size_t(i)][size_t(c)] += v;
            if (k != i) HESSN.h[size_t(m)][size_t(k)][size_t(c)] -= v;
        }
}

}  // namespace

void ebond2(int i) {
    const bool morse = fitted(BNDPOT.bndtyp, 8) == "MORSE   ";
    const double u = BNDPOT.bndunit, cb = BNDPOT.cbnd, qb = BNDPOT.qbnd;
    for (int k = 1; k <= COUPLE.n12[size_t(i)]; ++k) {
        const int b = ATMLST.bndlist[size_t(i)][size_t(k)];
        const int j = BOND.ibnd[size_t(b)][0] == i ? BOND.ibnd[size_t(b)][1] : BOND.ibnd[size_t(b)][0];
        double w;
        if (!weight(w, 2, i, j)) continue;
        const double s[3] = {ATOMST.x[size_t(i)] - ATOMST.x[size_t(j)], ATOMST.y[size_t(i)] - ATOMST.y[size_t(j)],
                             ATOMST.z[size_t(i)] - ATOMST.z[size_t(j)]};
        const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
        if (r2 == 0) continue;
        const double r = std::sqrt(r2), dt = r - BOND.bl[size_t(b)], kb = BOND.bk[size_t(b)];
        double de, d2e;
        if (morse) {
            const double bde = u * kb / 4.0, ex = std::exp(-2.0 * dt);
            de = 4.0 * bde * ex * (1 - ex);
            d2e = -8.0 * bde * ex * (1 - 2 * ex);
        } else {
            de = 2.0 * u * kb * dt * (1 + 1.5 * cb * dt + 2.0 * qb * dt * dt);
            d2e = 2.0 * u * kb * (1 + 3.0 * cb * dt + 6.0 * qb * dt * dt);
        }
        de *= w, d2e *= w;
        const double g = de / r, h = (d2e - g) / r2;
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < 3; ++c) {
                const double v = (m == c ? g : 0.0) + h * s[m] * s[c];
                HESSN.h[size_t(m)][size_t(i)][size_t(c)] += v;
                HESSN.h[size_t(m)][size_t(j)][size_t(c)] -= v;
            }
    }
}

void eangle2a(int i) {
    for (int n = 1; n <= ANGLE.nangle; ++n) {
        const auto t = ANGLE.iang[size_t(n)];
        if (ANGLE.angin[size_t(n)] || (t[0] != i && t[1] != i && t[2] != i)) continue;
        double w;
        if (!weight(w, 3, t[0], t[1], t[2])) continue;
        for (int m = 0; m < 3; ++m) {
            W3 ga, gc;
            if (!angle_gradient(at(t[0], i, m), at(t[1], i, m), at(t[2], i, m), n, w, ga, gc)) break;
            add_row(m, t[0], ga);
            add_row(m, t[2], gc);
            add_row(m, t[1], Dual(-1) * (ga + gc));
        }
    }
}

void eangle2(int i) {
    eangle2a(i);
    // In-plane angles: forward differences of their gradient along the coordinates of i, formed
    // in scratch rows so that the gradient arrays of the model stay as they were.
    const double eps = 1e-7;
    double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
    for (int n = 1; n <= ANGLE.nangle; ++n) {
        const auto t = ANGLE.iang[size_t(n)];
        if (!ANGLE.angin[size_t(n)] || !holds(t, i)) continue;
        double w;
        if (!weight(w, 4, t[0], t[1], t[2], t[3])) continue;
        const double f = w / eps;
        std::array<std::array<double, 3>, 4> g0, g;
        inplane_gradient(n, g0);
        for (int m = 0; m < 3; ++m) {
            const double keep = xyz[m][i];
            xyz[m][i] = keep + eps;
            inplane_gradient(n, g);
            xyz[m][i] = keep;
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 3; ++c)
                    HESSN.h[size_t(m)][size_t(t[size_t(k)])][size_t(c)] +=
                        f * (g[size_t(k)][size_t(c)] - g0[size_t(k)][size_t(c)]);
        }
    }
}

void eimprop2(int i) {
    for (int n = 1; n <= IMPROP.niprop; ++n) {
        const auto t = IMPROP.iiprop[size_t(n)];
        if (!holds(t, i)) continue;
        double w;
        if (!weight(w, 4, t[0], t[1], t[2], t[3])) continue;
        const Harmonic h{IMPROP.kprop[size_t(n)], IMPROP.vprop[size_t(n)], w};
        dihedral_rows(i, t, harmonic_slope, &h);
    }
}

void eimptor2(int i) {
    for (int n = 1; n <= IMPTOR.nitors; ++n) {
        const auto t = IMPTOR.iitors[size_t(n)];
        if (!holds(t, i)) continue;
        double w;
        if (!weight(w, 4, t[0], t[1], t[2], t[3])) continue;
        const Series<4> s{&IMPTOR.t[size_t(n)], 3, TORPOT.torsunit * w};
        dihedral_rows(i, t, series_slope<4>, &s);
    }
}

void etors2(int i) {
    double damp[7];
    torsion_damping(damp);
    for (int n = 1; n <= TORST.ntors; ++n) {
        const auto t = TORST.itors[size_t(n)];
        if (!holds(t, i)) continue;
        double w;
        if (!weight(w, 4, t[0], t[1], t[2], t[3])) continue;
        auto damped = TORST.t[size_t(n)];
        for (int k = 1; k <= 6; ++k) damped[size_t(k)].v *= damp[k];
        const Series<7> s{&damped, 6, TORPOT.torsunit * w};
        dihedral_rows(i, t, series_slope<7>, &s);
    }
}

// The rows of atom i from the geometric restraints (USAGE is not consulted).
void egeom2(int i) {
    const Restrn& R = RESTRN;
    for (size_t k = 0; k < R.ipfix.size(); ++k)
        if (R.ipfix[k] == i)
            for (int m = 0; m < 3; ++m) HESSN.h[size_t(m)][size_t(i)][size_t(m)] += 2.0 * R.xyzpos[k][3];
    for (size_t k = 0; k < R.idfix.size(); ++k) {
        const int a = R.idfix[k][0], b = R.idfix[k][1];
        if (a != i && b != i) continue;
        const int j = a == i ? b : a;
        double s[3] = {ATOMST.x[size_t(i)] - ATOMST.x[size_t(j)], ATOMST.y[size_t(i)] - ATOMST.y[size_t(j)],
                       ATOMST.z[size_t(i)] - ATOMST.z[size_t(j)]};
        if (BOUND.use_bounds && MOLCUL.molcule[size_t(a)] != MOLCUL.molcule[size_t(b)]) image(s[0], s[1], s[2], 0);
        const double r = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        const double lo = R.dfix[k][0], hi = R.dfix[k][1], f = R.dfix[k][2];
        const double dt = r > hi ? r - hi : r < lo ? r - lo : 0.0;
        pair_block(i, j, s, 2.0 * f * dt, 2.0 * f);
    }
    for (size_t k = 0; k < R.itfix.size(); ++k) {
        const auto& t = R.itfix[k];
        if (!holds(t, i)) continue;
        const DihedralRestraint q{R.tfix[k][0], R.tfix[k][1], R.tfix[k][2]};
        dihedral_rows(i, t, restraint_slope, &q);
    }
    const int n = ATOMST.n;
    if (R.use_basin) {
        for (int k = 1; k <= n; ++k) {
            if (k == i) continue;
            const double s[3] = {ATOMST.x[size_t(i)] - ATOMST.x[size_t(k)], ATOMST.y[size_t(i)] - ATOMST.y[size_t(k)],
                                 ATOMST.z[size_t(i)] - ATOMST.z[size_t(k)]};
            const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2], r = std::sqrt(r2);
            const double ex = std::exp(-R.width * r2);
            // e = D exp(-W r^2) - D as a function of r
            const double de = -2.0 * R.depth * R.width * r * ex;
            const double d2e = -2.0 * R.depth * R.width * ex * (1.0 - 2.0 * R.width * r2);
            pair_block(i, k, s, de, d2e);
        }
    }
    if (R.use_wall) {
        const double s[3] = {ATOMST.x[size_t(i)], ATOMST.y[size_t(i)], ATOMST.z[size_t(i)]};
        const double r = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), w = R.rwall + 2.5 - r;
        const double w6 = std::pow(w, 6);
        const double de = 24576.0 / (w6 * w6 * w) - 384.0 / (w6 * w);
        const double d2e = 319488.0 / (w6 * w6 * w * w) - 2688.0 / (w6 * w * w);
        pair_block(i, i, s, de, d2e);
    }
}

}  // namespace korvid

// Geometric derivatives of the cavity (lengths in A): the Jacobians of an added sphere's centre and
// radius against the centre and radius of one of its two parents, the motion of every sphere when
// one atom moves, the slide of a tessera vertex and the motion of a tessera's area and point when
// the sphere that cuts it moves or grows, and the whole tessellation's motion when an atom moves.
#include <cmath>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// One parent I of the added sphere J seen against the other parent K.
struct Pair {
    int32_t rule;     // 1, or 2 for a sphere placed on the bigger parent's surface
    bool i_bigger;    // rule 2: I is the parent whose surface carries the new sphere
    double ri, rk;    // radii
    double a, b;      // R_I + RSOLV, R_K + RSOLV
    double d;         // |c_I - c_K|
    double delta[3];  // c_I - c_K
    double sj;        // R_J + RSOLV
};

Pair pair(int32_t j, int32_t i, const int32_t* parent, const SphereSet& sph, double rsolv) {
    const int32_t p1 = parent[2 * (j - 1)], p2 = parent[2 * (j - 1) + 1];
    const int32_t other = std::abs(p1) == i ? p2 : p1;
    const int32_t k = std::abs(other);
    Pair p{};
    p.rule = p1 < 0 || p2 < 0 ? 2 : 1;
    p.i_bigger = other > 0;
    p.ri = sph.r[i - 1];
    p.rk = sph.r[k - 1];
    p.a = p.ri + rsolv;
    p.b = p.rk + rsolv;
    p.delta[0] = sph.x[i - 1] - sph.x[k - 1];
    p.delta[1] = sph.y[i - 1] - sph.y[k - 1];
    p.delta[2] = sph.z[i - 1] - sph.z[k - 1];
    p.d = std::sqrt(p.delta[0] * p.delta[0] + p.delta[1] * p.delta[1] + p.delta[2] * p.delta[2]);
    p.sj = sph.r[j - 1] + rsolv;
    return p;
}

}  // namespace

double drdr(int32_t j, int32_t i, const int32_t* parent, const SphereSet& sph, double rsolv) {
    const Pair p = pair(j, i, parent, sph, rsolv);
    const double a = p.a, b = p.b, d = p.d;
    if (p.rule == 1) return (3 * a * d - 3 * a * a + b * b + 2 * a * b - b * d) / (4 * d * p.sj);
    // (R_J + RSOLV)^2 = R_I^2 + a^2 - (R_I/D)(D^2 + a^2 - b^2) for the bigger parent I.
    if (p.i_bigger) return (2 * p.ri * d + 2 * a * d - d * d - a * a + b * b - 2 * p.ri * a) / (2 * d * p.sj);
    return a * p.rk / (d * p.sj);
}

double drdc(int32_t j, int32_t m, int32_t i, const int32_t* parent, const SphereSet& sph, double rsolv) {
    const Pair p = pair(j, i, parent, sph, rsolv);
    const double a = p.a, b = p.b, d = p.d, dm = p.delta[m - 1];
    if (p.rule == 1) {
        const double n = (p.ri + d - p.rk) / 2, kp = (d * d + a * a - b * b) / d;
        return (2 * n * kp - 2 * d * n - d * kp) * dm / (4 * d * d * p.sj);
    }
    if (p.i_bigger) return p.ri * (a * a - d * d - b * b) * dm / (2 * d * d * d * p.sj);
    return p.rk * (b * b - d * d - a * a) * dm / (2 * d * d * d * p.sj);
}

double dcdr(int32_t n, int32_t j, int32_t i, const int32_t* parent, const SphereSet& sph, double rsolv) {
    const Pair p = pair(j, i, parent, sph, rsolv);
    if (p.rule == 1) return -p.delta[n - 1] / (2 * p.d);
    return p.i_bigger ? -p.delta[n - 1] / p.d : 0.0;
}

double dcdc(int32_t n, int32_t j, int32_t m, int32_t i, const int32_t* parent, const SphereSet& sph, double rsolv) {
    const Pair p = pair(j, i, parent, sph, rsolv);
    const double d = p.d, d3 = d * d * d, dn = p.delta[n - 1], dm = p.delta[m - 1];
    const double same = n == m ? 1.0 : 0.0;
    if (p.rule == 1) return (p.ri - p.rk) * dn * dm / (2 * d3) + same * (0.5 - (p.ri - p.rk) / (2 * d));
    if (p.i_bigger) return p.ri * dn * dm / d3 + same * (1 - p.ri / d);
    return -p.rk * dn * dm / d3 + same * p.rk / d;
}

}  // namespace korvid

namespace korvid {

void sphere_derivatives(int32_t i, int32_t c, int32_t nat, int32_t nesfp, const int32_t* parent, const SphereSet& sph,
                        double rsolv, double* dc, double* dr) {
    const int64_t nsph = sph.n;
    auto dcx = [&](int64_t k, int32_t m) -> double& {
        return dc[(k - 1) + nsph * ((i - 1) + int64_t(nat) * ((c - 1) + 3 * int64_t(m - 1)))];
    };
    auto drx = [&](int64_t k) -> double& { return dr[(k - 1) + nsph * ((i - 1) + int64_t(nat) * (c - 1))]; };
    // The atomic spheres: only the atom's own sphere moves, rigidly.
    for (int64_t k = 1; k <= nesfp; ++k) {
        drx(k) = 0.0;
        for (int32_t m = 1; m <= 3; ++m) dcx(k, m) = k == i && m == c ? 1.0 : 0.0;
    }
    // The added spheres in the order they were built, so that both parents are known: every path
    // from the atom's sphere through the genealogy is summed, however deep.
    for (int64_t j = nesfp + 1; j <= nsph; ++j) {
        double r = 0.0, cj[3] = {0.0, 0.0, 0.0};
        const int32_t parents[2] = {std::abs(parent[2 * (j - 1)]), std::abs(parent[2 * (j - 1) + 1])};
        for (const int32_t p : parents) {
            const double rp = drx(p), cp[3] = {dcx(p, 1), dcx(p, 2), dcx(p, 3)};
            if (rp == 0.0 && cp[0] == 0.0 && cp[1] == 0.0 && cp[2] == 0.0) continue;
            const int32_t jj = int32_t(j);
            r += drdr(jj, p, parent, sph, rsolv) * rp;
            for (int32_t m = 1; m <= 3; ++m) r += drdc(jj, m, p, parent, sph, rsolv) * cp[m - 1];
            for (int32_t n = 1; n <= 3; ++n) {
                cj[n - 1] += dcdr(n, jj, p, parent, sph, rsolv) * rp;
                for (int32_t m = 1; m <= 3; ++m) cj[n - 1] += dcdc(n, jj, m, p, parent, sph, rsolv) * cp[m - 1];
            }
        }
        drx(j) = r;
        for (int32_t m = 1; m <= 3; ++m) dcx(j, m) = cj[m - 1];
    }
}

}  // namespace korvid

namespace korvid {

namespace {

// The tangent at v of the circle (centre a) that also carries w, and the offset u = v - ck.
void slide(const double* v, const double* a, const double* w, const double* ck, double* tau, double* u) {
    const double va[3] = {v[0] - a[0], v[1] - a[1], v[2] - a[2]}, wa[3] = {w[0] - a[0], w[1] - a[1], w[2] - a[2]};
    double n[3], t[3], l = 0;
    vecp(va, wa, n, l);
    vecp(va, n, t, l);
    for (int i = 0; i < 3; ++i) {
        tau[i] = l > 0 ? t[i] / l : 0.0;
        u[i] = v[i] - ck[i];
    }
}

[[noreturn]] void death(const char* text) {
    if (PAR.maswrk != 0) lwrite(IOFILE.iw, text);
    abrt();
}

}  // namespace

void derver(int32_t m, const double* v, const double* a, const double* w, const double* ck, double* dv) {
    double tau[3], u[3];
    slide(v, a, w, ck, tau, u);
    const double tu = tau[0] * u[0] + tau[1] * u[1] + tau[2] * u[2];
    if (tu == 0.0) {
        if (u[m - 1] != 0.0) death("DEATH IN ROUTINE DERVER");
        dv[0] = dv[1] = dv[2] = 0.0;
        return;
    }
    for (int i = 0; i < 3; ++i) dv[i] = tau[i] * u[m - 1] / tu;
}

void derver1(const double* v, const double* a, const double* w, const double* ck, double rk, double* dv) {
    double tau[3], u[3];
    slide(v, a, w, ck, tau, u);
    const double tu = tau[0] * u[0] + tau[1] * u[1] + tau[2] * u[2];
    if (tu == 0.0) death("DEATH IN ROUTINE DERVER1");
    for (int i = 0; i < 3; ++i) dv[i] = tau[i] * rk / tu;
}

}  // namespace korvid

namespace korvid {

namespace {

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// R_s^2 (phi dcos(theta) + cos(theta) dphi) of the arc v1-v2 on sphere s whose circle (centre a)
// is its intersection with sphere k, for the vertex motions dv1, dv2, the circle-centre motion da
// and the motion dcos of cos(theta).
double arc_motion(const double* v1, const double* v2, const double* dv1, const double* dv2, const double* da,
                  const double* a, const double* cs, double rs, const double* ck, double dcos) {
    double x[3], y[3], dx[3], dy[3], kc[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = v1[i] - a[i];
        y[i] = v2[i] - a[i];
        dx[i] = dv1[i] - da[i];
        dy[i] = dv2[i] - da[i];
        kc[i] = ck[i] - cs[i];
    }
    // cos(phi) normalised by both ends, as the area takes it: the crossings lie on the circle only
    // to the accuracy of their search, which a short arc would feel in 1 - cos(phi).
    const double xx = dot3(x, x), yy = dot3(y, y), r2 = std::sqrt(xx * yy);
    double cphi = dot3(x, y) / r2;
    if (cphi >= 1.0) cphi = 0.999999999999;
    const double sphi = std::sqrt(1 - cphi * cphi), phi = std::acos(cphi);
    double u[3], w[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = y[i] - cphi * x[i] * r2 / xx;
        w[i] = x[i] - cphi * y[i] * r2 / yy;
    }
    const double dphi = -(dot3(dx, u) + dot3(dy, w)) / (r2 * sphi);
    const double vs[3] = {v1[0] - cs[0], v1[1] - cs[1], v1[2] - cs[2]};
    const double ctheta = dot3(vs, kc) / (std::sqrt(dot3(vs, vs)) * std::sqrt(dot3(kc, kc)));
    return rs * rs * (phi * dcos + ctheta * dphi);
}

}  // namespace

double derphi(int32_t m, bool moving, const double* v1, const double* v2, const double* dv1, const double* dv2,
              const double* a, const double* cs, double rs, const double* ck, double rk) {
    double da[3] = {0, 0, 0}, dcos = 0;
    if (moving) {
        const double kc[3] = {ck[0] - cs[0], ck[1] - cs[1], ck[2] - cs[2]};
        const double d2 = dot3(kc, kc), d = std::sqrt(d2);
        // Only the circle centre's motion in the arc plane counts: kappa along the axis.
        da[m - 1] = (d2 + rs * rs - rk * rk) / (2 * d2);
        const double vs[3] = {v1[0] - cs[0], v1[1] - cs[1], v1[2] - cs[2]};
        const double ctheta = dot3(vs, kc) / (rs * d);
        dcos = (dot3(dv1, kc) + vs[m - 1]) / (rs * d) - kc[m - 1] * ctheta / d2;
    }
    return arc_motion(v1, v2, dv1, dv2, da, a, cs, rs, ck, dcos);
}

double derphi1(bool moving, const double* v1, const double* v2, const double* dv1, const double* dv2, const double* a,
               const double* cs, double rs, const double* ck) {
    const double da[3] = {0, 0, 0};
    double dcos = 0;
    if (moving) {
        const double kc[3] = {ck[0] - cs[0], ck[1] - cs[1], ck[2] - cs[2]};
        dcos = dot3(dv1, kc) / (rs * std::sqrt(dot3(kc, kc)));
    }
    return arc_motion(v1, v2, dv1, dv2, da, a, cs, rs, ck, dcos);
}

}  // namespace korvid

namespace korvid {

namespace {

void cross3(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Motion of the centre of the circle where sphere k cuts sphere s: a unit move of ck along axis m
// (m = 1..3) or a unit growth of rk (m = 0).
void circle_motion(int32_t m, const double* cs, double rs, const double* ck, double rk, double* da) {
    const double kc[3] = {ck[0] - cs[0], ck[1] - cs[1], ck[2] - cs[2]};
    const double d2 = kc[0] * kc[0] + kc[1] * kc[1] + kc[2] * kc[2];
    if (m == 0) {
        for (int i = 0; i < 3; ++i) da[i] = -kc[i] * rk / d2;
        return;
    }
    const double kappa = (d2 + rs * rs - rk * rk) / (2 * d2), dkappa = -(rs * rs - rk * rk) * kc[m - 1] / (d2 * d2);
    for (int i = 0; i < 3; ++i) da[i] = kc[i] * dkappa + (i == m - 1 ? kappa : 0.0);
}

// The tangent x X (x X y) at a vertex (x = vertex - circle centre, y = other end - circle centre)
// and its motion.
void tangent(const double* x, const double* y, const double* dx, const double* dy, double* t, double* dt) {
    double n[3], dn[3], a[3], b[3];
    cross3(x, y, n);
    cross3(dx, y, a);
    cross3(x, dy, b);
    for (int i = 0; i < 3; ++i) dn[i] = a[i] + b[i];
    cross3(x, n, t);
    cross3(dx, n, a);
    cross3(x, dn, b);
    for (int i = 0; i < 3; ++i) dt[i] = a[i] + b[i];
}

// R_s^2 d(beta) at vertex v between the arc u-v (circle centre a1) and the arc v-w (centre a2),
// beta = PI - arccos of the angle between the two arcs' tangents at v, the corner angle of the
// Gauss-Bonnet area.
double turn_motion(const double* u, const double* v, const double* w, const double* du, const double* dv,
                   const double* dw, const double* a1, const double* da1, const double* a2, const double* da2,
                   double rs) {
    double x1[3], y1[3], x2[3], y2[3], dx1[3], dy1[3], dx2[3], dy2[3];
    for (int i = 0; i < 3; ++i) {
        x1[i] = v[i] - a1[i];
        y1[i] = u[i] - a1[i];
        x2[i] = v[i] - a2[i];
        y2[i] = w[i] - a2[i];
        dx1[i] = dv[i] - da1[i];
        dy1[i] = du[i] - da1[i];
        dx2[i] = dv[i] - da2[i];
        dy2[i] = dw[i] - da2[i];
    }
    double n1[3], n2[3], dn1[3], dn2[3];
    tangent(x1, y1, dx1, dy1, n1, dn1);
    tangent(x2, y2, dx2, dy2, n2, dn2);
    const double l1 = std::sqrt(dot3(n1, n1)), l2 = std::sqrt(dot3(n2, n2));
    const double c = dot3(n1, n2) / (l1 * l2);
    const double dc =
        (dot3(dn1, n2) + dot3(n1, dn2)) / (l1 * l2) - c * (dot3(n1, dn1) / (l1 * l1) + dot3(n2, dn2) / (l2 * l2));
    // beta = PI - arccos(c): d(beta) = dc / sin(PI - arccos(c)).
    const double pi = 3.1415927;
    return rs * rs * dc / std::sin(pi - std::acos(c));
}

}  // namespace

double derbeta(int32_t m, int32_t moving, const double* u, const double* v, const double* w, const double* du,
               const double* dv, const double* dw, const double* a1, const double* a2, const double* cs, double rs,
               const double* ck, double rk) {
    double da1[3] = {0, 0, 0}, da2[3] = {0, 0, 0};
    if (moving == 1) circle_motion(m, cs, rs, ck, rk, da1);
    if (moving == 2) circle_motion(m, cs, rs, ck, rk, da2);
    return turn_motion(u, v, w, du, dv, dw, a1, da1, a2, da2, rs);
}

double derbeta1(int32_t moving, const double* u, const double* v, const double* w, const double* du, const double* dv,
                const double* dw, const double* a1, const double* a2, const double* cs, double rs, const double* ck,
                double rk) {
    return derbeta(0, moving, u, v, w, du, dv, dw, a1, a2, cs, rs, ck, rk);
}

}  // namespace korvid

namespace korvid {

namespace {

// Arcs shorter than this (A) are merged into their neighbours by the derivatives; a real arc that
// short has a noise of 1e-9 A in its ends (the crossing search) that its corner terms would feel
// as 1e-9/length, while merging it is off by its length.
constexpr double kShortArc = 1e-5;

// The polygon without its arcs of (nearly) zero length, and for every vertex of the polygon as it
// was the vertex of the new one it coincides with. Such an arc joins two vertices that are one
// point to the accuracy of the crossing search: a triple point where two circles meet on a third
// (two equal spheres cutting a sphere symmetrically put it on their mirror plane). The area there
// is that of the polygon without the arc, and the point where the two circles meet slides along
// the circle of the arc that follows; the arc itself carries no motion of its sphere.
int merge_short_arcs(const SphPoly& poly, SphPoly& out, int* twin) {
    const int nv = poly.nv;
    auto len2 = [&](int n) {
        const int q = (n + 1) % nv;
        double d = 0;
        for (int i = 0; i < 3; ++i) d += (poly.v[q][i] - poly.v[n][i]) * (poly.v[q][i] - poly.v[n][i]);
        return d;
    };
    bool keep[20];
    int kept = 0;
    for (int n = 0; n < nv; ++n) {
        keep[n] = len2(n) >= kShortArc * kShortArc;
        kept += keep[n];
    }
    if (kept == nv || kept < 3) {
        out = poly;
        for (int n = 0; n < nv; ++n) twin[n] = n;
        return nv;
    }
    // A vertex whose arc is dropped is its successor's twin: its predecessor's arc now ends at the
    // successor.
    out.nv = 0;
    for (int n = 0; n < nv; ++n)
        if (keep[n]) {
            const int j = out.nv++;
            out.s[j] = poly.s[n];
            for (int i = 0; i < 3; ++i) {
                out.v[j][i] = poly.v[n][i];
                out.c[j][i] = poly.c[n][i];
            }
        }
    for (int n = 0, j = 0; n < nv; ++n)
        if (keep[n]) twin[n] = j++;
    // Dropped vertices: the next kept one.
    for (int n = nv - 1; n >= 0; --n)
        if (!keep[n]) {
            int q = (n + 1) % nv;
            while (!keep[q]) q = (q + 1) % nv;
            twin[n] = twin[q];
        }
    return out.nv;
}

// dsdx (m = 1..3) and dsdr (m = 0) for a tessera polygon of sphere ns cut by the moving sphere k:
// first the slide of every vertex that ends an arc of k, then the motion of every arc term and
// every corner those slides (or the moving circles of k) reach, so that a polygon cut by k more
// than once gets every cross term.
void tessera_motion(const SphPoly& given, int32_t ns, int32_t k, int32_t m, const double* pt, const SphereSet& sph,
                    double& da, double* dt) {
    SphPoly poly;
    int twin[20];
    merge_short_arcs(given, poly, twin);
    const int nv = poly.nv;
    const double cs[3] = {sph.x[ns - 1], sph.y[ns - 1], sph.z[ns - 1]}, rs = sph.r[ns - 1];
    const double ck[3] = {sph.x[k - 1], sph.y[k - 1], sph.z[k - 1]}, rk = sph.r[k - 1];
    double dv[20][3] = {};
    bool moved[20] = {};
    da = 0;
    dt[0] = dt[1] = dt[2] = 0;
    double sk[3] = {0, 0, 0};
    for (int n = 0; n < nv; ++n) {
        if (poly.s[n] != k) continue;
        const int p = (n + nv - 1) % nv, q = (n + 1) % nv, r = (q + 1) % nv;
        // The two ends of the cut edge slide along the neighbouring edges' circles.
        if (m > 0) {
            derver(m, poly.v[n], poly.c[p], poly.v[p], ck, dv[n]);
            derver(m, poly.v[q], poly.c[q], poly.v[r], ck, dv[q]);
        } else {
            derver1(poly.v[n], poly.c[p], poly.v[p], ck, rk, dv[n]);
            derver1(poly.v[q], poly.c[q], poly.v[r], ck, rk, dv[q]);
        }
        moved[n] = moved[q] = true;
    }
    // Arc terms of the cut arcs (great circles have none).
    for (int e = 0; e < nv; ++e) {
        const int e2 = (e + 1) % nv;
        const int32_t se = poly.s[e];
        if (se == ns || (se != k && !moved[e] && !moved[e2])) continue;
        const double ce[3] = {sph.x[se - 1], sph.y[se - 1], sph.z[se - 1]};
        da += m > 0 ? derphi(m, se == k, poly.v[e], poly.v[e2], dv[e], dv[e2], poly.c[e], cs, rs, ce, sph.r[se - 1])
                    : derphi1(se == k, poly.v[e], poly.v[e2], dv[e], dv[e2], poly.c[e], cs, rs, ce);
    }
    // Corners: vertex n between the arcs p-n and n-q.
    for (int n = 0; n < nv; ++n) {
        const int p = (n + nv - 1) % nv, q = (n + 1) % nv;
        const int32_t moving = poly.s[p] == k ? 1 : poly.s[n] == k ? 2 : 0;
        if (moving == 0 && !moved[p] && !moved[n] && !moved[q]) continue;
        da -= m > 0 ? derbeta(m, moving, poly.v[p], poly.v[n], poly.v[q], dv[p], dv[n], dv[q], poly.c[p], poly.c[n], cs,
                              rs, ck, rk)
                    : derbeta1(moving, poly.v[p], poly.v[n], poly.v[q], dv[p], dv[n], dv[q], poly.c[p], poly.c[n], cs,
                               rs, ck, rk);
    }
    // The point: along the sum of the vertex vectors as they were given; every moved vertex
    // counts, a merged one as its twin.
    double S[3] = {0, 0, 0};
    for (int n = 0; n < given.nv; ++n)
        for (int i = 0; i < 3; ++i) {
            S[i] += given.v[n][i] - cs[i];
            sk[i] += dv[twin[n]][i];
        }
    const double sn = std::sqrt(dot3(S, S));
    const double x[3] = {pt[0] - cs[0], pt[1] - cs[1], pt[2] - cs[2]};
    const double sx = dot3(sk, x);
    for (int i = 0; i < 3; ++i) dt[i] = rs * sk[i] / sn - x[i] * sx / (sn * rs);
}

}  // namespace

void dsdx(const SphPoly& poly, int32_t ns, int32_t m, int32_t k, const double* pt, const SphereSet& sph, double& da,
          double* dt) {
    tessera_motion(poly, ns, k, m, pt, sph, da, dt);
}

void dsdr(const SphPoly& poly, int32_t ns, int32_t k, const double* pt, const SphereSet& sph, double& da, double* dt) {
    tessera_motion(poly, ns, k, 0, pt, sph, da, dt);
}

}  // namespace korvid

namespace korvid {

namespace {

// How many arcs of the polygon sphere k carries.
int32_t arcs_of(const SphPoly& poly, int32_t k) {
    int32_t n = 0;
    for (int e = 0; e < poly.nv; ++e)
        if (poly.s[e] == k) ++n;
    return n;
}

// The spheres other than own that carry arcs of the polygon, each once; returns how many.
int32_t cutting_spheres(const SphPoly& poly, int32_t own, int32_t* k) {
    int32_t n = 0;
    for (int e = 0; e < poly.nv; ++e) {
        const int32_t s = poly.s[e];
        bool seen = s == own;
        for (int32_t l = 0; l < n && !seen; ++l) seen = k[l] == s;
        if (!seen) k[n++] = s;
    }
    return n;
}

}  // namespace

int32_t deriva(int32_t i, int32_t c, int32_t nat, int32_t nesfp, const int32_t* parent, const SphereSet& sph,
               double rsolv, const TessView& ts, double* dt, double* da, double* dc, double* dr) {
    const int64_t nts = ts.nts, nsph = sph.n;
    auto dtx = [&](int64_t t, int32_t m) -> double& {
        return dt[t + nts * ((i - 1) + int64_t(nat) * ((c - 1) + 3 * int64_t(m - 1)))];
    };
    auto dax = [&](int64_t t) -> double& { return da[t + nts * ((i - 1) + int64_t(nat) * (c - 1))]; };
    // The spheres: the atom's own moves rigidly, the added ones follow their parents.
    sphere_derivatives(i, c, nat, nesfp, parent, sph, rsolv, dc, dr);
    auto dcx = [&](int64_t k, int32_t m) {
        return dc[(k - 1) + nsph * ((i - 1) + int64_t(nat) * ((c - 1) + 3 * int64_t(m - 1)))];
    };
    auto drx = [&](int64_t k) { return dr[(k - 1) + nsph * ((i - 1) + int64_t(nat) * (c - 1))]; };

    const bool own = i <= nesfp;  // an atom without a sphere of its own moves no tessera
    // The atom's sphere: a tessera of it sees every other sphere cutting it move the opposite way
    // (its own rigid motion is carried by the sphere's centre); a tessera of another sphere sees
    // sphere i move.
    for (int64_t t = 0; t < nts; ++t) {
        const SphPoly& poly = ts.poly[t];
        const int32_t s = ts.tsph[t];
        const double pt[3] = {ts.xt[t], ts.yt[t], ts.zt[t]};
        double a = 0, x[3] = {0, 0, 0};
        if (own && s == i) {
            int32_t ks[20];
            const int32_t nk = cutting_spheres(poly, s, ks);
            for (int32_t l = 0; l < nk; ++l) {
                const int32_t k = ks[l];
                double dak, dtk[3];
                dsdx(poly, s, c, k, pt, sph, dak, dtk);
                a -= dak;
                for (int m = 0; m < 3; ++m) x[m] -= dtk[m];
            }
        } else if (own && arcs_of(poly, i) > 0) {
            dsdx(poly, s, c, i, pt, sph, a, x);
        }
        dax(t) = a;
        for (int32_t m = 1; m <= 3; ++m) dtx(t, m) = x[m - 1];
    }

    // The added spheres: their motion and growth, as the atom moves, carried to the tesserae they
    // hold or cut.
    for (int32_t j = nesfp + 1; j <= nsph; ++j) {
        const double rj = drx(j), cj[3] = {dcx(j, 1), dcx(j, 2), dcx(j, 3)};
        if (rj == 0.0 && cj[0] == 0.0 && cj[1] == 0.0 && cj[2] == 0.0) continue;
        const double g = rj / sph.r[j - 1];
        const double centre[3] = {sph.x[j - 1], sph.y[j - 1], sph.z[j - 1]};
        for (int64_t t = 0; t < nts; ++t) {
            const SphPoly& poly = ts.poly[t];
            const int32_t s = ts.tsph[t];
            const double pt[3] = {ts.xt[t], ts.yt[t], ts.zt[t]};
            double a = 0, x[3] = {0, 0, 0};
            if (s == j) {
                // Growth of the tessera's own sphere: a uniform scaling about its centre, less the
                // scaling of the spheres that cut it; then its motion against theirs.
                a = 2 * ts.at[t] * g;
                for (int m = 0; m < 3; ++m) x[m] = g * (pt[m] - centre[m]);
                int32_t ks[20];
                const int32_t nk = cutting_spheres(poly, s, ks);
                for (int32_t l = 0; l < nk; ++l) {
                    const int32_t k = ks[l];
                    const double off[3] = {sph.x[k - 1] - centre[0], sph.y[k - 1] - centre[1],
                                           sph.z[k - 1] - centre[2]};
                    double dak, dtk[3];
                    dsdr(poly, s, k, pt, sph, dak, dtk);
                    a -= g * sph.r[k - 1] * dak;
                    for (int n = 0; n < 3; ++n) x[n] -= g * sph.r[k - 1] * dtk[n];
                    for (int32_t m = 1; m <= 3; ++m) {
                        const double w = off[m - 1] * g + cj[m - 1];
                        if (w == 0.0) continue;
                        dsdx(poly, s, m, k, pt, sph, dak, dtk);
                        a -= w * dak;
                        for (int n = 0; n < 3; ++n) x[n] -= w * dtk[n];
                    }
                }
            } else {
                if (arcs_of(poly, j) == 0) continue;
                double dak, dtk[3];
                if (rj != 0.0) {
                    dsdr(poly, s, j, pt, sph, dak, dtk);
                    a += rj * dak;
                    for (int n = 0; n < 3; ++n) x[n] += rj * dtk[n];
                }
                for (int32_t m = 1; m <= 3; ++m) {
                    if (cj[m - 1] == 0.0) continue;
                    dsdx(poly, s, m, j, pt, sph, dak, dtk);
                    a += cj[m - 1] * dak;
                    for (int n = 0; n < 3; ++n) x[n] += cj[m - 1] * dtk[n];
                }
            }
            dax(t) += a;
            for (int32_t m = 1; m <= 3; ++m) dtx(t, m) += x[m - 1];
        }
    }

    // The GEPOL-AS scaling replayed pair by pair with the areas' motion: sigma = 3 d^2/(f^2 sa^2),
    // d the distance of the two points, f from the angle of their normals, sa the sum of the
    // square roots of the two areas as they stood.
    if (ts.npair > 0) {
        std::vector<double> a(ts.at, ts.at + nts);
        auto point = [&](int64_t t, double* p, double* dp, double* n, double* dn) {
            const int32_t k = ts.tsph[t];
            const double ck[3] = {sph.x[k - 1], sph.y[k - 1], sph.z[k - 1]}, rk = sph.r[k - 1];
            const double pt[3] = {ts.xt[t], ts.yt[t], ts.zt[t]};
            for (int32_t m = 1; m <= 3; ++m) {
                const double rel = pt[m - 1] - ck[m - 1], drel = dtx(t, m);
                p[m - 1] = pt[m - 1];
                dp[m - 1] = dcx(k, m) + drel;
                n[m - 1] = rel / rk;
                dn[m - 1] = drel / rk - rel * drx(k) / (rk * rk);
            }
        };
        for (int32_t l = 0; l < ts.npair; ++l) {
            const int64_t t = ts.pairs[2 * l], u = ts.pairs[2 * l + 1];
            double pt[3], dpt[3], nt[3], dnt[3], pu[3], dpu[3], nu[3], dnu[3];
            point(t, pt, dpt, nt, dnt);
            point(u, pu, dpu, nu, dnu);
            double d2 = 0, dd2 = 0, cn = 0, dcn = 0;
            for (int m = 0; m < 3; ++m) {
                d2 += (pt[m] - pu[m]) * (pt[m] - pu[m]);
                dd2 += 2 * (pt[m] - pu[m]) * (dpt[m] - dpu[m]);
                cn += nt[m] * nu[m];
                dcn += dnt[m] * nu[m] + nt[m] * dnu[m];
            }
            const double c1 = 1 - cn, dc1 = -dcn;
            const double f = 0.25 * c1 * c1 * c1 * c1 + 0.25, df = c1 * c1 * c1 * dc1;
            const double st = std::sqrt(a[t]), su = std::sqrt(a[u]), sa = st + su;
            const double dsa = dax(t) / (2 * st) + dax(u) / (2 * su);
            const double sigma = 3 * d2 / (f * f * sa * sa);
            const double dsigma = sigma * (dd2 / d2 - 2 * df / f - 2 * dsa / sa);
            dax(t) = sigma * dax(t) + a[t] * dsigma;
            dax(u) = sigma * dax(u) + a[u] * dsigma;
            a[t] *= sigma;
            a[u] *= sigma;
        }
    }

    // Damping of area derivatives too large to trust.
    int32_t zeroed = 0;
    for (int64_t t = 0; t < nts; ++t)
        if (std::abs(dax(t)) > 10.0) {
            dax(t) = 0.0;
            ++zeroed;
        }
    if (zeroed > 0 && PAR.maswrk != 0)
        fwrite(IOFILE.iw,
               "(1X,'WARNING.  THE PCM GRADIENT MAY NOT BE STABLE DUE',/,1X,'TO LARGE GEOMETRIC DERIVATIVES OF THE "
               "TESSERAE.',/,1X,'ZEROED',I7,' OF',I8,' TESSERA WITH LARGE TESSERA',' DERIVATIVE TERMS')",
               zeroed, int32_t(nts));
    return zeroed;
}

}  // namespace korvid

namespace korvid {

namespace {

// The spheres without parents, which lead and are the atoms' in order; more of them than atoms
// stops the run.
int32_t atom_spheres(int32_t nat) {
    const PcmCavity& cav = PCMCAV;
    const int32_t nsph = PCMPLY.nsph;
    int32_t nesfp = 0;
    while (nesfp < nsph && cav.parent[2 * size_t(nesfp)] == 0 && cav.parent[2 * size_t(nesfp) + 1] == 0) ++nesfp;
    if (nesfp > nat) {
        if (PAR.maswrk != 0)
            fwrite(IOFILE.iw, "(1X,'PEDRA: CONFUSION ABOUT SPHERE COUNTS. NESFP,NAT=',2I6)", nesfp, nat);
        abrt();
    }
    return nesfp;
}

}  // namespace

int32_t cavity_derivatives(int32_t nat, std::vector<double>& dt, std::vector<double>& da, std::vector<double>& dc,
                           std::vector<double>& dr) {
    const PcmCavity& cav = PCMCAV;
    const int32_t nts = PCMDIM.nts, nsph = PCMPLY.nsph;
    const int32_t nesfp = atom_spheres(nat);
    // The cavity in A, as it was built.
    std::vector<double> xe(nsph), ye(nsph), ze(nsph), re(nsph), xt(nts), yt(nts), zt(nts), at(nts);
    for (int32_t k = 0; k < nsph; ++k) {
        xe[k] = cav.xe[k] / PCM_TOBOHR;
        ye[k] = cav.ye[k] / PCM_TOBOHR;
        ze[k] = cav.ze[k] / PCM_TOBOHR;
        re[k] = cav.re[k] / PCM_TOBOHR;
    }
    std::vector<SphPoly> poly(nts);
    const bool gb = cav.atgb.size() >= size_t(nts);
    for (int32_t t = 0; t < nts; ++t) {
        xt[t] = cav.xt[t] / PCM_TOBOHR;
        yt[t] = cav.yt[t] / PCM_TOBOHR;
        zt[t] = cav.zt[t] / PCM_TOBOHR;
        at[t] = (gb ? cav.atgb[t] : cav.at[t]) / PCM_TOBOHR2;
        SphPoly& p = poly[t];
        p.nv = cav.nvt[t];
        for (int k = 0; k < p.nv; ++k) {
            p.s[k] = cav.tas[size_t(20) * t + k];
            for (int m = 0; m < 3; ++m) {
                p.v[k][m] = cav.tvx[size_t(60) * t + 3 * k + m] / PCM_TOBOHR;
                p.c[k][m] = cav.tac[size_t(60) * t + 3 * k + m] / PCM_TOBOHR;
            }
        }
    }
    const SphereSet sph{xe.data(), ye.data(), ze.data(), re.data(), nsph};
    TessView ts;
    ts.nts = nts;
    ts.xt = xt.data();
    ts.yt = yt.data();
    ts.zt = zt.data();
    ts.at = at.data();
    ts.tsph = cav.tsph.data();
    ts.poly = poly.data();
    if (gb) {
        ts.pairs = cav.scaled.data();
        ts.npair = int32_t(cav.scaled.size() / 2);
    }
    dt.assign(size_t(9) * nat * nts, 0.0);
    da.assign(size_t(3) * nat * nts, 0.0);
    dc.assign(size_t(9) * nat * nsph, 0.0);
    dr.assign(size_t(3) * nat * nsph, 0.0);
    int32_t zeroed = 0;
    for (int32_t i = 1; i <= nat; ++i)
        for (int32_t c = 1; c <= 3; ++c)
            zeroed += deriva(i, c, nat, nesfp, cav.parent.data(), sph, PCMOPT.rsolv, ts, dt.data(), da.data(),
                             dc.data(), dr.data());
    return zeroed;
}

}  // namespace korvid

namespace korvid {

bool pcm_cavity_records() {
    int nder = 0;
    derchk(nder);
    return nder >= 1 && PCMOPT.ipcder == 1;
}

void pcm_write_cavity_records() {
    // A fragment run has no cavity of its own to move.
    if (PCMPAR.ifmo != 0) abrt();
    const int32_t nat = INFOA.nat, nts = PCMDIM.nts, nsph = PCMPLY.nsph;
    atom_spheres(nat);
    const int64_t words = 12 * int64_t(nat) * nts + 12 * int64_t(nat) * nsph;
    if (PAR.maswrk != 0) fwrite(IOFILE.iw, "(/,1X,'ADDITIONAL MEMORY NEEDED TO SETUP GRADIENT RUN=',I10)", words);
    getfm(words);
    std::vector<double> dt, da, dc, dr;
    cavity_derivatives(nat, dt, da, dc, dr);
    const int32_t unit = PCMPAR.ipcmdat;
    seqrew(unit);
    for (const std::vector<double>* r : {&dt, &da, &dc, &dr}) sqwrit(unit, r->data(), int64_t(r->size()));
    retfm(words);
}

void pcm_read_cavity_records(int32_t first, int32_t count, std::vector<double>* out) {
    const int32_t nat = INFOA.nat, nts = PCMDIM.nts, nsph = PCMPLY.nsph, unit = PCMPAR.ipcmdat;
    const int64_t len[5] = {9 * int64_t(nat) * nts, 3 * int64_t(nat) * nts, 9 * int64_t(nat) * nsph,
                            3 * int64_t(nat) * nsph, int64_t(nts) * nts};
    seqrew(unit);
    for (int32_t r = 1; r < first; ++r) seqadv(unit);
    for (int32_t r = first; r < first + count; ++r) {
        std::vector<double>& v = out[r - first];
        v.assign(size_t(len[r - 1]), 0.0);
        int64_t l = len[r - 1];
        sqread(unit, v.data(), l);
        if (l != len[r - 1]) {
            if (PAR.maswrk != 0)
                fwrite(IOFILE.iw, "(1X,'THE CAVITY DERIVATIVES ON PCMDATA ARE MISSING, RECORD',I3)", r);
            abrt();
        }
    }
    seqrew(unit);
}

}  // namespace korvid

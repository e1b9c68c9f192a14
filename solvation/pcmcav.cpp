// The tessellation of the cavity: the spherical polygons cut by neighbouring spheres, GEPOL-GB
// and GEPOL-AS on the polyhedron of 60 faces, the added spheres, the driver that builds the whole
// cavity with its areas, volume and prints, and the check for a cavity in two pieces.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// Builds the cavity as a union of spheres and covers its exposed surface with tesserae, each with
// a point, an area and a polygon. pedram drives the work in angstrom: pcmadd fills crevices with
// extra spheres, polyhedron supplies 60 faces, and a sphere then goes either to pedgb, which cuts
// its triangles along the neighbouring spheres, or to pedrt, which refines them as tessid directs.
// Both append to the global tessera arrays through one running count, nts. Afterwards the areas of
// close tesserae are scaled, volume and area summed, the geometry converted to bohr, and separa
// counts the pieces. Spheres are numbered from 1 while their arrays start at 0.
constexpr double kPi = 3.141592653589793;

double dist2(const double* a, const double* b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}
double norm(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// n counts from 1, as do the sphere numbers stored with the polygons.
void sphere_centre(const SphereSet& sph, int32_t n, double* c) {
    c[0] = sph.x[n - 1];
    c[1] = sph.y[n - 1];
    c[2] = sph.z[n - 1];
}

// The point of the arc from p1 towards p2 (circle centre p3, radius |p1 - p3|) at fraction a.
void arc_point(const double* p1, const double* p2, const double* p3, double a, double r, double* out) {
    double u[3];
    // The fraction is taken along the chord and the result pushed out to the circle, so it is not
    // a fraction of the angle: a = 0.25 on a 90 degree arc lands at about 18 degrees. The chord
    // must not pass through p3, so the arc has to be shorter than half a circle.
    for (int k = 0; k < 3; ++k) u[k] = p1[k] + a * (p2[k] - p1[k]) - p3[k];
    const double l = norm(u);
    for (int k = 0; k < 3; ++k) out[k] = p3[k] + r * u[k] / l;
}

[[noreturn]] void too_many_spheres() {
    if (PAR.maswrk) lwrite(IOFILE.iw, " PEDRA: TOO MANY SPHERES, -MXSP- MUST BE LARGER.");
    abrt();
}

}  // namespace

// Returns the cross product and its length. c must be a different array from a and b, which are
// read after c[0] is written.
void vecp(const double* a, const double* b, double* c, double& l) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
    l = norm(c);
}

// Finds where the arc from p1 to p2 about p3 crosses the surface of sphere n1, by bisection on the
// chord fraction. flag 0 means the arc starts outside n1, flag 1 that it starts inside.
void inter(const double* p1, const double* p2, const double* p3, double* p4, int32_t n1, int32_t flag,
           const SphereSet& sph) {
    double c1[3];
    sphere_centre(sph, n1, c1);
    const double r1 = sph.r[n1 - 1];
    const double r = std::sqrt(dist2(p1, p3));
    double alpha = 0.5, step = 0.5;
    for (int m = 1; m <= 1000; ++m) {
        arc_point(p1, p2, p3, alpha, r, p4);
        const double d = std::sqrt(dist2(p4, c1)) - r1;
        if (std::fabs(d) < 1.0e-10) return;
        // The steps are 0.25, 0.125 and so on, so after the first trial at 0.5 the next is 0.75 or
        // 0.25, and alpha stays between 0 and 1.
        step *= 0.5;
        // Still on the starting side of the surface, so the crossing lies further along the arc;
        // otherwise it has been passed.
        if ((flag == 0 && d > 0) || (flag == 1 && d < 0))
            alpha += step;
        else
            alpha -= step;
    }
    // p4 keeps the last trial point in this case, and the caller goes on with it.
    lwrite(IOFILE.iw, "WARNING: NOT CONVERGED IN INTER");
}

// Area of a spherical polygon by the Gauss-Bonnet theorem, with its representative point pt and
// the inner point pp. Edge k runs from vertex k to the next one on a circle with centre c[k], made
// by sphere s[k]; all three arrays must be set for nv vertices.
void gaubon(const SphPoly& poly, int32_t ns, double* pt, double* pp, double& area, const SphereSet& sph, double dr) {
    double c[3];
    sphere_centre(sph, ns, c);
    const double r = sph.r[ns - 1];
    const int nv = poly.nv;
    // Arc term: the geodesic curvature of the small-circle arcs.
    double sum1 = 0;
    for (int k = 0; k < nv; ++k) {
        const int kn = (k + 1) % nv;
        double a[3], b[3], t[3], p[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = poly.v[k][i] - poly.c[k][i];
            b[i] = poly.v[kn][i] - poly.c[k][i];
            p[i] = poly.v[k][i] - c[i];
        }
        double cphi = dot(a, b) / (norm(a) * norm(b));
        // Rounding may carry the cosine just outside -1..1, and acos would then give NaN and spoil
        // the whole area.
        cphi = std::clamp(cphi, -1.0, 1.0);
        const double phi = std::acos(cphi);
        double cs[3];
        sphere_centre(sph, poly.s[k], cs);
        for (int i = 0; i < 3; ++i) t[i] = cs[i] - c[i];
        double tn = norm(t);
        // An edge made by the sphere itself has t = 0. Dividing by 1 instead gives ctheta = 0,
        // which is right for a great circle: it has no geodesic curvature.
        if (tn < 1.0e-6) tn = 1.0;
        const double ctheta = dot(t, p) / (tn * norm(p));
        sum1 += phi * ctheta;
    }
    // Corner term: the angles between the arcs meeting at each vertex.
    double sum2 = 0;
    for (int k = 0; k < nv; ++k) {
        const int kp = (k + nv - 1) % nv, kn = (k + 1) % nv;
        double p1[3], p2[3], p3[3], p4[3], m1[3], m2[3], t1[3], t2[3], l;
        for (int i = 0; i < 3; ++i) {
            p1[i] = poly.v[k][i] - poly.c[kp][i];
            p2[i] = poly.v[kp][i] - poly.c[kp][i];
            p3[i] = poly.v[k][i] - poly.c[k][i];
            p4[i] = poly.v[kn][i] - poly.c[k][i];
        }
        vecp(p1, p2, m1, l);
        // p x (p x q) is tangent to the arc at the vertex and points away from its other end. Both
        // tangents are reversed alike, so the angle between them is the interior angle.
        vecp(p1, m1, t1, l);
        vecp(p3, p4, m2, l);
        vecp(p3, m2, t2, l);
        double cbeta = dot(t1, t2) / (norm(t1) * norm(t2));
        cbeta = std::clamp(cbeta, -1.0, 1.0);
        // Adds the exterior angle at the corner, pi minus the interior one.
        sum2 += kPi - std::acos(cbeta);
    }
    // Check with an octant bounded by great circles: sum1 is 0, sum2 is 3 * pi / 2, and the area
    // is r * r * pi / 2, one eighth of the sphere.
    area = r * r * (2 * kPi + sum1 - sum2);
    double u[3] = {0, 0, 0};
    for (int k = 0; k < nv; ++k)
        for (int i = 0; i < 3; ++i) u[i] += poly.v[k][i] - c[i];
    const double un = norm(u);
    for (int i = 0; i < 3; ++i) {
        // The sum of the vertex vectors, scaled to the radius, puts the point on the sphere. The
        // inner point sits on the same radius, dr deeper, and later serves to rebuild the normal.
        pt[i] = c[i] + r * u[i] / un;
        pp[i] = c[i] + (r - dr) / r * (pt[i] - c[i]);
    }
    if (area < 0) {
        if (OUTPUT.nprint != 817)
            fwrite(IOFILE.iw,
                   "(1X,'WARNING: THE AREA OF A TESSERA ON SPHERE ',I6,' IS NEGATIVE (',E10.3,' A^2 ), THUS "
                   "DISCARDED')",
                   ns, area);
        // Zero is the mark by which the callers recognise a piece to drop, so a negative area must
        // not leave this function.
        area = 0;
    }
}

// Cuts the triangle in poly with every other sphere in turn and computes what is left. The caller
// sets nv = 3 and the vertices; centres and sphere numbers are filled in here. area starts at 0
// and the early returns leave it so, which means that no tessera remains, and pt and pp are then
// not set.
void tessera(int32_t ns, SphPoly& poly, double* pt, double* pp, double& area, const SphereSet& sph, double dr) {
    area = 0;
    double cns[3];
    sphere_centre(sph, ns, cns);
    for (int k = 0; k < 3; ++k) {
        // The three starting edges are great circles of sphere ns, centred on the sphere itself.
        for (int i = 0; i < 3; ++i) poly.c[k][i] = cns[i];
        poly.s[k] = ns;
    }
    const double r = sph.r[ns - 1];
    for (int32_t n1 = 1; n1 <= sph.n; ++n1) {
        if (n1 == ns) continue;
        const double r1 = sph.r[n1 - 1];
        // Spheres of radius below 0.02 do not cut anything.
        if (r1 < 0.02) continue;
        double c1[3];
        sphere_centre(sph, n1, c1);
        const double dx = c1[0] - cns[0], dy = c1[1] - cns[1], dz = c1[2] - cns[2];
        // A test on each axis that rejects distant spheres before the square root.
        if (std::fabs(dx) > r + r1 || std::fabs(dy) > r + r1 || std::fabs(dz) > r + r1) continue;
        const double d2 = dx * dx + dy * dy + dz * dz, d = std::sqrt(d2);
        if (d >= r + r1) continue;
        // When the centres are no further apart than the difference of the radii, one sphere lies
        // within the other: radii 2 and 0.5 at distance 1 leave n1 buried without effect, and the
        // reverse case buries the whole of ns.
        if (!(std::fabs(r - r1) < d)) {
            if (r1 < r) continue;  // n1 inside ns
            if (r < r1) return;    // ns inside n1
        }
        // Cut by n1.
        if (poly.nv == 3) {
            // An uncut triangle with an edge of almost no length is given up, as its arcs and
            // tangents could not be formed reliably.
            for (int k = 0; k < 3; ++k)
                if (std::sqrt(dist2(poly.v[k], poly.v[(k + 1) % 3])) < 1.0e-5) return;
        }
        // The new polygon is written into poly while the old edges are still being read, so the
        // loop works from a copy.
        const SphPoly old = poly;
        const int nv = old.nv;
        int inside[20];
        int nin = 0;
        for (int k = 0; k < nv; ++k) {
            inside[k] = std::sqrt(dist2(old.v[k], c1)) < r1 ? 1 : 0;
            nin += inside[k];
        }
        // With all vertices inside n1 the piece is treated as fully covered, and area remains 0.
        if (nin == nv) return;
        int type[20];
        double dip[20][3];
        int crossings = 0;
        for (int l = 0; l < nv; ++l) {
            const int ln = (l + 1) % nv;
            if (inside[l] && inside[ln]) {
                // Edge types: 0 lies inside n1 and vanishes, 1 enters n1, 2 leaves it, 3 has both
                // ends outside but dips in between, 4 stays outside.
                type[l] = 0;
            } else if (inside[l]) {
                type[l] = 2;
            } else if (inside[ln]) {
                type[l] = 1;
            } else {
                type[l] = 4;
                const double ra = std::sqrt(dist2(old.v[l], old.c[l]));
                // Two outside ends do not rule out a crossing in the middle, so the arc is sampled
                // at elevenths. The first sample inside is kept, because type 3 needs it to
                // separate its two crossings.
                for (int j = 1; j <= 11; ++j) {
                    double s[3];
                    arc_point(old.v[l], old.v[ln], old.c[l], j / 11.0, ra, s);
                    if (std::sqrt(dist2(s, c1)) - r1 < -1.0e-10) {
                        type[l] = 3;
                        for (int i = 0; i < 3; ++i) dip[l][i] = s[i];
                        break;
                    }
                }
            }
            if (type[l] == 1 || type[l] == 2) crossings += 1;
            if (type[l] == 3) crossings += 2;
        }
        // More than one entry and exit would split the remainder into separate pieces, which a
        // single polygon cannot hold. The triangle is dropped with area 0.
        if (crossings / 2 > 1) return;
        double cc[3];
        // Centre of the circle in which the two spheres meet, as a fraction of the line from ns to
        // n1. With r = 2, r1 = 1 and d = 2 it is (4 - 1 + 4) / 8 = 0.875, a distance of 1.75 from
        // ns.
        const double f = (r * r - r1 * r1 + d2) / (2 * d2);
        for (int i = 0; i < 3; ++i) cc[i] = cns[i] + (c1[i] - cns[i]) * f;
        int n = 0;
        auto add = [&](const double* v, const double* c, int32_t s) {
            ++n;
            // Checked before the write, since the polygon arrays hold 20 vertices.
            if (n > 20) {
                lwrite(IOFILE.iw, " ERROR: THE NUMBER OF VERTICES IS OVER", 20, n);
                abrt();
            }
            for (int i = 0; i < 3; ++i) {
                poly.v[n - 1][i] = v[i];
                poly.c[n - 1][i] = c[i];
            }
            poly.s[n - 1] = s;
        };
        for (int l = 0; l < nv; ++l) {
            const int ln = (l + 1) % nv;
            double p[3];
            switch (type[l]) {
                // The start vertex is kept with its old arc, and the entry point begins the new
                // arc along n1. For a triangle with only its second vertex inside, the edges give
                // old vertex and entry, then exit, then old vertex: four vertices in all.
                case 1:
                    add(old.v[l], old.c[l], old.s[l]);
                    inter(old.v[l], old.v[ln], old.c[l], p, n1, 0, sph);
                    add(p, cc, n1);
                    break;
                // The start vertex is inside and disappears; the old arc resumes at the point
                // where it leaves n1.
                case 2:
                    inter(old.v[l], old.v[ln], old.c[l], p, n1, 1, sph);
                    add(p, old.c[l], old.s[l]);
                    break;
                case 3: {
                    add(old.v[l], old.c[l], old.s[l]);
                    // The inner sample splits the edge in two, each half with exactly one change
                    // of side, which is what the bisection in inter requires.
                    inter(old.v[l], dip[l], old.c[l], p, n1, 0, sph);
                    add(p, cc, n1);
                    double q[3];
                    inter(dip[l], old.v[ln], old.c[l], q, n1, 1, sph);
                    add(q, old.c[l], old.s[l]);
                    break;
                }
                case 4:
                    add(old.v[l], old.c[l], old.s[l]);
                    break;
                default:
                    break;
            }
        }
        // The next sphere cuts this result, so the polygon shrinks step by step and the order of
        // the spheres determines its vertex numbering.
        poly.nv = n;
    }
    gaubon(poly, ns, pt, pp, area, sph, dr);
}

// Fills the 122 points of the unit sphere and the 60 faces. Each face lists six point numbers
// counted from 1: its three corners, then the midpoints of edges 1-3, 1-2 and 2-3, so the first
// subdivision needs no new points.
void polyhedron(double (*pts)[3], int32_t (*faces)[6]) {
    static const double theta[24] = {0.6523581398, 1.107148718,  1.382085796,  1.759506858,  2.034443936, 2.489234514,
                                     0.3261790699, 0.5535743589, 0.8559571251, 0.8559571251, 1.017221968, 1.229116717,
                                     1.229116717,  1.433327788,  1.570796327,  1.570796327,  1.708264866, 1.912475937,
                                     1.912475937,  2.124370686,  2.285635528,  2.285635528,  2.588018295, 2.815413584};
    static const double phi0[24] = {0.6283185307, 0.0, 0.6283185307, 0.0,          0.6283185307, 0.0,
                                    0.6283185307, 0.0, 0.2520539002, 1.004583161,  0.6283185307, 0.3293628477,
                                    0.9272742138, 0.0, 0.3141592654, 0.9424777961, 0.6283185307, 0.298955683,
                                    0.9576813784, 0.0, 0.3762646305, 0.8803724309, 0.6283185307, 0.0};
    static const int32_t table[60][6] = {
        {1, 6, 2, 32, 36, 37},        {1, 2, 3, 33, 32, 38},        {1, 3, 4, 34, 33, 39},
        {1, 4, 5, 35, 34, 40},        {1, 5, 6, 36, 35, 41},        {7, 2, 6, 51, 42, 37},
        {8, 3, 2, 47, 43, 38},        {9, 4, 3, 48, 44, 39},        {10, 5, 4, 49, 45, 40},
        {11, 6, 5, 50, 46, 41},       {8, 2, 12, 62, 47, 52},       {9, 3, 13, 63, 48, 53},
        {10, 4, 14, 64, 49, 54},      {11, 5, 15, 65, 50, 55},      {7, 6, 16, 66, 51, 56},
        {7, 12, 2, 42, 57, 52},       {8, 13, 3, 43, 58, 53},       {9, 14, 4, 44, 59, 54},
        {10, 15, 5, 45, 60, 55},      {11, 16, 6, 46, 61, 56},      {8, 12, 18, 68, 62, 77},
        {9, 13, 19, 69, 63, 78},      {10, 14, 20, 70, 64, 79},     {11, 15, 21, 71, 65, 80},
        {7, 16, 17, 67, 66, 81},      {7, 17, 12, 57, 67, 72},      {8, 18, 13, 58, 68, 73},
        {9, 19, 14, 59, 69, 74},      {10, 20, 15, 60, 70, 75},     {11, 21, 16, 61, 71, 76},
        {22, 12, 17, 87, 82, 72},     {23, 13, 18, 88, 83, 73},     {24, 14, 19, 89, 84, 74},
        {25, 15, 20, 90, 85, 75},     {26, 16, 21, 91, 86, 76},     {22, 18, 12, 82, 92, 77},
        {23, 19, 13, 83, 93, 78},     {24, 20, 14, 84, 94, 79},     {25, 21, 15, 85, 95, 80},
        {26, 17, 16, 86, 96, 81},     {22, 17, 27, 102, 87, 97},    {23, 18, 28, 103, 88, 98},
        {24, 19, 29, 104, 89, 99},    {25, 20, 30, 105, 90, 100},   {26, 21, 31, 106, 91, 101},
        {22, 28, 18, 92, 107, 98},    {23, 29, 19, 93, 108, 99},    {24, 30, 20, 94, 109, 100},
        {25, 31, 21, 95, 110, 101},   {26, 27, 17, 96, 111, 97},    {22, 27, 28, 107, 102, 112},
        {23, 28, 29, 108, 103, 113},  {24, 29, 30, 109, 104, 114},  {25, 30, 31, 110, 105, 115},
        {26, 31, 27, 111, 106, 116},  {122, 28, 27, 117, 118, 112}, {122, 29, 28, 118, 119, 113},
        {122, 30, 29, 119, 120, 114}, {122, 31, 30, 120, 121, 115}, {122, 27, 31, 121, 117, 116}};
    pts[0][0] = 0;
    pts[0][1] = 0;
    pts[0][2] = 1;
    pts[121][0] = 0;
    pts[121][1] = 0;
    pts[121][2] = -1;
    for (int j = 0; j < 24; ++j) {
        for (int i = 0; i < 5; ++i) {
            // Two poles plus 24 rings of 5 points at steps of 72 degrees: ring 0 takes indices 1
            // to 5, ring 23 takes 116 to 120, and the poles sit at 0 and 121.
            const int n = 1 + 5 * j + i;
            const double phi = phi0[j] + i * 1.256637061;
            pts[n][0] = std::sin(theta[j]) * std::cos(phi);
            pts[n][1] = std::sin(theta[j]) * std::sin(phi);
            pts[n][2] = std::cos(theta[j]);
        }
    }
    for (int f = 0; f < 60; ++f)
        for (int k = 0; k < 6; ++k) faces[f][k] = table[f][k];
}

// Places the centre c of a sphere between cb and cs and returns its squared distance to the centre
// of a solvent probe touching both spheres. The new radius is the root of this less rsolv. d must
// not be 0.
double added_sphere(const double* cb, double rb, const double* cs, double rs, double rsolv, int32_t rule, double* c) {
    const double d2 = dist2(cb, cs), d = std::sqrt(d2);
    const double a = rsolv + rb, b = rsolv + rs;
    if (rule == 1) {
        // Midway between the two surfaces on the line of centres.
        const double t = (d - rs + rb) / 2;
        for (int i = 0; i < 3; ++i) c[i] = cb[i] + (t / d) * (cs[i] - cb[i]);
        // For rb = rs = 2, d = 5 and rsolv = 1, t is 2.5 and the value 2.5 * (2.5 - 5) + 9 = 2.75,
        // so the new sphere gets radius 1.658 - 1 = 0.658.
        return t * (t - (d2 + a * a - b * b) / d) + a * a;
    }
    // The point of the bigger sphere facing the smaller one.
    for (int i = 0; i < 3; ++i) c[i] = cb[i] + (rb / d) * (cs[i] - cb[i]);
    // The same law of cosines with the centre at distance rb: the spheres of the example above
    // give 4 + 9 - 10 = 3, hence a radius of 0.732.
    return rb * rb + a * a - (rb / d) * (d2 + a * a - b * b);
}

// Adds spheres where the solvent probe cannot reach between two existing ones. New spheres are
// appended and paired with the earlier ones in a further pass, until a pass adds none. parent
// needs two entries for each of mxsp spheres.
void pcmadd(std::vector<int32_t>& parent) {
    PcmCavity& cav = PCMCAV;
    const Pcmopt& o = PCMOPT;
    const int32_t mxsp = PCMDIM.mxsp;
    int32_t nsph = PCMPLY.nsph;
    if (nsph > mxsp) too_many_spheres();
    const double om = 0.0174533 * o.omega, cos2 = std::cos(om) * std::cos(om), sinom = std::sin(om);
    const double rsolv = o.rsolv, ret = o.ret, fro = o.fro;
    const double rr2 = (rsolv + ret) * (rsolv + ret);
    auto centre = [&](int k, double* c) {
        c[0] = cav.xe[k - 1];
        c[1] = cav.ye[k - 1];
        c[2] = cav.ze[k - 1];
    };
    // Starting at 2 gives sphere 2 its partner 1; taking n below ne visits each pair once.
    int32_t first = 2, last = nsph;  // NE range of the pass (1-based)
    for (;;) {
        const int32_t start = nsph;  // sphere count at the start of the pass
        for (int32_t ne = first; ne <= last; ++ne) {
            // Fixed for this ne, so spheres added while its partners are tried do not count as
            // fillers yet.
            const int32_t known = nsph;  // spheres present when this NE is taken up
            for (int32_t n = 1; n < ne; ++n) {
                double cn[3], cne[3];
                centre(n, cn);
                centre(ne, cne);
                const double d2 = dist2(cn, cne), d = std::sqrt(d2);
                const double rn = cav.re[n - 1], rne = cav.re[ne - 1];
                const double reg = std::max(rn, rne), rep = std::min(rn, rne);
                // The probe, of diameter 2 * rsolv, fits between the two spheres, so there is no
                // crevice to fill.
                if (d >= rn + rne + 2 * rsolv) continue;
                // The spheres already overlap deeply. With radii 2 and 1 and omega = 40 degrees
                // the limit is 0.643 + 1.847 = 2.49, and closer pairs get no extra sphere.
                if (d <= rep * sinom + std::sqrt(reg * reg - rep * rep * cos2)) continue;
                // Beyond this distance the sphere placed on the bigger one's surface would, for
                // two equal spheres, have a radius below ret. For radius 2, rsolv = 1 and ret =
                // 0.2 the limit is (4 + 9 - 1.44) / 2 = 5.78. A large ret makes the limit negative
                // and so switches added spheres off.
                if (d >= (reg * reg + (rsolv + reg) * (rsolv + reg) - rr2) / reg) continue;
                bool filled = false;
                for (int32_t k = 1; k <= known && !filled; ++k) {
                    if (k == n || k == ne) continue;
                    double ck[3];
                    centre(k, ck);
                    const double dn2 = dist2(cn, ck), dne2 = dist2(cne, ck);
                    // Only a sphere closer to both centres than they are to each other can lie
                    // between them.
                    if (!(dn2 < d2 && dne2 < d2)) continue;
                    const double d1 = std::sqrt(dn2), dd2 = std::sqrt(dne2), s = (d + d1 + dd2) / 2;
                    // Heron's formula gives the squared height of centre k above the line n-ne. If
                    // that is less than the squared reach rho, sphere k already fills the gap.
                    const double h2 = 4 * s * (s - d) * (s - d1) * (s - dd2) / d2;
                    const double rho = k < start ? fro * cav.re[k - 1] : 0.0002;
                    if (rho * rho > h2) filled = true;
                }
                if (filled) continue;
                // b is the bigger sphere and matches the radius reg; when the radii agree to
                // within 1.0e-9, ne takes that part.
                const int32_t b = rn - rne > 1.0e-9 ? n : ne, sm = b == n ? ne : n;
                double cb[3], cs[3];
                centre(b, cb);
                centre(sm, cs);
                const double ag = (rsolv + reg) * (rsolv + reg) - rr2, ap = (rsolv + rep) * (rsolv + rep) - rr2;
                double newc[3], newr;
                int32_t sign = 1;
                // Decides whether a sphere midway would still be at least about ret in size. With
                // radii 2, rsolv = 1 and ret = 0.2 the two legs are 2.75 each: d = 5 goes midway,
                // d = 5.6 goes to the surface of the bigger sphere, since midway the radius would
                // be only 0.077.
                if (!(ag < 0 || ap < 0 || d <= std::sqrt(ag) + std::sqrt(ap))) sign = -1;
                const double q = added_sphere(cb, reg, cs, rep, rsolv, sign < 0 ? 2 : 1, newc);
                // The surface placement is accepted only if its radius exceeds ret; q is compared
                // in squared form, before the root is taken.
                if (sign < 0 && q <= rr2) continue;
                newr = std::sqrt(q) - rsolv;
                if (nsph + 1 > mxsp) too_many_spheres();
                cav.xe[nsph] = newc[0];
                cav.ye[nsph] = newc[1];
                cav.ze[nsph] = newc[2];
                cav.re[nsph] = newr;
                // Both parents are stored counting from 1, and a negative first entry records that
                // the sphere was placed on the surface of the bigger one.
                parent[2 * nsph] = sign * b;
                parent[2 * nsph + 1] = sm;
                ++nsph;
            }
        }
        if (nsph == start) break;
        // The next pass takes only the new spheres as ne; pairs among the older ones have been
        // tried.
        first = start + 1;
        last = nsph;
    }
    PCMPLY.nsph = nsph;
}

namespace {

// The pieces of one sphere's triangles before they are packed into the tessera arrays.
struct SphereBuffers {
    std::vector<double> real;   // per entry: point (3), inner point (3), area, vertices (60), arc centres (60)
    std::vector<int32_t> ints;  // per entry: sphere, vertex count, arc spheres (20)
    // RW is 3 + 3 + 1 + 60 + 60 doubles and IW is 1 + 1 + 20 integers, with room for 20 vertices.
    // The offsets 7 and 67 used in pedgb follow from this layout and have to change with it.
    static constexpr int RW = 127, IW = 22;
    void clear(int n) {
        real.assign(size_t(n) * RW, 0.0);
        ints.assign(size_t(n) * IW, 0);
    }
};

// Scratch of one tessellation: vertices, arc centres and arc spheres of every tessera.
struct TessScratch {
    std::vector<double> tvx, tac;  // (MXTS, 20, 3): tessera fastest
    std::vector<int32_t> tas;      // (MXTS, 20)
    std::vector<double> ip;        // inner points in A, 3 x MXTS
};

// Tessellates sphere ns by cutting a fixed set of 60, 240 or 960 triangles. Pieces go first into
// buf at a place given by face and child, and are then packed in that order, so the numbering of
// the tesserae does not depend on the number of processes.
void pedgb(int32_t inits, int32_t ns, int32_t& nts, const double (*pts)[3], const int32_t (*faces)[6],
           SphereBuffers& buf, TessScratch& sc, const SphereSet& sph, double dr) {
    const int n = inits == 60 ? 60 : inits == 240 ? 240 : inits == 960 ? 960 : 0;
    if (n == 0) return;
    const int32_t mxts = PCMDIM.mxts;
    const bool split = PAR.goparr() && PCMITR.modpar % 2 == 0;
    const int nproc = std::max(1, int(PAR.nproc));
    // Cleared for each sphere: entries that stay zero mark vanished triangles, and the sum over
    // processes relies on zeros for the faces done elsewhere.
    buf.clear(n);
    const double c[3] = {sph.x[ns - 1], sph.y[ns - 1], sph.z[ns - 1]};
    const double r = sph.r[ns - 1];
    auto table_point = [&](int p, double* out) {
        for (int i = 0; i < 3; ++i) out[i] = c[i] + r * pts[p - 1][i];
    };
    auto midpoint = [&](const double* a, const double* b, double* out) {
        double u[3];
        for (int i = 0; i < 3; ++i) u[i] = a[i] + b[i] - 2 * c[i];
        const double l = norm(u);
        for (int i = 0; i < 3; ++i) out[i] = c[i] + r * u[i] / l;
    };
    auto cut = [&](int entry, const double* p1, const double* p2, const double* p3) {
        SphPoly poly;
        poly.nv = 3;
        for (int i = 0; i < 3; ++i) {
            poly.v[0][i] = p1[i];
            poly.v[1][i] = p2[i];
            poly.v[2][i] = p3[i];
        }
        double pt[3] = {0, 0, 0}, pp[3] = {0, 0, 0}, area = 0;
        tessera(ns, poly, pt, pp, area, sph, dr);
        // Nothing is written for a lost triangle, so its entry keeps area 0 and is passed over
        // when packing.
        if (area == 0) return;
        double* rb = &buf.real[size_t(entry) * SphereBuffers::RW];
        int32_t* ib = &buf.ints[size_t(entry) * SphereBuffers::IW];
        for (int i = 0; i < 3; ++i) {
            rb[i] = pt[i];
            rb[3 + i] = pp[i];
        }
        rb[6] = area;
        ib[0] = ns;
        ib[1] = poly.nv;
        for (int k = 0; k < poly.nv; ++k) {
            for (int i = 0; i < 3; ++i) {
                rb[7 + 3 * k + i] = poly.v[k][i];
                rb[67 + 3 * k + i] = poly.c[k][i];
            }
            ib[2 + k] = poly.s[k];
        }
    };
    for (int f = 1; f <= 60; ++f) {
        // Faces are dealt out in turn: with 4 processes, number 1 takes faces 4, 8, 12 and so on.
        if (split && (PAR.me + f - 1) % nproc != 0) continue;
        const int32_t* fc = faces[f - 1];
        double v[6][3];
        for (int k = 0; k < 6; ++k) table_point(fc[k], v[k]);
        if (n == 60) {
            cut(f - 1, v[0], v[1], v[2]);
            continue;
        }
        // The four triangles of the face: corners 1, 2, 3 and the midpoints 1-3, 1-2, 2-3.
        const double* tri[4][3] = {{v[0], v[3], v[4]}, {v[5], v[3], v[4]}, {v[2], v[3], v[5]}, {v[1], v[5], v[4]}};
        for (int s = 0; s < 4; ++s) {
            if (n == 240) {
                cut(4 * (f - 1) + s, tri[s][0], tri[s][1], tri[s][2]);
                continue;
            }
            double m13[3], m12[3], m23[3];
            midpoint(tri[s][0], tri[s][2], m13);
            midpoint(tri[s][0], tri[s][1], m12);
            midpoint(tri[s][1], tri[s][2], m23);
            // Sixteen entries per face, four per child: the last face and child start at 944 + 12
            // = 956 and end at 959.
            const int e = 16 * (f - 1) + 4 * s;
            cut(e, tri[s][0], m13, m12);
            cut(e + 1, m23, m13, m12);
            cut(e + 2, tri[s][2], m13, m23);
            cut(e + 3, tri[s][1], m23, m12);
        }
    }
    if (split) {
        // Each entry was filled by one process and is zero on the others, so the sum hands
        // everyone the complete set. All processes must reach both calls.
        pxj_gsumf(2420, buf.real.data(), int64_t(buf.real.size()));
        pxj_gsumi(2427, buf.ints.data(), int64_t(buf.ints.size()));
    }
    PcmCavity& cav = PCMCAV;
    for (int j = 0; j < n; ++j) {
        const double* rb = &buf.real[size_t(j) * SphereBuffers::RW];
        const int32_t* ib = &buf.ints[size_t(j) * SphereBuffers::IW];
        if (rb[6] == 0) continue;
        ++nts;
        // Tested before anything is stored, as the tessera arrays have room for mxts entries.
        if (nts > mxts) {
            if (PAR.maswrk) lwrite(IOFILE.iw, n == 60 ? " TOO MANY TESSERAE IN PEDGB" : " TOO MANY TESSERAE IN PEDRA");
            abrt();
        }
        const int t = nts - 1;
        cav.xt[t] = rb[0];
        cav.yt[t] = rb[1];
        cav.zt[t] = rb[2];
        sc.ip[t] = rb[3];
        sc.ip[mxts + t] = rb[4];
        sc.ip[2 * size_t(mxts) + t] = rb[5];
        cav.at[t] = rb[6];
        cav.tsph[t] = ib[0];
        cav.nvt[t] = ib[1];
        for (int k = 0; k < ib[1]; ++k) {
            for (int i = 0; i < 3; ++i) {
                // The scratch arrays run over tesserae fastest, then vertices, then x, y, z;
                // pedram reorders them at the end.
                sc.tvx[(size_t(i) * 20 + k) * mxts + t] = rb[7 + 3 * k + i];
                sc.tac[(size_t(i) * 20 + k) * mxts + t] = rb[67 + 3 * k + i];
            }
            sc.tas[size_t(k) * mxts + t] = ib[2 + k];
        }
    }
}

// The root triangles of a sphere's first subdivision (INITS = 60, 240 or 960), in the order of
// GEPOL-GB.
std::vector<std::array<std::array<double, 3>, 3>> root_triangles(int inits, const double* c, double r,
                                                                 const double (*pts)[3], const int32_t (*faces)[6]) {
    std::vector<std::array<std::array<double, 3>, 3>> out;
    // An unsupported subdivision gives an empty list, and the sphere then gets no tesserae.
    if (inits != 60 && inits != 240 && inits != 960) return out;
    using P = std::array<double, 3>;
    auto table_point = [&](int p) {
        P o;
        for (int i = 0; i < 3; ++i) o[i] = c[i] + r * pts[p - 1][i];
        return o;
    };
    auto midpoint = [&](const P& a, const P& b) {
        double u[3];
        for (int i = 0; i < 3; ++i) u[i] = a[i] + b[i] - 2 * c[i];
        const double l = norm(u);
        P o;
        for (int i = 0; i < 3; ++i) o[i] = c[i] + r * u[i] / l;
        return o;
    };
    for (int f = 0; f < 60; ++f) {
        P v[6];
        for (int k = 0; k < 6; ++k) v[k] = table_point(faces[f][k]);
        if (inits == 60) {
            out.push_back({v[0], v[1], v[2]});
            continue;
        }
        const P tri[4][3] = {{v[0], v[3], v[4]}, {v[5], v[3], v[4]}, {v[2], v[3], v[5]}, {v[1], v[5], v[4]}};
        for (const auto& t : tri) {
            if (inits == 240) {
                out.push_back({t[0], t[1], t[2]});
                continue;
            }
            const P m13 = midpoint(t[0], t[2]), m12 = midpoint(t[0], t[1]), m23 = midpoint(t[1], t[2]);
            out.push_back({t[0], m13, m12});
            out.push_back({m23, m13, m12});
            out.push_back({t[2], m13, m23});
            out.push_back({t[1], m23, m12});
        }
    }
    return out;
}

}  // namespace

// Sorts a triangle of sphere ns against the other spheres: 0 is buried, 1 has a vertex inside
// another sphere, 2 has one within w of a surface but none inside, -1 is clear of them all.
int32_t tessid(int32_t ns, const double (*v)[3], double w, const SphereSet& sph) {
    int32_t cls = -1;
    const double c[3] = {sph.x[ns - 1], sph.y[ns - 1], sph.z[ns - 1]};
    const double r = sph.r[ns - 1];
    for (int32_t n1 = 1; n1 <= sph.n; ++n1) {
        if (n1 == ns) continue;
        const double r1 = sph.r[n1 - 1];
        if (r1 < 0.02) continue;
        const double c1[3] = {sph.x[n1 - 1], sph.y[n1 - 1], sph.z[n1 - 1]};
        // The band w widens the reach, so a sphere that does not touch ns can still put a triangle
        // in class 2.
        const double reach = r + w + r1;
        if (std::fabs(c1[0] - c[0]) > reach || std::fabs(c1[1] - c[1]) > reach || std::fabs(c1[2] - c[2]) > reach)
            continue;
        const double d = std::sqrt(dist2(c, c1));
        if (!(d < reach)) continue;
        // The smaller sphere buried in the larger one: no effect if it is n1, the end of the
        // triangle if it is ns.
        if (d <= std::fabs(r - r1)) {
            if (r1 < r) continue;
            if (r < r1) return 0;
        }
        int inside = 0;
        for (int k = 0; k < 3; ++k) {
            const double dv = std::sqrt(dist2(v[k], c1));
            if (dv < r1) {
                ++inside;
                // Class 1 replaces class 2, whereas 2 is set only while the class is still -1, so
                // the order of the spheres does not change the result.
                cls = 1;
            } else if (dv < r1 + w && cls == -1) {
                cls = 2;
            }
        }
        // Three vertices inside the same sphere count as buried; three that are inside different
        // spheres stay class 1.
        if (inside == 3) return 0;
    }
    return cls;
}

namespace {

// GEPOL-RT for one sphere: each root triangle is refined in a work list of its own where it meets
// the boundary of another sphere, and its final pieces are appended to the tessera arrays.
void pedrt(int32_t inits, int32_t ns, int32_t& nts, const double (*pts)[3], const int32_t (*faces)[6], TessScratch& sc,
           const SphereSet& sph, double dr) {
    const Pcmopt& o = PCMOPT;
    const int32_t mxts = PCMDIM.mxts;
    const int64_t rows = 3 * int64_t(mxts);
    const double c[3] = {sph.x[ns - 1], sph.y[ns - 1], sph.z[ns - 1]};
    const double r = sph.r[ns - 1];
    const bool fmo = PCMPAR.ifmo != 0;
    PcmCavity& cav = PCMCAV;
    struct Row {
        double v[3][3];
        double state;  // > 0 active (nominal area), 0 dropped, < 0 final (minus the area)
    };
    std::vector<Row> list;
    for (const auto& root : root_triangles(inits, c, r, pts, faces)) {
        list.clear();
        Row first{};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) first.v[k][i] = root[k][i];
        // At 60 faces the nominal area is simply a sixtieth of the sphere. The finer starts have
        // unequal triangles, so gaubon measures each one.
        if (inits == 60) {
            first.state = r * r * PCM_FOURPI / 60;
        } else {
            SphPoly poly;
            poly.nv = 3;
            for (int k = 0; k < 3; ++k) {
                for (int i = 0; i < 3; ++i) {
                    poly.v[k][i] = root[k][i];
                    poly.c[k][i] = c[i];
                }
                poly.s[k] = ns;
            }
            double pt[3], pp[3], area = 0;
            gaubon(poly, ns, pt, pp, area, sph, dr);
            first.state = area;
        }
        list.push_back(first);
        // The index moves on only once a row is settled. A split row is replaced by its first
        // child and examined again, while the other three wait at the end of the list.
        for (size_t at = 0; at < list.size();) {
            Row& row = list[at];
            const double a = row.state;
            if (!(a > 0)) {
                ++at;
                continue;
            }
            // The width of the boundary band follows the size of the triangle: each split quarters
            // the area and so halves the band.
            const int32_t cls = tessid(ns, row.v, std::sqrt(a) * o.bondry, sph);
            if (cls == -1) {
                // Clear of the other spheres, so the triangle is final at its present size,
                // however coarse that is.
                row.state = -a;
            } else if (cls == 0) {
                row.state = 0;
            } else if (a > o.areatl) {
                // Four children of a quarter of the nominal area each; the row is examined again.
                if (int64_t(list.size()) + 3 > rows - 4) {
                    if (PAR.maswrk)
                        fwrite(IOFILE.iw,
                               "(1X,'GEPOL-RT: THE REFINEMENT OF SPHERE',I6,' NEEDS MORE THAN',I10,' TRIANGLES "
                               "(3*MXTS-4).',/,"
                               "1X,'THE TESSERA LIMIT IS MXTS=',I10,'; RAISE MXTS IN $PCM.')",
                               ns, rows - 4, mxts);
                    abrt();
                }
                double m12[3], m13[3], m23[3];
                auto mid = [&](const double* p, const double* q, double* out) {
                    double u[3];
                    for (int i = 0; i < 3; ++i) u[i] = p[i] + q[i] - 2 * c[i];
                    const double l = norm(u);
                    for (int i = 0; i < 3; ++i) out[i] = c[i] + r * u[i] / l;
                };
                mid(row.v[0], row.v[1], m12);
                mid(row.v[0], row.v[2], m13);
                mid(row.v[1], row.v[2], m23);
                auto make = [&](const double* p, const double* q, const double* s) {
                    Row n{};
                    for (int i = 0; i < 3; ++i) {
                        n.v[0][i] = p[i];
                        n.v[1][i] = q[i];
                        n.v[2][i] = s[i];
                    }
                    // A quarter is nominal, as the four children on a curved surface differ a
                    // little. It guarantees an end: from 1.0 with areatl = 0.1 the areas go 0.25,
                    // 0.0625 and the splitting stops.
                    n.state = a / 4;
                    return n;
                };
                // The corners are copied because list[at] is overwritten next and push_back may
                // move the list; the reference row must not be used after that.
                const double v1[3] = {row.v[0][0], row.v[0][1], row.v[0][2]},
                             v2[3] = {row.v[1][0], row.v[1][1], row.v[1][2]},
                             v3[3] = {row.v[2][0], row.v[2][1], row.v[2][2]};
                list[at] = make(v1, m12, m13);
                list.push_back(make(m12, v2, m23));
                list.push_back(make(m13, m23, v3));
                list.push_back(make(m13, m12, m23));
                continue;
            } else if (cls == 2) {
                // Already small and merely near a boundary: kept whole.
                row.state = -a;
            } else if (o.keepsm == 1) {
                // A small triangle that really crosses the boundary is cut, when keepsm asks for
                // it, and is otherwise dropped.
                SphPoly poly;
                poly.nv = 3;
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < 3; ++i) poly.v[k][i] = row.v[k][i];
                double pt[3] = {0, 0, 0}, pp[3] = {0, 0, 0}, area = 0;
                tessera(ns, poly, pt, pp, area, sph, dr);
                // The remainder is kept only if it has at most four vertices and is larger than
                // the fraction areakp of areatl, so slivers are not turned into tesserae.
                if (poly.nv > 4 || !(area > o.areakp * o.areatl)) {
                    row.state = 0;
                } else {
                    for (int k = 0; k < 3; ++k)
                        for (int i = 0; i < 3; ++i) row.v[k][i] = pt[i];
                    row.state = -area;
                }
            } else {
                row.state = 0;
            }
            ++at;
        }
        for (const Row& row : list) {
            // Only settled rows are left by now; zero marks the dropped ones.
            if (!(row.state < 0)) continue;
            ++nts;
            if (nts > mxts) {
                if (PAR.maswrk)
                    lwrite(IOFILE.iw, inits == 960 ? " TOO MANY TESSERAE IN PEDRT" : " TOO MANY TESSERAE IN PEDRA");
                abrt();
            }
            const int t = nts - 1;
            double u[3];
            // Sum of the three corner vectors from the centre, scaled to the radius below to give
            // the tessera's point.
            for (int i = 0; i < 3; ++i) u[i] = row.v[0][i] + row.v[1][i] + row.v[2][i] - 3 * c[i];
            const double l = norm(u);
            double p[3];
            for (int i = 0; i < 3; ++i) p[i] = c[i] + r * u[i] / l;
            cav.xt[t] = p[0];
            cav.yt[t] = p[1];
            cav.zt[t] = p[2];
            for (int i = 0; i < 3; ++i) sc.ip[size_t(i) * mxts + t] = c[i] + (r - dr) / r * (p[i] - c[i]);
            cav.at[t] = -row.state;
            cav.tsph[t] = ns;
            cav.nvt[t] = 3;
            // A fragment run does not keep the polygons, so they are not written here.
            if (!fmo) {
                for (int k = 0; k < 3; ++k) {
                    for (int i = 0; i < 3; ++i) {
                        sc.tvx[(size_t(i) * 20 + k) * mxts + t] = row.v[k][i];
                        sc.tac[(size_t(i) * 20 + k) * mxts + t] = c[i];
                    }
                    sc.tas[size_t(k) * mxts + t] = ns;
                }
            }
        }
    }
}

// The words the tessellation's scratch arrays would take in the pool.
int64_t pedra_words(int64_t mxts, int64_t mxsp) {
    // Words of 8 bytes for n 4-byte integers, rounded up: 5 integers take 3 words.
    auto iwords = [](int64_t n) { return (n - 1) / 2 + 1; };
    return iwords(mxts * 20) + 2 * 60 * mxts + iwords(2 * mxsp) + 2 * (mxsp / 2 + 1) + 3 * mxts + iwords(960 * 20) +
           2 * 57600 + 7 * 960 + 2 * iwords(960);
}

}  // namespace

// Counts the spheres connected to sphere 1 through overlaps (n1) and the rest (n2). The rest is
// treated as one group even if it falls apart further. With no spheres both are 0.
void separa(int32_t& n1, int32_t& n2) {
    timit(0);
    const PcmCavity& cav = PCMCAV;
    const int32_t nsph = PCMPLY.nsph;
    std::vector<int32_t> first, second;
    std::vector<char> marked(std::max(nsph, 1), 0);
    if (nsph > 0) {
        first.push_back(1);
        marked[0] = 1;
    }
    // first grows while it is being walked: every newly reached sphere is appended and later has
    // its own neighbours searched, until none is left.
    for (size_t i = 0; i < first.size(); ++i) {
        const int32_t k = first[i];
        second.clear();
        for (int32_t j = 1; j <= nsph; ++j) {
            if (j == k || marked[j - 1]) continue;
            const double dx = cav.xe[k - 1] - cav.xe[j - 1], dy = cav.ye[k - 1] - cav.ye[j - 1],
                         dz = cav.ze[k - 1] - cav.ze[j - 1];
            const double rs = cav.re[k - 1] + cav.re[j - 1];
            // Strictly greater, so two spheres that only touch are not joined. Squares are
            // compared to save the root.
            if (rs * rs > dx * dx + dy * dy + dz * dz) {
                first.push_back(j);
                marked[j - 1] = 1;
            } else {
                second.push_back(j);
            }
        }
    }
    n1 = int32_t(first.size());
    n2 = nsph - n1;
    // Inside the loop second held only the spheres missed in one step; here it is rebuilt as the
    // final list of unreached ones.
    second.clear();
    for (int32_t j = 1; j <= nsph; ++j)
        if (!marked[j - 1]) second.push_back(j);
    if (PAR.maswrk && OUTPUT.nprint != 817) {
        const int iw = IOFILE.iw;
        if (n2 == 0) {
            fwrite(iw, "(/,10X,'THE SOLUTE IS ENCLOSED IN ONE CAVITY')");
        } else {
            fwrite(iw,
                   "(/,10X,'THE SOLUTE IS ENCLOSED IN TWO DISTINCT CAVITIES',/,10X,'OF',I4,' AND',I4,' SPHERE(S), "
                   "RESPECTIVELY')",
                   n1, n2);
            fwrite(iw, "(/,10X,'THE FIRST CAVITY IS FORMED BY SPHERE(S) :',/)");
            fwrite(iw, "(1X,10I6)", first);
            fwrite(iw, "(/,10X,'THE SECOND CAVITY IS FORMED BY SPHERE(S) :',/)");
            fwrite(iw, "(1X,10I6)", second);
        }
        lwrite(iw, "DONE CHECKING SEPARATION.");
        timit(1);
    }
}

// Runs the whole construction in a fixed order: convert to angstrom, add spheres, tessellate,
// scale areas, sum up, convert back to bohr, then write records and test for two pieces. On entry
// the sphere centres and dr are in bohr and rin is in angstrom.
void pedram() {
    const int32_t mxts = PCMDIM.mxts, mxsp = PCMDIM.mxsp;
    const bool quiet = OUTPUT.nprint == 817;
    const int64_t words = pedra_words(mxts, mxsp);
    if (PAR.maswrk && !quiet) fwrite(IOFILE.iw, "(/,1X,'MEMORY USED TO GENERATE CAVITY=',I10,/)", words);
    // Reserved in the memory pool for the whole run of the function and given back at the end; the
    // arrays themselves are vectors.
    getfm(words);

    PcmCavity& cav = PCMCAV;
    Pcmopt& o = PCMOPT;
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool fmo = PCMPAR.ifmo != 0;
    const int32_t prt = OUTPUT.nprint != -5 ? 1 : 0;
    (void)prt;

    // 1, 2. To angstrom; the radii.
    o.dr *= PCM_TOANG;
    const int32_t nin = PCMPLY.nsph;
    if (nin > mxsp) too_many_spheres();
    for (int32_t i = 0; i < nin; ++i) {
        cav.xe[i] *= PCM_TOANG;
        cav.ye[i] *= PCM_TOANG;
        cav.ze[i] *= PCM_TOANG;
        // Rebuilt from rin and alpha each time, so radii left in bohr by an earlier call do not
        // matter.
        cav.re[i] = cav.rin[i] * cav.alpha[i];
    }
    if (o.idisp == 2) {
        for (int32_t i = 0; i < nin; ++i) cav.re[i] += PCMPLY.drin;
        // With ret this large the distance limit in pcmadd is negative for ordinary radii, so no
        // spheres are added to the enlarged cavity.
        o.ret = 100.0;
    }
    if (o.icent == 1) o.ret = 100.0;

    // 3, 4. Scratch, added spheres.
    TessScratch sc;
    // The cut tesserae write their vertices in every run (a fragment run keeps none of them).
    sc.tvx.assign(size_t(mxts) * 60, 0.0);
    sc.tac.assign(size_t(mxts) * 60, 0.0);
    sc.tas.assign(size_t(mxts) * 20, 0);
    sc.ip.assign(size_t(mxts) * 3, 0.0);
    std::vector<int32_t> parent(size_t(mxsp) * 2, 0);
    pcmadd(parent);
    const int32_t nsph = PCMPLY.nsph;
    // Cut to two entries per sphere actually present; input spheres keep zeros.
    cav.parent.assign(parent.begin(), parent.begin() + 2 * size_t(nsph));
    PCMPLY.nsph2 = nsph;
    PCMPLY.area = 0;
    PCMPLY.volume = 0;

    // 5, 6. The polyhedron; every sphere in turn.
    double pts[122][3];
    int32_t faces[60][6];
    polyhedron(pts, faces);
    // Holds bare pointers into the cavity arrays, so these must not be resized while the
    // tessellation runs. It is made after pcmadd so that nsph includes the added spheres.
    SphereSet sph{cav.xe.data(), cav.ye.data(), cav.ze.data(), cav.re.data(), nsph};
    SphereBuffers buf;
    int32_t nts = 0;
    for (int32_t i = 1; i <= nsph; ++i) {
        // Spheres this small get no tesserae.
        if (cav.re[i - 1] < 0.01) continue;
        const int32_t m = cav.method[i - 1];
        // Methods 1 and 2 are both cut by pedgb; they differ only in the area scaling below.
        if (m == 1 || m == 2) {
            pedgb(cav.inits[i - 1], i, nts, pts, faces, buf, sc, sph, o.dr);
        } else if (m == 3) {
            // The work list of the refinement: 3 MXTS rows of 10 words.
            getfm(30 * int64_t(mxts));
            pedrt(cav.inits[i - 1], i, nts, pts, faces, sc, sph, o.dr);
            retfm(30 * int64_t(mxts));
        }
    }
    PCMDIM.nts = nts;

    // 7. GEPOL-AS: tesserae of different spheres very close together share their area. The
    // Gauss-Bonnet areas and the pairs scaled, in order, are kept for the cavity derivatives.
    cav.atgb.assign(cav.at.begin(), cav.at.begin() + nts);
    cav.scaled.clear();
    // Each pair uses the areas left by the pairs before it, so the result depends on this order,
    // and scaled records the pairs in the same order.
    for (int32_t t = 0; t + 1 < nts; ++t) {
        if (cav.at[t] == 0) continue;
        const int32_t st = cav.tsph[t];
        const double pt[3] = {cav.xt[t], cav.yt[t], cav.zt[t]};
        double nt[3];
        for (int i = 0; i < 3; ++i) nt[i] = 0;
        nt[0] = (pt[0] - cav.xe[st - 1]) / cav.re[st - 1];
        nt[1] = (pt[1] - cav.ye[st - 1]) / cav.re[st - 1];
        nt[2] = (pt[2] - cav.ze[st - 1]) / cav.re[st - 1];
        for (int32_t u = t + 1; u < nts; ++u) {
            const int32_t su = cav.tsph[u];
            if (su == st || cav.at[u] == 0) continue;
            const double dx = pt[0] - cav.xt[u], dy = pt[1] - cav.yt[u], dz = pt[2] - cav.zt[u];
            const double d2 = dx * dx + dy * dy + dz * dz;
            // Only near neighbours are looked at: at most sqrt(2) A apart, and close compared with
            // their own areas.
            if (!(d2 <= 2.0 && d2 <= 0.4 * (cav.at[t] + cav.at[u]))) continue;
            const double nu[3] = {(cav.xt[u] - cav.xe[su - 1]) / cav.re[su - 1],
                                  (cav.yt[u] - cav.ye[su - 1]) / cav.re[su - 1],
                                  (cav.zt[u] - cav.ze[su - 1]) / cav.re[su - 1]};
            const double c = 1 - dot(nt, nu);
            // Grows with the angle between the normals: 0.25 for parallel ones, where c = 0, and
            // 4.25 for opposite ones, where c = 2.
            const double f = 0.25 * c * c * c * c + 0.25;
            const double sa = std::sqrt(cav.at[t]) + std::sqrt(cav.at[u]);
            // Two areas of 0.25 with parallel normals and d2 = 0.01 give 3 * 0.01 / (0.0625 * 1) =
            // 0.48, so each shrinks to 0.12. Values above 1 leave the areas alone.
            const double sigma = 3 * d2 / (f * f * sa * sa);
            // One sphere of method 2 is enough to have both tesserae of the pair scaled.
            if (sigma <= 1 && (cav.method[st - 1] == 2 || cav.method[su - 1] == 2)) {
                cav.at[t] *= sigma;
                cav.at[u] *= sigma;
                cav.scaled.push_back(t);
                cav.scaled.push_back(u);
            }
        }
    }
    if (master && !quiet) {
        lwrite(iw, "DONE AREA SCALING.");
        timit(1);
    }

    // 8. Tesserae that nearly coincide.
    if (!fmo && master && !quiet) {
        for (int32_t t = 0; t + 1 < nts; ++t) {
            for (int32_t u = t + 1; u < nts; ++u) {
                if (cav.tsph[t] == cav.tsph[u] || cav.at[t] == 0 || cav.at[u] == 0) continue;
                const double dx = cav.xt[t] - cav.xt[u], dy = cav.yt[t] - cav.yt[u], dz = cav.zt[t] - cav.zt[u];
                const double d2 = dx * dx + dy * dy + dz * dz;
                // The square of the 0.02 A named in the message; this only warns and changes
                // nothing.
                if (d2 <= 0.0004)
                    fwrite(iw,
                           "(1X,'WARNING: THE DISTANCE BETWEEN TESSERAE ',I6,' AND ',I6,' IS ',F6.4,' A, LESS "
                           "THAN ',F6.4,' A')",
                           t + 1, u + 1, std::sqrt(d2), 0.02);
            }
        }
    }

    // 9, 10. Volume, exposed areas, total area.
    double vol = 0;
    for (int32_t s = 0; s < nsph; ++s) cav.ae[s] = 0;
    for (int32_t t = 0; t < nts; ++t) {
        const int32_t s = cav.tsph[t] - 1;
        const double p[3] = {cav.xt[t], cav.yt[t], cav.zt[t]};
        const double nv[3] = {(p[0] - cav.xe[s]) / cav.re[s], (p[1] - cav.ye[s]) / cav.re[s],
                              (p[2] - cav.ze[s]) / cav.re[s]};
        // Divergence theorem: a third of the sum of area times n.p is the volume. A sphere of
        // radius 2 at the origin has n.p = 2 and area 16 pi, which gives 32 pi / 3. The scaled
        // areas are used here.
        vol += cav.at[t] * dot(nv, p);
        cav.ae[s] += cav.at[t];
    }
    PCMPLY.volume = vol / 3;
    double area = 0;
    for (int32_t s = 0; s < nsph; ++s) area += cav.ae[s];
    // Area and volume in PCMPLY, and the exposed areas ae, stay in angstrom units; the conversion
    // below does not touch them.
    PCMPLY.area = area;

    // 11. The cavity.
    if (master && !quiet) {
        fwrite(iw,
               "(/,1X,'TOTAL NUMBER OF SPHERES=',I6,/,1X,'SPHERE           CENTER  (X,Y,Z) (A)            ','   "
               "RADIUS (A)      AREA(A*A)')",
               nsph);
        for (int32_t s = 0; s < nsph; ++s)
            fwrite(iw, "(I6,4F14.9,F14.9)", s + 1, cav.xe[s], cav.ye[s], cav.ze[s], cav.re[s], cav.ae[s]);
        fwrite(iw,
               "(/,1X,'TOTAL NUMBER OF TESSERAE=',I8,/,1X,'SURFACE AREA=',F15.8,'(A**2)',4X,'CAVITY VOLUME=',"
               "F16.8,' (A**3)')",
               nts, PCMPLY.area, PCMPLY.volume);
    }

    // 13. To bohr.
    for (int32_t s = 0; s < nsph; ++s) {
        cav.re[s] *= PCM_TOBOHR;
        cav.xe[s] *= PCM_TOBOHR;
        cav.ye[s] *= PCM_TOBOHR;
        cav.ze[s] *= PCM_TOBOHR;
    }
    for (int32_t t = 0; t < nts; ++t) {
        cav.xt[t] *= PCM_TOBOHR;
        cav.yt[t] *= PCM_TOBOHR;
        cav.zt[t] *= PCM_TOBOHR;
        cav.at[t] *= PCM_TOBOHR2;
        // The unscaled areas are converted as well, so that atgb and at stay comparable.
        cav.atgb[t] *= PCM_TOBOHR2;
        // The inner points are stored only outside fragment runs, so normals taken from xip, yip
        // and zip have no fresh values there.
        if (!fmo) {
            cav.xip[t] = sc.ip[t] * PCM_TOBOHR;
            cav.yip[t] = sc.ip[mxts + t] * PCM_TOBOHR;
            cav.zip[t] = sc.ip[2 * size_t(mxts) + t] * PCM_TOBOHR;
        }
    }
    // Undoes the change made at the start. dr and the inner points must be in the same unit, as
    // the normals divide their difference by dr.
    o.dr *= PCM_TOBOHR;
    // The polygons of the tesserae, kept for the self terms of the anisotropic and ionic media and
    // for the derivatives of the cavity.
    cav.tvx.assign(size_t(60) * nts, 0.0);
    cav.tac.assign(size_t(60) * nts, 0.0);
    cav.tas.assign(size_t(20) * nts, 0);
    if (!fmo)
        for (int32_t t = 0; t < nts; ++t)
            for (int k = 0; k < 20; ++k) {
                // From tesserae-fastest to one block per tessera: 20 sphere numbers, and 60
                // coordinates at 3 * k + i, the layout pcm_self_terms reads. Unused vertices stay
                // zero.
                cav.tas[size_t(20) * t + k] = sc.tas[size_t(k) * mxts + t];
                for (int i = 0; i < 3; ++i) {
                    cav.tvx[size_t(60) * t + 3 * k + i] = sc.tvx[(size_t(i) * 20 + k) * mxts + t] * PCM_TOBOHR;
                    cav.tac[size_t(60) * t + 3 * k + i] = sc.tac[(size_t(i) * 20 + k) * mxts + t] * PCM_TOBOHR;
                }
            }

    // 12. The derivatives of this cavity, for a gradient that takes them.
    if (pcm_cavity_records()) pcm_write_cavity_records();

    // 15. The tessera table.
    if (master && o.iprint > 0) {
        fwrite(iw, "(1X,'***  SUDDIVISIONE DELLA SUPERFICIE  ***')");
        fwrite(iw, "(' TESSERA  SFERA   AREA   X Y Z CENTRO TESSERA  ','X Y Z PUNTO NORMALE')");
        for (int32_t t = 0; t < nts; ++t)
            fwrite(iw, "(2I6,7F12.7)", t + 1, cav.tsph[t], cav.at[t], cav.xt[t], cav.yt[t], cav.zt[t], cav.xip[t],
                   cav.yip[t], cav.zip[t]);
    }

    // 16. One cavity or two.
    int32_t n1 = 0, n2 = 0;
    // The test compares distances with radii only, so it works in bohr as well as in angstrom.
    separa(n1, n2);
    if (n2 == 0) {
        // A cavity in one piece turns a request of 2 into 1, while two pieces set idisp to 0. The
        // enlargement of the radii at the top therefore happens only while idisp is 2.
        if (o.idisp == 2) o.idisp = 1;
    } else {
        o.idisp = 0;
    }
    // Reset so that the next call may add spheres again as far as this flag is concerned.
    o.icent = 0;
    retfm(words);
}

}  // namespace korvid

// The second, finer surface of the escaped-charge correction and the repulsion operator: every
// sphere is covered by a geodesic net of small triangles, each cut by the other spheres; the
// nuclear charge the surface encloses (Gauss's law) and the one-electron matrix of the normal
// electric field summed over it.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

using Vec = std::array<double, 3>;

bool master() { return PAR.maswrk != 0; }

// Needs a non-zero vector, because the length is a divisor. Both the arc points and the polyhedron
// vertices are brought to length one here.
Vec unit(const Vec& a) {
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / l, a[1] / l, a[2] / l};
}

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The point at the fraction k/n of the great-circle arc from a to b (unit vectors).
Vec arc(const Vec& a, const Vec& b, int k, int n) {
    // Returning the ends untouched gives exact corners, and it also settles k = n = 0 before
    // anything is divided by n.
    if (k == 0) return a;
    if (k == n) return b;
    // Rounding can push the product of two unit vectors slightly past 1, where acos gives NaN,
    // hence the clamp. s2 is the squared sine of the angle and a divisor below, so a and b must
    // not be parallel or opposite.
    const double c = std::max(-1.0, std::min(1.0, dot(a, b))), t = std::acos(c), s2 = 1 - c * c;
    const double u = std::cos(k * t / n), w = std::cos((n - k) * t / n);
    Vec p;
    // Solves p.a = u and p.b = w for p in the plane of a and b. For perpendicular a and b with k =
    // 1 and n = 2, c is 0 and u = w = 0.7071, so p = 0.7071 (a + b), the middle of the arc.
    for (int i = 0; i < 3; ++i) p[i] = (a[i] * (u - c * w) + b[i] * (w - c * u)) / s2;
    return unit(p);
}

// The base polyhedron of a type: unit vertices and faces, every face ordered as the faces of the
// cavity polyhedron (counter-clockwise seen from outside).
void base_polyhedron(int type, std::vector<Vec>& v, std::vector<std::array<int, 3>>& f) {
    v.clear();
    f.clear();
    if (type == 2) {
        double pts[122][3];
        int32_t faces[60][6];
        polyhedron(pts, faces);
        // Face corners are numbered from one. Corners 1 to 31 map to 0 to 30 and corner 122 maps
        // to 31, so the 32 points used lie together in v.
        auto index = [](int p) { return p == 122 ? 31 : p - 1; };
        for (int p = 0; p < 31; ++p) v.push_back({pts[p][0], pts[p][1], pts[p][2]});
        v.push_back({pts[121][0], pts[121][1], pts[121][2]});
        for (auto& face : faces) f.push_back({index(face[0]), index(face[1]), index(face[2])});
    } else if (type == 3) {
        const double s = 0.577350269;
        v = {{-s, s, s}, {s, -s, s}, {-s, -s, -s}, {s, s, -s}};
        f = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    } else {
        const double z = 0.447214, r = std::sqrt(1 - z * z), deg = 3.141592653589793 / 180;
        v.push_back({0, 0, 1});
        for (const double a : {72.0, 144.0, 216.0, 288.0, 0.0})
            v.push_back({r * std::cos(a * deg), r * std::sin(a * deg), z});
        for (const double a : {108.0, 180.0, 252.0, 324.0, 36.0})
            v.push_back({r * std::cos(a * deg), r * std::sin(a * deg), -z});
        v.push_back({0, 0, -1});
        // The faces are the triples of mutually nearest neighbours.
        double edge = 10;
        for (size_t i = 0; i < v.size(); ++i)
            for (size_t j = i + 1; j < v.size(); ++j) edge = std::min(edge, 2 - 2 * dot(v[i], v[j]));
        // For unit vectors 2 - 2 a.b is the squared distance. Here the nearest pairs have about
        // 1.106 and the next ones about 2.894, so one percent of slack absorbs rounding without
        // admitting a wrong pair.
        auto near = [&](size_t i, size_t j) { return 2 - 2 * dot(v[i], v[j]) < 1.01 * edge; };
        for (size_t i = 0; i < v.size(); ++i)
            for (size_t j = i + 1; j < v.size(); ++j)
                for (size_t k = j + 1; k < v.size(); ++k)
                    if (near(i, j) && near(j, k) && near(i, k)) f.push_back({int(i), int(j), int(k)});
    }
    // The tabulated digits leave the vertices just off the unit sphere.
    for (Vec& p : v) p = unit(p);
    for (auto& face : f) {
        const Vec &a = v[face[0]], &b = v[face[1]], &c = v[face[2]];
        const Vec ab = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Vec n = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
        // The sum of the corners points outward from the origin. A normal against it means the
        // corners run clockwise seen from outside, and exchanging two of them reverses the order.
        if (dot(n, {a[0] + b[0] + c[0], a[1] + b[1] + c[1], a[2] + b[2] + c[2]}) < 0) std::swap(face[1], face[2]);
    }
}

// The orientation of the cavity polyhedron's faces, which the cut routine expects.
bool outward_first() {
    double pts[122][3];
    int32_t faces[60][6];
    polyhedron(pts, faces);
    const double* a = pts[faces[0][0] - 1];
    const double* b = pts[faces[0][1] - 1];
    const double* c = pts[faces[0][2] - 1];
    const Vec ab = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Vec n = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    // The first face stands for the whole table. Its raw corner numbers serve here, less one,
    // because pts still holds all 122 points.
    return dot(n, {a[0] + b[0] + c[0], a[1] + b[1] + c[1], a[2] + b[2] + c[2]}) > 0;
}

}  // namespace

// Fills tri with the net on the unit sphere, nine coordinates per triangle, and returns the
// frequency n, the number of parts each base edge is split into. Type 1 has 20 base faces, type 2
// has 60 and type 3 has 4, and a face yields n * n triangles.
int32_t polygen(int32_t itsnum, int32_t& type, std::vector<std::array<double, 9>>& tri) {
    // The polyhedron and frequency whose triangle count comes nearest the wanted one.
    const double nw = itsnum;
    const int p1 = int(std::sqrt(0.05 * nw) + 0.5), p2 = int(std::sqrt(nw / 60) + 0.5),
              p3 = int(std::sqrt(0.25 * nw) + 0.5);
    // For 60 wanted triangles the candidates are 80, 60 and 64, so type 2 with n = 1 wins. For 100
    // they are 80, 60 and 100, so type 3 with n = 5 wins. A tie goes to type 2 first, then to type
    // 1.
    const int d1 = std::abs(itsnum - 20 * p1 * p1), d2 = std::abs(itsnum - 60 * p2 * p2),
              d3 = std::abs(itsnum - 4 * p3 * p3);
    int n = p2;
    type = 2;
    if (d1 < d2 || d3 < d2) {
        type = d3 < d1 ? 3 : 1;
        n = d3 < d1 ? p3 : p1;
    }
    // A very small request rounds the frequency down to 0. With itsnum = 1 type 2 is kept at n =
    // 0, and this raises it to the plain 60 faces.
    n = std::max(n, 1);
    std::vector<Vec> v;
    std::vector<std::array<int, 3>> faces;
    base_polyhedron(type, v, faces);
    // base_polyhedron orders its faces counter-clockwise. When the cavity table runs the other
    // way, put exchanges the last two corners so that tessera sees a single convention.
    const bool flip = !outward_first();
    tri.clear();
    for (const auto& face : faces) {
        const Vec &a = v[face[0]], &b = v[face[1]], &c = v[face[2]];
        // Row m holds the m + 1 points between the m-th points of the edges a-b and a-c.
        std::vector<std::vector<Vec>> row(n + 1);
        for (int m = 0; m <= n; ++m) {
            // Points are spaced evenly in angle, first along the two edges and then along the arc
            // joining them.
            const Vec e1 = arc(a, b, m, n), e2 = arc(a, c, m, n);
            for (int j = 0; j <= m; ++j) row[m].push_back(m == 0 ? a : arc(e1, e2, j, m));
        }
        auto put = [&](const Vec& p, const Vec& q, const Vec& r) {
            const Vec& s = flip ? r : q;
            const Vec& t = flip ? q : r;
            tri.push_back({p[0], p[1], p[2], s[0], s[1], s[2], t[0], t[1], t[2]});
        };
        // The first inner loop makes the m + 1 triangles with their tip in row m, the second the m
        // triangles that fill the gaps, in the same sense of rotation. Over all rows that is n * n
        // per face.
        for (int m = 0; m < n; ++m) {
            for (int j = 0; j <= m; ++j) put(row[m][j], row[m + 1][j], row[m + 1][j + 1]);
            for (int j = 0; j < m; ++j) put(row[m][j], row[m + 1][j + 1], row[m][j + 1]);
        }
    }
    return n;
}

// Lays the net on each sphere, keeps what tessera leaves exposed, and sums flux and field over
// those pieces. On return t holds the packed lower triangle of the operator and PCMCHG.qfe the
// enclosed charge. The cut works in angstrom, while everything from the flux onward is in bohr.
void pcm_escaped_surface(std::vector<double>& t, int32_t itsnum, int32_t mxtsec) {
    PcmCavity& cav = PCMCAV;
    const int iw = IOFILE.iw;
    const int32_t nsph = PCMPLY.nsph;
    const double dr = PCMOPT.dr;
    // The spheres in A for the cut.
    std::vector<double> x(nsph), y(nsph), z(nsph), r(nsph);
    for (int32_t s = 0; s < nsph; ++s) {
        x[s] = cav.xe[s] * PCM_TOANG, y[s] = cav.ye[s] * PCM_TOANG, z[s] = cav.ze[s] * PCM_TOANG;
        r[s] = cav.re[s] * PCM_TOANG;
    }
    const SphereSet sph{x.data(), y.data(), z.data(), r.data(), nsph};
    int32_t type = 2;
    std::vector<std::array<double, 9>> net;
    polygen(itsnum, type, net);
    // The net of one sphere must fit in the triangle arrays.
    if (itsnum > mxtsec || int32_t(net.size()) > mxtsec) {
        if (master()) {
            lwrite(iw, "TOO MANY TESSERAE IN POLYGEN");
            fwrite(iw, "(1X,'ITSNUM=',I10,' EXCEEDS THE TRIANGLE CAPACITY',I10,' OF THE NEW CAVITY')", itsnum, mxtsec);
        }
        abrt();
    }
    std::vector<std::array<double, 3>> outer, inner;
    std::vector<double> area;
    for (int32_t s = 1; s <= nsph; ++s) {
        // Spheres without a positive radius get no net, but they stay in the arrays so that the
        // sphere number s passed to tessera still matches.
        if (!(r[s - 1] > 0)) continue;
        const double c[3] = {x[s - 1], y[s - 1], z[s - 1]}, rs = r[s - 1];
        for (const auto& tr : net) {
            SphPoly poly;
            poly.nv = 3;
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i) poly.v[k][i] = c[i] + rs * tr[3 * k + i];
            double pt[3] = {0, 0, 0}, pp[3] = {0, 0, 0}, a = 0;
            tessera(s, poly, pt, pp, a, sph, dr * PCM_TOANG);
            // A zero area marks a triangle that contributes nothing, so the capacity test below
            // counts just the pieces that are kept.
            if (a == 0) continue;
            if (int32_t(area.size()) >= mxtsec) {
                if (master()) {
                    fwrite(iw, "(1X,'MORETS: TOO MANY POINTS, NTESS=',I10,' MXTSEC=',I10)", int32_t(area.size()) + 1,
                           mxtsec);
                    lwrite(iw, "RAISE MXTS IN $PCM FOR A LARGER MXTSEC");
                }
                abrt();
            }
            outer.push_back({pt[0] * PCM_TOBOHR, pt[1] * PCM_TOBOHR, pt[2] * PCM_TOBOHR});
            inner.push_back({pp[0] * PCM_TOBOHR, pp[1] * PCM_TOBOHR, pp[2] * PCM_TOBOHR});
            area.push_back(a);
        }
    }
    const int32_t ntess = int32_t(area.size());
    double total = 0;
    for (const double a : area) total += a;
    if (master()) fwrite(iw, "(1X,'TOTAL NUMBER OF TESSERAE ',I8,' SURFACE AREA',F15.8,' (A**2)')", ntess, total);
    // Converted after the total is printed, since that line reports square angstrom.
    for (double& a : area) a *= PCM_TOBOHR2;
    // The enclosed nuclear charge by Gauss's law.
    double flux = 0;
    for (int32_t k = 0; k < ntess; ++k) {
        Vec n;
        // outer and inner are in bohr, as is dr, so their difference over dr serves as the outward
        // unit normal.
        for (int i = 0; i < 3; ++i) n[i] = (outer[k][i] - inner[k][i]) / dr;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const Vec d = {outer[k][0] - INFOA.c[a][0], outer[k][1] - INFOA.c[a][1], outer[k][2] - INFOA.c[a][2]};
            const double l = std::sqrt(dot(d, d));
            // The term is the nucleus's field at the point, along the normal, times the area. One
            // nucleus of charge 8 at the centre of a single full sphere of radius R gives 4 pi
            // R**2 * 8 / R**2, which the division by 4 pi turns back into 8.
            flux += area[k] * INFOA.zan[a] * dot(d, n) / (l * l * l);
        }
    }
    PCMCHG.qfe = flux / (4 * 3.141592653589793);
    if (master()) fwrite(iw, "(1X,'BEST ESTIMATE OF NUCLEAR CHARGE',F15.5)", PCMCHG.qfe);
    // T = sum a_t n_t . E(r_t).
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    t.assign(l2, 0.0);
    // f holds the x, y and z field matrices one after another, l2 elements each.
    std::vector<double> f(3 * l2), work(3 * 784);
    // The switch is shared with the property code, so it is put back after the loop; leaving it at
    // 1 would alter later users of ELPROP.
    const int32_t save = ELPROP.iefld;
    ELPROP.iefld = 1;
    for (int32_t k = 0; k < ntess; ++k) {
        // prcalc receives no point among its arguments; it is set in the shared record before each
        // call.
        XYZPRP.c = {outer[k][0], outer[k][1], outer[k][2]};
        prcalc(Word8("ELFLD"), f.data(), work.data(), 3, l2, 0);
        double n[3];
        // Area and normal are folded into one weight vector, so the update of t is a plain sum
        // over three components.
        for (int i = 0; i < 3; ++i) n[i] = area[k] * (outer[k][i] - inner[k][i]) / dr;
        for (int64_t e = 0; e < l2; ++e) t[e] += n[0] * f[e] + n[1] * f[l2 + e] + n[2] * f[2 * l2 + e];
    }
    ELPROP.iefld = save;
}

// Reads $NEWCAV, stores the repulsion parameters in PCMOPT, then builds the surface and its
// operator. PCMDIM.mxts must be set beforehand, as it determines the triangle capacity.
void morets() {
    Pcmopt& o = PCMOPT;
    const int iw = IOFILE.iw;
    int32_t iptype = 2, itsnum = 60, neval = 8;
    double rhow = 1.0, pm = 18.0;
    static const Word8 names[5] = {"IPTYPE", "ITSNUM", "RHOW", "PM", "NEVAL"};
    // Code 1 goes with the int32_t variables and code 3 with the doubles. names, types and vars
    // are matched by position, so a new keyword needs an entry in all three and a larger count.
    const int32_t types[5] = {1, 1, 3, 3, 1};
    void* const vars[5] = {&iptype, &itsnum, &rhow, &pm, &neval};
    const int status = nameio(IOFILE.ir, Word8("NEWCAV"), 5, names, types, vars);
    if (status == 2) {
        if (master()) fwrite(iw, "(1X,'**** ERROR IN $',A8,' INPUT')", std::string("NEWCAV  "));
        abrt();
    }
    o.rhow = rhow, o.pm = pm, o.neval = neval;
    if (status == 0 && master() && PCMPAR.irep == 1)
        fwrite(iw,
               "(/,5X,'INPUT FOR PCM REPULSION CALCULATION ',/,5X,35(1H-),/,5X,'RHOW =',F8.4,5X,'PM =',F8.4,5X,"
               "'NEVAL =',I8,/)",
               rhow, pm, neval);
    if (master()) fwrite(iw, "(/,1X,'**** NEW CAVITY - POLYGEN *****')");
    std::vector<double> t;
    // The capacity has a floor of 5000: mxts = 1000 gives 5000, mxts = 2000 gives 8000.
    pcm_escaped_surface(t, itsnum, std::max(4 * PCMDIM.mxts, 5000));
    // The operator is kept as record 330 of the direct access file, since t is local and ends with
    // this call.
    dawrit(IOFILE.idaf, IOFILE.dir(), t.data(), int64_t(t.size()), 330, 0);
}

}  // namespace korvid

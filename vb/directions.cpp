/*
 * Turns the molecular geometry into directions for hybrids, pi orbitals and lone pairs.
 * inimoltopol copies the run's atoms into the shared MTOPOL and findnb derives the neighbour lists
 * from them; the direction routines read those tables, so they must run afterwards. pibdir asks
 * atompidir for a local plane and falls back on Cartesian axes, while findlpdir combines atompidir
 * and locxyz according to the number of neighbours, and lpdir picks one of its results. Atoms are
 * numbered from 1, which leaves 0 free to mean no atom.
 */
#include "vb/directions.h"

#include <cmath>

#include "core/format.h"
#include "vb/package.h"

namespace korvid {

namespace {

const Vec3 XAXIS{1, 0, 0}, YAXIS{0, 1, 0}, ZAXIS{0, 0, 1};

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
void add_to(Vec3& a, const Vec3& b) {
    for (int k = 0; k < 3; ++k) a[k] += b[k];
}
void negate(Vec3& a) {
    for (double& x : a) x = -x;
}
// The vector minus its projection on the unit vector u.
Vec3 less_projection(const Vec3& axis, const Vec3& u) {
    const double p = dotprod(axis, u);
    return {axis[0] - p * u[0], axis[1] - p * u[1], axis[2] - p * u[2]};
}

// The sign rule of plane normals: the component of largest magnitude (x only when strictly
// largest, then y over z) is made positive.
void sign_rule(Vec3& d) {
    // Only magnitudes choose the deciding component, so a vector and its opposite end up
    // identical. For (0.6, -0.6, 0.5) x is not strictly largest, y beats z and is negative, and
    // the result is (-0.6, 0.6, -0.5).
    const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    const double decide = (ax > ay && ax > az) ? d[0] : (ay > az ? d[1] : d[2]);
    if (decide < 0) negate(d);
}

// Single, double and triple bond radii (angstrom).
std::array<double, 3> bond_radii(int z) {
    // A zero means that no radius is tabulated for that bond order; findbod then treats the length
    // as absent.
    switch (z) {
        case 1: return {0.30, 0, 0};
        case 5: return {0.81, 0.71, 0.64};
        case 6: return {0.772, 0.667, 0.603};
        case 7: return {0.74, 0.62, 0.55};
        case 8: return {0.74, 0.62, 0.55};
        case 9: return {0.72, 0.60, 0};
        case 14: return {1.17, 1.07, 1.00};
        case 15: return {1.10, 1.00, 0.93};
        case 16: return {1.04, 0.94, 0.87};
        case 17: return {0.89, 0, 0};
        default: return {0, 0, 0};
    }
}

}  // namespace

double vb_atomic_radius(int z) {
    static const double r[] = {0.30, 1.50, 1.00, 1.06, 0.88, 0.77, 0.70, 0.66, 0.64,
                               1.50, 1.00, 1.40, 1.26, 1.17, 1.10, 1.04, 0.99};
    if (z >= 1 && z <= 17) return r[z - 1];
    return 1.20;
}

int findbod(int za, int zb, double d) {
    const auto ra = bond_radii(za), rb = bond_radii(zb);
    double l[3];
    // Both atoms need a radius for a length to exist: C-H gets 0.772 + 0.30 = 1.072 for the single
    // bond and 0 for the other two.
    for (int k = 0; k < 3; ++k) l[k] = (ra[k] > 0 && rb[k] > 0) ? ra[k] + rb[k] : 0.0;
    const bool cn = (za == 6 && zb == 7) || (za == 7 && zb == 6), co = (za == 6 && zb == 8) || (za == 8 && zb == 6);
    if (cn) {
        l[0] = double(1.47f);
        l[2] = double(1.155f);
    }
    if (co) {
        l[0] = double(1.43f);
        l[1] = double(1.13f);
    }
    if (l[0] == 0) return 0;
    if (d > l[0]) return 1;
    if (d < l[2]) return 3;
    // An absent length gives a deviation of exactly 1, so it loses whenever d exceeds half the
    // single length. For C-C at 1.34 the lengths 1.544, 1.334 and 1.206 give about 0.152, 0.004
    // and 0.100, hence a double bond.
    const double a1 = std::fabs(d - l[0]) / d, a2 = std::fabs(d - l[1]) / d, a3 = std::fabs(d - l[2]) / d;
    int type = a2 >= a1 ? 1 : 2;
    if (a3 < std::min(a1, a2)) type = 3;
    // Must come last: at 1.40 the comparison above has already chosen double, and this window of
    // 0.01 either side replaces it.
    if (za == 6 && zb == 6 && std::fabs(d - 1.4) < 0.01) type = 4;
    return type;
}

void findnb() {
    const int n = MTOPOL.nat;
    // Entry 0 stays unused so that atom numbers index directly; the zeroed arrays start each
    // neighbour count at 0.
    MTOPOL.nb.assign(n + 1, {});
    MTOPOL.bt.assign(n + 1, {});
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            if (j == i) continue;
            const double d = atomdis(MTOPOL.xyz[i], MTOPOL.xyz[j]);
            // Two carbons count as neighbours up to 1.3 * (0.77 + 0.77) = 2.002 angstrom.
            if (d > 1.3 * (vb_atomic_radius(MTOPOL.z[i]) + vb_atomic_radius(MTOPOL.z[j]))) continue;
            auto& list = MTOPOL.nb[i];
            // Slot 0 holds the count, so the ten slots have room for nine neighbours; further
            // atoms in number order are skipped.
            if (list[0] >= 9) continue;
            ++list[0];
            list[list[0]] = j;
            MTOPOL.bt[i][list[0]] = findbod(MTOPOL.z[i], MTOPOL.z[j], d);
        }
}

void inimoltopol() {
    MTOPOL.nat = GENINF.nat;
    MTOPOL.xyz.assign(GENINF.xyz.begin(), GENINF.xyz.end());
    MTOPOL.z.assign(GENINF.ian.begin(), GENINF.ian.end());
    // Must follow the three copies, since findnb reads the atom count, coordinates and charges
    // from MTOPOL.
    findnb();
}

void xprod(const Vec3& a, const Vec3& b, Vec3& c) {
    // The right side is complete before c is assigned, so c may be the same vector as a or b.
    c = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dotprod(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void vecnorm(Vec3& v, int& flag) {
    const double s = dotprod(v, v);
    flag = 0;
    if (s <= double(1.0e-7f)) return;
    const double r = std::sqrt(s);
    for (double& x : v) x /= r;
    flag = 1;
}
double atomdis(const Vec3& a, const Vec3& b) {
    const Vec3 d = sub(a, b);
    return std::sqrt(dotprod(d, d));
}

int findbpt(int n, const int32_t* list, const std::vector<int32_t>& values) {
    // Zero doubles as "nothing chosen yet", so the first atom is taken whatever its value, even a
    // negative one.
    int best = 0;
    for (int k = 0; k < n; ++k)
        if (best == 0 || values[list[k]] > values[best]) best = list[k];
    return best;
}

void sigmadir(int a, int b, Vec3& d) {
    d = sub(MTOPOL.xyz[b], MTOPOL.xyz[a]);
    int flag = 0;
    vecnorm(d, flag);
}

void atompidir(int atom, int& flag, Vec3& d) {
    const auto& list = MTOPOL.nb[atom];
    const int n = list[0];
    d = {0, 0, 0};
    if (n < 2 || n > 4) {
        flag = 0;
        return;
    }
    std::vector<Vec3> b(n);
    for (int k = 0; k < n; ++k) b[k] = sub(MTOPOL.xyz[list[k + 1]], MTOPOL.xyz[atom]);
    if (n == 2) {
        xprod(b[0], b[1], d);
        // Nearly collinear bonds define no plane, and flag keeps the value the caller gave it, so
        // callers set it to 0 first. The product is not scaled by the bond lengths: for two bonds
        // of 1.5 angstrom the limit of 0.1 lies about 2.5 degrees from linear.
        if (std::sqrt(dotprod(d, d)) < 0.1) return;
        int ok = 0;
        vecnorm(d, ok);
        flag = ok;
    } else if (n == 3) {
        xprod(b[0], b[1], d);
        Vec3 c;
        xprod(b[1], b[2], c);
        // Each further normal is turned into the half-space of the running sum before it is added;
        // otherwise the order of the neighbours could make the three cancel instead of average.
        if (dotprod(d, c) < 0) negate(c);
        add_to(d, c);
        xprod(b[0], b[2], c);
        if (dotprod(d, c) < 0) negate(c);
        add_to(d, c);
        int ok = 0;
        vecnorm(d, ok);
        if (ok == 0) lwrite(6, "ERROR IN VECNORM");
        if (dotprod(d, b[0]) + dotprod(d, b[1]) + dotprod(d, b[2]) > 0) negate(d);
        flag = 1;
    } else {
        lwrite(6, "WARNING: THIS IS A RARE CASE, PLEASE MAKE SURE");
        lwrite(6, "         YOUR INPUT IS CORRECT.");
        static const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        for (const auto& p : pairs) {
            const Vec3& x = b[p[0]];
            const Vec3& y = b[p[1]];
            // Bonds more than about 135 degrees apart are left out. In a square-planar arrangement
            // the two opposite pairs add nothing and the four right-angled pairs build the normal.
            if (dotprod(x, y) > -0.707 * std::sqrt(dotprod(x, x) * dotprod(y, y))) {
                Vec3 c;
                xprod(x, y, c);
                if (dotprod(c, d) < 0) negate(c);
                add_to(d, c);
            }
        }
        double s = 0;
        for (const Vec3& x : b) s += dotprod(d, x);
        if (s > 0) negate(d);
    }
    sign_rule(d);
}

void pibdir(int a, int b, int k, Vec3& d, int& err) {
    err = 0;
    if (a == 0 || b == 0) abort0("PIBDIR00");
    int flag = 0;
    // The plane of a is asked first, then that of b, and only then those of their other
    // neighbours.
    atompidir(a, flag, d);
    if (k == 1 && flag == 1) return;
    atompidir(b, flag, d);
    if (flag == 1) {
        if (k == 1) return;
        err = 1;
        lwrite(6, "IT SEEMS ONLY ONE PI ORBITAL ON THIS ATOM !!!");
        abort0("PIBDIR01");
    }
    Vec3 u;
    sigmadir(a, b, u);
    // The neighbours of a come before those of b, and the first one with a plane decides, so this
    // order settles which plane is used.
    std::vector<int> others;
    for (int q = 1; q <= MTOPOL.nb[a][0]; ++q)
        if (MTOPOL.nb[a][q] != b) others.push_back(MTOPOL.nb[a][q]);
    for (int q = 1; q <= MTOPOL.nb[b][0]; ++q)
        if (MTOPOL.nb[b][q] != a) others.push_back(MTOPOL.nb[b][q]);
    for (int at : others) {
        Vec3 n;
        atompidir(at, flag, n);
        if (flag != 1) continue;
        if (k == 1) {
            d = n;
        } else if (k == 2) {
            // The second pi direction is perpendicular to both the bond and the plane normal that
            // serves as the first.
            xprod(u, n, d);
        } else {
            abort0("PIBDIR03");
        }
        return;
    }
    // No plane anywhere: a linear arrangement.
    const double ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
    Vec3 p, sign_axis;
    // The axis projected is never the dominant one of the bond, so p cannot vanish. A bond along z
    // gives p = x and q = y; a bond along -z gives q = -y, which the sign axis turns back to y, so
    // both bond directions yield the same pair.
    if (az >= ax && az >= ay) {
        p = less_projection(XAXIS, u);
        sign_axis = YAXIS;
    } else if (ax >= ay && ax > az) {
        p = less_projection(YAXIS, u);
        sign_axis = ZAXIS;
    } else {
        p = less_projection(ZAXIS, u);
        sign_axis = XAXIS;
    }
    Vec3 q;
    xprod(u, p, q);
    int ok = 0;
    vecnorm(p, ok);
    vecnorm(q, ok);
    if (dotprod(q, sign_axis) < 0) negate(q);
    if (k == 1) {
        d = p;
    } else if (k == 2) {
        d = q;
    } else {
        lwrite(6, "UNKNOWN PI DIR, STOP");
        abort0("PIBDIR04");
    }
}

void locxyz(int a, int b, int c, Vec3& u, Vec3& v, Vec3& w) {
    if (a == 0 || b == 0) abort0("LOCXYZ01");
    u = sub(MTOPOL.xyz[b], MTOPOL.xyz[a]);
    int ok = 0;
    vecnorm(u, ok);
    if (ok == 0) abort0("LOCXYZ02");
    if (c != 0) {
        // w is normal to the plane of the three atoms and v = w x u lies in it, already of unit
        // length. If c is collinear with the bond the product vanishes and control falls through
        // to the Cartesian choice below.
        xprod(u, sub(MTOPOL.xyz[c], MTOPOL.xyz[b]), w);
        vecnorm(w, ok);
        if (ok == 1) {
            xprod(w, u, v);
            return;
        }
    }
    const double ax = std::fabs(u[0]), ay = std::fabs(u[1]), az = std::fabs(u[2]);
    // The axis chosen is never the dominant component of u, so at least about 0.7 of its length
    // survives the projection and v can be normalised.
    if (ax >= ay && ax > az)
        v = less_projection(YAXIS, u);
    else if (ay < ax || ay < az)
        v = less_projection(XAXIS, u);
    else
        v = less_projection(ZAXIS, u);
    vecnorm(v, ok);
    xprod(u, v, w);
}

void findlpdir(int a, int& nlp, std::array<int, 3>& type, std::array<Vec3, 3>& dir, int& err) {
    // The error stays set until the last line, so the early return for 0 or more than 3 neighbours
    // reports failure.
    err = 1;
    nlp = 0;
    const auto& list = MTOPOL.nb[a];
    const int n = list[0];
    if (n == 0 || n > 3) {
        fwrite(6, "(A,I5)", std::string_view(" ** THERE MAYBE AN ERROR IN THE INPUT !!! - NBONDS ="), n);
        return;
    }
    if (n == 3) {
        int flag = 0;
        atompidir(a, flag, dir[0]);
        if (flag != 1) abort0("FNDLPDIR02");
        type[0] = 1;
        nlp = 1;
    } else if (n == 2) {
        // The unit vectors from the neighbours to the atom add up to a direction pointing away
        // from both. Bonds along x and y give (-0.707, -0.707, 0), and the second lone pair is
        // then their normal, z.
        Vec3 d{0, 0, 0};
        for (int q = 1; q <= 2; ++q) {
            Vec3 e = sub(MTOPOL.xyz[a], MTOPOL.xyz[list[q]]);
            int ok = 0;
            vecnorm(e, ok);
            add_to(d, e);
        }
        int ok = 0;
        vecnorm(d, ok);
        if (ok == 1) {
            dir[0] = d;
            type[0] = 1;
            xprod(sub(MTOPOL.xyz[list[1]], MTOPOL.xyz[a]), sub(MTOPOL.xyz[list[2]], MTOPOL.xyz[a]), dir[1]);
            vecnorm(dir[1], ok);
            type[1] = 2;
        } else {
            // In a linear arrangement the two unit vectors cancel, so both lone pairs are pi-like
            // and perpendicular to the axis.
            Vec3 u;
            locxyz(a, list[1], 0, u, dir[0], dir[1]);
            type[0] = type[1] = 2;
        }
        nlp = 2;
    } else {
        const int b = list[1];
        // A terminal atom has its first lone pair on the bond axis, pointing away from the
        // neighbour; the other two are perpendicular to it, set by the neighbour's plane where it
        // has one.
        dir[0] = sub(MTOPOL.xyz[a], MTOPOL.xyz[b]);
        int ok = 0;
        vecnorm(dir[0], ok);
        if (ok == 0) abort0("FNDLPDIR01");
        type[0] = 1;
        int flag = 0;
        Vec3 p;
        atompidir(b, flag, p);
        if (flag == 1) {
            xprod(p, dir[0], dir[1]);
            vecnorm(dir[1], ok);
            if (ok == 0) abort0("FNDLPDIR04");
            dir[2] = p;
        } else {
            // The first neighbour of b may be a itself; the three points are then collinear and
            // locxyz uses its Cartesian choice.
            const int c = MTOPOL.nb[b][0] > 0 ? MTOPOL.nb[b][1] : 0;
            Vec3 u;
            locxyz(a, b, c, u, dir[1], dir[2]);
        }
        type[1] = type[2] = 2;
        nlp = 3;
    }
    err = 0;
}

void lpdir(int a, int k, Vec3& d, int& type, int& err) {
    int nlp = 0;
    std::array<int, 3> types{};
    std::array<Vec3, 3> dirs{};
    findlpdir(a, nlp, types, dirs, err);
    if (err != 0) abort0("LPDIR01");
    // Valid k depends on the neighbour count: up to 1 for three neighbours, 2 for two and 3 for
    // one. Anything else stops the run.
    if (k < 1 || k > nlp) abort0("LPDIR02");
    d = dirs[k - 1];
    type = types[k - 1];
}

}  // namespace korvid

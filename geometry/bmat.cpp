// The Wilson B matrix of the internal coordinates, its transformation to the working coordinates,
// and the inverse through the mass-weighted G matrix.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/printers.h"
#include "core/run.h"
#include "geometry/intcoord.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "input/nameio.h"

namespace korvid {

namespace {

// Computes the values of the internal coordinates and their derivatives with respect to the atoms'
// Cartesians, then an inverse of that derivative matrix. bandbi drives it: bmat_rows walks the
// coordinate list and calls one routine per entry, which puts a value in q and a row in B. bandbi
// contracts both with the matrix of record 46 and passes the new B to ginvr, which inverts G and
// builds the inverse of B from it. Results leave through numbered records of the direct-access
// file, and record 46 must exist before bandbi runs.
bool master() { return PAR.maswrk != 0; }

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(V3 a) { return std::sqrt(dot(a, a)); }

V3 at(const double* c, int a) { return {c[3 * (a - 1)], c[3 * (a - 1) + 1], c[3 * (a - 1) + 2]}; }
// Stores the derivatives of coordinate i for atom a, numbered from 1, in a column-major matrix of
// ld rows: ld = 10, i = 2 and a = 3 put x at 2 + 10 * 6 = 62. It overwrites and does not add, so a
// routine that names an atom twice has to merge the shares itself, as gtors does.
void put(double* bm, int ld, int i, int a, V3 v) {
    bm[i + int64_t(ld) * (3 * (a - 1))] = v.x;
    bm[i + int64_t(ld) * (3 * (a - 1) + 1)] = v.y;
    bm[i + int64_t(ld) * (3 * (a - 1) + 2)] = v.z;
}
V3 get(const double* bm, int ld, int i, int a) {
    return {bm[i + int64_t(ld) * (3 * (a - 1))], bm[i + int64_t(ld) * (3 * (a - 1) + 1)],
            bm[i + int64_t(ld) * (3 * (a - 1) + 2)]};
}

// Pulls an angle within tol of 0 or pi onto that exact value. Values near -pi pass unchanged, so
// tors snaps the unsigned angle first and applies the sign afterwards.
double snap(double v, double tol) {
    const double pi = std::acos(-1.0);
    if (std::fabs(v) < tol) return 0;
    if (std::fabs(v - pi) < tol) return pi;
    return v;
}

[[noreturn]] void stop(const char* msg) {
    if (master()) lwrite(6, msg);
    abrt();
}

// The $LIBE reference points of the last read.
std::array<double, 45> APTS{};
// Makes the first LU inversion of the process print its determinant; later ones print it when its
// size calls for a warning or an abort.
bool FIRST_DETERMINANT = true;

}  // namespace

// Moving b along e or a against it lengthens the bond. The atoms must not coincide, since r is a
// divisor.
void bstr(double& v, int i, int a, int b, const double* c, double* bm, int ld) {
    const V3 d = at(c, b) - at(c, a);
    const double r = norm(d);
    const V3 e = (1.0 / r) * d;
    put(bm, ld, i, a, -1.0 * e);
    put(bm, ld, i, b, e);
    v = r;
}

// Atom b is the apex and gets minus the sum of the end atoms' entries, so a rigid shift changes
// nothing. For a right angle co = 0 and s = 1, so ri is -ev / r1: moving a away from k opens the
// angle. A straight angle has s = 0 and needs libe instead.
void bend(double& v, int i, int a, int b, int k, const double* c, double* bm, int ld) {
    const V3 u = at(c, a) - at(c, b), w = at(c, k) - at(c, b);
    const double r1 = norm(u), r2 = norm(w);
    const V3 eu = (1.0 / r1) * u, ev = (1.0 / r2) * w;
    const double co = dot(eu, ev);
    if (std::fabs(co) >= 1.0) stop(" ROUNDOFF ERROR IN BEND - STOP");
    const double s = std::sqrt(1 - co * co);
    const V3 ri = (1.0 / (r1 * s)) * (co * eu - ev);
    const V3 rk = (1.0 / (r2 * s)) * (co * ev - eu);
    put(bm, ld, i, a, ri);
    put(bm, ld, i, k, rk);
    put(bm, ld, i, b, -1.0 * (ri + rk));
    v = snap(std::acos(co), 1.0e-7);
}

void tors(double& v, int i, int a, int b, int k, int l, const double* c, double* bm, int ld) {
    const V3 u1 = at(c, b) - at(c, a), u2 = at(c, k) - at(c, b), u3 = at(c, l) - at(c, k);
    const double r1 = norm(u1), r2 = norm(u2), r3 = norm(u3);
    const V3 e1 = (1.0 / r1) * u1, e2 = (1.0 / r2) * u2, e3 = (1.0 / r3) * u3;
    // e1 points into b and e2 out of it, so the minus sign gives the cosine of the bond angle at
    // b, and likewise at k. If either angle is straight, its plane is undefined and sj2 or sk2 is
    // zero.
    const double cj = -dot(e1, e2), ck = -dot(e2, e3);
    if (std::fabs(cj) >= 1.0 || std::fabs(ck) >= 1.0) stop("ARITHMETIC ROUNDOFF ERROR IN TORS - STOP");
    const double sj2 = 1 - cj * cj, sk2 = 1 - ck * ck;
    const V3 av = cross(e1, e2), bv = cross(e2, e3);
    const V3 ri = (-1.0 / (r1 * sj2)) * av;
    const V3 rj = ((r2 - r1 * cj) / (r1 * r2 * sj2)) * av - (ck / (r2 * sk2)) * bv;
    const V3 rl = (1.0 / (r3 * sk2)) * bv;
    put(bm, ld, i, a, ri);
    put(bm, ld, i, b, rj);
    put(bm, ld, i, l, rl);
    put(bm, ld, i, k, -1.0 * (ri + rj + rl));
    double x = dot(av, bv) / std::sqrt(sj2 * sk2);
    if (std::fabs(x) > 1.0001) stop("ARITHMETIC ROUNDOFF ERROR IN TORS - STOP");
    if (std::fabs(x) > 1.0) x = x > 0 ? 1.0 : -1.0;
    double phi = snap(std::acos(x), 1.0e-7);
    // acos gives 0 to pi, so the side is read from the second plane's normal. With a = (1,0,0), b
    // at the origin, k = (0,0,1) and l = (0,-1,1), bv is (1,0,0) and u1 is (-1,0,0); the product
    // is -1 and phi becomes -pi/2. The threshold keeps a planar trans torsion at +pi despite
    // rounding.
    if (dot(bv, u1) < -1.0e-7) phi = -phi;
    v = phi;
}

// Angle between the bond b-a and the plane of b, k and l. Its sine st is the triple product of the
// unit vectors over the sine of the angle k-b-l; st = 0.5 ends as pi/2 - pi/3 = pi/6.
void opla(double& v, int i, int a, int b, int k, int l, const double* c, double* bm, int ld) {
    const V3 rj = at(c, b);
    const V3 d1 = at(c, a) - rj, d2 = at(c, k) - rj, d3 = at(c, l) - rj;
    const double r1 = norm(d1), r2 = norm(d2), r3 = norm(d3);
    const V3 e1 = (1.0 / r1) * d1, e2 = (1.0 / r2) * d2, e3 = (1.0 / r3) * d3;
    const double cphi = dot(e2, e3);
    auto report = [&] {
        if (master())
            fwrite(6, "(/,' EJI =',3F16.12,/,' EJK =',3F16.12,/,' EJL =',3F16.12)", e1.x, e1.y, e1.z, e2.x, e2.y,
                   e2.z, e3.x, e3.y, e3.z);
    };
    if (std::fabs(cphi) >= 1.0) {
        report();
        if (master())
            fwrite(6,
                   "(' I,J,K,L = ',4I4,5X,'DOTI =',F16.12,/,' ROUNDOFF ','ERROR IN OPLA - PROGRAM ABORT IF EXETYP NOT "
                   "CHECK')",
                   a, b, k, l, cphi);
        // A CHECK run goes on with v = 0 and no entries written, so the row keeps the zeros
        // bmat_rows put there and the remaining coordinates are still examined.
        if (!(RUNOPT.exetyp == "CHECK")) abrt();
        v = 0;
        return;
    }
    const double sphi = std::sqrt(1 - cphi * cphi);
    const V3 x23 = cross(e2, e3);
    const double det = dot(e1, x23);
    const double st = det / sphi;
    if (std::fabs(st) >= 1.0) {
        report();
        if (master())
            fwrite(6,
                   "(' I,J,K,L = ',4I4,5X,'DET =',F16.12,5X,'SINI =',F16.12,5X,'SINT =',F16.12,/,' ROUNDOFF ','ERROR "
                   "IN OPLA - PROGRAM ABORT IF EXETYP NOT CHECK')",
                   a, b, k, l, det, sphi, st);
        if (!(RUNOPT.exetyp == "CHECK")) abrt();
        v = 0;
        return;
    }
    const double ct = std::sqrt(1 - st * st), tt = st / ct;
    const double s2 = sphi * sphi;
    const V3 ri = (1.0 / r1) * ((1.0 / (ct * sphi)) * x23 - tt * e1);
    const V3 rk = (1.0 / r2) * ((1.0 / (ct * sphi)) * cross(e3, e1) - (tt / s2) * (e2 - cphi * e3));
    const V3 rl = (1.0 / r3) * ((1.0 / (ct * sphi)) * cross(e1, e2) - (tt / s2) * (e3 - cphi * e2));
    put(bm, ld, i, a, ri);
    put(bm, ld, i, k, rk);
    put(bm, ld, i, l, rl);
    put(bm, ld, i, b, -1.0 * (ri + rk + rl));
    v = snap(std::acos(-1.0) / 2 - std::acos(st), 1.0e-7);
}

// A straight angle has no bending plane of its own, so the point apt supplies one. Two rows are
// filled, i for bending in the plane of apt and i + 1 at right angles to it, and the caller must
// leave room for both.
void libe(double& v, int i, int a, int b, int k, const double* apt, const double* c, double* bm, int ld) {
    const V3 rj = at(c, b), rk = at(c, k);
    const V3 pa{apt[0], apt[1], apt[2]};
    const V3 jk = rk - rj;
    const V3 w = (pa - rj) - (dot(pa - rj, jk) / dot(jk, jk)) * jk;
    if (dot(w, w) < 1.0e-4) {
        if (master()) {
            lwrite(6, "THE POINT A IS COLINEAR WITH I,J,K");
            fwrite(6, "(1X,'A=',3F15.8)", pa.x, pa.y, pa.z);
        }
        abrt();
    }
    const V3 di = at(c, a) - rj;
    const double ri = norm(di), rkl = norm(jk);
    const V3 ei = (1.0 / ri) * di, ek = (1.0 / rkl) * jk, ea = (1.0 / norm(w)) * w;
    double co = dot(ek, ei);
    // t tests that the three atoms are in line, p that the bending direction is perpendicular to
    // the bond b-a. A cosine of -0.99995 gives t = -0.00005 and passes; -0.9998 gives -0.0002 and
    // aborts.
    const double t = std::fabs(co) - 1, p = dot(ea, ei);
    if (std::fabs(t) > 1.0e-4 || std::fabs(p) > 5.0e-4) {
        if (master()) fwrite(6, "(1X,'*** ROUNDOFF ERROR IN LIBE - TEST,DOTP=',2E20.10)", t, p);
        abrt();
    }
    co = std::clamp(co, -1.0, 1.0);
    v = snap(std::acos(co), 1.0e-4);
    const V3 r1i = (-1.0 / ri) * ea, r1k = (-1.0 / rkl) * ea;
    put(bm, ld, i, a, r1i);
    put(bm, ld, i, k, r1k);
    put(bm, ld, i, b, -1.0 * (r1i + r1k));
    const V3 q = cross(ek, ea);
    const V3 r2i = (-1.0 / ri) * q, r2k = (-1.0 / rkl) * q;
    put(bm, ld, i + 1, a, r2i);
    put(bm, ld, i + 1, k, r2k);
    put(bm, ld, i + 1, b, -1.0 * (r2i + r2k));
}

void bdiha5(double& v, int i, const int* at5, const double* c, double* bm, int ld, int coord) {
    const V3 r3 = at(c, at5[2]);
    const V3 v1 = at(c, at5[0]) - r3, v2 = at(c, at5[1]) - r3, v3 = at(c, at5[3]) - r3, v4 = at(c, at5[4]) - r3;
    const V3 p1 = cross(v1, v2), p2 = cross(v3, v4);
    const double n1 = norm(p1), n2 = norm(p2);
    auto fail = [&](const char* msg) {
        if (master()) {
            lwrite(6, msg);
            fwrite(6,
                   "(1X,'0INTERNAL COORDINATE',I4,' (DIHEDRAL ANGLE BETWEEN TWO PLANES WITH ONE ATOM IN COMMON) USES "
                   "THESE ATOMS')",
                   coord);
            for (int m = 0; m < 5; ++m) {
                const V3 p = at(c, at5[m]);
                fwrite(6, "(1X,I10,3F20.6)", at5[m], p.x, p.y, p.z);
            }
            lwrite(6, "0THESE MESSAGES BROUGHT TO YOU BY ROUTINE BDIHA5 *****");
        }
        abrt();
    };
    if (n1 == 0) fail("0***** ERROR - FIRST THREE ATOMS ARE LINEAR *****");
    if (n2 == 0) fail("0***** ERROR -- LAST THREE ATOMS ARE LINEAR *****");
    const V3 k1 = (1.0 / n1) * p1;
    V3 k2 = (1.0 / n2) * p2;
    // d tells on which side of the second plane the first pair of atoms lies, t the reverse. An
    // atom lying in the other plane gives 0 and decides nothing, so its partner is used.
    double d = dot(v1, k2);
    if (d == 0) d = dot(v2, k2);
    double t = dot(v3, k1);
    if (t == 0) t = dot(v4, k1);
    // Orients the second normal so that d and t do not share a sign, whatever order the atoms were
    // listed in. With d = 0.3 and t = 0.5 the product is positive, k2 is reversed, d becomes -0.3
    // and tau comes out positive.
    if (d * t >= 0) {
        k2 = -1.0 * k2;
        d = -d;
    }
    const double co = dot(k1, k2);
    if (std::fabs(co) > 1) fail("0***** ERROR - COSIN OF DIHEDRAL ANGLE IS GREATER THAN 1");
    if (std::fabs(co) == 1) fail("0***** ERROR - ALL FIVE ATOMS LIE IN THE SAME PLANE ****");
    const double tau = d > 0 ? -std::acos(co) : std::acos(co);
    // q is a unit vector along the line where the planes meet, since the cross product has length
    // |sin(tau)|. The stop for |co| = 1 above keeps the divisor from being zero.
    const V3 q = (1.0 / std::sin(tau)) * cross(k1, k2);
    const V3 ra1 = (dot(q, v2) / n1) * k1, ra2 = (-dot(q, v1) / n1) * k1;
    const V3 ra4 = (dot(q, v4) / n2) * k2, ra5 = (-dot(q, v3) / n2) * k2;
    put(bm, ld, i, at5[0], ra1);
    put(bm, ld, i, at5[1], ra2);
    put(bm, ld, i, at5[3], ra4);
    put(bm, ld, i, at5[4], ra5);
    put(bm, ld, i, at5[2], -1.0 * (ra1 + ra2 + ra4 + ra5));
    v = tau;
}

// Torsion about j-k whose ends are the midpoints of i1, i2 and of l1, l2. In the row an end atom
// gets half of the derivative tors would give it, hence the factors of 2 in the divisors; with i1
// = i2 and l1 = l2 the row is that of tors.
void gtors(double& v, int i, const int* a6, const double* c, double* bm, int ld) {
    const int i1 = a6[0], i2 = a6[1], j = a6[2], k = a6[3], l1 = a6[4], l2 = a6[5];
    const V3 rj = at(c, j), rk = at(c, k);
    const V3 mi = 0.5 * (at(c, i1) + at(c, i2)), ml = 0.5 * (at(c, l1) + at(c, l2));
    auto unit = [](V3 x, double& r) {
        r = norm(x);
        return (1.0 / r) * x;
    };
    double rg1, rjk, rg3, r1, r2, r3, r4;
    const V3 g1 = unit(rj - mi, rg1), e = unit(rk - rj, rjk), g3 = unit(ml - rk, rg3);
    const V3 e1 = unit(rj - at(c, i1), r1), e2 = unit(rj - at(c, i2), r2);
    const V3 h1 = unit(at(c, l1) - rk, r3), h2 = unit(at(c, l2) - rk, r4);
    const double cj = -dot(g1, e), ck = -dot(e, g3);
    const double c1 = -dot(e1, e), c2 = -dot(e2, e), c3 = -dot(e, h1), c4 = -dot(e, h2);
    if (std::fabs(cj) >= 1 || std::fabs(ck) >= 1 || std::fabs(c1) > 1 || std::fabs(c2) > 1 || std::fabs(c3) > 1 ||
        std::fabs(c4) > 1)
        stop(" ROUNDOFF ERROR IN GTORS - STOP");
    const V3 q1 = cross(e1, e), q2 = cross(e2, e), q3 = cross(e, h1), q4 = cross(e, h2);
    const double s1 = 1 - c1 * c1, s2 = 1 - c2 * c2, s3 = 1 - c3 * c3, s4 = 1 - c4 * c4;
    // Clear the row first: the atoms may repeat.
    for (int m : {i1, i2, j, k, l1, l2}) put(bm, ld, i, m, V3{});
    const V3 bi1 = (-1.0 / (2 * r1 * s1)) * q1, bi2 = (-1.0 / (2 * r2 * s2)) * q2;
    const V3 bl1 = (1.0 / (2 * r3 * s3)) * q3, bl2 = (1.0 / (2 * r4 * s4)) * q4;
    // When both ends are the same atom, a second put would replace the first half, so the two
    // equal halves go in as one doubled entry.
    if (i2 == i1) {
        put(bm, ld, i, i1, 2.0 * bi2);
    } else {
        put(bm, ld, i, i1, bi1);
        put(bm, ld, i, i2, bi2);
    }
    if (l2 == l1) {
        put(bm, ld, i, l1, 2.0 * bl2);
    } else {
        put(bm, ld, i, l1, bl1);
        put(bm, ld, i, l2, bl2);
    }
    // This is the entry tors gives its second atom, in two parts: the terms over the central bond
    // length here, then minus the end atoms' entries. i2 is skipped when it equals i1, whose entry
    // is already doubled.
    V3 bj = (-1.0 / (2 * rjk)) * ((c1 / s1) * q1 + (c2 / s2) * q2 + (c3 / s3) * q3 + (c4 / s4) * q4);
    bj = bj - get(bm, ld, i, i1);
    if (i2 != i1) bj = bj - get(bm, ld, i, i2);
    put(bm, ld, i, j, bj);
    V3 sum{};
    std::vector<int> distinct;
    for (int m : {i1, i2, j, l1, l2})
        if (std::find(distinct.begin(), distinct.end(), m) == distinct.end()) distinct.push_back(m);
    for (int m : distinct) sum = sum + get(bm, ld, i, m);
    put(bm, ld, i, k, -1.0 * sum);
    const double sj = std::sqrt(1 - cj * cj), sk = std::sqrt(1 - ck * ck);
    double x = dot(cross(g1, e), cross(e, g3)) / (sj * sk);
    if (std::fabs(x) > 1.0001) stop(" ROUNDOFF ERROR IN GTORS - STOP");
    if (std::fabs(x) > 1) x = x > 0 ? 1 : -1;
    // Signed as a torsion: the row is a torsion's derivative, and an unsigned value would send
    // every step of a negative ghost torsion the wrong way.
    double phi = snap(std::acos(x), 1.0e-7);
    if (dot(cross(e, g3), rj - mi) < -1.0e-7) phi = -phi;
    v = phi;
}

// izmat holds variable-length entries, a type followed by atom numbers. i counts rows and pos
// counts integers: a linear bend met at i = 4 fills rows 4 and 5, and the walk goes on at i = 6.
// nzvar therefore has to count a linear bend twice.
void bmat_rows(const int32_t* izmat, int32_t nzvar, const double* c, double* bm, double* q) {
    const int nat = INFOA.nat;
    std::fill(bm, bm + int64_t(nzvar) * 3 * nat, 0.0);
    int pos = 0, nlin = 0;
    for (int i = 0; i < nzvar;) {
        const int32_t* e = izmat + pos;
        const int type = e[0];
        switch (type) {
            case 2: bend(q[i], i, e[1], e[2], e[3], c, bm, nzvar); break;
            case 3: tors(q[i], i, e[1], e[2], e[3], e[4], c, bm, nzvar); break;
            case 4: opla(q[i], i, e[1], e[2], e[3], e[4], c, bm, nzvar); break;
            case 5: {
                ++nlin;
                // The reference points are read at the first linear bend of a call, so a list
                // without one needs no $LIBE group. They are used in list order, and APTS has room
                // for 45 / 3 = 15.
                if (nlin == 1) {
                    static const Word8 names[1] = {"APTS"};
                    static const int32_t types[1] = {453};
                    APTS.fill(0);
                    void* const vars[1] = {APTS.data()};
                    if (nameio(IOFILE.ir, Word8("LIBE"), 1, names, types, vars) == 1) {
                        if (master()) lwrite(6, "NO $LIBE INPUT DATA FOUND...THIS IS REQUIRED");
                        abrt();
                    }
                }
                if (nlin > 15) {
                    if (master()) fwrite(6, "(1X,'ONLY',I4,' LINEAR BENDS MAY BE USED --- ERROR')", 15);
                    abrt();
                }
                libe(q[i], i, e[1], e[2], e[3], &APTS[3 * (nlin - 1)], c, bm, nzvar);
                q[i + 1] = q[i];
                break;
            }
            case 6: bdiha5(q[i], i, e + 1, c, bm, nzvar, i + 1); break;
            case 7: gtors(q[i], i, e + 1, c, bm, nzvar); break;
            default: bstr(q[i], i, e[1], e[2], c, bm, nzvar); break;
        }
        i += type == 5 ? 2 : 1;
        // Types outside 1 to 7 were handled as stretches above, so they advance by a type and two
        // atoms. The test also guards the table index.
        pos += (type >= 1 && type <= 7) ? kIstp[type] : 3;
    }
}

namespace {

// G, its (generalised) inverse and record 50.
void ginvr(const double* bw, int nw, int ncoord) {
    const bool print = master() && (RUNOPT.exetyp == "GINVR" || OUTPUT.nprint == 1);
    const int nat = ncoord / 3;
    std::vector<double> w(ncoord, 1.0);
    for (int a = 1; a <= nat; ++a) {
        const double m = MASSES.zmass[a];
        // The weight is the inverse mass; a zero mass gets 1, which avoids the division and keeps
        // the atom in G.
        for (int k = 0; k < 3; ++k) w[3 * (a - 1) + k] = m != 0 ? 1.0 / m : 1.0;
    }
    std::vector<double> g(size_t(nw) * nw, 0.0);
    for (int i = 0; i < nw; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int c = 0; c < ncoord; ++c) s += w[c] * bw[i + int64_t(nw) * c] * bw[j + int64_t(nw) * c];
            g[i + size_t(nw) * j] = g[j + size_t(nw) * i] = s;
        }
    if (print) {
        lwrite(6, "GINVR: G MATRIX IS");
        prsq(g.data(), nw, nw, nw);
    }
    // With more coordinates than degrees of freedom G is singular and the LU branch would fail.
    // Here it is diagonalised and inverted within the space of its nonzero eigenvalues.
    if (VBDCMP.decomp != 0) {
        std::vector<double> packed(size_t(nw) * (nw + 1) / 2), e(nw), vec(size_t(nw) * nw), wrk(8 * size_t(nw));
        std::vector<int> iwrk(nw);
        for (int i = 0, k = 0; i < nw; ++i)
            for (int j = 0; j <= i; ++j) packed[k++] = g[i + size_t(nw) * j];
        int ierr = 0;
        gldiag(nw, nw, nw, packed.data(), wrk.data(), e.data(), vec.data(), ierr, iwrk.data());
        int z = 0;
        for (double x : e)
            if (std::fabs(x) < 1.0e-5) ++z;
        // Three atoms give ncoord = 9, and nrigid = 6 leaves 3 to be covered: nw = 4 passes with
        // one near-zero eigenvalue and stops with two.
        const int need = ncoord - VBDCMP.nrigid;
        if (nw - z < need) {
            if (master())
                fwrite(6,
                       "(' **** ERROR IN GINVR *** ',/,' THERE ARE ONLY ',I3,' INDEPENDENT INTERNAL COORDINATES.',/,' "
                       "YOU MUST PROVIDE ',I3)",
                       nw - z, need);
            abrt();
        }
        std::fill(g.begin(), g.end(), 0.0);
        for (int k = 0; k < nw; ++k) {
            if (std::fabs(e[k]) < 1.0e-5) continue;
            for (int i = 0; i < nw; ++i)
                for (int j = 0; j < nw; ++j) g[i + size_t(nw) * j] += vec[i + size_t(nw) * k] * vec[j + size_t(nw) * k] / e[k];
        }
    } else {
        std::vector<int> ipvt(nw);
        int info = 0;
        // The factors overwrite g, and dgedi turns them into the inverse in the same array. Job 11
        // asks for both determinant and inverse; det[1] is the determinant's power of ten.
        dgefa(g.data(), nw, nw, ipvt.data(), info);
        if (info != 0) {
            if (master()) {
                lwrite(6, "YOUR B-MATRIX IS SINGULAR, BOMBING...");
                lwrite(6, "YOU SHOULD CHECK YOUR Z-MATRIX INPUT CAREFULLY.");
            }
            abrt();
        }
        double det[2] = {0, 0};
        std::vector<double> work(nw);
        dgedi(g.data(), nw, nw, ipvt.data(), det, work.data(), 11);
        const int ex = int(std::lround(det[1]));
        // The exponent per coordinate, so that small and large matrices are judged alike. For nw =
        // 10 an exponent of -5 gives -0.5 and no warning, -15 gives -1.5 and a warning, -50 gives
        // -5 and the last branch.
        const double x = double(ex) / nw;
        auto det_line = [&] {
            if (master()) fwrite(6, "(/,1X,'THE DETERMINANT OF THE G MATRIX IS 10**(',I6,')')", ex);
        };
        if (FIRST_DETERMINANT) {
            FIRST_DETERMINANT = false;
            det_line();
        }
        if (x >= -1 || x == -4) {
        } else if (x > -4) {
            det_line();
            if (master())
                fwrite(6,
                       "(1X,'* * * WARNING * * *',/,1X,'YOUR B MATRIX HAS A SMALL DETERMINANT.',/,1X,'THIS SUGGESTS YOU "
                       "MAY HAVE BADLY CHOSEN COORDINATES.')");
        } else {
            det_line();
            if (master())
                fwrite(6,
                       "(1X,'SIZE OF DETERMINANT SUGGESTS A SINGULAR G MATRIX.',/,1X,'BOMBING.  CHECK YOUR "
                       "COORDINATES')");
            // A VSCF run goes on without the inverse: this return comes before record 50 is
            // written.
            if (RUNOPT.runtyp == "VSCF") return;
            abrt();
        }
    }
    if (print) {
        lwrite(6, "GINVR: G INVERSE MATRIX IS");
        prsq(g.data(), nw, nw, nw);
    }
    // B^-1 = W B^T G^-1, so B times it is G G^-1: the unit matrix, or a projector when eigenvalues
    // were dropped. Its shape is the transpose of that of B.
    std::vector<double> binv(size_t(ncoord) * nw, 0.0);
    for (int j = 0; j < nw; ++j)
        for (int c = 0; c < ncoord; ++c) {
            double s = 0;
            for (int i = 0; i < nw; ++i) s += bw[i + int64_t(nw) * c] * g[i + size_t(nw) * j];
            binv[c + size_t(ncoord) * j] = w[c] * s;
        }
    dawrit(IOFILE.idaf, IOFILE.dir(), binv.data(), int64_t(ncoord) * nw, 50, 0);
    if (print) {
        lwrite(6, "GINVR: B INVERSE MATRIX IS");
        prsq(binv.data(), ncoord, nw, ncoord);
    }
}

}  // namespace

// Works in two sets: the nz coordinates as listed, and nw combinations of them given by the first
// nw columns of u, with nw at most nz. Records 39 and 41 take q and B of the first set, 47 and 49
// those of the second.
void bandbi() {
    const int nat = INFOA.nat, ncoord = 3 * nat;
    const int nz = ZMAT.nzvar, nw = ZMAT.nvar;
    if (nz <= 0) return;
    const bool print = master() && (OUTPUT.nprint == 1 || RUNOPT.exetyp == "BINV");
    std::vector<int32_t> iz = read_ints(ZMAT.nzmat, 40);
    std::vector<double> u(size_t(nz) * nz);
    daread(IOFILE.idaf, IOFILE.dir(), u.data(), int64_t(nz) * nz, 46, 0);
    std::vector<double> c(ncoord);
    for (int a = 1; a <= nat; ++a)
        for (int k = 0; k < 3; ++k) c[3 * (a - 1) + k] = INFOA.c[a][k];
    std::vector<double> b(size_t(nz) * ncoord), q(nz);
    bmat_rows(iz.data(), nz, c.data(), b.data(), q.data());
    dawrit(IOFILE.idaf, IOFILE.dir(), q.data(), nz, 39, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), b.data(), int64_t(nz) * ncoord, 41, 0);
    if (print) {
        pzandg(nullptr, 0);
        fwrite(6, "(/,10H B MATRIX ,/)");
        prsq(b.data(), nz, ncoord, nz);
    }
    // b is transformed in place. A new entry needs the whole old column, so results wait in col
    // until the column is done. Record 41 has to be written before this, while b still holds the
    // untransformed matrix.
    std::vector<double> col(nz);
    for (int cc = 0; cc < ncoord; ++cc) {
        for (int j = 0; j < nw; ++j) {
            double s = 0;
            for (int i = 0; i < nz; ++i) s += u[i + size_t(nz) * j] * b[i + size_t(nz) * cc];
            col[j] = s;
        }
        for (int j = 0; j < nw; ++j) b[j + size_t(nz) * cc] = col[j];
    }
    // The columns still start nz apart; from here on b is used with nw rows, as record 49 and
    // ginvr need.
    sqzmat(b.data(), ncoord, nw, nz);
    if (print) {
        fwrite(6, "(/,' SYMMETRIZED -B- MATRIX -----')");
        prsq(b.data(), nw, ncoord, nw);
    }
    std::vector<double> qw(nw);
    for (int j = 0; j < nw; ++j) {
        double s = 0;
        for (int i = 0; i < nz; ++i) s += u[i + size_t(nz) * j] * q[i];
        qw[j] = s;
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), qw.data(), nw, 47, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), b.data(), int64_t(nw) * ncoord, 49, 0);
    ginvr(b.data(), nw, ncoord);
}

}  // namespace korvid

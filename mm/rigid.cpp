// Reduced coordinates of the MM model: rigid bodies (atom groups moved by a centre and three
// Euler angles) and torsions (rotatable dihedrals of the Z-matrix), with the energy gradient
// and a finite-difference Hessian in each; and the Z-matrix to Cartesian conversion.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "mm/fileio.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

namespace {

// Lets the model move in few coordinates, either six per atom group or one angle per rotatable
// bond, by converting between these and the Cartesian positions. For groups, orient() fixes the
// centres, angles and body-frame positions, after which rigidxyz() rebuilds the atoms whenever
// RIGID.rbc changes. For torsions, initrot() picks the Z-matrix lines that may turn and makexyz()
// rebuilds the atoms from the Z-matrix. gradrgd() and gradrot() project the Cartesian gradient on
// these coordinates, and both Hessians difference those projections through one shared routine.
// The state lives in global tables, so the coordinates and the Cartesian structure must agree
// before a gradient is taken.
constexpr double PI = 3.141592653589793;

// Scans all atoms and returns them in rising order, a property the axis signs in xyzrigid() depend
// on. A group without atoms gives an empty list.
std::vector<int> group_atoms(int g) {
    std::vector<int> a;
    for (int i = 1; i <= ATOMST.n; ++i)
        if (GROUP.grplist[size_t(i)] == g) a.push_back(i);
    return a;
}

// R = Rz(phi) Ry(theta) Rx(psi), row-major.
void rotation(double phi, double theta, double psi, double r[3][3]) {
    const double cp = std::cos(phi), sp = std::sin(phi), ct = std::cos(theta), st = std::sin(theta), cs = std::cos(psi),
                 ss = std::sin(psi);
    r[0][0] = cp * ct, r[0][1] = cp * st * ss - sp * cs, r[0][2] = cp * st * cs + sp * ss;
    r[1][0] = sp * ct, r[1][1] = sp * st * ss + cp * cs, r[1][2] = sp * st * cs - cp * ss;
    r[2][0] = -st, r[2][1] = ct * ss, r[2][2] = ct * cs;
}

// Rounding can push a cosine slightly past 1, for which acos and asin return NaN.
double clamp1(double v) { return std::clamp(v, -1.0, 1.0); }

}  // namespace

// Recovers the angles in two stages: inverse functions first give values that may sit in the wrong
// quadrant, then three matrix elements are recomputed to find which angle is off by half a turn.
void roteuler(const double a[3][3], double& phi, double& theta, double& psi) {
    constexpr double eps = 1.0e-8;
    // a is the transpose of R: a(i,j) = R(j,i); indices from 1 as written: a(1,3) = a[0][2].
    theta = std::asin(clamp1(-a[0][2]));
    const double c = std::cos(theta);
    // Away from the pole, phi and psi come from ratios in which cos(theta) cancels. When one
    // element of a ratio is close to zero, the other one alone is used through acos or asin.
    if (std::fabs(c) > eps) {
        if (std::fabs(a[0][0]) >= eps && std::fabs(a[0][1]) >= eps) phi = std::atan(a[0][1] / a[0][0]);
        else if (std::fabs(a[0][0]) >= eps) phi = std::acos(clamp1(a[0][0] / c));
        else phi = std::asin(clamp1(a[0][1] / c));
        if (std::fabs(a[2][2]) >= eps && std::fabs(a[1][2]) >= eps) psi = std::atan(a[1][2] / a[2][2]);
        else if (std::fabs(a[2][2]) >= eps) psi = std::acos(clamp1(a[2][2] / c));
        else psi = std::asin(clamp1(a[1][2] / c));
    } else {
        // With theta at a quarter turn, phi and psi turn about the same line and only their
        // combination is defined, so phi is set to zero.
        phi = 0;
        const double t = a[0][2];
        if (std::fabs(a[2][0]) >= eps && std::fabs(a[1][0]) >= eps) psi = std::atan(a[1][0] / a[2][0]);
        else if (std::fabs(a[2][0]) >= eps) psi = std::acos(clamp1(-a[2][0] / t));
        else psi = std::asin(clamp1(-a[1][0] / t));
    }
    const double st = -a[0][2], ct = std::cos(theta);
    // Each test involves two of the angles, so a half-turn error in one angle fails exactly the
    // two tests that contain it.
    const bool w1 = std::fabs(a[0][0] - ct * std::cos(phi)) > eps;
    const bool w2 = std::fabs(a[1][1] - (std::sin(phi) * st * std::sin(psi) + std::cos(phi) * std::cos(psi))) > eps;
    const bool w3 = std::fabs(a[2][2] - ct * std::cos(psi)) > eps;
    // For phi = 120 degrees with theta = psi = 0, atan gives -60. The first two tests then fail,
    // 0.5 against -0.5, and adding half a turn restores 120.
    if (w1 && w2) phi = phi >= 0 ? phi - PI : phi + PI;
    // When phi and psi are both off, their errors cancel in the second test and only the first and
    // third fail. Replacing theta by half a turn minus theta then gives an equal rotation.
    if (w1 && w3) theta = theta >= 0 ? -theta + PI : -theta - PI;
    if (w2 && w3) psi = psi < 0 ? psi + PI : psi - PI;
}

// Derives the six coordinates of each group from the current atoms: the centre of mass, and the
// Euler angles of the principal axes of inertia.
void xyzrigid() {
    for (int g = 1; g <= GROUP.ngrp; ++g) {
        const auto atoms = group_atoms(g);
        double total = 0, xc = 0, yc = 0, zc = 0;
        for (int i : atoms) {
            const double m = ATMTYP.mass[size_t(i)];
            total += m, xc += m * ATOMST.x[size_t(i)], yc += m * ATOMST.y[size_t(i)], zc += m * ATOMST.z[size_t(i)];
        }
        // A group that is empty or has no mass gets the origin as its centre, which avoids a
        // division by zero.
        if (total != 0) xc /= total, yc /= total, zc /= total;
        else xc = yc = zc = 0;
        double xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
        for (int i : atoms) {
            const double m = ATMTYP.mass[size_t(i)];
            const double dx = ATOMST.x[size_t(i)] - xc, dy = ATOMST.y[size_t(i)] - yc, dz = ATOMST.z[size_t(i)] - zc;
            xx += m * dx * dx, yy += m * dy * dy, zz += m * dz * dz, xy += m * dx * dy, xz += m * dx * dz,
                yz += m * dy * dz;
        }
        // The inertia tensor about the centre of mass; its eigenvectors are the principal axes.
        std::vector<double> t = {yy + zz, -xy, -xz, -xy, xx + zz, -yz, -xz, -yz, xx + yy}, moment, vec;
        fdl_jacobi(3, t, moment, vec);
        auto axis = [&](int k, int c) -> double& { return vec[size_t(c + 3 * k)]; };
        // An eigenvector's sign is arbitrary. The first atom with a non-zero projection is made to
        // lie on the positive side, so the angles do not depend on the sign the solver returned.
        // The third axis is left to the handedness test below.
        for (int k = 0; k < 2; ++k)
            for (int i : atoms) {
                const double p = (ATOMST.x[size_t(i)] - xc) * axis(k, 0) + (ATOMST.y[size_t(i)] - yc) * axis(k, 1) +
                                 (ATOMST.z[size_t(i)] - zc) * axis(k, 2);
                if (p == 0) continue;
                if (p < 0)
                    for (int c = 0; c < 3; ++c) axis(k, c) = -axis(k, c);
                break;
            }
        const double triple = axis(0, 0) * (axis(1, 1) * axis(2, 2) - axis(1, 2) * axis(2, 1)) -
                              axis(0, 1) * (axis(1, 0) * axis(2, 2) - axis(1, 2) * axis(2, 0)) +
                              axis(0, 2) * (axis(1, 0) * axis(2, 1) - axis(1, 1) * axis(2, 0));
        // A left-handed set would be a reflection, which no Euler angles can describe, so the
        // third axis is reversed.
        if (triple < 0)
            for (int c = 0; c < 3; ++c) axis(2, c) = -axis(2, c);
        // Storing the axes as rows gives the transpose of the body-to-space rotation, the form
        // roteuler() expects.
        double a[3][3];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) a[k][c] = axis(k, c);  // row k: axis k
        double phi, theta, psi;
        roteuler(a, phi, theta, psi);
        RIGID.rbc[size_t(g)] = {xc, yc, zc, phi, theta, psi};
    }
}

// Must run before rigidxyz(), which rebuilds the atoms from the body-frame positions stored here.
// The plain copy made first remains in place for atoms that belong to none of the groups.
void orient() {
    for (int i = 1; i <= ATOMST.n; ++i)
        RIGID.xrb[size_t(i)] = ATOMST.x[size_t(i)], RIGID.yrb[size_t(i)] = ATOMST.y[size_t(i)],
        RIGID.zrb[size_t(i)] = ATOMST.z[size_t(i)];
    xyzrigid();
    for (int g = 1; g <= GROUP.ngrp; ++g) {
        const auto& c = RIGID.rbc[size_t(g)];
        double r[3][3];
        rotation(c[3], c[4], c[5], r);
        for (int i : group_atoms(g)) {
            const double d[3] = {ATOMST.x[size_t(i)] - c[0], ATOMST.y[size_t(i)] - c[1], ATOMST.z[size_t(i)] - c[2]};
            // Multiplies by the transpose of R, the inverse of a rotation, and so undoes what
            // rigidxyz() applies.
            RIGID.xrb[size_t(i)] = r[0][0] * d[0] + r[1][0] * d[1] + r[2][0] * d[2];
            RIGID.yrb[size_t(i)] = r[0][1] * d[0] + r[1][1] * d[1] + r[2][1] * d[2];
            RIGID.zrb[size_t(i)] = r[0][2] * d[0] + r[1][2] * d[1] + r[2][2] * d[2];
        }
    }
}

// Computes x = R b + c for each group. Atoms outside the groups are not touched, and the shape of
// a group cannot change because its body-frame positions are only read.
void rigidxyz() {
    for (int g = 1; g <= GROUP.ngrp; ++g) {
        const auto& c = RIGID.rbc[size_t(g)];
        double r[3][3];
        rotation(c[3], c[4], c[5], r);
        for (int i : group_atoms(g)) {
            const double b[3] = {RIGID.xrb[size_t(i)], RIGID.yrb[size_t(i)], RIGID.zrb[size_t(i)]};
            ATOMST.x[size_t(i)] = r[0][0] * b[0] + r[0][1] * b[1] + r[0][2] * b[2] + c[0];
            ATOMST.y[size_t(i)] = r[1][0] * b[0] + r[1][1] * b[1] + r[1][2] * b[2] + c[1];
            ATOMST.z[size_t(i)] = r[2][0] * b[0] + r[2][1] * b[1] + r[2][2] * b[2] + c[2];
        }
    }
}

// The derivatives are stored six per group, centre first and then phi, theta, psi, in an array
// sized for MAXGRP groups. Lever arms are measured from RIGID.rbc, so that table must describe the
// current structure.
void gradrgd(double& energy, std::vector<double>& derivs) {
    derivs.assign(size_t(6 * MAXGRP), 0.0);
    std::vector<double> g;
    gradient(energy, g);
    for (int k = 1; k <= GROUP.ngrp; ++k) {
        const auto& c = RIGID.rbc[size_t(k)];
        double f[3] = {0, 0, 0}, tau[3] = {0, 0, 0};
        for (int i : group_atoms(k)) {
            const double gi[3] = {g[size_t(3 * i - 3)], g[size_t(3 * i - 2)], g[size_t(3 * i - 1)]};
            const double d[3] = {ATOMST.x[size_t(i)] - c[0], ATOMST.y[size_t(i)] - c[1], ATOMST.z[size_t(i)] - c[2]};
            for (int m = 0; m < 3; ++m) f[m] += gi[m];
            // Sums d x g over the group. An atom at d = (1, 0, 0) with gradient (0, 2, 0) adds 2
            // to the z component: turning by a small phi moves it along y, and the energy rises by
            // 2 phi.
            tau[0] += d[1] * gi[2] - d[2] * gi[1];
            tau[1] += d[2] * gi[0] - d[0] * gi[2];
            tau[2] += d[0] * gi[1] - d[1] * gi[0];
        }
        const double phi = c[3], theta = c[4];
        double* d = derivs.data() + 6 * (k - 1);
        d[0] = f[0], d[1] = f[1], d[2] = f[2];
        // An angle's derivative is the torque along the line it turns about. For phi this is the
        // space z axis, for theta the y axis already turned by phi, and for psi the body x axis
        // turned by both.
        d[3] = tau[2];
        d[4] = -std::sin(phi) * tau[0] + std::cos(phi) * tau[1];
        d[5] = std::cos(phi) * std::cos(theta) * tau[0] + std::sin(phi) * std::cos(theta) * tau[1] -
               std::sin(theta) * tau[2];
    }
}

namespace {

// The finite-difference Hessian shared by the rigid-body and the torsional coordinates: get and
// set the coordinate k, rebuild the structure, and the gradient in the coordinates.
template <class Get, class Set, class Rebuild, class Grad>
void fd_hessian(const std::string& mode, int nvar, int ld, double step, double inverse, std::vector<double>& h,
                Get get, Set set, Rebuild rebuild, Grad grad) {
    std::vector<double> g0, g;
    double e;
    // The reference gradient is taken without a rebuild, so the Cartesian structure must already
    // match the coordinates on entry.
    grad(e, g0);
    // The first four characters decide, in lower case. With another mode h is left as it came,
    // though the gradient and the final rebuild still run.
    const std::string m = mode.substr(0, std::min<size_t>(4, mode.size()));
    if (m == "full") {
        h.assign(size_t(ld) * size_t(std::max(nvar, 1)), 0.0);
        for (int k = 0; k < nvar; ++k) {
            const double keep = get(k);
            set(k, keep + step);
            rebuild();
            grad(e, g);
            // Column k holds the response to coordinate k, with columns ld apart. The factor
            // inverse is passed separately from the step because the two may be in different
            // units, as they are in hessrot().
            for (int j = 0; j < nvar; ++j) h[size_t(j) + size_t(k) * size_t(ld)] = (g[size_t(j)] - g0[size_t(j)]) * inverse;
            // Forward differences are not exactly symmetric. By now the earlier columns hold their
            // entry for row k, so each pair can be averaged once.
            for (int j = 0; j < k; ++j) {
                const double mean =
                    0.5 * (h[size_t(j) + size_t(k) * size_t(ld)] + h[size_t(k) + size_t(j) * size_t(ld)]);
                h[size_t(j) + size_t(k) * size_t(ld)] = h[size_t(k) + size_t(j) * size_t(ld)] = mean;
            }
            set(k, keep);
        }
    } else if (m == "diag") {
        h.assign(size_t(nvar), 0.0);
        std::vector<double> keep(static_cast<size_t>(nvar));
        // All coordinates are displaced together, so a single extra gradient serves every entry.
        // Each entry therefore includes the coupling to the other coordinates: a Hessian with rows
        // (2, 1) and (1, 3) yields 3 and 4.
        for (int k = 0; k < nvar; ++k) keep[size_t(k)] = get(k), set(k, keep[size_t(k)] + step);
        rebuild();
        grad(e, g);
        for (int k = 0; k < nvar; ++k) h[size_t(k)] = (g[size_t(k)] - g0[size_t(k)]) * inverse;
        for (int k = 0; k < nvar; ++k) set(k, keep[size_t(k)]);
    }
    // Setting a coordinate back does not move the atoms; this last rebuild returns the structure
    // to the starting point.
    rebuild();
}

}  // namespace

// Coordinate k belongs to group k / 6 + 1 and component k % 6, so k = 7 is the y centre of group
// 2. Columns are 6 * MAXGRP apart whatever the number of groups. The body-frame positions from
// orient() have to be in place, since rigidxyz() does the rebuilding.
void hessrgd(const std::string& mode, std::vector<double>& h) {
    const int nvar = 6 * GROUP.ngrp;
    fd_hessian(
        mode, nvar, 6 * MAXGRP, 0.0001, 10000.0, h,
        [](int k) { return RIGID.rbc[size_t(k / 6 + 1)][size_t(k % 6)]; },
        [](int k, double v) { RIGID.rbc[size_t(k / 6 + 1)][size_t(k % 6)] = v; }, rigidxyz,
        [](double& e, std::vector<double>& g) { gradrgd(e, g); });
}

// ---------------------------------------------------------------------------------------------
// Torsions

bool rotcheck(int a, int b) {
    // A bond may turn if the atoms on at least one side of it are all active. The call overwrites
    // the shared rotation list, so a list a caller still needs must be made again.
    rotlist(a, b);
    std::vector<bool> listed(size_t(ATOMST.n + 1), false);
    bool all = true;
    for (int j : ROTATET.rot) {
        listed[size_t(j)] = true;
        all = all && USAGE.use[size_t(j)];
    }
    if (all) return true;
    // The other side is everything not listed, which includes both bond atoms because rotlist()
    // never lists them.
    for (int i = 1; i <= ATOMST.n; ++i)
        if (!listed[size_t(i)] && !USAGE.use[size_t(i)]) return false;
    return true;
}

// Chooses the torsions from a command argument or a prompt, then fills the OMEGA tables that
// gradrot() and hessrot() work from. The Z-matrix and neighbour lists must exist, and the ring
// lists are used as they stand.
void initrot() {
    const int iw = IOUNIT.iout, n = ATOMST.n;
    const bool master = mm_master();
    int method = 0;
    {
        std::string arg;
        bool exist = false;
        nextarg(arg, exist);
        int32_t v = 0;
        const std::string t = mmio::trimmed(arg);
        if (exist && !t.empty() && mmio::as_integer(t.substr(t.find_first_not_of(' ')), v)) {
            method = v;
        } else {
            fwrite(iw, "(/,' Selection of Torsional Angles for Rotation :',/,/,'    0  - Automatic Selection of "
                       "Torsional Angles',/,'    1  - Manual Selection of Angles to Rotate',/,'    2  - Manual "
                       "Selection of Angles to Freeze',/,/,' Enter the Method of Choice [0] :  ',$)");
            std::string line;
            int32_t r = 0;
            if (mmio::next_line(IOUNIT.input, line)) {
                const std::string f = mmio::trimmed(line.substr(0, 10));
                const size_t b = f.find_first_not_of(' ');
                if (b != std::string::npos) mmio::as_integer(f.substr(b), r);
            }
            method = r;
        }
    }
    // Other numbers, and input that gave no number, fall back to the automatic selection.
    if (method != 1 && method != 2) method = 0;
    auto candidate = [&](int i) {
        // A line qualifies when its second angle is a true dihedral (iz[4] is zero) and both axis
        // atoms have a further neighbour; otherwise nothing would turn about the bond.
        const auto& iz = ZCOORD.iz[size_t(i)];
        return iz[4] == 0 && iz[1] > 0 && iz[2] > 0 && COUPLE.n12[size_t(iz[1])] > 1 && COUPLE.n12[size_t(iz[2])] > 1;
    };
    auto same = [](int a, int b, int c, int d) { return (a == c && b == d) || (a == d && b == c); };
    std::vector<int> chosen;
    auto read_pair = [&](int& a, int& b) {
        std::string line;
        if (!mmio::next_line(IOUNIT.input, line)) return false;
        FreeList f(line);
        int32_t x, y;
        if (!f.integer(x) || !f.integer(y)) return false;
        a = x, b = y;
        // The pair 0 0 ends the entry, just as the end of input or an unreadable line does.
        return !(a == 0 && b == 0);
    };
    auto too_many = [&]() {
        if (master) fwrite(iw, "(/,' INITROT  --  Too many Torsions;',' Increase MAXROT')");
        fatal();
    };
    if (method == 1) {
        while (int(chosen.size()) < MAXROT) {
            fwrite(iw, "(/,' Enter Atoms in Rotatable Bond',I5,' :  ',$)", int(chosen.size()) + 1);
            int a = 0, b = 0;
            if (!read_pair(a, b)) break;
            int found = 0;
            // The search starts at atom 4, the first that can have three reference atoms before
            // it, and stops at the first matching line. The pair may be typed in either order.
            for (int i = 4; i <= n && found == 0; ++i)
                if (candidate(i) && same(ZCOORD.iz[size_t(i)][1], ZCOORD.iz[size_t(i)][2], a, b) &&
                    rotcheck(ZCOORD.iz[size_t(i)][1], ZCOORD.iz[size_t(i)][2]))
                    found = i;
            if (found) chosen.push_back(found);
            else fwrite(iw, "(/,' INITROT  --  Bond between Atoms',2I6,' is not Rotatable')", a, b);
        }
    } else {
        std::vector<std::array<int, 2>> frozen;
        if (method == 2) {
            while (int(frozen.size()) < MAXROT) {
                fwrite(iw, "(/,' Enter Atoms in Frozen Bond',I5,' :  ',$)", int(frozen.size()) + 1);
                int a = 0, b = 0;
                if (!read_pair(a, b)) break;
                frozen.push_back({a, b});
            }
        }
        for (int i = 4; i <= n; ++i) {
            if (!candidate(i)) continue;
            const int a = ZCOORD.iz[size_t(i)][1], b = ZCOORD.iz[size_t(i)][2];
            bool ring = false;
            auto scan = [&](const auto& rings) {
                // A bond counts as part of a ring when both its atoms occur in the same ring;
                // turning about it would tear the ring open.
                for (const auto& r : rings)
                    ring = ring || (std::count(r.begin(), r.end(), a) && std::count(r.begin(), r.end(), b));
            };
            scan(RING.r3), scan(RING.r4), scan(RING.r5), scan(RING.r6);
            if (ring) continue;
            bool is_frozen = false;
            for (const auto& f : frozen) is_frozen = is_frozen || same(a, b, f[0], f[1]);
            if (is_frozen || !rotcheck(a, b)) continue;
            // Two dihedral lines on the same bond would give two coordinates for one rotation, so
            // the automatic selection stops the run here.
            for (int c : chosen)
                if (same(a, b, ZCOORD.iz[size_t(c)][1], ZCOORD.iz[size_t(c)][2])) {
                    if (master)
                        fwrite(iw, "(/,' INITROT  --  Rotation about',2I6,' occurs more than once in Z-matrix')", a, b);
                    fatal();
                }
            if (int(chosen.size()) >= MAXROT) too_many();
            chosen.push_back(i);
        }
    }
    if (chosen.empty()) {
        if (master) fwrite(iw, "(/,' INITROT  --  No Torsions for Subsequent',' Computation')");
        fatal();
    }
    OMEGA.nomega = int(chosen.size());
    // The tables count from 1 while chosen counts from 0. The axis atom nearer to atom i comes
    // first, which makes rotlist() in gradrot() list the side that holds atom i.
    for (int k = 1; k <= OMEGA.nomega; ++k) {
        const int i = chosen[size_t(k - 1)];
        OMEGA.iomega[size_t(k)] = {ZCOORD.iz[size_t(i)][1], ZCOORD.iz[size_t(i)][2]};
        // The Z-matrix keeps degrees; dihed is in radians.
        OMEGA.dihed[size_t(k)] = ZCOORD.ztors[size_t(i)] * 0.017453292519943295;
        OMEGA.zline[size_t(k)] = i;
    }
    fwrite(iw, "(/,' Number of Torsions Used in Derivative',' Computation :',I6)", OMEGA.nomega);
}

// Gives the derivative of the energy per radian for each chosen torsion, split by energy component
// in DOMEGA and summed in derivs. The components come from DERIV, so gradient() has to run before
// the loop.
void gradrot(double& energy, std::vector<double>& derivs) {
    const int nrot = OMEGA.nomega;
    for (auto& c : DOMEGA.d)
        for (int k = 1; k <= nrot; ++k) c[size_t(k)] = 0;
    std::vector<double> g;
    gradient(energy, g);
    derivs.assign(size_t(std::max(nrot, 0)), 0.0);
    for (int k = 1; k <= nrot; ++k) {
        const int a = OMEGA.iomega[size_t(k)][0], b = OMEGA.iomega[size_t(k)][1];
        rotlist(a, b);
        // The axis runs from b to a, the atom whose side turns. It is scaled to unit length so
        // that the products below are displacements per radian.
        double u[3] = {ATOMST.x[size_t(a)] - ATOMST.x[size_t(b)], ATOMST.y[size_t(a)] - ATOMST.y[size_t(b)],
                       ATOMST.z[size_t(a)] - ATOMST.z[size_t(b)]};
        const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& v : u) v /= len;
        for (int j : ROTATET.rot) {
            const double r[3] = {ATOMST.x[size_t(j)] - ATOMST.x[size_t(a)], ATOMST.y[size_t(j)] - ATOMST.y[size_t(a)],
                                 ATOMST.z[size_t(j)] - ATOMST.z[size_t(a)]};
            // w = u x r is how far atom j moves per radian. With u along z and r = (2, 0, 0), w is
            // (0, 2, 0), and a gradient of (0, 3, 0) contributes 6.
            const double w[3] = {u[1] * r[2] - u[2] * r[1], u[2] * r[0] - u[0] * r[2], u[0] * r[1] - u[1] * r[0]};
            for (int c = 1; c <= NCOMP; ++c) {
                const auto& d = DERIV.d[c][size_t(j)];
                DOMEGA.d[size_t(c)][size_t(k)] += w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
            }
        }
        double s = 0;
        for (int c = 1; c <= NCOMP; ++c) s += DOMEGA.d[size_t(c)][size_t(k)];
        derivs[size_t(k - 1)] = s;
    }
}

// The Z-matrix angles are stepped in degrees, and 0.00573 degrees is 0.0001 radian. The factor
// 10000 thus divides by the step in radians, matching the per-radian gradient of gradrot().
void hessrot(const std::string& mode, std::vector<double>& h) {
    fd_hessian(
        mode, OMEGA.nomega, MAXROT, 0.005729577951308232, 10000.0, h,
        [](int k) { return ZCOORD.ztors[size_t(OMEGA.zline[size_t(k + 1)])]; },
        [](int k, double v) { ZCOORD.ztors[size_t(OMEGA.zline[size_t(k + 1)])] = v; }, makexyz,
        [](double& e, std::vector<double>& g) { gradrot(e, g); });
}

// ---------------------------------------------------------------------------------------------
// Z-matrix to Cartesian

void xyzatm(int i, int ia, double bond, int ib, double angle1, int ic, double angle2, int chiral) {
    constexpr double eps = 1.0e-8, rad = 0.017453292519943295;
    auto P = [](int k) { return std::array<double, 3>{ATOMST.x[size_t(k)], ATOMST.y[size_t(k)], ATOMST.z[size_t(k)]}; };
    auto store = [&](double x, double y, double z) {
        ATOMST.x[size_t(i)] = x, ATOMST.y[size_t(i)] = y, ATOMST.z[size_t(i)] = z;
    };
    const double a1 = angle1 * rad, a2 = angle2 * rad;
    // The first three atoms lack some references and are placed by convention: the first at the
    // origin, the second along z from its partner, the third by bond and angle alone.
    if (ia == 0) return store(0, 0, 0);
    const auto pa = P(ia);
    if (ib == 0) return store(pa[0], pa[1], pa[2] + bond);
    const auto pb = P(ib);
    if (ic == 0) {
        const double d[3] = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double e[3] = {d[0] / r, d[1] / r, d[2] / r};
        // The line from ib to ia is split into its tilt from z and its direction in the xy plane.
        // When it lies along z that direction is undefined, and the defaults send the new atom
        // towards x.
        const double cb = e[2], sb = std::sqrt(e[0] * e[0] + e[1] * e[1]);
        double cg = 1, sg = 0;
        if (sb != 0) cg = e[1] / sb, sg = e[0] / sb;
        // s is the offset across the line and t the distance along it from ib. With ib at the
        // origin, ia at (0, 0, 1), a bond of 1 and an angle of 90 degrees, both are 1 and the atom
        // lands at (1, 0, 1).
        const double s = bond * std::sin(a1), t = r - bond * std::cos(a1);
        return store(pb[0] + s * cg + t * sg * sb, pb[1] - s * sg + t * cg * sb, pb[2] + t * cb);
    }
    const auto pc = P(ic);
    auto unit = [](std::array<double, 3> v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
    };
    if (chiral == 0) {
        // Builds a frame at ia: e along the bond from ib, w normal to the plane of the three
        // references, and v in that plane pointing to the side of ic. A dihedral of 0 therefore
        // places the atom on the same side as ic, and 180 on the opposite side.
        const auto e = unit({pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]});
        const auto f = unit({pb[0] - pc[0], pb[1] - pc[1], pb[2] - pc[2]});
        const double cosine = e[0] * f[0] + e[1] * f[1] + e[2] * f[2];
        std::array<double, 3> w = {e[2] * f[1] - e[1] * f[2], e[0] * f[2] - e[2] * f[0], e[1] * f[0] - e[0] * f[1]};
        // The floor keeps the sine at 0.0001 or more, so collinear references cause no division by
        // zero; they are reported and the atom is still placed.
        const double sine = std::sqrt(std::max(1 - cosine * cosine, eps));
        if (std::fabs(cosine) >= 1) fwrite(IOUNIT.iout, "(/,' XYZATM  --  Undefined Dihedral',' Angle at Atom',I6)", i);
        for (double& v : w) v /= sine;
        const std::array<double, 3> v = {w[1] * e[2] - w[2] * e[1], w[2] * e[0] - w[0] * e[2], w[0] * e[1] - w[1] * e[0]};
        const double s1 = std::sin(a1), c1 = std::cos(a1), s2 = std::sin(a2), c2 = std::cos(a2);
        return store(pa[0] + bond * (v[0] * s1 * c2 + w[0] * s1 * s2 - e[0] * c1),
                     pa[1] + bond * (v[1] * s1 * c2 + w[1] * s1 * s2 - e[1] * c1),
                     pa[2] + bond * (v[2] * s1 * c2 + w[2] * s1 * s2 - e[2] * c1));
    }
    if (chiral == 1 || chiral == -1) {
        // Here angle2 is a second bond angle, between the new atom, ia and ic. The direction is
        // sought as p g + q h + s w, where p and q satisfy the two angles and s supplies the
        // length still missing from a unit vector.
        const auto g = unit({pa[0] - pc[0], pa[1] - pc[1], pa[2] - pc[2]});
        const auto h = unit({pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]});
        const std::array<double, 3> w = {g[1] * h[2] - g[2] * h[1], g[2] * h[0] - g[0] * h[2], g[0] * h[1] - g[1] * h[0]};
        const double cosine = g[0] * h[0] + g[1] * h[1] + g[2] * h[2];
        const double s2 = std::max(1 - cosine * cosine, eps);
        if (std::fabs(cosine) >= 1)
            fwrite(IOUNIT.iout, "(/,' XYZATM  --  Defining Atoms Colinear',' at Atom',I6)", i);
        double p = (-std::cos(a2) - cosine * std::cos(a1)) / s2;
        double q = (std::cos(a1) + cosine * std::cos(a2)) / s2;
        // This is the square of s. A positive value leaves two mirror-image solutions, and the
        // sign of chiral selects one. If all three bond directions are at right angles, p and q
        // vanish and the atom goes along plus or minus w.
        double s = (1 + p * std::cos(a2) - q * std::cos(a1)) / s2;
        if (s > eps) {
            s = chiral * std::sqrt(s);
        } else if (s < -eps) {
            // A negative square means no direction satisfies both angles. The in-plane part is
            // scaled to unit length, which keeps the bond length and gives up the exact angles.
            const double l = std::sqrt((p * g[0] + q * h[0]) * (p * g[0] + q * h[0]) +
                                       (p * g[1] + q * h[1]) * (p * g[1] + q * h[1]) +
                                       (p * g[2] + q * h[2]) * (p * g[2] + q * h[2]));
            p /= l, q /= l, s = 0;
            if (INFORM.debug) fwrite(IOUNIT.iout, "(/,' XYZATM  --  Sum of Bond Angles',' Too Large at Atom',I6)", ia);
        } else {
            s = 0;
        }
        return store(pa[0] + bond * (p * g[0] + q * h[0] + s * w[0]), pa[1] + bond * (p * g[1] + q * h[1] + s * w[1]),
                     pa[2] + bond * (p * g[2] + q * h[2] + s * w[2]));
    }
}

// Atoms are placed in rising order, so the references of each must have lower numbers; a higher
// one would be read at its old position.
void makexyz() {
    for (int i = 1; i <= ATOMST.n; ++i) {
        const auto& iz = ZCOORD.iz[size_t(i)];
        xyzatm(i, iz[1], ZCOORD.zbond[size_t(i)], iz[2], ZCOORD.zang[size_t(i)], iz[3], ZCOORD.ztors[size_t(i)], iz[4]);
    }
}

}  // namespace korvid

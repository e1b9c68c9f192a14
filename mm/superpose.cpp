// Superposition of two structures by a weighted quaternion fit, the principal axes of the model
// and its radius of gyration.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"

namespace korvid {

// Fits one structure onto another over weighted atom pairs, and finds the principal axes and the
// radius of gyration of the current model. impose drives the fit: center puts both structures on
// their centroids, quatfit turns the second onto the first, and rmsfit measures the distance left.
// center must come before quatfit, whose rotation is about the origin. They share the pairs in
// ALIGN, where ifit[k][0] is an atom of the first structure and ifit[k][1] one of the second.
// Coordinate arrays count from 1. inertia and gyrate work on ATOMST alone.
double rmsfit(const double* x1, const double* y1, const double* z1, const double* x2, const double* y2,
              const double* z2) {
    double sum = 0, wsum = 0;
    for (int k = 1; k <= ALIGN.nfit; ++k) {
        const int a = ALIGN.ifit[size_t(k)][0], b = ALIGN.ifit[size_t(k)][1];
        const double w = ALIGN.wfit[size_t(k)];
        const double dx = x1[a] - x2[b], dy = y1[a] - y2[b], dz = z1[a] - z2[b];
        sum += w * (dx * dx + dy * dy + dz * dz);
        wsum += w;
    }
    // Dividing by the sum of the weights makes the result independent of their scale, but that sum
    // must not be zero. Two pairs of weight 1 at distances 3 and 4 give sqrt(25 / 2), about 3.54.
    return std::sqrt(sum / wsum);
}

// The centroids come from the fitted pairs only, yet the shift moves every atom, so atoms outside
// the fit travel with their structure. The centroid of the first structure is returned in xmid,
// ymid and zmid so that the caller can undo its shift; that of the second is not kept.
void center(int n1, double* x1, double* y1, double* z1, int n2, double* x2, double* y2, double* z2, double& xmid,
            double& ymid, double& zmid) {
    double wsum = 0, cx = 0, cy = 0, cz = 0;
    for (int k = 1; k <= ALIGN.nfit; ++k) {
        const int b = ALIGN.ifit[size_t(k)][1];
        const double w = ALIGN.wfit[size_t(k)];
        cx += w * x2[b], cy += w * y2[b], cz += w * z2[b], wsum += w;
    }
    cx /= wsum, cy /= wsum, cz /= wsum;
    for (int i = 1; i <= n2; ++i) x2[i] -= cx, y2[i] -= cy, z2[i] -= cz;
    xmid = ymid = zmid = 0;
    for (int k = 1; k <= ALIGN.nfit; ++k) {
        const int a = ALIGN.ifit[size_t(k)][0];
        const double w = ALIGN.wfit[size_t(k)];
        xmid += w * x1[a], ymid += w * y1[a], zmid += w * z1[a];
    }
    xmid /= wsum, ymid /= wsum, zmid /= wsum;
    for (int i = 1; i <= n1; ++i) x1[i] -= xmid, y1[i] -= ymid, z1[i] -= zmid;
}

// Expects both structures centred on their fitted pairs. The first is only read, and all n2 atoms
// of the second are rotated, fitted or not.
void quatfit(int n1, const double* x1, const double* y1, const double* z1, int n2, double* x2, double* y2,
             double* z2) {
    (void)n1;
    // Weighted correlation of the second structure (moved, a) with the first (fixed, b).
    double s[3][3] = {};
    for (int k = 1; k <= ALIGN.nfit; ++k) {
        const int ia = ALIGN.ifit[size_t(k)][1], ib = ALIGN.ifit[size_t(k)][0];
        const double w = ALIGN.wfit[size_t(k)];
        const double a[3] = {x2[ia], y2[ia], z2[ia]}, b[3] = {x1[ib], y1[ib], z1[ib]};
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) s[p][q] += w * a[p] * b[q];
    }
    const double xx = s[0][0], xy = s[0][1], xz = s[0][2], yx = s[1][0], yy = s[1][1], yz = s[1][2], zx = s[2][0],
                 zy = s[2][1], zz = s[2][2];
    // For a unit quaternion q, the product q·c·q is the weighted sum of b·(R a) over the pairs.
    // With fixed lengths of a and b, the largest sum means the smallest rms distance, so the best
    // rotation is the eigenvector of the largest eigenvalue. The matrix is symmetric, so the
    // storage order of m does not matter.
    const double c[4][4] = {{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                            {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                            {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                            {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
    std::vector<double> m(16), d, v;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[size_t(i + 4 * j)] = c[i][j];
    fdl_jacobi(4, m, d, v);
    // The eigenvector of the largest eigenvalue is the rotation's quaternion.
    const double q0 = v[12], q1 = v[13], q2 = v[14], q3 = v[15];
    // (1, 0, 0, 0) gives the identity. With q0 = q3 = sqrt(1/2) and the others 0, r turns (1, 0,
    // 0) into (0, 1, 0), a quarter turn about z.
    const double r[3][3] = {{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)},
                            {2 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)},
                            {2 * (q1 * q3 - q0 * q2), 2 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}};
    for (int i = 1; i <= n2; ++i) {
        // The copy is needed because x2[i] is overwritten before y2[i] and z2[i] are computed from
        // it.
        const double a[3] = {x2[i], y2[i], z2[i]};
        x2[i] = r[0][0] * a[0] + r[0][1] * a[1] + r[0][2] * a[2];
        y2[i] = r[1][0] * a[0] + r[1][1] * a[1] + r[1][2] * a[2];
        z2[i] = r[2][0] * a[0] + r[2][1] * a[1] + r[2][2] * a[2];
    }
}

// Moves the second structure onto the first, which ends where it began apart from rounding.
// rmsvalue returns the distance after the rotation, whether or not the steps are printed.
void impose(int n1, double* x1, double* y1, double* z1, int n2, double* x2, double* y2, double* z2, double& rmsvalue) {
    const int iw = IOUNIT.iout;
    const bool say = INFORM.verbose && mm_master();
    // With no pairs given, atoms are paired by number: 10 and 12 atoms give pairs 1 to 10, if
    // MAXALIGN allows. The pairs stay in ALIGN, so a later call uses them again unless nfit is set
    // back to 0.
    if (ALIGN.nfit == 0) {
        ALIGN.nfit = std::min({n1, n2, MAXALIGN});
        for (int i = 1; i <= ALIGN.nfit; ++i) {
            ALIGN.ifit[size_t(i)] = {i, i};
            ALIGN.wfit[size_t(i)] = 1.0;
        }
    }
    // Weights that are all zero would make the centroid and the rms divide by zero, so they are
    // replaced by equal weights.
    bool any = false;
    for (int i = 1; i <= ALIGN.nfit; ++i) any = any || ALIGN.wfit[size_t(i)] != 0;
    if (!any)
        for (int i = 1; i <= ALIGN.nfit; ++i) ALIGN.wfit[size_t(i)] = 1.0;
    if (say) {
        rmsvalue = rmsfit(x1, y1, z1, x2, y2, z2);
        fwrite(iw, "(/,' IMPOSE  --  Input Coordinates',12X,F12.6)", rmsvalue);
    }
    double xmid, ymid, zmid;
    center(n1, x1, y1, z1, n2, x2, y2, z2, xmid, ymid, zmid);
    if (say) {
        rmsvalue = rmsfit(x1, y1, z1, x2, y2, z2);
        fwrite(iw, "(' IMPOSE  --  After Translation',12X,F12.6)", rmsvalue);
    }
    quatfit(n1, x1, y1, z1, n2, x2, y2, z2);
    rmsvalue = rmsfit(x1, y1, z1, x2, y2, z2);
    if (say) fwrite(iw, "(' IMPOSE  --  After Rotation',15X,F12.6)", rmsvalue);
    // Both structures get the same shift, the centroid of the first, so the rms value just
    // computed still holds.
    for (int i = 1; i <= n1; ++i) x1[i] += xmid, y1[i] += ymid, z1[i] += zmid;
    for (int i = 1; i <= n2; ++i) x2[i] += xmid, y2[i] += ymid, z2[i] += zmid;
}

// Mode 1 prints the moments and axes, mode 2 moves the model into the frame of its axes, and mode
// 3 does both. The total mass must not be zero.
void inertia(int mode) {
    const int n = ATOMST.n;
    double total = 0, xc = 0, yc = 0, zc = 0;
    for (int i = 1; i <= n; ++i) {
        const double w = ATMTYP.mass[size_t(i)];
        total += w, xc += w * ATOMST.x[size_t(i)], yc += w * ATOMST.y[size_t(i)], zc += w * ATOMST.z[size_t(i)];
    }
    xc /= total, yc /= total, zc /= total;
    double xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
    for (int i = 1; i <= n; ++i) {
        const double w = ATMTYP.mass[size_t(i)];
        const double dx = ATOMST.x[size_t(i)] - xc, dy = ATOMST.y[size_t(i)] - yc, dz = ATOMST.z[size_t(i)] - zc;
        xx += w * dx * dx, yy += w * dy * dy, zz += w * dz * dz;
        xy += w * dx * dy, xz += w * dx * dz, yz += w * dy * dz;
    }
    // The inertia tensor about the centre of mass: moments on the diagonal and negated products
    // off it.
    std::vector<double> t = {yy + zz, -xy, -xz, -xy, xx + zz, -yz, -xz, -yz, xx + yy}, moment, vec;
    fdl_jacobi(3, t, moment, vec);
    auto axis = [&](int k, int c) -> double& { return vec[size_t(c + 3 * k)]; };
    // An eigenvector may come out with either sign. The first atom that does not project to zero
    // on the axis fixes it, by being given a positive projection, so that the frame does not
    // depend on the solver's choice. The third axis is left to the handedness test below.
    for (int k = 0; k < 2; ++k)
        for (int i = 1; i <= n; ++i) {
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
    // A negative triple product means a left-handed frame. Flipping the third axis makes the
    // change of frame a pure rotation; otherwise mode 2 would turn the model into its mirror
    // image.
    if (triple < 0)
        for (int c = 0; c < 3; ++c) axis(2, c) = -axis(2, c);
    if ((mode == 1 || mode == 3) && mm_master()) {
        fwrite(IOUNIT.iout, "(/,' Moments of Inertia and Principal Axes :',/,/,9X,'Moment',11X,"
                            "'X-, Y- and Z-Components of Axis')");
        fwrite(IOUNIT.iout, "(3(/,F16.4,5X,3F12.6))", moment[0], axis(0, 0), axis(0, 1), axis(0, 2), moment[1],
               axis(1, 0), axis(1, 1), axis(1, 2), moment[2], axis(2, 0), axis(2, 1), axis(2, 2));
    }
    if (mode == 2 || mode == 3) {
        for (int i = 1; i <= n; ++i) {
            const double dx = ATOMST.x[size_t(i)] - xc, dy = ATOMST.y[size_t(i)] - yc, dz = ATOMST.z[size_t(i)] - zc;
            double p[3];
            // The new coordinates are the projections on the three axes, which also puts the
            // centre of mass at the origin.
            for (int k = 0; k < 3; ++k) p[k] = dx * axis(k, 0) + dy * axis(k, 1) + dz * axis(k, 2);
            ATOMST.x[size_t(i)] = p[0], ATOMST.y[size_t(i)] = p[1], ATOMST.z[size_t(i)] = p[2];
        }
    }
}

// Uses the plain geometric centre and counts every atom alike, whereas inertia weights by mass.
// Two atoms 2 apart each lie 1 from the centre, so rg is 1. There must be at least one atom.
void gyrate(double& rg) {
    const int n = ATOMST.n;
    double xc = 0, yc = 0, zc = 0;
    for (int i = 1; i <= n; ++i) xc += ATOMST.x[size_t(i)], yc += ATOMST.y[size_t(i)], zc += ATOMST.z[size_t(i)];
    xc /= n, yc /= n, zc /= n;
    double s = 0;
    for (int i = 1; i <= n; ++i) {
        const double dx = ATOMST.x[size_t(i)] - xc, dy = ATOMST.y[size_t(i)] - yc, dz = ATOMST.z[size_t(i)] - zc;
        s += dx * dx + dy * dy + dz * dz;
    }
    rg = std::sqrt(s / n);
}

}  // namespace korvid

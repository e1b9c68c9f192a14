// Frames, rotations and Euler angles.
#include "core/frames.h"

#include <cmath>

#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/run.h"

namespace korvid {

namespace {
// Applied to cosines, determinants and squared lengths alike; in vecrot it makes vectors shorter
// than about 1e-6 count as zero.
constexpr double kTol = 1.0e-12;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
inline double R(const double* r, int i, int j) { return r[(i - 1) + 3 * (j - 1)]; }
inline double& W(double* r, int i, int j) { return r[(i - 1) + 3 * (j - 1)]; }
}  // namespace

// Projects the offset from the frame origin on the three axes. With orthonormal axes, rot() is the
// inverse step.
void local(double x, double y, double z, double& xp, double& yp, double& zp) {
    const double dx = x - FRAME.x0, dy = y - FRAME.y0, dz = z - FRAME.z0;
    xp = FRAME.u1[0] * dx + FRAME.u1[1] * dy + FRAME.u1[2] * dz;
    yp = FRAME.u2[0] * dx + FRAME.u2[1] * dy + FRAME.u2[2] * dz;
    zp = FRAME.u3[0] * dx + FRAME.u3[1] * dy + FRAME.u3[2] * dz;
}

// Reads xsmal, ysmal, zsmal and leaves the image in xnew, ynew, znew, where rot() picks it up.
// noff is a multiple of 9, with 0 for the identity, and the nine numbers are used row by row,
// unlike the column order of R and W.
void trans(int noff) {
    const double* t = &SYMTRY.t[noff + 1];
    const double x = TRANSF.xsmal, y = TRANSF.ysmal, z = TRANSF.zsmal;
    TRANSF.xnew = t[0] * x + t[1] * y + t[2] * z;
    TRANSF.ynew = t[3] * x + t[4] * y + t[5] * z;
    TRANSF.znew = t[6] * x + t[7] * y + t[8] * z;
}

void rot() {
    const double x = TRANSF.xnew, y = TRANSF.ynew, z = TRANSF.znew;
    TRANSF.xp = FRAME.x0 + x * FRAME.u1[0] + y * FRAME.u2[0] + z * FRAME.u3[0];
    TRANSF.yp = FRAME.y0 + x * FRAME.u1[1] + y * FRAME.u2[1] + z * FRAME.u3[1];
    TRANSF.zp = FRAME.z0 + x * FRAME.u1[2] + y * FRAME.u2[2] + z * FRAME.u3[2];
}

// Rodrigues' formula: cos on the diagonal, (1 - cos) u u^T, then the sine terms. u must have unit
// length, as it is not normalised here. A quarter turn about z sets r(2,1) = 1 and r(1,2) = -1,
// carrying x to y.
void matnom(double angle, const double* u, double* r) {
    const double c = std::cos(angle), s = std::sin(angle), omc = 1.0 - c;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) W(r, i, j) = (i == j ? c : 0.0) + omc * u[i - 1] * u[j - 1];
    // - sin * e(i,j,k) u(k)
    W(r, 1, 2) -= s * u[2];
    W(r, 2, 1) += s * u[2];
    W(r, 2, 3) -= s * u[0];
    W(r, 3, 2) += s * u[0];
    W(r, 3, 1) -= s * u[1];
    W(r, 1, 3) += s * u[1];
}

// Builds Rz(phi) Rx(theta) Rz(psi). ieuler() extracts angles for a z-y-z product, so its results
// cannot be passed here unchanged.
void euleru(double theta, double phi, double psi, double* r) {
    const double ct = std::cos(theta), st = std::sin(theta);
    const double cf = std::cos(phi), sf = std::sin(phi);
    const double cp = std::cos(psi), sp = std::sin(psi);
    W(r, 1, 1) = cf * cp - ct * sf * sp;
    W(r, 2, 1) = ct * cf * sp + sf * cp;
    W(r, 3, 1) = sp * st;
    W(r, 1, 2) = -cf * sp - ct * sf * cp;
    W(r, 2, 2) = ct * cf * cp - sf * sp;
    W(r, 3, 2) = cp * st;
    W(r, 1, 3) = sf * st;
    W(r, 2, 3) = -cf * st;
    W(r, 3, 3) = ct;
}

void ieuler(int& iprop, const double* rin, double& alpha, double& beta, double& gamma, double& cosb) {
    const double d = det3(rin);
    if (std::fabs(std::fabs(d) - 1.0) > kTol) {
        if (PAR.maswrk) {
            lwrite(6, "NON-ORTHOGONAL MATRIX IN EULER.");
            prsq(rin, 3, 3, 3);
        }
        abrt();
    }
    iprop = std::fabs(d - 1.0) <= kTol ? 1 : -1;
    double r[9];
    // Negating a 3 x 3 matrix flips the sign of its determinant, so an improper operation becomes
    // a proper rotation and iprop keeps the lost sign.
    for (int k = 0; k < 9; ++k) r[k] = iprop * rin[k];
    cosb = R(r, 3, 3);
    beta = acos1(cosb);
    const double sb = std::sin(beta);
    if (std::fabs(sb) > kTol) {
        gamma = acos1(-R(r, 3, 1) / sb);
        // acos1 covers only 0 to pi; the sign of the sine element selects the other half. With sb
        // = 1, r(3,1) = 0 and r(3,2) = -1, gamma goes from pi/2 to 3 pi/2.
        if (R(r, 3, 2) < -kTol) gamma = kTwoPi - gamma;
        alpha = acos1(R(r, 1, 3) / sb);
        if (R(r, 2, 3) < -kTol) alpha = kTwoPi - alpha;
    } else {
        // With beta at 0 or pi both z turns share one axis and cannot be separated, so the whole
        // turn is given to alpha. The factor cosb corrects the sign at beta = pi.
        gamma = 0;
        alpha = acos1(R(r, 1, 1) * cosb);
        if (cosb * R(r, 2, 1) < -kTol) alpha = kTwoPi - alpha;
    }
}

// The rotation r turns b onto the direction of a, not a onto b: its axis is b x a.
void vecrot(const double* a, const double* b, double* r) {
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    if (aa < kTol || bb < kTol) {
        runitv(3, 3, r);
        return;
    }
    const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / std::sqrt(aa * bb);
    // Parallel vectors must leave here, since their cross product is zero and could not be
    // normalised.
    if (std::fabs(c - 1.0) <= kTol) {
        runitv(3, 3, r);
        return;
    }
    double axis[3];
    if (std::fabs(c + 1.0) <= kTol) {
        double u[3] = {0, 1, 0};
        // For opposite vectors any axis perpendicular to a will do. y serves unless a lies in the
        // xy plane, where it might be parallel to a, so z is taken; the part along a is then
        // removed.
        if (std::fabs(a[2]) <= kTol) u[1] = 0, u[2] = 1;
        const double p = (u[0] * a[0] + u[1] * a[1] + u[2] * a[2]) / aa;
        for (int k = 0; k < 3; ++k) axis[k] = u[k] - p * a[k];
    } else {
        axis[0] = b[1] * a[2] - b[2] * a[1];
        axis[1] = b[2] * a[0] - b[0] * a[2];
        axis[2] = b[0] * a[1] - b[1] * a[0];
    }
    const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (double& x : axis) x /= len;
    matnom(std::acos(std::fmax(-1.0, std::fmin(1.0, c))), axis, r);
}

// On failure ainv is left untouched. ainv must not overlap a, which is still being read while the
// result is written.
void matinv3(const double* a, double* ainv, int& ifail) {
    const double d = det3(a);
    if (std::fabs(d) < 1.0e-16) {
        ifail = 1;
        return;
    }
    ifail = 0;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            // Cofactor of (j,i) over the determinant.
            const int r1 = j % 3 + 1, r2 = (j + 1) % 3 + 1, c1 = i % 3 + 1, c2 = (i + 1) % 3 + 1;
            W(ainv, i, j) = (R(a, r1, c1) * R(a, r2, c2) - R(a, r1, c2) * R(a, r2, c1)) / d;
        }
}

double det3(const double* a) {
    return R(a, 1, 1) * R(a, 2, 2) * R(a, 3, 3) + R(a, 1, 2) * R(a, 2, 3) * R(a, 3, 1) +
           R(a, 1, 3) * R(a, 2, 1) * R(a, 3, 2) - R(a, 1, 3) * R(a, 2, 2) * R(a, 3, 1) -
           R(a, 1, 1) * R(a, 2, 3) * R(a, 3, 2) - R(a, 1, 2) * R(a, 2, 1) * R(a, 3, 3);
}

// Snapping near the ends also absorbs rounding: 1 + 1e-15 gives 0, where std::acos would give NaN.
double acos1(double x) {
    if (std::fabs(x - 1.0) < kTol) return 0.0;
    if (std::fabs(x + 1.0) < kTol) return kPi;
    return std::acos(x);
}

}  // namespace korvid

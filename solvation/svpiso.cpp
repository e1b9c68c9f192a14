// The isodensity cavity: one point per ray of the angular grid, moved along its ray onto the
// density contour; then normals, tilted area elements, area, volume, the charge outside, and the
// check that no ray meets the contour a second time (a single-centre surface).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "solvation/svp.h"

namespace korvid {

// Polynomial approximation to the complete elliptic integral of the first kind, with m the
// parameter (the squared modulus). At m = 0 the logarithm vanishes and the a coefficients sum to
// 1.5707963, which is pi/2. m must stay below 1, where the logarithm diverges.
void ellipk(double m, double& k) {
    static const double a[5] = {1.38629436112, 0.09666344259, 0.03590092383, 0.03742563713, 0.01451196212};
    static const double b[5] = {0.5, 0.12498593597, 0.06880248576, 0.03328355346, 0.00441787012};
    const double m1 = 1.0 - m;
    double pa = 0, pb = 0, pw = 1;
    for (int n = 0; n < 5; ++n, pw *= m1) {
        pa += a[n] * pw;
        pb += b[n] * pw;
    }
    k = pa - std::log(m1) * pb;
}

// On entry cavc must hold a starting point on each ray, away from cen, and wang the angular
// weights. cavc is moved in place. fgam is multiplied in place at the end, so it must come in
// fresh for each call.
void svpiso(const double* cen, const double* wang, double* cavc, double* cavw, double* cavn, int32_t ncav,
            double rhoiso, int32_t itrcav, double tolcav, int32_t ndrcav, const double* d, double* fgam, double* rho,
            double* grad) {
    const int iw = IOFILE.iw;
    const bool g = ndrcav > 0;
    double dummy = 0, delmax = 0;
    auto maxit = [&]() {
        lwrite(iw, "MAXIT EXCEEDED FINDING ISODENSITY CONTOUR. STOP");
        lwrite(iw, "MAXIT, FINAL DELMAX =", itrcav, delmax);
        abrt();
    };
    // A limit below 1 would otherwise still let one pass run, because the loop tests the limit at
    // its end.
    if (itrcav < 1) maxit();
    for (int32_t iter = 1;; ++iter) {
        svp_eldend(ncav, cavc, rho, grad, &dummy, d, g ? 1 : 0);
        delmax = 0;
        bool converged = true;
        for (int32_t i = 0; i < ncav; ++i) {
            const double dev = std::fabs(rho[i] - rhoiso);
            delmax = std::max(delmax, dev);
            // A converged point stays where it is, so it remains converged in later passes while
            // the others move.
            if (dev <= tolcav) continue;
            converged = false;
            double* c = cavc + 3 * i;
            const double dv[3] = {c[0] - cen[0], c[1] - cen[1], c[2] - cen[2]};
            const double r = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
            double s;
            // So far outside the contour the logarithmic step is not used; the point goes inward
            // by a fifth of its radius.
            if (rho[i] < 0.0001 * rhoiso) {
                s = -0.2 * r;
            } else {
                double drho = 0, zeta;
                if (g) {
                    // Radial slope of the density; zeta is then the local decay exponent, minus
                    // the slope over the density.
                    drho = (grad[3 * i] * dv[0] + grad[3 * i + 1] * dv[1] + grad[3 * i + 2] * dv[2]) / r;
                    zeta = -drho / rho[i];
                } else if (iter == 1) {
                    // The first pass has no earlier point to take a slope from, so a fixed
                    // exponent starts the search.
                    zeta = 2.4;
                } else {
                    // Without analytic gradients the slope is a secant through the previous
                    // position, whose radius and density are kept in the first two grad slots of
                    // the point. This relies on svp_eldend leaving grad alone when its last
                    // argument is 0.
                    drho = (rho[i] - grad[3 * i + 1]) / (r - grad[3 * i]);
                    zeta = -drho / rho[i];
                }
                // The step divides by zeta, and a secant between two equal radii can give NaN.
                if (zeta == 0 || std::isnan(zeta)) {
                    lwrite(iw, "EFFECTIVE EXPONENTIAL ZETA = ZERO. STOP");
                    lwrite(iw, "ITER,I,X,Y,Z,R,RHO,DRHO =", iter, i + 1, dv[0], dv[1], dv[2], r, rho[i], drho);
                    abrt();
                }
                if (zeta > 0 || rho[i] > rhoiso) {
                    // For a density falling as exp(-zeta r) this is the exact distance to the
                    // contour. With rho twice rhoiso and zeta 2 it is ln 2 / 2 = 0.347 outward,
                    // which at r = 1 is cut to 0.2. The cut keeps the radius positive.
                    s = std::log(rho[i] / rhoiso) / zeta;
                    if (std::fabs(s) > 0.2 * r) s = std::copysign(0.2 * r, s);
                } else {
                    // The density is below the target and rises outward. The logarithmic formula
                    // would step outward here, so a fixed inward step replaces it.
                    s = -0.2 * r;
                }
            }
            for (int k = 0; k < 3; ++k) c[k] += s / r * dv[k];
            // The radius and density from before the move are stored, as a matching pair for the
            // next secant.
            if (!g) {
                grad[3 * i] = r;
                grad[3 * i + 1] = rho[i];
            }
        }
        if (converged) break;
        // The last permitted pass must find all points converged: with a limit of 5 the fifth pass
        // may still move points, but then the run stops.
        if (iter + 1 > itrcav) maxit();
    }
    // The normals need true gradients in both modes, and this call also replaces the secant data
    // held in grad.
    svp_eldend(ncav, cavc, rho, grad, &dummy, d, 1);
    Svpprp& pr = SVPPRP;
    pr.area = pr.volume = pr.qpen = 0;
    int nbad = 0, nlarge = 0, ibad = -1, ilarge = -1;
    double cbad = 0, clarge = 0;
    for (int32_t i = 0; i < ncav; ++i) {
        const double* c = cavc + 3 * i;
        const double dv[3] = {c[0] - cen[0], c[1] - cen[1], c[2] - cen[2]};
        const double r = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
        const double* gr = grad + 3 * i;
        const double gn = std::sqrt(gr[0] * gr[0] + gr[1] * gr[1] + gr[2] * gr[2]);
        double cost = 0;
        // A point of zero gradient has no normal: it counts as an illegal one.
        if (gn > 0) {
            // The density falls outward, so the outward normal is minus the gradient. cost is the
            // cosine between that normal and the ray.
            for (int k = 0; k < 3; ++k) cavn[3 * i + k] = -gr[k] / gn;
            cost = (cavn[3 * i] * dv[0] + cavn[3 * i + 1] * dv[1] + cavn[3 * i + 2] * dv[2]) / r;
        } else {
            for (int k = 0; k < 3; ++k) cavn[3 * i + k] = dv[k] / r;
        }
        // The normal is at 90 degrees or more to the ray, where the division by cost below has no
        // meaning. The loop goes on, so that the message can give the full count and the worst
        // point.
        if (cost <= 0) {
            ++nbad;
            if (ibad < 0 || cost < cbad) {
                cbad = cost;
                ibad = i;
            }
            continue;
        }
        if (cost <= 0.05) {
            ++nlarge;
            if (ilarge < 0 || cost < clarge) {
                clarge = cost;
                ilarge = i;
            }
        }
        // The area cut out by the ray's solid angle grows with the tilt: r = 3, weight 0.01 and
        // cosine 0.5 give 9 * 0.01 / 0.5 = 0.18.
        cavw[i] = r * r * wang[i] / cost;
        double k = 0;
        ellipk(1.0 - cost * cost, k);
        // The constant is 2/pi, so an untilted element, with K(0) = pi/2, gets a factor of 1.
        fgam[i] *= std::sqrt(cost) * 0.6366197723675814 * k;
        pr.area += cavw[i];
        pr.volume += r * r * r * wang[i] / 3.0;
        const double zeta = -((gr[0] * dv[0] + gr[1] * dv[1] + gr[2] * dv[2]) / r) / rho[i];
        // Electron charge beyond the surface, from the integral of r^2 exp(-zeta r) out to
        // infinity along the ray. A positive cost makes the radial slope negative, hence zeta is
        // positive for a positive density. The minus sign is the electron's charge.
        pr.qpen -= wang[i] * rho[i] * (r * r / zeta + 2 * r / (zeta * zeta) + 2 / (zeta * zeta * zeta));
    }
    if (nbad > 0) {
        const double* c = cavc + 3 * ibad;
        fwrite(
            iw,
            "(' ERROR: SINGLE CENTER CAVITY TREATMENT FAILS DUE TO ',I4,' ILLEGAL NORMAL(S) OF >= 90 DEG FROM RADIAL "
            "RAY',/,' LARGEST >= 90 DEG NORMAL = ',F8.3,' DEG AT X,Y,Z (AU) =',3F12.7)",
            nbad, std::acos(std::max(-1.0, cbad)) * 57.29577951308232, c[0], c[1], c[2]);
        abrt();
    }
    if (nlarge > 0) {
        const double* c = cavc + 3 * ilarge;
        fwrite(iw,
               "(' WARNING: SINGLE CENTER CAVITY TREATMENT POOR DUE TO ',I4,' LARGE NORMAL(S) OF 87 TO 90 DEG FROM "
               "RADIAL RAY',/,' LARGEST 87-90 DEG NORMAL = ',F8.3,' DEG AT X,Y,Z (AU) =',3F12.7)",
               nlarge, std::acos(clarge) * 57.29577951308232, c[0], c[1], c[2]);
        flshbf(iw);
    }
}

// Steps shells of points outward along the same rays and looks for contour crossings away from the
// known surface point. shell needs room for ncav + 1 points and rhow for two columns of ncav
// densities.
void svpick(const double* cen, const double* cavc, double* shell, int32_t ncav, double rhoiso, const double* d,
            double* rhow, double rstart, double rspace) {
    const int iw = IOFILE.iw;
    std::vector<double> dir(3 * size_t(ncav)), rr(ncav);
    double rmin = 1.0e6, rfar = 0;
    for (int32_t i = 0; i < ncav; ++i) {
        double r2 = 0;
        for (int k = 0; k < 3; ++k) {
            dir[3 * i + k] = cavc[3 * i + k] - cen[k];
            r2 += dir[3 * i + k] * dir[3 * i + k];
        }
        rr[i] = std::sqrt(r2);
        if (rr[i] < rmin) rmin = rr[i];
        rfar = std::max(rfar, rr[i]);
    }
    // When the first shell lies beyond the nearest surface point, the region inside it goes
    // unscanned, so the origin is tested as an extra point.
    const bool origin = rstart > rmin;
    if (origin) {
        fwrite(iw, "(' SINGLE CENTER EXPANSION VALIDITY CHECK WARNING:',' 1ST SHELL IS .GT. RMIN=',F13.7)", rmin);
        flshbf(iw);
    }
    // The last shell does not pass the farthest point: start 1, spacing 0.5 and farthest 4.2 give
    // int(7.4) = 7 shells, the last at 4.0.
    const int32_t nsh = int32_t((rfar - rstart) / rspace + 1);
    auto place = [&](double radius) {
        for (int32_t i = 0; i < ncav; ++i)
            for (int k = 0; k < 3; ++k) shell[3 * i + k] = cen[k] + radius * dir[3 * i + k] / rr[i];
    };
    place(rstart);
    int32_t npts = ncav;
    if (origin) {
        for (int k = 0; k < 3; ++k) shell[3 * ncav + k] = cen[k];
        npts = ncav + 1;
    }
    double* col[2] = {rhow, rhow + ncav};
    svp_eldenc(npts, shell, col[0], d);
    // The extra density sits in the first entry of the second column, so it has to be read before
    // shell 2 overwrites it.
    if (origin && std::fabs(rhow[ncav]) < rhoiso) {
        fwrite(iw, "(' SINGLE CENTER EXPANSION VALIDITY CHECK',' INDICATES FAILURE AT ORIGIN. STOP.')");
        fwrite(iw, "(' POINT AT ORIGIN HAS SMALL RHO=',D13.5)", rhow[ncav]);
        abrt();
    }
    int32_t nfail = 0, fshell = 0, fray = 0;
    double fdist = 0, fpt[3] = {0, 0, 0}, frho = 0;
    auto record = [&](int32_t k, int32_t i, double delta, double density) {
        // A crossing within one spacing of the ray's own surface point is that point itself, seen
        // at the shell resolution, and does not count.
        if (delta <= rspace) return;
        ++nfail;
        if (delta > fdist) {
            fdist = delta;
            fshell = k;
            fray = i + 1;
            for (int c = 0; c < 3; ++c) fpt[c] = shell[3 * i + c];
            frho = density;
        }
    };
    for (int32_t i = 0; i < ncav; ++i)
        if (std::fabs(col[0][i]) < rhoiso) record(1, i, std::fabs(rstart - rr[i]), col[0][i]);
    // The two columns of rhow take turns as the current and the previous shell.
    for (int32_t k = 2; k <= nsh; ++k) {
        const double radius = rstart + (k - 1) * rspace;
        place(radius);
        double* fresh = col[k % 2 == 0 ? 1 : 0];
        double* old = col[k % 2 == 0 ? 0 : 1];
        svp_eldenc(ncav, shell, fresh, d);
        for (int32_t i = 0; i < ncav; ++i) {
            const bool in_old = std::fabs(old[i]) < rhoiso, in_new = std::fabs(fresh[i]) < rhoiso;
            // A change of side means the contour was crossed since the last shell. With spacing
            // 0.5 and the surface at 3.2, a crossing seen at 3.5 is 0.3 away and ignored, while
            // one seen at 2.0 is 1.2 away and recorded.
            if (in_old != in_new) record(k, i, std::fabs(radius - rr[i]), fresh[i]);
            old[i] = fresh[i];
        }
    }
    // The stop waits until all shells are scanned, so the count is complete and the failure shown
    // is the largest.
    if (nfail > 0) {
        fwrite(iw, "(' SINGLE CENTER EXPANSION VALIDITY CHECK',' INDICATES FAILURE AT ',I5,' POINTS. STOP.')", nfail);
        const double* c = cavc + 3 * (fray - 1);
        fwrite(iw,
               "(' LARGEST FAILURE WAS FOUND FOR SHELL',I5,' ON RAY',I5,':',/,' INNER ISODENSITY POINT IS MORE "
               "THAN',F13.7,' AU FROM OUTER ISODENSITY POINT',/,' APPROX INNER ISODENSITY POINT AT',3F13.7,' AU HAS "
               "RHO=',D13.5,/,' ACTUAL OUTER ISODENSITY POINT AT',3F13.7,' AU HAS RHO=',D13.5)",
               fshell, fray, fdist, fpt[0], fpt[1], fpt[2], frho, c[0], c[1], c[2], rhoiso);
        abrt();
    }
}

}  // namespace korvid

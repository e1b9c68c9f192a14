// One reaction-path point of the Gonzalez-Schlegel pace GS2: the energy minimum on the
// hypersphere of radius STRIDE/2 about a pivot half a step down the gradient, found by a
// constrained quasi-Newton search whose Hessian (record 4) is carried from point to point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/vibrations.h"
#include "geometry/geometry.h"
#include "geometry/irc.h"
#include "geometry/irc_internal.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "scf/scf.h"

namespace korvid {

namespace {

using namespace irc;

// Sums over the length of a, so b must hold at least as many values; two empty vectors give 0.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}
double norm(const std::vector<double>& a) { return std::sqrt(dot(a, a)); }
// The angle comes from the normalised dot product. The clamp is needed because rounding can push
// the cosine of two parallel vectors just past 1, where acos returns NaN. A vector of zero length
// (or a NaN norm) gives 0 instead of a division by zero.
double angle_rad(const std::vector<double>& a, const std::vector<double>& b) {
    const double na = norm(a), nb = norm(b);
    if (!(na > 0 && nb > 0)) return 0;
    return std::acos(std::clamp(dot(a, b) / (na * nb), -1.0, 1.0));
}

// Ranks other than the master return at once, so callers need no test of their own. The header is
// printed with energy 0.0 when a path is seeded, before the energy is known, and with the real
// energy once a point is finished.
void point_header(int point, double stotal, double e) {
    if (!master()) return;
    fwrite(6,
           "(/,'1',9X,'POINT',I4,' ON THE REACTION PATH',/,10X,30(1H*),/,10X,'AT PATH DISTANCE STOTAL =',F10.5,4X,"
           "' SQRT(AMU)-BOHR',/,10X,'TOTAL ENERGY            =',F14.7,' HARTREE')",
           point, stotal, e);
}

// The Cartesian Hessian of record 4 updated with the step s and the gradient change y.
void update_hessian(int32_t ihupd, const std::vector<double>& s, const std::vector<double>& y) {
    // Both formulas make the new Hessian satisfy H s = y, so s and y must be the differences
    // between the same two points, in Cartesian terms. In one dimension with H = 3, s = 2, y = 8,
    // the first gives 3 + 2 - 1 = 4 and the second 3 + 64/16 - 36/12 = 4, which is y/s.
    const int n = int(s.size());
    // Any other value of ihupd leaves record 4 as it was, so the whole search then runs on the
    // Hessian it started with.
    if (ihupd != 1 && ihupd != 2) return;
    std::vector<double> h(size_t(n) * n), hs(n, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) hs[i] += h[i + size_t(n) * j] * s[j];
    // The symmetric rank-two correction built from the error xi = y - H s. It divides by powers of
    // the step length alone and keeps no definite sign, so the Hessian may have negative
    // eigenvalues afterwards.
    if (ihupd == 1) {
        std::vector<double> xi(n);
        for (int i = 0; i < n; ++i) xi[i] = y[i] - hs[i];
        const double ss = dot(s, s), xs = dot(xi, s);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                h[i + size_t(n) * j] += (s[i] * xi[j] + xi[i] * s[j]) / ss - xs * s[i] * s[j] / (ss * ss);
    } else {
        // BFGS. A negative y.s means that the curvature along the step is negative; the term y
        // y/ys then subtracts, and the result can lose positive definiteness. This is reported,
        // but the update is still made and written back.
        const double ys = dot(y, s), shs = dot(s, hs);
        if (ys < 0 && master())
            lwrite(6, "WARNING! POSITIVE DEFINITENESS ENDANGERED IN BFGS UPDATE OF HESSIAN. THIS MAY CAUSE TROUBLE LATER....");
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) h[i + size_t(n) * j] += y[i] * y[j] / ys - hs[i] * hs[j] / shs;
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
}

// Eigenvalues (ascending) and vectors of the mass-weighted Hessian of record 4, with rigid
// translations and rotations of atoms and fragments together projected out about the centre of
// mass.
void projected_modes(std::vector<double>& e, std::vector<double>& v) {
    // Each call starts again from record 4, so the update for the current point has to be written
    // before this is called. The fragments have to stand at the current point as well, because
    // their centres and the projection are taken from there.
    const int n3 = ncoord(), n = nvar(), nat = INFOA.nat, nf = (n - n3) / 6;
    // The mass factors are copied into w, so the helpers below work on the copy and not on
    // IRCDAT.sqm.
    std::vector<double> f(size_t(n) * n), fp(size_t(n) * (n + 1) / 2), w = IRCDAT.sqm;
    daread(IOFILE.idaf, IOFILE.dir(), f.data(), int64_t(n) * n, 4, 0);
    hesmas(n3, 6 * nf, nf, f.data(), w.data(), fp.data(), 0);
    std::vector<double> mass(std::max(nat, 1)), c = coordinates(), x(3 * size_t(nat + nf) + 3);
    rams(mass.data(), 0);
    // The fragments' masses and centres where they are, and the inertia tensors the mass
    // factors were built from, so that the rotations projected are those of the metric.
    std::vector<double> fmass, fcentre, fragin;
    fragment_frames(w.data() + n3, nf, fmass, fcentre, fragin);
    double total = 0, centre[3];
    cenmas(nat, nf, c.data(), x.data(), total, centre, mass.data(), fmass.data(), fcentre.data());
    std::vector<double> p(size_t(n) * n), t(size_t(n) * n);
    prjfc(false, EFLDC.ifield == 0, total, f.data(), nullptr, x.data(), w.data(), fragin.data(), p.data(), t.data(),
          nat, n3, n);
    size_t ij = 0;
    // The projection works on the full square matrix, so the lower triangle is packed again, row
    // by row, for the diagonaliser. Element (2,1), counted from 0, lands at 2*3/2 + 1 = 4.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) fp[ij++] = f[i + size_t(j) * n];
    e.assign(n, 0.0);
    v.assign(size_t(n) * n, 0.0);
    std::vector<double> wrk(8 * size_t(n) + 8);
    std::vector<int> iwrk(n + 1);
    int ierr = 0;
    gldiag(n, n, n, fp.data(), wrk.data(), e.data(), v.data(), ierr, iwrk.data());
    if (ierr != 0) {
        if (master()) lwrite(6, "**** ERROR, DIAGONALIZATION OF THE GS2 HESSIAN FAILED");
        abrt();
    }
}

}  // namespace

// Places the point on a sphere of radius STRIDE/2 about the pivot QB. A first point without a
// saddle builds pivot and guess from the gradient GA; every other call expects QA, QB, QC and the
// fragment step kfrag to be set already, which the end of this function does for the next point.
// xa, xp and xc are the mass-weighted path point, pivot and current point, and xc must be kept in
// step with d.qc. During the search d.gb and d.eb hold the gradient and energy of the preceding
// optimisation point.
bool ircgs2(bool first, bool last, bool saddle) {
    Ircdat& d = IRCDAT;
    // N = 3 NAT + 6 per fragment. The mass-weighted vectors hold the atoms' positions and, for
    // each fragment, its rigid-body offset from the pivot: fragments live in their own records.
    const int n3 = ncoord(), n = nvar(), nat = INFOA.nat, nf = (n - n3) / 6;
    const bool pure = pure_fragments();
    // With the default STRIDE of 0.3 the pivot lies 0.15 from the path point and the first guess a
    // further 0.15 along the same line.
    const double r = d.stride / 2;
    const bool print = d.nprt == 1 || (d.nprt == 0 && (first || last));
    const bool punch = d.npun >= 0 || (d.npun == -1 && (first || last));
    const bool all = first || last || d.npun == 1;
    const auto& sqm = d.sqm;
    std::vector<double> xa(n), xp(n), xc(n);
    // From the path point (where the fragments are) to the pivot by the fragment part of k, the
    // pivot then the reference of the offsets.
    auto fragments_to_pivot = [&](const std::vector<double>& k) {
        if (nf == 0) return;
        // The factors and the reference are taken first at the path point, because k is measured
        // from there, and again after the move, because the offsets used later start at the pivot.
        // That makes the pivot 0, the path point -k and the guess +k.
        efrmss(false);
        fragment_reference();
        fragments_to(k.data() + n3);
        efrmss(false);
        fragment_reference();
        for (int i = n3; i < n; ++i) {
            xa[i] = -k[i];
            xp[i] = 0;
            xc[i] = k[i];
        }
    };

    if (first && !saddle) {
        bool zero = true;
        // A gradient whose components are all exactly 0 counts as not given, and is then computed
        // here with its energy. One nonzero component is enough for GA to be used as it stands.
        for (int i = 0; i < n && zero; ++i) zero = d.ga[i] == 0;
        if (zero) {
            if (d.nextpt == 0) d.nextpt = 1;
            if (master())
                lwrite(6, "WARNING! GRADIENTS FROM PREVIOUS IRC POINT NOT FOUND IN $IRC GROUP. GENERATING NEW "
                          "GRADIENTS AT CURRENT POINT");
            point_header(d.nextpt - 1, d.stotal, 0.0);
            if (master()) pratm(6, 2);
            if (!pure) intr();
            OUTPUT.nprint = d.nprt < 0 ? -5 : 7;
            SCFOPT.npunch = d.npun < 0 ? 0 : 2;
            double e = 0;
            if (!energy(e)) scf_failed("****");
            d.ea = e;
            gradient(d.ga);
        }
        // A check run leaves here, ahead of the division by the gradient norm.
        if (check_run()) return false;
        d.qa = coordinates();
        // The fragment part of SQM must belong to the present placement before the gradient is
        // mass-weighted with it.
        efrmss(false);
        std::vector<double> gmw, k(n);
        mass_weigh(d.ga, gmw);
        const double gn = norm(gmw);
        // A step of length exactly r down the gradient. For gmw = (3, 4) and r = 0.15 the norm is
        // 5 and k = (-0.09, -0.12).
        for (int i = 0; i < n; ++i) k[i] = -r * gmw[i] / gn;
        for (int i = 0; i < n3; ++i) {
            // SQM holds 1/sqrt(mass), so dividing a Cartesian coordinate by it gives the
            // mass-weighted one, and multiplying a mass-weighted step by it gives the Cartesian
            // one.
            xa[i] = d.qa[i] / sqm[i];
            xp[i] = xa[i] + k[i];
            xc[i] = xp[i] + k[i];
        }
        d.qb.resize(n3);
        d.qc.resize(n3);
        for (int i = 0; i < n3; ++i) {
            d.qb[i] = d.qa[i] + sqm[i] * k[i];
            d.qc[i] = d.qb[i] + sqm[i] * k[i];
        }
        fragments_to_pivot(k);
        std::vector<double> h(size_t(n) * n);
        int32_t found = 0;
        // The constrained search needs a starting Hessian and does not make one itself, so the run
        // ends when none is found.
        fcmin(h.data(), n, found);
        if (found == 0) {
            if (master()) lwrite(6, "GONZALEZ-SCHLEGEL IRC PACE REQUIRES HESSIAN INPUT");
            abrt();
        }
    } else {
        for (int i = 0; i < n3; ++i) {
            xa[i] = d.qa[i] / sqm[i];
            xp[i] = d.qb[i] / sqm[i];
            xc[i] = d.qc[i] / sqm[i];
        }
        std::vector<double> k(n, 0.0);
        // kfrag must hold no more than six values per moving fragment; the atoms' part of k stays
        // 0, since the lambda reads the fragment part alone.
        std::copy(d.kfrag.begin(), d.kfrag.end(), k.begin() + n3);
        fragments_to_pivot(k);
    }
    OUTPUT.nprint = -5;
    SCFOPT.npunch = 0;

    // Kept until the end of the point: the direction from pivot to guess is that of the previous
    // gradient, and the final report compares the converged direction with it.
    const std::vector<double> guess = xc;
    fragments_to(xc.data() + n3);
    if (master()) {
        fwrite(6, "(/,1X,45(1H*),/,1X,'***** STARTING CONSTRAINED OPTIMIZATION *****',/,1X,"
                  "'*** TO FIND THE NEXT REACTION PATH POINT ****',/,1X,45(1H*))");
    }
    auto too_many = [&] {
        if (master()) {
            lwrite(6, "!!!!! TOO MANY STEPS TAKEN IN CONSTRAINED OPTIMIZATION");
            fwrite(6, "(1X,'MAX GIVEN (MXOPT) =',I6)", d.mxopt);
        }
        abrt();
    };
    // Tested before any energy is computed. In the loop the test follows the increment, so MXOPT =
    // 20 allows twenty energies and the run stops when a twenty-first would be needed.
    if (d.mxopt < 1) too_many();

    bool done = false;
    int nopt = 1;
    double e1 = 0, ecur = 0;
    std::vector<double> g, gmw(n), dvec(n), gt(n), gt_prev(n, 0.0), xprev(n), qprev(n);
    for (;;) {
        if (master()) fwrite(6, "(/,1X,' CONSTRAINED OPTIMIZATION POINT',I4,' FOR PATH POINT',I4)", nopt, d.nextpt);
        // This moves the atoms only; the fragments were already placed by fragments_to when xc was
        // set.
        set_coordinates(d.qc);
        if (master()) pratm(6, 2);
        if (!energy(ecur)) scf_failed("****");
        if (nopt == 1) e1 = ecur;
        d.ec = ecur;
        gradient(g);
        if (check_run()) return false;
        d.gc = g;

        double gmax = 0, gss = 0;
        for (double v : d.gc) {
            gmax = std::max(gmax, std::fabs(v));
            gss += v * v;
        }
        const double grms = std::sqrt(gss / n);
        // The stop near a minimum looks at the full Cartesian gradient, not its tangential part.
        // With OPTTOL = 1.0e-4 the largest component must be below 1.0e-4 and the RMS below about
        // 3.3e-5. The path must also be longer than 1.0, since the gradient is small near a saddle
        // point too.
        done = gmax < d.opttol && grms < d.opttol / 3 && d.stotal > 1.0;
        if (done && master()) {
            fwrite(6, "(/,1X,'STOPPING BECAUSE GRADIENT IS BELOW -OPTTOL-',/,1X,"
                      "'YOUR RUN IS PROBABLY VERY NEAR A PES MINIMUM.',/,1X,'MAX GRADIENT=',F9.6,' RMS GRADIENT=',F9.6,/)",
                   gmax, grms);
        }
        mass_weigh(d.gc, gmw);
        d.gcnorm = norm(gmw);

        for (int i = 0; i < n; ++i) dvec[i] = xc[i] - xp[i];
        const double dn = norm(dvec);
        // Every trial point must lie on the sphere, because the tangent projection and the step
        // both rely on it. The tolerance grows with the number of atoms, to 0.001 for ten, except
        // for fragments alone, where it stays at 1.0e-4.
        if (std::fabs(dn - r) > (pure ? 1.0e-4 : nat * 1.0e-4)) {
            if (master()) {
                fwrite(6, "(1X,'RADIUS IN CIRCLE OPTIMIZATION',F10.7,' DEVIATES SIGNIFICANTLY FROM CONSTRAIN CONDITION',"
                          "F10.7)",
                       dn, r);
                lwrite(6, "IT IS POSSIBLE THAT THE NEXT IRC POINT IS CLOSE TO A MINIMUM");
            }
            abrt();
        }
        double ug = 0;
        // ug is the gradient's component along the radius. Taking it out leaves the tangential
        // part gt, which vanishes at the constrained minimum, where the gradient points along the
        // radius.
        for (int i = 0; i < n; ++i) ug += dvec[i] / dn * gmw[i];
        for (int i = 0; i < n; ++i) gt[i] = gmw[i] - ug * dvec[i] / dn;

        if (nopt >= 2) {
            // The step in Cartesian terms: the atoms' positions, the fragments' rigid-body moves.
            std::vector<double> s(n), y(n), ds(n);
            for (int i = 0; i < n; ++i) ds[i] = xc[i] - xprev[i];
            mass_weigh(ds, s);
            for (int i = 0; i < n; ++i) {
                // Atoms use the difference of their Cartesian positions directly; the fragment
                // entries keep the converted mass-weighted move. If the preceding point was
                // interpolated, qprev, xprev and d.gb all belong to the interpolated point, so s
                // and y stay a matching pair.
                if (i < n3) s[i] = d.qc[i] - qprev[i];
                y[i] = d.gc[i] - d.gb[i];
            }
            update_hessian(d.ihupd, s, y);
            // The update comes before this exit so that the Hessian carried to the next path point
            // includes the last gradient.
            if (done) break;
            std::vector<double> dprev(n), dd(n);
            for (int i = 0; i < n; ++i) {
                dprev[i] = xprev[i] - xp[i];
                dd[i] = dvec[i] - dprev[i];
            }
            const double theta = angle_rad(dvec, dprev);
            const double a = dot(dd, gt_prev), b = dot(dd, gt);
            // The slope along the arc is taken as linear, from a at the preceding point (angle 0)
            // to b at the current one (angle theta), and thi is where it crosses zero. For theta =
            // 0.2, a = -0.03 and b = 0.01, thi = 0.2 * (-0.03)/(-0.04) = 0.15.
            double thi = theta * a / (a - b);
            // Coinciding points leave no arc to interpolate on.
            if (!(std::sin(theta) > 1.0e-10) || !std::isfinite(thi)) thi = 1.0e30;
            const double deg = 180.0 / std::acos(-1.0);
            if (master()) {
                fwrite(6, "(1X,'ANGLE TO PREVIOUS OPTIMIZATION POINT IS',F8.3)", theta * deg);
                fwrite(6, "(1X,'LINEAR INTERPOLATION GIVES ANGLE       ',F8.3)", thi * deg);
            }
            // The zero must lie within ACUT of one of the two points; the angles compared here are
            // in radians.
            if (std::fabs(thi) <= d.acut || std::fabs(theta - thi) <= d.acut) {
                // A negative thi lies behind the preceding point and is accepted only when the two
                // points are at least ACUT apart.
                if (thi >= 0 || theta >= d.acut) {
                    // These weights turn the radius in the plane of the two points by thi, so its
                    // length stays r: thi = 0 gives dprev back and thi = theta gives dvec. For
                    // theta = 0.2 and thi = 0.15, s1 is about 0.752 and c1 about 0.252, while the
                    // gradients are mixed linearly with t = 0.75.
                    const double s1 = std::sin(thi) / std::sin(theta);
                    const double c1 = std::cos(thi) - std::cos(theta) * std::sin(thi) / std::sin(theta);
                    const double t = thi / theta;
                    for (int i = 0; i < n; ++i) {
                        dvec[i] = s1 * dvec[i] + c1 * dprev[i];
                        // The gradient is estimated, not recomputed, and ecur and d.ec remain the
                        // energy of the point that was calculated.
                        d.gc[i] = t * d.gc[i] + (1 - t) * d.gb[i];
                        xc[i] = xp[i] + dvec[i];
                        if (i < n3) d.qc[i] = sqm[i] * xc[i];
                    }
                    // The step below uses gmw, so it has to follow the interpolated gradient.
                    mass_weigh(d.gc, gmw);
                    fragments_to(xc.data() + n3);
                } else if (master()) {
                    lwrite(6, "INTERPOLATION BECOMES EXTERPOLATION SKIPPING INTERPOLATION THIS STEP");
                }
            } else if (master()) {
                fwrite(6, "(1X,'INTERPOLATION TOO FAR FROM END POINTS. ACUT =',F8.3)", d.acut * deg);
                lwrite(6, "SKIPPING INTERPOLATION THIS STEP");
            }
        } else if (done) {
            break;
        }

        std::vector<double> e, v, delta;
        projected_modes(e, v);
        // Rigid translations and rotations of the current geometry are zero modes: a tangential
        // gradient left along them (the sphere's radius turns with the molecule) cannot be
        // reduced by any step, so the convergence test looks at the rest.
        double tgv = 0;
        for (int k = 0; k < n; ++k) {
            // Directions with an eigenvalue below 1.0e-9 in size are left out of the norm; the
            // projection has made the rigid motions such modes.
            if (std::fabs(e[k]) < 1.0e-9) continue;
            double c = 0;
            for (int i = 0; i < n; ++i) c += gt[i] * v[size_t(k) * n + i];
            tgv += c * c;
        }
        const double tg = std::sqrt(tgv);
        double lambda = 0, b = 0, lo = 0, hi = 0;
        const int rc = gs2_sphere_step(e.data(), v.data(), n, dvec.data(), gmw.data(), r, delta, lambda, b, lo, hi);
        if (rc == 1) {
            if (master()) {
                lwrite(6, "!!!!! NUMERICAL PROBLEMS IN BRACKETING LAMDA");
                fwrite(6, "(1X,'LOWEST HESSIAN EIGENVALUE, LOWER AND UPPER SEARCH BOUNDS =',3G20.15)", b, lo, hi);
            }
            abrt();
        }
        if (rc == 2) {
            if (master()) {
                lwrite(6, "!!!!! TOO MANY ITERATIONS IN LAMDA SEARCH");
                fwrite(6, "(1X,4F18.10)", lo, hi, lambda, 0.0);
            }
            abrt();
        }
        // A minimum on the sphere needs lambda below the lowest eigenvalue. A larger value is only
        // reported; the run ends if lambda is too close to that eigenvalue, since the step divides
        // by their difference.
        if (lambda > b && master())
            fwrite(6, "(1X,'WARNING! LAMDA =',F15.10,' LARGER THAN LOWEST HESSIAN EIGENVALUE =',F15.10)", lambda, b);
        if (rc == 3) {
            if (master())
                fwrite(6, "(1X,'!!!!! ERROR! LAMDA =',F15.10,' IS SO CLOSE TO LOWEST HESSIAN EIGENVALUE =',F15.10,"
                          "' THAT STEP CANNOT BE CALCULATED ACCURATELY')",
                       lambda, b);
            abrt();
        }
        // With moving fragments the step is left as it is.
        if (nf == 0) sym_mw(delta);
        std::vector<double> xnew(n), qnew(n3), cstep, dnew(n);
        // The same factors that weight a gradient turn the mass-weighted step back into a
        // Cartesian one for the positions.
        mass_weigh(delta, cstep);
        for (int i = 0; i < n; ++i) {
            xnew[i] = xc[i] + delta[i];
            if (i < n3) qnew[i] = d.qc[i] + cstep[i];
            dnew[i] = xnew[i] - xp[i];
        }
        // The full length of the step vector, fragment moves included; this is the value held
        // against RCUT.
        const double len = norm(cstep);
        const double phi = angle_rad(dvec, dnew) * 180.0 / std::acos(-1.0);
        if (master()) {
            lwrite(6, "CURRENT OPTIMIZATION POINT :");
            fwrite(6, "(1X,'ENERGY',33X,'=',F14.7,' HARTREE')", ecur);
            fwrite(6, "(1X,'MASS WEIGHTED TANGENT GRADIENT NORM    =',F14.7,' HARTREE/BOHR-SQRT(AMU)')", tg);
            fwrite(6, "(1X,'NEXT GEOMETRY STEP HAS PREDICTED ANGLE =',6X,F8.3,' DEGREES')", phi);
            fwrite(6, "(1X,'AND CARTESIAN RMS DISPLACEMENT         =',F14.7,' BOHR')", len);
        }
        // Both limits must be met. The loop then ends before the predicted step is taken, so the
        // accepted point is the current one and xnew is dropped.
        if (tg < d.gcut && len < d.rcut) break;
        if (d.eb < ecur && master()) lwrite(6, "......ENERGY IS GOING UP......");
        d.eb = ecur;
        // The current point has to be saved as the preceding one before xc and d.qc are
        // overwritten; the next Hessian update and interpolation need its gradient, tangent and
        // both sets of coordinates together.
        d.gb = d.gc;
        gt_prev = gt;
        xprev = xc;
        qprev = d.qc;
        xc = xnew;
        d.qc = qnew;
        fragments_to(xc.data() + n3);
        ++nopt;
        if (nopt > d.mxopt) too_many();
    }

    // The end of the point.
    for (int i = 0; i < n; ++i) dvec[i] = xc[i] - xp[i];
    std::vector<double> dguess(n);
    // At convergence the gradient lies along the radius, so the angle between the guess's radius
    // and the final one stands for the angle between the gradients at the two path points.
    for (int i = 0; i < n; ++i) dguess[i] = guess[i] - xp[i];
    if (master()) {
        fwrite(6, "(/,1X,43(1H*),/,1X,'***** END OF CONSTRAINED OPTIMIZATION *****',/,1X,43(1H*))");
        fwrite(6, "(1X,'ANGLE BETWEEN GRADIENTS AT CURRENT AND PREVIOUS IRC POINT =',F8.3)",
               angle_rad(dvec, dguess) * 180.0 / std::acos(-1.0));
        fwrite(6, "(1X,'ENERGY WAS LOWERED BY',F18.10,' HARTREE DURING OPTIMIZATION')", e1 - d.ec);
    }
    // Compares the path points themselves, QA with the new one. Equal energies pass; a rise ends
    // the run before the point is added to the path length or punched.
    if (d.ea < d.ec) {
        if (master())
            fwrite(6,
                   "(1X,'CURRENT ENERGY=',F20.10,', IS HIGHER THAN THE',/,1X,'   LAST ENERGY=',F20.10,/,1X,"
                   "'YOU ARE NO LONGER ON A STEEPEST DESCENT PATH!',/,1X,'YOU MAY JUST HAVE PASSED THROUGH A MINIMUM')",
                   d.ec, d.ea);
        abrt();
    }
    // The straight mass-weighted distance from QA to the new point, not the length of the two half
    // steps. With both halves 0.15 long and a bend of 60 degrees at the pivot it is 2 * 0.15 * cos
    // 30 = 0.26, so STOTAL grows by less than STRIDE on a curved path.
    d.sdist = ircdst(d.qa.data(), d.qc.data(), sqm.data(), n3);
    if (nf > 0) {
        // The fragments' two half steps: to the pivot, and from it to the point.
        double s2 = d.sdist * d.sdist;
        for (int i = n3; i < n; ++i) s2 += (xp[i] - xa[i] + xc[i] - xp[i]) * (xp[i] - xa[i] + xc[i] - xp[i]);
        d.sdist = std::sqrt(s2);
    }
    d.stotal += d.sdist;
    if (master()) {
        lwrite(6, "***** NEXT POINT ON IRC FOUND *****");
        fwrite(6, "(1X,'STEP DISTANCE IS',F10.5,' SQRT(AMU)-BOHR)')", d.sdist);
    }
    point_header(d.nextpt, d.stotal, d.ec);
    if (master()) {
        fwrite(6, "(10X,I3,' CONSTRAINED OPTIMIZATION STEPS WERE PERFORMED')", nopt);
        fwrite(6, "(1X)");
        pratm(6, 1);
        fwrite(6, "(1X)");
        if (SYMTRY.nt > 1) pratm(6, 2);
    }
    // The internal coordinates are printed unless NPRT is below -1, and even then for the last
    // point.
    if (!(d.nprt < -1 && !last) && !pure) intr();
    if (master()) {
        if (!pure)
            fwrite(6,
                   "(/,10X,'CURRENT CARTESIAN GRADIENT',/,10X,'ATOM',15X,'DE/DX',10X,'DE/DY',10X,'DE/DZ',/,10X,"
                   "59(1H-))");
        for (int i = 1; i <= nat; ++i)
            fwrite(6, "(10X,A8,A2,4X,3F15.10)", atom_name8(i), atom_name2(i), d.gc[3 * (i - 1)], d.gc[3 * (i - 1) + 1],
                   d.gc[3 * (i - 1) + 2]);
        fwrite(IOFILE.ip, "('----- DATA FOR IRC POINT',I6,' AT STOTAL=',F10.5,' -----')", d.nextpt, d.stotal);
    }
    if ((print || punch) && !pure) ircmos(print, punch, all, d.nextpt, d.stotal, d.ec);
    // The unit vector of the gradient the point ends with (interpolated or not), as a restart
    // from the punched GA forms it; the fragments' mass factors are those of where they stand.
    if (nf > 0) {
        efrmss(false);
        mass_weigh(d.gc, gmw);
    }
    std::vector<double> gu(n);
    const double gun = norm(gmw);
    for (int i = 0; i < n; ++i) gu[i] = gmw[i] / gun;
    // The norm in the packet is that of the last computed gradient, while the unit vector may come
    // from an interpolated one.
    packet(d.nextpt, d.ec, d.gcnorm, gu, d.qc);

    // Prepares the next call, which skips the seeding branch: the new point becomes QA, the pivot
    // lies r down its gradient and the first guess a further r. QB and QC therefore no longer
    // describe the finished point after the return.
    d.ea = d.ec;
    d.ga = d.gc;
    d.qa = d.qc;
    for (int i = 0; i < n3; ++i) {
        const double k = -r * gu[i];
        d.qb[i] = d.qa[i] + sqm[i] * k;
        d.qc[i] = d.qb[i] + sqm[i] * k;
    }
    // kfrag is filled by index and not resized, so it must already hold six values per fragment.
    for (int i = n3; i < n; ++i) d.kfrag[i - n3] = -r * gu[i];
    d.nextpt += 1;
    // True only reports the stop near a minimum; the point itself has been printed, punched and
    // added to the path either way.
    return done;
}

}  // namespace korvid

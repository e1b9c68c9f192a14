// Boys and population (Pipek-Mezey) localisation of the occupied orbitals of one spin: Jacobi
// sweeps that rotate each orbital with its best partner, in an order drawn afresh every sweep.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "properties/driver.h"
#include "properties/local.h"
#include "properties/local_internal.h"
#include "properties/work.h"
#include "scf/scf.h"
#include "scf/scfmi.h"

namespace korvid {

namespace loc {

namespace {

// Localises the occupied orbitals of one spin by repeated two-orbital rotations that raise a sum
// of squared diagonal elements, taken over three dipole matrices (boyloc) or one population matrix
// per atom (poploc). Both entry points pass attempts a callback that fills the packed criterion
// matrices; attempts fixes the orbital signs, seeds the random numbers and calls sweep_attempt
// until it converges, finds no gain or uses up its tries. Each rotation acts on those matrices and
// on T together. Only after success are the localised orbitals formed and their rotation written
// to its record.
bool master() { return PAR.maswrk != 0; }

// Gain of the Boys or population sum when orbitals i and j turn by (c, s).
double gain(const double* crit, int k, int64_t npair, int i, int j, double c, double s) {
    // The new diagonal elements follow from the 2x2 block of i and j alone, so the gain is found
    // without rotating anything. With a = b = 0 and x = 1, a 45 degree turn gives ai = 1 and bj =
    // -1, a gain of 2.
    const int64_t ii = tri(i, i), jj = tri(j, j), ij = tri(i, j);
    double d = 0;
    for (int m = 0; m < k; ++m) {
        const double* q = crit + m * npair;
        const double a = q[ii], b = q[jj], x = q[ij];
        const double ai = c * c * a + s * s * b + 2 * s * c * x;
        const double bj = s * s * a + c * c * b - 2 * s * c * x;
        d += ai * ai + bj * bj - a * a - b * b;
    }
    return d;
}

// i' = c i + s j, j' = -s i + c j in every criterion matrix and in the columns of t.
void rotate(double* crit, int k, int64_t npair, double* t, int nocc, int i, int j, double c, double s) {
    const int64_t ii = tri(i, i), jj = tri(j, j), ij = tri(i, j);
    for (int m = 0; m < k; ++m) {
        double* q = crit + m * npair;
        for (int r = 0; r < nocc; ++r) {
            // Elements inside the 2x2 block of i and j are turned from both sides further down;
            // the one-sided formula here would be wrong for them.
            if (r == i || r == j) continue;
            const int64_t ri = tri(r, i), rj = tri(r, j);
            const double x = q[ri], y = q[rj];
            q[ri] = c * x + s * y;
            q[rj] = c * y - s * x;
        }
        // All three old values are read first, as the new elements are built from them. With a =
        // 2, b = 0, x = 1 and a 45 degree turn, the diagonal stays 2 and 0 while q[ij] becomes -1.
        const double a = q[ii], b = q[jj], x = q[ij];
        q[ii] = c * c * a + s * s * b + 2 * c * s * x;
        q[jj] = s * s * a + c * c * b - 2 * c * s * x;
        q[ij] = (c * c - s * s) * x + c * s * (b - a);
    }
    // T takes the same turn on its columns, so V T stays the set of orbitals that the criterion
    // matrices describe.
    double* ti = t + int64_t(i) * nocc;
    double* tj = t + int64_t(j) * nocc;
    for (int r = 0; r < nocc; ++r) {
        const double x = ti[r], y = tj[r];
        ti[r] = c * x + s * y;
        tj[r] = c * y - s * x;
    }
}

void trial_line(const Style& style, double theta, double s, double c, double delta) {
    if (style.boys)
        fwrite(IOFILE.iw,
               "(1X,'THETA=',1P,E20.10,0P,'  SIN(THETA)=',F10.7,'  COS(THETA)=',F10.7,"
               "'  TOTAL CHANGE TO THIS POINT =',1P,E20.10)",
               theta, s, c, delta);
    else
        fwrite(IOFILE.iw,
               "(1X,'THETA=',G20.10,'  SIN(THETA)=',F10.7,'  COS(THETA)=',F10.7,"
               "'  TOTAL CHANGE TO THIS POINT =',G20.10)",
               theta, s, c, delta);
}

}  // namespace

// Orbitals whose diagonal mask entry is 1 are left out, so the sum covers the orbitals that may
// start a rotation in sweep_attempt, not necessarily all nocc.
double locsum(const double* crit, int k, int nocc, const int32_t* mask) {
    const int64_t npair = int64_t(nocc) * (nocc + 1) / 2;
    double l = 0;
    for (int i = 0; i < nocc; ++i) {
        if (mask[i + int64_t(i) * nocc] == 1) continue;
        for (int m = 0; m < k; ++m) {
            const double x = crit[m * npair + tri(i, i)];
            l += x * x;
        }
    }
    return l;
}

// Starts from T = 1 and overwrites crit with the rotated matrices, so crit has to be rebuilt
// before another attempt. After no_gain, change is that of the sweep before (0 in the first), and
// crit and T hold the turns made up to then.
SweepEnd sweep_attempt(const Style& style, int k, int nocc, double* crit, double* t, const int32_t* mask,
                       int32_t* order, int32_t* list, double cvgloc, int maxloc, int& sweeps, double& change) {
    const int64_t npair = int64_t(nocc) * (nocc + 1) / 2;
    const double q4 = std::atan(1.0);
    const bool talk = master() && (!style.boys || OUTPUT.nprint != -23);
    std::fill(t, t + int64_t(nocc) * nocc, 0.0);
    for (int i = 0; i < nocc; ++i) t[i + int64_t(i) * nocc] = 1.0;
    // Entry (i, i) bars i from starting a turn, entry (i, j) bars j as its partner. The diagonal
    // entry of j is not consulted, so an orbital to be left alone needs its off-diagonal entries
    // set as well.
    auto masked = [&](int i, int j) { return mask[i + int64_t(j) * nocc] == 1; };
    change = 0;
    for (sweeps = 1;; ++sweeps) {
        double w = 0;
        // Draws an order without repeats: the entry picked among the first left ones is
        // overwritten by the last of them. r = 0.5 with left = 4 gives trunc(3.0) = 3, so index 2;
        // the min keeps r = 1 inside the list.
        for (int p = 0; p < nocc; ++p) list[p] = p;
        for (int p = 0; p < nocc; ++p) {
            const int left = nocc - p;
            const double r = lmornd(0.0, nullptr, 0);
            const int idx = std::min(int(std::trunc(r * left + 1.0)), left) - 1;
            order[p] = list[idx];
            list[idx] = list[left - 1];
        }
        for (int p = 0; p < nocc; ++p) {
            const int i = order[p];
            if (masked(i, i)) continue;
            // best starts at zero and yields only to a strictly larger gain, so the first of equal
            // partners wins and a pair with zero or slightly negative gain is not turned.
            double best = 0, bc = 1, bs = 0, btheta = 0;
            int bj = -1;
            for (int j = 0; j < nocc; ++j) {
                if (j == i || masked(i, j)) continue;
                const int64_t ii = tri(i, i), jj = tri(j, j), ij = tri(i, j);
                // With d = q[ii] - q[jj], the gain varies with the angle as -(a cos 4theta + 4b
                // sin 4theta) / 4. The sums run over the k matrices because one angle has to serve
                // them all.
                double a = 0, b = 0;
                for (int m = 0; m < k; ++m) {
                    const double* q = crit + m * npair;
                    const double dij = q[ij], dd = q[ii] - q[jj];
                    a += 4 * dij * dij - dd * dd;
                    b -= dij * dd;
                }
                // When both sums vanish the gain is flat in the angle, and atan2 would return a
                // direction made of rounding noise.
                if (std::fabs(a) <= 1.0e-10 && std::fabs(b) <= 1.0e-10) continue;
                // theta0 is where the gain is smallest; the largest lies 45 degrees away, on the
                // side that keeps theta within 45 degrees of zero. For one matrix with d = 0 and x
                // = 1, a = 4 and b = 0 give theta0 = 0 and theta = 45 degrees; with d = 2 and x =
                // 0, a = -4 gives theta0 = 45 degrees and theta = 0.
                const double theta0 = 0.25 * std::atan2(4 * b, a);
                double theta = theta0 > 0 ? theta0 - q4 : theta0 + q4;
                double c = 0, s = 0, delta = 0;
                for (int trial = 1;; ++trial) {
                    c = std::cos(theta);
                    s = std::sin(theta);
                    delta = gain(crit, k, npair, i, j, c, s);
                    // Ending the trials does not choose the pair: the comparison with best below
                    // still decides.
                    if (std::fabs(theta) <= 1.0e-8 || std::fabs(std::fabs(theta) - q4) <= 1.0e-8 || delta >= -1.0e-8)
                        break;
                    // The second trial stands at theta0 itself, 45 degrees from the first. If that
                    // loses too, the whole attempt ends, and attempts does not repeat it.
                    if (trial == 2) {
                        if (master()) {
                            if (style.boys)
                                fwrite(IOFILE.iw,
                                       "(1X,'NO ROTATION INCREASES DIPOLE INTEGRALS',' --- LOCALIZATION "
                                       "ABORTED')");
                            else
                                fwrite(IOFILE.iw,
                                       "('0NO ROTATION INCREASES ATOMIC POPULATIONS',' --- LOCALIZATION "
                                       "ABORTED')");
                            fwrite(IOFILE.iw, "(1X,'I=',I3,'  J=',I3)", i + 1, j + 1);
                            trial_line(style, theta, s, c, delta);
                        }
                        return SweepEnd::no_gain;
                    }
                    theta = theta > 0 ? theta - q4 : theta + q4;
                }
                if (delta > best) best = delta, bj = j, btheta = theta, bc = c, bs = s;
            }
            if (bj < 0) continue;  // no partner gains: nothing changes
            // The turn is made at once, so later orbitals of the sweep choose partners from the
            // updated matrices. w gathers squared angles for the root mean square over the
            // nocc(nocc-1)/2 pairs: a single turn of 0.3 among 3 orbitals gives sqrt(0.09 / 3) =
            // 0.17.
            w += btheta * btheta;
            rotate(crit, k, npair, t, nocc, i, bj, bc, bs);
        }
        // One orbital cannot turn: the first sweep has nothing to change.
        change = nocc > 1 ? std::sqrt(2 * w / (double(nocc) * (nocc - 1))) : 0.0;
        if (talk) {
            const bool every = !style.boys && OUTPUT.nprint == -7;
            // n is the number of times the line is printed: with nprint = -7 a population run
            // prints each sweep once and every tenth sweep twice.
            for (int n = (sweeps % 10 == 0 ? 1 : 0) + (every ? 1 : 0); n > 0; --n) {
                if (style.boys)
                    fwrite(IOFILE.iw, "(1X,'BOYS ITERATION',I4,' ORBITAL CHANGE=',1P,E20.10)", sweeps, change);
                else
                    fwrite(IOFILE.iw, "(1X,'ITERATION',I4,'   ORBITAL CHANGE=',G20.10)", sweeps, change);
            }
        }
        // Sweeping goes on down to a thousandth of cvgloc, but a run stopped by maxloc still
        // passes at cvgloc itself. With cvgloc = 1e-6 the sweeps end early at 1e-9, while a change
        // of 5e-7 at the limit counts as converged. The test comes after the sweep, so at least
        // one is run.
        if (sweeps >= maxloc || change <= 0.001 * cvgloc) break;
    }
    return change <= cvgloc ? SweepEnd::converged : SweepEnd::not_converged;
}

// For each atom, crit gets half of V(mu,i) (SV)(mu,j) + V(mu,j) (SV)(mu,i), summed over the
// functions mu of that atom. Over all atoms this adds up to V^T S V, so the diagonal elements of a
// normalised orbital sum to 1.
void transition_populations(const double* v, const double* s, const int32_t* atom, int num, int nocc, int nat,
                            double* r1, double* r2, double* crit) {
    const int64_t npair = int64_t(nocc) * (nocc + 1) / 2;
    std::fill(crit, crit + npair * nat, 0.0);
    if (nocc <= 0) return;
    const char tt = 'T';
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    // Row mu of S V at a time keeps the work to two rows.
    for (int mu = 0; mu < num; ++mu) {
        // r1 serves twice: here as row mu of S, then, once dgemv has put row mu of S V into r2, as
        // row mu of V. It therefore needs num elements, not nocc.
        for (int nu = 0; nu < num; ++nu) r1[nu] = s[tri(mu, nu)];
        dgemv_(&tt, &num, &nocc, &one, v, &num, r1, &inc, &zero, r2, &inc);
        for (int i = 0; i < nocc; ++i) r1[i] = v[mu + int64_t(i) * num];
        double* q = crit + npair * atom[mu];
        for (int i = 0; i < nocc; ++i) {
            const double vi = r1[i], si = r2[i];
            double* qi = q + int64_t(i) * (i + 1) / 2;
            for (int j = 0; j <= i; ++j) qi[j] += 0.5 * (vi * r2[j] + si * r1[j]);
        }
    }
}

// Has to equal the sum of the pieces that locwork_carve takes, or the last arrays would run past
// the reservation. num = 2, nocc = 1 and k = 3 give 8 + 2 + 3 + 10 + 1 + 3 = 27 words.
int64_t locwork_words(int num, int nocc, int k) {
    const int64_t n = num, o = nocc;
    return 2 * n * n + 2 * o * o + n * (n + 1) / 2 + 5 * n + o + int64_t(k) * o * (o + 1) / 2;
}

// Hands out consecutive pieces of the pool starting at word first; the result only points into the
// pool and owns nothing. Integer arrays are given a whole word per entry.
LocWork locwork_carve(int64_t first, int num, int nocc, int k) {
    const int64_t n = num, o = nocc;
    LocWork w;
    int64_t at = first;
    auto take = [&](int64_t words) {
        const int64_t here = at;
        at += words;
        return here;
    };
    w.v = FMCOM.x(take(n * n));
    w.t = FMCOM.x(take(o * o));
    w.lmo = FMCOM.x(take(n * n));
    w.ao = FMCOM.x(take(n * (n + 1) / 2));
    w.s1 = FMCOM.x(take(n));
    w.order = FMCOM.ix(take(o));
    w.list = FMCOM.ix(take(n));
    w.atom = FMCOM.ix(take(n));
    // Holds k packed triangles one after another, which is why the sweep code steps from matrix to
    // matrix by npair.
    w.crit = FMCOM.x(take(int64_t(k) * o * (o + 1) / 2));
    w.s2 = FMCOM.x(take(n));
    w.s3 = FMCOM.x(take(n));
    w.mask = FMCOM.ix(take(o * o));
    return w;
}

}  // namespace loc

namespace {

bool master() { return PAR.maswrk != 0; }
constexpr double kDebye2 = 6.460574398756;  // atomic units of a squared dipole to debye**2
using loc::LocWork;

// The localized orbitals: V(:,1..nocc) T in the first nocc columns, the rest as they were.
void form_lmos(const double* v, const double* t, double* lmo, int num, int nocc) {
    dgemm('N', 'N', num, nocc, nocc, v, num, t, nocc, lmo, num);
    std::copy(v + int64_t(num) * nocc, v + int64_t(num) * num, lmo + int64_t(num) * nocc);
}

// Rows and columns nout+1..nocc of t, leading dimension nocc - nout.
void write_rotation(int ispin, const double* t, int nocc, int nout) {
    // The block is the whole rotation only if the orbitals left alone are the first nout. With
    // nocc = 5 and nout = 2 a 3 x 3 block is written, starting at element (2, 2) of t.
    const int nloc = nocc - nout;
    std::vector<double> blk(size_t(nloc) * nloc);
    for (int j = 0; j < nloc; ++j)
        for (int i = 0; i < nloc; ++i) blk[i + size_t(j) * nloc] = t[(i + nout) + size_t(j + nout) * nocc];
    dawrit(IOFILE.idaf, IOFILE.dir(), blk.data(), int64_t(nloc) * nloc, ispin == 1 ? locrec::ROTA : locrec::ROTB, 0);
}

// Attempts until the sweeps converge or the limit is reached; build fills the criterion matrices
// from the canonical orbitals and prints the initial sum.
template <class Build>
bool attempts(const loc::Style& style, int k, const LocWork& w, int nocc, int num, Build build, int& sweeps) {
    // The canonical orbitals come with arbitrary phases, which change with the process count, and
    // a sweep meeting a pair of equal gains at +-45 degrees takes the turn the phases give: the
    // sweeps start from orbitals whose largest coefficient (the first of equal ones) is positive.
    // At the end the phases go back into the rotation, by rows and by columns, so that an orbital
    // the sweeps left alone keeps its unit row and column.
    std::vector<double> phase(nocc, 1.0);
    for (int i = 0; i < nocc; ++i) {
        if (w.mask[i + int64_t(i) * nocc] == 1) continue;
        double* c = w.v + int64_t(i) * num;
        double big = 0;
        for (int mu = 0; mu < num; ++mu) big = std::max(big, std::fabs(c[mu]));
        // The tolerance lets nearly equal coefficients count as equal: with -0.7 and 0.7000001 the
        // first one decides, so this orbital is flipped.
        for (int mu = 0; mu < num; ++mu)
            if (std::fabs(c[mu]) >= big - 1.0e-6) {
                if (c[mu] < 0) phase[i] = -1.0;
                break;
            }
        if (phase[i] < 0)
            for (int mu = 0; mu < num; ++mu) c[mu] = -c[mu];
    }
    // The destructor runs on each return, so V gets its signs back after a failure too. T is
    // corrected only when done is set; callers have to form V T after attempts has returned, when
    // both agree again.
    struct Restore {
        const LocWork& w;
        const std::vector<double>& phase;
        int nocc, num;
        bool done = false;
        ~Restore() {
            for (int i = 0; i < nocc; ++i) {
                if (phase[i] > 0) continue;
                double* c = w.v + int64_t(i) * num;
                for (int mu = 0; mu < num; ++mu) c[mu] = -c[mu];
            }
            if (!done) return;
            for (int j = 0; j < nocc; ++j)
                for (int i = 0; i < nocc; ++i) {
                    // With P the diagonal matrix of phases, T was found for V P. P T P applied to
                    // V gives the same localised orbitals, each times its own phase. The test for
                    // zero avoids writing -0.0.
                    double& x = w.t[i + int64_t(j) * nocc];
                    if (phase[i] != phase[j] && x != 0) x = -x;
                }
        }
    } restore{w, phase, nocc, num};
    // The sweep limit goes through the SCF's iteration word, which an SCF after the guess-time
    // localisation must find as its deck gave it.
    struct Keep {
        int32_t maxit = SCFOPT.maxit;
        ~Keep() { SCFOPT.maxit = maxit; }
    } keep;
    SCFOPT.maxit = OPTLOC.maxloc;
    const int maxloc = SCFOPT.maxit;
    const int iw = IOFILE.iw;
    for (int attempt = 1;; ++attempt) {
        // The last attempt left crit rotated, so it is rebuilt from V each time. Later attempts
        // are not seeded again: they draw on in the random sequence and so get another order.
        build();
        // A seed from an element of the canonical orbitals would follow that orbital's arbitrary
        // phase and last digits, which change with the process count, and the generator turns any
        // change into another sweep order and so another numbering of the same LMOs.
        if (attempt == 1) lmornd_seed(0.0);
        double change = 0;
        const loc::SweepEnd end = loc::sweep_attempt(style, k, nocc, w.crit, w.t, w.mask, w.order, w.list,
                                                     OPTLOC.cvgloc, maxloc, sweeps, change);
        if (end == loc::SweepEnd::converged) {
            restore.done = true;
            return true;
        }
        if (end == loc::SweepEnd::no_gain) return false;
        if (attempt >= style.attempts) {
            if (master()) {
                if (style.boys)
                    fwrite(iw, "(1X,'LOCALIZATION FAILED --- LOCALIZATION ABORTED')");
                else
                    fwrite(iw, "('0LOCALIZATION FAILS --- LOCALIZATION ABORTED')");
            }
            return false;
        }
        if (master()) {
            if (style.boys) {
                fwrite(iw, "(/1X,'**** LOCALIZATION',I4,' HAS BEEN UNSUCESSFUL! ****')", attempt);
                fwrite(iw, "(1X,'RESTARTING WITH NEW RANDOM NUMBER AND ROTATION SEQUENCE')");
            } else {
                fwrite(iw,
                       "(/1X,'LOCALIZATION HAS BEEN UNSUCESSFUL. PROGRAM WILL RESTART WITH NEW RANDOM ',"
                       "'NUMBER AND ROTATION SEQUENCE FOR ORBITALS.')");
            }
        }
    }
}

}  // namespace

// On failure it returns false with lmo not formed and no rotation written. On success w.crit holds
// the rotated dipole matrices; an orbital's sign does not affect its diagonal elements, so the
// final sum and the centroids are read straight from them.
bool loc::boyloc(int ispin, const LocWork& w, int num, int nocc, int nout) {
    const int iw = IOFILE.iw, nx = num * (num + 1) / 2;
    const int64_t npair = int64_t(nocc) * (nocc + 1) / 2;
    const bool talk = master() && OUTPUT.nprint != -23;
    const loc::Style style{true, 6};
    // Has to come before the first build, which reads records 95, 96 and 97, one for each
    // direction.
    loc::dipole_records();
    auto build = [&] {
        for (int c = 0; c < 3; ++c) {
            daread(IOFILE.idaf, IOFILE.dir(), w.ao, nx, 95 + c, 0);
            tftri(w.crit + c * npair, w.ao, w.v, w.s1, nocc, num, num);
        }
        if (talk)
            fwrite(iw, "(/10X,'THE INITIAL LOCALIZATION SUM IS',F14.6,' DEBYE**2')",
                   kDebye2 * loc::locsum(w.crit, 3, nocc, w.mask));
    };
    int sweeps = 0;
    if (!attempts(style, 3, w, nocc, num, build, sweeps)) return false;
    if (talk) {
        fwrite(iw, "(/10X,'LOCALIZATION CONVERGED IN',I4,' ITERATIONS')", sweeps);
        fwrite(iw, "(10X,'  THE FINAL LOCALIZATION SUM IS',F14.6,' DEBYE**2')",
               kDebye2 * loc::locsum(w.crit, 3, nocc, w.mask));
    }
    form_lmos(w.v, w.t, w.lmo, num, nocc);
    if (OPTLOC.prtloc != 0 && master()) {
        fwrite(iw, "(/10X,'THE LOCALIZATION TRANSFORMATION MATRIX IS')");
        prsq(w.t, nocc, nocc, nocc);
    }
    write_rotation(ispin, w.t, nocc, nout);
    if (talk) {
        fwrite(iw, "(/10X,'THE BOYS LOCALIZED ORBITALS ARE')");
        prsql(w.lmo, nocc, num, num);
    }
    if (OPTLOC.prtloc != 0 && master()) {
        fwrite(iw, "(/10X,'CENTROIDS OF LOCALIZED ORBITALS (BOHR)',/,5X,'MO',12X,'X',8X,'Y',8X,'Z')");
        const int32_t* out = ispin == 1 ? OPTLOC.moouta.data() : OPTLOC.mooutb.data();
        const int nout_list = ispin == 1 ? OPTLOC.nouta : OPTLOC.noutb;
        for (int i = 0; i < nocc; ++i) {
            // The list is used from index 1 and holds orbital numbers counted from 1, hence out +
            // 1 and i + 1. Orbitals in it get no centroid line.
            if (std::find(out + 1, out + 1 + nout_list, i + 1) != out + 1 + nout_list) continue;
            const int64_t ii = loc::tri(i, i);
            fwrite(iw, "(3X,I4,5X,3(F8.4,1X))", i + 1, w.crit[ii], w.crit[npair + ii], w.crit[2 * npair + ii]);
        }
    }
    return true;
}

// Takes the same path as boyloc with nat matrices in place of three, so w.crit needs room for nat
// packed triangles.
bool loc::poploc(int ispin, const LocWork& w, int num, int nocc, int nat, int nout) {
    const int iw = IOFILE.iw, nx = num * (num + 1) / 2;
    const int64_t npair = int64_t(nocc) * (nocc + 1) / 2;
    const loc::Style style{false, 3};
    aolim();
    // The limits are inclusive and count from 1, while the map counts from 0 on both sides because
    // it is used as an offset into crit. Functions 3 to 5 on atom 2 give atom[2] to atom[4] = 1.
    for (int a = 1; a <= nat; ++a)
        for (int mu = ATLIM.limlow[a]; mu <= ATLIM.limsup[a]; ++mu) w.atom[mu - 1] = a - 1;
    auto build = [&] {
        // w.ao still holds this matrix after the sweeps, and the final populations below rely on
        // that.
        daread(IOFILE.idaf, IOFILE.dir(), w.ao, nx, 12, 0);
        loc::transition_populations(w.v, w.ao, w.atom, num, nocc, nat, w.s2, w.s3, w.crit);
        if (master())
            fwrite(iw, "(/10X,'THE INITIAL LOCALIZATION SUM IS',F14.6)", loc::locsum(w.crit, nat, nocc, w.mask));
        if (OPTLOC.prtloc != 0) {
            std::vector<double> out(size_t(nat) * nocc);
            popqat(w.crit, out.data(), int(npair), nocc, nat);
        }
    };
    int sweeps = 0;
    if (!attempts(style, nat, w, nocc, num, build, sweeps)) return false;
    if (master()) fwrite(iw, "(/10X,'LOCALIZATION CONVERGED IN',I4,' ITERATIONS')", sweeps);
    form_lmos(w.v, w.t, w.lmo, num, nocc);
    if (master()) {
        fwrite(iw, "(/10X,'THE PIPEK-MEZEY POPULATION LOCALIZED ORBITALS ARE')");
        prsql(w.lmo, nocc, num, num);
    }
    if (OPTLOC.prtloc != 0 && master()) {
        fwrite(iw, "(/10X,'THE TRANSFORMATION FROM INITIAL MO-S (ROWS)',' TO LOCALIZED MO-S (COLUMNS) IS')");
        prsq(w.t, nocc, nocc, nocc);
    }
    write_rotation(ispin, w.t, nocc, nout);
    if (master())
        fwrite(iw, "(/10X,'THIS LOCALIZATION HAD',I3,' M.O. S (',I3,' FROZEN) AND',I3,' BASIS FUNCTIONS')", nocc, nout,
               num);
    // Populations of the localized orbitals themselves.
    loc::transition_populations(w.lmo, w.ao, w.atom, num, nocc, nat, w.s2, w.s3, w.crit);
    // This sum comes from populations rebuilt out of lmo, not from the matrices turned during the
    // sweeps, so it describes the orbitals as they were formed.
    if (master()) fwrite(iw, "(/10X,'THE FINAL LOCALIZATION SUM IS',F16.6)", loc::locsum(w.crit, nat, nocc, w.mask));
    if (OPTLOC.prtloc != 0) {
        std::vector<double> out(size_t(nat) * nocc);
        popqat(w.crit, out.data(), int(npair), nocc, nat);
    }
    return true;
}

}  // namespace korvid

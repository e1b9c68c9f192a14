// RUNTYP=OPTFMO: the FMO geometry optimiser in Cartesian coordinates (steepest descent,
// conjugate gradients, a memoryless quasi-Newton direction, or a stored inverse Hessian with the
// BFGS or DFP update), with an optional backtracking line search, frozen coordinates and a
// $OPTRST group punched every step.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/energy.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/format.h"
#include "core/run.h"
#include "fmo/fmo.h"
#include "fmo/fmo_internal.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/nameio.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// Sums over the length of a, so b must be at least as long. The vectors are whole on every
// process, so no sum over the processes is needed.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
    return s;
}

// The own chunk of the packed inverse Hessian: elements first..last (0-based) of NT.
struct Chunk {
    // With these starting values, last - first + 1 is zero, so an unfilled chunk is empty and the
    // loops over it do nothing. h[0] holds element first, which is why the loops subtract c.first
    // from k.
    int64_t first = 0, last = -1;
    std::vector<double> h;
};

// (row, column), from 1, of packed element k (0-based).
void element(int64_t k, int& i, int& j) {
    // The rows of the lower triangle follow each other, and row i starts at element i(i-1)/2. For
    // k = 4 the root is 5.745, which gives i = 3; row 3 starts at element 3, so j = 2. The two
    // loops after this correct i when rounding in the square root puts it a row too high or too
    // low. The result always has j <= i.
    i = int((std::sqrt(8.0 * double(k) + 1.0) - 1.0) / 2.0) + 1;
    while (int64_t(i) * (i - 1) / 2 > k) --i;
    while (int64_t(i + 1) * i / 2 <= k) ++i;
    j = int(k - int64_t(i) * (i - 1) / 2) + 1;
}

// The diagonal value 3 makes the first direction -3g. The driver divides its first step by 3 to
// match, so the two numbers must change together.
void hssini(Chunk& c) {
    for (int64_t k = c.first; k <= c.last; ++k) {
        int i = 0, j = 0;
        element(k, i, j);
        c.h[size_t(k - c.first)] = i == j ? 3.0 : 0.0;
    }
    if (master()) fwrite(6, "(1X,'Using diagonal inverse hessian guess of ',F4.1)", 3.0);
}

// r = H v: each process its chunk's products, then the sum over the processes.
void pmtav(const Chunk& c, const std::vector<double>& v, std::vector<double>& r) {
    // r is cleared before v is read, so the two must be different vectors. r must already have its
    // full length, because it is not resized here.
    std::fill(r.begin(), r.end(), 0.0);
    for (int64_t k = c.first; k <= c.last; ++k) {
        int i = 0, j = 0;
        element(k, i, j);
        const double h = c.h[size_t(k - c.first)];
        r[size_t(i - 1)] += h * v[size_t(j - 1)];
        // An off-diagonal element is stored once but stands for two places in the symmetric
        // matrix, so it contributes to both rows. A diagonal element must be counted once only.
        if (i != j) r[size_t(j - 1)] += h * v[size_t(i - 1)];
    }
    // Before this sum each process holds only the part of r from its own chunk. Every process
    // therefore has to reach this call, even one whose chunk is empty.
    if (PAR.goparr()) pxj_gsumf(2440, r.data(), int64_t(r.size()));
}

// Adds the update to the own chunk element by element, with no communication, since s, hy and u
// are whole on every process. The caller must make sure that sy and yhy are not zero, because both
// are divisors. u is used by BFGS only, as the term that separates it from DFP.
void updhss(const Word8& update, Chunk& c, const std::vector<double>& s, const std::vector<double>& hy,
            const std::vector<double>& u, double sy, double yhy) {
    const bool bfgs = update == "BFGS";
    if (!bfgs && !(update == "DFP")) abrt();
    for (int64_t k = c.first; k <= c.last; ++k) {
        int i = 0, j = 0;
        element(k, i, j);
        const size_t a = size_t(i - 1), b = size_t(j - 1);
        double d = s[a] * s[b] / sy - hy[a] * hy[b] / yhy;
        if (bfgs) d += yhy * u[a] * u[b];
        c.h[size_t(k - c.first)] += d;
    }
}

// The minimum of the cubic through the origin (slope g0) and the trial step t (energy change de,
// slope g1), kept between a tenth and a half of t.
double stepsize(double de, double g0, double g1, double c, double t) {
    // The cubic is g0*h + a*h^2 + b*h^3 measured from c, with a and b chosen to match de and g1 at
    // the trial step. With c = 0, t = 1, de = 1, g0 = -1 and g1 = 5, this gives a = 0, b = 2 and a
    // minimum at 0.408, which lies inside the limits and is returned unchanged.
    const double h = t - c;
    const double a = (3 * de - h * (2 * g0 + g1)) / (h * h);
    const double b = ((g0 + g1) * h - 2 * de) / (h * h * h);
    const double tau = c + (std::sqrt(a * a - 3 * g0 * b) - a) / (3 * b);
    // A zero b, or a negative value under the root, can leave tau infinite or not a number. The
    // shortest permitted step, a tenth of t, is then taken.
    if (!std::isfinite(tau)) return 0.1 * t;
    return std::max(0.1 * t, std::min(0.5 * t, tau));
}

// Compares the energy change with the first-order prediction of the last step and rescales alpha.
// With STPFAC = 0.8 and alpha = 0.75, a prediction of -0.010 and a change of -0.015 give a ratio
// of 1.5 and alpha = 0.9375, while a change of +0.004 gives -0.4 and alpha = 0.6. Ratios from
// -0.25 to 1.25 leave alpha as it is, and so does the default factor of 1, apart from the limits
// below.
void stepofmo(double e, double eold, double epred, double& alpha, double stpmin, double stpmax, double stpfac) {
    const double de = e - eold;
    const double r = epred == 0 ? 1.0 : de / epred;
    if (r < -0.25)
        alpha *= stpfac;
    else if (r > 1.25)
        alpha /= stpfac;
    // The upper limit is applied last, so STPMAX wins if the two limits are given the wrong way
    // round.
    alpha = std::min(stpmax, std::max(stpmin, alpha));
    if (master()) {
        fwrite(6, "(10X,'   ACTUAL ENERGY CHANGE WAS',F15.10)", de);
        fwrite(6, "(10X,'PREDICTED ENERGY CHANGE WAS',F15.10,' RATIO=',F7.3)", epred, r);
        fwrite(6, "(10X,'Current step size is       ',F9.4)", alpha);
    }
}

// Fixed-width values of the lines after the group card: n fields of `width` columns, `per` to a
// line (the master reads; every process receives).
bool read_fields(int per, int width, std::vector<double>& v) {
    // The size of v on entry is the number of values wanted. Each call starts on a new line, so 8
    // values at 6 to a line use two lines and the unused rest of the second is ignored.
    bool ok = true;
    if (master()) {
        size_t got = 0;
        std::string line;
        while (got < v.size()) {
            if (!card_read_line(5, line)) {
                ok = false;
                break;
            }
            const std::string img = card_image(line);
            for (int f = 0; f < per && got < v.size(); ++f) {
                const size_t at = size_t(f * width);
                std::string field = at < img.size() ? img.substr(at, size_t(width)) : std::string();
                try {
                    // A blank or missing field makes stod throw, so a short line counts as an
                    // error and not as zeros. Setting got to the full count ends both loops.
                    v[got++] = std::stod(field);
                } catch (...) {
                    ok = false;
                    got = v.size();
                }
            }
        }
    }
    // The outcome is sent as well as the values, so that every process returns the same answer and
    // the callers stop together.
    double f = ok ? 1.0 : 0.0;
    if (PAR.goparr()) {
        pxj_bcast(2422, 'F', &f, 1, PAR.master);
        pxj_bcast(2422, 'F', v.data(), int64_t(v.size()), PAR.master);
    }
    return f != 0;
}

// Only the master rewinds the input, but every process makes the search call and returns its own
// ieof result.
bool find_optrst() {
    int32_t ieof = 0;
    if (master()) card_rewind(5);
    fndgrp(5, Word8(" $OPTRST"), ieof);
    return ieof == 0;
}

// $OPTRST of HSSUPD and LBFGS: the origin's coordinates and gradient. r 0: read it when present
// (r becomes 1); otherwise punch it.
void rstopt1(std::vector<double>& xold, std::vector<double>& gold, int& r) {
    // A missing group is no error: r stays 0 and the caller starts without history. A group that
    // is present but unreadable stops the run.
    if (r == 0) {
        if (!find_optrst()) return;
        // The counts and widths here mirror the 6F13.8 and 8F10.7 formats used for punching below.
        // Change them only in pairs, or a punched group can no longer be read back.
        if (!read_fields(6, 13, xold) || !read_fields(8, 10, gold)) {
            if (master()) lwrite(6, "Error reading $OPTRST");
            abrt();
        }
        if (master()) lwrite(6, "Successfully read optimisation restart data.");
        r = 1;
        return;
    }
    if (!master()) return;
    fwrite(7, "(/,A)", std::string("Restart data for RUNTYP=OPTFMO, METHOD=HSSUPD or BFGSL"));
    fwrite(7, "(A)", std::string(" $OPTRST"));
    fwrite(7, "(6F13.8)", xold);
    fwrite(7, "(8F10.7)", gold);
    fwrite(7, "(A)", std::string(" $END"));
}

// $OPTRST of CG: the previous RMS gradient and the direction.
void rstopt2(double& ggold, std::vector<double>& d, int& r) {
    if (r == 0) {
        if (!find_optrst()) return;
        std::vector<double> g(1);
        // The first value is punched in 15 columns on a line of its own and read as a single
        // 16-column field, which covers it. The direction starts on the next line with the same 8
        // by 10 layout in both places.
        if (!read_fields(1, 16, g) || !read_fields(8, 10, d)) {
            if (master()) lwrite(6, "Error reading $OPTRST");
            abrt();
        }
        ggold = g[0];
        if (master()) lwrite(6, "Successfully read optimisation restart data.");
        r = 1;
        return;
    }
    if (!master()) return;
    fwrite(7, "(/,A)", std::string("Restart data for RUNTYP=OPTFMO, METHOD=CG"));
    fwrite(7, "(A)", std::string(" $OPTRST"));
    fwrite(7, "(1X,F14.10)", ggold);
    fwrite(7, "(8F10.7)", d);
    fwrite(7, "(A)", std::string(" $END"));
}

// The chunk on this process's own file HESSIAN.
void chunk_write(const Chunk& c) {
    // dskwrk is set to 1 just for these calls, so that each process handles its own file, and then
    // put back for the rest of the program. The rewind makes each write replace the previous
    // chunk.
    const int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(38);
    sqwrit(38, c.h.data(), int64_t(c.h.size()));
    PAR.dskwrk = keep;
}

void chunk_read(Chunk& c) {
    const int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(38);
    int64_t len = int64_t(c.h.size());
    sqread(38, c.h.data(), len);
    PAR.dskwrk = keep;
    // The chunk length depends on the number of coordinates and of processes, so a file left by a
    // run of another shape is caught here when the record length differs from the chunk.
    if (len != int64_t(c.h.size())) {
        if (master()) lwrite(6, "The inverse Hessian on the file HESSIAN does not fit this run:", len, c.h.size());
        abrt();
    }
}

}  // namespace

// Each pass of the main loop computes energy and gradient at the current geometry, tests
// convergence, refreshes the inverse Hessian or the direction from the last two points, and moves
// the coordinates in the pool, where the next fmox call finds them. xold, gold and eold describe
// the origin of the current step. With a line search, a point of higher energy sends the run back
// to that origin with a shorter step along the same direction.
void optfmox() {
    // Set-up 1: the size of the system and the group.
    int32_t na = 0;
    {
        // This first call is made for the atom count na, which sizes everything that follows. The
        // other arguments are one-atom receivers that are not used again.
        double z1 = 0, c1[3] = {0, 0, 0};
        int32_t b1 = 0;
        fmoxyz(Word8(" $FMOXYZ"), 1, na, &z1, c1, &b1);
    }
    const int nc = 3 * na;
    double opttol = 1.0e-4, step = 0.75, stpmin = 0.0, stpmax = 1.0, stpfac = 1.0;
    int32_t nstep = 200, linser = 0;
    Word8 method("HSSUPD"), update("BFGS"), hess("GUESS");
    std::vector<int32_t> ifreez(size_t(std::max(1, nc)), 0);
    {
        static const Word8 names[11] = {"OPTTOL", "STEP", "NSTEP", "METHOD", "LINSER", "UPDATE",
                                        "HESS",   "IFREEZ", "STPMIN", "STPMAX", "STPFAC"};
        // The three tables run in parallel, so a new keyword needs an entry at the same place in
        // each. The codes follow the variables: 1 for an integer, 3 for a double, 5 for a Word8.
        // IFREEZ also carries its length in the tens, so 9 coordinates give 91.
        const int32_t types[11] = {3, 3, 1, 5, 1, 5, 5, 10 * std::max(1, nc) + 1, 3, 3, 3};
        void* const vars[11] = {&opttol, &step, &nstep, &method, &linser, &update, &hess, ifreez.data(),
                                &stpmin, &stpmax, &stpfac};
        if (nameio(5, Word8("OPTFMO"), 11, names, types, vars) == 2) {
            if (master()) lwrite(6, "Error reading $OPTFMO");
            abrt();
        }
    }
    // 2.
    const bool hssupd = method == "HSSUPD", cg = method == "CG", lbfgs = method == "LBFGS", steep = method == "STEEP";
    if (steep || cg || lbfgs) {
        update = Word8("NONE");
    } else if (hssupd) {
        if (!(update == "BFGS" || update == "DFP")) {
            if (master()) fwrite(6, "(1X,'Unknown inverse Hessian update: ',A8)", update);
            abrt();
        }
    } else {
        if (master()) fwrite(6, "(1X,'Unknown FMO optimisation driver: ',A8)", method);
        abrt();
    }
    // 3. The own chunk of the inverse Hessian.
    Chunk hc;
    const int64_t nt = int64_t(nc) * (nc + 1) / 2;
    int64_t chunk = 0;
    if (hssupd) {
        const int np = PAR.goparr() ? std::max(1, int(PAR.nproc)) : 1, me = PAR.goparr() ? int(PAR.me) : 0;
        // Rounds up, so that the chunks cover all nt elements. Nine coordinates give nt = 45, and
        // two processes get elements 0-22 and 23-44. With more processes than needed, the min
        // calls give the last ones first = nt and last = nt - 1, an empty chunk.
        chunk = (nt - 1) / np + 1;
        hc.first = std::min(nt, int64_t(me) * chunk);
        hc.last = std::min(nt, int64_t(me + 1) * chunk) - 1;
        hc.h.assign(size_t(std::max<int64_t>(0, hc.last - hc.first + 1)), 0.0);
    }
    // 4. The whole-system arrays the driver fills and reads.
    // The driver forgets its pool positions when it returns: they are set again before each call.
    PoolLayout pool;
    const int64_t at_c = pool.dbls(int64_t(nc) + 3), at_z = pool.dbls(na), at_m = pool.dbls(na), at_b = pool.ints(na);
    const int64_t words = pool.reserve();
    auto place = [&] {
        FMOPNT[FMO_CFMO] = at_c;
        FMOPNT[FMO_ZANFMO] = at_z;
        FMOPNT[FMO_AMSFMO] = at_m;
        FMOPNT[FMO_IBSFMO] = at_b;
    };
    // The list ends at its first zero, so entries after a zero are ignored. A negative entry is
    // still counted and is then rejected by the range check. Coordinates are numbered from 1,
    // three to an atom: the third atom is 7, 8, 9.
    int nfrz = 0;
    while (nfrz < nc && ifreez[size_t(nfrz)] != 0) ++nfrz;
    for (int f = 0; f < nfrz; ++f)
        if (ifreez[size_t(f)] < 1 || ifreez[size_t(f)] > nc) {
            if (master()) lwrite(6, "Error reading $OPTFMO");
            abrt();
        }
    auto freeze = [&](std::vector<double>& v) {
        for (int f = 0; f < nfrz; ++f) v[size_t(ifreez[size_t(f)] - 1)] = 0.0;
    };
    std::vector<double> d(size_t(nc), 0.0), xold(size_t(nc), 0.0), gold(size_t(nc), 0.0), a(size_t(nc), 0.0),
        u(size_t(nc), 0.0), g(size_t(nc), 0.0);
    // 5.
    if (hssupd) {
        const int32_t keep = PAR.dskwrk;
        PAR.dskwrk = 1;
        // UNKNOWN accepts an existing file, which is what a run with HESS other than GUESS reads
        // its first chunk from.
        seqopn(38, "HESSIAN", "UNKNOWN", false, "UNFORMATTED");
        PAR.dskwrk = keep;
    }
    double ggold = 1.0;
    int found = 0;
    if (hssupd || lbfgs) rstopt1(xold, gold, found);
    if (cg) rstopt2(ggold, d, found);
    // The punched state holds no direction for HSSUPD and LBFGS (and CG's is the one already
    // stepped along): a restarted run forms a new direction at its first point, as every step
    // without a line search does. Kept from the last step it would not move at all.
    bool havold = found != 0, newdir = true;
    // 6. The banner.
    if (master()) {
        const std::string rule(75, '"');
        fwrite(6, "(1X,A)", rule);
        fwrite(6, "(1X,'FMO geometry optimisation driver:')");
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'Method=',A8,' UPDATE=',A8,'   Hess=',A8,' LINSER=',I4,'   NFRZ=',I6)", method, update, hess,
               linser, nfrz);
        fwrite(6, "(1X,'  STEP=',F8.4,' STPMIN=',F8.4,' STPMAX=',F8.4,' STPFAC=',F8.4)", step, stpmin, stpmax, stpfac);
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'Using',I9,' words of memory.')", int64_t(ifreez.size() + 1) / 2 + words + 6 * int64_t(nc));
        fwrite(6, "(1X,A)", rule);
        if (nfrz > 0) {
            std::vector<int32_t> fz(ifreez.begin(), ifreez.begin() + nfrz);
            fwrite(6, "(1X,'FROZEN COORD(S)=',10I6,/,(17X,10I6))", fz);
        }
        if (hssupd) fwrite(6, "(1X,I9,' words will be used to store inverse Hessian.')", chunk);
    }

    int nserch = 0, jls = 0;
    double alpha = step, eold = 0, epred = 0, g0 = 0, t = 0, dnorm = 1.0;
    bool converged = false;
    for (;;) {
        // 1.
        place();
        fmox(nserch == 0 ? 0 : 2);
        place();
        double* x = fmo_d(FMO_CFMO);
        const double e = ENRGYS.w[3];
        // A zero energy or a gradient of the wrong length is taken as a failed calculation.
        // Stopping here keeps such a point out of the history and the restart data.
        if (FMOKEY.grad.size() != size_t(nc) || e == 0.0) {
            if (master()) lwrite(6, "The FMO energy or gradient of this geometry was not computed.");
            abrt();
        }
        g = FMOKEY.grad;
        // Clearing the frozen components now keeps them out of the convergence test as well as out
        // of the updates and directions.
        freeze(g);
        // 3.
        ++nserch;
        double gmax = 0;
        for (double v : g) gmax = std::max(gmax, std::fabs(v));
        const double grms = nc > 0 ? std::sqrt(dot(g, g) / nc) : 0.0;
        // Both tests must hold. The default OPTTOL of 1.0e-4 asks for a largest component below
        // 1.0e-4 and an RMS below about 3.3e-5.
        converged = grms < opttol / 3 && gmax < opttol;
        if (master()) fwrite(6, "(1X,'NSERCH=',I4,' E=',F19.9,' GMAX=',F9.7,' GRMS=',F9.7)", nserch, e, gmax, grms);
        if (!converged) {
            // 4.
            if (hssupd) {
                // The guess is made at the first point only. Any other HESS reads the file even
                // then, and later points read back what the previous pass wrote.
                if (nserch == 1 && hess == "GUESS") {
                    hssini(hc);
                } else {
                    chunk_read(hc);
                    if (nserch == 1 && master()) lwrite(6, "Hessian was read successfully.");
                }
            }
            // 5.
            if (linser > 0) {
                // While tries remain, a rise in energy keeps the old direction. Once LINSER tries
                // are used up, a new direction is formed even if the energy is still higher.
                if (jls < linser) {
                    newdir = false;
                    if (e <= eold || !havold) newdir = true;
                } else {
                    newdir = true;
                }
            }
            // 6.
            std::vector<double> xv(x, x + nc);
            if (havold && !steep) {
                if (cg) {
                    if (newdir) {
                        const double beta = grms / ggold;
                        for (int k = 0; k < nc; ++k) d[size_t(k)] = beta * d[size_t(k)] - g[size_t(k)];
                        ggold = grms;
                    }
                } else {
                    // From here xold and gold hold old minus new, not the origin. Both signs are
                    // reversed against the usual new minus old, but they enter the updates in
                    // pairs, so the signs cancel. Each branch of the step choice below has to turn
                    // them back into a point.
                    for (int k = 0; k < nc; ++k) xold[size_t(k)] -= xv[size_t(k)], gold[size_t(k)] -= g[size_t(k)];
                    const double sy = dot(xold, gold);
                    // A point that did not move gives no curvature: the update is skipped.
                    if (sy == 0) {
                    } else if (hssupd) {
                        // The matrix is updated at line search points too, so a rejected point
                        // still adds curvature, although the direction in use does not change.
                        pmtav(hc, gold, a);
                        const double yhy = dot(gold, a);
                        for (int k = 0; k < nc && yhy != 0; ++k)
                            u[size_t(k)] = xold[size_t(k)] / sy - a[size_t(k)] / yhy;
                        if (yhy != 0) updhss(update, hc, xold, a, u, sy, yhy);
                    } else if (newdir) {
                        // This is -Hg for a unit matrix given one BFGS update from the last step,
                        // written out in dot products so that no matrix is stored.
                        const double a1 = dot(xold, g), a2 = dot(gold, g), yy = dot(gold, gold), rho = 1.0 / sy;
                        for (int k = 0; k < nc; ++k)
                            d[size_t(k)] = -g[size_t(k)] + rho * (a2 - (rho * yy + 1) * a1) * xold[size_t(k)] +
                                           rho * a1 * gold[size_t(k)];
                    }
                }
            } else if (newdir) {
                for (int k = 0; k < nc; ++k) d[size_t(k)] = -g[size_t(k)];
            }
            // 7.
            if (hssupd && newdir) {
                // Must follow the update, so that the direction uses the new matrix. At a first
                // point without history it replaces the plain -g set just above.
                pmtav(hc, g, a);
                for (int k = 0; k < nc; ++k) d[size_t(k)] = -a[size_t(k)];
            }
            // 8, 9.
            double tstep = 0;
            if (linser == 0) {
                // The first point has no predicted change to compare with, so alpha is still STEP
                // there.
                if (nserch > 1) stepofmo(e, eold, epred, alpha, stpmin, stpmax, stpfac);
                tstep = alpha;
                eold = e;
                if (lbfgs || hssupd) xold = xv, gold = g;
            } else if (e > eold && jls < linser) {
                ++jls;
                // g1 is the slope at the trial point along the unchanged direction d, while g0, t
                // and eold still belong to the origin. All of them are needed for the cubic fit.
                const double de = e - eold, g1 = dot(d, g);
                tstep = std::max(stpmin, stepsize(de, g0, g1, 0.0, t));
                const double gn = std::sqrt(dot(g, g));
                double cosang = dnorm * gn > 0 ? -dot(d, g) / (dnorm * gn) : 1.0;
                // Rounding can push the cosine just past 1 in size, where acos would return not a
                // number.
                cosang = std::max(-1.0, std::min(1.0, cosang));
                if (master()) {
                    fwrite(6, "(1X,'linear search iteration ',I14)", jls);
                    fwrite(6, "(1X,' angle (step/-gradient) ',F14.4)", std::acos(cosang) * 180.0 / M_PI);
                    fwrite(6, "(1X,'       step size        ',F14.8)", tstep);
                    fwrite(6, "(1X,'   energy difference    ',F14.10)", de);
                    fwrite(6, "(1X,38('.'))");
                }
                if (lbfgs || hssupd)
                    for (int k = 0; k < nc; ++k) xold[size_t(k)] += xv[size_t(k)], gold[size_t(k)] += g[size_t(k)];
                // Back to the origin of the line.
                for (int k = 0; k < nc; ++k) x[k] = xold[size_t(k)];
                // The step restarts from the origin, so the predicted change below must use the
                // gradient of the origin and not that of the rejected point.
                g = gold;
                alpha = step;
                t = tstep;
            } else {
                // This point becomes the new origin, either because the energy did not rise or
                // because the tries ran out. The step size is adapted only after a real drop in
                // energy.
                if (nserch > 1 && e < eold) stepofmo(e, eold, epred, alpha, stpmin, stpmax, stpfac);
                eold = e;
                jls = 0;
                tstep = alpha;
                dnorm = std::sqrt(dot(d, d));
                g0 = dot(d, g);
                xold = xv;
                gold = g;
                t = tstep;
            }
            // 10 - 12.
            freeze(d);
            // Offsets the diagonal guess of 3: without restart data, STEP = 0.75 becomes 0.25
            // along -3g, a move of -0.75g.
            if (hssupd && nserch == 1 && hess == "GUESS") tstep /= 3;
            for (int k = 0; k < nc; ++k) x[k] += tstep * d[size_t(k)];
            // First-order estimate, negative for a downhill direction: with d = -g, a squared
            // gradient norm of 0.04 and a step of 0.75 it is -0.03. It is compared with the real
            // change at the next point.
            epred = tstep * dot(d, g);
            // 13.
            if (hssupd) chunk_write(hc);
            havold = true;
            int punch = 1;
            if (hssupd || lbfgs) rstopt1(xold, gold, punch);
            if (cg) rstopt2(ggold, d, punch);
            if (linser == 0) newdir = true;
        }
        // 14.
        if (master()) {
            if (converged)
                fwrite(6, "(/,1X,'Cartesian coordinates for the CONVERGED geometry ','(Angst.):')");
            else
                fwrite(6, "(/,1X,'Cartesian coordinates for NSERCH =',I4,' are (Angst.):')", nserch + 1);
            const double* zan = fmo_d(FMO_ZANFMO);
            for (int at = 0; at < na; ++at)
                fwrite(6, "(I6,I4,3F19.12)", at + 1, int32_t(zan[at] + 1.0e-6), x[3 * at] * 0.52917724924,
                       x[3 * at + 1] * 0.52917724924, x[3 * at + 2] * 0.52917724924);
        }
        // 15.
        if (converged || nserch >= nstep) break;
    }
    if (hssupd) {
        const int32_t keep = PAR.dskwrk;
        PAR.dskwrk = 1;
        // The file is kept, so that a later run can start from this matrix with HESS other than
        // GUESS.
        seqclo(38, "KEEP");
        PAR.dskwrk = keep;
    }
    if (master()) {
        if (converged)
            fwrite(6, "(/,1X,'Geometry optimisation converged in',I5,' steps.')", nserch);
        else
            fwrite(6, "(/,1X,'Geometry optimisation DID NOT converge in',I5,' steps.')", nserch);
    }
    // Gives back exactly the words reserved at the start; the coordinates in the pool must not be
    // used after this.
    retfm(words);
}

}  // namespace korvid

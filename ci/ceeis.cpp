// The CEEIS run: the reference energy, then for every excitation level the ORMAS CIs over a
// series of orbital counts, the straight-line fit of the level's energy gains against those of a
// lower level and its extrapolation to the whole orbital set, and the accounting of the total.
#include "ci/ceeis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/ormas.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/polyfit.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/fccwfn.h"
#include "core/records/molecule.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

// Estimates a total energy by running a series of smaller CIs and extrapolating. ceeis makes a
// Driver whose run reads the input, obtains the reference energy if it is zero, and works through
// the excitation levels in rising order, since each fit reads the gains of lower levels. For one
// level and orbital count, point gets the energy, stores the differences and writes the energy
// table; fit turns the collected points into the level's gain. tlmsfit solves the three-term
// least-squares problem of the second scheme. State lives in the Driver and in shared records such
// as CEEIS2, DETWFN and FCCWFN.
void tlmsfit(int n, const double* x1, const double* x2, const double* y, double* c) {
    double a[9] = {}, b[3] = {};
    for (int i = 0; i < n; ++i) {
        const double u = x1[i], v = x2[i];
        // Sums of the normal equations for y = c0 x1 + c1 x2 + c2, stored by columns: a[3] is row
        // 1, column 2. A point u=1, v=2, y=3 adds 1, 2, 1 to the first row, 4, 2 to the second and
        // 3, 6, 3 to b.
        a[0] += u * u, a[3] += u * v, a[6] += u;
        a[4] += v * v, a[7] += v;
        b[0] += u * y[i], b[1] += v * y[i], b[2] += y[i];
    }
    a[1] = a[3], a[2] = a[6], a[5] = a[7];
    a[8] = n;
    int ipvt[3] = {};
    int info = 0;
    // The solution comes back in b. It needs at least three points whose (x1, x2) do not lie on
    // one line; otherwise the matrix has no inverse.
    slvleq(a, b, ipvt, 3, 3, 0, info);
    c[0] = b[0], c[1] = b[1], c[2] = b[2];
}

namespace {

bool master() { return PAR.maswrk != 0; }

struct Driver {
    Driver(int32_t* r, int32_t* p) : nrnfg(r), npflg(p) {}
    int32_t* nrnfg;
    int32_t* npflg;
    int iw = IOFILE.iw;
    int mmin = 0, mmax = 0, istpex = 0, ischme = 1, ideltm = 1;
    int ncore = 0, nocca = 0, nocc = 0, nspace = 1;
    // Electron limits as read from the input. partition starts from these copies every time,
    // because it overwrites the shared limits and would otherwise widen an already widened range.
    std::vector<int32_t> mine0, maxe0;
    std::vector<double> demat;  // (M - MMIN) + 500 (L - 2)
    std::vector<double> fx, fy, fx2;

    // The argument orders differ: dm takes (m, l) and e takes (l, m). With mmin = 10, dm(12, 3) is
    // element 2 + CEEIS_MROWS. m - mmin must stay below CEEIS_MROWS, or the element falls in the
    // next level's column.
    double& dm(int m, int l) { return demat[size_t(m - mmin) + size_t(CEEIS_MROWS) * size_t(l - 2)]; }
    double& e(int l, int m) { return CEEIS2.e(l, m); }

    void close_files() {
        seqclo(IOFILE.ipk, "DELETE");
        seqclo(CIFILS.nft12, "DELETE");
    }

    void release_distributed() {
        for (int slot = 1; slot <= 20; ++slot)
            if (TRFDMS.handle[size_t(slot)] >= 0) {
                pxj_destroy(TRFDMS.handle[size_t(slot)]);
                TRFDMS.handle[size_t(slot)] = -1;
            }
    }

    void punch() {
        if (!master()) return;
        const int ip = IOFILE.ip;
        fwrite(ip, "(1X,A)", "$CEDATA");
        for (int m = mmin; m <= mmax; ++m)
            for (int l = 2; l <= istpex; l += 5) {
                // Five levels to a line, each line starting with m: for istpex = 8 the levels 2-6
                // and then 7-8. The whole table goes out after every point, including entries for
                // levels not reached yet.
                std::vector<double> row;
                for (int q = l; q <= std::min(istpex, l + 4); ++q) row.push_back(e(q, m));
                fwrite(ip, "(I2,5F16.8)", m, row);
            }
        fwrite(ip, "(1X,A)", "$END");
    }

    // The partition of level x over the orbitals of nact active orbitals.
    void partition(int x) {
        Fccwfn& f = FCCWFN;
        const Detwfn& d = DETWFN;
        const int nel = d.nalact + d.nbeact;
        for (int i = 1; i <= nspace; ++i) {
            const int cap = 2 * f.norbsp[size_t(i)];
            int lo = mine0[size_t(i)], hi = maxe0[size_t(i)];
            if (CEEIS1.nsext[size_t(i)] == 1) {
                // A space marked in nsext may lose or gain x electrons. Limits 6 to 8 with x = 2,
                // four orbitals and 8 active electrons become 4 to 8: the 10 is cut back to the
                // electron count and to two per orbital.
                lo = std::max(0, lo - x);
                hi = hi + x;
                if (i < nspace) hi = std::min(hi, nel);
                hi = std::min(hi, cap);
            } else if (i == nspace) {
                hi = std::min(hi, cap);
            }
            f.mine[size_t(i)] = lo;
            f.maxe[size_t(i)] = hi;
        }
        if (master()) {
            auto sp = [&](const Fccwfn::Spaces& a) {
                return std::vector<int32_t>(a.begin() + 1, a.begin() + 1 + nspace);
            };
            fwrite(iw, "(1X,'NO OF ORBITALS IN EACH SPACE     =',50I4)", sp(f.norbsp));
            fwrite(iw, "(1X,'MIN NO OF ELECS IN EACH SPACE    =',50I4)", sp(f.mine));
            fwrite(iw, "(1X,'MAX NO OF ELECS IN EACH SPACE    =',50I4)", sp(f.maxe));
        }
        fccheck(iw, false, nspace, f.norbsp.data() + 1, f.mine.data() + 1, f.maxe.data() + 1, f.mina.data() + 1,
                f.maxa.data() + 1, f.minb.data() + 1, f.maxb.data() + 1, d.nalact, d.nbeact);
    }

    // One ORMAS CI of level x over the lowest m orbitals.
    void compute(int x, int m) {
        Detwfn& d = DETWFN;
        Fccwfn& f = FCCWFN;
        // m counts the core orbitals too. With ncore = 2, nocca = 4 and m = 20 there are 14
        // virtuals and 18 active orbitals; a last space starting at orbital 7 then gets 14. This
        // must be set before partition, which reads the space's orbital count.
        const int nv = m - nocc, nact = nv + nocca;
        d.nact = nact;
        d.norbst = nact;
        f.mstart[size_t(nspace + 1)] = ncore + nact + 1;
        f.norbsp[size_t(nspace)] = f.mstart[size_t(nspace + 1)] - f.mstart[size_t(nspace)];
        if (master())
            fwrite(iw,
                   "(/,3X,62(1H-),/,3X,'CALCULATIONS FOR EXCITATION LEVEL',I3,1X,'WITH',I4,1X,'VIRTUAL ORBITALS',/,3X,"
                   "'NCORE=',I4,1X,'NACT=',I5,/,3X,62(1H-))",
                   x, nv, ncore, nact);
        partition(x);
        const int32_t parallel = PAR.goparr() ? 1 : 0;
        const int norb = ncore + nact;
        trfmcx(npflg[1], ncore, norb, norb, 0, WFNOPT.scftyp == "NONE" ? 1 : 0, parallel, 1, 0, 0, 0, 0, 0, 1);
        // Plan first; fewer expansion vectors when the plan does not fit the pool.
        const int32_t mxxpan = d.maxexp;
        const double pool = double(FMPARM.navail);
        // With memonly set, defcci is called to learn memreq. maxexp is lowered one at a time
        // until that demand plus one percent is below the pool, but not under 2.
        CEEIS3.memonly = 1;
        for (;;) {
            defcci(npflg[2], parallel, parallel, nrnfg[4], nrnfg[5], npflg[4], npflg[5]);
            if (1.01 * double(CEEIS3.memreq) < pool) break;
            if (d.maxexp - 1 < 2) {
                if (master())
                    fwrite(iw, "(/,1X,'FOR MXXPAN =',I4,2X,I8,' IS REQUIRED ','BUT ACTUAL AMOUNT IS ',I8)", d.maxexp,
                           CEEIS3.memreq, FMPARM.navail);
                CEEIS3.memonly = 0;
                d.maxexp = mxxpan;
                abrt();
            }
            d.maxexp -= 1;
        }
        CEEIS3.memonly = 0;
        if (master())
            fwrite(iw,
                   "(/,1X,'THE NUMBER OF DETERMINANTS HAVING SPACE SYMMETRY ',A3,/,1X,'IN POINT GROUP ',A4,' WITH SZ=',"
                   "F5.1,' IS',I15)",
                   d.stlabl.str().substr(0, 3), d.group.str().substr(0, 4), d.sz, d.ndetsy);
        defcci(npflg[2], parallel, parallel, nrnfg[4], nrnfg[5], npflg[4], npflg[5]);
        if (master()) lwrite(iw, "MAXP=", d.maxexp);
        // The next point starts again from the input limit rather than the reduced one.
        d.maxexp = mxxpan;
        e(x, m) = ENRGYS.w[3];
        if (master()) {
            for (int r = 1; r <= std::min(d.nstate, MXDETST); ++r)
                fwrite(iw, "(/,1X,'STATE',I4,'  ENERGY= ',F20.10,'  S=',F6.2,'  SZ=',F6.2,:,'  SPACE SYM=',A4,/)", r,
                       ENRGYS.w[size_t(14 + r)], d.stspin[size_t(r)], d.sz, d.stlabl.str().substr(0, 4));
            fwrite(iw, "(/,1X,'CEEIS ENERGY MATRIX ELEMENT EMAT(',I3,',',I2,')=',F20.10)", m, x, e(x, m));
        }
        release_distributed();
    }

    // Turns energies into gains and collects them as fit points. The lower-level energies at the
    // same m must already be in e, so levels are worked upward. With own_list false, level 3
    // stores its gain without collecting a point, since its value is then taken directly at mmax.
    void add_point(int x, int m, bool own_list) {
        const double enref = CEEIS2.enref;
        if (x == 2) {
            dm(m, 2) = e(2, m) - enref;
        } else if (x == 3) {
            dm(m, 3) = e(3, m) - e(2, m);
            if (own_list) fx.push_back(dm(m, 2)), fy.push_back(dm(m, 3)), fx2.push_back(0.0);
        } else if (x == 4) {
            // Level 4 has its own branch because the general one would need e(1,m); the reference
            // energy takes that place.
            dm(m, 2) = e(2, m) - enref;
            dm(m, 4) = e(4, m) - e(3, m);
            fx.push_back(dm(m, 2)), fy.push_back(dm(m, 4)), fx2.push_back(0.0);
        } else if (ischme == 1) {
            // Odd levels are fitted against odd and even against even: level 5 uses the gain of 3,
            // level 6 that of 4.
            dm(m, x - 2) = e(x - 2, m) - e(x - 3, m);
            dm(m, x) = e(x, m) - e(x - 1, m);
            fx.push_back(dm(m, x - 2)), fy.push_back(dm(m, x)), fx2.push_back(0.0);
        } else {
            // In the second scheme one gain covers two levels, e(6) - e(4) for level 6, and is
            // fitted against the gains of both 2 and 3.
            dm(m, x) = e(x, m) - e(x - 2, m);
            fx.push_back(dm(m, 2)), fy.push_back(dm(m, x)), fx2.push_back(dm(m, 3));
        }
    }

    void point(int x, int m, bool own_list) {
        // On a restart a negative stored energy counts as done; any other value is computed.
        // Differences are formed either way, so the fit sees old and new points alike.
        if (!(CEEIS1.restrt && e(x, m) < 0)) compute(x, m);
        add_point(x, m, own_list);
        close_files();
        punch();
    }

    // c1 and c2 are slopes, c3 the constant. delta1 is the root mean square and delta2 the largest
    // deviation of the points; eps1 and eps2 are the same two scaled for the extrapolation.
    struct Fit {
        double c1 = 0, c2 = 0, c3 = 0, delta1 = 0, delta2 = 0, eps1 = 0, eps2 = 0;
        int lower = 0;
    };

    // Fits the collected points and evaluates the result at the final gains of lower levels,
    // storing it in delex[x]. Those lower entries must be set first.
    Fit fit(int x) {
        Fit r;
        const int n = int(fy.size());
        std::vector<double> res(static_cast<size_t>(n), 0.0);
        Ceeis2& t = CEEIS2;
        if (ischme == 2 && x > 4) {
            double c[3];
            tlmsfit(n, fx.data(), fx2.data(), fy.data(), c);
            r.c1 = c[0], r.c2 = c[1], r.c3 = c[2];
            t.delex[size_t(x)] = c[0] * t.delex[2] + c[1] * t.delex[3] + c[2];
            for (int i = 0; i < n; ++i)
                res[size_t(i)] = fy[size_t(i)] - c[0] * fx[size_t(i)] - c[1] * fx2[size_t(i)] - c[2];
            r.lower = x - 2;
        } else {
            double a[2] = {}, chisqr = 0;
            polfit(n, 2, 0, fx.data(), fy.data(), a, nullptr, chisqr);
            r.c1 = a[1], r.c3 = a[0];
            // a[0] is the constant and a[1] the slope: -0.001 and 0.05 with a lower gain of -0.3
            // give -0.016. Level 3 uses level 2, the others the level two below.
            t.delex[size_t(x)] = a[0] + a[1] * t.delex[size_t(x == 3 ? 2 : x - 2)];
            for (int i = 0; i < n; ++i) res[size_t(i)] = fy[size_t(i)] - a[0] - a[1] * fx[size_t(i)];
            r.lower = x - 1;
        }
        double s = 0, mx = 0;
        for (double v : res) s += v * v, mx = std::max(mx, std::fabs(v));
        r.delta1 = n > 0 ? std::sqrt(s / n) : 0.0;
        r.delta2 = mx;
        const double x1 = n > 0 ? fx.front() : 0.0, xn = n > 0 ? fx.back() : 0.0;
        const double xe = t.delex[size_t(x == 3 ? 2 : x - 2)];
        // Maps the fitted range to run from -1 at its first point to 1 at its last, and takes the
        // value there for xe. With x1 = -0.10, xn = -0.20 and xe = -0.25 the factor is 2. A single
        // point spans no range, so the factor is 1.
        const double fac = xn != x1 ? 2.0 * (xe - xn) / (xn - x1) + 1.0 : 1.0;
        r.eps1 = fac * r.delta1;
        r.eps2 = fac * r.delta2;
        return r;
    }

    void print_header(int x, const char* what, double v) {
        if (!master()) return;
        fwrite(iw, "(/,3X,55(1H*),/,3X,'TOTAL CONTRIBUTION FROM EXCITATION LEVEL',I2,':')", x);
        fwrite(iw, what, v);
        fwrite(iw, "(3X,55(1H*),/)");
    }

    void print_list_fit(int x, const Fit& r) {
        if (!master()) return;
        std::vector<int32_t> raw;
        const int s = CEEIS2.lstart[size_t(x)];
        for (int i = 0; i < CEEIS2.lcount[size_t(x)] && s + i <= 500; ++i) raw.push_back(CEEIS1.m1m2ex[size_t(s + i)]);
        fwrite(iw, "(/,3X,60(1HX),/,4X,'EXTRAPOLATION FOR EXCITATION LEVEL',I3)", x);
        fwrite(iw, "(4X,'M VALUES USED FOR LINEAR FIT M=',8I4)", raw);
        fwrite(iw, "(4X,'NUMBER OF DATA POINTS',I4)", int(fy.size()));
        fwrite(iw, "(/,4X,'LEAST MEAN SQUARE FIT')");
        if (ischme == 2 && x > 5)
            fwrite(iw, "(4X,'DE(X) =',F10.6,'DE(2) +',F10.6,'DE(3) +',F10.6)", r.c1, r.c2, r.c3);
        else
            fwrite(iw, "(4X,'Y =',F10.6,'X +',F10.6)", r.c1, r.c3);
        fwrite(iw, "(4X,'STANDARD DEVIATION OF FIT DELTA1 =',F12.8,/,4X,' MAXIMUM DEVIATION OF FIT DELTA2 =',F12.8)",
               r.delta1, r.delta2);
        fwrite(iw,
               "(4X,'EXTRAPOLATED ENERGY DIFFERENCE',/,4X,'E(',I2,')-E(',I2,') = ',F16.10,/,/,4X,'EXTRAPOLATION "
               "UNCERTAINTY EPSILON1 =',F12.8,/,4X,'EXTRAPOLATION UNCERTAINTY EPSILON2 =',F12.8,/,3X,60(1HX))",
               x, r.lower, CEEIS2.delex[size_t(x)], r.eps1, r.eps2);
    }

    void print_auto_fit(int x, const Fit& r, bool converged, int lo, int hi) {
        if (!master()) return;
        const std::string head = converged ? "CONVERGENCE IN THIS RANGE HAS BEEN ACHIEVED"
                                           : "CONVERGENCE IN THIS RANGE HAS NOT BEEN ACHIEVED";
        fwrite(iw,
               "(/,3X,60(1HX),/,4X,A,/,4X,'EXTRAPOLATION FOR EXCITATION LEVEL',I3,/,4X,'ENERGIES USED FOR LINEAR FIT "
               "M=',I4,'-',I4,/,4X,'STANDARD DEVIATION OF FIT DELTA1   =',F12.8,/,4X,'EXTRAPOLATION UNCERTAINTY "
               "EPSILON1 =',F12.8,/,/,4X,'MAXIMUM DEVIATION OF FIT DELTA2    =',F12.8,/,4X,'EXTRAPOLATION "
               "UNCERTAINTY EPSILON2 =',F12.8,/,4X,'NUMBER OF POINTS',I4,/,4X,'EXTRAPOLATED ENERGY CONTRIBUTION',/,"
               "4X,'E(',I2,')-E(',I2,') = ',F12.8,/,4X,60(1HX))",
               head, x, lo, hi, r.delta1, r.eps1, r.delta2, r.eps2, int(fy.size()), x, r.lower,
               CEEIS2.delex[size_t(x)]);
    }

    void print_demat() {
        if (!master()) return;
        fwrite(iw, "(1X)");
        fwrite(iw, "(1X,70('~'))");
        fwrite(iw, "(5X,A)", "CEEIS DIFFERENCE MATRIX DEMAT(M,X)");
        std::vector<std::string> labels;
        for (int l = 2; l <= istpex; ++l) {
            std::string s;
            if (ischme == 2 && l >= 5) {
                // In the second scheme the even column holds a two-level gain, labelled 56 for
                // level 6; the odd column gets a blank label to keep the columns in place.
                if (l % 2 == 0) s = "DEMAT(M," + std::to_string(l - 1) + std::to_string(l) + ")";
            } else {
                s = "DEMAT(M," + std::to_string(l) + ")";
            }
            if (s.size() < 14) s = std::string(14 - s.size(), ' ') + s;
            labels.push_back(s);
        }
        std::string line = " M";
        for (const std::string& s : labels) line += s;
        fwrite(iw, "(A)", line);
        for (int m = mmin; m <= mmax; ++m) {
            std::vector<double> row;
            for (int l = 2; l <= istpex; ++l) row.push_back(dm(m, l));
            fwrite(iw, "(I2,12F14.8)", m, row);
        }
        std::vector<double> row(CEEIS2.delex.begin() + 2, CEEIS2.delex.begin() + 1 + istpex);
        fwrite(iw, "(I2,12F14.8)", mmax + 1, row);
        fwrite(iw, "(1X,70('~'))");
        flshbf(IOFILE.ip);
        flshbf(iw);
    }

    void level(int x) {
        if (master()) {
            fwrite(iw, "(1X,44('='))");
            fwrite(iw, "(3X,A33,I4)", "CALCULATIONS FOR EXCITATION LEVEL", x);
            fwrite(iw, "(1X,44('='))");
            fwrite(iw, "(1X)");
        }
        fx.clear(), fy.clear(), fx2.clear();
        auto has = [&](int l) { return l <= istpex && !ceeis_list(l).empty(); };
        Ceeis2& t = CEEIS2;
        if (x <= 3) {
            std::vector<int32_t> ms;
            // Levels 2 and 3 prepare the gains that higher fits read, so they follow the list of
            // level 3, or else of level 4, or else up to twenty counts from mmin.
            if (has(3))
                ms = ceeis_list(3);
            else if (has(4))
                ms = ceeis_list(4);
            else
                for (int m = mmin; m <= std::min(mmin + 19, mmax); ++m) ms.push_back(m);
            // The full set is added where the level's gain is read directly at mmax. With a level
            // 3 list 10, 12, 14 and mmax = 40, level 2 runs at 10, 12, 14, 40 and level 3 at the
            // three listed values.
            if ((x == 2 || !has(3)) && (ms.empty() || ms.back() != mmax)) ms.push_back(mmax);
            for (int32_t m : ms) point(x, m, x == 3 && has(3));
            if (x == 2) {
                t.delex[2] = e(2, mmax) - t.enref;
                print_header(2, "(3X,'DELTA E(2) = E(2) - ENREF = ',F12.8)", t.delex[2]);
            } else if (!has(3)) {
                t.delex[3] = e(3, mmax) - e(2, mmax);
                print_header(3, "(3X,'DELTA E(3) = E(3) - E(2)  = ',F12.8)", t.delex[3]);
            } else {
                print_list_fit(3, fit(3));
            }
            return;
        }
        if (has(x)) {
            for (int32_t m : ceeis_list(x)) point(x, m, true);
            print_list_fit(x, fit(x));
            return;
        }
        // The automatic scheme: passes over rising ranges until the fit is good enough.
        const int width = ideltm == 1 ? 4 : 9, more = ideltm == 1 ? 5 : 10;
        // With step 1 each pass offers five new orbital counts: from mmin = 10 first 10-14, then
        // 15-19, cut off at mmax.
        int mlow = mmin, mhigh = std::min(mmin + width, mmax);
        bool first = true;
        for (;;) {
            for (int m = mlow; m <= mhigh; m += ideltm) point(x, m, true);
            const Fit r = fit(x);
            // Tests the deviation of the fit, not the extrapolation uncertainty; level 4 reads
            // entry 1 of the tolerances.
            const bool ok = r.delta1 <= CEEIS1.xtrtol[size_t(x - 3)];
            print_auto_fit(x, r, ok, first ? mlow : mlow - 3, mhigh);
            if (ok) break;
            const int nlow = mhigh + 1, nhigh = std::min(mhigh + more, mmax);
            // No counts are left up to mmax: the last fit stays in delex although it did not meet
            // the tolerance.
            if (nlow > nhigh) break;
            mlow = nlow, mhigh = nhigh;
            first = false;
            // The next pass keeps three points of this one.
            const size_t n = fy.size();
            std::vector<double> kx, ky, kx2;
            for (size_t back = 4; back >= 2; --back)
                if (n >= back) kx.push_back(fx[n - back]), ky.push_back(fy[n - back]), kx2.push_back(fx2[n - back]);
            fx = kx, fy = ky, fx2 = kx2;
        }
    }

    void run() {
        Ceeis2& t = CEEIS2;
        t.delex.fill(0.0);
        t.emat.fill(0.0);
        fcinput(npflg[0], Word8("CIDET"), Word8("ORMAS"));
        ceeisin();
        // Without the group there is nothing to extrapolate: a plain ORMAS CI.
        if (!CEEIS0.ceeison) {
            ordet(nrnfg, npflg);
            return;
        }
        const Detwfn& d = DETWFN;
        Fccwfn& f = FCCWFN;
        nspace = f.nspace;
        mine0.assign(f.mine.begin(), f.mine.end());
        maxe0.assign(f.maxe.begin(), f.maxe.end());
        mmin = CEEIS1.mmin, mmax = t.mmax, istpex = CEEIS1.istpex, ischme = CEEIS1.ischme, ideltm = CEEIS1.ideltm;
        demat.assign(size_t(CEEIS_MROWS) * CEEIS_NLEV, 0.0);
        ncore = d.ncore;
        // Half of all active electrons, rounded down: 5 alpha and 3 beta count as 4 occupied
        // orbitals.
        nocca = (d.nalact + d.nbeact) / 2;
        nocc = ncore + nocca;
        if (t.enref == 0.0) {
            if (master()) {
                fwrite(iw, "(3X,40('-'))");
                fwrite(iw, "(3X,A)", "ORMAS CALCULATION FOR REFERENCE ENERGY");
            }
            ordet(nrnfg, npflg);
            close_files();
            t.enref = ENRGYS.w[3];
            if (master()) {
                fwrite(iw, "(3X,A6,F16.10)", "ENREF=", t.enref);
                fwrite(iw, "(3X,40('-'))");
                fwrite(iw, "(1X)");
            }
            // The reference run read the input partition again.
            nspace = f.nspace;
        }
        for (int x = 2; x <= istpex; ++x) {
            // The skipped odd levels keep a gain of zero, as the difference of the next even level
            // spans both. For istpex = 6 the total adds levels 2, 3, 4 and 6.
            if (ischme == 2 && x >= 5 && x % 2) continue;
            level(x);
            print_demat();
        }
        double total = 0;
        for (int l = 2; l <= istpex; ++l) total += t.delex[size_t(l)];
        if (master()) {
            fwrite(iw, "(/,3X,60(1HT),/,/,4X,'TOTAL ENERGY ACCOUNTING')");
            for (int l = 2; l <= istpex; ++l)
                fwrite(iw, "(4X,'CONTRIBUTION FROM EXCITATION LEVEL',I3,':',F16.10)", l, t.delex[size_t(l)]);
            fwrite(iw,
                   "(4X,60(1H-),/,4X,'CONTRIBUTION OF ALL EXCITATIONS:',F16.10,/,4X,'REFERENCE ENERGY               "
                   ":',F16.10,/,4X,'TOTAL ENERGY                   :',F16.10,/,/,3X,60(1HT),/)",
                   total, t.enref, t.enref + total);
        }
        // Replaces the energy left by the last CI with the extrapolated total.
        ENRGYS.w[3] = t.enref + total;
    }
};

}  // namespace

void ceeis(int32_t* nrnfg, int32_t* npflg) {
    Driver drv(nrnfg, npflg);
    drv.run();
}

}  // namespace korvid

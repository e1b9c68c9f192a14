// One reaction-path point of the paces LINEAR, QUAD, AMPC4 and RK4: the point QB is completed
// (energy, gradient, report and IRCDATA packet), the path is integrated to QC, LINEAR paths may
// be stabilised along the gradient bisector, and the points are relabelled.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/run.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "geometry/irc.h"
#include "geometry/irc_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/scf.h"

namespace korvid {

namespace {

using namespace irc;

// Advances the reaction path by one point per call of ircstp, with the state carried between calls
// in IRCDAT. A call first completes the energy and gradient at QB, or takes them as known when
// READQB is set, then integrates to QC and shifts the labels so that QC becomes the next QB. A
// LINEAR step can pass through stbimk, which either hands QC to seabis for a line search or
// accepts it and sets READQB. The energy call takes no geometry argument, so coordinates are
// installed before each evaluation.
double angle_deg(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    // Rounding can push the product of two unit vectors just past 1, where acos would return no
    // number.
    s = std::clamp(s, -1.0, 1.0);
    // Measured as the bend of the path: parallel gradients give 180 degrees, perpendicular ones 90
    // and opposite ones 0.
    return 180.0 - std::acos(s) * 180.0 / std::acos(-1.0);
}

void print_cartesian(const std::vector<double>& x, const char* head, const char* row) {
    if (!master()) return;
    fwrite(6, head);
    for (int i = 1; i <= INFOA.nat; ++i)
        fwrite(6, row, atom_name8(i), atom_name2(i), x[3 * (i - 1)], x[3 * (i - 1) + 1], x[3 * (i - 1) + 2]);
}

// The line search along the bisector B from QC (Cartesian bohr); moves QC to the minimum of the fit.
void seabis(double delta) {
    Ircdat& d = IRCDAT;
    const int n = ncoord();
    double c0 = 0, c1 = 0, c2 = 0;
    int points = 0;
    std::vector<double> x(n);
    IrcLineEnergy at = [&](int k, double t, double& e) {
        // QC itself stays put during the search, so that each T is measured from the same origin.
        for (int i = 0; i < n; ++i) x[i] = d.qc[i] + t * d.cmode[i];
        set_coordinates(x);
        if (master()) {
            fwrite(6, "(/,/,/,1X,9X,'POINT',I3,' ON LINEAR SEARCH...','STEP=',F9.5,' BOHR')", k, t);
            fwrite(6, "(/,10X,'ATOM',16X,'X',14X,'Y',14X,'Z',/,10X,55(1H-),/)");
            for (int i = 1; i <= INFOA.nat; ++i)
                fwrite(6, "(10X,A8,A2,3F15.6)", atom_name8(i), atom_name2(i), x[3 * (i - 1)], x[3 * (i - 1) + 1],
                       x[3 * (i - 1) + 2]);
        }
        return energy(e);
    };
    // The energy and slope at step zero come from stbimk, which has to set EC and BSLOPE before
    // calling here.
    const int status = irc_line_search(delta, d.ec, d.bslope, at, c0, c1, c2, points, 6);
    if (status == 1) {
        if (master()) lwrite(6, "**** ERROR, LINEAR SEARCH TAKES TOO MANY POINTS TO FIND MINIMUM");
        abrt();
    }
    if (status == 2) scf_failed("*****");
    const double tmin = c1 / (-2 * c2);
    const double emin = tmin * (c1 + c2 * tmin) + c0;
    if (master()) {
        lwrite(6, "THE PARABOLIC FIT IS -");
        fwrite(6, "(1X,F16.10,' + ',F16.10,' * STEP +',F16.10,' * STEP**2 = E(STEP)')", c0, c1, c2);
        fwrite(6, "(1X,'THE MINIMUM OF THE FIT IS AT STEP=',F12.6,' WITH A PREDICTED ENERGY OF',F16.9)", tmin, emin);
        lwrite(6, "STABILIZED POINT QC' ON THE IRC HAS BEEN FOUND");
    }
    // The energy at the moved point is not evaluated here; EC still belongs to the old QC. READQB
    // is 0 on this route, so the next ircstp call computes it.
    for (int i = 0; i < n; ++i) d.qc[i] += tmin * d.cmode[i];
}

// The Ishida-Morokuma-Komornicki stabilisation of a LINEAR step.
void stbimk(double delta, double elbow, bool first, bool nextlast) {
    Ircdat& d = IRCDAT;
    const int n = ncoord();
    const bool print = d.nprt == 1 || (d.nprt == 0 && (first || nextlast));
    const bool punch = d.npun >= 0 || (d.npun == -1 && (first || nextlast));
    print_cartesian(d.qc,
                    "(/,10X,'THE COORDINATES OF POINT QC (BOHRS) ARE',/,10X,'ATOM',16X,'X',14X,'Y',14X,'Z',/,10X,"
                    "59(1H-),/)",
                    "(10X,A8,A2,4X,3F15.10)");
    set_coordinates(d.qc);
    double e = 0;
    if (!energy(e)) scf_failed("****");
    d.ec = e;
    std::vector<double> g;
    gradient(g);
    // ircstp repeats this test after the call and also returns, leaving the point labels unmoved.
    if (check_run()) return;
    d.gcnorm = unit_mw_gradient(g, d.gc);
    if (master()) {
        lwrite(6, "THE NORMALIZED MASS WEIGHTED GRADIENT AT POINT QC");
        fwrite(6, "(1X,'(ORIGINAL GCNORM=',F10.6,' HARTREE/BOHR-SQRT(AMU))')", d.gcnorm);
    }
    print_unit_table(d.gc);
    const double angle = angle_deg(d.gb, d.gc);
    if (master()) fwrite(6, "(1X,'THE ANGLE BETWEEN GRADIENTS GB AND GC IS',F8.2,' DEGREES')", angle);
    // With ELBOW = 175, an angle of 170 is stabilised, whereas 178 counts as straight enough and
    // QC is accepted as it is.
    if (angle < elbow) {
        if (master()) {
            fwrite(6, "(/,/,/,1X,'*** ISHIDA, MOROKUMA, KOMORNICKI STABILIZATION OF THE REACTION PATH ***')");
            lwrite(6, "THE POINT QC ABOVE IS AT STEP=0.0 BOHR");
            lwrite(6, "LOOKING FOR MINIMUM ENERGY POINT QC' ALONG THE GRADIENT BISECTOR");
        }
        d.readqb = 0;
        d.cmode.assign(n, 0.0);
        // Both gradients have unit length, so their difference lies along the bisector of GB and
        // -GC. Where they are nearly equal it nearly vanishes, hence the length test before the
        // division below.
        for (int i = 0; i < n; ++i) d.cmode[i] = d.gb[i] - d.gc[i];
        symdr(d.cmode.data());
        double s = 0;
        for (double v : d.cmode) s += v * v;
        s = std::sqrt(s);
        if (s < 1.0e-8) {
            if (master()) lwrite(6, "**** ERROR, THE GRADIENT BISECTOR HAS NO LENGTH");
            abrt();
        }
        for (double& v : d.cmode) v /= s;
        d.bslope = 0;
        // The raw gradient G is used and not the unit vector GC: the search steps in bohr, so its
        // slope has to be in hartree/bohr to match the energies.
        for (int i = 0; i < n; ++i) d.bslope += d.cmode[i] * g[i];
        if (master()) {
            fwrite(6, "(1X,'THE COMPONENT OF THE GRADIENT AT QC ALONG THE BISECTOR DIRECTION IS',F11.6,' HARTREE/BOHR')",
                   d.bslope);
            lwrite(6, "THE UNIT VECTOR ALONG THE BISECTOR DIRECTION IS (DIMENSIONLESS)");
            fwrite(6, "(/,10X,'ATOM',12X,'X',11X,'Y',11X,'Z',/,10X,50(1H-))");
            for (int i = 1; i <= INFOA.nat; ++i)
                fwrite(6, "(10X,A8,A2,3(2X,F10.6))", atom_name8(i), atom_name2(i), d.cmode[3 * (i - 1)],
                       d.cmode[3 * (i - 1) + 1], d.cmode[3 * (i - 1) + 2]);
        }
        seabis(delta);
    } else {
        if (master())
            fwrite(6,
                   "(/,5X,'* * * STABILIZATION IS BEING SKIPPED * * *',/,5X,'      (POINT QC IS TAKEN TO BE QC''.)',/,"
                   "5X,'BECAUSE THE ANGLE BETWEEN GRADIENTS EXCEEDS',' ELBOW ANGLE',F8.2,/,5X,"
                   "'THE PRECEEDING POINT IS THEREFORE POINT',I4,' ON THE REACTION PATH.',/,5X,"
                   "'WHEN THIS POINT IS RELABELED FROM QC'' TO QB,',/,5X,"
                   "'ITS ENERGY AND GRADIENT WILL BE ALREADY KNOWN,',/,5X,'SO THAT WE CAN PROCEED IMMEDIATELY ',"
                   "'TO LOOK FOR THE NEXT IRC POINT.')",
                   elbow, d.nextpt + 1);
        // QC already has its energy, unit gradient and norm, and ircstp copies all three to QB.
        // The flag lets the next call skip their evaluation.
        d.readqb = 1;
        if (ZMAT.nzmat > 0) {
            if (master()) lwrite(6, "THE INTERNAL COORDINATES OF THE PRECEEDING POINT ARE");
            print_internal(g);
        }
        // The counters are advanced later, in ircstp, so the number and distance of the coming
        // point are formed here by hand. This output has to happen now because the next call
        // bypasses its own reporting branch.
        if (print || punch) ircmos(print, punch, first || nextlast || d.npun == 1, d.nextpt + 1, d.stride + d.stotal,
                                   d.ec);
    }
}

}  // namespace

// On a normal return QB, EB and the path distance describe the next point. A return on check_run()
// comes before the relabelling, so the counters and labels are then unchanged.
void ircstp(const Word8& pace, bool saddle, bool stablz, double delta, double elbow, bool first, bool last,
            bool nextlast) {
    Ircdat& d = IRCDAT;
    const int n = ncoord();
    if (d.readqb != 0) {
        if (master()) {
            fwrite(6, "(1X,'BECAUSE OF THE ELBOW CRITERIA, THE PREVIOUS GEOMETRY IS IRC POINT',I5)", d.nextpt);
            fwrite(6, "(1X,'AT PATH DISTANCE STOTAL=',F10.5)", d.stotal);
        }
        // The flag serves for one point; left set, the next call would take EB and GB as known
        // when they may be stale.
        d.readqb = 0;
    } else {
        OUTPUT.nprint = (d.nprt == 1 || (d.nprt == 0 && (first || last))) ? 7 : -5;
        switch (d.npun) {
            case 1: SCFOPT.npunch = 2; break;
            case 0: SCFOPT.npunch = (first || last) ? 2 : 1; break;
            case -1: SCFOPT.npunch = (first || last) ? 2 : 0; break;
            default: SCFOPT.npunch = 0; break;
        }
        if (master()) {
            fwrite(6, "('1',9X,'POINT',I4,' ON THE REACTION PATH',/,10X,30(1H*),/,10X,'AT PATH DISTANCE STOTAL=',F10.5,"
                      "/,/,10X,'THE COORDINATES OF POINT QB ARE')",
                   d.nextpt, d.stotal);
            fwrite(IOFILE.ip, "('----- DATA FOR IRC POINT',I5,' FOLLOWS -----')", d.nextpt);
        }
        set_coordinates(d.qb);
        if (master()) {
            pratm(6, 1);
            if (SYMTRY.nt > 1) pratm(6, 2);
        }
        if (d.nprt >= -1 || first || last) intr();
        double e = 0;
        if (!energy(e)) scf_failed("****");
        d.eb = e;
        // EA is the energy of the point before QB. An equal energy passes; a strictly higher one
        // stops the run.
        if (d.ea < d.eb) {
            if (master())
                fwrite(6,
                       "(1X,'CURRENT ENERGY=',F20.10,', IS HIGHER THAN THE',/,1X,'   LAST ENERGY=',F20.10,/,1X,"
                       "'YOU ARE NO LONGER ON A STEEPEST DESCENT PATH!',/,1X,"
                       "'THIS IRC SHOULD BE RUN WITH SMALLER STEPS AND/OR',' A BETTER INTEGRATION METHOD.')",
                       d.eb, d.ea);
            abrt();
        }
        std::vector<double> g;
        gradient(g);
        if (check_run()) return;
        print_internal(g);
        d.gbnorm = unit_mw_gradient(g, d.gb);
        if (master()) {
            lwrite(6, "NORMALIZED MASS WEIGHTED GRADIENT AT POINT QB");
            fwrite(6, "(1X,'(ORIGINAL GBNORM=',F10.6,' HARTREE/BOHR-SQRT(AMU))')", d.gbnorm);
        }
        print_unit_table(d.gb);
    }
    packet(d.nextpt, d.eb, d.gbnorm, d.gb, d.qb);

    // The evaluations inside the step are intermediate points, so their punch and print levels are
    // lowered; the next computed QB sets them again.
    SCFOPT.npunch = 0;
    OUTPUT.nprint = -5;
    if (master()) fwrite(6, "(/,/,1X,'*** JUMPING TO POINT QC VIA A ',A8,'PACE ***')", pace);

    // The slope at QB + d, for the paces that evaluate inside the step.
    std::vector<double> gcart;
    // Turns a mass-weighted displacement into Cartesians through SQM and, as a side effect,
    // overwrites QC, EC and GCNORM with the values of the latest trial point. It has no false
    // return, which is why the results of irc_rk4 and irc_ampc4 are not tested below.
    IrcSlope slope = [&](const std::vector<double>& dm, std::vector<double>& gu) {
        for (int i = 0; i < n; ++i) d.qc[i] = d.qb[i] + d.sqm[i] * dm[i];
        set_coordinates(d.qc);
        double e = 0;
        if (!energy(e)) scf_failed("****");
        d.ec = e;
        gradient(gcart);
        d.gcnorm = unit_mw_gradient(gcart, gu);
        return true;
    };
    IrcSym sym = [](std::vector<double>& dm) { sym_mw(dm); };
    // Negative, because the path descends against the gradient.
    const double h = -d.stride;
    std::vector<double> dm(n, 0.0);
    const bool ampc4_later = pace == "AMPC4" && d.ampc4_start != 1;
    if (pace == "RK4" || (pace == "AMPC4" && d.ampc4_start == 1)) {
        std::vector<double> g1, g2, g3;
        irc_rk4(h, d.gb, slope, sym, dm, g1, g2, g3);
        if (check_run()) return;
        if (pace == "AMPC4") {
            // The end-of-step slope becomes the newest history entry, GA0, and the first midpoint
            // slope the oldest, GA2, in the order irc_ampc4 expects.
            d.ga2 = g1;
            d.ga1 = g2;
            d.ga0 = g3;
        }
    } else if (ampc4_later) {
        bool rescaled = false;
        double err = 0;
        irc_ampc4(h, d.gb, d.ga0, d.ga1, d.ga2, slope, sym, dm, rescaled, err);
        if (check_run()) return;
    } else if (pace == "QUAD" && !(saddle && d.nextpt == 1)) {
        // The first step from a saddle has no earlier gradient or arc length to use, so the
        // condition above sends it to the linear branch.
        irc_quad(d.stride, d.sab, d.gb, d.ga, dm);
        sym_mw(dm);
    } else {
        for (int i = 0; i < n; ++i) dm[i] = h * d.gb[i];
        sym_mw(dm);
    }
    // The slope callback leaves QC at its last trial point, so QC is rebuilt from the final
    // displacement.
    for (int i = 0; i < n; ++i) d.qc[i] = d.qb[i] + d.sqm[i] * dm[i];
    if (pace == "LINEAR") {
        if (!stablz) {
            if (d.nextpt > 1 && master())
                fwrite(6, "(1X,'THE ANGLE BETWEEN GRADIENTS GA AND GB IS',F8.2,' DEGREES')", angle_deg(d.ga, d.gb));
        } else {
            stbimk(delta, elbow, first, nextlast);
            if (check_run()) return;
        }
    }

    // Measured after any stabilisation or rescaling, since either can make the arc differ from
    // STRIDE. SAB keeps this length for the next QUAD step.
    const double dist = ircdst(d.qb.data(), d.qc.data(), d.sqm.data(), n);
    d.stotal += dist;
    if (master()) {
        fwrite(6,
               "(1X,'THE DISTANCE FROM QB TO QC (OR QC'') IS',F10.5,' SQRT(AMU)-BOHR)',/,1X,"
               "' TOTAL PATH DISTANCE TO QC (OR QC'') IS',F10.5,' SQRT(AMU)-BOHR)')",
               dist, d.stotal);
        lwrite(6, "......NEXT POINT ON IRC FOUND......RENAMING QC(QC')-->QB-->QA.");
    }
    d.sab = dist;
    d.nextpt += 1;
    // The old EB has to reach EA before EC replaces it. After a step that ran no accepted-point
    // evaluation EC is provisional, and the next call computes EB afresh.
    d.ea = d.eb;
    d.eb = d.ec;
    d.ganorm = d.gbnorm;
    d.gbnorm = d.gcnorm;
    if (pace == "AMPC4" && d.ampc4_start == 1) {
        d.qb = d.qc;
        d.gb = d.gc;
        d.ampc4_start = 2;
    } else if (pace == "AMPC4") {
        // The shift runs from the oldest entry to the newest; in the reverse order GB would fill
        // all three slots.
        d.ga2 = d.ga1;
        d.ga1 = d.ga0;
        d.ga0 = d.gb;
        d.hist[2] = d.hist[1];
        d.hist[1] = d.hist[0];
        d.hist[0] = d.qb;
        d.qb = d.qc;
    } else {
        d.qa = d.qb;
        d.qb = d.qc;
        d.ga = d.gb;
        d.gb = d.gc;
    }
}

}  // namespace korvid

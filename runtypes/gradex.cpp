// RUNTYP=GRADEXTR: a walk along a gradient extremal, the curve on which the gradient is a Hessian
// eigenvector. $GRADEX, the step off a stationary point along one Hessian mode (grxinm), and the
// JJH method: at every point the full Hessian, the mode that best continues the followed one, and
// a Newton-Raphson step in the other modes with an uphill step along it, DPRED long in all.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/ecp.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/hssctl.h"
#include "core/records/intcoord.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "geometry/conopt.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "geometry/project.h"
#include "geometry/search.h"
#include "input/contrl.h"
#include "input/masses.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "runtypes/runtypes.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Gates the printing. Calls that compute, move the geometry or stop the run stay outside this
// test, so that parallel processes follow the same path whether or not they print.
bool master() { return PAR.maswrk != 0; }

double dot(const double* a, const double* b, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// The defaults hold for keywords absent from the group. Logical keywords are kept as int32_t
// because nameio fills them through untyped pointers, hence the tests against 0 elsewhere. An
// snrmax of 0 means "not given" and is replaced in set_dpred.
struct GradexInput {
    Word8 method{"SR"}, hess{"CALC"};
    int32_t restar = 0, stpt = 1, gofrst = 1, hsdfdb = 1;
    int32_t mystep = 20;
    double dpred = 0.1, snumh = 1.0e-4, ststep = 0.01, snrmax = 0.0, delcor = 1.0e-3;
};

// The three tables run in parallel, so a new keyword needs its entry at the same position in
// names, types and vars, and the count 15 raised in step. The type code must fit the storage
// behind the pointer: 5 goes with a Word8, 1 with an int32_t number, 3 with a double and 0 with a
// logical held in an int32_t. For example, DPRED is the fourth entry, code 3, stored in in.dpred.
int read_gradex(GradexInput& in, int32_t& nstep, int32_t& ifolow, double& opttol) {
    Word8 names[15] = {Word8("METHOD"), Word8("NSTEP"),  Word8("IFOLOW"), Word8("DPRED"),  Word8("RESTAR"),
                       Word8("OPTTOL"), Word8("SNUMH"),  Word8("HESS"),   Word8("STPT"),   Word8("STSTEP"),
                       Word8("SNRMAX"), Word8("MYSTEP"), Word8("GOFRST"), Word8("DELCOR"), Word8("HSDFDB")};
    const int32_t types[15] = {5, 1, 1, 3, 0, 3, 3, 5, 0, 3, 3, 1, 0, 3, 0};
    void* const vars[15] = {&in.method, &nstep,     &ifolow,    &in.dpred,  &in.restar,
                            &opttol,    &in.snumh,  &in.hess,   &in.stpt,   &in.ststep,
                            &in.snrmax, &in.mystep, &in.gofrst, &in.delcor, &in.hsdfdb};
    return nameio(IOFILE.ir, Word8("GRADEX"), 15, names, types, vars);
}

// DPRED becomes the step length the walk uses, OPTGRD.dxmax. The radius for pure Newton-Raphson
// steps is derived from it when SNRMAX is 0: DPRED=0.3 gives 0.1, DPRED=0.05 gives 0.05. A nonzero
// SNRMAX is kept, so a second call after a restart changes only dxmax.
void set_dpred(GradexInput& in) {
    OPTGRD.dxmax = in.dpred;
    if (in.snrmax == 0) in.snrmax = std::min(in.dpred, 0.1);
}

// Fills in and the shared OPTGRD record from defaults, input and, on a restart, saved records. The
// defaults have to be set before the group is read, as the reading overwrites just the keywords it
// finds. Problems are counted rather than acted on at once, so one run reports several of them
// before it stops at the end.
void grxset(int32_t& nvar, int32_t& ncoord, GradexInput& in, bool debug) {
    const int iw = IOFILE.iw;
    if (master()) fwrite(iw, "(/,10X,21(1H-),/,10X,'GRADIENT EXTREMAL RUN',/,10X,21(1H-))");
    nvar = ncoord = 3 * INFOA.nat;
    in = GradexInput{};
    OPTGRD.nstep = 50;
    OPTGRD.ifolow = 1;
    HSSCTL.ihrep = 1;
    double opttol = 1.0e-4;
    int errors = 0;
    if (read_gradex(in, OPTGRD.nstep, OPTGRD.ifolow, opttol) >= 2) ++errors;
    set_dpred(in);
    if (master()) {
        fwrite(iw, "(/,1X,'PARAMETERS CONTROLLING GEOMETRY SEARCH ARE')");
        fwrite(iw, "(1X,'METHOD =',A8,10X,'NSTEP  =',I10)", in.method, OPTGRD.nstep);
        fwrite(iw, "(1X,'IFOLOW =',I10,8X,'RESTAR =',L10)", OPTGRD.ifolow, in.restar != 0);
        fwrite(iw, "(1X,'STPT   =',L10,8X,'GOFRST =',L10)", in.stpt != 0, in.gofrst != 0);
        fwrite(iw, "(1X,'DPRED  =',1P,E10.3,8X,'DELCOR =',1P,E10.3)", in.dpred, in.delcor);
        fwrite(iw, "(1X,'SNUMH  =',1P,E10.3,8X,'OPTTOL =',1P,E10.3)", in.snumh, opttol);
        fwrite(iw, "(1X,'SNRMAX =',1P,E10.3,8X,'MYSTEP =',I10)", in.snrmax, in.mystep);
        fwrite(iw, "(1X,'STSTEP =',1P,E10.3,8X,'HSDFDB =',L10)", in.ststep, in.hsdfdb != 0);
    }
    if (!(in.method == "JJH" || in.method == "SR")) ++errors;
    if (!(in.hess == "READ" || in.hess == "CALC")) ++errors;
    // IFOLOW counts modes from 1 and its sign gives the direction, so 0 names no mode. The bound
    // is the number of Cartesian coordinates; whether the chosen mode is a rigid motion can be
    // told only once a Hessian has been diagonalised.
    if (OPTGRD.ifolow == 0 || std::abs(OPTGRD.ifolow) > ncoord) ++errors;
    if (in.dpred == 0) ++errors;
    // A step count or a step length below zero is a slip: the direction is IFOLOW's sign. The path
    // counts its steps after taking one, so NSTEP=0 would make one step as NSTEP=1 does.
    if (OPTGRD.nstep < 1) {
        if (master()) fwrite(iw, "(1X,'$GRADEX NSTEP=',I11,' MUST BE AT LEAST 1')", OPTGRD.nstep);
        ++errors;
    }
    if (in.dpred < 0) {
        if (master()) fwrite(iw, "(1X,'$GRADEX DPRED=',1P,E12.4,' CANNOT BE NEGATIVE')", in.dpred);
        ++errors;
    }
    // A Hessian is obtained here just for a start at a stationary point, where the first step
    // needs a mode to leave along. With STPT off this whole block is skipped, RESTAR included, and
    // the method computes its Hessian at the first point.
    if (in.stpt != 0) {
        if (in.restar != 0) {
            if (master())
                lwrite(iw, "***   RESTARTING GRADIENT EXTREMAL USING INFORMATION FROM PREVIOUS RUN   ***");
            // The two records together hold a packed OPTGRD. Unpacking overwrites the whole search
            // state, including the NSTEP, IFOLOW and DXMAX just read from input, which is why the
            // group is read a second time below.
            std::vector<double> r37(NREC37), r38(NREC38);
            daread(IOFILE.idaf, IOFILE.dir(), r37.data(), NREC37, 37, 0);
            daread(IOFILE.idaf, IOFILE.dir(), r38.data(), NREC38, 38, 1);
            optgrd_unpack(OPTGRD, r37.data(), r38.data());
            // The restored geometry lives in OPTGRD.x, a flat array counted from 1, while the
            // energy code works from INFOA.c. Atom i, component k sits at 3*(i-1)+k+1, so y of
            // atom 2 is element 5.
            for (int i = 1; i <= INFOA.nat; ++i)
                for (int k = 0; k < 3; ++k) INFOA.c[i][k] = OPTGRD.x[3 * (i - 1) + k + 1];
            OPTGRD.reserved2 = 0;
            // Input values override the restored ones.
            opttol = OPTGRD.opttol;
            if (read_gradex(in, OPTGRD.nstep, OPTGRD.ifolow, opttol) >= 2) ++errors;
            // Unpacking has replaced dxmax by the value of the earlier run, so DPRED is put back
            // into it.
            set_dpred(in);
        } else {
            if (master()) fwrite(iw, "(/,1X,'OBTAINING INITIAL HESSIAN, HESS=',A8)", in.hess);
            bool gknown = false;
            hesset(in.hess, nvar, ncoord, debug, gknown);
        }
    }
    // Both copies of the geometry must agree before the walk starts, because steps are added to
    // OPTGRD.x and the result is then used as the molecule's coordinates.
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) OPTGRD.x[3 * (i - 1) + k + 1] = INFOA.c[i][k];
    // Stored last because opttol is kept in a local through both readings: it starts from 1.0e-4,
    // or from the restored value on a restart, and an OPTTOL in the input replaces either.
    OPTGRD.opttol = opttol;
    if (errors > 0) {
        if (master()) lwrite(iw, "***** ERROR IN $GRADEX INPUT *****");
        abrt();
    }
}

void box(const char* text) {
    if (!master()) return;
    fwrite(IOFILE.iw, "(/,1X,34(1H-),/,1X,A,/,1X,34(1H-))", std::string(text));
}

void point_table(double e) {
    if (!master()) return;
    const int iw = IOFILE.iw;
    fwrite(iw, "(/,1X,'NSERCH=',I3,3X,'ENERGY=',F16.7)", OPTGRD.nserch, e);
    fwrite(iw,
           "(/,27X,'COORDINATES (BOHR)',31X,'GRADIENT (HARTREE/BOHR)',/,1X,'ATOM     ZNUC',7X,'X',13X,'Y',13X,'Z',"
           "24X,'X',13X,'Y',13X,'Z',/,1X,112(1H-))");
    for (int i = 1; i <= INFOA.nat; ++i) {
        // The label is padded to two characters first, so a shorter one still fills its A2 field
        // and keeps the columns in line.
        std::string b(RUNLAB.bnam[i].str());
        b.resize(2, ' ');
        // The charge printed is zan with izcore added back, so an atom whose core is replaced by a
        // potential is still listed with its full nuclear charge.
        fwrite(iw, "(I3,2X,A8,A2,F6.1,3F14.7,8X,3F14.7)", i, std::string(RUNLAB.anam[i].str()).substr(0, 8),
               b.substr(0, 2), INFOA.zan[i] + ECP2.izcore[i], INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2],
               FUNCT.de[3 * i - 2], FUNCT.de[3 * i - 1], FUNCT.de[3 * i]);
    }
}

// The Hessian of record 4 with the rigid modes projected out (unit masses), its eigenvalues
// ascending with the zero modes (below 1e-6) set to 0 and moved behind the others.
int hessian_modes(int n, std::vector<double>& e, std::vector<double>& v, bool debug) {
    // hp holds one triangle of the symmetric matrix, n(n+1)/2 numbers, as gldiag takes it; h keeps
    // the full square read from the file.
    std::vector<double> h(static_cast<size_t>(n) * n), hp(static_cast<size_t>(n) * (n + 1) / 2), wrk(8 * size_t(n) + 8);
    std::vector<int> iwrk(n + 1);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
    if (debug && master()) {
        lwrite(6, "HESS");
        prsq(h.data(), n, n, n);
    }
    project_rigid_modes(h.data(), n);
    // The upper triangle is packed column by column, element (i,j) with i <= j landing at i +
    // j(j+1)/2 counted from 0. Element (1,2) therefore goes to 4.
    size_t ij = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) hp[ij++] = h[i + size_t(j) * n];
    e.assign(size_t(n), 0.0);
    v.assign(size_t(n) * n, 0.0);
    int ierr = 0;
    gldiag(n, n, n, hp.data(), wrk.data(), e.data(), v.data(), ierr, iwrk.data());
    if (debug && master()) {
        lwrite(6, "HESSIAN EIGENVALUES");
        fwrite(6, "(1X,5F15.8)", std::span<const double>(e));
    }
    int ntr = 0;
    // Near-zero values are set to exactly 0 so that later code can recognise these modes with a
    // plain comparison. The test is on size alone: an internal mode with an eigenvalue below the
    // limit is counted as a zero mode as well.
    for (int i = n - 1; i >= 0; --i)
        if (std::fabs(e[size_t(i)]) < 1.0e-6) {
            e[size_t(i)] = 0;
            ++ntr;
        }
    // A linear molecule has five rigid modes and a bent one six. Another count is only reported
    // here and the walk goes on with it, unlike in grxsr, which stops.
    if (ntr != 5 && ntr != 6 && master()) {
        lwrite(6, "WARNING! NOT 5 OR 6 TR MODES");
        fwrite(6, "(1X,5F15.8)", std::span<const double>(e));
    }
    // Zero modes to the end, the others moved down in their order.
    std::vector<double> e2, v2, ez, vz;
    // Negative eigenvalues stay in front, so mode 1 is the lowest nonzero mode. Values of -0.05, 0
    // and 0.3 come out as -0.05, 0.3 and 0, the columns of v moving with them. Callers rely on
    // this: the first n - ntr modes are the ones they may divide by.
    for (int i = 0; i < n; ++i) {
        auto& ee = e[size_t(i)] == 0 ? ez : e2;
        auto& vv = e[size_t(i)] == 0 ? vz : v2;
        ee.push_back(e[size_t(i)]);
        vv.insert(vv.end(), v.begin() + size_t(i) * n, v.begin() + size_t(i + 1) * n);
    }
    e2.insert(e2.end(), ez.begin(), ez.end());
    v2.insert(v2.end(), vz.begin(), vz.end());
    e = e2;
    v = v2;
    return ntr;
}

// DEPRE, the predicted energy change of the last step, lives for the whole run.
double DEPRE = 0.0;

// Ends the program instead of returning to the caller, and counts as a normal termination. The
// date string is cut into three pieces of eight, so tmdate must supply at least 16 characters:
// substr throws when its start lies beyond the end.
[[noreturn]] void excess_steps() {
    if (master()) lwrite(6, "EXCESS NUMBER OF STEPS");
    const std::string date = tmdate();
    if (master())
        fwrite(6, "(1X,'EXECUTION OF KORVID TERMINATED NORMALLY ',3A8)", date.substr(0, 8), date.substr(8, 8),
               date.substr(16, 8));
    ending();
    std::exit(0);
}

// Each pass of the loop handles one point: Hessian, energy and gradient, the optional trust radius
// update, the choice of mode, then one step. OPTEF.vmode carries the followed direction from pass
// to pass, and DEPRE and eprev carry what is needed to compare predicted and actual energy
// changes. The function returns when the gradient norm falls below OPTTOL; running out of steps
// ends the program through excess_steps.
void grxjjh(int32_t nvar, int32_t n, bool& stpt, bool gofrst, bool debug, double snrmax) {
    const int iw = IOFILE.iw;
    // Unit masses make the rigid-mode projection a purely Cartesian one. They overwrite the shared
    // mass table and are not put back here.
    for (int i = 1; i <= INFOA.nat; ++i) MASSES.zmass[i] = 1.0;
    double eprev = 0;
    const double deg = 180.0 / std::acos(-1.0);
    SearchControls controls;
    controls.debug = debug;
    for (;;) {
        OPTGRD.nserch += 1;
        if (master()) {
            fwrite(iw, "(/,20X,'CURRENT GEOMETRY',/)");
            pratm(iw, 2);
        }
        if (ZMAT.nzmat > 0) pzandg(nullptr, 0);
        box("***     CALCULATING HESSIAN    ***");
        // One call supplies everything the pass needs: the energy in FUNCT.e, the gradient in
        // FUNCT.de and the Hessian in record 4, which hessian_modes reads.
        DRIVER_STEPS.hessx(0, 0);
        box("*** END OF HESSIAN CALCULATION ***");
        const double e = FUNCT.e;
        if (OPTGRD.nserch > 1) {
            // The ratio compares the last step's outcome with its quadratic prediction. A
            // prediction of 0 gives a ratio of 0, which falls in the range that halves the radius.
            const double de = e - eprev, r = DEPRE != 0 ? de / DEPRE : 0.0;
            if (master()) {
                fwrite(iw, "(1X,'   ACTUAL ENERGY CHANGE WAS',F15.10)", de);
                fwrite(iw, "(1X,'PREDICTED ENERGY CHANGE WAS',F15.10,' RATIO=',F7.3)", DEPRE, r);
            }
            // A ratio between 0.5 and 2 keeps the radius, anything else halves it; 0.75 to 4/3
            // enlarges it by the square root of 2, and within 0.1 of 1 by that factor again. From
            // 0.1, a ratio of 0.95 gives 0.2, 0.8 gives about 0.141, 0.6 leaves 0.1 and 3 gives
            // 0.05. The limits trmin and trmax are applied last.
            if (OPTGRD.itrupd == 1) {
                double t = (r > 0.5 && r < 2.0) ? OPTGRD.dxmax : OPTGRD.dxmax / 2;
                if (r >= 0.75 && r <= 4.0 / 3.0) t *= std::sqrt(2.0);
                if (std::fabs(r - 1) < 0.1) t *= std::sqrt(2.0);
                OPTGRD.dxmax = std::min(std::max(t, OPTGRD.trmin), OPTGRD.trmax);
            }
        }
        eprev = e;
        point_table(e);
        const double* g = &FUNCT.de[1];
        if (ZMAT.nzmat > 0) {
            // The conversion to internal coordinates is done on a copy because trang works in the
            // buffer it is given, while g below must stay the Cartesian gradient. The buffer is
            // sized for whichever set of coordinates is larger.
            std::vector<double> gi(std::max<int>(n, ZMAT.nzvar) + 1, 0.0);
            std::copy(g, g + n, gi.begin());
            trang(gi.data(), ZMAT.nvar, n);
            pzandg(gi.data(), 1);
        }
        // This is the full Euclidean length over n components, not a root mean square, so the same
        // OPTTOL is stricter for a larger molecule.
        const double gnorm = std::sqrt(dot(g, g, n));
        if (gnorm < OPTGRD.opttol) {
            if (master()) {
                fwrite(iw, "(1X,'CYCLE',I5,' ENERGY',F15.8,' GNORM',F15.8)", OPTGRD.nserch, e, gnorm);
                fwrite(iw, "(/,1X,'GRADIENT NORM =',F15.10,' LESS THAN CUTOFF =',F15.10,/,1X,'GEOMETRY CONVERGED')",
                       gnorm, OPTGRD.opttol);
            }
            sigend(true, OPTGRD.nserch, nvar, n, controls);
            return;
        }
        std::vector<double> ev, v;
        const int ntr = hessian_modes(n, ev, v, debug);
        const int nv = n - ntr;
        // Without a step off a stationary point there is no earlier direction to overlap with, so
        // the IFOLOW mode of this first Hessian is used. Setting stpt afterwards keeps later
        // passes from choosing again.
        if (!stpt) {
            if (master()) {
                lwrite(iw, "START GEOMETRY IS NOT A STATIONARY POINT,");
                lwrite(iw, "SELECTING CURRENT HESSIAN EIGENVECTOR AS");
                lwrite(iw, "THE GRADIENT EXTREMAL DIRECTION.");
            }
            const int m = std::abs(OPTGRD.ifolow);
            // Zero modes sit behind the others, so a too large IFOLOW ends up here. Three atoms in
            // a bent shape give n = 9 and three nonzero modes; IFOLOW=4 passes the input check
            // against 9 but meets a zero eigenvalue and stops the run.
            if (ev[size_t(m - 1)] == 0) {
                if (master()) {
                    lwrite(iw, "INITIAL DIRECTION HAS ZERO EIGENVALUE");
                    lwrite(iw, "MAYBE THIS IS A T OR R MODE ???", OPTGRD.ifolow);
                }
                abrt();
            }
            // The sign of IFOLOW is used up in the direction stored in vmode. From here on ifolow
            // is a plain positive mode number, which the switching test below compares with.
            const double s = OPTGRD.ifolow < 0 ? -1.0 : 1.0;
            for (int i = 0; i < n; ++i) OPTEF.vmode[i + 1] = s * v[size_t(m - 1) * n + i];
            OPTGRD.ifolow = m;
            stpt = true;
        }
        if (debug && master()) {
            lwrite(iw, "HESSIAN EIGENVALUES");
            fwrite(iw, "(1X,5F15.8)", std::span<const double>(ev));
            lwrite(iw, "HESSIAN EIGENVECTORS");
            prsq(v.data(), n, n, n);
        }
        if (master()) {
            fwrite(iw, "(/,1X,'PROJECTION OF GRADIENT ALONG HESSIAN EIGENVECTORS AND MODE OVERLAPS')");
            fwrite(iw, "(15X,'EIGENVALUE',5X,'PROJECTION',8X,'OVERLAP')");
        }
        // Two separate winners are sought among the nonzero modes: imax has the largest share of
        // the gradient, imode the largest overlap with the followed direction. The step goes by
        // imode; a difference between the two only prints a warning, although on an exact extremal
        // the gradient would lie along a single mode.
        int imax = 0, imode = 0;
        double pmax = -1, omax = -1;
        std::vector<double> ov(static_cast<size_t>(n), 0.0);
        for (int i = 0; i < nv; ++i) {
            const double* vi = &v[size_t(i) * n];
            const double p = std::fabs(dot(g, vi, n)) / gnorm;
            ov[size_t(i)] = dot(&OPTEF.vmode[1], vi, n);
            if (master()) fwrite(iw, "(5X,I5,3F15.8)", i + 1, ev[size_t(i)], p, std::fabs(ov[size_t(i)]));
            if (p > pmax) pmax = p, imax = i;
            if (std::fabs(ov[size_t(i)]) > omax) omax = std::fabs(ov[size_t(i)]), imode = i;
        }
        // Rounding can push the overlap of two unit vectors slightly past 1, where acos has no
        // value, so it is clamped first.
        const double o = std::clamp(ov[size_t(imode)], -1.0, 1.0);
        // An eigenvector's sign is arbitrary and may flip between diagonalisations. Turning the
        // new one to overlap positively with the old keeps the walk from reversing; vmode then
        // holds the reference for the next point.
        const double sgn = o >= 0 ? 1.0 : -1.0;
        const double angle = std::acos(std::fabs(o)) * deg;
        for (int i = 0; i < n; ++i) OPTEF.vmode[i + 1] = sgn * v[size_t(imode) * n + i];
        const double* vm = &OPTEF.vmode[1];
        if (master()) {
            fwrite(iw, "(1X,'LARGEST OVERLAP WITH NEW HESSIAN IS MODE',I5,' WITH OVERLAP',F8.5)", imode + 1,
                   std::fabs(o));
            if (debug) {
                lwrite(iw, "CARTESIAN COMPONENTS");
                fwrite(iw, "(1X,8F10.5)", std::span<const double>(vm, size_t(n)));
            }
        }
        if (OPTGRD.ifolow != imode + 1 && master())
            fwrite(iw, "(1X,'WARNING MODE SWITCHING, FROM',I5,' TO',I5)", OPTGRD.ifolow, imode + 1);
        OPTGRD.ifolow = imode + 1;
        if (imode != imax && master()) {
            lwrite(iw, "WARNING!!! ALGORITHM SEEMS TO BE OFF TRACK");
            lwrite(iw, "LARGEST GRADIENT COMPONENT IS NOT ALONG CORRECT EIGENVECTOR");
        }
        // Gradient projections and the Newton-Raphson step.
        std::vector<double> q(static_cast<size_t>(n)), step(static_cast<size_t>(n), 0.0), u(static_cast<size_t>(n), 0.0);
        // Projections on zero modes are dropped, so neither the step nor the energy prediction
        // gets a part along a rigid motion.
        for (int i = 0; i < n; ++i) q[size_t(i)] = ev[size_t(i)] == 0 ? 0.0 : dot(g, &v[size_t(i) * n], n);
        DEPRE = 0;
        double uphill_de = 0;
        for (int i = 0; i < n; ++i) {
            // The Newton-Raphson component is -q/eigenvalue, which goes uphill on a negative
            // eigenvalue. With q = 0.02 and eigenvalue -0.1, t is 0.2 and the predicted change
            // 0.004 - 0.002 = +0.002; with eigenvalue 0.5, t is -0.04 and the change -0.0004.
            const double t = ev[size_t(i)] == 0 ? 0.0 : -q[size_t(i)] / ev[size_t(i)];
            if (debug && master()) fwrite(iw, "(1X,'JJH, NR STEP',I5,3F15.10)", i + 1, q[size_t(i)], ev[size_t(i)], t);
            const double dei = q[size_t(i)] * t + 0.5 * ev[size_t(i)] * t * t;
            DEPRE += dei;
            for (int k = 0; k < n; ++k) step[size_t(k)] += t * v[size_t(i) * n + k];
            // The followed mode's part of the step and of the energy is kept apart so that it can
            // be taken out again below, if the step is not a pure Newton-Raphson one.
            if (i == imode) {
                uphill_de = dei;
                for (int k = 0; k < n; ++k) u[size_t(k)] = t * v[size_t(i) * n + k];
            }
        }
        const double snr = std::sqrt(dot(step.data(), step.data(), n));
        if (master()) fwrite(iw, "(1X,'PURE NR STEP HAS LENGTH',F12.6)", snr);
        // Close to a stationary point the whole Newton-Raphson step is taken, the followed mode
        // included, so that the walk can converge on it. The first three points are excluded,
        // since a walk that begins near a stationary point would otherwise be pulled straight
        // back.
        if (gofrst && snr <= snrmax && OPTGRD.nserch > 3) {
            if (master()) fwrite(iw, "(1X,'INSIDE NR REGION, STEPLENGTH =',F10.5,' TAKING PURE NR STEP')", snr);
        } else {
            std::vector<double> p(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k) p[size_t(k)] = step[size_t(k)] - u[size_t(k)];
            DEPRE -= uphill_de;
            double sp = std::sqrt(dot(p.data(), p.data(), n));
            // The two parts are perpendicular, so their squares add up to d squared. With d = 0.1
            // and a perpendicular part of 0.06, the uphill part is 0.08. If the perpendicular part
            // alone reaches d, as 0.25 would, it is scaled by 0.4 and nothing is left for the
            // uphill direction.
            const double d = OPTGRD.dxmax;
            double a = 0, scale = 1;
            if (sp < d) {
                a = std::sqrt(d * d - sp * sp);
            } else {
                scale = d / sp;
                if (master()) lwrite(iw, " SCALING PROJECTED NR STEP BY", scale);
                sp = d;
            }
            if (master()) {
                fwrite(iw, "(1X,'STEPLENGTH ALONG            UPHILL MODE',F12.8)", a);
                fwrite(iw, "(1X,'STEPLENGTH PERPENDICULAR TO UPHILL MODE',F12.8)", sp);
            }
            DEPRE += q[size_t(imode)] * a + 0.5 * ev[size_t(imode)] * a * a;
            for (int k = 0; k < n; ++k) step[size_t(k)] = a * vm[k] + scale * p[size_t(k)];
        }
        if (debug && master()) {
            lwrite(iw, "CARTESIAN COMPONENTS");
            fwrite(iw, "(1X,8F10.5)", std::span<const double>(step));
        }
        symdr(step.data());
        upcoor(step.data(), n, debug);
        if (master())
            fwrite(iw, "(1X,'CYCLE',I5,' ENERGY',F15.8,' GNORM',F15.8,' ANGLE',F15.8)", OPTGRD.nserch, e, gnorm,
                   angle);
        // Tested after the step, so the last geometry reached has been moved to but not evaluated.
        if (OPTGRD.nserch >= OPTGRD.nstep) excess_steps();
    }
}


// ---------------------------------------------------------------- METHOD=SR

using Vec = std::vector<double>;

// Eigenvalues (ascending) and eigenvectors (columns, leading dimension m) of the symmetric m x m
// matrix a (leading dimension lda).
void symeig(int m, const double* a, int lda, Vec& e, Vec& v) {
    // Takes the mean of the two triangles, so small asymmetries from finite differences or matrix
    // products do not make the result depend on which triangle is used. An order of 0 skips the
    // diagonalisation and returns empty arrays.
    Vec hp(static_cast<size_t>(m) * (m + 1) / 2), wrk(8 * size_t(m) + 8);
    std::vector<int> iwrk(static_cast<size_t>(m) + 1);
    size_t ij = 0;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i <= j; ++i) hp[ij++] = 0.5 * (a[i + size_t(j) * lda] + a[j + size_t(i) * lda]);
    e.assign(size_t(m), 0.0);
    v.assign(size_t(m) * m, 0.0);
    int ierr = 0;
    if (m > 0) gldiag(m, m, m, hp.data(), wrk.data(), e.data(), v.data(), ierr, iwrk.data());
}

// c = a^T b (a: k x m, b: k x p, column-major, leading dimensions k)
Vec atb(const Vec& a, const Vec& b, int k, int m, int p) {
    Vec c(static_cast<size_t>(m) * p, 0.0);
    for (int j = 0; j < p; ++j)
        for (int i = 0; i < m; ++i) c[i + size_t(j) * m] = dot(&a[size_t(i) * k], &b[size_t(j) * k], k);
    return c;
}
// c = a b for column-major a (m x k) and b (k x p). The size arguments come in a different order
// from atb, which takes the shared dimension first; here it is in the middle.
Vec ab(const Vec& a, const Vec& b, int m, int k, int p) {
    Vec c(static_cast<size_t>(m) * p, 0.0);
    for (int j = 0; j < p; ++j)
        for (int l = 0; l < k; ++l) {
            const double blj = b[l + size_t(j) * k];
            if (blj == 0) continue;
            for (int i = 0; i < m; ++i) c[i + size_t(j) * m] += a[i + size_t(l) * m] * blj;
        }
    return c;
}

Vec read_hessian(int n) {
    Vec h(static_cast<size_t>(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
    return h;
}

// Moves the geometry by s d without the search's bookkeeping (a finite-difference displacement).
void displace(const double* d, double s, int n) {
    // Both copies of the geometry are moved together, as the energy code reads INFOA.c and the
    // search reads OPTGRD.x. The change adds to the current position, so a caller has to undo its
    // own displacements.
    for (int k = 0; k < n; ++k) OPTGRD.x[k + 1] += s * d[k];
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) INFOA.c[i][k] = OPTGRD.x[3 * (i - 1) + k + 1];
}

// The step is taken by value because symdr works on the vector in place. Callers can therefore
// reuse theirs, as the scan along a crossing direction does by rescaling one vector between calls.
void apply_step(Vec step, int n, bool debug) {
    symdr(step.data());
    upcoor(step.data(), n, debug);
}

void dashed(int width, const char* text) {
    if (!master()) return;
    fwrite(IOFILE.iw, "(/,1X,A,/,1X,A,/,1X,A)", std::string(size_t(width), '-'), std::string(text),
           std::string(size_t(width), '-'));
}

void print_geometry(const char* title) {
    if (!master()) return;
    fwrite(IOFILE.iw, "(/,20X,A,/)", std::string(title));
    pratm(IOFILE.iw, 2);
    if (ZMAT.nzmat > 0) pzandg(nullptr, 0);
}

double vlen(const Vec& a) { return std::sqrt(dot(a.data(), a.data(), int(a.size()))); }

// The local tangent from the A-matrix eigenvalues and eigenvectors (nv - 1 of them, leading
// dimension nv - 1) and the beta components: tau(1) = 1, the rest sum beta_i/alpha_i w_i; a mode
// skipped when its alpha is below thr, and mode `leave` (0-based, -1 none) left out. Normalised.
Vec local_tangent(int nv, const Vec& alpha, const Vec& beta, const Vec& w, double thr, int leave) {
    // The first component belongs to the gradient direction, so mode component k lands at k + 1.
    // With nv = 3, alphas 0.5 and 2, betas 0.1 and 0.4 and unit vectors for w, tau is (1, 0.2,
    // 0.2) before scaling and about (0.962, 0.192, 0.192) after. A small alpha with a finite beta
    // makes its mode dominate, which is what happens near a turning point.
    Vec tau(static_cast<size_t>(nv), 0.0);
    tau[0] = 1;
    for (int i = 0; i < nv - 1; ++i) {
        if (i == leave || std::fabs(alpha[size_t(i)]) <= thr) continue;
        const double c = beta[size_t(i)] / alpha[size_t(i)];
        for (int k = 0; k < nv - 1; ++k) tau[size_t(k + 1)] += c * w[size_t(k) + size_t(i) * (nv - 1)];
    }
    const double nrm = vlen(tau);
    for (double& x : tau) x /= nrm;
    return tau;
}

struct SrOptions {
    bool gofrst, debug, hsdfdb;
    double snumh, delcor, ststep, snrmax;
    int mystep;
};

// Follows the extremal with predictor and corrector steps. A macro step moves DPRED along the
// tangent; micro steps then recompute the point and apply corrections until the correction is no
// longer than DELCOR. When an eigenvalue alpha of the A matrix changes sign between two macro
// points, the same inner loop is used to search the segment between them for the zero, with iw_on
// set, before the walk resumes from there.
void grxsr(int n, bool stpt, const SrOptions& o) {
    const int iw = IOFILE.iw;
    const double deg = 180.0 / std::acos(-1.0);
    for (int i = 1; i <= INFOA.nat; ++i) MASSES.zmass[i] = 1.0;
    double delcor = o.delcor;
    Vec prev_t(static_cast<size_t>(n), 0.0), evec(static_cast<size_t>(n), 0.0), prev_x(static_cast<size_t>(n), 0.0);
    // A live view of OPTGRD.x: after each displacement or step it shows the new geometry, so a
    // position needed later has to be copied, as prev_x is.
    const double* x = &OPTGRD.x[1];
    // After a step off a stationary point, the mode left along serves both as previous tangent and
    // as followed eigenvector, and the previous point is placed STSTEP back along it. Otherwise
    // these stay zero and are filled at the first converged point.
    if (stpt) {
        for (int k = 0; k < n; ++k) {
            prev_t[size_t(k)] = evec[size_t(k)] = OPTEF.vmode[k + 1];
            prev_x[size_t(k)] = x[k] - o.ststep * OPTEF.vmode[k + 1];
        }
    }
    // The third derivative is a difference of Hessians over SNUMH, so noise in the wave function
    // is magnified by the division. The threshold is kept at or below a hundredth of the
    // displacement: 1.0e-4 requires 1.0e-6.
    if (0.01 * o.snumh < SCFOPT.conv) {
        SCFOPT.conv = 0.01 * o.snumh;
        if (master()) {
            lwrite(iw, "WARNING! SCF CONVERGENCE IS TOO LOW FOR CHOSEN SNUMH");
            fwrite(iw, "(1X,'CONVHF IS CHANGED TO',1P,E9.2)", SCFOPT.conv);
        }
    }
    if (!stpt && master()) lwrite(iw, "STARTING GEOMETRY IS NOT A STATIONARY POINT, CONSTRUCTING NEW GE TANGENT AND CORRECTION");

    // What the last macro point leaves for the next: Hessian modes, alpha modes and alphas.
    // alpha_before reaches one point further back, and map and prev_map link the alpha numbering
    // over those three points.
    Vec prev_v, prev_amodes, alpha_prev, alpha_before, beta_prev;
    std::vector<int> map, prev_map;
    int old_index = 0;
    // The interpolation of an index change.
    bool iw_on = false;
    // State of the search for a zero of alpha. Positions are fractions of the segment, 0 at the
    // previous point and 1 at the current one; sa and sb bracket the zero with alphas of opposite
    // sign. tracked is the mode's number in prev_amodes and cur its number at the present point.
    int kint = 0, tracked = -1, cur = -1, new_index = 0;
    double sa = 0, sb = 1, alpha_a = 0, alpha_b = 0, seglen = 0, delcor_saved = delcor;
    Vec segment, pair1, pair2, alpha_saved, beta_saved;

    for (;;) {  // macro steps
        if (!iw_on) OPTGRD.nserch += 1;
        int micro = 0;
        Vec tangent;
        // Declared outside the micro loop because the predictor after it needs the tangent, alphas
        // and modes of the last point computed.
        Vec alpha, beta, amodes, v, e, U;
        int nv = 0, imaxg = 0;
        bool finished_interpolation = false;
        for (;;) {  // micro steps (and interpolation points)
            if (micro == 0 && !iw_on) print_geometry("PREDICTOR GEOMETRY");
            Vec h, h0;
            // With HSDFDB just the energy and gradient are computed here, and the Hessian follows
            // later as the mean of two displaced ones. Without it the Hessian is computed at the
            // point itself and kept in h0 as the base of a one-sided difference, since the next
            // hessx call replaces record 4.
            if (o.hsdfdb) {
                dashed(28, "*** CALCULATING GRADIENT ***");
                DRIVER_STEPS.energx();
                if (FUNCT.e == 0) {
                    if (master()) lwrite(iw, "SCF IS UNCONVERGED, ABORTING RUN");
                    abrt();
                }
                // The gradient array is cleared first, so nothing from an earlier geometry is left
                // when the new contributions go in.
                for (int k = 1; k <= n; ++k) FUNCT.de[k] = 0;
                if (WFNOPT.cityp == "GUGA")
                    DRIVER_STEPS.cigrad();
                else
                    DRIVER_STEPS.hfgrad();
                dashed(28, "*** END OF      GRADIENT ***");
            } else {
                dashed(27, "*** CALCULATING HESSIAN ***");
                DRIVER_STEPS.hessx(0, 0);
                h = read_hessian(n);
                h0 = h;
                dashed(27, "*** END OF      HESSIAN ***");
            }
            const double energy = FUNCT.e;
            point_table(energy);
            if (ZMAT.nzmat > 0) {
                Vec gi(size_t(std::max<int>(n, ZMAT.nzvar)) + 1, 0.0);
                std::copy(&FUNCT.de[1], &FUNCT.de[1] + n, gi.begin());
                trang(gi.data(), ZMAT.nvar, n);
                pzandg(gi.data(), 1);
            }
            // Copied now because the Hessian runs at displaced geometries that follow work through
            // the same shared arrays.
            Vec g(&FUNCT.de[1], &FUNCT.de[1] + n);
            const double gnorm = vlen(g);
            Vec t(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k) t[size_t(k)] = g[size_t(k)] / gnorm;
            if (o.debug && master()) {
                lwrite(iw, "TVEC");
                fwrite(iw, "(1X,5F15.8)", std::span<const double>(t));
            }
            // The partial third derivative along the gradient.
            dashed(44, "*** CALCULATING PARTIAL THIRD DERIVATIVE ***");
            displace(t.data(), o.snumh, n);
            DRIVER_STEPS.hessx(0, 0);
            const Vec hplus = read_hessian(n);
            Vec hminus;
            // The moves +h, -2h and +h bring the geometry back to where it started, and the
            // one-sided branch undoes its single move. The central form has an error of second
            // order in SNUMH for both the Hessian and its derivative; the one-sided derivative has
            // a first-order error but needs one Hessian less at displaced points.
            if (o.hsdfdb) {
                displace(t.data(), -2 * o.snumh, n);
                DRIVER_STEPS.hessx(0, 0);
                hminus = read_hessian(n);
                displace(t.data(), o.snumh, n);
                h.assign(size_t(n) * n, 0.0);
                for (size_t k = 0; k < h.size(); ++k) h[k] = 0.5 * (hplus[k] + hminus[k]);
            } else {
                displace(t.data(), -o.snumh, n);
            }
            if (o.debug && master()) {
                lwrite(iw, "HESS");
                prsq(h.data(), n, n, n);
            }
            dashed(44, "*** END OF      PARTIAL THIRD DERIVATIVE ***");
            // The projected Hessian and its modes, zero modes last.
            Vec hp = h;
            // The projection is applied to a copy. The unprojected h is still needed for the A
            // matrix and for the record written when the run turns into a saddle point search.
            project_rigid_modes(hp.data(), n);
            Vec e0, v0;
            symeig(n, hp.data(), n, e0, v0);
            int ntr = 0;
            for (int i = n - 1; i >= 0; --i)
                if (std::fabs(e0[size_t(i)]) < 1.0e-6) e0[size_t(i)] = 0, ++ntr;
            e.clear();
            v.clear();
            {
                Vec ez, vz;
                for (int i = 0; i < n; ++i) {
                    (e0[size_t(i)] == 0 ? ez : e).push_back(e0[size_t(i)]);
                    Vec& vv = e0[size_t(i)] == 0 ? vz : v;
                    vv.insert(vv.end(), v0.begin() + size_t(i) * n, v0.begin() + size_t(i + 1) * n);
                }
                e.insert(e.end(), ez.begin(), ez.end());
                v.insert(v.end(), vz.begin(), vz.end());
            }
            if (o.debug && master()) {
                lwrite(iw, "HESSIAN EIGENVALUES");
                fwrite(iw, "(1X,5F15.8)", std::span<const double>(e));
            }
            nv = n - ntr;
            const double* gf = &FUNCT.de[1];
            double snr = 0;
            // Only the first nv modes are used, whose eigenvalues are at least 1.0e-6 in size, so
            // the division does not meet a zero.
            for (int i = 0; i < nv; ++i) {
                const double q = dot(gf, &v[size_t(i) * n], n) / e[size_t(i)];
                snr += q * q;
            }
            snr = std::sqrt(snr);
            OPTEF.steplen = snr;
            if (master()) fwrite(iw, "(1X,'PURE NR STEP HAS LENGTH',F12.6,/)", snr);
            // The limit of three macro steps applies just to walks begun at a stationary point,
            // which would otherwise return to it at once.
            if (o.gofrst && snr <= o.snrmax && (!stpt || OPTGRD.nserch > 3)) {
                if (master()) lwrite(iw, "INSIDE NR REGION, SWITCHING TO PURE NR SEARCH");
                HSSCTL.ihrep = 1;
                HSSCTL.hssend = 0;
                for (int k = 0; k < n; ++k) OPTEF.vmode[k + 1] = evec[size_t(k)];
                RUNOPT.runtyp = Word8("SADPOINT");
                OPTGRD.fmaxt = 10.0;
                // With the Z-matrix counts at 0, the search that follows runs without internal
                // coordinates.
                ZMAT.nzmat = 0;
                ZMAT.nzvar = 0;
                OPTGRD.nstep = 10;
                // Record 4 still holds the Hessian of the last displaced geometry, so the one for
                // the current point is written back before the saddle point search starts from it.
                dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
                sigx(1);
                return;
            }
            // Everything below depends on the split into nv internal and ntr rigid modes, so
            // another count stops the run here, where the simpler method merely warns.
            if (ntr != 5 && ntr != 6) {
                if (master()) {
                    lwrite(iw, "ERROR! NOT 5 OR 6 T+R MODES");
                    lwrite(iw, "THE GEOMETRY MAY BE NEARLY LINEAR OR DISSOCIATING");
                    lwrite(iw, "THE CURRENT IMPLEMENTATION CANNOT HANDLE THIS!");
                    fwrite(iw, "(1X,5F15.8)", std::span<const double>(e));
                }
                abrt();
            }
            // The local basis: the gradient direction, the modes of the Hessian projected
            // perpendicular to it, the rigid modes.
            Vec pm(static_cast<size_t>(n) * n, 0.0);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) pm[i + size_t(j) * n] = (i == j ? 1.0 : 0.0) - t[size_t(i)] * t[size_t(j)];
            const Vec php = ab(ab(pm, hp, n, n, n), pm, n, n, n);
            Vec ep, vp;
            symeig(n, php.data(), n, ep, vp);
            int nz = 0;
            for (double& x0 : ep)
                if (std::fabs(x0) < 1.0e-6) x0 = 0, ++nz;
            if (nz != ntr + 1) {
                if (master()) {
                    lwrite(iw, " ERROR! NOT NTR+1 EIGENVALUES OF TPHPT=0");
                    fwrite(iw, "(1X,5F15.8)", std::span<const double>(ep));
                }
                abrt();
            }
            // Column 0 is the gradient direction, columns 1 to nv - 1 are the projected modes and
            // the rest are the rigid modes. For three atoms in a bent shape, with n = 9 and ntr =
            // 6, that is column 0, columns 1 and 2, and columns 3 to 8. The index arithmetic below
            // depends on this order.
            U.assign(size_t(n) * n, 0.0);
            std::copy(t.begin(), t.end(), U.begin());
            int col = 1;
            for (int i = 0; i < n; ++i)
                if (ep[size_t(i)] != 0) std::copy(vp.begin() + size_t(i) * n, vp.begin() + size_t(i + 1) * n, U.begin() + size_t(col++) * n);
            for (int i = nv; i < n; ++i) std::copy(v.begin() + size_t(i) * n, v.begin() + size_t(i + 1) * n, U.begin() + size_t(i) * n);
            if (o.debug && master()) {
                lwrite(iw, "U-MATRIX");
                prsq(U.data(), n, n, n);
            }
            // In this basis element 0 is the curvature along the gradient, lambda = t^T H t. The
            // rest of the first column is what H t has perpendicular to t, which vanishes when the
            // gradient is an eigenvector and so measures the distance from the extremal.
            const Vec kmat = atb(U, ab(hp, U, n, n, n), n, n, n);
            const double lambda = kmat[0];
            // The change of the Hessian per unit length along the gradient direction, central or
            // one-sided to match the displacements made above.
            Vec f(static_cast<size_t>(n) * n);
            for (size_t k = 0; k < f.size(); ++k)
                f[k] = o.hsdfdb ? (hplus[k] - hminus[k]) / (2 * o.snumh) : (hplus[k] - h0[k]) / o.snumh;
            const Vec hh = ab(h, h, n, n, n);
            Vec a(static_cast<size_t>(n) * n);
            // This is the derivative of H g - lambda g with respect to the coordinates at fixed
            // lambda: the third-derivative part, H times H from the change of g, and -lambda H.
            // The change of lambda itself acts along g, and that row is dropped when A' is formed.
            for (size_t k = 0; k < a.size(); ++k) a[k] = gnorm * f[k] + hh[k] - lambda * h[k];
            const Vec at = atb(U, ab(a, U, n, n, n), n, n, n);
            // Number of directions perpendicular to the gradient among the internal modes. It is 0
            // for two atoms (6 - 5 - 1), and then the alpha arrays are empty and the loops over
            // them do nothing.
            const int m1 = nv - 1;
            // A' = rows 2..NV, columns 1..NV of U^T A U (m1 x nv).
            Vec ap(static_cast<size_t>(m1) * nv);
            for (int j = 0; j < nv; ++j)
                for (int i = 0; i < m1; ++i) ap[i + size_t(j) * m1] = at[(i + 1) + size_t(j) * n];
            if (o.debug && master()) {
                lwrite(iw, "A-PRIME MATRIX");
                prsq(ap.data(), m1, nv, m1);
            }
            // The residual of the extremal condition: the components of H g along the
            // perpendicular basis vectors, g being gnorm times t.
            Vec fv(static_cast<size_t>(m1));
            for (int i = 0; i < m1; ++i) fv[size_t(i)] = gnorm * kmat[(i + 1)];
            // The corrector: A' delta = f by least squares, near-singular directions dropped.
            Vec mm(static_cast<size_t>(m1) * m1, 0.0);
            for (int j = 0; j < m1; ++j)
                for (int i = 0; i < m1; ++i) {
                    double sum = 0;
                    for (int k = 0; k < nv; ++k) sum += ap[i + size_t(k) * m1] * ap[j + size_t(k) * m1];
                    mm[i + size_t(j) * m1] = sum;
                }
            Vec mu, y;
            symeig(m1, mm.data(), m1, mu, y);
            if (m1 > 0 && std::fabs(mu[0]) < 1.0e-8)
                fwrite(iw, "(1X,'WARNING! AA-DAGGER MATRIX NEARLY SINGULAR, LOWEST EIGENVALUE =',D12.3)", mu[0]);
            Vec z(static_cast<size_t>(m1), 0.0);
            for (int i = 0; i < m1; ++i) {
                const double* yi = &y[size_t(i) * m1];
                const double c = dot(yi, fv.data(), m1);
                double b = mu[size_t(i)] == 0 ? 999.999 : c / mu[size_t(i)];
                double len = 0;
                for (int k = 0; k < nv; ++k) {
                    double comp = 0;
                    for (int l = 0; l < m1; ++l) comp += ap[l + size_t(k) * m1] * yi[l];
                    len += (b * comp) * (b * comp);
                }
                len = std::sqrt(len);
                if (o.debug && master()) fwrite(iw, "(1X,'CORRECTOR STEP COMPONENT',I4,D12.3)", i + 1, len);
                if (std::fabs(mu[size_t(i)]) < 1.0e-8) {
                    if (master())
                        fwrite(iw,
                               "(1X,'REMOVING CORRECTOR STEP COMPONENT',I4,/,1X,'EIGENVALUE =',D12.3,' F-VEC =',D12.3,"
                               "' RESULTING CORRECTOR COMPONENT =',D12.3)",
                               i + 1, mu[size_t(i)], c, len);
                    b = 0;
                }
                for (int l = 0; l < m1; ++l) z[size_t(l)] += b * yi[l];
            }
            Vec delta(static_cast<size_t>(nv), 0.0);
            for (int k = 0; k < nv; ++k)
                for (int l = 0; l < m1; ++l) delta[size_t(k)] += ap[l + size_t(k) * m1] * z[size_t(l)];
            // The tangent from the A matrix.
            Vec bm(static_cast<size_t>(m1) * m1), bvec(static_cast<size_t>(m1));
            for (int j = 0; j < m1; ++j) {
                // Moving along the curve keeps the residual at zero, so A' tau = 0. With the
                // gradient component of tau fixed at 1, the first column moves to the right-hand
                // side with a minus sign and the remaining square block gives the alphas.
                bvec[size_t(j)] = -ap[j];
                for (int i = 0; i < m1; ++i) bm[i + size_t(j) * m1] = ap[i + size_t(j + 1) * m1];
            }
            Vec w;
            symeig(m1, bm.data(), m1, alpha, w);
            beta.assign(size_t(m1), 0.0);
            int geindex = 0;
            if (master()) fwrite(iw, "(/,1X,'A-MATRIX EIGENVALUES AND B-VECTOR')");
            for (int i = 0; i < m1; ++i) {
                beta[size_t(i)] = dot(&w[size_t(i) * m1], bvec.data(), m1);
                // The index is the number of negative alphas. It changes where an alpha passes
                // through zero, which the code below treats as a possible bifurcation or turning
                // point.
                if (alpha[size_t(i)] < 0) ++geindex;
                if (master()) fwrite(iw, "(I5,2F15.6)", i + 1, alpha[size_t(i)], std::fabs(beta[size_t(i)]));
            }
            if (master()) fwrite(iw, "(1X,'GE INDEX =',I4)", geindex);
            // The alpha modes are carried over to Cartesian coordinates because the local basis U
            // differs from point to point; overlaps between points make sense only in a common
            // frame. Column k of w belongs to column k + 1 of U.
            amodes.assign(size_t(m1) * n, 0.0);
            for (int i = 0; i < m1; ++i)
                for (int k = 0; k < m1; ++k) {
                    const double c = w[size_t(k) + size_t(i) * m1];
                    for (int r = 0; r < n; ++r) amodes[size_t(r) + size_t(i) * n] += U[size_t(r) + size_t(k + 1) * n] * c;
                }
            const Vec tau = local_tangent(nv, alpha, beta, w, 1.0e-9, -1);
            tangent.assign(size_t(n), 0.0);
            Vec corr(static_cast<size_t>(n), 0.0);
            for (int k = 0; k < nv; ++k)
                for (int r = 0; r < n; ++r) {
                    tangent[size_t(r)] += U[size_t(r) + size_t(k) * n] * tau[size_t(k)];
                    // The minus sign makes this a Newton step: delta solves A' delta = residual,
                    // and moving by -delta cancels the residual to first order.
                    corr[size_t(r)] -= U[size_t(r) + size_t(k) * n] * delta[size_t(k)];
                }
            const double dnorm = vlen(corr);
            // The formula for the tangent always gives a positive gradient component, which says
            // nothing about the direction of travel. The sign is chosen to agree with the previous
            // tangent, after the overlap is cut back to 1 in size for acos.
            double ov = dot(tangent.data(), prev_t.data(), n);
            if (std::fabs(ov) > 1) ov /= std::fabs(ov);
            if (ov < 0) {
                for (double& x0 : tangent) x0 = -x0;
                ov = -ov;
                if (o.debug && master()) lwrite(iw, "REVERSING E-VECTOR DIRECTION", ov);
            }
            double angle = std::acos(ov) * deg;
            Vec dx(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k) dx[size_t(k)] = x[k] - prev_x[size_t(k)];
            double dist = vlen(dx);
            Vec dt(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k) dt[size_t(k)] = tangent[size_t(k)] - prev_t[size_t(k)];
            // The curvature is the change of the unit tangent per distance moved since the last
            // macro point; 0 is reported when there was no movement.
            double gecurv = dist > 0 ? vlen(dt) / dist : 0.0;
            // At a start away from a stationary point there is no previous tangent to compare
            // with. Once the first point is converged the tangent is pointed uphill, or downhill
            // for a negative IFOLOW, and the sign is then removed from IFOLOW. The large angle,
            // distance and curvature are fillers for the printout.
            if (!stpt && OPTGRD.nserch == 1) {
                if (delcor > dnorm) {
                    if (master()) fwrite(iw, "(1X,'INITIALIZING GE RUN, IFOLOW =',I5)", OPTGRD.ifolow);
                    if (dot(tangent.data(), t.data(), n) < 0)
                        for (double& x0 : tangent) x0 = -x0;
                    if (OPTGRD.ifolow < 0)
                        for (double& x0 : tangent) x0 = -x0;
                    OPTGRD.ifolow = std::abs(OPTGRD.ifolow);
                    angle = 99.99, dist = 9.999999, gecurv = 99.999;
                    prev_t = tangent;
                    const int m = std::min(OPTGRD.ifolow, nv);
                    std::copy(v.begin() + size_t(m - 1) * n, v.begin() + size_t(m) * n, evec.begin());
                } else {
                    angle = 99.99;
                }
            }
            Vec ecurv(static_cast<size_t>(n), 0.0);
            // Eigenvectors may change order and sign between points, so each is paired with the
            // old one it overlaps most, turned to the same sign, and the difference divided by the
            // distance.
            if (delcor > dnorm && OPTGRD.nserch > 1 && !prev_v.empty() && dist > 0) {
                for (int i = 0; i < nv; ++i) {
                    int best = 0;
                    double bo = -1, so = 0;
                    for (int j = 0; j < n; ++j) {
                        const double oo = dot(&v[size_t(i) * n], &prev_v[size_t(j) * n], n);
                        if (std::fabs(oo) > bo) bo = std::fabs(oo), best = j, so = oo;
                    }
                    const double sg = so < 0 ? -1.0 : 1.0;
                    double c2 = 0;
                    for (int k = 0; k < n; ++k) {
                        const double d0 = v[size_t(i) * n + k] - sg * prev_v[size_t(best) * n + k];
                        c2 += d0 * d0;
                    }
                    ecurv[size_t(i)] = std::sqrt(c2) / dist;
                }
            }
            if (master()) {
                lwrite(iw, "PROJECTIONS ALONG CURRENT HESSIAN EIGENVECTORS AND THEIR CURVATURE");
                fwrite(iw, "(15X,'EIGENVALUE',5X,'GRADIENT',3X,'GE-TANGENT',5X,'E-VECTOR',2X,'E-CURVATURE')");
            }
            // imaxe stays 0 when evec is all zero, as at unconverged first points of a walk begun
            // away from a stationary point. The tests on 0 keep such a result from replacing
            // IFOLOW, which counts from 1.
            int imaxe = 0;
            double bg = 0, be = 0;
            imaxg = 0;
            for (int i = 0; i < nv; ++i) {
                const double* vi = &v[size_t(i) * n];
                const double pg = dot(t.data(), vi, n), pt = dot(tangent.data(), vi, n), pe = dot(evec.data(), vi, n);
                if (master()) fwrite(iw, "(5X,I5,5F13.6)", i + 1, e[size_t(i)], pg, pt, pe, ecurv[size_t(i)]);
                if (std::fabs(pg) > bg) bg = std::fabs(pg), imaxg = i + 1;
                if (std::fabs(pe) > be) be = std::fabs(pe), imaxe = i + 1;
            }
            if (imaxe != 0 && imaxe != OPTGRD.ifolow && master())
                fwrite(iw, "(1X,'INFORMATION: ENERGY MODE SWITCHING, FROM',I5,' TO',I5)", OPTGRD.ifolow, imaxe);
            // The correction is applied even at a point that already passes the limit, so the next
            // predictor starts from the improved geometry. During interpolation it is withheld, as
            // the trial points have to stay on the segment.
            if (!iw_on) {
                apply_step(corr, n, o.debug);
                print_geometry("CORRECTOR GEOMETRY");
            }
            if (master())
                fwrite(iw, "(1X,'MACRO',I5,' MICRO',I5,' DNORM',F10.6,' GE TAN ANGLE',F6.2,' ENERGY',F15.8)",
                       OPTGRD.nserch, micro, dnorm, angle, energy);
            // Written as a negation so that a dnorm that is not a number also counts as
            // unconverged. With MYSTEP = 20, micro runs from 0 to 20 and the function gives up
            // after 21 evaluations of the same macro step.
            if (!(delcor >= dnorm)) {
                if (micro >= o.mystep) {
                    if (master()) lwrite(iw, "TO MANY MICRO ITERATIONS");
                    return;
                }
                if (master())
                    fwrite(iw, "(1X,'CORRECTION STEP',F10.6,' LARGER THAN LIMIT',F10.6,' CONSTRUCTING IMPROVED GEOMETRY')",
                           dnorm, delcor);
                ++micro;
                continue;
            }
            if (!iw_on) {
                if (master()) {
                    fwrite(iw, "(1X,'CORRECTION STEP',F10.6,' BELOW LIMIT',F10.6,' TAKING NEW PREDICTOR STEP')", dnorm,
                           delcor);
                    if (imaxg != imaxe) {
                        lwrite(iw, "WARNING!! ALGORITHM SEEMS TO BE OFF TRACK");
                        lwrite(iw, "LARGEST GRADIENT COMPONENT IS NOT ALONG THE EIGENVECTOR WHICH HAS THE LARGEST OVERLAP");
                    }
                    fwrite(iw, "(1X,'CYCLE',I5,' ENERGY',F15.8,' GNORM',F10.6,' GE CURVATURE',F8.3)", OPTGRD.nserch,
                           energy, gnorm, gecurv);
                    fwrite(iw, "(1X,'CYCLE',I5,' ANGLE BETWEEN GE TANGENTS',F6.2)", OPTGRD.nserch, angle);
                    fwrite(iw, "(1X,'CYCLE',I5,' PREDICTOR',F10.6,' CORRECTOR',F10.6,' TOTAL',F10.6)", OPTGRD.nserch,
                           OPTGRD.dxmax, dnorm, dist);
                    fwrite(iw, "(1X,'ANGLE BETWEEN GE TANGENT AND GRADIENT',F6.2)",
                           std::acos(std::clamp(tau[0], -1.0, 1.0)) * deg);
                }
            }
            if (imaxe != 0) OPTGRD.ifolow = imaxe;

            // Following the alpha modes from point to point; an index change starts an
            // interpolation between the last two points.
            int msign = 0;
            // Alphas come out in ascending order, so their numbers can be exchanged between
            // points. Each mode is matched to the old one of largest overlap, and the signs of the
            // matched alphas are compared. The first sign change is the one interpolated; msign
            // counts them all for the message.
            if (OPTGRD.nserch > 1 && !prev_amodes.empty()) {
                if (!iw_on) cur = -1;
                std::vector<int> newmap(static_cast<size_t>(m1), 0);
                for (int i = 0; i < m1; ++i) {
                    int bj = 0;
                    double bo = -1;
                    for (int j = 0; j < m1; ++j) {
                        const double oo = std::fabs(dot(&amodes[size_t(i) * n], &prev_amodes[size_t(j) * n], n));
                        if (oo > bo) bo = oo, bj = j;
                    }
                    if (master()) fwrite(iw, "(1X,'ALPHA MODE',I3,' IS OLD MODE',I3,' WITH OVERLAP',F8.5)", i + 1, bj + 1, bo);
                    if (iw_on) {
                        if (bj == tracked) cur = i;
                    } else {
                        newmap[size_t(i)] = bj;
                        if (alpha_prev[size_t(bj)] * alpha[size_t(i)] < 0) {
                            if (msign == 0) {
                                tracked = bj;
                                cur = i;
                                alpha_saved = alpha;
                                beta_saved = beta;
                            }
                            ++msign;
                        }
                    }
                }
                if (!iw_on) {
                    // At the first matching there is no older map, so the new one stands in for
                    // it.
                    prev_map = map.empty() ? newmap : map;
                    map = newmap;
                }
                if (!iw_on && OPTGRD.nserch > 2 && !alpha_before.empty()) {
                    for (int i = 0; i < m1; ++i) {
                        const int j = map[size_t(i)];
                        const int jj = prev_map[size_t(j)];
                        const double a0 = std::fabs(alpha[size_t(i)]), a1 = std::fabs(alpha_prev[size_t(j)]),
                                     a2 = std::fabs(alpha_before[size_t(jj)]);
                        // Detects an alpha that came near zero and turned away without changing
                        // sign. The sizes 0.02, 0.004 and 0.015 at the last three points would be
                        // reported, as the middle one is the smallest and below 0.01.
                        if (a2 > a1 && a1 < a0 && a1 < 0.01 && master()) {
                            lwrite(iw, "INFORMATION: ALPHA NORM HAS PASSED A MINIMUM");
                            fwrite(iw, "(1X,'ALPHA MODE',I3,' LAST THREE VALUES',3F12.6,' BETA',F12.6)", i + 1,
                                   alpha_before[size_t(jj)], alpha_prev[size_t(j)], alpha[size_t(i)],
                                   std::fabs(beta_prev[size_t(j)]));
                        }
                    }
                }
            }
            if (iw_on) {
                ++kint;
                Vec dd(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) dd[size_t(k)] = x[k] - prev_x[size_t(k)];
                // The fraction is measured from the actual geometry rather than taken from the
                // requested value, so it includes what symdr and upcoor did to the step.
                const double sc = vlen(dd) / seglen;
                const double ac = cur >= 0 ? alpha[size_t(cur)] : 0.0, bc = cur >= 0 ? std::fabs(beta[size_t(cur)]) : 0.0;
                if (master()) fwrite(iw, "(1X,'SINTER = ',F8.5,' ALPHA =',F10.6,' BETA =',F10.6)", sc, ac, bc);
                if (kint <= 9 && std::fabs(ac) >= 1.0e-5) {
                    // The end whose alpha has the same sign as the new value is replaced, so the
                    // zero stays between sa and sb. When the a end moves, the reference modes move
                    // with it, which keeps later overlaps with a nearby point.
                    if (ac * alpha_a >= 0) {
                        alpha_a = ac, sa = sc;
                        prev_amodes = amodes;
                        tracked = cur;
                    } else {
                        alpha_b = ac, sb = sc;
                    }
                    // A straight line through the two alphas gives the next trial. Ends 0 and 1
                    // with alphas 0.03 and -0.01 give 0.75; if alpha there is 0.002, the a end
                    // moves up and the next trial is 0.75 + 0.25 * 0.002 / 0.012, about 0.792. The
                    // opposite signs keep the divisor away from zero.
                    const double snew = sa + (sb - sa) * alpha_a / (alpha_a - alpha_b);
                    Vec step(static_cast<size_t>(n));
                    for (int k = 0; k < n; ++k) {
                        // The geometry is put back at the a end directly, and just the remaining
                        // distance goes through apply_step.
                        OPTGRD.x[k + 1] = prev_x[size_t(k)] + sa * segment[size_t(k)];
                        step[size_t(k)] = (snew - sa) * segment[size_t(k)];
                    }
                    apply_step(step, n, o.debug);
                    continue;
                }
                if (master()) {
                    if (kint > 9)
                        fwrite(iw, "(1X,'ROOT FINDING FAILED, ABORTING, ALPHA MODE =',I5)", cur + 1);
                    else
                        fwrite(iw, "(1X,'ZERO OF ALPHA FOUND FOR ALPHA MODE =',I5)", cur + 1);
                }
                Vec ti(static_cast<size_t>(n));
                // The tangents at the two ends are mixed linearly by the fraction reached and
                // normalised again. The local formula is not used here, because it divides by the
                // alpha that is now close to zero.
                for (int k = 0; k < n; ++k) ti[size_t(k)] = (1 - sc) * pair1[size_t(k)] + sc * pair2[size_t(k)];
                const double tn = vlen(ti);
                for (double& x0 : ti) x0 /= tn;
                if (master()) {
                    if (std::fabs(ac) < 1.0e-5) {
                        // The tangent contains beta/alpha times the alpha mode. If beta vanishes
                        // together with alpha, that term can stay finite and two curves may cross;
                        // if beta stays finite, the term grows without limit and the curve turns
                        // into the mode.
                        if (bc < 1.0e-6)
                            lwrite(iw, "VALUE OF BETA INDICATE A GE BIFURCATION POINT");
                        else if (bc > 1.0e-4)
                            lwrite(iw, "VALUE OF BETA INDICATE A GE TURNING POINT");
                        else
                            lwrite(iw, "VALUE OF BETA IS INCONCLUSIVE");
                    }
                    if (!(std::fabs(ac) < 1.0e-5 && (bc < 1.0e-6 || bc > 1.0e-4))) {
                        lwrite(iw, "PLEASE MAKE A MANUAL DECISSION WHETHER THIS IS A BIFURCATION OR TURNING POINT");
                        lwrite(iw, "OR TRY TO REFINE THE INTERPOLATION WITH A SMALLER STEPSIZE AND/OR TIGHTER FOLLOWING");
                    }
                }
                // The two limiting cases for comparison: lim1 is the tangent with the critical
                // mode left out, as at a bifurcation, and lim2 is that mode by itself, as at a
                // turning point. The larger overlap with the interpolated tangent decides,
                // provided one of them exceeds 0.9.
                const Vec wl = local_tangent(nv, alpha, beta, w, 1.0e-14, cur);
                Vec lim1(static_cast<size_t>(n), 0.0);
                for (int k = 0; k < nv; ++k)
                    for (int r = 0; r < n; ++r) lim1[size_t(r)] += U[size_t(r) + size_t(k) * n] * wl[size_t(k)];
                const double* lim2 = &amodes[size_t(cur) * n];
                const double ov1 = std::fabs(dot(ti.data(), lim1.data(), n)), ov2 = std::fabs(dot(ti.data(), lim2, n));
                if (master()) {
                    fwrite(iw, "(1X,'OVERLAPS OF INTERPOLATED GE TANGENT WITH LIMITING GE TANGENT VECTORS ARE ',2F7.3)",
                           ov1, ov2);
                    if (ov1 <= 0.9 && ov2 <= 0.9)
                        lwrite(iw, "OVERLAP IS INCONCLUSIVE WHETHER THIS IS A BIFURCATION OR TURNING POINT");
                    else if (ov2 < ov1)
                        lwrite(iw, "OVERLAP INDICATES A GE BIFURCATION POINT");
                    else
                        lwrite(iw, "OVERLAP INDICATES A GE TURNING POINT");
                    lwrite(iw, "ADDING CORRECTION STEP TO PROVIDE BEST ESTIMATE OF BIFURCATION/TURNING POINT GEOMETRY");
                }
                apply_step(corr, n, o.debug);
                if (master()) pratm(iw, 1);
                const double dp = OPTGRD.dxmax;
                // Prints starting geometries for a possible second curve on both sides. The
                // factors -2 and -0.5 act on the same vector, so the moves are +dp, -2dp and +dp,
                // and the walk is back at the located point afterwards.
                Vec mv(lim2, lim2 + n);
                for (double& x0 : mv) x0 *= dp;
                apply_step(mv, n, o.debug);
                if (master()) {
                    fwrite(iw, "(1X,'POSSIBLE CROSSING GE, ALPHA MODE =',I3,' IFOLOW =',I3,' DISPLACEMENT =',F8.5)",
                           cur + 1, imaxg, dp);
                    pratm(iw, 1);
                }
                for (double& x0 : mv) x0 *= -2;
                apply_step(mv, n, o.debug);
                if (master()) {
                    fwrite(iw, "(1X,'POSSIBLE CROSSING GE, ALPHA MODE =',I3,' IFOLOW =',I3,' DISPLACEMENT =',F8.5)",
                           -(cur + 1), -imaxg, dp);
                    pratm(iw, 1);
                }
                for (double& x0 : mv) x0 *= -0.5;
                apply_step(mv, n, o.debug);
                if (master()) {
                    lwrite(iw, "RETURNING TO ORIGINAL GE PATH");
                    lwrite(iw, "TAKING PREDICTOR STEP FROM BIFURCATION/TURNING POINT WITH INTERPOLATED GE TANGENT");
                }
                old_index = new_index;
                // The alphas saved at the far end of the segment become the previous ones. The
                // next macro step then compares signs with values beyond the zero, not with the
                // tiny value found here.
                alpha = alpha_saved;
                beta = beta_saved;
                tangent = ti;
                iw_on = false;
                kint = 0;
                delcor = delcor_saved;
                finished_interpolation = true;
                break;
            }
            if (msign > 0) {
                new_index = geindex;
                if (master()) {
                    fwrite(iw, "(1X,'GE IS CHANGING INDEX WITH',I3,' FROM',I3,' TO',I3)", msign, old_index, new_index);
                    if (msign > 1) {
                        lwrite(iw, "CANNOT HANDLE MULTIPLE INDEX CHANGES AT PRESENT");
                        lwrite(iw, "TRY TO RESTART FROM THE PREVIOUS POINT WITH A SMALLER STEPSIZE");
                        lwrite(iw);
                        lwrite(iw, "*** INTERPOLATION WILL TRY TO LOCATE ONE ROOT ***");
                    }
                    fwrite(iw,
                           "(1X,'SEARCHING FOR INDEX CHANGE FOR CURRENT MODE NUMBER',I3,' ALONG LINE CONNECTING "
                           "CURRENT POINT WITH PREVIOUS')",
                           cur + 1);
                }
                // Starts the search with the whole segment as bracket. The current geometry
                // already includes its correction, so the segment joins two corrected points, and
                // their tangents are kept for the interpolation of the direction.
                iw_on = true;
                segment.assign(size_t(n), 0.0);
                for (int k = 0; k < n; ++k) segment[size_t(k)] = x[k] - prev_x[size_t(k)];
                seglen = vlen(segment);
                pair1 = prev_t;
                pair2 = tangent;
                sa = 0, alpha_a = alpha_prev[size_t(tracked)];
                sb = 1, alpha_b = alpha[size_t(cur)];
                if (master()) {
                    lwrite(iw, "INTERPOLATION END POINTS:");
                    fwrite(iw, "(1X,'SINTER = ',F8.5,' ALPHA =',F10.6,' BETA =',F10.6)", sa, alpha_a,
                           std::fabs(beta_prev[size_t(tracked)]));
                    fwrite(iw, "(1X,'SINTER = ',F8.5,' ALPHA =',F10.6,' BETA =',F10.6)", sb, alpha_b,
                           std::fabs(beta[size_t(cur)]));
                }
                // First trial by the same straight line: alphas of -0.02 and 0.06 give -0.02 /
                // -0.08 = 0.25. The signs differ strictly at this stage, so the divisor is not
                // zero.
                const double s0 = alpha_a / (alpha_a - alpha_b);
                Vec step(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) {
                    OPTGRD.x[k + 1] = prev_x[size_t(k)];
                    step[size_t(k)] = s0 * segment[size_t(k)];
                }
                apply_step(step, n, o.debug);
                // A very large limit makes the trial points pass the corrector test, so they go on
                // to the search code above instead of starting micro steps. The user's value is
                // put back when the search ends.
                delcor_saved = delcor;
                delcor = 1.0e6;
                continue;
            }
            if (!iw_on) old_index = geindex;
            break;
        }
        (void)finished_interpolation;
        // The predictor.
        alpha_before = alpha_prev;
        alpha_prev = alpha;
        beta_prev = beta;
        // The followed mode is refreshed from the present Hessian, so the overlap test at the next
        // point compares neighbouring points and not the distant start.
        const int fm = std::clamp(OPTGRD.ifolow, 1, std::max(nv, 1));
        std::copy(v.begin() + size_t(fm - 1) * n, v.begin() + size_t(fm) * n, evec.begin());
        prev_t = tangent;
        prev_x.assign(x, x + n);
        prev_v = v;
        prev_amodes = amodes;
        Vec step(static_cast<size_t>(n));
        // The tangent has unit length, so the predictor step is dxmax long.
        for (int k = 0; k < n; ++k) step[size_t(k)] = OPTGRD.dxmax * tangent[size_t(k)];
        apply_step(step, n, o.debug);
        // Checked after the predictor step, so the final geometry lies one step beyond the last
        // one evaluated. Control goes back to the caller here, whereas the other method ends the
        // program.
        if (OPTGRD.nserch >= OPTGRD.nstep) {
            if (master()) lwrite(iw, "EXCESS NUMBER OF STEPS");
            return;
        }
    }
}

}  // namespace

void gradex() {
    // Worked out before nprint is set to -5 below, which would hide a request made through -6.
    const bool debug = RUNOPT.exetyp == "GRADEX" ||
                       (master() && (OUTPUT.nprint == -6 || RUNOPT.exetyp == "DEBUG"));
    OPTGRD.nserch = 0;
    // No $STATPT is read in this run type, so the trust radius is not updated: DXMAX stays DPRED
    // unless a restart brings back a search's own flag (records 37 and 38).
    OPTGRD.itrupd = 0;
    SCFOPT.npunch = 1;
    int32_t nvar = 0, ncoord = 0;
    GradexInput in;
    grxset(nvar, ncoord, in, debug);
    // A check run stops here, after the input has been processed and before a step is taken.
    if (RUNOPT.exetyp == "CHECK") return;
    OUTPUT.nprint = -5;
    // Runs before either method, because both take the starting direction from OPTEF.vmode when
    // stpt is set.
    if (in.stpt != 0) grxinm(ncoord, in.ststep, debug);
    bool stpt = in.stpt != 0;
    if (in.method == "JJH") grxjjh(nvar, ncoord, stpt, in.gofrst != 0, debug, in.snrmax);
    if (in.method == "SR")
        grxsr(ncoord, stpt, SrOptions{in.gofrst != 0, debug, in.hsdfdb != 0, in.snumh, in.delcor, in.ststep, in.snrmax,
                                      in.mystep});
}

}  // namespace korvid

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
#include "runtypes/off_forms.h"
#include "runtypes/runtypes.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

double dot(const double* a, const double* b, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

struct GradexInput {
    Word8 method{"SR"}, hess{"CALC"};
    int32_t restar = 0, stpt = 1, gofrst = 1, hsdfdb = 1;
    int32_t mystep = 20;
    double dpred = 0.1, snumh = 1.0e-4, ststep = 0.01, snrmax = 0.0, delcor = 1.0e-3;
};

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

void set_dpred(GradexInput& in) {
    OPTGRD.dxmax = in.dpred;
    if (in.snrmax == 0) in.snrmax = std::min(in.dpred, 0.1);
}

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
    if (OPTGRD.ifolow == 0 || std::abs(OPTGRD.ifolow) > ncoord) ++errors;
    if (in.dpred == 0) ++errors;
    if (in.stpt != 0) {
        if (in.restar != 0) {
            if (master())
                lwrite(iw, "***   RESTARTING GRADIENT EXTREMAL USING INFORMATION FROM PREVIOUS RUN   ***");
            std::vector<double> r37(NREC37), r38(NREC38);
            daread(IOFILE.idaf, IOFILE.dir(), r37.data(), NREC37, 37, 0);
            daread(IOFILE.idaf, IOFILE.dir(), r38.data(), NREC38, 38, 1);
            optgrd_unpack(OPTGRD, r37.data(), r38.data());
            for (int i = 1; i <= INFOA.nat; ++i)
                for (int k = 0; k < 3; ++k) INFOA.c[i][k] = OPTGRD.x[3 * (i - 1) + k + 1];
            OPTGRD.reserved2 = 0;
            // Input values override the restored ones.
            opttol = OPTGRD.opttol;
            if (read_gradex(in, OPTGRD.nstep, OPTGRD.ifolow, opttol) >= 2) ++errors;
            set_dpred(in);
        } else {
            if (master()) fwrite(iw, "(/,1X,'OBTAINING INITIAL HESSIAN, HESS=',A8)", in.hess);
            bool gknown = false;
            hesset(in.hess, nvar, ncoord, debug, gknown);
        }
    }
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 0; k < 3; ++k) OPTGRD.x[3 * (i - 1) + k + 1] = INFOA.c[i][k];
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
        std::string b(RUNLAB.bnam[i].str());
        b.resize(2, ' ');
        fwrite(iw, "(I3,2X,A8,A2,F6.1,3F14.7,8X,3F14.7)", i, std::string(RUNLAB.anam[i].str()).substr(0, 8),
               b.substr(0, 2), INFOA.zan[i] + ECP2.izcore[i], INFOA.c[i][0], INFOA.c[i][1], INFOA.c[i][2],
               FUNCT.de[3 * i - 2], FUNCT.de[3 * i - 1], FUNCT.de[3 * i]);
    }
}

// The Hessian of record 4 with the rigid modes projected out (unit masses), its eigenvalues
// ascending with the zero modes (below 1e-6) set to 0 and moved behind the others.
int hessian_modes(int n, std::vector<double>& e, std::vector<double>& v, bool debug) {
    std::vector<double> h(size_t(n) * n), hp(size_t(n) * (n + 1) / 2), wrk(8 * size_t(n) + 8);
    std::vector<int> iwrk(n + 1);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
    if (debug && master()) {
        lwrite(6, "HESS");
        prsq(h.data(), n, n, n);
    }
    project_rigid_modes(h.data(), n);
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
    for (int i = n - 1; i >= 0; --i)
        if (std::fabs(e[size_t(i)]) < 1.0e-6) {
            e[size_t(i)] = 0;
            ++ntr;
        }
    if (ntr != 5 && ntr != 6 && master()) {
        lwrite(6, "WARNING! NOT 5 OR 6 TR MODES");
        fwrite(6, "(1X,5F15.8)", std::span<const double>(e));
    }
    // Zero modes to the end, the others moved down in their order.
    std::vector<double> e2, v2, ez, vz;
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

[[noreturn]] void excess_steps() {
    if (master()) lwrite(6, "EXCESS NUMBER OF STEPS");
    const std::string date = tmdate();
    if (master())
        fwrite(6, "(1X,'EXECUTION OF KORVID TERMINATED NORMALLY ',3A8)", date.substr(0, 8), date.substr(8, 8),
               date.substr(16, 8));
    ending();
    std::exit(0);
}

void grxjjh(int32_t nvar, int32_t n, bool& stpt, bool gofrst, bool debug, double snrmax) {
    const int iw = IOFILE.iw;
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
        DRIVER_STEPS.hessx(0, 0);
        box("*** END OF HESSIAN CALCULATION ***");
        const double e = FUNCT.e;
        if (OPTGRD.nserch > 1) {
            const double de = e - eprev, r = DEPRE != 0 ? de / DEPRE : 0.0;
            if (master()) {
                fwrite(iw, "(1X,'   ACTUAL ENERGY CHANGE WAS',F15.10)", de);
                fwrite(iw, "(1X,'PREDICTED ENERGY CHANGE WAS',F15.10,' RATIO=',F7.3)", DEPRE, r);
            }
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
            std::vector<double> gi(std::max<int>(n, ZMAT.nzvar) + 1, 0.0);
            std::copy(g, g + n, gi.begin());
            trang(gi.data(), ZMAT.nvar, n);
            pzandg(gi.data(), 1);
        }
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
        if (!stpt) {
            if (master()) {
                lwrite(iw, "START GEOMETRY IS NOT A STATIONARY POINT,");
                lwrite(iw, "SELECTING CURRENT HESSIAN EIGENVECTOR AS");
                lwrite(iw, "THE GRADIENT EXTREMAL DIRECTION.");
            }
            const int m = std::abs(OPTGRD.ifolow);
            if (ev[size_t(m - 1)] == 0) {
                if (master()) {
                    lwrite(iw, "INITIAL DIRECTION HAS ZERO EIGENVALUE");
                    lwrite(iw, "MAYBE THIS IS A T OR R MODE ???", OPTGRD.ifolow);
                }
                abrt();
            }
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
        int imax = 0, imode = 0;
        double pmax = -1, omax = -1;
        std::vector<double> ov(size_t(n), 0.0);
        for (int i = 0; i < nv; ++i) {
            const double* vi = &v[size_t(i) * n];
            const double p = std::fabs(dot(g, vi, n)) / gnorm;
            ov[size_t(i)] = dot(&OPTEF.vmode[1], vi, n);
            if (master()) fwrite(iw, "(5X,I5,3F15.8)", i + 1, ev[size_t(i)], p, std::fabs(ov[size_t(i)]));
            if (p > pmax) pmax = p, imax = i;
            if (std::fabs(ov[size_t(i)]) > omax) omax = std::fabs(ov[size_t(i)]), imode = i;
        }
        const double o = std::clamp(ov[size_t(imode)], -1.0, 1.0);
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
        for (int i = 0; i < n; ++i) q[size_t(i)] = ev[size_t(i)] == 0 ? 0.0 : dot(g, &v[size_t(i) * n], n);
        DEPRE = 0;
        double uphill_de = 0;
        for (int i = 0; i < n; ++i) {
            const double t = ev[size_t(i)] == 0 ? 0.0 : -q[size_t(i)] / ev[size_t(i)];
            if (debug && master()) fwrite(iw, "(1X,'JJH, NR STEP',I5,3F15.10)", i + 1, q[size_t(i)], ev[size_t(i)], t);
            const double dei = q[size_t(i)] * t + 0.5 * ev[size_t(i)] * t * t;
            DEPRE += dei;
            for (int k = 0; k < n; ++k) step[size_t(k)] += t * v[size_t(i) * n + k];
            if (i == imode) {
                uphill_de = dei;
                for (int k = 0; k < n; ++k) u[size_t(k)] = t * v[size_t(i) * n + k];
            }
        }
        const double snr = std::sqrt(dot(step.data(), step.data(), n));
        if (master()) fwrite(iw, "(1X,'PURE NR STEP HAS LENGTH',F12.6)", snr);
        if (gofrst && snr <= snrmax && OPTGRD.nserch > 3) {
            if (master()) fwrite(iw, "(1X,'INSIDE NR REGION, STEPLENGTH =',F10.5,' TAKING PURE NR STEP')", snr);
        } else {
            std::vector<double> p(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k) p[size_t(k)] = step[size_t(k)] - u[size_t(k)];
            DEPRE -= uphill_de;
            double sp = std::sqrt(dot(p.data(), p.data(), n));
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
        if (OPTGRD.nserch >= OPTGRD.nstep) excess_steps();
    }
}

}  // namespace

void gradex() {
    const bool debug = RUNOPT.exetyp == "GRADEX" ||
                       (master() && (OUTPUT.nprint == -6 || RUNOPT.exetyp == "DEBUG"));
    OPTGRD.nserch = 0;
    SCFOPT.npunch = 1;
    int32_t nvar = 0, ncoord = 0;
    GradexInput in;
    grxset(nvar, ncoord, in, debug);
    if (RUNOPT.exetyp == "CHECK") return;
    OUTPUT.nprint = -5;
    if (in.stpt != 0) grxinm(ncoord, in.ststep, debug);
    bool stpt = in.stpt != 0;
    if (in.method == "JJH") grxjjh(nvar, ncoord, stpt, in.gofrst != 0, debug, in.snrmax);
    if (in.method == "SR") gradient_extremal_sr_off();
}

}  // namespace korvid

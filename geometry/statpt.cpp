// $STATPT: reading, checks, the parameter block, and the restart records of the search state.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/records/elongation.h"
#include "core/records/g3stage.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/method_off_forms.h"
#include "core/neo_steps.h"
#include "core/run.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"

namespace korvid {

// Turns the $STATPT input group into the settings of a geometry search and converts the search
// state to and from two restart records. The work centres on sigini, which presets defaults by run
// type, reads the deck, checks and completes the values, then leaves them in shared blocks such as
// OPTGRD, FROZNC and HSSCTL and in the caller's SearchControls. A fresh run then obtains a
// Hessian, while a restart unpacks the saved OPTGRD and reads the deck a second time over it.
// Packing and unpacking walk the same fields in the same order, so any change to one must be
// mirrored in the other.
void optgrd_pack(const Optgrd& o, double* r37, double* r38) {
    int k = 0;
    for (int i = 1; i <= MXOPTC; ++i) r37[k++] = o.x[i];
    for (int i = 1; i <= 20; ++i) r37[k++] = o.ensave[i];
    for (double v : {o.reserved1, o.opttol, o.fmaxt, o.dxmax, o.rmax, o.rmin, o.rlim, o.eigmax, o.eigmin, o.fup,
                     o.grms, o.gmax, o.trmax, o.trmin})
        r37[k++] = v;
    int32_t iv[32];
    for (int i = 1; i <= 20; ++i) iv[i - 1] = o.nsave[i];
    const int32_t rest[12] = {o.nstep, o.nserch,  o.mxsave, o.npts,      o.ifolow, o.nneg,
                              o.iupdat, o.ifailscf, o.itrupd, o.reserved2, o.kdiagh, o.reserved3};
    std::copy(rest, rest + 12, iv + 20);
    std::memcpy(r38, iv, sizeof iv);
}

void optgrd_unpack(Optgrd& o, const double* r37, const double* r38) {
    int k = 0;
    for (int i = 1; i <= MXOPTC; ++i) o.x[i] = r37[k++];
    for (int i = 1; i <= 20; ++i) o.ensave[i] = r37[k++];
    for (double* v : {&o.reserved1, &o.opttol, &o.fmaxt, &o.dxmax, &o.rmax, &o.rmin, &o.rlim, &o.eigmax, &o.eigmin,
                      &o.fup, &o.grms, &o.gmax, &o.trmax, &o.trmin})
        *v = r37[k++];
    // The 32 integers travel as raw bytes inside the double record: 20 nsave entries, then 12
    // scalars, 128 bytes or 16 doubles in all. They must be copied out with memcpy, since the
    // doubles there have no numeric meaning.
    int32_t iv[32];
    std::memcpy(iv, r38, sizeof iv);
    for (int i = 1; i <= 20; ++i) o.nsave[i] = iv[i - 1];
    int32_t* rest[12] = {&o.nstep, &o.nserch,  &o.mxsave, &o.npts,      &o.ifolow, &o.nneg,
                         &o.iupdat, &o.ifailscf, &o.itrupd, &o.reserved2, &o.kdiagh, &o.reserved3};
    for (int i = 0; i < 12; ++i) *rest[i] = iv[20 + i];
}

namespace {

// The values of $STATPT as the reader sees them.
struct StatptInput {
    // A blank UPHESS marks "not given", and sigini later picks one from the run type and method.
    Word8 method{"QA"}, uphess{""}, hess{"GUESS"};
    int32_t nstep = 20, nneg = 0, ifolow = 1, ihrep = 0, nprt = 0, npun = 0, itbmat = 5, nprths = 0, kdiagh = -1;
    // DXMAX of 0 likewise means "not given", so an explicit 0 in the deck gets the default too.
    double dxmax = 0, rmin = 0.0015, rmax = 0.1, rlim = 0.07, opttol = 1.0e-4, trmax = 0.5, trmin = 0.05,
           ststep = 0.01;
    // The switches are int32_t rather than bool because the reader stores through untyped
    // pointers.
    int32_t restar = 0, hssend = 0, purify = 0, movie = 0, trupd = 1, stpt = 0, projct = 1;
};

int read_statpt(StatptInput& s) {
    // The three tables run in parallel: entry i gives a keyword, its type code and the address of
    // its value. Adding a keyword means inserting at the same position in all three and raising
    // the count of 29 here and in the call.
    static const Word8 names[29] = {"METHOD", "UPHESS", "NSTEP",  "NNEG",   "IFOLOW", "DXMAX", "RMIN",  "RMAX",
                                    "RLIM",   "RESTAR", "HESS",   "OPTTOL", "IHREP",  "HSSEND", "IFREEZ", "NPRT",
                                    "NPUN",   "PURIFY", "ITBMAT", "MOVIE",  "TRUPD",  "TRMAX", "TRMIN", "STPT",
                                    "STSTEP", "PROJCT", "IFCART", "NPRTHS", "KDIAGH"};
    static const int32_t types[29] = {5, 5, 1, 1, 1, 3, 3, 3, 3, 0, 5, 3, 1, 0, 60001, 1,
                                      1, 0, 1, 0, 0, 3, 3, 0, 3, 0, 60001, 1, 1};
    // IFREEZ and IFCART go straight into the shared blocks, not into s, so each call can change
    // those lists as a side effect.
    void* const vars[29] = {&s.method, &s.uphess, &s.nstep,  &s.nneg,   &s.ifolow,           &s.dxmax, &s.rmin,
                            &s.rmax,   &s.rlim,   &s.restar, &s.hess,   &s.opttol,           &s.ihrep, &s.hssend,
                            &FROZNC.ifreez[1],    &s.nprt,   &s.npun,   &s.purify,           &s.itbmat, &s.movie,
                            &s.trupd,  &s.trmax,  &s.trmin,  &s.stpt,   &s.ststep,           &s.projct,
                            &FRZCRT.ifcart[1],    &s.nprths, &s.kdiagh};
    return nameio(IOFILE.ir, Word8("STATPT"), 29, names, types, vars);
}

int count_nonzero(const int32_t* list, int n) {
    int c = 0;
    // These lists are used from index 1; element 0 is never looked at. A zero entry is an empty
    // slot, so gaps in the list do not matter.
    for (int i = 1; i <= n; ++i)
        if (list[i] != 0) ++c;
    return c;
}

void print_list(const char* label, const int32_t* list, int n, int indent) {
    std::vector<int32_t> v;
    // Stops once n nonzero entries are collected, so trailing slots need not be scanned.
    for (int i = 1; i <= MXOPTC && int(v.size()) < n; ++i)
        if (list[i] != 0) v.push_back(list[i]);
    for (size_t k = 0; k < v.size(); k += 20) {
        // Twenty numbers go on a line, so 45 entries print as 20, 20 and 5. The caller's indent
        // should be 10 plus the label length to line up continuations: "FROZEN COORD(S)=" has 16
        // characters, hence 26.
        std::string line = k == 0 ? std::string(10, ' ') + label : std::string(indent, ' ');
        for (size_t j = k; j < std::min(v.size(), k + 20); ++j) line += fformat("(I4)", {v[j]});
        fwrite(6, "(A)", line);
    }
}

bool one_of(const Word8& w, std::initializer_list<const char*> list) {
    for (const char* s : list)
        if (w == s) return true;
    return false;
}

}  // namespace

// Here nvar counts the search variables and ncoord the Cartesian components. Mode -27 is a probe:
// it reads the deck and sets the freeze lists, HSSCTL and APPLE, then returns before the checks,
// without touching c.
void sigini(int32_t mode, const Word8& runtyp, int32_t nvar, int32_t ncoord, SearchControls& c) {
    const bool probe = mode == -27;
    const bool master = PAR.maswrk;
    if (!probe && master)
        fwrite(6, "(/,10X,29(1H-),/,10X,'STATIONARY POINT LOCATION RUN',/,10X,29(1H-))");
    int nerr = 0;
    StatptInput s;
    const bool saddle = runtyp == "SADPOINT";
    // These presets depend on the run type and must precede the read, so that a keyword in the
    // deck replaces them.
    s.nneg = saddle ? 1 : 0;
    s.hess = Word8(saddle ? "READ" : "GUESS");
    s.trmax = saddle ? 0.3 : 0.5;
    // Clearing first keeps entries from an earlier call out of the list, as a probe may already
    // have filled it.
    for (int i = 1; i <= ncoord && i <= MXOPTC; ++i) FROZNC.ifreez[i] = 0;
    // A NEO run that optimises its quantum-nucleus centres writes the IFCART list itself before
    // every search; $STATPT then adds to it.
    const bool neo_centres = NEOJOB.neorun == 1 && NEOJOB.nucopt != 0;
    if (!neo_centres)
        for (int i = 1; i <= ncoord && i <= MXOPTC; ++i) FRZCRT.ifcart[i] = 0;
    if (read_statpt(s) > 1) {
        if (master) lwrite(6, "TROUBLE INTERPRETING $STATPT");
        ++nerr;
    }
    // The first optimisation of a G3(MP2) run ends with the Hessian and its vibrational analysis.
    if (runtyp == "G3MP2") s.hssend = G3STAGE.hessian == 1 ? 1 : 0;
    if (s.hess == "CALC" || s.hssend != 0) HSSCTL.ihess = 2;
    // This comes after the HSSEND and CALC handling so that it wins: a VSCF run has both switched
    // off even when the deck asks for them.
    if (runtyp == "VSCF") {
        s.hssend = 0;
        HSSCTL.ihess = 0;
        s.hess = Word8("READ");
    }
    FROZNC.nfrz = count_nonzero(FROZNC.ifreez.data(), nvar);
    // An elongation run takes the coordinates it holds fixed from $JKSTPT instead.
    if (ELGPMT.nelong >= 1) {
        FROZNC.ifreez.fill(0);
        FROZNC.nfrz = jkfrz(FROZNC.ifreez.data(), MXOPTC, 0, 1, IOFILE.ir);
    }
    // Stored ahead of the probe's return, because these shared values are what a probe leaves
    // behind.
    HSSCTL.ihrep = s.ihrep;
    HSSCTL.hssend = s.hssend;
    APPLE.movie = s.movie;
    if (probe) return;
    // Keeps the deck's own DXMAX before the default is filled in; the constraint step below passes
    // this value, where 0 means none was given.
    const double dxmax_read = s.dxmax;

    // Checks: every failure is reported before the run stops.
    auto fail = [&](const char* message) {
        // Only the master process prints, but every process counts the error, so all of them reach
        // the same decision at the end.
        if (master) lwrite(6, message);
        ++nerr;
    };
    if (!one_of(s.method, {"QA", "RFO", "NR", "SCHLEGEL", "CONOPT"})) fail("ILLEGAL CHOICE FOR METHOD");
    if (!one_of(s.hess, {"GUESS", "GUESS1", "GUESS2", "READ", "CALC", "RDAB", "RDALL"})) fail("ILLEGAL CHOICE FOR HESS");
    // The sign is ignored for the range test: with nvar = 9, values 1 to 9 and -1 to -9 pass,
    // while 0 and 10 fail. Coordinate code 4 lifts the upper limit but still refuses 0.
    if (s.ifolow == 0 || (std::abs(s.ifolow) > nvar && CTLOPT.coordcod != 4)) fail("ILLEGAL CHOICE FOR IFOLOW");
    if (CTLOPT.nzvar == 0 && std::abs(s.ifolow) != 1 && s.method == "SCHLEGEL")
        fail("SCHLEGEL MODE FOLLOWING REQUIRES INTERNALS");
    if (s.ihrep < 0) fail("IHREP CANNOT BE NEGATIVE");
    if (s.itbmat < 1) fail("ITBMAT MUST BE POSITIVE");

    // Derived settings.
    OPTGRD.itrupd = s.trupd;
    // A NR search runs with no trust radius update and no negative eigenvalue count, whatever the
    // deck says. The restart branch has to apply the same rule again after its second read.
    if (s.method == "NR") {
        OPTGRD.itrupd = 0;
        s.nneg = 0;
    }
    // Later tests override earlier ones, so the method outranks the run type: a SADPOINT run with
    // CONOPT gets 0.2 first and ends with 0.1.
    if (s.dxmax == 0) {
        if (runtyp == "G3MP2" || runtyp == "OPTIMIZE") s.dxmax = 0.3;
        if (saddle) s.dxmax = 0.2;
        if (s.method == "CONOPT") s.dxmax = 0.1;
    }
    // The order matters here as well: OPTIMIZE with NR is first given BFGS and then POWELL. If no
    // test applies, the name stays blank and fails the lookup at the end.
    if (s.uphess.blank()) {
        if (saddle) s.uphess = Word8("POWELL");
        if (runtyp == "G3MP2" || runtyp == "OPTIMIZE") s.uphess = Word8("BFGS");
        if (s.method == "SCHLEGEL") s.uphess = Word8("SCHLEGEL");
        if (s.method == "NR" || s.method == "CONOPT") s.uphess = Word8("POWELL");
    }
    FRZCRT.ncart = count_nonzero(FRZCRT.ifcart.data(), ncoord);
    // In a Cartesian run IFCART is later copied over IFREEZ, so both cannot be held at once. This
    // and the following stops call abrt at once instead of adding to nerr.
    if (FROZNC.nfrz > 0 && FRZCRT.ncart > 0 && CTLOPT.nzvar == 0) {
        if (master) lwrite(6, "ONLY ONE OF IFCART OR IFREEZ ARRAYS IS NEEDED IN THE INPUT!");
        abrt();
    }
    // An IFCART list that freezes every component leaves nothing to search and no free
    // component to average the gradient over.
    if (FRZCRT.ncart >= ncoord && ncoord > 0) {
        if (master) lwrite(6, "IFCART FREEZES EVERY CARTESIAN COORDINATE, THERE IS NOTHING TO OPTIMIZE");
        abrt();
    }
    // Zero is accepted because it marks an unused slot. For three atoms, ncoord is 9, so an entry
    // of 10 or -1 stops the run.
    for (int i = 1; i <= ncoord; ++i) {
        const int32_t k = FRZCRT.ifcart[i];
        if (FROZNC.ifreez[i] < 0 || FROZNC.ifreez[i] > ncoord || k < 0 || k > ncoord) {
            if (master) lwrite(6, "IFREEZ AND IFCART ENTRIES MUST LIE BETWEEN 1 AND", ncoord);
            abrt();
        }
    }
    VIRIAL.ivrl = 0;
    if ((FROZNC.nfrz > 0 || FRZCRT.ncart > 0) && VIRIAL.vtscal != 0) {
        if (master) lwrite(6, "SORRY, BUT VIRIAL SCALING DOES NOT WORK WITH FROZEN COORDINATES");
        abrt();
    }
    // Out-of-range print and punch levels are pulled to the nearest limit rather than rejected:
    // NPRT=5 becomes 1.
    s.nprt = std::clamp(s.nprt, -3, 1);
    s.npun = std::clamp(s.npun, -2, 3);
    if (s.movie != 0) seqopn(4, "IRCDATA", "NEW", false, "FORMATTED");
    OPTGRD.npts = 0;
    OPTGRD.fmaxt = 10.0;
    if (s.method == "SCHLEGEL") OPTGRD.mxsave = 20;
    OPTGRD.eigmin = 0.001;
    OPTGRD.eigmax = 25.0;
    OPTGRD.fup = 1.0e-6;
    OPTGRD.nstep = s.nstep;
    // The hook is optional, hence the null test, and is called after NSTEP has been stored in
    // OPTGRD.
    if (neo_centres && NEO_STEPS.neostp) NEO_STEPS.neostp();
    OPTGRD.ifolow = s.ifolow;
    OPTGRD.nneg = s.nneg;
    OPTGRD.dxmax = s.dxmax;
    OPTGRD.rmin = s.rmin;
    OPTGRD.rmax = s.rmax;
    OPTGRD.rlim = s.rlim;
    OPTGRD.trmax = s.trmax;
    OPTGRD.trmin = s.trmin;
    OPTGRD.kdiagh = s.kdiagh;

    c.method = s.method;
    c.nprt = s.nprt;
    c.npun = s.npun;
    c.itbmat = s.itbmat;
    c.stpt = s.stpt != 0;
    c.ststep = s.ststep;
    c.projct = s.projct != 0;
    c.nprths = s.nprths;
    c.purify = s.purify != 0;
    c.restar = s.restar != 0;
    c.trupd = s.trupd != 0;

    // With constrained primitives, the starting geometry is corrected before any Hessian is
    // obtained: the corrections become a displacement, which is scaled or converted, symmetrised
    // and applied in that order.
    if (ZMAT.nzmat > 0 && DLCFRZ.nfzc > 0) {
        if (master) fwrite(6, "(/,11X,'** GEOMETRY CONSTRAINTS ARE BEING APPLIED. **',/)");
        for (int i = 1; i <= INFOA.nat; ++i)
            for (int k = 0; k < 3; ++k) OPTGRD.x[3 * (i - 1) + k + 1] = INFOA.c[i][k];
        // The constrained primitives are the first working coordinates.
        std::vector<double> corr(std::max(ZMAT.nzvar, ncoord), 0.0), dx(std::max(nvar, ncoord), 0.0);
        cstcor(corr.data(), ZMAT.nzvar);
        // The two vectors can have different useful lengths, so only the shorter count is copied
        // and the rest of dx stays zero.
        std::copy(corr.begin(), corr.begin() + std::min(nvar, ZMAT.nzvar), dx.begin());
        updisp(dx.data(), nvar, ncoord, dxmax_read, c.debug, s.itbmat);
        symdr(dx.data());
        bandbi();
        upcoor(dx.data(), ncoord, c.debug);
    }
    if (!c.restar) {
        // GUESS becomes READ for a saddle point even when the deck names it; GUESS1 and GUESS2 are
        // left alone.
        if (saddle && s.hess == "GUESS") s.hess = Word8("READ");
        if (master) fwrite(6, "(/,1X,'OBTAINING INITIAL HESSIAN, HESS=',A8)", s.hess);
        hesset(s.hess, nvar, ncoord, c.debug, c.gknown, s.purify != 0);
        // Coordinates are stored flat from index 1, so y of atom 2 lands in x[3*1 + 1 + 1] = x[5].
        // They are taken again here, after the constraint step and hesset.
        for (int i = 1; i <= INFOA.nat; ++i)
            for (int k = 0; k < 3; ++k) OPTGRD.x[3 * (i - 1) + k + 1] = INFOA.c[i][k];
    } else {
        if (master)
            fwrite(6, "(/,1X,'***   RESTARTING OPTIMIZATION USING INFORMATION FROM PREVIOUS RUN   ***')");
        std::vector<double> r37(NREC37), r38(NREC38);
        daread(IOFILE.idaf, IOFILE.dir(), r37.data(), NREC37, 37, 0);
        daread(IOFILE.idaf, IOFILE.dir(), r38.data(), NREC38, 38, 0);
        // Replaces the whole block, including everything derived above, so the deck's values have
        // to be laid over it afterwards.
        optgrd_unpack(OPTGRD, r37.data(), r38.data());
        // A failure flag saved by the previous run must not carry into this one.
        OPTGRD.ifailscf = 0;
        // What this run's input gives overrides the restored values; the first reading's NPRTHS
        // and the restored KDIAGH stay.
        StatptInput t;
        // Values held in the records seed t from OPTGRD, the others from the first reading. If the
        // record holds NSTEP 50, a deck without NSTEP continues with 50, not the default 20, while
        // NSTEP=30 in the deck gives 30.
        t.method = s.method;
        t.uphess = s.uphess;
        t.hess = s.hess;
        t.nstep = OPTGRD.nstep;
        t.nneg = OPTGRD.nneg;
        t.ifolow = OPTGRD.ifolow;
        t.dxmax = OPTGRD.dxmax;
        t.rmin = OPTGRD.rmin;
        t.rmax = OPTGRD.rmax;
        t.rlim = OPTGRD.rlim;
        t.opttol = OPTGRD.opttol;
        t.trmax = OPTGRD.trmax;
        t.trmin = OPTGRD.trmin;
        t.ihrep = s.ihrep;
        t.hssend = s.hssend;
        t.nprt = s.nprt;
        t.npun = s.npun;
        t.purify = s.purify;
        t.itbmat = s.itbmat;
        t.movie = s.movie;
        t.trupd = OPTGRD.itrupd;
        t.stpt = s.stpt;
        t.ststep = s.ststep;
        t.projct = s.projct;
        t.restar = s.restar;
        t.kdiagh = OPTGRD.kdiagh;
        t.nprths = s.nprths;
        // A restored value overridden by this deck must differ from what the deck left unset:
        // read into the restored values, so the keywords absent here keep them.
        const int32_t nprths = s.nprths;
        const int32_t kdiagh = OPTGRD.kdiagh;
        if (read_statpt(t) > 1) {
            if (master) lwrite(6, "TROUBLE INTERPRETING $STATPT");
            ++nerr;
        }
        OPTGRD.nstep = t.nstep;
        OPTGRD.nneg = t.method == "NR" ? 0 : t.nneg;
        OPTGRD.ifolow = t.ifolow;
        OPTGRD.dxmax = t.dxmax;
        OPTGRD.rmin = t.rmin;
        OPTGRD.rmax = t.rmax;
        OPTGRD.rlim = t.rlim;
        OPTGRD.trmax = t.trmax;
        OPTGRD.trmin = t.trmin;
        OPTGRD.itrupd = t.method == "NR" ? 0 : t.trupd;
        OPTGRD.kdiagh = kdiagh;
        // From here on s holds the merged values, which the printout and the update lookup below
        // use.
        s = t;
        s.nprths = nprths;
        // The second read brought back the raw deck values, so the limits are applied again.
        s.nprt = std::clamp(s.nprt, -3, 1);
        s.npun = std::clamp(s.npun, -2, 3);
        c.method = s.method;
        c.nprt = s.nprt;
        c.npun = s.npun;
        c.itbmat = s.itbmat;
        c.stpt = s.stpt != 0;
        c.ststep = s.ststep;
        c.projct = s.projct != 0;
        HSSCTL.ihrep = s.ihrep;
        HSSCTL.hssend = s.hssend;
    }

    // Set after both branches, since unpacking would overwrite an earlier store; on a restart s
    // already carries the restored or overriding value.
    OPTGRD.opttol = s.opttol;
    if (master) {
        fwrite(6, "(/,10X,'PARAMETERS CONTROLLING GEOMETRY SEARCH ARE')");
        fwrite(6, "(10X,'METHOD =',A8,12X,'UPHESS =',A8)", s.method, s.uphess);
        fwrite(6, "(10X,'NNEG   =',I10,10X,'NFRZ   =',I10)", OPTGRD.nneg, FROZNC.nfrz);
        fwrite(6, "(10X,'NSTEP  =',I10,10X,'IFOLOW =',I10)", OPTGRD.nstep, OPTGRD.ifolow);
        fwrite(6, "(10X,'HESS   =',A8,12X,'RESTAR =',L10)", s.hess, s.restar != 0);
        fwrite(6, "(10X,'IHREP  =',I10,10X,'HSSEND =',L10)", s.ihrep, s.hssend != 0);
        fwrite(6, "(10X,'NPRT   =',I10,10X,'NPUN   =',I10)", s.nprt, s.npun);
        fwrite(6, "(1P,10X,'OPTTOL =',E10.3,10X,'RMIN   =',E10.3)", s.opttol, OPTGRD.rmin);
        fwrite(6, "(1P,10X,'RMAX   =',E10.3,10X,'RLIM   =',E10.3)", OPTGRD.rmax, OPTGRD.rlim);
        fwrite(6, "(1P,10X,'DXMAX  =',E10.3,10X,'PURIFY =',L10)", OPTGRD.dxmax, s.purify != 0);
        fwrite(6, "(10X,'MOVIE  =',L10,10X,'TRUPD  =',L10)", s.movie != 0, s.trupd != 0);
        fwrite(6, "(1P,10X,'TRMAX  =',E10.3,10X,'TRMIN  =',E10.3)", OPTGRD.trmax, OPTGRD.trmin);
        fwrite(6, "(10X,'ITBMAT =',I10,10X,'STPT   =',L10)", s.itbmat, s.stpt != 0);
        fwrite(6, "(1P,10X,'STSTEP =',E10.3,10X,'PROJCT= ',L10)", s.ststep, s.projct != 0);
        if (FROZNC.nfrz > 0) print_list("FROZEN COORD(S)=", FROZNC.ifreez.data(), FROZNC.nfrz, 26);
        if (FRZCRT.ncart > 0) print_list("FROZEN CARTESIANS=", FRZCRT.ifcart.data(), FRZCRT.ncart, 28);
    }
    // With no internal coordinates the search variables are Cartesians, so the IFCART list serves
    // as the general freeze list. Doing this after the printout keeps the entries from being
    // listed twice.
    if (FROZNC.nfrz == 0 && FRZCRT.ncart > 0 && CTLOPT.nzvar == 0) {
        FROZNC.ifreez = FRZCRT.ifcart;
        FROZNC.nfrz = FRZCRT.ncart;
    }
    c.uphess = s.uphess;
    c.hess = s.hess;
    // The position in this table is the stored code, from POWELL = 1 to MSP = 5. Reordering it
    // would change the meaning of iupdat in existing restart records.
    const Word8 codes[5] = {"POWELL", "BFGS", "SCHLEGEL", "SKIP", "MSP"};
    bool known = false;
    for (int k = 0; k < 5; ++k)
        if (s.uphess == codes[k]) {
            OPTGRD.iupdat = k + 1;
            known = true;
        }
    if (!known) fail("ILLEGAL HESSIAN UPDATE CHOSEN");
    // Errors collected by fail and by the reads take effect only here, after the parameters have
    // been printed.
    if (nerr > 0) {
        if (master) fwrite(6, "(1X,'***** ERROR IN $STATPT INPUT *****')");
        abrt();
    }
}

// Treats all 3*nat Cartesian components as variables, so three atoms give 9 for both counts. The
// local c is discarded; the results are the shared blocks that sigini sets before its early
// return.
void sigini_probe() {
    SearchControls c;
    const int32_t ncoord = 3 * INFOA.nat;
    sigini(-27, RUNOPT.runtyp, ncoord, ncoord, c);
}

}  // namespace korvid

// The geometry-search driver: the loop over points, the per-point energy and gradient, moving
// the molecule, the trajectory frames and the final report.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/records/qmmm.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/method_off_forms.h"
#include "core/off_forms.h"
#include "core/printers.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/efp_hook.h"
#include "geometry/conopt.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "geometry/search.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// The density the properties at the end of a search describe: the last wave function of the
// search, relaxed when its gradient was analytic.
const char* search_property_label() {
    const bool analytic = RUNOPT.numgrd == 0;
    const char* label = "SCF ";
    if (!(WFNOPT.dfttyp == "NONE")) label = "DFT ";
    if (!(WFNOPT.cityp == "NONE")) label = analytic ? "CI R" : "CI E";
    if (WFNOPT.cityp == "CIS") label = analytic ? "CISR" : "CISE";
    if (WFNOPT.mplevl == 2) label = analytic ? "MP2 " : "SCF ";
    if (!(WFNOPT.cctyp == "NONE")) label = "SCF ";
    if (!(WFNOPT.vbtyp == "NONE")) label = "VB  ";
    if (!(WFNOPT.tddft == "NONE")) label = "TDDF";
    return label;
}

// The fragments' centres where their forces and torques were last computed: a search that stops
// before converging has already moved the fragments to the next predicted point, and the punch
// must give those forces and torques with their own centres.
decltype(Fgrad::efcent) gradient_centres{};
bool have_gradient_centres = false;

}  // namespace

namespace {

constexpr double kBohrToAngs = 0.52917724924;

bool master() { return PAR.maswrk != 0; }

// Element symbols by nuclear charge for trajectory frames of fragment points.
const char* const kElements[106] = {
    "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",  "S",  "CL", "AR",
    "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR", "KR",
    "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I",  "XE",
    "CS", "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU", "HF",
    "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC", "TH",
    "PA", "U",  "NP", "PU", "AM", "CM", "BK", "CF", "ES", "FM", "MD", "NO", "LR", "RF", "X",  "BQ"};

void restart_line() {
    if (master()) fwrite(6, "(1X,'UPDATED HESSIAN, GEOMETRY, AND VECTORS WILL BE PUNCHED FOR RESTART')");
}

// The orbitals of the current wave function under a heading.
void print_orbitals(int vrec, int erec, int lrec, int nshow) {
    const int num = INFOA.num;
    std::vector<double> v(size_t(num) * num), e(num), lab(num);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, vrec, 0);
    daread(IOFILE.idaf, IOFILE.dir(), e.data(), num, erec, 0);
    daread(IOFILE.idaf, IOFILE.dir(), lab.data(), num, lrec, 1);
    std::vector<std::string> labels(num);
    for (int i = 0; i < num; ++i) {
        char c[4];
        std::memcpy(c, &lab[i], 4);
        labels[i] = std::string(c, 4);
    }
    prevs(v.data(), e.data(), labels.data(), nshow, num, num, 1);
}

void punch_orbitals(int vrec, int ncol) {
    const int num = INFOA.num;
    std::vector<double> v(size_t(num) * num);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, vrec, 0);
    pusql(v.data(), ncol, num, num);
}

void coordinates_report() {
    if (!master()) return;
    if (SYMTRY.nt > 1) pratm(6, 2);
    pratm(6, 1);
    pratm(IOFILE.ip, 2);
    if (FELOPT.qmmm != 0 && MM_HOOKS.prtxyz) MM_HOOKS.prtxyz(IOFILE.ip);
}

}  // namespace

bool time_for_next_point(double used, double timlim, int32_t nserch, double& need) {
    need = 1.5 * used / nserch;
    return timlim - used >= need;
}

void upcoor(const double* dx, int32_t ncoord, bool debug) {
    if (debug && master()) {
        fwrite(6, "(1X,'X,XNEW IN ROUTINE UPCOOR')");
        for (const double* p : {static_cast<const double*>(&OPTGRD.x[1]), dx})
            for (int k = 0; k < ncoord; k += 10) {
                std::vector<double> row(p + k, p + std::min(ncoord, k + 10));
                fwrite(6, "(1X,10F12.7)", std::span<const double>(row));
            }
    }
    for (int k = 1; k <= ncoord; ++k) OPTGRD.x[k] += dx[k - 1];
    const int nat = INFOA.nat;
    std::vector<double> c(3 * size_t(nat));
    for (int i = 1; i <= nat; ++i)
        for (int k = 0; k < 3; ++k) {
            INFOA.c[i][k] = OPTGRD.x[3 * (i - 1) + k + 1];
            c[3 * (i - 1) + k] = INFOA.c[i][k];
        }
    dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), 3 * nat, 1, 0);
    if (ZMAT.nzmat > 0) bandbi();
}

void prmov(int unit, int mode) {
    if (mode == 0 || !master()) return;
    const double f = mode > 0 ? kBohrToAngs : 1.0;
    fwrite(unit, "(I3)", INFOA.nat);
    for (int i = 1; i <= INFOA.nat; ++i)
        fwrite(unit, "(1X,A8,7X,3F15.10)", RUNLAB.anam[i], INFOA.c[i][0] * f, INFOA.c[i][1] * f, INFOA.c[i][2] * f);
    flshbf(unit);
}

void sigval(const SearchControls& c, int32_t ncoord) {
    const int nat = INFOA.nat;
    const int32_t nserch = OPTGRD.nserch;
    if (master()) {
        fwrite(6, "(/,1X,'BEGINNING GEOMETRY SEARCH POINT NSERCH=',I4,' ...')", nserch);
        fwrite(IOFILE.ip, "('-------------------- DATA FROM NSERCH=',I4,' --------------------')", nserch);
    }
    coordinates_report();
    if (APPLE.movie != 0) prmov(4, 1);
    if (ZMAT.nzmat > 0) {
        pzandg(nullptr, 0);
        if (ZMTRUN.from_data != 0) pzandg(nullptr, 2);
    } else {
        zmat_data_refresh(true);
    }
    if (nserch > 0 && c.nprt >= -1 && CTLOPT.coordcod != 4) intr();
    const bool recompute = nserch > 0 && HSSCTL.ihrep > 0 && nserch % HSSCTL.ihrep == 0;
    if (recompute) {
        if (master()) {
            fwrite(6, "(1X,70(1H*))");
            fwrite(6, "(1X,'THE HESSIAN WILL NOW BE RECOMPUTED FROM SCRATCH.')");
            fwrite(6, "(1X,70(1H*))");
        }
        DRIVER_STEPS.hessx(0, 0);
        if (ZMAT.nzmat > 0) {
            const int nvar = ZMAT.nvar;
            std::vector<double> hc(size_t(ncoord) * ncoord), hw(size_t(nvar) * nvar);
            daread(IOFILE.idaf, IOFILE.dir(), hc.data(), int64_t(ncoord) * ncoord, 4, 0);
            tfhf(hc.data(), hw.data(), nvar, ncoord, nvar, ncoord, 50);
            dawrit(IOFILE.idaf, IOFILE.dir(), hw.data(), int64_t(nvar) * nvar, 43, 0);
        }
    } else {
        FUNCT.e = 0;
        SCFSTATE.converged = false;
        const bool fragonly = CTLOPT.coordcod == 4;
        // A fragment run: the fragment driver computes the energy and gradient of the whole
        // system at this geometry.
        const bool fmo = fmo_fragment_count() != 0;
        if (fragonly) {
            DRIVER_STEPS.efsp();
            SCFSTATE.converged = true;
        } else if (fmo) {
            DRIVER_STEPS.fmox(1);
            SCFSTATE.converged = FUNCT.e != 0;
        } else {
            DRIVER_STEPS.energx();
        }
        // Every process reads the records; only the master prints.
        if (nserch > 0 && c.nprt == 1 && !fmo) {
            const int nshow = std::min(INFOA.nqmt, INFOA.na + 10);
            if (WFNOPT.scftyp == "UHF") {
                if (master()) fwrite(6, "(/,10X,'ALPHA ORBITALS')");
                print_orbitals(15, 17, 255, nshow);
                if (master()) fwrite(6, "(/,10X,'BETA ORBITALS')");
                print_orbitals(19, 21, 256, std::min(INFOA.nqmt, INFOA.nb + 10));
            } else {
                if (master()) fwrite(6, "(/,10X,'MOLECULAR ORBITALS')");
                print_orbitals(15, 17, 255, nshow);
            }
        }
        // The flag the energy driver keeps also catches an SCF that ended unconverged with an
        // energy left in place.
        if (((FUNCT.e == 0 && !fragonly) || !SCFSTATE.converged) && !(RUNOPT.exetyp == "CHECK")) {
            if (master()) {
                fwrite(6, "(1X,'***** FAILURE TO LOCATE STATIONARY POINT, SCF HAS NOT CONVERGED')");
            }
            restart_line();
            OPTGRD.ifailscf = 1;
            return;
        }
        // The fragment driver has left its gradient in FUNCT.
        if (!fmo) {
            for (int k = 1; k <= ncoord; ++k) FUNCT.de[k] = 0;
            if (fragonly)
                DRIVER_STEPS.efgrad();
            else if (WFNOPT.cityp == "GUGA")
                DRIVER_STEPS.cigrad();
            else
                DRIVER_STEPS.hfgrad();
        }
        // Each moving fragment's translational gradient and torque follow the atoms.
        const int nf = moving_fragments();
        for (int k = 1; k <= nf; ++k)
            for (int a = 0; a < 3; ++a) {
                FUNCT.de[ncoord + 6 * k - 5 + a] = FGRAD.force[k][a];
                FUNCT.de[ncoord + 6 * k - 2 + a] = FGRAD.torq[k][a];
            }
    }
    gradient_centres = FGRAD.efcent;
    have_gradient_centres = true;
    if (c.nprt != -2) DRIVER_STEPS.egpun(&FUNCT.de[1], nat, " $GRAD  ");
    if (c.nprths != 0 && nserch % c.nprths == 0) {
        // The search's Hessian carries the moving fragments' rows after the atoms'.
        const int32_t n = ncoord + 6 * moving_fragments();
        std::vector<double> h(size_t(n) * n);
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
        fcmpun(h.data(), n);
    }
    // The MM environment relaxed around this geometry, its energy and forces added (after the
    // punched QM gradient, before Schlegel's method turns the gradient into forces). A recomputed
    // Hessian of a QM/MM run is semi-numerical: its reference point is coupled already.
    if (FELOPT.qmmm != 0 && CTLOPT.coordcod != 4 && !recompute && MM_HOOKS.toys) MM_HOOKS.toys();
    if (c.method == "SCHLEGEL")
        for (int k = 1; k <= ncoord; ++k) {
            // Schlegel's method works with forces.
            FUNCT.de[k] = -FUNCT.de[k];
            if (std::fabs(FUNCT.de[k]) < 1.0e-8) FUNCT.de[k] = 0;
        }
    if (VIRIAL.vtscal != 0) {
        double rg = 0;
        for (int i = 1; i <= nat; ++i)
            for (int k = 0; k < 3; ++k) rg += INFOA.c[i][k] * FUNCT.de[3 * (i - 1) + k + 1];
        VIRIAL.vgrcrd = rg;
        const double err = 2 * ENRGYS.w[14] + ENRGYS.w[13] + rg;
        if (master()) fwrite(6, "(/,1X,'CURRENT VIRIAL ERROR =',F12.8)", err);
        VIRIAL.iopt = 0;
        if (std::fabs(err) < VIRIAL.vtconv) {
            if (master()) {
                fwrite(6, "(1X,'VIRIAL ERROR',F12.8,' IS LESS THAN VTCONV',F12.8,' CONVERGED')", std::fabs(err),
                       VIRIAL.vtconv);
                fwrite(6, "(1X,'TOTAL SCALING SO FAR',F12.8)", VIRIAL.vtotal);
            }
            VIRIAL.iopt = 1;
        } else if (std::fabs(rg) > 0.5 * VIRIAL.vtconv) {
            DRIVER_STEPS.normao(1);
            for (int p = 1; p <= MXGTOT; ++p) NSHEL.ex[p] *= VIRIAL.vscale;
            DRIVER_STEPS.normao(2);
            if (master())
                fwrite(6, "(/,1X,'SCALING EXPONENTS BY',F12.8,' TOTAL SCALING SO FAR',F12.8)", VIRIAL.vscale,
                       VIRIAL.vtotal);
        } else {
            if (master()) fwrite(6, "(1X,'R DE/DR TERM SMALL, CLEANING UP VIRIAL')");
            VIRIAL.vtotal /= VIRIAL.vscale;
            VIRIAL.ivrl = 1;
            DRIVER_STEPS.energx();
            VIRIAL.iopt = 1;
        }
    }
}

void sigend(bool converged, int32_t nserch, int32_t nvar, int32_t ncoord, const SearchControls& c) {
    const bool virial = VIRIAL.vtscal != 0;
    VIRIAL.vtscal = 0;
    const Word8 scftyp = WFNOPT.scftyp;
    const int ip = IOFILE.ip;
    if (master()) {
        if (!converged) {
            fwrite(6, "(/,1X,'**** THE GEOMETRY SEARCH IS NOT CONVERGED! ****',/)");
            fwrite(6, "(1X,'THE NEXT PREDICTED SET OF COORDINATES FOLLOWS.  THEIR')");
            fwrite(6, "(1X,'ENERGY AND GRADIENT IS UNKNOWN.  YOU MAY PREFER TO RESTART')");
            fwrite(6, "(1X,'WITH SOME OTHER COORDINATES THAN THESE.',/)");
            fwrite(6, "(1X,'YOU SHOULD RESTART \"OPTIMIZE\" RUNS WITH THE COORDINATES')");
            fwrite(6, "(1X,'WHOSE ENERGY IS LOWEST.  RESTART \"SADPOINT\" RUNS WITH THE')");
            fwrite(6, "(1X,'COORDINATES WHOSE RMS GRADIENT IS SMALLEST.  THESE ARE NOT')");
            fwrite(6, "(1X,'ALWAYS THE LAST POINT COMPUTED!')");
        }
        if (c.nprt != -2) {
            if (converged)
                fwrite(ip, "('----- RESULTS FROM SUCCESSFUL ',A8,' GEOMETRY SEARCH -----')", scftyp);
            else
                fwrite(ip, "('----- RESULTS FROM *-*-*INCOMPLETE*-*-* ',A8,' GEOMETRY SEARCH')", scftyp);
            fwrite(ip, "('----- COORDS, ORBS, GRADIENT, AND APPROX. HESSIAN -----')");
        }
    }
    coordinates_report();
    if (ZMAT.nzmat > 0) {
        pzandg(nullptr, 0);
        if (ZMTRUN.from_data != 0) pzandg(nullptr, 2);
    } else {
        zmat_data_refresh(true);
    }
    const int32_t nf = moving_fragments();
    const bool fragonly = CTLOPT.coordcod == 4;
    if (fragonly) {
        // Fragments alone have no wave function to report or punch. With NPRT=-2 the punch takes
        // the fragments' centres, forces and torques and the last gradient, and no Hessian.
        if (c.nprt == -2 && EFP_GRADIENT.report) {
            const auto moved = FGRAD.efcent;
            if (have_gradient_centres) FGRAD.efcent = gradient_centres;
            EFP_GRADIENT.report(ip);
            FGRAD.efcent = moved;
        }
        if (master() && c.nprt >= -2)
            fwrite(6, "(/,1X,'EFFECTIVE FRAGMENT CALCULATION''S TOTAL ENERGY=',F15.10)", FUNCT.e);
        if (c.nprt == -2) {
            DRIVER_STEPS.egpun(&FUNCT.de[1], 0, " $GRAD  ");
            if (master()) {
                fwrite(ip, "(5H $END)");
                fwrite(6, "(/,1X,'......END OF GEOMETRY SEARCH......')");
            }
            timit(1);
            return;
        }
        if (master()) lwrite(ip, "CAUTION, APPROXIMATE HESSIAN!");
        std::vector<double> h(size_t(6 * nf) * (6 * nf));
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(h.size()), 4, 0);
        fcmpun(h.data(), 6 * nf);
        if (master()) {
            fwrite(ip, "(5H $END)");
            fwrite(6, "(/,1X,'......END OF GEOMETRY SEARCH......')");
        }
        timit(1);
        return;
    }
    intr();
    daread(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);
    if (!converged) {
        ENRGYS.w[1] = enuc(INFOA.nat, &INFOA.zan[1], &INFOA.c[1][0]);
        ENRGYS.w[2] = 0;
        ENRGYS.w[3] = 0;
    }
    if (master()) {
        fwrite(6, "(/,1X,'NUCLEAR ENERGY    =',F20.10,/,1X,'ELECTRONIC ENERGY =',F20.10,/,1X,'TOTAL ENERGY      =',F20.10)",
               ENRGYS.w[1], ENRGYS.w[2], ENRGYS.w[3]);
        if (scftyp == "UHF")
            fwrite(6, "(1X,'SPIN SZ   =',F5.3,/,1X,'S-SQUARED =',F5.3)", ENRGYS.w[4], ENRGYS.w[5]);
    }
    std::vector<double> r37(NREC37), r38(NREC38);
    optgrd_pack(OPTGRD, r37.data(), r38.data());
    dawrit(IOFILE.idaf, IOFILE.dir(), r37.data(), NREC37, 37, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), r38.data(), NREC38, 38, 0);

    if (nserch == 0) {
        if (master()) {
            fwrite(6, "(/,1X,'THE INITIAL GEOMETRY IS ALREADY CONVERGED,')");
            fwrite(6, "(1X,'SO ORBITALS/PROPERTY OUTPUT IS ALREADY PRINTED ABOVE')");
        }
    } else if (fmo_fragment_count() != 0) {
        // A fragment run has no orbitals of the whole system: its report was the driver's.
    } else {
        const bool uhf = scftyp == "UHF";
        const int num = INFOA.num, nqmt = INFOA.nqmt;
        const int na = INFOA.na, nb = INFOA.nb;
        if (c.nprt >= 0) {
            if (master()) fwrite(6, "(/,10X,18(1H-),/,10X,'MOLECULAR ORBITALS',/,10X,18(1H-))");
            if (uhf && master()) fwrite(6, "(/,10X,'**** ALPHA SET ****')");
            print_orbitals(15, 17, 255, std::min(na + 10, nqmt));
        }
        if (c.npun >= -1) {
            const std::string date = tmdate();
            if (master()) {
            fwrite(ip, "('--- OPTIMIZED ',A8,' MO-S --- GENERATED AT ',3A8)", scftyp, date.substr(0, 8),
                   date.substr(8, 8), date.substr(16, 8));
            fwrite(ip, "('E=',F20.10,', E(NUC)=',F16.10)", ENRGYS.w[3], ENRGYS.w[1]);
            fwrite(ip, "(A)", std::string(" $VEC"));
            }
            punch_orbitals(15, c.npun >= 0 ? nqmt : na);
        }
        if (uhf) {
            if (c.nprt >= 0) {
                if (master()) fwrite(6, "(/,10X,'**** BETA SET ****')");
                print_orbitals(19, 21, 256, std::min(nb + 10, nqmt));
            }
            if (c.npun >= -1) punch_orbitals(19, c.npun >= 2 ? nqmt : nb);
        }
        if (c.npun >= -1 && master()) fwrite(ip, "(A)", std::string(" $END"));
        (void)num;
        DRIVER_STEPS.propty(search_property_label());
        if (virial) DRIVER_STEPS.orbkin();
    }
    // Schlegel's method carried forces; the punched group is a gradient.
    const double sign = c.method == "SCHLEGEL" ? -1.0 : 1.0;
    if (ZMAT.nzmat > 0) {
        daread(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], ncoord, 3, 0);
        for (int k = 1; k <= ncoord; ++k) FUNCT.de[k] *= sign;
        DRIVER_STEPS.egpun(&FUNCT.de[1], INFOA.nat, " $GRAD  ");
        // The internal Hessian carries the moving fragments' rows after the coordinates'.
        const int32_t nw = nvar + 6 * nf;
        std::vector<double> hw(size_t(nw) * nw), hc(size_t(ncoord) * ncoord);
        daread(IOFILE.idaf, IOFILE.dir(), hw.data(), int64_t(nw) * nw, 43, 0);
        tfhb(hw.data(), hc.data(), nvar, ncoord, nw, ncoord, 49);
        if (master()) lwrite(ip, "CAUTION, APPROXIMATE HESSIAN!");
        fcmpun(hc.data(), ncoord);
    } else {
        for (int k = 1; k <= ncoord; ++k) FUNCT.de[k] *= sign;
        DRIVER_STEPS.egpun(&FUNCT.de[1], INFOA.nat, " $GRAD  ");
        if (master()) lwrite(ip, "CAUTION, APPROXIMATE HESSIAN!");
        const int32_t n = nvar + 6 * nf;
        std::vector<double> h(size_t(n) * n);
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, 4, 0);
        fcmpun(h.data(), n);
    }
    if (master()) {
        fwrite(ip, "(5H $END)");
        fwrite(6, "(/,1X,'......END OF GEOMETRY SEARCH......')");
    }
    timit(1);
}

void gefcov(const double* force, const double* torq, int32_t nfrg, double& gmax, double& grms, bool& converged,
            double tol) {
    converged = true;
    if (nfrg <= 0) return;
    gmax = 0;
    double s = 0;
    for (const double* v : {force, torq})
        for (int k = 0; k < 3 * nfrg; ++k) {
            gmax = std::max(gmax, std::fabs(v[k]));
            s += v[k] * v[k];
        }
    grms = std::sqrt(s / (6.0 * nfrg));
    converged = !(gmax > tol || grms > tol / 3);
}

namespace {

// The fragments' forces and torques with the ab initio part frozen: the one-electron terms of the
// last wave function at the present atoms and fragments, joined to a molecular gradient of zero.
// The fragment-fragment electrostatic derivatives come with the energy: at moved fragments they
// are made afresh (a second gradient on the same energy would also add the polarisation terms
// twice). Fragments alone have no wave function: their terms are all fragment-fragment ones, made
// with their energy, that of the last full point held and unprinted.
void frozen_fragment_gradient(int32_t ncoord, int32_t nf) {
    for (int k = 1; k <= nf; ++k) FGRAD.force[k] = FGRAD.torq[k] = {0, 0, 0};
    if (CTLOPT.coordcod == 4) {
        const double e = FUNCT.e;
        const auto table = EFPSIM.print_table;
        EFPSIM.print_table = 0;
        DRIVER_STEPS.efsp();
        EFPSIM.print_table = table;
        FUNCT.e = e;
        DRIVER_STEPS.efgrad();
    } else {
        if (nf > 1 && EFP_GRADIENT.pair_electrostatics) EFP_GRADIENT.pair_electrostatics();
        DRIVER_STEPS.stvder();
    }
    RESTAR.irest = 0;
    for (int k = 1; k <= ncoord; ++k) FUNCT.de[k] = 0;
    for (int k = 1; k <= nf; ++k)
        for (int a = 0; a < 3; ++a) {
            FUNCT.de[ncoord + 6 * k - 5 + a] = FGRAD.force[k][a];
            FUNCT.de[ncoord + 6 * k - 2 + a] = FGRAD.torq[k][a];
        }
}

// Whether the fragments lag behind the molecule: not converged by tol, and carrying more than a
// third of the largest or of the RMS component of the whole gradient.
// An internal search has left its step's gradient in working coordinates: the Cartesian one is
// record 3's.
bool fragments_lag(const double* grad, int32_t ncoord, int32_t nf, double tol) {
    std::vector<double> g(grad, grad + ncoord);
    if (ZMAT.nzmat > 0 && ncoord > 0) daread(IOFILE.idaf, IOFILE.dir(), g.data(), ncoord, 3, 0);
    double gmax = 0, grms = 0;
    egmax(g.data(), ncoord, gmax, grms);
    double s = grms * grms * ncoord;
    for (int k = 1; k <= nf; ++k)
        for (int a = 0; a < 3; ++a)
            for (double v : {FGRAD.force[k][a], FGRAD.torq[k][a]}) {
                gmax = std::max(gmax, std::fabs(v));
                s += v * v;
            }
    grms = std::sqrt(s / (ncoord + 6 * nf));
    double fmax = 0, frms = 0;
    bool conv = false;
    gefcov(&FGRAD.force[1][0], &FGRAD.torq[1][0], nf, fmax, frms, conv, tol);
    if (!conv && fmax <= gmax / 3 && frms <= grms / 3) conv = true;
    return !conv;
}

}  // namespace

namespace {

// A search with fragments that has no rule for them: what it is, and the way round.
[[noreturn]] void refuse_with_fragments(const std::string& what, const char* instead) {
    if (master()) {
        fwrite(6, "(/,1X,A,' IS NOT PART OF KORVID.')", what);
        fwrite(6, "(1X,A)", std::string(instead));
    }
    abrt();
}

}  // namespace

void sigx(int32_t mode) {
    const int32_t nprint = OUTPUT.nprint;
    SearchControls c;
    c.debug = master() && (OUTPUT.nprint == -6 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "STATPT");
    // Fragments move in a Cartesian minimum or saddle search, and in an internal one whose
    // Hessian is guessed: a recomputed internal Hessian has no rows for them.
    if (FILELINKS.nfrg > 0 && ZMAT.nzmat > 0 && HSSCTL.ihrep > 0)
        refuse_with_fragments("A HESSIAN RECOMPUTED DURING AN INTERNAL-COORDINATE SEARCH (IHREP IN $STATPT) WITH "
                              "EFFECTIVE FRAGMENTS",
                              "A CARTESIAN SEARCH (NZVAR=0), OR IHREP=0 WITH THE GUESSED HESSIAN, MOVES THE FRAGMENTS.");
    // The other run types that search (GRADEXTR, NEO's, G3MP2's) refuse fragments at input, and
    // GLOBOP's local searches run as OPTIMIZE.
    // The sub-iterations take the fragments' forces from the one-electron gradient of the last
    // wave function (or, for fragments alone, from the fragments' own terms); FMO and numerical
    // gradients have none.
    const bool efopt = FILELINKS.nfrg > 0 && EFPOTD.position == 2;
    if (efopt && ((INFOA.nat == 0 && CTLOPT.coordcod != 4) || fmo_fragment_count() != 0 || RUNOPT.numgrd != 0 ||
                  !(std::string(WFNOPT.semi, 4) == "NONE")))
        refuse_with_fragments("A SEARCH WITH FRAGMENT SUB-ITERATIONS (POSITION=EFOPT) AND A NUMERICAL GRADIENT, "
                              "FRAGMENT MOLECULAR ORBITALS OR A SEMI-EMPIRICAL WAVE FUNCTION",
                              "POSITION=OPTIMIZE MOVES THE FRAGMENTS WITH THE ATOMS.");
    const int32_t nf = moving_fragments();
    if (3 * INFOA.nat + 6 * nf > std::min(3 * MXGRAD_ATOMS, MXOPTEF)) {
        if (master())
            fwrite(6, "(1X,'*** ERROR *** THE SEARCH OF',I6,' ATOMS AND',I6,' FRAGMENTS HAS MORE THAN',I6,' VARIABLES.')",
                   INFOA.nat, nf, std::min(3 * MXGRAD_ATOMS, MXOPTEF));
        abrt();
    }
    OPTGRD.nserch = 0;
    OPTGRD.ifailscf = 0;
    bool converged = false;
    const int32_t ncoord = 3 * INFOA.nat;
    const int32_t nvar = ZMAT.nzmat > 0 ? ZMAT.nvar : ncoord;
    std::vector<double> dx(std::max(ncoord, nvar) + 6 * size_t(nf), 0.0);
    const Word8 runtyp = RUNOPT.runtyp;
    if (mode == 0) {
        sigini(0, runtyp, nvar, ncoord, c);
    } else {
        c.method = Word8("NR");
        c.stpt = false;
        c.gknown = true;
    }
    const int32_t itrupd = OPTGRD.itrupd;
    if (FILELINKS.nfrg > 0) {
        if (c.method == "SCHLEGEL")
            refuse_with_fragments("METHOD=SCHLEGEL IN $STATPT WITH EFFECTIVE FRAGMENTS",
                                  "METHOD=RFO, QA, NR OR CONOPT MOVE THE FRAGMENTS.");
        // The rigid modes of atoms and fragments together are not those the projection removes.
        c.projct = false;
    }
    if (c.method == "CONOPT") {
        conopm(c, ncoord);
        OUTPUT.nprint = nprint;
        return;
    }
    // A gradient read from $GRAD comes with no wave function: the frozen-molecule fragment steps
    // wait for the first computed point.
    bool wave_function_held = mode != 0 || !c.gknown || c.hess == "CALC" || CTLOPT.coordcod == 4;
    if (c.gknown) {
        if (master()) {
            fwrite(6, "(/,1X,'THE GRADIENT AT THE INITIAL GEOMETRY IS KNOWN.')");
            fwrite(6, "(1X,'PROCEEDING DIRECTLY TO THE GEOMETRY SEARCH...')");
        }
    } else {
        if (c.nprt < 0) OUTPUT.nprint = -5;
        if (c.npun == -1) SCFOPT.npunch = 1;
        if (c.npun == -2) SCFOPT.npunch = 0;
        if (!c.stpt) sigval(c, ncoord);
        if (OPTGRD.ifailscf != 0) abrt();
    }

    // Fragment sub-iterations: steps of the fragments alone, the molecule and its wave function
    // held, at most five after a full point.
    bool subit = false;
    int32_t nsubc = 0;
    const double ftol = 5 * OPTGRD.opttol;
    for (;;) {
        if (subit && master())
            fwrite(6, "(/,1X,'RUNNING OPTIMIZATION WITHIN EFFECTIVE FRAGMENT',' AB INITIO PART IS FROZEN.',/,1X,"
                      "'TRUST RADIUS IS NOT UPDATED',/,1X,'NSERCH =',I4,7X,'NSUBC =',I4)",
                   OPTGRD.nserch, nsubc);
        if (OUTPUT.nprint == 6 || OUTPUT.nprint == 7) OUTPUT.nprint = -5;
        SCFOPT.npunch = c.npun == -2 ? 0 : c.npun < 2 ? 1 : 2;
        // A virial clean-up point repeats the geometry: nothing to update the Hessian with.
        const int32_t iupdat = OPTGRD.iupdat;
        if (VIRIAL.ivrl != 0) OPTGRD.iupdat = 4;
        displc(converged, dx.data(), nvar, ncoord, c, runtyp);
        OPTGRD.iupdat = iupdat;
        if (RUNOPT.exetyp == "CHECK") {
            OUTPUT.nprint = nprint;
            return;
        }
        // A sub-iteration sees a molecular gradient of zero: its convergence is the fragments' only.
        if (converged && !subit) {
            if (VIRIAL.vtscal != 0 && VIRIAL.iopt == 0) {
                if (master()) {
                    fwrite(6, "(1X,'GEOMETRY CONVERGED, BUT VIRIAL ERROR IS STILL TOO LARGE')");
                    fwrite(6, "(1X,'CLEANING UP VIRIAL FOR FIXED GEOMETRY')");
                }
                VIRIAL.ivrl = 1;
                daread(IOFILE.idaf, IOFILE.dir(), &FUNCT.de[1], ncoord, 3, 0);
                DRIVER_STEPS.energx();
                VIRIAL.iopt = 1;
                converged = false;
                continue;
            }
            break;
        }
        VIRIAL.ivrl = 0;
        if (!(c.method == "SCHLEGEL"))
            for (int k = 1; k <= nvar + 6 * nf; ++k) OPTEF.gold[k] = FUNCT.de[k];
        if (subit) {
            // displc has moved the fragments; the atoms stay.
            ++nsubc;
            frozen_fragment_gradient(ncoord, nf);
            double fmax = 0, frms = 0;
            bool fconv = false;
            gefcov(&FGRAD.force[1][0], &FGRAD.torq[1][0], nf, fmax, frms, fconv, ftol);
            if (!fconv && nsubc != 5) continue;
            subit = false;
            OPTGRD.itrupd = 0;
            converged = false;
        } else {
            symdr(dx.data());
            for (int i = 1; i <= ncoord; ++i)
                if (FRZCRT.ifcart[i] > 0) dx[FRZCRT.ifcart[i] - 1] = 0;
            upcoor(dx.data(), ncoord, c.debug);
            if (ZMAT.nzmat > 0 && DLCFRZ.nfzc > 0) {
                // Hold the constrained coordinates on their targets.
                std::vector<double> corr(std::max(ZMAT.nzvar, ncoord));
                bool met = false;
                for (int it = 1; it <= c.itbmat && !met; ++it) {
                    const double dev = chkcst(corr.data(), ZMAT.nzvar);
                    if (dev <= 1.0e-8) {
                        met = true;
                        break;
                    }
                    if (master()) {
                        fwrite(6, "(1X,'CONSTRAINT TRANSFORMATION IS NOT COMPLETE.')");
                        fwrite(6, "(1X,'ONE MORE ITERATION IS GOING TO BE PERFORMED.')");
                    }
                    // The constrained primitives are the first working coordinates, unit vectors of
                    // their own, so the primitive correction is the working one.
                    std::vector<double> w(std::max(ZMAT.nvar, ncoord), 0.0);
                    std::copy(corr.begin(), corr.begin() + std::min(ZMAT.nvar, ZMAT.nzvar), w.begin());
                    updisp(w.data(), ZMAT.nvar, ncoord, OPTGRD.dxmax, c.debug, c.itbmat);
                    symdr(w.data());
                    upcoor(w.data(), ncoord, c.debug);
                }
                if (!met && chkcst(corr.data(), ZMAT.nzvar) > 1.0e-8 && master())
                    fwrite(6, "(1X,'** WARNING: GEOMETRY CONSTRAINTS ARE NOT SATISFIED. **')");
            }
            OPTGRD.nserch += 1;
            OPTGRD.itrupd = itrupd;
            if (efopt && nsubc == 0 && wave_function_held && fragments_lag(&FUNCT.de[1], ncoord, nf, ftol)) {
                subit = true;
                frozen_fragment_gradient(ncoord, nf);
                if (master()) {
                    fwrite(6, "(/,1X,'BEGINNING GEOMETRY SEARCH POINT NSERCH=',I4)", OPTGRD.nserch);
                    fwrite(IOFILE.ip, "('-------------------- DATA FROM NSERCH=',I4,'--------------------')",
                           OPTGRD.nserch);
                }
                coordinates_report();
                OPTGRD.itrupd = 0;
                continue;
            }
        }
        nsubc = 0;
        if (OPTGRD.nserch > OPTGRD.nstep) {
            if (master()) fwrite(6, "(/,1X,'***** FAILURE TO LOCATE STATIONARY POINT, TOO MANY STEPS TAKEN *****')");
            restart_line();
            break;
        }
        double used = 0, need = 0;
        tsecnd(used);
        if (!time_for_next_point(used, RESTAR.timlim, OPTGRD.nserch, need)) {
            if (master()) {
                fwrite(6, "(/,1X,'***** FAILURE TO LOCATE STATIONARY POINT, NSERCH=',I5,'*****')", OPTGRD.nserch);
                fwrite(6, "(1X,'TOO LITTLE TIME TO DO ANOTHER POINT, TIME USED=',F15.1)", used);
                fwrite(6, "(1X,'TIMLIM GIVEN=',F15.1,' NEXT POINT NEEDS=',F15.1,' SECONDS')", RESTAR.timlim, need);
            }
            restart_line();
            break;
        }
        sigval(c, ncoord);
        wave_function_held = true;
        if (OPTGRD.ifailscf != 0) break;
    }
    OUTPUT.nprint = nprint;
    sigend(converged, OPTGRD.nserch, nvar, ncoord, c);
    if (converged && HSSCTL.hssend != 0) {
        if (master()) {
            fwrite(6, "(/,1X,57(1H*))");
            fwrite(6, "(1X,'THE HESSIAN WILL NOW BE COMPUTED AT THE STATIONARY POINT.')");
            fwrite(6, "(1X,57(1H*))");
        }
        DRIVER_STEPS.hessx(1, 1);
    }
}

}  // namespace korvid

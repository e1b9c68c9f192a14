// One-electron driver: S, T and the bare-nucleus H, then every term that other models add to
// H, in a fixed order, each working on the dictionary records.
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "integrals/prcalc.h"

namespace korvid {

namespace {

struct TimeLine {
    bool on;
    double mark = 0;
    explicit TimeLine(bool print) : on(print) {
        if (on) tsecnd(mark);
    }
    void line(const char* label) {
        if (!on) return;
        double now = 0;
        tsecnd(now);
        fwrite(6, "(1X,A,F10.2)", std::string(label), now - mark);
        mark = now;
    }
};

}  // namespace

void dipint(double xp, double yp, double zp, int dbg) {
    XYZPRP.c = {xp, yp, zp};
    const int64_t n = INFOA.num;
    const int64_t l2 = n * (n + 1) / 2;
    const int64_t need = 3 * l2 + 2352;
    const int64_t base = valfm();
    getfm(need);
    double* dip = FMCOM.x(base + 1);
    double* work = dip + 3 * l2;
    if (!(std::string(WFNOPT.semi, 4) == "NONE")) one_electron_term_off("THE SEMI-EMPIRICAL DIPOLE INTEGRALS");
    prcalc_order(Word8("ELMOM"), 1, dip, work, 3, l2, 0);
    for (int k = 0; k < 3; ++k) dawrit(IOFILE.idaf, IOFILE.dir(), dip + k * l2, l2, 95 + k, 0);
    if (dbg) {
        static const char* title[3] = {"X DIPOLE INTEGRALS", "Y DIPOLE INTEGRALS", "Z DIPOLE INTEGRALS"};
        lwrite(6, "DIPOLE ORIGIN=", xp, yp, zp);
        for (int k = 0; k < 3; ++k) {
            lwrite(6, title[k]);
            prtril(dip + k * l2, int(n));
        }
    }
    retfm(need);
}

void efld1(double* x, double* y, double* z, double* h, int64_t l2, int print) {
    const Efldc& f = EFLDC;
    if (print && PAR.maswrk) {
        fwrite(6, "(1X,'ELECTRIC FIELD =',3F10.5)", f.evec[0], f.evec[1], f.evec[2]);
        fwrite(6, "(1X,'HAS BEEN APPLIED TO ONE ELECTRON HAMILTONIAN')");
    }
    daread(IOFILE.idaf, IOFILE.dir(), h, l2, 11, 0);
    double* d[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) daread(IOFILE.idaf, IOFILE.dir(), d[k], l2, 95 + k, 0);
    for (int k = 0; k < 3; ++k) {
        if (f.evec[k] == 0) continue;
        for (int64_t e = 0; e < l2; ++e) h[e] += f.evec[k] * d[k][e];
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), h, l2, 11, 0);
}

void derchk(int& nder) {
    const int hess = hessian_request_off();
    if (hess != 0) {
        nder = hess;
        return;
    }
    const Word8& r = RUNOPT.runtyp;
    static const char* first[] = {"GRADIENT", "OPTIMIZE", "OPTFMO", "SADPOINT", "MEX",  "IRC",
                                  "DRC",      "GRADEXTR", "MD",     "RAMAN",    "NACME"};
    nder = 0;
    if (r == Word8("HESSIAN")) {
        nder = 2;
        return;
    }
    for (const char* w : first)
        if (r == Word8(w)) nder = 1;
}

void oneei() {
    const int nprint = OUTPUT.nprint;
    const bool master = PAR.maswrk != 0;
    const bool print = master && nprint != -5 && nprint != -2183;
    const Word8& exetyp = RUNOPT.exetyp;
    const bool dbg = master && (nprint == 3 || exetyp == Word8("DEBUG") || exetyp == Word8("INT1"));
    const bool check = exetyp == Word8("CHECK");
    const int linear = linear_molecule_off();
    const bool relativistic = !(relwfn_method_off() == Word8("NONE"));
    const int ecp = ecp_kind_off();
    const int field = EFLDC.ifield;
    const int onsager = onsager_off();
    const int nfrag = efp_fragment_count_off();
    const int fragsw = efp_switch_sum_off();
    const bool fmo = fmo_run_off() != 0;

    if (print) fwrite(6, "(/10X,'********************'/10X,'1 ELECTRON INTEGRALS'/10X,'********************')");
    TimeLine clock(print);

    const int64_t n = INFOA.num;
    const int64_t l2 = n * (n + 1) / 2;
    const int64_t base = valfm();
    const int64_t lh = base + 1, ls = lh + l2, lt = ls + l2;
    const int64_t llz = lt + l2;
    const int64_t lw = llz + (linear ? l2 : 0);
    const int64_t last = lw + l2;
    const int64_t need = last - base - 1;
    getfm(need);
    double* h = FMCOM.x(lh);
    double* s = FMCOM.x(ls);
    double* t = FMCOM.x(lt);
    double* lz = linear ? FMCOM.x(llz) : nullptr;

    if (relativistic) one_electron_term_off("THE RELATIVISTIC ONE-ELECTRON HAMILTONIANS");
    hsandt(h, s, t, lz, nullptr, l2, print, linear, 0, dbg);

    if (relativistic || ecp > 0 || field || onsager > 0 || fragsw > 0) clock.line("TIME TO DO ORDINARY INTEGRALS=");
    if (ecp > 0 && ecp != 5 && !check) one_electron_term_off("THE EFFECTIVE CORE POTENTIAL INTEGRALS");
    if (ecp == 5) one_electron_term_off("THE MODEL CORE POTENTIAL INTEGRALS");
    if (field || onsager == 1 || WFNOPT.scftyp == Word8("MCSCF")) {
        dipint(0.0, 0.0, 0.0, dbg);
        clock.line("TIME TO DO   DIPOLE INTEGRALS=");
        // The w slot follows t, so s, t and w serve as the three dipole matrices.
        if (field) efld1(s, t, FMCOM.x(lw), h, l2, print ? 1 : 0);
    }
    if (nfrag > 0) one_electron_term_off("THE EFFECTIVE FRAGMENT POTENTIAL");
    if (!check) {
        if (fragsw > 0) one_electron_term_off("THE EFFECTIVE FRAGMENT POTENTIAL");
        if (pcm_flag_off()) one_electron_term_off("THE POLARISABLE CONTINUUM MODEL");
        if (fmo) one_electron_term_off("THE FRAGMENT MOLECULAR ORBITAL METHOD");
    }
    if (elongation_step_off() != 0) one_electron_term_off("THE ELONGATION METHOD");

    retfm(need);
    if (master && simdat_word9_off() != 2 && nprint != -2183 && (!fmo || nprint != -5)) {
        fwrite(6, "(1X,'...... END OF ONE-ELECTRON INTEGRALS ......')");
        timit(1);
    }
}

}  // namespace korvid

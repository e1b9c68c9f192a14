// One-electron driver: S, T and the bare-nucleus H, then every term that other models add to
// H, in a fixed order, each working on the dictionary records.
#include <algorithm>
#include <string>
#include <vector>
#include "core/records/elongation.h"

#include "core/records/g3stage.h"
#include "core/records/fmoinf.h"
#include "core/off_forms.h"
#include "core/records/efp.h"
#include "core/records/contrl.h"
#include "core/records/hssctl.h"
#include "core/records/intcoord.h"
#include "core/records/zrfpar.h"
#include "core/daf.h"
#include "core/semi_hooks.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/mcp_steps.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/efield.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "integrals/ecp.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "integrals/prcalc.h"
#include "integrals/relativistic.h"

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
    // A semi-empirical run builds each direction as a square matrix in the valence basis.
    const bool semi = !(std::string(WFNOPT.semi, 4) == "NONE");
    const int64_t need = 3 * l2 + (semi ? n * n : 2352);
    const int64_t base = valfm();
    getfm(need);
    double* dip = FMCOM.x(base + 1);
    double* work = dip + 3 * l2;
    if (semi) {
        for (int k = 0; k < 3; ++k) {
            SEMI_HOOKS.hmu(work, k + 1, int(n));
            double* p = dip + k * l2;
            for (int64_t i = 0; i < n; ++i)
                for (int64_t j = 0; j <= i; ++j) *p++ = work[i + j * n];
        }
    } else {
        prcalc_order(Word8("ELMOM"), 1, dip, work, 3, l2, 0);
    }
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
    // A decomposition stage's Hamiltonian is the leading block of its own basis (stint1): a
    // monomer alone takes its own functions' block of the dipole matrices, packed from the start.
    int64_t lh = l2;
    int save = 0;
    if (RUNOPT.runtyp == Word8("MOROKUMA")) {
        OneRange rg;
        int l1 = INFOA.num;
        stint1(rg.ish1, rg.ish2, rg.jsh1, rg.ioff, rg.iat1, rg.iat2, save, l1, lh);
        if (rg.ioff != 0 || l1 != INFOA.num)
            for (int k = 0; k < 3; ++k)
                for (int64_t i = 0, e = 0; i < l1; ++i) {
                    const int64_t row = (rg.ioff + i) * (rg.ioff + i + 1) / 2 + rg.ioff;
                    for (int64_t j = 0; j <= i; ++j) d[k][e++] = d[k][row + j];
                }
    }
    for (int k = 0; k < 3; ++k) {
        if (f.evec[k] == 0) continue;
        for (int64_t e = 0; e < lh; ++e) h[e] += f.evec[k] * d[k][e];
    }
    // After a relativistic step in the uncontracted basis record 11 keeps that basis's length:
    // the contracted matrix leads, zeros follow.
    int32_t* dir = IOFILE.dir();
    if (dir[10] != -1 && DAIOLN.ifilen[11] > l2) {
        std::vector<double> whole(DAIOLN.ifilen[11], 0.0);
        std::copy_n(h, l2, whole.data());
        dawrit(IOFILE.idaf, dir, whole.data(), int64_t(whole.size()), 11, 0);
    } else {
        dawrit(IOFILE.idaf, dir, h, l2, 11, 0);
    }
    // The stages that restore the one-electron step's Hamiltonian later read it from record 311.
    if (save) dawrit(IOFILE.idaf, IOFILE.dir(), h, l2, 311, 0);
}

void derchk(int& nder) {
    const int hess = HSSCTL.ihess;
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
    if (r == Word8("G3MP2") && G3STAGE.search != 0) nder = 1;
}

void oneei() {
    // A semi-empirical run has its own one- and two-electron step.
    if (std::string(WFNOPT.semi, 4) != "NONE") {
        SEMI_HOOKS.mpcint();
        return;
    }
    const int nprint = OUTPUT.nprint;
    const bool master = PAR.maswrk != 0;
    const bool print = master && nprint != -5 && nprint != -2183;
    const Word8& exetyp = RUNOPT.exetyp;
    const bool dbg = master && (nprint == 3 || exetyp == Word8("DEBUG") || exetyp == Word8("INT1"));
    const bool check = exetyp == Word8("CHECK");
    const int linear = ZMAT.linear;
    const bool relativistic = !(RELWFN.method == Word8("NONE"));
    const int ecp = CTLOPT.ecpcod;
    const int field = EFLDC.ifield;
    const int onsager = ZRFPAR.iscrf;
    const int nfrag = efp_fragment_count();
    const int fragsw = efp_switch_sum();
    const bool fmo = fmo_fragment_count() != 0;

    if (print) fwrite(6, "(/10X,'********************'/10X,'1 ELECTRON INTEGRALS'/10X,'********************')");
    TimeLine clock(print);

    // The relativistic step may work in the uncontracted basis (nu functions) first.
    const bool uncontracted = relativistic && RELWFN.modeqr % 2 == 1;
    const bool quad = relativistic && (RELWFN.modeqr / 8) % 2 == 1;
    const int64_t n = INFOA.num;
    const int64_t nu = uncontracted ? RELWFN.nbfs : n;
    const int64_t l2 = n * (n + 1) / 2;
    const int64_t lu = nu * (nu + 1) / 2;
    const int64_t base = valfm();
    const int64_t lh = base + 1, ls = lh + lu, lt = ls + lu;
    const int64_t llz = lt + lu;
    const int64_t lw = llz + (linear ? lu : 0);
    const int64_t lc = lw + lu;
    const int64_t lq = lc + (uncontracted ? l2 : 0);
    const int64_t last = lq + (quad ? 4 * lu : 0);
    const int64_t need = last - base - 1;
    getfm(need);
    double* h = FMCOM.x(lh);
    double* s = FMCOM.x(ls);
    double* t = FMCOM.x(lt);
    double* lz = linear ? FMCOM.x(llz) : nullptr;

    double* w = FMCOM.x(lw);
    const bool nesc = RELWFN.method == Word8("NESC");
    if (nesc) flipbasis(0);
    if (uncontracted) flipbasis(17);
    hsandt(h, s, t, lz, nullptr, lu, print, linear, 0, dbg);
    if (quad) {
        qreal* qs = reinterpret_cast<qreal*>(FMCOM.x(lq));
        qsandt(s, t, qs, qs + lu, lu, print);
    }

    if (nesc) flipbasis(3);

    if (relativistic || ecp > 0 || field || onsager > 0 || fragsw > 0) clock.line("TIME TO DO ORDINARY INTEGRALS=");
    const bool resc = RELWFN.method == Word8("RESC"), dk = RELWFN.method == Word8("DK");
    if (resc || dk) {
        if (print && resc)
            fwrite(6, "(/,1X,70(1H-),/,5X,'    RELATIVISTIC ELIMINATION OF SMALL COMPONENT (RESC)',/,1X,70(1H-),/)");
        if (print && dk) {
            const int k = RELWFN.norder;
            const char* suffix = k == 1 ? "ST" : k == 2 ? "ND" : k == 3 ? "RD" : "TH";
            fwrite(6, "(/,1X,66(1H-),/,1X,I1,A2,' ORDER DOUGLAS-KROLL-HESS RELATIVISTIC ONE-','ELECTRON HAMILTONIAN',/,1X,66(1H-),/)",
                   k, std::string(suffix));
        }
        if (print && (RELWFN.modeqr & 2) != 0) fwrite(6, "(/,1X,'BRASK STYLE RESOLUTION OF THE IDENTITY IS USED.',/)");
        int monomer = 0;
        pvpint(w, lu, dbg, monomer);
        // A decomposition stage's Hamiltonian is built over its own functions (stint1 in the
        // basis now loaded): the leading block of order ns, and the first of them at uoff.
        int ns = int(nu), uoff = 0;
        int64_t ls = lu;
        if (RUNOPT.runtyp == Word8("MOROKUMA")) {
            OneRange rg;
            int save = 0;
            stint1(rg.ish1, rg.ish2, rg.jsh1, uoff, rg.iat1, rg.iat2, save, ns, ls);
        }
        if (resc) rescx(h, s, t, w, ns, ls, dbg, monomer);
        else qrelx(h, s, t, w, ns, ls, dbg, monomer);
        if (uncontracted) {
            // Back to the contracted basis; the records keep the length of their first write.
            // The contracted shell table is loaded first: the symmetrisation runs over its shells
            // and their symmetry images.
            double* c = FMCOM.x(lc);
            flipbasis(15);
            int nc = int(n), coff = 0;
            if (RUNOPT.runtyp == Word8("MOROKUMA")) {
                OneRange rg;
                int save = 0;
                int64_t lcs = l2;
                stint1(rg.ish1, rg.ish2, rg.jsh1, coff, rg.iat1, rg.iat2, save, nc, lcs);
            }
            auto contract = [&](double* a, int nrec, int kind) { contram_block(c, a, lu, nrec, kind, uoff, ns, coff, nc); };
            contract(h, 11, 1);
            if (SYMTRY.nt > 1 && ONEEI_STEPS.symh == nullptr)
                not_connected_off("THE SYMMETRISATION OF THE CONTRACTED RELATIVISTIC HAMILTONIAN");
            // (A stage runs without symmetry; its block is not the whole basis the images span.)
            if (ONEEI_STEPS.symh && nc == int(n)) ONEEI_STEPS.symh(c, w, IJPAIR.ia.data());
            if (monomer == 1) dawrit(IOFILE.idaf, IOFILE.dir(), c, l2, 311, 0);
            contract(s, 12, 1);
            if (monomer == 1) dawrit(IOFILE.idaf, IOFILE.dir(), c, l2, 312, 0);
            daread(IOFILE.idaf, IOFILE.dir(), t, lu, 13, 0);
            contract(t, 13, 1);
            if (linear) contract(lz, 379, -1);
        }
    }
    if (nesc) {
        if (master)
            fwrite(6, "(/,1X,56(1H-),/,5X,'NORMALISED ELIMINATION OF SMALL COMPONENT (NESC)',/,1X,56(1H-),/)");
        for (int64_t q = 0; q < l2; ++q) h[q] -= t[q];
        flipbasis(2);
        handtr(s, h, t, l2, 1, print, dbg);
        flipbasis(1);
        handtr(s, h, t, l2, 0, print, dbg);
        flipbasis(3);
        // A decomposition stage that saves its matrices keeps the corrected ones.
        if (RUNOPT.runtyp == Word8("MOROKUMA")) {
            OneRange rg;
            int l1 = int(n), save = 0;
            int64_t ls = l2;
            stint1(rg.ish1, rg.ish2, rg.jsh1, rg.ioff, rg.iat1, rg.iat2, save, l1, ls);
            if (save) {
                daread(IOFILE.idaf, IOFILE.dir(), h, l2, 11, 0);
                dawrit(IOFILE.idaf, IOFILE.dir(), h, l2, 311, 0);
                daread(IOFILE.idaf, IOFILE.dir(), s, l2, 12, 0);
                dawrit(IOFILE.idaf, IOFILE.dir(), s, l2, 312, 0);
            }
        }
    }
    if (relativistic) clock.line("TIME TO DO  RELATIVISTIC INTS=");
    if (ecp > 0 && ecp != 5 && !check) {
        ecpint();
        clock.line("TIME TO DO ECP INTEGRALS=");
    }
    if (ecp == 5) {
        if (MCP_STEPS.oneei == nullptr) {
            if (master) lwrite(6, "THE MODEL CORE POTENTIAL INTEGRALS ARE NOT CONNECTED IN THIS PROGRAM.");
            abrt();
        }
        MCP_STEPS.oneei(uncontracted ? lu : l2);
        clock.line("TIME TO DO      MCP INTEGRALS=");
    }
    if (field || onsager == 1 || WFNOPT.scftyp == Word8("MCSCF")) {
        dipint(0.0, 0.0, 0.0, dbg);
        clock.line("TIME TO DO   DIPOLE INTEGRALS=");
        // The w slot follows t, so s, t and w serve as the three dipole matrices.
        if (field) efld1(s, t, FMCOM.x(lw), h, l2, print ? 1 : 0);
    }
    if (!check) {
        if (nfrag > 0 || fragsw > 0) {
            if (!ONEEI_STEPS.efp) not_connected_off("THE EFFECTIVE FRAGMENT POTENTIAL");
            ONEEI_STEPS.efp();
            if (fragsw > 0) clock.line("TIME TO DO FRAGMENT INTEGRALS=");
        }
        // The field of the other fragments, while an n-mer of a fragment run is the molecule.
        if (fmo && FMORUN.ifrun != 0) {
            if (!FMO_ONEEI.fmoesp) not_connected_off("THE FRAGMENT MOLECULAR ORBITAL EMBEDDING");
            FMO_ONEEI.fmoesp();
        }
    }
    if (elg_cut_flag() != 0) {
        if (!ONEEI_STEPS.elg_cut) not_connected_off("THE AO CUT OF THE ELONGATION METHOD (NCT)");
        ONEEI_STEPS.elg_cut();
    }

    retfm(need);
    if (master && simdat_word9_off() != 2 && nprint != -2183 && (!fmo || nprint != -5)) {
        fwrite(6, "(1X,'...... END OF ONE-ELECTRON INTEGRALS ......')");
        timit(1);
    }
}

}  // namespace korvid

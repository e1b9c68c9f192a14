// The set-up after input (sphere and tessera blocks, primary spheres, $TESCAV), the per-geometry
// set-up before each wave function in solvent, and the results print after the run.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "scf/scf.h"
#include "solvation/pcm.h"
#include "solvation/solvation.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
// CHECK runs still reserve memory and write full-length records, but skip the costly integrals and
// matrix builds.
bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// Pool words of the sphere and tessera blocks (w = 2 integers per word).
int64_t sphere_block(int64_t s) { return 4 * s + s + (s / 2 + 1) + s + s + 2 * ((s - 1) / 2 + 1); }
// Integer arrays are charged at two per word plus a spare, so t = 100 gives 1800 words of reals
// and 2 * 51 for the two integer arrays, 1902 in all.
int64_t tessera_block(int64_t t) { return 4 * t + (t / 2 + 1) + t + t + (t / 2 + 1) + 12 * t; }

int64_t l2size() { return int64_t(INFOA.num) * (INFOA.num + 1) / 2; }

}  // namespace

// Assigning also wipes earlier contents, so this must run before makcvm fills the spheres. region
// gets one element more than the others.
void pcm_size_spheres(int32_t mxsp) {
    PcmCavity& c = PCMCAV;
    for (std::vector<double>* v : {&c.xe, &c.ye, &c.ze, &c.re, &c.ae, &c.alpha, &c.rin}) v->assign(mxsp, 0.0);
    for (std::vector<int32_t>* v : {&c.inits, &c.method, &c.sphfrg}) v->assign(mxsp, 0);
    c.region.assign(size_t(mxsp) + 1, 0);
}

// The length comes from the capacity mxts, not from the number of tesserae in use, so the arrays
// can serve later geometries without being resized.
void pcm_size_tesserae(int32_t mxts) {
    PcmCavity& c = PCMCAV;
    for (std::vector<double>* v :
         {&c.xt, &c.yt, &c.zt, &c.at, &c.xip, &c.yip, &c.zip, &c.qnuc, &c.qele, &c.qefp, &c.qind, &c.qslow, &c.vslow})
        v->assign(mxts, 0.0);
    for (std::vector<int32_t>* v : {&c.nvt, &c.tsph}) v->assign(mxts, 0);
}

void pcm_step_line(const char* text) {
    // With NPRINT=-5 the timing call is skipped too, which is why solvnt makes one of its own at
    // its end.
    if (OUTPUT.nprint == -5) return;
    if (master()) {
        lwrite(IOFILE.iw);
        lwrite(IOFILE.iw, text);
    }
    // Outside the master test, so all ranks take part in the timing.
    timit(1);
}

// Each block's size must be known before it is reserved. The sphere capacity is settled first, and
// mxts is read after tesin has handled the tessellation options. The data itself lives in the
// vectors of PCMCAV; the pool calls account for the memory.
void inppcm(int32_t nder, int32_t mxsp, int32_t nat) {
    Pcmdim& dim = PCMDIM;
    // 1, 2. The sphere block.
    if (dim.mxsp == 0) dim.mxsp = mxsp;
    dim.lensph = sphere_block(dim.mxsp);
    getfm(dim.lensph);
    pcm_size_spheres(dim.mxsp);
    // 3, 4. The spheres and the tessellation options (which size the tessera block).
    makcvm();
    tesin(nat);
    // 5. The solvent gradient.
    if (nder > 0) pcmgin(PCMCAV.method.data());
    // 6, 7. The tessera block.
    dim.lentes = tessera_block(dim.mxts);
    // Neither this block nor the sphere block is returned here. Their sizes stay in PCMDIM, where
    // pcm_pool_areas picks them up.
    getfm(dim.lentes);
    pcm_size_tesserae(dim.mxts);
    if (master())
        fwrite(IOFILE.iw, "(/,1X,'PCM DIMENSIONS: MXSP=',I6,', MXTS=',I10,', MEMORY=',I14)", dim.mxsp, dim.mxts,
               dim.lensph + dim.lentes);
}

void pcm_pool_areas(int64_t& tessera_words, int64_t& sphere_words) {
    tessera_words = PCMDIM.lentes;
    sphere_words = PCMDIM.lensph;
}

// Order matters throughout: the cavity fixes the tessera count, the count sizes the response
// matrix, and the matrix is needed by the integral and nuclear steps before the J matrix can be
// formed. The iterative solver stores no matrix, so it passes over those steps or replaces them by
// clearing charges.
void solvnt() {
    PcmCavity& cav = PCMCAV;
    const int iw = IOFILE.iw;
    const bool prt = OUTPUT.nprint != -5;
    const bool iterative = PCMITR.ipcmit != 0;
    const int32_t ief = PCMPAR.ief;
    const bool check = check_run();
    // 1. The banner.
    if (master() && prt) {
        fwrite(iw,
               "(/,10X,37(1H-),/,10X,'---- POLARISABLE CONTINUUM MODEL ----',/,10X,"
               "'--- APPARENT SURFACE CHARGES (ASC) --',/,10X,37(1H-))");
    }
    // 2. The cavity of this geometry.
    if (PCMPAR.ifmo == 0) {
        tesin(INFOA.nat);
        makcvm();
        pedram();
        pcm_step_line("..... DONE GENERATING CAVITY .....");
    }
    // 4. The escaped-charge surface of the repulsion operator.
    if (PCMOPT.icomp == 3 || PCMPAR.irep == 1) {
        if (!check) morets();
        pcm_step_line("..... DONE FORMING ESCAPED CHARGE CAVITY .....");
    }
    // Read after the cavity is built, because the count can change with the geometry.
    const int32_t n = PCMDIM.nts;
    // Widened before multiplying: 50000 tesserae give 2.5 billion elements, beyond a 32-bit
    // integer.
    const int64_t n2 = int64_t(n) * n;
    // 3. The memory advice of the stored solvers.
    if (!iterative && master()) {
        lwrite(iw);
        lwrite(iw);
        lwrite(iw, "KORVID NEEDS AT LEAST ", n2, " WORDS ON EACH NODE TO RUN PCM.");
        if (ief == 3) {
            lwrite(iw, "IF THE MEMORY IS MORE THAN ", int64_t(3.2 * double(n2)), "(3.2 TIMES ", n2, ")");
            lwrite(iw, "KORVID WILL USE 3 MATRICES THUS", " AROUND 2.5 TIMES FASTER.");
            lwrite(iw, "PLEASE SELECT OPTIMAL MEMORY AND NODES", " TO ACHIEVE THE HIGHEST EFFICIENCY.");
        }
        lwrite(iw);
        lwrite(iw);
    }
    // The three-matrix IEF-PCM build when the pool holds 3.2 N**2 more words, else the one-matrix
    // build.
    const bool ief_iso = ief >= 3 && ief != 10;
    // Compares with what the pool has left before main_words is taken. For 1000 tesserae the
    // faster build needs more than 3.2 million free words; with less, the one-matrix build is
    // used.
    const bool three = ief_iso && !iterative && float(3.2 * double(n2)) < float(gotfm());
    // 5 - 7. The response matrix, written to PCMDATA.
    const bool aniso = ief == 1 || ief == 2;
    // One matrix for a stored solver, two more for the three-matrix or anisotropic build, and
    // another three for the anisotropic one. With 1000 tesserae and 100 basis functions the
    // three-matrix case takes 3,000,000 + 4000 + 20200 + 2352 = 3,026,552 words.
    const int64_t main_words = (iterative ? 0 : n2) + (three || aniso ? 2 * n2 : 0) + (aniso ? 3 * n2 : 0) +
                               4 * int64_t(n) + l2size() * 4 + 2352;
    getfm(main_words);
    const int32_t dat = PCMPAR.ipcmdat;
    // The file is positioned past the four cavity records when they exist, so that the matrices
    // follow them instead of overwriting them.
    seqrew(dat);
    if (pcm_cavity_records())
        for (int r = 0; r < 4; ++r) seqadv(dat);
    std::vector<double> m, se, de;
    if (!iterative) {
        if (check) {
            // Zero matrices of full size keep the records written below at the same length as in a
            // real run.
            m.assign(n2, 0.0);
            if (aniso) se = de = m;
        } else if (aniso) {
            iefcmm(m, se, de);
        } else if (ief == 0) {
            ddmm(m);
        } else if (ief == 10) {
            cpcmmv(m);
        } else if (three) {
            iefcmmv(m);
        } else {
            iefcmv1(m);
        }
    }
    if (aniso) {
        // The two extra matrices go ahead of m, so a reader of the anisotropic case has to take
        // the records in that order.
        sqwrit(dat, se.data(), n2);
        sqwrit(dat, de.data(), n2);
    }
    // The iterative solver still issues the write, with length zero.
    sqwrit(dat, m.data(), iterative ? 0 : n2);
    seqrew(dat);
    if (!iterative)
        pcm_step_line(ief == 0 ? "..... DONE GENERATING -D- INVERSE MATRIX ....."
                               : "..... DONE GENERATING -C- INVERSE MATRIX .....");
    // 8. The dispersion matrix of the extended basis (record 331).
    if (PCMOPT.idp == 1) pcm_dispersion_setup();
    // 9. Integrals and nuclear charges.
    if (!check) {
        if (ief == 0) {
            ccvebf(m, prt ? 1 : 0);
        } else if (aniso) {
            icvebf(m, se, de, prt ? 1 : 0);
        } else if (!iterative) {
            icvev(m, prt ? 1 : 0);
        } else {
            // With IDIRCT=1 the potential integrals are not prepared here. The nuclear charges are
            // cleared because the iterative branch gets none from a stored matrix.
            if (PCMOPT.idirct != 1) elepot();
            std::fill(cav.qnuc.begin(), cav.qnuc.end(), 0.0);
        }
        if (ief <= 2) pcm_step_line("..... DONE WITH ELECTRIC FIELD INTEGRALS .....");
    }
    // 10. The nuclei and their charges.
    if (!check) {
        if (!iterative) {
            vnn();
            pcm_step_line("..... DONE WITH INDUCED NUCLEAR CHARGES .....");
        } else {
            // vnn is not called for the iterative solver, so the value of a previous geometry must
            // not linger.
            PCMCHG.unz = 0;
        }
    }
    // 11. No effective fragments.
    std::fill(cav.qefp.begin(), cav.qefp.end(), 0.0);
    std::fill(cav.qind.begin(), cav.qind.end(), 0.0);
    // Gives back exactly the amount reserved above; both calls share main_words so that they
    // cannot drift apart.
    retfm(main_words);
    // 13. The nuclear-charge potential of the stored solvers joins the one-electron Hamiltonian.
    const Word8& scftyp = WFNOPT.scftyp;
    // Skipped with the dispersion operator on. Otherwise the block is reserved even for CHECK,
    // MCSCF and GVB runs, which then form no matrix.
    if (!iterative && PCMOPT.idp == 0) {
        const int64_t l2 = l2size();
        getfm(5 * l2);
        if (!check && !(scftyp == "MCSCF") && !(scftyp == "GVB")) {
            std::vector<double> j;
            jmat(j);
            // Stored as a packed triangle in record 264.
            dawrit(IOFILE.idaf, IOFILE.dir(), j.data(), l2, 264, 0);
            pcm_step_line("..... DONE GENERATING -J- MATRIX .....");
        }
        retfm(5 * l2);
    }
    // The iterative solver starts afresh on this cavity.
    pcm_iter_reset();
    // Electronic charges belong to the old tesserae, so the next SCF must not start from them.
    std::fill(cav.qele.begin(), cav.qele.end(), 0.0);
    // 14.
    if (!prt) {
        // In quiet mode pcm_step_line returned at once each time, so this single line and timing
        // cover the entire set-up.
        if (master()) lwrite(iw, "..... DONE SETTING UP PCM CALCULATION .....");
        timit(1);
    }
}

// The results print.
void solprt() {
    // Converts hartree to kcal/mol. Both units occur below: gcavp is in kcal/mol, while o.gd and,
    // with IREP=1, prt.grep are in hartree.
    const double k = PCM_KCAL;
    const Pcmopt& o = PCMOPT;
    const Pcmchg& c = PCMCHG;
    Pcmprt& prt = PCMPRT;
    const bool iterative = PCMITR.ipcmit != 0;
    // The MCSCF driver keeps its energy in ENRGYS only (CONV holds the last SCF's, if any).
    const double ewfn = WFNOPT.mplevl == 2          ? ENRGMP.empt2
                        : WFNOPT.scftyp == "MCSCF" ? ENRGYS.w[3]
                                                   : CONV.etot;
    // 1.
    double efree = ewfn;
    // Cavitation, dispersion and repulsion terms evaluated after the run are taken out here and
    // added back in etot. With ICAV=1 and IDISP=1, and neither IREP nor IDP set, etot therefore
    // equals ewfn again.
    if (o.icav == 1) efree -= prt.gcavp / k;
    if (o.idisp == 1) efree -= (prt.gdisp + prt.grep) / k;
    // 2 - 4.
    const std::array<double, 15>& f = PCMEFP.e;
    // Fragments beside the molecule: the sums of the electrons' and the nuclei's potential with the
    // fragments' charges, and of the fragments' potential with the electrons' and the nuclei's
    // charges, join PB, PC and UNZ.
    // (D-PCM and the anisotropic and ionic media keep the static multipoles' sums in PB and PC.)
    const bool frag = pcm_fragments_present(), in_pb = frag && PCMPAR.ief <= 2 && PCMITR.ipcmit == 0;
    const double m1 = frag ? c.pb + (in_pb ? 0 : f[1]) + f[3] : c.pb,
                 m3 = frag ? c.pc + (in_pb ? 0 : f[2]) + f[4] : c.pc;
    // UNZ already carries its factor of one half, unlike PB, PC and PX, so the fragment sums are
    // halved before they join it.
    const double m4 = frag ? c.unz + (f[5] + f[6] + f[7]) / 2 : c.unz;
    // Without fragment terms, PB = PC = -2.0, PX = 1.9 and UNZ = 1.0 give -2.1 / 2 + 1.0 = -0.05
    // hartree. The iterative solver supplies one total instead, halved in the same way.
    const double es = iterative ? f[13] / 2 : (m1 + c.px + m3) / 2 + m4 + (f[8] + f[9] + f[10] + f[11] + f[12]) / 2;
    double eint = efree - es;
    const double cav = o.icav == 1 ? prt.gcavp : 0.0;
    // 5.
    double rep = 0, deltaint = 0;
    if (o.idisp == 0) {
        // Clears the shared record, not just a local, so a value left from before is not printed
        // as dispersion.
        prt.gdisp = 0;
    } else {
        rep = prt.grep;
    }
    if (PCMPAR.irep == 1) {
        // With the repulsion operator in the Hamiltonian its energy is part of efree, so it is
        // removed from the internal energy, and etot does not add it unless IDISP is set.
        rep = prt.grep * k;
        eint -= prt.grep;
    }
    if (o.idp == 1) {
        // The dispersion energy of the operator replaces the value in PCMPRT, so it must be stored
        // before disp is read below.
        prt.gdisp = o.gd * k;
        eint -= o.gd;
        deltaint = cav / k + eint - o.eefle;
    }
    // 6.
    const double disp = prt.gdisp;
    const double totint = es + (cav + disp + rep) / k;
    double etot = efree + cav / k;
    if (o.idisp != 0) etot += (disp + rep) / k;
    // The return comes after the updates of PCMPRT, so all ranks hold the same values and just the
    // printing is left to the master.
    if (!master()) return;
    // 7.
    const int iw = IOFILE.iw;
    fwrite(iw,
           "(/,13X,'----------------------------------------------',/,13X,'-------   RESULTS OF PCM CALCULATION   "
           "-------',/,13X,'----------------------------------------------',/)");
    fwrite(
        iw,
        "(1X,'FREE ENERGY IN SOLVENT = <PSI| H(0)+V/2 |PSI>       =',F20.10,' A.U.',/,1X,'INTERNAL ENERGY IN "
        "SOLVENT = <PSI| H(0) |PSI>       =',F20.10,' A.U.',/,1X,'DELTA INTERNAL ENERGY =  <D-PSI| H(0) |D-PSI>       "
        "=',F20.10,' A.U.',/,1X,'ELECTROSTATIC INTERACTION                           =',F20.10,' A.U.',/,1X,"
        "'PIEROTTI CAVITATION ENERGY                          =',F20.10,' A.U.',/,1X,'DISPERSION FREE ENERGY        "
        "                      =',F20.10,' A.U.',/,1X,'REPULSION FREE ENERGY                               =',F20.10,"
        "' A.U.',/,1X,'TOTAL INTERACTION (DELTA + ES + CAV + DISP + REP)   =',F20.10,' A.U.',/,1X,'TOTAL FREE "
        "ENERGY IN SOLVENT                        =',F20.10,' A.U.')",
        efree, eint, deltaint, es, cav / k, disp / k, rep / k, totint, etot);
    if (frag && iterative) {
        fwrite(iw,
               "(/,11X,'-------   EFP/PCM ELECTROSTATIC INTERATIONS   -------',/,11X,'----------------  ITERATIVE "
               "METHOD  -----------------',/,/,11X,'------------- TOTAL: ',F10.2,' KCAL/MOL-------------',/,/)",
               f[13] * k / 2);
    } else if (frag) {
        // Rows: the potential of electrons, nuclei, multipoles and induced dipoles; columns: the
        // charges each of them induces.
        const double t[4][4] = {{c.px, m1 - f[1] - f[3], f[1], f[3]},
                                {m3 - f[2] - f[4], 2 * m4 - (f[5] + f[6] + f[7]), f[6], f[8]},
                                {f[2], f[7], f[5], f[11]},
                                {f[4], f[9], f[12], f[10]}};
        // Subtracting the fragment sums from m1 and m3 leaves the nuclear part alone, whether or
        // not PB and PC already held the multipoles. The nuclear diagonal is 2 * UNZ, because the
        // loop halves all entries. The sixteen cells add up to twice es, so total is the
        // electrostatic interaction in kcal/mol.
        double r[4][4], total = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                r[i][j] = t[i][j] * k / 2;
                total += r[i][j];
            }
        fwrite(iw,
               "(/,11X,'-------   EFP/PCM ELECTROSTATIC INTERATIONS   -------',/,11X,'--------------------  KCAL/MOL  "
               "---------------------',/,/,23X,'      ELECTRON        NUCLEI     MULTIPOLE   POLARIZABLE',/,23X,'       "
               "INDUCED       INDUCED       INDUCED       INDUCED',/,23X,'        CHARGE        CHARGE        CHARGE     "
               "   CHARGE',/,1X,'ELECTRONIC  POTENTIAL ',4F14.2,/,1X,'NUCLEAR     POTENTIAL ',4F14.2,/,1X,'MULTIPOLE   "
               "POTENTIAL ',4F14.2,/,1X,'POLARIZABLE POTENTIAL ',4F14.2,/,11X,'----------------- TOTAL: ',F10.2,' "
               "-----------------',/,/)",
               r[0][0], r[0][1], r[0][2], r[0][3], r[1][0], r[1][1], r[1][2], r[1][3], r[2][0], r[2][1], r[2][2], r[2][3],
               r[3][0], r[3][1], r[3][2], r[3][3], total);
    } else if (!iterative)
        fwrite(iw,
               "(/,5X,'VARIOUS COMPONENTS OF THE ELECTROSTATIC ENERGY ARE',/,5X,'     (THIS IS MAINLY DEBUGGING "
               "INFORMATION)',/,5X,'  PB =',F15.8,' A.U.     PC =',F15.8,' A.U.',/,5X,'  PX =',F15.8,' A.U.    UNZ "
               "=',F15.8,' A.U.',/,5X,'  PI =',F15.8,' A.U.  PIBIS =',F15.8,' A.U.',/,5X,'  PJ =',F15.8,' A.U.',/,5X,"
               "'PNUC =',F15.8,' A.U. PNCBIS =',F15.8,' A.U.',/,7X,'ES = (PB+PC+PX)/2 + UNZ + "
               "(PI+PJ+PIBIS+PNUC+PNCBIS)/2')",
               c.pb, c.pc, c.px, c.unz, f[8], f[9], f[10], f[11], f[12]);
    fwrite(iw,
           "(/,1X,'FREE ENERGY IN SOLVENT       =',F15.2,' KCAL/MOL',/,1X,'INTERNAL ENERGY IN SOLVENT   =',F15.2,' "
           "KCAL/MOL',/,1X,'DELTA INTERNAL ENERGY        =',F15.2,' KCAL/MOL',/,1X,'ELECTROSTATIC INTERACTION    =',"
           "F15.2,' KCAL/MOL',/,1X,'PIEROTTI CAVITATION ENERGY   =',F15.2,' KCAL/MOL',/,1X,'DISPERSION FREE ENERGY     "
           "  =',F15.2,' KCAL/MOL',/,1X,'REPULSION FREE ENERGY        =',F15.2,' KCAL/MOL',/,1X,'TOTAL INTERACTION   "
           "         =',F15.2,' KCAL/MOL',/,1X,'TOTAL FREE ENERGY IN SOLVENT =',F15.2,' KCAL/MOL')",
           efree * k, eint * k, deltaint * k, es * k, cav, disp, rep, totint * k, etot * k);
    // Without the gas-phase pass (MODPAR bit 2) there is no gas-phase energy to compare with.
    if (RUNOPT.runtyp == "ENERGY" && prt.egas != 0) {
        // The columns are cumulative. A change of -6.3 kcal/mol with cavitation 4.0, dispersion
        // -3.0 and repulsion 1.0 prints -6.3, -2.3 and -4.3.
        const double g = (efree - prt.egas) * k;
        fwrite(iw,
               "(/,11X,'-----  ENERGY CHANGE FROM GAS PHASE TO SOLVENT  -----',/,3X,'           ELEC          "
               "ELEC+CAV    ELEC+CAV+DIS+REP',/,1X,F17.3,F18.3,F20.3,' KCAL/MOL')",
               g, g + cav, g + cav + disp + rep);
    }
    fwrite(iw,
           "(/,1X,'-INTERNAL ENERGY IN SOLVENT-',/,4X,'OMITS ES,CAV,DISP,REP (USES SOLVATED ORBITALS IN',' THE "
           "GAS PHASE HAMILTONIAN)',/,1X,'-FREE ENERGY IN SOLVENT-',/,4X,'INCLUDES ES+DISP+REP WHICH ARE IN THE',' "
           "SELF-CONSISTENT WAVEFUNCTION.',/,1X,'-TOTAL FREE ENERGY IN SOLVENT-',/,4X,'INCLUDES "
           "ES+DISP+REP+CAV, MEANING CAVITATION',' IS NOT IN THE SCF ENERGY.',/)");
    lwrite(iw, ".... DONE PRINTING PCM SOLVENT SUMMARY ....");
}

// cavitm and disrpm must come before solprt, which reads the cavitation, dispersion and repulsion
// energies from PCMPRT.
void pcm_after_run() {
    if (PCMOPT.ifield != 0) efield();
    if (PCMOPT.icav == 1) cavitm();
    if (PCMOPT.idisp == 1) disrpm();
    solprt();
    timit(1);
}

}  // namespace korvid

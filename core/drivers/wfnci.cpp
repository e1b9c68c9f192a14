// The CI branch of the wave function: $CIINP, then the program CITYP chooses; for CITYP=GUGA the
// chain of steps from the distinct row table to the Lagrangian, each switched by its run flag.
#include <algorithm>
#include <string>
#include <vector>

#include "ci/ceeis.h"
#include "ci/det.h"
#include "ci/genci.h"
#include "ci/guga.h"
#include "ci/ormas.h"
#include "ci/soci.h"
#include "ci/trans.h"
#include "core/ci_steps.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/method_off_forms.h"
#include "core/off_forms.h"
#include "core/orthog.h"
#include "core/records/gugwfn.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The transformation of the GUGA CI: every MO of the table, the frozen core folded away; with the
// distributed flag into the distributed array of all pairs.
void guga_trfmcx(int32_t print, int32_t ncore, int32_t nocc, int32_t nmo, int32_t schwarz, int32_t distrib) {
    trfmcx(print, ncore, nocc, nmo, 0, schwarz, distrib, distrib, 0, 0, 0, 0, 0, distrib);
}

// The sort; the distributed arrays of the transformation are freed after it.
void guga_sort(int32_t print, int32_t distrib) {
    gugsrt(print, distrib);
    if (distrib != 0 && !(RUNOPT.exetyp == "CHECK")) {
        for (int slot = 20; slot >= 1; --slot)
            if (TRFDMS.handle[size_t(slot)] >= 0) {
                pxj_destroy(TRFDMS.handle[size_t(slot)]);
                TRFDMS.handle[size_t(slot)] = -1;
            }
    }
}

}  // namespace

CiSteps default_ci_steps() {
    CiSteps s{};
    s.wfncis = stand_in::wfncis_off;
    s.drtgen = drtgen;
    s.trfmcx = guga_trfmcx;
    s.gugsrt = guga_sort;
    s.gugaem = gugaem;
    s.erasci = erasci;
    s.gugadg = gugadg;
    s.gugadm = gugadm;
    s.gug2dm = gug2dm;
    s.cilgrn = cilgrn;
    s.zedeci = zedeci;
    s.zegnci = zegnci;
    s.fsodci = fsodci;
    s.ordet = ordet;
    s.ceeis = ceeis;
    s.ceeischk = [] { return CEEIS0.ceeison != 0; };
    s.neofci = stand_in::neofci_off;
    s.fmomul = stand_in::fmomul_off;
    return s;
}

CiSteps CI_STEPS = default_ci_steps();

int ciinp() {
    CIINP = Ciinp{};
    static const Word8 names[3] = {"NRNFG", "NPFLG", "IREST"};
    static const int32_t types[3] = {10 * 10 + NAMEIO_INTEGER, 10 * 10 + NAMEIO_INTEGER, NAMEIO_INTEGER};
    void* const vars[3] = {CIINP.nrnfg, CIINP.npflg, &CIINP.irest};
    return nameio(IOFILE.ir, Word8("CIINP"), 3, names, types, vars);
}

namespace {

// The run and print flag of every $CIINP step, under the title of the determinant program.
void ci_options(const char* title) {
    if (!PAR.maswrk) return;
    const int n = int(std::string(title).size());
    fwrite(IOFILE.iw, "(/5X,A/5X,A/5X,A/5X,'STEP  NRNFG  NPFLG')", std::string(size_t(n), '-'), title,
           std::string(size_t(n), '-'));
    for (int k = 0; k < 10; ++k) fwrite(IOFILE.iw, "(5X,I4,2I7)", k + 1, CIINP.nrnfg[k], CIINP.npflg[k]);
}

// The steps of the GUGA chain from the first one asked for; each runs when its run flag is on.
// Returns whether the one-particle density of the CI was formed.
bool guga_chain(bool mcscf) {
    bool density = false;
    int32_t* run = CIINP.nrnfg;
    int32_t* prt = CIINP.npflg;
    const int first = (CIINP.irest >= 1 && CIINP.irest <= 7) ? CIINP.irest : 1;
    // The segmented transformation writes each process's passes to its own MOINTS; the sort sums.
    const int32_t distrib = 0;
    for (int step = first; step <= 7; ++step) {
        if (run[step - 1] <= 0) continue;
        switch (step) {
            case 1:
                CI_STEPS.drtgen(prt[0], Word8("CIDRT"));
                break;
            case 2: {
                // Every MO of the table is transformed; the MOs without a level are the frozen core.
                int32_t ncore = 0;
                for (int m = 1; m <= ORBSET.nmo; ++m)
                    if (ORBSET.levlmo[size_t(m)] < 0) ++ncore;
                CI_STEPS.trfmcx(prt[1], ncore, ORBSET.nmo, ORBSET.nmo, WFNOPT.scftyp == "NONE" ? 1 : 0, distrib);
                break;
            }
            case 3:
                CI_STEPS.gugsrt(prt[2], distrib);
                CI_STEPS.gugaem(prt[2]);
                break;
            case 4:
                if (mcscf) CI_STEPS.erasci();
                CI_STEPS.gugadg(prt[3]);
                break;
            case 5:
                CI_STEPS.gugadm(prt[4]);
                density = true;
                break;
            case 6:
                CI_STEPS.gug2dm(prt[5]);
                break;
            case 7:
                CI_STEPS.cilgrn(prt[6]);
                break;
        }
    }
    return density;
}

}  // namespace

void wfnci() {
    PSILVL.level = 1;
    const Word8& cityp = WFNOPT.cityp;
    if (cityp == "CIS") {
        CI_STEPS.wfncis();
        return;
    }
    // The CI steps keep their work files per process; the DRT input changes the electron counts.
    const int32_t dskwrk = PAR.dskwrk;
    const int32_t na = INFOA.na, nb = INFOA.nb;
    PAR.dskwrk = 1;

    if (ciinp() == 2) {
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'NAMELIST $CIINP SYNTAX ERROR FOUND.')");
        abrt();
    }
    int nder = 0;
    derchk(nder);
    if (nder > 0) CIINP.nrnfg[5] = CIINP.nrnfg[6] = 1;
    if (OUTPUT.nprint == -5) {
        std::fill(CIINP.npflg, CIINP.npflg + 10, -5);
        const Word8& runtyp = RUNOPT.runtyp;
        if (runtyp == "OPTIMIZE" || runtyp == "SADPOINT" || runtyp == "TRUDGE") CIINP.npflg[3] = 0;
    }

    // A parallel CI transforms directly.
    const int32_t dirtrf = TRFOPT.dirtrf, idirtrf = INTDIR.dirtrf;
    if (PAR.goparr()) TRFOPT.dirtrf = INTDIR.dirtrf = 1;

    const bool mcscf = WFNOPT.scftyp == "MCSCF";
    const bool abelian = abelpt();
    if (!(mcscf && abelian)) {
        if (abelian) {
            DRIVER_STEPS.jandk();
        } else {
            symoff();
            DRIVER_STEPS.jandk();
            symon();
        }
    }
    if (fmo_fragment_count() != 0) CI_STEPS.fmomul();
    // The CI vector file of an earlier call, or of an earlier run in a kept scratch directory,
    // starts the iterations only in the phases of its orbitals, which rounding alone changes
    // between runs, process counts and geometries: the orbitals the CI reads take fixed phases.
    // (An MCSCF's CI steps follow its own orbitals from one iteration to the next.)
    if (!mcscf && RUNOPT.exetyp != "CHECK" && INFOA.num > 0) {
        const int n = INFOA.num;
        std::vector<double> v(size_t(n) * n);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
        if (fix_orbital_phases(v.data(), n, n, n) > 0) dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
    }

    bool record = true;
    // The properties are those of the CI density; without it the dictionary holds the SCF's.
    bool density = true;
    if (neojob_word1() == 1) {
        CI_STEPS.neofci();
        record = false;
    } else if (cityp == "ZEDET") {
        ci_options("DETERMINANT CI OPTIONS");
        CI_STEPS.zedeci(CIINP.nrnfg, CIINP.npflg);
    } else if (cityp == "GENCI") {
        ci_options("GENERAL CI OPTIONS");
        CI_STEPS.zegnci(CIINP.nrnfg, CIINP.npflg);
    } else if (cityp == "FSOCI") {
        ci_options("FULL SECOND-ORDER CI OPTIONS");
        CI_STEPS.fsodci(CIINP.nrnfg, CIINP.npflg);
    } else if (cityp == "ORMAS") {
        if (CI_STEPS.ceeischk())
            CI_STEPS.ceeis(CIINP.nrnfg, CIINP.npflg);
        else
            CI_STEPS.ordet(CIINP.nrnfg, CIINP.npflg);
    } else if (cityp == "GUGA") {
        density = guga_chain(mcscf);
    }

    TRFOPT.dirtrf = dirtrf;
    INTDIR.dirtrf = idirtrf;
    PAR.dskwrk = dskwrk;
    INFOA.na = na;
    INFOA.nb = nb;
    if (!record) return;
    // Every CI program leaves the energy of its state in the total-energy word.
    FUNCT.e = ENRGYS.w[3];
    put_energy_record();
    if (density) DRIVER_STEPS.propty("CI  ");
}

}  // namespace korvid

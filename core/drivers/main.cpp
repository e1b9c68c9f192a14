// The main program of korvid: start-up, the input phase, the dispatch to one run-type driver,
// the post-run steps and the normal end.
#include <malloc.h>

#include <cstdio>
#include <new>
#include <string>

#include "cc/cc.h"
#include "cc/eomcc/eom.h"
#include "core/ci_steps.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/off_forms.h"
#include "elongation/elongation.h"
#include "spinorbit/so1e.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tables.h"
#include "dft/dft.h"
#include "dft/grid.h"
#include "dft/scfstep.h"
#include "dft/tddft.h"
#include "efp/efp.h"
#include "efp/efp2.h"
#include "efp/trunc.h"
#include "efp/md.h"
#include "fmm/fmm.h"
#include "fmo/fmo.h"
#include "geometry/drc.h"
#include "geometry/irc.h"
#include "geometry/mex.h"
#include "geometry/surface.h"
#include "geometry/trudge.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "input/contrl.h"
#include "input/input.h"
#include "ci/ceeis.h"
#include "ci/trans.h"
#include "integrals/ecp.h"
#include "mp2/mp2.h"
#include "mp2/mp2_internal.h"
#include "response/cis.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "mcscf/mcscf.h"
#include "mcp/mcp.h"
#include "neo/neo.h"
#include "nmr/nmr.h"
#include "core/records/mp2par.h"
#include "mrpt/gmc.h"
#include "mm/mm.h"
#include "mrpt/mrpt.h"
#include "mrpt/ivocas.h"
#include "mrpt/mcqdpt.h"
#include "properties/export.h"
#include "properties/local.h"
#include "properties/points.h"
#include "response/lpol.h"
#include "response/response.h"
#include "response/tdhf.h"
#include "derivatives/cphf_hook.h"
#include "derivatives/qrnumder.h"
#include "derivatives/vscf.h"
#include "core/records/chfinf.h"
#include "scf/guess.h"
#include "core/records/pcm.h"
#include "scf/scf.h"
#include "scf/scfmi.h"
#include "runtypes/g3mp2.h"
#include "runtypes/random.h"
#include "runtypes/runtypes.h"
#include "semiempirical/semiempirical.h"
#include "solvation/cosmo.h"
#include "solvation/solvation.h"
#include "pxj/pxj.h"
#include "vb/vb.h"

using namespace korvid;

namespace {

void banner(const std::string& tag) {
    const std::string stars(54, '*');
    const char* box[] = {
        "*         KORVID VERSION = 11 APR 2008 (R1)          *",
        "*        AB-INITIO ELECTRONIC STRUCTURE PROGRAM      *",
        "*    WRITTEN AND MAINTAINED BY THE KORVID DEVELOPERS *",
    };
    fwrite(6, "(10X,A)", stars);
    for (const char* line : box) fwrite(6, "(10X,A)", line);
    fwrite(6, "(10X,A)", "*******" + tag + "*******");
    fwrite(6, "(/1X,A/1X,A)", "KORVID COMPUTES ELECTRONIC WAVE FUNCTIONS, ENERGIES, THEIR DERIVATIVES",
           "AND MOLECULAR PROPERTIES FROM A TEXT INPUT DECK.");
    fwrite(6, "(/1X,A/1X,A)", "PLEASE CITE THE PROGRAM AND THE METHODS YOUR RUN USES WHEN YOU",
           "PUBLISH RESULTS OBTAINED WITH IT.");
}

// Echoes at most 50 cards, each blank-padded or cut to 80 columns.
void echo_cards() {
    std::string card;
    for (int n = 0; n < 50 && seqread_line(5, card); ++n) {
        if (!card.empty() && card.back() == '\r') card.pop_back();
        card.resize(80, ' ');
        fwrite(6, "(1X,'INPUT CARD>',A80)", card);
    }
}

}  // namespace

namespace {
// A work array larger than the machine (a count of 2**31 read as a size, a tree 266 levels deep)
// stops the run with a message instead of an uncaught exception.
void out_of_memory() {
    std::set_new_handler(nullptr);  // a failure while reporting ends as the library ends it
    if (korvid::PAR.maswrk)
        korvid::fwrite(6, "(/,1X,'*** ERROR *** A WORK ARRAY OF THIS RUN IS LARGER THAN THE MEMORY OF THE MACHINE.',/,"
                          "1X,'CHECK THE COUNTS AND SIZES THE INPUT ASKS FOR.')");
    else
        std::fputs(" *** ERROR *** A WORK ARRAY OF THIS RUN IS LARGER THAN THE MEMORY OF THE MACHINE.\n", stderr);
    korvid::abrt();
}
}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler(out_of_memory);
    // Work arrays of the order of the basis squared come and go in every SCF step. By default the
    // C library maps each large block afresh and unmaps it when freed, so every step faults its
    // pages in again (a tenth of a large semi-empirical run); larger blocks stay in the heap
    // instead, reused once freed (up to 256 MB where the C library allows it, else its 64-bit
    // limit of 32 MB), and the heap keeps up to 256 MB free at its top.
    if (mallopt(M_MMAP_THRESHOLD, 256 << 20) == 0) mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // 1-3: the process, unit numbers, the three formatted files.
    std::string tag = beging(argc, argv);
    IOFILE.ir = 5;
    IOFILE.iw = 6;
    IOFILE.ip = 7;
    IOFILE.is = 8;
    IOFILE.ipk = 9;
    CIFILS = Cifils{};
    neojob_clear();
    seqopn(5, "INPUT", "OLD", true, "FORMATTED");
    seqopn(6, "OUTPUT", "NEW", false, "FORMATTED");
    seqopn(7, "PUNCH", "NEW", false, "FORMATTED");

    // 4: banner and process layout.
    if (PAR.maswrk) banner(tag);
    int nnode = 1, mynode = 0;
    pxj_nnode(nnode, mynode);
    if (PAR.maswrk && PAR.goparr()) {
        fwrite(6, "(/,1X,'PARALLEL VERSION RUNNING ON',I6,' PROCESSORS IN',I6,' NODES.',/)", PAR.nproc, nnode);
    }

    // 5-8: clocks, the begin line and the echo of the first cards.
    TMVALS.tim0 = 0;
    TMVALS.tim = 0;
    timit(0);
    std::string date = tmdate();
    if (PAR.maswrk) {
        fwrite(6, "(1X,'EXECUTION OF KORVID BEGUN ',3A8)", date.substr(0, 8), date.substr(8, 8), date.substr(16, 8));
        fwrite(6, "(/,12X,'ECHO OF THE FIRST FEW INPUT CARDS -')");
    }
    seqrew(5);
    if (PAR.maswrk) echo_cards();

    // 9-11: constant tables, the input phase, the pool's baseline mark.
    setpnrm();
    setrys();
    sethermite();
    INPUT_READERS.scfin = scfin;
    ONEEI_STEPS.symh = symh;
    INPUT_READERS.miinp = miinp;
    INPUT_READERS.intin = intin;
    INPUT_READERS.propin = propin;
    INPUT_READERS.trfin = trfin;
    INPUT_READERS.mcin = mcin;
    INPUT_READERS.gmcinp = gmcci_input;
    INPUT_READERS.ecppar = ecppar;
    mcp_install_hooks();
    neo_install_hooks();
    INPUT_READERS.dftinp = dftinp;
    dft_install_hooks();
    semiempirical_install_hooks();
    fmm_install_hooks();
    mm_install_hooks();
    vb_install_hooks();
    DRIVER_STEPS.dftint = dftint;
    DRIVER_STEPS.sigx = sigx;
    DRIVER_STEPS.numgrdx = numgrdx;
    RELGRAD_HOOK.modes = numgrd_directions;
    DRIVER_STEPS.drcx = drcx;
    DRIVER_STEPS.vscfx = vscfx;
    DRIVER_STEPS.ircx = ircx;
    DRIVER_STEPS.mexngx = mexngx;
    DRIVER_STEPS.trudgx = trudgx;
    INPUT_READERS.mexinp = mexinp;
    DRIVER_STEPS.orthdn = orthdn;
    DRIVER_STEPS.normao = normao;
    SCFIN_NORMAO = normao;
    DRIVER_STEPS.tdhfx = tdhfx;
    DRIVER_STEPS.nmrx = nmrx;
    DRIVER_STEPS.ffldx = ffldx;
    DRIVER_STEPS.g3mp2x = g3mp2x;
    MD_STEPS.rand3 = rand3;
    DRIVER_STEPS.gradex = gradex;
    DRIVER_STEPS.morox = morox;
    DRIVER_STEPS.glopdr = glopdr;
    DRIVER_STEPS.cigrad = cigrad;
    DRIVER_STEPS.tdhfxmain = tdhfxmain;
    DRIVER_STEPS.nacmex = nacmex;
    INPUT_READERS.sigini = sigini_probe;
    // The response step of the analytic Hessian: $CPHF is read when the Hessian needs it.
    CPHF_HOOK.cpinp = cpinp;
    LOCAL_POLAR_STEPS.lpolx = lpolx;
    LOCAL_POLAR_STEPS.polnmm = polnmm;
    CPHF_HOOK.cphf_mo = [] { return CHFINF.cphf == "MO"; };
    CPHF_HOOK.cphfx = cphfx;
    CPHF_HOOK.mo_transform = [](int print, int nocc, int nmo) {
        if (OPTSCF.dirscf != 0) TRFOPT.dirtrf = 1;
        trfmcx(print, 0, nocc, nmo, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    DRIVER_STEPS.intgrad = gradient_internal;
    DRIVER_STEPS.pzandg = pzandg;
    INPUT_READERS.zmatin = [] {
        zmatin(0);
        bandbi();
        pzandg(nullptr, 0);
    };
    INPUT_READERS.zmatin_data = zmatin_data;
    MRPT_STEPS.dmrinp = dmrinp;
    MRPT_STEPS.mrpt = mrpt;
    MRPT_STEPS.mqread = mqread;
    MRPT_STEPS.mcqdpt = mcqdpt;
    MRPT_STEPS.gmcpt = gmcpt;
    INPUT_READERS.mp2inp = [] {
        if (WFNOPT.scftyp == "MCSCF" || RUNOPT.runtyp == "TRANSITN") {
            mrmpinp();
            if (WFNOPT.scftyp == "MCSCF" && !(RUNOPT.runtyp == "TRANSITN")) ivodrv();
        } else {
            mp2inp();
            if (WFNOPT.scftyp == "RHF") ivodrv();
        }
    };
    INPUT_READERS.cisinp = cisinp;
    INPUT_READERS.ccinp = ccinp;
    INPUT_READERS.eominp = eominp;
    INPUT_READERS.lmoinp = lmoinp;
    INPUT_READERS.ceeischk = ceeischk;
    GUESS_HOOKS.lmoloc = lmoloc;
    CI_STEPS.wfncis = wfncis;
    CI_STEPS.fmomul = fmomul;
    INPUT_READERS.pcminp = pcminp;
    INPUT_READERS.inppcm = inppcm;
    DRIVER_STEPS.solvnt = solvnt;
    pcm_install_hooks();
    INPUT_READERS.svpinp = svp_read_input;
    INPUT_READERS.cosmin = cosmin;
    cosmo_install_hooks();
    svp_install_hooks();
    INPUT_READERS.zrfinp = zrfinp;
    zrf_install_hooks();
    efp_install_hooks();
    // The response of the QM-fragment exchange repulsion solves its equations with the MP2
    // gradient's two-electron matrix and Z-vector routines.
    EFP_TWO_ELECTRON = {flmat, aocphf};
    elongation_install_hooks();
    INPUT_READERS.tddinp = tddinp;
    DRIVER_STEPS.wfntddft = wfntddft;
    start();
    int64_t l0 = valfm();

    // 12-14: combinations refused before any work.
    refuse_run_options();

    // 15-16: the dispatch.
    int2eic(0);
    DRIVER_STEPS.fmox = fmox;
    DRIVER_STEPS.optfmox = optfmox;
    DRIVER_STEPS.fmo0x = fmo0x;
    dispatch_run(RunDrivers{fmox, brnchx, NEO_STEPS.neocal, surfx}, fmo_fragment_count(), neojob_word1());

    // 17-24: after the run.
    if (PCMPAR.ipcm == 1) pcm_after_run();
    if (!(RUNOPT.runtyp == "BONDANAL")) lmox();
    trunc();
    if (elg_mode() > 1 && !(RUNOPT.runtyp == "TDHF")) {
        if (PAR.maswrk) lwrite(6, "STARTING LOCALIZATIONS FOR ELONGATION");
        gulocl();
        if (PAR.maswrk) lwrite(6, "....DONE WITH ELONGATION METHOD LOCALIZATION...");
        timit(1);
    }
    int2eic(1);
    if (PCMPAR.ipcm != 0) {
        int64_t dim4 = 0, dim3 = 0;
        pcm_pool_areas(dim4, dim3);
        retfm(dim4);
        retfm(dim3);
        l0 -= dim4 + dim3;
    }
    if (fmo_fragment_count() == 0) {
        if (INTRFC.mirven) pltmem();
        if (INTRFC.plovak) molmem();
        if (INTRFC.aimpac && !(RUNOPT.exetyp == "CHECK")) aimmem();
        if (INTRFC.rpac && WFNOPT.scftyp == "RHF" && !(RUNOPT.exetyp == "CHECK")) rpacx();
        if (!INTRFC.frnd.blank()) zealx();
    }
    if (PAR.maswrk && !(WFNOPT.dfttyp == "NONE")) chkrgrid();

    // A single-point energy whose wave function did not converge has printed what it has, with an
    // energy of zero; ending it as a normal run would hand that zero to whatever reads the status.
    if (RUNOPT.runtyp == "ENERGY" && !(RUNOPT.exetyp == "CHECK") && fmo_fragment_count() == 0 &&
        !SCFSTATE.converged) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'*** THE WAVE FUNCTION DID NOT CONVERGE: NO ENERGY WAS FOUND, THE RUN ENDS ABNORMALLY.')");
        abrt();
    }

    // 25-28: leak check, the pool's release, the end line, the orderly end.
    normal_end(l0);
    ending();
    return 0;
}

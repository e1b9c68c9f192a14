/*
 * Answers for features this program does not have connected, and makes a few checks on the chosen
 * options. Most routines look for an input group: if the deck lacks it they return quietly, and if
 * it is there they print a refusal and call abrt, so a request is not silently ignored. Others
 * refuse on being called, or judge by option records that must be filled beforehand. The remaining
 * ones give callers a plain answer, such as the number of solvent models or the highest shell
 * type.
 */
#include "input/off_forms.h"

#include "core/records/g3stage.h"
#include "core/records/pcm.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/format.h"
#include "core/gpxj.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/contrl.h"
#include "input/groups.h"
#include "input/molecule.h"
#include "pxj/pxj.h"

namespace korvid {

// The master searches and the answer is broadcast, so all processes must call this together. The
// name is compared with an upper-case card and must itself be in capitals.
bool group_present(const char* name) {
    note_group_sought(Word8(name));
    int32_t found = 0;
    if (PAR.maswrk) {
        card_rewind(5);
        // The closing blank is part of the match, so SCF is not found in a $SCFMI header.
        std::string want = std::string(" $") + name + " ";
        std::string line;
        while (card_read_line(5, line)) {
            if (card_column(line, 1) != '$') continue;  // no image for the cards that open no group
            std::string img = card_image(line);
            for (char& c : img)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (img.compare(0, want.size(), want) == 0) {
                found = 1;
                break;
            }
        }
        // The file is left at its start, whether or not the group was found.
        card_rewind(5);
    }
    if (PAR.nproc > 1) pxj_bcast(275, 'I', &found, 1, 0);
    return found != 0;
}

void not_available_off(const char* what) {
    if (PAR.maswrk) fwrite(6, "(/,1X,A,' IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.')", what);
    abrt();
}

// way_round is an optional second line with advice; null leaves it out.
void not_part_off(const char* what, const char* way_round) {
    if (PAR.maswrk) {
        fwrite(6, "(/,1X,A,' IS NOT PART OF KORVID.')", what);
        if (way_round) fwrite(6, "(1X,A)", way_round);
    }
    abrt();
}

void group_reader_off(const char* name, const char* what) {
    if (group_present(name)) not_available_off(what);
}

void not_connected_off(const char* what) {
    if (PAR.maswrk) fwrite(6, "(/,1X,A,' IS NOT CONNECTED IN THIS PROGRAM.')", what);
    abrt();
}

void group_reader_unconnected(const char* name, const char* what) {
    if (group_present(name)) not_connected_off(what);
}

void gpxj_scope_off(int32_t scope) { gpxj_scope(scope); }

void linkin_off() { group_reader_unconnected("LINK", "QM/MM COUPLING ($LINK)"); }
void dftinp_off() { group_reader_unconnected("DFT", "THE $DFT GROUP"); }
void sigini_off() { group_reader_unconnected("STATPT", "THE $STATPT GROUP"); }
// Judged by the option word instead of a group, so CTLOPT must be set before this call.
void ecppar_off() {
    if (CTLOPT.ecpcod != 0) not_connected_off("EFFECTIVE CORE POTENTIALS (ECP/PP)");
}
bool efp_pcm_solver_built() {
    // The stored and iterative C-PCM and IEF-PCM, D-PCM (with or without the escaped-charge
    // correction) and the anisotropic and ionic media take the fragments' multipoles and induced
    // dipoles. Beside frozen slow charges (IEF=5, 8) nothing says whether the fragments' slow
    // response is among them or whether the fragments feel them, so those solvers are refused.
    const Word8& scf = WFNOPT.scftyp;
    const bool scf_ok = scf == "RHF" || scf == "UHF" || scf == "ROHF" || scf == "GVB" || scf == "MCSCF";
    const int32_t ief = PCMPAR.ief;
    // IEF 3 and 10 pass whatever ipcmit holds, while 0, 1 and 2 need ipcmit = 0. With RHF and IEF
    // = 1, ipcmit = 0 gives true and any other value false.
    return scf_ok && (ief == 3 || ief == 10 || ((ief == 0 || ief == 1 || ief == 2) && PCMITR.ipcmit == 0));
}
void efp_pcm_solver_off() {
    if (PAR.maswrk) {
        // The nonequilibrium cases get their own message because changing SCFTYP would not help
        // them.
        if (PCMPAR.ief == 5 || PCMPAR.ief == 8) {
            fwrite(6, "(/,1X,'FRAGMENTS BESIDE AN AB INITIO MOLECULE IN A NONEQUILIBRIUM CONTINUUM (IEF=5 OR 8) ARE',"
                      "' NOT PART OF KORVID.',/,1X,'RUN THEM IN AN EQUILIBRIUM CONTINUUM (IEF=0, 1, 2, 3, 10, -3 OR',"
                      "' -10), OR THE NONEQUILIBRIUM ONE WITHOUT THE FRAGMENTS.')");
        } else {
            fwrite(6, "(/,1X,'FRAGMENTS BESIDE AN AB INITIO MOLECULE IN A CONTINUUM ARE PART OF KORVID ONLY WITH',"
                      "' IEF=0, 1, 2, 3, 10, -3 OR -10',/,1X,'AND SCFTYP=RHF, UHF, ROHF, GVB OR MCSCF.')");
        }
    }
    abrt();
}
int32_t solvent_off(int32_t efp, int32_t pcm, int32_t svp, int32_t scrf, int32_t cosmo) {
    // Fragments in a continuum count once with it.
    const bool both = efp == 1 && pcm == 1;
    // Fragments with PCM count as 1, while fragments with SCRF count as 2 and are refused. Adding
    // SVP to fragments with PCM also gives 2, so the exception covers that pair alone.
    int32_t count = (pcm == 1 ? 1 : 0) + (svp == 1 ? 1 : 0) + (scrf == 1 ? 1 : 0) + (cosmo == 1 ? 1 : 0) +
                    (efp == 1 && !both ? 1 : 0);
    if (count > 1) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'ERROR: MULTIPLE SOLVENT MODELS SELECTED.',/,1X,'NO MORE THAN ONE OF THE "
                      "SCRF/PCM/EFP/COSMO/SVP',/,1X,'SOLVENT MODELS SHOULD BE CHOSEN.',/,1X,'THE EXCEPTION IS EFP+PCM "
                      "MAY BE SELECTED',/)");
        abrt();
    }
    // Set only for the permitted pair; this routine does not clear it otherwise.
    if (both) PCMPAR.iefpcm = 1;
    // Fragments alone polarise with the charges of the isotropic solver: an anisotropic or ionic
    // medium would be taken as a plain dielectric without a word.
    if (both && CTLOPT.coordcod == 4 && (PCMPAR.ief == 1 || PCMPAR.ief == 2)) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'*** ERROR *** FRAGMENTS ALONE IN A CONTINUUM (COORD=FRAGONLY) SEE AN ISOTROPIC "
                      "DIELECTRIC ONLY:',/,1X,'THE ANISOTROPIC AND IONIC MEDIA (IEF=1 AND 2) ARE REFUSED.')");
        abrt();
    }
    // The solver test applies only when fragments stand beside an ab initio molecule. It reads
    // WFNOPT, PCMPAR and PCMITR, so those must hold their final values by now.
    if (both && CTLOPT.coordcod != 4 && !efp_pcm_solver_built()) efp_pcm_solver_off();
    return count;
}
void mexinp_off() { group_reader_unconnected("MEX", "THE $MEX GROUP"); }
// The groups are searched one after another, and the first one present brings the refusal, with
// one text naming them all.
void propin_off() {
    for (const char* g : {"ELDENS", "ELMOM", "ELPOT", "ELFLDG", "PDC", "POINTS", "GRID"})
        group_reader_unconnected(g, "PROPERTY INPUT GROUPS ($ELDENS $ELMOM $ELPOT $ELFLDG $PDC $POINTS $GRID)");
}
// $SCFMI needs its own search, since the match for SCF does not cover it.
void scfin_off() {
    group_reader_unconnected("SCF", "THE $SCF GROUP");
    scfmi_off();
}
void scfmi_off() { group_reader_unconnected("SCFMI", "THE $SCFMI GROUP"); }
void trfin_off() { group_reader_unconnected("TRANS", "THE $TRANS GROUP"); }
// No group is searched for: reaching this call already means the feature was asked for.
void mcin_off() { not_connected_off("SCFTYP=MCSCF"); }
void intin_off() { group_reader_unconnected("INTGRL", "THE $INTGRL GROUP"); }
void mp2_readers_off() {
    group_reader_unconnected("MP2", "THE $MP2 GROUP");
    group_reader_unconnected("MRMP", "THE $MRMP GROUP");
}
// Every MRPT word has its program or place-holder; only a program built without the MRPT area has
// none to call.
void mrpt_method_off(const Word8& mrpt) {
    // The joined string is a temporary that lives until the call returns, so passing its c_str is
    // valid.
    not_connected_off(("MRPT=" + mrpt.trimmed() + " (MULTIREFERENCE PERTURBATION THEORY)").c_str());
}
void cisinp_off() { group_reader_unconnected("CIS", "THE $CIS GROUP"); }
void vbyrv_off() { not_connected_off("VALENCE BOND (VBTYP)"); }
void tddinp_off() { group_reader_unconnected("TDDFT", "THE $TDDFT GROUP"); }

// Gives 2 for HESSIAN, 1 for the run types listed below and 0 for anything else. G3MP2 counts as 1
// only when its search flag is set.
int32_t derchk_off() {
    const Word8& r = RUNOPT.runtyp;
    if (r == "HESSIAN") return 2;
    for (const char* g : {"GRADIENT", "OPTIMIZE", "SADPOINT", "IRC", "DRC", "MD", "GRADEXTR", "MEX", "OPTFMO"})
        if (r == g) return 1;
    if (r == "G3MP2" && G3STAGE.search != 0) return 1;
    return 0;
}

// Largest ktype less one over the shells, which are numbered from 1: types 1, 2 and 3 give 2. With
// no shells the result is 0, so the shell table must be filled first.
int32_t baschk_off() {
    int32_t lmax = 0;
    for (int i = 1; i <= NSHEL.nshell; ++i) lmax = std::max(lmax, NSHEL.ktype[i] - 1);
    return lmax;
}

void zmatin_off() { not_connected_off("INTERNAL COORDINATES ($ZMAT, NZVAR)"); }

}  // namespace korvid

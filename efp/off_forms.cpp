#include "efp/off_forms.h"

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/fmoinf.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/off_forms.h"
#include "scf/off_forms.h"
#include "scf/scfmi.h"

namespace korvid {

namespace {

// A case the fragment terms have no rule for: two lines on the master, then the stop.
[[noreturn]] void refuse(const char* what, const char* why) {
    if (PAR.maswrk) {
        lwrite(IOFILE.iw, what);
        lwrite(IOFILE.iw, why);
    }
    abrt();
}

}  // namespace

void efp_qm_terms_off() {
    // The RHF, UHF, ROHF, GVB and MCSCF drivers leave the buffer orbitals' fragment terms out of
    // their energies; the MCSCF's buffer orbitals are frozen core orbitals.
    if (EFPBUF.nbuffmo > 0) {
        // Semi-empirical methods, COSMO, SS(V)PE and the Onsager field take no fragments at all:
        // the input refuses them beside $EFRAG.
        if (MIOPT.mirun == 1)
            refuse("A COVALENT BOUNDARY (NBUFFMO) IS NOT MADE IN SCF-MI:",
                   "ITS FRAGMENT-BLOCKED FOCK MATRICES HAVE NO TERM THAT LEAVES THE BUFFER ORBITALS OUT.");
        const bool open_shell = WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF";
        const bool gvb = WFNOPT.scftyp == "GVB";
        const bool mcscf = WFNOPT.scftyp == "MCSCF";
        if (!(WFNOPT.scftyp == "RHF") && !open_shell && !gvb && !mcscf)
            refuse("A COVALENT BOUNDARY (NBUFFMO) NEEDS AN SCF OF ITS OWN (SCFTYP=RHF, UHF, ROHF, GVB OR MCSCF):",
                   "WITHOUT ONE (SCFTYP=NONE) NO ORBITALS ARE MADE IN THE FRAGMENTS' FIELD, AND NO BUFFER TERM IS TAKEN.");
        // $MCSCF freezes orbitals in energy runs only; relaxed buffer orbitals would leave E - E_BUF
        // without a stationary point in them.
        if (mcscf && derchk_off() >= 1)
            refuse(
                "NO MCSCF GRADIENT IS MADE ACROSS A COVALENT BOUNDARY (NBUFFMO): ITS BUFFER ORBITALS CAN BE "
                "FROZEN ONLY IN AN ENERGY RUN,",
                "AND WITH RELAXED BUFFER ORBITALS THE ENERGY IS NOT STATIONARY IN THEM, SO IT HAS NO ANALYTIC "
                "GRADIENT.");
        // The PCM energy leaves the buffer orbitals' charge out of the continuum's field; the
        // continuum's forces have no such rule.
        if (PCMPAR.ipcm == 1 && derchk_off() >= 1)
            refuse("NO GRADIENT IN A CONTINUUM IS MADE ACROSS A COVALENT BOUNDARY (NBUFFMO):",
                   "THE CONTINUUM'S FORCES TAKE THE WHOLE DENSITY, WITH NO WAY TO LEAVE THE BUFFER ORBITALS OUT.");
        // Each n-mer would take its own first orbitals for the buffer's.
        if (FMOINF.nfg != 0)
            refuse(
                "A COVALENT BOUNDARY (NBUFFMO) IS NOT USED IN AN FMO RUN: ITS BUFFER ORBITALS ARE THE FIRST "
                "ORBITALS READ FROM $VEC,",
                "WHICH NO FMO MONOMER, DIMER OR TRIMER HAS. RUN THE QM/FRAGMENT SYSTEM WITHOUT $FMO.");
    }
    // The exchange repulsion with the molecule is built from the localized doubly occupied
    // orbitals of a closed-shell SCF: the other wave functions have no such term, and would give
    // an energy without it.
    if (PAULMO.total_lmo > 0 && !(WFNOPT.scftyp == "RHF"))
        not_part_off("THE EXCHANGE REPULSION OF SECOND-MODEL FRAGMENTS WITH A WAVE FUNCTION OTHER THAN RHF",
                     "(NOEXREP IN $EFRAG LEAVES IT OUT.)");
}

}  // namespace korvid

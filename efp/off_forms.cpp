#include "efp/off_forms.h"

#include "core/daf.h"
#include "core/format.h"
#include "core/neo_steps.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/fmoinf.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "input/off_forms.h"
#include "scf/off_forms.h"
#include "scf/scfmi.h"

namespace korvid {

void efpfmo_search_off() {
    not_available_off(
        "A GEOMETRY SEARCH OR HESSIAN OF AN FMO RUN WITH EFFECTIVE FRAGMENTS (RUNTYP=GRADIENT AND OPTIMIZE ARE BUILT)");
}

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
    // The RHF, UHF, ROHF and GVB drivers leave the buffer orbitals' fragment terms out of their energies.
    if (EFPBUF.nbuffmo > 0) {
        // Semi-empirical methods, COSMO, SS(V)PE and the Onsager field take no fragments at all:
        // the input refuses them beside $EFRAG.
        if (MIOPT.mirun == 1)
            refuse("A COVALENT BOUNDARY (NBUFFMO) IS NOT MADE IN SCF-MI:",
                   "ITS FRAGMENT-BLOCKED FOCK MATRICES HAVE NO TERM THAT LEAVES THE BUFFER ORBITALS OUT.");
        const bool open_shell = WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF";
        const bool gvb = WFNOPT.scftyp == "GVB";
        if (!(WFNOPT.scftyp == "RHF") && !open_shell && !gvb)
            not_available_off("A COVALENT BOUNDARY (NBUFFMO) WITH SCFTYP OTHER THAN RHF, UHF, ROHF OR GVB");
        // The GVB driver leaves the buffer orbitals' fragment terms out of its gas-phase energy.
        if (gvb && PCMPAR.ipcm == 1) not_available_off("A COVALENT BOUNDARY (NBUFFMO) WITH A GVB WAVE FUNCTION IN PCM");
        // The PCM energy leaves the buffer orbitals' charge out of the continuum's field; the
        // continuum's forces have no such rule.
        if (PCMPAR.ipcm == 1 && derchk_off() >= 1)
            refuse("NO GRADIENT IN A CONTINUUM IS MADE ACROSS A COVALENT BOUNDARY (NBUFFMO):",
                   "THE CONTINUUM'S FORCES TAKE THE WHOLE DENSITY, WITH NO WAY TO LEAVE THE BUFFER ORBITALS OUT.");
        if (NEOJOB.neorun == 1) not_available_off("A COVALENT BOUNDARY (NBUFFMO) WITH QUANTUM NUCLEI");
        // Each n-mer would take its own first orbitals for the buffer's.
        if (FMOINF.nfg != 0)
            refuse(
                "A COVALENT BOUNDARY (NBUFFMO) IS NOT USED IN AN FMO RUN: ITS BUFFER ORBITALS ARE THE FIRST "
                "ORBITALS READ FROM $VEC,",
                "WHICH NO FMO MONOMER, DIMER OR TRIMER HAS. RUN THE QM/FRAGMENT SYSTEM WITHOUT $FMO.");
    }
    // The closed-shell driver alone takes the exchange repulsion of second-model fragments.
    if (PAULMO.total_lmo > 0 && !(WFNOPT.scftyp == "RHF"))
        not_available_off("THE EXCHANGE REPULSION OF SECOND-MODEL FRAGMENTS WITH A WAVE FUNCTION OTHER THAN RHF "
                          "(NOEXREP IN $EFRAG LEAVES IT OUT)");
}

}  // namespace korvid

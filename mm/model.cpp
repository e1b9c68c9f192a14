// The model set-up sequence.
#include <algorithm>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

namespace korvid {

// Each potential term's parameters are loaded only when POTENT.use has that term, or one that
// relies on it, switched on. The call to mutate just records the mutation keywords in MUTANT;
// hybrid does the mixing.
void mechanic() {
    attach();
    active();
    cluster();
    bonds();
    angles();
    torsions();
    cutoffs();
    rings();
    field();
    katom();
    orbital();
    const auto on = [](int t) { return POTENT.use[size_t(t)]; };
    // Bond constants are loaded for more than the bond term. The literal is blank-padded to the 13
    // characters asked of fitted, so trimming it would stop the match.
    if (on(T_BOND) || on(T_STRBND) || on(T_STRTOR) || (on(T_VDW) && fitted(VDWPOT.vdwtyp, 13) == "MM3-HBOND    "))
        kbond();
    if (on(T_ANGLE) || on(T_STRBND) || on(T_ANGANG)) {
        kangle();
        if (on(T_STRBND)) kstrbnd();
    }
    if (on(T_UREY)) kurey();
    if (on(T_ANGANG)) kangang();
    if (on(T_ANGLE) || on(T_OPBEND)) kopbend();
    if (on(T_IMPROP)) kimprop();
    if (on(T_IMPTOR)) kimptor();
    if (on(T_TORSION) || on(T_STRTOR) || on(T_TORTOR)) {
        ktors();
        if (on(T_STRTOR)) kstrtor();
    }
    if (on(T_VDW)) kvdw();
    if (on(T_CHARGE) || on(T_CHGDPL) || on(T_SOLV)) kcharge();
    if (on(T_DIPOLE) || on(T_CHGDPL)) kdipole();
    if (on(T_MPOLE) || on(T_POLAR) || on(T_RXNFLD)) kmpole();
    if (on(T_POLAR)) kpolar();
    if (on(T_SOLV)) solvate();
    if (on(T_ORBIT)) korbit();
    molecule();
    unitcell();
    lattice();
    // The restraint term is off unless restraints were given.
    restrain();
    smooth();
    mutate();
    // The flag is tested once, after the whole sequence, so later steps still run after one has
    // raised it. Only the master prints, but every caller reaches fatal.
    if (INFORM.abort) {
        if (mm_master())
            fwrite(IOUNIT.iout, "(/,' MECHANIC  --  Some Required Potential Energy',' Parameters are Undefined')");
        fatal();
    }
}

}  // namespace korvid

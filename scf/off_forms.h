// Stand-ins for what the SCF foundations read from subsystems not built yet. The words of
// SCFLINKS hold the values of a run that uses none of those features (the defaults below); the
// subsystems, once built, keep them in step with their own records. A routine that would need a
// feature that is switched on here prints that it is not available yet and stops the run.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

struct ScfLinks {
    // Kohn-Sham input: exact-exchange fraction (1 for Hartree-Fock), a functional or grid DFT in force.
    double hfscale = 1.0;
    int32_t dft = 0;
    // Long-range corrected exchange: switch and the unit of the long-range integral file.
    int32_t lrc = 0;
    int32_t lrc_unit = 21;
    // $INTGRL: NSQUAR.
    int32_t nsquar = 0;
    // Semi-empirical method word and its core-core repulsion.
    Word8 mpctyp{"NONE"};
    double enuclr = 0;
    // Effective fragments whose induced dipoles enter the SCF iterations (polarisable points with
    // a QM molecule): their count, else 0.
    int32_t nfrag = 0;
    // Frozen-orbital switch and count of $MOFRZ.
    int32_t frz = 0;
    int32_t nfrozen = 0;
};
inline ScfLinks SCFLINKS;

// True for the point groups whose irreducible representations are all one-dimensional and real
// (D2h and its subgroups), from the point group of the molecule set-up.
bool abelpt_off();
// Energy-decomposition monomer range for the nuclear repulsion.
// Initial orbitals: a generator or finishing option that is not built yet ("GUESS=" word).
[[noreturn]] void guess_not_available_off(const Word8& guess);
// Localisation of the Hückel orbitals for INSORB.

}  // namespace korvid

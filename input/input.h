// The input phase: reads the whole deck in its fixed order, creates the memory pool and
// opens the dictionary file.
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

void start();

// Readers of method groups whose areas are built on top of this one. The main program points
// these at the real readers; an empty slot keeps the reader's stand-in.
struct InputReaders {
    void (*scfin)() = nullptr;  // $SCF
    void (*miinp)() = nullptr;  // $SCFMI
    void (*intin)() = nullptr;  // $INTGRL
    void (*propin)() = nullptr; // $ELDENS $ELFLDG $ELMOM $ELPOT $POINTS $GRID
    void (*trfin)() = nullptr;  // $TRANS
    void (*mcin)() = nullptr;   // $MCSCF, for SCFTYP=MCSCF
    void (*gmcinp)() = nullptr; // GMCPT, for CISTEP=GMCCI
    void (*ecppar)() = nullptr;  // $ECP and PP=
    void (*dftinp)(const Word8&) = nullptr;  // $DFT, with the caller's DFTTYP or NONE
    void (*mp2inp)() = nullptr; // $MP2 (or $MRMP for MCSCF and TRANSITN runs)
    void (*cisinp)() = nullptr; // $CIS, for CITYP=CIS
    void (*tddinp)() = nullptr; // $TDDFT, for TDDFT=EXCITE
    void (*ccinp)() = nullptr;  // $CCINP, for CCTYP other than NONE
    void (*eominp)(const Word8&) = nullptr;  // $EOMINP, for CCTYP=EOM-CCSD, CR-EOM, CR-CCL
    void (*sigini)() = nullptr; // $STATPT, probe of the geometry search
    void (*mexinp)() = nullptr; // $MEX of a crossing-point search
    void (*zmatin)() = nullptr; // $ZMAT: internal coordinates, their B matrix and table
    void (*zmatin_data)() = nullptr; // the list of the $DATA Z-matrix, kept for printing only
    void (*lmoinp)() = nullptr; // $LOCAL, when a localisation is selected
    void (*ceeischk)() = nullptr; // notes a $CEEIS group, for CITYP=ORMAS
    int32_t (*pcminp)() = nullptr;   // $PCM: 1 when the continuum is on
    int32_t (*svpinp)() = nullptr;   // $SVP: 1 when the SS(V)PE model is on
    int32_t (*cosmin)() = nullptr;   // $COSYRV: 1 when COSMO is on
    void (*zrfinp)() = nullptr;      // $SCRF: the Onsager reaction field (ZRFPAR)
    // $EFRAG and the fragment potentials (units 1: $DATA in angstrom); present is 1 when the group
    // exists. effmo: fragments in a fragment-molecular-orbital run.
    void (*efinp)(int32_t units, int32_t& present) = nullptr;
    void (*effmo)() = nullptr;
    void (*inppcm)(int32_t nder, int32_t mxsp, int32_t nat) = nullptr;  // the continuum set-up after input
    // $LINK (mode 0: the QM/MM switch only), then, with QM/MM on, the whole MM model: $FELXYZ,
    // $FELKEY, the link table and $TOPTMZ.
    void (*linkin)(int32_t mode) = nullptr;
    void (*qmmm_setup)() = nullptr;
    // COORD=FELDOR: the QM atoms and link hydrogens as the unique-atom list of the atom reader.
    void (*fel2yrv)() = nullptr;
    void (*vbinp)() = nullptr;  // $TORMAL and the host settings a VBTYP=TORMAL run needs
};
inline InputReaders INPUT_READERS;

// The coupled-cluster types whose excited-state options $EOMINP holds.
inline bool eom_cctyp(const Word8& cctyp) {
    return cctyp == "EOM-CCSD" || cctyp == "CR-EOM" || cctyp == "CR-CCL";
}

}  // namespace korvid

// The IVO-CAS front end of MC-QDPT: a CAS-CI and its second-order correction on SCF orbitals
// whose virtual orbitals are improved virtual orbitals, without an MCSCF.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// Reads $CASCI (every RHF MPLEVL=2 run) into MROPT, IVOIN and IVOOPT; with IVOCAS set prints the
// switches. A typing error stops the run.
void ivodrv();

// The front end, from the end of the $MCQDPT reader when IVOCAS is set: banner, class counts and
// the improved virtual orbitals (none in a check run), closing line.
void ivocasci(int nmofzc, int nmodoc, int nmoact);

// The class counts per representation label 1..8 of the orbitals 1..nqmt with labels label[1..]:
// core = nmofzc + nmodoc, the electrons na >= nb. Fills IVOIN and returns the table rows.
struct IvoClassRow {
    int norb = 0, core = 0, occval = 0, unoval = 0, excited = 0, singval = 0;
};
std::array<IvoClassRow, 8> ivo_class_counts(const int32_t* label, int nqmt, int na, int nb, int nmofzc, int nmodoc,
                                            int nmoact);

// Prints the class table of the front end (and fills IVOIN).
void orbinf(int nmofzc, int nmodoc, int nmoact);

// Prints the orbitals and the orbitals among the first nocc of each representation.
void symout(int nqmt, int nocc);

}  // namespace korvid

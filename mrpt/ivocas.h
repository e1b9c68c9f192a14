// The IVO-CAS front end of MC-QDPT: a CAS-CI and its second-order correction on SCF orbitals
// whose virtual orbitals are improved virtual orbitals, without an MCSCF.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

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

// The improved virtual orbitals of the SCF orbitals in records 15 and 17, written back there;
// resort nonzero (or MOLIST) asks for the $IVOORB pass.
void mrpt2(int resort);

// Prints the class table of the front end (and fills IVOIN).
void orbinf(int nmofzc, int nmodoc, int nmoact);

// Prints the orbitals and the orbitals among the first nocc of each representation.
void symout(int nqmt, int nocc);

}  // namespace korvid

namespace korvid {

// The class counts of one representation in $IVOORB: its orbitals, core, occupied valence,
// unoccupied valence and singly occupied; the rest are external.
struct IvoorbCounts {
    int32_t norb = 0, ncore = 0, noccv = 0, nunov = 0, nsingv = 0;
    int32_t next() const { return norb - ncore - noccv - nunov - nsingv; }
};

// The permutations of the $IVOORB order (positions from 1, index 0 unused): p2(position) the
// orbital at that position when the orbitals are grouped by representation, lg its label;
// lt(position) the label wanted there (core, occupied valence, singly occupied, unoccupied
// valence, external, each by representation); p3(position) the grouped position dealt to it.
// Position i of the final order holds orbital p2[p3[i]].
struct IvoorbOrder {
    std::vector<int32_t> p2, lg, p3, lt;
};
IvoorbOrder ivoorb_order(const int32_t* label, int nqmt, const std::vector<IvoorbCounts>& counts);

// Reads $IVOORB from the input unit, prints its class table and returns the order for the
// orbitals 1..nqmt with the labels of SOSYM. Stops when the group is absent, NSYM lies outside
// 1..8, a record cannot be read, or the counts do not describe the orbitals of every
// representation.
IvoorbOrder orbread(int nqmt);

}  // namespace korvid

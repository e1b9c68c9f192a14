// The readers and routines that fill the records of core/records/molecule.h.
#pragma once
#include <array>
#include <cstdint>

#include "core/records/molecule.h"

namespace korvid {

// Molecule set-up entry points.
void basiss();
void mole(const Word8& group, int32_t units, int32_t coord, int32_t normflag);
// The basis swap of a running job: the shell table of the molecule in force rebuilt for the family
// the alternate-basis word of G3STAGE names, with the image tables, the counts and the nuclear
// repulsion record; an unknown word stops the run.
void chgbas();
// The basis family an alternate-basis word stands for, null for a word not in the table.
const char* chgbas_family(const Word8& word);
void ptgrp();
void spdtr();
void print_ops(int imin, int imax);
// mode 1: basis-function labels into RUNLAB; mode 2: element symbol of each atom (4 characters)
// into names[1..nat]; mode 3: the 106-entry symbol table into names[1..106].
void setlab(int mode, Word8* names);
// Nuclear repulsion of nat point charges zan[0..nat-1] at c[0..nat-1] in bohr (pass the
// molecule as &INFOA.zan[1], &INFOA.c[1]). The molecule set-up uses the full nuclear charges.
double nuclear_repulsion(int nat, const double* zan, const std::array<double, 3>* c);
// Contracted normalisation factors of one shell's coefficients (l = 0..6): the factor that
// makes the contraction of angular momentum l normalised, 0 when its norm vanishes.
double contraction_norm(int l, int n, const double* ex, const double* c);
// Sum of the tabulated radii (angstrom) of two elements; distance of atoms i and j (1-based) of
// an array holding x, y, z of each atom in turn.
double gtdist(double z1, double z2);
double rij(const double* c, int i, int j);
// The atom part of a $DATA group.
void atoms(int32_t units, int32_t coord, int32_t normflag);
// Norm of a single primitive x^l exp(-a r^2) component with all powers on one axis.
double primitive_norm_factor(int l, double a);

}  // namespace korvid

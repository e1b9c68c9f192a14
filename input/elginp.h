// The $ELG group and the step files of an elongation run.
#pragma once
#include <cstdint>
#include <vector>

#include "input/zmat.h"

namespace korvid {

// Reads $ELG into the elongation records; in an elongation run (NELONG >= 2) opens the step
// files, a later step first checking that the previous step's files are there and whole.
void elginp();
// Unit numbers and the opening of the step files.
void elgstrt();
// flag := 1 (and the integral restart off) when the previous step cut fragments off the basis.
void ctdone(int32_t& flag);
// A later step's geometry search puts the carried atoms (the first ones of $DATA) back at the
// places the previous step's search left them (ELGPAR, Cartesian form).
void elgcrd();
// The same for a Z-matrix search: the bond lengths (Angstrom), angles and dihedrals (degrees) of
// the carried atoms from ELGPAR's Z-matrix form, over rows 2 .. of the $DATA Z-matrix (1-based,
// nrows rows, zan their nuclear charges, 0 for dummy atoms).
void elgzrd(std::vector<ZmatRow>& rows, int nrows, const std::vector<double>& zan);

}  // namespace korvid

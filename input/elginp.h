// The $ELG group and the step files of an elongation run.
#pragma once
#include <cstdint>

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

}  // namespace korvid

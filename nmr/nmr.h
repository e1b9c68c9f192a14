// RUNTYP=NMR: GIAO Hartree-Fock nuclear magnetic shielding tensors.
#pragma once

namespace korvid {

void nmrx();

}  // namespace korvid

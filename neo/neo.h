// Nuclear-electronic orbital (NEO) Hartree-Fock: quantum nuclei with a basis and orbitals of
// their own, solved together with the electrons.
#pragma once

namespace korvid {

// Points the steps of core/neo_steps.h at this area's routines.
void neo_install_hooks();

}  // namespace korvid

// Stand-ins for the MC-QDPT stages that later work builds.
#pragma once

namespace korvid {

// The MC-QDPT stages after the CSF symmetry flags (integral transformation,
// CAS-CI, canonical orbitals and the perturbation terms): stops the run with the not-available
// message.
[[noreturn]] void mcqdpt_stages_off();
// The symmetry cleaning of the orbitals (NOSYM negative in $MCQDPT) needs the projection of
// orbitals onto their representations, which is not built yet.
[[noreturn]] void mqclmo_off();

}  // namespace korvid

// Stand-ins for the MC-QDPT stages that later work builds.
#pragma once

namespace korvid {

// The symmetry cleaning of the orbitals (NOSYM negative in $MCQDPT) needs the projection of
// orbitals onto their representations, which is not built yet.
[[noreturn]] void mqclmo_off();

}  // namespace korvid

// Off forms for what the numerical library needs from subsystems not built yet: the answers that
// switch a feature off, and a stop with a clear message where a routine cannot work without it.
#pragma once

namespace korvid {

// Effective fragments present: none.
int efp_fragment_count();
// Positron switch of the nuclear-electronic input: off.
bool neo_positron_on();

}  // namespace korvid

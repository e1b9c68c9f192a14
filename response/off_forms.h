// Stand-ins for what the TDHF passes call in subsystems not built yet: the continuum's
// non-iterative gamma with charge compensation; it stops the run saying what is not available.
#pragma once

namespace korvid {

// The continuum's gamma where its charge compensation lacks terms: the non-iterative gamma with
// ICOMP not 0, and the iterative gamma with the escaped-charge model (ICOMP=3).
[[noreturn]] void pcm_response_off();

}  // namespace korvid

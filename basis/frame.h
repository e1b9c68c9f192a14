// Shared machinery of the basis families: the shell append, primitive normalisation and the
// contraction sums. Internal to the basis area.
#pragma once
#include <cstdint>

#include "basis/basis.h"
#include "core/daf.h"

namespace korvid::basis_frame {


inline constexpr double PI32 = 5.5683279968317;       // pi^1.5 as the library holds it

// A destination shell table. Pointers address element 1 at [0].
struct Dest {
    double *ex, *cs, *cp, *cd, *cf;
    int32_t *kstart, *katom, *ktype, *kng, *kloc, *kmin, *kmax;
    int32_t* nshell;
    int32_t mxgtot, mxsh;
};
// NSHEL as a destination, with its own limits.
Dest nshel_dest();

// The caller's bookkeeping arguments of every entry.
struct Books {
    int32_t& ovfsh;
    int32_t& ovfpr;
    int32_t* ityp;
    CodeTables t;
    int32_t& loc;
    int32_t& nprim;
    int32_t* ns;
};

// Appends one shell of family code `code` and `n` primitives for the current atom (steps up to
// the basis-function count). Returns the first primitive index (1-based), or 0 when a limit
// was passed and its flag raised.
int32_t append_shell(const Dest& d, Books& b, int32_t code, int32_t n);

// Primitive normalisation divisors: coefficient / sqrt(v).
double vs(double a);
double vp(double a);
double vd(double a);
double vf(double a);

// Contraction sum over the primitives [k0, k0+n) of one angular part (l = 0 s, 1 p, 2 d, 3 f).
double csum(const double* ex, const double* c, int32_t k0, int32_t n, int l);

}  // namespace korvid::basis_frame

namespace korvid::basis_frame {
// Stops the run for a published set that the library does not carry for this element.
[[noreturn]] void not_built_in(const char* set, int32_t nucz);
}  // namespace korvid::basis_frame

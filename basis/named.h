// The DZV (DH, BC), TZV (MC), G3Large and polarization-consistent families of the basis library.
// Arguments as in basis/basis.h: arrays by their first element, code tables by family code.
#pragma once
#include <cstdint>

namespace korvid {

// DZV, DH and BC: one set per element. Hydrogen's two scale factors default to 1.2 and 1.15 and
// the defaults are written back into scfac.
void dzvbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* scfac, int32_t& ovfsh,
            int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
            const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns);
// DZV layout of element nucz: shell count, family codes and primitive counts (up to 11 shells).
void dzvshl(int32_t nucz, int32_t& nshl, int32_t* codes, int32_t* counts);

// TZV and MC. Hydrogen's three scale factors default to 1.0 (written back); npol is the
// polarisation switch that every caller passes as 0.
void tzvbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* scfac, int32_t& ovfsh,
            int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
            const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns, const int32_t& npol);

// G3Large, appended for atom iat (not the atom count of INFOA).
void ng3l(const int32_t& nucz, const int32_t& iat, double* csinp, double* cpinp, double* cdinp, double* cfinp,
          int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
          const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns);

// PC0-PC4 (code 0-4) and APC0-APC4 (code 10-14), hydrogen to argon.
void pcnbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* cfinp, double* cginp,
            int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs,
            const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns, const int32_t& code);
// The shell list of element nucz at level n (augmented when ldiff), with its trace lines.
void pcnshl(int32_t nucz, int32_t& nshl, int32_t* codes, int32_t* counts, int32_t n, bool ldiff);

}  // namespace korvid

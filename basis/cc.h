// Correlation-consistent basis sets: cc-pVnZ, aug-cc-pVnZ, cc-pCVnZ and aug-cc-pCVnZ (n = D to 6)
// for hydrogen to krypton, the tight-d form of aluminium to argon included.
//
// Arrays follow basis/basis.h: pointers to element 1 (p[0] is primitive / shell 1), code tables
// indexed by shell-type code (table[0] is code 1), shells-per-atom counts by atom (ns[0] is atom 1).
// The staging routines take the 310-entry staging arrays with the same convention and a count.
#pragma once
#include <cstdint>

namespace korvid {

inline constexpr int32_t CC_STAGE = 310;  // staging entries per array
inline constexpr int32_t CC_LAYOUT = 40;  // shells in one staged set

// Request codes: level 1..5 (D, T, Q, 5, 6), +10 augmented, +100 core-valence. 0 for another word.
int32_t cc_request_code(const char* word);

// Entry: appends the set of request `code` for the current atom (INFOA.nat) to NSHEL.
void ccnbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* cfinp, double* cginp,
            int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs,
            const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns, const int32_t& code);

// Shell layout of the staged set: count, type codes (1 s .. 5 g) and primitive counts.
void ccnshl(const int32_t& nucz, int32_t& nshl, int32_t* types, int32_t* counts, const int32_t& n,
            const int32_t& tightd, const int32_t& aug, const int32_t& cv);

// Row routines: write the cc-pVnZ set from position 1 and set the count.
void ccn001(double* ex, double* cs, double* cp, double* cd, double* cf, const int32_t& nucz, const int32_t& n,
            int32_t& count);
void ccn002(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count);
void ccn003(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count);
void ccn004(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count);

// Add-ons, appended after the count: diffuse (accn0r), core-valence (cccn0r); the tight-d form
// rewrites the set's d exponents (mccn03) and appends one d (dccn03).
void accn01(double* ex, double* cs, double* cp, double* cd, double* cf, const int32_t& nucz, const int32_t& n,
            int32_t& count);
void accn02(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count);
void accn03(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count, const int32_t& cv);
void accn04(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count);
void cccn02(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count);
void cccn03(double* ex, double* cs, double* cp, double* cd, double* cf, double* cg, const int32_t& nucz,
            const int32_t& n, int32_t& count);
void mccn03(double* ex, const int32_t& nucz, const int32_t& n);
void dccn03(double* ex, double* cd, const int32_t& nucz, const int32_t& n, int32_t& count);

}  // namespace korvid

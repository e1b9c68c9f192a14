// Built-in basis-set library: one entry per family builds the contracted shells of one atom and
// appends them to the shell table NSHEL (or, for bashuz, to a shell table the caller passes).
//
// Array arguments are plain pointers to their first element: input-coefficient arrays and the
// family-code array are indexed by primitive / shell number starting at p[0] for number 1, the
// code tables by family code (table[0] is code 1), the per-atom shell counts by atom (ns[0] is
// atom 1). The atom that receives the shells is INFOA.nat.
#pragma once
#include <cstdint>
#include <string>

namespace korvid {

// Family codes the library stores in the family-code array.
inline constexpr int32_t KS = 1, KP = 2, KD = 3, KF = 4, KL = 8;

// The four code tables indexed by family code (27 codes), as the caller owns them.
struct CodeTables {
    const int32_t* nangm;  // shell-table type
    const int32_t* nbfs;   // Cartesian functions
    const int32_t* minf;   // first Cartesian component
    const int32_t* maxf;   // last Cartesian component
};

// Stops a built-in basis request that the library does not hold: code 1 MINIMAL, 2 EXTENDED,
// 3 GENERAL, 4 blanks. Never returns.
[[noreturn]] void berror(int32_t n);

// HW valence sets (GBASIS=HW): level 2 the valence form, 1 the minimal form.
void hwbas(const int32_t& level, const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, int32_t& ovfsh,
           int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
           const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns);
// SBKJC valence sets (GBASIS=SBKJC or SBK), hydrogen to radon.
void sbkbas(const int32_t& nucz, double* csinp, double* cpinp, double* cdinp, double* cfinp, int32_t& ovfsh,
            int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
            const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns);

// STO-NG.
void stong(const int32_t& nucz, const int32_t& ngauss, double* csinp, double* cpinp, double* cdinp, int32_t& ovfsh,
           int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf,
           const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns);
// Shell layout of STO-NG for element nucz: count and the shell words ("1S", "2SP", ...).
void stoshl(int32_t nucz, int32_t& nshl, std::string words[7]);
// Slater exponent of the shell with principal quantum number n (d flag 0: s or SP, 1: d).
double stosf(int32_t nucz, int32_t n, int32_t dflag);

// Least-squares expansions of unit-exponent Slater functions in n Gaussians.
void s1s(double* ex, double* cs, int32_t n);
void s2s(double* ex, double* cs, int32_t n);
void s2p(double* ex, double* cp, int32_t n);
void s2sp(double* ex, double* cs, double* cp, int32_t n);
void s3s(double* ex, double* cs, int32_t n);
void s3p(double* ex, double* cp, int32_t n);
void s3d(double* ex, double* cd, int32_t n);
void s3sp(double* ex, double* cs, double* cp, int32_t n);
void s3spd(double* ex, double* cs, double* cp, double* cd, int32_t n);
void s4s(double* ex, double* cs, int32_t n);
void s4p(double* ex, double* cp, int32_t n);
void s4d(double* ex, double* cd, int32_t n);
void s4sp(double* ex, double* cs, double* cp, int32_t n);
void s4spd(double* ex, double* cs, double* cp, double* cd, int32_t n);
void s5s(double* ex, double* cs, int32_t n);
void s5p(double* ex, double* cp, int32_t n);
void s5d(double* ex, double* cd, int32_t n);
void s5sp(double* ex, double* cs, double* cp, int32_t n);

// 3-21G (with 4-21G and 6-21G inner shells). ngauss is in/out: it holds 1 on return.
void n21g(const int32_t& nucz, int32_t& ngauss, double* csinp, double* cpinp, double* cdinp, const double* scfac,
          int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs,
          const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns);
// Shell k of the 3-21G class of nucz: family code, primitive count (in/out), done flag.
void n21shl(int32_t nucz, int32_t k, int32_t& code, int32_t& ng, int32_t& done);

// N-31G. ngauss is in/out: it holds 1 on return.
void n31g(const int32_t& nucz, int32_t& ngauss, double* csinp, double* cpinp, double* cdinp, const double* scfac,
          int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm, const int32_t* nbfs,
          const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns);
// Built-in valence scale factor of N-31G: k = 1 inner, 2 outer valence part.
double sfn31(int32_t nucz, int32_t k, int32_t ngauss);
// Hydrogen / helium N-31G data (used by other families): exponents and s coefficients, s(3) s(1).
void n31one(double* ex, double* cs, int32_t nucz);

// 6-311G. ngauss is in/out: it holds 1 on return.
void n311g(const int32_t& nucz, int32_t& ngauss, double* csinp, double* cpinp, int32_t& ovfsh, int32_t& ovfpr,
           int32_t* ityp, const int32_t* nangm, const int32_t* nbfs, const int32_t* minf, const int32_t* maxf,
           int32_t& loc, int32_t& nprim, int32_t* ns);

// MINI (mode 0) and MIDI (any other mode), appended to the destination shell table passed in
// arguments 18 to 30, with the caller's primitive and shell limits.
void bashuz(const int32_t& nucz, const int32_t& mode, double* csinp, double* cpinp, double* cdinp, double* cfinp,
            const double* scfac, int32_t& ovfsh, int32_t& ovfpr, int32_t* ityp, const int32_t* nangm,
            const int32_t* nbfs, const int32_t* minf, const int32_t* maxf, int32_t& loc, int32_t& nprim, int32_t* ns,
            double* ex, double* cs, double* cp, double* cd, double* cf, int32_t* kstart, int32_t* katom,
            int32_t* ktype, int32_t* kng, int32_t* kloc, int32_t* kmin, int32_t* kmax, int32_t& nshell,
            const int32_t& mxgtot, const int32_t& mxsh);
// Shell n of MINI / MIDI for nucz: family code, primitive count, slot offset, scale factor, done flag.
void hshell(int32_t iw, int32_t nucz, int32_t n, int32_t mode, const double* scfac, int32_t& code, int32_t& ng,
            int32_t& offset, double& f, int32_t& done);
// Built-in MINI valence scale factor.
double hscale(int32_t nucz);

}  // namespace korvid

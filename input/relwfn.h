// Scalar relativistic options ($RELWFN) and the uncontracted copy of the basis set that the
// RESC and Douglas-Kroll integrals work in.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/word.h"
#include "input/molecule.h"

namespace korvid {

struct Relwfn {
    Word8 method{"NONE"};  // RESC, NESC, DK or NONE
    double qmttol = 1.0e-6;
    double clight = 137.0359895;
    double clight2 = 137.0359895 * 137.0359895;
    double qrtol = 0;
    int32_t norder = 2, modeqr = 1, nesoc = 0, nratom = 0;
    int32_t nbfs = 0;  // basis functions of the relativistic basis
    int32_t nqkept = 0;  // orthonormal functions kept by the last orthonormalisation
    int32_t base = 370;
};
inline Relwfn RELWFN;

// Nuclear charges of the atoms treated non-relativistically ($RELWFN CHARGE, 1-based).
struct Relchg {
    std::vector<double> charge = std::vector<double>(MXATM + 1);
};
inline Relchg RELCHG;

// Reads $RELWFN, completes the options and prints them.
void rwfinp();

// The extended type of the relativistic step: the x87 80-bit long double (64-bit significand,
// 16 bytes in memory).
using qreal = long double;
// Rounding unit of the extended type times |x|.
qreal qepslon(qreal x);
// Checks that the extended type is wider than double; prints the two rounding units when print
// is set and stops the run when they are equal. iqtest_with compares with e128 instead of the
// extended type's own unit (tests pass a narrower one).
void iqtest(int print);
void iqtest_with(int print, double e128);

// One basis set: primitives (exponents and s, p, d, f, g coefficients, 1-based) and the shell
// table (1-based).
struct BasisCopy {
    std::vector<double> ex, cs, cp, cd, cf, cg;
    std::vector<int32_t> kstart, katom, ktype, kng, kloc, kmin, kmax;
    int32_t nshell = 0, nprim = 0, nbf = 0;
};

// The uncontracted basis of the current shell table and the map back onto it.
struct Uncontracted {
    BasisCopy basis;
    std::vector<double> t;  // contracted function by uncontracted function, column-major (num x nbf)
    int32_t removed = 0, copied = 0, redundant = 0;
    int32_t clash_shell = 0, clash_new = 0;  // same exponent, different radial part (0 when none)
};
// Builds the uncontracted copy of NSHEL; charges[1..nch] name atoms kept contracted.
Uncontracted uncontract(const std::vector<double>& charges, int nch, int32_t modeqr, int32_t normp);

// Keeps one NESC component basis: mode 4 after $DATAS (its charges, coordinates and first
// exponents are kept for comparison), 0 after $DATAL (also writes the difference L - S as copy 2
// and S without the non-relativistic atoms as copy 1), 3 after $DATA. Modes other than 4 stop
// when the molecule differs from the $DATAS one. relsave takes the pool space of the step.
void relsave(int mode);
void relsv1(int mode);

// Builds and saves the uncontracted basis when the method is not NONE and MODEQR is odd; the
// shell table keeps the contracted basis.
void buncon();
// Writes one basis as the record pair base+mode, base+mode+1.
void relsaveu(int mode, const BasisCopy& b);
// Reads the record pair base+mode, base+mode+1 into NSHEL (15 the contracted, 17 the
// uncontracted basis; 0 to 4 the NESC copies).
void flipbasis(int mode);

}  // namespace korvid

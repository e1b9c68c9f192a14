// One-electron property integrals tied to a point C: the product of two basis functions at C,
// the field and field-gradient operators of a unit charge at C, and the Cartesian multipoles
// about C; and the dipole integrals of the one-electron step.
#pragma once
#include <array>
#include <cstdint>

#include "core/word.h"

namespace korvid {

// The current property point and the moments last evaluated there.
struct Xyzprp {
    std::array<double, 3> c{};    // the point, bohr
    std::array<double, 3> dm{};   // dipole, Debye
    std::array<double, 6> qm{};   // traceless quadrupole xx yy zz xy xz yz, Buckingham
    std::array<double, 6> sm{};   // second moments, same order and unit
    std::array<double, 10> om{};  // traceless octupole xxx xxy xxz xyy yyy yyz xzz yzz zzz xyz, 10**-34 esu cm**3
    std::array<double, 10> tm{};  // third moments, same order and unit
};
inline Xyzprp XYZPRP;

// Working record of one primitive pair: Gauss-Hermite scale T, quadrature centre S, the centres
// A and B, the power indices (power + 1) and the moment order.
struct Xyzorb {
    double t = 0;
    std::array<double, 3> s{}, a{}, b{};
    int32_t i = 1, j = 1, m = 0;
};
inline Xyzorb XYZORB;

// One-dimensional integrals (or factors) of moment order 0..3 for x, y and z.
struct Prpint {
    std::array<double, 4> x{}, y{}, z{};
};
inline Prpint PRPINT;

// PRPINT from XYZORB by the Gauss-Hermite rule that integrates the moment order exactly, about
// the point of XYZPRP.
void momint();
// PRPINT.x[1] = (Cx-Ax)^(i-1) (Cx-Bx)^(j-1), likewise y and z, C the point of XYZPRP.
void delint();

// Kernels of one primitive pair, adding into work (component k of component pair n at
// work[n + (k-1) count], 1-based n as the argument arrays). ix, iy, iz: positions 1..49 in the 7 by
// 7 tables of the pair's power combinations; d: coefficient products; aa: exponent sum; (px, py,
// pz): product centre. order: IEMOM for intmom, IEFLD for intefl.
void intden(int i, int j, int count, const int32_t* ix, const int32_t* iy, const int32_t* iz, const double* d,
            double* work);
void intefl(int i, int j, int count, const int32_t* ix, const int32_t* iy, const int32_t* iz, const double* d,
            double* work, double aa, double px, double py, double pz, int order);
void intmom(int i, int j, int count, const int32_t* ix, const int32_t* iy, const int32_t* iz, const double* d,
            double* work, double aa, double px, double py, double pz, int order);

// Number of operator components of a property keyword at an order: ELDEN 1; ELFLD 3 or 9 (order
// 1, 2); ELMOM 3, 9 or 19 (order 1, 2, 3); 0 for anything else.
int prcalc_components(const Word8& what, int order);

// The property matrices of `what` (ELDEN, ELFLD or ELMOM; any other word gives zero matrices) at
// the point of XYZPRP, with the field or moment order given. prop: nprp packed matrices of l2
// words; work: 784 nprp words of scratch. distributed: prop cleared and the shell pairs shared
// out over the processes (the caller sums); otherwise every element written.
// want (optional): one byte per shell pair (ii >= jj, pair ii (ii - 1) / 2 + jj - 1); the pairs
// with a zero byte are skipped and their elements of prop left as they are.
void prcalc_order(const Word8& what, int order, double* prop, double* work, int nprp, int64_t l2, int distributed,
                  const uint8_t* want = nullptr);
// The field integrals (ELFLD of order 1, not distributed) at each of the np points: what
// prcalc_order gives point by point, into prop[k] (3 packed matrices of l2 words) for point k,
// with each primitive pair's factors made once for all the points. XYZPRP is left as it was.
void prcalc_field_points(int np, const std::array<double, 3>* pts, double* const* prop, int64_t l2,
                         const uint8_t* want = nullptr);

// Dipole integrals about (xp, yp, zp), which become the point of XYZPRP, to records 95, 96, 97.
void dipint(double xp, double yp, double zp, int dbg);
// Adds the applied field of EFLDC to record 11: H += EVEC(k) times dipole record 95+k for every
// non-zero component; x, y, z and h are work arrays of l2 words.
void efld1(double* x, double* y, double* z, double* h, int64_t l2, int print);

}  // namespace korvid

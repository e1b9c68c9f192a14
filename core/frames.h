// 3 x 3 geometry: frame changes, symmetry operations on points, rotation matrices, Euler angles.
// A 3 x 3 matrix is nine doubles, column-major.
#pragma once
#include <array>
#include <cstdint>

#include "core/records/molecule.h"

namespace korvid {

// Symmetry frame: unit axes and origin. Held here until the point-group set-up provides its own record.
struct Frame {
    double u1[3] = {1, 0, 0}, u2[3] = {0, 1, 0}, u3[3] = {0, 0, 1};
    double x0 = 0, y0 = 0, z0 = 0;
};
inline Frame FRAME;

// A point in frame coordinates, its image under an operation, and that image in master coordinates.
struct Transf {
    double xsmal = 0, ysmal = 0, zsmal = 0;
    double xnew = 0, ynew = 0, znew = 0;
    double xp = 0, yp = 0, zp = 0;
    int32_t nt = 0;
};
inline Transf TRANSF;

// Symmetry operations: nine numbers per operation in t (1-based, t[1..9] is the identity),
// the image of each atom under each operation, and the operation count.
inline constexpr int MXSYM = 48;
struct Symtry {
    std::array<double, 9 * MXSYM + 1> t{0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<std::array<int32_t, MXSYM + 1>, MXATM + 1> mapctr{};
    int32_t nt = 1;
};
inline Symtry SYMTRY;

void local(double x, double y, double z, double& xp, double& yp, double& zp);
void trans(int noff);
void rot();
void matnom(double angle, const double* u, double* r);
void euleru(double theta, double phi, double psi, double* r);
void ieuler(int& iprop, const double* r, double& alpha, double& beta, double& gamma, double& cosb);
void vecrot(const double* a, const double* b, double* r);
void matinv3(const double* a, double* ainv, int& ifail);
double det3(const double* a);
double acos1(double x);

}  // namespace korvid

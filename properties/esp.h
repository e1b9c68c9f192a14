// The electrostatic potential at points, the points for potential-derived charges and the
// charge fit, and the bond list of the plotting files.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/word.h"

namespace korvid {

// Settings of $PDC. maxpdc holds the number of points made between pdcpts and the end of elpotc.
struct Pdcpar {
    std::array<double, 3> center{};  // origin of the quadrupole constraint, bohr
    std::array<double, 3> dpole{};   // dipole target, a.u.
    std::array<double, 6> qpole{};   // traceless quadrupole target xx yy zz xy xz yz, a.u.
    double rmax = 3.0, delr = 0.8;   // CHELPG outer distance and spacing, angstrom
    Word8 constr{"CHARGE"};          // NONE CHARGE DIPOLE QUPOLE
    Word8 ptsel{"GEODESIC"};         // CHELPG GEODESIC CONNOLLY
    double vdwscl = 0, ptdens = 0.2800283, vdwinc = 0.2;
    int32_t nfreq = 30, layer = 4, maxpdc = 10000;
};
inline Pdcpar PDCPAR;

// Capacity of the unit-sphere buffer of the point sets (points).
inline constexpr int kSphereCapacity = 2562;

// v(k) = sum over r, s of P(r,s) times the integral of r s / |x - C(k)|; points: n triples (bohr),
// p packed. Points are shared out over the processes and v summed.
void epcalc(const double* points, double* v, const double* p, int n);
// The potential requested by $ELPOT.
void elpotc();

// Bonded atom pairs (larger number first): mode < 0 counts only, 0 counts and stores into pairs
// (capacity pairs), > 0 writes the stored pairs to that unit.
void gtbond(int32_t* pairs, int32_t capacity, int32_t& count, int32_t mode);

// $PDC input.
void inppdc();
// Fitting points into points (3 per point) for the atoms of INFOA; radii (nat words) and sphere
// (3 kSphereCapacity words) are work space. The count is left in PDCPAR.maxpdc. layers, when given,
// receives the first point of each layer of the sphere sets and then the count (empty for CHELPG).
void pdcpts(double* points, double* radii, double* sphere, int32_t maxpts, std::vector<int32_t>* layers = nullptr);
// Van der Waals radii (bohr) of the atoms for the point set PTSEL.
void vdwsel(double* radii);
// Unit vectors of a geodesic set: kind 1 the vertices of the (h,k) subdivision, kind 2 the dual.
void sphgeo(int kind, int h, int k, double* sphere, int& n);
// About n unit vectors spread by latitude rings; n returns the count made.
void sphcnl(int& n, double* sphere);
// Template points of one face in barycentric form (3 per point) of the (h,k) subdivision.
void bargen(int h, int k, double* t, int& n, int capacity);
// Adds (x, y) to t as barycentric weights when inside the template triangle; returns inside.
bool baryco(double x, double y, int& n, double* t);
// Points of a not within 1e-8 of a point of b, into c.
void bardif(const double* a, int na, const double* b, int nb, double* c, int& nc);
// Fits the charges to the potential v at the npt points and prints the fit; charges (nat words),
// when given, receives the fitted charges.
void pdccal(const double* points, const double* v, int npt, double* charges = nullptr);

}  // namespace korvid

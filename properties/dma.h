// Distributed multipole analysis ($STONE) and the other multipole engines of the density: the
// grid-spread moments of diffuse products, the adaptive-grid multipoles of MAKEFP (denmul), the
// Bragg-partitioned numerical atomic multipoles of COSMO (numprop) and the potential of a
// density at surface points (epoten).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/word.h"

namespace korvid {

// Capacity of the expansion-point record and of the per-point charge and mass arrays.
inline constexpr int MXSTNB = 4000;
inline constexpr int MXSTNP = 2000;
// Capacity of the bond list and of the QM/MM buffer-atom list.
inline constexpr int MXSTBD = 2000;
inline constexpr int MXSTBF = 500;

// The expansion points, indexed from 1.
struct Stnbuf {
    std::array<Word8, MXSTNB + 1> name{};
    std::array<std::array<double, 3>, MXSTNB + 1> xyz{};  // bohr
    double bigexp = 0;                                     // products with p <= bigexp go on the grid
    int32_t npts = 0;                                      // number of expansion points
    int32_t nbuf = 0;                                      // buffer orbitals of a QMMMBUF card
};
inline Stnbuf STNBUF;

// Print flags and connection tables of a MAKEFP run, indexed from 1.
inline constexpr int MXEFPC = 20;
struct Efpprt {
    std::array<int32_t, MXSTNP + 1> iprt{};   // per point: > 0 not printed/punched
    std::array<int32_t, MXSTNP + 1> noprt{};  // NOPRT atoms (-1 unused)
    std::array<int32_t, MXSTNP + 1> midprt{}; // MIDPRT atoms (-1 unused)
    int32_t nconn = 0;                        // connections in use
    struct Conn {
        int32_t atom = 0;                           // connection atom
        std::array<int32_t, MXSTNP + 1> collected{}; // collected atoms (-1 unused)
        std::array<int32_t, MXSTNP + 1> flag{};      // per point: > 0 collected
        int32_t point = 0;                          // connection point (0 unset)
        std::array<double, 3> ref{};                // reference position
        double monopole = 0;
        std::array<double, 3> dipole{};
    };
    std::array<Conn, MXEFPC + 1> conn{};
};
inline Efpprt EFPPRT;

// One-dimensional moment integrals of a primitive product about a point.
struct Xyzmom {
    std::array<double, 12> r{};  // x0 y0 z0 x1 y1 z1 x2 y2 z2 x3 y3 z3
    double sqrtp = 0;            // sqrt of the exponent sum
    std::array<double, 3> pa{}, pb{}, pq{};  // A-P, B-P, Q-P
    int32_t ni = 1, nj = 1;      // one-dimensional powers plus one
};
inline Xyzmom XYZMOM;

// Services the property step reaches in higher areas, installed by them at start-up.
struct PropertyHooks {
    // Lebedev grid of n points: xyz (3n) and weights summing to 1; unknown n stops the run.
    void (*lebptw)(double* xyz, double* w, int n) = nullptr;
};
inline PropertyHooks PROPERTY_HOOKS;

// Run conditions of the analysis, set from RUNTYP (tests set them directly).
struct StoneMode {
    bool makefp = false;  // RUNTYP=MAKEFP
};

// ---- driver and input
// The analysis: unit is that of the fragment-potential file, frgnam the fragment name ("NONE").
void stone(int32_t unit, const char* frgnam);
// Reads $STONE into STNBUF, the per-point nuclear charges and masses (MXSTNP+1 words each,
// 1-based) and the grid settings.
void stnrd(int32_t& debug, double* zpt, double* mass, int32_t& nrad, int32_t& nang, int32_t& smooth,
           int32_t& smrad, const StoneMode& mode);
// Resets the print and connection tables; in a MAKEFP run reads $PRTEFP into them.
void prefin();

// ---- expansion
// Grid settings and arrays of the diffuse products.
struct StoneGrid {
    int32_t nrad = 1, nang = 0, smooth = 0, smrad = -1;
    double* grid = nullptr;  // 4 words per grid point: x, y, z, weight
    double* rho = nullptr;   // grid density, one word per grid point
    int64_t capacity = 0;    // grid points room: npts (nrad-1) nang
};
// Fills the 20 moment arrays (mom[c*npts + k], c = 0..19, k = 0..npts-1) from the packed
// density with doubled off-diagonal elements, prints the report and writes the MAKEFP files.
void stnmom(const double* dp, double* mom, const double* zpt, const double* mass, const StoneGrid& g,
            int32_t unit, const char* frgnam, const StoneMode& mode);
// The 12 one-dimensional moment integrals of XYZMOM (without the 1/sqrt(p) factor).
void stnxyz();

// ---- grid of the diffuse products
// Radii r_g = alpha (g/(n-g))^m and weights w_g = m n alpha^3 g^(3m-1)/(n-g)^(3m+1), g = 1..n-1.
void radgrd(double alpha, double* w, double* r, int n, int m);
// Tabulated cell radius (angstrom) of nuclear charge z; refuses z outside 0..54.
double stone_radius(double z);
// Grid points (x, y, z, weight per point) around every expansion point and the boundaries
// (bounds[k-1] the 0-based first grid point of point k, bounds[npts] one past the last).
void dogrid(const double* zpt, int64_t* bounds, const StoneGrid& g);

// ---- potential of a density at points
// v(k) += s * sum D(mu,nu) <mu|1/|r-C_k||nu> for the packed density d (restored on return).
void epoten(double s, const double* x, const double* y, const double* z, double* v, double* d, int32_t n);

// ---- numerical atomic multipoles
// Shared square-root constants of the moment functions.
struct Sqrs {
    std::array<double, 10> s{};  // s[1..9]
};
inline Sqrs SQRS;
// COSMO atomic-multipole block: 25 values per atom (1-based atoms), and the multipole switch.
struct CosmoMultipoles {
    std::array<std::array<double, 25>, 2000 + 1> block{};
    int32_t switch_on = 0;
};
inline CosmoMultipoles COSMO_MULTIPOLES;
// The analysis of the current density (records 16 and 20).
void numprop();
// Its integration: atomic moments (26 per atom about the nucleus, 1-based atoms: charge, dipole,
// traceless quadrupole xx yy zz xy xz yz, octupole 7, hexadecapole 9) and molecular moments about
// the origin of the packed total density d, nuclei included; radii in angstrom (1-based). dropped
// counts the radial shells left out beyond 20 bohr. Without `molecular` the molecular moments are
// left at zero.
void numprop_integrate(const double* d, const double* radii, std::vector<std::array<double, 26>>& atom,
                       std::array<double, 26>& mol, int& dropped, bool molecular = true);
// The 26 moment functions of numprop_integrate at (x, y, z) about the origin (bohr).
void numprop_moment_functions(double x, double y, double z, double* f);
// e_p = exp(-a r2_p) at np points, 0 where a r2_p reaches 46 (the screen of the batch density).
void numprop_exp_row(double a, const double* r2, double* e, int np);
// The 25-value COSMO block of one atom from its 26 moments about the nucleus.
void cosmo_block_of(const std::array<double, 26>& m, std::array<double, 25>& b);
// Bragg radius (angstrom) of nuclear charge z = 1..36; refuses others.
double bragg_radius(double z);
// Gauss-Legendre: n reduced to the largest tabulated count not above it; nodes descending.
void legwt(int& n, double* w, double* t);
// Theta count adjusted in place; returns the phi count.
int symdf2(int& n, int m, int nphi_base);
// n!
int64_t nfac(int n);
// Normalised cell weights of the Bragg partition at a point, all atoms (radii in angstrom).
void bragg_cell_weights(const double* p, const double* radii, double* w);
// The molecular results of the last numprop call (electronic charge, dipole, Cartesian quadrupole
// xx xy yy xz yz zz, octupole 7, hexadecapole 9; nuclear terms included).
struct NumpropMolecule {
    double charge = 0;
    std::array<double, 3> dipole{};
    std::array<double, 6> quad{};
    std::array<double, 7> oct{};
    std::array<double, 9> hex{};
    int32_t dropped = 0;  // radial shells left out beyond 20 bohr
};
inline NumpropMolecule NUMPROP_MOLECULE;

// ---- density-based multipoles of MAKEFP
void denmul();
// The unit cells of one direction of the box around atoms between cmin and cmax (6 bohr beyond
// them, ends truncated toward zero); lower receives the box's lower end.
int denmul_box(double cmin, double cmax, double& lower);
// The adaptively refined grid of the density rho over that box: (x, y, z, density x volume) per
// point in pts, and their unscaled sum; false when more than capacity points are needed. With
// nparts > 1 only the unit cells whose number (in box order) is part modulo nparts are refined,
// so that processes share the grid.
bool denmul_grid(const std::function<double(double, double, double)>& rho, const double* cmin, const double* cmax,
                 int64_t capacity, std::vector<double>& pts, double& total, int part = 0, int nparts = 1);
// The values of the num basis functions of the shell table at (x, y, z) into phi; primitives
// whose exponential at the point is below e^-tol are left out.
void denmul_basis_values(double x, double y, double z, double tol, double* phi);
// Moments (20 per centre, as the punched group orders them) of the weighted points (4 values
// each) given to their nearest centre (the lower-numbered one on a tie), electrons negative.
void denmul_moments(const double* pts, int64_t npts, const double* centres, int ncentre, double* mom);

}  // namespace korvid

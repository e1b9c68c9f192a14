// The options, surface, energies and cavity properties of the SS(V)PE continuum model. The $SVP
// reader fills the options once; the surface set-up, cavity builders and solvation step keep the
// surface and energies; the SCF drivers read the switch and the energies.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// Largest surface: the biggest Lebedev order.
inline constexpr int MXSVP = 5810;

// Integer options, one per $SVP keyword of the same name.
struct Svptgr {
    int32_t nvlpl = 0;    // volume-polarisation layers (0 to 25)
    int32_t mthsvp = 0;   // 0 SS(V)PE, 1 COSMO, 2 SPE, 3 IEF
    int32_t iqorp = 0;    // 0 point charges, 1 point dipoles, 2 both
    int32_t nstage = 0;   // 0 automatic, 1 one-stage, 2 two-stage solution
    int32_t iopprd = 0;   // treatment of T and the automatic stage choice
    int32_t irenrm = 0;   // 1 renormalises the total SPE charge
    int32_t ishape = 0;   // 0 isodensity, 1 sphere, 2 $CAVITY spheres, 3 $SVPXYZ points
    int32_t itrcav = 99;  // iteration limit of the isodensity search
    int32_t ndrcav = 0;   // option of the isodensity search
    int32_t icvick = 2;   // second isodensity check when > 0
    int32_t ifrqup = 0;   // how often the reaction field is updated
    int32_t irdrf = 0;    // restart field: 0 none, 1 read and use, 2 read, optical constant, no update
    int32_t ionstr = 0;
    int32_t intcav = 0;  // 0 Lebedev grid, 1 product grid
    int32_t nptleb = 110;
    int32_t nptthe = 8;
    int32_t nptphi = 16;
    int32_t irotgr = 2;  // grid rotation
    int32_t itrngr = 2;  // grid centre
    int32_t icrd = 0;
    int32_t lineq = 1;  // 0 LU, 1 conjugate gradients in core, 2 conjugate gradients on the work files
    int32_t ipnrf = 0;  // punch $SVPIRF after the SCF
    int32_t iprrf = 0;  // print the reaction field after the SCF
    int32_t ipndn = 0;  // punch the density properties (99 also reads $SVPIDN first)
    int32_t iprdn = 0;  // print the density properties
    int32_t iex = 0;    // 0 short, 1 long echo and diagnostics
};
inline Svptgr SVPTGR;

// Real options; lengths in bohr after the reader's conversion.
struct Svpflt {
    double rhoiso = 0.001;  // electrons/bohr**3 of the isodensity surface
    double tolcav = 1.0e-10;
    double rstart = 0.37794519754437356;  // 0.2 A
    double rspace = 0.37794519754437356;  // 0.2 A
    double radsph = 2.64561733;
    double radslv = 2.83458999;
    double tolchg = 1.0e-7;
    double dielst = 78.39;
    double dielop = 1.776;
    double zionp = 0, zionm = 0;
    double tkelvn = 298.0;
    double rotthe = 0, rotphi = 0, rotchi = 0;  // grid rotation for IROTGR = 3
    double tranx = 0, trany = 0, tranz = 0;     // grid centre for ITRNGR = 5 or 6
    double csdiag = 1.104;                      // diagonal factor of the surface matrices
    double cvglin = 1.0e-7;                     // convergence of the iterative solver
};
inline Svpflt SVPFLT;

struct Svpcav {
    int32_t ifpnch = 0;  // 1 punches $SVPXYZ after the SCF
};
inline Svpcav SVPCAV;

struct Svpopt {
    int32_t isvp = 0;  // 1 once $SVP has been read
};
inline Svpopt SVPOPT;

// First and last pool word of the SCF driver's work area for the solvation step.
struct Svpscm {
    int64_t iaddr = 0, ilast = 0;
};
inline Svpscm SVPSCM;

// One cavity surface with its charges and dipoles.
struct Svppar {
    std::array<double, 3 * MXSVP> cavc{};  // point coordinates, x y z of each point, bohr
    std::array<double, MXSVP> cavw{};      // area element, bohr**2
    std::array<double, MXSVP> q{};         // apparent surface charge
    std::array<double, 3 * MXSVP> cavn{};  // unit outward normal
    std::array<double, MXSVP> wang{};      // solid-angle weight (a grid sums to 4 pi)
    std::array<double, MXSVP> p{};         // point dipole along the normal
    std::array<double, 3> cen{};           // cavity centre, bohr
    std::array<double, 3> tpc{};           // grid orientation theta, phi, chi, radians
    int32_t ncav = 0;                      // points in use
    int32_t iqp = 0;                       // 0 charges, 1 dipoles, 2 both
    int32_t nvl = 0;                       // volume-polarisation layers of a restart field
};
inline Svppar SVPPAR;
// The reaction field read from $SVPIRF.
inline Svppar SVPPR0;

// Energies of the latest solvation step.
struct Svpnrg {
    double eatm = 0;  // nuclei with the surface charges
    double eelc = 0;  // electrons with the surface charges
    double unused = 0;
    double erxn = 0;   // surface polarisation energy
    double evol1 = 0;  // volume polarisation of the outermost layer
    double evol = 0;   // volume polarisation of all layers
    double efree = 0;  // reaction-field free energy
};
inline Svpnrg SVPNRG;

// Cavity properties.
struct Svpprp {
    double area = 0;    // bohr**2
    double volume = 0;  // bohr**3
    double qpen = 0;    // charge penetration estimate
    double unused[3] = {};
    double qvol = 0;  // total volume-polarisation charge
};
inline Svpprp SVPPRP;

struct Svpcvg {
    double dqmax = 0;  // largest surface-charge change of the latest update
};
inline Svpcvg SVPCVG;

// Arguments and results of the one-dimensional factors of the potential-derivative integrals:
// results x y z, scale T, quadrature centre Q, centres A (shell i) and B (shell j), powers plus
// one NI and NJ, field point C.
struct Xyzder {
    double xint = 0, yint = 0, zint = 0;
    double t = 0;
    double x0 = 0, y0 = 0, z0 = 0;
    double xi = 0, yi = 0, zi = 0;
    double xj = 0, yj = 0, zj = 0;
    int32_t ni = 1, nj = 1;
    double cx = 0, cy = 0, cz = 0;
};
inline Xyzder XYZDER;

}  // namespace korvid

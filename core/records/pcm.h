// The switches, options, dimensions and energy sums of the polarisable continuum model. The $PCM
// reader and the continuum code fill them; the energy, SCF and gradient drivers, the one-electron
// step and the property step read them.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace korvid {

// Main switches.
struct Pcmpar {
    int32_t ipcm = 0;      // PCM-active flag: 1 after $PCM is read, 10 while a gas-phase pass runs
    int32_t ipcmdat = 26;  // unit of PCMDATA (response matrices, cavity records)
    int32_t ipcmint = 27;  // unit of PCMINTS (one record of integrals per tessera)
    int32_t irep = 0;      // solvent repulsion in the SCF
    int32_t ief = 0;       // the solver, sign removed (0 D-PCM, 10 C-PCM, 3 IEF-PCM ...)
    int32_t iefpcm = 0;    // 1 when effective fragments and the continuum are used together
    int32_t ifmo = 0;      // coupling level in a fragment-molecular-orbital run
};
inline Pcmpar PCMPAR;

// Options; lengths in angstrom unless stated.
struct Pcmopt {
    double rabi = 4.0, rasc = 20.0, refpol = 0, thrsls = 5.0e-4, densls = 0.01;  // $PCMITR
    double wb = 0.451, wa = 1.1, eta2 = 1.75;                                    // extended-basis dispersion parameters
    double gd = 0;                                      // dispersion energy of the last SCF iteration, hartree
    double gdfock = 0;                                  // the part of gd that tr(P F)/2 of that iteration holds
    double eefle = 0;                                   // energy of the solvent-free first stage (IDP = 1)
    double rhow = 0, pm = 0;                            // $NEWCAV repulsion model
    double areatl = 0.01, areakp = 10.0, bondry = 1.0;  // $TESCAV
    double omega = 40.0, ret = 100.0, fro = 0.7;        // added spheres
    double epsinf = 0, eps = 0;                         // optical and static dielectric constants
    double dr = 1.0e-4;                                 // inner-point step below each tessera, bohr
    double rsolv = 0, vmol = 0, tce = 0, sten = 0, dsten = 0, cmf = 0;  // solvent constants
    double tabs = 298.0;                                                // temperature, K
    int32_t idirct = 1;  // 1: iterative-path integrals computed at every use; else stored on PCMINTS
    int32_t ipcder = 0;  // gradient method ($PCMGRD)
    int32_t idp = 0, icomp = 0, ifield = 0, icav = 0, idisp = 0, iprint = 0;
    int32_t icavfl = 0;              // 1 while the cavitation energy builds its fast cavity
    int32_t icent = 0;               // one-shot request to build a cavity without added spheres
    int32_t ifast = 0;               // $PCMGRD
    int32_t neval = 0;               // $NEWCAV
    int32_t iefpol = 1;              // $PCMITR, for the fragment coupling
    int32_t keepsm = 0;              // $TESCAV
    int32_t imgabi = 0, imgasc = 0;  // $PCMITR image options
    int32_t nadd = 0;                // $DISBS
};
inline Pcmopt PCMOPT;

// Dimensions.
struct Pcmdim {
    int32_t mxsp = 0;    // sphere capacity (0 on input: 2000)
    int32_t mxts = 0;    // tessera capacity (0 on input: chosen by the $TESCAV reader)
    int64_t lensph = 0;  // pool words of the sphere block
    int64_t lentes = 0;  // pool words of the tessera block
    int32_t nts = 0;     // tesserae of the current cavity
};
inline Pcmdim PCMDIM;

// Iterative solver.
struct Pcmitr {
    double rcut1 = 15.0, rcut2 = 30.0, thres = 1.0e-8;
    int32_t ipcmit = 0;  // 1 when IEF was given negative
    int32_t imul = 3, mxdiis = 50;
    int32_t nreg = 0;  // sphere regions of the current cavity
    int32_t mxitr1 = 50, mxitr2 = 50;
    int32_t modpar = 0;  // bit 1: whole GEPOL-GB tessellation on every process; bit 2: no gas-phase pass
};
inline Pcmitr PCMITR;

// Cavity counts and totals.
struct Pcmply {
    int32_t nesfp = 0;  // spheres given in $PCMCAV (0: one per atom)
    double area = 0;    // total area, A**2
    double volume = 0;  // volume, A**3
    double drin = 0;    // radius increment of IDISP = 2, A
    int32_t nsph = 0;   // spheres including the added ones
    int32_t nsph2 = 0;  // the same count, kept by the non-electrostatic terms
};
inline Pcmply PCMPLY;

// Charge totals and interaction sums: pb, px, pc, unz (half the nuclei-nuclear-charge energy),
// the escaped-charge value, the nuclear and electronic renormalisation factors and the value of
// the nonequilibrium methods.
struct Pcmchg {
    double pb = 0, px = 0, pc = 0, unz = 0, qfe = 0, fn = 1, fe = 1, qneq = 0;
};
inline Pcmchg PCMCHG;

// Energies of the results print: cavitation (kcal/mol), a second cavitation value, dispersion
// (kcal/mol), repulsion (kcal/mol, or hartree with IREP = 1), and the gas-phase energy (hartree).
struct Pcmprt {
    double gcavp = 0, gcavs = 0, gdisp = 0, grep = 0, egas = 0;
};
inline Pcmprt PCMPRT;

// The finite-difference forces of the cavitation, dispersion and repulsion energies on the atoms
// (hartree/bohr, x, y, z of atom i at 3i), for the solvent gradient to add.
// The solvent gradient of the variable-tessera-number method waits in gsol (same layout) from
// before the one-electron derivative integrals until the gradient driver adds it.
// The continuum's forces and torques on effective fragments (6 a fragment: the derivatives along
// x, y, z, then about the three laboratory axes through the origin) wait in gfrg for efft.
struct Pcmtmp {
    std::array<double, 6000> gnel{};
    std::array<double, 6000> gsol{};
    std::array<double, 6300> gfrg{};
    std::array<double, 6300> gnelf{};  // the non-electrostatic terms' share of gfrg
};
inline Pcmtmp PCMTMP;

// Continuum-fragment sums, members 1..14 (element 0 unused); member 13 is the interaction energy
// sum of the iterative solver.
struct Pcmefp {
    std::array<double, 15> e{};
};
inline Pcmefp PCMEFP;

// Grid of the reaction-field print: corner and two vertices (A), and the divisions.
struct Pcmabc {
    std::array<double, 3> axyz{}, bxyz{}, cxyz{};
    int32_t nab = 0, nac = 0;
};
inline Pcmabc PCMABC;

// The image of the solute potential (IMGABI): the box of the nuclei (x, y, z maxima and minima, in
// the order xmax, xmin, ymax, ymin, zmax, zmin) and the expansion sites of the last distributed
// multipole analysis with their electronic moments: charge, dipole, second moments (xx, yy, zz,
// xy, xz, yz, not traceless).
struct Abiimg {
    std::array<double, 6> box{};
    int32_t nsite = 0;
    std::vector<double> xyz, charge, dipole, second;
    std::vector<double> third;  // the third moments of the sites, ten a site (the screening fit's)
};
inline Abiimg ABIIMG;

}  // namespace korvid

// Geometry search in Cartesian coordinates: RUNTYP=OPTIMIZE and SADPOINT, the $STATPT input, the
// steps, the Hessian guess and updates, symmetric displacements, and the orbital re-use between
// geometries.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/files.h"
#include "core/records/efp.h"
#include "core/records/froznc.h"
#include "core/records/hssctl.h"
#include "core/word.h"

namespace korvid {

inline constexpr int MXOPTC = 6000;    // Cartesian coordinates of the search state (the length of FROZNC's list)
inline constexpr int MXOPTEF = 12300;  // search variables of the step record

// The search state (kept as restart records 37 and 38).
struct Optgrd {
    std::array<double, MXOPTC + 1> x{};      // coordinates of the current point, bohr (from 1)
    std::array<double, 20 + 1> ensave{};     // energies of the stored points
    double reserved1 = 0;
    double opttol = 1.0e-4;
    double fmaxt = 10.0;   // largest gradient component a search accepts
    double dxmax = 0;      // trust radius
    double rmax = 0.1, rmin = 0.0015, rlim = 0.07;
    double eigmax = 25.0, eigmin = 0.001;
    double fup = 1.0e-6;
    double grms = 0, gmax = 0;
    double trmax = 0.5, trmin = 0.05;
    std::array<int32_t, 20 + 1> nsave{};     // NSERCH of the stored points
    int32_t nstep = 20;
    int32_t nserch = 0;
    int32_t mxsave = 0;
    int32_t npts = 0;
    int32_t ifolow = 1;
    int32_t nneg = 0;
    int32_t iupdat = 2;   // POWELL 1, BFGS 2, SCHLEGEL 3, SKIP 4, MSP 5
    int32_t ifailscf = 0;
    int32_t itrupd = 1;
    int32_t reserved2 = 0;
    int32_t kdiagh = -1;
    int32_t reserved3 = 0;
};
inline Optgrd OPTGRD;

// Record 37: the 6034 doubles from the coordinates to TRMIN; record 38: the 32 integers from the
// stored-point numbers on, two to a double.
inline constexpr int NREC37 = 6034;
inline constexpr int NREC38 = 16;
void optgrd_pack(const Optgrd& o, double* r37, double* r38);
void optgrd_unpack(Optgrd& o, const double* r37, const double* r38);

// The step record: the step, the previous gradient, the followed mode, the length of the step.
struct Optef {
    std::array<double, MXOPTEF + 1> step{};
    std::array<double, MXOPTEF + 1> gold{};
    std::array<double, MXOPTEF + 1> vmode{};
    double steplen = 0;
};
inline Optef OPTEF;


// IFREEZ and its count; IFCART and its count; the MOVIE switch.
struct Frzcrt {
    std::array<int32_t, MXOPTC + 1> ifcart{};
    int32_t ncart = 0;
};
inline Frzcrt FRZCRT;
struct Apple {
    int32_t movie = 0;
};
inline Apple APPLE;

// The controls of one search that $STATPT gives the driver.
struct SearchControls {
    Word8 method{"QA"};
    Word8 hess{"GUESS"};
    Word8 uphess{""};
    int32_t nprt = 0, npun = 0, itbmat = 5, nprths = 0;
    bool stpt = false, projct = true, purify = false, restar = false, trupd = true;
    double ststep = 0.01;
    bool debug = false;
    bool gknown = false;  // the gradient of the first point is known
};

// ---------------------------------------------------------------- driver
// RUNTYP=OPTIMIZE and SADPOINT; mode 0 the ordinary call.
void sigx(int32_t mode);
// NUMGRD=.TRUE.: the gradient from energies along the totally symmetric internal directions (FUNCT
// and record 3), with the $VIB2 restart group and its IRCDATA copy.
void numgrdx();
// Those directions, orthonormal, one column of 3 NAT values each; nmode is their number.
std::vector<double> numgrd_directions(int& nmode);
// Reads and checks $STATPT; mode -27 is the probe of the input phase.
void sigini(int32_t mode, const Word8& runtyp, int32_t nvar, int32_t ncoord, SearchControls& c);
// Reads the $JKSTPT group of the input unit ir (an elongation run's coordinates held fixed) into
// list[nin..cap]: returns the entries read in all (nout unchanged when the group is absent).
int jkfrz(int32_t* list, int cap, int nout, int nin, int ir);
// The input-phase probe.
void sigini_probe();
// Adds dx (ncoord values) to the coordinates of OPTGRD, moves the molecule and writes record 1.
void upcoor(const double* dx, int32_t ncoord, bool debug);
// One trajectory frame (mode < 0 bohr, > 0 angstrom, 0 nothing).
void prmov(int unit, int mode);

// ---------------------------------------------------------------- step
// Tests convergence of the current point, updates the Hessian and leaves the step in dx.
void displc(bool& converged, double* dx, int32_t nvar, int32_t ncoord, SearchControls& c, const Word8& runtyp);

// The trust radius after a step of length r whose actual/predicted energy ratio is ratio.
double trust_from_ratio(double r, double ratio, double trmin, double trmax);
// The trust radius after a followed-mode overlap (saddle search), from the last step length r;
// the debug switch prints each reduction.
double trust_from_overlap(double r, double overlap, double trmin, double trmax, bool debug);

// The state of a step in the Hessian eigenbasis.
struct ModeStep {
    int32_t mode = 3;          // 1 NR, 2 RFO, 3 QA
    int32_t nneg = 0;
    int32_t nserch = 0;
    int32_t ifolow = 1;        // in/out
    double trust = 0.3;        // in/out (overlap rule)
    double rprev = 0;          // length of the previous step
    bool trupd = true;
    bool debug = false;
    bool quiet = false;
    double lambda = 0, lambda_ts = 0;  // out
    double length = 0;                 // out
};
// The step of NR, RFO or QA: e eigenvalues (n, ascending), f mode gradients, v eigenvectors
// (n x n columns); leaves the step (n) in step and the followed mode in vmode (saddle search).
void bkrfnr(ModeStep& s, const double* e, const double* f, const double* v, int32_t n, double* step,
            double* vmode);
// The followed mode: |IFOLOW| on the first point, else the largest overlap with vmode.
int32_t bkrfol(int32_t nserch, int32_t ifolow, const double* v, const double* vmode, int32_t n, double& overlap);

// ---------------------------------------------------------------- Hessian
// Obtains the initial Hessian (record 4) by HESS; sets the gradient-known switch.
// The effective fragments a search moves, each with three translations and three rotations after
// the molecular variables: all of them unless $EFRAG POSITION=FIXED.
inline int32_t moving_fragments() { return EFPOTD.position != 0 ? FILELINKS.nfrg : 0; }

void hesset(const Word8& hess, int32_t nvar, int32_t ncoord, bool debug, bool& gknown, bool purify = false);
// Badger's rule on the atoms of the molecule: h (ld x ld, 3 nat used).
// The effective atomic number of atom a (1-based) in the internal-coordinate guess Hessian: the
// rounded charge plus the core-potential electrons, or the NEO rule in a NEO run.
int32_t guess_atomic_number(int a);
void hesges_cartesian(double* h, int32_t ld, int32_t nat, const int32_t* z, const double* xyz, bool print);
// One update of h (n x n) by code (1 POWELL, 2 BFGS, 5 MSP; others leave it): dx the step of
// length r, gnew and gold the gradients. Prints its message unless quiet.
void hessian_update(int32_t code, double* h, int32_t n, const double* dx, double r, const double* gnew,
                    const double* gold, bool quiet);
// The update of the search: record 4 read, updated and written back.
void bkrupd(int32_t nvar, int32_t npun, bool debug);

// ---------------------------------------------------------------- symmetry and orbitals
// Makes a Cartesian displacement (3 nat) totally symmetric.
void symdr(double* d);
// Re-orthonormalises the stored orbitals in the current overlap and builds the starting density.
void orthdn();
// mode 1: coefficients times the primitive normalisation; mode 2: divided again and each shell
// renormalised.
void normao(int32_t mode);

}  // namespace korvid

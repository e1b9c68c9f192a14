// The intrinsic reaction coordinate (RUNTYP=IRC): the reaction-path record, the driver, and the
// integrator steps, kept as plain functions of a slope so that they can be checked on model
// surfaces.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/word.h"

namespace korvid {

// The reaction-path record. Vectors hold N = 3 NAT values in the molecule's coordinate order;
// the GS2 gradients and steps add six per moving fragment (translation, rotation).
struct Ircdat {
    double ea = 0;      // energy of QA (previous path point)
    double eb = 0;      // energy of QB
    double ec = 0;      // energy of QC
    double sab = 0;     // mass-weighted distance QA-QB
    double sdist = 0;   // length of the last GS2 step
    double stotal = 0;  // path length so far
    double ganorm = 0, gbnorm = 0, gcnorm = 0;
    double bslope = 0;  // gradient at QC along the stabilisation bisector
    double gcut = 0, rcut = 0, acut = 5.0;
    double stride = 0.3;
    double opttol = 1.0e-4;
    std::vector<double> qa, qb, qc;     // Cartesian points (bohr)
    std::vector<double> ga, gb, gc;     // unit mass-weighted gradients (GS2: Cartesian gradients)
    std::vector<double> ga0, ga1, ga2;  // AMPC4 history
    std::vector<double> cmode;          // jump-off mode, also the bisector and GS2's first guess
    std::vector<double> sqm;            // 1/sqrt(mass) per coordinate, then 21 per fragment (efrmss)
    int32_t nfrg = 0;                   // fragments that move with the path (GS2)
    std::vector<double> kfrag;          // mass-weighted rigid-body step of the fragments to the pivot
    std::vector<double> hist[3];        // AMPC4 past points
    int32_t mxopt = 20, ihupd = 2;
    int32_t nextpt = 0;
    int32_t nprt = 0, npun = 0;
    int32_t readqb = 0;
    int32_t gs2 = 0;
    int32_t ampc4_start = 0;  // 1 before the first AMPC4 step of a run, 2 after it
};
inline Ircdat IRCDAT;

// RUNTYP=IRC.
void ircx();

// The energy of the current geometry through the energy driver, for the path, trajectory and
// crossing drivers; false when its wave function failed. The driver's converged flag decides, so
// a failure that leaves an energy in place is caught as well as one that leaves 0. Never false
// in an EXETYP=CHECK run.
bool path_energy(double& e);

// sqrt(sum ((x1 - x2)/sqm)^2) over n values.
double ircdst(const double* x1, const double* x2, const double* sqm, int n);

// The GS2 thresholds when they are not given: GCUT and RCUT from STRIDE, clamped.
double irc_default_gcut(double stride);
double irc_default_rcut(double stride);

// ----------------------------------------------------------------- integrator steps
// A step works in mass-weighted displacements d from the point QB. The slope gives the unit
// mass-weighted gradient at QB + d; it returns false when the wave function failed there.
using IrcSlope = std::function<bool(const std::vector<double>& d, std::vector<double>& gunit)>;
// Makes a mass-weighted step totally symmetric (may be empty).
using IrcSym = std::function<void(std::vector<double>& d)>;

// RK4 with h = -STRIDE from the unit gradient gb; d the step; the three stage slopes g1, g2, g3.
bool irc_rk4(double h, const std::vector<double>& gb, const IrcSlope& f, const IrcSym& sym, std::vector<double>& d,
             std::vector<double>& g1, std::vector<double>& g2, std::vector<double>& g3);
// AMPC4 from the unit gradients gb, ga0, ga1, ga2 (newest first); d the corrected step; rescaled
// tells whether h was shortened once; err the last error estimate.
bool irc_ampc4(double h, const std::vector<double>& gb, const std::vector<double>& ga0, const std::vector<double>& ga1,
               const std::vector<double>& ga2, const IrcSlope& f, const IrcSym& sym, std::vector<double>& d,
               bool& rescaled, double& err);
// The QUAD step from the unit gradients at QB and QA and the distance SAB: the quadratic
// continuation -(STRIDE + c) GB + c GA, c = STRIDE^2/(2 SAB).
void irc_quad(double stride, double sab, const std::vector<double>& gb, const std::vector<double>& ga,
              std::vector<double>& d);

// Fits E(t) = c0 + c1 t + c2 t^2 to E(0) = e0, E'(0) = slope, E(x) = e1; true when the minimum
// lies in [-x, 2x].
bool qfit1v(double e0, double slope, double e1, double& c0, double& c1, double& c2, double x, int unit);
// The parabola through three points (s, e).
void irc_parabola(const double* s, const double* e, double& c0, double& c1, double& c2);

// The energy at step t of the stabilisation's line search, the k-th point of the search (k >= 2);
// false when the wave function failed there.
using IrcLineEnergy = std::function<bool(int k, double t, double& e)>;
// The line search along the bisector from the point at t = 0 (energy e0, slope the derivative
// there): the first trial at DELTA, a parabola from two energies and the slope when its minimum
// is near, else doubling steps downhill (turning to -DELTA when the first trial rises) until the
// energy rises, and the parabola through the last three points. Returns 0 with the parabola's
// coefficients, 1 when more than ten points were needed, 2 when an energy failed; points is the
// number of points used, the entry point included.
int irc_line_search(double delta, double e0, double slope, const IrcLineEnergy& f, double& c0, double& c1, double& c2,
                    int& points, int unit);

// The GS2 step on the sphere of radius r: e eigenvalues (ascending) and v eigenvectors (n x n
// columns) of the mass-weighted Hessian, d the point relative to the pivot, g the mass-weighted
// gradient. Returns 0 with the step in delta and lambda, 1 when lambda cannot be bracketed, 2
// after too many bisections, 3 when lambda lies too close to the lowest eigenvalue. b is the
// lowest nonzero eigenvalue, lo/hi the last bracket.
int gs2_sphere_step(const double* e, const double* v, int n, const double* d, const double* g, double r,
                    std::vector<double>& delta, double& lambda, double& b, double& lo, double& hi);

}  // namespace korvid

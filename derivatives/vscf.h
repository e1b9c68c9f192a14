// RUNTYP=VSCF: anharmonic vibrational levels from a potential sampled on grids of normal-mode
// displacements (or built from a quartic force field), solved by the vibrational SCF with
// second-order and configuration-interaction corrections.
//
// Mode indices s are sequence numbers 1..nvib (treated modes first); grid indices g are 1..ngrid.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvid {

// The potential on the grids, all in hartree and bohr*amu**(1/2)-like grid coordinates.
struct VscfPes {
    int nvib = 0, nmode = 0, ngrid = 0, ncoup = 1;
    std::vector<double> f;        // harmonic frequency of mode s (hartree), [s-1]
    std::vector<double> h;        // grid step of mode s, [s-1]
    std::vector<double> q;        // Q(s,g)
    std::vector<double> v1;       // V1(s,g)
    std::vector<double> v2;       // V2(s1,s2,g1,g2)
    std::vector<double> v3;       // V3(s1,s2,s3,g1,g2,g3), only with ncoup 3
    std::vector<double> d1[3];    // single-mode dipoles minus the reference, shaped like v1
    std::vector<double> d2[3];    // pair dipoles minus the reference, shaped like v2

    void resize(int nvib_, int nmode_, int ngrid_, int ncoup_);
    size_t i1(int s, int g) const { return size_t(s - 1) + size_t(nvib) * (g - 1); }
    size_t i2(int k, int l, int g, int hh) const {
        return size_t(k - 1) + size_t(nvib) * (size_t(l - 1) + size_t(nvib) * (size_t(g - 1) + size_t(ngrid) * (hh - 1)));
    }
    size_t i3(int k, int l, int m, int g, int hh, int i) const {
        const size_t n = nvib, G = ngrid;
        return size_t(k - 1) + n * (size_t(l - 1) + n * (size_t(m - 1) + n * (size_t(g - 1) + G * (size_t(hh - 1) + G * (i - 1)))));
    }
    double& Q(int s, int g) { return q[i1(s, g)]; }
    double& V1(int s, int g) { return v1[i1(s, g)]; }
    double& V2(int k, int l, int g, int hh) { return v2[i2(k, l, g, hh)]; }
    double& V3(int k, int l, int m, int g, int hh, int i) { return v3[i3(k, l, m, g, hh, i)]; }
};

// Options of the solver, as $VSCF gives them.
struct VscfSolverOptions {
    int iexc = 1, iexc2 = 0;
    bool vdpt = true, vci = false;
    double sfact = 1.0e-4, vcfct = 1.0;
    std::string solver = "ORIG";
    int icas1 = 1, icas2 = 0;
    bool selected = false;        // a mode selection was given (IMODE)
    std::vector<int> modenum;     // printed mode number of every sequence position, [s-1], nvib long
    // The thermochemistry of the anharmonic levels (ZPE in cm-1, nvib frequencies in cm-1); not
    // called when unset.
    std::function<void(double, const std::vector<double>&)> thermo;
};

// Results per state (state 1 the ground state), in hartree.
struct VscfResults {
    int nstates = 0, ns = 0, nv = 0;
    std::vector<double> ediag, evscf, evmp2, evci, edpt2;
    std::vector<int> iq;        // IQ(s,t): (t-1)*nvib + s-1
    std::vector<double> psi;    // psi(t,s,g): modal of mode s in state t
    std::vector<double> t1, t2, t3;  // transition energies of state t at [t-2]; t3 in cm-1
    double zpe = 0;                   // cm-1
    double cumulative = 1.0;          // cumulative scaling of the coupling
    int IQ(int s, int t) const { return iq[size_t(t - 1) * nvib_ + (s - 1)]; }
    double PSI(int t, int s, int g) const { return psi[size_t(t - 1) + size_t(ns + 1) * (size_t(s - 1) + size_t(nvib_) * (g - 1))]; }
    int nvib_ = 0;
};

inline constexpr double kVscfCm = 219474.7;
inline constexpr double kVscfC = 0.0005485764441274892;  // 1/1822.9

// Levels of one mode by collocation in distributed Gaussians on its grid points: the lowest nv
// energies (hartree) and grid functions (nv x ngrid, level-major) normalised so h * sum = 1.
// Returns false when the collocation matrix is singular.
bool vscf_collocation(const double* x, const double* v, int n, int nv, double* e, double* phi);

// The whole solver: every state, its VSCF energy, the second-order and CI corrections, the
// transition-energy table and the thermochemistry hand-off. The coupling arrays are scaled and
// mirrored in place. Runs on the master only; prints on IOFILE.iw, punches on IOFILE.ip.
VscfResults vscfmp(VscfPes& pes, VscfSolverOptions& opt);

// Infrared intensities (km/mol) of the transitions of r, from the dipoles on the grids.
std::vector<double> intens(const VscfPes& pes, const VscfResults& r, int iexc2, const VscfSolverOptions& opt);
// The same from harmonic dipole derivatives dd (3 per coordinate) along Cartesian modes l
// (ncoord x ncoord, column k of mode number k).
std::vector<double> dintens(const VscfPes& pes, const VscfResults& r, const double* dd, const double* l, int ncoord,
                            const VscfSolverOptions& opt);

// RUNTYP=VSCF.
void vscfx();

}  // namespace korvid

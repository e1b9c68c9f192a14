// The grid as a list of points for time-dependent DFT, the file DFTGRID (the point list, or the
// saved grid of an SCF that a gradient reads back), basis functions at listed points and the
// weight term of an excited-state gradient.
#pragma once
#include <cstdint>

namespace korvid {

// mode 0 counts the points of the list (each process its own share, summed over processes);
// otherwise lists them: xyz (3 per point), w, iatm (npts entries each), every process the whole
// list. A point is listed when its weight reaches 1.0E-8/(NAT x angular points x NRAD).
void mgrdmng(double* xyz, double* w, int32_t* iatm, int64_t& npts, int mode);
// DFTGRID on unit lu: record 1 NPTS (4-byte integer), then XYZ, W and IATM when NPTS > 0.
void grdwt(int lu, const double* xyz, const double* w, const int32_t* iatm, int64_t npts);
// Reads it back; IATM only when needatm > 0. A file of another layout stops the run.
void grdrd(int lu, double* xyz, double* w, int32_t* iatm, int64_t& npts, int needatm);
// Basis functions at points k1..k2 (1-based) of the list: chi(4, l1, n) values and x, y, z
// derivatives; grdggao chi(10, l1, n) adds xx, yy, zz, xy, yz, xz. aomax(l1): largest |value|.
void grdgao(int64_t k1, int64_t k2, const double* xyz, double* chi, double* aomax, int l1);
void grdggao(int64_t k1, int64_t k2, const double* xyz, double* chi, double* aomax, int l1);
// Weight term of an excited-state gradient: walks the points of the list in order; for each
// whose rho(k) reaches CONV/N adds fac(k) times the derivatives of its weight to the gradient of
// FUNCT and 2 w rho(k) to sum. nwalk returns the number of points walked.
void wgtgrad(double& sum, const double* rho, const double* fac, int64_t& nwalk);

// The grid an SCF leaves for its gradient: saved per process to DFTGRID, read back by the
// gradient (the same points, no rebuild). The read stops the run when the file does not hold the
// grid of this molecule, grid and process.
bool grid_kept_for_gradient();  // a gradient follows and the grid has no symmetry reduction
void dftgrid_save();
void dftgrid_read();
// True while DFT_GRID is the grid DFTGRID holds for this run (saved or read since the last build,
// same molecule, grid and process): reading the file again would give the same points.
bool dftgrid_in_memory();

}  // namespace korvid

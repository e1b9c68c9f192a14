// Internal coordinates of the searches: the $ZMAT list, the $DATA Z-matrix list, delocalised
// coordinates, the B matrix and its inverse, frozen coordinates, and the conversion of internal
// steps to Cartesian displacements.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/records/intcoord.h"

namespace korvid {

// Frozen internal coordinates: targets (angstrom, degrees), index in the primitive list (-1 when
// missing), type code, count.
struct Dlcfrz {
    std::array<double, 50 + 1> fvalue{};
    std::array<int32_t, 50 + 1> ifzidx{};
    std::array<int32_t, 50 + 1> ifztyp{};
    int32_t nfzc = 0;
};
inline Dlcfrz DLCFRZ;

// What the set-up keeps for the rest of the run: the $ZMAT read status (0 read, 1 absent, 2
// error) and whether the list came from the $DATA Z-matrix alone.
struct Zmtrun {
    int32_t status = 1;
    int32_t from_data = 0;
    Zmat kept{};  // the counts of a list built for printing only (NZVAR=0 with a $DATA Z-matrix)
};
inline Zmtrun ZMTRUN;

inline constexpr double kBohrAng = 0.52917724924;

// ---------------------------------------------------------------- set-up and printing
// Reads $ZMAT (or the $DATA Z-matrix), builds records 40, 46 and 48 and the shared records.
void zmatin(int32_t skip_count);
// NZVAR=0 with a $DATA Z-matrix: builds its list and values for the printing of a Cartesian run,
// then clears the counts again.
void zmatin_data();
// While a print-only list is kept: makes it current, rebuilds its values and prints the substituted
// Z-matrix (print) at the current geometry, then clears the counts again.
void zmat_data_refresh(bool print);
// Bonds of the current geometry: mode < 0 count only, 0 count and store (pairs into bonds, two
// per bond), > 0 print the stored pairs on that unit.
void gtbond(std::vector<int32_t>& bonds, int32_t capacity, int32_t& nbond, int32_t mode);
// The IZMAT list from the $DATA Z-matrix rows.
std::vector<int32_t> fillzm();
// Prints the coordinates: mode 0 values, 1 values and gradient (working, when combined), 2 the
// substituted $DATA Z-matrix.
void pzandg(const double* grad, int32_t mode);
// Repacks a column-major matrix from leading dimension old_ld to new_ld in place.
void sqzmat(double* a, int32_t ncol, int32_t new_ld, int32_t old_ld);
// The number of coordinates of a list walked over nentry entries, and the integers it uses.
int32_t count_coordinates(const int32_t* izmat, int32_t nentry, int32_t& length);

// ---------------------------------------------------------------- B matrix
// Values, B and its inverse at the geometry of INFOA: records 39, 41, 47, 49, 50.
void bandbi();
// Row routines: value v and row i (0-based) of B (leading dimension ld, column-major) from the
// coordinates c (3 per atom, bohr); atoms 1-based.
void bstr(double& v, int i, int a, int b, const double* c, double* bm, int ld);
void bend(double& v, int i, int a, int b, int k, const double* c, double* bm, int ld);
void tors(double& v, int i, int a, int b, int k, int l, const double* c, double* bm, int ld);
void opla(double& v, int i, int a, int b, int k, int l, const double* c, double* bm, int ld);
void libe(double& v, int i, int a, int b, int k, const double* apt, const double* c, double* bm, int ld);
void bdiha5(double& v, int i, const int* at, const double* c, double* bm, int ld, int coord);
void gtors(double& v, int i, const int* at, const double* c, double* bm, int ld);
// Values and B rows of every primitive of a list (nzvar rows); linear bends read $LIBE.
void bmat_rows(const int32_t* izmat, int32_t nzvar, const double* c, double* bm, double* q);
// The Z-matrix read from internal-coordinate definitions izmat (nz of them, the layout of
// record 40) in Z-matrix order: the bond of atom 2; the bond and angle of atom 3; the bond, angle
// and dihedral of each later atom, each naming the atom and earlier reference atoms. ref[k] =
// {bond atom, angle atom, dihedral atom} of atom k; false when the definitions are not such a
// Z-matrix.
bool zmat_connectivity(const int32_t* izmat, int nz, int nat, std::vector<std::array<int, 3>>& ref);
// The molecule rebuilt from Z-matrix values v (bonds in bohr, angles and dihedrals in radians, in
// the order above): atom 1 at the origin, atom 2 on the z axis, atom 3 in the xz plane, the rest
// from their three reference atoms; coordinates below 1e-5 Angstrom become 0; INFOA's coordinates
// are written (bohr). print: the master prints the Z-matrix.
void convrt(const double* v, const std::vector<std::array<int, 3>>& ref, int nat, bool print);

// ---------------------------------------------------------------- delocalised coordinates
void autoiz(std::vector<int32_t>& izmat, const std::vector<int32_t>& nonvdw, const std::vector<int32_t>& ixzmat,
            const std::vector<int32_t>& ifzmat, const std::vector<int32_t>& irzmat, int32_t& nzvar, int32_t nbond);
void chkfzt(const std::vector<int32_t>& ifzmat, const std::vector<int32_t>& izmat, int32_t nzvar);
int32_t chkvec(const int32_t* atoms, const std::vector<int32_t>& izmat, int32_t type, int32_t nentry);
void rrd(std::vector<int32_t>& izmat, const std::vector<int32_t>& list, int32_t nzvar);
// The delocalised vectors (nvib columns of nzvar) from record 40.
void dlcbgd(std::vector<double>& vectors, int32_t nzvar, int32_t nvib);

// ---------------------------------------------------------------- steps in internal coordinates
// Internal step dx (working) to a Cartesian displacement (3 nat); returns the failure flag. The
// records of the B matrix are left at the geometry reached; quiet drops the iteration printing.
int32_t updisp(double* dx, int32_t nvar, int32_t ncoord, double trust, bool debug, int32_t itbmat, bool quiet = false);
// Targets of the primitives q0 + dq, folded by type.
void getq0(double* q0, int32_t nzvar, const int32_t* izmat, const double* dq);
// mode 1: y(nzvar) = U x(nvar); mode 2: y(nvar) = U^T x(nzvar).
void tfdq(const double* x, double* y, const double* u, int32_t nvar, int32_t nzvar, int32_t mode);
// Correction of the constrained primitives to their targets; chkcst also returns the deviation.
void cstcor(double* corr, int32_t nzvar);
double chkcst(double* corr, int32_t nzvar);
// The diagonal guess in working coordinates (h, nvar x nvar) from record 39/40.
void hesges_internal(const char* hess, double* h, int32_t nvar);
// The gradient of a single-point run in internal coordinates, with its maximum and RMS.
void gradient_internal();


}  // namespace korvid

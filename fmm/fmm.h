// Quantum fast multipole method: the $FMM input and run parameters, the choice of tree depth and
// multipole order, the multipole operators and the box tree. The run parameters live in
// core/records/qfmm.h; the main program installs qfmmin through fmm_install_hooks.
#pragma once
#include <complex>
#include <cstdint>
#include <vector>

namespace korvid {

void fmm_install_hooks();

// The Fock build of a multipole SCF (terms added, before the final scaling) and the start of an SCF.
void lstwoei(const double* da, const double* db, double* fa, double* fb, bool open, int64_t& nint, int64_t& nskip);
void qfmm_scf_start();
// The end of a converged SCF: when the run needs nuclear derivatives, the expansions of the final
// density and fresh shell-pair density maxima go with the set-up to the save file.
void qfmm_scf_end(const double* da, const double* db, bool open);

// ---------------------------------------------------------------- $FMM input and run parameters
// Reads $FMM, checks that the run can use the method, derives the run parameters.
void qfmmin();
// Derives thresholds, cube, distribution count and multipole order; mode 0 optimises the tree,
// 1 scales the cube by SCLF (the SCF call). Returns NCXYZ.
int32_t initprmt(int32_t mode);
// Half-diagonal-corrected cube side 2.05 x the largest absolute coordinate; ext receives the
// extent flags (1 when the largest |x|, |y|, |z| passes 5 bohr).
double qdiamtr(int nat, const double* xyz, double ext[3]);
// The number of extended directions (1, 2 or 3) of the current molecule.
int32_t extended_directions();
// Distributions and Cartesian component pairs surviving the primitive-pair test with ITOL.
void nzxyz(int32_t& ncxyz, int32_t& ntp);
// Multipole order for accuracy eps at separation w box widths of side s.
int32_t igetnp(double eps, double w, double s);
// Centre of the selected atom group, and its displacement onto the centre of a finest box.
void slctr();
void sldisp();

// ---------------------------------------------------------------- QOPS
void sqops(int32_t ntp, double eps, int32_t d, double& sclf, int32_t ncxyz);
double optbox(int32_t ns, int32_t np, double side, int32_t iws, int32_t ntp, int32_t d);
int32_t qfmmbox(int32_t ncxyz);
// Distribution centres, column-major (ncxyz, 3).
void gencrd(int32_t ncxyz, double* centres);
// Occupied finest boxes of the cube of QMFM at depth NS; reorders the points (n, 3) and the
// carried integers by box. counts: work of 3 x 2^NS.
int32_t getnbox(int32_t n, double* pts, int32_t* ia, int32_t* ib, int32_t* counts);

// ---------------------------------------------------------------- Heap sorts (1-based semantics, 0-based arrays)
void dsort(int32_t n, double* v, int32_t* carried);
void dasort(int32_t n, double* v, int32_t* carried);
void dsort5(int32_t n, double* key, double* a, double* b, int32_t* ia, int32_t* ib);
void isort5(int32_t n, int32_t* key, double* a, double* b, double* c, int32_t* ia);
void isort2(int32_t n, int32_t* key, int32_t* ia);

// ---------------------------------------------------------------- Neighbour search
// Box map: box number of every cell of an m x m x m grid (1-based coordinates, x fastest), 0 when empty.
struct BoxMap {
    int32_t m = 0;
    std::vector<int32_t> cell;
    int32_t& at(int x, int y, int z) { return cell[size_t((x - 1) + int64_t(m) * ((y - 1) + int64_t(m) * (z - 1)))]; }
    int32_t at(int x, int y, int z) const {
        return cell[size_t((x - 1) + int64_t(m) * ((y - 1) + int64_t(m) * (z - 1)))];
    }
};
// Slot table: slot(box, class) with box 1..nbt, class 1..nc, stored (nbt + 1) x nc column-major.
struct SlotTable {
    int32_t rows = 0;  // nbt + 1
    int32_t nc = 0;
    std::vector<int32_t> v;
    int32_t& at(int box, int cls) { return v[size_t((box - 1) + int64_t(rows) * (cls - 1))]; }
    int32_t at(int box, int cls) const { return v[size_t((box - 1) + int64_t(rows) * (cls - 1))]; }
};
// Lists the boxes around (ix, iy, iz) within d that hold a slot of class c and come after the
// box in x, y, z order; bounds lo[3], hi[3] clip the search. Returns the count.
int32_t getnbr(int ix, int iy, int iz, int d, int ns, std::vector<int32_t>& list, const BoxMap& map, int c,
               const SlotTable& slots, const int lo[3], const int hi[3]);

}  // namespace korvid

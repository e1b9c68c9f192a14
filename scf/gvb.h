// GVB (perfect-pairing generalised valence bond) and ROHF-type wave functions through the
// shell-structure code: driver, pair CI, shell operators and the orbital updates.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvid {

// Pair CI state: the 2x2 CI matrices (packed, order NPAIR+1), energy lowering per pair, the
// pair in hand and the two orbitals of every pair.
struct Gvbci {
    std::array<double, 91 + 1> cih{};
    std::array<double, 12 + 1> elow{};
    int32_t kpair = 0, korb1 = 0, korb2 = 0;
    std::array<std::array<int32_t, 3>, 12 + 1> kcorb{};  // kcorb[pair][1..2]
};
inline Gvbci GVBCI;

// Energy terms of the last GVB iterations.
struct Gvbeng {
    double ekin = 0, virrat = 0;
    std::array<double, 25 + 1> tsh{}, hsh{};
    double asym = 0;
};
inline Gvbeng GVBENG;

// The SCFTYP=GVB driver.
void rhfgvb();
// NHAM and KCORB from the shell counts of GVBWFN.
void gvbset(bool debug);

// Alpha and beta densities of the shell structure from the orbitals v (records 16 and 20).
void redden(const double* v, double* pa, double* pb, int num, int l2);
// Density of shell s over the orbitals v (no occupation factor), packed of order n.
void denshl(const double* v, double* d, int s, int n);

// Column sorting of eigenvectors: masked positions take the lowest energies, the others the
// column of largest overlap with the old orbital at that position. v is n by n (leading ldv).
void selgv2(double* v, double* e, int m, int n, int ldv, const int32_t* mask);
// The same sorting of the block vectors of the final canonicalisation (n by n, block-diagonal: the
// orbitals of each shell 1..nham of conf[1..norb] in turn, then the virtuals), except that a
// shell's position takes the lowest vector of its own block only. The blocks were diagonalised
// apart, and a lower value in another block (a cation's virtuals can lie below a weakly occupied
// pair orbital) would swap a virtual into the shell. With rstrct no position is masked.
void sort_shell_blocks(double* vb, double* e, int n, int norb, int nham, const int* conf, bool rstrct);
// Schmidt orthonormalisation of ncol columns of length n; stops the run on a zero-norm column.
void schort(double* a, int n, int ncol, int lda);

// Lowest root of the 2x2 pair CI (h11, h12, h22): coefficients with c1 >= 0, and the root.
struct PairRoot {
    double c1 = 0, c2 = 0, e = 0;
};
PairRoot pair_root(double h11, double h12, double h22);

// Caps the pair-CI sweeps of one iteration; a pair set that never settles stops the run.
inline constexpr int kMaxPairSweeps = 200;
// Sweeps over the pairs (sweep_pair(k) solves pair k and returns the squared change of its
// coefficients) until the summed change of a sweep is at most thr; returns the number of sweeps,
// or 0 when kMaxPairSweeps did not settle them. dsum: the change of the last sweep.
int pair_sweeps(int npair, double thr, const std::function<double(int)>& sweep_pair, double& dsum);

}  // namespace korvid

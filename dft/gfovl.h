// Overlap integrals of three and four basis functions and the dipole-velocity integrals of the
// grid-free DFT method: stored on DFTINTS or contracted with densities as they are made.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/word.h"

namespace korvid {

// Cartesian powers of components 1..35 (s to g, in the shell table's order).
extern const int LDAT[36], MDAT[36], NDAT[36];

// Normalised coefficients of primitive ig for the shell type whose range holds component kmax;
// c is indexed by component (36 entries, entry 0 unused).
void forcnt(int ig, int kmax, double* c);

// Limit of the exponent of a primitive pair product, and the smallest value kept.
double gf_tol();
double gf_cutoff();
// With an auxiliary basis the density operators are taken to an orthonormal basis whose
// coefficients reach max|X| (near-dependent functions), which carries any error of an element of
// the atomic-orbital blocks into the functionals multiplied by up to max|X|^2: the magnification.
// Every cut of those blocks is divided by it, so that what a cut leaves out stays below the cut in
// the matrices the functionals see. 1 without an auxiliary basis; set by the auxiliary set-up.
double gf_magnification();
void gf_set_magnification(double m);
// The smallest four-centre value kept (the cut over the magnification), and the smallest product
// of two shell-pair screening values for which a quartet is evaluated.
double gf_four_cutoff();
double gf_four_screen();
// True when primitives of exponents a, b at squared distance r2 are too far apart.
inline bool pair_cut(double a, double b, double r2, double tol) { return a * b * r2 / (a + b) > tol; }

// One direction of the multi-centre overlap recurrence about the product centre of total exponent
// p: t[gf_tix(n1, n2, n3, n4)] relative to the s-type product, powers up to lmax[m] (at most 5) of
// centre m, pa[m] = P - centre m in this direction.
inline int gf_tix(int a, int b, int c, int d) { return ((a * 6 + b) * 6 + c) * 6 + d; }
void gf_os_table(double* t, const int* lmax, const double* pa, double p);
// The x, y and z tables at once (pa[d][m] for direction d), entry for entry the values of
// gf_os_table.
void gf_os_tables(double* tx, double* ty, double* tz, const int* lmax, const double (*pa)[4], double p);
// Normalised coefficients (36 per primitive, by component) of every primitive of an orbital shell.
void gf_shell_coefs(int sh, std::vector<double>& c);
// The three-line refusal of the normalisation options, then the stop; kind is "FOUR" or "THREE".
[[noreturn]] void gf_norm_stop(const char* kind);

// The round robin of the parallel passes: every process counts every unit in the same order and
// takes those whose count (starting from its own number minus one) is a multiple of the number
// of processes; kept as a running remainder, since a division per unit costs more than the
// screening of a unit. A serial run takes every unit.
struct RoundRobin {
    int64_t np, rem;
    explicit RoundRobin(bool par, int me, int nproc)
        : np(par ? nproc : 1), rem(par ? ((int64_t(me) - 1) % np + np) % np : 0) {}
    bool take() {
        if (++rem == np) rem = 0;
        return rem == 0;
    }
};

// The symmetry-unique quartets (with their weights) that process me of nproc takes, in the order
// the integral passes visit them; every quartet when par is false.
void gf_unique_quartets(bool par, int me, int nproc, const std::function<void(int, int, int, int, double)>& f);

// Stops a grid-free run whose basis has shells above g, which the 15-component blocks cannot hold.
void gf_check_basis();

// Integrals of one shell quartet (four-centre) or triple (three-centre), packed in the loop order
// i over the functions of the first shell, j over the second up to min(i, its last), and so on.
// The quartet form applies the all-s and one-centre forms; the triple form always recurs.
void quartet_block(int ii, int jj, int kk, int ll, double tol, double* blk);
void triple_block(int ii, int jj, int kk, double tol, double* blk);

// Shell-pair screening values (largest (ab|ab) of the pair), stored as dictionary record 342.
void forscr(bool prnt, double* scr, double* blk);
// The values alone, summed over processes.
void shell_pair_screen(double* scr, double* blk);
// Symmetry-unique quartets with their weights onto DFTINTS; false after a time-limit return.
// meanwhile, when given, runs after the process's closing record and before the sums over the
// processes (which wait for the last one still writing); its CPU time is not the pass's.
bool fourc(bool prnt, const double* scr, double* buf, int32_t* lab, double* blk, int nintmx,
           const std::function<void()>& meanwhile = {});
// The same quartets contracted with the densities at once (diagonals halved by the caller).
void fordir(double* scr, double* blk, const double* da, const double* db, double* ra, double* rb, bool open);
// All triples onto DFTINTS; false after a time-limit return. meanwhile as for fourc.
bool threec(bool prnt, double* buf, int32_t* lab, double* blk, int nintmx, const std::function<void()>& meanwhile = {});
// Triples contracted at once: mode 1 into the vectors ca/cb from the densities, mode 0 into
// the matrices ra/rb from the vectors da/db.
void thrdir(double* blk, bool open, int mode, double* ra, double* rb, const double* pa, const double* pb, double* ca,
            const double* da, const double* db, double* cb);

// Labels of DFTINTS: one word (8 bits per index) for up to 255 functions, else two words.
int gf_labsiz(int num);
void gf_pack(int32_t* lab, int64_t slot, int labsiz, int i, int j, int k, int l);
void gf_unpack(const int32_t* lab, int64_t slot, int labsiz, int& i, int& j, int& k, int& l);

// The contraction rules shared by the stored and the direct routes (square n x n, lower triangle
// of r added to, p with halved diagonal). Indices i >= j >= k >= l, 1-based.
void contract4(double v, int i, int j, int k, int l, const double* p, double* r, int n);
void project3(double v, int i, int j, int k, const double* p, double* c, int n);
void expand3(double v, int i, int j, int k, const double* d, double* r, int n);

}  // namespace korvid

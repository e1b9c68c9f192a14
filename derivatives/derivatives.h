// Analytic nuclear gradients of SCF wave functions and the result groups $GRAD, $HESS, $DIPDR
// and $ALPDR.
#pragma once
#include <array>
#include <cstdint>

#include "input/molecule.h"

namespace korvid {

// The gradient being accumulated, hartree/bohr: x, y, z of atom 1, then atom 2 ... (0-based here:
// de[3*(atom-1)+k]).
struct Grad {
    std::array<double, 3 * MXATM> de{};
};
inline Grad GRAD;

// ---------------------------------------------------------------- one-electron gradient
// Every one-electron term of the current wave function into GRAD and record 3; IREST = 4.
void stvder();
// Energy-weighted density of the current wave function (packed, num(num+1)/2 words).
void eijden(double* w, int num);
// Overlap-derivative term, weighted by the packed energy-weighted density w.
void sder(const double* w);
// Kinetic and nuclear-attraction derivatives with respect to the basis-function centres. Modes 1
// and 2 (NESC) give the kinetic part only, weighted by 1/(2c^2) (mode 1) or negated (mode 2).
void tvder(const double* d, int mode = 0);
// The derivative of the attraction of the packed density d of the current molecule to nq point
// charges outside it (charge q[c] at pos[3c..3c+2], attracting as a nucleus of that charge): the
// part of the basis functions' centres added to gbra (3 per atom), that of the charges' positions
// to gq (3 per charge). This process's share; the caller sums over the processes.
void charge_attraction_der(const double* d, int nq, const double* q, const double* pos, double* gbra, double* gq);
// Derivative of the nuclear attraction with respect to the attracting nuclei.
void helfey(const double* d);
// dS, dT and dV over the current shell table: 3 NAT packed matrices of l2 words each, the x, y, z
// matrices of atom 1 first.
void stv_derivative_matrices(double* ds, double* dt, double* dv, int64_t l2);
// Nuclear repulsion (and the other density-free terms, when asked for).
void vnnder();
// The applied-field term of the packed density d into GRAD (this process's share).
void efld2(const double* d);

// ---------------------------------------------------------------- two-electron gradient
// Adds the two-electron gradient to record 3 and writes the final gradient (RUNTYP=GRADIENT).
void jkder();
// The quartet loop alone: adds the two-electron gradient of densities da (total) and db (spin,
// used when open) into g (3 nat), this process's share; returns the counters (coarse-skipped,
// fine-skipped, computed). ist..lst start the loops as in a restart; the loop leaves early (with
// false) when the time limit is reached after some II.
struct JkCounts {
    int64_t coarse = 0, fine = 0, computed = 0;
    int32_t ist = 1;  // the II to start at after an early end
};
bool jkder_quartets(const double* da, const double* db, bool open, double* g, JkCounts& counts, int ist = 1,
                    int jst = 1, int kst = 1, int lst = 1);
// Per-pair bounds (npairs of the current shell table, pair_index order) and the cut the quartet
// loop screens with in place of record 54 while set; nullptr returns to the ordinary screening.
void jkd_set_bounds(const double* b, double cut);
// The quartet loop for nd closed-shell total densities da[p] at one geometry: each quartet's
// derivative integrals are contracted with the factors of every density and added to g[p] (3 nat,
// this process's share); fixed Rys quadrature and screening thresholds of 1.0E-10. With za, a
// density whose za[p] is given takes the factors of the exchange-repulsion response density
// za[p] of second-model fragments beside it.
bool jkder_quartets_many(int nd, const double* const* da, double* const* g, JkCounts& counts,
                         const double* const* za = nullptr);
// The two-electron gradient of the nd densities of fragment-displaced points in one pass, added
// to the first 3 NAT entries of each gradient column cols[p] (ncol entries, identical on every
// process before and after the call), with the response densities za[p] as above. Stops for a
// basis above f.
void efjkd(int nd, const double* const* da, double* const* cols, int ncol, const double* const* za = nullptr);
// The derivative of the Coulomb interaction sum P(ij) Q(kl) (ij|kl) of two densities (packed over
// the whole basis of the current molecule): P's functions are 1..n0, Q's the rest, whose shells
// follow P's. Added to g (3 nat), whole on every process.
void coulomb_pair_der(const double* p, const double* q, int n0, double* g);
// The two-electron gradient of the total density d (packed over the live basis; with ds, the
// spin density alpha - beta, that of UHF) from the quartets whose first shell is `first` or
// later, added to g (3 nat), whole on every process.
void jkder_from_shell(const double* d, const double* ds, int first, double* g);
// Ends a gradient: mode 1 complete (FUNCT gradient, record 3, IREST 5), other modes partial.
void dfinal(int mode);
// Memory of the derivative code: the smallest pool (words) that runs the two-electron gradient of
// the current basis with `need` words of densities, and the batch capacity that `maxfm` free
// words give (0 when below the minimum), and the words the layout takes with that capacity
// (first derivatives, Rys layout, print flag of the run).
void jkdmem_size(int64_t need, int64_t maxfm, int64_t& wmin, int64_t& v, int64_t& words);

// Pool offsets of the derivative code's arrays, words 1 to 54 in the numbering of the layout
// (words 48 to 54 lie between IFK and IFL in the pool); all 0 but IWFN, IXCH and IDAB in the
// s, p, L layout of the rotated-axis kernels.
struct Dermem {
    std::array<int64_t, 55> w{};
};
inline Dermem DERMEM;
// Labels of words 1 to 47 of DERMEM; words 48 to 54 are printed with labels 1 to 7 again.
extern const char* const DERMEM_LABELS[47];

// The pool layout of the derivative code for one basis.
struct JkdLayout {
    int64_t nroots = 0;  // largest Rys root count, (D + 4(LMAX+1) - 2)/2
    int64_t l1 = 0;      // 1-D index range LMAX + 1 + D
    int64_t n4 = 0;      // SMAX^4 component quartets
    int64_t fixed = 0;   // F: words before the slot arrays, every integer counted as a word
    int64_t perslot = 0; // W: words per slot
    int64_t wmin = 0;    // NROOTS W + F + 1
    int64_t v = 0;       // batch capacity in slots; 0 when the pool is below the minimum
    bool special = false;            // s, p, L basis on the rotated-axis path: IWFN, IXCH, IDAB only
    std::array<int64_t, 55> size{};  // words of each array, integers two to a word
    int64_t words = 0;   // LAST - BASE, the words the layout takes
};
// D the derivative order (1 or 2); print the derivative print flag (EXETYP=GRD2 or NPRINT=-4);
// rotated: GRDTYP is not RYSQUAD; mp2: the MP2 passes, whose batch stays within 2 NROOTS slots.
JkdLayout jkdmem_layout(int d, int lmax, int64_t npairs, int64_t npp, int64_t need, int64_t maxfm, bool print,
                        bool rotated, bool mp2);
// The same for the basis in NSHEL.
JkdLayout jkdmem_layout(int d, int64_t need, int64_t maxfm, bool print, bool rotated, bool mp2);
// DERMEM from the pool start BASE (IWFN = BASE + 1), arrays in pool order.
void jkdmem_place(const JkdLayout& lay, int64_t base);
// The 54 words of DERMEM with their labels, four to a line.
void jkdmem_dump(int unit);

// ---------------------------------------------------------------- result groups
void egout(const double* grad, int32_t nat);
void egpun(const double* grad, int32_t nat, const char* group);
void egmax(const double* grad, int32_t ncoord, double& gmax, double& grms);
// Reads $GRAD (label) from the input into grad (ncoord values) and FUNCT.e; found 0/1.
void egin(double* grad, int32_t ncoord, int32_t& found, const char* label);
void fcmpun(const double* h, int32_t n);
void fcmin(double* h, int32_t ndim, int32_t& found);
// $HESS of a search that moves fragments into h (N = 3 NAT + 6 NFRG square) and record 4: an
// ndim = 3 NAT group of the atoms alone gets the fragments' guess diagonal (0.01 translations,
// 0.03 turns); a larger one, over the atoms and the fragments' points of mass above 0.01, is
// contracted to the fragments' rigid moves and punched. ndim = N reads as fcmin.
void fcmin_fragments(double* h, int32_t ndim, int32_t& found);
// The fragments' points whose mass exceeds 0.01 in magnitude (the rows of an all-point $HESS).
int32_t fragment_massive_points();
void ddmpun(const double* dd, int32_t n);
void ddmin(double* dd, int32_t ncoord, int32_t& found);
void admpun(double e, const double* alpha, const double* dalpha, int32_t ncart);
void admin(double* alpha, double* dalpha, int32_t ncart, int32_t& found);

}  // namespace korvid

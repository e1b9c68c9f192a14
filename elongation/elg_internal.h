// Shared pieces of the elongation area.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace korvid {

// Eigenvalues of the symmetric square a (order n, leading dimension lda) in decreasing order,
// its columns replaced by the eigenvectors.
void sym_eigen_desc(int n, double* a, int lda, double* w);
// M^e for a symmetric positive definite M (order n, full storage); stops with the message what
// and the smallest eigenvalue when that is at or below 1e-8.
std::vector<double> sym_power(std::vector<double> m, int n, double e, const char* what);
// B (n x ncol) spans about the space of v0 (n x ncol, the SCF's orbitals): B := v0 X (X^T X)^-1/2
// with X = (v0^T S v0)^-1 v0^T S B (s square, order n). On a cut chain the SCF's orbitals carry
// their norm on the fragment as a Gram matrix below the identity; the rotated ones keep it.
void keep_fragment_norms(double* b, const double* v0, int n, int ncol, const double* s);

// Atom of each basis function (1-based functions, entry 0 unused).
std::vector<int32_t> function_atoms();

// A semi-empirical method is active (its word in WFNOPT is not "NONE"): the basis is orthonormal
// and only the valence electrons are counted.
bool elg_semi();
// Electrons that atom a (1-based) brings: its nuclear charge rounded, in a semi-empirical run the
// core charge of its element.
int elg_atom_electrons(int a);

// Counts and history a step hands to elgprep.
struct StepCounts {
    int naao = 0, namo = 0, nocc = 0, noccb = 0;
    int nocc1 = 0, nvac1 = 0, nocc2 = 0, nvac2 = 0;
    int nocc1b = 0, nvac1b = 0, nocc2b = 0, nvac2b = 0;
    int noc1x = 0, nvc1x = 0, noc1xb = 0, nvc1xb = 0, noc2x = 0, noc2xb = 0;
    int jxxx = 0, jwwx = 0, naaox = 0, iend = 0, nhb = 0;
    int kelg = 1, prev_step = 0, prev_nctmo = 0, prev_cutstep = 0;
    bool uhf = false, rohf = false;
    std::vector<int32_t> natct_hist;  // atoms of the active part of A, steps 1..kelg-1
};

// Weight of the active orbitals (jww columns of c, leading dimension ldc) on the first nctao
// basis functions: the sum over orbitals k and functions i, j of |C(i,k) S(i,j) C(j,k)|, S square
// with leading dimension lds. Absolute values, so that no cancellation hides a tail.
double aocut_weight(const double* c, int ldc, int jww, int nctao, const double* s, int lds);

// The cut threshold: the oldest uncut unit leaves the basis only when the active weight on it
// lies strictly below this.
inline constexpr double kCutThreshold = 1.0e-5;

// Cut decision: prints the step table and the weight (UHF: both spins' region-B sets, bregb with
// jwwb columns, and their step histories; the unit stays while either spin's weight reaches the
// threshold), returns the basis functions to cut now (0 when nothing is cut;
// no cut before the second step or with nct = 0).
int aomocut_decide(const double* s, int lds, const double* breg, int naao, int jww, const std::vector<int32_t>& nfzoc,
                   const std::vector<int32_t>& nfzvt, int ncycle, int ncutx, int nct, const double* bregb = nullptr,
                   int jwwb = 0, const std::vector<int32_t>& nfzocb = {}, const std::vector<int32_t>& nfzvtb = {});

// The orbital arrays after the first nctao functions and the oldest frozen unit (nocut occupied
// and nvcut vacant columns) are cut: active and frozen columns lose the first nctao rows (ld
// naao before, naao - nctao after), the frozen set loses its first nocut occupied and first nvcut
// vacant columns (natoc occupied columns before). p2 gets the density 2 C C^T of the cut occupied
// orbitals over the kept functions, packed over the rows after the first nctao (nrow rows in all).
struct CutArrays {
    std::vector<double> areg, breg, p2, p2b;
    int naao = 0, jxx = 0;
};
// With occ = 1 (one spin of UHF) p2 is C C^T.
CutArrays aomocut_reorganise(const double* areg, const double* breg, int naao, int jxx, int jww, int natoc, int nctao,
                             int nocut, int nvcut, int nrow, double occ = 2.0);
// ROHF: the frozen set holds ndoubly doubly occupied orbitals (oldest step first), then natoc -
// ndoubly singly occupied ones (newest step first), then the vacant ones. The cut unit's nocutb
// doubly and nocut - nocutb singly occupied orbitals and its nvcut vacant ones leave; the kept
// set stays doubly, singly, vacant. p2 is the alpha density of the cut orbitals (C C^T over all
// nocut), p2b the beta one (the doubly occupied ones).
CutArrays aomocut_reorganise_rohf(const double* areg, const double* breg, int naao, int jxx, int jww, int ndoubly,
                                  int natoc, int nctao, int nocut, int nocutb, int nvcut, int nrow);
// occ C C^T of the first ncol columns of areg (naao rows), packed over rows nctao .. nrow - 1
// (rows past naao zero).
std::vector<double> cut_orbital_density(const double* areg, int naao, int ncol, int nctao, int nrow, double occ);

// P (packed, dimension n) without its first ncut rows and columns, in packed order.
std::vector<double> cutsht(const double* p, int n, int ncut);

// Electrons of a cut-off fragment of nuclear charge znuc in a molecule of the given charge: the
// whole charge is taken from the fragment, the count rounded toward zero to an even number.
int cut_electrons(int znuc, int charge);
// The primitives of shells 1..nshc in shell order, six words each (exponent, s, p, d, f, g
// coefficients), one copy per shell: shells of atoms that a point group makes equivalent share
// their primitives in the live tables.
std::vector<double> cut_primitives(int nshc);

// Writes the first cut-off fragment to ELGCUT: the first nctao basis functions, their atoms,
// shells and primitives, and the density columns j <= nctao of d (packed over NUM functions;
// UHF: d alpha, db beta in a record of its own). Fills ACUT and prints the fragment table.
void aocut(int nctao, const double* d, const double* db = nullptr);

// One two-electron integral over the extended basis, degeneracy-scaled, its labels sorted
// (i >= j, k >= l, pair ij >= pair kl).
using IntegralSink = std::function<void(double v, int i, int j, int k, int l)>;

// Writes integrals to an elongation integral file (EGINTA, EGINTB) in records of NINTMX values
// with two label words each (i<<16|j, k<<16|l), the last record's count negative; past a piece's
// records the file layer goes on in the next piece of the series.
class EgintWriter {
public:
    explicit EgintWriter(int unit);
    void put(double v, int i, int j, int k, int l);
    // Writes the last record and rewinds the file.
    void finish();
    int64_t count() const { return count_; }

private:
    void flush(int32_t count);
    int unit_;
    int32_t nintmx_, n_ = 0;
    int64_t count_ = 0;
    std::vector<double> buf_;
    std::vector<int32_t> lab_;
};
// Reads an elongation integral file from its start, each integral to sink; rewinds it after.
void egint_read(int unit, const IntegralSink& sink);

// The fragment cut off in an earlier step, appended behind the current tables: nold current
// functions, nnew with the fragment's (numbered after them), natx atoms and nshx shells in all.
struct CutChain {
    bool on = false;
    int nold = 0, nnew = 0, nadd = 0, ncpl = 0, natx = 0, nshx = 0, nec = 0;
    // The frozen density rows of the fragment's functions: its own block by rows, then for each
    // of the first ncpl current functions its nadd couplings to the fragment. UHF and ROHF: dcut
    // and da hold the alpha densities, dcutb and dab the beta ones.
    bool uhf = false;
    std::vector<double> dcut, dcutb;
    // The density of the cut occupied orbitals over the first ncpl current functions (packed).
    std::vector<double> da, dab;
    // ELGCUT as read: the totals (atoms, functions, shells, electrons, primitives) and records 3-6.
    int natc = 0, nshc = 0, nprc = 0;
    std::vector<double> mass, xyz, prim;
    std::vector<int32_t> shells;
    // The two-electron matrix of the frozen fragment density and couplings, current block (UHF:
    // the alpha one, gfrozenb the beta one).
    std::vector<double> gfrozen, gfrozenb;
    // This process's share of the coupling integrals (one or two fragment shells in the
    // quartet) is in its EGINTA file, written once per step.
    bool coupling_made = false;
};
extern CutChain CUT_CHAIN;
// The extended counts (the fragment's atoms, functions and shells included) live for the
// lifetime of the object.
struct ExtendedCounts {
    int nat, num, nsh;
    explicit ExtendedCounts(const CutChain& c);
    ~ExtendedCounts();
    ExtendedCounts(const ExtendedCounts&) = delete;
    ExtendedCounts& operator=(const ExtendedCounts&) = delete;
};
// The terms of the fragment's nuclei and frozen density in the gradient of the whole chain's
// energy (RHF, UHF), added to the finished gradient of the current atoms (FUNCT, record 3).
void cut_gradient();
// Reads ELGCUT and appends the fragment behind the current tables (nhb: terminal functions of
// the chain, which the cut step's density rows still held). A UHF run reads the beta columns too.
void cutinf(CutChain& c, int nhb);
// Adds to h (packed, current functions) the attraction of the current functions to the
// fragment's nuclei.
void cut_attraction(const CutChain& c, double* h);
// The one-electron hook: record 11 gains the attraction to the fragment's nuclei.
void cut_oneei();
// The density over current and fragment functions: d (packed, current) with the frozen rows
// (those of dcut, or of cols: dcutb for the beta density).
std::vector<double> dencut(const CutChain& c, const double* d);
std::vector<double> dencut(const CutChain& c, const double* d, const std::vector<double>& cols);
// This process's share of the integrals of the extended shells whose quartet holds one or two
// fragment shells (fragment false) or three or four (fragment true), Schwarz-screened, each to
// sink; returns the quartets the screening skipped. Given the extended density dx (packed), the
// screening also weighs each quartet by its largest density element (direct passes).
int64_t addint(const CutChain& c, bool fragment, const IntegralSink& sink, const double* dx = nullptr);
// Prints the skipped quartets, summed over processes.
void report_skipped(int64_t skipped);
// The two-electron matrix G = J[dj] - K[dk]/2 (packed) from degeneracy-scaled integrals, sorted
// labels, the fragment's functions numbered after the n0 current ones: one integral's updates
// and the final scaling. dj = dk is the closed-shell G of the total density; dj = Da + Db and
// dk = 2 Ds gives the two-electron part of spin s's Fock matrix.
// - current_block_update: a coupling integral (i a fragment function, at most two fragment
//   labels) to the current block only;
// - fragment_update: to the elements with a fragment index; all for integrals with three or four
//   fragment labels;
// - finish_g: once, after all updates (g over n functions).
void current_block_update(double* g, int n0, const double* dj, const double* dk, double v, int i, int j, int k,
                          int l);
void fragment_update(double* g, int n0, const double* dj, const double* dk, double v, int i, int j, int k, int l,
                     bool all);
void finish_g(std::vector<double>& g, int n);
// The current block of G (packed, current functions, not summed over processes) of the extended
// density dx (exchange from dk, dx when null) from the coupling integrals (the frozen part of
// the step's Fock matrix): from EGINTA, which the first call writes, or computed directly in a
// direct SCF.
std::vector<double> hstelg(CutChain& c, const double* dx, const double* dk = nullptr);
// G of dx (exchange from dk, dx when null) over the extended basis, the elements with a fragment
// index only (the current block stays zero), from the coupling integrals (EGINTA) and those among
// three or four fragment shells (written to EGINTB here), or both computed directly in a direct
// SCF; summed over processes.
std::vector<double> addtwo(CutChain& c, const double* dx, const double* dk = nullptr);
// The same for several (Coulomb, exchange) density pairs in one pass over the integrals (one G
// each): UHF takes (Da + Db, 2 Da) and (Da + Db, 2 Db).
std::vector<std::vector<double>> addtwo_pairs(CutChain& c,
                                              const std::vector<std::pair<const double*, const double*>>& dens);
// Hooks of the SCF: f (the two-electron matrix of the current density) gains the part of the
// fragment's frozen density and couplings; d gains the cut occupied orbitals' density.
void cut_fock2e(const double* d, double* f);
void cut_add_frozen(double* d);
// UHF: fa and fb gain the fragment's part of each spin; d of spin 1 (alpha) or 2 the cut
// occupied orbitals' density of that spin.
void cut_ufock2e(double* fa, double* fb);
void cut_uadd_frozen(double* d, int spin);
// Prints the dipole moment of the whole chain (extended density dx) about its centre of mass;
// returns the field energy, 0 outside a finite-field run.
double dipcut(const CutChain& c, const double* dx);
// Prints the energy of the whole chain from the current density d (packed, cut orbitals'
// density included) and returns it.
double encut1(CutChain& c, const double* d);
// The same for UHF from the alpha and beta densities.
double encut2(CutChain& c, const double* da, const double* db);

// A later cut: the first nctao current functions join the fragment. ELGCUT is rewritten with
// the totals, the fragment's records with the new atoms, primitives and shells behind them, and
// the density columns of the whole chain in chain order (d: packed current density, the cut
// orbitals' density included). Prints the fragment tables and fills ACUT.
void aocut_append(const CutChain& c, int nctao, const double* d, const double* db = nullptr);

// Writes the frozen and active sets, densities and history of the next step.
void elgprep(const double* s_square, double* ca, double* cb, StepCounts& k);

}  // namespace korvid

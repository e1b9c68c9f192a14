// The NEO records and the routines the NEO files share. Only this area reads them; the run flag
// NEOJOB lives in core/neo_steps.h.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/records/symmetry.h"
#include "core/word.h"

namespace korvid {

inline constexpr int MXNCTR = 20;    // nuclear centres (quantum nuclei, auxiliary centres, images)
inline constexpr int MXNUCBF = 8192;  // nuclear basis functions

// Nuclear SCF method and nuclear-electronic CI choice.
struct Neomtd {
    Word8 neoscf{"NONE"}, neoci{"NONE"};
};
inline Neomtd NEOMTD;
// NEO geometry optimisation switch and the two integers of its drivers.
struct Neoopt {
    int32_t nucopt = 0;
    int32_t iopt1 = 0, iopt2 = 0;
};
inline Neoopt NEOOPT;
// Positron options.
struct Nucpos {
    std::array<int32_t, MXNCTR + 1> iuniqa{};
    int32_t posneo = 0, posprp = 0;
};
inline Nucpos NUCPOS;
struct Neompn {
    int32_t nemplv = 0;  // nuclear-electronic MP2 level
};
inline Neompn NEOMPN;
struct Northo {
    int32_t neonci = 0;  // end-of-run non-orthogonal CI
    int32_t locorb = 0;  // end-of-run localisation
};
inline Northo NORTHO;
// The quantum nuclei, their centres, counts and occupations.
struct Nucmoi {
    int32_t nuniqn = 0;
    std::array<int32_t, MXNCTR + 1> iuniqn{}, iuniqt{};
    int32_t nqnuc = 0;                                  // quantum nuclei
    std::array<int32_t, MXNCTR + 1> iqnctr{}, iqntyp{};  // atom and particle type of each centre
    int32_t nnucbf = 0;                                 // Cartesian nuclear basis functions
    int32_t nucst = 1;
    int32_t nauxnb = 0;
    std::array<int32_t, MXNCTR + 1> iauxnb{};
    int32_t numult = 2;
    int32_t nqnalp = 0, nqnbet = 0;  // occupied alpha and beta nuclear orbitals
    int32_t ntauxb = 0;
};
inline Nucmoi NUCMOI;
struct Nucmor {
    std::array<double, MXNCTR + 1> qmnucm{};  // mass of each quantum nucleus, electron masses
};
inline Nucmor NUCMOR;
struct Nucmom {
    Word8 basnuc{"DZSNB"};
};
inline Nucmom NUCMOM;
struct Nucmop {
    int32_t dirnuc = 0;  // two-particle integrals recomputed in every step
    int32_t mfdir = 0;   // direction of a direct build: 1 electronic density in, 0 nuclear density in
};
inline Nucmop NUCMOP;
struct Nucmol {
    int32_t exch = 1, vnucex = 0, word3 = 0;
};
inline Nucmol NUCMOL;
struct Nuchss {
    Word8 hssini{"READH"}, hssupd{"POWELLUP"};
    int32_t neohss = 0;
};
inline Nuchss NUCHSS;
struct Symneo {
    double qmtoln = 0.0;
    int32_t symnuc = 0;
};
inline Symneo SYMNEO;
struct Nbsexp {
    std::array<double, 1001> exnb{};  // 100 x 10, column-major, 1-based
    int32_t usrdex = 0;
};
inline Nbsexp NBSEXP;
// Labels of the nuclear basis functions (1-based), blank until set. The table of MXNUCBF labels is
// made at its first use: every process would otherwise copy its 8193 blanks at start-up.
struct NucLabels {
    std::string& operator[](size_t i) {
        if (v.empty()) v.assign(MXNUCBF + 1, std::string(10, ' '));
        return v[i];
    }
    std::vector<std::string> v;
};
struct Nucmon {
    std::array<Word8, MXNCTR + 1> prtnam{}, ctrnam{};
    NucLabels nbflab;
};
inline Nucmon NUCMON;
struct Nuceng {
    double elnue = 0, enunu = 0;
};
inline Nuceng NUCENG;

// The nuclear determinant space of the NEO CI ($NEODET): weights (normalised, 1-based), the
// averaged states, the counts of the nuclear strings and the roots.
struct Detneo {
    std::array<double, 101> wstate{};
    double cvgtol = 1.0e-5, prttol = 0.05, spin = 0, sz = 0;
    Word8 group{"C1"}, stlabl{"A"};
    std::array<int32_t, 101> nflgdm{}, avglst{};
    int32_t ncore = 0, ncstr = 0, nact = 0, norb = 0, na = 0, nb = 0, nstate = 1, nstart = 1, iroot = 1, pures = 1,
            nhgss = 300, itermx = 100, maxexp = 10, ndet = 0, ngen = 1, istsym = 1, navg = 1;
};
inline Detneo DETNEO;
struct Neocir {
    int32_t ieroot = 0;  // the state of a state-averaged NEO-MCSCF whose energy is reported
};
inline Neocir NEOCIR;
struct Davson {
    int32_t david = 0;
};
inline Davson DAVSON;
// The NEO full CI: the $NEODET reader, the CI over the product space (iter 0 in a CI run) and the
// entry of the CI branch of the wave function.
void ndetin(int print, const Word8& gname);
void nuelci(int iter);
void neofci();
// NEO-MCSCF: the $NEODET input, the CI step, and the electron-nucleus terms of the orbital step.
void neo_mcscf_input(int32_t print);
void neo_mcscf_ci(int32_t iter);
void neo_casnei(double* x, int64_t l2, int32_t nact2);
void neo_factnd(double* fc, int64_t l2);

// Dictionary records of the NEO code.
namespace neorec {
inline constexpr int HNUC = 440, SNUC = 441, TNUC = 442, QNUC = 443, VNUC = 444, DNUC = 445, FNUC = 446,
                     ENUC = 447;
}

// $NEO reader (both passes) and the nuclear basis set-up.
void neoinp(int32_t pass);
void nbasx();
// Builds the shells of centre ictr (1-based) for the basis word; returns false on overflow.
void nucbas();
// Labels of the nuclear functions and the orbital block printer.
void nublab();
void prevnu(const double* v, const double* eig, int m, int ldv, int ia, int ib);
// Runs fn while the shell table holds only the nuclear shells (numbered from 1, as their
// functions are) and INFOA.num is the nuclear function count; both are restored after.
void with_nuclear_shells(const std::function<void()>& fn);
// Nuclear one-particle integrals (records 440-442).
void oneni();
// The two-particle integrals: stored lists or direct contractions.
void neo_store_integrals(bool elnu, bool nunu);
// Electronic density d (packed, electronic) into the attractive nuclear mean field fn (packed,
// nuclear), or nuclear density p into the electronic mean field fe.
void neo_elnu_field_on_nuclei(const double* d, double* fn);
void neo_elnu_field_on_electrons(const double* p, double* fe);
// Nucleus-nucleus Fock matrix (Coulomb less exchange) of the nuclear density p.
void neo_nunu_fock(const double* p, double* k);
// Makes the stored nucleus-nucleus integrals available in memory with their packed positions,
// read from their file once and kept for the later nuclear SCF loops until the file is written
// again.
struct NunuCache {
    NunuCache();
    ~NunuCache();
    NunuCache(const NunuCache&) = delete;
    NunuCache& operator=(const NunuCache&) = delete;
};
// The DIIS subspace of one nuclear SCF loop. The Fock and error matrices live on DAFL30 (unit
// 30): the error matrix of vector k in record ((k-1) mod MAXDII)+1, its Fock matrix MAXDII
// records later; the file is created at the first use and deleted by close() or the destructor.
// Only the master keeps the file and solves the equations; the other processes get its results.
struct NuclearDiis {
    int itdiis = 1;       // one more than the vectors taken into the subspace
    bool closed = true;  // DAFL30 not open
    // Every process holds the same F and error and solves the equations itself (the master alone
    // writes the file): no broadcast in each nuclear iteration.
    bool replicated = false;
    std::vector<int32_t> index;
    std::vector<double> b;  // the bordered equation matrix, 200 x 200, column-major
    // The history as written to DAFL30, kept in memory for the extrapolations: the packed Fock
    // matrices, the error matrices and (when given) the Fock matrices in the orthonormal basis,
    // one slot per vector of the window.
    std::vector<double> fock, error, fock_onb;
    NuclearDiis();
    ~NuclearDiis();
    NuclearDiis(const NuclearDiis&) = delete;
    NuclearDiis& operator=(const NuclearDiis&) = delete;
    void close();
};
// Stores the packed Fock matrix f and the square error matrix err (S P F - F P S, overwritten by
// its transform Q^T err Q) of this iteration and, once the subspace has started, replaces f by the
// extrapolation; q is the nuclear orthonormaliser, or null when err is already in the orthonormal
// basis. fonb, when given, is the square Fock matrix in the orthonormal basis (Q^T F Q), stored
// and extrapolated with the same coefficients as f. Returns the largest error element in the
// orthonormal basis. A singular system stops the run, unless this error has vanished (F is kept).
double diis_nu(NuclearDiis& d, const double* q, double* f, double* err, int ncall, double* fonb = nullptr);
// Nuclear guess, set-up, SCF step, output.
void guess_nmo();
void nuciden();
void neoset(int32_t doone, int32_t doges);
double neohf(double* h, double* ga, double* gb, const double* da, const double* db, const double* dfa,
             const double* dfb, int32_t l1, int32_t& ncall, int32_t iter, double enuc, int32_t fdiff);
void nmoout(int32_t npunch);
void neocal(const Word8& runtyp);
// The closing step of a NEO run: the punch of localised orbitals (LOCORB) or the non-orthogonal CI
// between two localised sets (NEONCI).
void neonci_drv();
// Effective atomic numbers of atoms a and b (charges za, zb) for the empirical guess Hessian:
// the truncated charge plus the atom's core-potential electrons, 1 for a zero charge.
void neoiz(const double& za, const double& zb, int32_t& iza, int32_t& izb, const int32_t& a, const int32_t& b);
// The NEO terms of the Hartree-Fock gradient, added to FUNCT and record 3.
void neograd();
// Whether a quartet of the combined shell table (nuclear shells after the nsh electronic ones)
// carries factors in the NEO derivative pass kind (0 nucleus-nucleus, 1 electron-nucleus).
bool neo_quartet_carries(int kind, int nsh, const int sh[4]);
// The pass's per-pair bounds for the derivative quartet loop, in pair_index order: 1 for the pairs
// a carrying quartet can hold, 0 for the others.
std::vector<double> neo_pair_bounds(int kind, int nsh, int nshtot);
// NEO-MP2. E(2EP) of the last NEO-MP2 step, kept for the rest of the run.
struct Neompe {
    double e2ep = 0;
};
inline Neompe NEOMPE;
// The memory plan of the segmented transformation, in words: the fixed blocks, the pass array's
// size per occupied orbital (PERMO), the smallest and largest useful amounts, the free words
// left for the pass array, and the passes (NPASS of NMOPASS orbitals, spread evenly; zero when
// PERMO does not fit) with the memory they use.
struct NeoMp2Plan {
    int64_t ldim = 0, b1 = 0, fixed = 0, permo = 0, minimum = 0, maximum = 0, free = 0;
    int64_t npass = 0, nmopass = 0, used = 0;
};
NeoMp2Plan neo_mp2_plan(int64_t avail, int64_t nao, int64_t noa, int64_t nvir, int64_t nuos, int64_t nuocc,
                        int64_t nnvir, int64_t nintmx);
// One buffer of electron-nucleus integrals (labels i >= j nuclear, k >= l electronic) into the
// pass array t(m, p, mu) (m fastest over nm orbitals, p the nuclear pair of ldim, mu the
// electronic function): t(m, ij, k) += C(l, m) (ij|kl) and t(m, ij, l) += C(k, m) (ij|kl), once
// when k = l. cpass is the coefficient column of the pass's first orbital (leading dimension nao).
void neo_mp2_transform_buffer(double* t, const double* cpass, int64_t ldim, int nao, int nm, const double* v,
                              const int32_t* ix, int64_t n, int labsiz);
// The pass's share of E(2EP) from t(m, s, a) = (i a|I A), s = (A-1) nuocc + I, i = first + m - 1:
// -2 sum v^2 / (eps_a + E_A - E_I - eps_i); eps holds the noa active occupied then the virtual
// electronic energies, enu the nuclear ones from the first occupied.
double neo_mp2_pass_energy(const double* t, const double* eps, const double* enu, int first, int noa, int nvir, int nm,
                           int64_t ldim, int nuocc, int nnvir);
// The NEO-MP2 step after the electronic MP2 (NEMPLV=2).
void enmp2d();
// The stored electron-nucleus list of this process: whether one exists (a check run or a direct
// run has none), its buffers in file order (false on a count beyond the buffer size), and the
// whole list written again without the symmetry reduction (the in-memory copy of the fields is
// left as it is).
bool neo_elnu_stored();
bool neo_elnu_buffers(const std::function<void(const double* v, const int32_t* ix, int64_t n, int labsiz)>& each);
void neo_store_full_elnu_list();
// Every stored (or, without a file, computed) integral of one kind once, with its plain value:
// electron-nucleus (ij|kl) with i >= j nuclear and k >= l electronic functions, nucleus-nucleus
// with i >= j, k >= l and (ij) >= (kl). Symmetry must be off (the whole list).
void neo_each_integral(bool nunu, const std::function<void(double x, int i, int j, int k, int l)>& each);
// The electron-nucleus integrals as a table over packed pairs, g[kl * (nn (nn + 1) / 2) + ij]
// (kl electronic, ij nuclear, each 0-based p (p + 1) / 2 + q), straight from the list while it is
// held in memory alone (g sized by the caller, entries not in the list left as they are); false,
// with g untouched, otherwise (neo_each_integral then gives them).
bool neo_elnu_packed_table(std::vector<double>& g);
// The property step of a NEO wave function; label names its density ("SCF ", "PROP", ...).
void prpneo(const char* label);
// Mulliken (gm) and Loewdin (gl) populations of the n nuclear functions for the packed overlap
// sn and density pn, and their sums over the functions of each centre (centre[mu], 1-based; 0
// for none) into mulq and lowq.
void neo_nuclear_populations(const double* sn, const double* pn, int n, const int* centre, int ncentre, double* gm,
                             double* gl, double* mulq, double* lowq);
// SYMNUC: the symmetry-adapted nuclear functions (record 452, NUOS x NUOS, by representation,
// partner and function), the count per partner of each representation and its dimension, the
// orthonormal functions kept of each (after the near-dependences are dropped) and in all.
struct NucSym {
    bool on = false, written = false;
    int nirr = 0, nsalc = 0, nqmt = 0;
    std::vector<Lab4> label;
    std::vector<int> count, dim, kept;
    std::vector<double> salc;
};
NucSym& nuclear_symmetry();
// Builds the symmetry-adapted nuclear functions once the nuclear basis exists (SYMNUC set).
void neosym();
// The orthonormal nuclear space from the packed overlap s: Q (NUOS x NUOS) ordered by
// representation; returns the functions kept.
int nuqsym(const double* s, double* q);
// Eigenpairs of the packed fp of order l0 in that space, block by block, ascending.
void nusymdia(const double* fp, int l0, double* v, double* eig);
// The representation of each of nmo orbitals v (leading dimension ldv): "A" in a group of one
// operation, "?" and the dominant label's first three characters for a mixed one.
std::vector<Lab4> nuclear_orbital_labels(const double* q, const double* s, const double* v, int nmo, int ldv);
// Prints the nuclear orbitals with their labels (the rows are basis functions first..last).
void prevnus(double* v, const double* e, int ncol, int ldv, int first, int last);
// Positron runs. The one-dimensional factor Int prod_m (x - x_m)^e_m exp(-alpha_m (x - x_m)^2) dx
// of four primitives, and the overlaps Int mu nu lambda sigma of the four shells sh (block in
// the order of the shells' components, the last fastest).
double four_centre_overlap_1d(const double* x, const int* e, const double* alpha);
void four_centre_block(const int sh[4], double* block);
// The electron-positron overlaps to DFTINTS (unit 21), electronic pair first.
void neodftint();
// The contact densities: lhf = 2 sum_i (i i|1 1) of the occupied electronic orbitals with positron
// orbital 1, lcorr = 2 sum (ia|1K)/(e_i + E_1 - e_a - E_K) * Int phi_i phi_a chi_1 chi_K.
struct NeoPosSums {
    double lhf = 0, lcorr = 0;
};
NeoPosSums neo_positron_sums(const double* c, const double* d, const double* eps, const double* enu, int nao, int nocc,
                             int nmo, int nuos);
// The annihilation rates and lifetimes after the NEO-MP2 step of a positron run.
void lambdahf();
// The stop of a failed NEO check: the lines (every process writes them) then abrt.
[[noreturn]] void neo_stop(const std::string& line);

}  // namespace korvid

// Records and routines shared inside the general multiconfiguration CI: the GMCPT options, the
// active spin orbitals, the scratch-file units, the string graphs and the reference space.
// Arrays indexed by subspace, state or spin orbital are 1-based (entry 0 unused).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/word.h"
#include "mrpt/gmc.h"

namespace korvid {

inline constexpr int OS_MXSO = 64;   // active spin orbitals
inline constexpr int OS_MXORB = 32;  // active orbitals
inline constexpr int OS_MXSP = 20;   // subspaces
inline constexpr int OS_MXST = 100;  // CI roots

struct Osglobal {
    double encsum = 0;                          // nuclear repulsion plus frozen-core energy
    double threri = 1.0e-12;                    // smaller integrals are dropped
    int32_t nelact = 0;                         // active electrons
    int32_t mult = 1;                           // multiplicity of the target states
    int32_t nsz2 = 0;                           // 2 Sz of the determinants
    std::array<int32_t, 4> istsym{0, 1, 0, 0};  // allowed state symmetries (1-based, 0 none)
    int32_t nmofzc = 0, nmodoc = 0, nmoact = 0;
    int32_t next = 0;  // correlated external orbitals
    int32_t nmofzv = 0;
    int32_t ndoc = 0;                                                   // NMOCOR on input, NMODOC after reading
    int32_t ncor = 0;                                                   // correlated orbitals
    int32_t nso = 0;                                                    // active spin orbitals
    int32_t nao = 0;                                                    // basis functions
    std::array<int32_t, 2> rfzc{1, 0}, rdoc{}, ract{}, rext{}, rloc{};  // first/last correlated index
    std::array<int32_t, 3> rwgt{};                                      // NW, first, last of the weight analysis
    int32_t kszdoe = 1, kforb = 1;
    int32_t iprt = 0;     // 1 lets the reference-space routines print
    int32_t dskwrk = 0;   // private-files flag found on entry
    int32_t distrib = 0;  // 1: the integrals stay in the transformation's distributed arrays
};
inline Osglobal OSGLOBAL;

struct Osgmcpt {
    std::array<double, OS_MXST + 1> wstate{};   // normalised weights of the target states, in order
    std::array<int32_t, OS_MXST + 1> kstate{};  // 1 where root i is a target state
    std::array<int32_t, OS_MXSP + 1> s{};       // subspace sizes in spin orbitals
    std::array<int32_t, OS_MXSP + 1> mine{}, maxe{}, mxhole{}, mxpart{};
    std::array<int32_t, OS_MXSP + 1> ksforb{};
    Word8 reftyp{"MRX"}, cexcen{"ev"};
    double threne = -1.0e-12, thrcon = 1.0e-10, thrgen = 1.0e-9, thrwgt = 1.0e-8, thrde = 0.005, thrhde = 1.0;
    double ampmax = 0;  // largest amplitude met in the perturbation sums
    int64_t ndrop = 0;  // second-order terms THRDE or THRHDE left out, over all processes
    std::array<double, 2> gsene{};
    double edshft = 0;
    int32_t nwalk = 0;  // walks of reference space 0
    int32_t ndet = 0;   // reference determinants
    int32_t nst = 0;    // target states
    int32_t nmax = 0;   // highest target state
    int32_t nsolut = 0;
    int32_t npdet = 0, nexcit = 0;
    std::array<int32_t, 5> ndion{};  // sizes of the N-2 ... N+2 spaces
    int32_t notation = -1;           // cards: -1 undecided, 0 spin orbitals, 1 orbitals
    int32_t nspace = 0, maxbas = 100, mxiter = 200, mdi = 300, ispina = 0, iwgt = 1;
    int32_t knospn = 0, knosym = 0, krot = 1, kmpart = 0;
    int32_t niloop = 1;
    int32_t niobuf = 5000000;
};
inline Osgmcpt OSGMCPT;

struct Ossomo {
    std::array<int32_t, OS_MXSO + 1> sym{};                  // 0-based irrep of the orbital of spin orbital i
    std::array<int32_t, OS_MXSO + 1> mospn{};                // 1 alpha, 2 beta
    std::array<int32_t, OS_MXSO + 1> orb{};                  // active orbital of spin orbital i
    std::array<std::array<int32_t, OS_MXORB + 1>, 3> map{};  // map[spin][orbital]: spin orbital
};
inline Ossomo OSSOMO;

// Units of the scratch files; GMCEI2 is always GMCEI1's plus one.
struct Oslun {
    int32_t lpout = 0, ir = 5, iw = 6;
    int32_t ref = 70, o2r = 71, roc = 72, cc0 = 74, hma = 75, ei1 = 76, eob = 78, edt = 79, erf = 80, hcr = 81,
            gjk = 82, gai = 83, geo = 84, te1 = 85, te2 = 86, hef = 87, mol = 88, mos = 89, wgt = 90, rm2 = 91,
            rm1 = 92, r00 = 93, rp1 = 94, rp2 = 95, vef = 96, din = 97, sz2 = 98, ccs = 99;
};
inline Oslun OSLUN;

// Integral source of the reference CI: nonzero, the distributed arrays of the transformation.
inline int32_t GMCPXJ = 0;

// ---- string graphs ------------------------------------------------------------------------------

inline constexpr int OS_ROWS = 65;   // electron rows 0..64
inline constexpr int OS_ROWSX = 67;  // perturbation graph: 0..66
inline constexpr int OS_COLS = 65;   // levels 0..64

// One space of a graph family: vertex weights W(e,k) and arc weights Y(e,k), e fastest.
struct OsSpace {
    int32_t* w = nullptr;
    int32_t* y = nullptr;
    int rows = OS_ROWS;
    int32_t& W(int e, int k) const { return w[e + rows * k]; }
    int32_t& Y(int e, int k) const { return y[e + rows * k]; }
};

enum class OsFamily { ref, ci, internal, pt };

struct Osgraph {
    std::array<int32_t, OS_ROWS * OS_COLS * 4> vwref{}, awref{};  // spaces -3..0
    std::array<int32_t, OS_ROWS * OS_COLS * 3> vwci{}, awci{};    // spaces -2..0
    std::array<int32_t, OS_ROWS * OS_COLS * 5> vwint{}, awint{};  // spaces -4..0
    std::array<int32_t, OS_ROWSX * OS_COLS * 5> vwpt{}, awpt{};   // spaces -2..2
    std::array<int32_t, 4> ndref{};                               // index s+3
    std::array<int32_t, 3> ndci{};                                // index s+2
    std::array<int32_t, 5> ndint{};                               // index s+4
    std::array<int32_t, 5> ndpt{};                                // index s+2
};
inline Osgraph OSGRAPH;

OsSpace os_space(OsFamily f, int s);
// Electron count of space s of a family.
int os_space_electrons(OsFamily f, int s);

void os_occ2det(int32_t& walk, const int32_t* occ, int s);
void os_occ2det0(int32_t& walk, const int32_t* occ, int s);
void os_occ2deti(int32_t& walk, const int32_t* occ, int s);
void os_occ2detx(int32_t& walk, const int32_t* occ, int s);
void os_det2occ(int32_t walk, int32_t* occ, int s);
void os_det2occ0(int32_t walk, int32_t* occ, int s);
void os_det2occi(int32_t walk, int32_t* occ, int s);
void os_det2occx(int32_t walk, int32_t* occ, int s);
void os_det2int(int32_t walk, int32_t* bits, int s);
void os_int2det(int32_t& walk, const int32_t* bits, int s);
void os_int2occ(int32_t* occ, const int32_t* bits);
// Bit string of an occupation vector (the inverse of os_int2occ).
void os_occ2int(const int32_t* occ, int32_t* bits);

// Generic forms over one space (n spin orbitals, na electrons).
int32_t os_walk_of(const OsSpace& sp, const int32_t* occ, int n);
void os_occ_of(const OsSpace& sp, int32_t walk, int32_t* occ, int n, int na);

void os_make_graph();
void os_make_graph_mrx(std::vector<int32_t>& path);
void os_make_graph_mrxos(std::vector<int32_t>& path);
void os_make_graph_ormas();
void os_make_graph_ras(std::vector<int32_t>& path);
int os_remake_graph();
void os_make_graph0();
void os_make_graphi();
void os_make_graphx();

// ---- input cards and printing -------------------------------------------------------------------

void os_read_data_mrx();
// Reads the next card of the input unit (master only) into occ (Nso values).
void os_read_string(int32_t* occ);
// One determinant line; mode nonzero omits the value.
void os_print_string(int32_t number, double value, const int32_t* occ, int mode);
// The determinant as the cards write it (spin-orbital digits or orbital characters).
std::string os_string_text(const int32_t* occ);
// Master only: rewinds the input and reads cards until one whose first eight columns are one of
// the names; false at the end of the file.
bool os_find_cards(const std::vector<std::string>& names);

// ---- reference spaces ---------------------------------------------------------------------------

void os_make_ref(std::vector<int32_t>& parents, std::vector<int32_t>& ref);
void os_select_ref(std::vector<int32_t>& ref, const std::vector<double>& coef);
void os_remake_ref(std::vector<int32_t>& ref);
// Determinant properties used by the reference rules.
int os_det_symmetry(const int32_t* occ);
int os_det_sz2(const int32_t* occ);

// ---- reference tables and ionized spaces ---------------------------------------------------------

// Reads GMCREF; writes the position table (GMCO2R) and the bit strings (GMCROC).
void os_make_tables(std::vector<int32_t>& ref, std::vector<int32_t>& pos, std::vector<int32_t>& bits);
// The N-2 ... N+2 spaces of the perturbation graph to GMCRM2 ... GMCRP2, in batches of nmark walks.
void os_make_ionized_dets(int64_t nmark, std::vector<int32_t>& ref);

// ---- Hamiltonian, solvers, densities --------------------------------------------------------------

// h (square) and g = (pq|rs) (n^4) over the n active orbitals after c core orbitals.
void yrv_rdci12(std::vector<double>& h, std::vector<double>& g, int c, int n);
void os_read_int_mcscf(std::vector<double>& hp, std::vector<double>& g, double& ecore);
void os_make_hamiltonian(int mcscf, std::vector<double>& hp, std::vector<double>& g, std::vector<double>& h,
                         double& ecore);
void os_diag_hamiltonian(int mcscf, int& repeat);
void os_s2_calc(int nv, const double* v, double* s);
void os_s2_proj(int nv, double* v);
void os_mxovlp_save(const double* c);
void os_mxovlp_pick(const double* v);
void os_find_minmax_dbl(double& value, const char* word);
void os_davidson_diag(std::vector<double>& d, const std::vector<double>& hp, const std::vector<double>& g);
// again: the same determinants and integrals as the previous call (no checks).
void os_davidson_sigma(int nv, const double* b, double* sigma, const std::vector<double>& hp,
                       const std::vector<double>& g, bool again = false);
int os_davidson_init0(int nsolut, std::vector<double>& b, const std::vector<double>& hp, const std::vector<double>& g,
                      const std::vector<double>& d);
void os_davidson_keep_char(int msub, int nb, std::vector<double>& c, std::vector<double>& e);
void os_davidson_method(int mcscf, int& repeat, int nbmax);
void os_make_density(const std::vector<double>& cvec);
// The reference CI over alpha and beta strings (the tables follow GMCROC; the element values the
// integrals hp and g of the form os_read_int gives): the set-up for given integrals, the diagonal,
// one element (1-based positions, after a set-up), H times nv vectors (this process's rows; the
// caller sums over processes), and the weighted densities D(p,q) and Gamma(p,q,r,s) of nst states
// (this process's share).
void os_str_setup(const std::vector<double>& hp, const std::vector<double>& g);
void os_str_diag(std::vector<double>& d, const std::vector<double>& hp, const std::vector<double>& g);
double os_str_hij(int i, int j);
// Y = S^2 v for nv vectors (every process the whole product).
void os_str_s2(int nv, const double* v, double* y);
void os_str_sigma(int nv, const double* b, double* sigma, const std::vector<double>& hp,
                  const std::vector<double>& g, bool again = false);
void os_str_density(int nst, const double* cvec, const double* weight, std::vector<double>& d,
                    std::vector<double>& gam);
void os_gmcci_print_wavefunctions(int iprt);

// ---- integral sort of the perturbation run ----------------------------------------------------------

// GMCHCR, GMCGJK, GMCGAI and GMCGEO, and the lists GMCTE1 and GMCTE2, from the MO-integral file.
void os_shuffle();
// The block of external orbitals ni+1..ni+next that process `rank` of np holds, first and last
// (last < first when it holds none): consecutive blocks by rank, the first next % np one longer.
std::array<int32_t, 2> os_external_block(int ni, int next, int np, int rank);
// The internal files alone, from an MO-integral file over the internal orbitals only (its first
// record over those): all the reference CI reads.
void os_shuffle_internal();
// nfile: the orbitals of the MO-integral file's one-electron record (0: all correlated ones).
void os_shuffle_2e_int(int nfile = 0);
void os_shuffle_2e_1ext(int nslice);
void os_shuffle_2e_2ext(int nslice);
// The reference-CI integrals of a perturbation run: h' and g over the active orbitals and the
// energy of the doubly occupied orbitals.
void os_read_int(std::vector<double>& hp, std::vector<double>& g, double& ecore);
// F = h + G (doubly occupied and external diagonal blocks 0), Vaa(p,r,t,s) = (pr|ts) with p, t
// active, Vea(e,r,t,s) for every external e (the (-1)-ionized term shares its determinants
// over the processes, not its externals).
void os_mcqdpt_read_intx(std::vector<double>& f, std::vector<double>& vaa, std::vector<double>& vea);
// V(r,s,e,t) = (er|ts) for the process's externals e and t = tfirst..tlast, the next lists of GMCTE2.
void os_mcqdpt_read_intrx(int tfirst, int tlast, std::vector<double>& v);
// The same from the distributed arrays of a parallel run (OSGLOBAL.distrib): the internal files
// alone, every process writing the same ones; F, Vaa and Vea with VOOO fetched in batches of
// whole columns into a buffer of nbuf words; and the batch V from every VOVO column.
void os_shuffle_2e_int_par();
void os_mcqdpt_read_intx_par(int64_t nbuf, std::vector<double>& f, std::vector<double>& vaa, std::vector<double>& vea);
void os_mcqdpt_read_intrx_par(int tfirst, int tlast, std::vector<double>& v);
// Whether a parallel run leaves the integrals distributed: when the pool of some process cannot
// hold one slice of the one-external list sort with its buffers. Collective.
bool os_lists_too_large();

// ---- coupling lists of the perturbation step -----------------------------------------------------

// One determinant (walk of the perturbation graph, the routine's space) to the reference
// determinants: entries (labels..., +-J), at most capacity; work holds its occupation on return.
void os_make_cc_p(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work);
void os_make_cc_q(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work);
void os_make_cc_pq(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work);
void os_make_cc_pr(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work);
void os_make_cc_prs(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos,
                    int32_t* work);
void os_make_cc_rsq(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos,
                    int32_t* work);
void os_make_cc_sq(int32_t capacity, int32_t& count, int32_t walk, int32_t* list, const int32_t* pos, int32_t* work);
// Entries (j, i, +-J) of a+_j a_i of a reference determinant (walk of reference-CI space 0).
void os_make_cc0_pq_oscstr(int32_t& count, int32_t walk, int32_t* list, const int32_t* pos);

// ---- zeroth order of the perturbation step ---------------------------------------------------------

// The target states and their zeroth order (partition 0 the weighted average, m = 1..nst state m).
struct OsZeroth {
    int nst = 0, na = 0;
    std::vector<double> c;      // NDET x nst CI coefficients
    std::vector<double> d;      // D(p,q,spin,m) over the active orbitals, spin 1 alpha 2 beta
    std::vector<double> eps;    // eps(p,spin,m) over the correlated orbitals
    std::vector<double> e0det;  // E0(I,m) of the reference determinants
    std::vector<double> e0ref;  // E0(k,m) of the target states
    double& D(int p, int q, int spin, int m) {
        return d[size_t((p - 1) + na * ((q - 1) + na * ((spin - 1) + 2 * int64_t(m))))];
    }
    double D(int p, int q, int spin, int m) const {
        return d[size_t((p - 1) + na * ((q - 1) + na * ((spin - 1) + 2 * int64_t(m))))];
    }
};
// GMCREF and GMCO2R back into memory.
void os_init_cc1(std::vector<int32_t>& ref, std::vector<int32_t>& pos);
// Entries (j, i, +-K) of a+_j a_i on reference determinant det (1-based position), j of the spin and
// symmetry of i, j = i included.
void os_make_cc1_v1(int32_t capacity, int32_t& count, int32_t det, int32_t* list, const std::vector<int32_t>& ref,
                    const std::vector<int32_t>& pos);
// Densities, orbital energies and zeroth-order energies from GMCEI1, GMCHCR and GMCGEO, the
// quasi-degeneracy report, and GMCEOB, GMCEDT and GMCERF.
void os_setup_mcqdpt(OsZeroth& z);

// The accumulators and integrals the second-order terms share.
struct OsTerms {
    const OsZeroth* z = nullptr;
    int nst = 0;
    int elo = 1, ehi = 0;        // this process's external orbitals (OSGLOBAL.rloc at the start)
    std::vector<double> f, vea;  // F and Vea (every external) of os_mcqdpt_read_intx
    std::vector<double> vaa;     // Vaa of os_mcqdpt_read_intx
    std::vector<double> v2;      // the current batch of os_mcqdpt_read_intrx
    std::vector<int32_t> sym;    // 0-based irrep of each correlated orbital (1-based index)
    std::vector<double> heff;    // Heff2(B, A, class), classes (-2) ... (+2)
    std::vector<double> wgt;     // orbital weights of the weight range, per state
    std::vector<double> w2;      // weights of terms with no orbital of the weighted kind
    int64_t dropped = 0;         // terms left out by THRDE or THRHDE
};
void os_terms_init(OsTerms& t, const OsZeroth& z, std::vector<double> f, std::vector<double> vaa,
                   std::vector<double> vea);
// The 0-ionized one-external term into block 3 (GMCR00, the externals of OSGLOBAL.rloc).
void os_mcqdpt_0(OsTerms& t);
// The rest of the one-external group: (-1)-ionized into block 2, (+1)-ionized with one and with
// two holes into block 4, (+2)-ionized into block 5.
void os_mcqdpt_m1(OsTerms& t);
void os_mcqdpt_p1_1(OsTerms& t);
void os_mcqdpt_p1_2(OsTerms& t);
void os_mcqdpt_p2(OsTerms& t);
// The two-external terms of the batch b1..b2 held in t.v2: 0-ionized (diagonal of block 3; KROT
// picks orbital energies alone or the reference determinants), (-1)- and (-2)-ionized.
void os_mcqdpt_0r(OsTerms& t, int b1, int b2);
void os_mcqdpt_m1r(OsTerms& t, int b1, int b2);
void os_mcqdpt_m2r(OsTerms& t, int b1, int b2);
// The internal CISD space of walk numbers r0..r1 of internal space -4 (flags -1, references 0);
// returns the local dimension, total the sum over processes.
int64_t os_mcqdpt_int_make_sd(int32_t r0, int32_t r1, int64_t& total, const OsZeroth& z, std::vector<int32_t>& flag);
// Its contribution to block 3 for the CISD positions i0..i1 (n of them in the range); w1 gets the
// squared amplitudes per state.
void os_mcqdpt_int_calc_sd(int32_t r0, int32_t r1, int64_t n, int64_t i0, int64_t i1, OsTerms& t,
                           std::vector<int32_t>& flag, std::vector<double>& w1);
// Macro and micro loops of the internal class over this process's walk numbers.
void os_mcqdpt_internal(OsTerms& t, std::vector<double>& w1, std::pair<double, double>& total);
// The orbital symmetries (0-based irreps of the correlated orbitals) to GMCMOS.
void os_sort_mcqdpt();
// The whole second-order effective Hamiltonian to GMCHEF (and the weights to GMCWGT); t and z are
// left holding the accumulated terms and the zeroth order read back from the files.
void os_mcqdptx(OsTerms& t, OsZeroth& z);

// ---- results of the perturbation step ---------------------------------------------------------------

struct OsResults {
    std::vector<double> eref, ept;  // reference-CI and second-order energies of the states
    std::vector<double> heff, v;    // effective Hamiltonian and its eigenvectors (sorted), nst x nst
    std::vector<double> c, cp;      // reference and perturbed vectors, NDET x nst
    std::vector<double> spin;       // S of the perturbed states (several states)
};
// Eigenvectors put in order of their largest weight on the reference states.
void os_sort_energies(std::vector<double>& e, std::vector<double>& v, int n);
// GMCHEF to energies, the tables and the main characters; GMCVEF.
void os_get_energies(OsResults& r);
// The weight analysis of GMCWGT for the perturbed states.
void os_get_weights(const OsResults& r);
void os_get_weights_print(const double* value, int first, int last);
// The active dipole integrals to GMCDIN.
void os_trans_dip();
// Oscillator strengths from state 1 (mode 1: reference CI; 2: also the perturbed states); f holds
// the strengths of pass 1 then pass 2.
void os_calc_oscstr(int mode, std::vector<double>& f);

// ---- timing, printers, scratch records ----------------------------------------------------------

void ut_init_time();
void ut_time();
void ut_report_time();
void ut_return_time(double& cpu, double& wall);
int ut_time_depth();
void ut_rmat_print_2(int unit, const double* a, char mode, int lda, int i1, int i2, int j1, int j2, int ilow, int jlow);
void ut_imat_print_2(int unit, const int32_t* a, char mode, int lda, int i1, int i2, int j1, int j2, int ilow,
                     int jlow);
void ut_rmat_print_1(int unit, const double* v, int j1, int j2, int jlow);
void os_lab_read(int unit, int64_t n, int32_t* labels);
void os_lab_write(int unit, int64_t n, const int32_t* labels);
void os_labval_read(int unit, int64_t nl, int64_t nv, int32_t* labels, double* values);
void os_labval_write(int unit, int64_t nl, int64_t nv, const int32_t* labels, const double* values);
void os_val_write(int unit, int64_t n, const double* values);
void os_val_read(int unit, int64_t n, double* values);
// The banner of a routine under LPOUT = 1 (master): ten asterisks, the text, the tail.
void os_banner(const char* text, int tail);

}  // namespace korvid

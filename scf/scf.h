// SCF foundations: the $SCF option records and the ROHF/GVB shell structure, the state of the
// running SCF, Fock builds from the stored two-electron integrals, density matrices and the
// symmetrisation of skeleton matrices, the nuclear repulsion energy and the orbital utilities.
// Packed symmetric matrices hold the lower triangle by rows, (i,j) with i >= j at ia[i]+j where
// ia[i] = i(i-1)/2; routines take `ia` as a pointer whose element i is that offset (IJPAIR.ia.data()).
// Matrices passed as pointers start at their first element (0-based storage of 1-based indices).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/word.h"

namespace korvid {

// ---- option records filled by scfin --------------------------------------------------------------

// Codes of the convergence aids summed into ACCSEL.
inline constexpr int32_t ACC_EXTRAP = 1, ACC_DAMP = 2, ACC_SHIFT = 4, ACC_RSTRCT = 8, ACC_DIIS = 16, ACC_DEM = 32,
                         ACC_SOSCF = 64;
// Aid `code` (1, 2, 4, ..., 64) is on in `accsel`.
inline bool accsel_has(int32_t accsel, int32_t code) { return accsel % (2 * code) > code - 1; }

struct Scfopt {
    double conv = 1.0e-05;
    int32_t maxit = 30;
    int32_t accsel = 0;
    int32_t npunch = 2;
    std::array<int32_t, 5> npreo{0, 1, 0, 2, 1};  // npreo[1..4]
};
inline Scfopt SCFOPT;

struct Diisso {
    double sogtol = 0.25;
    double ethrsh = 0.5;
    int32_t maxdii = 10;
    int32_t idiisf = 0;  // unit of the DIIS work file, set by DIIS itself
};
inline Diisso DIISSO;

struct Dmping {
    double dmpcut = 0;
    double swdiis = 0;
    double dirthr = 0;
};
inline Dmping DMPING;

struct Demopt {
    double demcut = 0.5;
};
inline Demopt DEMOPT;

struct Scfwfn {
    std::array<double, 7> rocoef{};  // rocoef[1..6]
    std::array<double, 7> pacavo{};  // pacavo[1..6]
    int32_t acavo = 0;
    int32_t uhfnos = 0;
    int32_t mvoq = 0;
};
inline Scfwfn SCFWFN;

struct Optscf {
    int32_t dirscf = 0;
    int32_t fdiff = 1;
};
inline Optscf OPTSCF;

struct Vvopar {
    int32_t vvos = 0;
    int32_t nvvo = 0;
    Word8 bondanal{""};  // density word of a bonding-analysis run ($BNDANA DENS)
};
inline Vvopar VVOPAR;

// The virial-scaling words (VIRIAL) live in core/energy.h: vtotal holds SCALF.

// Shell structure of ROHF and GVB wave functions (also filled for RHF). All arrays from 1.
inline constexpr int MXSHELLS = 25, MXSETO = 10, MXPAIR = 12;
struct Gvbwfn {
    std::array<std::array<double, 3>, MXPAIR + 1> cicoef{};  // cicoef[pair][1..2]
    std::array<double, MXSHELLS + 1> f{};
    std::array<double, 325 + 1> alpha{};
    std::array<double, 325 + 1> beta{};
    std::array<int32_t, MXSETO + 1> no{};
    int32_t nco = 0;
    int32_t nseto = 0;
    int32_t nopen = 0;
    int32_t npair = 0;
    int32_t norb = 0;
    std::array<int32_t, 8192 + 1> nconf{};
    int32_t nham = 0;
};
inline Gvbwfn GVBWFN;

// ---- state of the running SCF ------------------------------------------------------------------------

struct Conv {
    double convw = 0;
    double enucr = 0;
    double etot = 0;
    double eelec = 0;
    double eelold = 0;
    double denchg = 0;
    int32_t iter = 0;
    int32_t nextra = 0;
    int32_t nextrb = 0;
};
inline Conv CONV;

// Dictionary records of the SCF (record numbers; lengths are given where each is written).
namespace scfrec {
inline constexpr int COORDS = 1, HCORE = 11, OVERLAP = 12, KINETIC = 13, FOCKA = 14, VECA = 15, DENA = 16, EIGA = 17,
                     FOCKB = 18, VECB = 19, DENB = 20, EIGB = 21, QMAT = 45, SEMI2E = 53, H0COPY = 87, LABELA = 255,
                     LABELB = 256;
}

// ---- input -----------------------------------------------------------------------------------------

// Reads and checks $SCF, fills the option records and GVBWFN; every inconsistency ends in abrt.
void scfin();
// The renormalisation of the contraction coefficients around an exponent scaling (mode 1 takes
// the primitive normalisation out, mode 2 puts it back), which lives above this area: the main
// program connects it for SCALF.
inline void (*SCFIN_NORMAO)(int32_t mode) = nullptr;
// Normalises the pair coefficients and sets F, ALPHA, BETA of the pair shells. orbs: the two
// orbital numbers of each pair, pair after pair (orbs[0], orbs[1] for pair 1 ...).
void ciexpr(const int32_t* orbs, const int32_t* ia);

// ---- Fock builds from stored integrals -----------------------------------------------------------

// Buffers: values and labels with room for NINTIC + nintmx integrals. F is cleared first unless
// the long-range switch is on. rdiv: records dealt out over the processes of one shared file.
void hstar(double* d, double* f, double* buf, int32_t* ix, int64_t nintmx, const int32_t* ia, int nopk, int rdiv);
void hstarlc(const double* d, double* f, double* buf, int32_t* ix, int64_t nintmx, const int32_t* ia);
// hstar's closed-shell build (no exchange scaling, stored integrals with the file's labels) over
// buffers the caller reads: f (packed, 0-based) is cleared, add() takes each buffer, finish()
// completes the process's part (hstar's result before any sum over processes).
class HstarBuffers {
public:
    HstarBuffers(const double* d, double* f, const int32_t* ia, int n);
    void add(const double* v, const int32_t* lab, int64_t count);
    void finish();
private:
    const double* d_;
    double* f_;
    const int32_t* ia_;
    int n_;
    int cur_ = 0;
    double acc_ = 0, dij_ = 0;
};
void hstaru(double* da, double* fa, double* db, double* fb, double* buf, int32_t* ix, double* pbuf, double* kbuf,
            int64_t nintmx, const int32_t* ia, int nopk);
void hstarlcu(const double* da, double* fa, const double* db, double* fb, double* buf, int32_t* ix, int64_t nintmx,
              const int32_t* ia);
// J and K of nd densities (plain integral file) in one pass over the file; d[m] need not differ.
void hstarjkn(int nd, const double* const* d, double* const* j, double* const* k, double* buf, int32_t* ix,
              int64_t nintmx, const int32_t* ia, int nopk, int n, int64_t nx);
void hstarjk(double* d1, const double* d2, double* j1, double* j2, double* k1, double* k2, double* buf, int32_t* ix,
             int64_t nintmx, const int32_t* ia, int nopk, int n, int64_t nx);

// ---- densities and symmetrisation -----------------------------------------------------------------

void dmtx(double* d, const double* v, const double* occ, int m, int n, int ldv);
void symh(double* h, double* q, const int32_t* ia);
// The same over the shells istart .. NSHELL only (both shell loops start there); the matrix
// dimension is INFOA.num. A nuclear-basis matrix is symmetrised with NSHELL and NUM set to the
// combined shell count and the nuclear function count for the call.
void symh_from(double* h, double* q, const int32_t* ia, int istart);
// Block work record of rhr: block(I,J) at blk[(I-1) + 35(J-1)].
struct Hsym {
    std::array<double, 35 * 35> blk{};
    int32_t mini = 0, maxi = 0, ityp = 0, minj = 0, maxj = 0, jtyp = 0, nop = 0;
    double& at(int i, int j) { return blk[(i - 1) + 35 * (j - 1)]; }
};
inline Hsym HSYM;
void rhr();
void trmat();

// ---- nuclear repulsion -----------------------------------------------------------------------------

// zan[0..nat-1], c[3*(a-1) + xyz] in bohr.
double enuc(int nat, const double* zan, const double* c);
// Atom range of the nuclear repulsion at the decomposition stage of MOINFO: pairs i, j with
// first <= i <= last and first - 1 <= j < i (a monomer stage counts only its own nuclei).
void stenuc(int nat, int& first, int& last);
// The same for the molecule of INFOA (what the wave-function driver stores in CONV before an SCF).
double enuc_molecule();

// ---- orbital utilities -----------------------------------------------------------------------------

void clenmo(double* v, int n, int m, double tolz, double tole, int iw, int print);
void ovlsel(double* v, double* e, const double* vold, const double* s, double* wrk, double* wvec, int32_t* iord,
            int32_t* iwrk, int m, int n);
// After ovlsel: orbitals of one energy (the partners of a degenerate representation) take back
// the order they had before the selection. Their overlaps with old orbitals that are an arbitrary
// rotation of them would otherwise order them as the rounding falls.
void keep_partner_order(double* v, double* e, int32_t* iord, int m, int n);
void prselmo(const double* v, const double* e, const std::string* labels, int m, int n, int ldv);
void prorben(const double* e, const std::string* labels, int last, int first);
// Virial analysis from the dictionary records of the last SCF (kinetic integrals, orbitals,
// coordinates) and the energy words below.
void orbkin();
// Words of ENRGYS the virial analysis reads: total energy, potential energy, kinetic energy.
inline constexpr int kEnrgysTotal = 3, kEnrgysPotential = 13, kEnrgysKinetic = 14;

// ---- convergence aids and the RHF driver ------------------------------------------------------------

// State shared by extrapolation, damping and level shifting: shift in force, the two energy-change
// thresholds, the smallest shift kept without condition, the least iterations between extrapolations.
struct Aconv {
    double shift = 0;
    double t1 = 1.0e-03;
    double t2 = 1.0e-04;
    double s0 = 0.4;
    int32_t minit = 4;
};
inline Aconv ACONV;
// The aids in force in the running SCF (a reset switches them off for the rest of it).
struct Accflg {
    bool extrap = false, damp = false, shift = false;
};
inline Accflg ACCFLG;

// Starting thresholds of ACONV, set before every wave function.
inline void aconv_defaults() {
    ACONV.t1 = 1.0e-03;
    ACONV.t2 = 1.0e-04;
    ACONV.s0 = 0.4;
    ACONV.minit = 4;
}
// Clears the saved damping and extrapolation state at the start of an SCF.
void extrap_reset();
void extrap(double de, double& dampf, double* f0, double* f1, double* f2, double* f3, int n, int l2, int lrec,
            int irec, int& k, int ispin, int ityp);
void dampd(double e, double p, double dav, double& dampf, double acc, double diff, double diffp, double dmin);
void ddiff(const double* a, const double* b, int n, double& d);
void rdisk(double* a, double* b, double* c, int irec, int len);
void wdisk(const double* a, const double* b, const double* c, int irec, int len);
void scfsav(const double* a, const double* b, const double* c, int irec, int lc, int lb, int la);

// Closed-shell SCF from the records of the guess and the stored integrals; leaves CONV, records
// 14 to 17 and 255, and the total energy in FUNCT (0 when it did not converge).
void rhfcl();

// ---- virtual orbitals replaced at the end of an SCF ----------------------------------------------

// Chemical core orbitals of the molecule in INFOA (stops the run above Z = 103).
int32_t numcor();
// Closed-shell table count for an element (Z 1..103).
int32_t core_orbitals(int z);
// Groups the virtual orbitals (after nocc) by symmetry species; writes record 15 when it moves
// anything (nothing at all without symmetry). e follows the columns of v.
void mvoord(double* v, double* e, int nqmt, int l1, int nocc);
// Modified virtual orbitals: the virtual space of records 15/17 re-diagonalised with the Fock
// operator of the density with mvoq electrons removed (mvoq > 0) or the valence half filled (< 0).
// ne: electron count. Results in v, e and records 15 and 17.
void mvos(double* v, double* e, int nqmt, int l1, int nocc, int mvoq, int ne);
// Valence virtual orbitals after a converged RHF (records 15, 17, 470, the QUAMBO punch).
void vvos(double* v, double* e, int nqmt, int l1, int nocc);
// Valence virtual orbitals of the molecule's atoms (H to Ar) above nocc occupied orbitals.
int vvo_count(int nocc);
// Correlation-adapted virtual orbitals from the weights pacavo[1..6] (T, H-T, J core, J valence,
// K core, K valence). Needs the supermatrix-free integral file (NOPK=1).
void acavo(const double* pacavo, double* v, double* e, int nqmt, int l1, int nocc);

// ---- initial orbitals ---------------------------------------------------------------------------------

// Reads $GUESS and makes the initial orbitals; returns the guess word used (8 characters).
void guesmo(Word8& guess);
// The same with the word packed in one 8-byte slot, as the energy driver calls it.
void guesmo_word(double& guess);
// Writes V (l3 words), D (l2) and E (l1) to records irec, irec+1, irec+2.
void savemo(const double* v, const double* d, const double* e, int l1, int l2, int l3, int irec);

}  // namespace korvid

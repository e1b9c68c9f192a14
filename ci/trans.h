// The partial AO-to-MO integral transformation: the $TRANS options, the orbital spaces, the
// transformation driver trfmcx with its in-memory, segmented and bin-sort passes, the direct
// first-quarter hook, and the MO symmetry labels it uses to skip vanishing integrals.
#pragma once
#include <cstdint>
#include <functional>

#include "input/symmetry.h"

namespace korvid {

// Options of $TRANS.
struct Trfopt {
    double cuttrf = 1.0e-9;  // transformed integrals below this are dropped
    int64_t nword = 0;       // words the transformation may use; <= 0 all free memory
    int32_t mptran = 0;      // 0 automatic, 1 never in memory, 2 bin sort
    int32_t aoints = 1;      // 1 DUP, 2 DIST, 0 an illegal word was given
    int32_t nosym = 0;       // 1: symmetry off for the transformation
    int32_t ipurfy = 0;      // 2: purify the orbitals by symmetry too
    int32_t dirtrf = 0;      // AO integrals recomputed inside the passes
};
inline Trfopt TRFOPT;

// Orbital spaces of the last transformation or MCSCF step: core 1..ncore, occupied 1..nocc, all
// 1..nmo; the MCSCF code also keeps its frozen-core count (0) and the basis-function count.
struct Mcpar {
    int32_t ncore = 0;
    int32_t nact = 0;
    int32_t nocc = 0;
    int32_t nmo = 0;
    int32_t nfzc = 0;
    int32_t num = 0;
};
inline Mcpar MCPAR;

// Work layout of the passes (pool indices), shared with the direct hook.
struct Dirmem {
    int64_t lh = 0;  // half-transformed array
    int64_t lc = 0;  // first coefficient column of the pass
    int64_t ld = 0;  // core density
    int64_t lg = 0;  // frozen-core operator G
    int32_t nao = 0;
    int32_t norb = 0;  // orbitals of the pass
    int64_t npq = 0;   // AO pairs held in the half-transformed array
    int64_t p1 = 0;    // first and last AO pair of a bin-sort batch
    int64_t p2 = 0;
};
inline Dirmem DIRMEM;

// Kernel selector of the direct hook.
struct Dircas {
    int32_t i2case = 0;
};
inline Dircas DIRCAS;

// The ZAPT2 direct pass (kernel 6): orbitals per pass, the leading dimension of its
// half-transformed array, and the first orbital of the pass among the coefficient columns.
struct Dirzpt {
    int32_t nper = 0;
    int32_t ioff = 0;
};
inline Dirzpt DIRZPT;

// Reads $TRANS (input phase).
void trfin();

// The partial transformation; see the callers for the meaning of the flags.
void trfmcx(int print, int ncore, int nocc, int nmo, int fcmode, int schwarz, int distrib, int d1, int d2, int d3,
            int d4, int d5, int d6, int d7);

// The clean-up of the orbitals before the passes of trfmcx (n x n, in place): tiny coefficients
// zeroed and near-equal magnitudes equalised by symmetry, then re-orthonormalised. Unchanged for a
// VB run.
void clean_orbitals(double* v, int n, int nqmt);
// The first quarter of the serial in-memory trfmcx over the occupied orbitals 1..nocc of v (n x
// n, cleaned as clean_orbitals leaves them), taken ahead from the same read of the AO integrals
// as another pass: a Newton-Raphson MCSCF iteration transforms over its active orbitals for the
// CI step and over every occupied one right after, with the same orbitals. Returns H (nocc x T x
// n, H(j, pq, rho) at h[j + nocc (pq - 1) + nocc T rho], j and rho from 0) and keeps it: the next
// trfmcx takes it instead of reading the integrals when its cleaned orbitals 1..nocc are bit for
// bit these (in memory, no core operator to build), and drops it either way. With g non-null the
// core operator of the packed density d is added to g over the same integrals (onetff's updates).
// Returns nullptr, keeping nothing, when first_quarter_ahead_fits is false.
const double* first_quarter_ahead(const double* v, int nocc, double* g, const double* d);
// A serial run over stored integrals whose in-memory transformation over nocc occupied orbitals
// fits the free memory now.
bool first_quarter_ahead_fits(int nocc);
// Frees the storage of the first quarter taken ahead.
void release_first_quarter_ahead();
// Asks the next trfmcx to keep the first quarter of its in-memory algorithm (H over the occupied
// orbitals of the transformed set, this process's share in a parallel run) when it reads stored
// integrals and the free memory could hold a copy. The trfmcx after it, over the same count of
// occupied orbitals, takes H U instead of reading the AO integrals when its cleaned occupied
// orbitals are the kept ones rotated among themselves (U = C_old^T S C_new; the orbitals may leave
// the kept span by 1e-10 at most): the semicanonical orbitals of a perturbation step rotate within
// the occupied space when the frozen core is a block of its own. That trfmcx then also takes the
// kept frozen-core operator when the core density moved by as little. Its integrals are the
// rebuilt ones to rounding, not bit for bit. The quarter is dropped after it either way.
void keep_first_quarter();
// Asks the next trfmcx to hold the half-transformed integrals of its serial in-memory algorithm
// in the page bank (core/pagebank.h) instead of the pool's words it reserves for them (the
// reservation, and so the memory figures, stay): when the step after it makes large arrays of
// its own, these take the pages the transformation faulted in instead of fresh ones.
void hold_quarters_in_bank();
// Asks the next trfmcx to sum the frozen-core operator it builds from stored integrals as the
// SCF's closed-shell Fock build sums it (the Coulomb terms of a run of integrals of one pair
// gathered apart): nearly twice as fast as term by term, the same operator to rounding but not
// bit for bit. The perturbation step's canonical-orbital pass asks for it; the operator it builds
// serves the step's own transformation too.
void sum_core_by_pairs();
// The closed-shell two-electron Fock term of the packed MO density dmo (orbitals
// 1..norb of the n x n orbitals v) into f, as ao_share_fock makes it from the AO density, but
// from the first quarter the last transformation kept (keep_first_quarter) and its frozen-core
// operator, without reading the AO integrals: orbitals 1..c must be that operator's core, with
// two electrons each and no density shared with the others, and c+1..norb among the kept
// quarter's orbitals, v holding the very orbitals the quarter was made with. The same operator
// to rounding. False (f untouched) when they do not serve it. Collective.
bool kept_quarter_fock(const double* dmo, int norb, const double* v, double* f);

// Irreducible representations of MOs 1..nmo from their expansion in the symmetry-adapted
// basis q (n x nqmt, overwritten). Stops on inconsistent sizes or orbitals without symmetry.
void trfsym(Lab4* label, int32_t* number, int32_t* dim, double* q, const double* s, const double* c, double* w,
            const int32_t* ia, int nqmt, int n, int nmo, int ldc);
// In a group with degenerate representations the orbitals 1..ncore and ncore+1..nocc must each
// hold whole sets of partners (label, number and dim as trfsym gives them for num orbitals): a
// core of half a set has a density that is not symmetric in the group, and the symmetrised core
// Fock matrix built from it would be wrong. Stops with a message otherwise.
void whole_degenerate_sets(const Lab4* label, const int32_t* number, const int32_t* dim, int num, int ncore, int nocc);
// True when an integral over MOs of representations a, b, c, d may be nonzero.
bool sym2ei(int a, int b, int c, int d);
// Abelian flag used by sym2ei, set by trfmcx.
struct TrfAbelian {
    bool abelian = true;
};
inline TrfAbelian TRFABL;

// Packed core density of the first ncore columns of c (leading dimension n).
void getden(double* d, const double* c, int n, int ncore);

// First-quarter kernels on a buffer of AO integrals (file convention, packed labels).
void onetrf(double* h, const double* c, int64_t t, int ldc, int m, const double* buf, const int32_t* ix, int64_t n,
            int64_t off);
void onetff(double* h, const double* c, double* g, const double* d, int64_t t, int ldc, int m, const double* buf,
            const int32_t* ix, int64_t n, int64_t off);
void oneprf(double* h, const double* c, int64_t nb, int64_t p1, int64_t p2, int ldc, int m, const double* buf,
            const int32_t* ix, int64_t n, int64_t off);
void onepff(double* h, const double* c, double* g, const double* d, int64_t nb, int64_t p1, int64_t p2, int ldc, int m,
            const double* buf, const int32_t* ix, int64_t n, int64_t off);
// Two-index kernel of the CAS transformation: X(pq, ab) += the AO integral over active orbitals
// a >= b of the nao x nci columns c, at x[(pq-1)*nci(nci+1)/2 + a(a+1)/2 + b] (pq packed, a and b
// from 0); with g non-null also the core operator terms of the packed core density d. l2 is
// nao(nao+1)/2, the row count of X; a negative n counts by its magnitude.
void twotff(double* x, const double* c, double* g, const double* d, int64_t l2, int nao, int nci, const double* buf,
            const int32_t* ix, int64_t n, int64_t off);
void frsttr(double* h, const double* c, int64_t t, int ldc, int m, const double* buf, const int32_t* ix, int64_t n,
            int64_t ldh);

// Every AO integral handed to fn on every process: in a parallel run AOINTS=DUP reads every
// process's file, DIST hands the records round (collective: every process calls ao_all in step),
// in-memory parts are gathered; recomputed integrals are computed whole by each process.
// ao_all_begin once before the passes (collective in a parallel run), ao_all_end after them.
void ao_all_begin(bool recompute);
void ao_all(const std::function<void(const double*, const int32_t*, int64_t)>& fn);
void ao_all_end();
// This process's share of the AO integrals (its own file and in-memory part, or its dealt shell
// pairs when they are recomputed): the caller sums over the processes.
void ao_own(const std::function<void(const double*, const int32_t*, int64_t)>& fn);
// The closed-shell two-electron Fock term of the packed AO density d over the stored AO integrals
// into f (n functions), hstar's without exchange scaling, summed over the processes and
// symmetrised as ao_fock's: in a parallel run with AOINTS=DUP every process takes an even share
// of all the files' records (the integral step balances its time, not the integrals each file
// holds). Collective.
void ao_share_fock(const double* d, double* f, int n);
// The first quarter of a pass over this process's share (oneprf's H over the pairs p1..p2 of npq,
// m orbitals of c, DIRMEM.nao functions; with g non-null onepff's core operator of d too):
// recomputed integrals go into H quartet by quartet.
void ao_own_first_quarter(double* h, const double* c, double* g, const double* d, int64_t npq, int64_t p1, int64_t p2,
                          int ldc, int m);
// The first quarter of onetrf (H over all t pairs, m orbitals of c, DIRMEM.nao functions) over
// every AO integral ao_all hands on; recomputed integrals go into H quartet by quartet.
void ao_all_first_quarter(double* h, const double* c, int64_t t, int ldc, int m);
// The first quarter (oneprf's, with g non-null onepff's core operator of d too) of the pairs
// q1..q2 (1-based) from one read of every AO integral ao_all hands on, in blocks of nb pairs
// whose part of H fits the processor's cache: scattering every integral into four rows of a
// large H misses the cache on nearly every update. Each integral of the stream is copied (value
// and label) into the block of its ij pair and, if different, that of its kl pair, where those
// lie in the range, in stream order, so every element of H gets the same sums in the same order
// as from the stream itself. For each block of pairs p1..p2, h (m x (p2 - p1 + 1) x DIRMEM.nao
// words, H(l, pq, rho) at h[(pq - p1) m + l + m (p2 - p1 + 1) rho]) holds the block's first
// quarter when done(p1, p2) is called. The copies are kept from call to call (an MCSCF
// transforms with the same basis every iteration), so that they are not grown again each time.
void blocked_first_quarter(double* h, const double* c, double* g, const double* d, int64_t q1, int64_t q2, int64_t nb,
                           int ldc, int m, const std::function<void(int64_t, int64_t)>& done);
// The pairs of one block of blocked_first_quarter whose H (m x nb x nao) fits 64 KB.
int64_t first_quarter_block(int m, int nao);
// The pairs one read of blocked_first_quarter may take over t pairs: a multiple of the block nb,
// with at most about 8M integral copies (130 MB with their labels).
int64_t first_quarter_range(int64_t t, int64_t nb);

// The direct hook: dispatches a buffer of n integrals to the kernel DIRCAS selects.
void oneidx(const double* buf, const int32_t* ix, int64_t n);
// Appends the significant integrals of the quartet block of the shells in ERIOUT to the buffer,
// handing every full buffer to oneidx.
void dirtrn(double* buf, int32_t* ix, int64_t nintmx, const double* block, int64_t& nint, int64_t& count);

// Appends the integrals of MO pair (i,j) for the pair indices kl0..kl0+n-1 to the record buffer.
void trfwt(int unit, double* val, int64_t& nrec, int64_t* ikeep, double* buf, int64_t n, int64_t kl0, double cut,
           int64_t& nrecs, bool debug, int i, int j, int32_t* ix);
// Debug print queue of transformed integrals: mode 0 add, > 0 print what is held, < 0 empty.
void tr2out(int i, int j, int k, int l, int64_t n, double value, int mode);
// One-electron MO integrals of h (+ 2a when addcore) over nmo columns of v: record 35 and MOINTS
// record 1.
void tr1e(double* h, double* a, const double* v, double* wrk, int nao, int nmo, bool addcore, int unit, bool print,
          int mfirst);

}  // namespace korvid

// Coupled-perturbed MCSCF over ORMAS spaces: the pieces of the response step whose CI space is an
// occupation-restricted determinant space (ci/ormas.h) rather than a full CI.
#pragma once
#include <cstdint>
#include <vector>

#include "ci/ormas.h"
#include "core/records/fccwfn.h"
#include "response/cpmcscf.h"

namespace korvid {

// ---- Rotations of an ORMAS wave function ----
// Whether the space limits of t remove determinants: fewer (alpha string, beta string) pairs of
// every irrep lie within the limits than the full string product C(nact,na) C(nact,nb) holds.
bool ormas_restricted(const OrTables& t);
// The rotation index of fmpair, followed, when restricted, by the rotations between active
// orbitals of different spaces: for space k from the last down to the second, each lower space l
// in ascending order, each orbital p of k ascending and each orbital q of l ascending, the pair
// (ncore + p, ncore + q). mstart: the nspace+1 first orbitals of the spaces, active numbering.
// Without restriction those rotations are redundant and are not numbered. Returns NROT.
int fmpair_ormas(std::vector<int32_t>& irot, int num, int ncore, int nact, int nqmt, int nspace,
                 const int32_t* mstart, bool restricted);

// ---- Beta single-replacement lists ----
// Every upward single replacement k -> l (l > k, l empty) of every beta string of the tables t
// that keeps the beta distribution within the beta limits of every space, entry e = 0..nb1ex-1:
//   tg[e]  group (from 1) of the target string,
//   sg[e]  sign (-1)^(electrons strictly between k and l),
//   pi[e]  pair index l(l-1)/2 + k,
//   ix[e]  index of the target string in its (group, irrep) block (t.iposb, from 1),
//   orb[e] = k and orb[e + nb1ex] = l.
// The entries of one beta string are contiguous, strings in global order; inside a string they
// are sorted on the target irrep and, inside one target irrep, on ix (equal ix in the order the
// heap sort leaves). Range table e, (nir+1) x (nstrb+1), column b-1 for beta string b: the
// entries with target irrep s are e(s, b) .. e(s+1, b) - 1 (from 1); e(1, nstrb+1) = nb1ex + 1
// is the only element of the last column written.
// nb1ex is the caller's count (t.nbexc of maktabs without fdirct): a total that differs stops
// the run, on every process, with the message of the beta-replacement check; no entry is
// written beyond nb1ex.
void fcpsup(int iw, const OrTables& t, int64_t nb1ex, int32_t* tg, int32_t* sg, int32_t* pi, int32_t* ix,
            int32_t* e, int32_t* orb);

}  // namespace korvid

namespace korvid {

class OrSpace;

// ---- CI right-hand sides over the ORMAS space ----
// For the ncomp perturbations of the derivative integrals h1x (ncomp x n2, n2 = nact(nact+1)/2,
// packed active pairs) and h2x (ncomp x n2(n2+1)/2, packed pairs of pairs), component fastest:
//   p[x + ncomp ((i - first) + nloc k)] += sum over J of <I|H^x|J> c[J + ndet k],
// for the own determinants I = first..last (from 1, nloc = last - first + 1) and the states
// k < nstate, and d[(i - first) + nloc k] += <I|H|I> of the active Hamiltonian of h1, h2 (same
// layouts), the same for every state. One sweep over the determinant pairs the Hamiltonian
// connects carries every perturbation at once (a scaled vector add of length ncomp per pair and
// integral column); every process walks the whole string space and adds only to its own rows, so
// nothing is summed. The opposite-spin pairs take the beta single-replacement lists of fcpsup,
// built here, unless the tables are fully direct (then the beta replacements are generated for
// every alpha string). On return the space is prepared with the active Hamiltonian h1, h2.
void cpdrdo(OrSpace& sp, int ncomp, const double* h1x, const double* h2x, const double* c, int nstate, int first,
            int last, const double* h1, const double* h2, double* p, double* d);

}  // namespace korvid

namespace korvid {

// ---- CI blocks of the MCSCF Hessian over the ORMAS space (one state) ----
// The state: its ORMAS space, reference vector c0 (normalised), Ecore - E and the orbital data of
// the orbital-orbital product.
struct McOrCiHessian {
    OrSpace* sp = nullptr;
    const double* c0 = nullptr;
    double ecore_minus_e = 0;
    McOrbHessian orb;
};
// As hsmltc over the ORMAS determinants: sigma (nresp x ndet, cleared) = (H - E) X +
// 0.5 <c0|X> c0 + (dH/dkappa) c0, and orb (nresp x nrot) += <X|dH/dkappa|c0>, every
// response at once; kappa nresp x nrot, x nresp x ndet, the response index fastest. The space
// is left prepared with the derivative Hamiltonian of the last response.
void hsscx1(const McOrCiHessian& t, const double* kappa, const double* x, double* sigma, double* orb, int nresp);

}  // namespace korvid

namespace korvid {

// ---- One-particle response density over the ORMAS space ----
// d1 (m x nact(nact+1)/2, column l(l-1)/2 + k for k <= l, cleared here) = the symmetrised
// transition density of the vector c (all determinants) with the m response vectors v (m x nloc,
// the own determinants first..last from 1, the vector index fastest):
//   d1(x, (kl)) = <c|E(kl) + E(lk)|V_x>, for k < l and, on the diagonal, 2 <c|E(nn)|V_x>,
// from the own rows only; a parallel caller sums d1 over the processes.
void ormdd1(const OrSpace& sp, const double* c, const double* v, int m, int first, int last, double* d1);

}  // namespace korvid

namespace korvid {

// ---- CI right-hand sides of an ORMAS MCSCF ----
// The counterpart of jcpdet (CiRhsInput, same layouts and outputs) over the ORMAS space sp:
// rhs (ncoord x nloc x nw) = <I|H^x|c_k> + c_k(I) ecorex over the own determinants I (the second
// term where |c_k(I)| >= 1e-9); diag (nloc x nw) = H_II + Ecore - E_k (+ c_k(I)^2 / 2 where
// significant); pairs (nw(nw+1)/2) = (w_k - w_l)(E_l - E_k) for k > l in order; proj
// (ncoord x nw(nw+1)/2), column k(k-1)/2 + l = sum_I c_l(I) rhs(:, I, k), summed over the
// processes. The space is left prepared with the active Hamiltonian.
struct OrRhsInput {
    OrSpace* sp = nullptr;
    int ncoord = 0, nw = 1, first = 1, last = 0;
    const double *h1x = nullptr, *h2x = nullptr, *ecorex = nullptr;
    const double *h1 = nullptr, *h2 = nullptr;
    double ecore = 0;
    const double *c = nullptr, *w = nullptr, *e = nullptr;
};
void jcporm(const OrRhsInput& in, double* rhs, double* diag, double* pairs, double* proj);

}  // namespace korvid

namespace korvid {

// ---- Memory of the ORMAS right-hand sides ----
// Upward single replacements of the strings of one spin of t that keep every space within the
// spin's limits (t.nbexc for beta when the lists are built).
int64_t ormas_upward_count(const OrTables& t, bool alpha);
// The integer words the ORMAS right-hand sides need: r1 for the string tables (nirred irreps of
// the point group, num basis functions), r2 with the beta replacement lists (fdirct: none).
struct OrRhsWords {
    int64_t r1 = 0, r2 = 0, na1ex = 0, nb1ex = 0;
};
OrRhsWords jcporm_words(const OrTables& t, int nirred, int num, bool fdirct);
// Stops the run when avail words hold less than r1 - 1 or r2 - 1, with the memory message (the
// master prints it; the second rule adds the replacement counts).
void jcporm_memory(int iw, bool master, int64_t avail, const OrRhsWords& w, const OrTables& t);

}  // namespace korvid

namespace korvid {

// ---- The ORMAS space of the response step ----
// The tables of the partition f (1-based arrays, MSTART in MO numbering past ncore core orbitals,
// per-spin limits derived) over nact active orbitals: sym for the state's irrep istsym with the
// active orbital irreps orbsym (ngen generators), the space the CI vectors are stored in; full
// with every orbital in one irrep, every determinant of the limits, which the responses to
// displacements of any irrep need.
void ormcp(const Fccwfn& f, int ncore, int nact, int na, int nb, const int32_t* orbsym, int ngen, int istsym,
           bool fdirct, OrTables& sym, OrTables& full);
// The nw vectors c (columns of from.ndet()) placed into the space `to`, which holds every
// determinant of `from`: out (columns of to.ndet()) is zero elsewhere.
void ormas_expand(const OrSpace& from, const OrSpace& to, const double* c, int nw, double* out);

}  // namespace korvid

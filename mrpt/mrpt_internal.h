// Shared pieces of the determinant MRPT: the option and state record, the string edits and the
// single-replacement elements of the second-order builders.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int MXPTST = 100;  // reference states

struct Detmrp {
    double e0tot = 0;                     // total zeroth-order electronic energy of the last state
    std::array<double, MXPTST> e0{};      // valence/active zeroth-order energy of each state
    std::array<double, MXPTST> e1{};      // first-order energy of each state
    std::array<double, MXPTST> wptst{};   // weight of each state
    std::array<int32_t, MXPTST> iptst{};  // CI root of each state
    int32_t nptst = 0;                    // reference states
    int32_t nval = 0;                     // valence (correlated doubly occupied) orbitals
    int32_t next = 0;                     // external orbitals
    int32_t mode = 1;                     // 0 no canonicalisation, 1 canonical Fock orbitals, 2 NOs kept active
    int32_t nos = 0;                      // natural orbitals of record 19 are the orbitals
    int32_t porlex = 0;                   // printed only
    bool from_mcscf = false;              // the states were chosen from the CI input
};
inline Detmrp DETMRP;

// Reference states chosen from the CI roots: roots of the target spin (within 0.03) take the
// WSTATE weights in turn and are kept above 1e-6. Returns the count; fills iptst and wptst.
int choose_states(int nstate, const double* spin, double target, const double* wstate, int32_t* iptst, double* wptst);

// ---- String edits (entries 1-based active orbitals, positions 1-based) ----
// t = s without its p-th entry (s has n); phase (-1)^(p-1+r-q).
void str0va(const int32_t* s, int32_t* t, int n, int p, int q, int r, int32_t& phase);
// t = s with x inserted as the p-th entry (t has n); phase (-1)^(n-p).
void str0ae(const int32_t* s, int32_t* t, int n, int p, int x, int32_t& phase);
// t = s without its p-th and q-th entries (p < q, s has n); phase (-1)^(p+q+2t-r-s-4).
void str0vvaa(const int32_t* s, int32_t* t, int n, int p, int q, int r, int ss, int tt, int32_t& phase);

// ---- Single-replacement elements ----
// Orbitals numbered over the correlated orbitals: valence 1..nval, active nval+1..nval+nact,
// external after; string entries are active indices. it[p] = p(p-1)/2 (it[0] unused).
// h packed over the correlated orbitals, oooo (pq|rs) over the internal pairs, vooo (ek|ij) at
// e + next((IJ-1) + nop(k-1)) (1-based).
void me0va1b(int v, int a, const int32_t* same, int nsame, const int32_t* other, int nother, int nval,
             const int32_t* it, const double* h, const double* oooo, double& elem);
void me0ve1b(int v, int e, const int32_t* same, int nsame, const int32_t* other, int nother, int nval, int nact,
             int next, const int32_t* it, const double* h, const double* vooo, int64_t nop, double& elem);
void me0ae1b(int a, int e, const int32_t* same, int nsame, const int32_t* other, int nother, int nval, int nact,
             int next, const int32_t* it, const double* h, const double* vooo, int64_t nop, double& elem);

// ---- Second-order builders ----
// What the builders read: the integrals over the correlated orbitals (valence, active,
// external; frozen core left out; 1-based formulas, T(k) = k(k-1)/2, pair(i,j) = T(max)+min,
// nint = nval+nact, npair = T(nint)+nint):
//   h1 at pair(p,q); oooo (ij|kl) at pair(pair(i,j), pair(k,l)); vooo (ei|jk) at
//   e + next((i-1) npair + pair(j,k) - 1); vovo (ei|fj) at pair(x(e,i), x(f,j)),
//   x(e,i) = i + nint(e-1); eps the orbital energies; e0 the zeroth-order energy of each state;
//   ci the reference vectors (columns of nci), determinant (A, B) at offa[A-1] + posb[B-1] - 1
//   when isymb[B-1] = partner[isyma[A-1]-1]; orbsym the irrep of every correlated orbital,
//   prod the nirr x nirr product table; it[k] = k(k-1)/2; ifa the binomial table of nact.
struct MrptArgs {
    const double *h1 = nullptr, *oooo = nullptr, *vooo = nullptr, *vovo = nullptr, *eps = nullptr, *e0 = nullptr,
                 *ci = nullptr;
    int64_t nci = 0;
    int nval = 0, nact = 0, next = 0, na = 0, nb = 0, nirr = 1;
    const int32_t *isyma = nullptr, *isymb = nullptr, *offa = nullptr, *posb = nullptr, *prod = nullptr,
                  *partner = nullptr, *orbsym = nullptr, *it = nullptr, *ifa = nullptr;
};
// The nine class sums, in the order V->A, VV->AA, V->E, A->E, VV->AE, VA->AE, VV->EE, VA->EE,
// AA->EE, gain this process's share of one state's second-order energy (state 1 of ci, e0[0]).
// hmrpt0 is for na = nb and a state of pure spin. Every process calls them together; the shared
// task counter must be at 0 and is left at 0.
void hmrpt(const MrptArgs& a, double* sums);
void hmrpt0(const MrptArgs& a, double* sums);
// This process's share of the coupling matrix of nptst states (column-major, overwritten).
void mmrpt(const MrptArgs& a, int nptst, double* amat);
void mmrpt0(const MrptArgs& a, int nptst, double* amat);

}  // namespace korvid

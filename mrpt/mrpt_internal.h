// Shared pieces of the determinant MRPT: the option and state record, the string edits and the
// single-replacement elements of the second-order builders.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int MXPTST = 100;  // reference states

struct Detmrp {
    double e0tot = 0;                      // total zeroth-order electronic energy of the last state
    std::array<double, MXPTST> e0{};       // valence/active zeroth-order energy of each state
    std::array<double, MXPTST> e1{};       // first-order energy of each state
    std::array<double, MXPTST> wptst{};    // weight of each state
    std::array<int32_t, MXPTST> iptst{};   // CI root of each state
    int32_t nptst = 0;                     // reference states
    int32_t nval = 0;                      // valence (correlated doubly occupied) orbitals
    int32_t next = 0;                      // external orbitals
    int32_t mode = 1;                      // 0 no canonicalisation, 1 canonical Fock orbitals, 2 NOs kept active
    int32_t nos = 0;                       // natural orbitals of record 19 are the orbitals
    int32_t porlex = 0;                    // printed only
    bool from_mcscf = false;               // the states were chosen from the CI input
};
inline Detmrp DETMRP;

// Reference states chosen from the CI roots: roots of the target spin (within 0.03) take the
// WSTATE weights in turn and are kept above 1e-6. Returns the count; fills iptst and wptst.
int choose_states(int nstate, const double* spin, double target, const double* wstate, int32_t* iptst,
                  double* wptst);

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

}  // namespace korvid

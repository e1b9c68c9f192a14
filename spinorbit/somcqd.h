// The second-order spin-orbit couplings between MC-QDPT states: their inputs (the first and last
// orbital of every irreducible representation in each MC-QDPT orbital class, the orbital
// energies, perturbation operator and integrals the MC-QDPT run left) and the perturbation sums
// of one- and two-electron couplings.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvid {

// Fills MQSYLB for the classes frozen core (1..f), doubly occupied (f+1..f+d), active
// (f+d+1..f+d+c) and external (f+d+c+1..q) from the orbital irreps of SOSYM; a representation
// without an orbital in a class gets (1, 0). nosym >= 1 gives every representation the whole
// classes.
void mp2irl(int c, int d, int f, int q, int nosym);

// What the MC-QDPT run leaves for the second-order couplings, over its orbitals 1..q (frozen
// core f, doubly occupied d, active c, external e).
struct SoMqInputs {
    int q = 0, f = 0, d = 0, c = 0, e = 0;
    int64_t ldv = 0;             // rows of v: n(n+1)/2 + e n with n = d + c
    std::vector<double> eorb;    // orbital energies, q (MCQD50 record 9)
    std::vector<double> u;       // q x q one-electron perturbation operator (record 20)
    std::vector<int32_t> pm;     // q x q pair numbers from 1, internal pairs first (record 19)
    std::vector<double> econf;   // zeroth-order CSF energies of record 21, ncsf1 (zero past the record)
    std::vector<double> v;       // ldv x n(n+1)/2: the MCQD60 columns of the internal pairs
    int32_t pair(int a, int b) const { return pm[std::size_t(a - 1) + std::size_t(q) * std::size_t(b - 1)]; }
    double one(int a, int b) const { return u[std::size_t(a - 1) + std::size_t(q) * std::size_t(b - 1)]; }
    // (ab|cd), (c, d) correlated internal and (a, b) internal or external-internal.
    double eri(int a, int b, int c, int d) const {
        return v[std::size_t(pair(a, b) - 1) + std::size_t(ldv) * std::size_t(pair(c, d) - 1)];
    }
};
// Reads MCQD50 records 9, 20, 19, 21 and the n(n+1)/2 internal-pair records of MCQD60 (left
// zero in a CHECK run, which never opens it) and fills MQSYLB; nosym 3 counts as -1.
SoMqInputs so_mq_inputs(int f, int d, int c, int e, int ncsf1, bool check, int nosym);

// The core densities of the second-order couplings over basis functions (num x num each): the
// first from the first nfzc columns of the two orbital sets, D = C2 C1^T, and with two core sets
// a second from the d columns after the first f (the doubly occupied MC-QDPT orbitals); each is
// symmetrised, (D + D^T) / 2, unless symmetrise is off. debug prints them under "CORE DENSITY"
// and "MCQDPT CORE DENSITY".
std::vector<double> so_mq_core_densities(int num, const double* c1, const double* c2, int nfzc, int f, int d,
                                         int coresets, bool symmetrise, bool debug);

// Irrep products of the point group (a x b at [a][b], irreps from 1); an index outside 1..8
// gives 1.
using SoIrrepProducts = std::array<std::array<int8_t, 9>, 9>;
SoIrrepProducts so_irrep_products();

// One spin-orbit component over the MC-QDPT orbitals, for the second-order sums.
struct SoMqComponent {
    const SoMqInputs* in = nullptr;
    const double* w = nullptr;        // q x q spin-orbit integrals of the component
    int ksym = 1;                     // irrep of the component
    const int32_t* irrep = nullptr;   // irrep of orbital i at irrep[i] (SOSYM.irpmo)
    const SoIrrepProducts* prod = nullptr;
    double delta = 0;                 // denominator shift: D(y) = y + delta / y
};
// The perturbed side of a coupling: the CSF's zeroth-order energy, the state energies and the
// CSF's coefficient in each state, and the largest coefficients of both sides.
struct SoMqSide {
    double e0 = 0;
    const double* e = nullptr;
    const double* c = nullptr;
    int nst = 0;
    double cmax_a = 1, cmax_b = 1;
};

// One-electron coupling h between orbitals p and q, corrected over the doubly occupied and
// external orbitals: piece[n] += h S(n) for every state whose |h cmax_a c(n)| reaches thr
// (nothing when |h cmax_a cmax_b| is below it).
void so1mrmp2(double* piece, int p, int q, double h, const SoMqSide& s, double thr, const SoMqComponent& k);
// One two-electron term (i1 i2 | i3 i4) with coefficient coef: states whose energies differ by
// less than etol from the next form groups sharing the mean energy; a group is corrected when
// any member passes the screening, and groups grows by the size of each corrected group less 1.
void so2mrmp2(double* piece, int i1, int i2, int i3, int i4, double coef, const SoMqSide& s, double thr,
              double etol, int64_t& groups, const SoMqComponent& k);
// A two-electron determinant coupling of bra labels p1, p2 and ket labels q1, q2 (signed active
// orbitals, positive alpha; orbital nfzc + |label|) with pair coefficient cc and the spin factors
// f(b1, b2, b3, b4) at b1 + 2 b2 + 4 b3 + 8 b4: the ket side into p2 (ket.cmax_a = C1MAX), the bra
// side into p1 (bra.cmax_a = C2MAX).
void so2emrmp2(double* p1piece, double* p2piece, int p1, int p2, int q1, int q2, double cc, const double* f, int nfzc,
               const SoMqSide& bra, const SoMqSide& ket, double thr, double etol, int64_t& groups,
               const SoMqComponent& k);

}  // namespace korvid

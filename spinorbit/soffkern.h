// Breit-Pauli spin-orbit form factors between two determinants: the Slater rules on bit strings.
//
// Determinant word (32 bits): bits 0-11 the index (from 1) of the determinant's coefficient in
// the coefficient table; bits 12 and up the occupation over 2 NACT spin-orbitals, beta in the
// lower NACT bits and alpha in the upper NACT bits, active orbital k at bit NACT - k of its half.
//
// One-particle bin (p, q), 0-based k = (p - 1) NACT + q - 1: the coefficient of
//   sum_{s,s'} S(s, s') <bra| a+_{p s} a_{q s'} |ket>,
// two-particle bin (p, q, r, s), 0-based ((p - 1) NACT + q - 1) NACT^2 + (r - 1) NACT + s - 1:
//   sum <bra| a+_{p s1} a+_{q s2} a_{s s2'} a_{r s1'} |ket> [S(s1, s1') d(s2, s2') + 2 d(s1, s1') S(s2, s2')],
// with S(a, a) = 1/2, S(b, b) = -1/2 and S(a, b) = S(b, a) = 1/2 (the spin factors of the
// component that connects the two spin projections).
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// The form factors of one CSF pair by bin, with the bins touched, each listed once in the order
// of its first contribution. The capacities bound the lists; the counters go on counting past
// them so that the caller can report the overflow.
struct SoFfAcc {
    int nact = 0;
    std::vector<double> a1, a2;    // NACT^2, NACT^4
    std::vector<int32_t> tl1, tl2;  // touched bins (0-based), capacity each
    std::vector<uint8_t> on1, on2;  // bin already in its list
    int n1 = 0, n2 = 0;             // one- and two-particle counters
    void init(int nact, int cap1, int cap2);
    // Empties the accumulators and the lists of the bins touched so far.
    void clear();
};

// Set bits of word over the lowest 12 ((nbits - 1) div 12 + 1) bits.
int kountbit(uint32_t word, int nbits);
// Bits of c strictly between the single bits x and y.
int phase2(uint32_t x, uint32_t y, uint32_t c, int nbits);
// The orbital (from 1) of the lowest set bit of a half.
int ifindem(uint32_t half, int nact);
// The orbitals of the lowest (k1) and second lowest (k2) set bits of a half, k1 > k2.
void find2(uint32_t half, int nact, int& k1, int& k2);
// The orbitals of all n set bits of a half, in increasing order.
void fndall(uint32_t half, int nact, int* list, int n);

// Adds v to one-particle bin (0-based) and to two-particle bin (P, Q, R, S) then v2 to (Q, P, S, R).
void store2(int bin, double v, SoFfAcc& acc);
void stor4dx(int p, int q, int r, int s, double v1, double v2, SoFfAcc& acc);

// The kernels of a determinant pair with coefficient product c and occupations o1 (bra), o2 (ket).
void zdisco(double c, uint32_t o1, SoFfAcc& acc);
void onedis(double c, uint32_t o1, uint32_t o2, uint32_t x, SoFfAcc& acc);
void twodis(double c, uint32_t o1, uint32_t o2, uint32_t x, SoFfAcc& acc);

// Every determinant pair of a bra CSF (nb determinant words) and a ket CSF (nk words), with
// the coefficient table coef (index from 1 in the words).
void slater(const int32_t* bra, int nb, const int32_t* ket, int nk, const double* coef, SoFfAcc& acc,
            bool debug = false);

}  // namespace korvid

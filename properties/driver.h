// The property step after a wave function: its driver, the Mulliken and Loewdin population
// analyses and the energy components. Packed symmetric matrices hold the lower triangle by rows;
// `tri` arguments point at IJPAIR.ia (element i = i(i-1)/2).
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// First and last basis function of every atom (1-based; an atom without functions has the empty
// range LIMLOW = NUM, LIMSUP = 1).
struct Atlim {
    std::array<int32_t, 2000 + 1> limlow{};
    std::array<int32_t, 2000 + 1> limsup{};
};
inline Atlim ATLIM;

// The one entry into the analyses of a converged wave function; label names the wave function
// and its density ("SCF ", "DFT ", "PROP", ...).
void propty(const char* label);
// The header of a label; state and space are the state numbers some labels print.
void property_header(const char* label, int32_t state, int32_t space);

// ---- populations
void aolim();
void lowdin();
// The atomic charges of a run with quantum nuclei take the population of the nuclear density on
// each atom (qm Mulliken, ql Loewdin, per atom) as well; the electronic gross populations of the
// total density are returned per atom in mulpop and lowpop (every process).
struct MulkenNuclei {
    const double* qm = nullptr;
    const double* ql = nullptr;
    double* mulpop = nullptr;
    double* lowpop = nullptr;
};
void mulken(const MulkenNuclei* nuclei = nullptr);
// P(k) = P(k) S(k), in place.
void ovlpop(double* p, const double* s, int64_t l2);
// Row sums of the packed symmetric P of order n.
void grossc(const double* p, double* g, const int32_t* tri, int n);
// Atom-by-atom sums of a packed population matrix into the packed nat x nat q.
void atpop(const double* p, const int32_t* tri, double* q, int nat);
// Sums of the basis-function populations l over each atom.
void latpop(const double* l, double* q, int nat);
// The density of the wave function: record 16 into da, record 20 into db where it applies.
void wfnden(double* da, double* db, int64_t l2);
// S^(1/2) of the packed S into sout (may be s); v (ldv x n), e (n), w (8 ldv words and then n
// integers' room).
void symtrn(double* s, double* v, double* e, double* sout, double* w, int n, int ldv);
// VO = S12 V for the first m columns, SGN = VO^2 sign(VO); vo may be v, sgn may overlay s12.
void symtrv(double* s12, double* v, double* vo, double* sgn, double* w, int m, int n, int ldv);
// W = S12 D (square, ldw), DOUT = S12 D S12 (packed, may be d), DIAG = its diagonal.
void symtrd(const double* s12, double* d, double* w, double* dout, double* diag, const int32_t* tri, int n, int ldw);
// Populations of each occupied orbital; t is the transformation of the spherical basis (used when
// ISPHER >= 0).
void mopop(const double* s, double* v, double* w, const int32_t* tri, int n, int64_t l2, int64_t n2, double* q,
           double* occ, int nat, const double* t);
// Populations of every atom by angular momentum, from the gross populations of the spherical basis.
void shlpop(const double* pop);

// ---- energy components
void enganl(double* da, double* db, double* h, int num, int64_t l2);
void pianl(double* h, double* t, double* fa, double* fb, double* da, double* db, int32_t* ipi, int num, int64_t l2);
// Adds the sigma, pi and mixed parts of trace(D M) to the three sums.
void pianl1(const double* d, const double* m, const int32_t* ipi, int num, double& sigma, double& pi, double& mixed);

}  // namespace korvid

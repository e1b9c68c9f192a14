// Layout of the generated tables that drive the d-shell rotated-axis classes 7-21. One table per
// class serves both the accumulation of the class intermediates and their assembly.
#pragma once
#include <cstdint>

namespace korvid::g03 {

// Bra factor of one bra group per primitive pair: weight of the component kinds (3 kindA +
// kindB, kinds 0 s, 1 p, 2 d) times PAz^i PBz^j (1/(2 zeta))^hp.
struct Factor {
    int8_t w, i, j, hp;
};
// Bra sums of factor f in section s (Boys order s): nshift doubles from off, shift k holding
// sum over bra pairs of G_s f dz^k.
struct SumGroup {
    int8_t s, f;
    int16_t off;
    int8_t nshift;
};
// Ket monomial: prefactor of C kind (0 s, 1 p, 2 d) times lambda^I (-kappa)^J (1/(2 eta))^gp.
struct KetMono {
    int8_t kind, I, J, gp;
};
// Hermite values of order n of the bra sums of factor f.
struct HermJob {
    int8_t f, n;
};
// One block of the class intermediates: first KI4 word, Hermite job, ket monomial.
struct Block {
    int16_t first, job, ket;
};
// Assembly term: output word, KI4 word, coefficient, power index 5 (P power) + (Q power).
struct Term {
    uint16_t out, k;
    int16_t coef;
    uint8_t pq;
};

struct ClassTable {
    int cls, L, nsec, nfac, fqsize;
    const Factor* fac;
    int nfq;
    const SumGroup* fq;
    int nket;
    const KetMono* ket;
    int njob;
    const HermJob* job;
    int nblk;
    const Block* blk;
    const int16_t* fqoff;  // [nsec][nfac]: offset of the sums of factor f in section s, -1 if none
    const int16_t* ki4n;   // KI4 words of each section the class uses
    int nterm;
    const Term* term;
};

// Classes 7-21 at index cls - 7.
extern const ClassTable CLASS_TABLES[15];

// Straight-line assembly of a class (genr03_assembly.cpp, from the same terms and in the same order
// of operations as the term table): writes the output words that have terms from the KI4 words k
// and cp, the class's distinct (coefficient, P^a Q^b) products in the order its terms first use
// them; `constant` does the same for P = Q = 0, `planar` for Cy = 0 (writes only the outputs with
// an even total power of y, from the intermediates with an even power of y, the others being exact
// zeros). Null where the term table serves.
struct Assembly {
    void (*full)(const double* k, const double* cp, double* blk);
    void (*constant)(const double* k, double* blk);
    void (*planar)(const double* k, const double* cp, double* blk);
};
extern const Assembly ASSEMBLY[15];

// Two-stage assembly of the larger classes. Stage one (`bra`, or `bra_planar` for Cy = 0, which
// leaves out the terms reading intermediates with an odd power of y) sums, for every ket column j
// (ket monomial and Hermite index of the ket) and bra component ab, its intermediates with integer
// coefficients into y[nab j + ab]. Stage two: output word abw[ab] + cdw[cd] is the sum over the
// entries of cd (in table order) of m y[nab j + ab], m the entry's polynomial
// sum coef P^(pq / 5) Q^(pq % 5). Empty (nab 0) where the one-stage forms serve.
struct KetEntry {
    uint8_t cd, j;
    int16_t first;  // first KetPoly of the entry
    int8_t n;       // and their count
};
struct KetPoly {
    int16_t coef;
    uint8_t pq;
};
// For a quartet with one ket primitive pair, `bra_lanes` (256-bit vectors; null where there is
// none) forms stage one with the ket monomials of one ket order in the lanes of a vector: lane i
// of group g is ket monomial lket[4 g + i] (-1 past the group's 2 or 4), and its intermediates lie
// lane-innermost in kl (nkl doubles): fold entry x holds the Hermite values of job x.job times
// the group's monomials, one vector per Hermite component from kl + x.to on (monomial times value;
// KI4 holds 0 + that for one ket pair, which differs only in the sign of a zero). Every y word gets
// the operations of `bra`. `lane_fold` forms every fold entry's vectors from the Hermite values v
// (job j's from v + lvfirst[j] on) and the monomials x (group g's lanes at x + 4 g).
struct LaneFold {
    int16_t job, to;
    int8_t grp;
};
struct Factored {
    int nab = 0, nj = 0, ncd = 0;
    void (*bra)(const double* k, double* y) = nullptr;
    void (*bra_planar)(const double* k, double* y) = nullptr;
    int nent = 0;
    const KetEntry* ent = nullptr;
    const KetPoly* poly = nullptr;
    const int16_t* abw = nullptr;
    const int16_t* cdw = nullptr;
    // Stage two as straight-line code (256-bit vectors; null where there is none) for a quartet whose
    // entry polynomials m are all nonzero: the same sums in the same order, m indexed as the engine
    // numbers the distinct polynomials (kpe: each entry's index, for the engine to check).
    void (*ket)(const double* y, const double* m, double* blk) = nullptr;
    const uint8_t* kpe = nullptr;
    void (*bra_lanes)(const double* k, const double* kl, double* y) = nullptr;
    void (*lane_fold)(const double* v, const double* x, double* kl) = nullptr;
    const int16_t* lvfirst = nullptr;
    int nfold = 0;
    const LaneFold* fold = nullptr;
    int ngrp = 0;
    const int8_t* lket = nullptr;
    int nkl = 0;
};
extern const Factored FACTORED[15];

}  // namespace korvid::g03

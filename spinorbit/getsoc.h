// Spin-orbit, dipole and Lz matrix elements between two CSFs of equal spin projection, through
// the determinants of their primitive spin functions (Slater rules on the z projection of the
// spin), and the CSF-level screening services of the CSF-pair loop.
//
// Orbitals: a CSF lists NACT active orbitals; a determinant holds signed active-orbital numbers
// (+p alpha, -p beta, p = 1..NACT). One-electron and partial two-electron integrals are N x N
// with the NFZC frozen-core orbitals first: h(NFZC + p, NFZC + q).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "spinorbit/somcqd.h"

namespace korvid {

// The walk of a step vector (1 empty, 2 up, 3 down, 4 doubly occupied): the open-shell codes in
// order and the phase, -1 for every doubly occupied orbital met while twice the intermediate spin
// is odd. Returns the number of open shells.
int so_step_walk(int nact, const int32_t* steps, std::vector<int>& codes, int& phase);

// Two bits per orbital, 16 orbitals per 32-bit word, in CSF order (the caller zeroes packed).
void packiec(int nact, const int32_t* occ, uint32_t* packed);
// The difference table: entry v (v < 2^r) sums |n_a - n_b| over the 2-bit fields of v.
void setmare(int r, int32_t* table);
// Twice the number of electrons that move between two packed occupations; the sum stops as soon
// as it exceeds maxdiff.
int so_occ_difference(const uint32_t* a, const uint32_t* b, int nword, const int32_t* table, int maxdiff);
// Up to 32 orbitals, an occupation (0, 1, 2 per orbital) as one word: bit p - 1 set where orbital p
// holds an electron, bit 32 + p - 1 where it holds two. Twice the number of electrons that move
// between two occupations is the number of bits set in the exclusive-or of their words.
uint64_t so_occ_word(int nact, const int32_t* occ);
// The indices of the n words of occ within maxdiff of the word k, in order, into within; returns
// their count.
size_t so_occ_within(const uint64_t* occ, size_t n, uint64_t k, int maxdiff, uint32_t* within);

// Matrix elements of one CSF pair before the contraction with the CI coefficients.
struct SoPairAcc {
    double so1[3] = {}, so2[3] = {}, dip[3] = {}, lz = 0;
};

// The integrals of the determinant level.
struct SoDetInts {
    int nfzc = 0, nact = 0, n = 0;  // frozen core, active orbitals, dimension of h and hp
    const double* h = nullptr;      // one-electron spin-orbit integrals, n x n per component from x
    const double* hp = nullptr;     // partial two-electron integrals, n x n per component from first2
    int first2 = 1;                 // first component held by hp and the two-electron integrals
    const double* gfull = nullptr;  // NUMVEC 2: G(a,b,c,d), NACT^4 per component, a fastest
    const double* gcomp = nullptr;  // otherwise X(R(ab), C(cd)) S(ab), nr x nc per component
    int nr = 0, nc = 0;
    const double* gsign = nullptr;  // S, NACT x NACT
    const int32_t* grow = nullptr;  // R
    const int32_t* gcol = nullptr;  // C
    const double* f = nullptr;      // spin factors f(b1,b2,b3,b4) at b1 + 2 b2 + 4 b3 + 8 b4 (0 alpha)
    const double* g = nullptr;      // the same layout, the second formf table (second-order couplings)
    const double* dip = nullptr;    // NACT x NACT x 3
    const double* lzi = nullptr;    // NACT x NACT
    const double* cdip = nullptr;   // constant dipole, 3
    const double* ovl = nullptr;    // overlap factor of each active orbital (from orbital 1)
    // Optional tables of the two-electron terms of single differences (so_single_tables), labels
    // indexed by their mask bit b(l) (alpha p: p - 1, beta: nact + p - 1), m = 2 nact, the nt
    // components t1first..t1last side by side: t1 holds the sum over a common label R of P -> Q at
    // k - t1first + nt (b(R) + m (b(Q) + m b(P))); t0 the z terms of a diagonal pair of labels
    // S, P at b(P) + m b(S).
    // t2 (up to 12 active orbitals) the double differences P1 -> Q1, P2 -> Q2 whose spins keep
    // the projection at k - t1first + nt (s / 3 + 6 (|Q2| - 1 + nact (|P2| - 1 + nact (|Q1| - 1 +
    // nact (|P1| - 1))))), s = s(P1) + 2 s(Q1) + 4 s(P2) + 8 s(Q2) with s(l) = 1 for beta labels
    // (0, 3, 6, 9, 12 or 15): the spin cases of one orbital quadruple side by side.
    const double* t1 = nullptr;
    const double* t0 = nullptr;
    const double* t2 = nullptr;
    int t1first = 1, t1last = 0;
};
// Fills the tables t1 (components first to last), t0 and, with at most 12 active orbitals, t2
// (left empty otherwise) of in from its integrals.
void so_single_tables(const SoDetInts& in, int first, int last, std::vector<double>& t1, std::vector<double>& t0,
                      std::vector<double>& t2);

// The form factors of one CSF pair (form-factor route): one-electron ones labelled i2 + 256 i1,
// two-electron ones i4 + 256 i3 + 65536 i2 + 16777216 i1 (active orbitals from 1), at most cap1
// and cap2 entries.
struct SoFormFactors {
    std::vector<double> v1, v2;
    std::vector<uint32_t> l1, l2;
    size_t cap1 = 0, cap2 = 0;
    void clear() { v1.clear(), v2.clear(), l1.clear(), l2.clear(); }
};
// Adds value to the entry of the label (kind 1: i1, i2; kind 2: i1..i4), appending it when new
// (beyond the capacity: the "FORM FACTOR BUFFER IS FULL" stop); an entry whose magnitude falls
// below thr is removed.
void addff(int kind, SoFormFactors& ff, int i1, int i2, int i3, int i4, double value, double thr);
// The four ket-side terms of a two-electron determinant coupling (bra labels p1, p2, ket labels
// q1, q2, signed active orbitals) as form factors of kind 2, merged when q1 = q2; terms whose
// magnitude does not exceed thr are left out.
void so2fmrmp2(SoFormFactors& ff, int p1, int p2, int q1, int q2, double cc, const double* f, double thr);

// MC-QDPT states, direct route: every determinant coupling of a pair also feeds its second-order
// sums, the ket side into p2 and the bra side into p1 (mxst x 3 each, state first). ket.cmax_a
// and bra.cmax_b are C1MAX, the other two C2MAX. With ff set (form-factor route) the couplings
// are recorded there instead, once per determinant pair.
struct SoMqDirect {
    SoFormFactors* ff = nullptr;
    const SoMqComponent* comp = nullptr;  // components 1 to 3
    SoMqSide bra, ket;
    double *p1 = nullptr, *p2 = nullptr;
    int mxst = 0;
    double etol = 0;           // near-degenerate states of the two-electron sums
    int64_t* groups = nullptr;  // their counter
};

// What the determinant level is asked for one pair.
struct SoDetOptions {
    int oplevel = 1;  // 1 one-electron, 2 full two-electron, 3 partial two-electron
    int ddiff = 0;    // double differences wanted (second-order runs)
    int numvec = 1;   // orbital sets of the run
    int first = 1, last = 3;
    bool dipole = false, lz = false, diffsets = false, sameblock = false, singleslot = false;
    double c12max = 1.0;  // C1MAX * C2MAX of the pair
    double thresh = 0.0;  // determinant threshold
    const SoMqDirect* mq = nullptr;
};

// One CSF: its step vector over NACT positions, the active orbital of each position, and its
// spin functions (patterns of 1 alpha / 2 beta over the open shells with coefficients).
struct SoCsf {
    const int32_t* steps = nullptr;
    const int32_t* orbs = nullptr;
    std::vector<std::vector<int>> fns;
    std::vector<double> coef;
    // The determinant of each spin function (nel labels each) and, with at most 32 active
    // orbitals, its spin orbitals as a mask (alpha p at bit p - 1, beta at nact + p - 1), when
    // so_csf_dets has built them; looprm builds them itself otherwise.
    std::vector<int> dets;
    // With at most 32 active orbitals, side by side for each determinant: its mask, its
    // coefficient (copied from coef when so_csf_dets finds it set, so coef is final by then) and
    // the sign (+1 or -1) of the permutation that puts its labels in the order of their mask bits.
    struct Det {
        uint64_t mask = 0;
        double coef = 0;
        int32_t sign = 1;
    };
    std::vector<Det> ent;
    // The rank of each mask bit (two labels of a determinant stand in the order of their ranks),
    // and the largest |coef| (negative when coef was not set).
    std::array<uint8_t, 64> rank{};
    double cabs = -1;
};
// Builds c.dets, c.ent, c.rank and c.cabs from c.fns (and c.coef) (a determinant of another length than nel stops the run
// with "MISMATCH").
void so_csf_dets(SoCsf& c, int nact, int nel);

// Brings the copies to maximum coincidence (coinciding labels first, in the same order; the
// differing bra labels last in reverse built order, the ket ones in built order). mark(l + nact)
// is 1 for the labels of the bra. Returns the number of differences (at once, unordered, when
// it exceeds maxd); sign gets the permutation sign.
int csfreo(int maxd, int nel, int* bra, int* ket, int nact, const int32_t* mark, int& sign);

// Scratch of the determinant loop, kept by a caller that evaluates many pairs.
struct SoLoopWork {
    // A ket determinant that can pass the threshold: its coefficient, index and sign.
    struct Live {
        double coef;
        int32_t j, sign;
    };
    std::vector<Live> live;
    std::vector<int> bcopy, bocc, kcopy;
    std::vector<uint64_t> lmask;
    std::vector<int64_t> flat;
    std::vector<int32_t> mark;
    std::vector<SoCsf> own = std::vector<SoCsf>(2);  // determinants of CSFs that came without them
};

// The determinant loop over the spin functions of both CSFs (work: scratch kept by the caller,
// or null).
void looprm(const SoCsf& bra, const SoCsf& ket, int nact, int nel, const SoDetInts& ints, const SoDetOptions& o,
            bool diagonal, SoPairAcc& acc, SoLoopWork* work = nullptr);

// The bra side of a pair: open shells (the count must equal jopen), spin functions at the bra
// multiplicity, lowered once when lower is set, the phase; then looprm against the ket's spin
// functions. The bra's functions are left in bra.
void getsoc(int jopen, int mult, bool lower, SoCsf& bra, const SoCsf& ket, int nact, int nel, const SoDetInts& ints,
            const SoDetOptions& o, SoPairAcc& acc);
// The two halves of getsoc, for a bra met with many kets: the bra side (with its determinants)
// once, then the determinant loop of each pair.
void so_prepare_bra(int jopen, int mult, bool lower, SoCsf& bra, int nact, int nel);
void getsoc_prepared(const SoCsf& bra, const SoCsf& ket, int nact, int nel, const SoDetInts& ints,
                     const SoDetOptions& o, SoPairAcc& acc, SoLoopWork* work = nullptr);

// Contracts one CSF pair into the state matrices (3 x mxst x mxst, first index fastest; lz mxst x
// mxst), spin-orbit elements scaled by w. soflag/dflag: components allowed; offdiag adds the
// transposed pair of a block with itself.
struct SoCollect {
    int nbra = 0, nket = 0, mxst = 0, first = 1, last = 3, oplevel = 1;
    const int32_t* soflag = nullptr;
    const int32_t* dflag = nullptr;
    bool dipole = false, lz = false, offdiag = false;
    // MP2 level above 0: block 2 of so1 (after the 3 x mxst x mxst of block 1) gets the
    // second-order pieces p1 (bra side) and p2 (ket side), mxst x 3 each.
    int mp2 = 0;
    const double *p1 = nullptr, *p2 = nullptr;
};
inline constexpr double kSoCsfScale = 5.84375713555;
void collect(SoPairAcc acc, const SoCollect& c, const double* c1, const double* c2, double* so1, double* so2,
             double* dip, double* lz);

}  // namespace korvid

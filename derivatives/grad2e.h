// The two-electron derivative machinery: primitive-pair tables, the set-up of one shell quartet
// and the Rys-quadrature derivative kernel that contracts it with its density factors.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// One stored primitive pair of a shell pair (a of the first shell, b of the second).
struct PrimPair {
    double pf;       // ca cb exp(-aa ab |A-B|^2/(aa+ab)) / (aa+ab)
    double ab;       // aa + ab
    double p[3];     // pair centre
    double r[3];     // reference centre (the shell of higher type, the first on a tie)
    double v[3];     // transfer vector: reference minus the other centre
    double a2, b2;   // 2 aa, 2 ab
    double ri, rj;   // s/p coefficient ratios of L shells (1 otherwise)
};

// Primitive-pair tables of all shell pairs i >= j, at position TRI(i) + j of start/count.
struct PairTables {
    std::vector<PrimPair> rec;
    std::vector<int64_t> start, count;  // indexed by pair index (1-based, entry 0 unused)
};
void oedhnd(PairTables& t, double tol, double pcut);
// The record of primitive pa of shell i with primitive pb of shell j (absolute primitive numbers);
// false when the pair fails the exponent test (tol) or the prefactor cut-off (pcut).
bool prim_pair_record(int i, int j, int pa, int pb, double tol, double pcut, PrimPair& r);
inline int64_t pair_index(int a, int b) {
    return a >= b ? int64_t(a) * (a - 1) / 2 + b : int64_t(b) * (b - 1) / 2 + a;
}

// One component quartet of the block: its basis functions and the offsets of its x, y, z
// factors in the factor table; lmask marks the L shells whose s component it uses.
struct CompQuartet {
    int32_t i, j, k, l;
    int32_t ox, oy, oz;
    int32_t lmask;
};

// The quartet in hand (shells in driver order) and its derived counts.
struct DerQuartet {
    int sh[4];
    int atom[4];
    int type[4];          // angular count, 1 s .. 5 g
    int first[4], last[4];
    int loc[4];           // basis offset: function = loc + component
    bool lshell[4];
    int skip[4];          // 1: derivative from translational invariance
    int dcase;            // invariance case 1..16
    int nd[4];            // derivative order of each centre
    int n[4];             // powers kept per centre
    int nbra, nket, nroot;
    bool bra_ref_first, ket_ref_first;
    uint32_t lmasks;      // bit m set when some listed quartet has L-shell mask m
    std::vector<CompQuartet> list;
};
// The atoms of the quartet and which centre follows from the others (debug: none).
void jkdatm(DerQuartet& q, bool debug);
// Per-shell data and the list of component quartets in canonical loop order.
void jkdshl_ndx(DerQuartet& q);

// Scratch of the kernel, sized once per gradient for the largest quartet of the basis.
struct RysWork {
    int vcap = 0;  // batch capacity in slots
    std::vector<double> qpar;   // per primitive quartet
    std::vector<double> slot;   // per slot values
    std::vector<double> t, u, f, d[4];
    std::vector<double> lfac, prod;
    // Check print: plain integral and the 12 first derivatives of every listed component quartet,
    // without density factors (filled only when check is set).
    bool check = false;
    std::vector<double> plain, first;
    void size_for(int lmax, int v);
};

// The density-weighted primitive cut-off of jkdspd for a basis whose largest exponent is emax:
// 1e-11, 1e-12 beyond 1e6, a tenth of that beyond 1e7; an integral cut-off ICUT above 9 tightens
// it by as many decades.
double rys_primitive_cutoff(double emax);

// Adds the derivative of the quartet, contracted with dab (one factor per list entry), into
// grad (3 per atom). bra/ket: primitive pairs of IJ and KL; scale: 2 pi^2.5 times the quartet
// weight; cut2: squared pair cut-off; dcut: density-weighted primitive cut-off; dmax: largest
// density factor.
void jkdspd(const DerQuartet& q, const PrimPair* bra, int64_t nbra, const PrimPair* ket, int64_t nket,
            const double* dab, double scale, double cut2, double dcut, double dmax, RysWork& w, double* grad);

// SCF density factors of every listed component quartet (da total, db spin density alpha minus
// beta when open; xf exact-exchange fraction, xc Coulomb fraction; norm the component
// normalisation factors); returns the largest factor before the normalisation.
double dabclu(const DerQuartet& q, const double* da, const double* db, bool open, const double* norm, double xf,
              double xc, double* dab);

// Check print of the quartet just added: the gradient of its four atoms, and, for every listed
// component quartet whose twelve derivatives do not cancel, its integral and derivatives.
void jkdout(const DerQuartet& q, const double* dab, const RysWork& w, const double* grad);

}  // namespace korvid

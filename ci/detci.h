// Internal interfaces of the determinant CI: the symmetry tables of one CI space, the replacement
// lists and string Hamiltonians that the sigma and density kernels share, the sigma kernels, the
// spin of CI vectors, the diagonal, the guess and the Davidson diagonaliser. The general, ORMAS and
// second-order CI codes and the MCSCF CI step build on these.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// The symmetry tables of a full-CI space (symwrk's output, 1-based entries as symwrk writes them)
// with their counts. The CI vector holds determinant (ia, ib) at offa[ia-1] + posb[ib-1] - 1
// (0-based) when isymb[ib-1] = partner[isyma[ia-1]-1].
struct DetSpace {
    int nact = 0, na = 0, nb = 0, ngen = 1, istsym = 1, nir = 2;
    int nstra = 0, nstrb = 0;
    int32_t ndet = 0;
    const int32_t* orbsym = nullptr;  // irreps of the active orbitals
    const int32_t* ifa = nullptr;     // binomial table of nact orbitals
    const int32_t *isyma = nullptr, *isymb = nullptr, *nsyma = nullptr, *nsymb = nullptr, *partner = nullptr,
                  *prod = nullptr, *offa = nullptr, *posb = nullptr, *starta = nullptr, *startb = nullptr,
                  *lista = nullptr, *listb = nullptr;
    // Beta strings that pair with an alpha string of irrep g: listb[startb[g-1]-1 ..], ascending.
    int nbeta_of(int g) const { return startb[g] - startb[g - 1]; }
    const int32_t* beta_of(int g) const { return listb + startb[g - 1] - 1; }
    // Alpha strings that pair with a beta string of irrep g.
    int nalpha_of(int g) const { return starta[g] - starta[g - 1]; }
    const int32_t* alpha_of(int g) const { return lista + starta[g - 1] - 1; }
    // Position (0-based) of determinant (ia, ib), or -1 when it is not of the state irrep.
    int64_t at(int ia, int ib) const {
        return isymb[ib - 1] == partner[isyma[ia - 1] - 1] ? int64_t(offa[ia - 1]) + posb[ib - 1] - 1 : -1;
    }
};

// A DetSpace with tables of its own (the density and printing steps and the tests).
struct DetSpaceStore {
    std::vector<int32_t> data;
    DetSpace sp;
};
void make_detspace(DetSpaceStore& st, const int32_t* orbsym, int nact, int na, int nb, int ngen, int istsym);

// One single replacement of a string: <target| E(k,l) |string> = sign for the ordered orbital
// pair (k, l), k = l included (the occupied orbitals); pair is the packed index of {k, l} from 0.
struct StrRep {
    int32_t target;  // lexical address of the new string
    int16_t pair;
    int16_t sign;
};

// What the sigma kernels build once per diagonalisation from the space and the integrals.
struct SigmaPlan {
    int npair = 0;
    std::vector<int32_t> pirr, ploc;          // irrep of each pair and its place in its irrep's block
    std::vector<int32_t> npairg;              // pairs of each irrep (1-based irrep - 1)
    std::vector<std::vector<double>> gblk;    // (kl|mn) over the pairs of one irrep, square
    std::vector<int32_t> ra_start, rb_start;  // replacement lists, per string (NSTR+1 entries)
    std::vector<StrRep> ra, rb;
    // The same lists as the alpha-beta kernel reads them: alpha targets as their vector offsets,
    // beta targets as their ranks in their irrep.
    std::vector<StrRep> ra_off, rb_rank;
    // Same-spin string Hamiltonians over strings of one irrep, sparse rows (diagonal included):
    // alpha columns are lexical addresses, beta columns ranks in the irrep (0-based).
    std::vector<int64_t> fa_start, fb_start;
    std::vector<int32_t> fa_col, fb_col;
    std::vector<double> fa_val, fb_val;
    std::vector<int32_t> fa_off;  // the alpha columns as their vector offsets
    bool same = false;  // na = nb: the beta lists and Hamiltonian are the alpha ones
    // The alpha-beta kernel. ab: the replacements of every alpha string (from ab_start) ordered by
    // pair irrep and the pair's place in it, targets as vector offsets. D holds, for the source
    // rows of beta irrep gb, a block per pair irrep g at dbase[(gb-1)(nir+1) + g-1]: a row of the
    // pairs of g for every beta string of irrep gb x g (by rank); dg lists the entries each source
    // row fills, for gb in [dg_start[2(gb-1)], dg_start[2gb-1]) with sign +1 and up to
    // dg_start[2gb] with sign -1. gpair: the integrals of each irrep as the kernel applies them,
    // column P over the rows Q (with na = nb the triangle Q >= P, the diagonal halved).
    struct AbRep {
        int32_t toff;
        int16_t ploc;
        int8_t sign, irr;
    };
    struct DGather {
        int32_t dpos, src;
    };
    std::vector<int32_t> ab_start;
    std::vector<AbRep> ab;
    std::vector<int64_t> dbase, dg_start;
    std::vector<DGather> dg;
    std::vector<std::vector<double>> gpair;
};
// Replacement lists of every string of nel electrons in nact orbitals.
void string_replacements(int nact, int nel, int nstr, const int32_t* ifa, std::vector<int32_t>& start,
                         std::vector<StrRep>& reps);
void sigma_plan(SigmaPlan& plan, const DetSpace& sp, const double* h1, const double* h2);

// sigma = H C for nv vectors (columns of ndet): retab and rinab for na different from nb, retab0
// and rinab0 for na = nb, which use C(ib, ia) = s C(ia, ib) with s = (-1)^spin[v] for vector v.
// The kernels split the alpha strings over the processes and sum the result.
void retab(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma);
void rinab(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv);
void retab0(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int spin);
void rinab0(const DetSpace& sp, const SigmaPlan& plan, const double* c, double* sigma, int nv, const int32_t* spins);

// <S^2> and S of nv vectors.
void retspin(const DetSpace& sp, const double* c, int nv, double* s);
// Diagonal Hamiltonian elements without the core constant.
void getq(const DetSpace& sp, const double* h1, const double* h2, double* diag);
// Applies the spin-flip symmetry C(ib, ia) = s C(ia, ib) (na = nb), keeping the half ia >= ib:
// the determinants with ia = ib get 0 for odd s.
void spin_symmetrize(const DetSpace& sp, double* c, int parity);

// Wall seconds and counts of the last diagonalisations, for the benchmarks: the sigma vectors
// formed (one a vector of a block) and the time in the kernels; the Davidson passes and the time
// of the whole diagonaliser.
struct Detstat {
    double sigma_wall = 0;
    int64_t sigma_vectors = 0;
    double davci_wall = 0;
    int64_t davci_passes = 0;
};
inline Detstat DETSTAT;

}  // namespace korvid

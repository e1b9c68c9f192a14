// Inside the ORMAS CI: the strings of both spins as explicit lists, their single replacements and
// same-spin string Hamiltonians, and the ORMAS space as the Davidson diagonaliser sees it.
//
// sigma = H C is formed as the sum of the alpha and beta string Hamiltonians applied along the
// rows and columns of C and the alpha-beta term
//   sigma(Ia, Ib) += sum over Ja, Jb of <Ia|E(i,j)|Ja> <Ib|E(k,l)|Jb> (ij|kl) C(Ja, Jb),
// every product kept only where both determinants belong to the space (the tables decide).
#pragma once
#include <cstdint>
#include <vector>

#include "ci/detci_internal.h"
#include "ci/ormas.h"

namespace korvid {

// The strings of one spin in the global order of the tables (group after group, each group's
// strings in the order of resetde/moveup2), with the map from the lexical address among all
// strings of nel electrons in nact orbitals to the global number.
struct OrStrings {
    int nel = 0, nact = 0, nstr = 0;
    std::vector<int32_t> str;     // nel per string
    std::vector<int32_t> grp;     // group (from 1) of each string
    std::vector<int32_t> lex_to;  // lexical address - 1 -> global number from 0, -1 outside
    std::vector<int32_t> binom;   // binomial table of nact orbitals
    Addresser address;            // lexical address of a string
    const int32_t* string(int i) const { return str.data() + int64_t(i) * nel; }
    int32_t number(const int32_t* s) const;  // global number from 0, -1 outside the groups
};
void build_strings(OrStrings& st, const OrTables& t, bool alpha);

// One single replacement <J| E(i,j) |I> = sign of a string I (i = j included): target J (from
// 0) and the packed pair index of {i, j} from 0.
struct OrRep {
    int32_t target;
    int32_t pair;
    int16_t sign;
    int16_t cre, ann;  // i and j
};
// Sparse rows of a same-spin string Hamiltonian, columns increasing in each row.
struct OrRows {
    std::vector<int64_t> start;
    std::vector<int32_t> col;
    std::vector<double> val;
    std::vector<int32_t> pos;  // beta rows: place of the column string in its group and irrep block
};

// The strings of one spin less one electron (hole strings), in blocks of one hole group (electrons
// per space) and irrep. Creating orbital o on hole string K gives the string of the list at
// (K, o) or none: the alpha-beta term runs through the pairs of hole strings, where E(i,j) of one
// spin is a+(i) |K><K| a(j) and the integrals (ij|kl) form one dense matrix per block pair.
struct OrHoles {
    struct Block {
        int group = 0;  // hole group, from 0
        int sym = 1;
        int first = 0, count = 0;
    };
    int nhole = 0, ngroup = 0;
    std::vector<Block> blocks;
    std::vector<int32_t> hocc;    // nspace per hole group
    std::vector<int32_t> addgrp;  // nspace per hole group: string group (from 1) after adding to that space, 0 none
    std::vector<int64_t> pos;     // nhole x nact: iciofa (alpha) or iposb - 1 (beta) of a+(o) K, -1 none
    std::vector<int8_t> sgn;      // nhole x nact: sign of a+(o) K, 0 none
};

// The ORMAS space: tables, strings, replacement lists and string Hamiltonians.
class OrSpace final : public DavSpace {
  public:
    explicit OrSpace(const OrTables& t);
    int64_t ndet() const override { return t_.nci; }
    int nact() const override { return t_.nact; }
    int na() const override { return t_.na; }
    int nb() const override { return t_.nb; }
    void diagonal(const double* h1, const double* h2, double* diag) const override;
    void spins(const double* c, int nv, double* s) const override;
    void symmetrize(double* c, int parity) const override;
    void prepare(const double* h1, const double* h2) override;
    void sigma(const double* c, double* s, int nv, const int32_t* parity) override;
    void strings_of(int64_t at, int32_t* sa, int32_t* sb) const override;
    int64_t position_of(const int32_t* sa, const int32_t* sb) const override;

    const OrTables& tables() const { return t_; }
    // Most doubles of one integral matrix of the alpha-beta term; larger ones are formed and used
    // a block of rows at a time.
    int64_t gblock = int64_t(1) << 22;
    const OrStrings& alpha() const { return a_; }
    const OrStrings& beta() const { return b_; }
    // Position (from 0) of the determinant of alpha string ia and beta string ib (from 0), -1
    // when it is not of the space.
    int64_t at(int ia, int ib) const {
        const int ga = ga_[size_t(ia)], gb = gb_[size_t(ib)];
        if (!t_.igpair[size_t(gb - 1) + size_t(t_.ngb) * (ga - 1)]) return -1;
        const int sb = t_.isymb[size_t(ib)];
        if (sb != t_.partner[size_t(t_.isyma[size_t(ia)] - 1)]) return -1;
        return t_.iciofa[size_t(ia)] + t_.bofs(sb, gb, ga) + t_.iposb[size_t(ib)] - 1;
    }
    // The strings (from 0) of the determinant at position p.
    int32_t alpha_of(int64_t p) const { return pa_[size_t(p)]; }
    int32_t beta_of(int64_t p) const { return pb_[size_t(p)]; }
    // Single replacements of the strings of each spin (i, j of every pair included).
    const std::vector<int64_t>& rep_start(bool alpha) const { return alpha ? ra_start_ : rb_start_; }
    const std::vector<OrRep>& reps(bool alpha) const { return alpha ? ra_ : rb_; }

  private:
    const OrTables& t_;
    OrStrings a_, b_;
    std::vector<int32_t> ga_, gb_, pa_, pb_;
    std::vector<int64_t> ra_start_, rb_start_;
    std::vector<OrRep> ra_, rb_;
    OrRows ha_, hb_;
    OrHoles hola_, holb_;
    const double* h2_ = nullptr;
    void sigma_ab(const double* c, double* s, int nv, int me, int nproc) const;
};

// Prints the NSTATE vectors (columns of ndet; printed coefficients are zeroed) with their
// occupations grouped by space.
void masprt(int iw, bool print, double* c, const OrSpace& sp);
// The one-particle density of vector c over the active orbitals (packed, nact(nact+1)/2).
void masdm1(const OrSpace& sp, const double* c, double* den);
// The weighted spin-summed densities of nv vectors (columns of ndet) in the layout of
// det_two_density: gam(p,q) = <E(pq)> at (p-1) n + q - 1 and g2((p,q), (r,s)) = <E(qp) E(rs)>.
// With nproc > 1 only the bra determinants p with p mod nproc = me contribute: the sum of the
// nproc parts is the density (the caller sums them).
void ormas_two_density(const OrSpace& sp, const double* c, int nv, const double* w, double* gam, double* g2, int me = 0,
                       int nproc = 1);
// The state-averaged one- and two-particle densities of the nstate vectors c (columns of ndet)
// to records 320 and 68 and WORK15.
void masdm2(int iw, int print, const double* c, const OrSpace& sp);

}  // namespace korvid

// Model-core-potential records: which atoms carry a model core potential (MMPDOC), the model-
// potential terms (MMP1) and the core shells (MMP2). Term, core-shell and core-primitive lists
// are packed atom after atom, in atom order, over the model-potential atoms only; a reader walks
// the atoms, skips those flagged 1 and advances by each atom's counts. Indices from 1.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

struct Mmpdoc {
    static constexpr int kAtoms = 2000;
    // 0 ordinary atom; 3 data from the $MCP group; 111, 112, 121, 122 built-in data set;
    // -1 atom listed by an information run.
    std::array<int32_t, kAtoms + 1> mcptyp{};
};
inline Mmpdoc MMPDOC;

struct Mmp1 {
    static constexpr int kAtoms = 2000, kTerms = 6000;
    std::array<double, kTerms + 1> mpa0{};  // coefficient A of each first-set (N=0) term
    std::array<double, kTerms + 1> mpz0{};  // exponent of each first-set term (bohr^-2)
    std::array<double, kTerms + 1> mpa1{};  // coefficient A of each second-set (N=1) term
    std::array<double, kTerms + 1> mpz1{};  // exponent of each second-set term
    std::array<int32_t, kAtoms + 1> mpnone{};  // 1: the atom carries no model potential
    std::array<int32_t, kAtoms + 1> nmp0{};    // first-set terms of the atom
    std::array<int32_t, kAtoms + 1> nmp1{};    // second-set terms of the atom
};
inline Mmp1 MMP1;

struct Mmp2 {
    static constexpr int kAtoms = 2000, kShells = 4000, kPrims = 20000;
    std::array<double, kShells + 1> bcore{};  // projection constant B of each core shell (hartree)
    // Per core primitive: exponent and the normalised s, p, d, f contraction coefficients.
    std::array<double, kPrims + 1> cex{}, ccs{}, ccp{}, ccd{}, ccf{};
    std::array<int32_t, kAtoms + 1> cnone{};  // 1: the atom has no core shells
    std::array<int32_t, kAtoms + 1> ncsh{};   // core shells of the atom
    // Per core shell: first primitive, primitive count, type (1 s .. 4 f), first and last
    // Cartesian component; csloc its first row in the running list of all core components
    // (one entry more than there are shells: the position after the last one).
    std::array<int32_t, kShells + 1> csfst{}, csnpr{}, cstyp{}, csmin{}, csmax{};
    std::array<int32_t, kShells + 2> csloc{};
};
inline Mmp2 MMP2;

}  // namespace korvid

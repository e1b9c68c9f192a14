// Model-core-potential data: the core shells of the atoms described by model core potentials,
// atom by atom in atom order (indices from 1). Filled by the model-core-potential set-up; the
// spin-orbit code reads the core shells from here.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

struct Mmp2 {
    static constexpr int kAtoms = 2000, kShells = 4000, kPrims = 20000;
    std::array<int32_t, kAtoms + 1> nomcp{};  // 1 for an atom without a model core potential
    std::array<int32_t, kAtoms + 1> ncore{};  // number of core shells of the atom
    // Per core shell: first primitive, primitive count, type (1 s .. 4 f), first and last
    // Cartesian component, first function.
    std::array<int32_t, kShells + 1> kstart{}, kng{}, ktype{}, kmin{}, kmax{}, kloc{};
    // Per primitive: exponent and the s, p, d, f contraction coefficients.
    std::array<double, kPrims + 1> ex{}, cs{}, cp{}, cd{}, cf{};
};
inline Mmp2 MMP2;

}  // namespace korvid

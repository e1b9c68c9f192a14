// The ORMAS space partition: the active orbitals cut into consecutive spaces, each with a minimum
// and a maximum number of electrons, and the per-spin limits derived from them. Filled by the ORMAS
// input (fcinput) and checker (fccheck); the CI step adds MAXAB and IBOFF and numbers MSTART from
// the first active orbital while it runs. Arrays are 1-based (entry 0 unused).
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int MXORSP = 50;  // ORMAS spaces at most

struct Fccwfn {
    using Spaces = std::array<int32_t, MXORSP + 2>;
    int32_t nspace = 1;  // number of spaces
    Spaces mstart{};     // first orbital of each space; entry NSPACE+1 one past the last active orbital
    Spaces norbsp{};     // orbitals in each space
    Spaces mine{};       // least electrons (alpha plus beta) in each space
    Spaces maxe{};       // most electrons in each space
    Spaces mina{};       // least alpha electrons in each space
    Spaces maxa{};       // most alpha electrons in each space
    Spaces minb{};       // least beta electrons in each space
    Spaces maxb{};       // most beta electrons in each space
    Spaces maxab{};      // max(MAXA, MAXB) of each space
    Spaces iboff{};      // offset of each space's binomial table in the tables of the CI step
    int32_t fdirct = 1;  // fully direct: no stored list of beta single replacements
    int32_t qcorr = 1;   // the Davidson+Q estimate of the quadruples
    double refwt = 0;    // weight of the reference space in the first root
};
inline Fccwfn FCCWFN;

}  // namespace korvid

// Effective core potentials of all atoms, as the core-potential input stores them. Terms of all
// atoms share one pool (positions 1..400); atoms that share a potential name share positions.
// A term is c * r^(n-2) * exp(-zeta r^2). Component 1 of an atom is its local part, component
// k >= 2 the projector of l = k-2. Other code reads the flags and core counts (also in runs
// without core potentials, where every atom is flagged and has no core).
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int ECP_MAX_TERMS = 400;
inline constexpr int ECP_MAX_ATOMS = 2000;
inline constexpr int ECP_MAX_COMP = 6;

struct Ecp2 {
    std::array<double, ECP_MAX_TERMS + 1> clp{};                            // term coefficients
    std::array<double, ECP_MAX_TERMS + 1> zlp{};                            // term exponents
    std::array<int32_t, ECP_MAX_TERMS + 1> nlp{};                           // term powers n
    std::array<std::array<int32_t, ECP_MAX_COMP + 1>, ECP_MAX_ATOMS + 1> kfirst{};  // [atom][component]
    std::array<std::array<int32_t, ECP_MAX_COMP + 1>, ECP_MAX_ATOMS + 1> klast{};
    std::array<int32_t, ECP_MAX_ATOMS + 1> lmax{};    // atom LMAX
    std::array<int32_t, ECP_MAX_ATOMS + 1> nonpot{};  // 1: no potential on the atom
    std::array<int32_t, ECP_MAX_ATOMS + 1> izcore{};  // core electrons removed at the atom
};
inline Ecp2 ECP2;

// Core-potential kind (0 none, 1 READ, 2 SBKJC, 3 HW, 5 MCP, 6 MCPINFO) and the removed core total.
struct EcpKind {
    int32_t kind = 0;
    int32_t removed = 0;
};
inline EcpKind ECPKIND;

}  // namespace korvid

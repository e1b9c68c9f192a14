// Options and tables of the localized-orbital analyses, filled by the $LOCAL reader. The integral
// input reads two of the analysis switches (they need the integrals in their plain form), the
// orbital guess reads ZDO, and the analyses share the table of localized charge distributions.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

inline constexpr int MXLCD = 500;  // localized charge distributions of the identification table
inline constexpr int MXLCDAT = 5;  // atoms kept per distribution

template <class T, size_t N>
constexpr std::array<T, N> filled(T v) {
    std::array<T, N> a{};
    a.fill(v);
    return a;
}

struct Edcmp {
    // Table of localized charge distributions, entries 1..500 (0 unused).
    std::array<double, MXLCD + 1> occ{};                             // electrons of the LMO
    std::array<int32_t, MXLCD + 1> natm{};                           // atoms assigned (0..5)
    std::array<std::array<int32_t, MXLCDAT + 1>, MXLCD + 1> iatm{};  // their numbers, [k][1..5]
    std::array<std::array<double, MXLCDAT + 1>, MXLCD + 1> zatm{};   // nuclear charge on each
    // Overrides of the automatic assignment: IJMO pairs (slot, LMO), [1..1000]; then per entry
    // an atom for the slot (0 none), a charge (-1 none) and an atom count for LMO e (-1 none).
    std::array<int32_t, 2 * MXLCD + 1> ijmo{};
    std::array<double, MXLCD + 1> zij = filled<double, MXLCD + 1>(-1.0);
    std::array<int32_t, MXLCD + 1> moij{};
    std::array<int32_t, MXLCD + 1> nmoij = filled<int32_t, MXLCD + 1>(-1);
    std::array<int32_t, 6> iprot{};  // [1..5] atoms the energy decomposition keeps as bare charges
    int32_t nprot = 0;
    int32_t moidon = 0, edcomp = 0, dipdcm = 0, deprnt = 0, qaddcm = 0, zdo = 0;
    int32_t poldcm = 0, polang = 1, polapp = 0, kmidpt = 1, poldyn = 0;
    std::array<double, 51> dpfreq{};  // [1..50] imaginary frequencies of the dynamic polarisabilities
    int32_t ndpfrq = 1;
};
inline Edcmp EDCMP;

// Orientation of the localized orbitals and the ORMAS full-mixing switch.
struct Orntmo {
    int32_t orient = 0;
    int32_t ormful = 0;
};
inline Orntmo ORNTMO;

// Polarisabilities by finite fields instead of the analytic code.
struct Polnmp {
    int32_t polnum = 0;
};
inline Polnmp POLNMP;

// Atom, point and orbital lists of the fragment-potential code, all from 1.
struct Nopol {
    std::array<int32_t, 2000 + 1> nopatm{};
    std::array<int32_t, 50 + 1> kpoint{};
    std::array<int32_t, 2000 + 1> nodens{};
};
inline Nopol NOPOL;

// The population threshold of the identification, the print level of the finite-field analysis,
// the LMO count of the last identification, the centroids of the last dipole analysis (bohr) and
// the field of the finite-field analysis.
struct Lochyp {
    double vmtol = 0.15;
    int32_t nprdtl = 2;
    int32_t nlmo = 0;
    std::array<std::array<double, 3>, MXLCD + 1> cent{};
    std::array<double, 3> field{};  // the field of the wave function being analysed (a.u.)
    int32_t nfield = 0;             // fields stored by the finite-field analysis so far
};
inline Lochyp LOCHYP;

}  // namespace korvid

// Irreducible representations of the point group, their products, spherical-harmonic tables
// and the orthonormal symmetry-orbital basis. Arrays are indexed from 1 (irreps, operations,
// basis functions); element 0 is unused.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/word.h"

namespace korvid {

inline constexpr int MXIRP = 14;   // irreps
inline constexpr int MXOPS = 48;   // operations
inline constexpr int MXSALC = 45;  // largest projector/coupling space

// A 4-character blank-padded irrep label.
struct Lab4 {
    char c[4] = {' ', ' ', ' ', ' '};
    Lab4() = default;
    Lab4(std::string_view s) {
        for (int i = 0; i < 4; ++i) c[i] = i < int(s.size()) ? s[i] : ' ';
    }
    std::string_view sv() const { return std::string_view(c, 4); }
    friend bool operator==(const Lab4& a, const Lab4& b) { return a.sv() == b.sv(); }
};

// Group words that belong with the point-group description: the complex-group marker and the
// labels-available flag.
struct Symflg {
    Word8 complex{""};   // "COMPLEX " or blanks
    int32_t labels = 0;  // 1 once irrep labels exist
    int32_t trnsym = 0;  // the transition-moment code's orbital-symmetry switch: -1 when labels are unsafe
};
inline Symflg SYMFLG;

struct Symblk {
    int32_t nirred = 1;  // irreps
    int32_t nsalc = 0;   // symmetry-adapted functions
    int32_t nsalc2 = 0;  // sum of N(N+1)/2 over irreps
    int32_t nsalc3 = 0;  // sum of N^2 over irreps
    int32_t nsalc0 = 0;  // total when first counted
    int32_t spare[3] = {};
};
inline Symblk SYMBLK;

struct Symrep {
    std::array<Lab4, MXIRP + 1> label{};
    std::array<int32_t, MXIRP + 1> ipa{};   // SALCs per irrep, one partner
    std::array<int32_t, MXIRP + 1> dim{};   // dimension used for blocking
    std::array<int32_t, MXIRP + 1> tdim{};  // true dimension
    std::array<int32_t, MXIRP + 1> iaddr1{}, iaddr2{}, iaddr3{};
    int32_t spare[2] = {};
};
inline Symrep SYMREP;

struct Symqmt {
    std::array<Lab4, MXIRP + 1> label{};
    std::array<int32_t, MXIRP + 1> count{};
    std::array<int32_t, MXIRP + 1> dim{};
    std::array<int32_t, MXIRP + 1> tdim{};
};
inline Symqmt SYMQMT;

// Irrep products: nmt[i][j] terms; mt[i][j][m] = {multiplicity, irrep} for m = 1..nmt.
struct Symmul {
    std::array<std::array<int32_t, MXIRP + 1>, MXIRP + 1> nmt{};
    std::array<std::array<std::array<std::array<int32_t, 2>, MXIRP + 1>, MXIRP + 1>, MXIRP + 1> mt{};
};
inline Symmul SYMMUL;

// Representation-matrix elements: repmat(g, e) for operation g and element e (the elements of
// all irreps numbered consecutively, each irrep's d x d matrix column by column), and the irrep
// of every molecular orbital.
struct Sosym {
    std::array<double, MXOPS * MXOPS> rep{};
    std::array<int32_t, 8192 + 1> irpmo{};
    // Per operation (from 1): Euler angles alpha, beta, gamma and cos(beta) at 4(f-1)..4(f-1)+3.
    std::array<double, 4 * MXOPS> euler{};
    double& repmat(int g, int e) { return rep[(g - 1) + MXOPS * (e - 1)]; }
    double repmat(int g, int e) const { return rep[(g - 1) + MXOPS * (e - 1)]; }
};
inline Sosym SOSYM;

// What symoff saved (nirred is 1 when nothing was saved).
struct Symsav {
    int32_t nirred = 1;
    Lab4 label1{};
    int32_t ipa1 = 0, dim1 = 0, tdim1 = 0;
    int32_t nt = 1;
    Lab4 qlabel1{};
    int32_t qcount1 = 0, qdim1 = 0, qtdim1 = 0;
    int32_t depth = 0;  // symoff calls not yet matched by symon
};
inline Symsav SYMSAV;

// Spherical-harmonic tables, column by column: forward (column m = function m over the
// Cartesian components) and inverse.
struct Spheri {
    std::array<double, 9> psph{}, psphi{};
    std::array<double, 36> dsph{}, dsphi{};
    std::array<double, 100> fsph{}, fsphi{};
    std::array<double, 225> gsph{}, gsphi{};
};
inline Spheri SPHERI;

}  // namespace korvid

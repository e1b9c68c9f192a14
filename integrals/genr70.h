// Rotated-axis engine for quartets of s, p and L shells: the records its callers fill and read,
// and the engine itself.
#pragma once
#include <array>
#include <cstdint>

#include "core/records/nlrc.h"
#include "input/molecule.h"

namespace korvid {

// Caller's shells I, J, K, L (members 1-4, set before the call) and the same shells in engine
// order (members 5-8, written by the engine).
struct Shlg70 {
    std::array<int32_t, 8> sh{};
};
inline Shlg70 SHLG70;

// Three quartet blocks of 4^4 side by side and the offset (0, 256 or 512) of the block in use.
struct Gout {
    std::array<double, 768> g{};
    int32_t offset = 0;
};
inline Gout GOUT;

// Stride inside the block of the component index of the caller's shell m = 1..4 (index 0..3).
struct Popout {
    std::array<int32_t, 4> p{64, 16, 4, 1};
};
inline Popout POPOUT;

// flips[slot][m]: engine position 1..4 of the caller's shell m, slot 0..2.
struct Flips {
    std::array<std::array<int32_t, 4>, 3> f{};
};
inline Flips FLIPS;

// Coefficient maxima: per primitive of the basis (filled by eripre), per primitive of the engine
// shells (shell 3 times the quartet factor), and the screening flags of the bra pairs and of the
// ket pair in work (0 full, 1 small, 2 skipped).
struct Maxc {
    std::array<double, MXGTOT + 1> prim{};
    std::array<std::array<double, 30>, 4> shell{};
    std::array<int32_t, 900> bra{};
    int32_t ket = 0;
};
inline Maxc MAXC;

// Attenuated two-electron operator erf(mu r12)/r12 for the integrals in work: switch and mu^2.
// The engines read it through nlrc_state(), which asks the long-range record unless a test has
// set this override.
struct NlrcOverride {
    bool set = false;
    int attenuated = 0;
    double mu2 = 0;
};
inline NlrcOverride NLRC_OVERRIDE;
// The attenuated-operator switch and mu^2 in force (the override, else the long-range record).
// Inline: every primitive frame of the kernels asks it once per quartet.
inline void nlrc_state(int& att, double& mu2) {
    if (NLRC_OVERRIDE.set) {
        att = NLRC_OVERRIDE.attenuated;
        mu2 = NLRC_OVERRIDE.mu2;
        return;
    }
    att = NLRC.lrcop;
    mu2 = NLRC.emu2;
}

// Where the Boys values come from: the tables (every run) or, for tests of the engine itself, an
// extended-precision evaluation.
enum class BoysSource { table, reference };
inline BoysSource BOYS_SOURCE = BoysSource::table;

// Computes the quartet of SHLG70 members 1-4 (all shells s, p or L) into GOUT at its offset, in
// engine order, with POPOUT and FLIPS column slot (1..3) telling where each caller component is.
// skip != 0: orders the quartet only.
void genr70(int slot, int skip);

// The AVX forms where the processor has them (on: the default) or the portable ones: the
// back-rotation in 256-bit vectors, and the road of quartets of four one-primitive shells in the
// three-operand encoding; both give the same bits.
void genr70_wide(bool on);

// The quartet loop's road through genr70: computes quartet (i j|k l) of the type in work and copies
// it into the quartet buffer at the type's offset, caller order, strides n^3, n^2, n, 1.
void rotated_axis_quartet(int i, int j, int k, int l, double* ghondo);
// The largest (ab|ab) of shell pair (i, j) by genr70, under the exchange-pass constants; npos
// counts the positive ones.
double rotated_axis_exchange(int i, int j, int32_t& npos);

}  // namespace korvid

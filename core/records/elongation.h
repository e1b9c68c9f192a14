// Shared records of the elongation method (a chain computed one unit per run). They live for the
// whole run; the state that passes from one step to the next is on the step files only.
#pragma once
#include <array>
#include <cstdint>

namespace korvid {

// The eight integers of $ELG.
struct Elgpmt {
    int32_t nelong = 0;  // 0 or 1 off; 2 first step; 3 a later step
    int32_t natm = 0;    // atoms of region A, the first NATM atoms of $DATA
    int32_t naspin = 0;  // spin excess of region A (open shells)
    int32_t nct = 0;     // above 0: frozen fragments may be cut off the basis
    int32_t nbndab = 0;  // RHF: electrons moved between A and B when they are counted
    int32_t ntmlb = 0;   // terminal atoms at the end of the atom list
    int32_t ipri = 0;    // print level of the elongation code
    int32_t ldos = 0;    // non-zero: density of states to ELGDOS
};
inline Elgpmt ELGPMT;

// Word 2: the two-electron integral restart of a later step (I2EA).
struct Elgrst {
    std::array<int32_t, 5> w{};
};
inline Elgrst ELGRST;

struct Ectskp {
    int32_t skpcut = 0;  // option of the cut-off fragment energy
};
inline Ectskp ECTSKP;

struct Ctshft {
    int32_t atob = 1;  // RHF region counting: 1 moves electrons from A to B, 0 from B to A
};
inline Ctshft CTSHFT;

struct Locspc {
    int32_t nspace = 0;  // accepted and kept; nothing reads it
};
inline Locspc LOCSPC;

// Unit numbers of the step files, words 1..12 (words 4, 7, 11 and 12 unused).
struct Elgfls {
    std::array<int32_t, 13> w{};
};
inline Elgfls ELGFLS;

struct Elgidx {
    int32_t cut = 0;  // 1 when an earlier step has cut frozen fragments off the basis
};
inline Elgidx ELGIDX;

struct Elgopt {
    int32_t done = 0;  // 1 once an elongation SCF of an optimisation has finished
};
inline Elgopt ELGOPT;

// Word 1 rows of the stored orbitals, 3 cut-step index, 11 and 13 NUM, 12 active orbitals,
// 14 basis functions of the terminal atoms (words 1-based).
struct Elginf {
    std::array<int32_t, 17> w{};
};
inline Elginf ELGINF;

// Open-shell SCF: word 1 occupied alpha, word 2 frozen occupied alpha, word 3 frozen vacant.
struct Elgfrf {
    std::array<int32_t, 5> w{};
};
inline Elgfrf ELGFRF;

// Restart position of the two-electron integral loop (flag, piece, record, position, shell).
struct Elgtrm {
    std::array<int32_t, 9> w{};
};
inline Elgtrm ELGTRM;

// The latest AO cut (words 1-5, 1-based): atoms, basis functions, shells, electrons, primitives.
struct Acut {
    std::array<int32_t, 9> w{};
};
inline Acut ACUT;

// The applied field of a one-field finite-field run (a.u.), for the energy of the whole cut chain.
struct Fldcut {
    std::array<double, 3> f{};
};
inline Fldcut FLDCUT;

// The step files and their units.
inline constexpr int ELGDOS_UNIT = 70, ELGDAT_UNIT = 71, ELGPAR_UNIT = 72, ELGCUT_UNIT = 74, ELGVEC_UNIT = 75,
                     EGINTA_UNIT = 77, EGINTB_UNIT = 78, EGTDHF_UNIT = 79, EGTEST_UNIT = 80;

// Steps of one chain the history lists hold.
inline constexpr int ELG_MAX_STEPS = 500;

// Set by the elongation area: the terms that the fragment cut off the chain adds to the finished
// gradient of the current atoms (FUNCT and record 3). frozen_vacant adds to the energy-weighted
// density w (packed, as eijden returns it) the terms of the constraint that keeps the active
// occupied orbitals orthogonal to region A's frozen vacant ones.
struct ElgGradHooks {
    void (*cut_terms)() = nullptr;
    void (*frozen_vacant)(double* w, int num) = nullptr;
};
inline ElgGradHooks ELG_GRAD_HOOKS;

// The elongation mode of the run (NELONG).
inline int32_t elg_mode() { return ELGPMT.nelong; }
// The cut flag.
inline int32_t elg_cut_flag() { return ELGIDX.cut; }

}  // namespace korvid

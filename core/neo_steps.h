// Nuclear-electronic orbital runs: the run flag every NEO-aware place tests, and the steps that
// the input phase, the run dispatch, the energy driver and the SCF drivers call. The program
// points the steps at the NEO area; a run that is no NEO run never calls them.
#pragma once
#include <array>
#include <cstdint>

#include "core/records/molecule.h"
#include "core/word.h"

namespace korvid {

struct Neojob {
    int32_t neorun = 0;  // 1 marks a NEO run (a $NEO group with NUNIQN > 0)
    int32_t ntauxb = 0;  // copy of NTAUXB
    int32_t nucopt = 0;  // copy of NUCOPT: the quantum-nucleus centres are optimised
};
inline Neojob NEOJOB;
// The charges of the atoms before the nuclear set-up zeroes those of the quantum nuclei and the
// auxiliary centres: the cavity of a solvent model is built from the elements, whatever
// carries their nuclei.
struct Neozan {
    int32_t saved = 0;
    std::array<double, MXATM + 1> zan{};
};
inline Neozan NEOZAN;
// The element's nuclear charge of atom a (1-based): the saved one in a NEO run, else ZAN.
inline double element_charge(int a) { return NEOZAN.saved ? NEOZAN.zan[a] : INFOA.zan[a]; }
inline void neojob_clear() {
    NEOJOB = Neojob{};
    NEOZAN.saved = 0;
}
inline int32_t neojob_word1() { return NEOJOB.neorun; }

struct NeoSteps {
    // The $NEO reader: pass 1 before $DATA, pass 0 after the molecule and its symmetry.
    void (*neoinp)(int32_t pass) = nullptr;
    // The run driver of a NEO run.
    void (*neocal)(const Word8& runtyp) = nullptr;
    // Nuclear set-up before the wave function: one-particle integrals (doone), the two-particle
    // integrals, the nuclear guess (doges).
    void (*neoset)(int32_t doone, int32_t doges) = nullptr;
    // One NEO step of an electronic SCF iteration: h (l2 words) holds the bare Hamiltonian on
    // entry and that plus the mean field of the new nuclear density on return; ga and da are the
    // caller's two-electron matrix and density (the total density of a closed shell, the alpha
    // parts of an open shell, whose beta parts are gb and db; null for RHF). ncall counts the steps
    // of this SCF (the caller sets it to 0 at the start). fdiff is 0 for full builds; 1 when ga and
    // gb are increments of a difference build of the density change dfa (dfb), whose full matrices
    // are the stored ones plus the increments; 2 for a difference build started afresh (its
    // increment is the whole matrix). Under fdiff the mean-field change of the nuclei is added to
    // ga (and gb). Returns the nuclear energy term the caller adds.
    double (*neohf)(double* h, double* ga, double* gb, const double* da, const double* db, const double* dfa,
                    const double* dfb, int32_t l1, int32_t& ncall, int32_t iter, double enuc,
                    int32_t fdiff) = nullptr;
    // The symmetry functions of the nuclear basis, at the end of the orbital-symmetry set-up.
    void (*neosym)() = nullptr;
    // The property step of a NEO wave function (label as the property driver's).
    void (*prpneo)(const char* label) = nullptr;
    // The NEO correlation step after the electronic MP2 of the wave-function step.
    void (*after_mp2)() = nullptr;
    // NEO-MCSCF: the $NEODET input after the electronic $DET one, the CI step of every iteration
    // (iter the iteration less one, -1 once more after convergence), and the electron-nucleus
    // terms of the orbital step: in the density-weighted integrals x (the active pair fastest,
    // nact2 of them, for each of the l2 basis-function pairs) and in the core Fock matrix fc.
    void (*mcscf_input)(int32_t print) = nullptr;
    void (*mcscf_ci)(int32_t iter) = nullptr;
    void (*casnei)(double* x, int64_t l2, int32_t nact2) = nullptr;
    void (*factnd)(double* fc, int64_t l2) = nullptr;
    // Prints (and with npunch > 0 punches) the converged nuclear orbitals.
    void (*nmoout)(int32_t npunch) = nullptr;
    // For a solvent model that sees the quantum nuclei: runs fn(ctx, p) while the shell table
    // holds only the nuclear shells and INFOA.num is the nuclear function count; p is the
    // current nuclear density (packed, of that count).
    void (*on_nuclear_basis)(void (*fn)(void* ctx, const double* p), void* ctx) = nullptr;
    // Geometry-search hooks: neostp after $STATPT has been read in a run with NUCOPT (it may cut
    // the step count of the search); neoiz gives the effective atomic numbers iza, izb of atoms
    // a, b (charges za, zb) for the empirical guess Hessian of a NEO run.
    void (*neostp)() = nullptr;
    void (*neoiz)(const double& za, const double& zb, int32_t& iza, int32_t& izb, const int32_t& a,
                  const int32_t& b) = nullptr;
};
inline NeoSteps NEO_STEPS;

}  // namespace korvid

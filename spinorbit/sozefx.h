// The steps of the effective-charge spin-orbit driver that come before the integrals and the CI
// over multiplicities: the energy window on the states, the state-energy table, the symmetry
// stop, the number of passes and the reuse test of stored two-electron integral files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/word.h"
#include "spinorbit/citrox.h"
#include "spinorbit/mpivox.h"
#include "spinorbit/setsosym.h"
#include "spinorbit/trnmom.h"

namespace korvid {

// Emin + ETOL when UPPREN >= 100, else UPPREN; Emin over the states k <= iroots of every block
// (e is mxst x blocks, hartree).
double so_energy_cutoff(const double* e, int mxst, const std::vector<int32_t>& iroots, double etol, double uppren);

// Prints the cut-off line (when either option is set), keeps in every block the leading states
// at or below the cut-off (printing each change) and prints the state-energy table (master).
void so_trim_states(const double* e, int mxst, std::vector<int32_t>& iroots, double etol, double uppren);

// Passes of the spin-orbit CI: operator level 2 takes 3 with at most one allowed component, 1
// when Lz is allowed, else 2; levels 1 and 3 take 1.
int so_passes(int oplevel, const int32_t* flags);

// NOSYM, raised to 1 for a point group of one operation.
int so_effective_nosym(int nosym, int nops);

// True (after the two-line message on the master) when no component is allowed, NOSYM is 0 and
// EXETYP is not CHECK: the driver then returns without computing anything.
bool so_forbidden(const int32_t* flags, int nosym, const Word8& exetyp);

// The reuse test of the files on units 31..33: for each allowed component the header must hold
// the current integers per word, label size, packed length and one-centre option (a different
// option is reported), and the nuclear repulsion enuc within 1e-10 (any geometry when onecnt > 0). counts gets field 4 of each header read. Returns
// the number of reusable files when every allowed one is (printing the disk line), else 0. Every
// file is rewound.
int so_reuse(const int32_t* allowed, int onecnt, double enuc, int nbf, int64_t* counts);

// The effective-charge spin-orbit run over the CI blocks on CSFSAVE (spinorbit/sozefx_run.cpp);
// cmoovl: the corresponding-orbital overlaps of the two orbital sets.
// mq: the MC-QDPT states (nullptr for CI states); a positive PARMP builds the CAS-CI and the
// MC-QDPT matrices.
void sozefx(const TranstRun& r, CiBlocks& st, const StateSymmetry& sym, const std::vector<double>& cmoovl,
            const McqdptStates* mq = nullptr);

}  // namespace korvid

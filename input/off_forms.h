// Stand-ins for the input readers and set-up steps of subsystems not built yet. A reader whose
// group is absent leaves the feature off with its defaults; a deck that holds the group, or a
// run that reaches a step that cannot be skipped (the molecule), is told that the feature is
// not available yet and stops.
#pragma once
#include <cstdint>

#include "core/records/fmoinf.h"
#include "core/word.h"

namespace korvid {

// True when the deck holds a card opening the keyword group (" $NAME" then a blank).
bool group_present(const char* name);
// Stops with "name IS NOT AVAILABLE YET" when the deck holds the group.
void group_reader_off(const char* name, const char* what);
// Stops the run: the feature is not available yet.
[[noreturn]] void not_available_off(const char* what);
// Stops the run: the combination has no rule in korvid and never will ("what IS NOT PART OF KORVID.",
// then the way round it on a line of its own when given).
[[noreturn]] void not_part_off(const char* what, const char* way_round = nullptr);
// A QM molecule among fragments in a continuum with a solver other than the stored IEF and C-PCM
// ones, with the dispersion operator, or with a reference other than RHF, UHF and ROHF.
[[noreturn]] void efp_pcm_solver_off();
// Whether the continuum and the wave function of the run are ones the fragments beside a QM
// molecule can take.
bool efp_pcm_solver_built();
// The defaults of the readers the main program connects: they stop only in a program built
// without the area that reads the group.
[[noreturn]] void not_connected_off(const char* what);
void group_reader_unconnected(const char* name, const char* what);

// Process groups exist now: the input phase's scope switches go to gpxj_scope.
void gpxj_scope_off(int32_t scope);

// Readers of the input phase, in the order it calls them.
void linkin_off();
void dftinp_off();
void sigini_off();
void ecppar_off();
// The count of solvent models chosen (efp, pcm, svp, scrf, cosmo: 1 when $EFRAG, $PCM, $SVP, $SCRF
// or $COSYRV switched its model on; fragments in the continuum count once). More than one model
// stops the run; fragments in the continuum are not built yet and stop it as not available.
int32_t solvent_off(int32_t efp, int32_t pcm, int32_t svp, int32_t scrf, int32_t cosmo);
void mexinp_off();
void propin_off();
void scfin_off();
void scfmi_off();
void trfin_off();
void mcin_off();
void intin_off();
void mp2_readers_off();
// $MRMP MRPT= a method that is not built yet.
void mrpt_method_off(const Word8& mrpt);
void cisinp_off();
void vbyrv_off();
void tddinp_off();
// Order of nuclear derivatives the run needs: 2 Hessian, 1 gradient-driven run types, 0 else.
int32_t derchk_off();
// Largest angular momentum of the basis (no shells: 0).
int32_t baschk_off();
void zmatin_off();

}  // namespace korvid

// The polarisable continuum model as the rest of the program calls it: the $PCM reader of the
// input phase, the set-up after input, the per-geometry set-up of the energy driver, the steps
// after the run, and the reaction-field hooks of the SCF drivers.
#pragma once
#include <cstdint>

namespace korvid {

// Reads $PCM (and $PCMITR, $IEFPCM) and fills the continuum records; returns 1 when the model
// is on, 0 when the group is absent.
int32_t pcminp();
// After input: reserves the sphere and tessera blocks for the rest of the run, builds the
// spheres and reads $TESCAV (nder: derivative order of the run; mxsp: default sphere capacity).
void inppcm(int32_t nder, int32_t mxsp, int32_t nat);
// Before each wave function in solvent: cavity, response matrix, integrals, nuclear charges.
void solvnt();
// After the run-type driver: the results print.
void pcm_after_run();
// The two pool blocks inppcm reserved (tessera block, then sphere block), for the main program
// to return at the end.
void pcm_pool_areas(int64_t& tessera_words, int64_t& sphere_words);
// Points the SCF drivers' continuum hooks at this area.
void pcm_install_hooks();
// Reads $SVP (and $CAVITY); returns 1 when the SS(V)PE model is on.
int32_t svp_read_input();
// Points the SCF drivers' SS(V)PE hooks at this area.
void svp_install_hooks();
// Reads $SCRF into ZRFPAR (the Onsager reaction field).
void zrfinp();
// One SCF iteration of the Onsager model (see ZrfHooks).
void rcnfld(double* h1, double* fa, double* fb, const double* d, double* p, double* ps, const double* x,
            const double* y, const double* z, int64_t l2, int32_t n, int32_t iter);
// Points the SCF drivers' reaction-field hook at this area.
void zrf_install_hooks();

// The continuum in RUNTYP=TDHF. pcm_tdhf_begin refuses the solvers the response does not take
// and clears the charge-compensation corrections; pcm_tdhf_dynamic builds, once per run, the
// response matrix of the optical dielectric constant EPSINF (D-PCM for IEF=0, the IEF formulas
// otherwise); pcm_tdhf_first_order gives the operator o (square) of the charges that the first-
// order density p (square, any symmetry) of field component c (1 to 3) induces at frequency
// index m (0 static, else optical).
void pcm_tdhf_begin();
void pcm_tdhf_dynamic();
void pcm_tdhf_first_order(const double* p, int c, int m, double* o);
// The same for the second-order density p of the component pair (c1, c2) of first-
// hyperpolarisation process t (0 static, 1 second harmonic, 2 Pockels, 3 optical rectification).
void pcm_tdhf_second_order(const double* p, int c1, int c2, int t, double* o);
// The same for the third-order density p of the component triple (c1, c2, c3) of second-
// hyperpolarisation process proc (1 static, 2 optical Kerr effect, 3 field-induced SHG, 4 third
// harmonic, 5 intensity-dependent refractive index, 6 dc-induced optical rectification).
void pcm_tdhf_third_order(const double* p, int c1, int c2, int c3, int proc, double* o);
// With the dispersion operator (IDP=1): o (square) += its part linear in the response density p.
void pcm_tdhf_dispersion(const double* p, double* o);
// The local-field option (ILOCF): o (square) += the operator of the charges that a unit applied
// field along component c induces at frequency index m; prints their field at each nucleus.
void pcm_tdhf_local_field(int c, int m, double* o);

}  // namespace korvid

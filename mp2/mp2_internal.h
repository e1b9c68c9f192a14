// Shared between the MP2 sources of this area.
#pragma once
#include <cstdint>
#include <functional>

#include "core/run.h"

namespace korvid {

// Position of the pair (p, q) of 0-based indices in a packed lower triangle.
inline int64_t tri0(int64_t p, int64_t q) { return p >= q ? p * (p + 1) / 2 + q : q * (q + 1) / 2 + p; }

// Runs fn with every process keeping work files of its own (the serial stages run on every
// process).
template <class Fn>
void own_io(Fn fn) {
    const int32_t dsk = PAR.dskwrk;
    if (PAR.goparr()) PAR.dskwrk = 1;
    fn();
    PAR.dskwrk = dsk;
}

// Hands every buffer of AO integrals (in-memory store, then the file, or recomputed) to fn; in a
// parallel run each process hands on its own share.
// `who` names the reading routine in the message of an inconsistent record.
void ao_integrals(const std::function<void(const double*, const int32_t*, int64_t)>& fn, bool recompute,
                  const char* who = "MP2C1");
// The MP2 steps run without symmetry when $MP2 NOSYM=1 asks for it and in every non-Abelian group,
// whose orbitals the symmetry blocking of the transformation cannot label: there the integrals are
// recomputed in full with the point group switched off.
bool mp2_without_symmetry();
// The largest |coefficient| of the first m columns (n rows, column-major) and where it lies (AO
// and MO from 1; 0 and 0 when every coefficient is 0).
struct BigCoef {
    double value;
    int ao, mo;
};
BigCoef largest_coef(const double* v, int n, int m);
// Prints the large-coefficient warning when the largest exceeds 100 and `print` is set.
void lcao_warning(const double* v, int n, int m, bool print);

// Unit of the alternative transformation's work file (DASORT).
struct Mp2daf {
    int32_t unit = 20;
};
inline Mp2daf MP2DAF;

// The alternative transformation (passes over blocks of `per` AOs through the DASORT work file).
// Closed shell: co (N x o) correlated occupied and cv (N x v) virtual columns, eps and irrep over
// all MOs. Returns E(2).
struct AltRhf {
    int n, o, v, nc, na, per;
    const double *co, *cv, *eps;
    const int32_t* irrep;
    bool usesym, recompute, print, debug;
    // LMOMP2: the o x o rotation U of the correlated orbitals to localized ones (column I is
    // orbital I); the pair analysis is then over the localized orbitals.
    const double* lmo = nullptr;
};
double mp2o(const AltRhf& in);
// Unrestricted: per spin the correlated occupied and virtual columns, energies and labels over
// all MOs; e gets E(2) alpha-alpha, beta-beta and alpha-beta.
struct AltSpin {
    const double *co, *cv, *e;
    const int32_t* irrep;
    int nc, nocc, o, v;
};
struct AltUhf {
    int n, per;
    AltSpin s[2];
    double cutoff;
    bool usesym, recompute, print, debug;
};
void ump2o(const AltUhf& in, double e[3]);
// Energies of the alternative unrestricted path: E(2) alpha-alpha, then alpha-alpha plus
// beta-beta, then alpha-beta.
struct Mp2abm {
    double eaa = 0, eaabb = 0, eab = 0;
};
inline Mp2abm MP2ABM;

// The gradient stages (RHF) and the natural orbitals of the MP2 density.
void mp2ge2();
void mp2grd();
void mp2nos();
// G(D) of a packed symmetric AO density: g full (n x n) and gp packed.
void flmat(const double* dp, double* g, double* gp, int n);
// The closed-shell Z-vector equations (e_a - e_i) z + [Cv' G(D(z)) Co] = lag (nvir x nocc, virtual
// fastest) by DIIS-accelerated iterations, at most maxitc; c holds every MO (n x n).
void aocphf(const double* c, const double* e, const double* lag, double* z, int n, int nocc, int nvir, int maxitc);
// The closed-shell Z-vector equations A z = l from the orbital Hessian built out of the MO
// integrals on WORK15 and MOINTS (no frozen core); pairs (a, i) are counted occupied fastest.
struct MoZvec {
    int nmo, nocc, nvir;
    const double* e;        // orbital energies of every MO
    const int32_t* irrep;   // MO representations (from 1)
    bool usesym;            // only pairs of one representation enter
    double cutoff;
    bool print, debug;
};
// y = M u (and its transposed form) for the conjugate-gradient solver; ld the leading dimension.
using SparProd = void (*)(const double* m, int ld, const double* u, double* y, int n);
void sparax1(const double* m, int ld, const double* u, double* y, int n);
void sparxa1(const double* m, int ld, const double* u, double* y, int n);
// M x = c by conjugate gradients on the normal equations; x holds the start on entry. Stops the
// run when the matrix is singular along a search direction, when the search stalls three times
// and when 10 n steps do not converge.
void sparsq(const double* m, int ld, const double* c, double* x, int n, double* g, double* h, double* xi, double* chi,
            SparProd prod, SparProd tprod);
// In-core and out-of-core (m words of Hessian rows, WORK16) solutions; l: the Lagrangian on
// entry (nvir x nocc), Z on return.
void mpcphf(const MoZvec& z, double* l);
void mpcpho(const MoZvec& z, double* l, int64_t m);
// W2OO and W2VO1 completed from the MO integrals, the densities P2OO, P2VV and Z.
void mpw2ij(const MoZvec& z, const double* p2oo, const double* p2vv, const double* zv, double* w2oo, double* w2vo1);
// The UHF gradient stages.
void umpge2();
// The response of umpgrd: z (V x O per spin, virtual fastest) from the Lagrangian lag.
using UmpResponse = std::function<void(const double* const lag[2], double* const z[2])>;
// two_particle = false stops after the relaxed densities (the distributed code's first stage);
// solve, when given, takes the place of the AO-basis response (cphfu).
void umpgrd(bool two_particle = true, const UmpResponse* solve = nullptr);
// The non-separable UMP2 two-particle density (WORK16, WORK15) from the (ia|jb) files of units 9
// and 41-43 and the orbitals in the dictionary (the tail of umpgrd).
void umpgrd_2dm();
// UHF two-electron matrices of a packed density pair: ga = J[pa+pb] - K[pa], gb likewise (n x n).
void flmatu(const double* pa, double* ga, const double* pb, double* gb, int n);
// The UHF Z-vector equations of both spins (virtual fastest), solved in the AO basis with DIIS.
void cphfu(const double* const c[2], const double* const e[2], const double* const lag[2], double* const z[2],
           const int nocc[2], const int nvir[2], int n, int maxitc);

}  // namespace korvid

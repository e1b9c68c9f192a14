// The two-particle density factors of GVB and MCSCF functions in the two-electron gradient.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

struct DerQuartet;
struct JkCounts;

// A GVB (or ROHF-type GVB) function: the core density da (F1 times the core orbitals'
// products, packed), the orbitals c (nbf rows), the coupling coefficients packed over shell pairs
// (element s >= t at s(s-1)/2 + t, 1-based) and the shell of every occupied orbital (1-based).
struct GvbDensity {
    const double* da = nullptr;
    const double* c = nullptr;
    const double* alpha = nullptr;
    const double* beta = nullptr;
    const int32_t* shell = nullptr;
    int nbf = 0, nco = 0, norb = 0;
    bool nocore = false, coreonly = false;
};
// Factors of every listed component quartet (Rys form, times norm); returns the largest before norm.
double dabgvb(const DerQuartet& q, const GvbDensity& g, const double* norm, double* dab);
// da = f1 sum over the first nco orbitals of c c^T, packed.
void dencor(double* da, const double* c, int nbf, int nco, double f1);

// An MCSCF function: the core density da = 2 C_core C_core^T and the active density
// db = C_act gamma C_act^T (packed), the orbitals c, the active two-particle density gam
// (nact^4, all eight index symmetries filled). The quarter-transformed blocks of the shells in
// hand are kept, each recomputed only when its leading shells change.
struct McscfDensity {
    const double* da = nullptr;
    const double* db = nullptr;
    const double* c = nullptr;
    const double* gam = nullptr;
    int nbf = 0, ncore = 0, nact = 0;
    int s1 = -1, s2 = -1, s3 = -1;
    std::vector<double> ci, cj, ck, cl, g1, g2, g3, g4;
    void quarter(const DerQuartet& q);
};
double dabmc(const DerQuartet& q, McscfDensity& m, const double* norm, double* dab);

// Reads the MCSCF densities: record 68 (MO one-particle density of the core and active orbitals)
// into gam1 (its active block, packed), the sorted two-particle density of the unit (master
// only, broadcast) into gam, record 15 into c, and the core and active AO densities into da, db.
void jkdmc(double* da, double* db, double* c, double* gam, double* gam1, double* vbuf, int32_t* lbuf, int nbf,
           int ncore, int nact, int64_t nintmx, int unit);

// The quartet loops of the two gradients, the densities laid out from pool word base + 1.
bool jkder_gvb(int64_t base, JkCounts& counts, int ist, int jst, int kst, int lst);
bool jkder_mcscf(int64_t base, int ncore, int nact, JkCounts& counts, int ist, int jst, int kst, int lst);

}  // namespace korvid

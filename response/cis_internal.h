// Shared between the CI-singles sources of this area.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// Counts, orbitals and spin factor of one CIS run. CIS vectors hold X(a, i) at i*nvir + a
// (virtual fastest) over the active occupied orbitals, the beta block after the alpha one for DETS.
struct CisData {
    int nbf = 0, na = 0, nc = 0, nocc = 0, nvir = 0, nmo = 0;
    int64_t ntt = 0, nov = 0, ncfg = 0;
    bool dets = false;
    double f = 2.0;           // weight of the Coulomb coupling: 2 singlet, 0 triplet, 1 determinants
    std::vector<double> c;    // MO coefficients, nbf x nbf, column = MO
    std::vector<double> eps;  // orbital energies
    std::vector<std::string> irrep_names;  // names of the representations, from 1, with symmetry on
};

// Coulomb and exchange matrices of square AO densities over every two-electron integral, stored
// or recomputed; while it lives, the point group is switched off when the run has symmetry.
class CisJK {
  public:
    CisJK();
    ~CisJK();
    CisJK(const CisJK&) = delete;
    CisJK& operator=(const CisJK&) = delete;
    // t: nd square n x n densities interleaved (element e of density k at e*nd + k); jm, km the
    // same layout: J(T)_pq = sum (pq|rs) T_rs, K(T)_pr = sum (pq|rs) T_qs, summed over processes.
    void build(const double* t, int nd, int n, double* jm, double* km) const;

  private:
    bool symmetric_ = false, recompute_ = false;
};

// sigma = A x for nvec vectors, pv vectors per integral pass.
void cis_sigma(const CisData& d, const CisJK& jk, const double* x, double* sigma, int nvec, int pv);
// The Hamiltonian diagonal of the alpha block (nov elements), pd orbitals per integral pass.
void cisdgl(const CisData& d, const CisJK& jk, double* diag, int pd, bool dgaprx);
// Davidson (or full) diagonalisation: the first NSTATE columns of b are the states, eig their
// excitation energies.
void cisaoe(const CisData& d, const CisJK& jk, const double* diag, std::vector<double>& b, std::vector<double>& eig,
            double eref, int pv);

// $CISVEC punch of nstate vectors of ncfg coefficients with the state energies.
void cisvpu(int unit, bool dets, int nstate, int64_t ncfg, const double* energies, const double* b);
// Reads nstate vectors of a $CISVEC group of the input into the saved vectors; a missing group or
// other counts stop the run.
void cisvrd(bool dets, int64_t ncfg, int nstate);
// The starting vectors of the next CIS run: read from $CISVEC or left by the previous geometry.
std::vector<double>& cis_saved_vectors();
// Spin labels: 0 singlet, 1 triplet.
void cisspn(const double* b, int32_t* labels, int64_t nov, int64_t ncfg, int nstate, bool dets, int mult);
// Folds the alpha and beta blocks of the DETS state iroot into one spin-adapted vector.
void ciscmb(double* x, const int32_t* labels, int64_t nov, int iroot, double& f);
// Printed analysis of the states and the table of excitation energies.
void cisout(const CisData& d, const double* b, const double* eig, const int32_t* spin,
            const std::vector<int32_t>& irrep, double eref);
// Transition and state dipole moments, oscillator strengths, Einstein coefficients.
void trdenm(const CisData& d, const double* b, const double* eig, const int32_t* spin, double eref, double cx,
            double cy, double cz);
// Packed (true elements) Ca Maa Ca' + Cv Mvv Cv'.
void cisaot_packed(const CisData& d, const double* maa, const double* mvv, double* out);
// The relaxed difference density (records 307, 308, 16) and the energy-weighted density (309) of
// the folded state vector x (nvir x nocc) from F(T), the Fock-like matrix of its transition density
// (n x n), the active occupied and the virtual blocks of the unrelaxed density and the SCF density.
void cis_relaxed(const CisData& d, const double* x, const double* ft, const double* poo_act, const double* pvv,
                 const double* dscf);
// Natural orbitals of the state density of record 16, printed and punched.
void cisnos();
// The state-symmetry label of one vector: the irrep product of its first coefficient of at least
// tol, that of its largest coefficient when none reaches tol; broken is set when two differ.
int cis_state_irrep(const double* x, int nocc, int nvir, int nc, int na, const std::vector<int32_t>& irrep, double tol,
                    bool& broken);

}  // namespace korvid

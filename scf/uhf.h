// Open-shell SCF: the UHF/ROHF driver, the ROHF operator and open-shell Lagrangian, spin
// expectation values, UHF natural orbitals and the semicanonical orbitals of open-shell
// perturbation theory. Layouts as in scf/scf.h: packed lower triangles by rows, square and
// rectangular matrices column-major with explicit leading dimensions.
#pragma once
#include <cstdint>

namespace korvid {

// Single-excitation corrections of ROHF-based perturbation theory: alpha + beta, alpha, beta.
struct Oneelc {
    double total = 0, alpha = 0, beta = 0;
};
inline Oneelc ONEELC;

// The UHF or ROHF SCF (SCFTYP of WFNOPT) from the records of the guess; leaves CONV, records
// 14 to 21, 36, 255 to 357, the total energy in FUNCT (0 when it did not converge) and Sz, <S^2>.
void uhfop(double& sz, double& s2);

// ROHF operator from the alpha and beta Fock matrices fa, fb (packed, num) and orbitals c (num by
// nqmt). On return w holds the operator in the orbital basis (packed, nqmt); fa the operator over
// the basis functions unless imo is 1; fb the beta Fock matrix in the orbital basis when nb > 0.
// v is unused work; x work of l3 words. Coefficients from ROCOEF of SCFWFN.
void rofock(double* fa, double* fb, double* w, const double* c, double* v, const double* s, double* x, int na, int nb,
            int imo, int nqmt, int num, int l2, int l3, int iprt);
// Combines the orbital-basis Fock matrices of both spins into the ROHF operator r (all packed,
// order nqmt) with coefficients coef[1..6] (Acc, Aoo, Avv, Bcc, Boo, Bvv).
void rohf_operator(double* r, const double* fa, const double* fb, const double* coef, int na, int nb, int nqmt);

// Open-shell Lagrangian -(Pa Fa Pa + Pb Fb Pb) from records 14, 16, 18, 20 into record 36.
// f, p packed work (l2); w work of l3; v unused.
void rolag(double* f, double* p, double* w, double* v, int num, int l2, int l3, int iprt);

// Spin projection and <S^2> of the determinant with packed densities pa, pb and overlap s.
void spin(double& sz, double& s2, const double* pa, const double* pb, const double* s, double* w, double* v,
          const int32_t* ia, int na, int nb, int num, int l2);

// Natural orbitals of the total density: occ (nqmt, decreasing), vec (num by nqmt). iread 1 takes
// the densities from records 16 and 20; otherwise pt holds the total density. On return pt holds
// the total density, pw the overlap, q the orthonormalising matrix, w the orthonormal-basis
// eigenvectors. iwrk, v: work (num ints, 8*num doubles).
void uhfnos(double* occ, int32_t* iwrk, double* v, double* pt, double* pw, double* vec, double* q, double* w, int nqmt,
            int num, int l2, int iread);

// Semicanonical orbitals of converged ROHF orbitals c for both spins (records 61, 15, 17, 19,
// 21) and the single-excitation corrections in ONEELC. w, e: the beta result; x work of l3,
// v work of 8*num, iv of num.
void rmpfck(const double* fa, const double* fb, const double* c, int na, int nb, int nqmt, int num, int l2, int l3,
            double* w, double* e, double* x, double* v, int32_t* iv, int iprt);
// Sum over unoccupied v >= nfirst and active occupied o (ncore < o <= nocc) of x(v,o)^2/(e(v)-e(o));
// x packed of order nmo, indices 1-based.
double rmpone(const double* x, const double* e, int nmo, int nocc, int ncore, int nfirst);

// ---- decisions of the open-shell SCF (pure, for the driver and its tests) --------------------------

struct UhfThresholds {
    double convw = 0, etol1 = 0, etol2 = 0;
    double loosen = 1;  // the factor applied (the Kohn-Sham grid switch follows it)
};
// Starting thresholds from CONV of $SCF; rms_grad > 0 loosens them for a later geometry of an
// optimisation (pass 0 otherwise).
UhfThresholds uhf_thresholds(double conv, bool dirscf, double rms_grad);
// Loosening factor for a root-mean-square gradient.
double uhf_loosening(double rms_grad);

struct UhfTests {
    bool density = false, energy = false, diis = false;
    bool passed() const { return density || energy || diis; }
    bool neo_passed() const { return (density && energy) || diis; }
};
UhfTests uhf_tests(const UhfThresholds& t, double denchg, double dele, bool diis_on, double diis_error);

// How an iteration that did not converge ends.
enum class UhfNext { next_iteration, too_many_iterations, too_little_time, almost_converged };
UhfNext uhf_after_iteration(int iter, int maxit, double used, double left, bool passed_now);

}  // namespace korvid

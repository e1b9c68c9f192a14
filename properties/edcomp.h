// The energy decomposition over localized charge distributions (EDCOMP), the one-electron
// integrals it needs, and the Edmiston-Ruedenberg localisation that supplies its Coulomb and
// exchange integrals.
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Dictionary records of the energy localisation.
namespace locrec {
inline constexpr int COUL = 59, EXCH = 60;  // [ii|jj] and [ij|ij] over the localized orbitals, packed
inline constexpr int LOCFOCK = 285;         // Fock (or density) matrix over the localized orbitals, packed
}  // namespace locrec

// h(mu,nu) = -<mu| 1/|r - R(iatom)| |nu>, packed (nx words): the attraction of the basis to a unit
// positive charge on atom iatom (1-based). Shell pairs are shared over the processes and summed.
void vijint(double* h, int iatom, int num, int64_t nx);
// The x, y and z parts of the kinetic-energy matrix, packed (nx words each), summed over processes.
void kinetic_xyz(double* tx, double* ty, double* tz, int64_t nx);
// Kinetic energy of each LCD by direction: kec (nlcd x 4, the fourth column the total) for the
// first na columns of c (num rows) weighted by occ; rows beyond na are zero. Prints the table.
void txyz(const double* c, double* kec, const double* occ, int num, int nlcd, int na);
// sum over mu >= nu of w c(mu) a(mu,nu) c(nu), w = 1 on the diagonal and 2 off it: c^T A c for a
// packed symmetric A.
double lmo_expectation(const double* c, const double* ao, int num);

// LCD count of the decomposition: the na LMOs, the IPROT atoms and (necp) the atoms that carry a
// core potential.
int lcd_count(int na, int& necp);
// The packed nlcd x nlcd Coulomb or exchange matrix of the LCDs from the packed matrix over the
// nloc localized orbitals (records 59, 60): localized orbital k sits at the k-th occupied
// position not excluded by MOOUT, the identification's sort (GSSORD) is applied, and LCDs
// without an orbital of the localisation get zeros.
void lcd_two_electron(const double* packed, int nloc, int na, int nlcd, double* out);
// Reads n Coulomb and then n exchange integrals from the input cards after " $TWOEI" (five a card,
// (1X,5E15.8)) and writes them as records 59 and 60; a card that cannot be read stops the run.
void tweiin(double* coul, double* exch, int64_t n);
// Adds the core-potential share of each LMO to the LCDs of the atoms with a potential (rows
// nlcd-necp+1 .. nlcd of the packed en).
void viam(const double* c, double* en, double* ao, int num, int64_t nx, int nlcd, int necp, int na);
// The columns of the decomposition table (one entry per LCD) and the packed pair matrix.
struct EdcompTables {
    std::vector<double> ke, ne, ee, nn, total, pair;
};
// The decomposition and its printing (nloc: orbitals of the localisation, the order of records
// 59 and 60); the tables are also left in out when it is given.
void lmoeng(int nlcd, int num, int na, int necp, int nloc, EdcompTables* out = nullptr);
// EDCOMP: sizes, the work space and (unless EXETYP=CHECK) the decomposition.
void edcmpm();

// The Edmiston-Ruedenberg sweeps of one spin. g: the nloc-orbital integral list [ij|kl] (pairs
// packed, ij >= kl at ij(ij+1)/2 + kl, 0-based), rotated in place; orbitals: num x nloc, the
// block being localised; t: nloc x nloc rotation; lmo: num x nloc result; coul, exch: packed
// nloc matrices; mask: packed nloc, 1 = the pair may not mix.
struct ErBlock {
    int num = 0, nloc = 0;
    const double* orbitals = nullptr;
    double* t = nullptr;
    double* lmo = nullptr;
    double* coul = nullptr;
    double* exch = nullptr;
    double* g = nullptr;
    const int32_t* mask = nullptr;
};
// [ij|kl] of the list (0-based orbitals).
double er_integral(const double* g, int i, int j, int k, int l);
// The sums D = sum [ii|ii], C = D + 2 sum_{j<i} [ii|jj], X = D + 2 sum_{j<i} [ij|ij], printed.
void locchk(int iw, const double* g, int n, double& d, double& c, double& x);
// The Coulomb [ii|jj] and exchange [ij|ij] matrices of the list, printed.
void locpcx(int iw, const double* g, double* coul, double* exch, int n);
// Sweeps at thresholds 0.1, 0.01, ... down to tau; returns the rotations made. t accumulates them.
int locrot(int iw, double* g, double* t, const int32_t* mask, double tau, int n);
// Punches the packed Coulomb and exchange matrices over n orbitals as a $TWOEI group.
void punch_twoei(const double* coul, const double* exch, int n);
// The whole localisation of one spin: sums, sweeps, the print flag's matrices, punched $TWOEI and
// records 59/60, the localized orbitals and record 73 (spin 1) or 74.
void locliz(const ErBlock& b, double cvgloc, bool print, int ispin);
// One spin of the driver: locset saves the canonical orbitals (record 71/72), arranges the excluded
// occupied orbitals, then the nloc to localise (their canonical numbers in idx), then the virtuals,
// on record 15 (the alpha orbitals kept on 19 for spin 2), and puts the orbital energies of the set
// on the diagonal of fset, or, given the packed density over the nocc orbitals (MCSCF), the
// density block of the set. locana prints T^T F T, or T^T P T (record 285 for the alpha or only
// spin).
// locfin restores records 15 and 19 and stores, prints and punches the localized set.
void locset(int ispin, const double* v, double* arranged, const double* eig, double* fset, int32_t* idx, int num,
            int nloc, int nocc, const double* dens = nullptr);
void locana(const double* t, const double* fset, double* out, int nloc, int ispin);
void locfin(int ispin, double* v, const double* lmo, int num, int nloc, int nocc);
// The driver (LOCAL=RUEDNBRG) over every spin.
void loceng();

}  // namespace korvid

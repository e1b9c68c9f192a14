// The energy decomposition over localized charge distributions (EDCOMP), the one-electron
// integrals it needs, and the Edmiston-Ruedenberg localisation that supplies its Coulomb and
// exchange integrals.
#pragma once
#include <cstdint>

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

}  // namespace korvid

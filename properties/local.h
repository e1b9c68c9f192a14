// Orbital localisation after a wave function ($LOCAL): the input, the driver, the Boys and
// population localisations, and the analyses of the localized orbitals (identification by
// Mulliken populations, dipoles and quadrupoles of the localized charge distributions).
#pragma once
#include <cstdint>
#include <vector>

namespace korvid {

// Dictionary records of the localisation.
namespace locrec {
inline constexpr int LMOA = 71, LMOB = 72;  // localized orbitals, NUM x NUM
inline constexpr int ROTA = 73, ROTB = 74;  // rotation of the orbitals that took part
inline constexpr int CENTROIDS = 250;       // 3 x NA centroids of the last dipole analysis
}  // namespace locrec

// Reads $LOCAL (when a localisation is selected), checks it against the wave function, prints
// the parameter block and fills OPTLOC, EDCMP, ORNTMO, POLNMP, NOPOL and LOCHYP. Stops after a
// message on bad input.
void lmoinp();
// An MCSCF wave function's lists of orbitals kept out, finished and checked once its orbital
// counts are known (the localisation driver calls it first).
void lmo_mcscf_lists();
// The name of a localisation selector (1 BOYS, 2 RUEDNBRG, 3 POP; NONE otherwise).
const char* selector_name(int s);
// Runs the localisation of the selector (CTLOPT.loccod) and the requested analyses.
void lmox();
// Orbital counts of a localisation for spin ispin (1 alpha, 2 beta; only UHF looks at it):
// chemical core, doubly occupied above it, singly occupied or active above those, and the total.
void lmopsi(int ispin, int& ncore, int& nclosed, int& nopen, int& nocc);

// The energy localisation before the localized orbitals' CPHF: the CPHF
// transforms over every occupied orbital against all orbitals, and that list holds the (oo|oo)
// block the localisation transforms for itself, over the same canonical orbitals. lmox asks
// (wanted) when the CPHF follows; the localisation then makes the CPHF's transformation instead
// of its own, reads its block out of it and leaves the integral file with the orbitals
// transformed (made, orbitals). The CPHF takes the file when record 15 still holds those
// orbitals bit for bit, and transforms afresh otherwise. lmox clears it after the CPHF.
struct SharedCphfIntegrals {
    bool wanted = false;
    bool made = false;
    std::vector<double> orbitals;  // record 15 as the transformation found it, NUM x NUM
    std::vector<double> cleaned;   // and as it left it (its clean-up of the coefficients)
};
inline SharedCphfIntegrals SHARED_CPHF_INTEGRALS;

// Boys (selector 1) or population (selector 3) localisation of every spin of the wave function:
// records 71/72 and 73/74. Returns false when a spin's sweeps gave up (no orbitals for it).
bool lmoloc(int selector);
// Constraint mask (nocc x nocc, 1 = the pair may not be mixed; a diagonal 1 excludes the orbital)
// for spin ispin. label: num integers of work.
void lmofrz(int nout, int ispin, int ncore, int nclosed, int nocc, int32_t* mask, int32_t* label, int num);

// Localized-orbital identification: the table of localized charge distributions in EDCMP.
void moidm();
// Centroids and dipoles of the localized charge distributions (record 250), and their traceless
// quadrupoles about the centroids.
void diplmm();
void quadmm();
// c^T A c for a packed symmetric num x num matrix A: the expectation value of an orbital.
double packed_expectation(const double* a, const double* c, int num);

// The polarisability analyses, which live above this area: the analytic ones (POLDCM, POLDYN,
// POLAPP) and the finite-field one (POLNUM). Unset, a deck asking for one stops with the
// not-available message.
struct LocalPolarSteps {
    void (*lpolx)() = nullptr;
    void (*polnmm)() = nullptr;
};
inline LocalPolarSteps LOCAL_POLAR_STEPS;

}  // namespace korvid

// Inside the fragment area: the potential of the one fragment being set up, in the frame of its
// potential group, and the routines that read, build and place it.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/records/efp.h"
#include "core/word.h"

namespace korvid {

// The next word of the card being read, as n characters.
std::string efp_word(int n);

// v edited as Fw.d appended to s, as the format engine edits it (the listing of the placed
// potentials makes its records with this).
void efp_fixed(std::string& s, double v, int w, int d);

// Own-frame potential of the fragment being set up; overwritten for each fragment.
struct Frgstd {
    Pts<3, MXPT> mult_xyz_own{};
    Pts<3, MXPT> pol_xyz_own{};
    Pts<9, MXPT> pol_tensor_own{};
    Pts<3, MXDPT> dyn_xyz_own{};
    Pts<9, MXDPT> dyn_tensor_own{};
    Pts<2, MXPT> mult_charge_own{};
    Pts<3, MXPT> mult_dipole_own{};
    Pts<6, MXPT> mult_quad_own{};
    Pts<10, MXPT> mult_oct_own{};
    Arr1<double, MXPT> screen_bmult_own{}, screen_amult_own{}, screen2_bmult_own{}, screen2_amult_own{};
    Pts<3, MXPT> rep_xyz_own{};
    Arr1<double, MXTRM> rep_coef_own{}, rep_zeta_own{};
    Arr1<int32_t, MXTRM> rep_power_own{};
    Arr1<int32_t, MXPT> rep_first_term_own{}, rep_last_term_own{};
    Arr1<Word8, MXPT> mult_name_own{}, pol_name_own{}, rep_name_own{};
    Arr1<Word8, MXDPT> dyn_name_own{};
    Arr1<double, MXPT> pol_screen_own{};
};
inline Frgstd FRGSTD;

// Orders carried by each own-frame point.
struct Dotmp {
    Arr1<int32_t, MXPT> mult_has_charge_own{}, mult_has_dipole_own{}, mult_has_quad_own{}, mult_has_oct_own{};
};
inline Dotmp DOTMP;

// The orbital work arrays of the second-model potentials: localized-orbital coefficients and
// canonical orbitals (leading dimension mxbf, one column per orbital) and one packed matrix of
// mxmo(mxmo+1)/2 per fragment over its localized orbitals.
struct EfpOrbitals {
    double* lmo = nullptr;
    double* fock = nullptr;
    double* canon = nullptr;
    int32_t mxbf = 0, mxmo = 0, nfrg = 0;
};

// The group card of a potential name: a blank, a dollar sign, the first six characters.
Word8 potential_group(const Word8& name);
bool builtin_potential(const Word8& name);
// Whether a potential group is that of the built-in water named: no deck group is read for it.
bool builtin_water(const Word8& group, const char* water);

// Fragment cards (the counter n is 1-based; end is set at $END, n then is the fragment count).
void rdfrg(int32_t units, int32_t& n, int32_t& end);
void rdfrg2(int32_t& n, int32_t& end);
void relvc2(double* v, int32_t i, int32_t j);

// Potential groups. reset_staging clears every own-frame value and name, so that nothing of the
// potential read before survives into the next.
void reset_staging();
// Declares that only rows [0, rows] of the staging arrays hold values now (a filler that knows
// its extent), so that the next reset_staging clears those alone.
void staging_rows_used(int rows);
void rdstfr(const Word8& group, int32_t ifrg, EfpOrbitals& orb, int32_t fragtyp);
void rdmxbf(int32_t type, int32_t& mxbf, int32_t& mxmo);

// Built-in waters.
void watrhf(int32_t ifrg);
void watdft(int32_t ifrg);
void spcewa(int32_t ifrg);

// Placement.
void rotmat(const double* p, double* r);
void frgrot(const Word8& group, int32_t ifrg, EfpOrbitals& orb);
// One orbital column over the shells of fragment type `type` turned by the rotation r
// (column-major 3 x 3), shell by shell, as placement turns them.
void efp_turn_orbital(const double* r, int type, double* col);

// Pair fits and the print of the placed potentials.
void rdfgrp(double* arel, double* crel, int32_t mx, int32_t npair);
void rdfgdp(double* arel, double* drel, double* crel, int32_t mx, int32_t npair, int32_t which);
void prtfrg(const double* arel, const double* crel, int32_t mx, int32_t npair);
void prtfrg1(const double* arel, const double* drel, const double* crel, int32_t mx, int32_t npair, int32_t which);

// A stop of the fragment code: the master prints the lines (records joined by newlines, as
// fformat gives them), and the run ends; efp_stop_list prints one list-directed text.
[[noreturn]] void efp_stop(const std::string& lines);
[[noreturn]] void efp_stop_list(const std::string& text);

}  // namespace korvid

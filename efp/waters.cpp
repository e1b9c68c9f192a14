// The built-in water potentials H2ORHF, H2ODFT and H2OSPC: they fill the own-frame records as a
// potential group would, and the RHF and DFT waters store their water-water repulsion fit.
#include <algorithm>
#include <cmath>

#include "core/daf.h"
#include "core/records/efp.h"
#include "efp/data/waters.h"
#include "efp/efprec.h"

namespace korvid {

namespace {

// Copies one built-in water from its table into the staging arrays. Here ifrg selects only the
// point counts; the flags, screen code and own-frame arrays have no fragment index and describe
// the potential now being staged. Staging rows start at 1 and table rows at 0, hence the k - 1
// offsets.
void first_model_water(int32_t ifrg, const water_data::Water& w) {
    reset_staging();
    Frgstd& s = FRGSTD;
    Dotmp& d = DOTMP;
    Frginf& f = FRGINF;
    f.n_mult_pts[ifrg] = w.nmult;
    f.n_pol_pts[ifrg] = 5;
    f.n_rep_pts[ifrg] = 3;
    POLTMP.n_disp_pts[ifrg] = 0;
    f.has_charges = f.has_dipoles = f.has_quadrupoles = f.has_octupoles = 1;
    f.has_polarizability = f.has_repulsion = 1;
    f.screen_code = w.screen_code;
    for (int k = 1; k <= w.nmult; ++k) {
        const water_data::MultPoint& m = w.mult[k - 1];
        s.mult_name_own[k] = Word8(m.name);
        for (int c = 0; c < 3; ++c) s.mult_xyz_own[k][c] = m.xyz[c];
        FRGMSS.mass_own[k] = m.mass;
        FRGMSS.znuc_own[k] = m.znuc;
        for (int c = 0; c < 2; ++c) s.mult_charge_own[k][c] = m.charge[c];
        for (int c = 0; c < 3; ++c) s.mult_dipole_own[k][c] = m.dipole[c];
        for (int c = 0; c < 6; ++c) s.mult_quad_own[k][c] = m.quad[c];
        for (int c = 0; c < 10; ++c) s.mult_oct_own[k][c] = m.oct[c];
        s.screen_amult_own[k] = m.screen[0];
        s.screen_bmult_own[k] = m.screen[1];
        s.screen2_amult_own[k] = m.screen2[0];
        s.screen2_bmult_own[k] = m.screen2[1];
        d.mult_has_charge_own[k] = 1;
        // The moment values are copied for every point, but the flags mark them present only from
        // first_with_moments on; with a value of 4, points 1 to 3 would be flagged as charge only.
        const int moments = k >= w.first_with_moments ? 1 : 0;
        d.mult_has_dipole_own[k] = d.mult_has_quad_own[k] = d.mult_has_oct_own[k] = moments;
    }
    static const char* const pol_names[5] = {"LMO1", "LMO2", "LMO3", "LMO4", "LMO5"};
    for (int k = 1; k <= 5; ++k) {
        s.pol_name_own[k] = Word8(pol_names[k - 1]);
        for (int c = 0; c < 3; ++c) s.pol_xyz_own[k][c] = w.pol[k - 1].xyz[c];
        for (int c = 0; c < 9; ++c) s.pol_tensor_own[k][c] = w.pol[k - 1].tensor[c];
    }
    for (int r = 1; r <= 3; ++r) {
        // The three repulsion points are consecutive multipole points starting at first_rep and
        // reuse their names and coordinates, so the multipole loop has to run first. Each point
        // owns two consecutive terms: r = 2 takes terms 3 and 4.
        const int k = w.first_rep + r - 1;
        s.rep_name_own[r] = s.mult_name_own[k];
        for (int c = 0; c < 3; ++c) s.rep_xyz_own[r][c] = s.mult_xyz_own[k][c];
        s.rep_first_term_own[r] = 2 * r - 1;
        s.rep_last_term_own[r] = 2 * r;
        for (int t = 2 * r - 1; t <= 2 * r; ++t) {
            s.rep_coef_own[t] = w.rep[t - 1].coef;
            s.rep_zeta_own[t] = w.rep[t - 1].zeta;
            s.rep_power_own[t] = 2;
        }
    }
    // The pair fit, AREL(4,4) then CREL(4,4), first index fastest: O1, H2, H3, centre.
    static const int kind[4] = {0, 1, 1, 2};
    // Both hydrogens share kind 1, so six values per table fill the symmetric 4 x 4 matrices. H2
    // with the centre (a = 1, b = 3) has kinds 1 and 2, hence v = 4; it lands in fit[13] for AREL
    // and fit[29] for CREL, and the swapped pair reads the same value.
    static const int slot[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    double fit[32];
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
            const int v = slot[kind[a]][kind[b]];
            fit[a + 4 * b] = w.arel[v];
            fit[16 + a + 4 * b] = w.crel[v];
        }
    dawrit(IOFILE.idaf, IOFILE.dir(), fit, 32, 75, 0);
    // Rows written: the multipole points, five polarisable points, three repulsion points and
    // six fit terms.
    staging_rows_used(std::max(w.nmult, 6));
}

}  // namespace

void watrhf(int32_t ifrg) { first_model_water(ifrg, water_data::kRhf); }

void watdft(int32_t ifrg) { first_model_water(ifrg, water_data::kDft); }

// Builds the three-site water from its geometry: bond length 1 angstrom and the tetrahedral angle,
// about 109.47 degrees. There are no polarisable, repulsion or dispersion points, and no pair fit
// is written.
void spcewa(int32_t ifrg) {
    reset_staging();
    Frgstd& s = FRGSTD;
    Frginf& f = FRGINF;
    f.n_mult_pts[ifrg] = 3;
    f.n_pol_pts[ifrg] = f.n_rep_pts[ifrg] = 0;
    POLTMP.n_disp_pts[ifrg] = 0;
    f.has_charges = 1;
    f.has_dipoles = f.has_quadrupoles = f.has_octupoles = f.has_polarizability = f.has_repulsion = 0;
    constexpr double bohr = 1.8897259877218677;
    const double half = 0.5 * std::acos(-1.0 / 3.0);
    const double mh = water_data::kSpcMassH, mo = water_data::kSpcMassO;
    // This puts the centre of mass at the origin: mo * zo + 2 * mh * zh = 0. The oxygen lies on +z
    // and the hydrogens in the yz plane, at y of about -1.543 and +1.543 bohr.
    const double zo = 2.0 * mh * std::cos(half) / (2.0 * mh + mo) * bohr;
    const double yh = std::sin(half) * bohr, zh = zo - std::cos(half) * bohr;
    const double xyz[3][3] = {{0.0, 0.0, zo}, {0.0, -yh, zh}, {0.0, yh, zh}};
    static const char* const names[3] = {"ZO1", "ZH2", "ZH3"};
    for (int k = 1; k <= 3; ++k) {
        s.mult_name_own[k] = Word8(names[k - 1]);
        for (int c = 0; c < 3; ++c) s.mult_xyz_own[k][c] = xyz[k - 1][c];
        FRGMSS.mass_own[k] = k == 1 ? mo : mh;
        s.mult_charge_own[k][0] = k == 1 ? water_data::kSpcChargeO : water_data::kSpcChargeH;
        // Three point charges and nothing else.
        DOTMP.mult_has_charge_own[k] = 1;
    }
}

}  // namespace korvid

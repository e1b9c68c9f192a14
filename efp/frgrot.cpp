// Placement: the rigid motion that carries three named points of a potential's own frame onto
// their $EFRAG positions, applied to every point, tensor and orbital of the potential, appended to
// the placed tables.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/format.h"
#include "core/records/efp.h"
#include "efp/efprec.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// The orthonormal frame of three points; false when the points coincide or lie on one line (or
// carry NaN), so that no frame exists.
bool frame(const double* p, double* r) {
    double e1[3], e2[3];
    for (int c = 0; c < 3; ++c) {
        e1[c] = p[3 + c] - p[c];
        e2[c] = p[6 + c] - p[c];
    }
    auto norm = [](const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    const double l1 = norm(e1), l2 = norm(e2);
    bool ok = l1 > 0.0 && l2 > 0.0;
    for (int c = 0; c < 3; ++c) {
        e1[c] /= l1;
        e2[c] /= l2;
    }
    const double u = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
    for (int c = 0; c < 3; ++c) e2[c] -= u * e1[c];
    double e3[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double n2 = norm(e2), n3 = norm(e3);
    // The sine of the angle at the first point: below this the frame is lost in rounding.
    ok = ok && n2 > 1.0e-8 && n3 > 1.0e-8;
    const double n1 = norm(e1);
    for (int c = 0; c < 3; ++c) {
        r[c] = e1[c] / n1;
        r[3 + c] = e2[c] / n2;
        r[6 + c] = e3[c] / n3;
    }
    return ok;
}

// The index maps of the symmetric tensor of the components first..last (rank up to 4): the
// component of each index tuple, the tuple of each component, and for each axis the digit and the
// tuple with that digit zeroed. Made once per component range; searching them at every rotation
// was most of the placement of a thousand fragments.
struct TensorMap {
    int rank = 0, size = 1, ncomp = 0;
    uint8_t comp_of[81] = {}, idx_of[15] = {};
    uint8_t digit[4][81] = {}, base[4][81] = {};
};

TensorMap make_tensor_map(int first, int last) {
    TensorMap tm;
    tm.ncomp = last - first + 1;
    const CartPow& p0 = cart_powers(first);
    tm.rank = p0.lx + p0.ly + p0.lz;
    for (int k = 0; k < tm.rank; ++k) tm.size *= 3;
    // The tensor element of an index tuple is the component with those powers.
    for (int idx = 0; idx < tm.size; ++idx) {
        int n[3] = {0, 0, 0};
        for (int k = 0, v = idx; k < tm.rank; ++k, v /= 3) ++n[v % 3];
        for (int q = 0; q < tm.ncomp; ++q) {
            const CartPow& p = cart_powers(first + q);
            if (p.lx == n[0] && p.ly == n[1] && p.lz == n[2]) {
                tm.comp_of[idx] = uint8_t(q);
                break;
            }
        }
    }
    for (int axis = 0, stride = 1; axis < tm.rank; ++axis, stride *= 3)
        for (int idx = 0; idx < tm.size; ++idx) {
            const int d = (idx / stride) % 3;
            tm.digit[axis][idx] = uint8_t(d);
            tm.base[axis][idx] = uint8_t(idx - d * stride);
        }
    for (int q = 0; q < tm.ncomp; ++q) {
        const CartPow& p = cart_powers(first + q);
        int idx = 0, stride = 1;
        for (int k = 0; k < p.lx; ++k, stride *= 3) idx += 0 * stride;
        for (int k = 0; k < p.ly; ++k, stride *= 3) idx += 1 * stride;
        for (int k = 0; k < p.lz; ++k, stride *= 3) idx += 2 * stride;
        tm.idx_of[q] = uint8_t(idx);
    }
    return tm;
}

const TensorMap& tensor_map(int first, int last) {
    // The ranges met: d, f and g shells, second and third moments.
    static const TensorMap d = make_tensor_map(5, 10), f = make_tensor_map(11, 20), g = make_tensor_map(21, 35);
    if (first == 5 && last == 10) return d;
    if (first == 11 && last == 20) return f;
    if (first == 21 && last == 35) return g;
    static thread_local TensorMap other;
    other = make_tensor_map(first, last);
    return other;
}

// Rotation of symmetric Cartesian tensors by M (row-major m[a][i]).
struct Rotation {
    double m[3][3];

    void vector(const double* v, double* out) const {
        for (int a = 0; a < 3; ++a) out[a] = m[a][0] * v[0] + m[a][1] * v[1] + m[a][2] * v[2];
    }
    // A full 3x3 tensor in the order XX YY ZZ XY XZ YZ YX ZX ZY: M A M^T.
    void full2(const double* t, double* out) const {
        static const int at[3][3] = {{0, 3, 4}, {6, 1, 5}, {7, 8, 2}};
        double a[3][3], b[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = t[at[i][j]];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) s += m[i][k] * a[k][l] * m[j][l];
                b[i][j] = s;
            }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[at[i][j]] = b[i][j];
    }
    // The components first..last of the global Cartesian numbering (a shell or a multipole of
    // rank L), each multiplied by before[] into the symmetric tensor, rotated in every index, and
    // multiplied by after[] on the way back.
    void symmetric(int first, int last, const double* before, const double* after, double* c) const {
        const TensorMap& tm = tensor_map(first, last);
        const int size = tm.size;
        double t[81], u[81];
        for (int idx = 0; idx < size; ++idx) {
            const int q = tm.comp_of[idx];
            t[idx] = c[q] * before[q];
        }
        for (int axis = 0, stride = 1; axis < tm.rank; ++axis, stride *= 3) {
            const uint8_t* digit = tm.digit[axis];
            const uint8_t* base = tm.base[axis];
            for (int idx = 0; idx < size; ++idx) {
                const double* r = m[digit[idx]];
                const int b = base[idx];
                u[idx] = r[0] * t[b] + r[1] * t[b + stride] + r[2] * t[b + 2 * stride];
            }
            for (int idx = 0; idx < size; ++idx) t[idx] = u[idx];
        }
        for (int q = 0; q < tm.ncomp; ++q) c[q] = t[tm.idx_of[q]] * after[q];
    }
};

constexpr double kOnes[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// The factors of the orbital coefficients of d, f and g shells.
constexpr double kDBefore[6] = {1, 1, 1, 0.8660254, 0.8660254, 0.8660254};
constexpr double kDAfter[6] = {1, 1, 1, 1.1547005434251698, 1.1547005434251698, 1.1547005434251698};
constexpr double kF1 = 0.7453559926666666, kF2 = 1.3416407861997477;
constexpr double kFBefore[10] = {1, 1, 1, kF1, kF1, kF1, kF1, kF1, kF1, kF1 * 0.866025404};
constexpr double kFAfter[10] = {1, 1, 1, kF2, kF2, kF2, kF2, kF2, kF2, 1.549193337750803};
constexpr double kG1 = 0.66143782775, kG2 = 0.569275042525063, kG3 = 0.493006648689885;
constexpr double kH1 = 1.5118578920738177, kH2 = 1.7566201313945249, kH3 = 2.02837021094421;
constexpr double kGBefore[15] = {1, 1, 1, kG1, kG1, kG1, kG1, kG1, kG1, kG2, kG2, kG2, kG3, kG3, kG3};
constexpr double kGAfter[15] = {1, 1, 1, kH1, kH1, kH1, kH1, kH1, kH1, kH2, kH2, kH2, kH3, kH3, kH3};

// One column of orbital coefficients over the shells of a fragment type.
void rotate_orbital(const Rotation& r, int type, double* col) {
    const Efpbas& b = EFPBAS;
    for (int s = 1; s <= b.n_shells[type]; ++s) {
        const int first = b.shell_first_comp[type][s], last = b.shell_last_comp[type][s];
        double* c = col + b.shell_first_bf[type][s] - 1;
        switch (last - first + 1) {
            case 3: {
                double v[3];
                r.vector(c, v);
                for (int k = 0; k < 3; ++k) c[k] = v[k];
                break;
            }
            case 4: {
                double v[3];
                r.vector(c + 1, v);
                for (int k = 0; k < 3; ++k) c[1 + k] = v[k];
                break;
            }
            case 6: r.symmetric(5, 10, kDBefore, kDAfter, c); break;
            case 10: r.symmetric(11, 20, kFBefore, kFAfter, c); break;
            case 15: r.symmetric(21, 35, kGBefore, kGAfter, c); break;
            default: break;
        }
    }
}

// Repulsion and dispersion fit terms placed so far.
int32_t g_rep_offset = 0, g_disp_offset = 0;

}  // namespace

void rotmat(const double* p, double* r) { frame(p, r); }

void efp_turn_orbital(const double* r, int type, double* col) {
    Rotation rot{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) rot.m[a][b] = r[a + 3 * b];
    rotate_orbital(rot, type, col);
}

void frgrot(const Word8& group, int32_t ifrg, EfpOrbitals& orb) {
    const Frgstd& s = FRGSTD;
    Frginf& f = FRGINF;
    const int nm = f.n_mult_pts[ifrg];
    if (ifrg == 1) g_rep_offset = g_disp_offset = 0;

    // The three named points (the last of a name counts).
    int j[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        for (int m = 1; m <= nm; ++m)
            if (s.mult_name_own[m] == FRAGMT.pos_name[ifrg][k]) j[k] = m;
        if (j[k] == 0)
            efp_stop(fformat("(1X,'****',A8,' NOT FOUND IN ',A8,'****')", {FRAGMT.pos_name[ifrg][k], group}));
    }
    double lab[9], own[9], rl[9], ro[9];
    for (int k = 0; k < 3; ++k) {
        lab[3 * k] = FRAGMT.pos_x[ifrg][k];
        lab[3 * k + 1] = FRAGMT.pos_y[ifrg][k];
        lab[3 * k + 2] = FRAGMT.pos_z[ifrg][k];
        for (int c = 0; c < 3; ++c) own[3 * k + c] = s.mult_xyz_own[j[k]][c];
    }
    const bool lab_ok = frame(lab, rl), own_ok = frame(own, ro);
    if (!lab_ok || !own_ok)
        efp_stop(fformat("(/,1X,'*** ERROR *** THE POSITIONING POINTS ',3(A8,1X),'OF FRAGMENT',I5,' (',A,')',/,1X,"
                         "'COINCIDE OR LIE ON ONE LINE ',A,': THEY DEFINE NO ORIENTATION.')",
                         {FRAGMT.pos_name[ifrg][0], FRAGMT.pos_name[ifrg][1], FRAGMT.pos_name[ifrg][2], ifrg,
                          FRAGMT.potential_name[ifrg].trimmed(), lab_ok ? "IN ITS POTENTIAL GROUP" : "IN $EFRAG"}));
    // M = R_lab R_own^T; the frames are column-major, column k holding axis k.
    Rotation rot{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += rl[3 * k + a] * ro[3 * k + b];
            rot.m[a][b] = sum;
        }
    const double* origin = own;
    auto place = [&](const double* x, double* out) {
        const double d[3] = {x[0] - origin[0], x[1] - origin[1], x[2] - origin[2]};
        rot.vector(d, out);
        for (int c = 0; c < 3; ++c) out[c] += lab[c];
    };

    Efmult& em = EFMULT;
    Domult& dm = DOMULT;
    const Dotmp& dt = DOTMP;
    Frgmss& ms = FRGMSS;
    const bool spc = builtin_water(group, "H2OSPC");
    for (int m = 1; m <= nm; ++m) {
        const int g = f.total_mult_pts + m;
        place(s.mult_xyz_own[m].data(), em.mult_xyz[g].data());
        em.mult_name[g] = s.mult_name_own[m];
        ms.mult_mass[g] = ms.mass_own[m];
        // A point carries a charge only where its group gave one.
        const double has_q = dt.mult_has_charge_own[m] ? 1.0 : 0.0;
        em.mult_charge[g][0] = has_q * s.mult_charge_own[m][0];
        em.mult_charge[g][1] = has_q * s.mult_charge_own[m][1];
        dm.mult_has_charge[g] = dt.mult_has_charge_own[m];
        dm.mult_has_dipole[g] = dt.mult_has_dipole_own[m];
        dm.mult_has_quad[g] = dt.mult_has_quad_own[m];
        dm.mult_has_oct[g] = dt.mult_has_oct_own[m];
        em.screen_bmult[g] = s.screen_bmult_own[m];
        em.screen_amult[g] = s.screen_amult_own[m];
        em.screen2_bmult[g] = s.screen2_bmult_own[m];
        em.screen2_amult[g] = s.screen2_amult_own[m];
        ms.mult_znuc[g] = ms.znuc_own[m];
        rot.vector(s.mult_dipole_own[m].data(), em.mult_dipole[g].data());
        for (int c = 0; c < 6; ++c) em.mult_quad[g][c] = s.mult_quad_own[m][c];
        rot.symmetric(5, 10, kOnes, kOnes, em.mult_quad[g].data());
        for (int c = 0; c < 10; ++c) em.mult_oct[g][c] = s.mult_oct_own[m][c];
        rot.symmetric(11, 20, kOnes, kOnes, em.mult_oct[g].data());
        if (POLTMP.fragtyp_mp2 == 1 && !spc) {
            Pol2& p2 = POL2;
            const Poltmp& h = POLTMP;
            p2.mult2_charge[g] = h.mult2_charge_own[m];
            p2.mult2_screen_bmult[g] = h.mult2_screen_bmult_own[m];
            p2.mult2_screen_amult[g] = h.mult2_screen_amult_own[m];
            p2.mult2_screen2_bmult[g] = h.mult2_screen2_bmult_own[m];
            p2.mult2_screen2_amult[g] = h.mult2_screen2_amult_own[m];
            rot.vector(h.mult2_dipole_own[m].data(), p2.mult2_dipole[g].data());
            p2.mult2_quad[g] = h.mult2_quad_own[m];
            rot.symmetric(5, 10, kOnes, kOnes, p2.mult2_quad[g].data());
        }
    }
    // The rigid SPC/E water carries its three charges and nothing else.
    if (spc) return;

    Efppar& pp = EFPPAR;
    pp.pol_screen_flag = PLSCR.polscr;
    pp.ind_screen_flag = PLSCR.indscr;
    const int np = f.n_pol_pts[ifrg];
    for (int p = 1; p <= np; ++p) {
        const int h = f.total_pol_pts + p;
        place(s.pol_xyz_own[p].data(), pp.pol_xyz[h].data());
        pp.pol_name[h] = s.pol_name_own[p];
        pp.pol_screen[h] = s.pol_screen_own[p];
        if (POLTMP.fragtyp_mp2 == 1 && p == np)
            rot.full2(s.pol_tensor_own[p].data(), POL2.frag_pol_tensor[ifrg].data());
        else
            rot.full2(s.pol_tensor_own[p].data(), pp.pol_tensor[h].data());
    }

    Reppar& rp = REPPAR;
    for (int r = 1; r <= f.n_rep_pts[ifrg]; ++r) {
        const int h = f.total_rep_pts + r;
        place(s.rep_xyz_own[r].data(), rp.rep_xyz[h].data());
        rp.rep_name[h] = s.rep_name_own[r];
        rp.rep_first_term[h] = s.rep_first_term_own[r] + g_rep_offset;
        rp.rep_last_term[h] = s.rep_last_term_own[r] + g_rep_offset;
        for (int t = s.rep_first_term_own[r]; t <= s.rep_last_term_own[r]; ++t) {
            rp.rep_coef[g_rep_offset + t] = s.rep_coef_own[t];
            rp.rep_power[g_rep_offset + t] = s.rep_power_own[t];
            rp.rep_zeta[g_rep_offset + t] = s.rep_zeta_own[t];
        }
    }
    if (f.n_rep_pts[ifrg] > 0) g_rep_offset = rp.rep_last_term[f.total_rep_pts + f.n_rep_pts[ifrg]];

    Pol2& p2 = POL2;
    const Poltmp& h2 = POLTMP;
    const int nd = h2.n_disp_pts[ifrg];
    for (int d = 1; d <= nd; ++d) {
        const int h = h2.total_disp_pts + d;
        place(p2.disp_xyz_own[d].data(), p2.disp_xyz[h].data());
        p2.disp_name[h] = p2.disp_name_own[d];
        p2.disp_first_term[h] = h2.disp_first_term_own[d] + g_disp_offset;
        p2.disp_last_term[h] = h2.disp_last_term_own[d] + g_disp_offset;
        for (int t = h2.disp_first_term_own[d]; t <= h2.disp_last_term_own[d]; ++t) {
            p2.disp_coef[g_disp_offset + t] = h2.disp_coef_own[t];
            p2.disp_power[g_disp_offset + t] = h2.disp_power_own[t];
            p2.disp_zeta[g_disp_offset + t] = h2.disp_zeta_own[t];
        }
    }
    if (nd > 0) g_disp_offset = p2.disp_last_term[h2.total_disp_pts + nd];

    const int type = FRGTYP.frag_type[ifrg];
    if (EFPBAS.n_ao_centers[type] > 0) {
        Efpbas& b = EFPBAS;
        for (int c = 1; c <= b.n_ao_centers[type]; ++c) {
            double* x = b.ao_center_xyz[b.total_ao_centers + c].data();
            double out[3];
            place(x, out);
            for (int k = 0; k < 3; ++k) x[k] = out[k];
        }
        Paulmo& l = PAULMO;
        for (int j2 = 1; j2 <= l.n_lmo[ifrg]; ++j2) {
            rotate_orbital(rot, type, orb.lmo + int64_t(l.total_lmo + j2 - 1) * orb.mxbf);
            double* x = l.lmo_centroid[l.total_lmo + j2].data();
            double out[3];
            place(x, out);
            for (int k = 0; k < 3; ++k) x[k] = out[k];
        }
        for (int j2 = 1; j2 <= l.n_canon[ifrg]; ++j2)
            rotate_orbital(rot, type, orb.canon + int64_t(EFPCMO.total_ao + j2 - 1) * orb.mxbf);
    }

    for (int e = 1; e <= f.n_dyn_pts[ifrg]; ++e) {
        const int h = f.total_dyn_pts + e;
        place(s.dyn_xyz_own[e].data(), pp.dyn_xyz[h].data());
        pp.dyn_name[h] = s.dyn_name_own[e];
        rot.full2(s.dyn_tensor_own[e].data(), pp.dyn_tensor[h].data());
    }
}

}  // namespace korvid

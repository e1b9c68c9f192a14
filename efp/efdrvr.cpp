// The energy of fragments among themselves: the static field at the polarisable points, the
// induced dipoles made self-consistent, the polarisation and dynamic-dispersion energies, and the
// driver that sums every term and prints the fragment energy table.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/efpfmo.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "efp/dual.h"
#include "efp/efp.h"
#include "efp/ewald.h"
#include "efp/efp2.h"
#include "efp/efpfmo.h"
#include "efp/efprec.h"
#include "efp/epen_t.h"
#include "efp/erfc_screen.h"
#include "geometry/geometry.h"
#include "integrals/integrals.h"
#include "solvation/pcm.h"
#include "pxj/pxj.h"
#include "pxj/window.h"

namespace korvid {

namespace {

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// erfc of a screened pair, x being exp(-br^2): the value form reuses x, the derivative form
// takes the library's.
double screened_erfc(double br, double x) { return erfc_screen(br, x); }
template <int N>
Dual<N> screened_erfc(const Dual<N>& br, const Dual<N>&) {
    return erfc(br);
}

// First polarisable point of each fragment (1-based), fragment n + 1 one past the last.
std::vector<int> pol_first() {
    const Frginf& f = FRGINF;
    std::vector<int> first(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) first[i + 1] = first[i] + f.n_pol_pts[i];
    return first;
}

bool second_pass() { return POLTMP.fragtyp_mp2 == 1 && POLTMP.pol_second_pass == 1; }
bool first_pass_hf() { return POLTMP.fragtyp_mp2 == 1 && POLTMP.pol_first_pass == 1; }

[[noreturn]] void coincide(const char* what, int i, int fi, const Word8& other, int k, int fk) {
    if (PAR.maswrk)
        fwrite(6,
               "(/,1X,'*** ERROR *** POLARIZABLE POINT ',A8,' (',I5,') OF FRAGMENT',I5,' LIES ON ',A,' POINT ',A8,"
               "' (',I5,') OF FRAGMENT',I5,':',/,1X,'THE FIELD BETWEEN THEM IS SINGULAR.')",
               EFPPAR.pol_name[i], i, fi, std::string(what), other, k, fk);
    abrt();
}

// Field at polarisable point i of the dipoles m (and, when given, mt) at polarisable point j,
// r = R_i - R_j - shift, added to out (and outt).
inline void dipole_field(int i, int j, const double* r, double w, bool damped, const double* m, double* out,
                         const double* mt, double* outt, double beta = 0, const double* screened = nullptr) {
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2], rr = std::sqrt(r2);
    const double i3 = 1.0 / (r2 * rr), i5 = i3 / r2;
    double d1 = 0, q = 0;
    if (damped && PLSCR.polscr == 1 && rr <= SCRPAR.scroff) {
        const double ai = EFPPAR.pol_screen[i], aj = EFPPAR.pol_screen[j];
        const double p = rr * ai, pq = rr * aj, a2 = ai * ai, b2 = aj * aj, d = std::fabs(ai - aj);
        double gl, gk, f3;
        epenchdip(p, pq, a2, b2, d, d1, gl, gk);
        epenchqu(p, pq, a2, b2, d, r2, f3, gl, gk);
        q = -f3 * i3;
    }
    // The periodic form screens the pair by erfc (the rest of the lattice comes from the
    // reciprocal sum) and takes it unswitched; the damping keeps the switching.
    double b1 = w, b2 = 0;
    if (screened) {
        b1 = screened[0], b2 = screened[1];
    } else if (beta > 0) {
        const double br = beta * rr, x = std::exp(-br * br);
        b1 = erfc_screen(br, x) + 2 / std::sqrt(M_PI) * br * x;
        b2 = 4 * beta * beta * beta / std::sqrt(M_PI) * x / r2;
    }
    const double c5 = 3 * i5 * (b1 + w * d1) + b2 + w * q, c3 = i3 * (b1 + w * d1);
    const double rm = r[0] * m[0] + r[1] * m[1] + r[2] * m[2];
    for (int a = 0; a < 3; ++a) out[a] += c5 * r[a] * rm - c3 * m[a];
    if (mt) {
        const double rt = r[0] * mt[0] + r[1] * mt[1] + r[2] * mt[2];
        for (int a = 0; a < 3; ++a) outt[a] += c5 * r[a] * rt - c3 * mt[a];
    }
}

// The erfc factors of the screened point pairs in the order the sweeps meet them, made in the
// first sweep of an iteration and read in the later ones (the points do not move meanwhile).
// Kept in blocks: one growing vector copied itself and faulted in twice its final size (some
// 25 MB for 1000 waters on one process) while the first sweep filled it.
struct ScreenCache {
    static constexpr size_t kBlock = size_t(1) << 16;  // words, even: a pair's two never split
    std::vector<std::unique_ptr<double[]>> blocks;
    size_t at = 0;
    bool filled = false;
    // The next pair's two words (made room for in the first sweep).
    double* next() {
        const size_t b = at / kBlock;
        if (b == blocks.size()) blocks.push_back(std::make_unique_for_overwrite<double[]>(kBlock));
        double* p = blocks[b].get() + at % kBlock;
        at += 2;
        return p;
    }
};

// Field of the dipoles mu (and conj) of every other fragment at the points of fragment fi,
// fm/ft holding three values per point of fi; in the second pass only each fragment's last
// point takes and gives a field, undamped.
void induced_field(int fi, const std::vector<int>& first, const Pts<3, MXFGPT>& mu, const Pts<3, MXFGPT>* conj,
                   double* fm, double* ft, ScreenCache* cache = nullptr) {
    const bool sp = second_pass();
    const double beta = !sp && ewald_pol_on() ? EWALD.beta : 0.0;
    const int ilo = sp ? first[fi + 1] - 1 : first[fi];
    for (int fj = 1; fj <= FRGINF.nfrag; ++fj) {
        if (fj == fi || first[fj + 1] == first[fj]) continue;
        EfpPair pr;
        if (!efp_pair(fi, fj, pr)) continue;
        for (int i = std::max(ilo, first[fi]); i < first[fi + 1]; ++i) {
            double* oi = fm + 3 * (i - first[fi]);
            double* ti = conj ? ft + 3 * (i - first[fi]) : nullptr;
            for (int j = sp ? first[fj + 1] - 1 : first[fj]; j < first[fj + 1]; ++j) {
                double r[3];
                for (int a = 0; a < 3; ++a) r[a] = EFPPAR.pol_xyz[i][a] - EFPPAR.pol_xyz[j][a] - pr.shift[a];
                if (dot3(r, r) < 1.0e-12) coincide("POLARIZABLE", i, fi, EFPPAR.pol_name[j], j, fj);
                // The lattice sum takes the pair at its own nearest image; its damping, a pair
                // correction, stays at the centres' image.
                double ro[3];
                const bool split = beta > 0 && own_image(EFPPAR.pol_xyz[i].data(), EFPPAR.pol_xyz[j].data(), pr, ro);
                const double* rb = split ? ro : r;
                const double* bb = nullptr;
                if (beta > 0 && cache) {
                    double* p = cache->next();
                    if (!cache->filled) {
                        const double r2 = dot3(rb, rb), rr = std::sqrt(r2), br = beta * rr, x = std::exp(-br * br);
                        p[0] = erfc_screen(br, x) + 2 / std::sqrt(M_PI) * br * x;
                        p[1] = 4 * beta * beta * beta / std::sqrt(M_PI) * x / r2;
                    }
                    bb = p;
                }
                const double* mt = conj ? (*conj)[j].data() : nullptr;
                if (!split) {
                    dipole_field(i, j, r, pr.s, !sp, mu[j].data(), oi, mt, ti, beta, bb);
                    continue;
                }
                dipole_field(i, j, ro, pr.s, false, mu[j].data(), oi, mt, ti, beta, bb);
                if (sp || PLSCR.polscr != 1) continue;
                // The damping alone: the damped less the bare field at r (beta 0: weight pr.s).
                double dm[3] = {0, 0, 0}, dt[3] = {0, 0, 0}, bm[3] = {0, 0, 0}, bt[3] = {0, 0, 0};
                dipole_field(i, j, r, pr.s, true, mu[j].data(), dm, mt, dt);
                dipole_field(i, j, r, pr.s, false, mu[j].data(), bm, mt, bt);
                for (int a = 0; a < 3; ++a) {
                    oi[a] += dm[a] - bm[a];
                    if (ti) ti[a] += dt[a] - bt[a];
                }
            }
        }
    }
}

void apply(const double* t, const double* f, double* out, bool transpose) {
    // XX YY ZZ XY XZ YZ YX ZX ZY: row a, column b.
    const double m[3][3] = {{t[0], t[3], t[4]}, {t[6], t[1], t[5]}, {t[7], t[8], t[2]}};
    for (int a = 0; a < 3; ++a) {
        out[a] = 0;
        for (int b = 0; b < 3; ++b) out[a] += (transpose ? m[b][a] : m[a][b]) * f[b];
    }
}

}  // namespace

namespace {

// A multipole point as the static field sees it: charges, screening, dipole, traceless
// quadrupole (of the HF-level set in the first pass of FRAGTYP=MP2).
template <class T>
struct Source {
    bool charge = false, dipole = false, quad = false;
    double e = 0, n = 0, sa = 0, sc = 0;
    T m[3], th[6];
};

Source<double> source(int k, bool hf) {
    Source<double> s;
    s.charge = DOMULT.mult_has_charge[k] != 0;
    s.dipole = DOMULT.mult_has_dipole[k] != 0;
    s.quad = DOMULT.mult_has_quad[k] != 0;
    const auto& c = hf ? POL2.mult2_charge[k] : EFMULT.mult_charge[k];
    s.e = c[0];
    s.n = c[1];
    s.sa = hf ? POL2.mult2_screen2_bmult[k] : EFMULT.screen2_bmult[k];
    s.sc = hf ? POL2.mult2_screen2_amult[k] : EFMULT.screen2_amult[k];
    const auto& m = hf ? POL2.mult2_dipole[k] : EFMULT.mult_dipole[k];
    for (int a = 0; a < 3; ++a) s.m[a] = m[a];
    for (int a = 0; a < 6; ++a) s.th[a] = 0;
    if (s.quad) {
        const auto& q = hf ? POL2.mult2_quad[k] : EFMULT.mult_quad[k];
        const double tr = q[0] + q[1] + q[2];
        for (int a = 0; a < 3; ++a) s.th[a] = (3 * q[a] - tr) / 2;
        for (int a = 3; a < 6; ++a) s.th[a] = 1.5 * q[a];
    }
    return s;
}

// Field at polarisable point i of the source point, r = R_i - R_k - shift, unswitched.
template <class T, class M>
void static_field(int i, const T* r, const Source<M>& k, int choice, bool damp, bool quad_damped, bool hf, T* F,
                  double beta = 0, const T* screened = nullptr) {
    using std::exp;
    using std::sqrt;
    const T r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    const T rr = sqrt(r2), r3 = r2 * rr, r5 = r3 * r2, r7 = r5 * r2;
    T d1 = 0.0, d3 = 0.0, q2 = 0.0, o3 = 0.0;
    if (damp && value(rr) <= SCRPAR.scroff) {
        const double ai = EFPPAR.pol_screen[i], ak = k.sc == 0 ? 1.0e20 : k.sa;
        const T p = rr * ai, q = rr * ak;
        const double a2 = ai * ai, b2 = ak * ak, d = std::fabs(ai - ak);
        T g1, g2, g3;
        epen_forms::chdip(p, q, a2, b2, d, d1, g1, d3);
        epen_forms::chqu(p, q, a2, b2, d, r2, q2, g1, g2);
        epen_forms::choct(p, q, a2, b2, d, r7, o3, g1, g3);
    }
    const T qd = -q2 / r3;
    // Periodic form: charges and dipoles screened by erfc, the rest of the lattice being in the
    // reciprocal sum.
    T b1 = 1.0, b2 = 0.0;
    if (screened) {
        b1 = screened[0], b2 = screened[1];
    } else if (beta > 0) {
        const T br = beta * rr, x = exp(-(br * br));
        b1 = screened_erfc(br, x) + (2.0 / std::sqrt(M_PI)) * br * x;
        b2 = (4.0 * beta * beta * beta / std::sqrt(M_PI)) * x / r2;
    }
    if (k.charge) {
        const double q = k.e + k.n;
        if (choice == 1) {
            // A Gaussian below e^-60 of its coefficient is left out.
            const T g = k.sc != 0 && k.sa * value(r2) < 60.0 ? k.sc * exp(-k.sa * r2) : T(0.0);
            for (int a = 0; a < 3; ++a) F[a] += q * ((b1 - g) * r[a] / r3 - 2.0 * k.sa * g * r[a] / rr);
        } else {
            for (int a = 0; a < 3; ++a) F[a] += (b1 * q + k.e * d1 + k.n * d3) * r[a] / r3;
        }
    }
    if (k.dipole) {
        const T dd = hf ? T(0.0) : d1, dq = hf ? T(0.0) : qd;
        const T rm = r[0] * k.m[0] + r[1] * k.m[1] + r[2] * k.m[2];
        for (int a = 0; a < 3; ++a) F[a] += (3.0 * r[a] * rm / r5 - k.m[a] / r3) * (b1 + dd) + (b2 + dq) * rm * r[a];
    }
    if (k.quad) {
        const M* t = k.th;
        const T tr[3] = {t[0] * r[0] + t[3] * r[1] + t[4] * r[2], t[3] * r[0] + t[1] * r[1] + t[5] * r[2],
                         t[4] * r[0] + t[5] * r[1] + t[2] * r[2]};
        const T trace = t[0] + t[1] + t[2];
        if (!quad_damped) {
            const T rtr = r[0] * tr[0] + r[1] * tr[1] + r[2] * tr[2];
            for (int a = 0; a < 3; ++a) F[a] += 5.0 * rtr * r[a] / r7 - trace * r[a] / r5 - 2.0 * tr[a] / r5;
        } else {
            const T D = 1.0 + d1;
            T s = 0.0;
            for (int a = 0; a < 3; ++a)
                s += t[a] * (o3 * r[a] * r[a] + 3.0 * D * (r2 - 5.0 * r[a] * r[a]) / r7 +
                             q2 * (3.0 * r[a] * r[a] - r2) / r5);
            const int pa[3] = {0, 0, 1}, pb[3] = {1, 2, 2};
            for (int c = 0; c < 3; ++c) s += 2.0 * t[3 + c] * r[pa[c]] * r[pb[c]] * (o3 - 15.0 * D / r7 + 3.0 * q2 / r5);
            s = s / 3.0;
            for (int a = 0; a < 3; ++a) F[a] -= s * r[a] + 2.0 / 3.0 * (3.0 * D / r5 + qd) * tr[a];
        }
    }
}

}  // namespace

namespace {

constexpr int kFieldLanes = 8;

// The static field at (xi, yi, zi) of the sources [0, n) of the columns, unswitched and undamped
// (the forms of static_field without damping; gauss: the Gaussian screening of the charges),
// added to F; r2min receives the smallest squared distance met.
struct SourceColumns {
    std::vector<double> x, y, z, q, sa, sc, m[3], th[6];
};
[[gnu::target_clones("avx2", "default")]] void static_field_run(double xi, double yi, double zi, const SourceColumns& c,
                                                                int lo, int hi, bool gauss, double* F, double& r2min) {
    constexpr int K = kFieldLanes;
    double acc[3][K] = {}, rmin[K];
    for (int l = 0; l < K; ++l) rmin[l] = 1.0e300;
    const double *cx = c.x.data(), *cy = c.y.data(), *cz = c.z.data(), *q = c.q.data(), *sa = c.sa.data(),
                 *sc = c.sc.data();
    const double *m0 = c.m[0].data(), *m1 = c.m[1].data(), *m2 = c.m[2].data();
    const double *t0 = c.th[0].data(), *t1 = c.th[1].data(), *t2 = c.th[2].data(), *t3 = c.th[3].data(),
                 *t4 = c.th[4].data(), *t5 = c.th[5].data();
    // One block of K sources (or fewer at the end, lanes past n left idle).
    auto block = [&](int j0, int n) __attribute__((always_inline)) {
        double dx[K], dy[K], dz[K], r2[K], g[K];
        for (int l = 0; l < n; ++l) {
            dx[l] = xi - cx[j0 + l];
            dy[l] = yi - cy[j0 + l];
            dz[l] = zi - cz[j0 + l];
            r2[l] = dx[l] * dx[l] + dy[l] * dy[l] + dz[l] * dz[l];
            rmin[l] = std::min(rmin[l], r2[l]);
            g[l] = 0.0;
        }
        // The Gaussian screening reaches only near pairs.
        if (gauss)
            for (int l = 0; l < n; ++l) {
                const int j = j0 + l;
                if (sc[j] != 0 && sa[j] * r2[l] < 60.0) g[l] = sc[j] * std::exp(-sa[j] * r2[l]);
            }
        for (int l = 0; l < n; ++l) {
            const int j = j0 + l;
            const double rr = std::sqrt(r2[l]), i1 = 1.0 / rr, i2 = i1 * i1, i3 = i2 * i1, i5 = i3 * i2,
                         i7 = i5 * i2;
            const double cq = gauss ? q[j] * ((1.0 - g[l]) * i3 - 2.0 * sa[j] * g[l] * i1) : q[j] * i3;
            const double rm = dx[l] * m0[j] + dy[l] * m1[j] + dz[l] * m2[j];
            const double tx = t0[j] * dx[l] + t3[j] * dy[l] + t4[j] * dz[l];
            const double ty = t3[j] * dx[l] + t1[j] * dy[l] + t5[j] * dz[l];
            const double tz = t4[j] * dx[l] + t5[j] * dy[l] + t2[j] * dz[l];
            const double rtr = dx[l] * tx + dy[l] * ty + dz[l] * tz, trace = t0[j] + t1[j] + t2[j];
            const double radial = cq + 3.0 * rm * i5 + 5.0 * rtr * i7 - trace * i5;
            acc[0][l] += radial * dx[l] - m0[j] * i3 - 2.0 * tx * i5;
            acc[1][l] += radial * dy[l] - m1[j] * i3 - 2.0 * ty * i5;
            acc[2][l] += radial * dz[l] - m2[j] * i3 - 2.0 * tz * i5;
        }
    };
    int j = lo;
    for (; j + K <= hi; j += K) block(j, K);
    if (j < hi) block(j, hi - j);
    for (int l = 0; l < K; ++l) {
        for (int a = 0; a < 3; ++a) F[a] += acc[a][l];
        r2min = std::min(r2min, rmin[l]);
    }
}

// Whether every pair of one of the fragments lo..hi (this process's by default) with polarisable
// points and another fragment that has points of the kind asked for (multipole points, or
// polarisable points) meets whole: no image shift, no cut-off, weight 1.
bool whole_pairs(bool partners_polarisable, int lo = EFPAR.first, int hi = EFPAR.last) {
    const Frginf& f = FRGINF;
    for (int fi = lo; fi <= hi; ++fi) {
        if (f.n_pol_pts[fi] == 0) continue;
        for (int fj = 1; fj <= f.nfrag; ++fj) {
            if (fj == fi || (partners_polarisable ? f.n_pol_pts[fj] : f.n_mult_pts[fj]) == 0) continue;
            EfpPair pr;
            if (!efp_pair(fi, fj, pr) || pr.s != 1.0 || pr.shift[0] != 0 || pr.shift[1] != 0 || pr.shift[2] != 0)
                return false;
        }
    }
    return true;
}

// The lattice sums of the static multipoles (the reciprocal structure factors and the surface
// dipole) made of the potentials' other copies, for the first polarisation pass of FRAGTYP=MP2
// fragments; those of the potentials themselves, which the electrostatic energy and its gradient
// hold, come back when the object goes.
class OtherCopySums {
  public:
    OtherCopySums() : on_(first_pass_hf() && ewald_pol_on()) {
        if (!on_) return;
        sums_ = std::make_unique<Ewald2>(EWALD2);
        tinfoil_ = EWTINF;
        surface_ = EWFLD.fld_tf_static;
        double r[7], t[3];
        recipr(r[0], r[1], r[2], r[3], r[4], r[5], r[6], 0);
        tinfoil(t[0], t[1], t[2], 0);
    }
    ~OtherCopySums() {
        if (!on_) return;
        EWALD2 = *sums_;
        EWTINF = tinfoil_;
        EWFLD.fld_tf_static = surface_;
    }
    OtherCopySums(const OtherCopySums&) = delete;
    OtherCopySums& operator=(const OtherCopySums&) = delete;

  private:
    bool on_;
    std::unique_ptr<Ewald2> sums_;
    Ewtinf tinfoil_;
    std::array<double, 3> surface_{};
};

}  // namespace

void frgfld() {
    const Frginf& f = FRGINF;
    const int npol = f.total_pol_pts;
    for (int i = 1; i <= npol; ++i) FRFD.f[i] = {0, 0, 0};
    // One fragment alone still feels its periodic images.
    if ((f.nfrag <= 1 && !ewald_pol_on()) || npol == 0) return;
    const bool hf = first_pass_hf();
    const int choice = f.screen_code / 2;
    const bool damp = choice == 3 && PLSCR.polscr == 1 && PLSCR.indscr == 0;
    const bool quad_damped = !(PLSCR.polscr == 0 || PLSCR.indscr == 1);
    std::vector<int> mfirst(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) mfirst[i + 1] = mfirst[i] + f.n_mult_pts[i];
    const std::vector<int> pfirst = pol_first();
    std::vector<Source<double>> src(f.total_mult_pts + 1);
    for (int k = 1; k <= f.total_mult_pts; ++k) src[k] = source(k, hf);
    // Nothing damped: the field of all other fragments' points may be taken in columns (not in
    // the periodic form, whose pairs are screened).
    const bool ewpol = ewald_pol_on();
    const bool undamped = !damp && !quad_damped && !ewpol;
    SourceColumns cols;
    if (undamped) {
        const int n = f.total_mult_pts;
        for (auto* v : {&cols.x, &cols.y, &cols.z, &cols.q, &cols.sa, &cols.sc}) v->assign(n, 0.0);
        for (auto& v : cols.m) v.assign(n, 0.0);
        for (auto& v : cols.th) v.assign(n, 0.0);
        for (int k = 1; k <= n; ++k) {
            const Source<double>& sk = src[k];
            cols.x[k - 1] = EFMULT.mult_xyz[k][0];
            cols.y[k - 1] = EFMULT.mult_xyz[k][1];
            cols.z[k - 1] = EFMULT.mult_xyz[k][2];
            if (sk.charge) {
                cols.q[k - 1] = sk.e + sk.n;
                cols.sa[k - 1] = sk.sa;
                cols.sc[k - 1] = sk.sc;
            }
            if (sk.dipole)
                for (int a = 0; a < 3; ++a) cols.m[a][k - 1] = sk.m[a];
            if (sk.quad)
                for (int a = 0; a < 6; ++a) cols.th[a][k - 1] = sk.th[a];
        }
    }
    EfpFragmentRuns runs;
    for (int fi; runs.next(fi);) {
        // In columns when every pair of the fragment meets whole.
        const bool columns = undamped && pfirst[fi + 1] > pfirst[fi] && whole_pairs(false, fi, fi);
        for (int i = pfirst[fi]; i < pfirst[fi + 1]; ++i) {
            if (columns) {
                double F[3] = {0, 0, 0}, r2min = 1.0e300;
                const double* xi = EFPPAR.pol_xyz[i].data();
                static_field_run(xi[0], xi[1], xi[2], cols, 0, mfirst[fi] - 1, choice == 1, F, r2min);
                static_field_run(xi[0], xi[1], xi[2], cols, mfirst[fi + 1] - 1, f.total_mult_pts, choice == 1, F, r2min);
                if (r2min >= 1.0e-12) {
                    FRFD.f[i] = {F[0], F[1], F[2]};
                    continue;
                }
            }
            double F[3] = {0, 0, 0};
            for (int fk = 1; fk <= f.nfrag; ++fk) {
                if (fk == fi) continue;
                EfpPair pr;
                if (!efp_pair(fi, fk, pr)) continue;
                double Fp[3] = {0, 0, 0};
                for (int k = mfirst[fk]; k < mfirst[fk + 1]; ++k) {
                    double r[3];
                    for (int a = 0; a < 3; ++a) r[a] = EFPPAR.pol_xyz[i][a] - EFMULT.mult_xyz[k][a] - pr.shift[a];
                    if (dot3(r, r) < 1.0e-12) coincide("MULTIPOLE", i, fi, EFMULT.mult_name[k], k, fk);
                    if (!ewpol) {
                        static_field(i, r, src[k], choice, damp, quad_damped, hf, Fp);
                        continue;
                    }
                    // Periodic form: the screened charges and dipoles unswitched; their
                    // penetration screening and damping, short-range pair corrections outside the
                    // lattice sum, and the quadrupoles at the nearest image keep the switching.
                    Source<double> cd = src[k], qd = src[k];
                    cd.quad = false;
                    qd.charge = qd.dipole = false;
                    double Fb[3] = {0, 0, 0}, Fs[3] = {0, 0, 0};
                    // The erfc factors once for both calls.
                    const double r2 = dot3(r, r), rr = std::sqrt(r2), br = EWALD.beta * rr, x = std::exp(-(br * br));
                    const double sb[2] = {erfc_screen(br, x) + (2.0 / std::sqrt(M_PI)) * br * x,
                                          (4.0 * EWALD.beta * EWALD.beta * EWALD.beta / std::sqrt(M_PI)) * x / r2};
                    // The lattice sum at the pair's own nearest image, the rest at the centres'.
                    double ro[3];
                    const bool split = own_image(EFPPAR.pol_xyz[i].data(), EFMULT.mult_xyz[k].data(), pr, ro);
                    if (split)
                        static_field(i, ro, cd, 0, false, quad_damped, hf, Fb, EWALD.beta);
                    else
                        static_field(i, r, cd, 0, false, quad_damped, hf, Fb, EWALD.beta, sb);
                    if (damp && rr <= SCRPAR.scroff) {
                        double Fr[3] = {Fb[0], Fb[1], Fb[2]};
                        if (split) {
                            Fr[0] = Fr[1] = Fr[2] = 0;
                            static_field(i, r, cd, 0, false, quad_damped, hf, Fr, EWALD.beta, sb);
                        }
                        static_field(i, r, cd, choice, damp, quad_damped, hf, Fs, EWALD.beta, sb);
                        for (int a = 0; a < 3; ++a) Fs[a] -= Fr[a];
                    } else if (choice == 1 && cd.charge) {
                        // Undamped, the screened form differs from the bare one only by the
                        // Gaussian screening of the charge (static_field's form): the dipole's
                        // term is not made twice.
                        const double q = cd.e + cd.n, r3 = r2 * rr;
                        if (cd.sc != 0 && cd.sa * r2 < 60.0) {
                            const double g = cd.sc * std::exp(-cd.sa * r2);
                            for (int a = 0; a < 3; ++a) Fs[a] = -q * (g * r[a] / r3 + 2.0 * cd.sa * g * r[a] / rr);
                        }
                    }
                    // Undamped and unscreened, both forms are the same: Fs stays zero.
                    static_field(i, r, qd, choice, damp, quad_damped, hf, Fp);
                    for (int a = 0; a < 3; ++a) {
                        F[a] += Fb[a];
                        Fp[a] += Fs[a];
                    }
                }
                for (int a = 0; a < 3; ++a) F[a] += pr.s * Fp[a];
            }
            FRFD.f[i] = {F[0], F[1], F[2]};
        }
    }
    if (PAR.goparr()) pxj_gsumf(675, &FRFD.f[1][0], 3 * int64_t(npol));
    if (ewpol) {
        // The lattice sums of the static field: reciprocal, surface, own-fragment exclusion.
        std::vector<double> e(3 * size_t(npol), 0.0);
        {
            const OtherCopySums other;
            ewald_static_field(e.data());
        }
        for (int i = 1; i <= npol; ++i)
            for (int a = 0; a < 3; ++a) FRFD.f[i][a] += e[3 * (i - 1) + a];
    }
}


namespace {

constexpr int kLanes = 8;

// The bare dipole field at (xi, yi, zi) of the dipoles m (and the conjugate set t) of the points
// [0, n) of the arrays, added to f and ft, lane by lane; r2min receives the smallest squared
// distance met. The same terms as dipole_field with w = 1 and no damping.
[[gnu::target_clones("avx2", "default")]] void bare_field_run(double xi, double yi, double zi, const double* x,
                                                              const double* y, const double* z, const double* const* m,
                                                              const double* const* t, int n, double* f, double* ft,
                                                              double& r2min) {
    double acc[6][kLanes] = {}, rmin[kLanes];
    for (int l = 0; l < kLanes; ++l) rmin[l] = 1.0e300;
    int j = 0;
    for (; j + kLanes <= n; j += kLanes) {
        for (int l = 0; l < kLanes; ++l) {
            const int q = j + l;
            const double dx = xi - x[q], dy = yi - y[q], dz = zi - z[q];
            const double r2 = dx * dx + dy * dy + dz * dz, rr = std::sqrt(r2);
            rmin[l] = std::min(rmin[l], r2);
            const double i3 = 1.0 / (r2 * rr), c5 = 3 * (i3 / r2);
            const double rm = dx * m[0][q] + dy * m[1][q] + dz * m[2][q];
            const double rt = dx * t[0][q] + dy * t[1][q] + dz * t[2][q];
            acc[0][l] += c5 * dx * rm - i3 * m[0][q];
            acc[1][l] += c5 * dy * rm - i3 * m[1][q];
            acc[2][l] += c5 * dz * rm - i3 * m[2][q];
            acc[3][l] += c5 * dx * rt - i3 * t[0][q];
            acc[4][l] += c5 * dy * rt - i3 * t[1][q];
            acc[5][l] += c5 * dz * rt - i3 * t[2][q];
        }
    }
    for (; j < n; ++j) {
        const double dx = xi - x[j], dy = yi - y[j], dz = zi - z[j];
        const double r2 = dx * dx + dy * dy + dz * dz, rr = std::sqrt(r2);
        rmin[0] = std::min(rmin[0], r2);
        const double i3 = 1.0 / (r2 * rr), c5 = 3 * (i3 / r2);
        const double rm = dx * m[0][j] + dy * m[1][j] + dz * m[2][j];
        const double rt = dx * t[0][j] + dy * t[1][j] + dz * t[2][j];
        acc[0][0] += c5 * dx * rm - i3 * m[0][j];
        acc[1][0] += c5 * dy * rm - i3 * m[1][j];
        acc[2][0] += c5 * dz * rm - i3 * m[2][j];
        acc[3][0] += c5 * dx * rt - i3 * t[0][j];
        acc[4][0] += c5 * dy * rt - i3 * t[1][j];
        acc[5][0] += c5 * dz * rt - i3 * t[2][j];
    }
    for (int l = 0; l < kLanes; ++l) {
        for (int a = 0; a < 3; ++a) {
            f[a] += acc[a][l];
            ft[a] += acc[3 + a][l];
        }
        r2min = std::min(r2min, rmin[l]);
    }
}

// bare_field_run with the pair's 1/r read from g1 instead of made: 1/r^3 and 3/r^5 follow from
// it by products, so a pair costs no division, no root and no r^2. The sums agree with
// bare_field_run's to rounding.
[[gnu::target_clones("avx512f", "avx2", "default")]] void bare_field_kept(double xi, double yi, double zi,
                                                                          const double* x, const double* y,
                                                                          const double* z, const double* g1,
                                                                          const double* const* m,
                                                                          const double* const* t, int n, double* f,
                                                                          double* ft) {
    double acc[6][kLanes] = {};
    int j = 0;
    for (; j + kLanes <= n; j += kLanes) {
        for (int l = 0; l < kLanes; ++l) {
            const int q = j + l;
            const double dx = xi - x[q], dy = yi - y[q], dz = zi - z[q];
            const double g = g1[q], g2 = g * g, i3 = g2 * g, c5 = 3 * (i3 * g2);
            const double rm = dx * m[0][q] + dy * m[1][q] + dz * m[2][q];
            const double rt = dx * t[0][q] + dy * t[1][q] + dz * t[2][q];
            acc[0][l] += c5 * dx * rm - i3 * m[0][q];
            acc[1][l] += c5 * dy * rm - i3 * m[1][q];
            acc[2][l] += c5 * dz * rm - i3 * m[2][q];
            acc[3][l] += c5 * dx * rt - i3 * t[0][q];
            acc[4][l] += c5 * dy * rt - i3 * t[1][q];
            acc[5][l] += c5 * dz * rt - i3 * t[2][q];
        }
    }
    for (; j < n; ++j) {
        const double dx = xi - x[j], dy = yi - y[j], dz = zi - z[j];
        const double g = g1[j], g2 = g * g, i3 = g2 * g, c5 = 3 * (i3 * g2);
        const double rm = dx * m[0][j] + dy * m[1][j] + dz * m[2][j];
        const double rt = dx * t[0][j] + dy * t[1][j] + dz * t[2][j];
        acc[0][0] += c5 * dx * rm - i3 * m[0][j];
        acc[1][0] += c5 * dy * rm - i3 * m[1][j];
        acc[2][0] += c5 * dz * rm - i3 * m[2][j];
        acc[3][0] += c5 * dx * rt - i3 * t[0][j];
        acc[4][0] += c5 * dy * rt - i3 * t[1][j];
        acc[5][0] += c5 * dz * rt - i3 * t[2][j];
    }
    for (int l = 0; l < kLanes; ++l)
        for (int a = 0; a < 3; ++a) {
            f[a] += acc[a][l];
            ft[a] += acc[3 + a][l];
        }
}

// The pair factor 1/r of the bare sweeps, a row per point (over all points; the own fragment's
// entries unused), made when a row is first swept and kept while the points stay where they
// are: an FMO layer solves the same fragments' dipoles in every iteration of every n-mer SCF, a
// few sweeps each, and the divisions and the root of a pair were most of a sweep. Only the rows
// of the points a process sweeps are made: npol words each (8 MB for 1000 points on one process,
// a quarter of it on each of four). Keeping 1/r^3 instead left the sweep a division for 3/r^5;
// keeping both doubled the words read a sweep. Above kKeptWords for all rows nothing is kept.
constexpr size_t kKeptWords = size_t(16) << 20;

struct BarePairFactors {
    std::vector<double> x, y, z;  // the points the rows belong to
    std::vector<std::vector<double>> rows;  // npol words a row, empty until swept
    std::vector<signed char> made;  // 0 not made, 1 made, -1 two points coincide
    std::vector<int> own;           // the fragment range [lo, hi) a row was made for
    bool match(const std::vector<double>& px, const std::vector<double>& py, const std::vector<double>& pz) {
        if (px != x || py != y || pz != z) {
            const size_t n = px.size();
            if (n * n > kKeptWords) return false;
            x = px, y = py, z = pz;
            rows.assign(n, {});
            made.assign(n, 0);
            own.assign(2 * n, 0);
        }
        return true;
    }
    // Row of point i (1-based) of fragment [lo, hi); false when two points coincide.
    bool row(int i, int lo, int hi, const double*& g1) {
        const size_t n = x.size();
        std::vector<double>& kept = rows[size_t(i - 1)];
        if (kept.empty()) kept.resize(n);
        double* r = kept.data();
        g1 = r;
        if (made[i - 1] == 0 || own[2 * size_t(i - 1)] != lo || own[2 * size_t(i - 1) + 1] != hi) {
            own[2 * size_t(i - 1)] = lo;
            own[2 * size_t(i - 1) + 1] = hi;
            const double xi = x[i - 1], yi = y[i - 1], zi = z[i - 1];
            double r2min = 1.0e300;
            for (size_t q = 0; q < n; ++q) {
                if (int(q) >= lo - 1 && int(q) < hi - 1) {
                    r[q] = 0.0;
                    continue;
                }
                const double dx = xi - x[q], dy = yi - y[q], dz = zi - z[q];
                const double r2 = dx * dx + dy * dy + dz * dz;
                r2min = std::min(r2min, r2);
                r[q] = 1.0 / std::sqrt(r2);
            }
            made[i - 1] = r2min >= 1.0e-12 ? 1 : -1;
        }
        return made[i - 1] == 1;
    }
};

BarePairFactors& bare_pair_factors() {
    static BarePairFactors kept;
    return kept;
}

// The points of all fragments in columns, for the sweeps in which every pair of fragments meets
// whole: no image, cut-off, switching or damping (the common cluster). Positions are fixed during
// the iteration; the dipole columns follow every update.
struct BarePoints {
    std::vector<double> x, y, z, m[3], t[3];
    BarePairFactors* kept = nullptr;
    const double* mp[3];
    const double* tp[3];
    void load(int npol) {
        x.resize(npol), y.resize(npol), z.resize(npol);
        for (int a = 0; a < 3; ++a) m[a].resize(npol), t[a].resize(npol), mp[a] = m[a].data(), tp[a] = t[a].data();
        for (int g = 1; g <= npol; ++g) {
            x[g - 1] = EFPPAR.pol_xyz[g][0];
            y[g - 1] = EFPPAR.pol_xyz[g][1];
            z[g - 1] = EFPPAR.pol_xyz[g][2];
        }
        BarePairFactors& k = bare_pair_factors();
        kept = k.match(x, y, z) ? &k : nullptr;
    }
    void set(int g, const double* mu, const double* mut) {
        for (int a = 0; a < 3; ++a) {
            m[a][g - 1] = mu[a];
            t[a][g - 1] = mut[a];
        }
    }
    // Field at point i of fragment fi from the points of every other fragment, those of fi being
    // [lo, hi) (1-based); false when two points coincide (the general route then names them).
    bool field(int i, int lo, int hi, double* f, double* ft) const {
        const double xi = x[i - 1], yi = y[i - 1], zi = z[i - 1];
        if (kept) {
            const double* g1;
            if (!kept->row(i, lo, hi, g1)) return false;
            const int n = int(x.size());
            bare_field_kept(xi, yi, zi, x.data(), y.data(), z.data(), g1, mp, tp, lo - 1, f, ft);
            const double* mo[3] = {mp[0] + hi - 1, mp[1] + hi - 1, mp[2] + hi - 1};
            const double* to[3] = {tp[0] + hi - 1, tp[1] + hi - 1, tp[2] + hi - 1};
            bare_field_kept(xi, yi, zi, x.data() + hi - 1, y.data() + hi - 1, z.data() + hi - 1, g1 + hi - 1, mo,
                            to, n - (hi - 1), f, ft);
            return true;
        }
        double r2min = 1.0e300;
        const int n = int(x.size());
        bare_field_run(xi, yi, zi, x.data(), y.data(), z.data(), mp, tp, lo - 1, f, ft, r2min);
        const double* mo[3] = {mp[0] + hi - 1, mp[1] + hi - 1, mp[2] + hi - 1};
        const double* to[3] = {tp[0] + hi - 1, tp[1] + hi - 1, tp[2] + hi - 1};
        bare_field_run(xi, yi, zi, x.data() + hi - 1, y.data() + hi - 1, z.data() + hi - 1, mo, to, n - (hi - 1), f, ft,
                       r2min);
        return r2min >= 1.0e-12;
    }
};

// Whether every pair of this process's fragments with any other meets whole (shift 0, weight 1)
// and the dipoles are undamped: the first pass's sweeps may then run over columns.
// An FMO layer asks this in every solve with nothing changed, and the answer takes every pair
// of fragments: it is kept with what it depends on.
bool bare_pairs() {
    if (PLSCR.polscr == 1) return false;
    const Frginf& f = FRGINF;
    const Efppbc& b = EFPPBC;
    static std::vector<double> key;
    static bool kept = false;
    std::vector<double> now{double(EFPAR.first),
                            double(EFPAR.last),
                            double(f.nfrag),
                            b.box_x,
                            b.box_y,
                            b.box_z,
                            b.cut_x,
                            b.cut_y,
                            b.cut_z,
                            b.rcut_sq,
                            b.swr1,
                            b.swr2,
                            double(b.iswf)};
    for (int fi = 1; fi <= f.nfrag; ++fi) {
        now.push_back(double(f.n_pol_pts[fi]));
        for (int a = 0; a < 3; ++a) now.push_back(FGRAD.efcent[fi][a]);
    }
    if (now != key) {
        kept = whole_pairs(true);
        key = std::move(now);
    }
    return kept;
}

}  // namespace

void fldind(double* find) {
    const int npol = FRGINF.total_pol_pts;
    std::fill(find, find + 3 * npol, 0.0);
    if (INFOA.nat == 0) return;
    const std::vector<int> first = pol_first();
    const bool sp = second_pass();
    const auto& mu = sp ? POL2.induced_dipole2 : EFPPAR.induced_dipole;
    // Every pair whole and undamped: the field of all other fragments' dipoles in columns (the
    // conjugate columns hold the same dipoles; their field is not used).
    BarePoints bare;
    const bool columns = !sp && npol > 0 && bare_pairs();
    if (columns) {
        bare.load(npol);
        for (int i = 1; i <= npol; ++i) bare.set(i, mu[i].data(), mu[i].data());
    }
    std::vector<double> spare;
    for (int fi = EFPAR.first; fi <= EFPAR.last; ++fi) {
        const int n = first[fi + 1] - first[fi];
        if (n == 0) continue;
        double* out = find + 3 * (first[fi] - 1);
        bool done = columns;
        if (columns) {
            spare.assign(3 * size_t(n), 0.0);
            for (int i = first[fi]; i < first[fi + 1] && done; ++i)
                done = bare.field(i, first[fi], first[fi + 1], out + 3 * (i - first[fi]), spare.data() + 3 * (i - first[fi]));
            if (!done) std::fill(out, out + 3 * n, 0.0);
        }
        if (!done) induced_field(fi, first, mu, nullptr, out, nullptr);
    }
    if (PAR.goparr()) pxj_gsumf(770, find, 3 * int64_t(npol));
}

// Fragments updated together in one step of a `dipit` sweep: fragment fi belongs to step
// (fi - 1) mod the step count. Within a step each fragment sees the others' dipoles from the
// step before (Jacobi); a step sees every earlier step's new dipoles (Gauss-Seidel). The order
// does not depend on which process owns which fragment, so every process count takes the same
// sweeps to the same dipoles; interleaving keeps each step spread over all processes. A prime
// count: the rows of a cluster written lattice-wise seldom put neighbours in one step (with 13,
// clusters of 64 to 1000 waters take 9 sweeps, as many as or fewer than one fragment a step).
constexpr int kDipitSteps = 13;

// A step's new dipoles go from each process straight to every other: one message where the tree
// sum takes three levels up, each with a round trip, and three down, and the sweep waits on every
// step (thirteen a sweep). Each value comes from the one process that made it, so the dipoles are
// the sum's bit for bit. Shares above kDirectWords, or blocks that do not cover the fragments in
// rank order, take the sum (a send of that size could wait on its reader).
constexpr size_t kDirectWords = 4096;

class StepExchange {
  public:
    // The fragments' places in the step buffers (at, len) and the step count; every process's
    // block of fragments is gathered once.
    // split: every process holds the block efp_split gives it (an FMO run's efpparl), so the
    // blocks are known without a sum.
    StepExchange(int steps, const std::vector<size_t>& at, const std::vector<size_t>& len, int nfrag,
                 bool split = false) {
        pxj_nproc(np_, me_);
        if (np_ <= 1 || steps == 0) return;
        std::vector<int32_t> blocks(2 * size_t(np_), 0);
        if (split && np_ == PAR.nproc && me_ == PAR.me) {
            for (int r = 0; r < np_; ++r) {
                int32_t count = 0;
                efp_split(nfrag, np_, r, count, blocks[2 * size_t(r)], blocks[2 * size_t(r) + 1]);
            }
            // Another block here would send the wrong dipoles (a sum instead would wait for ever
            // on the processes that took the split).
            if (blocks[2 * size_t(me_)] != EFPAR.first || blocks[2 * size_t(me_) + 1] != EFPAR.last) {
                fwrite(6, "(1X,'DIPIT: THE FRAGMENTS',I6,' TO',I6,' OF PROCESS',I5,' ARE NOT ITS SHARE OF',I6)",
                       EFPAR.first, EFPAR.last, me_, nfrag);
                abrt();
            }
        } else {
            blocks[2 * size_t(me_)] = EFPAR.first;
            blocks[2 * size_t(me_) + 1] = EFPAR.last;
            pxj_gsumi(771, blocks.data(), int64_t(blocks.size()));
        }
        int next = 1;
        for (int r = 0; r < np_; ++r) {
            if (blocks[2 * size_t(r)] != next || blocks[2 * size_t(r) + 1] < next - 1) return;
            next = blocks[2 * size_t(r) + 1] + 1;
        }
        if (next != nfrag + 1) return;
        steps_ = steps;
        // Rank r's share of step s: the buffer range of its fragments of the step.
        share_.assign(size_t(np_) * steps, {0, 0});
        for (int r = 0; r < np_; ++r)
            for (int s = 0; s < steps; ++s) {
                size_t lo = 0, hi = 0;
                bool any = false;
                for (int fi = s + 1; fi <= nfrag; fi += steps) {
                    if (fi < blocks[2 * size_t(r)] || fi > blocks[2 * size_t(r) + 1]) continue;
                    if (!any) lo = at[fi];
                    any = true;
                    hi = at[fi] + len[fi];
                }
                share_[size_t(r) * steps + s] = {lo, hi - lo};
                if (hi - lo > kDirectWords) return;
            }
        on_ = true;
        // On one machine the shares go through shared memory (one copy each, no socket
        // transfers); an FMO run's split blocks keep the sockets.
        if (!split) {
            window_ = std::make_unique<NodeWindow>(kDirectWords + 1);
            if (!window_->ok()) window_.reset();
        }
    }
    bool on() const { return on_; }
    // Step s of buf: this process's share to every other, theirs into place; with `count` (the
    // last step) the converged counts too, summed in rank order.
    void exchange(int s, std::vector<double>& buf, int32_t* count) {
        const auto [lo, n] = share_[size_t(me_) * steps_ + s];
        double c = count ? *count : 0;
        std::vector<double> counts(size_t(np_), 0.0);
        counts[size_t(me_)] = c;
        if (window_) {
            double* out = window_->next_slot();
            std::copy_n(buf.data() + lo, n, out);
            out[n] = c;
            window_->share();
            for (int k = 1; k < np_; ++k) {
                const int from = (me_ - k + np_) % np_;
                const auto [flo, fn] = share_[size_t(from) * steps_ + s];
                const double* in = window_->of(from);
                std::copy_n(in, fn, buf.data() + flo);
                counts[size_t(from)] = in[fn];
            }
        }
        for (int k = 1; k < np_ && !window_; ++k) {
            const int to = (me_ + k) % np_;
            pxj_send(buf.data() + lo, int64_t(8 * n), to);
            if (count) pxj_send(&c, 8, to);
        }
        for (int k = 1; k < np_ && !window_; ++k) {
            const int from = (me_ - k + np_) % np_;
            const auto [flo, fn] = share_[size_t(from) * steps_ + s];
            pxj_recv(buf.data() + flo, int64_t(8 * fn), from);
            if (count) pxj_recv(&counts[size_t(from)], 8, from);
        }
        if (!count) return;
        double total = 0;
        for (double v : counts) total += v;
        *count = int32_t(std::lround(total));
    }

  private:
    int np_ = 1, me_ = 0, steps_ = 0;
    bool on_ = false;
    std::vector<std::pair<size_t, size_t>> share_;
    std::unique_ptr<NodeWindow> window_;
};

void dipit(const double* efld, double* find, int maxit, const char* name, bool whole) {
    const Frginf& f = FRGINF;
    const int npol = f.total_pol_pts;
    const bool sp = second_pass();
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    auto& mu = sp ? POL2.induced_dipole2 : EFPPAR.induced_dipole;
    auto& mut = sp ? POL2.induced_dipole2_conj : EFPPAR.induced_dipole_conj;
    const std::vector<int> first = pol_first();
    EFPSIM.dipit_failed = 0;
    std::vector<double> fm_all, ft_all;
    BarePoints bare;
    const bool ewpol = !sp && ewald_pol_on();
    const bool columns = !sp && npol > 0 && !ewpol && bare_pairs();
    if (columns) bare.load(npol);
    // The periodic field of the induced dipoles (reciprocal, self, exclusion, surface), its
    // lattice sums following the dipoles step by step.
    std::unique_ptr<EwaldDipoleSweep> lattice;
    if (ewpol && npol > 0) lattice = std::make_unique<EwaldDipoleSweep>();
    ScreenCache cache;
    // The points a fragment moves: in the second pass only its last one.
    auto moved_lo = [&](int fi) { return sp ? std::max(first[fi], first[fi + 1] - 1) : first[fi]; };
    // New dipoles of fragment fi from the current ones, six values a moved point into out; the
    // number of converged sets (dipoles, conjugates) is returned. Convergence is judged on every
    // point's dipoles: the sum over a fragment can stand still while its points still change.
    // In an FMO run the field of the other fragments' dipoles met in the last sweep is kept and
    // serves as the converged field: the final sweep moved no dipole by more than the threshold,
    // so a further pass over all pairs would change it only there.
    const bool keep_field = !sp && !ewpol && EFPFMO.fmoefp_on == 1 && npol > 0;
    std::vector<double> last_field(keep_field ? 3 * size_t(npol) : 0);
    auto start_field = [&](int fi) {
        if (keep_field) {
            fm_all.assign(3 * size_t(first[fi + 1] - first[fi]), 0.0);
        } else {
            fm_all.assign(efld + 3 * (first[fi] - 1), efld + 3 * (first[fi + 1] - 1));
        }
        ft_all = fm_all;
    };
    auto solve = [&](int fi, double* out) {
        double dmax = 0, dmaxt = 0;
        const int n = first[fi + 1] - first[fi];
        start_field(fi);
        if (lattice) lattice->add_field(fi, fm_all.data(), ft_all.data());
        bool done = false;
        if (columns && n > 0) {
            done = true;
            for (int i = first[fi]; i < first[fi + 1] && done; ++i)
                done = bare.field(i, first[fi], first[fi + 1], fm_all.data() + 3 * (i - first[fi]),
                                  ft_all.data() + 3 * (i - first[fi]));
            if (!done) start_field(fi);
        }
        if (n > 0 && !done) induced_field(fi, first, mu, &mut, fm_all.data(), ft_all.data(), ewpol ? &cache : nullptr);
        if (keep_field && n > 0) {
            std::copy(fm_all.begin(), fm_all.end(), last_field.begin() + 3 * (first[fi] - 1));
            for (size_t c = 0; c < fm_all.size(); ++c) {
                fm_all[c] += efld[3 * (first[fi] - 1) + c];
                ft_all[c] += efld[3 * (first[fi] - 1) + c];
            }
        }
        for (int i = moved_lo(fi); i < first[fi + 1]; ++i) {
            const double* fm = fm_all.data() + 3 * (i - first[fi]);
            const double* ft = ft_all.data() + 3 * (i - first[fi]);
            const double* t = sp ? POL2.frag_pol_tensor[fi].data() : EFPPAR.pol_tensor[i].data();
            double* o = out + 6 * (i - moved_lo(fi));
            apply(t, fm, o, false);
            apply(t, ft, o + 3, true);
            for (int a = 0; a < 3; ++a) {
                dmax = std::max(dmax, std::fabs(o[a] - mu[i][a]));
                dmaxt = std::max(dmaxt, std::fabs(o[3 + a] - mut[i][a]));
            }
        }
        return (dmax < 1.0e-10 ? 1 : 0) + (dmaxt < 1.0e-10 ? 1 : 0);
    };
    auto take = [&](int fi, const double* in) {
        for (int i = moved_lo(fi); i < first[fi + 1]; ++i) {
            const double* o = in + 6 * (i - moved_lo(fi));
            for (int a = 0; a < 3; ++a) {
                mu[i][a] = o[a];
                mut[i][a] = o[3 + a];
            }
            if (columns) bare.set(i, o, o + 3);
        }
    };
    // Each step's moved points in one buffer, fragment after fragment (the last step's buffer
    // also carries the converged count); a fragment's place in it is `at[fi]`.
    const int steps = std::min(f.nfrag, kDipitSteps);
    std::vector<std::vector<double>> step_buf(steps);
    std::vector<size_t> at(f.nfrag + 2, 0), len(f.nfrag + 2, 0);
    for (int s = 0; s < steps; ++s) {
        size_t n = 0;
        for (int fi = s + 1; fi <= f.nfrag; fi += steps)
            at[fi] = n, len[fi] = 6 * size_t(first[fi + 1] - moved_lo(fi)), n += len[fi];
        step_buf[s].resize(n + (s == steps - 1 ? 1 : 0));
    }
    // An FMO run solves the dipoles in every iteration of every n-mer SCF, each solve a few sweeps
    // of little work, so thirteen exchanges a sweep leave the processes waiting on each other. There
    // a process runs the steps over its own fragments in place and the sweep's new dipoles travel
    // once, a Jacobi step across processes: the same converged dipoles (to the 1e-10 of the test
    // below) in fewer exchanges. One process takes the same steps in either form.
    // The lattice sums follow every step on every process, so a periodic sweep is never packed.
    const bool packed = parallel && steps > 0 && EFPFMO.fmoefp_on == 1 && !lattice;
    // whole: every process sweeps every fragment, the steps in the order one process takes them,
    // so the dipoles are bit for bit those of the shared sweep with no exchange at all.
    // Only where every process sweeps its pairs whole (bare_pairs looks at its own fragments).
    bool alone = false;
    if (whole && parallel && steps > 0 && !packed) {
        int32_t all = columns ? 1 : 0;
        pxj_gsumi(772, &all, 1);
        alone = all == PAR.nproc;
    }
    const bool shared = parallel && !alone;
    std::unique_ptr<StepExchange> direct;
    if (shared && steps > 0 && !packed) direct = std::make_unique<StepExchange>(steps, at, len, f.nfrag);
    // The packed sweep's dipoles: every fragment's points in place, one step; its kept field rides
    // along, 3 words a point after the fragment's dipoles.
    const size_t per = packed && keep_field ? 9 : 6;
    std::vector<size_t> lat(f.nfrag + 2, 0), llen(f.nfrag + 2, 0);
    for (int fi = 1; fi <= f.nfrag; ++fi)
        lat[fi] = per * size_t(moved_lo(fi) - 1), llen[fi] = per * size_t(first[fi + 1] - moved_lo(fi));
    std::unique_ptr<StepExchange> direct_lattice;
    if (packed) direct_lattice = std::make_unique<StepExchange>(1, lat, llen, f.nfrag, true);
    std::vector<double> next(packed ? per * size_t(npol) + 1 : 0);
    // A periodic sweep takes the steps of the cut-off sweep, its lattice sums following each step:
    // every process makes the lattice field of every step's fragments for its share of the vectors,
    // so the dipoles are one process's bit for bit (1000 waters in a box: 9 sweeps on any count,
    // where each process's own block swept in four runs took 10 on one and 11 on 8).
    std::vector<std::vector<int>> step_frags(lattice ? steps : 0);
    for (size_t s = 0; s < step_frags.size(); ++s)
        for (int fi = int(s) + 1; fi <= f.nfrag; fi += steps) step_frags[s].push_back(fi);
    for (int k = 1;; ++k) {
        if (k > 1) cache.filled = true;
        cache.at = 0;
        if (columns)
            for (int i = 1; i <= npol; ++i) bare.set(i, mu[i].data(), mut[i].data());
        int32_t count = 0;
        if (packed && !direct_lattice->on()) std::fill(next.begin(), next.end(), 0.0);
        for (int s = 0; s < steps; ++s) {
            std::vector<double>& buf = step_buf[s];
            const int lo = alone ? s + 1 : EFPAR.first + ((s + 1 - EFPAR.first) % steps + steps) % steps;
            const int hi = alone ? f.nfrag : EFPAR.last;
            if (packed) {
                for (int fi = lo; fi <= EFPAR.last; fi += steps) {
                    double* out = buf.data() + at[fi];
                    count += solve(fi, out);
                    take(fi, out);
                    std::copy_n(out, len[fi], next.begin() + lat[fi]);
                    if (keep_field)
                        std::copy(last_field.begin() + 3 * (first[fi] - 1), last_field.begin() + 3 * (first[fi + 1] - 1),
                                  next.begin() + lat[fi] + len[fi]);
                }
                continue;
            }
            const bool sum = shared && !direct->on();
            if (sum) std::fill(buf.begin(), buf.end(), 0.0);
            if (lattice) lattice->start_group(step_frags[s]);
            for (int fi = lo; fi <= hi; fi += steps) count += solve(fi, buf.data() + at[fi]);
            if (shared && !sum) {
                direct->exchange(s, buf, s == steps - 1 ? &count : nullptr);
                for (int fi = s + 1; fi <= f.nfrag; fi += steps) take(fi, buf.data() + at[fi]);
            } else if (sum) {
                // Every process's new dipoles of this step (one sum a step; the count rides
                // along with the last).
                if (s == steps - 1) buf.back() = count;
                pxj_gsumf(770, buf.data(), int64_t(buf.size()));
                if (s == steps - 1) count = int32_t(std::lround(buf.back()));
                for (int fi = s + 1; fi <= f.nfrag; fi += steps) take(fi, buf.data() + at[fi]);
            } else {
                for (int fi = lo; fi <= hi; fi += steps) take(fi, buf.data() + at[fi]);
            }
            // The converged sweep's sums are not read again.
            if (lattice && !(s == steps - 1 && k > 1 && count == 2 * f.nfrag)) lattice->moved();
        }
        if (packed) {
            if (direct_lattice->on()) {
                direct_lattice->exchange(0, next, &count);
            } else {
                next[per * size_t(npol)] = count;
                pxj_gsumf(770, next.data(), int64_t(per) * npol + 1);
                count = int32_t(std::lround(next[per * size_t(npol)]));
            }
            for (int fi = 1; fi <= f.nfrag; ++fi) {
                if (fi >= EFPAR.first && fi <= EFPAR.last) continue;
                take(fi, next.data() + lat[fi]);
                if (keep_field)
                    std::copy_n(next.begin() + lat[fi] + len[fi], 3 * size_t(first[fi + 1] - first[fi]),
                                last_field.begin() + 3 * (first[fi] - 1));
            }
        }
        if (k == 1) count = 0;
        if (count == 2 * f.nfrag) break;
        if (k > maxit) {
            if (PAR.maswrk)
                fwrite(6, "(1X,'" + std::string(name) + " FAILED TO CONVERGE IN',I5,'ITERATIONS, NACC=',I4)", k,
                       EFPSIM.mc_nacc);
            if (EFPSIM.mc_nacc == 0) abrt();
            EFPSIM.dipit_failed = 1;
            return;
        }
    }
    if (find == nullptr) return;
    if (!keep_field) {
        fldind(find);
        return;
    }
    // The kept field: every fragment's after a packed sweep, else this process's, shared as fldind
    // shares its own.
    std::fill(find, find + 3 * npol, 0.0);
    if (INFOA.nat == 0) return;
    if (packed) {
        std::copy(last_field.begin(), last_field.end(), find);
        return;
    }
    for (int fi = EFPAR.first; fi <= EFPAR.last; ++fi)
        std::copy(last_field.begin() + 3 * (first[fi] - 1), last_field.begin() + 3 * (first[fi + 1] - 1),
                  find + 3 * (first[fi] - 1));
    if (PAR.goparr()) pxj_gsumf(770, find, 3 * int64_t(npol));
}

namespace {

double polarisation(bool second) {
    const Frginf& f = FRGINF;
    const int npol = f.total_pol_pts;
    double e = 0;
    auto& mu = second ? POL2.induced_dipole2 : EFPPAR.induced_dipole;
    if (npol > 0) {
        frgfld();
        std::vector<double> efld(3 * npol), find(3 * npol);
        for (int i = 1; i <= npol; ++i)
            for (int a = 0; a < 3; ++a) efld[3 * (i - 1) + a] = FRFD.f[i][a];
        dipit(efld.data(), find.data());
        if (EFPSIM.dipit_failed == 1) return 0;
        const std::vector<int> first = pol_first();
        double s = 0;
        for (int i = first[EFPAR.first]; i < first[EFPAR.last + 1]; ++i) s += dot3(FRFD.f[i].data(), mu[i].data());
        e = -0.5 * s;
        if (PAR.goparr()) pxj_gsumf(677, &e, 1);
    }
    if (RUNOPT.runtyp == "ENERGY" || RUNOPT.runtyp == "GRADIENT") {
        double t[3] = {0, 0, 0};
        for (int i = 1; i <= npol; ++i)
            for (int a = 0; a < 3; ++a) t[a] += mu[i][a];
        constexpr double debye = 2.541766;
        if (PAR.maswrk)
            fwrite(6,
                   "(/,17X,'INDUCED DIPOLE',4X,'ATOMIC UNITS',3X,'DEBYE',/,17X,14('-'),4X,12('-'),3X,5('-'),/,21X,"
                   "'X(IND)',9X,F8.5,3X,F8.5,/,21X,'Y(IND)',9X,F8.5,3X,F8.5,/,21X,'Z(IND)',9X,F8.5,3X,F8.5)",
                   t[0], t[0] * debye, t[1], t[1] * debye, t[2], t[2] * debye);
    }
    return e;
}

}  // namespace

namespace {

// Derivatives on the pair vector alone: the turns of the source's moments follow from the
// energy's invariance under a turn of everything (pair_turn).
using D3 = Dual<3>;

void add_cross(const double* a, const double* b, double s, double* out) {
    out[0] += s * (a[1] * b[2] - a[2] * b[1]);
    out[1] += s * (a[2] * b[0] - a[0] * b[2]);
    out[2] += s * (a[0] * b[1] - a[1] * b[0]);
}

// s dU/dw, the turn w x v of every index of the source's moments, of U = -mbar . F with mbar held
// (r = R_i - R_k): a turn of r, mbar and the moments together leaves U as it is, so the moments'
// part is mbar x F - r x dU/dr.
void pair_turn(const double* mbar, const D3* F, const double* r, const D3& u, double s, double* out) {
    const double f[3] = {F[0].v, F[1].v, F[2].v}, g[3] = {u.d[0], u.d[1], u.d[2]};
    add_cross(mbar, f, s, out);
    add_cross(r, g, -s, out);
}

// Field at point i of a dipole m at point j (r = R_i - R_j - shift), unswitched, in the number type.
template <class T>
void dipole_field_t(int i, int j, const T* r, const double* m, bool damped, T* out, double beta = 0) {
    using std::exp;
    using std::sqrt;
    const T r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2], rr = sqrt(r2), r3 = r2 * rr, r5 = r3 * r2;
    T d1 = 0.0, q = 0.0;
    if (damped && PLSCR.polscr == 1 && value(rr) <= SCRPAR.scroff) {
        const double ai = EFPPAR.pol_screen[i], aj = EFPPAR.pol_screen[j];
        const T p = rr * ai, pq = rr * aj;
        const double a2 = ai * ai, b2 = aj * aj, d = std::fabs(ai - aj);
        T gl, gk, f3;
        epen_forms::chdip(p, pq, a2, b2, d, d1, gl, gk);
        epen_forms::chqu(p, pq, a2, b2, d, r2, f3, gl, gk);
        q = -f3 / r3;
    }
    T b1 = 1.0, b2 = 0.0;
    if (beta > 0) {
        const T br = beta * rr, x = exp(-(br * br));
        b1 = screened_erfc(br, x) + (2.0 / std::sqrt(M_PI)) * br * x;
        b2 = (4.0 * beta * beta * beta / std::sqrt(M_PI)) * x / r2;
    }
    const T rm = r[0] * m[0] + r[1] * m[1] + r[2] * m[2];
    for (int a = 0; a < 3; ++a) out[a] += (3.0 * r[a] * rm / r5 - m[a] / r3) * (b1 + d1) + (b2 + q) * rm * r[a];
}

}  // namespace

namespace {

// The derivatives of one polarisation pass, with the static field FRFD of that pass: the first
// (every point, its own tensor, damped as the input asks; HF-level multipoles with FRAGTYP=MP2)
// or the second of FRAGTYP=MP2 (each fragment's last point alone with the fragment's tensor,
// the dipoles coupled undamped).
void pol_gradient_pass() {
    const Frginf& f = FRGINF;
    const bool hf = first_pass_hf(), sp = second_pass();
    const int choice = f.screen_code / 2;
    const bool damp = choice == 3 && PLSCR.polscr == 1 && PLSCR.indscr == 0;
    const bool quad_damped = !(PLSCR.polscr == 0 || PLSCR.indscr == 1);
    const auto& mu = sp ? POL2.induced_dipole2 : EFPPAR.induced_dipole;
    const auto& mut = sp ? POL2.induced_dipole2_conj : EFPPAR.induced_dipole_conj;
    std::vector<int> mfirst(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) mfirst[i + 1] = mfirst[i] + f.n_mult_pts[i];
    const std::vector<int> first = pol_first();
    std::vector<Source<double>> src(f.total_mult_pts + 1);
    for (int k = 1; k <= f.total_mult_pts; ++k) src[k] = source(k, hf);
    // Periodic form: the pairs screened and unswitched but for the quadrupoles; the turning of
    // the tensors sees the lattice fields too, except the own fragment's excluded fields (and
    // the self field), which turn with the fragment.
    // The second pass of FRAGTYP=MP2 fragments: the static field in the periodic form, the dipoles
    // coupled without it.
    const bool ewpol = !sp && ewald_pol_on(), ewstatic = ewald_pol_on();
    const double beta = ewpol ? EWALD.beta : 0.0, beta_static = ewstatic ? EWALD.beta : 0.0;
    if (ewpol) {
        recipr_iifld();
        tinfoil_field();
    }
    if (ewstatic) excl_field();
    for (int fi = EFPAR.first; fi <= EFPAR.last; ++fi) {
        const int n = first[fi + 1] - first[fi];
        if (n == 0) continue;
        double* gi = EFPGES.ffgrad[fi].data();
        // The turning of the tensors: 1/2 sum (F x mu~ - mu x F~) with the total fields.
        std::vector<double> fm(3 * n), ft(3 * n);
        for (int i = first[fi]; i < first[fi + 1]; ++i)
            for (int a = 0; a < 3; ++a) {
                double v = FRFD.f[i][a], vm = 0, vt = 0;
                if (ewstatic) v -= EWFLD.fld_excl_static[i][a];
                if (ewpol) {
                    vm = EWFLD.fld_rec_mu[i][a] + EWFLD.fld_tf_mu[a];
                    vt = EWFLD.fld_rec_mut[i][a] + EWFLD.fld_tf_mut[a];
                }
                fm[3 * (i - first[fi]) + a] = v + vm;
                ft[3 * (i - first[fi]) + a] = v + vt;
            }
        induced_field(fi, first, mu, &mut, fm.data(), ft.data());
        const int lo = sp ? first[fi + 1] - 1 : first[fi];
        for (int i = lo; i < first[fi + 1]; ++i) {
            const double* F = fm.data() + 3 * (i - first[fi]);
            const double* Ft = ft.data() + 3 * (i - first[fi]);
            add_cross(F, mut[i].data(), 0.5, gi + 3);
            add_cross(mu[i].data(), Ft, -0.5, gi + 3);
        }
        for (int fk = 1; fk <= f.nfrag; ++fk) {
            if (fk == fi) continue;
            EfpPair pr;
            if (!efp_pair(fi, fk, pr)) continue;
            double* gk = EFPGES.ffgrad[fk].data();
            // The static field: U = -sum mbar . F0 with mbar = (mu + mu~)/2 held.
            double upair = 0;
            for (int i = lo; i < first[fi + 1]; ++i) {
                double mbar[3];
                for (int a = 0; a < 3; ++a) mbar[a] = 0.5 * (mu[i][a] + mut[i][a]);
                for (int k = mfirst[fk]; k < mfirst[fk + 1]; ++k) {
                    double rv[3];
                    D3 r[3];
                    for (int a = 0; a < 3; ++a) {
                        rv[a] = EFPPAR.pol_xyz[i][a] - EFMULT.mult_xyz[k][a] - pr.shift[a];
                        r[a] = D3::var(rv[a], a);
                    }
                    D3 F[3];
                    // Periodic form: charges and dipoles screened and unswitched (weight 1),
                    // quadrupoles switched.
                    D3 Fe[3];
                    // The pair vector of the lattice sum: the pair's own nearest image.
                    double rvo[3];
                    for (int a = 0; a < 3; ++a) rvo[a] = rv[a];
                    if (ewstatic) {
                        // As in the field: the screened charges and dipoles unswitched, their
                        // screening and the quadrupoles switched.
                        Source<double> cd = src[k], qd = src[k];
                        cd.quad = false;
                        qd.charge = qd.dipole = false;
                        D3 Fs[3], Fr[3];
                        static_field(i, r, cd, 0, false, quad_damped, hf, Fr, beta_static);
                        static_field(i, r, cd, choice, damp, quad_damped, hf, Fs, beta_static);
                        static_field(i, r, qd, choice, damp, quad_damped, hf, F);
                        for (int a = 0; a < 3; ++a) F[a] += Fs[a] - Fr[a];
                        if (own_image(EFPPAR.pol_xyz[i].data(), EFMULT.mult_xyz[k].data(), pr, rvo)) {
                            D3 ro[3];
                            for (int a = 0; a < 3; ++a) ro[a] = D3::var(rvo[a], a);
                            static_field(i, ro, cd, 0, false, quad_damped, hf, Fe, beta_static);
                        } else {
                            for (int a = 0; a < 3; ++a) Fe[a] = Fr[a];
                        }
                    } else {
                        static_field(i, r, src[k], choice, damp, quad_damped, hf, F);
                    }
                    const D3 u = -(mbar[0] * F[0] + mbar[1] * F[1] + mbar[2] * F[2]);
                    const D3 ue = -(mbar[0] * Fe[0] + mbar[1] * Fe[1] + mbar[2] * Fe[2]);
                    upair += u.v;
                    double g[3], li[3], lk[3], mg[3];
                    for (int a = 0; a < 3; ++a) {
                        g[a] = pr.s * u.d[a] + ue.d[a];
                        mg[a] = -g[a];
                        li[a] = EFPPAR.pol_xyz[i][a] - FGRAD.efcent[fi][a];
                        lk[a] = EFMULT.mult_xyz[k][a] - FGRAD.efcent[fk][a];
                        gi[a] += g[a];
                        gk[a] -= g[a];
                    }
                    pair_turn(mbar, F, rv, u, pr.s, gk + 3);
                    pair_turn(mbar, Fe, rvo, ue, 1.0, gk + 3);
                    add_cross(li, g, 1.0, gi + 3);
                    add_cross(lk, mg, 1.0, gk + 3);
                }
            }
            efp_switch_gradient(fi, fk, pr, upair);
            // The induced dipoles: U = -1/2 sum mu~_i . T_ij mu_j, both held.
            if (first[fk + 1] == first[fk]) continue;
            double upol = 0;
            for (int i = lo; i < first[fi + 1]; ++i)
                for (int j = sp ? first[fk + 1] - 1 : first[fk]; j < first[fk + 1]; ++j) {
                    D3 r[3];
                    for (int a = 0; a < 3; ++a)
                        r[a] = D3::var(EFPPAR.pol_xyz[i][a] - EFPPAR.pol_xyz[j][a] - pr.shift[a], a);
                    D3 F[3], Fb[3];
                    dipole_field_t(i, j, r, mu[j].data(), !sp, F, beta);
                    // Periodic form: the screened pair unswitched (at its own nearest image), its
                    // damping switched.
                    if (ewpol) {
                        dipole_field_t(i, j, r, mu[j].data(), false, Fb, beta);
                        for (int a = 0; a < 3; ++a) F[a] -= Fb[a];
                        double rvo[3];
                        if (own_image(EFPPAR.pol_xyz[i].data(), EFPPAR.pol_xyz[j].data(), pr, rvo)) {
                            D3 ro[3];
                            for (int a = 0; a < 3; ++a) ro[a] = D3::var(rvo[a], a), Fb[a] = 0.0;
                            dipole_field_t(i, j, ro, mu[j].data(), false, Fb, beta);
                        }
                    }
                    const D3 u = -0.5 * (mut[i][0] * F[0] + mut[i][1] * F[1] + mut[i][2] * F[2]);
                    const D3 ub = ewpol ? -0.5 * (mut[i][0] * Fb[0] + mut[i][1] * Fb[1] + mut[i][2] * Fb[2]) : D3(0.0);
                    upol += u.v;
                    double g[3], li[3], lj[3], mg[3];
                    for (int a = 0; a < 3; ++a) {
                        g[a] = pr.s * u.d[a] + ub.d[a];
                        mg[a] = -g[a];
                        li[a] = EFPPAR.pol_xyz[i][a] - FGRAD.efcent[fi][a];
                        lj[a] = EFPPAR.pol_xyz[j][a] - FGRAD.efcent[fk][a];
                        gi[a] += g[a];
                        gk[a] -= g[a];
                    }
                    add_cross(li, g, 1.0, gi + 3);
                    add_cross(lj, mg, 1.0, gk + 3);
                }
            efp_switch_gradient(fi, fk, pr, upol);
        }
    }
}

}  // namespace

void efp_pol_response_gradient(const double* dens, const double* pz, double* grad) {
    const Frginf& f = FRGINF;
    const int npol = f.total_pol_pts, n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    if (npol == 0) return;
    // The field of the response density's electrons at the points, and the dipoles and conjugate
    // dipoles it induces alone.
    std::vector<double> ez(3 * size_t(npol));
    efp_electron_field(pz, n, l2, ez.data());
    using Set = std::vector<std::array<double, 3>>;
    Set mu(size_t(npol) + 1), mut(mu), nu(mu), nut(mu), sum(mu), none(mu);
    for (int p = 1; p <= npol; ++p) {
        mu[size_t(p)] = EFPPAR.induced_dipole[p];
        mut[size_t(p)] = EFPPAR.induced_dipole_conj[p];
        EFPPAR.induced_dipole[p] = EFPPAR.induced_dipole_conj[p] = {0, 0, 0};
    }
    dipit(ez.data(), nullptr, 60, "DIPIT", npol <= 1000);
    for (int p = 1; p <= npol; ++p) {
        nu[size_t(p)] = EFPPAR.induced_dipole[p];
        nut[size_t(p)] = EFPPAR.induced_dipole_conj[p];
        for (int a = 0; a < 3; ++a) sum[size_t(p)][a] = -(mu[size_t(p)][a] + mut[size_t(p)][a]);
    }
    // The derivatives of the polarisation energy's form 1/2 [b.(A - T) a - (a + b).F] with the
    // dipole sets a, b held, F the field of the SCF's density, the nuclei and the other
    // fragments: (mu, nu~) + (nu, mu~) - (mu + mu~, 0). The nuclei's part is whole on every
    // process (as in the nuclear gradient), the density's and the pairs' are shares.
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    auto pass = [&](const Set& a, const Set& b) {
        for (int p = 1; p <= npol; ++p) {
            EFPPAR.induced_dipole[p] = a[size_t(p)];
            EFPPAR.induced_dipole_conj[p] = b[size_t(p)];
        }
        efpder(dens, true, grad);
        if (!parallel || PAR.maswrk) dnucp(INFOA.nat, &INFOA.zan[1], INFOA.c[1].data(), grad);
        if (f.nfrag > 1) pol_gradient_pass();
    };
    pass(mu, nut);
    pass(nu, mut);
    pass(sum, none);
    // The passes turn each set in the field the SCF's dipoles answer, where nu and nu~ answer the
    // response density's: at each point that is -(mu + mu~)/2 x F(response) apart from the turn
    // of the form's tensors, and the derivative with the response density (efpder, whose dipoles
    // turn with their fragment) holds that very term.
    for (int p = 1; p <= npol; ++p) {
        EFPPAR.induced_dipole[p] = mu[size_t(p)];
        EFPPAR.induced_dipole_conj[p] = mut[size_t(p)];
    }
}

void efp_pol_gradient() {
    const Frginf& f = FRGINF;
    if (f.total_pol_pts == 0 || (f.nfrag <= 1 && !ewald_pol_on())) return;
    // Beside an ab initio molecule (plain or FMO) FRAGTYP=MP2 points are polarised in one pass in
    // the SCF, all points together in the MP2-level field: the derivative is that one pass's.
    if (POLTMP.fragtyp_mp2 != 1 || INFOA.nat > 0 || EFPFMO.fmoefp_on == 1) {
        pol_gradient_pass();
        if (ewald_pol_on()) ewald_pol_gradient();
        return;
    }
    // FRAGTYP=MP2: each pass with its own static field and dipoles, remade field last so that
    // FRFD ends as the energy left it.
    // In a periodic box the first pass polarises in the periodic form, the second couples its
    // dipoles without it; both see the static multipoles' lattice sums.
    POLTMP.pol_first_pass = 1;
    {
        const OtherCopySums other;
        frgfld();
        pol_gradient_pass();
        if (ewald_pol_on()) ewald_pol_gradient();
    }
    POLTMP.pol_first_pass = 0;
    POLTMP.pol_second_pass = 1;
    frgfld();
    pol_gradient_pass();
    if (ewald_pol_on()) ewald_pol_gradient(true);
    POLTMP.pol_second_pass = 0;
}

double efppol() { return polarisation(false); }
double efppol2() { return polarisation(true); }

double efpdyn(bool derivatives) {
    static constexpr double w[12] = {0.007208609902296804, 0.017697067815034887, 0.03066090859625175,
                                     0.04838129325624989,  0.07487883042065052,  0.1180651590136163,
                                     0.19535413832209084,  0.35055692324483223,  0.7157711355442957,
                                     1.8140975997632396,   6.9792344511487086,   83.24809388296585};
    const Frginf& f = FRGINF;
    const std::vector<int> first = pol_first();
    std::vector<int> dfirst(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) dfirst[i + 1] = dfirst[i] + f.n_dyn_pts[i];
    // Isotropic polarisability of point p at frequency q of fragment i.
    auto iso = [&](int i, int q, int p) {
        const auto& t = EFPPAR.dyn_tensor[dfirst[i] + q * f.n_pol_pts[i] + p];
        return (t[0] + t[1] + t[2]) / 3;
    };
    double s = 0;
    for (int fi = EFPAR.first; fi <= EFPAR.last; ++fi) {
        if (f.n_dyn_pts[fi] == 0) continue;
        for (int fj = 1; fj <= f.nfrag; ++fj) {
            if (!efp_takes(fi, fj) || f.n_dyn_pts[fj] == 0) continue;
            EfpPair pr;
            if (!efp_pair(fi, fj, pr)) continue;
            for (int k = 0; k < f.n_pol_pts[fi]; ++k)
                for (int l = 0; l < f.n_pol_pts[fj]; ++l) {
                    double r[3];
                    for (int a = 0; a < 3; ++a)
                        r[a] = EFPPAR.pol_xyz[first[fi] + k][a] - EFPPAR.pol_xyz[first[fj] + l][a] - pr.shift[a];
                    const double rr = std::sqrt(dot3(r, r)), r6 = std::pow(rr, 6);
                    double c6 = 0;
                    for (int q = 0; q < 12; ++q) c6 += w[q] * iso(fi, q, k) * iso(fj, q, l);
                    const double u = 1.5 * rr;
                    const double fd =
                        1 - std::exp(-u) * (1 + u + u * u / 2 + std::pow(u, 3) / 6 + std::pow(u, 4) / 24 +
                                            std::pow(u, 5) / 120 + std::pow(u, 6) / 720);
                    const double e = -c6 * fd / r6;
                    s += pr.s * e;
                    if (!derivatives) continue;
                    const double g = 4.0 / 3.0 * (c6 / r6) * (6 * fd / (rr * rr) - 1.5 * std::pow(u, 6) * std::exp(-u) / (720 * rr));
                    const double gv[3] = {g * r[0], g * r[1], g * r[2]};
                    efp_point_gradient(fi, fj, EFPPAR.pol_xyz[first[fi] + k].data(), EFPPAR.pol_xyz[first[fj] + l].data(),
                                       gv, pr.s);
                    efp_switch_gradient(fi, fj, pr, 4.0 / 3.0 * e);
                }
        }
    }
    if (PAR.goparr()) pxj_gsumf(677, &s, 1);
    return 4.0 / 3.0 * s;
}

void potnrg(int n) {
    if (n < 0) return;
    if (PAR.maswrk) fwrite(6, "(A)", lformat({"POTNRG CALLED BY MISTAKE"}));
    abrt();
}

void potgrad() {
    if (PAR.maswrk) fwrite(6, "(A)", lformat({"POTGRAD CALLED BY MISTAKE"}));
    abrt();
}

void efsp() {
    const Frginf& f = FRGINF;
    auto& e = FRGNRG.e;
    const bool continuum = PCMPAR.ipcm == 1 || PCMPAR.ipcm == 817;
    FUNCT.e = 0;
    std::fill(e.begin(), e.end(), 0.0);
    PCMEFP.e[13] = 0;
    PCMPRT.gcavp = PCMPRT.gdisp = PCMPRT.grep = 0;
    efcm();
    int nder = 0;
    derchk(nder);
    ffelec(e[8], e[1], e[2], e[3], e[4], e[5], e[6], e[7], nder > 0);
    if (EWALD.ifewld != 0) {
        // The lattice sums beyond the real-space pairs: self and exclusion energies, the
        // reciprocal sum, and the surface dipole of a non-conducting boundary.
        double r[7], t[3];
        e[8] += SELFE.sum();
        recipr(r[0], r[1], r[2], r[3], r[4], r[5], r[6], nder > 0 ? 1 : 0);
        e[8] += r[0] + r[1] + r[2] + r[3];
        tinfoil(t[0], t[1], t[2], nder > 0 ? 1 : 0);
        e[8] += t[0] + t[1] + t[2];
    }
    const int nt = FRGTYP.n_types, pairs = nt * (nt + 1) / 2;
    if (f.has_repulsion == 1) {
        int m = 0;
        for (int i = 1; i <= f.nfrag; ++i) m = std::max(m, f.n_rep_pts[i]);
        ++m;
        const int64_t s = int64_t(m) * m * pairs;
        std::vector<double> fit(2 * s);
        daread(IOFILE.idaf, IOFILE.dir(), fit.data(), 2 * s, 75, 0);
        erepul(e[9], fit.data(), fit.data() + s, m);
    }
    // Molecular dynamics takes the forces with the energy: the gradient twins.
    if (PAULMO.total_lmo > 0) e[9] += RUNOPT.runtyp == "MD" ? efp_exrep_gradient() : efp_exrep_energy();
    if (POLTMP.fragtyp_mp2 == 1 || EFPMP2.fragtyp_mp2new == 1) {
        int m = 0;
        for (int i = 1; i <= f.nfrag; ++i) m = std::max(m, POLTMP.n_disp_pts[i]);
        ++m;
        const int64_t g = int64_t(m) * m * pairs;
        std::vector<double> t(6 * g);
        daread(IOFILE.idaf, IOFILE.dir(), t.data(), 6 * g, 81, 0);
        edispr(e[12], t.data(), t.data() + g, t.data() + 2 * g, m, 6.0);
        edispr(e[13], t.data() + 3 * g, t.data() + 4 * g, t.data() + 5 * g, m, 8.0);
    }
    if (POLTMP.fragtyp_mp2 == 1) {
        POLTMP.pol_first_pass = 1;
        e[10] = efppol();
        POLTMP.pol_first_pass = 0;
        POLTMP.pol_second_pass = 1;
        e[11] = efppol2();
        POLTMP.pol_second_pass = 0;
    } else if (continuum) {
        PCMPAR.ipcm = 817;
        const int32_t nprint = OUTPUT.nprint;
        OUTPUT.nprint = 817;
        if (PCMOPT.icav == 1) cavitm();
        if (PCMOPT.idisp == 1) disrpm();
        OUTPUT.nprint = nprint;
        e[10] = polpcm();
    } else {
        e[10] = efppol();
    }
    bool single = true;
    for (int i = 1; i <= f.nfrag; ++i) single = single && EFPIO.frag_mult[i] <= 1;
    if (single && f.total_dyn_pts > 0) e[14] = efpdyn();
    // Charge transfer between closed-shell fragments only.
    bool closed = true;
    for (int i = 1; i <= f.nfrag; ++i) closed = closed && (EFPIO.frag_mult[i] == 1 || EFPIO.frag_mult[i] == 0);
    if (EFPCMO.total_ao > 0 && closed) e[15] = RUNOPT.runtyp == "MD" ? efp_chgtrn_gradient() : efp_chgtrn_energy();
    double total = ((((((e[9] + e[8]) + e[10]) + e[14]) + e[15]) + e[11]) + e[12]) + e[13];
    if (continuum) total += 0.5 * PCMEFP.e[13] + (PCMPRT.gdisp + PCMPRT.gcavp + PCMPRT.grep) * 0.001593601268;
    // Points on top of one another or potentials of absurd size give terms that are no numbers or
    // that no printed field holds: such an energy is not passed on as a result.
    {
        bool sane = std::isfinite(total) && fformat("(F14.10)", {total}).find('*') == std::string::npos;
        for (int k = 1; k <= 15; ++k) sane = sane && std::isfinite(e[k]);
        if (!sane)
            efp_stop(fformat("(/,1X,'*** ERROR *** THE FRAGMENT INTERACTION ENERGY IS',1P,E14.6,': NO FINITE ENERGY.',/,"
                             "1X,'CHECK THE POSITIONS OF $EFRAG AND THE CHARGES, MULTIPOLES AND POLARIZABILITIES OF',"
                             "' THE FRAGMENT GROUPS.')",
                             {total}));
    }
    FUNCT.e = total;
    RUNOPT.nevals += 1;

    if (RUNOPT.runtyp == "MD") return;
    const bool print = EFPSIM.print_table == 2;
    const bool shortl = RUNOPT.runtyp == "HESSIAN" || RUNOPT.runtyp == "IRC" ||
                        (RUNOPT.runtyp == "SADPOINT" && OPTGRD.nserch != 0);
    auto line = [](const char* label, double v) { fwrite(6, "(17X,A,F14.10)", std::string(label), v); };
    auto terms = [&] {
        line("ELECTROSTATIC ENERGY  = ", e[8]);
        line("REPULSION ENERGY      = ", e[9]);
        line("POLARIZATION ENERGY   = ", e[10]);
        if (f.has_dyn_polarizability == 1) line("DISPERSION ENERGY     = ", e[14]);
        if (EFPCMO.total_ao > 0) line("CHARGE TRANSFER ENRGY = ", e[15]);
        if (POLTMP.fragtyp_mp2 == 1) line("MP2 POLARIZATION ENGY = ", e[11]);
        if (POLTMP.fragtyp_mp2 == 1 || EFPMP2.fragtyp_mp2new == 1) {
            line("C6 DISPERSION ENERGY  = ", e[12]);
            line("C8 DISPERSION ENERGY  = ", e[13]);
        }
        fwrite(6, "(17X,38('-'))");
    };
    if (PAR.maswrk && print)
        fwrite(6, "(/,17X,38('-'),/,17X,'FRAGMENT-FRAGMENT INTERACTION ENERGIES',/,17X,38('-'),/)");
    if (shortl) {
        if (PAR.maswrk && print) terms();
        if (PAR.maswrk) line(continuum ? "FINAL EFPPCM ENERGY   = " : "FINAL EFP ENERGY      = ", total);
        EFPSIM.print_table = 1;
    } else if (PAR.maswrk && print) {
        static const char* fam[7] = {"CHARGE-CHARGE         = ", "CHARGE-DIPOLE         = ",
                                     "CHARGE-QUADRUPOLE     = ", "CHARGE-OCTUPOLE       = ",
                                     "DIPOLE-DIPOLE         = ", "DIPOLE-QUADRUPOLE     = ",
                                     "QUADRUPOLE-QUADRUPOLE = "};
        for (int k = 0; k < 7; ++k) line(fam[k], e[k + 1]);
        fwrite(6, "(41X,14('-'))");
        terms();
        line(continuum ? "FINAL EFPPCM ENERGY   = " : "FINAL EFP ENERGY      = ", total);
    }
}

}  // namespace korvid

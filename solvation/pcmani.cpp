// IEF-PCM in an anisotropic dielectric (IEF=1, a constant dielectric tensor) or an ionic solution
// (IEF=2, Debye screening): the self terms of the solvent Green's functions integrated over each
// tessera, the vacuum and solvent single- and double-layer matrices, H = -A^-1, the nuclear charges
// and, in every SCF iteration, the electronic charges and their Fock term.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

// Sets up the boundary equations for a solvent with a dielectric tensor or with ions and solves
// them for the nuclei. iefcmm fills the vacuum and solvent matrices over pairs of tesserae, takes
// the solvent diagonal from pcm_self_terms, and inverts their combination into H. icvebf writes
// the electronic normal-field integrals to file and then uses H, Se and De for the nuclear
// charges, with pcm_aniso_rhs forming the right-hand side, so iefcmm has to run first on the same
// cavity. Matrices are n by n and stored by columns. PCMPAR.ief decides whether the medium is read
// from ANIDAT or IONDAT.
bool master() { return PAR.maswrk != 0; }
// Length of a packed symmetric matrix: 7 functions give 28 elements. The product is taken in 64
// bits so that a large basis does not overflow.
int64_t l2size() { return int64_t(INFOA.num) * (INFOA.num + 1) / 2; }

constexpr double kTwoPi = 6.28318531;

// The positive abscissae and weights of an n-point Gauss-Legendre rule, to ten significant
// figures.
struct GaussRule {
    // Only the n/2 positive nodes are stored; the user applies each with both signs. This needs an
    // even n, since the node at 0 of an odd rule would be missing.
    std::vector<double> x, w;
    explicit GaussRule(int n) {
        // Going through text with nine decimals in exponent form leaves exactly ten significant
        // figures.
        auto ten = [](double v) {
            char b[32];
            std::snprintf(b, sizeof b, "%.9e", v);
            return std::strtod(b, nullptr);
        };
        for (int k = 0; k < n / 2; ++k) {
            // A cosine estimate of the k-th root, improved by Newton steps on the Legendre
            // polynomial.
            double z = std::cos(3.141592653589793 * (k + 0.75) / (n + 0.5)), dp = 0;
            for (int it = 0; it < 100; ++it) {
                double p0 = 1, p1 = z;
                // The three-term recurrence leaves P_n in p1 and P_(n-1) in p0, which are the two
                // values the derivative below needs.
                for (int j = 2; j <= n; ++j) {
                    const double p2 = ((2 * j - 1) * z * p1 - (j - 1) * p0) / j;
                    p0 = p1;
                    p1 = p2;
                }
                dp = n * (z * p1 - p0) / (z * z - 1);
                const double dz = p1 / dp;
                z -= dz;
                if (std::fabs(dz) < 1e-16) break;
            }
            x.push_back(ten(z));
            w.push_back(ten(2 / ((1 - z * z) * dp * dp)));
        }
    }
};

const GaussRule& polar_rule() {
    static const GaussRule r(16);
    return r;
}
const GaussRule& azimuth_rule() {
    static const GaussRule r(64);
    return r;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// c must not be the same array as a or b, because its elements are written while a and b are still
// being read.
void cross3(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
// Rounding can push a cosine just past 1, where acos returns NaN; the callers clamp first.
double clamp1(double v) { return std::max(-1.0, std::min(1.0, v)); }

// d^T E^-1 d with the six stored elements xx, xy, xz, yy, yz, zz.
double einv_form(const double* d) {
    const auto& e = ANIDAT.einv;
    return e[0] * d[0] * d[0] + e[3] * d[1] * d[1] + e[5] * d[2] * d[2] +
           2 * (e[1] * d[0] * d[1] + e[2] * d[0] * d[2] + e[4] * d[1] * d[2]);
}

}  // namespace

// Integrates the solvent Green's function and its normal derivative over the spherical polygon of
// tessera i (counted from 1), in polar coordinates about the tessera's own point. It reads the
// vertices and arc centres kept in tvx and tac, so these must be filled and the tessera must have
// at least one vertex. The anisotropic results still lack the division by the root of the
// determinant, which iefcmm applies.
void pcm_self_terms(int32_t i, bool ionic, double& sigma, double& delta) {
    const PcmCavity& cav = PCMCAV;
    const int t = i - 1, k = cav.tsph[t] - 1;
    const double c[3] = {cav.xe[k], cav.ye[k], cav.ze[k]}, rs = cav.re[k];
    // 1, 2. The normal and a tangent frame.
    double n[3] = {(cav.xt[t] - c[0]) / rs, (cav.yt[t] - c[1]) / rs, (cav.zt[t] - c[2]) / rs};
    // Picks the axis along which the normal has its smallest component. That component is at most
    // 1/sqrt(3), so the length l used below is at least about 0.82 and the division is well
    // conditioned.
    int axis = -1;
    double bound = 0.99;
    if (std::fabs(n[0]) <= 0.99) {
        axis = 0;
        bound = std::fabs(n[0]);
    }
    if (std::fabs(n[1]) <= bound) {
        axis = 1;
        bound = std::fabs(n[1]);
    }
    if (std::fabs(n[2]) <= bound) axis = 2;
    double t1[3], t2[3];
    if (axis == 0) {
        const double l = std::sqrt(1 - n[0] * n[0]);
        t1[0] = 0, t1[1] = -n[2] / l, t1[2] = n[1] / l;
    } else if (axis == 1) {
        const double l = std::sqrt(1 - n[1] * n[1]);
        t1[0] = n[2] / l, t1[1] = 0, t1[2] = -n[0] / l;
    } else {
        const double l = std::sqrt(1 - n[2] * n[2]);
        t1[0] = n[1] / l, t1[1] = -n[0] / l, t1[2] = 0;
    }
    cross3(n, t1, t2);
    // 3. Polar angles and azimuths of the vertices.
    const int nv = cav.nvt[t];
    std::vector<double> th(nv), ph(nv);
    const double* vert = cav.tvx.data() + size_t(60) * t;
    const double* arc = cav.tac.data() + size_t(60) * t;
    for (int v = 0; v < nv; ++v) {
        const double d[3] = {vert[3 * v] - c[0], vert[3 * v + 1] - c[1], vert[3 * v + 2] - c[2]};
        th[v] = std::acos(clamp1(dot3(d, n) / rs));
        const double st = std::sin(th[v]);
        ph[v] = std::acos(clamp1(dot3(d, t1) / (rs * st)));
        // acos covers only 0 to pi; a component along t2 that is not positive puts the vertex in
        // the other half of the circle.
        if (dot3(d, t2) / (rs * st) <= 0) ph[v] = kTwoPi - ph[v];
    }
    // 4. Azimuths from the first vertex; the frame turned to it.
    const double ph1 = ph[0];
    for (int v = 1; v < nv; ++v) {
        // With a first azimuth of 5.0, a vertex at 1.0 becomes -4.0 and is wrapped to about 2.28,
        // so the azimuths lie between 0 and two pi.
        ph[v] -= ph1;
        if (ph[v] < 0) ph[v] += kTwoPi;
    }
    ph[0] = 0;
    // After the turn, azimuth 0 points at the first vertex, in step with the shifted ph. Without
    // it the directions u below would not match the edges.
    for (int x = 0; x < 3; ++x) t1[x] = std::cos(ph1) * t1[x] + std::sin(ph1) * t2[x];
    cross3(n, t1, t2);
    // 5. The vertices by azimuth (equal azimuths keep their order), closed by the first again.
    std::vector<int> order{0};
    for (int v = 1; v < nv; ++v) {
        auto at = std::find_if(order.begin(), order.end(), [&](int u) { return ph[u] > ph[v]; });
        order.insert(at, v);
    }
    std::vector<double> az(nv + 1), pol(nv + 1);
    for (int l = 0; l < nv; ++l) {
        az[l] = ph[order[l]];
        pol[l] = th[order[l]];
    }
    // The closing entry repeats the first vertex a full turn later, so the last edge is handled
    // like the others.
    az[nv] = kTwoPi;
    pol[nv] = th[0];
    // 6. Each edge: the azimuth rule, and the polar rule up to the edge.
    const GaussRule& ra = azimuth_rule();
    const GaussRule& rp = polar_rule();
    const double epsi = IONDAT.epsi, kappa = IONDAT.kappa;
    double s_sum = 0, d_sum = 0;
    for (int l = 0; l < nv; ++l) {
        const double pa = az[l], pb = az[l + 1], ta = pol[l], tb = pol[l + 1];
        const double w[3] = {(arc[3 * l] - c[0]) / rs, (arc[3 * l + 1] - c[1]) / rs, (arc[3 * l + 2] - c[2]) / rs};
        const double ww = dot3(w, w);
        // Half width and middle of the azimuth range, which carry the rule from -1..1 to pa..pb.
        const double h = (pb - pa) / 2, m = (pa + pb) / 2;
        for (size_t q = 0; q < ra.x.size(); ++q) {
            for (int sgn = -1; sgn <= 1; sgn += 2) {
                const double phi = m + sgn * ra.x[q] * h;
                const double u[3] = {std::cos(phi) * t1[0] + std::sin(phi) * t2[0],
                                     std::cos(phi) * t1[1] + std::sin(phi) * t2[1],
                                     std::cos(phi) * t1[2] + std::sin(phi) * t2[2]};
                double tmax;
                // An edge whose circle centre lies off the sphere's centre is a small circle;
                // otherwise it is a great circle, and the plane formula, which divides by
                // quantities built from w, would degenerate.
                if (ww >= 1.0e-7) {
                    const double a = dot3(w, u), b = dot3(w, n), cc = ww;
                    // The edge lies in the plane through w perpendicular to w, so a sin(theta) + b
                    // cos(theta) = ww. This is the discriminant of the resulting quadratic in
                    // cos(theta); rounding can make it slightly negative at a tangent direction.
                    // The plus root below is the larger cosine, hence the smaller angle.
                    double disc = (b * cc) * (b * cc) - (cc * cc - a * a) * (a * a + b * b);
                    if (disc < 0) disc = 0;
                    tmax = std::acos(clamp1((std::sqrt(disc) + b * cc) / (a * a + b * b)));
                } else {
                    // Interpolates the cotangent of the polar angle along a great circle: at phi =
                    // pa the expression reduces to ta, at phi = pb to tb.
                    tmax = std::atan(std::sin(pb - pa) /
                                     (std::sin(phi - pa) / std::tan(tb) + std::sin(pb - phi) / std::tan(ta)));
                }
                // Directions in which the polygon has practically no extent add nothing and are
                // left out.
                if (tmax < 1.0e-8) continue;
                const double g = tmax / 2;
                double s = 0, dd = 0;
                for (size_t p = 0; p < rp.x.size(); ++p) {
                    for (int sg = -1; sg <= 1; sg += 2) {
                        const double theta = g * (1 + sg * rp.x[p]);
                        const double ct = std::cos(theta), st = std::sin(theta);
                        // Squared chord on the unit sphere between the tessera's point and the
                        // point at theta; 60 degrees gives 1.
                        const double c2 = 2 * (1 - ct);
                        const double wy = rp.w[p];
                        if (!ionic) {
                            double d[3];
                            // The chord from the tessera's point to the integration point, in
                            // units of the radius. Its length goes to 0 with theta, but the factor
                            // st from the surface element goes to 0 as well, so the integrand
                            // stays finite.
                            for (int x = 0; x < 3; ++x) d[x] = (ct - 1) * n[x] + st * u[x];
                            const double qf = std::sqrt(einv_form(d));
                            s += wy * g * rs * st / (PCM_FOURPI * qf);
                            // The minus sign comes from the chord's component along the normal,
                            // -c2 / 2 on a sphere seen from inside its own surface.
                            dd -= wy * g * c2 * st / (2 * PCM_FOURPI * qf * qf * qf);
                        } else {
                            const double cl = std::sqrt(c2), e = std::exp(-kappa * rs * cl);
                            s += wy * g * rs * e * st / (PCM_FOURPI * cl * epsi);
                            dd -= wy * g * e * c2 * (kappa * rs * cl + 1) * st / (2 * PCM_FOURPI * cl * cl * cl);
                        }
                    }
                }
                s_sum += ra.w[q] * h * s;
                d_sum += ra.w[q] * h * dd;
            }
        }
    }
    // 7.
    sigma = cav.at[t] * s_sum;
    delta = cav.at[t] * d_sum;
}

void iefcmm(std::vector<double>& h, std::vector<double>& se, std::vector<double>& de) {
    const PcmCavity& cav = PCMCAV;
    const int n = PCMDIM.nts;
    const int iw = IOFILE.iw;
    const bool ionic = PCMPAR.ief == 2;
    const size_t n2 = size_t(n) * n;
    h.assign(n2, 0.0);
    se.assign(n2, 0.0);
    de.assign(n2, 0.0);
    // 1, 2.
    if (PCMOPT.iprint == 1 && master()) {
        lwrite(iw, " -------------------");
        lwrite(iw, " -- MATRIX C^(-1) --");
        lwrite(iw, " -------------------");
    }
    const auto& ev = ANIDAT.eps;
    // Square root of the product of the three values in ANIDAT.eps, used as a divisor for the
    // anisotropic Se and De.
    const double kdet = std::sqrt(ev[0] * ev[1] * ev[2]);
    if (!ionic && master()) {
        lwrite(iw, "DETEPS", kdet, ANIDAT.einv[0], ANIDAT.einv[1]);
        lwrite(iw, ANIDAT.einv[2], ANIDAT.einv[3], ANIDAT.einv[4], ANIDAT.einv[5]);
    }
    if (n == 0) return;
    // 3. S, D, Se, De; the normals of the tesserae point out of their spheres.
    std::vector<double> s(n2), d(n2), nrm(3 * size_t(n));
    for (int j = 0; j < n; ++j) {
        const int k = cav.tsph[j] - 1;
        nrm[3 * j] = (cav.xt[j] - cav.xe[k]) / cav.re[k];
        nrm[3 * j + 1] = (cav.yt[j] - cav.ye[k]) / cav.re[k];
        nrm[3 * j + 2] = (cav.zt[j] - cav.ze[k]) / cav.re[k];
    }
    const double epsi = IONDAT.epsi, kappa = IONDAT.kappa;
    for (int j = 0; j < n; ++j) {
        const double aj = cav.at[j];
        const double* nj = &nrm[3 * j];
        for (int i = 0; i < n; ++i) {
            // Row i, column j, the column order the BLAS and LAPACK calls below expect.
            const size_t ij = size_t(j) * n + i;
            const double ai = cav.at[i];
            if (i == j) {
                // Closed estimate for the vacuum self term, since 1/r diverges at i = j: an area
                // of 1 gives about 0.302. The double-layer term follows from it and the radius of
                // the sphere.
                const double sii = 1.07 * ai * std::sqrt(PCM_FOURPI * ai) / PCM_FOURPI;
                s[ij] = sii;
                d[ij] = -sii / (2 * cav.re[cav.tsph[i] - 1]);
                double sigma = 0, delta = 0;
                pcm_self_terms(i + 1, ionic, sigma, delta);
                se[ij] = ionic ? sigma : sigma / kdet;
                de[ij] = ionic ? delta : delta / kdet;
                continue;
            }
            // The vector runs from j to i and is projected on the normal at j, so D and De are not
            // symmetric, and their index order matters in the products below.
            const double r[3] = {cav.xt[i] - cav.xt[j], cav.yt[i] - cav.yt[j], cav.zt[i] - cav.zt[j]};
            const double rl = std::sqrt(dot3(r, r)), rn = dot3(r, nj);
            s[ij] = ai * aj / (PCM_FOURPI * rl);
            d[ij] = ai * aj * rn / (PCM_FOURPI * rl * rl * rl);
            if (!ionic) {
                const double rho = std::sqrt(einv_form(r));
                se[ij] = ai * aj / (PCM_FOURPI * rho * kdet);
                de[ij] = ai * aj * rn / (PCM_FOURPI * rho * rho * rho * kdet);
            } else {
                const double e = std::exp(-kappa * rl);
                se[ij] = ai * aj * e / (PCM_FOURPI * rl * epsi);
                de[ij] = ai * aj * rn * e * (1 + kappa * rl) / (PCM_FOURPI * rl * rl * rl);
            }
        }
    }
    // 4. A = 4 pi [Se Ad^-1 (Ad/2 + D^T) + (Ad/2 - De) Ad^-1 S], two products of scaled copies.
    std::vector<double> left(n2), right(n2);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const size_t ij = size_t(j) * n + i;
            // Se Ad^-1 and (Ad/2 + D^T); (Ad/2 - De) Ad^-1 into h, S as it is.
            left[ij] = se[ij] / cav.at[j];
            right[ij] = d[size_t(i) * n + j] + (i == j ? 0.5 * cav.at[i] : 0.0);
            // h serves as scratch for the second left factor here and receives the result only at
            // the end.
            h[ij] = ((i == j ? 0.5 * cav.at[i] : 0.0) - de[ij]) / cav.at[j];
        }
    std::vector<double> a(n2);
    const double zero = 0, one = 1, fourpi = PCM_FOURPI;
    dgemm_("N", "N", &n, &n, &n, &fourpi, left.data(), &n, right.data(), &n, &zero, a.data(), &n);
    // The last scalar is one, so this product is added to the first; the call above used zero and
    // overwrote a.
    dgemm_("N", "N", &n, &n, &n, &fourpi, h.data(), &n, s.data(), &n, &one, a.data(), &n);
    // 5, 6.
    if (PCMOPT.iprint == 1 && master()) {
        lwrite(iw, " IDMM: THE A MATRIX IS");
        prsq(a.data(), n, n, n);
    }
    std::vector<int> ipvt(n);
    int info = 0;
    // A nonzero info means an exactly zero pivot or a bad argument. The run stops, as there is no
    // H to continue with.
    dgetrf_(&n, &n, a.data(), &n, ipvt.data(), &info);
    if (info != 0) {
        if (master()) lwrite(iw, " THE A MATRIX IS SINGULAR");
        abrt();
    }
    int lwork = std::max(1, 64 * n);
    std::vector<double> work(lwork);
    dgetri_(&n, a.data(), &n, ipvt.data(), work.data(), &lwork, &info);
    for (size_t k = 0; k < n2; ++k) h[k] = -a[k];
    if (PCMOPT.iprint == 1 && master()) {
        lwrite(iw, " IDMM: THE A INVERSE MATRIX IS");
        prsq(h.data(), n, n, n);
    }
}

// Prepares an SCF run: the electronic integrals go to the PCM integral file, the nuclear charges
// to cav.qnuc. h, se and de must come from iefcmm for this cavity.
void icvebf(const std::vector<double>& h, const std::vector<double>& se, const std::vector<double>& de, int32_t prt) {
    PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts, unit = PCMPAR.ipcmint;
    const int64_t l2 = l2size();
    const double eps = PCMOPT.eps;
    auto normal = [&](int32_t i, double* nv) {
        const int k = cav.tsph[i] - 1;
        nv[0] = (cav.xt[i] - cav.xe[k]) / cav.re[k];
        nv[1] = (cav.yt[i] - cav.ye[k]) / cav.re[k];
        nv[2] = (cav.zt[i] - cav.ze[k]) / cav.re[k];
    };
    // 1, 2. The normal-field integrals of every tessera, on this process's share of PCMINTS.
    const int32_t save = ELPROP.iefld;
    // The property code reads this flag from the global record, so the old value is saved and put
    // back after the loop.
    ELPROP.iefld = 1;
    {
        const PcmintsAccess io;
        seqrew(unit);
        // f holds the x, y and z components as three packed matrices one after another, which is
        // why the projection reads at k, l2 + k and 2 * l2 + k.
        std::vector<double> f(3 * l2), g(l2), work(3 * 784);
        for (int32_t i = 0; i < n; ++i) {
            // Each process writes only its own tesserae, in rising order. A reader has to step
            // through them with the same ownership test to match records and tesserae.
            if (!pcm_own_tessera(i)) continue;
            XYZPRP.c = {cav.xt[i], cav.yt[i], cav.zt[i]};
            prcalc(Word8("ELFLD"), f.data(), work.data(), 3, l2, 0);
            double nv[3];
            normal(i, nv);
            for (int64_t k = 0; k < l2; ++k) g[k] = nv[0] * f[k] + nv[1] * f[l2 + k] + nv[2] * f[2 * l2 + k];
            sqwrit(unit, g.data(), l2);
        }
        seqrew(unit);
    }
    ELPROP.iefld = save;
    // 3. The nuclear potential and normal field.
    std::vector<double> vn(n), en(n);
    double flux = 0;
    for (int32_t i = 0; i < n; ++i) {
        double nv[3];
        normal(i, nv);
        double v = 0, e = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double r[3] = {cav.xt[i] - INFOA.c[a][0], cav.yt[i] - INFOA.c[a][1], cav.zt[i] - INFOA.c[a][2]};
            const double rl = std::sqrt(dot3(r, r));
            v += INFOA.zan[a] / rl;
            e += INFOA.zan[a] * dot3(r, nv) / (rl * rl * rl);
        }
        vn[i] = v;
        en[i] = e;
        // By Gauss's law the flux through a closed surface is 4 pi times the charge inside, so
        // flux / 4 pi shows how well the tesserae enclose the nuclei.
        flux += cav.at[i] * e;
    }
    // 4, 5. b = (Ad/2 - De) V_N - Se E_N; q_N = Ad H b.
    std::vector<double> b;
    pcm_aniso_rhs(se, de, vn, en, b);
    double q = 0;
    for (int32_t i = 0; i < n; ++i) {
        double s = 0;
        for (int32_t k = 0; k < n; ++k) s += h[size_t(k) * n + i] * b[k];
        // H b gives a value per unit area; the factor at[i] turns it into the charge of the
        // tessera.
        cav.qnuc[i] = cav.at[i] * s;
        q += cav.qnuc[i];
    }
    // 6 - 9.
    if (prt != 0 && master()) fwrite(IOFILE.iw, "(/,1X,'ESTIMATE OF NUCLEAR CHARGE',F15.5)", flux / PCM_FOURPI);
    double z = 0;
    for (int a = 1; a <= INFOA.nat; ++a) z += INFOA.zan[a];
    // The summed charge is handed over with the value it should have for a closed cavity: for a
    // total nuclear charge of 10 and eps = 80 that is 10 * (1 - 80) / 80 = -9.875.
    pcm_renormalise_nuclear(q, z * (1 - eps) / eps, prt);
}

// Forms b = (Ad/2 - De) V - Se E. b is cleared before v and e are read, so it must not be the same
// vector as either of them.
void pcm_aniso_rhs(const std::vector<double>& se, const std::vector<double>& de, const std::vector<double>& v,
                   const std::vector<double>& e, std::vector<double>& b) {
    const int32_t n = PCMDIM.nts;
    const PcmCavity& cav = PCMCAV;
    b.assign(n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
        b[j] += 0.5 * cav.at[j] * v[j];
        for (int32_t i = 0; i < n; ++i) {
            const size_t ij = size_t(j) * n + i;
            b[i] -= de[ij] * v[j] + se[ij] * e[j];
        }
    }
}

}  // namespace korvid

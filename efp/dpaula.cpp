// Gradient of the exchange repulsion between the QM region and the second-model fragments: the
// terms at fixed QM orbitals (overlap and kinetic weights, centroid and nuclear terms, the turning
// of the fragment functions), the response of the canonical orbitals and of their Boys localisation
// (records 79 and 78 for the SCF gradient), and the two-electron density factors with a response
// density.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/efpfmo.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/dipder.h"
#include "efp/efp.h"
#include "efp/efp2.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "properties/local.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

int centre_offset(int f) {
    int n = 0;
    for (int g = 1; g < f; ++g) n += EFPBAS.n_ao_centers[FRGTYP.frag_type[g]];
    return n;
}
int lmo_offset(int f) {
    int n = 0;
    for (int g = 1; g < f; ++g) n += PAULMO.n_lmo[g];
    return n;
}

double dist3(const double* p, const double* q) {
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// Adds w (p - q)/|p - q|^3 to g.
void add_coulomb_der(double* g, double w, const double* p, const double* q) {
    const double r = dist3(p, q), r3 = r * r * r;
    for (int x = 0; x < 3; ++x) g[x] += w * (p[x] - q[x]) / r3;
}

double odd_fact(int n) {
    double v = 1;
    for (int k = 2 * n - 1; k > 1; k -= 2) v *= k;
    return v;
}

}  // namespace

int efp_second_model_point0() {
    const Frginf& f = FRGINF;
    int n = f.total_mult_pts + f.total_pol_pts + f.total_rep_pts;
    if (POLTMP.fragtyp_mp2 == 1)
        for (int i = 1; i <= f.nfrag; ++i) n += POLTMP.n_disp_pts[i];
    return n;
}

void efp_turn_generator(int comp_first, int nc, int k, double* g) {
    std::fill(g, g + nc * nc, 0.0);
    std::vector<CartPow> pw(nc);
    for (int m = 0; m < nc; ++m) pw[m] = cart_powers(comp_first + m);
    auto norm = [](const int* e) { return 1 / std::sqrt(odd_fact(e[0]) * odd_fact(e[1]) * odd_fact(e[2])); };
    // About axis k, with (u, v) the next two axes in cyclic order, u turns into u + v and v into
    // v - u: the monomial u^a v^b gains a u^(a-1) v^(b+1) - b u^(a+1) v^(b-1).
    const int iu = (k + 1) % 3, iv = (k + 2) % 3;
    for (int m = 0; m < nc; ++m) {
        const int e[3] = {pw[m].lx, pw[m].ly, pw[m].lz};
        // L shell: the s component does not turn.
        if (e[0] + e[1] + e[2] == 0) continue;
        for (int term = 0; term < 2; ++term) {
            const int down = term == 0 ? iu : iv, up = term == 0 ? iv : iu;
            if (e[down] == 0) continue;
            int q[3] = {e[0], e[1], e[2]};
            --q[down];
            ++q[up];
            for (int mp = 0; mp < nc; ++mp) {
                if (pw[mp].lx != q[0] || pw[mp].ly != q[1] || pw[mp].lz != q[2]) continue;
                // Normalised components: the monomial's factor over the target's.
                const double v = (term == 0 ? e[down] : -e[down]) * norm(e) / norm(q);
                g[mp + nc * m] += v;
            }
        }
    }
}

void ptorq(const double* s, const double* t, const double* ws, const double* wt, int nbasmax, int nbf, int frag) {
    (void)nbasmax;
    const int type = FRGTYP.frag_type[frag];
    const Efpbas& b = EFPBAS;
    double tq[3] = {0, 0, 0};
    std::vector<double> g(15 * 15);
    for (int sh = 1; sh <= b.n_shells[type]; ++sh) {
        const int nc = b.shell_last_comp[type][sh] - b.shell_first_comp[type][sh] + 1;
        if (nc == 1) continue;
        const int c0 = b.shell_first_comp[type][sh], r0 = b.shell_first_bf[type][sh] - 1;
        for (int k = 0; k < 3; ++k) {
            efp_turn_generator(c0, nc, k, g.data());
            double acc = 0;
            for (int m = 0; m < nc; ++m)
                for (int mp = 0; mp < nc; ++mp) {
                    const double gv = g[mp + nc * m];
                    if (gv == 0) continue;
                    const int64_t col = int64_t(nbf) * (r0 + m), colp = int64_t(nbf) * (r0 + mp);
                    double sum = 0;
                    for (int mu = 0; mu < nbf; ++mu) sum += ws[col + mu] * s[colp + mu] + wt[col + mu] * t[colp + mu];
                    acc += gv * sum;
                }
            tq[k] += acc;
        }
    }
    for (int k = 0; k < 3; ++k) FGRAD.torqac[frag][k] += tq[k];
}

void dsandt(const double* ws, const double* wt, int nbasmax, int nbf, int frag, double* grad, int point0) {
    const EfpShells fr = efp_fragment_shells(frag), qm = efp_qm_shells();
    const int64_t blk = int64_t(nbasmax) * nbf;
    std::vector<double> ds(6 * blk), dt(6 * blk);
    dstint(frag, ds.data(), dt.data(), nbasmax, nbf, fr, qm);
    std::vector<int> atom_of(nbf + 1, 0), centre_of(nbasmax + 1, 0);
    for (int sh = 1; sh <= NSHEL.nshell; ++sh)
        for (int c = NSHEL.kmin[sh]; c <= NSHEL.kmax[sh]; ++c)
            atom_of[NSHEL.kloc[sh] + c - NSHEL.kmin[sh]] = NSHEL.katom[sh];
    for (int sh = 1; sh <= fr.nshell; ++sh)
        for (int c = fr.kmin[sh]; c <= fr.kmax[sh]; ++c) centre_of[fr.kloc[sh] + c - fr.kmin[sh]] = fr.katom[sh];
    const int type = FRGTYP.frag_type[frag];
    const int nao = EFPBAS.n_bf_type[type];
    // The QM side goes into GRAD once over the processes (the driver sums GRAD); the fragment side
    // stays whole on every process, as the fragment totals expect.
    const bool qm_share = PAR.maswrk || !PAR.goparr();
    for (int nu = 1; nu <= nao; ++nu) {
        double gq[3] = {0, 0, 0};
        for (int mu = 1; mu <= nbf; ++mu) {
            const int64_t e = (mu - 1) + int64_t(nbf) * (nu - 1);
            double g[3];
            for (int x = 0; x < 3; ++x) g[x] = ws[e] * ds[x * blk + e] + wt[e] * dt[x * blk + e];
            if (qm_share)
                for (int x = 0; x < 3; ++x) grad[3 * (atom_of[mu] - 1) + x] += g[x];
            for (int x = 0; x < 3; ++x) gq[x] += g[x];
        }
        for (int x = 0; x < 3; ++x) FGRAD.ptforc[point0 + centre_of[nu]][x] -= gq[x];
    }
}

void expmat(double* u, const double* blk, int na, int nloc) {
    const int nout = na - nloc;
    std::fill(u, u + int64_t(na) * na, 0.0);
    for (int j = 0; j < nloc; ++j)
        for (int i = 0; i < nloc; ++i) u[(nout + i) + size_t(na) * (nout + j)] = blk[i + size_t(nloc) * j];
}

void tftrab(const double* ccan, int nbf, const double* d, const double* c, int na, double* out) {
    std::vector<double> dc(size_t(nbf) * std::max(na, 1), 0.0), sq(size_t(nbf) * nbf);
    cpytsq(d, sq.data(), nbf, 1);
    dgemm('N', 'N', nbf, na, nbf, sq.data(), nbf, c, nbf, dc.data(), nbf);
    dgemm('T', 'N', nbf, na, nbf, ccan, nbf, dc.data(), nbf, out, nbf);
}

void xij(double* x, const double* smo, const double* tmo, const double* sl, const double* des, const double* gi,
         const double* dmo, const double* u, int nbf, int na, int nmo) {
    // Y(p, J): the derivative of the energy by the change of LMO J along canonical orbital p.
    std::vector<double> y(size_t(nbf) * na, 0.0);
    for (int jj = 0; jj < na; ++jj) {
        double* yj = y.data() + size_t(nbf) * jj;
        for (int l = 0; l < nmo; ++l) {
            const double g = des[jj + size_t(na) * l], t4 = 4 * sl[jj + size_t(na) * l];
            for (int p = 0; p < nbf; ++p) yj[p] += g * smo[p + size_t(nbf) * l] + t4 * tmo[p + size_t(nbf) * l];
        }
        // The centroid c_J = <J|r|J> moves by twice <p|r|J>.
        for (int r = 0; r < 3; ++r) {
            const double g = 2 * gi[3 * jj + r];
            const double* d = dmo + size_t(r) * nbf * na + size_t(nbf) * jj;
            for (int p = 0; p < nbf; ++p) yj[p] += g * d[p];
        }
    }
    // X(p, i) += sum_J U(i, J) Y(p, J).
    dgemm('N', 'T', nbf, na, na, y.data(), nbf, u, na, x, nbf, 1.0);
}

namespace {

// The occupied-occupied response: Z(j, i) = X(j, i)/(e_i - e_j) apart from near-degenerate pairs
// (zero, with the warning line), e(i) on the diagonal.
void zoo_block(const double* x, int nbf, const double* eps, const double* ediag, int na, double* z, int ldz) {
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < na; ++j) {
            if (i == j) {
                z[i + size_t(ldz) * i] = ediag[i];
                continue;
            }
            const double d = eps[i] - eps[j];
            if (std::fabs(d) >= 1.0e-4) {
                z[j + size_t(ldz) * i] = x[j + size_t(nbf) * i] / d;
            } else {
                z[j + size_t(ldz) * i] = 0;
                if (PAR.maswrk) lwrite(6, "WARNING:NT", i + 1, j + 1, eps[i], eps[j]);
            }
        }
}

// Packed symmetric part of a full n x n matrix: out = (m + m^T)/2 * f.
void packed_sym(const double* m, int n, double f, double* out) {
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu)
            out[int64_t(mu) * (mu + 1) / 2 + nu] = 0.5 * f * (m[mu + size_t(n) * nu] + m[nu + size_t(n) * mu]);
}

}  // namespace

void fzmat(double* x, const double* ediag, int nbf, int na, const EfpTwoElectron& two) {
    const int nvir = nbf - na;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    std::vector<double> eps(nbf), ccan(size_t(nbf) * nbf);
    daread(IOFILE.idaf, IOFILE.dir(), eps.data(), nbf, 17, 0);
    daread(IOFILE.idaf, IOFILE.dir(), ccan.data(), int64_t(nbf) * nbf, 15, 0);
    const double* co = ccan.data();
    const double* cv = ccan.data() + size_t(nbf) * na;
    std::vector<double> rhs(size_t(std::max(nvir, 1)) * na, 0.0);
    for (int i = 0; i < na; ++i)
        for (int a = 0; a < nvir; ++a) rhs[a + size_t(nvir) * i] = x[na + a + size_t(nbf) * i];
    // xijp: the occupied block's two-electron feedback on the virtual-occupied equations.
    std::vector<double> zoo(size_t(na) * na), m(size_t(nbf) * nbf), t(size_t(nbf) * na), gp(l2), g(size_t(nbf) * nbf),
        dp(l2);
    zoo_block(x, nbf, eps.data(), ediag, na, zoo.data(), na);
    dgemm('N', 'N', nbf, na, na, co, nbf, zoo.data(), na, t.data(), nbf);
    dgemm('N', 'T', nbf, nbf, na, t.data(), nbf, co, nbf, m.data(), nbf);
    packed_sym(m.data(), nbf, 4.0, dp.data());  // twice C Z C^T added to its transpose
    two.g(dp.data(), g.data(), gp.data(), nbf);
    if (nvir > 0) {
        std::vector<double> gc(size_t(nbf) * na);
        dgemm('N', 'N', nbf, na, nbf, g.data(), nbf, co, nbf, gc.data(), nbf);
        dgemm('T', 'N', nvir, na, nbf, cv, nbf, gc.data(), nbf, rhs.data(), nvir, 1.0);
    }
    fwrite(6, "(/,' ..... SOLVING CPHF IN THE AO BASIS .....')");
    std::vector<double> zvo(rhs.size(), 0.0);
    if (nvir > 0) two.cphf(ccan.data(), eps.data(), rhs.data(), zvo.data(), nbf, na, nvir, 50);
    for (int i = 0; i < na; ++i)
        for (int a = 0; a < nvir; ++a) x[na + a + size_t(nbf) * i] = -zvo[a + size_t(nvir) * i];
    // xii: the normalisation of the occupied orbitals, from the diagonal of the occupied block.
    std::vector<double> w1(l2, 0.0);
    for (int i = 0; i < na; ++i) {
        const double f = -0.5 * x[i + size_t(nbf) * i];
        const double* ci = co + size_t(nbf) * i;
        for (int mu = 0; mu < nbf; ++mu)
            for (int nu = 0; nu <= mu; ++nu) w1[int64_t(mu) * (mu + 1) / 2 + nu] += f * ci[mu] * ci[nu];
    }
    // fbmat: X becomes the whole response Z; the response density and the energy-weighted one.
    zoo_block(x, nbf, eps.data(), ediag, na, x, nbf);
    // M = C_can Z C_occ^T.
    std::vector<double> cz(size_t(nbf) * na);
    dgemm('N', 'N', nbf, na, nbf, ccan.data(), nbf, x, nbf, cz.data(), nbf);
    dgemm('N', 'T', nbf, nbf, na, cz.data(), nbf, co, nbf, m.data(), nbf);
    std::vector<double> pz(l2);
    packed_sym(m.data(), nbf, 1.0, pz.data());
    dawrit(IOFILE.idaf, IOFILE.dir(), pz.data(), l2, 79, 0);
    for (int64_t k = 0; k < l2; ++k) dp[k] = 2 * pz[k];
    two.g(dp.data(), g.data(), gp.data(), nbf);
    std::vector<double> gc(size_t(nbf) * na), goo(size_t(na) * na), mp(size_t(nbf) * nbf), wk(l2);
    dgemm('N', 'N', nbf, na, nbf, g.data(), nbf, co, nbf, gc.data(), nbf);
    dgemm('T', 'N', na, na, nbf, co, nbf, gc.data(), nbf, goo.data(), na);
    dgemm('N', 'N', nbf, na, na, co, nbf, goo.data(), na, t.data(), nbf);
    dgemm('N', 'T', nbf, nbf, na, t.data(), nbf, co, nbf, mp.data(), nbf);
    packed_sym(mp.data(), nbf, 1.0, wk.data());
    for (int64_t k = 0; k < l2; ++k) w1[k] -= wk[k];
    // The orbital energies of the occupied orbitals that each column of Z rotates.
    std::vector<double> ze(size_t(nbf) * na);
    for (int i = 0; i < na; ++i)
        for (int p = 0; p < nbf; ++p) ze[p + size_t(nbf) * i] = x[p + size_t(nbf) * i] * eps[i];
    dgemm('N', 'N', nbf, na, nbf, ccan.data(), nbf, ze.data(), nbf, cz.data(), nbf);
    dgemm('N', 'T', nbf, nbf, na, cz.data(), nbf, co, nbf, mp.data(), nbf);
    packed_sym(mp.data(), nbf, 1.0, wk.data());
    for (int64_t k = 0; k < l2; ++k) w1[k] -= wk[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), w1.data(), l2, 78, 0);
}

void boys_response(double* x, double* wdip, const double* c, const double* fqm, const double* sst, const double* dmo,
                   const double* u, int nbf, int na, int nout) {
    const int nloc = na - nout;
    if (nloc < 2) return;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    // The LMO dipole matrices r(J, K) = sum_p U(p, J) D_MO(p, K) over the occupied p.
    std::vector<double> r(3 * size_t(na) * na, 0.0);
    for (int a = 0; a < 3; ++a)
        dgemm('T', 'N', na, na, na, u, na, dmo + size_t(a) * nbf * na, nbf, r.data() + size_t(a) * na * na, na);
    auto R = [&](int a, int j, int k) { return r[size_t(a) * na * na + j + size_t(na) * k]; };
    // Pairs (K, J), K < J, of the localized orbitals; a turn t of the pair moves J by t K and K by
    // -t J. The Boys condition G_KJ = sum_a r_JK (r_JJ - r_KK) = 0 holds at every geometry.
    std::vector<std::array<int, 2>> pairs;
    for (int jj = nout; jj < na; ++jj)
        for (int k = nout; k < jj; ++k) pairs.push_back({k, jj});
    const int np = int(pairs.size());
    // dE/dt: the orbital gradient in the LMO basis, A = U^T X_occ U, and the Fock-matrix term.
    std::vector<double> xu(size_t(na) * na), amat(size_t(na) * na), fq(size_t(na) * na), qf(size_t(na) * na);
    dgemm('N', 'N', na, na, na, x, nbf, u, na, xu.data(), na);
    dgemm('T', 'N', na, na, na, u, na, xu.data(), na, amat.data(), na);
    dgemm('N', 'N', na, na, na, fqm, na, sst, na, fq.data(), na);
    dgemm('N', 'N', na, na, na, sst, na, fqm, na, qf.data(), na);
    std::vector<double> rhs(np), jac(size_t(np) * np);
    for (int p = 0; p < np; ++p) {
        const int k = pairs[p][0], jj = pairs[p][1];
        const size_t kj = k + size_t(na) * jj, jk = jj + size_t(na) * k;
        rhs[p] = -(amat[kj] - amat[jk] + 4 * (fq[jk] - qf[jk]));
    }
    // J(p, q) = dG_p/dt_q with dr = r kappa - kappa r for the turn of pair q.
    std::vector<double> dr(size_t(na) * na);
    for (int q = 0; q < np; ++q) {
        const int l = pairs[q][0], m = pairs[q][1];
        for (int p = 0; p < np; ++p) jac[p + size_t(np) * q] = 0;
        for (int a = 0; a < 3; ++a) {
            // kappa(l, m) = 1, kappa(m, l) = -1: (r kappa)(i, j) = r(i, l) [j = m] - r(i, m) [j = l].
            std::fill(dr.begin(), dr.end(), 0.0);
            for (int i = 0; i < na; ++i) {
                dr[i + size_t(na) * m] += R(a, i, l);
                dr[i + size_t(na) * l] -= R(a, i, m);
                dr[l + size_t(na) * i] -= R(a, m, i);
                dr[m + size_t(na) * i] += R(a, l, i);
            }
            auto D = [&](int i, int j) { return dr[i + size_t(na) * j]; };
            for (int p = 0; p < np; ++p) {
                const int k = pairs[p][0], jj = pairs[p][1];
                jac[p + size_t(np) * q] += D(jj, k) * (R(a, jj, jj) - R(a, k, k)) + R(a, jj, k) * (D(jj, jj) - D(k, k));
            }
        }
    }
    // J^T z = -dE/dt.
    std::vector<double> jt(size_t(np) * np);
    for (int p = 0; p < np; ++p)
        for (int q = 0; q < np; ++q) jt[q + size_t(np) * p] = jac[p + size_t(np) * q];
    std::vector<int> piv(np);
    int info = 0, one = 1;
    dgesv_(&np, &one, jt.data(), &np, piv.data(), rhs.data(), &np, &info);
    if (info != 0) {
        if (PAR.maswrk)
            fwrite(
                6,
                "(/,1X,'*** ERROR *** THE LOCALIZED-ORBITAL RESPONSE OF THE EXCHANGE REPULSION IS SINGULAR (',I5,')')",
                info);
        abrt();
    }
    // The condition's dependence on the dipole matrices: Lambda(a) = sum_p z_p dG_p/dr(a).
    std::vector<double> lam(size_t(na) * na), y(size_t(nbf) * na), lc(size_t(nbf) * na), wm(size_t(nbf) * nbf);
    for (int a = 0; a < 3; ++a) {
        std::fill(lam.begin(), lam.end(), 0.0);
        for (int p = 0; p < np; ++p) {
            const int k = pairs[p][0], jj = pairs[p][1];
            const double z = rhs[p], h = 0.5 * z * (R(a, jj, jj) - R(a, k, k));
            lam[jj + size_t(na) * k] += h;
            lam[k + size_t(na) * jj] += h;
            lam[jj + size_t(na) * jj] += z * R(a, jj, k);
            lam[k + size_t(na) * k] -= z * R(a, jj, k);
        }
        // Through the orbitals: Y(p, J) = 2 sum_K D_MO(p, K) Lambda(K, J); X += Y U^T.
        dgemm('N', 'N', nbf, na, na, dmo + size_t(a) * nbf * na, nbf, lam.data(), na, y.data(), nbf);
        for (auto& v : y) v *= 2;
        dgemm('N', 'T', nbf, na, na, y.data(), nbf, u, na, x, nbf, 1.0);
        // Through the integrals: W(a) += C_LMO Lambda C_LMO^T.
        dgemm('N', 'N', nbf, na, na, c, nbf, lam.data(), na, lc.data(), nbf);
        dgemm('N', 'T', nbf, nbf, na, lc.data(), nbf, c, nbf, wm.data(), nbf);
        double* w = wdip + a * l2;
        for (int mu = 0; mu < nbf; ++mu)
            for (int nu = 0; nu <= mu; ++nu) w[int64_t(mu) * (mu + 1) / 2 + nu] += wm[mu + size_t(nbf) * nu];
    }
}

namespace {
void dipole_response(const double* dp, double* v, int n);
}  // namespace

void fragment_operator_terms(double* grad, double* x, const double* c, const double* ccan, const double* sst,
                             const double* u, int nbf, int na) {
    const Frginf& f = FRGINF;
    const bool mult = f.has_charges == 1 || f.has_dipoles == 1 || f.has_quadrupoles == 1 || f.has_octupoles == 1;
    const bool dipoles = f.has_polarizability == 1 && f.total_pol_pts > 0;
    EFP_PAULI_DQ.clear();
    if (!mult && !dipoles) return;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    // The QM LMO Fock matrix leaves out the fragments' operator V (record 89, and the induced
    // dipoles' of the SCF, record 80 less record 87): the energy holds
    // +2 sum_ik (C^T V C)_ik (S S^T)_ik, which the orbital energies do not carry.
    std::vector<double> v(l2, 0.0), vsq(size_t(nbf) * nbf), vc(size_t(nbf) * na), y(size_t(nbf) * na),
        cq(size_t(nbf) * na);
    if (mult) daread(IOFILE.idaf, IOFILE.dir(), v.data(), l2, 89, 0);
    if (dipoles) {
        std::vector<double> h(l2), h0(l2);
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), l2, 80, 0);
        daread(IOFILE.idaf, IOFILE.dir(), h0.data(), l2, 87, 0);
        for (int64_t k = 0; k < l2; ++k) v[k] += h[k] - h0[k];
    }
    cpytsq(v.data(), vsq.data(), nbf, 1);
    // Through the orbitals: Y(p, J) = 4 sum_K (C_can^T V C)(p, K) Q(K, J); X += Y U^T.
    dgemm('N', 'N', nbf, na, nbf, vsq.data(), nbf, c, nbf, vc.data(), nbf);
    std::vector<double> cvc(size_t(nbf) * na);
    dgemm('T', 'N', nbf, na, nbf, ccan, nbf, vc.data(), nbf, cvc.data(), nbf);
    dgemm('N', 'N', nbf, na, na, cvc.data(), nbf, sst, na, y.data(), nbf);
    for (auto& e : y) e *= 4;
    dgemm('N', 'T', nbf, na, na, y.data(), nbf, u, na, x, nbf, 1.0);
    // Through the operator's integrals: the density 2 C Q C^T with the multipole derivatives, on
    // the QM centres and on the fragment points (whole on every process, as the totals expect).
    dgemm('N', 'N', nbf, na, na, c, nbf, sst, na, cq.data(), nbf);
    std::vector<double> dq(l2);
    for (int mu = 0; mu < nbf; ++mu)
        for (int nu = 0; nu <= mu; ++nu) {
            double s = 0;
            for (int i = 0; i < na; ++i) s += cq[mu + size_t(nbf) * i] * c[nu + size_t(nbf) * i];
            dq[int64_t(mu) * (mu + 1) / 2 + nu] = 2 * s;
        }
    if (dipoles) {
        // The induced dipoles answer the density: the orbitals' part of tr(dq V(D)) through them,
        // X += 4 C_can^T V'(dq) C_occ; the derivatives of the operator with dq held go with the
        // fragment gradient (dq joins the response density there).
        std::vector<double> vr(l2), vrsq(size_t(nbf) * nbf), t(size_t(nbf) * na);
        dipole_response(dq.data(), vr.data(), nbf);
        cpytsq(vr.data(), vrsq.data(), nbf, 1);
        std::vector<double> w(size_t(nbf) * na);
        dgemm('N', 'N', nbf, na, nbf, vrsq.data(), nbf, ccan, nbf, t.data(), nbf);
        dgemm('T', 'N', nbf, na, nbf, ccan, nbf, t.data(), nbf, w.data(), nbf);
        for (size_t k = 0; k < w.size(); ++k) x[k] += 4 * w[k];
        EFP_PAULI_DQ = dq;
    }
    if (!mult) return;
    const int npts = f.total_mult_pts;
    std::vector<std::array<double, 3>> pt(npts + 1), tq(f.nfrag + 1);
    for (int k = 1; k <= npts; ++k) pt[k] = FGRAD.ptforc[k], FGRAD.ptforc[k] = {0, 0, 0};
    for (int i = 1; i <= f.nfrag; ++i) tq[i] = FGRAD.torqac[i], FGRAD.torqac[i] = {0, 0, 0};
    efp_multipole_gradient(dq.data(), true, grad);
    if (PAR.goparr()) {
        if (npts > 0) pxj_gsumf(1521, FGRAD.ptforc[1].data(), 3 * int64_t(npts));
        if (f.nfrag > 0) pxj_gsumf(1522, FGRAD.torqac[1].data(), 3 * int64_t(f.nfrag));
    }
    for (int k = 1; k <= npts; ++k)
        for (int a = 0; a < 3; ++a) FGRAD.ptforc[k][a] += pt[k][a];
    for (int i = 1; i <= f.nfrag; ++i)
        for (int a = 0; a < 3; ++a) FGRAD.torqac[i][a] += tq[i][a];
}

void drpaul(double* grad, const double* cfrag, const double* fock, int nbasmax, int nmomax, double* wdip, double* x,
            double* ediag, bool boys) {
    const int nbf = INFOA.num, na = INFOA.na, nat = INFOA.nat;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    const bool qm_share = PAR.maswrk || !PAR.goparr();
    std::vector<double> c(size_t(nbf) * nbf), cen(3 * size_t(std::max(na, 1)));
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(nbf) * nbf, locrec::LMOA, 0);
    daread(IOFILE.idaf, IOFILE.dir(), cen.data(), 3 * int64_t(na), 83, 0);
    const int64_t la = int64_t(na) * (na + 1) / 2;
    std::vector<double> flmo(std::max<int64_t>(la, 1)), fqm(size_t(na) * na);
    daread(IOFILE.idaf, IOFILE.dir(), flmo.data(), la, 82, 0);
    cpytsq(flmo.data(), fqm.data(), na, 1);
    std::fill(wdip, wdip + 3 * l2, 0.0);
    std::fill(x, x + int64_t(nbf) * na, 0.0);
    std::fill(ediag, ediag + na, 0.0);
    // The canonical orbitals, the canonical-to-localized transformation U (identity on the orbitals
    // kept out of the localisation) and the dipole integrals between canonical orbitals and LMOs.
    std::vector<double> ccan(size_t(nbf) * nbf), u(size_t(na) * na, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), ccan.data(), int64_t(nbf) * nbf, 15, 0);
    const int nout = std::clamp(int(OPTLOC.nouta), 0, na), nloc = na - nout;
    if (nloc > 0) {
        std::vector<double> blk(size_t(nloc) * nloc);
        daread(IOFILE.idaf, IOFILE.dir(), blk.data(), int64_t(nloc) * nloc, locrec::ROTA, 0);
        expmat(u.data(), blk.data(), na, nloc);
    }
    for (int i = 0; i < nout; ++i) u[i + size_t(na) * i] = 1.0;
    std::vector<double> dmo(3 * size_t(nbf) * na), dpk(l2);
    for (int r = 0; r < 3; ++r) {
        daread(IOFILE.idaf, IOFILE.dir(), dpk.data(), l2, 95 + r, 0);
        tftrab(ccan.data(), nbf, dpk.data(), c.data(), na, dmo.data() + size_t(r) * nbf * na);
    }
    std::vector<double> smo(size_t(nbf) * nmomax), tmo(smo.size());
    std::vector<double> s(size_t(nbf) * nbasmax), t(s.size()), ws(s.size()), wt(s.size());
    std::vector<double> work(std::max(nbf, nbasmax) + 1), sl(size_t(na) * nmomax), tl(sl.size());
    std::vector<double> gi(3 * size_t(na)), sst(size_t(na) * na, 0.0);
    int point = efp_second_model_point0();
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        const int nmo = PAULMO.n_lmo[f];
        const int type = FRGTYP.frag_type[f], ncen = EFPBAS.n_ao_centers[type];
        const int c0 = centre_offset(f), l0 = lmo_offset(f), nao = EFPBAS.n_bf_type[type];
        if (nmo == 0) {
            point += ncen;
            continue;
        }
        sandt(1, s.data(), t.data(), nbasmax, nbf, efp_fragment_shells(f));
        std::fill(sl.begin(), sl.end(), 0.0);
        std::fill(tl.begin(), tl.end(), 0.0);
        const double* cf = cfrag + int64_t(l0) * nbasmax;
        tfsqp(sl.data(), s.data(), c.data(), cf, work.data(), nbf, nbasmax, na, nmo, na, nmomax, 1);
        tfsqp(tl.data(), t.data(), c.data(), cf, work.data(), nbf, nbasmax, na, nmo, na, nmomax, 1);
        std::fill(smo.begin(), smo.end(), 0.0);
        std::fill(tmo.begin(), tmo.end(), 0.0);
        tfsqp(smo.data(), s.data(), ccan.data(), cf, work.data(), nbf, nbasmax, nbf, nmo, nbf, nmomax, 1);
        tfsqp(tmo.data(), t.data(), ccan.data(), cf, work.data(), nbf, nbasmax, nbf, nmo, nbf, nmomax, 1);
        std::vector<double> sq(size_t(nmomax) * nmomax), ffr(size_t(nmo) * nmo);
        cpytsq(fock + (f - 1) * (int64_t(nmomax) * (nmomax + 1) / 2), sq.data(), nmomax, 1);
        for (int a = 0; a < nmo; ++a)
            for (int bb = 0; bb < nmo; ++bb) ffr[a + size_t(nmo) * bb] = sq[a + size_t(nmomax) * bb];
        auto S = [&](int i, int j) { return sl[i + size_t(na) * j]; };
        const double* cj0 = PAULMO.lmo_centroid[l0 + 1].data();
        auto cfr = [&](int j) { return cj0 + 3 * j; };
        auto cqm = [&](int i) { return cen.data() + 3 * i; };
        auto fxyz = [&](int q) { return EFPBAS.ao_center_xyz[c0 + q + 1].data(); };
        auto fzan = [&](int q) { return EFPBAS.ao_center_znuc[c0 + q + 1]; };
        // The potentials of the bracket: at each QM centroid (fragment nuclei and LMOs) and at each
        // fragment centroid (QM nuclei and LMOs).
        std::vector<double> vi(na, 0.0), vj(nmo, 0.0);
        for (int i = 0; i < na; ++i) {
            for (int q = 0; q < ncen; ++q) vi[i] -= fzan(q) / dist3(cqm(i), fxyz(q));
            for (int l = 0; l < nmo; ++l) vi[i] += 2 / dist3(cqm(i), cfr(l));
        }
        for (int j = 0; j < nmo; ++j) {
            for (int a = 1; a <= nat; ++a) vj[j] -= INFOA.zan[a] / dist3(cfr(j), INFOA.c[a].data());
            for (int k = 0; k < na; ++k) vj[j] += 2 / dist3(cfr(j), cqm(k));
        }
        // Row and column sums of S^2.
        std::vector<double> s2i(na, 0.0), s2j(nmo, 0.0);
        for (int j = 0; j < nmo; ++j)
            for (int i = 0; i < na; ++i) {
                s2i[i] += S(i, j) * S(i, j);
                s2j[j] += S(i, j) * S(i, j);
            }
        // dE/dS (QM LMO, fragment LMO) and the position terms at fixed overlaps.
        std::vector<double> des(size_t(na) * nmo), gj(3 * size_t(nmo), 0.0), gcen(3 * size_t(ncen), 0.0);
        std::fill(gi.begin(), gi.end(), 0.0);
        for (int j = 0; j < nmo; ++j)
            for (int i = 0; i < na; ++i) {
                const double sij = S(i, j), r = dist3(cqm(i), cfr(j));
                double fs = 0;
                for (int k = 0; k < na; ++k) fs += fqm[i + size_t(na) * k] * S(k, j);
                for (int l = 0; l < nmo; ++l) fs += S(i, l) * ffr[l + size_t(nmo) * j];
                const double bij = vi[i] + vj[j] - 1 / r;
                double d = -4 * fs + 4 * tl[i + size_t(na) * j] + 4 * sij * bij;
                const double big_i = 2 * sij * sij;
                // c_i - c_j over R^3 carries the overlap-only term, the 1/R of the bracket and the
                // LMO-LMO repulsions of the two sides that the pair (i, j) closes.
                double w_ij = -big_i;  // -1/R of the bracket, at c_j
                w_ij += 4 * s2i[i];    // 2 sum_l S_il^2 * 2/|c_i - c_j| (vi[i])
                if (std::fabs(sij) > 1.0e-6) {
                    const double lg = std::log(std::fabs(sij));
                    const double sig = std::sqrt(-2 * lg / M_PI);
                    d -= (2 * sij / r) * (4 * sig - std::sqrt(-2 / (M_PI * lg)));
                    w_ij -= 4 * sig * sij * sij;
                }
                des[i + size_t(na) * j] = d;
                // At c_j: w_ij (c_i - c_j)/R^3 plus the pair's share of vj[j].
                add_coulomb_der(gj.data() + 3 * j, w_ij, cqm(i), cfr(j));
                for (int a = 1; a <= nat; ++a)
                    add_coulomb_der(gj.data() + 3 * j, big_i * INFOA.zan[a], cfr(j), INFOA.c[a].data());
                for (int k = 0; k < na; ++k) add_coulomb_der(gj.data() + 3 * j, -2 * big_i, cfr(j), cqm(k));
                // At c_i: vi[i]'s nuclei and LMOs (the terms in c_i - c_j follow below).
                for (int q = 0; q < ncen; ++q) add_coulomb_der(gi.data() + 3 * i, big_i * fzan(q), cqm(i), fxyz(q));
                for (int l = 0; l < nmo; ++l) add_coulomb_der(gi.data() + 3 * i, -2 * big_i, cqm(i), cfr(l));
                // Nuclei: fragment centres see vi[i], QM atoms vj[j].
                for (int q = 0; q < ncen; ++q) add_coulomb_der(gcen.data() + 3 * q, -big_i * fzan(q), cqm(i), fxyz(q));
                if (qm_share)
                    for (int a = 1; a <= nat; ++a)
                        add_coulomb_der(grad + 3 * (a - 1), -big_i * INFOA.zan[a], cfr(j), INFOA.c[a].data());
            }
        // At c_i, the terms in (c_i - c_j)/R^3: the overlap-only term, the bracket's -1/R and the
        // 2/|c_j - c_i| of vj[j] summed over the QM LMOs k that pair with j.
        for (int j = 0; j < nmo; ++j)
            for (int i = 0; i < na; ++i) {
                const double sij = S(i, j);
                double w = 2 * sij * sij - 4 * s2j[j];
                if (std::fabs(sij) > 1.0e-6) w += 4 * std::sqrt(-2 * std::log(std::fabs(sij)) / M_PI) * sij * sij;
                add_coulomb_der(gi.data() + 3 * i, w, cqm(i), cfr(j));
            }
        // W_S = C dE/dS Cf^T, W_T = C 4 S Cf^T over the fragment's nao functions.
        {
            std::vector<double> tmp(size_t(nbf) * nmo, 0.0), ts(size_t(na) * nmo);
            for (size_t k = 0; k < ts.size(); ++k) ts[k] = 4 * sl[k];
            auto weight = [&](const std::vector<double>& g, std::vector<double>& w) {
                std::fill(w.begin(), w.end(), 0.0);
                // tmp = C(:, 1..na) g
                for (int j = 0; j < nmo; ++j)
                    for (int mu = 0; mu < nbf; ++mu) {
                        double v = 0;
                        for (int i = 0; i < na; ++i) v += c[mu + size_t(nbf) * i] * g[i + size_t(na) * j];
                        tmp[mu + size_t(nbf) * j] = v;
                    }
                for (int nu = 0; nu < nao; ++nu)
                    for (int j = 0; j < nmo; ++j) {
                        const double cv = cf[nu + size_t(nbasmax) * j];
                        if (cv == 0) continue;
                        for (int mu = 0; mu < nbf; ++mu) w[mu + size_t(nbf) * nu] += tmp[mu + size_t(nbf) * j] * cv;
                    }
            };
            weight(des, ws);
            weight(ts, wt);
        }
        ptorq(s.data(), t.data(), ws.data(), wt.data(), nbasmax, nbf, f);
        dsandt(ws.data(), wt.data(), nbasmax, nbf, f, grad, point);
        for (int q = 0; q < ncen; ++q)
            for (int x = 0; x < 3; ++x) FGRAD.ptforc[point + q + 1][x] += gcen[3 * q + x];
        point += ncen;
        for (int j = 0; j < nmo; ++j)
            for (int x = 0; x < 3; ++x) FGRAD.ptforc[point + j + 1][x] += gj[3 * j + x];
        point += nmo;
        xij(x, smo.data(), tmo.data(), sl.data(), des.data(), gi.data(), dmo.data(), u.data(), nbf, na, nmo);
        for (int k = 0; k < na; ++k)
            for (int jj = 0; jj < na; ++jj)
                for (int l = 0; l < nmo; ++l) sst[jj + size_t(na) * k] += S(jj, l) * S(k, l);
        // frmzqq: the derivative by the canonical orbital energies of the QM Fock-matrix term.
        for (int i = 0; i < na; ++i)
            for (int l = 0; l < nmo; ++l) ediag[i] -= 2 * smo[i + size_t(nbf) * l] * smo[i + size_t(nbf) * l];
        // The centroid derivatives reach the nuclei through the dipole integrals.
        for (int i = 0; i < na; ++i) {
            const double* ci = c.data() + size_t(nbf) * i;
            for (int x = 0; x < 3; ++x) {
                const double g = gi[3 * i + x];
                double* w = wdip + x * l2;
                for (int mu = 0; mu < nbf; ++mu)
                    for (int nu = 0; nu <= mu; ++nu) w[int64_t(mu) * (mu + 1) / 2 + nu] += ci[mu] * ci[nu] * g;
            }
        }
    }
    if (boys) boys_response(x, wdip, c.data(), fqm.data(), sst.data(), dmo.data(), u.data(), nbf, na, nout);
    if (boys) fragment_operator_terms(grad, x, c.data(), ccan.data(), sst.data(), u.data(), nbf, na);
}

namespace {

// The induced dipoles' share of the Fock matrix's response: the change of their operator for a
// change dp (packed) of the total density, made of the dipoles and conjugate dipoles that the
// field of dp's electrons alone induces (the static field stays); the SCF's dipoles are kept.
void dipole_response(const double* dp, double* v, int n) {
    const int npol = FRGINF.total_pol_pts;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> e(3 * size_t(npol)), w(3 * size_t(npol));
    efp_electron_field(dp, n, l2, e.data());
    std::vector<std::array<double, 3>> mu(size_t(npol) + 1), mut(size_t(npol) + 1);
    for (int p = 1; p <= npol; ++p) {
        mu[size_t(p)] = EFPPAR.induced_dipole[p];
        mut[size_t(p)] = EFPPAR.induced_dipole_conj[p];
        EFPPAR.induced_dipole[p] = EFPPAR.induced_dipole_conj[p] = {0, 0, 0};
    }
    dipit(e.data(), nullptr, 60, "DIPIT", npol <= 1000);
    for (int p = 1; p <= npol; ++p)
        for (int c = 0; c < 3; ++c)
            w[3 * size_t(p - 1) + c] = -0.5 * (EFPPAR.induced_dipole[p][c] + EFPPAR.induced_dipole_conj[p][c]);
    for (int p = 1; p <= npol; ++p) {
        EFPPAR.induced_dipole[p] = mu[size_t(p)];
        EFPPAR.induced_dipole_conj[p] = mut[size_t(p)];
    }
    efp_field_operator(w.data(), n, l2, v);
}

void (*g_two_electron)(const double* dp, double* g, double* gp, int n) = nullptr;

// G(D) with the induced dipoles' response added (full and packed).
void g_with_dipoles(const double* dp, double* g, double* gp, int n) {
    g_two_electron(dp, g, gp, n);
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> v(l2);
    dipole_response(dp, v.data(), n);
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) {
            const double x = v[int64_t(mu) * (mu + 1) / 2 + nu];
            gp[int64_t(mu) * (mu + 1) / 2 + nu] += x;
            g[size_t(mu) * n + nu] += x;
            if (nu != mu) g[size_t(nu) * n + mu] += x;
        }
}

// The closed-shell Z-vector equations (e_a - e_i) z + Cv^T G'(D(z)) Co = lag, G' holding the
// induced dipoles' response, by conjugate gradients preconditioned with the orbital-energy gaps
// (the equations are symmetric); D(z) = 2 (Cv z Co^T + Co z^T Cv^T).
void cphf_with_dipoles(const double* c, const double* e, const double* lag, double* z, int n, int nocc, int nvir,
                       int maxitc) {
    const int64_t nn = int64_t(nvir) * nocc, l2 = int64_t(n) * (n + 1) / 2;
    const double* co = c;
    const double* cv = c + size_t(n) * nocc;
    std::vector<double> gap(nn);
    for (int i = 0; i < nocc; ++i)
        for (int a = 0; a < nvir; ++a) gap[a + size_t(nvir) * i] = e[nocc + a] - e[i];
    std::vector<double> t(size_t(n) * nocc), b(size_t(n) * n), dp(l2), g(size_t(n) * n), gp(l2), gc(size_t(n) * nocc);
    auto apply = [&](const double* x, double* out) {
        dgemm('N', 'N', n, nocc, nvir, cv, n, x, nvir, t.data(), n);
        dgemm('N', 'T', n, n, nocc, t.data(), n, co, n, b.data(), n);
        for (int mu = 0; mu < n; ++mu)
            for (int nu = 0; nu <= mu; ++nu)
                dp[int64_t(mu) * (mu + 1) / 2 + nu] = 2 * (b[size_t(nu) * n + mu] + b[size_t(mu) * n + nu]);
        g_with_dipoles(dp.data(), g.data(), gp.data(), n);
        dgemm('N', 'N', n, nocc, n, g.data(), n, co, n, gc.data(), n);
        dgemm('T', 'N', nvir, nocc, n, cv, n, gc.data(), n, out, nvir);
        for (int64_t k = 0; k < nn; ++k) out[k] += gap[k] * x[k];
    };
    std::vector<double> r(nn), q(nn), pdir(nn), ap(nn);
    for (int64_t k = 0; k < nn; ++k) z[k] = lag[k] / gap[k];
    apply(z, ap.data());
    for (int64_t k = 0; k < nn; ++k) r[k] = lag[k] - ap[k];
    auto rms = [&] {
        double x = 0;
        for (double v : r) x += v * v;
        return nn > 0 ? std::sqrt(x / double(nn)) : 0.0;
    };
    for (int64_t k = 0; k < nn; ++k) pdir[k] = q[k] = r[k] / gap[k];
    double rq = 0;
    for (int64_t k = 0; k < nn; ++k) rq += r[k] * q[k];
    int it = 0;
    double err = rms();
    while (err >= 1.0e-11 && it < maxitc) {
        ++it;
        apply(pdir.data(), ap.data());
        double pap = 0;
        for (int64_t k = 0; k < nn; ++k) pap += pdir[k] * ap[k];
        const double alpha = rq / pap;
        for (int64_t k = 0; k < nn; ++k) {
            z[k] += alpha * pdir[k];
            r[k] -= alpha * ap[k];
            q[k] = r[k] / gap[k];
        }
        double rq1 = 0;
        for (int64_t k = 0; k < nn; ++k) rq1 += r[k] * q[k];
        for (int64_t k = 0; k < nn; ++k) pdir[k] = q[k] + rq1 / rq * pdir[k];
        rq = rq1;
        err = rms();
    }
    if (err >= 1.0e-11) {
        if (PAR.maswrk)
            fwrite(6, "(1X,'THE Z-VECTOR EQUATIONS WITH THE INDUCED DIPOLES DID NOT CONVERGE IN',I4,' ITERATIONS',/,1X,"
                      "'(RESIDUAL',1P,E13.6,').')",
                   maxitc, err);
        abrt();
    }
    if (PAR.maswrk) fwrite(6, "(1X,'.....',I4,' CPHF ITERATIONS WITH THE INDUCED DIPOLES CARRIED OUT .....',/)", it);
}

}  // namespace

void dpaula() {
    if (PAULMO.total_lmo == 0) return;
    const int32_t nprint = OUTPUT.nprint;
    OUTPUT.nprint = -5;
    const int nbf = INFOA.num;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    // Both response records exist from here on.
    std::vector<double> zero(l2, 0.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), l2, 78, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), l2, 79, 0);
    if (FRGINF.nfrag > 0) {
        // The property step after the SCF leaves the dipole integrals about its own points
        // (the centre of mass): the centroids' integrals are those about the origin.
        dipint(0.0, 0.0, 0.0, 0);
        const int nbasmax = PAULMO.orbital_ld;
        int nmomax = 0;
        for (int i = 1; i <= FRGINF.nfrag; ++i) nmomax = std::max(nmomax, PAULMO.n_lmo[i]);
        const int64_t np = int64_t(nmomax) * (nmomax + 1) / 2;
        std::vector<double> c(size_t(nbasmax) * PAULMO.total_lmo), fock(size_t(FRGINF.nfrag) * np);
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(c.size()), 267, 0);
        daread(IOFILE.idaf, IOFILE.dir(), fock.data(), int64_t(fock.size()), 268, 0);
        std::vector<double> wdip(3 * l2), x(size_t(nbf) * INFOA.na), ediag(std::max(1, int(INFOA.na)));
        drpaul(GRAD.de.data(), c.data(), fock.data(), nbasmax, nmomax, wdip.data(), x.data(), ediag.data(), true);
        // The response needs the two-electron matrix and the Z-vector solver of the MP2 gradient.
        if (!EFP_TWO_ELECTRON.g || !EFP_TWO_ELECTRON.cphf)
            not_connected_off("THE QM-FRAGMENT EXCHANGE-REPULSION RESPONSE");
        // Polarisable points answer the orbitals' response with their induced dipoles.
        const bool dipoles = FRGINF.has_polarizability == 1 && FRGINF.total_pol_pts > 0;
        g_two_electron = EFP_TWO_ELECTRON.g;
        const EfpTwoElectron two = dipoles ? EfpTwoElectron{g_with_dipoles, cphf_with_dipoles} : EFP_TWO_ELECTRON;
        fzmat(x.data(), ediag.data(), nbf, INFOA.na, two);
        // The dipole integrals of the centroids are about the origin (0, 0, 0).
        const double origin[3] = {0, 0, 0};
        dipder_pauli(wdip.data(), wdip.data() + l2, wdip.data() + 2 * l2, origin);
    }
    OUTPUT.nprint = nprint;
}

void dabpau(const DabpauQuartet& q, const double* p, const double* z, double scale, bool zz, int layout, double* out,
            double& dmax) {
    dmax = 0;
    auto pk = [](int a, int b) { return a >= b ? int64_t(a) * (a - 1) / 2 + b - 1 : int64_t(b) * (b - 1) / 2 + a - 1; };
    const int n[4] = {q.last[0] - q.first[0] + 1, q.last[1] - q.first[1] + 1, q.last[2] - q.first[2] + 1,
                      q.last[3] - q.first[3] + 1};
    const bool dbg = q.debug && PAR.maswrk;
    int64_t pos = 0;
    for (int ia = 0; ia < n[0]; ++ia)
        for (int ib = 0; ib < n[1]; ++ib)
            for (int ic = 0; ic < n[2]; ++ic)
                for (int id = 0; id < n[3]; ++id, ++pos) {
                    const int a = q.loc[0] + ia, b = q.loc[1] + ib, c = q.loc[2] + ic, d = q.loc[3] + id;
                    const double pab = p[pk(a, b)], pcd = p[pk(c, d)], pac = p[pk(a, c)], pbd = p[pk(b, d)],
                                 pad = p[pk(a, d)], pbc = p[pk(b, c)];
                    const double zab = z[pk(a, b)], zcd = z[pk(c, d)], zac = z[pk(a, c)], zbd = z[pk(b, d)],
                                 zad = z[pk(a, d)], zbc = z[pk(b, c)];
                    double e = pac * pbd + pad * pbc + pac * zbd + zac * pbd + pad * zbc + zad * pbc;
                    if (zz) e += zac * zbd + zad * zbc;
                    double v;
                    if (layout == 1) {
                        v = (pab * pcd + pab * zcd + zab * pcd - 0.25 * e) * scale;
                    } else {
                        v = 4 * ((pab + zab) * pcd + pab * zcd) - e;
                        if (q.same_ij) v *= 0.5;
                        if (q.same_kl) v *= 0.5;
                        if (q.same_pair) v *= 0.5;
                        v *= q.norm[0][ia] * q.norm[1][ib] * q.norm[2][ic] * q.norm[3][id];
                    }
                    out[pos] = v;
                    if (std::fabs(v) > dmax) dmax = std::fabs(v);
                    if (!dbg) continue;
                    if (layout == 1)
                        fwrite(6, "(' -DABPAU,POPLE- ',4I4,4I3,D20.12)", q.shell[0], q.shell[1], q.shell[2], q.shell[3],
                               q.first[0] + ia, q.first[1] + ib, q.first[2] + ic, q.first[3] + id, v);
                    else
                        fwrite(6, "(' -DABPAU,BRASK- ',4I4,4I3,I5,D20.12)", q.shell[0], q.shell[1], q.shell[2],
                               q.shell[3], q.first[0] + ia, q.first[1] + ib, q.first[2] + ic, q.first[3] + id,
                               int(pos + 1), v);
                }
}

}  // namespace korvid

// CI-singles densities of the state of interest beyond the unrelaxed one: the intermediates, the
// Lagrangian, the Z-vector, the relaxed difference density and the energy-weighted density that
// the gradient code reads.
#include <algorithm>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/records/cispar.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "mp2/mp2_internal.h"
#include "response/cis_internal.h"
#include "response/response_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {


// out (packed, true elements) = Co Moo Co' + Cv Mvv Cv' (+ Cv Mvo Co' + its transpose).
void cisaod(const CisData& d, const double* moo, const double* mvv, const double* mvo, double* out) {
    // Matrices are column-major. The occupied count here is d.na, so moo must span frozen core and
    // active orbitals together, and the virtual coefficients start right after those na columns.
    const int n = d.nbf, no = d.na, v = d.nvir;
    const double* co = d.c.data();
    const double* cv = d.c.data() + size_t(n) * d.na;
    // t serves both the occupied and the virtual half-transformation, hence the larger of the two
    // widths.
    std::vector<double> t(size_t(n) * std::max(no, v)), a(size_t(n) * n), b(size_t(n) * n);
    dgemm('N', 'N', n, no, no, co, n, moo, no, t.data(), n);
    dgemm('N', 'T', n, n, no, t.data(), n, co, n, a.data(), n);
    dgemm('N', 'N', n, v, v, cv, n, mvv, v, t.data(), n);
    dgemm('N', 'T', n, n, v, t.data(), n, cv, n, b.data(), n);
    for (size_t e = 0; e < a.size(); ++e) a[e] += b[e];
    // The Lagrangian needs the density before any Z-vector exists, so that call passes null and
    // gets only the two diagonal blocks.
    if (mvo != nullptr) {
        dgemm('N', 'N', n, no, v, cv, n, mvo, v, t.data(), n);
        dgemm('N', 'T', n, n, no, t.data(), n, co, n, b.data(), n);
        // b is the one-sided virtual-occupied product. Adding b and its transpose puts the full
        // mvo value in both triangles, so callers pass it unhalved.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[size_t(j) * n + i] += b[size_t(j) * n + i] + b[size_t(i) * n + j];
    }
    // Averaging the triangles lets moo or mvv be slightly unsymmetric. Off-diagonal elements are
    // stored once and not doubled.
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) out[tri0(mu, nu)] = 0.5 * (a[size_t(nu) * n + mu] + a[size_t(mu) * n + nu]);
}

// The product build of the conjugate-gradient solver for a stored skeleton file of a symmetric run:
// the Z-vector densities are totally symmetric, so flmat's symmetrised skeleton build serves them
// where the response builds, which want every integral, cannot. Same outputs as aocpcl.
int cis_skeleton_build(const CpOrbitals& o, const double* b, const double* x, double* out0, double* outc,
                       const int32_t* skip, int mode, int nresp, int64_t& nbuild, int64_t& nint, int64_t& nskip) {
    const int num = o.num, nocc = o.nocc, nvir = o.nvir;
    const int64_t nrot = o.nrot();
    // The two integral counters restart at zero on each call and stay there, while nbuild
    // accumulates over calls.
    nint = nskip = 0;
    const double* cocc = o.c;
    const double* cvir = o.c + size_t(num) * nocc;
    std::vector<double> t(size_t(nocc) * num), p(size_t(num) * num), dp(size_t(num) * (num + 1) / 2),
        gp(dp.size()), f(size_t(num) * num), fc(size_t(num) * nvir), z(size_t(nocc) * nvir);
    int ndens = 0, c = 0;
    // c counts the columns of the compacted arrays. A skip of 1 means the response has no column
    // there; any other nonzero value means it has one that is left untouched, so c must advance
    // before the second test. With skip = {1, 2, 0}, response 2 is built in column 1.
    for (int r = 0; r < nresp; ++r) {
        if (skip[r] == 1) continue;
        const int col = c++;
        if (skip[r] != 0) continue;
        ++ndens;
        // Only mode 2 reads trial vectors from compacted columns; the other modes index x by
        // response number.
        const double* xr = mode == 2 ? x + size_t(col) * nrot : x + size_t(r) * nrot;
        dgemm('N', 'T', nocc, num, nvir, xr, nocc, cvir, num, t.data(), nocc);
        dgemm('N', 'N', num, num, nocc, cocc, num, t.data(), nocc, p.data(), num);
        // P + P' makes the density symmetric, as the packed triangle requires; diagonal elements
        // become twice those of P.
        for (int mu = 0; mu < num; ++mu)
            for (int nu = 0; nu <= mu; ++nu) dp[size_t(tri0(mu, nu))] = p[size_t(nu) * num + mu] + p[size_t(mu) * num + nu];
        flmat(dp.data(), f.data(), gp.data(), num);
        dgemm('N', 'N', num, nvir, num, f.data(), num, cvir, num, fc.data(), num);
        dgemm('T', 'N', nocc, nvir, num, cocc, num, fc.data(), num, z.data(), nocc);
        // Mode 0 writes by response number into out0, the other modes by compacted column into
        // outc.
        double* out = mode == 0 ? out0 + size_t(r) * nrot : outc + size_t(col) * nrot;
        const double* br = b + size_t(r) * nrot;
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i) {
                const size_t q = size_t(a) * nocc + i;
                // The operator is A x = 8 z(x) + 4 (e_a - e_i) x and the equation is A x = -b.
                // Mode 0 solves it for the diagonal term, the others return A x itself. With a gap
                // of 0.5, z = 0.1 and b = 1, de is 2 and mode 0 gives (-0.8 - 1) / 2 = -0.9.
                const double de = 4.0 * (o.e[nocc + a] - o.e[i]);
                out[q] = mode == 0 ? (-8.0 * z[q] - br[q]) / de : 8.0 * z[q] + de * xr[q];
            }
    }
    nbuild += ndens;
    return ndens;
}

// Every process keeps its own dictionary file.
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

}  // namespace

// x is virtual by active occupied with the virtual index fastest, poo_act covers active orbitals
// only, and dscf is packed. The steps depend on each other: the occupied block with its
// core-active part must be complete before the Lagrangian, the Lagrangian before Z, and Z before
// the relaxed density whose Fock matrix enters the energy-weighted one.
void cis_relaxed(const CisData& d, const double* x, const double* ft, const double* poo_act, const double* pvv,
                 const double* dscf) {
    const int n = d.nbf, na = d.na, nc = d.nc, o = d.nocc, v = d.nvir;
    const double* co = d.c.data();
    const double* ca = co + size_t(n) * nc;
    const double* cv = co + size_t(n) * na;
    const double* e = d.eps.data();
    std::vector<double> w(size_t(n) * n);
    // Intermediates: G = Cv' F Co, Foa = Co' F Ca, Fvv = Cv' F Cv.
    std::vector<double> g(size_t(v) * na), foa(size_t(na) * o), fvv(size_t(v) * v);
    dgemm('N', 'N', n, na, n, ft, n, co, n, w.data(), n);
    dgemm('T', 'N', v, na, n, cv, n, w.data(), n, g.data(), v);
    dgemm('N', 'N', n, o, n, ft, n, ca, n, w.data(), n);
    dgemm('T', 'N', na, o, n, co, n, w.data(), n, foa.data(), na);
    dgemm('N', 'N', n, v, n, ft, n, cv, n, w.data(), n);
    dgemm('T', 'N', v, v, n, cv, n, w.data(), n, fvv.data(), v);
    // q7 and q9 are filled only from column nc on, so their frozen-core columns stay zero; q8 gets
    // core columns too, because foa has core rows.
    std::vector<double> q7(size_t(v) * na, 0.0), q8(size_t(v) * na), q9(size_t(na) * na, 0.0), q10(size_t(v) * v);
    dgemm('T', 'N', v, o, v, fvv.data(), v, x, v, q7.data() + size_t(v) * nc, v);
    dgemm('N', 'T', v, na, o, x, v, foa.data(), na, q8.data(), v);
    dgemm('T', 'N', na, o, v, g.data(), v, x, v, q9.data() + size_t(na) * nc, na);
    dgemm('N', 'T', v, v, o, x, v, g.data() + size_t(v) * nc, v, q10.data(), v);
    // Full occupied block: the active block, and the frozen-core relaxation of the core-active one.
    std::vector<double> poo(size_t(na) * na, 0.0);
    for (int i = 0; i < o; ++i)
        for (int j = 0; j < o; ++j) poo[size_t(nc + j) * na + nc + i] = poo_act[size_t(j) * o + i];
    // Core and active orbitals mix through q9 over their energy gap, so the two sets must not be
    // degenerate. With q9 = 0.2, e_i = -0.5 and e_j = -20.5 the element is 0.01. The core-core
    // block stays zero, and with nc = 0 the loop does nothing.
    for (int j = 0; j < nc; ++j)
        for (int i = nc; i < na; ++i) {
            const double p = q9[size_t(i) * na + j] / (e[i] - e[j]);
            poo[size_t(i) * na + j] = poo[size_t(j) * na + i] = p;
        }
    // Lagrangian L = -Cv' G(2 dPu) Co - Q7 + Q8.
    const int64_t ntt = d.ntt;
    std::vector<double> dp(static_cast<size_t>(ntt)), gsq(size_t(n) * n), gp(static_cast<size_t>(ntt));
    cisaod(d, poo.data(), pvv, nullptr, dp.data());
    // The doubling affects only this Fock build, since dp is recomputed from scratch once z is
    // known.
    for (double& t : dp) t *= 2;
    flmat(dp.data(), gsq.data(), gp.data(), n);
    std::vector<double> lag(size_t(v) * na);
    dgemm('N', 'N', n, na, n, gsq.data(), n, co, n, w.data(), n);
    dgemm('T', 'N', v, na, n, cv, n, w.data(), n, lag.data(), v);
    for (size_t k = 0; k < lag.size(); ++k) lag[k] = -lag[k] - q7[k] + q8[k];
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(/1X,61('-')/1X,'SOLVE THE COUPLED-PERTURBED HARTREE-FOCK EQUATIONS',' IN THE'/1X,"
                          "'ATOMIC-ORBITAL BASIS'/1X,61('-'))");
    }
    std::vector<double> z(lag.size());
    // Both branches must leave z with the virtual index fastest, the layout cisaod expects for its
    // mvo argument.
    if (CISCHF.chfslv == "DIIS") {
        aocphf(co, e, lag.data(), z.data(), n, na, v, MP2PAR.maxitc);
    } else {
        // Conjugate gradients on the transposed Lagrangian (occupied index fastest): Z = -4 S'.
        std::vector<double> bt(lag.size()), s(lag.size());
        for (int i = 0; i < na; ++i)
            for (int a = 0; a < v; ++a) bt[size_t(a) * na + i] = lag[size_t(i) * v + a];
        CpOrbitals orb;
        orb.c = co;
        orb.e = e;
        orb.num = n;
        orb.nocc = na;
        orb.nvir = v;
        int32_t skip = 0;
        // The skeleton build is chosen only with more than one symmetry operation and integrals
        // that are not recomputed directly.
        const bool skeleton = SYMTRY.nt > 1 && OPTSCF.dirscf == 0;
        aocpcg(orb, bt.data(), s.data(), &skip, 1, 1, skeleton ? cis_skeleton_build : aocpcl);
        // The solver satisfies A s = -L with 4 (e_a - e_i) on the diagonal, so multiplying by -4
        // gives the Z that solves (e_a - e_i) Z + 2 z(Z) = L, while the indices are swapped back.
        for (int i = 0; i < na; ++i)
            for (int a = 0; a < v; ++a) z[size_t(i) * v + a] = -4.0 * s[size_t(a) * na + i];
    }
    // Relaxed difference density.
    cisaod(d, poo.data(), pvv, z.data(), dp.data());
    std::vector<double> tot(static_cast<size_t>(ntt));
    for (int64_t k = 0; k < ntt; ++k) tot[size_t(k)] = dscf[k] + dp[size_t(k)];
    // Record 307 holds the difference density, 308 the SCF density and 16 their sum.
    wr(dp.data(), ntt, 307);
    wr(dscf, ntt, 308);
    wr(tot.data(), ntt, 16);
    // Energy-weighted density.
    flmat(dp.data(), gsq.data(), gp.data(), n);
    std::vector<double> goo(size_t(na) * na), woo(size_t(na) * na), wvv(size_t(v) * v), wvo(size_t(v) * na);
    dgemm('N', 'N', n, na, n, gsq.data(), n, co, n, w.data(), n);
    dgemm('T', 'N', na, na, n, co, n, w.data(), n, goo.data(), na);
    for (int j = 0; j < na; ++j)
        for (int i = 0; i < na; ++i) {
            const size_t ij = size_t(j) * na + i, ji = size_t(i) * na + j;
            // dp was not doubled for this Fock build, so the factor 2 sits on goo instead. q9 is
            // not symmetric and enters as the average with its transpose.
            woo[ij] = -0.5 * (e[i] + e[j]) * poo[ij] - 2 * goo[ij] - 0.5 * (q9[ij] + q9[ji]);
        }
    for (int b = 0; b < v; ++b)
        for (int a = 0; a < v; ++a) {
            const size_t ab = size_t(b) * v + a, ba = size_t(a) * v + b;
            wvv[ab] = -0.5 * (e[na + a] + e[na + b]) * pvv[ab] - 0.5 * (q10[ab] + q10[ba]);
        }
    // Only one triangle is formed here; cisaod adds the transpose.
    for (int i = 0; i < na; ++i)
        for (int a = 0; a < v; ++a) wvo[size_t(i) * v + a] = -e[i] * z[size_t(i) * v + a] - q8[size_t(i) * v + a];
    std::vector<double> wp(static_cast<size_t>(ntt));
    cisaod(d, woo.data(), wvv.data(), wvo.data(), wp.data());
    // The SCF part, summed over all occupied orbitals including core, is subtracted because wp
    // carries the negative sign convention. An orbital with e = -0.5 and coefficients 0.6 and 0.5
    // raises that element by 0.3. Record 309 therefore holds the total, not the difference.
    for (int mu = 0; mu < n; ++mu)
        for (int nu = 0; nu <= mu; ++nu) {
            double s = 0;
            for (int i = 0; i < na; ++i) s += e[i] * co[size_t(i) * n + mu] * co[size_t(i) * n + nu];
            wp[size_t(tri0(mu, nu))] -= 2 * s;
        }
    wr(wp.data(), ntt, 309);
}

}  // namespace korvid

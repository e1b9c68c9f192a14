// The second hyperpolarisability gamma by the third-order coupled-perturbed Hartree-Fock
// equations (INIG=2), solved iteratively for each component of up to six optical processes from
// the stored first- and second-order responses, with the continuum's third-order charges (and
// its dispersion term) in every iteration when PCM is on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/pcm.h"
#include "core/records/tdhf.h"
#include "core/run.h"
#include "input/contrl.h"
#include "response/tdhf.h"
#include "response/tdhf_internal.h"
#include "solvation/solvation.h"

namespace korvid {

namespace {

void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    // An empty inner dimension is an empty sum, which leaves beta C; with beta 1 the target stays
    // as it was.
    if (k <= 0) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) c[int64_t(j) * ldc + i] *= beta;
        return;
    }
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// The convergence controls: the value and element thresholds and the damping of the density.
constexpr double kValueTol = 0.005, kElementTol = 0.005, kDamping = 0.2;

// sigma is the sum of w[]. m and t name stored responses at non-negative frequencies; a
// perturbation at -w names the pass for +w, and f2hpt and f2hpd0 convert it.
struct ProcessInfo {
    const char* title;  // 36 characters
    double w[3];        // the three frequencies in units of w
    const char* label;  // "(a,b, c)": one, one and two characters
    double sigma;       // w_sigma in units of w
    int m[3], t[3];     // first-order pass and second-order process of perturbation l
};

// Entry 0 is a filler so that p runs from 1. In entry 5, (w,w,-w), leaving out either w leaves the
// pair (w,-w), process 3, and leaving out -w leaves (w,w), process 1: hence t = {3,3,1}.
const ProcessInfo kProcesses[7] = {
    {},
    {" STATIC SECOND HYPERPOLARIZABILITY  ", {0, 0, 0}, "00 0", 0, {0, 0, 0}, {0, 0, 0}},
    {"       OPTICAL KERR EFFECT          ", {0, 0, 1}, "00 W", 1, {0, 0, 1}, {2, 2, 0}},
    {"    ELECTRIC FIELD INDUCED S H G    ", {0, 1, 1}, "0W W", 2, {0, 1, 1}, {1, 2, 2}},
    {"     THIRD HARMONIC GENERATION      ", {1, 1, 1}, "WW W", 3, {1, 1, 1}, {1, 1, 1}},
    {"INTENSITY DEPENDENT REFRACTIVE INDEX", {1, 1, -1}, "WW-W", 1, {1, 1, 1}, {3, 3, 1}},
    {"  DC ELECTRIC FIELD INDUCED OR      ", {0, 1, -1}, "0W-W", 0, {0, 1, 1}, {3, 2, 2}},
};

// The pair record number of components (a, b) in second-order process t.
int pair_record(int a, int b, int t) {
    // Processes 2 and 3 combine two different frequencies, so the order of a and b selects the
    // record: (3,1) is 7 and (1,3) is 3. In the other two both orders share number 3.
    if (t == 2 || t == 3) return 3 * (a - 1) + b;
    return pair6(std::min(a, b), std::max(a, b));
}

// The work matrices of one component (n x n each).
struct Work {
    // One instance serves all components in turn. t3, t3p and dfix gather the fixed terms of the
    // three perturbations, u3 and d3 change in each iteration, and p, q and scratch hold values
    // only within a step.
    int n, o;
    int64_t nn;
    std::vector<double> u1, f1, u2, x2, f2, e2, w, t3, t3p, dfix, u3, u3prev, d3, dprev, g, gmo, p, q, scratch, mu,
        packed;
    Work(int nbf, int nocc)
        : n(nbf), o(nocc), nn(int64_t(nbf) * nbf) {
        for (std::vector<double>* v : {&u1, &f1, &u2, &x2, &f2, &e2, &w, &t3, &t3p, &dfix, &u3, &u3prev, &d3, &dprev,
                                       &g, &gmo, &p, &q, &scratch, &mu})
            v->assign(static_cast<size_t>(nn), 0.0);
        packed.assign(static_cast<size_t>(int64_t(nbf) * (nbf + 1) / 2), 0.0);
    }
    // True for the occupied-occupied and virtual-virtual blocks, where U3 is fixed by lower
    // orders; the mixed blocks are the ones iterated.
    bool same_space(int r, int c) const { return (r < o) == (c < o); }
};

// y = op(a) op(b), all n x n.
void product(const std::vector<double>& a, char ta, const std::vector<double>& b, char tb, std::vector<double>& y,
             int n, double scale = 1.0, double beta = 0.0) {
    gemm(ta, tb, n, n, n, scale, a.data(), n, b.data(), n, beta, y.data(), n);
}

// f2hpt: the driving terms of perturbation l (1..3) of process p.
void f2hpt(Work& k, int l, int p) {
    const int n = k.n;
    // The sums run over l = 1, 2, 3, so the call with l = 1 has to come first for each component.
    if (l == 1) {
        std::fill(k.t3.begin(), k.t3.end(), 0.0);
        std::fill(k.t3p.begin(), k.t3p.end(), 0.0);
    }
    std::vector<double> a(static_cast<size_t>(k.nn)), b(static_cast<size_t>(k.nn));
    // l3 marks the perturbation at -w, whose matrices follow from those at +w by U1 -> -U1^T and
    // F1 -> F1^T. p6l2 marks the pair (0,-w).
    const bool p6l2 = p == 6 && l == 2, l3 = l == 3 && (p == 5 || p == 6);
    // a: the same-space source before its factor 1/2 (and transposition for l3).
    if (p6l2 || l3) {
        // For p6l2 this is the general source with U2 and X2 exchanged. For l3 it is the transpose
        // of the wanted source: putting -U1^T for U1 in U1 U2 - X2^T U1 and transposing gives U1
        // X2 - U2^T U1.
        product(k.u1, 'N', k.x2, 'N', a, n);
        product(k.u2, 'T', k.u1, 'N', a, n, -1.0, 1.0);
    } else {
        product(k.u1, 'N', k.u2, 'N', a, n);
        product(k.x2, 'T', k.u1, 'N', a, n, -1.0, 1.0);
    }
    // W: the same-space blocks of F1.
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) k.w[size_t(int64_t(c) * n + r)] = k.same_space(r, c) ? k.f1[size_t(int64_t(c) * n + r)] : 0.0;
    // b: the mixed-space source.
    if (l3) {
        // The general expression below with -U1^T, F1^T and W^T in place of U1, F1 and W, which
        // turns the signs of the two terms that contain U1.
        product(k.f1, 'T', k.u2, 'N', b, n);
        product(k.f2, 'N', k.u1, 'T', b, n, -1.0, 1.0);
        product(k.u1, 'T', k.e2, 'N', b, n, 1.0, 1.0);
        product(k.u2, 'N', k.w, 'T', b, n, -1.0, 1.0);
    } else if (p6l2) {
        // The pair at (0, -w) is the stored (0, w) pair with U2 and X2 exchanged and F2 and E2
        // transposed, in every term.
        product(k.f2, 'T', k.u1, 'N', b, n);
        product(k.f1, 'N', k.x2, 'N', b, n, 1.0, 1.0);
        product(k.u1, 'N', k.e2, 'T', b, n, -1.0, 1.0);
        product(k.x2, 'N', k.w, 'N', b, n, -1.0, 1.0);
    } else {
        product(k.f2, 'N', k.u1, 'N', b, n);
        product(k.f1, 'N', k.u2, 'N', b, n, 1.0, 1.0);
        product(k.u1, 'N', k.e2, 'N', b, n, -1.0, 1.0);
        product(k.u2, 'N', k.w, 'N', b, n, -1.0, 1.0);
    }
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            const size_t rc = size_t(int64_t(c) * n + r), cr = size_t(int64_t(r) * n + c);
            // Same-space elements take half the source, and l3 reads it across the diagonal to
            // undo the transposition. Mixed elements take the full right-hand side, still to be
            // divided by an energy denominator in fhpu.
            if (k.same_space(r, c))
                k.t3[rc] += 0.5 * (l3 ? a[cr] : a[rc]);
            else
                k.t3[rc] += b[rc];
            // T3P gathers the transposed source over all blocks; for l3 the matrix a is already
            // that transpose. The static process skips it because fhpden does not use T3P there.
            if (l3)
                k.t3p[rc] += a[rc];
            else if (p != 1)
                k.t3p[rc] += a[cr];
        }
}

// (x y^T) over the occupied columns, added to d with factor s.
void occupied_outer(const std::vector<double>& x, const std::vector<double>& y, std::vector<double>& d, int n, int o,
                    double s = 1.0) {
    // The matrices are column-major with the occupied orbitals first, so an inner dimension of o
    // picks exactly the occupied columns.
    gemm('N', 'T', n, n, o, s, x.data(), n, y.data(), n, 1.0, d.data(), n);
}

// f2hpd0: the fixed-density terms of perturbation l; m and t the first-order pass and the
// second-order process it reads.
void f2hpd0(Work& k, const double* c, int l, int m, int t, int p) {
    const int n = k.n;
    // As in f2hpt, l = 1 starts the sum. The factor 2 for double occupation is left out of dfix
    // and applied where the density is formed.
    if (l == 1) std::fill(k.dfix.begin(), k.dfix.end(), 0.0);
    const std::vector<double> cm(c, c + k.nn);
    const bool p6l2 = p == 6 && l == 2, l3 = l == 3 && (p == 5 || p == 6);
    auto c_times = [&](const std::vector<double>& x, char tx, std::vector<double>& y, double s) {
        gemm('N', tx, n, n, n, s, cm.data(), n, x.data(), n, 0.0, y.data(), n);
    };
    // At -w the first-order response is -U1^T.
    if (l3)
        c_times(k.u1, 'T', k.p, -1.0);
    else
        c_times(k.u1, 'N', k.p, 1.0);
    c_times(p6l2 ? k.u2 : k.x2, 'N', k.q, 1.0);
    occupied_outer(k.p, k.q, k.dfix, n, k.o);
    // The second product needs minus the transpose of the U1 used above. For a static U1, which is
    // antisymmetric, that is U1 itself, so p is kept. For l3 the two transpositions and signs
    // cancel to U1.
    if (m != 0) {
        if (l3)
            c_times(k.u1, 'N', k.p, 1.0);
        else
            c_times(k.u1, 'T', k.p, -1.0);
    }
    // With t = 0 the caller has set X2 = U2, so q already holds the right product.
    if (t != 0) c_times(p6l2 ? k.x2 : k.u2, 'N', k.q, 1.0);
    occupied_outer(k.q, k.p, k.dfix, n, k.o);
}

// fhpu: U3 from the driving terms and the two-electron response at w_sigma.
void fhpu(Work& k, const double* e, double ws) {
    const int n = k.n, o = k.o;
    // The same-space blocks are final with this copy; the loop overwrites only the mixed ones.
    k.u3 = k.t3;
    for (int a = o; a < n; ++a)
        for (int i = 0; i < o; ++i) {
            const size_t ia = size_t(int64_t(a) * n + i), ai = size_t(int64_t(i) * n + a);
            // The denominator is the column's energy minus the row's, minus w_sigma. With e_i =
            // -0.5, e_a = 0.2 and ws = 0.1 it is 0.6 here and -0.8 for the (a,i) element. gampcm
            // stops beforehand if either is nearly zero.
            k.u3[ia] = (k.t3[ia] + k.gmo[ia]) / (e[a] - e[i] - ws);
            k.u3[ai] = (k.t3[ai] + k.gmo[ai]) / (e[i] - e[a] - ws);
        }
}

// fhpden: the new third-order AO density, damped by w after the first iteration.
void fhpden(Work& k, const double* c, int iter, double w, int p) {
    const int n = k.n, o = k.o;
    const std::vector<double> cm(c, c + k.nn);
    // Starting from the fixed terms each time, the terms in U3 are added as (C U3) C^T and C (C
    // X)^T over the occupied columns.
    k.d3 = k.dfix;
    gemm('N', 'N', n, n, n, 1.0, cm.data(), n, k.u3.data(), n, 0.0, k.p.data(), n);
    occupied_outer(k.p, cm, k.d3, n, o);
    if (p == 1) {
        // In the static case X is U3 itself, so C U3 is reused and the result is symmetric.
        occupied_outer(cm, k.p, k.d3, n, o);
    } else {
        // X = T3P - U3^T. In a same-space block U3 is half the source A and T3P is A^T, so X comes
        // to A^T/2.
        for (int col = 0; col < n; ++col)
            for (int r = 0; r < n; ++r)
                k.scratch[size_t(int64_t(col) * n + r)] = k.t3p[size_t(int64_t(col) * n + r)] - k.u3[size_t(int64_t(r) * n + col)];
        gemm('N', 'N', n, n, n, 1.0, cm.data(), n, k.scratch.data(), n, 0.0, k.q.data(), n);
        occupied_outer(cm, k.q, k.d3, n, o);
    }
    for (double& x : k.d3) x *= 2.0;
    // At iteration 1 dprev is still the density of an earlier component, or zero, so mixing starts
    // at iteration 2. With w = 0.2, a new element 1.0 and an old one 2.0 give 1.2, and dprev then
    // keeps this mixed value.
    if (w != 0 && iter > 1)
        for (size_t i = 0; i < k.d3.size(); ++i) k.d3[i] = (1 - w) * k.d3[i] + w * k.dprev[i];
    k.dprev = k.d3;
}

// fplcvg: the value -tr(mu D3) and the test on the change of the value and of the mixed
// elements of U3 since the last iteration; the flag is only ever set.
void fplcvg(Work& k, double& vcur, double& vprev, bool& converged, int iter) {
    const int n = k.n, o = k.o;
    vprev = vcur;
    vcur = aval(k.mu.data(), k.d3.data(), n);
    // Before the first iteration there is no earlier U3 to compare with, so only the starting
    // point is recorded.
    if (iter == 0) {
        k.u3prev = k.u3;
        return;
    }
    int moved = 0;
    // Only the (i,a) elements, occupied row and virtual column, are compared. A single one that
    // moved by the threshold or more prevents convergence, however steady the value is.
    for (int a = o; a < n; ++a)
        for (int i = 0; i < o; ++i) {
            const size_t ia = size_t(int64_t(a) * n + i);
            if (std::fabs(k.u3[ia] - k.u3prev[ia]) >= kElementTol) ++moved;
        }
    k.u3prev = k.u3;
    if (moved == 0 && std::fabs(vprev - vcur) < kValueTol) converged = true;
}

// Zero frequency returns 0 instead of dividing by it. For w = 0.1 the result is about 4556.3,
// printed in angstroms.
double lambda(double w) { return w == 0 ? 0.0 : 3.141592653589793 * 145.03260069569092 / w; }

}  // namespace

void gampcm(const TdOrbitals& orb, bool check) {
    if (check) return;
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    const int n = orb.n, o = orb.o;
    const double omega = TDHFP.freq;
    const bool pcm = PCMPAR.ipcm == 1;
    if (master)
        fwrite(iw, "(/,10X,44(1H-),/,10X,'DIPOLE SECOND HYPERPOLARIZABILITY VIA -CPHF-',/,10X,44(1H-))");
    Work k(n, o);
    // The one slot lives through all components and processes. A direct build takes the change
    // from the slot's last density, even that of another component, and stays correct because G is
    // linear.
    TdResponse rb(n, 1);
    const char* const xyz = "XYZ";
    // At zero frequency all six processes would coincide, so only the static one runs.
    const int last = omega == 0 ? 1 : 6;
    for (int p = 1; p <= last; ++p) {
        const ProcessInfo& pi = kProcesses[p];
        const double ws = pi.sigma * omega;
        // A frequency on an orbital-energy difference has no finite response.
        for (int a = o; a < n; ++a)
            for (int i = 0; i < o; ++i)
                if (std::fabs(orb.e[a] - orb.e[i] - ws) < 1.0e-8 || std::fabs(orb.e[i] - orb.e[a] - ws) < 1.0e-8) {
                    if (master)
                        fwrite(iw, "(1X,'GAMMA BY CPHF: THE FREQUENCY',F12.8,' A.U. OF ',A,' IS AT AN ORBITAL-ENERGY',"
                                   "' DIFFERENCE (',I4,' TO',I4,'): THE RESPONSE IS RESONANT')",
                               ws, std::string(pi.title), i + 1, a + 1);
                    abrt();
                }
        struct Component {
            int d, c[3];
            double gamma;
            bool converged;
            int iter;
        };
        std::vector<Component> done;
        for (int c1 = 1; c1 <= 3; ++c1)
            for (int c2 = p == 1 ? c1 : 1; c2 <= 3; ++c2)
                for (int c3 = p == 1 ? c2 : 1; c3 <= 3; ++c3) {
                    // Components with three different directions are left out. That leaves 9
                    // static ones and 21 for each other process.
                    if (!(c1 == c2 || c3 == c1 || c3 == c2)) continue;
                    // d is the direction left after removing an equal pair: (X,Y,X) gives d = Y,
                    // and (X,X,X) gives X. Every computed component thus has its directions in
                    // pairs.
                    const int d = c1 == c2 ? c3 : c3 == c1 ? c2 : c1;
                    const int cs[3] = {c1, c2, c3};
                    double vcur = 0, vprev = 0, w = kDamping;
                    bool converged = false;
                    int iter = 0;
                    for (int l = 1; l <= 3; ++l) {
                        const int cl = cs[l - 1], m = pi.m[l - 1], t = pi.t[l - 1];
                        // The other two perturbations in their original order: (c2,c3), (c1,c3),
                        // (c1,c2). This puts the static or +w direction first, as the ordered pair
                        // records require.
                        const int a = l == 1 ? c2 : c1, b = l == 3 ? c2 : c3;
                        const int pr = pair_record(a, b, t);
                        tdread(k.u1.data(), k.nn, rec_u(m, cl));
                        tdread(k.f1.data(), k.nn, rec_f(m, cl));
                        tdread(k.u2.data(), k.nn, rec_u2(t, pr));
                        tdread(k.f2.data(), k.nn, rec_f2(t, pr));
                        tdread(k.e2.data(), k.nn, rec_e2(t, pr));
                        if (t == 0)
                            k.x2 = k.u2;
                        else
                            tdread(k.x2.data(), k.nn, rec_w2(t, pr));
                        f2hpt(k, l, p);
                        f2hpd0(k, orb.c, l, m, t, p);
                    }
                    // fhpges.
                    for (size_t i = 0; i < k.d3.size(); ++i) k.d3[i] = 2.0 * k.dfix[i];
                    std::fill(k.u3.begin(), k.u3.end(), 0.0);
                    bool reached = true;
                    for (;;) {
                        tddipole(k.mu.data(), k.packed.data(), n, c1);
                        fplcvg(k, vcur, vprev, converged, iter);
                        // Convergence is first reached with damping on. The next line then turns
                        // it off and one more iteration follows; since the flag is never cleared,
                        // the loop ends here on its next turn with an undamped density.
                        if (converged && w == 0) break;
                        if (converged) w = 0;
                        ++iter;
                        // Running out of iterations marks the component as unconverged, even if
                        // only the final undamped iteration was missing.
                        if (iter > TDHFP.maxitu) {
                            reached = false;
                            break;
                        }
                        std::fill(k.g.begin(), k.g.end(), 0.0);
                        const double* dp[1] = {k.d3.data()};
                        double* gp[1] = {k.g.data()};
                        const int which[1] = {0};
                        rb.build(dp, gp, which, 1);
                        if (pcm) {
                            // The continuum's terms are added to G in the basis-function basis, so
                            // they pass through the same transformation and denominators as the
                            // two-electron part.
                            std::vector<double> op(static_cast<size_t>(k.nn), 0.0);
                            pcm_tdhf_third_order(k.d3.data(), c1, c2, c3, p, op.data());
                            if (PCMOPT.idp == 1) pcm_tdhf_dispersion(k.d3.data(), op.data());
                            for (size_t i = 0; i < op.size(); ++i) k.g[i] += op[i];
                        }
                        transff(k.g.data(), k.gmo.data(), orb.c, k.scratch.data(), n);
                        fhpu(k, orb.e, ws);
                        fhpden(k, orb.c, iter, w, p);
                    }
                    k.u3prev = k.u3;
                    // The iterations watched the value along c1; the reported component needs the
                    // dipole along d, so mu is replaced before the final trace.
                    tddipole(k.mu.data(), k.packed.data(), n, d);
                    done.push_back({d, {c1, c2, c3}, aval(k.mu.data(), k.d3.data(), n), reached, iter});
                }
        // The other processes take part in every solve but skip the printing and the count of
        // unconverged equations below.
        if (!master) continue;
        double wl[3], ll[3];
        for (int i = 0; i < 3; ++i) {
            wl[i] = pi.w[i] * omega;
            // The multiples in the table are 0, 1 or -1, so one wavelength serves, with the sign
            // carried over.
            ll[i] = pi.w[i] == 0 ? 0.0 : (pi.w[i] < 0 ? -lambda(omega) : lambda(omega));
        }
        fwrite(iw,
               "(/,10X,54(1H-),/,19X,A36,9X,/,/,12X,'FOR W1 =',F12.8,1X,'A.U.',1X,'(',F9.1,1X,'ANGSTROMS)',/,12X,'    W2 "
               "=',F12.8,1X,'A.U.',1X,'(',F9.1,1X,'ANGSTROMS)',/,12X,'AND W3 =',F12.8,1X,'A.U.',1X,'(',F9.1,1X,"
               "'ANGSTROMS)',/,10X,54(1H-))",
               std::string(pi.title), wl[0], ll[0], wl[1], ll[1], wl[2], ll[2]);
        fwrite(iw, "(/,9X,'SECOND HYPERPOLARIZABILITY TENSOR',' (W.R.T. TRANSLATED INPUT AXES)',/,12X,'COMPONENT',15X,"
                   "'(BOHR**7)/E**2',5X,'10**-39 E.S.U.',/)");
        const std::string lab(pi.label);
        int unconverged = 0;
        for (const Component& c : done) {
            // The output direction comes first, then the three field directions in the order of
            // the label: d = Y with (X,X,Y) prints as YXXY.
            const std::string letters{xyz[c.d - 1], xyz[c.c[0] - 1], xyz[c.c[1] - 1], xyz[c.c[2] - 1]};
            // A component whose iterations ran out is marked, not reported as a result.
            if (c.converged)
                fwrite(iw, "(10X,'GAMMA ',4A1,'(',A1,',',A1,',',A2,')',2F18.4)", letters.substr(0, 1), letters.substr(1, 1),
                       letters.substr(2, 1), letters.substr(3, 1), lab.substr(0, 1), lab.substr(1, 1), lab.substr(2, 2),
                       c.gamma, c.gamma * 0.5036612886609357);
            else
                fwrite(iw, "(10X,'GAMMA ',4A1,'(',A1,',',A1,',',A2,')',2F18.4,'  NOT CONVERGED')", letters.substr(0, 1),
                       letters.substr(1, 1), letters.substr(2, 1), letters.substr(3, 1), lab.substr(0, 1),
                       lab.substr(1, 1), lab.substr(2, 2), c.gamma, c.gamma * 0.5036612886609357);
            if (!c.converged) ++unconverged, ++TDRES.notconv;
        }
        fwrite(iw, "(1X)");
        if (unconverged > 0)
            fwrite(iw, "(1X,'*** WARNING: ',I3,' COMPONENTS DID NOT CONVERGE IN MAXITU=',I5,' ITERATIONS;',"
                       "' THEIR VALUES ARE NOT RESULTS ***')",
                   unconverged, TDHFP.maxitu);
    }
}

}  // namespace korvid

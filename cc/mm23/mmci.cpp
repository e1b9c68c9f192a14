// The CISD (EOM-CI) states of the moment-method code: a starting vector per wanted root from the
// CISD operator in a small space of each representation (the reference, the singles of that
// representation and, with MINIT=1, the active doubles), then the one-root-at-a-time Davidson
// solver. The converged roots go to MMCIVEC in order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/ccsym.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eomrec.h"
#include "cc/mm23/mm23.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;

// The representation number r counts from 1, so r = 1 reads names[0]; the first three characters
// fill the A3 fields of the messages.
std::string lab3(int r) { return std::string(EOMSYM.names[size_t(r - 1)].data(), 3); }

// Position in these lists fixes the index in the guess matrix: 0 is the reference, singles[p] is 1
// + p and doubles[p] is 1 + singles.size() + p. ciinit relies on the same order when it spreads an
// eigenvector back over the full vector.
struct Basis {
    std::vector<std::array<int, 2>> singles;
    std::vector<std::array<int, 4>> doubles;  // (i, j, a, b)
};

// The guess matrix over the reference, the singles and the doubles of the basis, column-major:
// column q is the CISD operator applied to basis function q (a double set at both of its
// positions), read at the positions of the rows; the reference row of a double takes the share of
// one position, and a doubles row has no Fock term from a single.
Vec guess_matrix(int no, int nu, const Basis& s, const double* eo, const double* ev) {
    const int64_t o = no, u = nu, n1 = o * u, n2 = n1 * n1, len = 1 + n1 + n2;
    const int64_t ns = int64_t(s.singles.size()), nd = int64_t(s.doubles.size()), n = 1 + ns + nd;
    Vec fov(static_cast<size_t>(n1));
    xrf(no, nu, fov.data());
    // Offset of x2(i,a,b,j) in the full vector, behind the reference and the n1 singles, with i
    // running fastest and j slowest. With o = 2, u = 3 the element (1,2,0,1) lies at 1 + 6 + 1 + 2
    // * (2 + 3 * (0 + 3 * 1)) = 30.
    auto dpos = [&](int i, int a, int b, int j) { return size_t(1 + n1 + i + o * (a + u * (b + u * j))); };
    Vec h(static_cast<size_t>(n * n), 0.0), x(static_cast<size_t>(len)), sg(static_cast<size_t>(len));
    for (int64_t q = 0; q < n; ++q) {
        std::fill(x.begin(), x.end(), 0.0);
        int qi = -1, qa = -1;
        if (q == 0) {
            x[0] = 1.0;
        } else if (q <= ns) {
            qi = s.singles[size_t(q - 1)][0], qa = s.singles[size_t(q - 1)][1];
            x[size_t(1 + qi + o * qa)] = 1.0;
        } else {
            const auto& d = s.doubles[size_t(q - 1 - ns)];
            // A double has to keep x2(i,a,b,j) = x2(j,b,a,i), the symmetry cisd_sigma works with,
            // so both positions are set. For i = j and a = b they are the same element, which is
            // assigned twice and not summed.
            x[dpos(d[0], d[2], d[3], d[1])] = 1.0;
            x[dpos(d[1], d[3], d[2], d[0])] = 1.0;
        }
        cisd_sigma(no, nu, x.data(), sg.data(), eo, ev);
        double h0 = sg[0];
        if (q > ns) {
            const auto& d = s.doubles[size_t(q - 1 - ns)];
            // The reference element collects from both positions of the pair, hence the half. A
            // double with i = j and a = b has one position and keeps the full value.
            if (!(d[0] == d[1] && d[2] == d[3])) h0 *= 0.5;
        }
        h[size_t(n * q)] = h0;
        for (int64_t p = 1; p <= ns; ++p) {
            const auto& t = s.singles[size_t(p - 1)];
            h[size_t(p + n * q)] = sg[size_t(1 + t[0] + o * t[1])];
        }
        for (int64_t p = ns + 1; p < n; ++p) {
            const auto& d = s.doubles[size_t(p - 1 - ns)];
            const int i = d[0], j = d[1], a = d[2], b = d[3];
            double v = sg[dpos(i, a, b, j)];
            // Takes out the Fock part that a single (qi,qa) sends into a double containing it,
            // f(i,a) when (j,b) is that single and f(j,b) when (i,a) is. For i = j and a = b both
            // tests hold and the term goes twice. The double-to-single elements keep their Fock
            // part, so h is in general not symmetric.
            if (qi >= 0) {
                if (j == qi && b == qa) v -= fov[size_t(i + o * a)];
                if (i == qi && a == qa) v -= fov[size_t(j + o * b)];
            }
            h[size_t(p + n * q)] = v;
        }
    }
    return h;
}

// Davidson correction in place: the residual is divided by E minus the orbital-energy difference
// of the excitation, an approximate diagonal of the operator. With e = -0.3, eo[i] = -0.5 and
// ev[a] = 0.4 a single is divided by -1.2. The result is neither orthogonal to the basis nor
// normalised, which the callers do afterwards.
void precondition(int no, int nu, double* r, double e, const double* eo, const double* ev) {
    const int64_t o = no, u = nu, n1 = o * u;
    // The reference part is divided by E; an eigenvalue at zero takes the shift of the block solver.
    r[0] /= std::fabs(e) <= 1.0e-10 ? e - 0.1 : e;
    for (int64_t a = 0; a < u; ++a)
        for (int64_t i = 0; i < o; ++i) r[1 + i + o * a] /= e + eo[i] - ev[a];
    double* r2 = r + 1 + n1;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) r2[i + o * (a + u * (b + u * j))] /= e + eo[i] + eo[j] - ev[a] - ev[b];
}

// Scales x to unit length in cisd_metric, not in the plain sum of squares: x0 = 0.6 with one
// single of 0.8 has the squared norm 0.36 + 2 * 0.64 = 1.64. The vector must have a non-zero norm.
void normalise(int no, int nu, Vec& x) {
    const double s = std::sqrt(cisd_metric(no, nu, x.data(), x.data()));
    for (double& v : x) v /= s;
}

}  // namespace

// Selection by repeated minimum search. For k = 2, nroot = 2 and wr = {0.0, 0.5, 0.3, 0.9} the
// zero is masked, then 0.3 and 0.5 are taken, giving {2, 1}. The caller has to treat an empty
// result as failure.
std::vector<int> xeorder(int iw, int n, int nroot, int k, const std::vector<double>& wr) {
    std::vector<int> order;
    if (nroot > n) {
        lwrite(iw, "TOO MANY INITIAL CI VECTORS REQUESTED");
        return order;
    }
    // The search marks entries as it goes, so it works on a copy and wr stays intact for the
    // caller's printout. The value 1000.0 means excluded or already taken; the exact comparison
    // below works because that very constant is assigned.
    std::vector<double> work(wr.begin(), wr.begin() + n);
    for (int p = 0; p < n; ++p)
        if (std::fabs(work[size_t(p)]) < 1.0e-7 && k != 1) work[size_t(p)] = 1000.0;
    for (int r = 0; r < nroot; ++r) {
        double best = 1.0e10;
        int at = -1;
        for (int p = 0; p < n; ++p)
            if (work[size_t(p)] != 1000.0 && work[size_t(p)] < best) best = work[size_t(p)], at = p;
        // Fewer selectable eigenvalues than roots: refused like a request beyond the space.
        if (at < 0) {
            lwrite(iw, "TOO MANY INITIAL CI VECTORS REQUESTED");
            return {};
        }
        // Masking the chosen entry keeps a position from being returned twice, while equal
        // eigenvalues at different positions can both be chosen, the lower position first.
        order.push_back(at);
        work[size_t(at)] = 1000.0;
    }
    return order;
}

// Writes the starting vectors one representation after another to consecutive records, so the
// solvers can address a root by a single running number. It also sets nciirr and ncica, which
// drdiagh needs for its memory figures and for choosing the passes, so it has to run before them.
void ciinit(int iw, int no, int nu, const double* eo, const double* ev, int minit) {
    const int64_t o = no, u = nu, n1 = o * u, n2 = n1 * n1, len = 1 + n1 + n2;
    const std::string g3 = abelpt() ? EOMPAR.group.str().substr(0, 3) : "C1 ";
    fwrite(iw, "(1X,'THE EOM-CCSD POINT GROUP IS ',A3)", g3);
    auto& w = EOMWFE;
    for (int k = 0; k < 8; ++k) w.nciirr[size_t(k)] = EOMPAR.nstate[size_t(k)];
    // The ground state is added to the excited states asked for in the first representation, so
    // nciirr[0] is one larger than nstate[0] and a request for 10 states there already stops the
    // run.
    w.nciirr[0] += 1;
    if (w.nciirr[0] > 10) {
        lwrite(iw, "GROUND STATE + NSTEOM(1)=10 DOES NOT WORK");
        abrt();
    }
    const int nrep = eom_nrep();
    w.ncica = 0;
    for (int k = 0; k < nrep; ++k) w.ncica += w.nciirr[size_t(k)];
    const std::vector<int32_t> act(EOMPAR.actflg.begin(), EOMPAR.actflg.begin() + (no + nu));
    int stored = 0;
    Vec v(static_cast<size_t>(len));
    for (int k = 1; k <= nrep; ++k) {
        const int nroot = w.nciirr[size_t(k - 1)];
        if (nroot <= 0) continue;
        const EomGuessSpace sp = list12(no, nu, k, minit, 0, act.data());
        Basis b{sp.singles, sp.doubles};
        // The reference is counted in every representation, even where it does not couple to the
        // excitations; xeorder is what keeps its zero eigenvalue out of the roots there.
        const int n = int(1 + b.singles.size() + b.doubles.size());
        Vec h = guess_matrix(no, nu, b, eo, ev);
        fwrite(iw, "(1X,'SIZE OF THE INITIAL GUESS HAMILTONIAN',' WITHIN ',A3,' SYMMETRY IS',I6)", lab3(k), n);
        Vec z, wr, wi;
        diago(n, h.data(), z, wr, wi);
        fwrite(iw, "(1X,'INITIAL GUESS HAS FOUND',I3,' CI STARTING VECTORS OF ',A3,' SYMMETRY')", nroot, lab3(k));
        flshbf(iw);
        const std::vector<int> order = xeorder(iw, n, nroot, k, wr);
        if (order.empty()) {
            lwrite(iw, "PROBLEMS WITH INITIAL EIGENVAL. ORDERING");
            abrt();
        }
        fwrite(iw, "(1X,'ORDERING OF THE INITIAL EIGENVALUES WAS SUCCESSFUL')");
        fwrite(iw, "(1X,'INITIAL EIGENVALUES OF ',A3,' SYMMETRY:')", lab3(k));
        for (int r = 0; r < nroot; ++r) fwrite(iw, "(5X,F20.10)", wr[size_t(order[size_t(r)])]);
        for (int r = 0; r < nroot; ++r) {
            // Eigenvectors are the columns of z, n values each, and order maps the r-th lowest
            // root to its column.
            const double* c = z.data() + int64_t(n) * order[size_t(r)];
            std::fill(v.begin(), v.end(), 0.0);
            v[0] = c[0];
            for (size_t p = 0; p < b.singles.size(); ++p)
                v[size_t(1 + b.singles[p][0] + o * b.singles[p][1])] = c[1 + p];
            for (size_t p = 0; p < b.doubles.size(); ++p) {
                const auto& d = b.doubles[p];
                const double x = c[1 + b.singles.size() + p];
                // The coefficient goes to both symmetric positions, in the same way as
                // guess_matrix sets up its basis function, so the full vector represents the same
                // state as the short one.
                v[size_t(1 + n1 + d[0] + o * (d[2] + u * (d[3] + u * d[1])))] = x;
                v[size_t(1 + n1 + d[1] + o * (d[3] + u * (d[2] + u * d[0])))] = x;
            }
            // The vector is stored as it comes from the small diagonalisation; both solvers
            // normalise after reading. With nciirr = {3, 2} the first representation fills records
            // 1 to 3 and the second 4 and 5.
            wccfl(EOMFIL.unit[24], stored + r + 1, len, v.data());
        }
        stored += nroot;
    }
}

// Davidson iteration for one root: the space grows by one preconditioned residual per micro step
// up to micci vectors, then restarts from the current approximation. Starting vector root is read
// and a converged one written to record ncicb. As ncicb grows by at most one per call, the write
// cannot reach a starting vector not yet read, and a root that fails leaves its record to the next
// one that converges.
void diags(int iw, int no, int nu, int root, double eref, const double* eo, const double* ev) {
    const int64_t o = no, u = nu, n1 = o * u, len = 1 + n1 + n1 * n1;
    const int micci = std::max(1, EOMINF.micci), maxci = EOMPAR.maxci;
    const double cvg = EOMPAR.cvgci;
    Vec x(static_cast<size_t>(len)), r(static_cast<size_t>(len));
    rccfl(EOMFIL.unit[24], root, len, x.data());
    normalise(no, nu, x);
    fwrite(iw, "(/,1X,'ITER MICRO  MAX CI CHANGE    CISD CORRELATION ENERGY')");
    // t counts the micro steps over all restarts and is what maxci limits; mu numbers the restarts
    // for the printout.
    int t = 0, mu = 1;
    for (;;) {
        // Each restart begins with the single vector x. svec[m] must remain the operator applied
        // to bvec[m], since the projected matrix and the residual are both built from these pairs.
        std::vector<Vec> bvec{x}, svec;
        svec.emplace_back(static_cast<size_t>(len));
        cisd_sigma(no, nu, bvec[0].data(), svec[0].data(), eo, ev);
        wccfl(EOMFIL.unit[25], 1, len, bvec[0].data());
        Vec g(static_cast<size_t>(micci * micci), 0.0);
        for (int j = 1; j <= micci; ++j) {
            ++t;
            // Only the column of the newest vector is computed, and it is mirrored because the
            // operator is symmetric in this metric. The elements of earlier steps stay valid, as
            // the vectors do not change within a cycle.
            for (int m = 1; m <= j; ++m) {
                const double e = cisd_metric(no, nu, bvec[size_t(m - 1)].data(), svec[size_t(j - 1)].data());
                g[size_t(m - 1 + micci * (j - 1))] = g[size_t(j - 1 + micci * (m - 1))] = e;
            }
            // g has the leading dimension micci, so its leading j by j block is packed into f with
            // leading dimension j before diago.
            Vec f(static_cast<size_t>(j * j));
            for (int c = 0; c < j; ++c)
                for (int p = 0; p < j; ++p) f[size_t(p + j * c)] = g[size_t(p + micci * c)];
            Vec z, wr, wi;
            diago(j, f.data(), z, wr, wi);
            // Follows the root by overlap and not by energy: z[j * k] is the component of
            // eigenvector k on bvec[0], the vector the cycle started from. With j = 2 and first
            // components 0.3 and 0.95 the second eigenvector is taken even if its eigenvalue is
            // higher. Choosing the lowest one would pull excited roots down to the ground state.
            int c = 0;
            double big = 0.0;
            for (int k = 0; k < j; ++k)
                if (std::fabs(z[size_t(j * k)]) > big) big = std::fabs(z[size_t(j * k)]), c = k;
            const double e = wr[size_t(c)];
            std::fill(x.begin(), x.end(), 0.0);
            std::fill(r.begin(), r.end(), 0.0);
            for (int m = 0; m < j; ++m) {
                const double cm = z[size_t(m + j * c)];
                for (int64_t p = 0; p < len; ++p) {
                    x[size_t(p)] += cm * bvec[size_t(m)][size_t(p)];
                    r[size_t(p)] += cm * svec[size_t(m)][size_t(p)];
                }
            }
            // r held the operator applied to x, combined from svec without a new cisd_sigma call,
            // and becomes the residual here.
            for (int64_t p = 0; p < len; ++p) r[size_t(p)] -= e * x[size_t(p)];
            // Rounding can leave the squared norm of a tiny residual slightly negative, which the
            // max keeps from the square root.
            const double rho = std::sqrt(std::max(0.0, cisd_metric(no, nu, r.data(), r.data())));
            fwrite(iw, "(1X,I3,I5,F14.7,2X,F15.10)", mu, j, rho, e);
            flshbf(iw);
            if (rho < cvg) {
                ++EOMWFE.ncicb;
                // The eigenvalue is relative to the reference energy, so eref is added for the
                // total energy.
                fwrite(iw, "(1X,'CISD CONVERGED, THE CISD ENERGY FOR STATE',I3,' =',F20.10)", EOMWFE.ncicb, e + eref);
                wccfl(EOMFIL.unit[24], EOMWFE.ncicb, len, x.data());
                return;
            }
            if (rho > 1.0e5) {
                fwrite(iw, "(1X,'DIAGS: MAX. ALLOWED NORM OF RESIDUAL MATRIX HAS',' BEEN EXCEEDED')");
                return;
            }
            // This test lets a cycle run one step past maxci, while the one between cycles stops
            // at maxci itself. With maxci = 50, micci = 10 ends at t = 50, but micci = 8 starts a
            // new cycle at t = 48 and ends at t = 51.
            if (t > maxci) {
                fwrite(iw, "(1X,'CISD ITERATIONS NOT CONVERGED')");
                return;
            }
            // The space is full, so a further correction vector would not be used; x already holds
            // the best combination for the restart.
            if (j == micci) break;
            precondition(no, nu, r.data(), e, eo, ev);
            // Each projection is taken from r as the previous ones left it, unlike in cgs. The
            // basis has to stay orthonormal in cisd_metric, because diago is given the projected
            // matrix alone, without an overlap matrix.
            for (int m = 0; m < j; ++m) {
                const double pr = cisd_metric(no, nu, bvec[size_t(m)].data(), r.data());
                for (int64_t p = 0; p < len; ++p) r[size_t(p)] -= pr * bvec[size_t(m)][size_t(p)];
            }
            normalise(no, nu, r);
            bvec.push_back(r);
            wccfl(EOMFIL.unit[25], j + 1, len, r.data());
            svec.emplace_back(static_cast<size_t>(len));
            cisd_sigma(no, nu, bvec.back().data(), svec.back().data(), eo, ev);
        }
        ++mu;
        if (t >= maxci) {
            fwrite(iw, "(1X,'CISD ITERATIONS NOT CONVERGED')");
            return;
        }
        normalise(no, nu, x);
    }
}

namespace {

// Classical Gram-Schmidt of y against the vectors b[0..n): every projection from y as it stood.
void cgs(int no, int nu, const std::vector<Vec>& b, size_t n, Vec& y) {
    // The projections are gathered in p so that y stays unchanged while the coefficients are
    // formed. The n vectors must be orthonormal. y may be b[n] itself, as the callers pass it,
    // because the loop reads only the elements below n.
    Vec p(y.size(), 0.0);
    for (size_t q = 0; q < n; ++q) {
        const double c = cisd_metric(no, nu, b[q].data(), y.data());
        for (size_t e = 0; e < y.size(); ++e) p[e] += c * b[q][e];
    }
    for (size_t e = 0; e < y.size(); ++e) y[e] -= p[e];
}

}  // namespace

// Block Davidson solver: each micro step adds one correction vector per root, and a restart
// reduces the space to the nroot current approximations. It ends either with all roots below the
// threshold, stored together, or with the roots that met it individually along the way.
void diaghnn(int iw, int no, int nu, int pass, int nroot, int minit, double eref, const double* eo, const double* ev,
             int& ncoll) {
    const int64_t o = no, u = nu, n1 = o * u, len = 1 + n1 + n1 * n1;
    const int micci = EOMINF.micci, maxci = EOMPAR.maxci;
    const double cvg = EOMPAR.cvgci;
    // More than one root in the first representation means that all roots are treated in a single
    // pass, the same condition by which drdiagh sets the number of passes. It decides the record
    // numbers below.
    const bool one_pass = EOMWFE.nciirr[0] > 1;
    std::vector<double> c0s(100, 0.0), es(100, 0.0);
    fwrite(iw, "(1X,'ITER MICRO  MAX CI CHANGE    CISD CORRELATION ENERGY')");
    int t = 0, mu = 1;
    double rhomax = 0.0;
    bool first = true;
    // In the second of two passes record 1 belongs to the ground state, so root k goes to record k
    // + 1; otherwise root k has record k. The starting vectors are read by the same rule. v is
    // normalised in place.
    auto store_root = [&](int k, Vec& v) {  // record of MMCIVEC for root k of this pass
        normalise(no, nu, v);
        wccfl(EOMFIL.unit[24], (pass == 1 || one_pass) ? k : k + 1, len, v.data());
    };
    for (;;) {
        std::vector<Vec> b;
        for (int k = 1; k <= nroot; ++k) {
            Vec v(static_cast<size_t>(len));
            if (!first)
                rccfl(EOMFIL.unit[25], k, len, v.data());
            else
                rccfl(EOMFIL.unit[24], (pass == 2 && !one_pass) ? k + 1 : k, len, v.data());
            b.push_back(std::move(v));
        }
        // With MINIT=2 the first starting vector of pass 1 is replaced by a reference coefficient
        // of 1 and the singles and doubles that ro1 and ro2 deliver. This must come before the
        // normalisation and only on the first cycle, since later cycles continue from the
        // approximations on unit[25].
        if (first && pass == 1 && minit == 2) {
            Vec& v = b[0];
            std::fill(v.begin(), v.end(), 0.0);
            v[0] = 1.0;
            ro1(1, no, nu, v.data() + 1);
            ro2(1, no, nu, v.data() + 1 + n1);
        }
        first = false;
        for (auto& v : b) normalise(no, nu, v);
        // Vector k is made orthogonal to the k vectors before it, which are already orthonormal at
        // that point, so the order of the loop matters.
        for (int k = 1; k < nroot; ++k) {
            cgs(no, nu, b, size_t(k), b[size_t(k)]);
            normalise(no, nu, b[size_t(k)]);
        }
        std::vector<Vec> sg;
        // The corrections formed at m are first used at m + 1, so the last step stops at micci -
        // 1. With nroot = 2 and micci = 3 the diagonalised space has 2, then 4 vectors, and b ends
        // with 6.
        for (int m = 1; m <= micci - 1; ++m) {
            const int n = m * nroot;
            ++t;
            // sg keeps the results of earlier steps, so cisd_sigma runs only for the nroot vectors
            // added last.
            while (int(sg.size()) < n) {
                sg.emplace_back(static_cast<size_t>(len));
                cisd_sigma(no, nu, b[sg.size() - 1].data(), sg.back().data(), eo, ev);
            }
            Vec g(static_cast<size_t>(n * n));
            for (int q = 0; q < n; ++q)
                for (int p = 0; p <= q; ++p)
                    g[size_t(p + n * q)] = g[size_t(q + n * p)] =
                        cisd_metric(no, nu, b[size_t(p)].data(), sg[size_t(q)].data());
            Vec z, wr, wi;
            diago(n, g.data(), z, wr, wi);
            std::vector<double> e(static_cast<size_t>(nroot));
            rhomax = 0.0;
            for (int k = 0; k < nroot; ++k) {
                // Root k is tied to the eigenvector with the largest component on b[k], which
                // after a restart is the previous approximation of that root; the order of the
                // eigenvalues plays no part.
                int c = 0;
                double big = 0.0;
                for (int q = 0; q < n; ++q)
                    if (std::fabs(z[size_t(k + n * q)]) > big) big = std::fabs(z[size_t(k + n * q)]), c = q;
                e[size_t(k)] = wr[size_t(c)];
                Vec x(static_cast<size_t>(len), 0.0), r(static_cast<size_t>(len), 0.0);
                for (int p = 0; p < n; ++p) {
                    const double cp = z[size_t(p + n * c)];
                    for (int64_t q = 0; q < len; ++q) {
                        x[size_t(q)] += cp * b[size_t(p)][size_t(q)];
                        r[size_t(q)] += cp * sg[size_t(p)][size_t(q)];
                    }
                }
                // Saved at every micro step under the root number, as these records serve both the
                // next restart and the final storing after convergence.
                wccfl(EOMFIL.unit[25], k + 1, len, x.data());
                // The norm here is the plain sum of squares over all elements, not cisd_metric as
                // in diags, so the same threshold does not mean quite the same residual in the two
                // solvers.
                double rho = 0.0;
                for (int64_t q = 0; q < len; ++q) {
                    r[size_t(q)] -= e[size_t(k)] * x[size_t(q)];
                    rho += r[size_t(q)] * r[size_t(q)];
                }
                rho = std::sqrt(rho);
                if (rho < cvg) {
                    // A converged root shows up again at each later step, so it is collected only
                    // if no earlier entry agrees in both energy and reference coefficient within
                    // cvg. Absolute values are compared because the sign of an eigenvector is
                    // arbitrary. The limit of 100 is the length of c0s and es.
                    bool repeat = false;
                    for (int q = (pass == 2 ? 2 : 1); q <= ncoll; ++q)
                        if (std::fabs(std::fabs(x[0]) - std::fabs(c0s[size_t(q - 1)])) < cvg &&
                            std::fabs(e[size_t(k)] - es[size_t(q - 1)]) < cvg)
                            repeat = true;
                    if ((ncoll == 0 || !repeat) && ncoll < 100) {
                        c0s[size_t(ncoll)] = x[0];
                        es[size_t(ncoll)] = e[size_t(k)];
                        ++ncoll;
                        wccfl(EOMFIL.unit[26], ncoll, len, x.data());
                    }
                }
                // Overwrites the residual, so it has to follow the norm and the convergence test.
                // A correction is also made for roots already converged, which keeps the block at
                // nroot vectors per step.
                precondition(no, nu, r.data(), e[size_t(k)], eo, ev);
                b.push_back(std::move(r));
                rhomax = std::max(rhomax, rho);
            }
            // The bound n + k takes in the corrections already treated in this loop, so the new
            // vectors also become orthogonal to one another.
            for (int k = 0; k < nroot; ++k) {
                cgs(no, nu, b, size_t(n + k), b[size_t(n + k)]);
                normalise(no, nu, b[size_t(n + k)]);
            }
            fwrite(iw, "(1X,I3,I5,F14.7,4F14.9,/,(23X,4F14.9))", mu, m, rhomax, std::span<const double>(e));
            flshbf(iw);
            // rhomax is the largest residual norm of the block, so a single slow root keeps all of
            // them iterating.
            if (rhomax < cvg) {
                EOMWFE.ncicb += nroot;
                fwrite(iw, "(/,1X,'CISD CONVERGED AFTER',I3,' TOTAL CYCLES,',' THE CISD EIGENVALUES ARE')", t);
                for (int k = 0; k < nroot; ++k) fwrite(iw, "(5X,'E(',I3,')=',F20.10)", k + 1, e[size_t(k)] + eref);
                for (int k = 1; k <= nroot; ++k) {
                    Vec v(static_cast<size_t>(len));
                    rccfl(EOMFIL.unit[25], k, len, v.data());
                    store_root(k, v);
                }
                return;
            }
            // Leaves only the micro loop; the same conditions are tested again below to leave the
            // restart loop. Running out of micro steps without either condition leads to a
            // restart.
            if (rhomax > 10000.0 || t > maxci) break;
        }
        ++mu;
        if (t > maxci || rhomax > 10000.0) break;
    }
    // Stopped without full convergence: the roots collected on the way.
    const int n = ncoll;
    auto stored_line = [&](int count) {
        fwrite(iw,
               "(1X,I3,' CONVERGED VECTORS ARE STORED IN FILE CISDVEC,',/,1X,' AND CAN FURTHER BE USED BY "
               "MMEOM(2,3) PROGRAM.')",
               count);
    };
    if (rhomax > 10000.0) {
        fwrite(iw, "(1X,'THE NORM OF THE RESIDUAL VECTOR IS TOO LARGE')");
        if (pass == 1) stored_line(n);
    }
    if (t > maxci) {
        fwrite(iw, "(1X,'TOO MANY ITERATIONS, NOT CONVERGED')");
        if (pass == 1) stored_line(n);
    }
    // When the ground state converged in pass 1, ncoll enters pass 2 as 1. That entry is left out
    // of the count here, and the loops below start at 2.
    if (pass == 2) stored_line(n - 1);
    for (int q = (pass == 2 ? 2 : 1); q <= n; ++q)
        fwrite(iw, "(1X,'THE CONVERGED STATES HAVE CISD CORREL. ENERGY =',F17.10)", es[size_t(q - 1)]);
    for (int q = (pass == 2 ? 2 : 1); q <= n; ++q) {
        Vec v(static_cast<size_t>(len));
        rccfl(EOMFIL.unit[26], q, len, v.data());
        normalise(no, nu, v);
        wccfl(EOMFIL.unit[24], q, len, v.data());
    }
    // More roots can be collected than were asked for, so the sum is capped at ncica. With ncica =
    // 5, ncicb = 1 after pass 1 and ncoll = 4 at the end of pass 2, the result is 1 + 3 = 4.
    EOMWFE.ncicb = std::min(EOMWFE.ncica, EOMWFE.ncicb + (pass == 2 ? n - 1 : n));
}

// Runs the guess and then the solver chosen by MCI, each between a getfm and a retfm of the same
// word count. A check run goes through the printing and the memory requests too, but not the
// calculations. With MCI neither 1 nor 2 no solver follows the guess.
void drdiagh(int iw, bool check, int minit, double eref, int no, int nu, const double* eo, const double* ev) {
    const int64_t o = no, u = nu, n1 = o * u, n2 = n1 * n1, len = 1 + n1 + n2;
    double c0 = 0.0;
    tsecnd(c0);
    if (minit != 1 && minit != 2) minit = 1;
    if (minit == 1) {
        fwrite(iw,
               "(/,1X,'INITIAL VECTORS FOR CISD ARE GENERATED BY',' THE CIS',A1,' METHOD',/,1X,'ACTIVE ORBITALS FOR "
               "DOUBLES ARE OCC=',I4,' VIRT=',I4)",
               std::string("d"), EOMINF.noact, EOMINF.nuact);
    } else {
        // Changes the shared EOMINF values, not just local ones, and reduces the doubles share a2
        // of the memory figure to 1.
        EOMINF.noact = EOMINF.nuact = 1;
        fwrite(iw, "(/,1X,'INITIAL VECTORS FOR CISD ARE GENERATED BY',' THE CIS METHOD')");
    }
    // m is the largest guess space: the reference, all singles and the active doubles. With n1 =
    // 50, two active occupied and three active virtual orbitals a2 is 36 and m is 87.
    const int64_t a2 = int64_t(EOMINF.noact) * EOMINF.noact * EOMINF.nuact * EOMINF.nuact, m = 1 + n1 + a2;
    const int64_t nw = MACHIN.nwdvar;
    const int64_t gneed = o * o + u * u + n1 + o * o * o * o + o * o * o * u + n2 + o * u * u * u + u * u * u + len +
                          2 * m * m + 6 * m + 3 * n1 + (4 * a2) / nw + n2 / nw + 2 + o + u;
    fwrite(iw, "(1X,'MEMORY FOR INITIAL GUESS CI IS',I10,' WORDS')", gneed);
    flshbf(iw);
    getfm(gneed);
    if (!check) ciinit(iw, no, nu, eo, ev, minit);
    retfm(gneed);
    double c1 = 0.0;
    tsecnd(c1);
    fwrite(iw, "(1X,'CPU TIME FOR INITIAL GUESS OF CI STATES IS',F10.1)", c1 - c0);
    const int micci = EOMINF.micci;
    if (EOMINF.mci == 1) {
        fwrite(iw,
               "(/,1X,'CHOOSING ONE ROOT AT A TIME CISD SOLVER (MCI=1) ...',/,5X,'DIMENSION OF CISD ITERATIVE "
               "SPACE:',I4,/,5X,'            CONVERGENCE THRESHOLD:',1P,E10.2,/,5X,' NUMBER OF CISD ROOTS TO BE "
               "FOUND:',I4)",
               micci, EOMPAR.cvgci, EOMWFE.ncica);
        // diags counts up from here and uses the count as its record number, so the reset must
        // come before the first root.
        EOMWFE.ncicb = 0;
        const int64_t mc = micci;
        const int64_t need = 3 * len + 4 * mc * mc + 6 * mc + 3 * n1 + 3 * o * o + 3 * u * u + o * o * o * o +
                             o * o * o * u + o * u * u * u + u * u * u + 2 * n2;
        fwrite(iw, "(1X,'CISD METHOD 1 MEMORY NEEDED IS',I10,' WORDS',/)", need);
        flshbf(iw);
        getfm(need);
        if (!check)
            for (int j = 1; j <= EOMWFE.ncica; ++j) diags(iw, no, nu, j, eref, eo, ev);
        retfm(need);
    } else if (EOMINF.mci == 2) {
        EOMWFE.ncicb = 0;
        // diaghnn needs at least 3. With 2 it would restart before any correction vector entered
        // the space and make no progress, and with 1 its micro loop would not run at all, so the
        // step count could never reach maxci.
        if (EOMINF.micci <= 1) {
            EOMINF.micci = 3;
            lwrite(iw, "DIMENSION OF THE ITERATIVE SPACE HAS BEEN");
            lwrite(iw, "CHANGED TO 3!!!");
        } else if (EOMINF.micci == 2) {
            EOMINF.micci = 3;
            lwrite(iw, "DIMENSION OF THE ITERATIVE SPACE HAS BEEN");
            lwrite(iw, "CHANGED FROM 2 TO 3!!!");
        }
        const bool two = EOMWFE.nciirr[0] == 1;
        int ncoll = 0;
        for (int pass = 1; pass <= (two ? 2 : 1); ++pass) {
            // With nciirr[0] = 1 and ncica = 4 the ground state is solved alone, then the other 3
            // roots together; with nciirr[0] = 2 one pass takes all 4. A second pass without roots
            // is skipped below.
            const int nroot = two ? (pass == 1 ? 1 : EOMWFE.ncica - 1) : EOMWFE.ncica;
            if (nroot <= 0) continue;
            EOMINF.nstot = nroot;
            fwrite(iw,
                   "(/,1X,'CHOOSING MULTIROOT CISD SOLVER (MCI=2) ...',/,5X,'DIMENSION OF CISD ITERATIVE SPACE:',I4,/,"
                   "5X,'            CONVERGENCE THRESHOLD:',1P,E10.2,/,5X,' NUMBER OF CISD ROOTS TO BE FOUND:',I4)",
                   EOMINF.micci, EOMPAR.cvgci, nroot);
            // Largest number of basis vectors in the block solver, nroot for each of the micci
            // steps; the vector storage grows linearly with it and the small matrices with its
            // square.
            const int64_t dd = int64_t(nroot) * EOMINF.micci;
            const int64_t need = nroot + len * (dd + 1) + 5 * dd * dd + 17 * dd + n1 + o * o + u * u + o * o * o * o +
                                 o * o * o * u + o * u * u * u + u * u * u + 2 * n2;
            fwrite(iw, "(1X,'CISD METHOD 2 MEMORY NEEDED IS',I10,' WORDS',/)", need);
            flshbf(iw);
            getfm(need);
            if (!check) diaghnn(iw, no, nu, pass, nroot, minit, eref, eo, ev, ncoll);
            retfm(need);
        }
    }
    double c2 = 0.0;
    tsecnd(c2);
    fwrite(iw, "(1X,'CPU TIME TO GENERATE CISD STATES IS',F10.1)", c2 - c1);
}

}  // namespace korvid

/*
 * Optimises the orbitals and structure coefficients of one valence bond group by repeated
 * Newton-Raphson steps. A normal pass transforms the integrals with T, takes energy and
 * derivatives from vbhess, condenses them onto the independent parameters numbered by rconst,
 * conditions a fresh Hessian in diagher, solves for the step in nrdate and lets vbdiis update T.
 * NrState carries the level shift and the predicted energy change from one pass to the next, and
 * DiisHistory the earlier transformations. Options are found by keyword on IOENGI_UNIT, so the
 * values of a keyword have to be read before the next search moves the position.
 */
#include "vb/vbscf.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/blas.h"
#include "core/format.h"
#include "core/run.h"
#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/symgroup.h"
#include "vb/structure.h"
#include "vb/transform.h"
#include "vb/vbhess.h"

namespace korvid {

namespace {

// The real (and optional integer) on the line after a $-keyword of the package input.
bool keyword_values(const std::string& key, double* real, int* integer) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, key, int(key.size()), found, 0);
    // False means that the keyword is absent. A keyword without a readable value still returns
    // true and leaves the caller's default in place.
    if (found == 0) return false;
    std::string line;
    if (!vbread_line(IOENGI_UNIT, line)) return true;
    for (char& ch : line)
        if (ch == ',') ch = ' ';
    const char* p = line.c_str();
    char* end = nullptr;
    if (real) {
        // Fortran input may write exponents with D, where strtod would stop: 2.5D-2 becomes 2.5E-2
        // and gives 0.025.
        std::string t = line;
        for (char& ch : t)
            if (ch == 'D' || ch == 'd') ch = 'E';
        const double v = std::strtod(t.c_str(), &end);
        if (end != t.c_str()) *real = v;
    } else if (integer) {
        const long v = std::strtol(p, &end, 10);
        if (end != p) *integer = int(v);
    }
    return true;
}

// Reads n numbers list-directed from the lines that follow the current line.
std::vector<double> read_numbers(int n) {
    std::vector<double> v;
    std::string line;
    // The result holds fewer than n numbers when the input ends early, so callers go by its size.
    // Numbers beyond n on the last line are dropped.
    while (int(v.size()) < n && vbread_line(IOENGI_UNIT, line)) {
        for (char& ch : line)
            if (ch == ',') ch = ' ';
        for (char& ch : line)
            if (ch == 'D' || ch == 'd') ch = 'E';
        const char* p = line.c_str();
        char* end = nullptr;
        while (int(v.size()) < n) {
            const double x = std::strtod(p, &end);
            // Text that is not a number ends this line only; reading goes on with the next one.
            if (end == p) break;
            v.push_back(x);
            p = end;
        }
    }
    return v;
}

}  // namespace

std::string group_prefix(int group) {
    char t[8];
    // strsym and rconst take three characters of the prefix and search for a key of length 8,
    // hence the two digits: group 3 gives $03, and the constraint key $03CONST.
    std::snprintf(t, sizeof t, "$%02d", group % 100);
    return t;
}

void strsym(std::vector<double>& c, const std::string& prefix) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, prefix.substr(0, 3) + "STRSY", 8, found, 0);
    if (found == 0) return;
    const auto head = read_numbers(1);
    const int n = head.empty() ? 0 : int(head[0]);
    const auto v = read_numbers(3 * n);
    for (int q = 0; q + 2 < int(v.size()); q += 3) {
        const int i = int(v[q]), j = int(v[q + 2]);
        if (i >= 1 && i <= int(c.size()) && j >= 1 && j <= int(c.size())) c[i - 1] = v[q + 1] * c[j - 1];
    }
}

Constraints rconst(int nall, int nrot, const std::string& prefix) {
    Constraints c;
    c.factor.assign(nall + 1, 1.0);
    std::vector<int> ref(nall + 1);
    // Without a constraint line a parameter refers to itself with factor 1, so it is free.
    for (int k = 1; k <= nall; ++k) ref[k] = k;
    int32_t found = 0;
    loctor(IOENGI_UNIT, prefix.substr(0, 3) + "CONST", 8, found, 0);
    if (found == 1) {
        const auto head = read_numbers(1);
        const int n = head.empty() ? 0 : int(head[0]);
        const auto v = read_numbers(3 * n);
        for (int q = 0; q + 2 < int(v.size()); q += 3) {
            const int k = int(v[q]);
            if (k < 1 || k > nall) continue;
            c.factor[k] = v[q + 1];
            // A reference outside 1..nall, such as 0, gets no number below and so fixes the
            // parameter.
            ref[k] = int(v[q + 2]);
        }
    }
    c.number.assign(nall + 1, 0);
    int next = 0;
    for (int k = 1; k <= nall; ++k) {
        const int r = ref[k];
        if (r > 0 && r <= nall) {
            if (c.number[r] == 0) c.number[r] = ++next;
            c.number[k] = c.number[r];
        }
        // Rotations precede structures among the parameters, so the count reached at nrot marks
        // where the orbital numbers end; vbscf_core damps only those.
        if (k == nrot) c.nind_orb = next;
    }
    if (nrot == 0) c.nind_orb = 0;
    c.nind = next;
    return c;
}

// Leaves A upper triangular and carries B along, which is the form solvea needs. For A = (2 1; 1
// 3) and b = (1, 2) the factor is 0.5, the second row becomes (0, 2.5) with right side 1.5, and
// solvea then finds x = (0.2, 0.6). Both A and B are overwritten.
int gausse(int n, std::vector<double>& a, std::vector<double>& b, int r) {
    auto A = [&](int i, int j) -> double& { return a[(i - 1) + size_t(j - 1) * n]; };
    auto B = [&](int i, int k) -> double& { return b[(i - 1) + size_t(k - 1) * n]; };
    int bad = 0;
    for (int i = 1; i < n; ++i) {
        // Written as a negated test so that a NaN pivot is counted too.
        if (!(A(i, i) > 0)) ++bad;
        for (int k = i + 1; k <= n; ++k) {
            const double f = A(k, i) / A(i, i);
            for (int j = i + 1; j <= n; ++j) A(k, j) -= f * A(i, j);
            for (int q = 1; q <= r; ++q) B(k, q) -= f * B(i, q);
            A(k, i) = 0;
        }
    }
    if (n >= 1 && !(A(n, n) > 0)) ++bad;
    return bad;
}

// Works from the last row upwards, since x_j needs the elements after it. Only the diagonal and
// upper triangle of A are read.
void solvea(int n, const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& x, int r) {
    x.assign(size_t(n) * r, 0.0);
    for (int q = 0; q < r; ++q)
        for (int j = n; j >= 1; --j) {
            double v = b[(j - 1) + size_t(q) * n];
            for (int k = j + 1; k <= n; ++k) v -= a[(j - 1) + size_t(k - 1) * n] * x[(k - 1) + size_t(q) * n];
            x[(j - 1) + size_t(q) * n] = v / a[(j - 1) + size_t(j - 1) * n];
        }
}

double erchek(int n, double cap, double* x) {
    double m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::abs(x[i]));
    if (cap < m) {
        // The whole vector is scaled, not just the large elements, so the direction stays: (0.3,
        // -0.1) with cap 0.15 becomes (0.15, -0.05).
        for (int i = 0; i < n; ++i) x[i] *= cap / m;
        return cap;
    }
    return m;
}

// Solves (H + mu I) x = -g, where mu follows how well the quadratic model of the previous step
// foretold the energy change. The order matters: rho needs e_prev and de_pred of the previous call
// before both are replaced.
double nrdate(int n, const std::vector<double>& g, const std::vector<double>& hp, std::vector<double>& x, double cap,
              NrState& st, double e) {
    if (n > 5000) abort0("NRDATE01");
    // The first call has no prediction; 0.65 lies between the two thresholds, so mu keeps its
    // start value. Later, a change of -0.009 against a predicted -0.010 gives rho = 0.9 and halves
    // mu.
    const double rho = st.de_pred == 0 ? 0.65 : (e - st.e_prev) / st.de_pred;
    if (rho > 0.85) st.mu *= 0.5;
    if (rho < 0.55) st.mu *= 3.0;
    st.e_prev = e;
    std::vector<double> rhs(n);
    double gmax = 0;
    for (int i = 0; i < n; ++i) {
        rhs[i] = -g[i + 1];
        gmax = std::max(gmax, std::abs(g[i + 1]));
    }
    // The shift is left out of this step only, when the lowest eigenvalue is positive, the last
    // prediction was good and the gradient is small against that eigenvalue. st.mu keeps its value
    // for later calls.
    double mu = st.mu;
    if (st.lambda_min > 0 && rho > 0.65 && gmax / std::abs(st.lambda_min) < 1) mu = 0;
    std::vector<double> a(size_t(n) * n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) a[(i - 1) + size_t(j - 1) * n] = hp[ij00(i, j)] + (i == j ? mu : 0.0);
    gausse(n, a, rhs, 1);
    solvea(n, a, rhs, x, 1);
    const double big = erchek(n, cap, x.data());
    // The prediction uses the capped step and the unshifted H, which is still intact because the
    // elimination worked on the copy a.
    double pred = 0;
    for (int i = 1; i <= n; ++i) {
        pred += g[i] * x[i - 1];
        for (int j = 1; j <= n; ++j) pred += 0.5 * hp[ij00(i, j)] * x[i - 1] * x[j - 1];
    }
    st.de_pred = pred;
    return big;
}

// With nr set, the eigenvalues are made positive and at least 0.2 |g|, so that the step leads
// downhill and stays moderate along flat directions. For |g| = 1, an eigenvalue of -0.3 becomes
// 0.3 and one of 0.05 becomes 0.2. The return value is the lowest eigenvalue before this change,
// which nrdate reads as lambda_min.
double diagher(std::vector<double>& hp, int n, const std::vector<double>& g, bool nr, bool diagonal_only) {
    if (n < 1) return 0;
    if (n > 5000) abort0("DIAGHE    ");
    double gn = 0;
    for (int i = 1; i <= n; ++i) gn += g[i] * g[i];
    gn = std::sqrt(gn);
    std::vector<double> a(size_t(n) * n, 0.0), w(n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            if (!diagonal_only || i == j) a[(i - 1) + size_t(j - 1) * n] = hp[ij00(i, j)];
    int lwork = -1, info = 0;
    double q = 0;
    // The call with lwork = -1 only asks for the workspace size. The second call replaces a by the
    // eigenvectors, one per column, with ascending eigenvalues in w.
    dsyev_("V", "L", &n, a.data(), &n, w.data(), &q, &lwork, &info);
    lwork = int(q);
    std::vector<double> work(std::max(lwork, 1));
    dsyev_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            double v = 0;
            for (int k = 0; k < n; ++k) {
                const double u = nr ? std::max(std::abs(w[k]), 0.2 * gn) : w[k];
                v += u * a[(i - 1) + size_t(k) * n] * a[(j - 1) + size_t(k) * n];
            }
            hp[ij00(i, j)] = v;
        }
    return w[0];
}

void vbdiisinit(DiisHistory& h, int maxvec, int start, const std::vector<double>& metric) {
    // A 1-based packed triangle over 100 orbitals takes 100 * 101 / 2 + 1 = 5051 elements.
    if (metric.size() > 5051) abort0("VBDIISINIT");
    h = DiisHistory{};
    h.maxvec = maxvec;
    h.start = start;
    h.metric = metric;
}

double vbdiis(DiisHistory& h, int nact, int ngrp, const std::vector<std::array<int32_t, 2>>& pairs,
              const std::vector<double>& step, std::vector<double>& t, std::vector<double>& factors) {
    const int nrot = int(pairs.size());
    if (nrot > 5000) abort0("VBDIIS0001");
    ++h.count;
    const int kk = std::min(h.maxvec, h.count);
    // With 20 stored vectors ngrp * nact may reach 1000. The product is formed in 64 bits so that
    // it does not wrap before the test.
    if (int64_t(ngrp) * kk * nact > 20000) {
        lwrite(6, "OUT OF THE SCRATCH SPACE FOR DIIS");
        abort0("VBDIIS0002");
    }
    // The oldest entry leaves both lists before the new one is added, which keeps p and d paired
    // and at most maxvec long.
    if (h.count > h.maxvec) {
        h.p.erase(h.p.begin());
        h.d.erase(h.d.begin());
    }
    std::vector<double> R(size_t(ngrp) * nact, 0.0);
    // pairs[r][0], the orbital being changed, selects the column and pairs[r][1], the orbital
    // mixed into it, the row; both count from 1.
    for (int r = 0; r < nrot; ++r) R[(pairs[r][1] - 1) + size_t(pairs[r][0] - 1) * ngrp] = step[r];
    std::vector<double> D(size_t(ngrp) * nact, 0.0);
    double cmax = 0;
    for (int i = 0; i < ngrp; ++i)
        for (int j = 0; j < nact; ++j) {
            double v = 0;
            for (int k = 0; k < ngrp; ++k) v += t[i + size_t(k) * ngrp] * R[k + size_t(j) * ngrp];
            D[i + size_t(j) * ngrp] = v;
            cmax = std::max(cmax, std::abs(v));
        }
    h.p.push_back(std::vector<double>(t.begin(), t.begin() + size_t(ngrp) * nact));
    h.d.push_back(D);
    for (size_t e = 0; e < D.size(); ++e) t[e] += D[e];
    factors.assign(nact, 1.0);
    if (h.count >= h.start) {
        const int m = int(h.d.size()), nb = m + 1;
        // The weights minimise the combined change with their sum held at 1, a condition carried
        // by the -1 border and rhs[m]. The factor 1.02 helps when stored changes are nearly
        // parallel. Two orthogonal changes with squared norms 1 and 4 give diagonals 1.02 and
        // 4.08, hence weights 0.8 and 0.2.
        std::vector<double> b(size_t(nb) * nb, 0.0), rhs(nb, 0.0), w;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                double v = 0;
                for (size_t e = 0; e < h.d[i].size(); ++e) v += h.d[i][e] * h.d[j][e];
                b[i + size_t(j) * nb] = i == j ? 1.02 * v : v;
            }
        for (int i = 0; i < m; ++i) b[m + size_t(i) * nb] = b[i + size_t(m) * nb] = -1;
        rhs[m] = -1;
        gausse(nb, b, rhs, 1);
        solvea(nb, b, rhs, w, 1);
        for (size_t e = 0; e < size_t(ngrp) * nact; ++e) {
            double v = 0;
            for (int i = 0; i < m; ++i) v += w[i] * h.p[i][e];
            t[e] = v;
        }
    }
    for (int col = 0; col < nact; ++col) {
        double nrm = 0;
        // The norm uses the metric of the start orbitals, because the columns of T are expansions
        // over them.
        for (int i = 1; i <= ngrp; ++i)
            for (int j = 1; j <= ngrp; ++j) nrm += t[(i - 1) + size_t(col) * ngrp] * h.metric[ij00(i, j)] * t[(j - 1) + size_t(col) * ngrp];
        const double f = 1 / std::sqrt(nrm);
        for (int i = 0; i < ngrp; ++i) t[i + size_t(col) * ngrp] *= f;
        factors[col] = f;
    }
    return cmax;
}

VbscfResult vbscf_core(int nel, int twos, int ngrp, int nstr, const std::vector<int32_t>& str, std::vector<double> c,
                       const std::vector<double>& s0, const std::vector<double>& h0, const std::vector<double>& eri0,
                       double threshold, int maxit, bool diis, int group) {
    if (nstr > 199) {
        lwrite(6, "NO MORE THAN 199 VB STRUCTURES CAN BE OPTIMIZED");
        abort0("VBSCF02");
    }
    int nact = 0;
    for (int32_t o : str) nact = std::max(nact, int(o));
    ensure_tables(nel, twos);
    const BrillouinTable bt = britab(nact, ngrp);
    // Parameter order throughout: the nrot rotations first, then the nstr structure coefficients.
    const int nrot = bt.nrot, nall = nrot + nstr;
    double cmaxcut = 0.025, erctl = 0.15, damp = 1.0;
    keyword_values("$CMAXCUT", &cmaxcut, nullptr);
    keyword_values("$ERCTL", &erctl, nullptr);
    keyword_values("$DAMPVEC", &damp, nullptr);
    int diis_start = 5;
    keyword_values("$DIISSTART", nullptr, &diis_start);
    // A start of 1000 keeps the mixing off in shorter runs; vbdiis still updates T and normalises
    // it.
    if (!diis) diis_start = 1000;
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$LDIAGVB", 8, found, 0);
    const bool ldiag = found == 1;
    const std::string prefix = group_prefix(group);
    const Constraints cons = rconst(nrot + nstr, nrot, prefix);
    std::vector<double> dvec(nstr, 1.0);
    NrState st;
    double prev_cmax = 1000.0, cmax = 0, e = 0;
    int improved = 0, k = 0;
    // Normalise the start orbitals; the coefficients take the factors so the function stays.
    std::vector<double> t(size_t(ngrp) * ngrp, 0.0);
    for (int i = 0; i < ngrp; ++i) t[i + size_t(i) * ngrp] = 1.0;
    auto rncstr = [&](const std::vector<double>& f) {
        for (int I = 0; I < nstr; ++I)
            for (int p = 0; p < nel; ++p) {
                const int o = str[size_t(I) * nel + p];
                if (o <= int(f.size())) c[I] *= f[o - 1];
            }
    };
    {
        // The coefficients take the norms of their orbitals, so that the function stays.
        std::vector<double> norms(nact);
        for (int a = 1; a <= nact; ++a) {
            norms[a - 1] = std::sqrt(s0[ij00(a, a)]);
            t[(a - 1) + size_t(a - 1) * ngrp] = 1.0 / norms[a - 1];
        }
        rncstr(norms);
    }
    DiisHistory dh;
    vbdiisinit(dh, 20, diis_start, s0);
    std::vector<double> hsaved;
    bool final_pass = false;
    VbscfResult out;
    while (true) {
        ++k;
        std::vector<double> s(ngrp * (ngrp + 1) / 2 + 1), h(s.size());
        matran(ngrp, ngrp, t.data(), s0.data(), s.data());
        matran(ngrp, ngrp, t.data(), h0.data(), h.data());
        const int J = ngrp * (ngrp + 1) / 2;
        std::vector<double> eri(size_t(J) * (J + 1) / 2 + 1, 0.0);
        for (const auto& [idx, v] : trann2e(ngrp, ngrp, eri0, t)) eri[idx] = v;
        // With m = 2 vbhess supplies a new Hessian; with m = 1 the saved one serves again. Reuse
        // begins once the orbital change is under cmaxcut and either the iteration is improving or
        // DIIS is on.
        int m = final_pass ? 1 : 2;
        if (!final_pass && k > 1 && prev_cmax < cmaxcut && (improved == 1 || diis)) m = 1;
        if (m == 1 && hsaved.empty()) m = 2;
        VbhessResult r = vbhess(nel, twos, nstr, str, c, ngrp, bt, nact, s, h, eri, m, 4000000);
        e = r.energy;
        std::vector<double> g = r.grad;
        std::vector<double> hp = m == 2 ? r.hess : hsaved;
        if (m == 2) {
            // zhess: the outer product of the coefficients fixes the structures' scale.
            for (int K = 1; K <= nstr; ++K)
                for (int L = 1; L <= K; ++L) hp[ij00(nrot + K, nrot + L)] += c[K - 1] * c[L - 1];
            for (int i = 1; i <= nrot; ++i)
                if (bt.mask[i - 1] == 0) {
                    for (int j = 1; j <= nrot; ++j) hp[ij00(i, j)] = 0;
                    // The unit diagonal avoids a zero pivot in the row just cleared.
                    hp[ij00(i, i)] = 1;
                }
        }
        for (int i = 1; i <= nrot; ++i)
            if (bt.mask[i - 1] == 0) g[i] = 0;
        if (ldiag) {
            double ed = 0;
            rvb(nstr, dvec, r.sstr, r.hstr, 4 * int64_t(nstr) * nstr, ed, prefix, 0, group);
        }
        // Has to come before nrdate, which overwrites e_prev with the current energy.
        const int fprime = e - st.e_prev < 0 ? 1 : improved;
        // Condense onto the independent parameters.
        const int nind = cons.nind;
        std::vector<double> gc(nind + 1, 0.0);
        // Chain rule: parameters that share a number add their gradients times their factors.
        // Gradients 0.3 and -0.1 with factors 1 and -1 condense to 0.4.
        for (int k2 = 1; k2 <= nall; ++k2)
            if (cons.number[k2] > 0) gc[cons.number[k2]] += cons.factor[k2] * g[k2];
        std::vector<double> hc;
        if (m == 2) {
            hc.assign(size_t(nind) * (nind + 1) / 2 + 1, 0.0);
            for (int a = 1; a <= nall; ++a)
                for (int b = 1; b <= nall; ++b) {
                    const int na = cons.number[a], nb = cons.number[b];
                    // Skipping na < nb fills each packed element from one side only; for na == nb
                    // both orders of a and b count, as the full sum requires.
                    if (na == 0 || nb == 0 || na < nb) continue;
                    hc[ij00(na, nb)] += cons.factor[a] * cons.factor[b] * hp[ij00(a, b)];
                }
            hsaved = hc;  // kept as it stands before the conditioning, as a reused Hessian is
            st.lambda_min = diagher(hc, nind, gc, true, false);
        } else {
            // The reused matrix goes to nrdate unconditioned, and lambda_min remains that of the
            // last pass with a new Hessian.
            hc = hsaved;
        }
        std::vector<double> xc;
        nrdate(nind, gc, hc, xc, erctl, st, e);
        for (int q = 0; q < cons.nind_orb && q < nind; ++q) xc[q] *= damp;
        std::vector<double> x(nall, 0.0);
        for (int k2 = 1; k2 <= nall; ++k2)
            if (cons.number[k2] > 0) x[k2 - 1] = cons.factor[k2] * xc[cons.number[k2] - 1];
        // A masked rotation may share its number with a live parameter, so its step is cleared
        // again after the expansion.
        for (int i = 1; i <= nrot; ++i)
            if (bt.mask[i - 1] == 0) x[i - 1] = 0;
        if (ldiag) {
            // The scale keeps the first coefficient: c[0] = 0.5 and dvec = (1.0, 0.4) give c =
            // (0.5, 0.2).
            for (int K = 0; K < nstr; ++K) c[K] = c[0] / dvec[0] * dvec[K];
        } else {
            for (int K = 0; K < nstr; ++K) c[K] += x[nrot + K];
        }
        strsym(c, prefix);
        // The final pass leaves T alone, so the energy and density just computed belong to the
        // returned orbitals; cmax stays that of the pass before.
        if (!final_pass) {
            std::vector<double> f;
            cmax = vbdiis(dh, nact, ngrp, bt.pairs, x, t, f);
            rncstr(f);
            if (GENCTL.prtall == 1) fwrite(6, "(' GROUP =',I3,'  ITER =',I3,' CMAX = ',F16.14)", group, k, cmax);
        }
        improved = cmax <= prev_cmax ? fprime : 0;
        prev_cmax = cmax;
        if (final_pass) {
            out.energy = e;
            if (cmax > threshold) {
                fwrite(6, "(' VBSCF NOT CONVERGED. CMAX = ',F16.14,' AFTER ',I3,' ITERATIONS')", cmax, k);
            } else {
                out.converged = true;
            }
            // The one-particle density, scaled to N_el electrons with the orbital overlap.
            double tr = 0;
            // Only a >= b is visited, so off-diagonal products count twice in the trace of D S.
            for (int a = 1; a <= ngrp; ++a)
                for (int b = 1; b <= a; ++b) tr += (a == b ? 1.0 : 2.0) * r.d1[ij00(a, b)] * s[ij00(a, b)];
            out.d1 = r.d1;
            for (auto& v : out.d1) v *= nel / tr;
            // Normalised structure coefficients.
            double nn = 0;
            for (int I = 1; I <= nstr; ++I)
                for (int J2 = 1; J2 <= nstr; ++J2) nn += c[I - 1] * r.sstr[ij00(I, J2)] * c[J2 - 1];
            for (auto& v : c) v /= std::sqrt(nn);
            break;
        }
        // Convergence or the pass limit does not end the loop but requests one more pass, which
        // also counts in passes: maxit = 30 can report 31.
        if (!(cmax > threshold && k < maxit)) final_pass = true;
    }
    out.passes = k;
    out.cmax = cmax;
    out.t = t;
    out.c = c;
    return out;
}

}  // namespace korvid

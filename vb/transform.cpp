/*
 * Carries packed symmetric matrices and two-electron integrals from basis functions to orbitals,
 * and carries group densities the other way, back to the functions. Packed arrays are 1-based
 * lower triangles with slot 0 unused, while coefficient arrays are 0-based columns, so shifts such
 * as p - 1 bridge the two. tran1e works through matran; vbdens gets its density from
 * vb_total_density, which accumulates through matran2, and then exchanges records 16 and 20 of the
 * dictionary file. That file is the only state the routines share.
 */
#include "vb/transform.h"

#include <cmath>

#include "core/format.h"
#include "vb/kernels.h"
#include "vb/package.h"

namespace korvid {

// Inverts ij = i(i-1)/2 + j. The truncated root is either the row itself or one short of it, and r
// > b tells the two apart: ij = 6 gives b = 3, r = 3 and the pair (3, 3), while ij = 7 gives b =
// 3, r = 4 and the pair (4, 1).
void decodeij(int64_t ij, int& i, int& j) {
    const int64_t b = int64_t(std::sqrt(2.0 * double(ij) + 1.00000001));
    const int64_t r = ij - b * (b - 1) / 2;
    if (r > b) {
        i = int(b + 1);
        j = int(r - b);
    } else {
        i = int(b);
        j = int(r);
    }
}

void matran(int n, int m, const double* c, const double* a, double* b) {
    std::vector<double> w(size_t(n) * m);
    matsym(n, m, a, c, w.data());  // W = A C
    // Only p >= q is formed, which is enough for a symmetric result. b needs m(m+1)/2 + 1 words,
    // and b[0] is left alone.
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= p; ++q) {
            double x = 0;
            for (int k = 0; k < n; ++k) x += c[k + size_t(p - 1) * n] * w[k + size_t(q - 1) * n];
            b[ij00(p, q)] = x;
        }
}

void matran2(int n, int m, const double* c, const double* a, double* b, int mode) {
    std::vector<double> w(size_t(n) * m);
    matsym2(n, m, a, c, w.data());  // W = A C^T, n x m
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= p; ++q) {
            double x = 0;
            for (int k = 0; k < n; ++k) x += c[(p - 1) + size_t(k) * m] * w[k + size_t(q - 1) * n];
            double& y = b[ij00(p, q)];
            // Modes other than 0 read the old value, so b must be filled beforehand;
            // vb_total_density starts from zeros and sums its groups this way.
            y = mode == 0 ? x : (mode > 0 ? y + x : y - x);
        }
}

void matran1(int n, int m, const double* c, const double* a, double* b) { matran2(n, m, c, a, b, 0); }

// Runs in two halves for each jj: the first turns the pair (a b) of each row kl into (ii jj) with
// ii >= jj, the second turns kl into (h l). Handling one jj at a time keeps t2 at (nap + 1)(m + 1)
// words.
std::vector<std::pair<int64_t, double>> trann2e(int n, int m, const std::vector<double>& g, const std::vector<double>& c) {
    const int64_t nap = int64_t(n) * (n + 1) / 2;
    if (nap > 100000 || m > n + 20) abort0("TRAN2E0001");
    auto C = [&](int a, int p) { return c[(a - 1) + size_t(p - 1) * n]; };
    std::vector<double> w(nap + 1), d(n + 1), t2(size_t(nap + 1) * (m + 1)), t1(size_t(n) * n);
    std::vector<std::pair<int64_t, double>> out;
    for (int jj = 1; jj <= m; ++jj) {
        for (int64_t kl = 1; kl <= nap; ++kl) {
            for (int64_t x = 1; x <= nap; ++x) w[x] = g[ij00(kl, x)];
            for (int a = 1; a <= n; ++a) {
                double s = 0;
                for (int b = 1; b <= n; ++b) s += w[ij00(a, b)] * C(b, jj);
                d[a] = s;
            }
            for (int ii = jj; ii <= m; ++ii) {
                double s = 0;
                for (int a = 1; a <= n; ++a) s += C(a, ii) * d[a];
                t2[size_t(kl) * (m + 1) + ii] = s;
            }
        }
        for (int ii = jj; ii <= m; ++ii) {
            // The pass over kl has to be complete by now, because t1 unpacks one ii column of t2
            // over the whole range of function pairs.
            for (int a = 1; a <= n; ++a)
                for (int b = 1; b <= n; ++b) t1[(a - 1) + size_t(b - 1) * n] = t2[size_t(ij00(a, b)) * (m + 1) + ii];
            for (int l = 1; l <= m; ++l) {
                for (int a = 1; a <= n; ++a) {
                    double s = 0;
                    for (int b = 1; b <= n; ++b) s += t1[(b - 1) + size_t(a - 1) * n] * C(b, l);
                    d[a] = s;
                }
                // Keeps pair (h l) at or above pair (ii jj), so each integral appears once. With
                // ii = jj = 2 and l = 1, h starts at 3: pair (2 1) has index 2, below index 3 of
                // (2 2), and that integral was already made under jj = 1.
                const int h0 = l < jj ? ii + 1 : std::max(ii, l);
                for (int h = h0; h <= m; ++h) {
                    double s = 0;
                    for (int a = 1; a <= n; ++a) s += C(a, h) * d[a];
                    out.push_back({ij00(ij00(h, l), ij00(ii, jj)), s});
                }
            }
        }
    }
    return out;
}

}  // namespace korvid

#include "core/daf.h"

namespace korvid {

std::vector<double> vb_total_density(int n, const std::vector<GroupDensity>& groups) {
    std::vector<double> d(size_t(n) * (n + 1) / 2 + 1, 0.0);
    for (const auto& g : groups) {
        if (g.m == 0) continue;
        // C_g P_g C_g^T added into D: matran2 from the m orbitals to the n functions.
        matran2(g.m, n, g.c.data(), g.p.data(), d.data(), 1);
    }
    return d;
}

// The outputs are cleared before d and s are read, so they must be separate vectors, and s must be
// at least as long as d. D = 1.0 with S = 0.2 gives 0.6 and 0.4.
void vb_spin_split(const std::vector<double>& d, const std::vector<double>& s, std::vector<double>& alpha,
                   std::vector<double>& beta) {
    alpha.assign(d.size(), 0.0);
    beta.assign(d.size(), 0.0);
    for (size_t k = 0; k < d.size(); ++k) {
        alpha[k] = 0.5 * (d[k] + s[k]);
        beta[k] = 0.5 * (d[k] - s[k]);
    }
}

// For multiplicity above 1, record 20 must hold the spin density on entry; it is then overwritten
// with beta while alpha goes to record 16. Otherwise record 16 gets the total density and record
// 20 zeros. The size limit admits n = 315 (49770 words) but not 316 (50086).
void vbdens(int n, const std::vector<GroupDensity>& groups, int multiplicity) {
    const int64_t t = int64_t(n) * (n + 1) / 2;
    if (t > 50000) abort0("VBPROP01");
    std::vector<double> d = vb_total_density(n, groups);
    if (multiplicity <= 1) {
        std::vector<double> zero(t, 0.0);
        dawrit(IOFILE.idaf, IOFILE.dir(), d.data() + 1, t, 16, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), zero.data(), t, 20, 0);
        return;
    }
    std::vector<double> s(t + 1, 0.0), a, b;
    daread(IOFILE.idaf, IOFILE.dir(), s.data() + 1, t, 20, 0);
    vb_spin_split(d, s, a, b);
    dawrit(IOFILE.idaf, IOFILE.dir(), a.data() + 1, t, 16, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), b.data() + 1, t, 20, 0);
}

}  // namespace korvid

namespace korvid {

void tran1e(int n, int m, const std::vector<double>& s_ao, const std::vector<double>& h_ao, const double* c,
            const std::vector<double>* core_field, std::vector<double>& s_mo, std::vector<double>& h_mo) {
    std::vector<double> h = h_ao;
    // The field is 0-based and h is 1-based, hence k - 1. The addition goes to a copy, so h_ao
    // keeps its values.
    if (core_field)
        for (size_t k = 1; k < h.size() && k - 1 < core_field->size(); ++k) h[k] += (*core_field)[k - 1];
    s_mo.assign(size_t(m) * (m + 1) / 2 + 1, 0.0);
    h_mo.assign(s_mo.size(), 0.0);
    matran(n, m, c, s_ao.data(), s_mo.data());
    matran(n, m, c, h.data(), h_mo.data());
}

// Scales c in place, and each column needs a positive c^T S c. Passing the returned norms to
// rncstr as factors puts back into the coefficients what was divided out of the orbitals.
std::vector<double> vbonorm(int n, int m, double* c, const std::vector<double>& s_ao) {
    std::vector<double> norms(m);
    for (int p = 0; p < m; ++p) {
        double x = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) x += c[(i - 1) + size_t(p) * n] * s_ao[ij00(i, j)] * c[(j - 1) + size_t(p) * n];
        norms[p] = std::sqrt(x);
        for (int i = 0; i < n; ++i) c[i + size_t(p) * n] /= norms[p];
    }
    return norms;
}

void rncstr(int nstr, std::vector<double>& coef, const std::vector<double>& factors, int nel,
            const std::vector<int32_t>& str) {
    for (int I = 0; I < nstr; ++I)
        for (int k = 0; k < nel; ++k) {
            const int o = str[size_t(I) * nel + k];
            // Orbital numbers outside the factor table leave the coefficient as it is. An orbital
            // listed twice with factor 2 multiplies it by 4.
            if (o >= 1 && o <= int(factors.size())) coef[I] *= factors[o - 1];
        }
}

bool lowd(int m, int n, const std::vector<double>& s, const std::vector<double>& c, std::vector<double>& out) {
    if (m > 5000) {
        lwrite(6, "M.GT.5000");
        return false;
    }
    out = c;
    if (n == 1) return true;
    bool ok = true;
    if (n > m) {
        lwrite(6, "NA.GT.M");
        ok = false;
    }
    std::vector<double> o(size_t(n) * n, 0.0);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            double x = 0;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j) x += c[i + size_t(a) * m] * s[i + size_t(j) * m] * c[j + size_t(b) * m];
            o[a + size_t(b) * n] = x;
        }
    std::vector<double> v(size_t(n) * n), e(n);
    diag(o.data(), v.data(), e.data(), n, n);
    std::vector<double> half(size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) {
        // Eigenvalues between -1e-12 and 0 are taken as rounding noise, and the abs below keeps
        // their root real. On this return out still holds the plain copy of c.
        if (e[k] <= -1e-12) {
            lwrite(6, "NA =", n);
            lwrite(6, "NEGATIVE EIGENVALUES OF S MATRIX D=", e[k]);
            return false;
        }
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) half[a + size_t(b) * n] += v[a + size_t(k) * n] * v[b + size_t(k) * n] / std::sqrt(std::abs(e[k]));
    }
    // c is still being read while out is filled, so the two must not be the same vector.
    for (int i = 0; i < m; ++i)
        for (int b = 0; b < n; ++b) {
            double x = 0;
            for (int a = 0; a < n; ++a) x += c[i + size_t(a) * m] * half[a + size_t(b) * n];
            out[i + size_t(b) * m] = x;
        }
    return ok;
}

}  // namespace korvid

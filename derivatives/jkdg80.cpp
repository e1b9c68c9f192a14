// Driver of the derivative integrals of s, p and L quartets: the quartet's primitive-pair tables,
// its screening, the choice of kernel, and the fourth centre by translational invariance.
#include <algorithm>
#include <cmath>
#include <span>

#include "core/format.h"
#include "derivatives/grad2e.h"
#include "derivatives/grd80.h"
#include "input/molecule.h"
#include "integrals/boys.h"

namespace korvid {

namespace {

// Type 2 covers both p and L shells. An L shell is told apart by its component range starting at
// 1, and only then does it bring s coefficients as well.
inline bool is_lshell(int s) { return NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1; }

// Highest Boys order a first derivative of each class needs.
inline int boys_top(int jtype) { return jtype <= 3 ? jtype : jtype - 1; }

}  // namespace

// Tests all four shells for type and primitive count. jkdg80 indexes its coefficient tables by
// primitive offset and its pair tables by 30 times the first offset plus the second, so the counts
// must stay bounded.
bool jkdg80_fits(const DerQuartet& q) {
    for (int c = 0; c < 4; ++c) {
        const int s = q.sh[c];
        if (NSHEL.ktype[s] > 2 || NSHEL.kng[s] > MXPRIM80) return false;
    }
    return true;
}

// Expects the density factors in GSPG80 and the component counts in INDD80 already set, as
// jkdg80_quartet does. It adds to grad, and a screened quartet returns early with grad untouched.
void jkdg80(double dmax, int ish, int jsh, int ksh, int lsh, int jtype, int iat, int jat, int kat, int lat,
            double* grad) {
    Jmsg80& m = JMSG80;
    // Stays 0 when the quartet is screened out; otherwise it becomes 1 or 2 according to the
    // kernel that ran.
    GRD80_LAST_KERNEL = 0;
    m.pi4 = 0.785398163397448;
    m.pi252 = 34.9868366552497;
    const int sh[4] = {ish, jsh, ksh, lsh};
    m.iandj = ish == jsh;
    m.kandl = ksh == lsh;
    m.same = ish == ksh && jsh == lsh;
    for (int c = 0; c < 4; ++c) {
        const int s = sh[c];
        m.first[c] = NSHEL.kstart[s];
        m.last[c] = NSHEL.kstart[s] + NSHEL.kng[s] - 1;
        const bool sp = NSHEL.ktype[s] == 1 || is_lshell(s);
        for (int p = m.first[c]; p <= m.last[c]; ++p) {
            // The coefficient a shell lacks is stored as zero, so one bound formula serves s, p
            // and L shells alike.
            m.cs[c][p - m.first[c]] = sp ? NSHEL.cs[p] : 0.0;
            m.cp[c][p - m.first[c]] = NSHEL.ktype[s] == 2 ? NSHEL.cp[p] : 0.0;
        }
    }
    m.ab2 = m.cd2 = 0;
    for (int x = 0; x < 3; ++x) {
        m.a[x] = INFOA.c[iat][x];
        m.b[x] = INFOA.c[jat][x];
        m.c[x] = INFOA.c[kat][x];
        m.d[x] = INFOA.c[lat][x];
        m.ab[x] = m.b[x] - m.a[x];
        m.cd[x] = m.d[x] - m.c[x];
        m.ab2 += m.ab[x] * m.ab[x];
        m.cd2 += m.cd[x] * m.cd[x];
    }
    const double xmax = INTAC2.v[2];
    auto bound = [&](int c, int p) { return std::fabs(m.cs[c][p]) + std::fabs(m.cp[c][p]); };

    // KL pairs first: their largest bound screens the quartet and every IJ pair.
    int nkl = 0;
    m.gmax = 0;
    for (int k = m.first[2]; k <= m.last[2]; ++k) {
        const int ok = k - m.first[2];
        const double ak = NSHEL.ex[k];
        // Coincident shells share one primitive list, so only l up to k is visited and the
        // off-diagonal pairs are doubled below. Three primitives give 6 pairs instead of 9.
        const int lmax = m.kandl ? k : m.last[3];
        for (int l = m.first[3]; l <= lmax; ++l) {
            const int ol = l - m.first[3], pos = 30 * ok + ol;
            // Cleared before the cutoff test, so a skipped pair cannot keep a factor from the
            // previous quartet.
            m.kl.f[pos] = 0;
            const double al = NSHEL.ex[l], eta = ak + al, re = 1.0 / eta;
            const double x = ak * al * re * m.cd2;
            if (x > xmax) continue;
            double f = std::exp(-x) * re;
            if (m.kandl && k != l) f += f;
            const double gk = f * bound(2, ok) * bound(3, ol);
            m.gmax = std::max(m.gmax, gk);
            m.kl.f[pos] = f;
            m.kl.v2[pos] = gk * gk;
            m.kl.rz[pos] = re;
            m.kl.rz2[pos] = 0.5 * re;
            m.kl.az[pos] = ak * re;
            m.kl.aaz2[pos] = ak * al * re * re;
            m.kl.aa2z[pos] = 2 * ak * al * re;
            // The exponent-weighted centre of the pair. With ak = 3 and al = 1 it lies a quarter
            // of the way from C to D.
            for (int c = 0; c < 3; ++c) m.kl.p[3 * pos + c] = m.c[c] + al * re * m.cd[c];
            ++nkl;
        }
    }
    // gmax is the strongest KL pair, so a quartet that fails here is dropped before any IJ work is
    // done.
    if (DSHLT.blkcut > m.gmax * dmax) return;

    int nij = 0;
    for (int i = m.first[0]; i <= m.last[0]; ++i) {
        const int oi = i - m.first[0];
        const double ai = NSHEL.ex[i];
        const int jmax = m.iandj ? i : m.last[1];
        for (int j = m.first[1]; j <= jmax; ++j) {
            const int oj = j - m.first[1], pos = 30 * oi + oj;
            m.ij.f[pos] = 0;
            const double aj = NSHEL.ex[j], z = ai + aj, rz = 1.0 / z;
            const double x = ai * aj * rz * m.ab2;
            if (x > xmax) continue;
            // The constant 2 pi^(5/2) enters through the IJ factor alone, so a product of IJ and
            // KL factors carries it once.
            double f = m.pi252 * std::exp(-x) * rz;
            if (m.iandj && i != j) f += f;
            const double v = f * bound(0, oi) * dmax * bound(1, oj);
            // The pair is tested against its best possible KL partner, so a pair that fails here
            // would fail with every other one too.
            if (m.gmax * v < DSHLT.paircut) {
                m.ij.f[pos] = 0;
                continue;
            }
            m.ij.f[pos] = f;
            m.ij.v2[pos] = v * v;
            m.ij.rz[pos] = rz;
            m.ij.rz2[pos] = 0.5 * rz;
            m.ij.az[pos] = ai * rz;
            m.ij.aaz2[pos] = ai * aj * rz * rz;
            m.ij.aa2z[pos] = 2 * ai * aj * rz;
            for (int c = 0; c < 3; ++c) m.ij.p[3 * pos + c] = m.a[c] + aj * rz * m.ab[c];
            ++nij;
        }
    }
    if (nij == 0) return;

    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) m.fd[x][c] = 0;
    // For example, jtype 3 and jtype 4 both give order 3, while jtype 6 gives 5.
    const int n = boys_top(jtype);
    // The choice depends on the number of surviving primitive quartets. The jtype test comes first
    // because LIMG80 has its first entry for jtype 3.
    if (jtype >= 3 && nij * nkl >= LIMG80[jtype - 3]) {
        GRD80_LAST_KERNEL = 2;
        grdper(GSPG80.data(), jtype, n);
    } else {
        GRD80_LAST_KERNEL = 1;
        grdg80(GSPG80.data(), jtype, n);
    }
    const int at[4] = {iat, jat, kat, lat};
    for (int x = 0; x < 3; ++x) {
        // A common shift of all four centres leaves the integral unchanged, so the four
        // derivatives sum to zero and the fourth follows from the other three.
        m.fd[x][3] = -(m.fd[x][0] + m.fd[x][1] + m.fd[x][2]);
        // Atom numbers start at 1 while grad starts at 0. Shells on the same atom simply add into
        // the same elements.
        for (int c = 0; c < 4; ++c) grad[3 * (at[c] - 1) + x] += m.fd[x][c];
    }
    if (DSHLT.print) {
        fwrite(6, "(' SHELLS AND CENTERS ',8I4)", ish, jsh, ksh, lsh, iat, jat, kat, lat);
        fwrite(6, "(' ---- PARTIAL CONTRIBUTION')");
        for (int x = 0; x < 3; ++x) fwrite(6, "(4D15.7)", std::span<const double>(m.fd[x], 4));
        fwrite(6, "(' ---- GRADIENT UP TO THIS POINT')");
        for (int x = 0; x < 3; ++x)
            fwrite(6, "(4D15.7)", grad[3 * (iat - 1) + x], grad[3 * (jat - 1) + x], grad[3 * (kat - 1) + x],
                   grad[3 * (lat - 1) + x]);
    }
}

void jkdg80_quartet(const DerQuartet& q, const double* dab, double weight, double dmax, double* grad) {
    // Kernel order: types falling within each pair, the pair of higher types first.
    int p[4] = {0, 1, 2, 3};
    int t[4];
    for (int c = 0; c < 4; ++c) t[c] = NSHEL.ktype[q.sh[c]];
    // The comparisons are strict, so ties keep the listed order. Types 1, 2, 1, 1 give p = 1, 0,
    // 2, 3.
    if (t[p[0]] < t[p[1]]) std::swap(p[0], p[1]);
    if (t[p[2]] < t[p[3]]) std::swap(p[2], p[3]);
    if (t[p[0]] + t[p[1]] < t[p[2]] + t[p[3]]) {
        std::swap(p[0], p[2]);
        std::swap(p[1], p[3]);
    }
    // The listed factors stand for every component quartet that the coincident shells make equal;
    // the kernels' pair loops need them spread evenly over those images.
    const bool iandj = q.sh[0] == q.sh[1], kandl = q.sh[2] == q.sh[3];
    const bool same = q.sh[0] == q.sh[2] && q.sh[1] == q.sh[3];
    // Both branches below accumulate, so the table must start from zero.
    GSPG80.fill(0.0);
    if (!iandj && !kandl && !same) {
        // No two shells alike: each component quartet is its only image, and its place in the
        // kernel's table is a fixed sum of its component numbers.
        int st[4];
        // The strides are 1, 4, 16 and 64 in kernel order, stored by listed position. With p = 1,
        // 0, 2, 3 the listed shells get 4, 1, 16 and 64.
        for (int k = 0; k < 4; ++k) st[p[k]] = 1 << (2 * k);
        const int base =
            -((q.loc[0] + 1) * st[0] + (q.loc[1] + 1) * st[1] + (q.loc[2] + 1) * st[2] + (q.loc[3] + 1) * st[3]);
        for (size_t e = 0; e < q.list.size(); ++e) {
            const CompQuartet& cq = q.list[e];
            GSPG80[size_t(base + cq.i * st[0] + cq.j * st[1] + cq.k * st[2] + cq.l * st[3])] += dab[e] * weight;
        }
    }
    for (size_t e = 0; e < q.list.size() && (iandj || kandl || same); ++e) {
        const CompQuartet& cq = q.list[e];
        const int c0[4] = {cq.i - q.loc[0] - 1, cq.j - q.loc[1] - 1, cq.k - q.loc[2] - 1, cq.l - q.loc[3] - 1};
        // Three independent swaps give at most 2 x 2 x 2 = 8 images.
        int img[8][4];
        int ni = 0;
        auto add = [&](int a, int b, int c, int d) {
            for (int k = 0; k < ni; ++k)
                if (img[k][0] == a && img[k][1] == b && img[k][2] == c && img[k][3] == d) return;
            img[ni][0] = a, img[ni][1] = b, img[ni][2] = c, img[ni][3] = d;
            ++ni;
        };
        add(c0[0], c0[1], c0[2], c0[3]);
        // ni grows while the loop runs, so images of images are also visited until no new one
        // appears.
        for (int k = 0; k < ni; ++k) {
            const int a = img[k][0], b = img[k][1], c = img[k][2], d = img[k][3];
            if (iandj) add(b, a, c, d);
            if (kandl) add(a, b, d, c);
            if (same) add(c, d, a, b);
        }
        // Sharing the value keeps the total unchanged. With only the first two shells alike,
        // components 0, 1 have two images that get half each, and 1, 1 keeps the whole.
        const double v = dab[e] * weight / ni;
        for (int k = 0; k < ni; ++k) {
            const int* s = img[k];
            GSPG80[s[p[0]] + 4 * s[p[1]] + 16 * s[p[2]] + 64 * s[p[3]]] += v;
        }
    }
    int sh[4], at[4];
    for (int c = 0; c < 4; ++c) {
        sh[c] = q.sh[p[c]];
        at[c] = q.atom[p[c]];
        // Gives 1 for an s shell and 4 for type 2.
        INDD80.v[c] = 3 * NSHEL.ktype[sh[c]] - 2;
    }
    // After the ordering each class has its own number: ssss 1, psss 2, ppss 3, psps 4, ppps 5 and
    // pppp 6, where p also stands for L.
    const int jtype = NSHEL.ktype[sh[0]] + NSHEL.ktype[sh[1]] + 2 * NSHEL.ktype[sh[2]] + NSHEL.ktype[sh[3]] - 4;
    jkdg80(dmax, sh[0], sh[1], sh[2], sh[3], jtype, at[0], at[1], at[2], at[3], grad);
}

}  // namespace korvid

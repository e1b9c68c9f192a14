// The one-electron perturbation matrices: the nuclear-moment operator H(0,1), the mixed
// second-order H(1,1), the first-order overlap S(1,0) with P(0)*S(1,0)*P(0), and H(1,0).
#include <algorithm>
#include <vector>

#include "nmr/nmr_internal.h"

namespace korvid {

// Combines the one-electron integrals into the matrices that the density iteration and the tensors
// use. h11 needs the result of h01, and s10 ends by passing its own result through tftra; h10
// depends on the integrals alone. Antisymmetric matrices are kept as strict lower triangles, h11
// as full squares. The callers supply the integrals, and the functions size their own results in
// Perturb.
void h01(const SoneInts& s, Perturb& p, int n, int nat) {
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    for (auto& v : p.h01) v.assign(size_t(ntri * nat), 0.0);
    for (int C = 1; C <= nat; ++C)
        for (int64_t ij = 0; ij < ntri; ++ij) {
            auto o = [&](int f, int g) { return s.oesoi[size_t(oesoi_pos(ntri, nat, ij, C, f, g))]; };
            const int64_t at = ij + ntri * (C - 1);
            // Component x of the cross product of (r-C)/|r-C|^3 with the gradient; the next two
            // follow by cyclic exchange. The triangles of the nuclei lie one after another: with N
            // = 3 the pair (3, 1) of nucleus 2 is at 1 + 3 = 4.
            p.h01[0][at] = o(2, 3) - o(3, 2);
            p.h01[1][at] = o(3, 1) - o(1, 3);
            p.h01[2][at] = o(1, 2) - o(2, 1);
        }
}

void h11(const SoneInts& s, const OneInts& o, Perturb& p, int n, int nat) {
    const int64_t ntri = int64_t(n) * (n - 1) / 2, nn = int64_t(n) * n;
    for (auto& v : p.h11) v.assign(size_t(nn * nat), 0.0);
    for (int C = 1; C <= nat; ++C)
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) {
                // R is stored for the larger index first and changes sign with the order of the
                // pair, hence the sign on the cross product, which contains it once. Q and H both
                // change sign, so their product needs none and t merely drops the diagonal.
                const double sg = i < j ? 1.0 : (i > j ? -1.0 : 0.0);
                const double t = i != j ? 1.0 : 0.0;
                double R[3] = {0, 0, 0}, Q[3] = {0, 0, 0}, H[3] = {0, 0, 0};
                if (i != j) {
                    const int64_t ij = ntri_pos(std::max(i, j), std::min(i, j));
                    R[0] = s.xij[ij], R[1] = s.yij[ij], R[2] = s.zij[ij];
                    Q[0] = s.qx[ij], Q[1] = s.qy[ij], Q[2] = s.qz[ij];
                    for (int b = 0; b < 3; ++b) H[b] = p.h01[b][ij + ntri * (C - 1)];
                }
                auto del = [&](int f, int k) { return o.delin[size_t(delin_pos(n, nat, i, j, C, f, k))]; };
                auto tin = [&](int m, int f, int g) { return o.tint[size_t(tint_pos(n, nat, i, j, C, m, f, g))]; };
                const double trace = del(1, 1) + del(2, 2) + del(3, 3);
                for (int b = 1; b <= 3; ++b) {
                    // The two axes after b in cyclic order: b = 2 gives 3 and 1.
                    const int b1 = b % 3 + 1, b2 = b1 % 3 + 1;
                    double L[3];
                    for (int m = 1; m <= 3; ++m) L[m - 1] = tin(m, b1, b2) - tin(m, b2, b1);
                    const double rxl[3] = {R[1] * L[2] - R[2] * L[1], R[2] * L[0] - R[0] * L[2],
                                           R[0] * L[1] - R[1] * L[0]};
                    for (int a = 1; a <= 3; ++a) {
                        const double v = (a == b ? trace : 0.0) - del(a, b) + t * Q[a - 1] * H[b - 1] +
                                         sg * rxl[a - 1];
                        // The row a belongs to the pair factors, the column b to the nuclear
                        // operator. a = 1, b = 3 selects array 2, XZ.
                        p.h11[(a - 1) * 3 + (b - 1)][(i - 1) + int64_t(n) * (j - 1) + nn * (C - 1)] = v;
                    }
                }
            }
}

void tftra(double* out, const double* m, const double* p, double* work, int n) {
    // work = -(M~ P), column-major work(i, j).
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
            double s = 0.0;
            // For k < i the stored element is M~(i, k) itself and is subtracted; for k > i it is
            // -M~(i, k) and is added. The zero diagonal is skipped.
            for (int k = 1; k < i; ++k) s -= m[ntri_pos(i, k)] * p[l2_pos(j, k)];
            for (int k = i + 1; k <= n; ++k) s += m[ntri_pos(k, i)] * p[l2_pos(j, k)];
            work[(i - 1) + int64_t(n) * (j - 1)] = s;
        }
    for (int I = 2; I <= n; ++I)
        for (int J = 1; J < I; ++J) {
            double s = 0.0;
            for (int k = 1; k <= n; ++k) s += p[l2_pos(J, k)] * work[(k - 1) + int64_t(n) * (I - 1)];
            // The sum is element (J, I) of -P M~ P. As P M~ P is antisymmetric, this equals its
            // element (I, J), which undoes the minus in work.
            out[ntri_pos(I, J)] = s;
        }
}

void s10(const SoneInts& s, const double* overlap, const double* p0, Perturb& p, int n) {
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    for (int d = 0; d < 3; ++d) {
        p.s10[d].assign(size_t(ntri), 0.0);
        p.psp[d].assign(size_t(ntri), 0.0);
    }
    for (int I = 2; I <= n; ++I)
        for (int J = 1; J < I; ++J) {
            const int64_t ij = ntri_pos(I, J);
            const double sij = overlap[l2_pos(I, J)];
            // Overlap times Q plus the cross product of R with the moment integrals, one component
            // a line.
            p.s10[0][ij] = s.qx[ij] * sij + s.yij[ij] * s.szij[ij] - s.zij[ij] * s.syij[ij];
            p.s10[1][ij] = s.qy[ij] * sij + s.zij[ij] * s.sxij[ij] - s.xij[ij] * s.szij[ij];
            p.s10[2][ij] = s.qz[ij] * sij + s.xij[ij] * s.syij[ij] - s.yij[ij] * s.sxij[ij];
        }
    std::vector<double> work(static_cast<size_t>(n) * n);
    // Needs the whole triangle of S(1,0), so it cannot join the loop above. One work array serves
    // the three directions, as tftra overwrites it completely.
    for (int d = 0; d < 3; ++d) tftra(p.psp[d].data(), p.s10[d].data(), p0, work.data(), n);
}

void h10(const SoneInts& s, Perturb& p, int n) {
    const int64_t ntri = int64_t(n) * (n - 1) / 2;
    for (auto& v : p.h10) v.assign(size_t(ntri), 0.0);
    // The factors share one packed index, so the pairs need no unpacking.
    for (int64_t ij = 0; ij < ntri; ++ij) {
        const double tv = s.tij[ij] + s.vij[ij];
        // The same pattern as S(1,0), with kinetic plus potential integrals in place of the
        // overlap, less one further term.
        p.h10[0][ij] = s.qx[ij] * tv + s.yij[ij] * (s.tzij[ij] + s.vzij[ij]) - s.zij[ij] * (s.tyij[ij] + s.vyij[ij]) -
                       s.lxij[ij];
        p.h10[1][ij] = s.qy[ij] * tv + s.zij[ij] * (s.txij[ij] + s.vxij[ij]) - s.xij[ij] * (s.tzij[ij] + s.vzij[ij]) -
                       s.lyij[ij];
        p.h10[2][ij] = s.qz[ij] * tv + s.xij[ij] * (s.tyij[ij] + s.vyij[ij]) - s.yij[ij] * (s.txij[ij] + s.vxij[ij]) -
                       s.lzij[ij];
    }
}

}  // namespace korvid

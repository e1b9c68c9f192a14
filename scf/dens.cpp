// Density matrices, symmetrisation of skeleton matrices over the point group, and the
// transformation matrices of p, d, f and g functions under each operation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));

// Adds orbitals used[k0..k1) to row i of the density (its first i elements), in their order: four
// at a time with the elements held in registers, W of them a vector, then one at a time. Every
// element takes the same multiplications and additions in the same order as a plain loop.
template <typename V, int W>
[[gnu::always_inline]] inline void dmtx_row_body(double* __restrict out, int i, const double* v, const double* occ,
                                                 const int* used, int k0, int k1, int ldv) {
    int k = k0;
    for (; k + 4 <= k1; k += 4) {
        const double* __restrict c0 = v + int64_t(used[k]) * ldv;
        const double* __restrict c1 = v + int64_t(used[k + 1]) * ldv;
        const double* __restrict c2 = v + int64_t(used[k + 2]) * ldv;
        const double* __restrict c3 = v + int64_t(used[k + 3]) * ldv;
        const double r0 = c0[i - 1] * occ[used[k]], r1 = c1[i - 1] * occ[used[k + 1]];
        const double r2 = c2[i - 1] * occ[used[k + 2]], r3 = c3[i - 1] * occ[used[k + 3]];
        V q0, q1, q2, q3;
        for (int w = 0; w < W; ++w) q0[w] = r0, q1[w] = r1, q2[w] = r2, q3[w] = r3;
        int j = 0;
        for (; j + W <= i; j += W) {
            V t, x0, x1, x2, x3;
            std::memcpy(&t, out + j, sizeof t);
            std::memcpy(&x0, c0 + j, sizeof t);
            std::memcpy(&x1, c1 + j, sizeof t);
            std::memcpy(&x2, c2 + j, sizeof t);
            std::memcpy(&x3, c3 + j, sizeof t);
            t += q0 * x0;
            t += q1 * x1;
            t += q2 * x2;
            t += q3 * x3;
            std::memcpy(out + j, &t, sizeof t);
        }
        for (; j < i; ++j) {
            double t = out[j];
            t += r0 * c0[j];
            t += r1 * c1[j];
            t += r2 * c2[j];
            t += r3 * c3[j];
            out[j] = t;
        }
    }
    for (; k < k1; ++k) {
        const double* __restrict col = v + int64_t(used[k]) * ldv;
        const double r = col[i - 1] * occ[used[k]];
        for (int j = 0; j < i; ++j) out[j] += r * col[j];
    }
}

// Without fused multiply-adds the vector width does not change the result.
[[gnu::noinline]] void dmtx_row(double* out, int i, const double* v, const double* occ, const int* used, int k0, int k1,
                                int ldv) {
    dmtx_row_body<V2, 2>(out, i, v, occ, used, k0, k1, ldv);
}
[[gnu::noinline, gnu::target("avx2")]] void dmtx_row_avx2(double* out, int i, const double* v, const double* occ,
                                                          const int* used, int k0, int k1, int ldv) {
    dmtx_row_body<V4, 4>(out, i, v, occ, used, k0, k1, ldv);
}

// The density on one process by tiles of four rows and eight columns held in registers over all
// the orbitals: rt holds c(i) occ(k) by row (nused to a row), the columns of the orbitals go in
// panels of eight rows (pn[k][8]). Each element is the sum over the orbitals in their order from
// +0, the products rounded as c(i) occ(k) times c(j), the same operations as the rows above.
[[gnu::target("avx2")]] void dmtx_tiles_avx2(double* d, const double* v, const double* occ, const int* used,
                                             int nused, int n, int ldv) {
    constexpr int RI = 4, CJ = 8;
    // Kept between calls: fresh pages each SCF step cost more than the sums.
    thread_local std::vector<double> rt, pn;
    rt.resize(size_t(n) * nused);
    pn.resize(size_t(CJ) * nused);
    for (int k = 0; k < nused; ++k) {
        const double* c = v + int64_t(used[k]) * ldv;
        const double o = occ[used[k]];
        for (int i = 0; i < n; ++i) rt[size_t(i) * nused + k] = c[i] * o;
    }
    // One element (row i, column j, both from 0) in the plain order.
    auto element = [&](int i, int j) {
        const double* r = rt.data() + size_t(i) * nused;
        double s = 0;
        for (int k = 0; k < nused; ++k) s += r[k] * v[int64_t(used[k]) * ldv + j];
        d[int64_t(i) * (i + 1) / 2 + j] = s;
    };
    // Rows from 0; row i holds the columns j <= i. The rows r0..r0+3 take their full tiles of
    // columns j0..j0+7 with j0 + 7 < r0 (below every row of the group), the rest one at a time.
    int j0 = 0;
    for (; j0 + CJ <= n; j0 += CJ) {
        for (int k = 0; k < nused; ++k) {
            const double* c = v + int64_t(used[k]) * ldv + j0;
            for (int t = 0; t < CJ; ++t) pn[size_t(k) * CJ + t] = c[t];
        }
        int r0 = j0 + CJ;
        for (; r0 + RI <= n; r0 += RI) {
            V4 a00 = {0, 0, 0, 0}, a01 = a00, a10 = a00, a11 = a00, a20 = a00, a21 = a00, a30 = a00, a31 = a00;
            const double* q0 = rt.data() + size_t(r0) * nused;
            const double* q1 = q0 + nused;
            const double* q2 = q1 + nused;
            const double* q3 = q2 + nused;
            const double* p = pn.data();
            for (int k = 0; k < nused; ++k, p += CJ) {
                V4 x0, x1;
                std::memcpy(&x0, p, sizeof x0);
                std::memcpy(&x1, p + 4, sizeof x1);
                const V4 b0 = {q0[k], q0[k], q0[k], q0[k]}, b1 = {q1[k], q1[k], q1[k], q1[k]};
                const V4 b2 = {q2[k], q2[k], q2[k], q2[k]}, b3 = {q3[k], q3[k], q3[k], q3[k]};
                a00 += b0 * x0;
                a01 += b0 * x1;
                a10 += b1 * x0;
                a11 += b1 * x1;
                a20 += b2 * x0;
                a21 += b2 * x1;
                a30 += b3 * x0;
                a31 += b3 * x1;
            }
            const V4* acc[RI][2] = {{&a00, &a01}, {&a10, &a11}, {&a20, &a21}, {&a30, &a31}};
            for (int t = 0; t < RI; ++t) {
                double* out = d + int64_t(r0 + t) * (r0 + t + 1) / 2 + j0;
                std::memcpy(out, acc[t][0], sizeof(V4));
                std::memcpy(out + 4, acc[t][1], sizeof(V4));
            }
        }
        // The rows of the tile's own columns and those past the last group of four.
        for (int i = j0; i < n; ++i) {
            if (i >= r0 || i < j0 + CJ)
                for (int j = j0; j < j0 + CJ && j <= i; ++j) element(i, j);
        }
    }
    for (int i = j0; i < n; ++i)
        for (int j = j0; j <= i; ++j) element(i, j);
}

}  // namespace

void dmtx(double* d, const double* v, const double* occ, int m, int n, int ldv) {
    const int nproc = PAR.nproc;
    const bool divided = PAR.goparr() && nproc > 1 && n > 150;
    // Orbitals of zero occupation add exact zeros: the sums run over the others. Each element is
    // summed over the orbitals in their order; the orbitals go in blocks that stay in cache while
    // every row takes its part.
    std::vector<int> used;
    for (int k = 0; k < m; ++k)
        if (occ[k] != 0) used.push_back(k);
    const int nused = int(used.size());
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (!divided && avx2 && n >= 64 && nused >= 8) {
        dmtx_tiles_avx2(d, v, occ, used.data(), nused, n, ldv);
        return;
    }
    for (int i = 1; i <= n; ++i) {
        if (divided && i % nproc != PAR.me) continue;
        double* out = d + int64_t(i) * (i - 1) / 2;
        for (int j = 0; j < i; ++j) out[j] = 0;
    }
    static const auto row = avx2 ? &dmtx_row_avx2 : &dmtx_row;
    constexpr int kBlock = 32;
    for (int k0 = 0; k0 < nused; k0 += kBlock) {
        const int k1 = std::min(nused, k0 + kBlock);
        for (int i = 1; i <= n; ++i) {
            if (divided && i % nproc != PAR.me) continue;
            row(d + int64_t(i) * (i - 1) / 2, i, v, occ, used.data(), k0, k1, ldv);
        }
    }
    if (!divided) return;
    for (int i = 1; i <= n; ++i) {
        const int owner = i % nproc;
        if (owner == PAR.master) continue;
        double* rowp = d + int64_t(i) * (i - 1) / 2;
        if (PAR.me == owner)
            pxj_send(rowp, int64_t(i) * 8, PAR.master);
        else if (PAR.me == PAR.master)
            pxj_recv(rowp, int64_t(i) * 8, owner);
    }
    pxj_bcast(1011, 'F', d, int64_t(n) * (n + 1) / 2, PAR.master);
}

namespace {

// Component range and transformation table of a shell type; s has none, types above 4 count as g.
struct TypeRange {
    int lo = 0, dim = 0;
    const double* tab = nullptr;
};

TypeRange range_of(int type, int nop) {
    switch (type) {
        case 1:
            return {};
        case 2:
            return {2, 3, &SYMSPD.ptr[9 * (nop - 1)]};
        case 3:
            return {5, 6, &SYMSPD.dtr[36 * (nop - 1)]};
        case 4:
            return {11, 10, &SYMSPD.ftr[100 * (nop - 1)]};
        default:
            return {21, 15, &SYMSPD.gtr[225 * (nop - 1)]};
    }
}

}  // namespace

void rhr() {
    Hsym& h = HSYM;
    double tmp[15];
    const TypeRange cj = range_of(h.jtyp, h.nop);
    if (cj.dim > 0) {
        for (int i = h.mini; i <= h.maxi; ++i) {
            for (int jp = 0; jp < cj.dim; ++jp) {
                double s = 0;
                for (int j = 0; j < cj.dim; ++j) s += cj.tab[j + cj.dim * jp] * h.at(i, cj.lo + j);
                tmp[jp] = s;
            }
            for (int jp = 0; jp < cj.dim; ++jp) h.at(i, cj.lo + jp) = tmp[jp];
        }
    }
    const TypeRange ci = range_of(h.ityp, h.nop);
    if (ci.dim > 0) {
        for (int j = h.minj; j <= h.maxj; ++j) {
            for (int ip = 0; ip < ci.dim; ++ip) {
                double s = 0;
                for (int i = 0; i < ci.dim; ++i) s += h.at(ci.lo + i, j) * ci.tab[i + ci.dim * ip];
                tmp[ip] = s;
            }
            for (int ip = 0; ip < ci.dim; ++ip) h.at(ci.lo + ip, j) = tmp[ip];
        }
    }
}

void symh(double* h, double* q, const int32_t* ia) { symh_from(h, q, ia, 1); }

void symh_from(double* h, double* q, const int32_t* ia, int istart) {
    const int nt = SYMTRY.nt;
    if (nt == 1) return;
    const int n = INFOA.num;
    const int64_t nx = int64_t(n) * (n + 1) / 2;
    for (int64_t k = 0; k < nx; ++k) q[k] = 0;
    double* H = h - 1;
    double* Q = q - 1;
    auto elem = [&](int is, int js, int r, int c) { return is < js ? ia[c] + r : ia[r] + c; };
    const auto& map = SYMSHL.mapshl;
    Hsym& b = HSYM;
    int mi[49];
    for (int ii = istart; ii <= NSHEL.nshell; ++ii) {
        bool skip = false;
        for (int t = 1; t <= nt; ++t) {
            mi[t] = map[ii][t];
            if (mi[t] > ii) skip = true;
        }
        if (skip) continue;
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii];
        const int loci = NSHEL.kloc[ii] - mini;
        for (int jj = istart; jj <= ii; ++jj) {
            bool jskip = false;
            for (int t = 1; t <= nt && !jskip; ++t) {
                const int js = map[jj][t];
                if (js > ii) jskip = true;
                const int hi = std::max(mi[t], js), lo = std::min(mi[t], js);
                if (hi == ii && lo > jj) jskip = true;
            }
            if (jskip) continue;
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int locj = NSHEL.kloc[jj] - minj;
            const bool diag = ii == jj;
            b.mini = mini;
            b.maxi = maxi;
            b.ityp = NSHEL.ktype[ii];
            b.minj = minj;
            b.maxj = maxj;
            b.jtyp = NSHEL.ktype[jj];
            for (int t = 1; t <= nt; ++t) {
                b.nop = t;
                const int is = mi[t], js = map[jj][t];
                const int locis = NSHEL.kloc[is] - mini, locjs = NSHEL.kloc[js] - minj;
                for (int i = mini; i <= maxi; ++i) {
                    const int jmax = diag ? i : maxj;
                    for (int j = minj; j <= jmax; ++j) {
                        const double x = H[elem(is, js, locis + i, locjs + j)];
                        b.at(i, j) = x;
                        if (diag) b.at(j, i) = x;
                    }
                }
                rhr();
                for (int i = mini; i <= maxi; ++i) {
                    const int jmax = diag ? i : maxj;
                    for (int j = minj; j <= jmax; ++j) Q[ia[loci + i] + locj + j] += b.at(i, j);
                }
            }
            for (int t = 2; t <= nt; ++t) {
                const int is = mi[t], js = map[jj][t];
                const int hi = std::max(is, js), lo = std::min(is, js);
                if (hi == ii && lo == jj) continue;
                bool later = false;
                for (int u = t + 1; u <= nt && !later; ++u) {
                    const int iu = mi[u], ju = map[jj][u];
                    later = std::max(iu, ju) == hi && std::min(iu, ju) == lo;
                }
                if (later) continue;
                b.nop = SYMSHL.invt[t];
                for (int i = mini; i <= maxi; ++i) {
                    const int jmax = diag ? i : maxj;
                    for (int j = minj; j <= jmax; ++j) {
                        const double x = Q[ia[loci + i] + locj + j];
                        b.at(i, j) = x;
                        if (diag) b.at(j, i) = x;
                    }
                }
                rhr();
                const int locis = NSHEL.kloc[is] - mini, locjs = NSHEL.kloc[js] - minj;
                for (int i = mini; i <= maxi; ++i) {
                    const int jmax = diag ? i : maxj;
                    for (int j = minj; j <= jmax; ++j) Q[elem(is, js, locis + i, locjs + j)] = b.at(i, j);
                }
            }
        }
    }
    const double r = 1.0 / nt;
    for (int64_t k = 0; k < nx; ++k) h[k] = q[k] * r;
}

namespace {

// Cartesian powers of the d, f and g components in the shell-table order.
constexpr int kD[6][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
constexpr int kF[10][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
                           {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}};
constexpr int kG[15][3] = {{4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3},
                           {0, 1, 3}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};
constexpr const char* kPLab[3] = {"X", "Y", "Z"};
constexpr const char* kDLab[6] = {"XX", "YY", "ZZ", "XY", "XZ", "YZ"};
constexpr const char* kFLab[10] = {"XXX", "YYY", "ZZZ", "XXY", "XXZ", "YYX", "YYZ", "ZZX", "ZZY", "XYZ"};
constexpr const char* kGLab[15] = {"XXXX", "YYYY", "ZZZZ", "XXXY", "XXXZ", "YYYX", "YYYZ", "ZZZX",
                                   "ZZZY", "XXYY", "XXZZ", "YYZZ", "XXYZ", "YYXZ", "ZZXY"};

// Weight of a component: the square root of the ratio of its normalisation to that of x^L.
double weight(const int* p) {
    auto df = [](int k) {  // (2k-1)!!
        double r = 1;
        for (int m = 2 * k - 1; m > 1; m -= 2) r *= m;
        return r;
    };
    const int l = p[0] + p[1] + p[2];
    return std::sqrt(df(l) / (df(p[0]) * df(p[1]) * df(p[2])));
}

// Polynomial in x, y, z of degree at most 4: coefficient of x^a y^b z^c at [a][b][c].
using Poly = std::array<std::array<std::array<double, 5>, 5>, 5>;

// Image of the monomial with powers p under the linear map whose column c is the image of axis c.
Poly image(const int* p, const double* ptr) {
    Poly r{};
    r[0][0][0] = 1;
    for (int axis = 0; axis < 3; ++axis) {
        for (int rep = 0; rep < p[axis]; ++rep) {
            Poly next{};
            for (int a = 0; a < 5; ++a)
                for (int b = 0; b + a < 5; ++b)
                    for (int c = 0; c + a + b < 5; ++c) {
                        const double x = r[a][b][c];
                        if (x == 0) continue;
                        if (a + b + c + 1 > 4) continue;
                        next[a + 1][b][c] += x * ptr[0 + 3 * axis];
                        next[a][b + 1][c] += x * ptr[1 + 3 * axis];
                        next[a][b][c + 1] += x * ptr[2 + 3 * axis];
                    }
            r = next;
        }
    }
    return r;
}

template <int Dim>
void fill_table(double* out, const int (*pw)[3], const double* ptr, bool normalise) {
    for (int k = 0; k < Dim; ++k) {
        const Poly img = image(pw[k], ptr);
        for (int r = 0; r < Dim; ++r) {
            double x = img[pw[r][0]][pw[r][1]][pw[r][2]];
            if (normalise) x *= weight(pw[k]) / weight(pw[r]);
            out[r + Dim * k] = x;
        }
    }
}

void print_table(const double* t, int dim, const char* const* labels) {
    std::vector<std::string> lab(labels, labels + dim);
    fwrite(IOFILE.iw, "(7X,15(2X,A4,2X))", lab);
    fwrite(IOFILE.iw, "(/)");
    for (int r = 0; r < dim; ++r) {
        std::vector<double> row(dim);
        for (int k = 0; k < dim; ++k) row[k] = t[r + dim * k];
        fwrite(IOFILE.iw, "(2X,A4,1X,15F8.4)", lab[r], row);
    }
    fwrite(IOFILE.iw, "(/,/)");
}

}  // namespace

void trmat() {
    const int nt = SYMTRY.nt;
    const double origin[3] = {FRAME.x0, FRAME.y0, FRAME.z0};
    for (int c = 0; c < 3; ++c) {
        double pt[3] = {origin[0], origin[1], origin[2]};
        pt[c] += 1.0;
        double xs, ys, zs;
        local(pt[0], pt[1], pt[2], xs, ys, zs);
        for (int t = 1; t <= nt; ++t) {
            TRANSF.xsmal = xs;
            TRANSF.ysmal = ys;
            TRANSF.zsmal = zs;
            trans(9 * (t - 1));
            rot();
            double* p = &SYMSPD.ptr[9 * (t - 1) + 3 * c];
            p[0] = TRANSF.xp - origin[0];
            p[1] = TRANSF.yp - origin[1];
            p[2] = TRANSF.zp - origin[2];
        }
    }
    const bool normalise = !(OUTPUT.normf == 1 && OUTPUT.normp == 1);
    for (int t = 1; t <= nt; ++t) {
        const double* p = &SYMSPD.ptr[9 * (t - 1)];
        fill_table<6>(&SYMSPD.dtr[36 * (t - 1)], kD, p, normalise);
        fill_table<10>(&SYMSPD.ftr[100 * (t - 1)], kF, p, normalise);
        fill_table<15>(&SYMSPD.gtr[225 * (t - 1)], kG, p, normalise);
    }
    if (OUTPUT.nprint != 5 || !PAR.maswrk) return;
    fwrite(IOFILE.iw, "(/,38H TRANSFORMATION OF THE BASIS FUNCTIONS,/)");
    for (int t = 1; t <= nt; ++t) {
        fwrite(IOFILE.iw, "(1H1)");
        fwrite(IOFILE.iw, "(/,21X,21HTRANSFORMATION NUMBER,I4,/)", t);
        print_table(&SYMSPD.ptr[9 * (t - 1)], 3, kPLab);
        print_table(&SYMSPD.dtr[36 * (t - 1)], 6, kDLab);
        print_table(&SYMSPD.ftr[100 * (t - 1)], 10, kFLab);
        print_table(&SYMSPD.gtr[225 * (t - 1)], 15, kGLab);
    }
}

}  // namespace korvid

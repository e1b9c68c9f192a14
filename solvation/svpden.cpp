// Electron density of the solute, its gradient and second derivatives at a list of points, from
// the basis-function values of blocks of points and the square density (BLAS level 3); the
// per-axis factor records of the Gaussian product rule serve the other surface routines.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/matrix.h"
#include "core/run.h"
#include "dft/gridao.h"
#include "pxj/pxj.h"
#include "solvation/svp.h"
#include "solvation/svp_pairs.h"

namespace korvid {

using namespace svp_pairs;

namespace {

void axis_factors(Xyzdn& r) {
    const int ni = (r.ni < 1 || r.ni > 7) ? 7 : r.ni, nj = (r.nj < 1 || r.nj > 7) ? 7 : r.nj;
    const double c[3] = {r.cx, r.cy, r.cz}, a[3] = {r.xi, r.yi, r.zi}, b[3] = {r.xj, r.yj, r.zj};
    double v[3];
    for (int k = 0; k < 3; ++k) {
        double f = 1.0;
        for (int e = 1; e < ni; ++e) f *= c[k] - a[k];
        for (int e = 1; e < nj; ++e) f *= c[k] - b[k];
        v[k] = f;
    }
    r.xint = v[0];
    r.yint = v[1];
    r.zint = v[2];
}

void derivative_axis(const double (*x)[7], double (*dx)[5], double (*ddx)[5], int lit, int ljt, double al, double be,
                     int order) {
    for (int a = 0; a < lit; ++a)
        for (int b = 0; b < ljt; ++b) {
            double d = -2.0 * al * x[a + 1][b] - 2.0 * be * x[a][b + 1];
            if (a > 0) d += a * x[a - 1][b];
            if (b > 0) d += b * x[a][b - 1];
            dx[a][b] = d;
            if (order < 2) continue;
            double taa = 4.0 * al * al * x[a + 2][b] - 2.0 * al * (2 * a + 1) * x[a][b];
            if (a > 1) taa += a * (a - 1) * x[a - 2][b];
            double tbb = 4.0 * be * be * x[a][b + 2] - 2.0 * be * (2 * b + 1) * x[a][b];
            if (b > 1) tbb += b * (b - 1) * x[a][b - 2];
            double tab = 4.0 * al * be * x[a + 1][b + 1];
            if (b > 0) tab -= 2.0 * al * b * x[a + 1][b - 1];
            if (a > 0) tab -= 2.0 * be * a * x[a - 1][b + 1];
            if (a > 0 && b > 0) tab += a * b * x[a - 1][b - 1];
            ddx[a][b] = taa + 2.0 * tab + tbb;
        }
}

}  // namespace

void chgxyz() { axis_factors(XYZDN); }
void denxyz() { axis_factors(XYZDEN); }

void chdxyz(const double (*x)[7], const double (*y)[7], const double (*z)[7], double (*dx)[5], double (*dy)[5],
            double (*dz)[5], double (*ddx)[5], double (*ddy)[5], double (*ddz)[5], int lit, int ljt, double alpha,
            double beta, int order) {
    derivative_axis(x, dx, ddx, lit, ljt, alpha, beta, order);
    derivative_axis(y, dy, ddy, lit, ljt, alpha, beta, order);
    derivative_axis(z, dz, ddz, lit, ljt, alpha, beta, order);
}

namespace {

// The square of the packed density.
std::vector<double> square_density(const double* d, int nbf) {
    std::vector<double> sq(size_t(nbf) * nbf);
    for (int m = 0, k = 0; m < nbf; ++m)
        for (int l = 0; l <= m; ++l, ++k) sq[size_t(m) * nbf + l] = sq[size_t(l) * nbf + m] = d[k];
    return sq;
}

// Density (order >= 1 gradient, 2 second derivatives) at the points idx[0..m) in blocks: with the
// values phi (np x nbf) of a block, T = phi D and rho = sum_m T phi; the gradient is 2 sum_m T
// dphi and the second derivatives 2 sum_m (T d2phi + (dphi_a D) dphi_b).
void density_on_points(int32_t m, const int32_t* idx, const double* pts, const double* d, int order, double* rho,
                       double* grad, double* hess) {
    const int nbf = INFOA.num;
    if (m <= 0 || nbf <= 0) return;
    const double cut = OUTPUT.itol * kRln10;
    const std::vector<double> sq = square_density(d, nbf);
    constexpr int kBlock = 128;
    AoBlock b;
    std::vector<double> px(kBlock), py(kBlock), pz(kBlock), t(size_t(kBlock) * nbf), ta[3];
    if (order == 2)
        for (auto& v : ta) v.resize(size_t(kBlock) * nbf);
    for (int32_t start = 0; start < m; start += kBlock) {
        const int np = int(std::min<int32_t>(kBlock, m - start));
        for (int i = 0; i < np; ++i) {
            const double* c = pts + 3 * size_t(idx[start + i]);
            px[size_t(i)] = c[0];
            py[size_t(i)] = c[1];
            pz[size_t(i)] = c[2];
        }
        ao_on_points(px.data(), py.data(), pz.data(), np, order, cut, b);
        dgemm('N', 'N', np, nbf, nbf, b.v[0].data(), np, sq.data(), nbf, t.data(), np);
        if (order == 2)
            for (int a = 0; a < 3; ++a)
                dgemm('N', 'N', np, nbf, nbf, b.v[1 + a].data(), np, sq.data(), nbf, ta[a].data(), np);
        for (int i = 0; i < np; ++i) {
            const int32_t ip = idx[start + i];
            double r = 0, g[3] = {0, 0, 0}, h[6] = {0, 0, 0, 0, 0, 0};
            for (int mu = 0; mu < nbf; ++mu) {
                const size_t k = size_t(mu) * np + size_t(i);
                const double tk = t[k];
                r += tk * b.v[0][k];
                if (order < 1) continue;
                for (int a = 0; a < 3; ++a) g[a] += tk * b.v[1 + a][k];
                if (order < 2) continue;
                for (int q = 0; q < 6; ++q) h[q] += tk * b.v[4 + q][k];
                h[0] += ta[0][k] * b.v[1][k];
                h[1] += ta[1][k] * b.v[2][k];
                h[2] += ta[2][k] * b.v[3][k];
                h[3] += ta[0][k] * b.v[2][k];
                h[4] += ta[0][k] * b.v[3][k];
                h[5] += ta[1][k] * b.v[3][k];
            }
            rho[ip] = r;
            if (order >= 1)
                for (int a = 0; a < 3; ++a) grad[3 * size_t(ip) + a] = 2 * g[a];
            if (order == 2)
                for (int q = 0; q < 6; ++q) hess[6 * size_t(ip) + q] = 2 * h[q];
        }
    }
}

}  // namespace

void svp_eldend(int32_t n, const double* pts, double* rho, double* grad, double* hess, const double* d, int32_t order) {
    std::fill(rho, rho + n, 0.0);
    if (order >= 1) std::fill(grad, grad + 3 * int64_t(n), 0.0);
    if (order == 2) std::fill(hess, hess + 6 * int64_t(n), 0.0);
    const int32_t me = PAR.me, nproc = std::max(1, PAR.nproc);
    std::vector<int32_t> idx;
    for (int32_t ip = me; ip < n; ip += nproc) idx.push_back(ip);
    density_on_points(int32_t(idx.size()), idx.data(), pts, d, std::clamp(order, 0, 2), rho, grad, hess);
    if (PAR.goparr()) {
        pxj_gsumf(961, rho, n);
        if (order >= 1) pxj_gsumf(962, grad, 3 * int64_t(n));
        if (order == 2) pxj_gsumf(963, hess, 6 * int64_t(n));
    }
}

void svp_eldenc(int32_t n, const double* pts, double* rho, const double* d) {
    std::fill(rho, rho + std::max(n, 0), 0.0);
    std::vector<int32_t> idx(size_t(std::max(n, 0)));
    for (int32_t ip = 0; ip < n; ++ip) idx[size_t(ip)] = ip;
    density_on_points(n, idx.data(), pts, d, 0, rho, nullptr, nullptr);
}

}  // namespace korvid

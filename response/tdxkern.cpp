// Assembly kernels of the extended response package: the products that build the right-hand-side
// pieces, the AO densities of MO pieces and the completion of a converged response set.
#include <algorithm>
#include <string>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "response/tdxcycle.h"
#include "response/tdxstore.h"
#include "response/tdxwork.h"

namespace korvid {

using tdx::gemm;

// Supplies the matrix products from which the right-hand sides are summed, and turns a converged
// solution into a full response set. The product kernels add to their target, so callers clear it
// first and may call them repeatedly. compddterm and completeguxe instead overwrite their input,
// changing its basis in place. Matrices are square and stored by columns, block after block.
void compusum(double* p, const double* a, const double* b, char type, int k, int n, double w) {
    switch (type) {
        case 'a':
            gemm('N', 'T', n, n, k, w, a, n, b, n, 1.0, p, n);
            break;
        case 'o':
            // Uses the first k columns of a and the first k rows of b; k = nocc thus limits the
            // sum to occupied orbitals.
            gemm('N', 'N', n, n, k, w, a, n, b, n, 1.0, p, n);
            break;
        case 'f':
            gemm('N', 'N', n, n, k, -w, a, n, b, n, 1.0, p, n);
            break;
        default:
            lwrite(IOFILE.iw, "Wrong type for Ty [", std::string(1, type), "] in CompUsum");
            abrtx("COMPUSUM");
    }
}

// Adds w (A C + B^T D) for type 'a' and w (A C - B D) for type 'o'. Other types stop the run
// before p is touched.
void compqterm(double* p, const double* a, const double* b, char type, const double* c, const double* d, int n,
               double w) {
    if (type != 'a' && type != 'o') {
        lwrite(IOFILE.iw, "Wrong type for Tx [", std::string(1, type), "] in CompQterm");
        abrtx("COMPQTERM");
    }
    gemm('N', 'N', n, n, n, w, a, n, c, n, 1.0, p, n);
    if (type == 'a')
        gemm('T', 'N', n, n, n, w, b, n, d, n, 1.0, p, n);
    else
        gemm('N', 'N', n, n, n, -w, b, n, d, n, 1.0, p, n);
}

// Multiplies column j of p by a - v[j]; the row index plays no part in the factor.
void compqterm2(double* p, double a, const double* v, int n) {
    for (int j = 0; j < n; ++j) {
        const double f = a - v[j];
        for (int i = 0; i < n; ++i) p[size_t(j) * n + i] *= f;
    }
}

// Blocks lie n * n words apart on entry too, each with its m by m matrix at the front, so m must
// not exceed n. The first product goes to w, which leaves blk free to take the result.
void compddterm(double* p, const double* c, int m, int n, int nblk) {
    int64_t ow = 0;
    newmem(ow, int64_t(n) * m);
    double* w = FMCOM.x(ow);
    for (int b = 0; b < nblk; ++b) {
        double* blk = p + size_t(b) * n * n;
        gemm('N', 'N', n, m, m, 1.0, c, n, blk, m, 0.0, w, n);
        gemm('N', 'T', n, n, m, 2.0, w, n, c, n, 0.0, blk, n);
    }
    deletemem(ow, int64_t(n) * m);
}

// g comes in as AO matrices and leaves in the MO basis. u serves as read buffer on the way and so
// needs room for the AO size.
void completeguxe(const double* c, const double* eps, double ws, double* g, double* u, double* x, double* e, int nocc,
                  int nmo, int nao, int nrhs) {
    int hasf = 0, hasq = 0, hasx = 0;
    checkfqx(hasf, hasq, hasx);
    const int64_t nn = int64_t(nao) * nao * nrhs, mm = int64_t(nmo) * nmo * nrhs;
    if (hasf != 0) {
        if (loadfqx(u, 1, nullptr, 0, nullptr, 0) == 0) abrtx("CompleteGUXE: not loadfqx:1");
        // F is added before the transformation because it is in the AO basis, Q after it because
        // it is in the MO basis.
        for (int64_t q = 0; q < nn; ++q) g[q] += u[q];
    }
    makegij(g, c, g, nmo, nao, nrhs);
    if (hasq != 0) {
        if (loadfqx(nullptr, 0, u, 1, nullptr, 0) == 0) abrtx("CompleteGUXE: not loadfqx:2");
        for (int64_t q = 0; q < mm; ++q) u[q] += g[q];
    } else {
        std::copy(g, g + mm, u);
    }
    // Needs G + Q, which u still holds at this point; the next call writes U over it.
    makeestep1(e, u, nocc, nmo, nrhs);
    makeustep1(u, eps, ws, u, nocc, nmo, nrhs);
    if (hasx != 0 && loadfqx(nullptr, 0, nullptr, 0, x, 1) == 0) abrtx("CompleteGUXE: not loadfqx:3");
    makeustep2(u, x, hasx != 0 ? 1 : 0, nocc, nmo, nrhs);
    makeestep2(e, x, hasx != 0 ? 1 : 0, eps, ws, nocc, nmo, nrhs);
}

}  // namespace korvid

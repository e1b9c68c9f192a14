// Matrix products, similarity transforms, packed/square conversions and small vector routines.
// Packed symmetric matrices hold the lower triangle by rows: (i,j), i >= j, at i(i-1)/2 + j (1-based).
// Rectangular matrices are column-major with explicit leading dimensions.
#pragma once
#include <cstdint>

namespace korvid {

// Who works which block of five columns of a matrix operation shared out over the processes: by
// the shared task counter when the load balance is dynamic, else in turn by process number.
// finish() resets the counter after the loop.
class BlockTurns {
public:
    BlockTurns();
    bool mine(int k);
    void finish();

private:
    bool dlb_;
    int me_, np_;
    int64_t next_ = -1;
};

// Products; C is overwritten.
void mrarbr(const double* a, int lda, int na, int ma, const double* b, int ldb, int mb, double* c, int ldc);
void mrartr(const double* a, int lda, int ll, int mm, const double* b, int ldb, int nn, double* c, int ldc);
void mrtrbr(const double* a, int lda, int na, int ma, const double* b, int ldb, int mb, double* c, int ldc);
void mrtrbt(const double* a, int naa, int na, int ma, const double* b, int nb, double* c, int first_row,
            int first_col);
void mtarbr(const double* a, int n, const double* b, int m, double* c, int ldc, int inc);

// C = op(A) op(B) + beta C, column-major (BLAS dgemm with alpha 1); k <= 0 scales C by beta.
void dgemm(char ta, char tb, int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c,
           int ldc, double beta = 0.0);

// Transforms. Large orders are split over the processes in a parallel run; every process must call.
void tftri(double* h, const double* f, const double* t, double* wrk, int m, int n, int ldt);
void tfsqu(double* g, const double* f, const double* v, double* wrk, int n, int m);
void tfsqb(double* v, const double* q, double* wrk, int m, int n, int ldv);
void tftrib(double* h, const double* f, const double* s, const double* c, double* w1, double* w2, int m, int n);
void tfdiag(const double* a, const double* v, double* e, double* wrk, int n, int ignored, int ldv, int m);
// Transforms whose matrix is a dictionary-file record; their work space comes from the memory pool.
void tfhb(const double* hin, double* hout, int n, int m, int ld1, int ld2, int record);
void tfhf(const double* hin, double* hout, int n, int m, int ld1, int ld2, int record);
void trang(double* g, int n, int m);
void trangb(double* g, int m, int n);
void tfds(double* d, int n, int m);

// Packed and square storage.
void expnd(const double* tri, double* sq, int n, int flag);
void cpytsq(const double* tri, double* sq, int n, int inc);
void cpysqt(const double* sq, double* tri, int n, int inc);
void symsqt(int n, const double* a, int lda, double* b, int inc);
void symtrze(double* a, int lda, int n);
void asymtrze(double* a, int lda, int n, double& avg);
void trpose(double* a, double* b, int n, int m, int flag);
void trposq(double* a, int n);
void runitv(int n, int m, double* a);

// Traces and vector helpers. vdot sums a[k] b[k] in order, k = 0..n-1.
inline double vdot(const double* a, const double* b, int64_t n) {
    double s = 0;
    for (int64_t k = 0; k < n; ++k) s += a[k] * b[k];
    return s;
}
double tracep(const double* a, const double* b, int n);
double tracew(const double* a, int inc, int n);
void vclr(double* a, int inc, int n);
void viclr(int32_t* ia, int inc, int n);
void vadd(const double* a, int inca, const double* b, int incb, double* c, int incc, int n);
void vsub(const double* a, int inca, const double* b, int incb, double* c, int incc, int n);
void dacopy(int n, double x, double* y, int inc);
void zerod(double* a, double* b, double* c, int nc, int nb, int na);
int32_t ixftch(const int32_t* ia, int i);
void ixstor(int32_t* ia, int i, int32_t value);
int komvec(int n, double tol, const double* a, const double* b, int inc);
void sortin(int32_t* ia, int n);
int lstrng(const char* str, int len);
bool chk2gb();

}  // namespace korvid

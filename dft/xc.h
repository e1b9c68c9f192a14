// Exchange-correlation energy and Fock matrix on the molecular grid.
#pragma once

namespace korvid {

// Integrates over this process's grid points: da (and db for an open shell) are the packed
// alpha and beta densities (for a closed shell da is the total density and db is null); fa (fb)
// receive the packed exchange-correlation matrices. Results are this process's partial sums.
// totkin, when given, receives the integrated kinetic-energy density (0 unless the kinetic sums are on).
void dftexcor(const double* da, const double* db, double* fa, double* fb, double& exc, double& totele,
              double* totkin = nullptr);
// Gives back the basis-function values dftexcor keeps between the calls on one grid and the task
// counters of its blocks (collective when the processes share the grid). The values' memory goes
// back to the system from a thread of its own while the run goes on (here, if no thread is to be had).
void dftexcor_release();

// Point loops of a block, one function at a time (each point's sums keep the order of the calls):
// r += x c, and g_i += 2 x d_i for the three gradient rows d_i.
void block_add_density(const double* x, const double* c, double* r, int np);
void block_add_gradient(const double* x, const double* d0, const double* d1, const double* d2, double* g0, double* g1,
                        double* g2, int np);
// y = w (hv c + (vg_x c_x + vg_y c_y + vg_z c_z)), c holding the value row then (grad) the three
// derivative rows of one function, vg the three rows of the gradient factors.
void block_potential_row(const double* w, const double* hv, const double* vg, const double* c, bool grad, double* y,
                         int np);

// C = A B and C = A^T B (column-major; C m x n, the inner dimension k; A with leading dimension
// lda, B with ldb), bit for bit as the library's products with alpha 1 and beta 0 give them: formed
// here where the shape is one whose library product sums each element as one fused chain in the
// order of the inner index (the _fits tests; true only on a processor with the 512-bit
// instructions), else by the library.
bool block_product_nn_fits(int m, int n, int k);
void block_product_nn(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc);
bool block_product_tn_fits(int m, int n, int k);
void block_product_tn(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc);
// With the block's columns cb (na columns of ld = 4 np words: values, then the x, y and z
// derivatives at np points) of the functions act (ascending) and D's submatrix over them (D
// square with leading dimension ldd, element (k, l) of the submatrix at d[act[k] ldd + act[l]]):
// r += phi D phi and g += 2 (phi D) grad phi, point by point, with the sums of
// block_add_density_gradient over the functions in order, X = phi D as block_product_nn forms it
// from the gathered submatrix. Does nothing and returns false unless block_product_nn forms X
// itself at this shape.
bool block_density_gradient(int np, int na, const double* cb, int ld, const double* d, int ldd, const int* act,
                            double* r, double* g0, double* g1, double* g2);

}  // namespace korvid

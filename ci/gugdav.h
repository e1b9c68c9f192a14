// The Davidson iterations of the GUGA CI and what they work on: the expansion vectors and their
// products (in memory or on files), and the product of the Hamiltonian with new vectors.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace korvid {

// Vectors of length n kept in memory or on a sequential unit (after an optional header record
// of two integers on the vector file).
class VecStore {
  public:
    VecStore(int64_t n, int unit, bool header) : n_(n), unit_(unit), header_(header) {}
    int64_t size() const { return count_; }
    bool on_file() const { return unit_ > 0; }
    // Appends one vector.
    void append(const double* v);
    // Calls f(j, vector j) for j = 0 .. size()-1 in order.
    void scan(const std::function<void(int, const double*)>& f);
    // Replaces the contents by m vectors given one after another.
    void assign(int m, const double* v);
    void clear();

  private:
    void rewind_for_read();
    int64_t n_;
    int unit_;
    bool header_;
    int64_t count_ = 0;
    bool writing_ = true;
    std::vector<double> mem_;
};

// s (n x nv) = H b (n x nv), every vector of length n; summed over the processes by the caller's
// product when the Hamiltonian is shared out.
using HamProduct = std::function<void(int nv, const double* b, double* s)>;

struct DavidsonArgs {
    int iout = 6;     // output unit; negative prints nothing
    int nwks = 0;     // vector length
    int lowrt = 1;    // lowest root wanted
    int nstate = 1;   // highest root wanted
    int mxxpan = 30;  // most expansion vectors
    int nimprv = 1;   // most roots improved at once
    int nextra = 0;   // extra roots followed in the first iterations
    int itermx = 50;  // returned negated when not converged
    int kprint = 8;
    int mxmprv = 1;       // roots followed
    double tol2 = 1e-10;  // the squared convergence threshold
    double emin = 0;      // shift of the diagonal and of every eigenvalue
};

// Runs the iterations from a basis of w vectors with their products, the packed subspace
// matrix of the basis (order w), its eigenvectors u (w x mxmprv, leading dimension mxxpan) and
// eigenvalues lambda (shifted). Returns the nstate CI vectors (nwks x nstate) in ci and the
// eigenvalues (EMIN added) in energy.
void edavid(DavidsonArgs& a, const double* diag, VecStore& b, VecStore& s, std::vector<double>& sub,
            std::vector<double>& u, std::vector<double>& lambda, const HamProduct& ham, double* ci, double* energy);

// Eigenvalues and vectors of the lowest nvec roots of a packed symmetric matrix of order n (the
// matrix is kept); ok false when the solver fails.
bool packed_eigen(int n, int nvec, const double* a, double* eig, double* vec, int ldv);

}  // namespace korvid

// The integral-direct closed-shell MP2 energy ($MP2 CODE=ZUV) and the private memory area that
// lets it work inside the in-core integral buffer it never reads.
#pragma once
#include <cstdint>
#include <functional>

namespace korvid {

// Private area: words in use, pool index just before its first word, its size, and whether it
// is on (a buffer at the very start of the pool has origin 0, so the origin cannot say it).
struct Fmparp {
    int64_t inuse = 0;
    int64_t origin = 0;
    int64_t size = 0;
    bool on = false;
};
inline Fmparp FMPARP;

// Size 0 turns the area off.
void setfmp(int64_t origin, int64_t size);
// Takes the in-core integral buffer as the private area when it holds at least `minimum` words.
void setfmpi(int64_t minimum);
// The four pool operations, on the area when it is on, on the pool otherwise.
int64_t valfmp();
void getfmp(int64_t n);
void retfmp(int64_t n);
int64_t gotfmp();

// The energy: every compute process calls it together.
void mp2zuv();

// The analytic gradient: energy, relaxed and energy-weighted densities (records 307, 308, 309
// and 16) and the non-separable two-particle density that the two-electron gradient reads.
void mp2grdzuv();

// GMRES for M z = x0 started from z = x0, with M given by its product mv(x, y): y = M x (every
// process calls it together and gets the same y). Stops when the residual estimate falls below
// 1e-10 in magnitude, when the Krylov space holds the solution, or after maxit iterations (then
// converged is false and z is the last iterate). Prints one line per iteration when print is set.
struct ZuvGmres {
    int iterations = 0;
    double residual = 0;
    bool converged = false;
};
ZuvGmres zuv_gmres(const std::function<void(const double*, double*)>& mv, const double* x0, double* z, int64_t n,
                   int maxit, bool print);

// Weight of a shell pair (symik) or quartet (symiklj) under the point group; 0 when not the
// representative of its orbit. A weight that is not an integer stops the run after naming the
// shells and the weight.
double symik(int i, int k, int nsh);
double symiklj(int i, int k, int l, int j, int nsh);

}  // namespace korvid

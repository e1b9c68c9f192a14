// Gradient-free minimisation (RUNTYP=TRUDGE): the line search on a grid of energies.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include <array>

#include "core/word.h"

namespace korvid {

// One line search from x (energy f there) along dir, first trial step `step`. energy(x) gives
// the energy at a trial point. Returns 0, or 2 when it stopped at 30 energies. On return x is
// the best point, f its energy, step the best (signed) step; curvnew keeps its value unless the
// search measured a curvature. conj: a search along a conjugate direction (tighter tests).
int32_t trusrc(std::vector<double>& x, double& f, const std::vector<double>& dir, double& step, double& curvnew,
               double fnoise, bool conj, const std::function<double(const std::vector<double>&)>& energy);

}  // namespace korvid

namespace korvid {

constexpr int32_t kTruMax = 20;

struct Truopt {
    Word8 optmiz{"GEOMETRY"};
    double f = 0, fnot = 0, tolf = 0.001;
    std::array<double, kTruMax + 1> x{}, rnot{};  // [1..ndir]
    double tolr = 0.05;
    std::array<double, kTruMax + 1> p{}, p0{};  // [1..npar]
    std::array<int32_t, kTruMax + 1> iex{};
    int32_t npar = kTruMax;
};
inline Truopt TRUOPT;

struct Trupar {
    std::array<double, kTruMax + 1> dir{}, alph{}, curv{};
    std::array<std::array<double, kTruMax + 1>, kTruMax + 1> v{};  // v[column][row], 1-based
    double step = 0, curvnew = 0, fnoise = 0.0005;
    int32_t ndir = 0, ndirmx = kTruMax;
};
inline Trupar TRUPAR;

struct Trudir {
    int32_t jstart = 0;
    int32_t conj = 0;
};
inline Trudir TRUDIR;

struct Trurun {
    double cpu = 0;
    int32_t base = 0;  // set while RNOT and FNOT hold the start of the current sweep
};
inline Trurun TRURUN;

// RUNTYP=TRUDGE driver.
void trudgx();
// Reads $TRUDGE: parameter codes, starting values, reference values, the search variables.
void truinp();
// Energy at X: the parameters into their tables, the molecule rebuilt, restart data, F.
void trunrg();
// The conjugate-direction search; kstart the size of the conjugate set (negative: fresh start).
void trudge(int32_t& kstart);
// Rebuilds the atoms and their Cartesian coordinates from the HINT table, images first.
void truato();
// Prints the HINT table.
void truhat();
// Eigenvalues (ascending, into eig[0..n-1]) and eigenvectors (columns of e, n x n, column major)
// of the symmetric n x n matrix w (column major, destroyed).
void trudia(int32_t n, std::vector<double>& w, std::vector<double>& eig, std::vector<double>& e);
// Resets the energy counter of the run (tests).
void trudge_reset();

}  // namespace korvid

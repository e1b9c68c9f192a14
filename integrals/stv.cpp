// One-dimensional Gauss-Hermite kernel and the per-component shell data.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// Entry 0 is a filler so that components count from 1, as kmin and kmax do: s is 1, p 2 to 4, d 5
// to 10, up to i at 57 to 84. The order within a shell fixes which function each index means.
constexpr CartPow kPow[85] = {
    {0, 0, 0},
    // s
    {0, 0, 0},
    // p
    {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
    // d
    {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
    // f
    {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1},
    // g
    {4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3}, {0, 1, 3}, {2, 2, 0},
    {2, 0, 2}, {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2},
    // h
    {5, 0, 0}, {0, 5, 0}, {0, 0, 5}, {4, 1, 0}, {4, 0, 1}, {1, 4, 0}, {0, 4, 1}, {1, 0, 4}, {0, 1, 4}, {3, 2, 0},
    {3, 0, 2}, {2, 3, 0}, {0, 3, 2}, {2, 0, 3}, {0, 2, 3}, {3, 1, 1}, {1, 3, 1}, {1, 1, 3}, {2, 2, 1}, {2, 1, 2},
    {1, 2, 2},
    // i
    {6, 0, 0}, {0, 6, 0}, {0, 0, 6}, {5, 1, 0}, {5, 0, 1}, {1, 5, 0}, {0, 5, 1}, {1, 0, 5}, {0, 1, 5}, {4, 2, 0},
    {4, 0, 2}, {2, 4, 0}, {0, 4, 2}, {2, 0, 4}, {0, 2, 4}, {4, 1, 1}, {1, 4, 1}, {1, 1, 4}, {3, 3, 0}, {3, 0, 3},
    {0, 3, 3}, {3, 2, 1}, {3, 1, 2}, {2, 3, 1}, {1, 3, 2}, {2, 1, 3}, {1, 2, 3}, {2, 2, 2},
};

// For k = 0 and k = 1 the loop does not run and the result is 1; k = 3 gives 5 * 3 = 15.
double dfact(int k) {  // (2k-1)!!
    double r = 1;
    for (int i = 2 * k - 1; i > 1; i -= 2) r *= i;
    return r;
}

}  // namespace

const CartPow& cart_powers(int c) { return kPow[c]; }

// Factor of a component relative to the pure power of its shell: xx gives sqrt(3/3) = 1, xy
// sqrt(3/1) = sqrt(3), xyz sqrt(15). It is 1 throughout when both normalisation options are 1.
double component_norm(int c) {
    if (OUTPUT.normf == 1 && OUTPUT.normp == 1) return 1.0;
    const CartPow& p = kPow[c];
    return std::sqrt(dfact(p.lx + p.ly + p.lz) / (dfact(p.lx) * dfact(p.ly) * dfact(p.lz)));
}

// Sums weight * (x - xi)^(ni-1) * (x - xj)^(nj-1) over the Hermite nodes, for the three axes at
// once. Input and results both pass through STV, so a second call overwrites the first one's
// integrals. The scale t moves the nodes but is not multiplied into the sums.
void stvint() {
    Stv& s = STV;
    if (s.ni > 7 || s.nj > 9) {
        if (PAR.maswrk) fwrite(6, "(1X,'STVINT: EXCEEDED LIMITATIONS, WITH NI,NJ=',2I5)", s.ni, s.nj);
        abrt();
    }
    // An n-point rule is exact up to degree 2n - 1, and the integrand has degree ni + nj - 2. For
    // ni = nj = 3 that is degree 4, so 3 points are used.
    const int npts = (s.ni + s.nj - 2) / 2 + 1;
    // The tables are filled on first use; a zero first weight marks them as still empty.
    if (WERMIT.w[1] == 0) sethermite();
    // The rules lie one after another from index 1, so n points start after the n(n-1)/2 entries
    // of the smaller rules: the 3-point rule occupies 4 to 6.
    const int base = npts * (npts - 1) / 2 + 1;
    const double* h = HERMIT.h.data() + base;
    const double* w = WERMIT.w.data() + base;
    double xs = 0, ys = 0, zs = 0;
    for (int k = 0; k < npts; ++k) {
        const double u = s.t * h[k];
        const double px = s.x0 + u - s.xi, qx = s.x0 + u - s.xj;
        const double py = s.y0 + u - s.yi, qy = s.y0 + u - s.yj;
        const double pz = s.z0 + u - s.zi, qz = s.z0 + u - s.zj;
        double ax = w[k], ay = w[k], az = w[k];
        for (int i = 1; i < s.ni; ++i) {
            ax *= px;
            ay *= py;
            az *= pz;
        }
        for (int j = 1; j < s.nj; ++j) {
            ax *= qx;
            ay *= qy;
            az *= qz;
        }
        xs += ax;
        ys += ay;
        zs += az;
    }
    s.xint = xs;
    s.yint = ys;
    s.zint = zs;
}

void baschk(int& lmax) {
    // Starting at type 1 makes an empty shell table give lmax = 0.
    int kt = 1;
    for (int i = 1; i <= NSHEL.nshell; ++i) kt = std::max(kt, int(NSHEL.ktype[i]));
    lmax = kt - 1;
}

void check_shell_limits() {
    for (int i = 1; i <= NSHEL.nshell; ++i) {
        const int kt = NSHEL.ktype[i], ng = NSHEL.kng[i], k1 = NSHEL.kstart[i];
        const char* why = nullptr;
        // Component numbers of a full shell of this type, in the order of kPow: type 3 gives 5 to
        // 10. A type 2 shell may also start at 1, which is the combined s and p shell.
        const int lo = (kt - 1) * kt * (kt + 1) / 6 + 1, hi = kt * (kt + 1) * (kt + 2) / 6;
        if (kt < 1 || kt > 7)
            why = "ANGULAR TYPE OUTSIDE S TO I";
        else if (ng < 1 || ng > MXGSH)
            why = "PRIMITIVE COUNT OUTSIDE 1 TO 30";
        else if (k1 < 1 || k1 + ng - 1 > MXGTOT)
            why = "PRIMITIVES OUTSIDE THE PRIMITIVE TABLE";
        else if (NSHEL.kmax[i] != hi || (NSHEL.kmin[i] != lo && !(kt == 2 && NSHEL.kmin[i] == 1)))
            why = "COMPONENT RANGE DOES NOT MATCH ITS TYPE";
        else if (NSHEL.katom[i] < 1 || NSHEL.katom[i] > INFOA.nat)
            why = "ATOM OUTSIDE THE MOLECULE";
        // The first failed test names the reason, and the run stops at the first such shell; only
        // the master process prints, but every process that finds it calls abrt.
        if (why) {
            if (PAR.maswrk)
                fwrite(6, "(1X,'SHELL',I6,' CANNOT BE USED BY THE INTEGRAL CODES: ',A,' (TYPE',I3,', PRIMITIVES',I4,')')",
                       i, std::string(why), kt, ng);
            abrt();
        }
    }
}

}  // namespace korvid

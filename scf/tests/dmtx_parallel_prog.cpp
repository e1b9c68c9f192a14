// Run under pxjkick by the parallel test: every process must end with the serial density bit for
// bit, whether the rows were shared out (above 150 functions) or not. Prints "FAIL ..." for each
// broken expectation and "DONE <rank>" at the end.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

void density(int n, int m) {
    const int ldv = n + 3;
    std::mt19937 rng(1000u + n);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(size_t(ldv) * m), occ(m);
    for (double& x : v) x = u(rng);
    for (double& x : occ) x = 2 * (1 + u(rng));
    const size_t nx = size_t(n) * (n + 1) / 2;
    std::vector<double> serial(nx, -1.0), split(nx, -2.0);
    PAR.parall = 0;
    dmtx(serial.data(), v.data(), occ.data(), m, n, ldv);
    PAR.parall = np > 1 ? 1 : 0;
    dmtx(split.data(), v.data(), occ.data(), m, n, ldv);
    const std::string tag = " N=" + std::to_string(n);
    check(std::memcmp(serial.data(), split.data(), nx * sizeof(double)) == 0, "shared rows differ from serial" + tag);
    // And every process holds the master's matrix.
    std::vector<double> master = split;
    pxj_bcast(2600, 'F', master.data(), int64_t(nx), 0);
    check(std::memcmp(master.data(), split.data(), nx * sizeof(double)) == 0, "differs from the master" + tag);
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.nproc = np;
    PAR.me = me;
    PAR.maswrk = me == 0 ? 1 : 0;
    density(150, 20);
    density(151, 20);
    density(203, 37);
    return pxj_prog::done();
}

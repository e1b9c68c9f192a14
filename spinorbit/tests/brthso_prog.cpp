// The spin-orbit element with its two-electron quartets dealt out over the processes, started by
// pxjkick from brthso_parallel_test: every process must return the element of the whole sum on
// one process. Each process prints "FAIL ..." for a broken expectation and "DONE <rank>" at the end.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "integrals/tests/shell_fixture.h"
#include "pxj/pxj.h"
#include "spinorbit/brthso.h"
#include "spinorbit/so2e.h"

using namespace korvid;
using namespace korvid::pxj_prog;

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR = Par{};
    IOFILE = Iofile{};
    OUTPUT = Output{};
    OUTPUT.itol = 20;
    const int nbf = testing_shells::build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}},
                                          {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                           {1, 2, {1.3, 0.4}, {0.5, 0.6}, {}},
                                           {1, 3, {0.8}, {1.0}, {}},
                                           {2, 1, {0.9}, {1.0}, {}},
                                           {2, 2, {0.6}, {1.0}, {}}});
    const int ncore = 2, na = 3;
    std::vector<double> cb(size_t(nbf) * nbf), ck(cb.size()), g1(size_t(na) * na), g2(size_t(na) * na * na * na);
    for (size_t k = 0; k < cb.size(); ++k) cb[k] = 0.5 * std::sin(1.7 * double(k) + 0.3), ck[k] = 0.5 * std::cos(0.9 * double(k));
    for (size_t k = 0; k < g1.size(); ++k) g1[k] = std::sin(2.1 * double(k) + 1.0);
    for (size_t k = 0; k < g2.size(); ++k) g2[k] = std::cos(0.37 * double(k) * double(k) + 0.2);
    std::vector<double> pcore(size_t(nbf) * (nbf + 1) / 2);
    std::vector<int32_t> off(static_cast<size_t>(nbf));
    preinit(nbf, cb.data(), ncore, pcore.data(), off.data(), 1);
    const std::vector<double> zeff = {8.0, 1.0};
    for (int comp : {0, 1, -1}) {
        BrthsoArgs a;
        a.comp = comp, a.nbf = nbf, a.nact = na, a.ncore = ncore, a.cbra = cb.data(), a.cket = ck.data();
        a.g1 = g1.data(), a.g2 = g2.data(), a.pcore = pcore.data(), a.zeff = zeff.data();
        // The whole sum on this process alone.
        PAR.parall = 0, PAR.nproc = 1, PAR.me = 0, PAR.maswrk = 1;
        double ref[2], rone[2];
        brthso_element(a, ref, rone);
        // The quartets dealt out; the one-electron part computed in full everywhere.
        PAR.parall = np > 1, PAR.nproc = np, PAR.me = me, PAR.maswrk = me == 0;
        a.distribute = true;
        double el[2], one[2];
        brthso_element(a, el, one);
        const double big = std::fabs(ref[0]) + std::fabs(ref[1]);
        check(big > 1e-3, "component " + std::to_string(comp) + ": a reference element of zero");
        for (int k = 0; k < 2; ++k) {
            check(std::fabs(el[k] - ref[k]) < 1e-11 * (1 + big),
                  "component " + std::to_string(comp) + ": element " + std::to_string(el[k]) + " vs " +
                      std::to_string(ref[k]));
            check(one[k] == rone[k], "component " + std::to_string(comp) + ": one-electron part differs");
        }
        std::printf("CASE rank %d component %d\n", me, comp);
    }
    return pxj_prog::done();
}

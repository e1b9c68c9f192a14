// Run under pxjkick by the parallel test: the dipole-derivative integrals of every process equal
// the serial ones, for the per-component words (summed inside), the tensor (summed) and the field
// term (partial sums that the gradient driver adds up), with static and dynamic balancing. Prints
// "FAIL ..." for each broken expectation and "DONE <rank>" at the end.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/vep.h"
#include "core/records/zrfpar.h"
#include "core/run.h"
#include "core/tables.h"
#include "core/tests/pxj_prog.h"
#include "derivatives/derivatives.h"
#include "derivatives/dipder.h"
#include "integrals/tests/shell_fixture.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

double worst(const std::vector<double>& a, const std::vector<double>& b) {
    double w = 0;
    for (size_t k = 0; k < a.size(); ++k) w = std::max(w, std::abs(a[k] - b[k]));
    return w;
}

struct Results {
    std::vector<double> dint, d2int, tdip, grad;
};

Results compute(int n, const std::vector<double>& d) {
    const int nat = INFOA.nat;
    Results r;
    r.dint.assign(size_t(3) * 3 * nat * n * n, 0.0);
    r.d2int.assign(size_t(3) * 9 * (nat * (nat + 1) / 2) * n * n, 0.0);
    r.tdip.assign(9 * nat, 0.0);
    dipder(nullptr, nullptr, nullptr, nullptr, 0, r.dint.data(), n, 3, 3 * nat, Word8("DIPDINT"));
    dipder(nullptr, nullptr, nullptr, nullptr, 0, r.d2int.data(), n, 3, 9 * (nat * (nat + 1) / 2), Word8("DIPD2INT"));
    dipder(d.data(), nullptr, nullptr, r.tdip.data(), 0, nullptr, n, 1, 1, Word8("DIPDM"));
    std::fill(GRAD.de.begin(), GRAD.de.end(), 0.0);
    dipder(d.data(), nullptr, nullptr, nullptr, 0, nullptr, 1, 1, 1, Word8("ZRF"));
    r.grad.assign(GRAD.de.begin(), GRAD.de.begin() + 3 * nat);
    if (PAR.goparr()) pxj_gsumf(2700, r.grad.data(), 3 * nat);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.nproc = np;
    PAR.me = me;
    PAR.maswrk = me == 0 ? 1 : 0;
    pxj_memory(0.0);  // the shared task counter of dynamic balancing
    sethermite();
    RUNOPT.runtyp = Word8("GRADIENT");
    VEP.dir1 = 1;
    VEP.dir2 = 3;
    const int n = testing_shells::build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}},
                                        {{1, 1, {13.0, 2.1, 0.45}, {0.15, 0.55, 0.45}, {}},
                                         {1, 0, {3.77, 0.88, 0.22}, {-0.12, -0.16, 1.14}, {0.07, 0.32, 0.74}},
                                         {1, 4, {0.8}, {1.0}, {}},
                                         {2, 3, {0.9, 0.3}, {0.6, 0.5}, {}},
                                         {3, 1, {1.9, 0.4}, {0.5, 0.6}, {}},
                                         {3, 2, {0.7}, {1.0}, {}}});
    for (int a = 1; a <= INFOA.nat; ++a) INFOA.ian[a] = int32_t(INFOA.zan[a]);
    ZRFPAR.rfield[0] = 0.013;
    ZRFPAR.rfield[1] = -0.021;
    ZRFPAR.rfield[2] = 0.008;
    std::vector<double> d(size_t(n) * (n + 1) / 2);
    for (size_t k = 0; k < d.size(); ++k) d[k] = 0.3 * std::sin(0.1 + 0.37 * double(k));
    // The serial reference as a one-process run computes it: the master's nuclear terms included.
    PAR.parall = 0;
    PAR.maswrk = 1;
    const Results serial = compute(n, d);
    PAR.maswrk = me == 0 ? 1 : 0;
    for (int bal : {0, 1}) {
        PAR.parall = np > 1 ? 1 : 0;
        PAR.ibtyp = bal;
        const Results split = compute(n, d);
        const std::string tag = bal ? " (dynamic)" : " (static)";
        check(worst(split.dint, serial.dint) < 1e-12, "DIPDINT differs from serial" + tag);
        check(worst(split.d2int, serial.d2int) < 1e-12, "DIPD2INT differs from serial" + tag);
        check(worst(split.tdip, serial.tdip) < 1e-12, "DIPDM differs from serial" + tag);
        check(worst(split.grad, serial.grad) < 1e-12, "ZRF differs from serial" + tag);
    }
    return pxj_prog::done();
}

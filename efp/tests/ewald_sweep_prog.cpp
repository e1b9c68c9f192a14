// Run under pxjkick by the parallel test: the periodic dipole sweep's field, step after step with
// the dipoles changed between steps, at every process's own fragments is the field one process
// makes, bit for bit: with the fragments dealt out in rank order (the field's parts sent to their
// owners, through shared memory and by sockets) and in reversed order (one global sum of them).
// Prints "FAIL ..." for each broken expectation and "DONE <rank>" at the end.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/records/efp.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "efp/ewald.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

constexpr int kSide = 3, kFrags = kSide * kSide * kSide, kSteps = 13;
constexpr double kBox = 12.0;

// A smooth stand-in for random numbers that every process makes alike, in (-1, 1).
double wobble(int p, int s, int a) { return std::sin(12.9898 * p + 78.233 * s + 37.719 * a); }

// 27 fragments of one to three polarisable points on a grid in the box, their dipoles set.
void place() {
    FRGINF = Frginf{};
    EFPPBC = Efppbc{};
    EFPPBC.box_x = EFPPBC.box_y = EFPPBC.box_z = kBox;
    FRGINF.nfrag = kFrags;
    FRGINF.has_polarizability = 1;
    int p = 0;
    for (int f = 1; f <= kFrags; ++f) {
        const int g[3] = {(f - 1) % kSide, (f - 1) / kSide % kSide, (f - 1) / (kSide * kSide)};
        FRGINF.n_pol_pts[f] = 1 + f % 3;
        for (int j = 0; j < FRGINF.n_pol_pts[f]; ++j) {
            ++p;
            for (int a = 0; a < 3; ++a) EFPPAR.pol_xyz[p][a] = (g[a] + 0.5) * kBox / kSide + 0.8 * wobble(p, 0, a);
        }
    }
    FRGINF.total_pol_pts = p;
    EWALD = Ewald{};
    EWALD.ifewld = 1;
    EWALD.beta = 0.6;
    EWALD.kmax = 5;
    EWALD.level = 3;
    EWALD.tnfoil = 0;  // the surface term follows the dipole totals
    EWALD.ewldpl = 1;
    kvectors();
}

void start_dipoles() {
    for (int p = 1; p <= FRGINF.total_pol_pts; ++p)
        for (int a = 0; a < 3; ++a) {
            EFPPAR.induced_dipole[p][a] = 0.2 * wobble(p, 1, a);
            EFPPAR.induced_dipole_conj[p][a] = 0.2 * wobble(p, 2, a);
        }
}

// The fields of two sweeps of the steps (every fragment's on one process, this process's own
// fragments' across processes, zeros elsewhere), the step's dipoles changed after each.
std::vector<double> sweep_fields(const std::vector<int>& first, bool shared_memory) {
    start_dipoles();
    std::vector<double> out(6 * size_t(FRGINF.total_pol_pts), 0.0);
    std::vector<double> all;
    EwaldDipoleSweep sweep(shared_memory);
    for (int k = 0; k < 2; ++k)
        for (int s = 0; s < kSteps; ++s) {
            std::vector<int> step;
            for (int f = s + 1; f <= kFrags; f += kSteps) step.push_back(f);
            sweep.start_group(step);
            for (int f : step) {
                if (PAR.goparr() && (f < EFPAR.first || f > EFPAR.last)) continue;
                const int n = first[f + 1] - first[f];
                std::vector<double> fm(3 * size_t(n), 0.0), ft(3 * size_t(n), 0.0);
                sweep.add_field(f, fm.data(), ft.data());
                for (int c = 0; c < 3 * n; ++c) {
                    out[6 * size_t(first[f] - 1) + size_t(c)] = fm[size_t(c)];
                    out[6 * size_t(first[f] - 1) + 3 * size_t(n) + size_t(c)] = ft[size_t(c)];
                }
            }
            for (int f : step)
                for (int p = first[f]; p < first[f + 1]; ++p)
                    for (int a = 0; a < 3; ++a) {
                        EFPPAR.induced_dipole[p][a] += 0.1 * wobble(p, 3 + 2 * (k * kSteps + s), a);
                        EFPPAR.induced_dipole_conj[p][a] += 0.1 * wobble(p, 4 + 2 * (k * kSteps + s), a);
                    }
            sweep.moved();
        }
    return out;
}

void compare(bool ranked, bool shared_memory) {
    const std::string how = ranked ? shared_memory ? " (blocks in rank order, shared memory)" : " (blocks in rank order, sockets)"
                                   : " (blocks in reversed order)";
    std::vector<int> first(kFrags + 2, 1);
    for (int f = 1; f <= kFrags; ++f) first[f + 1] = first[f] + FRGINF.n_pol_pts[f];
    PAR.parall = 0;
    EFPAR.first = 1, EFPAR.last = kFrags;
    const std::vector<double> one = sweep_fields(first, shared_memory);
    double big = 0;
    for (double v : one) big = std::max(big, std::fabs(v));
    check(big > 1e-3, "the one-process fields are all but zero" + how);
    PAR.parall = np > 1 ? 1 : 0;
    const int r = ranked ? me : np - 1 - me;
    EFPAR.first = 1 + kFrags * r / np, EFPAR.last = kFrags * (r + 1) / np;
    const std::vector<double> split = sweep_fields(first, shared_memory);
    for (int f = EFPAR.first; f <= EFPAR.last; ++f) {
        const size_t lo = 6 * size_t(first[f] - 1), n = 6 * size_t(first[f + 1] - first[f]);
        check(std::memcmp(one.data() + lo, split.data() + lo, n * sizeof(double)) == 0,
              "the field of fragment " + std::to_string(f) + " differs from one process's" + how);
    }
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.nproc = np;
    PAR.me = me;
    PAR.maswrk = me == 0 ? 1 : 0;
    place();
    compare(true, true);
    compare(true, false);
    compare(false, true);
    return pxj_prog::done();
}

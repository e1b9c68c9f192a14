// A run of korvid's input phase and energy on the deck in INPUT, then the $CPHF reader and the
// response step of an analytic Hessian, with a record 67 of zeros standing in for the integral
// derivative terms. With CPHFX_ZERO set, every other derivative input is zero as well (FOCKDER,
// the half-derivative overlaps, the dipole derivatives): the nuclear right-hand sides vanish and
// only the field responses are left, whose polarisability is printed as "ALPHA". Prints
// "RECORDS" with whether records 3, 4 and 251 exist afterwards, and "DONE <rank>".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/input.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "response/response.h"
#include "scf/scf.h"

using namespace korvid;

namespace {
// A line in one write (atomic on a pipe up to its buffer size), after what stdio holds.
void emit(const std::string& s) {
    std::fflush(stdout);
    if (::write(1, s.data(), s.size()) < 0) std::perror("write");
}
}  // namespace

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    const int64_t l0 = deck_prog::input();
    energx();
    cpinp();
    const int nat = INFOA.nat;
    std::vector<double> rec67(size_t(3 * nat + 9 * nat * (nat + 1) / 2), 0.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), rec67.data(), int64_t(rec67.size()), 67, 0);
    const bool zero = std::getenv("CPHFX_ZERO") != nullptr;
    const char* seed = std::getenv("CPHFX_RANDOM");
    if (seed) {
        // Arbitrary (not physical) derivative inputs, the same on every run of a seed: the paths of
        // the step must give the same results from them.
        const int n = INFOA.num;
        const int64_t l2 = int64_t(n) * (n + 1) / 2, l3 = int64_t(n) * n;
        std::mt19937 rng(unsigned(std::atoi(seed)));
        std::uniform_real_distribution<double> u(-0.1, 0.1);
        std::vector<double> v(static_cast<size_t>(l3));
        for (int r = 63; r <= 65; ++r) {
            for (double& x : v) x = u(rng);
            dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), l3, r, 0);
        }
        for (int q = 0; q < 9 * nat; ++q) v[size_t(q)] = u(rng);
        dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), 9 * nat, 34, 0);
        for (double& x : rec67) x = u(rng);
        dawrit(IOFILE.idaf, IOFILE.dir(), rec67.data(), int64_t(rec67.size()), 67, 0);
        dipint(0.0, 0.0, 0.0, 0);
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqopn(18, "FOCKDER", "UNKNOWN", false, "UNFORMATTED");
        // Made in the AO basis and taken to the run's orbitals, so that runs whose orbitals differ
        // in phase get the same perturbation.
        std::vector<double> c(static_cast<size_t>(l3)), mo(static_cast<size_t>(l2)), w(static_cast<size_t>(n));
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), l3, 15, 0);
        for (int k = 0; k < 3 * nat; ++k) {
            for (int64_t q = 0; q < l2; ++q) v[size_t(q)] = u(rng);
            std::fill(mo.begin(), mo.end(), 0.0);
            tftri(mo.data(), v.data(), c.data(), w.data(), INFOA.nqmt, n, n);
            sqwrit(18, mo.data(), l2);
        }
        PAR.dskwrk = dsk;
    }
    if (zero) {
        const int n = INFOA.num;
        const int64_t l2 = int64_t(n) * (n + 1) / 2, l3 = int64_t(n) * n;
        std::vector<double> z(size_t(l3), 0.0);
        for (int r = 63; r <= 65; ++r) dawrit(IOFILE.idaf, IOFILE.dir(), z.data(), l3, r, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), z.data(), 9 * nat, 34, 0);
        dipint(0.0, 0.0, 0.0, 0);
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqopn(18, "FOCKDER", "UNKNOWN", false, "UNFORMATTED");
        for (int k = 0; k < 3 * nat; ++k) sqwrit(18, z.data(), l2);
        PAR.dskwrk = dsk;
    }
    cphfx();
    if (seed && PAR.maswrk) {
        std::vector<double> fcm(size_t(9) * nat * nat), dd(size_t(9) * nat);
        daread(IOFILE.idaf, IOFILE.dir(), fcm.data(), 9 * nat * nat, 4, 0);
        daread(IOFILE.idaf, IOFILE.dir(), dd.data(), 9 * nat, 34, 0);
        // One write per line: the lines of several processes must not cut into each other.
        std::string line = "FCMDDM";
        char num[32];
        for (double x : fcm) std::snprintf(num, sizeof num, " %.10e", x), line += num;
        for (double x : dd) std::snprintf(num, sizeof num, " %.10e", x), line += num;
        emit(line + "\n");
    }
    if (seed && !PAR.maswrk) {
        // daread is collective: the other processes read along.
        std::vector<double> fcm(size_t(9) * nat * nat), dd(size_t(9) * nat);
        daread(IOFILE.idaf, IOFILE.dir(), fcm.data(), 9 * nat * nat, 4, 0);
        daread(IOFILE.idaf, IOFILE.dir(), dd.data(), 9 * nat, 34, 0);
    }
    if ((zero || seed) && IOFILE.dir()[251 - 1] != -1) {
        std::vector<double> a(6), fcm(size_t(9) * nat * nat), dd(size_t(9) * nat);
        daread(IOFILE.idaf, IOFILE.dir(), a.data(), 6, 251, 0);
        daread(IOFILE.idaf, IOFILE.dir(), fcm.data(), 9 * nat * nat, 4, 0);
        daread(IOFILE.idaf, IOFILE.dir(), dd.data(), 9 * nat, 34, 0);
        double big = 0;
        for (double v : fcm) big = std::max(big, std::fabs(v));
        for (double v : dd) big = std::max(big, std::fabs(v));
        char line[256];
        std::snprintf(line, sizeof line, "ALPHA %.10f %.10f %.10f %.10f %.10f %.10f LARGEST %.3e\n", a[0], a[1], a[2],
                      a[3], a[4], a[5], big);
        if (PAR.maswrk) emit(line);
    }
    auto has = [](int n) { return IOFILE.dir()[n - 1] != -1 ? 1 : 0; };
    char line[64];
    std::snprintf(line, sizeof line, "RECORDS %d %d %d\nDONE %d\n", has(3), has(4), has(251), PAR.me);
    emit(line);
    return deck_prog::end(l0);
}

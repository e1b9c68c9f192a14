// The screening bounds of the two-electron spin-orbit integrals computed together by the
// processes, and the choice to read kept integral files again, started by pxjkick from
// so2escr_parallel_test. Each process prints "FAIL ..." for a broken expectation and "DONE
// <rank>" at the end.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "pxj/pxj.h"
#include "spinorbit/so1e.h"
#include "spinorbit/so2e.h"
#include "spinorbit/so2escr.h"
#include "spinorbit/sozefx.h"

using namespace korvid;
using namespace korvid::pxj_prog;
using testing_shells::Atom;
using testing_shells::ShellSpec;

namespace {

void serial() { PAR.parall = 0, PAR.nproc = 1, PAR.me = 0, PAR.maswrk = 1; }
void parallel() { PAR.parall = np > 1, PAR.nproc = np, PAR.me = me, PAR.maswrk = me == 0; }

// Every pair's bounds dealt out over the processes against those of one process, bit for bit:
// a molecule in a plane with two mirrors (pairs computed and pairs taken from their images) and
// one without reflections, both one-centre options.
void bounds() {
    struct Case {
        const char* name;
        std::array<double, 3> at[4];
    };
    const Case cases[] = {{"two mirrors", {{1.1, 0.8, 0}, {-1.1, 0.8, 0}, {1.1, -0.8, 0}, {-1.1, -0.8, 0}}},
                          {"no mirror", {{1.1, 0.8, 0.3}, {-0.9, 0.7, -0.2}, {1.3, -0.6, 0.1}, {-1.2, -0.9, 0.4}}}};
    for (const Case& c : cases) {
        std::vector<ShellSpec> shells = {{1, 1, {5.0, 1.2}, {0.4, 0.7}, {}},
                                         {1, 0, {1.3, 0.4}, {0.5, 0.6}, {0.3, 0.8}},
                                         {1, 3, {0.8}, {1.0}, {}}};
        std::vector<Atom> atoms = {{6, 0, 0, 0}};
        for (int a = 2; a <= 5; ++a) {
            shells.push_back({a, 1, {1.5, 0.5}, {0.5, 0.6}, {}});
            shells.push_back({a, 2, {0.7}, {1.0}, {}});
            atoms.push_back({1, c.at[a - 2][0], c.at[a - 2][1], c.at[a - 2][2]});
        }
        testing_shells::build(atoms, shells);
        setpnrm();
        const std::vector<So2eReflection> refl = so2e_reflections();
        check(refl.empty() == (std::string(c.name) == "no mirror"), std::string(c.name) + ": reflections found");
        for (int onecnt = 0; onecnt <= 1; ++onecnt) {
            serial();
            const So2eBounds one(onecnt, refl);
            parallel();
            const So2eBounds dealt(onecnt, refl, true);
            serial();
            int differ = 0, finite = 0;
            for (int ii = 1; ii <= NSHEL.nshell; ++ii)
                for (int jj = 1; jj <= ii; ++jj) {
                    differ += dealt.charge(ii, jj) != one.charge(ii, jj);
                    finite += one.charge(ii, jj) < 1e300;
                    for (int x = 0; x < 3; ++x) differ += dealt.curl(ii, jj, x) != one.curl(ii, jj, x);
                }
            const std::string what = std::string(c.name) + " onecnt " + std::to_string(onecnt);
            check(differ == 0, what + ": " + std::to_string(differ) + " bounds differ");
            check(finite > 0, what + ": no pair has a bound");
            std::printf("CASE rank %d bounds %s onecnt %d\n", me, c.name, onecnt);
        }
    }
}

// Kept files are read again only when every process has its own: one process whose header
// belongs to another geometry makes every process compute the integrals again.
void reuse() {
    char tmpl[] = "/tmp/so2escr_progXXXXXX";
    const char* dir = mkdtemp(tmpl);
    check(dir != nullptr, "no scratch folder");
    if (!dir) return;
    const char* names[3] = {"SOINTX", "SOINTY", "SOINTZ"};
    const int32_t allowed[3] = {1, 1, 1};
    const double enuc = 9.125;
    const int nbf = 20;
    PAR.dskwrk = 1;  // every process keeps its own files, as in the operator phase
    for (int odd : {-1, np - 1}) {  // the process with the other geometry, none for -1
        for (int x = 0; x < 3; ++x) {
            setenv(names[x], (std::string(dir) + "/" + names[x]).c_str(), 1);
            seqopn(31 + x, names[x], "NEW", false, "UNFORMATTED");
            So2eHeader h{MACHIN.nwdvar, so2e_label_size(nbf), nbf * (nbf + 1) / 2, 65504, 0, me == odd ? enuc + 1 : enuc};
            so2e_write_header(31 + x, h);
            seqrew(31 + x);
        }
        parallel();
        int64_t counts[3] = {0, 0, 0};
        const int got = so_reuse(allowed, 0, enuc, nbf, counts);
        serial();
        check(got == (odd < 0 ? 3 : 0), "odd process " + std::to_string(odd) + ": so_reuse gave " + std::to_string(got));
        for (int x = 0; x < 3; ++x) seqclo(31 + x, "DELETE");
        std::printf("CASE rank %d reuse %d\n", me, odd);
    }
    PAR.dskwrk = 0;
    rmdir(dir);
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR = Par{};
    IOFILE = Iofile{};
    OUTPUT = Output{};
    OUTPUT.itol = 20;
    bounds();
    reuse();
    return pxj_prog::done();
}

// Run under pxjkick by the direct parallel test: every process builds its share of the direct Fock
// matrices with the static and the dynamic split; after the sum over processes they must equal the
// build over all quartets that each process also makes alone. Prints "FAIL ..." for each broken
// expectation and "DONE <rank>" at the end.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/linalg_test_util.h"
#include "core/tests/pxj_prog.h"
#include "core/tests/scratch_dir.h"
#include "integrals/tests/direct_fixture.h"
#include "pxj/pxj.h"
#include "scf/direct.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;
using namespace korvid::pxj_prog;
using namespace korvid::direct_testing;

namespace {

using korvid::testing_util::max_diff;

struct Built {
    std::vector<double> fa, fb;
    int64_t nint = 0, nskip = 0;
};

Built build(const char* scftyp, const std::vector<double>& da, const std::vector<double>& db, bool schwarz) {
    Built b;
    b.fa.assign(da.size(), 0.0);
    b.fb.assign(da.size(), 0.0);
    direct_setup(schwarz);
    direct_fock(scftyp, da.data(), db.data(), b.fa.data(), b.fb.data(), schwarz, false, b.nint, b.nskip);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.nproc = np;
    PAR.me = me;
    PAR.maswrk = me == 0 ? 1 : 0;
    // The shared task counter of the dynamic split lives in the distributed memory.
    pxj_memory(0.1);
    const testing_util::ScratchDir scratch("korvid_dpar_");
    const std::string dir = scratch.path();
    reset_run(dir, dir + "/aoints");
    SCFLINKS = ScfLinks{};
    int64_t words = 0;
    setfm(words);
    openda(0);
    const int n = water_chain(2);
    OUTPUT.icut = 10;
    const std::vector<double> da = random_packed(n, 41), db = random_packed(n, 42);
    for (const char* scftyp : {"RHF", "UHF"}) {
        for (bool schwarz : {false, true}) {
            PAR.parall = 0;
            const Built whole = build(scftyp, da, db, schwarz);
            for (int ibtyp : {0, 1}) {
                const std::string tag = std::string(" ") + scftyp + (schwarz ? " schwarz" : "") +
                                        (ibtyp ? " dynamic" : " static") + " np=" + std::to_string(np);
                PAR.parall = np > 1 ? 1 : 0;
                PAR.ibtyp = ibtyp;
                Built part = build(scftyp, da, db, schwarz);
                if (np > 1) check(part.nint < whole.nint, "no split of the work" + tag);
                pxj_gsumf(2710, part.fa.data(), int64_t(part.fa.size()));
                pxj_gsumf(2711, part.fb.data(), int64_t(part.fb.size()));
                int32_t counts[2] = {int32_t(part.nint), int32_t(part.nskip)};
                pxj_gsumi(2712, counts, 2);
                check(max_diff(part.fa, whole.fa) < 1e-10, "alpha (or closed-shell) matrix differs" + tag);
                if (std::string(scftyp) == "UHF") check(max_diff(part.fb, whole.fb) < 1e-10, "beta matrix differs" + tag);
                check(counts[0] == whole.nint, "integral count differs" + tag);
                check(counts[1] == whole.nskip, "skip count differs" + tag);
            }
        }
    }
    closda("DELETE");
    return pxj_prog::done();
}

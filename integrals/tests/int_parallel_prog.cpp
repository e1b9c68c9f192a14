// Run under pxjkick by the parallel integral-file test: every process writes its own AOINTS with
// the static and the dynamic split (Schwarz screening off and on); the union of the files, each
// decoded into a table over the canonical labels and summed over the processes, must be the
// file that one process writes alone: every label exactly once, with the same value. Prints
// "FAIL ..." for each broken expectation and "DONE <rank>" at the end. The master holds the
// single-process file and makes the comparison.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "core/tests/scratch_dir.h"
#include "integrals/boys.h"
#include "integrals/integrals.h"
#include "integrals/tests/direct_fixture.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;
using namespace korvid::direct_testing;

namespace {

struct Table {
    std::vector<double> value, count;
    int64_t entries = 0;
};

// The file just written by jandk, as values and counts over the canonical position of each label.
Table decode_own(const std::string& path, int n) {
    seqclo(IOFILE.is, "KEEP");
    const int64_t npair = int64_t(n) * (n + 1) / 2;
    Table t;
    t.value.assign(size_t(npair * (npair + 1) / 2), 0.0);
    t.count.assign(t.value.size(), 0.0);
    const FileEntries f = read_integral_file(path, PCKLAB.labsiz, INTFIL.nintmx);
    for (const auto& [key, v] : f.entries) {
        const auto [i, j, k, l] = key;
        const int64_t ij = int64_t(i) * (i - 1) / 2 + j, kl = int64_t(k) * (k - 1) / 2 + l;
        const int64_t pos = ij * (ij - 1) / 2 + kl - 1;
        if (kl > ij || pos < 0 || pos >= int64_t(t.value.size())) {
            check(false, "label out of canonical order");
            continue;
        }
        t.value[size_t(pos)] += v;
        t.count[size_t(pos)] += 1;
    }
    t.entries = int64_t(f.entries.size());
    std::remove(path.c_str());
    return t;
}

Table run(const std::string& path, int n) {
    // Every process keeps an integral file of its own.
    PAR.dskwrk = 1;
    seqopn(IOFILE.is, "AOINTS", "UNKNOWN", false, "UNFORMATTED");
    RESTAR.ist = RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
    jandk();
    return decode_own(path, n);
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.nproc = np;
    PAR.me = me;
    PAR.maswrk = me == 0 ? 1 : 0;
    pxj_memory(0.1);
    const testing_util::ScratchDir scratch("korvid_ipar_");
    const std::string dir = scratch.path();
    // The other processes open their copies by a name of their own in the working directory.
    if (chdir(dir.c_str()) != 0) check(false, "cannot enter " + dir);
    const std::string master_path = dir + "/aoints";
    reset_run(dir, master_path);
    int64_t words = 0;
    setfm(words);
    openda(0);
    const int n = water_chain(2);
    INTFIL.nintmx = 2000;
    // Every process loads the Boys-function tables together (the load broadcasts), before the
    // master's run of one process.
    eripre();
    {
        // The master's tables reached every process unchanged.
        std::vector<double> sums(size_t(np) * 2, 0.0);
        for (double v : FMTTBL.fgrid) sums[size_t(me) * 2] += v;
        for (double v : FMTTBL.xgrid) sums[size_t(me) * 2] += v;
        sums[size_t(me) * 2 + 1] = FMTTBL.tmax + FMTTBL.xinc + FMTTBL.finc[0] + FMTTBL.finc[7];
        pxj_gsumf(2723, sums.data(), int64_t(sums.size()));
        for (int r = 1; r < np; ++r)
            check(sums[size_t(r) * 2] == sums[0] && sums[size_t(r) * 2 + 1] == sums[1], "tables differ on a process");
        check(FMTTBL.tmax > 0, "no table loaded");
    }
    auto own_path = [&]() { return PAR.nproc > 1 && me > 0 ? dir + "/" + per_process_name("aoints", me, np) : master_path; };
    for (int schwrz : {0, 1}) {
        INTOPT.schwrz = schwrz;
        // The single-process file, written by the master alone.
        Table whole;
        if (me == 0) {
            // As a run of one process, so that no step waits for the others.
            PAR.parall = 0;
            PAR.nproc = 1;
            whole = run(master_path, n);
            PAR.nproc = np;
            check(whole.entries > 0, "empty serial file");
        }
        for (int ibtyp : {0, 1}) {
            const std::string tag = std::string(schwrz ? " schwarz" : "") + (ibtyp ? " dynamic" : " static") +
                                    " np=" + std::to_string(np);
            PAR.parall = np > 1 ? 1 : 0;
            PAR.ibtyp = ibtyp;
            Table part = run(own_path(), n);
            double own = double(part.entries), total = own;
            pxj_gsumf(2722, &total, 1);
            // The static deal gives every process a share. The dynamic one hands out tasks to whoever
            // asks first, so a process started late may get none: it is enough that the work went to
            // more than one process.
            double holders = own > 0 ? 1.0 : 0.0;
            pxj_gsumf(2724, &holders, 1);
            if (np > 1 && ibtyp == 0)
                check(own > 0 && own < total, "no split of the integrals (" + std::to_string(own) + " of " + std::to_string(total) + ")" + tag);
            if (np > 1 && ibtyp == 1)
                check(holders >= 2 && own < total, "no split of the integrals (" + std::to_string(int(holders)) + " processes hold integrals)" + tag);
            pxj_gsumf(2720, part.value.data(), int64_t(part.value.size()));
            pxj_gsumf(2721, part.count.data(), int64_t(part.count.size()));
            if (me != 0) continue;
            int64_t bad_count = 0, bad_value = 0;
            for (size_t p = 0; p < whole.value.size(); ++p) {
                if (part.count[p] != whole.count[p]) ++bad_count;
                if (std::fabs(part.value[p] - whole.value[p]) > 1e-14 * std::max(1.0, std::fabs(whole.value[p])))
                    ++bad_value;
            }
            check(bad_count == 0, std::to_string(bad_count) + " labels missing or repeated" + tag);
            check(bad_value == 0, std::to_string(bad_value) + " values differ" + tag);
        }
    }
    closda("DELETE");
    if (chdir("/") != 0) check(false, "cannot leave " + dir);
    return pxj_prog::done();
}

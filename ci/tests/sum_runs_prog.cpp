// Run under pxjkick by ci_sum_runs_test: the sums to owners of the parallel transformation against
// pxj_gsumf over the same values, for columns dealt round the processes (more columns than
// processes, fewer, one), even pieces, runs of mixed lengths, an owner with nothing, and runs
// longer than a socket buffers; and the gathering of runs each process holds complete
// (share_runs) over the same tables. The values are not binary fractions: a different order of
// adding them would show in the last bits. Prints "FAIL ..." for each broken expectation and
// "DONE <rank>" at the end.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ci/trans_internal.h"
#include "core/tests/pxj_prog.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

// Process p's value at element e before the sum.
double value(int p, int64_t e) {
    uint64_t x = uint64_t(e) * 6364136223846793005ull + uint64_t(p + 1) * 1442695040888963407ull;
    x ^= x >> 29;
    return (double(x % 1000003) - 500001.5) * 1.0e-3 / double(1 + (e + p) % 7);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void sums(const std::vector<std::vector<WordRun>>& runs, int64_t count, const std::string& what) {
    std::vector<double> want(static_cast<size_t>(count));
    for (int64_t e = 0; e < count; ++e) want[size_t(e)] = value(me, e);
    pxj_gsumf(1, want.data(), count);
    // owner: the process whose runs hold the word, -1 for none.
    std::vector<int> owner(static_cast<size_t>(count), -1);
    for (int p = 0; p < np; ++p)
        for (const WordRun& r : runs[size_t(p)])
            for (int64_t e = r.off; e < r.off + r.len; ++e) owner[size_t(e)] = p;
    for (bool all : {false, true}) {
        std::vector<double> buf(static_cast<size_t>(count));
        for (int64_t e = 0; e < count; ++e) buf[size_t(e)] = value(me, e);
        sum_runs_to_owners(buf.data(), count, runs, all);
        bool mine = true, rest = true;
        for (int64_t e = 0; e < count; ++e) {
            if (owner[size_t(e)] == me || (all && owner[size_t(e)] >= 0))
                mine = mine && same_bits(buf[size_t(e)], want[size_t(e)]);
            else
                rest = rest && same_bits(buf[size_t(e)], value(me, e));
        }
        const std::string tag = what + (all ? " (to all)" : "") + " NP=" + std::to_string(np);
        check(mine, "the sums differ from the global sum's bits: " + tag);
        check(rest, "words of other processes' runs were changed: " + tag);
    }
    // share_runs: each process holds its own runs complete (value(me, e)) and something else
    // elsewhere; afterwards every run holds its owner's words and words of no run are untouched.
    std::vector<double> buf(static_cast<size_t>(count));
    for (int64_t e = 0; e < count; ++e) buf[size_t(e)] = owner[size_t(e)] == me ? value(me, e) : -value(me + 1, e);
    share_runs(buf.data(), count, runs);
    bool got = true, rest = true;
    for (int64_t e = 0; e < count; ++e) {
        const int o = owner[size_t(e)];
        if (o >= 0)
            got = got && same_bits(buf[size_t(e)], value(o, e));
        else
            rest = rest && same_bits(buf[size_t(e)], -value(me + 1, e));
    }
    check(got, "shared runs differ from their owners' words: " + what + " NP=" + std::to_string(np));
    check(rest, "shared runs changed words of no run: " + what + " NP=" + std::to_string(np));
}

void columns(int ncol, int64_t ld) {
    std::vector<std::vector<WordRun>> runs(static_cast<size_t>(np));
    for (int I = 1; I <= ncol; ++I) runs[size_t((I - 1) % np)].push_back({ld * (I - 1), ld});
    sums(runs, ld * ncol, "columns " + std::to_string(ncol) + " x " + std::to_string(ld));
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    for (int ncol : {9, np, 1})
        for (int64_t ld : {int64_t(5), int64_t(300000)}) columns(ncol, ld);
    // Even pieces of an array (the last process's piece may be one word longer or empty).
    for (int64_t count : {int64_t(3), int64_t(1000003)}) {
        std::vector<std::vector<WordRun>> runs(static_cast<size_t>(np));
        for (int p = 0; p < np; ++p) runs[size_t(p)].push_back({count * p / np, count * (p + 1) / np - count * p / np});
        sums(runs, count, "even pieces of " + std::to_string(count));
    }
    // Runs of mixed lengths out of order (slot k of 29 at (7 k mod 29) 1300), process 1 owning
    // nothing, words nobody owns.
    {
        std::vector<std::vector<WordRun>> runs(static_cast<size_t>(np));
        const int64_t count = 40000;
        for (int k = 0, p = 0; k < 29; ++k, p = (p + 1) % np) {
            if (np > 1 && p == 1) p = np > 2 ? 2 : 0;
            runs[size_t(p)].push_back({(7 * k) % 29 * int64_t(1300), 1 + (k * 131) % 1299});
        }
        sums(runs, count, "mixed runs");
    }
    return pxj_prog::done();
}

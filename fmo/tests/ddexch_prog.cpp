// The input phase on the fragment deck in INPUT, then, in place of the layer loop, the exchange of
// pair records between process groups: the master of the group that owns pair p (p - 1 taken
// modulo the number of groups; the last pair has no record) writes a record of p + 2 functions on
// its own unit-30 file and sets the pair's entry; ddexch; then every process reads every record
// back and prints "@CHECK <rank> <records> <wrong values> <table sum>", then "DONE <rank>". With
// DDEXCH_CHECKS set to "A B" the two checks passed are A and B.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/daf.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/gpxj.h"
#include "core/rafile.h"
#include "fmo/fmo.h"
#include "fmo/fmo_internal.h"
#include "pxj/pxj.h"

using namespace korvid;

namespace {

double value(int p, int64_t k) { return 1000.0 * p + 0.001 * double(k) + 0.25; }

void exchange() {
    const int nf = FMOINF.nfg, npair = nf * (nf - 1) / 2;
    const int ng = std::max(1, int(GPXJ.ngroup)), mine = GPXJ.grprun ? GPXJ.mygroup : 0;
    const int64_t maxn = npair + 2, lrec = maxn * (maxn + 1) / 2;
    std::vector<int32_t> dir(size_t(npair) + 1, -1), pairs(size_t(npair), 0);
    const int32_t keep = PAR.dskwrk;
    PAR.dskwrk = 1;
    raopen2(30, dir.data(), 0, npair, lrec, -5);
    std::vector<double> buf(static_cast<size_t>(lrec));
    for (int p = 1; p < npair; ++p) {
        if ((p - 1) % ng != mine || !PAR.maswrk) continue;
        const int64_t n = p + 2, len = n * (n + 1) / 2;
        for (int64_t k = 0; k < len; ++k) buf[size_t(k)] = value(p, k);
        rawrites(30, dir.data(), buf.data(), len, len, p, 0);
        pairs[size_t(p - 1)] = int32_t(n * GPXJ.npglob + mine);
    }
    int nchk1 = npair, nchk2 = npair;
    if (const char* c = std::getenv("DDEXCH_CHECKS")) std::sscanf(c, "%d %d", &nchk1, &nchk2);
    std::vector<int32_t> mastid(FMOKEY.mastid.begin(), FMOKEY.mastid.end());
    if (!GPXJ.grprun) mastid.assign(1, 0);
    ddexch(nchk1, npair, pairs.data(), nchk2, 30, dir.data(), mastid.data(), buf.data());
    int records = 0, wrong = 0;
    int64_t sum = 0;
    for (int p = 1; p <= npair; ++p) {
        sum += pairs[size_t(p - 1)];
        if (pairs[size_t(p - 1)] == 0) continue;
        const int64_t n = p + 2, len = n * (n + 1) / 2;
        std::fill(buf.begin(), buf.end(), -1.0);
        rareads(30, dir.data(), buf.data(), len, p, 0);
        ++records;
        for (int64_t k = 0; k < len; ++k) wrong += buf[size_t(k)] != value(p, k);
    }
    raclos(30, "DELETE");
    PAR.dskwrk = keep;
    std::printf("@CHECK %d %d %d %lld\n", int(GPXJ.meglob), records, wrong, static_cast<long long>(sum));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    const int64_t l0 = deck_prog::input();
    FMO_STEPS.layers = exchange;
    fmox(0);
    std::fflush(stdout);
    pxj_sync(1);
    std::printf("DONE %d\n", PAR.me);
    std::fflush(stdout);
    return deck_prog::end(l0);
}

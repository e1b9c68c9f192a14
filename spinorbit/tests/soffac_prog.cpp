// The form-factor pass on several processes, started by pxjkick from soffac_parallel_test: each
// process sorts its share of the CSF pairs into a DAFL30 of its own, with static and with dynamic
// balancing; the densities summed over the processes and the bin totals must equal those of the
// whole pass run on one process. Each process prints "FAIL ..." for a broken expectation and
// "DONE <rank>" at the end.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/rafile.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "core/tests/scratch_dir.h"
#include "pxj/pxj.h"
#include "spinorbit/soffac.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

// Doublet-like blocks of 3 electrons in 4 orbitals: one CSF per spatial occupation.
std::vector<std::vector<SoFfDet>> block(int na) {
    const double cs[] = {0.5, -0.5, 0.7071067811865476, std::sqrt(2.0 / 3.0), -std::sqrt(1.0 / 6.0)};
    std::map<uint32_t, std::vector<SoFfDet>> byocc;
    int k = 0;
    for (uint32_t o = 0; o < 256; ++o) {
        if (std::popcount(o) != 3 || std::popcount(o >> 4) != na) continue;
        const uint32_t a = o >> 4, b = o & 0xfu;
        byocc[(a | b) << 4 | (a & b)].push_back({o, cs[k++ % 5]});
    }
    std::vector<std::vector<SoFfDet>> out;
    for (int c = 0; c < 3; ++c)
        for (const auto& [occ, dets] : byocc) out.push_back(dets);
    return out;
}

struct Result {
    std::vector<double> g1, g2;
    int64_t total = 0;
};

Result pass(const std::vector<int32_t>& lb, const std::vector<int32_t>& lk, const std::vector<double>& coef, int lbal,
            bool slowff, const std::vector<double>& cb, const std::vector<double>& ck, int ld) {
    const int n = 4, nbin = n * n * (1 + n * n);
    std::vector<int32_t> ioda(nbin + 8, -1), ibinp, known;
    SoFfPass p;
    p.nact = n, p.nbuf = slowff ? 6 : 4096, p.reclen = 4096, p.slowff = slowff, p.lb = lbal, p.tau = 1e-13;
    p.ioda = ioda.data();
    soffac(p, lb, lk, coef.data(), ibinp, known, false, nbin);
    Result r;
    gammso(p, ibinp, cb.data(), 3, ck.data(), 2, ld, false, 3, r.g1, r.g2);
    raclos(30, "DELETE");
    for (int32_t c : ibinp) r.total += c;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    pxj_memory(1.0);  // the shared task counter lives with the distributed memory
    const testing_util::ScratchDir scratch("korvid-soffac-");
    const std::string dir = scratch.path();
    PAR = Par{};
    IOFILE = Iofile{};
    ENDPAUSE = 0;
    setenv("DAFL30", (dir + "/job.DAFL30." + std::to_string(me)).c_str(), 1);
    // The other processes name their files after the master's, in their working directory.
    if (chdir(dir.c_str()) != 0) check(false, "no scratch directory");
    const auto bra = block(2), ket = block(1);
    std::vector<double> coef;
    const auto lb = so_ff_csf_list(4, bra, coef), lk = so_ff_csf_list(4, ket, coef);
    const int ld = int(bra.size());
    std::vector<double> cb(size_t(ld) * 3), ck(size_t(ld) * 2, 0.0);
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < ld; ++i) cb[size_t(a) * ld + i] = std::sin(1.3 * (i + 1) + 0.7 * a);
    for (int b = 0; b < 2; ++b)
        for (int j = 0; j < int(ket.size()); ++j) ck[size_t(b) * ld + j] = std::cos(0.9 * (j + 1) - 0.4 * b);

    // The whole pass on this process alone.
    PAR.parall = 0, PAR.nproc = 1, PAR.me = 0, PAR.maswrk = 1;
    const Result ref = pass(lb, lk, coef, 0, true, cb, ck, ld);
    // Every process its share, each with a file of its own.
    PAR.parall = np > 1, PAR.nproc = np, PAR.me = me, PAR.maswrk = me == 0, PAR.dskwrk = 1;
    for (int lbal = 0; lbal < 2; ++lbal)
        for (int slow = 0; slow < 2; ++slow) {
            const Result r = pass(lb, lk, coef, lbal, slow == 1, cb, ck, ld);
            int32_t tot[1] = {int32_t(r.total)};
            if (np > 1) pxj_gsumi(0, tot, 1);
            const std::string what = std::string(lbal ? "dynamic" : "static") + (slow ? ", slow sort" : "");
            check(tot[0] == ref.total, what + ": bin totals " + std::to_string(tot[0]) + " vs " +
                                           std::to_string(ref.total));
            double d = 0;
            for (size_t k = 0; k < ref.g1.size(); ++k) d = std::max(d, std::fabs(r.g1[k] - ref.g1[k]));
            for (size_t k = 0; k < ref.g2.size(); ++k) d = std::max(d, std::fabs(r.g2[k] - ref.g2[k]));
            check(d < 1e-12, what + ": densities differ by " + std::to_string(d));
            if (np > 1 && lbal == 0) {
                // Static balancing gives every process a part only (the shared counter may hand
                // all CSFs to one fast process).
                check(r.total < ref.total || ref.total == 0, what + ": one process holds every pair");
            }
            std::printf("CASE rank %d %s\n", me, what.c_str());
        }
    if (chdir("/") != 0) check(false, "cannot leave the scratch directory");
    return pxj_prog::done();
}

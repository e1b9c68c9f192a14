// Run under pxjkick by cc_pxj_blocks_test: the block sums, the symmetrised sum of the residual (by
// messages and from memory every process maps), the gather to process 0 and the gather to every
// process of the distributed CCSD step, for occupied counts above, equal to and below the process
// count (blocks of no columns). Prints "FAIL ..." for each broken expectation and "DONE <rank>" at the end.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cc/ccpxj.h"
#include "core/run.h"
#include "core/tests/pxj_prog.h"
#include "pxj/pxj.h"

using namespace korvid;
using namespace korvid::pxj_prog;

namespace {

// The value process p holds at element e before the sum: binary fractions, so that every order of
// adding them gives the same sum.
double value(int p, int64_t e) { return 1.0 + p * 1024.0 + 0.5 * double(e % 97) + double(e / 97) * 0.0009765625; }

void blocks(int no, int64_t width) {
    std::vector<int64_t> off(static_cast<size_t>(np)), len(static_cast<size_t>(np));
    for (int p = 0; p < np; ++p) {
        int64_t n = 0, first = 0;
        div_even(no, np, p, n, first);
        off[size_t(p)] = width * (first - 1), len[size_t(p)] = width * n;
    }
    const int64_t total = width * no;
    const std::string tag = " NO=" + std::to_string(no) + " NP=" + std::to_string(np);
    std::vector<double> buf(static_cast<size_t>(total));
    for (int64_t e = 0; e < total; ++e) buf[size_t(e)] = value(me, e);
    ccsd_pxj_sum_blocks(buf.data(), off.data(), len.data(), np, me);
    const int64_t lo = off[size_t(me)], hi = lo + len[size_t(me)];
    bool mine = true, others = true;
    for (int64_t e = 0; e < total; ++e) {
        double want = 0;
        if (e >= lo && e < hi) {
            for (int p = 0; p < np; ++p) want += value(p, e);
            mine = mine && buf[size_t(e)] == want;
        } else {
            others = others && buf[size_t(e)] == value(me, e);
        }
    }
    check(mine, "my block is not the sum over the processes" + tag);
    check(others, "a block of another process was changed" + tag);
    // Process 0 receives every block as its owner holds it.
    for (int64_t e = 0; e < total; ++e) buf[size_t(e)] = e >= lo && e < hi ? value(me, e) + 0.25 : -1.0;
    ccsd_pxj_gather_blocks(buf.data(), off.data(), len.data(), np, me);
    if (me == 0) {
        bool all = true;
        for (int p = 0; p < np; ++p)
            for (int64_t e = off[size_t(p)]; e < off[size_t(p)] + len[size_t(p)]; ++e)
                all = all && buf[size_t(e)] == value(p, e) + 0.25;
        check(all, "gathered blocks differ from their owners'" + tag);
    }
    // Every process receives every block as its owner holds it; its own stays.
    for (int64_t e = 0; e < total; ++e) buf[size_t(e)] = e >= lo && e < hi ? value(me, e) + 0.5 : -1.0;
    ccsd_pxj_allgather_blocks(buf.data(), off.data(), len.data(), np, me);
    bool all = true;
    for (int p = 0; p < np; ++p)
        for (int64_t e = off[size_t(p)]; e < off[size_t(p)] + len[size_t(p)]; ++e)
            all = all && buf[size_t(e)] == value(p, e) + 0.5;
    check(all, "blocks gathered on every process differ from their owners'" + tag);
}

// The symmetrised sum of the residual: every process holds its part of H(i,a,b,j) over all
// columns; its own columns (b,j) receive H + H(j,b,a,i) summed over the processes.
void symmetric(int no, int nu) {
    const int64_t o = no, u = nu, ou = o * u, total = ou * ou;
    std::vector<int64_t> first, count;
    ccsd_pxj_columns(no, nu, np, first, count);
    const std::string tag = " NO=" + std::to_string(no) + " NU=" + std::to_string(nu) + " NP=" + std::to_string(np);
    std::vector<double> h(static_cast<size_t>(total)), hs(static_cast<size_t>(std::max<int64_t>(ou * count[size_t(me)], 1)), -7.0);
    for (int64_t e = 0; e < total; ++e) h[size_t(e)] = value(me, e);
    ccsd_pxj_sum_symmetric(h.data(), no, nu, first.data(), count.data(), np, me, hs.data());
    auto whole = [&](int64_t e) {
        double sum = 0;
        for (int p = 0; p < np; ++p) sum += value(p, e);
        return sum;
    };
    const int64_t c0 = first[size_t(me)], c1 = c0 + count[size_t(me)];
    bool sums = true, kept = true;
    for (int64_t col = c0; col < c1; ++col) {
        const int64_t b = col % u, j = col / u;
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i) {
                const int64_t e = i + o * (a + u * col), et = j + o * (b + u * (a + u * i));
                sums = sums && hs[size_t(i + o * a + ou * (col - c0))] == whole(e) + whole(et);
            }
    }
    for (int64_t e = 0; e < total; ++e) {
        const int64_t col = e / ou;
        kept = kept && h[size_t(e)] == (col >= c0 && col < c1 ? whole(e) : value(me, e));
    }
    check(sums, "my columns of H + H(j,b,a,i) are not the sums over the processes" + tag);
    check(kept, "H is not summed in my columns or changed in the others" + tag);
}

// Values whose sums round differently in different orders.
double rough(int p, int64_t e) { return (1.0 + 0.1 * double(e % 89)) / double(3 + 7 * p + e % 13) + 1e-9 * double(e); }

// Files of the mapped blocks that process 0 of this run left under /dev/shm.
int leftover_files(int32_t pid) {
    const std::string prefix = "korvid-ccsd-" + std::to_string(pid) + "-";
    int n = 0;
    if (DIR* d = opendir("/dev/shm")) {
        while (const dirent* f = readdir(d)) n += std::strncmp(f->d_name, prefix.c_str(), prefix.size()) == 0 ? 1 : 0;
        closedir(d);
    }
    return n;
}

// The symmetrised sum from the parts in a mapped block against the one through messages, to the
// last bit, on values whose sums depend on the order of the additions.
void symmetric_shared(int no, int nu) {
    const int64_t o = no, u = nu, ou = o * u, total = ou * ou;
    std::vector<int64_t> first, count;
    ccsd_pxj_columns(no, nu, np, first, count);
    const std::string tag = " NO=" + std::to_string(no) + " NU=" + std::to_string(nu) + " NP=" + std::to_string(np);
    int32_t pid = int32_t(getpid());
    pxj_bcast(1, 'I', &pid, 1, 0);
    CcPxjHostBlock block(np * total, np, me);
    if (me == 0) check(leftover_files(pid) == 0, "the file of the mapped block is left under /dev/shm" + tag);
    check(block.data() != nullptr, "no mapped block for processes of one host" + tag);
    if (!block.data()) return;
    double* mine = block.data() + total * me;
    bool zero = true;
    for (int64_t e = 0; e < total; ++e) zero = zero && mine[e] == 0.0;
    check(zero, "the mapped block does not start from zeros" + tag);
    std::vector<double> h(static_cast<size_t>(total));
    for (int64_t e = 0; e < total; ++e) h[size_t(e)] = mine[e] = rough(me, e);
    const size_t nhs = size_t(std::max<int64_t>(ou * count[size_t(me)], 1));
    std::vector<double> want(nhs, -7.0), got(nhs, -7.0);
    ccsd_pxj_sum_symmetric(h.data(), no, nu, first.data(), count.data(), np, me, want.data());
    ccsd_pxj_sum_symmetric_shared(block.data(), no, nu, first.data(), count.data(), np, me, got.data());
    check(std::memcmp(want.data(), got.data(), nhs * sizeof(double)) == 0,
          "H + H(j,b,a,i) from the mapped parts differs from the sum through messages" + tag);
    const int64_t lo = ou * first[size_t(me)], hi = lo + ou * count[size_t(me)];
    check(std::memcmp(h.data() + lo, mine + lo, size_t(hi - lo) * sizeof(double)) == 0,
          "my columns of my mapped part are not the sums through messages" + tag);
    // No process leaves while another still reads its part.
    pxj_sync(2);
}

}  // namespace

int main(int argc, char** argv) {
    pxj_prog::begin(argc, argv);
    PAR.nproc = np;
    PAR.me = me;
    // Occupied counts with a remainder, equal to the process count, and fewer than the processes;
    // a width large enough that a block exceeds what a socket buffers.
    for (int no : {7, np, 1, 2})
        for (int64_t width : {int64_t(3), int64_t(200000)}) blocks(no, width);
    // Ranges that split an occupied orbital's columns, processes without columns (NO NU = 2), and
    // blocks larger than a socket buffers.
    for (const auto& [no, nu] : {std::pair{3, 5}, std::pair{2, 7}, std::pair{1, 2}, std::pair{8, 90}}) {
        symmetric(no, nu);
        if (np > 1) symmetric_shared(no, nu);
    }
    return pxj_prog::done();
}

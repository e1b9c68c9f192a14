// The reduction of the PT one-particle coupling-constant file: the blocks of the configurations
// that cannot reach the target CSFs are dropped, with the flags rewritten so that the shorter
// file keeps the block structure of the full one.
#include <cstdint>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "core/daf.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {

namespace {

// One record pair of the file: the header numbers and the body of n entries with three labels
// each. The filter tests c against the marks and uses a change of a to find the end of a group.
struct PtBlock {
    int32_t flag = 0, a = 0, c = 0, n = 0;
    std::vector<int32_t> labels;
    std::vector<double> values;
};

// Leaves the body unread, so read_body has to follow before the next header can be read.
bool read_header(int unit, PtBlock& b) {
    int32_t head[4] = {0, 0, 0, 0};
    if (!sqread_parts(unit, {{head, 16}})) {
        if (PAR.maswrk)
            fwrite(IOFILE.iw, "(1X,'*** ERROR *** MC-QDPT WORK FILE ON UNIT',I3,' ENDS TOO EARLY.')", unit);
        abrt();
    }
    b.flag = head[0], b.a = head[1], b.c = head[2], b.n = head[3];
    return true;
}

void read_body(int unit, PtBlock& b) {
    // The extra element keeps both arrays nonempty for a block with n equal to 0.
    b.labels.assign(3 * size_t(b.n) + 1, 0);
    b.values.assign(size_t(b.n) + 1, 0.0);
    mqgenr(unit, 3 * int64_t(b.n), b.n, b.labels.data(), b.values.data());
}

void write_block(int unit, PtBlock& b, int32_t flag, Mqftb2& counts) {
    const int32_t head[4] = {flag, b.a, b.c, b.n};
    sqwrit_parts(unit, {{head, 16}});
    mqgenw(unit, 3 * int64_t(b.n), b.n, b.labels.data(), b.values.data());
    counts.nwftb += 1;
    counts.nwftbp += b.n;
    // Flag 100 leaves the group count unchanged, while the record and entry counts above grow for
    // each block written.
    if (flag != 100) counts.nwftbg += 1;
}

// The blocks of the marked configurations of unit in on unit out.
void filter(int in, int out, const std::vector<int32_t>& marks, Mqftb2& counts) {
    counts = Mqftb2{};
    seqrew(in);
    seqrew(out);
    auto marked = [&](int c) { return c >= 1 && c < int(marks.size()) && marks[size_t(c)] != 0; };
    PtBlock p;
    for (;;) {
        read_header(in, p);
        read_body(in, p);
        if (marked(p.c)) break;
        if (p.flag == 0) return;
    }
    while (p.flag != 0) {
        PtBlock h;
        read_header(in, h);
        if (!marked(h.c)) {
            // The end of the input lies in a dropped block, so p is the last one kept and is
            // written with flag 0 below.
            if (h.flag == 0) break;
            read_body(in, h);
            continue;
        }
        int32_t flag = p.flag;
        // The block that closed the group may have been dropped. If p has flag 10 and a = 3, and
        // the next kept block has a = 4, p now ends its group and gets flag 1.
        if (p.flag == 10 && h.a != p.a) flag = 1;
        write_block(out, p, flag, counts);
        read_body(in, h);
        p = std::move(h);
    }
    write_block(out, p, 0, counts);
}

int count_marks(const std::vector<int32_t>& marks) {
    int n = 0;
    for (size_t c = 1; c < marks.size(); ++c) n += marks[c] != 0;
    return n;
}

// nsnsf is cumulative: with nsnsf[c-1] = 4 and nsnsf[c] = 6, configuration c owns CSFs 5 and 6.
bool holds_target(const MqCsfSpace& sp, const std::vector<int32_t>& csfsym, int c) {
    for (int i = sp.nsnsf[size_t(c - 1)] + 1; i <= sp.nsnsf[size_t(c)]; ++i)
        if (csfsym[size_t(i - 1)] != 0) return true;
    return false;
}

}  // namespace

// Keeps the configurations reached from a target-bearing one by the two-step tables i1ex1 and
// i1ex2. The counts of the shortened file go to MQFTB2.
std::vector<int32_t> mqocf1(int iw, int lpout, int lunfin, int lunfou, int ndoub, const MqCsfSpace& sp,
                            const std::vector<int32_t>& csfsym) {
    const bool master = PAR.maswrk != 0;
    const int na = sp.nmoact;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQOCF1 ***')");
        mqdebg(iw, {"LUNFIN", "LUNFOU", "INIACT", "LASACT", "  NOCF", "  NCSF", " NOCFI"},
               {lunfin, lunfou, ndoub + 1, ndoub + na, sp.nocf, sp.ncsf, sp.nocfi});
    }
    std::vector<int32_t> marks(size_t(sp.nocf) + 1, 0);
    for (int c = 1; c <= sp.nocf; ++c) {
        if (!holds_target(sp, csfsym, c)) continue;
        for (int p = 0; p < na; ++p)
            for (int q = 0; q < na; ++q) {
                // The first table leads from c to an intermediate d, the second from d to c2; a c2
                // of 0 marks nothing.
                const int32_t d = sp.i1ex1[size_t(na) * size_t(c) + size_t(q)];
                const int32_t c2 = sp.i1ex2[size_t(na) * size_t(d) + size_t(p)];
                if (c2 != 0) marks[size_t(c2)] = 1;
            }
    }
    if (master)
        fwrite(iw, "(1X,'STEP ONE:  ORIGINAL SPACE PRODUCTS=',I13,' REDUCED TO',I13)", sp.nocf, count_marks(marks));
    filter(lunfin, lunfou, marks, MQFTB2);
    return marks;
}

// Stricter than mqocf1: a configuration is kept only if it holds a target CSF itself. The counts
// go to MQFTC2, which mq_plan_lmb3 reads.
std::vector<int32_t> mqocf2(int iw, int lpout, int lunfin, int lunfou, int ndoub, const MqCsfSpace& sp,
                            const std::vector<int32_t>& csfsym) {
    const bool master = PAR.maswrk != 0;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQOCF2 ***')");
        mqdebg(iw, {"LUNFIN", "LUNFOU", "INIACT", "LASACT", "  NOCF", "  NCSF", "     -"},
               {lunfin, lunfou, ndoub + 1, ndoub + sp.nmoact, sp.nocf, sp.ncsf, 0});
    }
    std::vector<int32_t> marks(size_t(sp.nocf) + 1, 0);
    for (int c = 1; c <= sp.nocf; ++c) marks[size_t(c)] = holds_target(sp, csfsym, c) ? 1 : 0;
    if (master)
        fwrite(iw, "(1X,'STEP TWO: NUMBER OF SPACE PRODUCTS=',I13,' REDUCED TO',I13)", sp.nocf, count_marks(marks));
    filter(lunfin, lunfou, marks, MQFTC2);
    return marks;
}

}  // namespace korvid

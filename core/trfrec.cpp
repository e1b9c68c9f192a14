/*
 * Stores a block of doubles sparsely: trfwtm keeps the elements that reach a cutoff, labels them
 * by position, and writes a header {m, k} followed by the values and packed labels. trfrd reads
 * the two back in the same order, unpacks the labels and spreads the values over a zeroed block.
 * Both sides take the label size from FILELINKS.labsiz, which is not recorded in the file, so it
 * must be the same for writing and reading. The print routines turn labels back into index pairs
 * of a lower triangle.
 */
#include "core/trfrec.h"

#include <cmath>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

int trf_labsiz() { return FILELINKS.labsiz == 1 ? 1 : 2; }

// Packs in place and returns the number of words used. With labsiz 1 each label must fit in 16
// bits; going forward is sound because word j is written only after labels 2j-1 and 2j are read.
int32_t trf_pack(int32_t* ibuf, int32_t m, int labsiz) {
    int32_t k = 0;
    if (labsiz == 1) {
        for (int32_t j = 1; j <= m / 2; ++j)
            ibuf[j - 1] = int32_t(uint32_t(ibuf[2 * j - 2]) << 16 | (uint32_t(ibuf[2 * j - 1]) & 0xffffu));
        k = m / 2;
    } else {
        k = 2 * (m / 2);
    }
    // An odd last label gets a word of its own, unshifted: m = 5 gives k = 3 with 16-bit labels.
    // With 32-bit labels this puts it back where it was and k = m.
    if (m % 2 == 1) {
        ++k;
        ibuf[k - 1] = ibuf[m - 1];
    }
    return k;
}

// Undoes trf_pack in place, so ibuf needs room for m labels, not just k words. The single odd
// label moves to the end first, since expanding the pairs would overwrite it.
void trf_unpack(int32_t* ibuf, int32_t m, int32_t k, int labsiz) {
    int32_t words = k;
    if (m % 2 == 1) {
        ibuf[m - 1] = ibuf[k - 1];
        --words;
    }
    if (labsiz != 1) return;
    // From the last word down, because word j expands into entries 2j-1 and 2j, which may still
    // hold packed words if taken in rising order.
    for (int32_t j = words; j >= 1; --j) {
        const uint32_t w = uint32_t(ibuf[j - 1]);
        ibuf[2 * j - 2] = int32_t(w >> 16);
        ibuf[2 * j - 1] = int32_t(w & 0xffffu);
    }
}

void trfsqw(int unit, const double* buf, int32_t m, const int32_t* ibuf, int32_t k) {
    sqwrit_parts(unit, {{buf, int64_t(m) * 8}, {ibuf, int64_t(k) * 4}});
}

// Overwrites buf with the kept values, packed to the front; ibuf must have room for n labels in
// case all are kept. The test is >=, so a cutoff of 0 keeps zeros too.
void trfwtm(int unit, double* buf, int32_t& m, int32_t* ibuf, int32_t& k, int64_t n, int32_t offset, double cutoff) {
    m = 0;
    for (int64_t p = 1; p <= n; ++p)
        if (std::fabs(buf[p - 1]) >= cutoff) {
            buf[m] = buf[p - 1];
            ibuf[m] = int32_t(offset + p - 1);
            ++m;
        }
    k = m == 0 ? 0 : trf_pack(ibuf, m, trf_labsiz());
    const int32_t head[2] = {m, k};
    sqwrit_parts(unit, {{head, 8}});
    // An empty block has no data part; trfrd relies on this when it returns at m = 0.
    if (m > 0) trfsqw(unit, buf, m, ibuf, k);
}

void trfsqr(int unit, double* buf, int32_t m, int32_t* ibuf, int32_t k) {
    if (!sqread_parts(unit, {{buf, int64_t(m) * 8}, {ibuf, int64_t(k) * 4}})) {
        fwrite(6, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", unit, 0, m);
        abrt();
    }
}

// Needs n at least as large as the highest label, and labels counted from 1 (offset 1 in trfwtm).
// On return ibuf holds the m unpacked labels.
void trfrd(int unit, double* buf, int32_t& m, int32_t* ibuf, int32_t& k, int64_t n) {
    for (int64_t p = 0; p < n; ++p) buf[p] = 0, ibuf[p] = 0;
    int32_t head[2] = {0, 0};
    if (!sqread_parts(unit, {{head, 8}})) {
        fwrite(6, "(1X,'ERROR READING FILE',I4,' ON NODE',I5,' LENGTH=',I10)", unit, 0, 2);
        abrt();
    }
    m = head[0];
    k = head[1];
    if (m == 0) return;
    trfsqr(unit, buf, m, ibuf, k);
    trf_unpack(ibuf, m, k, trf_labsiz());
    // Scatter from the top down: labels increase and label(j) >= j, so nothing is overwritten
    // before it has moved.
    int32_t cur = m - 1;
    // With labels 1, 3, 5, 7, 8 the fifth value moves to position 8, then the fourth to 7. The
    // zero branch also wipes compacted values left at positions that have no label.
    for (int64_t p = n; p >= 1; --p) {
        if (cur >= 0 && ibuf[cur] == p) {
            const double v = buf[cur];
            buf[p - 1] = v;
            --cur;
        } else {
            buf[p - 1] = 0;
        }
    }
}

namespace {
// Labels must rise strictly. Label 5 is reached at k = 3, l = 2, after (1,1), (2,1), (2,2) and
// (3,1). A label that is never matched, such as one beyond n(n+1)/2, holds back those after it.
void print_entries(const double* vals, const int32_t* labs, int32_t m, int n, int hi, int hj, const char* fmt) {
    // Walk the lower triangle; print each stored entry when the counter reaches its label.
    std::vector<int> ii, jj, kk, ll, lab;
    std::vector<double> vv;
    int32_t pos = 0, next = 0;
    for (int k = 1; k <= n && next < m; ++k)
        for (int l = 1; l <= k && next < m; ++l) {
            ++pos;
            if (labs[next] == pos) {
                ii.push_back(hi), jj.push_back(hj), kk.push_back(k), ll.push_back(l), lab.push_back(pos);
                vv.push_back(vals[next]);
                ++next;
            }
        }
    // Three entries go to a line, so seven print as 3, 3 and 1.
    for (size_t e = 0; e < vv.size(); e += 3) {
        const size_t c = std::min<size_t>(3, vv.size() - e);
        if (c == 3)
            fwrite(6, fmt, ii[e], jj[e], kk[e], ll[e], lab[e], vv[e], ii[e + 1], jj[e + 1], kk[e + 1], ll[e + 1],
                   lab[e + 1], vv[e + 1], ii[e + 2], jj[e + 2], kk[e + 2], ll[e + 2], lab[e + 2], vv[e + 2]);
        else if (c == 2)
            fwrite(6, fmt, ii[e], jj[e], kk[e], ll[e], lab[e], vv[e], ii[e + 1], jj[e + 1], kk[e + 1], ll[e + 1],
                   lab[e + 1], vv[e + 1]);
        else
            fwrite(6, fmt, ii[e], jj[e], kk[e], ll[e], lab[e], vv[e]);
    }
}
}  // namespace

// Takes a block as trfwtm leaves it, values compacted and labels packed. It unpacks ibuf in place,
// so the caller's packed labels are gone afterwards.
void trfout(double* buf, int32_t m, int32_t* ibuf, int32_t k, int n, int i, int j) {
    fwrite(6, "(' --- I,J = ',2I5)", i, j);
    if (m == 0) return;
    trf_unpack(ibuf, m, k, trf_labsiz());
    print_entries(buf, ibuf, m, n, i, j, "(3(4I3,6X,I5,F20.12))");
}

// Takes a block as trfrd leaves it: buf is full length and the labels are unpacked, so each value
// is fetched from its labelled position.
void trfprt(const double* buf, const int32_t* ibuf, int32_t m, int n, int i, int j) {
    fwrite(6, "(' --- I,J = ',2I5)", i, j);
    std::vector<double> v(size_t(std::max(m, 0)));
    for (int32_t e = 0; e < m; ++e) v[size_t(e)] = buf[ibuf[e] - 1];
    print_entries(v.data(), ibuf, m, n, i, j, "(3(4I3,6X,I5,E20.12))");
}

}  // namespace korvid

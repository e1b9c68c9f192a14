// One-body coupling constants <I|E_pq|J> of the CAS CSFs, from the segment values of the two
// walks, and the CAS-CI coupling-constant file (one record per CSF, CSF I on process
// (I - 1) mod NPROC).
#include <cmath>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {

// Turns configuration c and spin function f, both counted from 1, into one code per active
// orbital: 1 empty, 2 a single electron that raises the running spin, 3 one that lowers it, 4 a
// pair. The caller supplies room for nmoact codes.
void mq_step_codes(const MqCsfSpace& sp, int c, int f, int32_t* code) {
    const int na = sp.nmoact, rows = na + 1;
    const int32_t* occ = sp.iocc.data() + size_t(rows) * (c - 1);
    // The row after the orbitals holds the number of open shells, which must agree with the count
    // of 2s above it, or open would run past the spin column.
    const int n = occ[na];
    // One spin table serves every open-shell count, so a configuration with n open shells reads
    // the last n of the maxsoc levels. With maxsoc 4 and n 2, the first two levels are skipped.
    const int32_t* spin = sp.ispin.data() + size_t(sp.maxsoc + 1) * (f - 1) + (sp.maxsoc - n);
    int open = 0;
    for (int k = 0; k < na; ++k) {
        if (occ[k] == 1)
            code[k] = 1;
        else if (occ[k] == 3)
            code[k] = 4;
        else
            code[k] = spin[open++] == 2 ? 2 : 3;
    }
}

// Moves one electron from level w of n to level z of m, with z before w, and builds the coupling
// as a product of one factor per level. The walk with the extra electron at the first differing
// level must come first: the swapped order returns false, and so do identical walks. z and w count
// from 0 and mean something only when the result is true.
bool mq_walk_coupling(const int32_t* m, const int32_t* n, int na, int& z, int& w, double& value) {
    auto db = [](int code) { return code == 2 ? 1 : (code == 3 ? -1 : 0); };
    // bm and bn are the raising minus lowering steps so far. They take in a level before its
    // factor is chosen, so b below is the value of n after that level.
    int bm = 0, bn = 0, k = 0;
    while (k < na && m[k] == n[k]) {
        bm += db(m[k]);
        bn += db(n[k]);
        ++k;
    }
    if (k == na) return false;
    z = k;
    bm += db(m[k]);
    bn += db(n[k]);
    double x = 0;
    {
        // The opening factor. For m = 4 1 and n = 2 3, bn is 1 after the first level, so x =
        // sqrt(2). In the 4/2 case n has just stepped up, which keeps b at 1 or more in a valid
        // walk.
        const int cm = m[k], cn = n[k];
        const double b = bn;
        if (cm == 3 && cn == 1)
            x = 1;
        else if (cm == 4 && cn == 2)
            x = std::sqrt((b + 1) / b);
        else if (cm == 2 && cn == 1)
            x = 1;
        else if (cm == 4 && cn == 3)
            x = std::sqrt((b + 1) / (b + 2));
        else
            return false;
    }
    for (++k; k < na; ++k) {
        bm += db(m[k]);
        bn += db(n[k]);
        const int cm = m[k], cn = n[k];
        const double b = bn;
        // The loop can close only where the two sums meet again. In the example both are 0 at the
        // second level and the codes 1/3 give e = 1, so the value is sqrt(2). If the sums meet on
        // any other pair of codes, the tests on d below all fail and the result is false.
        if (bm == bn) {
            double e = 0;
            bool end = true;
            if (cm == 1 && cn == 3)
                e = 1;
            else if (cm == 2 && cn == 4)
                e = std::sqrt(b / (b + 1));
            else if (cm == 1 && cn == 2)
                e = 1;
            else if (cm == 3 && cn == 4)
                e = std::sqrt((b + 2) / (b + 1));
            else
                end = false;
            if (end) {
                w = k;
                // A single excitation leaves everything after w unchanged, so a later difference
                // means no coupling.
                for (int j = k + 1; j < na; ++j)
                    if (m[j] != n[j]) return false;
                value = x * e;
                return true;
            }
        }
        // Inside the open segment the sums must differ by exactly one, and both walks must hold
        // the same number of electrons in the level.
        const int d = bm - bn;
        if (cm == 1 && cn == 1 && (d == 1 || d == -1))
            continue;
        else if (cm == 4 && cn == 4 && (d == 1 || d == -1))
            x = -x;
        else if (cm == 2 && cn == 2 && d == -1)
            x *= std::sqrt(b * b - 1) / b;
        else if (cm == 2 && cn == 2 && d == 1)
            x = -x;
        else if (cm == 3 && cn == 3 && d == -1)
            x = -x;
        else if (cm == 3 && cn == 3 && d == 1)
            x *= std::sqrt((b + 2) * (b + 2) - 1) / (b + 2);
        else if (cm == 3 && cn == 2 && d == -1)
            x *= 1 / b;
        else if (cm == 2 && cn == 3 && d == 1)
            x *= -1 / (b + 2);
        else
            return false;
    }
    // The levels ran out with the segment still open.
    return false;
}

// Collects every nonzero <i|E_pq|j> of CSF i, diagonal terms first, with p and q as full orbital
// numbers (ndoub added). The space must have been built with check false, since otherwise iocsf
// and the excitation tables hold only zeros.
std::vector<MqEntry> mq_csf_couplings(const MqCsfSpace& sp, int ndoub, int i) {
    const int na = sp.nmoact;
    std::vector<MqEntry> out;
    const int c = sp.iocsf[2 * size_t(i - 1)], f = sp.iocsf[2 * size_t(i - 1) + 1];
    const int32_t* occ = sp.iocc.data() + size_t(na + 1) * (c - 1);
    // Occupation codes are one above the electron count: code 2 gives 1.0, code 3 gives 2.0, and
    // empty orbitals give no entry.
    for (int p = 1; p <= na; ++p)
        if (occ[p - 1] != 1) out.push_back({i, i, ndoub + p, ndoub + p, double(occ[p - 1] - 1)});
    std::vector<int32_t> ci(static_cast<size_t>(na)), cj(static_cast<size_t>(na));
    mq_step_codes(sp, c, f, ci.data());
    for (int q = 1; q <= na; ++q)
        for (int p = 1; p <= na; ++p) {
            if (p == q) continue;
            // Take an electron out of p, then put one into q. If p is empty j1 is 0, and column 0
            // of i1ex2 is all zero, so c2 becomes 0 without a separate test.
            const int j1 = sp.i1ex1[size_t(na) * c + (p - 1)];
            const int c2 = sp.i1ex2[size_t(na) * j1 + (q - 1)];
            if (c2 == 0) continue;
            // nsnsf holds running totals, so the CSFs of c2 are numbered from nsnsf[c2-1] + 1 to
            // nsnsf[c2].
            for (int j = sp.nsnsf[size_t(c2 - 1)] + 1; j <= sp.nsnsf[size_t(c2)]; ++j) {
                if (j == i) continue;
                mq_step_codes(sp, c2, j - sp.nsnsf[size_t(c2 - 1)], cj.data());
                int z = 0, w = 0;
                double v = 0;
                // The lower-numbered CSF goes in as the first walk. When that is j, the extra
                // electron at z belongs to j, so p and q are taken from w and z in the push below.
                const bool hit = j > i ? mq_walk_coupling(ci.data(), cj.data(), na, z, w, v)
                                       : mq_walk_coupling(cj.data(), ci.data(), na, z, w, v);
                if (!hit) continue;
                if (j > i)
                    out.push_back({i, j, ndoub + z + 1, ndoub + w + 1, v});
                else
                    out.push_back({i, j, ndoub + w + 1, ndoub + z + 1, v});
            }
        }
    return out;
}

// Writes this process's share of the coupling file and returns the entry count over all CSFs, not
// just the local ones. Every process therefore computes every CSF, which also lets each one meet
// the maxcsf stop at the same i.
int64_t mqcig1(int iw, int lpout, int unit, int maxcsf, int ndoub, const MqCsfSpace& sp) {
    const bool master = PAR.maswrk != 0;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQCIG1 ***')");
        mqdebg(iw, {"LUNFTP", "MAXCSF", " NDOUB", "  NORB", "  NOCF", "MAXSOC", "MAXSPF"},
               {unit, maxcsf, ndoub, ndoub + sp.nmoact, sp.nocf, sp.maxsoc, sp.maxspf});
        mqdebg(iw, {"  NCSF", " NOCFI", "     -", "     -", "     -", "     -", "     -"},
               {sp.ncsf, sp.nocfi, 0, 0, 0, 0, 0});
    }
    MQFT02 = Mqft02{};
    int64_t total = 0;
    std::vector<int32_t> labels;
    std::vector<double> values;
    for (int i = 1; i <= sp.ncsf; ++i) {
        const std::vector<MqEntry> e = mq_csf_couplings(sp, ndoub, i);
        if (int64_t(e.size()) > maxcsf) {
            if (master)
                fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQCIG1 ***'/1X,'NWRITE=',I15,' IS GREATER THAN MAXCSF=',I15)",
                       maxcsf + 1, maxcsf);
            abrt();
        }
        total += int64_t(e.size());
        if (lpout < -99 && master)
            for (const MqEntry& x : e)
                fwrite(iw, "(' NTYPE=',I5,'  <',I3,'/',I2,'+,',I2,'-/',I3,'> =',F12.8)", i, i, x.p, x.q, x.j, x.v);
        // CSFs are dealt out in turn: with three processes, process 0 writes 1, 4, 7 and so on.
        // The totals above must be taken before this skip.
        if ((i - 1) % PAR.nproc != PAR.me) continue;
        // The header comes before its data and gives the entry count needed to size the read. Its
        // flag is 0 only for CSF ncsf.
        const int32_t head[2] = {i < sp.ncsf ? 1 : 0, int32_t(e.size())};
        sqwrit_parts(unit, {{head, 8}});
        labels.assign(4 * e.size(), 0);
        values.assign(e.size(), 0.0);
        for (size_t k = 0; k < e.size(); ++k) {
            labels[4 * k] = e[k].i;
            labels[4 * k + 1] = e[k].j;
            labels[4 * k + 2] = e[k].p;
            labels[4 * k + 3] = e[k].q;
            values[k] = e[k].v;
        }
        mqgenw(unit, int64_t(labels.size()), int64_t(values.size()), labels.data(), values.data());
        // These counters cover the local file alone: records, then entries.
        ++MQFT02.nwft0;
        MQFT02.nwft0p += int64_t(e.size());
    }
    if (lpout < 0 && master) {
        lwrite(iw, "INWFT0=", sp.ncsf);
        lwrite(iw, "NWFT0 =", MQFT02.nwft0);
        lwrite(iw, "NWFT0P=", MQFT02.nwft0p);
    }
    return total;
}

}  // namespace korvid

namespace korvid {

// Collects <c2,f2|E_ab|c,f> for a fixed orbital a and configuration c, with b running over the
// active orbitals. c2 is not stored, as a, b and c determine it through the excitation tables.
std::vector<MqPtEntry> mq_pt_entries(const MqCsfSpace& sp, int ndoub, int a, int c) {
    const int na = sp.nmoact, ka = a - ndoub;
    std::vector<MqPtEntry> out;
    const int nfc = sp.nsnsf[size_t(c)] - sp.nsnsf[size_t(c - 1)];
    const int32_t occ = sp.iocc[size_t(na + 1) * (c - 1) + (ka - 1)];
    if (occ != 1)
        for (int f = 1; f <= nfc; ++f) out.push_back({a, f, f, double(occ - 1)});
    std::vector<int32_t> wc(static_cast<size_t>(na)), wd(static_cast<size_t>(na));
    for (int kb = 1; kb <= na; ++kb) {
        if (kb == ka) continue;
        // The electron leaves b and enters a, so here the first table is indexed by kb and the
        // second by ka.
        const int j1 = sp.i1ex1[size_t(na) * c + (kb - 1)];
        const int c2 = sp.i1ex2[size_t(na) * j1 + (ka - 1)];
        if (c2 == 0) continue;
        const int nfd = sp.nsnsf[size_t(c2)] - sp.nsnsf[size_t(c2 - 1)];
        for (int f2 = 1; f2 <= nfd; ++f2) {
            mq_step_codes(sp, c2, f2, wd.data());
            for (int f = 1; f <= nfc; ++f) {
                mq_step_codes(sp, c, f, wc.data());
                int z = 0, w = 0;
                double v = 0;
                // The same order rule as for the CSFs, applied to configuration numbers. z and w
                // are ignored because a and b are already known.
                const bool hit = c2 < c ? mq_walk_coupling(wd.data(), wc.data(), na, z, w, v)
                                        : mq_walk_coupling(wc.data(), wd.data(), na, z, w, v);
                if (hit) out.push_back({ndoub + kb, f2, f, v});
            }
        }
    }
    return out;
}

// Writes the entries in blocks of at most length, for each a and then each c. There is no split
// over processes. length must be positive, or the splitting loop would not advance.
void mqptg1(int iw, int lpout, int unit, int ndoub, int length, const MqCsfSpace& sp) {
    const bool master = PAR.maswrk != 0;
    const int norb = ndoub + sp.nmoact;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQPTG1 ***')");
        mqdebg(iw, {"LUNFTP", " NDOUB", "  NORB", "  NCSF", "  NOCF", "MAXSOC", "MAXSPF"},
               {unit, ndoub, norb, sp.ncsf, sp.nocf, sp.maxsoc, sp.maxspf});
        mqdebg(iw, {"LENGTH", " NOCFI", "     -", "     -", "     -", "     -", "     -"},
               {length, sp.nocfi, 0, 0, 0, 0, 0});
    }
    std::vector<int32_t> labels;
    std::vector<double> values;
    auto block = [&](int flag, int a, int c, const MqPtEntry* e, int n) {
        const int32_t head[4] = {flag, a, c, n};
        sqwrit_parts(unit, {{head, 16}});
        labels.assign(3 * size_t(n), 0);
        values.assign(size_t(n), 0.0);
        for (int k = 0; k < n; ++k) {
            labels[3 * size_t(k)] = e[k].b;
            labels[3 * size_t(k) + 1] = e[k].f2;
            labels[3 * size_t(k) + 2] = e[k].f;
            values[size_t(k)] = e[k].v;
        }
        mqgenw(unit, 3 * int64_t(n), n, labels.data(), values.data());
    };
    for (int a = ndoub + 1; a <= norb; ++a)
        for (int c = 1; c <= sp.nocf; ++c) {
            const std::vector<MqPtEntry> e = mq_pt_entries(sp, ndoub, a, c);
            if (lpout < -99 && master)
                for (const MqPtEntry& x : e) {
                    const int c2 =
                        x.b == a ? c
                                 : sp.i1ex2[size_t(sp.nmoact) * sp.i1ex1[size_t(sp.nmoact) * c + (x.b - ndoub - 1)] +
                                            (a - ndoub - 1)];
                    fwrite(iw, "(' <',I5,',',I3,'/',I2,'+,',I2,'-/',I5,',',I3,'> =',F12.8)", c2, x.f2, a, x.b, c, x.f,
                           x.v);
                }
            size_t at = 0;
            // With length 100, 250 entries give blocks of 100, 100 and 50, while 200 give two of
            // 100. The strict test leaves the last full block for the closing write.
            while (e.size() - at > size_t(length)) {
                block(100, a, c, e.data() + at, length);
                at += size_t(length);
            }
            // Each (a, c) ends with one closing block, even when it has no entries. Its flag tells
            // how far the end reaches: 10 more configurations follow for this a, 1 another orbital
            // follows, 0 the file is complete; 100 above means more blocks of the same pair.
            const int flag = c < sp.nocf ? 10 : (a < norb ? 1 : 0);
            block(flag, a, c, e.data() + at, int(e.size() - at));
        }
}

}  // namespace korvid

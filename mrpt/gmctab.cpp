// Reference tables (the position of every walk in the reference list and the bit strings of the
// reference determinants) and the ionized determinant spaces of the perturbation step.
#include <algorithm>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"

namespace korvid {

void os_make_tables(std::vector<int32_t>& ref, std::vector<int32_t>& pos, std::vector<int32_t>& bits) {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_make_tables ", 45);
        ut_init_time();
    }
    const int ndet = OSGMCPT.ndet, nwalk = OSGMCPT.nwalk;
    ref.assign(size_t(ndet), 0);
    seqrew(OSLUN.ref);
    os_lab_read(OSLUN.ref, ndet, ref.data());
    pos.assign(size_t(nwalk), 0);
    for (int i = 0; i < ndet; ++i) pos[size_t(ref[size_t(i)] - 1)] = i + 1;
    bits.assign(size_t(2 * ndet), 0);
    for (int i = 0; i < ndet; ++i) os_det2int(ref[size_t(i)], &bits[size_t(2 * i)], 0);
    seqrew(OSLUN.o2r);
    os_lab_write(OSLUN.o2r, nwalk, pos.data());
    seqrew(OSLUN.roc);
    os_lab_write(OSLUN.roc, 2 * ndet, bits.data());
    if (timed) ut_report_time();
}

namespace {

// Every string of space s's pattern made from occ, handed to visit (occ restored after each).
template <typename F>
void patterns(int s, int32_t* occ, int n, F visit) {
    std::vector<int> o, u;
    for (int k = 0; k < n; ++k) (occ[k] ? o : u).push_back(k);
    const int no = int(o.size()), nu = int(u.size());
    switch (s) {
        case -2:
            for (int i = 0; i < no; ++i)
                for (int j = 0; j < i; ++j) {
                    occ[o[size_t(i)]] = occ[o[size_t(j)]] = 0;
                    visit();
                    occ[o[size_t(i)]] = occ[o[size_t(j)]] = 1;
                }
            break;
        case -1:
            for (int i = 0; i < no; ++i)
                for (int j = 0; j < i; ++j) {
                    const int a = o[size_t(i)], b = o[size_t(j)];
                    occ[a] = occ[b] = 0;
                    std::vector<int> t = u;
                    t.push_back(a);
                    t.push_back(b);
                    for (int x : t) {
                        occ[x] = 1;
                        visit();
                        occ[x] = 0;
                    }
                    occ[a] = occ[b] = 1;
                }
            break;
        case 0:
            for (int i = 0; i < no; ++i) {
                const int a = o[size_t(i)];
                occ[a] = 0;
                for (int q = 0; q <= nu; ++q) {
                    const int x = q < nu ? u[size_t(q)] : a;
                    occ[x] = 1;
                    visit();
                    occ[x] = 0;
                }
                occ[a] = 1;
            }
            break;
        case 1:
            for (int i = 0; i < no; ++i) {
                const int a = o[size_t(i)];
                occ[a] = 0;
                std::vector<int> t = u;
                t.push_back(a);
                for (size_t p = 0; p < t.size(); ++p) {
                    occ[t[p]] = 1;
                    for (size_t q = 0; q < p; ++q) {
                        occ[t[q]] = 1;
                        visit();
                        occ[t[q]] = 0;
                    }
                    occ[t[p]] = 0;
                }
                occ[a] = 1;
            }
            break;
        default:
            for (int p = 0; p < nu; ++p)
                for (int q = 0; q < p; ++q) {
                    occ[u[size_t(p)]] = occ[u[size_t(q)]] = 1;
                    visit();
                    occ[u[size_t(p)]] = occ[u[size_t(q)]] = 0;
                }
            break;
    }
}

}  // namespace

void os_make_ionized_dets(int64_t nmark, std::vector<int32_t>& ref) {
    const bool timed = OSLUN.lpout == 1 && PAR.maswrk;
    if (timed) {
        os_banner(" Routine os_make_ionized_dets ", 39);
        ut_init_time();
    }
    Osgmcpt& m = OSGMCPT;
    const int ndet = m.ndet, n = OSGLOBAL.nso;
    const int64_t niobuf = m.niobuf;
    nmark = std::max<int64_t>(nmark, 1);
    ref.assign(size_t(ndet), 0);
    seqrew(OSLUN.ref);
    os_lab_read(OSLUN.ref, ndet, ref.data());
    const int units[5] = {OSLUN.rm2, OSLUN.rm1, OSLUN.r00, OSLUN.rp1, OSLUN.rp2};
    std::vector<int32_t> block, mark;
    block.reserve(size_t(std::min<int64_t>(niobuf, 1 << 20)));
    std::vector<int32_t> occ(size_t(std::max(n, 1)));
    const bool share = PAR.goparr();
    const int np = share ? std::max<int>(PAR.nproc, 1) : 1, me = share ? PAR.me : 0;
    if (share) {
        // The marks are summed block by block: one block size for all processes, the smallest.
        std::vector<double> all(size_t(np), 0.0);
        all[size_t(me)] = double(nmark);
        pxj_gsumf(5000, all.data(), np);
        nmark = int64_t(*std::min_element(all.begin(), all.end()) + 0.5);
    }
    for (int s = -2; s <= 2; ++s) {
        const int unit = units[s + 2];
        seqrew(unit);
        int32_t& count = m.ndion[size_t(s + 2)];
        count = 0;
        block.clear();
        const int32_t d = OSGRAPH.ndpt[size_t(s + 2)];
        for (int64_t lo = 1; lo <= std::max<int64_t>(d, 1); lo += nmark) {
            const int64_t hi = std::min<int64_t>(lo + nmark - 1, d);
            mark.assign(size_t(std::max<int64_t>(hi - lo + 1, 0)), 0);
            // In a parallel run each process marks what its share of the reference determinants
            // reaches and the marks are summed: every process gets the same list.
            for (int i = 0; i < ndet; ++i) {
                if (share && i % np != me) continue;
                os_det2occ(ref[size_t(i)], occ.data(), 0);
                patterns(s, occ.data(), n, [&]() {
                    int32_t w = 0;
                    os_occ2detx(w, occ.data(), s);
                    if (w >= lo && w <= hi) mark[size_t(w - lo)] = 1;
                });
            }
            if (share && !mark.empty()) pxj_gsumi(5000, mark.data(), int64_t(mark.size()));
            for (int64_t w = lo; w <= hi; ++w) {
                if (!mark[size_t(w - lo)]) continue;
                ++count;
                if (int64_t(block.size()) == niobuf) {
                    const int32_t full = int32_t(niobuf);
                    os_lab_write(unit, 1, &full);
                    os_lab_write(unit, full, block.data());
                    block.clear();
                }
                block.push_back(int32_t(w));
            }
        }
        if (s == -1 && OSGLOBAL.nelact == 1) {
            count = 1;
            block.assign(1, 1);
        }
        const int32_t last = int32_t(block.size()), end = -1;
        os_lab_write(unit, 1, &last);
        os_lab_write(unit, last, block.data());
        os_lab_write(unit, 1, &end);
    }
    if (PAR.maswrk) {
        fwrite(OSLUN.iw, "(/,1X,'Dimension of ionized spaces for PT:')");
        fwrite(OSLUN.iw, "(1X,'(N-2) space:',I13,' /  (N-1) space:',I13,' /  N space:',I13)", m.ndion[0], m.ndion[1],
               m.ndion[2]);
        fwrite(OSLUN.iw, "(1X,'(N+1) space:',I13,' /  (N+2) space:',I13)", m.ndion[3], m.ndion[4]);
    }
    if (timed) ut_report_time();
}

}  // namespace korvid

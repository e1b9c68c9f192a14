// The work files of the open-shell coupled-cluster program and the integral passes that sort the
// transformed integrals into spin and orbital classes: one pass for the blocks with at most two
// virtual indices, one for those with three, then chunks of the four-virtual block.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cc/ccio.h"
#include "cc/rocc.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

struct FileSpec {
    int member;
    const char* name;
    int unit;
};
// In the order of opening.
constexpr FileSpec kFiles[] = {
    {5, "AMPROCC", 70},  {22, "ITOPNCC", 71}, {20, "FOCKMTX", 72}, {23, "LAMB23", 73},  {1, "VHHAA", 74},
    {2, "VHHBB", 75},    {3, "VHHAB", 76},    {4, "VMAA", 77},     {6, "VMBB", 78},     {7, "VMAB", 79},
    {8, "VMBA", 80},     {9, "VHPRAA", 81},   {10, "VHPRBB", 82},  {13, "VHPRAB", 83},  {11, "VHPLAA", 84},
    {12, "VHPLBB", 85},  {14, "VHPLAB", 86},  {15, "VHPLBA", 87},  {16, "VEAA", 88},    {17, "VEBB", 89},
    {18, "VEAB", 90},    {19, "VEBA", 91},    {21, "VPPPP", 92},   {24, "INTERM1", 93}, {25, "INTERM2", 94},
    {26, "INTERM3", 95},
};

int64_t record_length(int member, int noa, int nua, int nob, int nub) {
    const auto& s = NNROHF.s;
    const auto& m = NNMAX.s;
    switch (member) {
        case 1:
            return s[5];
        case 2:
            return s[8];
        case 3:
            return s[18];
        case 4:
            return s[5];
        case 5:
            return m[4];
        case 6:
            return s[8];
        case 7:
            return s[18];
        case 8:
            return s[18];
        case 9:
            return s[1];
        case 10:
            return s[4];
        case 11:
            return s[1];
        case 12:
            return s[4];
        case 13:
            return s[1];
        case 14:
            return s[3];
        case 15:
            return s[2];
        case 16:
            return s[11];
        case 17:
            return s[14];
        case 18:
            return s[17];
        case 19:
            return s[17];
        case 20:
            return int64_t(std::max(nua, nub)) * std::max(nua, nub);
        case 21:
            return m[6];
        case 22:
            return m[4];
        case 23:
            return m[6];
        case 24:
            return m[4];
        case 25:
            return m[8];
        case 26:
            return m[6];
    }
    (void)noa, (void)nob;
    return 0;
}

// Orbital classes. An orbital label x (1-based) is of category 0 (x <= NOB: occupied in both
// spins), 1 (NOB < x <= NOA: occupied alpha, virtual beta) or 2 (virtual in both).
enum Cls { OA = 0, VA = 1, OB = 2, VB = 3 };

// One integral block: the classes of its four storage positions, and for the physicist integral
// <x_p0 x_p1 | x_p2 x_p3> of its element the storage positions p; anti: <||> (same spin).
struct Block {
    int member;  // CCOPIO member of its file
    const char* label;
    Cls cls[4];
    int p[4];
    bool anti;
};

// In the file order of the pass-1 and pass-2 arrays.
const Block kPass1[14] = {
    {1, "<OA OA||OA OA>", {OA, OA, OA, OA}, {0, 1, 2, 3}, true},
    {2, "<OB OB||OB OB>", {OB, OB, OB, OB}, {0, 1, 2, 3}, true},
    {3, "<OA OB||OA OB>", {OA, OB, OA, OB}, {0, 1, 2, 3}, false},
    {4, "<VA OA||OA OA>", {OA, OA, OA, VA}, {0, 1, 2, 3}, true},
    {6, "<VB OB||OB OB>", {OB, OB, OB, VB}, {0, 1, 2, 3}, true},
    {7, "<VA OB||OA OB>", {OA, OB, VA, OB}, {0, 1, 2, 3}, false},
    {8, "<OA VB||OA OB>", {OA, OB, OA, VB}, {0, 1, 2, 3}, false},
    {9, "(VA OA  VA OA)", {VA, OA, VA, OA}, {0, 2, 1, 3}, true},    // X(a,i,b,j) = <ab||ij>
    {10, "(VB OB  VB OB)", {VB, OB, VB, OB}, {0, 2, 1, 3}, true},   //
    {13, "(VA OB  VA OB)", {VA, OA, VB, OB}, {0, 2, 1, 3}, false},  // X(a,i,b,j) = <ab|ij>
    {11, "<VA OA||VA OA>", {VA, OA, VA, OA}, {0, 3, 2, 1}, true},   // X(a,i,b,j) = <aj||bi>
    {12, "<VB OB||VB OB>", {VB, OB, VB, OB}, {0, 3, 2, 1}, true},   //
    {14, "<VA OB||VA OB>", {VA, OB, VA, OB}, {0, 1, 2, 3}, false},
    {15, "<OA VB||OA VB>", {VB, OA, VB, OA}, {0, 1, 2, 3}, false},
};
const Block kPass2[4] = {
    {16, "<VA VA||OA VA>", {VA, VA, VA, OA}, {0, 1, 2, 3}, true},
    {17, "<VB VB||OB VB>", {VB, VB, VB, OB}, {0, 1, 2, 3}, true},
    {18, "<VA VB||OA VB>", {VA, VB, OA, VB}, {0, 1, 2, 3}, false},
    {19, "<VA VB||VA OB>", {VA, VB, VA, OB}, {0, 1, 2, 3}, false},
};
// The slices of VPPPP, the last index a chunk of virtual orbitals.
const Block kPassV[3] = {
    {21, "<VA VA||VA VA>", {VA, VA, VA, VA}, {0, 1, 2, 3}, true},
    {21, "<VB VB||VB VB>", {VB, VB, VB, VB}, {0, 1, 2, 3}, true},
    {21, "<VA VB||VA VB>", {VA, VB, VA, VB}, {0, 1, 2, 3}, false},
};

bool in_class(int category, Cls c) {
    switch (c) {
        case OA:
            return category <= 1;
        case VA:
            return category == 2;
        case OB:
            return category == 0;
        case VB:
            return category >= 1;
    }
    return false;
}

// One way a physicist integral <PQ|RS> lands in a block: storage position k takes the label of
// physicist slot slot[k], less base[k], times stride[k]; sign -1 for the exchange term.
struct Hit {
    double* dst;
    int64_t stride[4];
    int base[4];
    int slot[4];
    double sign;
    int lo, hi;  // accepted range of the label of slot[3] (the chunk of a four-virtual pass)
};

struct HitTable {
    std::array<std::vector<Hit>, 81> by_code;
};

struct Sizes {
    int noa, nua, nob, nub;
    int size(Cls c) const { return c == OA ? noa : c == VA ? nua : c == OB ? nob : nub; }
    int base(Cls c) const { return c == VA ? noa : c == VB ? nob : 0; }
};

// Adds the direct and (same-spin) exchange hits of block b, stored in dst with the last extent
// cut to [lo, hi] (labels), to the table.
void add_block(HitTable& t, const Sizes& z, const Block& b, double* dst, int lo, int hi) {
    int64_t stride[4];
    int64_t st = 1;
    for (int k = 0; k < 4; ++k) {
        stride[k] = st;
        st *= z.size(b.cls[k]);
    }
    for (int term = 0; term < (b.anti ? 2 : 1); ++term) {
        // Physicist slot s of <PQ|RS> holds storage position q[s]: direct <x_p0 x_p1|x_p2 x_p3>,
        // exchange <x_p0 x_p1|x_p3 x_p2>.
        int q[4] = {b.p[0], b.p[1], b.p[2], b.p[3]};
        if (term == 1) std::swap(q[2], q[3]);
        Hit h{};
        h.dst = dst;
        h.sign = term == 0 ? 1.0 : -1.0;
        for (int s = 0; s < 4; ++s) {
            const int k = q[s];
            h.slot[k] = s;
            h.stride[k] = stride[k];
            h.base[k] = k == 3 ? lo : z.base(b.cls[k]) + 1;
        }
        h.lo = lo;
        h.hi = hi;
        for (int code = 0; code < 81; ++code) {
            int cat[4] = {code % 3, (code / 3) % 3, (code / 9) % 3, code / 27};
            bool ok = true;
            for (int k = 0; k < 4 && ok; ++k) ok = in_class(cat[h.slot[k]], b.cls[k]);
            if (ok) t.by_code[size_t(code)].push_back(h);
        }
    }
}

// Reads the transformed-integral file once and scatters every distinct ordering of each
// integral through the table; keep(cat, label) tells from the four categories and labels whether
// the integral can reach a block of the pass at all.
template <class Keep>
void pass(int imo, double* b1, int32_t* b2, int64_t nintmx, const Sizes& z, const HitTable& t, Keep keep) {
    seqrew(imo);
    if (PAR.maswrk) seqadv(imo);
    const int labsiz = PCKLAB.labsiz;
    for (;;) {
        int32_t count = 0;
        pread(imo, b1, b2, count, nintmx);
        if (count == 0) break;
        const int64_t n = std::abs(int64_t(count));
        if (n > nintmx) {
            if (PAR.maswrk) lwrite(IOFILE.iw, "CONFUSION WITH INTEGRALS IN -OPCCINTS-");
            abrt();
        }
        for (int64_t e = 0; e < n; ++e) {
            int x[4];
            unpack_label(b2, e, labsiz, x[0], x[1], x[2], x[3]);
            int c[4];
            for (int q = 0; q < 4; ++q) c[q] = x[q] <= z.nob ? 0 : x[q] <= z.noa ? 1 : 2;
            if (!keep(c, x)) continue;
            const double v = b1[e];
            // The distinct orderings of (x0 x1|x2 x3): the pairs swapped unless equal, each pair
            // turned unless its two labels are equal; <PQ|RS> = (PR|QS).
            const bool same_pair = (x[0] == x[2] && x[1] == x[3]) || (x[0] == x[3] && x[1] == x[2]);
            for (int swap = 0; swap < (same_pair ? 1 : 2); ++swap) {
                const int f0 = swap ? 2 : 0, f1 = swap ? 3 : 1, g0 = swap ? 0 : 2, g1 = swap ? 1 : 3;
                for (int tf = 0; tf < (x[f0] == x[f1] ? 1 : 2); ++tf)
                    for (int tg = 0; tg < (x[g0] == x[g1] ? 1 : 2); ++tg) {
                        const int p0 = tf ? f1 : f0, p1 = tf ? f0 : f1, q0 = tg ? g1 : g0, q1 = tg ? g0 : g1;
                        // chemist (p0 p1|q0 q1): physicist <p0 q0|p1 q1>
                        const int phys[4] = {x[p0], x[q0], x[p1], x[q1]};
                        const int code = c[p0] + 3 * c[q0] + 9 * c[p1] + 27 * c[q1];
                        for (const Hit& h : t.by_code[size_t(code)]) {
                            const int last = phys[h.slot[3]];
                            if (last < h.lo || last > h.hi) continue;
                            int64_t off = 0;
                            for (int s = 0; s < 4; ++s) off += (phys[h.slot[s]] - h.base[s]) * h.stride[s];
                            h.dst[off] += h.sign * v;
                        }
                    }
            }
        }
        if (count < 0) break;
    }
}

int count_of(const int c[4], int k) { return (c[0] == k) + (c[1] == k) + (c[2] == k) + (c[3] == k); }

int64_t block_words(const Sizes& z, const Block& b) {
    int64_t w = 1;
    for (Cls c : b.cls) w *= z.size(c);
    return w;
}

void wrote(int iw, int64_t words, const char* label, int unit) {
    fwrite(iw, "(11X,'WROTE',I15,' WORDS OF ',A14,' INTS TO FILE',I4)", words, label, unit);
}

}  // namespace

void opccfile(int noa, int nua, int nob, int nub) {
    const bool ccsd_only = WFNOPT.cctyp == "CCSD";
    for (const FileSpec& f : kFiles) {
        CCOPIO.u[size_t(f.member)] = f.unit;
        if (ccsd_only && (f.member == 23 || f.member == 26)) continue;
        const int64_t len = std::max<int64_t>(1, record_length(f.member, noa, nua, nob, nub));
        // A file left open by an earlier calculation with other block sizes would have records of
        // the wrong length: its contents belong to that calculation.
        if (cc_reclen(f.unit) != 0 && cc_reclen(f.unit) != len) cc_close(f.unit, "DELETE");
        cc_open(f.unit, len, f.name);
    }
}

void wrint(int64_t start, int64_t count, int64_t len, const double* buf, int unit) {
    for (int64_t k = 0; k < count; ++k) wrrle(unit, start + k, len, buf + k * len);
}

void rdint(int64_t start, int64_t count, int64_t len, double* buf, int unit) {
    for (int64_t k = 0; k < count; ++k) rdrle(unit, start + k, len, buf + k * len);
}

void opccints(int iw, int imo, double* b1, int32_t* b2, int64_t nintmx, int noa, int nob, int nua, int nub,
              double* const a[14], double* const p[4], double* const q[3], int nca, int ncb) {
    const Sizes z{noa, nua, nob, nub};
    const int npass = std::max((nua - 1) / nca, (nub - 1) / ncb) + 3;

    auto write_blocks = [&](const Block* blocks, double* const* arr, int nb) {
        for (int k = 0; k < nb; ++k) {
            const Block& b = blocks[k];
            const int64_t len = int64_t(z.size(b.cls[0])) * z.size(b.cls[1]);
            const int64_t nrec = int64_t(z.size(b.cls[2])) * z.size(b.cls[3]);
            wrint(1, nrec, len, arr[k], CCOPIO.u[size_t(b.member)]);
        }
        for (int k = 0; k < nb; ++k)
            wrote(iw, block_words(z, blocks[k]), blocks[k].label, CCOPIO.u[size_t(blocks[k].member)]);
    };

    // Pass 1.
    {
        fwrite(iw, "(1X,'PASS=',I3,', WILL PROCESS [OO|OO], [VO|OO], [VV|OO],',' AND [VO|VO] INTEGRALS.')", 1);
        flshbf(iw);
        HitTable t;
        for (int k = 0; k < 14; ++k) {
            std::fill(a[k], a[k] + block_words(z, kPass1[k]), 0.0);
            const int last = z.base(kPass1[k].cls[3]);
            add_block(t, z, kPass1[k], a[k], last + 1, last + z.size(kPass1[k].cls[3]));
        }
        // At most two virtual positions: three labels virtual in both spins reach none.
        pass(imo, b1, b2, nintmx, z, t, [](const int c[4], const int*) { return count_of(c, 2) < 3; });
        write_blocks(kPass1, a, 14);
    }
    // Pass 2.
    {
        fwrite(iw, "(1X,'PASS=',I3,', WILL PROCESS [VV|VO] INTEGRALS.')", 2);
        flshbf(iw);
        HitTable t;
        for (int k = 0; k < 4; ++k) {
            std::fill(p[k], p[k] + block_words(z, kPass2[k]), 0.0);
            const int last = z.base(kPass2[k].cls[3]);
            add_block(t, z, kPass2[k], p[k], last + 1, last + z.size(kPass2[k].cls[3]));
        }
        // One occupied and three virtual positions.
        pass(imo, b1, b2, nintmx, z, t,
             [](const int c[4], const int*) { return count_of(c, 2) < 4 && count_of(c, 0) < 2; });
        write_blocks(kPass2, p, 4);
    }
    // The four-virtual passes, a chunk of alpha and of beta virtual orbitals each.
    fwrite(iw, "(1X,'PASSES',I3,' TO',I3,' WILL PROCESS [VV|VV] INTEGRALS.')", 3, npass);
    int mxa = 0, mxb = 0;
    bool done_a = false, done_b = false;
    const int64_t ua = nua, ub = nub;
    for (int ipass = 3; ipass <= npass; ++ipass) {
        // Next chunk of each spin; a spin whose virtual orbitals are all done stays empty.
        int mna = 0, mnb = 0;
        if (!done_a && mxa < nua) {
            mna = mxa + 1;
            mxa = std::min(nua, mxa + nca);
        } else {
            done_a = true;
            mxa = 0;
        }
        if (!done_b && mxb < nub) {
            mnb = mxb + 1;
            mxb = std::min(nub, mxb + ncb);
        } else {
            done_b = true;
            mxb = 0;
        }
        fwrite(iw, "(1X,'PASS=',I3,', DOING MN-MX ALPHA VIRTUAL=',I4,'-',I4,', MN-MX BETA VIRTUAL=',I4,'-',I4)", ipass,
               mna == 0 ? 0 : noa + mna, mna == 0 ? 0 : noa + mxa, mnb == 0 ? 0 : nob + mnb, mnb == 0 ? 0 : nob + mxb);
        flshbf(iw);
        const int nda = mna == 0 ? 0 : mxa - mna + 1, ndb = mnb == 0 ? 0 : mxb - mnb + 1;
        std::fill(q[0], q[0] + ua * ua * ua * nda, 0.0);
        std::fill(q[1], q[1] + ub * ub * ub * ndb, 0.0);
        std::fill(q[2], q[2] + ua * ua * ub * ndb, 0.0);
        HitTable t;
        if (nda > 0) add_block(t, z, kPassV[0], q[0], noa + mna, noa + mxa);
        if (ndb > 0) {
            add_block(t, z, kPassV[1], q[1], nob + mnb, nob + mxb);
            add_block(t, z, kPassV[2], q[2], nob + mnb, nob + mxb);
        }
        // Four virtual labels, one of them in a chunk.
        const int la = noa + mna, ha = noa + mxa, lb = nob + mnb, hb = nob + mxb;
        auto keep = [&](const int c[4], const int* x) {
            if (count_of(c, 0) > 0) return false;
            for (int q = 0; q < 4; ++q)
                if ((nda > 0 && x[q] >= la && x[q] <= ha) || (ndb > 0 && x[q] >= lb && x[q] <= hb)) return true;
            return false;
        };
        if (nda > 0 || ndb > 0) pass(imo, b1, b2, nintmx, z, t, keep);
        const int vp = CCOPIO.vpppp();
        for (int d = 0; d < nda; ++d) wrrle(vp, mna + d, ua * ua * ua, q[0] + ua * ua * ua * d);
        for (int d = 0; d < ndb; ++d) {
            wrrle(vp, nua + mnb + d, ub * ub * ub, q[1] + ub * ub * ub * d);
            wrrle(vp, nua + nub + mnb + d, ua * ua * ub, q[2] + ua * ua * ub * d);
        }
    }
    wrote(iw, ua * ua * ua * ua, kPassV[0].label, CCOPIO.vpppp());
    wrote(iw, ub * ub * ub * ub, kPassV[1].label, CCOPIO.vpppp());
    wrote(iw, ua * ua * ub * ub, kPassV[2].label, CCOPIO.vpppp());
    seqrew(imo);
}

}  // namespace korvid

// The CR-CC(2,3) triples corrections of open-shell CCSD with the left amplitudes, the code that
// holds every block in memory: for each occupied triple of a spin case the moment block M (the
// projection of the CCSD equations on the triples) and the left block L (the projection of
// <0|(Lambda1 + Lambda2) H-bar on the triples) over all virtual triples, antisymmetrised, and the
// sums of L M / D for the four denominators D_A .. D_D.
//
// Letters as in the other open-shell routines (first letter fastest; i j k l m n alpha occupied,
// capitals beta, a b c d e f alpha virtual). A block lives in one of several held orders, each a
// permutation of its stored order chosen so that the occupied indices fixed by the triple come
// last: the slice of a triple is then a contiguous matrix and every term one product. The terms
// are written by their stored index brackets (T2aa[m,b,a,i] = t_mi^ba); a term finds the held
// copy of its block whose trailing letters are the fixed ones.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/cctensor.h"
#include "cc/rocc.h"
#include "cc/rocctc.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

// Antisymmetrises x over its three indices and keeps one representative of each set: x(a,b,c) with
// a < b < c gets the six signed permutations of the old x, every other element becomes zero. Later
// code may therefore read the strictly ordered part only. No factor 1/6 is applied, so the caller
// must remove any double counting first. With n < 3 the result is all zero.
void permfull(int n, double* w, double* x) {
    const int64_t u = n, len = u * u * u;
    // The old values go to w first, because each result element reads six places of the block
    // being overwritten; w needs n^3 words and must not overlap x.
    veccop(len, w, x);
    std::fill(x, x + len, 0.0);
    // First index fastest: with n = 3 the only element kept, (0,1,2), is word 0 + 3 (1 + 3 * 2) =
    // 21.
    auto at = [u](int64_t a, int64_t b, int64_t c) { return a + u * (b + u * c); };
    for (int64_t a = 0; a < u - 2; ++a)
        for (int64_t b = a + 1; b < u - 1; ++b)
            for (int64_t c = b + 1; c < u; ++c)
                x[at(a, b, c)] =
                    w[at(a, b, c)] - w[at(c, b, a)] - w[at(b, a, c)] - w[at(a, c, b)] + w[at(b, c, a)] + w[at(c, a, b)];
}

// The two-index counterpart of permfull for blocks (a,b,C) whose first two indices have one spin.
// Only a < b is filled, as the old (a,b,C) minus (b,a,C), for each C; the diagonal and the a > b
// part are left zero. w needs n * n * m words and holds the old values.
void perm_aab(int n, int m, double* w, double* x) {
    const int64_t u = n, v = m, len = u * u * v;
    veccop(len, w, x);
    std::fill(x, x + len, 0.0);
    for (int64_t a = 0; a < u - 1; ++a)
        for (int64_t b = a + 1; b < u; ++b)
            for (int64_t c = 0; c < v; ++c) x[a + u * (b + u * c)] = w[a + u * (b + u * c)] - w[b + u * (a + u * c)];
}

// As perm_aab, but the equal-spin pair is the last two indices, (a,B,C) with B < C. The leading
// dimension is n for the first index and m for both others, so swapping B and C moves a whole
// column of n words.
void perm_abb(int n, int m, double* w, double* x) {
    const int64_t u = n, v = m, len = u * v * v;
    veccop(len, w, x);
    std::fill(x, x + len, 0.0);
    for (int64_t a = 0; a < u; ++a)
        for (int64_t b = 0; b < v - 1; ++b)
            for (int64_t c = b + 1; c < v; ++c)
                x[a + u * (b + v * c)] = w[a + u * (b + v * c)] - w[a + u * (c + v * b)];
}

// Fills the arrays of d from which the denominators D_C and D_D are put together, so that the
// triples loops only look up numbers. w1 to w4 are scratch: w1 and w3 take blocks, w4 the
// amplitudes, and w2 the single INTERM3 records read inside twoden. Their contents are lost, which
// is why lamb23_sums calls this before the stages fill the same arrays.
void denmake(int noa, int nua, int nob, int nub, double* w1, double* w2, double* w3, double* w4, const Cr23Den& d) {
    const Letters L(noa, nua, nob, nub);
    const int i1 = CCOPIO.interm1(), i2 = CCOPIO.interm2(), amp = CCOPIO.amprocc();
    // Reads a four-index block kept as one record for each pair of its last two letters, each
    // record as long as the product of the first two extents.
    auto load = [&](int unit, const char* idx, double* buf) {
        const int64_t len = L.ext[size_t(idx[0])] * L.ext[size_t(idx[1])];
        const int64_t nrec = L.ext[size_t(idx[2])] * L.ext[size_t(idx[3])];
        rdint(1, nrec, len, buf, unit);
    };
    // doo(p,q) = a(p,q,p,q) of a (m1,m2,m1,m2) block; dvv(r,d) = h_rd^rd of the INTERM3 records;
    // dvo(s,t) = c(s,t,s,t) of a (m3,m2,m3,m2) block.
    auto twoden = [&](int m1, int m2, int m3, int m4, int off, const double* a, const double* c, double* doo,
                      double* dvv, double* dvo) {
        const int64_t n1 = m1, n2 = m2, n3 = m3, n4 = m4;
        // Picks the elements whose first and second index pairs agree: with n1 = 2 and n2 = 3,
        // (p,q) = (1,2) is word 1 + 2 (2 + 3 (1 + 2 * 2)) = 35 of the 36.
        for (int64_t q = 0; q < n2; ++q)
            for (int64_t p = 0; p < n1; ++p) doo[p + n1 * q] = a[p + n1 * (q + n2 * (p + n1 * q))];
        for (int64_t dd = 0; dd < n4; ++dd) {
            // Record off + dd + 1 holds one value of the last virtual index as a matrix (r,d,r'),
            // and just the n3 words with d = dd and r = r' are kept. Reading record by record
            // means w2 never needs more than n3 * n4 * n3 words.
            rdrle(CCOPIO.interm3(), off + dd + 1, n3 * n4 * n3, w2);
            for (int64_t r = 0; r < n3; ++r) dvv[r + n3 * dd] = w2[r + n3 * (dd + n4 * r)];
        }
        // The same diagonal pick as for doo, now from a block whose pairs are virtual, occupied.
        for (int64_t t = 0; t < n2; ++t)
            for (int64_t s = 0; s < n3; ++s) dvo[s + n3 * t] = c[s + n3 * (t + n2 * (s + n3 * t))];
    };
    // With x(i,a,b,j) = t(i,a,b,j) v(a,i,b,j) over (m1,m3,m4,m2): r(i,a,b) -= sum_j x and
    // s(a,i,j) += sum_b x.
    auto threden = [&](int m1, int m2, int m3, int m4, const double* v, const double* t, double* r, double* s) {
        const int64_t n1 = m1, n2 = m2, n3 = m3, n4 = m4;
        // Both results are accumulated in the loops below, so they must start from zero.
        std::fill(r, r + n1 * n3 * n4, 0.0);
        std::fill(s, s + n3 * n1 * n2, 0.0);
        for (int64_t j = 0; j < n2; ++j)
            for (int64_t b = 0; b < n4; ++b)
                for (int64_t a = 0; a < n3; ++a)
                    for (int64_t i = 0; i < n1; ++i) {
                        // v has its first two indices in the opposite order to t, so the two
                        // factors are addressed with different strides.
                        const double x = t[i + n1 * (a + n3 * (b + n4 * j))] * v[a + n3 * (i + n1 * (b + n4 * j))];
                        // r is stored with its minus sign already in it; the denominator code
                        // subtracts r and adds s, so both pieces end up raising D_D by their plain
                        // sums.
                        r[i + n1 * (a + n3 * b)] -= x;
                        s[a + n3 * (i + n1 * j)] += x;
                    }
    };
    // The mixed products with the spins exchanged: r(J,B,a) -= sum_i x, s(B,J,i) += sum_a x.
    auto threbba = [&](const double* v, const double* t, double* r, double* s) {
        const int64_t oa = noa, ua = nua, ob = nob, ub = nub;
        // These two go with a beta first index and cannot be had from r3_ab and s3_ab, which have
        // already been summed over the index needed here.
        std::fill(r, r + ob * ub * ua, 0.0);
        std::fill(s, s + ub * ob * oa, 0.0);
        for (int64_t j = 0; j < ob; ++j)
            for (int64_t b = 0; b < ub; ++b)
                for (int64_t a = 0; a < ua; ++a)
                    for (int64_t i = 0; i < oa; ++i) {
                        const double x = t[i + oa * (a + ua * (b + ub * j))] * v[a + ua * (i + oa * (b + ub * j))];
                        r[j + ob * (b + ub * a)] -= x;
                        s[b + ub * (j + ob * i)] += x;
                    }
    };

    // The same-spin alpha part. The order of calls matters, since w3 holds first the INTERM2 block
    // and then the integrals: twoden must have taken its diagonal before load overwrites it.
    rdrle(i1, 7, L.size("ijkl"), w1);
    rdrle(i2, 1, L.size("aiem"), w3);
    twoden(noa, noa, nua, nua, 0, w1, w3, d.doo_aa, d.dvv_aa, d.dvo_aa);
    load(CCOPIO.vhpraa(), "aibj", w3);
    rdrle(amp, 3, L.size("iabj"), w4);
    threden(noa, noa, nua, nua, w3, w4, d.r3_aa, d.s3_aa);

    rdrle(i1, 8, L.size("IJKL"), w1);
    rdrle(i2, 2, L.size("AIEM"), w3);
    // INTERM3 holds nua alpha records, then nub beta ones, then the mixed ones, so the offsets are
    // 0, nua and nua + nub. With nua = 10 and nub = 12 the first mixed record is number 23.
    twoden(nob, nob, nub, nub, nua, w1, w3, d.doo_bb, d.dvv_bb, d.dvo_bb);
    load(CCOPIO.vhprbb(), "AIBJ", w3);
    rdrle(amp, 4, L.size("IABJ"), w4);
    threden(nob, nob, nub, nub, w3, w4, d.r3_bb, d.s3_bb);

    rdrle(i1, 9, L.size("iJkL"), w1);
    rdrle(i2, 4, L.size("aIeM"), w3);
    twoden(noa, nob, nua, nub, nua + nub, w1, w3, d.doo_ab, d.dvv_ab, d.dvo_ab);
    load(CCOPIO.vhprab(), "aiBJ", w3);
    rdrle(amp, 5, L.size("iaBJ"), w4);
    threden(noa, nob, nua, nub, w3, w4, d.r3_ab, d.s3_ab);
    // threbba uses the integrals and amplitudes still in w3 and w4 from the line before, so it
    // must run before w3 is read again.
    threbba(w3, w4, d.r3_ba, d.s3_ba);
    rdrle(i2, 3, L.size("AiEm"), w3);
    // The beta virtual, alpha occupied diagonal is taken by hand because twoden would also read
    // INTERM3 records and fill doo and dvv again.
    for (int64_t t = 0; t < noa; ++t)
        for (int64_t s = 0; s < nub; ++s) d.dvo_ba[s + nub * t] = w3[s + nub * (t + noa * (s + int64_t(nub) * t))];
}

// Words needed by the arrays lamb23_layout hands out for code 1. The multipliers must follow its
// take calls term by term: for example 8 s[1] is two L1, two HOV and four dvo arrays. A new array
// there needs a new word count here, or the last arrays run past the end of the memory.
int64_t lamb23_words() {
    const auto& s = NNMAX.s;
    const int64_t scratch = std::max({s[6], s[9], s[10]});
    return 8 * s[1] + 5 * s[2] + 5 * s[3] + 10 * s[4] + s[5] + 2 * s[6] + scratch + 6 * s[7] + 6 * s[8] + 4 * s[9] +
           4 * s[10];
}
// The count for code 2, where the left blocks go to disk: M and L share one array, and six s[4],
// three s[7] and three s[8] arrays are enough because the left and moment stages never hold their
// blocks together.
int64_t mom23_words() {
    const auto& s = NNMAX.s;
    const int64_t scratch = std::max({s[6], s[9], s[10]});
    return 8 * s[1] + 5 * s[2] + 5 * s[3] + 6 * s[4] + s[5] + s[6] + scratch + 3 * s[7] + 3 * s[8] + 4 * s[9] +
           4 * s[10];
}
// The count for code 3. It differs from code 1 by three s[8] arrays, since the largest
// three-virtual blocks are then parked on INTERM2 and read into three buffers.
int64_t lamb23_io_words() {
    const auto& s = NNMAX.s;
    const int64_t scratch = std::max({s[6], s[9], s[10]});
    return 8 * s[1] + 5 * s[2] + 5 * s[3] + 10 * s[4] + s[5] + 2 * s[6] + scratch + 6 * s[7] + 3 * s[8] + 4 * s[9] +
           4 * s[10];
}

namespace {

// In-place reordering of a dense block from the order of its letters `from` to that of `to` (the
// same letters), following the cycles of the permutation.
void reorder(const Letters& L, double* x, const std::string& from, const std::string& to) {
    if (from == to) return;
    const int n = int(from.size());
    // Room for at most six letters. The letters of a block must all differ, because a position is
    // looked up by its letter.
    int64_t ext[6], sstride[6], tpos[6];
    int64_t st = 1;
    // Extents in destination order; they are used to split a destination word number into its
    // indices.
    for (int k = 0; k < n; ++k) {
        ext[k] = L.ext[size_t(uint8_t(to[size_t(k)]))];
    }
    int64_t fst[6];
    // fst is the stride of each letter in the source order, and st ends as the length of the
    // block.
    for (int k = 0; k < n; ++k) {
        fst[k] = st;
        st *= L.ext[size_t(uint8_t(from[size_t(k)]))];
    }
    const int64_t total = st;
    // The stride each destination index has in the source: going from iabj to baij, the first
    // index is b, found at source position 2 with stride no * nu.
    for (int k = 0; k < n; ++k) {
        tpos[k] = int64_t(from.find(to[size_t(k)]));
        sstride[k] = fst[tpos[k]];
    }
    // The source word of destination word d.
    auto src = [&](int64_t d) {
        // Example from ia to ai with 2 values of i and 3 of a: word 4 splits into a = 4 % 3 = 1
        // and i = 1, and the source word is 1 * 2 + 1 * 1 = 3.
        int64_t s = 0;
        for (int k = 0; k < n; ++k) {
            s += (d % ext[k]) * sstride[k];
            d /= ext[k];
        }
        return s;
    };
    // One bit for each word is the only memory needed that grows with the block, in place of a
    // second copy of it.
    std::vector<bool> done(size_t(total), false);
    for (int64_t d0 = 0; d0 < total; ++d0) {
        // A word already placed belongs to a cycle that has been followed; moving it again would
        // undo the reordering.
        if (done[size_t(d0)]) continue;
        // The first word of a cycle is overwritten at once but needed by the last one, so it is
        // kept aside. In the 2 by 3 example the words 1, 2, 4, 3 form one cycle, while 0 and 5
        // stay where they are.
        const double keep = x[d0];
        int64_t d = d0;
        for (;;) {
            done[size_t(d)] = true;
            const int64_t s = src(d);
            if (s == d0) {
                x[d] = keep;
                break;
            }
            x[d] = x[s];
            d = s;
        }
    }
}

// A block in memory: its stored letters and the held order now in the array.
struct Held {
    std::string name;
    // Not owned: it points into the work arrays, and is null once park has moved the block to
    // disk.
    const double* p = nullptr;
    std::string stored, held;
    int rec = 0, buf = -1;  // kept on INTERM2 record rec, read into buffer buf when used
};

// Held order from a permutation in digits: held index h is stored index perm[h].
std::string heldof(const std::string& stored, const char* perm) {
    // For instance stored iabj with perm 3214 is held as baij, which leaves both occupied indices
    // last.
    std::string h;
    for (const char* c = perm; *c; ++c) h += stored[size_t(*c - '1')];
    return h;
}

// Just i, j, k and their capitals are fixed by a triple; the other occupied letters, such as m and
// M, are summation indices and count as free.
bool fixed_letter(char c) { return std::strchr("ijkIJK", c) != nullptr; }

// Running sums of L M / D, one for each of the four denominators.
struct Sums {
    double a = 0, b = 0, c = 0, d = 0;
};

// The blocks of one stage and the products of the terms.
struct Stage {
    const Letters& L;
    Arena& ar;
    // A block may be listed several times under one name with different held orders; slice takes
    // the first entry that fits.
    std::vector<Held> blocks;
    int val[128] = {};  // the values of the fixed letters of the triple
    double* bufp[3] = {};
    // Mutable because slice is const yet may read a record. Zero means that the buffer holds
    // nothing usable, which works as INTERM2 records are numbered from 1.
    mutable int cur[3] = {};  // the INTERM2 record each buffer holds

    Stage(const Letters& l, Arena& a) : L(l), ar(a) {}
    // Notes where the block is and copies nothing, so the array must stay unchanged for as long as
    // the terms of the stage are being formed.
    void add(const std::string& name, const double* p, const std::string& stored, const std::string& held) {
        blocks.push_back(Held{name, p, stored, held});
    }
    // The slice of block `name` for the bracket (term letters in stored order): its pointer and
    // its free letters.
    const double* slice(const std::string& name, const std::string& bracket, std::string& free) const {
        for (const Held& h : blocks) {
            if (h.name != name) continue;
            // Spells the term's own letters in the held order. For L2 stored iabj, held baij and
            // bracket kbai this gives abki: the two free letters come first, the fixed k and i
            // last.
            std::string t;
            for (char c : h.held) t += bracket[h.stored.find(c)];
            // Everything from cut on is a run of fixed letters; for abki cut is 2.
            size_t cut = t.size();
            while (cut > 0 && fixed_letter(t[cut - 1])) --cut;
            bool ok = true;
            // A fixed letter in front of a free one would make the slice non-contiguous, so this
            // copy is passed over and the next one of the same name is tried.
            for (size_t q = 0; q < cut; ++q)
                if (fixed_letter(t[q])) ok = false;
            if (!ok) continue;
            int64_t off = 0, st = 1;
            for (size_t q = 0; q < t.size(); ++q) {
                const int64_t e = L.ext[size_t(uint8_t(t[q]))];
                // Just the fixed letters move the start of the slice, but the stride grows with
                // every letter: abki starts at nu^2 (k + no i).
                if (q >= cut) off += st * val[size_t(uint8_t(t[q]))];
                st *= e;
            }
            free = t.substr(0, cut);
            const double* base = h.p;
            // A parked block is read whole on its first use, then served from the buffer until
            // another record replaces it. The pointer returned is good only until then, so one
            // term must not pair two blocks that share a buffer.
            if (h.buf >= 0) {
                if (cur[h.buf] != h.rec) {
                    rdrle(CCOPIO.interm2(), h.rec, L.size(h.stored.c_str()), bufp[h.buf]);
                    cur[h.buf] = h.rec;
                }
                base = bufp[h.buf];
            }
            return base + off;
        }
        // Reached when a term table and the held orders loaded for the stage do not match; going
        // on would give a wrong energy, so the run stops.
        lwrite(IOFILE.iw, "CR-CC(2,3) INTERNAL ERROR: NO HELD ORDER OF " + name + " SERVES " + bracket);
        abrt();
    }
    // out[ol] += alpha A[ba] B[bb].
    void t(double alpha, const char* a, const char* ba, const char* b, const char* bb, double* out, const char* ol) {
        std::string fa, fb;
        // After slicing, just free letters are left: those in ol label the result, and a letter
        // shared by both factors and absent from ol is summed. A factor with all its letters fixed
        // would be a plain number.
        const double* pa = slice(a, ba, fa);
        const double* pb = slice(b, bb, fb);
        ctr(L, ar, alpha, pa, fa.c_str(), pb, fb.c_str(), 1.0, out, ol);
    }
};

// One term of a table: sign, the two blocks and their brackets.
struct Term {
    // The brackets are in stored letter order, whatever order the copy in memory has; slice does
    // the translation.
    double s;
    const char *a, *ba, *b, *bb;
};

// Same-spin tables (alpha letters; the beta case upper-cases every letter and takes the beta
// blocks).
const Term kLeftSame[] = {
    {+1, "V2", "aibj", "L1", "kc"},    {-1, "V2", "aibk", "L1", "jc"},    {-1, "V2", "akbj", "L1", "ic"},
    {+1, "L2", "jbai", "HOV", "kc"},   {-1, "L2", "kbai", "HOV", "jc"},   {-1, "L2", "jbak", "HOV", "ic"},
    {-1, "L2", "mbai", "I14", "jkmc"}, {+1, "L2", "mbaj", "I14", "ikmc"}, {+1, "L2", "mbak", "I14", "jimc"},
    {+1, "L2", "jeai", "I2L", "kbce"}, {-1, "L2", "keai", "I2L", "jbce"}, {-1, "L2", "jeak", "I2L", "ibce"},
};
// In each row two of a, b, c sit on one same-spin block that is antisymmetric in them, so the six
// permutations of permfull count each distinct contribution twice. That is why same halves the sum
// first.
const Term kMomSame[] = {
    {-1, "T2", "mbai", "I10", "jkmc"}, {+1, "T2", "mbaj", "I10", "ikmc"}, {+1, "T2", "mbak", "I10", "jimc"},
    {+1, "T2", "jeai", "W7", "bcek"},  {-1, "T2", "keai", "W7", "bcej"},  {-1, "T2", "jeak", "W7", "bcei"},
};
// The order of the rows matters: the first four have both a and b on one same-spin block and are
// halved in aab after row 3, while the other six are not. A new row must go into the right group,
// and the row numbers in aab must follow.
const Term kMomAab[] = {
    {-1, "T2aa", "mbai", "I12", "jKmC"}, {+1, "T2aa", "mbaj", "I12", "iKmC"}, {+1, "W7", "abej", "T2ab", "ieCK"},
    {-1, "W7", "abei", "T2ab", "jeCK"},  {+1, "I13", "jKaM", "T2ab", "ibCM"}, {-1, "I13", "iKaM", "T2ab", "jbCM"},
    {-1, "I10", "jima", "T2ab", "mbCK"}, {+1, "T2ab", "iaEK", "W10", "bCjE"}, {-1, "T2ab", "jaEK", "W10", "bCiE"},
    {+1, "T2aa", "jeai", "W9", "bCeK"},
};
// Here the first six rows carry a and b on one block and are halved after row 5; the remaining ten
// have them on different blocks and enter with full weight.
const Term kLeftAab[] = {
    {-1, "L2aa", "mbai", "I16", "jKmC"},  {+1, "L2aa", "mbaj", "I16", "iKmC"},  {+1, "I211", "jabe", "L2ab", "ieCK"},
    {-1, "I211", "iabe", "L2ab", "jeCK"}, {+1, "L2aa", "jbai", "HOVb", "KC"},   {+1, "V2aa", "aibj", "L1b", "KC"},
    {+1, "I17", "jKaM", "L2ab", "ibCM"},  {-1, "I17", "iKaM", "L2ab", "jbCM"},  {-1, "I14", "jima", "L2ab", "mbCK"},
    {+1, "L2ab", "iaEK", "I214", "jCbE"}, {-1, "L2ab", "jaEK", "I214", "iCbE"}, {+1, "L2aa", "jeai", "I213", "eCbK"},
    {+1, "HOVa", "ia", "L2ab", "jbCK"},   {-1, "HOVa", "ja", "L2ab", "ibCK"},   {+1, "L1a", "ia", "V2ab", "bjCK"},
    {-1, "L1a", "ja", "V2ab", "biCK"},
};
// Grouped as the table before, with B and C as the like pair: rows 0 to 5 are halved in abb, rows
// 6 to 15 are not.
const Term kLeftAbb[] = {
    {-1, "I17", "iJaM", "L2bb", "MBCK"},  {+1, "I17", "iKaM", "L2bb", "MBCJ"},  {+1, "L2ab", "iaEJ", "I212", "KBCE"},
    {-1, "L2ab", "iaEK", "I212", "JBCE"}, {+1, "HOVa", "ia", "L2bb", "KCBJ"},   {+1, "L1a", "ia", "V2bb", "BJCK"},
    {-1, "L2ab", "maBJ", "I16", "iKmC"},  {+1, "L2ab", "maBK", "I16", "iJmC"},  {-1, "L2ab", "iaBM", "I15", "JKMC"},
    {+1, "I213", "eBaJ", "L2ab", "ieCK"}, {-1, "I213", "eBaK", "L2ab", "ieCJ"}, {+1, "I214", "iBaE", "L2bb", "KCEJ"},
    {+1, "L2ab", "iaBJ", "HOVb", "KC"},   {-1, "L2ab", "iaBK", "HOVb", "JC"},   {+1, "V2ab", "aiBJ", "L1b", "KC"},
    {-1, "V2ab", "aiBK", "L1b", "JC"},
};
// Rows 0 to 3 have B and C on one block and are halved; the other six need the exchange of B and C
// made by perm_abb to become antisymmetric.
const Term kMomAbb[] = {
    {-1, "I13", "iJaM", "T2bb", "MBCK"}, {+1, "I13", "iKaM", "T2bb", "MBCJ"}, {+1, "T2ab", "iaEJ", "W8", "BCEK"},
    {-1, "T2ab", "iaEK", "W8", "BCEJ"},  {-1, "T2ab", "maBJ", "I12", "iKmC"}, {+1, "T2ab", "maBK", "I12", "iJmC"},
    {-1, "T2ab", "iaBM", "I11", "JKMC"}, {+1, "W9", "aBeJ", "T2ab", "ieCK"},  {-1, "W9", "aBeK", "T2ab", "ieCJ"},
    {+1, "W10", "aBiE", "T2bb", "KCEJ"},
};

// Turns a row of the same-spin tables into its beta form, as iabj into IABJ; digits and other
// characters are unchanged.
std::string upper(const char* s) {
    std::string r(s);
    for (char& c : r) c = char(std::toupper(uint8_t(c)));
    return r;
}

// The denominators of one triple from the energies, the one-body diagonals and the pieces.
struct Denoms {
    const double *eoa, *eva, *eob, *evb, *hooa, *hoob, *hvva, *hvvb;
    Cr23Den d;
    int noa, nua, nob, nub;
};

// Stops the run with the triple named. The indices arrive already counted from 1, for the message
// only.
[[noreturn]] void zero_denominator(char x, const char* kind, int i, int j, int k, int a, int b, int c) {
    fwrite(IOFILE.iw,
           "(1X,'CR-CC(2,3): THE DENOMINATOR ',A1,' OF THE ',A,' TRIPLE I,J,K =',3I4,' -> A,B,C =',3I4,"
           "' IS ZERO; NO CORRECTION CAN BE FORMED.')",
           std::string(1, x), std::string(kind), i, j, k, a, b, c);
    abrt();
}

void accumulate(Sums& s, double p, const double (&dn)[4], const char* kind, int i, int j, int k, int a, int b, int c) {
    // All four denominators are tested before any sum changes. The negated comparison also catches
    // a NaN, which a test for equality with zero would let through.
    for (int q = 0; q < 4; ++q)
        if (!(std::fabs(dn[q]) > 0.0)) zero_denominator(char('A' + q), kind, i, j, k, a, b, c);
    s.a += p / dn[0];
    s.b += p / dn[1];
    s.c += p / dn[2];
    s.d += p / dn[3];
}

}  // namespace

namespace {

struct Pools;

// Carries the sizes, the work arrays and the running sums through the four spin cases. Each case
// builds its own Stage over the same arrays, so nothing in the stage arrays may be expected to
// survive from one case to the next; the one-body data, the denominator pieces and sums do.
struct Cr23 {
    int noa, nua, nob, nub;
    Letters L;
    // A reference: the layout must outlive this object.
    const Lamb23Work& w;
    // Orbital energies, not set by the constructor; the caller must assign all four before the
    // first spin case runs.
    const double *eoa, *eva, *eob, *evb;
    Sums sums;

    Cr23(int oa, int ua, int ob, int ub, const Lamb23Work& work)
        : noa(oa), nua(ua), nob(ob), nub(ub), L(oa, ua, ob, ub), w(work) {}
    int64_t n(const std::string& s) const { return L.size(s.c_str()); }
    void rd(int unit, int rec, double* x, const std::string& idx) const { rdrle(unit, rec, n(idx), x); }
    void load(int unit, const std::string& idx, double* buf) const {
        const int64_t len = L.ext[size_t(idx[0])] * L.ext[size_t(idx[1])];
        const int64_t nrec = L.ext[size_t(idx[2])] * L.ext[size_t(idx[3])];
        rdint(1, nrec, len, buf, unit);
    }
    // Reads a block and brings it to its held order.
    void get(Stage& st, const std::string& name, double* x, int unit, int rec, const std::string& stored,
             const char* perm) {
        // A positive rec names a single record with the whole block; rec 0 means the block is
        // spread over one record for each pair of its last two letters.
        if (rec > 0) {
            rd(unit, rec, x, stored);
        } else {
            load(unit, stored, x);
        }
        const std::string h = heldof(stored, perm);
        // The reordering is done in the same array, so the stored order is gone afterwards. A step
        // that needs the stored order, such as fold, must come before it or use another copy.
        reorder(L, x, stored, h);
        st.add(name, x, stored, h);
    }
    // Folds sum_m h_m^e t(m, x, y, z) into W(x,y,e,z), one z at a time: W stored order, t in
    // stored order with m first.
    void fold(double* wv, const std::string& wl, const double* hov, const std::string& hl, const double* t2,
              const std::string& tl, Arena& ar) {
        // z is the last and slowest index of both W and t, so each value of it is a contiguous
        // piece of both, and the sum over m becomes one matrix product for each z.
        const int64_t nz = L.ext[size_t(wl[3])];
        const std::string w3 = wl.substr(0, 3), t3 = tl.substr(0, 3);
        const int64_t lw = n(w3), lt = n(t3);
        for (int64_t z = 0; z < nz; ++z)
            ctr(L, ar, 1.0, t2 + lt * z, t3.c_str(), hov, hl.c_str(), 1.0, wv + lw * z, w3.c_str());
    }
    // With the low-memory code: the block last registered goes to INTERM2 record rec and is read
    // back into buffer buf whenever a term needs it.
    void park(Stage& st, int buf, int rec) const {
        // Without the low-memory code the block simply stays in memory. Otherwise the block is the
        // one added last, so the call must follow directly on its get or add.
        if (!w.io) return;
        Held& h = st.blocks.back();
        // Written in its held order, so that slice can use it without another reordering after
        // reading it back.
        wrrle(CCOPIO.interm2(), rec, n(h.stored), h.p);
        h.buf = buf, h.rec = rec, h.p = nullptr;
        st.bufp[buf] = w.s8[buf];
        // The buffer need not be the array the block was built in, and it may be overwritten by
        // the next block, so the first use is made to read the record.
        st.cur[buf] = 0;
    }
    Pools pools() const;
    void same(bool alpha, int mode);
    void aab(int mode);
    void abb(int mode);
    void d_same(bool alpha, int i, int j, int k, int a, int b, int c, double (&dn)[4]) const;
};

// The four denominators of a same-spin triple, each built from the one before: D_A from orbital
// energies, D_B from the one-body diagonals, D_C with the two-body pieces added, D_D with the
// three-body ones. Indices count from 0, with i < j < k and a < b < c.
void Cr23::d_same(bool alpha, int i, int j, int k, int a, int b, int c, double (&dn)[4]) const {
    const int no = alpha ? noa : nob, nu = alpha ? nua : nub;
    const double* eo = alpha ? eoa : eob;
    const double* ev = alpha ? eva : evb;
    const double* ho = alpha ? w.hooa : w.hoob;
    const double* hv = alpha ? w.hvva : w.hvvb;
    const Cr23Den& d = w.den;
    const double* doo = alpha ? d.doo_aa : d.doo_bb;
    const double* dvv = alpha ? d.dvv_aa : d.dvv_bb;
    const double* dvo = alpha ? d.dvo_aa : d.dvo_bb;
    const double* r3 = alpha ? d.r3_aa : d.r3_bb;
    const double* s3 = alpha ? d.s3_aa : d.s3_bb;
    const int o[3] = {i, j, k}, v[3] = {a, b, c};
    const int64_t O = no, U = nu;
    double da = 0, db = 0;
    for (int q = 0; q < 3; ++q) {
        da += eo[o[q]] - ev[v[q]];
        // The diagonal element q of an O by O matrix is word q (O + 1): with O = 5, element 2 is
        // word 12.
        db += ho[o[q] * (O + 1)] - hv[v[q] * (U + 1)];
    }
    // Three occupied pairs, three virtual pairs and nine virtual-occupied pairs enter; the first
    // two kinds lower the value by their element and the third raises it.
    double dc = db;
    for (int p = 0; p < 3; ++p)
        for (int q = p + 1; q < 3; ++q) dc -= doo[o[p] + O * o[q]] + dvv[v[p] + U * v[q]];
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) dc += dvo[v[p] + U * o[q]];
    // Nine r3 terms (each occupied index with each virtual pair) and nine s3 terms (each virtual
    // index with each occupied pair).
    double dd = dc;
    for (int q = 0; q < 3; ++q)
        for (int p = 0; p < 3; ++p)
            for (int r = p + 1; r < 3; ++r) {
                dd -= r3[o[q] + O * (v[p] + U * v[r])];
                dd += s3[v[q] + U * (o[p] + O * o[r])];
            }
    dn[0] = da, dn[1] = db, dn[2] = dc, dn[3] = dd;
}

// The arrays of a stage, taken in turn; a few of those left over join the arena.
struct Pools {
    double* const* s4;
    double* const* s7;
    double* const* s8;
    // The u counters tell how many arrays of each size have been taken; they only go up, so an
    // array is never handed out twice in one stage.
    int n4, n7, n8, u4 = 0, u7 = 0, u8 = 0;
    double* t4() { return u4 < n4 ? s4[u4++] : none(); }
    double* t7() { return u7 < n7 ? s7[u7++] : none(); }
    double* t8() { return u8 < n8 ? s8[u8++] : none(); }
    [[noreturn]] static double* none() {
        lwrite(IOFILE.iw, "CR-CC(2,3) INTERNAL ERROR: A STAGE NEEDS MORE ARRAYS THAN ITS CODE HOLDS");
        abrt();
    }
    // To be called once all blocks of the stage are in place: the arena's arrays are overwritten
    // by the products, so one handed over here can no longer hold a block. At most three of the
    // first size and two of each other size are given.
    void rest(Arena& ar) const {
        for (int q = u4; q < n4 && q < u4 + 3; ++q) ar.add(s4[q], NNMAX.s[4]);
        for (int q = u7; q < n7 && q < u7 + 2; ++q) ar.add(s7[q], NNMAX.s[7]);
        for (int q = u8; q < n8 && q < u8 + 2; ++q) ar.add(s8[q], NNMAX.s[8]);
    }
};

// Each call starts the counters at zero, so every stage takes the same arrays again from the
// first.
Pools Cr23::pools() const { return Pools{w.s4, w.s7, w.s8, w.n4, w.n7, w.n8}; }

// Mode 0 builds the left and the moment block of each triple in memory; mode 1 writes the left
// blocks to LAMB23 and mode 2 builds the moment blocks against them.
void Cr23::same(bool alpha, int mode) {
    const int no = alpha ? noa : nob, nu = alpha ? nua : nub;
    // With fewer than three occupied or virtual orbitals of the spin there is no such triple, and
    // the sums are left alone.
    if (no < 3 || nu < 3) return;
    const int amp = CCOPIO.amprocc(), i1 = CCOPIO.interm1(), i2 = CCOPIO.interm2();
    auto up = [&](const char* s) { return alpha ? std::string(s) : upper(s); };
    Pools pl = pools();
    Arena ar;
    // scratch serves the products, the permutation routines and, in mode 2, the left block read
    // back. These uses never overlap in time, and the order of steps in the loops below has to
    // keep it so.
    ar.add(w.scratch, w.nscratch);
    ar.add(w.o4, NNMAX.s[5]);
    Stage st(L, ar);
    if (mode != 2) {
        // The one-body blocks are already in held order from lamb23_sums and are only listed here,
        // not read.
        st.add("L1", w.l1[alpha ? 0 : 1], up("ia"), up("ai"));
        st.add("HOV", w.hov[alpha ? 0 : 1], up("me"), up("em"));
        get(st, "L2", pl.t4(), amp, alpha ? 8 : 9, up("iabj"), "3214");
        get(st, "V2", pl.t4(), alpha ? CCOPIO.vhpraa() : CCOPIO.vhprbb(), 0, up("aibj"), "1324");
        get(st, "I14", pl.t7(), i1, alpha ? 14 : 15, up("mnie"), "3412");
        get(st, "I2L", pl.t8(), i2, alpha ? 11 : 12, up("mefa"), "4231");
    }
    if (mode != 1) {
        get(st, "I10", pl.t7(), i1, alpha ? 10 : 11, up("ijme"), "3412");
        // W7 (W8): the fold with T2 in stored order, then both to their held orders.
        double* t2 = pl.t4();
        // T2 is wanted twice, in stored order with the summed index first for the fold, then as
        // baij for the terms. One array serves both because the reordering waits until the fold is
        // done.
        rd(amp, alpha ? 3 : 4, t2, up("iabj"));
        double* wv = pl.t8();
        rd(i2, alpha ? 7 : 8, wv, up("abei"));
        fold(wv, up("abei"), w.hov[alpha ? 0 : 1], up("em"), t2, up("mabi"), ar);
        reorder(L, wv, up("abei"), heldof(up("abei"), "3124"));
        st.add("W7", wv, up("abei"), heldof(up("abei"), "3124"));
        reorder(L, t2, up("iabj"), heldof(up("iabj"), "3214"));
        st.add("T2", t2, up("iabj"), heldof(up("iabj"), "3214"));
    }
    // From here on no further array may be taken from pl.
    pl.rest(ar);

    const std::string abc = up("abc");
    const int64_t len = n(abc), O = no;
    double *m = w.m, *l = w.l;
    for (int i = 0; i < no; ++i)
        for (int j = i + 1; j < no; ++j)
            for (int k = j + 1; k < no; ++k) {
                st.val[size_t(alpha ? 'i' : 'I')] = i;
                st.val[size_t(alpha ? 'j' : 'J')] = j;
                st.val[size_t(alpha ? 'k' : 'K')] = k;
                // Record number of the triple, counted from 1: with 4 occupied orbitals (0,1,2)
                // gets 0 + 4 + 2 + 1 = 7. Numbers of unordered triples are left unused; modes 1
                // and 2 must use the same formula.
                const int64_t rec = O * O * i + O * j + k + 1;
                if (mode != 2) {
                    std::fill(l, l + len, 0.0);
                    for (const Term& x : kLeftSame)
                        st.t(x.s, x.a, up(x.ba).c_str(), x.b, up(x.bb).c_str(), l, abc.c_str());
                    // Makes up for the double counting in permfull: each term is already
                    // antisymmetric in two of its virtual indices, so the six permutations give
                    // three distinct contributions, each twice.
                    for (int64_t q = 0; q < len; ++q) l[q] *= 0.5;
                    permfull(nu, w.scratch, l);
                    if (mode == 1) {
                        wrrle(CCOPIO.lamb23(), rec, len, l);
                        // Mode 1 only prepares the left blocks; M shares the array with L under
                        // code 2 and is not formed in this pass.
                        continue;
                    }
                }
                std::fill(m, m + len, 0.0);
                for (const Term& x : kMomSame) st.t(x.s, x.a, up(x.ba).c_str(), x.b, up(x.bb).c_str(), m, abc.c_str());
                for (int64_t q = 0; q < len; ++q) m[q] *= 0.5;
                permfull(nu, w.scratch, m);
                const double* lp = l;
                if (mode == 2) {
                    std::fill(w.scratch, w.scratch + len, 0.0);
                    // Read only after M is complete, because both the products and permfull have
                    // used scratch up to this point.
                    rdrle(CCOPIO.lamb23(), rec, len, w.scratch);
                    lp = w.scratch;
                }
                const int64_t U = nu;
                for (int a = 0; a < nu; ++a)
                    for (int b = a + 1; b < nu; ++b)
                        for (int c = b + 1; c < nu; ++c) {
                            // permfull left zeros outside a < b < c, so these are the elements
                            // that count, and each distinct set of three virtuals enters once.
                            const int64_t e = a + U * (b + U * c);
                            double dn[4];
                            d_same(alpha, i, j, k, a, b, c, dn);
                            // The indices are raised by 1 for the message about a zero
                            // denominator; the arithmetic uses the ones counted from 0.
                            accumulate(sums, lp[e] * m[e], dn, alpha ? "ALPHA-ALPHA-ALPHA" : "BETA-BETA-BETA", i + 1,
                                       j + 1, k + 1, a + 1, b + 1, c + 1);
                        }
            }
}

// Triples with two alpha and one beta electron. It follows the scheme of same, but the mixed-spin
// blocks are needed in several held orders, since the fixed letters fall on different positions
// from term to term; hence the repeated reads of L2ab and T2ab. In mode 0 this takes all ten s[4]
// arrays.
void Cr23::aab(int mode) {
    if (noa < 2 || nua < 2) return;
    const int amp = CCOPIO.amprocc(), i1 = CCOPIO.interm1(), i2 = CCOPIO.interm2();
    Pools pl = pools();
    Arena ar;
    ar.add(w.scratch, w.nscratch);
    ar.add(w.o4, NNMAX.s[5]);
    Stage st(L, ar);
    st.add("L1a", w.l1[0], "ia", "ai");
    st.add("L1b", w.l1[1], "IA", "AI");
    st.add("HOVa", w.hov[0], "me", "em");
    st.add("HOVb", w.hov[1], "ME", "EM");
    // The low-memory code keeps the three-virtual blocks on INTERM2 records 15 to 20 and reads
    // them into its three buffers, left and moment blocks in turn.
    double* const* v = w.s8;
    // Marking them as used makes t8 refuse to hand them out and rest pass them over, so a product
    // cannot overwrite a block just read into a buffer.
    if (w.io) pl.u8 = pl.n8;  // the three buffers are never work space
    if (mode != 2) {
        get(st, "L2aa", pl.t4(), amp, 8, "iabj", "3214");
        get(st, "V2aa", pl.t4(), CCOPIO.vhpraa(), 0, "aibj", "1324");
        get(st, "V2ab", pl.t4(), CCOPIO.vhprab(), 0, "aiBJ", "1324");
        get(st, "L2ab", pl.t4(), amp, 10, "iaBJ", "4231");
        get(st, "L2ab", pl.t4(), amp, 10, "iaBJ", "1234");
        get(st, "L2ab", pl.t4(), amp, 10, "iaBJ", "2314");
        get(st, "I14", pl.t7(), i1, 14, "mnie", "4312");
        get(st, "I16", pl.t7(), i1, 16, "mNiE", "3412");
        get(st, "I17", pl.t7(), i1, 17, "mNeI", "3412");
        get(st, "I211", w.io ? v[0] : pl.t8(), i2, 11, "mefa", "2341");
        // Each buffer serves one left and one moment block: buffer 0 I211 and W7, buffer 1 I214
        // and W10, buffer 2 I213 and W9. Within one triple all left terms come before all moment
        // terms, so each of the six records is read once for it.
        park(st, 0, 19);
        get(st, "I213", w.io ? v[1] : pl.t8(), i2, 13, "aEfM", "1324");
        park(st, 2, 20);
        get(st, "I214", w.io ? v[2] : pl.t8(), i2, 14, "mEfA", "4321");
        park(st, 1, 16);
    }
    if (mode != 1) {
        double* ta = pl.t4();  // T2ab held (4,2,3,1), for the W10 fold
        get(st, "T2ab", ta, amp, 5, "iaBJ", "4231");
        double* ts = pl.t4();  // stored, for the W9 fold
        get(st, "T2ab", ts, amp, 5, "iaBJ", "1234");
        get(st, "T2ab", pl.t4(), amp, 5, "iaBJ", "2314");
        get(st, "I10", pl.t7(), i1, 10, "ijme", "4312");
        get(st, "I12", pl.t7(), i1, 12, "iJmE", "3412");
        get(st, "I13", pl.t7(), i1, 13, "iJeM", "3412");
        // W7 in stored order, W9 and W10 folded; T2aa read last.
        double* t2 = pl.t4();
        // The arrays used for building need only be free at that moment: the block built earlier
        // in the same array has already been parked on disk.
        double* w7 = w.io ? v[0] : pl.t8();
        double* w9 = w.io ? v[2] : pl.t8();
        double* w10 = w.io ? v[1] : pl.t8();
        rd(amp, 3, t2, "iabj");
        rd(i2, 7, w7, "abei");
        // Adds the contraction of HOVa with T2aa to W7. It needs T2aa still in stored order, which
        // is why that block is reordered at the very end of this branch.
        fold(w7, "abei", w.hov[0], "em", t2, "mabi", ar);
        st.add("W7", w7, "abei", "abei");
        park(st, 0, 15);
        rd(i2, 9, w9, "aBeI");
        fold(w9, "aBeI", w.hov[0], "em", ts, "maBI", ar);
        reorder(L, w9, "aBeI", heldof("aBeI", "3124"));
        st.add("W9", w9, "aBeI", heldof("aBeI", "3124"));
        park(st, 2, 17);
        // W10(x,Y,z,E) += h_M^E t(z,x,Y,M): held (E,x,Y,z), the T2ab copy held (M,x,Y,z).
        rd(i2, 10, w10, "aBiE");
        // W10 is brought to an order with the occupied index last, matching the copy of T2ab in
        // ta, so the sum over M can be done as one product for each value of that index.
        reorder(L, w10, "aBiE", "EaBi");
        for (int64_t z = 0; z < noa; ++z)
            ctr(L, ar, 1.0, w.hov[1], "EM", ta + n("MaB") * z, "MaB", 1.0, w10 + n("EaB") * z, "EaB");
        st.add("W10", w10, "aBiE", "EaBi");
        park(st, 1, 18);
        reorder(L, t2, "iabj", heldof("iabj", "3214"));
        st.add("T2aa", t2, "iabj", heldof("iabj", "3214"));
    }
    pl.rest(ar);

    const int64_t len = n("abC"), ua = nua;
    double *m = w.m, *l = w.l;
    const Cr23Den& d = w.den;
    const int64_t OA = noa, OB = nob, UA = nua, UB = nub, NO = NNMAX.no;
    for (int i = 0; i < noa; ++i)
        for (int j = i + 1; j < noa; ++j)
            for (int K = 0; K < nob; ++K) {
                st.val[size_t('i')] = i, st.val[size_t('j')] = j, st.val[size_t('K')] = K;
                // Uses the common bound NO for both spins, which keeps the numbers of different
                // triples apart as long as NO is at least noa and nob. With NO = 5, (i,j,K) =
                // (0,1,2) is record 8.
                const int64_t rec = NO * NO * i + NO * j + K + 1;
                if (mode != 2) {
                    std::fill(l, l + len, 0.0);
                    for (int q = 0; q < 16; ++q) {
                        const Term& x = kLeftAab[q];
                        st.t(x.s, x.a, x.ba, x.b, x.bb, l, "abC");
                        // Halves what the first six rows have built before the other ten are
                        // added: those six are already antisymmetric in a and b, and perm_aab
                        // would double them.
                        if (q == 5)
                            for (int64_t e = 0; e < len; ++e) l[e] *= 0.5;
                    }
                    perm_aab(nua, nub, w.scratch, l);
                    if (mode == 1) {
                        wrrle(CCOPIO.lamb23(), rec, len, l);
                        continue;
                    }
                }
                std::fill(m, m + len, 0.0);
                for (int q = 0; q < 10; ++q) {
                    const Term& x = kMomAab[q];
                    st.t(x.s, x.a, x.ba, x.b, x.bb, m, "abC");
                    // The same halving for the moment block, where the rows already antisymmetric
                    // in a and b are the first four.
                    if (q == 3)
                        for (int64_t e = 0; e < len; ++e) m[e] *= 0.5;
                }
                perm_aab(nua, nub, w.scratch, m);
                const double* lp = l;
                if (mode == 2) {
                    std::fill(w.scratch, w.scratch + len, 0.0);
                    // As in same, this has to wait until the last use of scratch by perm_aab for
                    // M.
                    rdrle(CCOPIO.lamb23(), rec, len, w.scratch);
                    lp = w.scratch;
                }
                // Only the two alpha virtuals are ordered; C has the other spin and runs over its
                // full range.
                for (int a = 0; a < nua; ++a)
                    for (int b = a + 1; b < nua; ++b)
                        for (int C = 0; C < nub; ++C) {
                            const int64_t e = a + ua * (b + ua * C);
                            double da = eoa[i] + eoa[j] + eob[K] - eva[a] - eva[b] - evb[C];
                            double db = w.hooa[i * (OA + 1)] + w.hooa[j * (OA + 1)] + w.hoob[K * (OB + 1)] -
                                        w.hvva[a * (UA + 1)] - w.hvva[b * (UA + 1)] - w.hvvb[C * (UB + 1)];
                            // The pieces are chosen by spin: one alpha pair and two mixed pairs
                            // for occupied and for virtual indices, then nine virtual-occupied
                            // pairs, where dvo_ba is beta virtual with alpha occupied and dvo_ab
                            // the reverse.
                            double dc = db - (d.doo_aa[i + OA * j] + d.doo_ab[i + OA * K] + d.doo_ab[j + OA * K]) -
                                        (d.dvv_aa[a + UA * b] + d.dvv_ab[a + UA * C] + d.dvv_ab[b + UA * C]) +
                                        (d.dvo_aa[a + UA * i] + d.dvo_aa[b + UA * i] + d.dvo_ba[C + UB * i] +
                                         d.dvo_aa[a + UA * j] + d.dvo_aa[b + UA * j] + d.dvo_ba[C + UB * j] +
                                         d.dvo_ab[a + UA * K] + d.dvo_ab[b + UA * K] + d.dvo_bb[C + UB * K]);
                            auto r3aa = [&](int64_t q, int64_t x, int64_t y) { return d.r3_aa[q + OA * (x + UA * y)]; };
                            auto r3ab = [&](int64_t q, int64_t x, int64_t y) { return d.r3_ab[q + OA * (x + UA * y)]; };
                            auto r3ba = [&](int64_t q, int64_t x, int64_t y) { return d.r3_ba[q + OB * (x + UB * y)]; };
                            auto s3aa = [&](int64_t p, int64_t x, int64_t y) { return d.s3_aa[p + UA * (x + OA * y)]; };
                            auto s3ab = [&](int64_t p, int64_t x, int64_t y) { return d.s3_ab[p + UA * (x + OA * y)]; };
                            auto s3ba = [&](int64_t p, int64_t x, int64_t y) { return d.s3_ba[p + UB * (x + OB * y)]; };
                            // Eight terms of each kind, not nine as in the same-spin case: K with
                            // the pair a, b and C with the pair i, j would need a double
                            // excitation that changes the spin, so those pieces do not exist.
                            const double dd = dc -
                                              (r3aa(i, a, b) + r3ab(i, a, C) + r3ab(i, b, C) + r3aa(j, a, b) +
                                               r3ab(j, a, C) + r3ab(j, b, C) + r3ba(K, C, a) + r3ba(K, C, b)) +
                                              (s3aa(a, i, j) + s3ab(a, i, K) + s3ab(a, j, K) + s3aa(b, i, j) +
                                               s3ab(b, i, K) + s3ab(b, j, K) + s3ba(C, K, i) + s3ba(C, K, j));
                            const double dn[4] = {da, db, dc, dd};
                            accumulate(sums, lp[e] * m[e], dn, "ALPHA-ALPHA-BETA", i + 1, j + 1, K + 1, a + 1, b + 1,
                                       C + 1);
                        }
            }
}

// Triples with one alpha and two beta electrons, built as in aab with the like pair now last: J <
// K and B < C. The held orders differ from those in aab because here two beta occupied indices are
// fixed.
void Cr23::abb(int mode) {
    if (nob < 2 || nub < 2) return;
    const int amp = CCOPIO.amprocc(), i1 = CCOPIO.interm1(), i2 = CCOPIO.interm2();
    Pools pl = pools();
    Arena ar;
    ar.add(w.scratch, w.nscratch);
    ar.add(w.o4, NNMAX.s[5]);
    Stage st(L, ar);
    st.add("L1a", w.l1[0], "ia", "ai");
    st.add("L1b", w.l1[1], "IA", "AI");
    st.add("HOVa", w.hov[0], "me", "em");
    st.add("HOVb", w.hov[1], "ME", "EM");
    double* const* v = w.s8;
    // As in aab, the buffers are withdrawn before any array is taken, so t8 must not be called
    // under the low-memory code.
    if (w.io) pl.u8 = pl.n8;  // the three buffers are never work space
    if (mode != 2) {
        get(st, "L2bb", pl.t4(), amp, 9, "IABJ", "1234");
        get(st, "L2bb", pl.t4(), amp, 9, "IABJ", "3214");
        get(st, "V2bb", pl.t4(), CCOPIO.vhprbb(), 0, "AIBJ", "1324");
        get(st, "V2ab", pl.t4(), CCOPIO.vhprab(), 0, "aiBJ", "1324");
        get(st, "L2ab", pl.t4(), amp, 10, "iaBJ", "2341");
        get(st, "L2ab", pl.t4(), amp, 10, "iaBJ", "2314");
        get(st, "I15", pl.t7(), i1, 15, "MNIE", "3412");
        get(st, "I16", pl.t7(), i1, 16, "mNiE", "3412");
        get(st, "I17", pl.t7(), i1, 17, "mNeI", "3412");
        get(st, "I212", w.io ? v[0] : pl.t8(), i2, 12, "MEFA", "4231");
        // The INTERM2 records 15 to 20 are the ones aab has used; its blocks are overwritten here,
        // so the two cases must run one after the other.
        park(st, 0, 19);
        get(st, "I213", w.io ? v[1] : pl.t8(), i2, 13, "aEfM", "3214");
        park(st, 1, 20);
        get(st, "I214", w.io ? v[2] : pl.t8(), i2, 14, "mEfA", "3241");
        park(st, 2, 16);
    }
    if (mode != 1) {
        get(st, "T2ab", pl.t4(), amp, 5, "iaBJ", "2314");
        get(st, "T2ab", pl.t4(), amp, 5, "iaBJ", "2341");
        get(st, "I11", pl.t7(), i1, 11, "IJME", "3412");
        get(st, "I12", pl.t7(), i1, 12, "iJmE", "3412");
        get(st, "I13", pl.t7(), i1, 13, "iJeM", "3412");
        // W9 in stored order (from T2ab in stored order), W10 held (a,B,E,i) (from T2ab held
        // (J,a,B,i) in the same array), W8 from T2bb in stored order; the array of T2ab then takes
        // the T2bb copy held (3,2,1,4).
        double* t2ab = pl.t4();
        double* t2bb = pl.t4();
        double* w8 = w.io ? v[0] : pl.t8();
        double* w9 = w.io ? v[1] : pl.t8();
        double* w10 = w.io ? v[2] : pl.t8();
        rd(amp, 5, t2ab, "iaBJ");
        rd(i2, 9, w9, "aBeI");
        // Needs T2ab in stored order, and therefore comes before that array is turned round for
        // W10.
        fold(w9, "aBeI", w.hov[0], "em", t2ab, "maBI", ar);
        st.add("W9", w9, "aBeI", "aBeI");
        park(st, 1, 17);
        rd(i2, 10, w10, "aBiE");
        reorder(L, w10, "aBiE", "EaBi");
        // The array of T2ab changes its order in place. It is not on the list of blocks, so no
        // term can pick it up in the wrong order; the terms use the two copies read above.
        reorder(L, t2ab, "iaBJ", "JaBi");
        for (int64_t z = 0; z < noa; ++z)
            ctr(L, ar, 1.0, w.hov[1], "EM", t2ab + n("MaB") * z, "MaB", 1.0, w10 + n("EaB") * z, "EaB");
        // The fold wanted E first, but the terms with W10 fix i alone and take it as (a,B,E,i), so
        // it is turned once more before it is listed.
        reorder(L, w10, "EaBi", heldof("aBiE", "1243"));
        st.add("W10", w10, "aBiE", heldof("aBiE", "1243"));
        park(st, 2, 18);
        rd(amp, 4, t2bb, "IABJ");
        rd(i2, 8, w8, "ABEI");
        // Must precede the reordering of W8; T2bb stays in stored order afterwards, as one of the
        // terms' two copies of it.
        fold(w8, "ABEI", w.hov[1], "EM", t2bb, "MABI", ar);
        reorder(L, w8, "ABEI", heldof("ABEI", "3124"));
        st.add("W8", w8, "ABEI", heldof("ABEI", "3124"));
        park(st, 0, 15);
        st.add("T2bb", t2bb, "IABJ", "IABJ");
        // T2ab is no longer needed once W10 is done, so its array takes the second copy of T2bb.
        // This saves an array: mode 0 already uses all ten.
        veccop(n("IABJ"), t2ab, t2bb);
        reorder(L, t2ab, "IABJ", heldof("IABJ", "3214"));
        st.add("T2bb", t2ab, "IABJ", heldof("IABJ", "3214"));
    }
    pl.rest(ar);

    const int64_t len = n("aBC"), ua = nua, ub = nub;
    double *m = w.m, *l = w.l;
    const Cr23Den& d = w.den;
    const int64_t OA = noa, OB = nob, UA = nua, UB = nub, NO = NNMAX.no;
    for (int i = 0; i < noa; ++i)
        for (int J = 0; J < nob; ++J)
            for (int K = J + 1; K < nob; ++K) {
                st.val[size_t('i')] = i, st.val[size_t('J')] = J, st.val[size_t('K')] = K;
                const int64_t rec = NO * NO * i + NO * J + K + 1;
                if (mode != 2) {
                    std::fill(l, l + len, 0.0);
                    for (int q = 0; q < 16; ++q) {
                        const Term& x = kLeftAbb[q];
                        st.t(x.s, x.a, x.ba, x.b, x.bb, l, "aBC");
                        // Rows 0 to 5 are antisymmetric in B and C before perm_abb and would be
                        // counted twice without the half.
                        if (q == 5)
                            for (int64_t e = 0; e < len; ++e) l[e] *= 0.5;
                    }
                    perm_abb(nua, nub, w.scratch, l);
                    if (mode == 1) {
                        wrrle(CCOPIO.lamb23(), rec, len, l);
                        continue;
                    }
                }
                std::fill(m, m + len, 0.0);
                for (int q = 0; q < 10; ++q) {
                    const Term& x = kMomAbb[q];
                    st.t(x.s, x.a, x.ba, x.b, x.bb, m, "aBC");
                    if (q == 3)
                        for (int64_t e = 0; e < len; ++e) m[e] *= 0.5;
                }
                perm_abb(nua, nub, w.scratch, m);
                const double* lp = l;
                if (mode == 2) {
                    std::fill(w.scratch, w.scratch + len, 0.0);
                    rdrle(CCOPIO.lamb23(), rec, len, w.scratch);
                    lp = w.scratch;
                }
                for (int a = 0; a < nua; ++a)
                    for (int B = 0; B < nub; ++B)
                        for (int C = B + 1; C < nub; ++C) {
                            // The second stride is nub, not nua as in aab, since B is a beta
                            // index: with nua = 4 and nub = 3, (1,0,2) is word 1 + 4 (0 + 3 * 2) =
                            // 25.
                            const int64_t e = a + ua * (B + ub * C);
                            double da = eoa[i] + eob[J] + eob[K] - eva[a] - evb[B] - evb[C];
                            double db = w.hooa[i * (OA + 1)] + w.hoob[J * (OB + 1)] + w.hoob[K * (OB + 1)] -
                                        w.hvva[a * (UA + 1)] - w.hvvb[B * (UB + 1)] - w.hvvb[C * (UB + 1)];
                            double dc = db - (d.doo_ab[i + OA * J] + d.doo_ab[i + OA * K] + d.doo_bb[J + OB * K]) -
                                        (d.dvv_ab[a + UA * B] + d.dvv_ab[a + UA * C] + d.dvv_bb[B + UB * C]) +
                                        (d.dvo_aa[a + UA * i] + d.dvo_ba[B + UB * i] + d.dvo_ba[C + UB * i] +
                                         d.dvo_ab[a + UA * J] + d.dvo_bb[B + UB * J] + d.dvo_bb[C + UB * J] +
                                         d.dvo_ab[a + UA * K] + d.dvo_bb[B + UB * K] + d.dvo_bb[C + UB * K]);
                            auto r3ab = [&](int64_t q, int64_t x, int64_t y) { return d.r3_ab[q + OA * (x + UA * y)]; };
                            auto r3ba = [&](int64_t q, int64_t x, int64_t y) { return d.r3_ba[q + OB * (x + UB * y)]; };
                            auto r3bb = [&](int64_t q, int64_t x, int64_t y) { return d.r3_bb[q + OB * (x + UB * y)]; };
                            auto s3ab = [&](int64_t p, int64_t x, int64_t y) { return d.s3_ab[p + UA * (x + OA * y)]; };
                            auto s3ba = [&](int64_t p, int64_t x, int64_t y) { return d.s3_ba[p + UB * (x + OB * y)]; };
                            auto s3bb = [&](int64_t p, int64_t x, int64_t y) { return d.s3_bb[p + UB * (x + OB * y)]; };
                            // Again eight terms of each kind: i with the pair B, C and a with the
                            // pair J, K are absent, as spin conservation leaves no amplitude for
                            // them.
                            const double dd = dc -
                                              (r3ab(i, a, B) + r3ab(i, a, C) + r3ba(J, B, a) + r3ba(J, C, a) +
                                               r3bb(J, B, C) + r3ba(K, B, a) + r3ba(K, C, a) + r3bb(K, B, C)) +
                                              (s3ab(a, i, J) + s3ab(a, i, K) + s3ba(B, J, i) + s3ba(B, K, i) +
                                               s3bb(B, J, K) + s3ba(C, J, i) + s3ba(C, K, i) + s3bb(C, J, K));
                            const double dn[4] = {da, db, dc, dd};
                            accumulate(sums, lp[e] * m[e], dn, "ALPHA-BETA-BETA", i + 1, J + 1, K + 1, a + 1, B + 1,
                                       C + 1);
                        }
            }
}

}  // namespace

// Cuts the memory from at into the arrays of one run. The caller must supply at least as many
// words as lamb23_words (code 1), mom23_words (code 2) or lamb23_io_words (code 3) gives. Nothing
// is cleared here, and the result holds pointers into that memory without owning it.
Lamb23Work lamb23_layout(double* at, int code) {
    const auto& s = NNMAX.s;
    Lamb23Work w;
    double* x = at;
    auto take = [&](int64_t n) {
        double* p = x;
        x += n;
        return p;
    };
    w.code = code;
    w.io = code == 3;
    // Code 2 runs left and moment stages apart and needs fewer arrays of each kind; code 3 keeps
    // the full number except for the s[8] ones, which become its three read buffers.
    w.n4 = code == 2 ? 6 : 10;
    w.n7 = code == 2 ? 3 : 6;
    w.n8 = code == 1 ? 6 : 3;
    w.l1[0] = take(s[1]), w.l1[1] = take(s[1]), w.hov[0] = take(s[1]), w.hov[1] = take(s[1]);
    w.den.dvo_aa = take(s[1]), w.den.dvo_bb = take(s[1]), w.den.dvo_ab = take(s[1]), w.den.dvo_ba = take(s[1]);
    w.hooa = take(s[2]), w.hoob = take(s[2]);
    w.den.doo_aa = take(s[2]), w.den.doo_bb = take(s[2]), w.den.doo_ab = take(s[2]);
    w.hvva = take(s[3]), w.hvvb = take(s[3]);
    w.den.dvv_aa = take(s[3]), w.den.dvv_bb = take(s[3]), w.den.dvv_ab = take(s[3]);
    for (int q = 0; q < w.n4; ++q) w.s4[q] = take(s[4]);
    w.o4 = take(s[5]);
    w.m = take(s[6]);
    // Under code 2 both names mean one array. That works because L is on LAMB23 before M is
    // formed, and is read back into scratch, not into w.l.
    w.l = code == 2 ? w.m : take(s[6]);
    // Sized for the largest of the three block kinds, so it can take a whole L or M block during
    // antisymmetrisation.
    w.nscratch = std::max({s[6], s[9], s[10]});
    w.scratch = take(w.nscratch);
    for (int q = 0; q < w.n7; ++q) w.s7[q] = take(s[7]);
    for (int q = 0; q < w.n8; ++q) w.s8[q] = take(s[8]);
    w.den.r3_aa = take(s[9]), w.den.r3_ab = take(s[9]), w.den.r3_ba = take(s[9]), w.den.r3_bb = take(s[9]);
    w.den.s3_aa = take(s[10]), w.den.s3_ab = take(s[10]), w.den.s3_ba = take(s[10]), w.den.s3_bb = take(s[10]);
    return w;
}

// Runs the whole calculation and returns the four corrections without printing or changing the
// stored energies. The denominator pieces and one-body blocks are prepared once, then each spin
// case adds to the same sums.
Cr23Sums lamb23_sums(int noa, int nua, int nob, int nub, const Lamb23Work& w, const double* eoa, const double* eva,
                     const double* eob, const double* evb) {
    // Uses the arrays of later blocks as scratch, which is harmless only at this point, before any
    // stage has loaded them.
    denmake(noa, nua, nob, nub, w.o4, w.m, w.s4[0], w.s4[1], w.den);
    const int i1 = CCOPIO.interm1(), amp = CCOPIO.amprocc();
    rdrle(i1, 3, int64_t(noa) * noa, w.hooa);
    rdrle(i1, 4, int64_t(nob) * nob, w.hoob);
    rdrle(i1, 1, int64_t(nua) * nua, w.hvva);
    rdrle(i1, 2, int64_t(nub) * nub, w.hvvb);
    const Letters L(noa, nua, nob, nub);
    // Reads a one-body block and swaps its indices so that the occupied one is last and a fixed
    // occupied index selects a contiguous column.
    auto two = [&](int unit, int rec, double* x, const char* from, const char* to) {
        rdrle(unit, rec, L.size(from), x);
        reorder(L, x, from, to);
    };
    two(amp, 6, w.l1[0], "ia", "ai");
    two(amp, 7, w.l1[1], "IA", "AI");
    two(i1, 5, w.hov[0], "me", "em");
    two(i1, 6, w.hov[1], "ME", "EM");
    Cr23 t(noa, nua, nob, nub, w);
    t.eoa = eoa, t.eva = eva, t.eob = eob, t.evb = evb;
    // The two modes of a case must stay next to each other: the record numbers on LAMB23 overlap
    // between spin cases, so the next mode 1 overwrites blocks the previous mode 2 needed.
    if (w.code == 2) {
        // Each spin case: the left blocks to LAMB23, then the moment blocks against them.
        for (int mode : {1, 2}) t.same(true, mode);
        for (int mode : {1, 2}) t.aab(mode);
        for (int mode : {1, 2}) t.same(false, mode);
        for (int mode : {1, 2}) t.abb(mode);
    } else {
        t.same(true, 0);
        t.aab(0);
        t.abb(0);
        t.same(false, 0);
    }
    return Cr23Sums{t.sums.a, t.sums.b, t.sums.c, t.sums.d};
}

// Prints the four corrections with their total energies, then the summary; the totals are counted
// from the CCSD energy held in CCENGY on entry.
void cr23_results(const Cr23Sums& s) {
    const int iw = IOFILE.iw;
    const double ecc = CCENGY.eref + CCENGY.ecorr;
    fwrite(iw, "(/,1X,'MAIN RESULTS: CR-CC(2,3) = CR-CC(2,3),D =',' CR-CCSD(T)_L CALCULATIONS',/)");
    const double x[4] = {s.a, s.b, s.c, s.d};
    for (int q = 0; q < 4; ++q)
        fwrite(iw, "(1X,'GROUND STATE CR-CC(2,3),',A1,1X,'CORRECTION',F10.6,', TOTAL E=',F20.10)",
               std::string(1, char('A' + q)), x[q], ecc + x[q]);
    fwrite(iw,
           "(/,1X,'CR-CC(2,3),A ENERGY IS IDENTICAL TO THE CCSD(2)_T ENERGY.',/,1X,'CR-CC(2,3),D ENERGY IS "
           "IDENTICAL TO COMPLETE CR-CC(2,3)',' ENERGY (CR-CCSD(T)_L)')");
    fwrite(iw,
           "(/,15X,'SUMMARY OF CR-CC(2,3) OR CR-CCSD(T)_L CALCULATIONS',/,1X,'CCSD',23X,'E=',F20.10,3X,'CORR. E=',"
           "F15.10,/,1X,'CR-CC(2,3),A OR CCSD(2)_T  E=',F20.10,3X,'CORR. E=',F15.10,/,1X,'CR-CC(2,3) OR "
           "CR-CCSD(T)_L E=',F20.10,3X,'CORR. E=',F15.10)",
           ecc, CCENGY.ecorr, ecc + s.a, CCENGY.ecorr + s.a, ecc + s.d, CCENGY.ecorr + s.d);
    fwrite(iw, "(/,1X,'THE MOST ACCURATE ENERGETICS IS PROVIDED BY',' CR-CC(2,3) = CR-CC(2,3),D')");
    CCENGY.ecorr += s.a;
}

// The route taken depends on w.code as set by lamb23_layout, not on which of the three entry
// routines is called, so the layout must have been made for the intended code.
void lamb23(int noa, int nua, int nob, int nub, const Lamb23Work& w, const double* eoa, const double* eva,
            const double* eob, const double* evb) {
    cr23_results(lamb23_sums(noa, nua, nob, nub, w, eoa, eva, eob, evb));
}

void lamb23_io(int noa, int nua, int nob, int nub, const Lamb23Work& w, const double* eoa, const double* eva,
               const double* eob, const double* evb) {
    cr23_results(lamb23_sums(noa, nua, nob, nub, w, eoa, eva, eob, evb));
}

void mom23(int noa, int nua, int nob, int nub, const Lamb23Work& w, const double* eoa, const double* eva,
           const double* eob, const double* evb) {
    cr23_results(lamb23_sums(noa, nua, nob, nub, w, eoa, eva, eob, evb));
}

}  // namespace korvid

// The FMM save file: 23 arrays of the SCF's multipole set-up as logical records of DASORT, and a
// 24th record with the dimensions they were written for. The reader sizes nothing from the file:
// it compares those dimensions with the ones in memory first, so a file left by another molecule
// or geometry stops the run instead of being read into arrays of the wrong size.
#include "fmm/gradsave.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/format.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/qfmm.h"
#include "core/run.h"

namespace korvid {

namespace {

constexpr int kNw = 2;  // 4-byte integers per 8-byte word
constexpr int kSizes = Qfmmra::kRecords;

// Dimensions the records are sized from, then the element count of each saved array, then the
// near-field capacities.
constexpr int kDims = 8;
// Layout of the sizes record, counted from 0: dimensions at 0 to 7, the element count of record r
// at kDims + r - 1 (8 to 30), then nb, maxn and maxb at 31 to 33. These 34 integers fill 17 words.
constexpr int kSizeInts = kDims + 23 + 3;
constexpr int64_t kSizeWords = (kSizeInts + kNw - 1) / kNw;

// Writer and reader both take the dimensions from here, so the order is part of the file format;
// kDimNames must follow it for the stop message to name the right one.
std::array<int32_t, kDims> current_dims() {
    return {QMFM.np, QMFM.ns, NSHEL.nshell, FMMDER.maxws, FMMDER.nbt, FMMDER.ncxyz, FMMDER.nslot, FMMDER.maxcp};
}

constexpr const char* kDimNames[kDims] = {"NP", "NS", "NSH", "MAXWS", "NBT", "N", "NSLOT", "MAXCP"};

// Two integers share each word. Three integers packed into 2 words leave the last half word zero,
// so the true count has to be kept elsewhere, in the sizes record.
std::vector<double> pack(const std::vector<int32_t>& v, int64_t words) {
    std::vector<double> w(size_t(words), 0.0);
    std::memcpy(w.data(), v.data(), v.size() * sizeof(int32_t));
    return w;
}

std::vector<double> pack2(const std::vector<int32_t>& a, const std::vector<int32_t>& b, int64_t words) {
    std::vector<int32_t> both(a);
    both.insert(both.end(), b.begin(), b.end());
    return pack(both, words);
}

// Only the master process prints, but every process that finds the mismatch ends in abrt. Callers
// rely on this not returning and carry on as if their check had passed.
[[noreturn]] void save_file_stop(const char* what, int64_t a, int64_t b) {
    if (PAR.maswrk) {
        fwrite(6, "(1X,'THE FMM SAVE FILE DOES NOT MATCH THE CURRENT QFMM SET-UP:'/"
                  "1X,A,' IS',I12,' IN THE FILE AND',I12,' NOW')",
               what, a, b);
    }
    abrt();
}

// Geometry-dependent tables that the file does not carry: rebuilt from the shell table for the
// distributions the file lists (the SCF and its gradient share the geometry).
void rebuild_geometry(FmmTree& t) {
    const int32_t n = t.n;
    t.pa.assign(size_t(3) * size_t(n), 0.0), t.pb.assign(t.pa.size(), 0.0), t.expo.assign(size_t(n), 0.0);
    std::vector<double> p(size_t(3) * size_t(n));
    for (int32_t k = 0; k < n; ++k) {
        const int i = t.shell_i[size_t(k)], j = t.shell_j[size_t(k)];
        // The start of the shell and the position within it both count from 1, hence the -1: a
        // shell starting at 7 with primitive 2 reads exponent 8.
        const double a = NSHEL.ex[size_t(NSHEL.kstart[size_t(i)] + t.prim_g[size_t(k)] - 1)];
        const double b = NSHEL.ex[size_t(NSHEL.kstart[size_t(j)] + t.prim_h[size_t(k)] - 1)];
        const auto& ca = INFOA.c[size_t(NSHEL.katom[size_t(i)])];
        const auto& cb = INFOA.c[size_t(NSHEL.katom[size_t(j)])];
        t.expo[size_t(k)] = a + b;
        for (int x = 0; x < 3; ++x) {
            // Exponent-weighted centre of the two primitives. With a = 1 at 0 and b = 3 at 4 it is
            // 12 / 4 = 3, which gives pa = 3 and pb = -1.
            const double c = (a * ca[size_t(x)] + b * cb[size_t(x)]) / (a + b);
            p[size_t(3 * k + x)] = c;
            t.pa[size_t(3 * k + x)] = c - ca[size_t(x)];
            t.pb[size_t(3 * k + x)] = c - cb[size_t(x)];
        }
    }
    // Unlike p, pa and pb, which run in distribution order with x, y, z side by side, centre
    // follows boxlist and keeps each component in a block of n. For n = 5, entry r = 2 has its y
    // at 2 + 5 = 7. The displacement is added here alone; pa and pb stay relative to the unshifted
    // atoms.
    t.centre.assign(size_t(3) * size_t(n), 0.0);
    for (int32_t r = 0; r < n; ++r) {
        // The entries of boxlist count from 1.
        const int32_t k = t.boxlist[size_t(r)] - 1;
        for (int x = 0; x < 3; ++x)
            t.centre[size_t(r + int64_t(x) * n)] = p[size_t(3 * k + x)] + (SLFM.slqfmm ? SLFM.disp[size_t(x)] : 0.0);
    }
}

}  // namespace

// Lengths depend only on the dimensions in memory, never on array contents, so writer and reader
// get the same table while those agree. The + 1 after a halving makes room for an odd count: n = 5
// gives 5 / 2 + 1 = 3 words, room for 6 integers.
std::array<int64_t, Qfmmra::kRecords> fmm_record_lengths() {
    const int64_t np = QMFM.np, ns = QMFM.ns, nsh = NSHEL.nshell;
    const int64_t maxws = FMMDER.maxws, nbt = FMMDER.nbt, n = FMMDER.ncxyz, nslot = FMMDER.nslot;
    const int64_t npair = nsh * (nsh + 1) / 2;
    // Equals 2^(ns+1) - 1, so ns = 3 gives 15. It is held in 64 bits because its cube, used below
    // for the cell map, passes the 32-bit range at ns = 10.
    const int64_t m = (int64_t(2) << ns) - 1;
    const int64_t expansions = (np + 1) * (np + 2) * nslot;
    return {expansions,
            expansions,
            n / kNw + 1,
            n / kNw + 1,
            3 * n / kNw + 2,
            n / kNw + 1,
            (nbt + 1) * (maxws / 2) / kNw + 1,
            4 * n / kNw,
            (3 * nbt + 3) / kNw + 1,
            20 / kNw,
            (nbt + 1) / kNw + 1,
            (nbt + 1) / kNw + 1,
            (m * m * m + 1) / kNw + 1,
            n / kNw + 1,
            2 * n / kNw,
            2 * n / kNw,
            (maxws / 2) * (nbt + 1) / kNw + 1,
            2 * np + 1,
            npair,
            nsh * nsh / kNw + 1,
            npair / kNw + 2,
            nsh / kNw + 2,
            npair,
            kSizeWords};
}

void wrtfmm(const FmmTree& t, const FarField& f, const std::vector<double>& dsh, const std::vector<double>& schwarz) {
    const auto len = fmm_record_lengths();
    const int64_t longest = *std::max_element(len.begin(), len.end());
    Qfmmra& ra = QFMMRA;
    ra.unit = 20;
    ra.maxn = t.maxn;
    raopen(ra.unit, ra.ioda.data(), 0, kSizes, longest, -5);

    // Record 10 has a fixed 10 words, so the levels are padded to 20 integers. The count stored
    // for it is the unpadded size, and the reader gives back only the real levels.
    std::vector<int32_t> per_level(20, 0);
    std::copy_n(t.per_level.begin(), std::min<size_t>(t.per_level.size(), 20), per_level.begin());
    std::vector<double> roots(size_t(2 * QMFM.np + 1));
    for (size_t i = 0; i < roots.size(); ++i) roots[i] = std::sqrt(double(i));

    std::vector<int32_t> sizes(static_cast<size_t>(kSizeInts), 0);
    const auto dims = current_dims();
    std::copy(dims.begin(), dims.end(), sizes.begin());
    auto count = [&](int rec, size_t c) { sizes[size_t(kDims + rec - 1)] = int32_t(c); };

    // Short arrays are padded with zeros to the full table length, because the reader requests
    // that length whatever the element count.
    auto put = [&](int rec, const std::vector<double>& v) {
        // A record never takes more than the words its table length gives it.
        std::vector<double> w(size_t(len[size_t(rec - 1)]), 0.0);
        std::copy_n(v.begin(), std::min(v.size(), w.size()), w.begin());
        rawrit(ra.unit, ra.ioda.data(), w.data(), int64_t(w.size()), rec, 0);
    };
    auto put_ints = [&](int rec, const std::vector<int32_t>& v) {
        count(rec, v.size());
        put(rec, pack(v, len[size_t(rec - 1)]));
    };
    auto put_reals = [&](int rec, const std::vector<double>& v) {
        count(rec, v.size());
        put(rec, v);
    };
    // Element counts above the table lengths mean the set-up and FMMDER disagree; the reader stops.
    put_reals(1, f.y);
    put_reals(2, f.l);
    put_ints(3, t.order);
    put_ints(4, t.cum_cp);
    put_ints(5, t.bxyz);
    put_ints(6, t.ws);
    put_ints(7, t.slots.v);
    put_ints(8, t.fn);
    put_ints(9, t.box_xyz);
    count(10, t.per_level.size());
    put(10, pack(per_level, len[9]));
    put_ints(11, t.box_ptr);
    put_ints(12, t.pop);
    put_ints(13, t.map.cell);
    put_ints(14, t.boxlist);
    // Both arrays share one count, and the reader cuts the record in the middle, so they must be
    // equally long.
    count(15, t.shell_i.size() + t.shell_j.size());
    put(15, pack2(t.shell_i, t.shell_j, len[14]));
    count(16, t.prim_g.size() + t.prim_h.size());
    put(16, pack2(t.prim_g, t.prim_h, len[15]));
    put_ints(17, t.classes.v);
    put_reals(18, roots);
    put_reals(19, dsh);
    put_ints(20, t.sig_list);
    put_ints(21, t.pair_ptr);
    put_ints(22, t.sig_ptr);
    put_reals(23, schwarz);
    sizes[kDims + 23] = t.nb, sizes[kDims + 24] = t.maxn, sizes[kDims + 25] = t.maxb;
    // Written last because the calls above fill in the counts as they go.
    put(24, pack(sizes, kSizeWords));
}

void redfmm(FmmTree& t, FarField& f, FmmPairTables& p) {
    const auto len = fmm_record_lengths();
    Qfmmra& ra = QFMMRA;
    std::vector<double> buf;
    auto get = [&](int rec) {
        buf.assign(size_t(len[size_t(rec - 1)]), 0.0);
        raread(ra.unit, ra.ioda.data(), buf.data(), int64_t(buf.size()), rec, 0);
    };

    get(24);
    // The length of this record is a constant, so it can be read before the dimensions are known
    // to agree. The lengths of the others can be relied on only after the loop below.
    std::vector<int32_t> sizes(static_cast<size_t>(kSizeInts));
    std::memcpy(sizes.data(), buf.data(), sizes.size() * sizeof(int32_t));
    const auto dims = current_dims();
    for (int d = 0; d < kDims; ++d)
        if (sizes[size_t(d)] != dims[size_t(d)]) save_file_stop(kDimNames[d], sizes[size_t(d)], dims[size_t(d)]);
    // Turns a stored count into a size only after checking it against the room in the record,
    // which keeps the copies below inside buf. Records 1, 2, 18, 19 and 23 hold one real per word,
    // the rest two integers: with N = 101, record 3 has 51 words and accepts up to 102 elements.
    auto n_of = [&](int rec) {
        const int64_t c = sizes[size_t(kDims + rec - 1)];
        const bool ints = !(rec <= 2 || rec == 18 || rec == 19 || rec == 23);
        const int64_t room = len[size_t(rec - 1)] * (ints ? kNw : 1);
        if (c < 0 || c > room) save_file_stop("THE ELEMENT COUNT OF A RECORD", c, room);
        return size_t(c);
    };
    auto reals = [&](int rec, std::vector<double>& v) {
        const size_t c = n_of(rec);
        get(rec);
        v.assign(buf.begin(), buf.begin() + ptrdiff_t(c));
    };
    auto ints = [&](int rec, std::vector<int32_t>& v) {
        const size_t c = n_of(rec);
        get(rec);
        v.resize(c);
        std::memcpy(v.data(), buf.data(), c * sizeof(int32_t));
    };
    auto halves = [&](int rec, std::vector<int32_t>& a, std::vector<int32_t>& b) {
        std::vector<int32_t> both;
        ints(rec, both);
        a.assign(both.begin(), both.begin() + ptrdiff_t(both.size() / 2));
        b.assign(both.begin() + ptrdiff_t(both.size() / 2), both.end());
    };

    f.np = QMFM.np;
    reals(1, f.y);
    reals(2, f.l);
    ints(3, t.order);
    ints(4, t.cum_cp);
    ints(5, t.bxyz);
    ints(6, t.ws);
    ints(7, t.slots.v);
    ints(8, t.fn);
    ints(9, t.box_xyz);
    ints(10, t.per_level);
    ints(11, t.box_ptr);
    ints(12, t.pop);
    ints(13, t.map.cell);
    ints(14, t.boxlist);
    halves(15, t.shell_i, t.shell_j);
    halves(16, t.prim_g, t.prim_h);
    ints(17, t.classes.v);
    reals(18, p.sqrt_table);
    reals(19, p.dsh);
    ints(20, t.sig_list);
    ints(21, t.pair_ptr);
    ints(22, t.sig_ptr);
    reals(23, p.schwarz);
    // Everything needed has been copied out by now; the deletion means each saved set-up can be
    // read once.
    raclos(ra.unit, "DELETE");

    // The dimensions come from memory, having been shown equal to those in the file. The
    // capacities nb, maxn and maxb take no part in that comparison and are restored from the file.
    t.ns = QMFM.ns, t.nsh = NSHEL.nshell;
    t.maxws = FMMDER.maxws, t.nbt = FMMDER.nbt, t.n = FMMDER.ncxyz, t.nslot = FMMDER.nslot, t.maxcp = FMMDER.maxcp;
    t.nc = t.maxws / 2;
    t.nb = sizes[kDims + 23], t.maxn = sizes[kDims + 24], t.maxb = sizes[kDims + 25];
    ra.maxn = t.maxn;
    t.m = (int32_t(2) << t.ns) - 1;
    t.map.m = t.m;
    // Both tables are nbt + 1 rows by nc columns, the shape behind the lengths of records 7 and
    // 17.
    t.slots.rows = t.classes.rows = t.nbt + 1;
    t.slots.nc = t.classes.nc = t.nc;
    t.count.clear();
    // The records of every per-distribution table hold N entries; a shorter one is a damaged file.
    for (const auto* v : {&t.order, &t.cum_cp, &t.ws, &t.boxlist, &t.shell_i, &t.prim_g})
        if (int64_t(v->size()) != t.n) save_file_stop("A DISTRIBUTION TABLE LENGTH", int64_t(v->size()), t.n);
    // Has to follow the length check, since it indexes these tables for all n distributions.
    // shell_j and prim_h are covered too: as second halves they are never shorter than shell_i and
    // prim_g.
    rebuild_geometry(t);
}

}  // namespace korvid

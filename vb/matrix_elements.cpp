// The loaded MAP tables and the structure matrix elements built from them.
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/format.h"
#include "core/run.h"
#include "vb/mapfile.h"
#include "vb/package.h"
#include "vb/symgroup.h"

namespace korvid {

namespace {

// Turns the MAP expansion tables into structure overlaps, Hamiltonian elements, densities and an
// energy. The tables live in the globals LTAB and MAP, which hold one (electron count, 2S) shape
// at a time, so they must be loaded before a term tree is walked. For each column structure vbmatr
// gets a tree from gsymbo, expand_tree builds minors depth by depth in a shared store, and a leaf
// callback contracts the last minors with the integrals. The minor offsets in MAP.agoff are shared
// state too, overwritten as the walk goes on.
constexpr int NODE_CAPACITY = 150000;

bool read_ints(std::istream& in, int32_t* v, int n) {
    for (int k = 0; k < n; ++k)
        if (!(in >> v[k])) return false;
    return true;
}

}  // namespace

// Refills LTAB and MAP from the start. Each entry is ten integers (V, n_in, triple count, an
// unused number, the six-integer key) followed by its triples; a first number below 1 or the end
// of the file stops the reading.
void loadmap(const std::string& path, int nel, int twos) {
    std::ifstream in(path);
    LTAB.nkey = 0;
    LTAB.incore = 1;
    MAP.triples.clear();
    int32_t head[4] = {};
    if (!read_ints(in, head, 4) || head[0] != nel || head[1] != twos) {
        lwrite(6, "LOADMAP READ WRONG FILE, STOP");
        abrt();
    }
    MAP.mvbmap = head[3];
    int64_t total = 0;
    while (true) {
        int32_t first[10] = {};
        if (!read_ints(in, first, 10) || first[0] < 1) break;
        if (LTAB.nkey + 1 > MAP_MAXKEY) {
            fwrite(6, "(1X,'MAP FILE HOLDS MORE THAN',I4,' ENTRIES: ',A)", MAP_MAXKEY, path);
            abrt();
        }
        const int32_t T = first[2];
        // Once the triples pass MAP_MSIZE the core copy is dropped for the whole file, not only
        // for this entry. Later triples are still read, since that is how the stream reaches the
        // next entry, but the offsets in rec mean nothing from here on and mapadd goes back to the
        // file.
        if (LTAB.incore == 1 && total + T > MAP_MSIZE) {
            lwrite(6, "NTEMP, MSIZE =", total + T, MAP_MSIZE);
            lwrite(6, "MAP_IN_CORE FAILED,SET MAP_IN_CCORE=FALSE");
            LTAB.incore = 0;
            MAP.triples.clear();
        }
        const int e = ++LTAB.nkey;
        for (int k = 0; k < 6; ++k) LTAB.key[e][k] = first[4 + k];
        LTAB.rec[e] = {first[0], first[1], T, int32_t(total)};
        for (int32_t k = 0; k < T; ++k) {
            std::array<int32_t, 3> t{};
            if (!read_ints(in, t.data(), 3)) {
                fwrite(6, "(1X,'MAP FILE ',A,' ENDS INSIDE ENTRY',I4)", path, e);
                abrt();
            }
            if (LTAB.incore == 1) MAP.triples.push_back(t);
        }
        if (LTAB.incore == 1) total += T;
    }
    // Set last, because ensure_tables takes these two numbers as proof that the tables of this
    // shape are in.
    LTAB.nel = nel;
    LTAB.twos = twos;
}

// Out of core, the file is read again from its header and MAP.triples is replaced by the one entry
// asked for, so a position obtained earlier is void after the next call.
int64_t mapadd(const std::string& path, int entry) {
    if (LTAB.incore == 1) return int64_t(LTAB.rec[entry][3]) + 1;
    std::ifstream in(path);
    int32_t head[4] = {};
    read_ints(in, head, 4);
    for (int e = 1; e <= entry; ++e) {
        int32_t first[10] = {};
        read_ints(in, first, 10);
        const int32_t T = first[2];
        if (e < entry) {
            std::array<int32_t, 3> t{};
            for (int32_t k = 0; k < T; ++k) read_ints(in, t.data(), 3);
            continue;
        }
        if (T > MAP_MSIZE) {
            lwrite(6, "MSIZE IS TOO SMALL, STOP");
            abrt();
        }
        MAP.triples.assign(T, {});
        for (int32_t k = 0; k < T; ++k) read_ints(in, MAP.triples[k].data(), 3);
    }
    return 1;
}

int32_t lookup(const std::array<int32_t, 6>& key) {
    if (key[3] < key[0]) {
        lwrite(6, "WRONG DATA, STOP");
        abrt();
    }
    for (int e = 1; e <= LTAB.nkey; ++e)
        if (LTAB.key[e] == key) return e;
    if (LTAB.nkey + 1 > MAP_MAXKEY) {
        fwrite(6, "(1X,'THE MAP TABLES HOLD',I4,' KEYS; NO ROOM FOR KEY',6I4)", MAP_MAXKEY, key[0], key[1], key[2],
               key[3], key[4], key[5]);
        abrt();
    }
    const int e = ++LTAB.nkey;
    LTAB.key[e] = key;
    // A new key starts with no minors and no triples; its offset is the present end of the triple
    // list.
    LTAB.rec[e] = {0, 0, 0, int32_t(MAP.triples.size())};
    return e;
}

void ensure_tables(int nel, int twos) {
    if (LTAB.nel == nel && LTAB.twos == twos) return;
    const std::string path = map_path(getvbpath(), nel, twos);
    if (!ensure_map(getvbpath(), nel, twos)) {
        lwrite(6, "CANNOT WRITE THE MAP FILE " + path);
        abrt();
    }
    loadmap(path, nel, twos);
}

void expand_tree(int nel, int ngrp, const std::vector<VbNode>& nodes, const std::vector<double>& work,
                 std::vector<double>& ag, int64_t capacity, const LeafVisit& leaf) {
    const std::string path = map_path(getvbpath(), nel, LTAB.twos);
    auto W = [&](int U, int k) { return work[size_t(U) * (nel + 1) + k]; };
    (void)ngrp;
    // Nodes must come parent before child, depth first: a node reads the minors last written at
    // its input depth, and a sibling branch overwrites the deeper ones.
    for (const auto& nd : nodes) {
        const int e = nd[1];
        const auto& key = LTAB.key[e];
        const int Z = key[0], Y = key[3];
        const int32_t V = LTAB.rec[e][0], nin = LTAB.rec[e][1];
        // Depth 0 is the empty minor, equal to 1, at the 1-based start of the store.
        if (Z == 0) {
            ag[1] = 1.0;
            MAP.agoff[0] = 1;
        }
        const int64_t start = mapadd(path, e) - 1;
        const double sign = nd[2] < 0 ? -1.0 : 1.0;
        if (nd[4] != 0) {
            leaf(nd, Y - Z, MAP.agoff[Z], start);
            continue;
        }
        // Outputs go right behind the n_in input minors. From the root, with base 1 and one input
        // minor, B is 2 and the V results fill 2 to V+1.
        const int64_t B = MAP.agoff[Z] + nin;
        if (B + V > capacity) {
            lwrite(6, "ARRARY AG OUT OF BOUNDARY, STOP");
            lwrite(6, "TOTAL, AVAILABLE=", B + V, capacity);
            abrt();
        }
        const int64_t in0 = MAP.agoff[Z];
        int64_t t = start;
        for (int32_t o = 0; o < V; ++o) {
            double v = 0;
            // An output minor of depth Y has one term for each of its Y free columns, so t runs on
            // through V*Y triples without a reset. Zero terms carry input minor 1, which keeps the
            // index into ag valid.
            for (int m = 0; m < Y; ++m, ++t) {
                const auto& tr = MAP.triples[t];
                v += INVERS.of(tr[1]) * W(nd[0], tr[0]) * ag[in0 + tr[2] - 1];
            }
            ag[B + o] = sign * v;
        }
        MAP.agoff[Y] = B;
        MAP.agoff[Y + 1] = B + V;
    }
}

VbmatrResult vbmatr(int nel, int twos, int ngrp, int nstr, const std::vector<int32_t>& str,
                    const std::vector<double>& c, const std::vector<double>& s, const std::vector<double>& h,
                    const std::vector<double>& eri, int64_t minor_capacity) {
    ensure_tables(nel, twos);
    // J counts the packed orbital pairs; the limit of 500 admits 31 orbitals (496 pairs) but not
    // 32 (528).
    const int J = ngrp * (ngrp + 1) / 2;
    if (J > 500) {
        lwrite(6, "OUT OF BOUNDARY in VBELEM");
        abrt();
    }
    // 1-based packed triangle, symmetric in its arguments: (3,2) and (2,3) both give 5.
    auto index = [](int a, int b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; };
    VbmatrResult r;
    const int ns = nstr * (nstr + 1) / 2;
    r.sstr.assign(ns + 1, 0.0);
    r.hstr.assign(ns + 1, 0.0);
    r.d1.assign(J + 1, 0.0);
    r.d2.assign(J * (J + 1) / 2 + 1, 0.0);
    std::vector<double> ag(minor_capacity + 1, 0.0);
    std::vector<double> work(size_t(ngrp + 1) * (nel + 1), 0.0);  // work(U, k)
    for (int p = 1; p <= nstr; ++p) {
        const int32_t* sp = &str[size_t(p - 1) * nel];
        for (int U = 1; U <= ngrp; ++U)
            for (int k = 1; k <= nel; ++k) work[size_t(U) * (nel + 1) + k] = s[index(U, sp[k - 1])];
        int row_of_one = 0;
        const LeafVisit leaf = [&](const VbNode& nd, int L, int64_t in0, int64_t start) {
            const double sign = nd[2] < 0 ? -1.0 : 1.0;
            const int i = row_of_one > 0 ? row_of_one : std::abs(nd[2]);
            double w = sign * c[i - 1] * c[p - 1];
            // Only rows i <= p are visited, so an off-diagonal pair counts twice in the densities;
            // sstr and hstr take the single element.
            if (i != p) w *= 2.0;
            // A leaf packs its row orbitals in base 64: 453 = 5 + 7*64 gives o1 = 5 and o2 = 7.
            const int o1 = nd[0] % 64, o2 = (nd[0] / 64) % 64;
            const int j = p * (p - 1) / 2 + i;
            int64_t t = start;
            if (L == 1) {
                for (int k = 1; k <= nel; ++k, ++t) {
                    const auto& tr = MAP.triples[t];
                    const double v = INVERS.of(tr[1]) * ag[in0 + tr[2] - 1];
                    const int q = index(o1, sp[k - 1]);
                    r.d1[q] += w * v;
                    r.sstr[j] += sign * v * s[q];
                    r.hstr[j] += sign * v * h[q];
                }
            } else if (L == 2) {
                for (int k = 1; k <= nel; ++k)
                    for (int k2 = 1; k2 <= nel; ++k2) {
                        // Skipping equal columns without advancing t matches the order in which
                        // mapgen writes its tuples, first column slowest: 4 electrons use 12
                        // triples.
                        if (k2 == k) continue;
                        const auto& tr = MAP.triples[t++];
                        const double v = INVERS.of(tr[1]) * ag[in0 + tr[2] - 1];
                        const int q1 = index(o1, sp[k - 1]), q2 = index(o2, sp[k2 - 1]);
                        const int P = index(q1, q2);
                        r.d2[P] += w * v;
                        r.hstr[j] += sign * v * eri[P];
                    }
            } else {
                lwrite(6, "WRONG DATA, STOP");
                abrt();
            }
        };
        if (twos != 0) {
            for (int i = 1; i <= p; ++i) {
                std::vector<VbNode> nodes;
                gsymbo(nel, twos, &str[size_t(i - 1) * nel], 1, nodes, 0, NODE_CAPACITY);
                // Each tree here holds a single row structure, so the number in its nodes cannot
                // tell which one; the leaf takes it from row_of_one instead. Zero, as in the
                // singlet branch, means the node's own number is used.
                row_of_one = i;
                expand_tree(nel, ngrp, nodes, work, ag, minor_capacity, leaf);
            }
        } else {
            std::vector<VbNode> nodes;
            gsymbo(nel, twos, str.data(), p, nodes, 0, NODE_CAPACITY);
            row_of_one = 0;
            expand_tree(nel, ngrp, nodes, work, ag, minor_capacity, leaf);
        }
    }
    // Expanding along any one row already gives the full overlap, and the level 1 leaves sum this
    // over the nel rows. The norm nn is divided for the same reason.
    for (int k = 1; k <= ns; ++k) r.sstr[k] /= nel;
    double e1 = 0, e2 = 0, nn = 0;
    for (int q = 1; q <= J; ++q) {
        e1 += r.d1[q] * h[q];
        nn += r.d1[q] * s[q];
    }
    for (size_t P = 1; P < r.d2.size(); ++P) e2 += r.d2[P] * eri[P];
    nn /= nel;
    r.energy = (e1 + e2) / nn;
    // Must follow the energy sum: until here an off-diagonal d1 element holds both (a,b) and
    // (b,a), as a sum over packed pairs needs. Halving leaves the symmetric matrix element, 0.8
    // becoming 0.4; d2 keeps its packed-sum form.
    for (int a = 1; a <= ngrp; ++a)
        for (int b = 1; b < a; ++b) r.d1[index(a, b)] *= 0.5;
    for (auto& x : r.d1) x /= nn;
    for (auto& x : r.d2) x /= nn;
    return r;
}

}  // namespace korvid

// The walks the Fock build and the gradient share: the share of box and pair tasks among the
// processes, the core and neighbour walk over the finest boxes, and the density-ranked partner
// lists. Each energy routine and its gradient twin take them from here, so a fix reaches both.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/run.h"
#include "fmm/fmm.h"
#include "fmm/tree.h"
#include "pxj/pxj.h"

namespace korvid {

// The shared-counter share of the tasks: next() says whether the next task is this process's.
struct TaskShare {
    int64_t own = -1, fetched = -1;
    bool next() {
        if (!PAR.goparr()) return true;
        ++own;
        if (own > fetched) pxj_dlbnext(fetched);
        return own == fetched;
    }
};

// Element (a, b) of a matrix packed by lower triangle over shells (from 1).
inline double packed(const std::vector<double>& v, int a, int b) {
    if (a < b) std::swap(a, b);
    return v[size_t(int64_t(a) * (a - 1) / 2 + b - 1)];
}

// The entries of list k of lists held as ptr/list (list k from ptr[k-1] to ptr[k]).
inline std::pair<const int32_t*, const int32_t*> list_range(const std::vector<int32_t>& ptr,
                                                            const std::vector<int32_t>& list, int k) {
    return {list.data() + ptr[size_t(k - 1)], list.data() + ptr[size_t(k)]};
}

// The largest element of each shell's row of a packed matrix, the row's partners not after it.
inline std::vector<double> row_max(const std::vector<double>& v, int nsh) {
    std::vector<double> m(size_t(nsh) + 1, 0.0);
    for (int a = 1; a <= nsh; ++a)
        for (int b = 1; b <= a; ++b) m[size_t(a)] = std::max(m[size_t(a)], packed(v, a, b));
    return m;
}

// The partner list of every shell J into ptr/list: the shells K with keep(J, K, D(J,K)), the
// largest key(K, D(J,K)) first. dsh: shell-pair density maxima, packed.
template <class Keep, class Key>
void rank_partners(const std::vector<double>& dsh, int nsh, Keep keep, Key key, std::vector<int32_t>& ptr,
                   std::vector<int32_t>& list) {
    ptr.assign(size_t(nsh) + 1, 0);
    list.clear();
    std::vector<double> keys;
    std::vector<int32_t> span;
    for (int j = 1; j <= nsh; ++j) {
        keys.clear(), span.clear();
        for (int k = 1; k <= nsh; ++k) {
            const double d = packed(dsh, j, k);
            if (keep(j, k, d)) {
                span.push_back(k);
                keys.push_back(key(k, d));
            }
        }
        if (!span.empty()) dsort(int32_t(span.size()), keys.data(), span.data());
        list.insert(list.end(), span.rbegin(), span.rend());
        ptr[size_t(j)] = int32_t(list.size());
    }
}

// The near-field walk over the finest boxes: the rows of each box together (core), then the rows
// of each class c of a box against the rows of class k of the later boxes within c + k of it
// (neighbours). group turns a list of rows into what core and neighbours take; every box is one
// task of each of the two walks.
template <class Group, class Core, class Neighbours>
void walk_boxes(const FmmTree& t, Group group, Core core, Neighbours neighbours) {
    TaskShare share;
    for (int b = 1; b <= t.nb; ++b) {
        if (!share.next()) continue;
        std::vector<int32_t> rows;
        for (int32_t r = t.box_ptr[size_t(b - 1)]; r < t.box_ptr[size_t(b)]; ++r) rows.push_back(r);
        core(group(rows));
    }
    int lo[3] = {1 << t.ns, 1 << t.ns, 1 << t.ns}, hi[3] = {1, 1, 1};
    for (int b = 1; b <= t.nb; ++b)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], t.box_xyz[size_t(3 * (b - 1) + a)]);
            hi[a] = std::max(hi[a], t.box_xyz[size_t(3 * (b - 1) + a)]);
        }
    // Rows of class k of finest box b: the classes follow each other within the box.
    auto class_rows = [&](int b, int k) {
        int32_t r = t.box_ptr[size_t(b - 1)];
        for (int c = 1; c < k; ++c) r += t.classes.at(b, c);
        std::vector<int32_t> rows;
        for (int32_t e = 0; e < t.classes.at(b, k); ++e) rows.push_back(r + e);
        return rows;
    };
    std::vector<int32_t> nbrs;
    for (int b = 1; b <= t.nb; ++b) {
        if (!share.next()) continue;
        const int32_t* xyz = &t.box_xyz[size_t(3 * (b - 1))];
        for (int c = 1; c <= t.nc; ++c) {
            if (t.classes.at(b, c) == 0) continue;
            const auto bras = group(class_rows(b, c));
            for (int k = 1; k <= t.nc; ++k) {
                if (getnbr(xyz[0], xyz[1], xyz[2], c + k, t.ns, nbrs, t.map, k, t.slots, lo, hi) == 0) continue;
                std::vector<int32_t> rows;
                for (int32_t nb : nbrs) {
                    const auto r = class_rows(nb, k);
                    rows.insert(rows.end(), r.begin(), r.end());
                }
                neighbours(bras, group(rows));
            }
        }
    }
    if (PAR.goparr()) pxj_dlbreset();
}

}  // namespace korvid

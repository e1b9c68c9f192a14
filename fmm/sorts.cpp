// Heap sorts of the multipole code and the neighbour-box search.
#include <algorithm>
#include <cmath>
#include <utility>

#include "fmm/fmm.h"

namespace korvid {

namespace {
// Heap sort of n entries (0-based storage) by key; before(x, y) is the strict order of the heap
// (the child taken is the one that sorts later), swap(i, j) moves entry i's data into slot j.
// Construction from l = n/2 + 1 down, extraction by swapping the root with the last element.
template <class Key, class Before, class Move>
void heapsort(int32_t n, Key* key, Before before, Move move_all) {
    if (n < 2) return;
    // Work 1-based with a held element: index 0 of the arrays is slot 1.
    int32_t l = n / 2 + 1, ir = n;
    for (;;) {
        int32_t held;
        if (l > 1) {
            --l;
            held = l;
        } else {
            move_all(ir, 0);  // the last element goes to the temporary
            move_all(1, ir);
            if (--ir == 1) {
                move_all(0, 1);
                return;
            }
            held = 0;
        }
        if (held != 0) move_all(held, 0);
        int32_t i = l, j = l + l;
        while (j <= ir) {
            if (j < ir && before(key, j, j + 1)) ++j;
            if (before(key, 0, j)) {
                move_all(j, i);
                i = j;
                j += j;
            } else {
                break;
            }
        }
        move_all(0, i);
    }
}

// Keys and carried data held in 1-based slots with slot 0 as the temporary.
template <class T>
struct Slots {
    T* base;  // element k (1..n) at base[k - 1]
    T tmp{};
    T& operator[](int32_t k) { return k == 0 ? tmp : base[k - 1]; }
};
}  // namespace

void dsort(int32_t n, double* v, int32_t* carried) {
    Slots<double> k{v};
    Slots<int32_t> c{carried};
    heapsort(n, &k, [](Slots<double>* s, int32_t a, int32_t b) { return (*s)[a] < (*s)[b]; },
             [&](int32_t from, int32_t to) {
                 k[to] = k[from];
                 c[to] = c[from];
             });
}

void dasort(int32_t n, double* v, int32_t* carried) {
    Slots<double> k{v};
    Slots<int32_t> c{carried};
    heapsort(n, &k, [](Slots<double>* s, int32_t a, int32_t b) { return std::fabs((*s)[a]) > std::fabs((*s)[b]); },
             [&](int32_t from, int32_t to) {
                 k[to] = k[from];
                 c[to] = c[from];
             });
}

void dsort5(int32_t n, double* key, double* a, double* b, int32_t* ia, int32_t* ib) {
    Slots<double> k{key}, sa{a}, sb{b};
    Slots<int32_t> si{ia}, sj{ib};
    heapsort(n, &k, [](Slots<double>* s, int32_t x, int32_t y) { return (*s)[x] < (*s)[y]; },
             [&](int32_t from, int32_t to) {
                 k[to] = k[from], sa[to] = sa[from], sb[to] = sb[from];
                 si[to] = si[from], sj[to] = sj[from];
             });
}

void isort5(int32_t n, int32_t* key, double* a, double* b, double* c, int32_t* ia) {
    Slots<int32_t> k{key}, si{ia};
    Slots<double> sa{a}, sb{b}, sc{c};
    heapsort(n, &k, [](Slots<int32_t>* s, int32_t x, int32_t y) { return (*s)[x] < (*s)[y]; },
             [&](int32_t from, int32_t to) {
                 k[to] = k[from], sa[to] = sa[from], sb[to] = sb[from], sc[to] = sc[from];
                 si[to] = si[from];
             });
}

void isort2(int32_t n, int32_t* key, int32_t* ia) {
    Slots<int32_t> k{key}, si{ia};
    heapsort(n, &k, [](Slots<int32_t>* s, int32_t x, int32_t y) { return (*s)[x] < (*s)[y]; },
             [&](int32_t from, int32_t to) {
                 k[to] = k[from];
                 si[to] = si[from];
             });
}

int32_t getnbr(int ix, int iy, int iz, int d, int ns, std::vector<int32_t>& list, const BoxMap& map, int c,
               const SlotTable& slots, const int lo[3], const int hi[3]) {
    list.clear();
    const int64_t n1 = int64_t(1) << ns, n2 = int64_t(1) << (2 * ns);
    for (int x = std::max(lo[0], ix - d); x <= std::min(hi[0], ix + d); ++x)
        for (int y = std::max(lo[1], iy - d); y <= std::min(hi[1], iy + d); ++y)
            for (int z = std::max(lo[2], iz - d); z <= std::min(hi[2], iz + d); ++z) {
                const int32_t box = map.at(x, y, z);
                if (box <= 0 || slots.at(box, c) <= 0) continue;
                if ((x - ix) * n2 + (y - iy) * n1 + (z - iz) <= 0) continue;
                list.push_back(box);
            }
    return int32_t(list.size());
}

}  // namespace korvid

// The index reorderings of the open-shell arrays (unequal extents) against the index formulas,
// their inverses, and the edge cases: a zero extent, vectors, and tran34n on 1 x 1 blocks.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "cc/rocc.h"

namespace korvid {
namespace {

std::vector<double> fill(int64_t n) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) v[size_t(k)] = 1.0 + double(k) + 0.001 * double((k * 37) % 11);
    return v;
}

using Dims = std::array<int, 4>;
int64_t at(const Dims& d, int i, int j, int k, int l) {
    return i + int64_t(d[0]) * (j + int64_t(d[1]) * (k + int64_t(d[2]) * l));
}

struct Case {
    const char* name;
    std::function<void(const Dims&, double*, double*)> run;
    // New extents and the old element that lands at new position (i,j,k,l).
    std::function<Dims(const Dims&)> dims;
    std::function<int64_t(const Dims&, int, int, int, int)> old_of_new;
};

std::vector<Case> cases() {
    return {
        {"tran34n", [](const Dims& d, double* w, double* a) { tran34n(d[0], d[1], d[2], d[3], w, a); },
         [](const Dims& d) {
             return Dims{d[0], d[1], d[3], d[2]};
         },
         [](const Dims& d, int i, int j, int k, int l) { return at(d, i, j, l, k); }},
        {"tran14", [](const Dims& d, double* w, double* a) { tran14(d[0], d[1], d[2], d[3], w, a); },
         [](const Dims& d) {
             return Dims{d[3], d[1], d[2], d[0]};
         },
         [](const Dims& d, int i, int j, int k, int l) { return at(d, l, j, k, i); }},
        {"tran24", [](const Dims& d, double* w, double* a) { tran24(d[0], d[1], d[2], d[3], w, a); },
         [](const Dims& d) {
             return Dims{d[0], d[3], d[2], d[1]};
         },
         [](const Dims& d, int i, int j, int k, int l) { return at(d, i, l, k, j); }},
        {"tran1to4", [](const Dims& d, double* w, double* a) { tran1to4(d[0], d[1], d[2], d[3], w, a); },
         [](const Dims& d) {
             return Dims{d[1], d[2], d[3], d[0]};
         },
         [](const Dims& d, int i, int j, int k, int l) { return at(d, l, i, j, k); }},
    };
}

TEST(OpenShellReorder, FourIndexSwapsOfUnequalExtents) {
    for (const Case& c : cases())
        for (const Dims& d : {Dims{2, 3, 4, 5}, Dims{5, 1, 3, 2}, Dims{3, 4, 2, 1}}) {
            const int64_t n = int64_t(d[0]) * d[1] * d[2] * d[3];
            const std::vector<double> old = fill(n);
            std::vector<double> a = old, w(static_cast<size_t>(n), -7.0);
            c.run(d, w.data(), a.data());
            const Dims e = c.dims(d);
            for (int l = 0; l < e[3]; ++l)
                for (int k = 0; k < e[2]; ++k)
                    for (int j = 0; j < e[1]; ++j)
                        for (int i = 0; i < e[0]; ++i)
                            ASSERT_EQ(a[size_t(at(e, i, j, k, l))], old[size_t(c.old_of_new(d, i, j, k, l))])
                                << c.name << " at " << i << j << k << l;
        }
}

TEST(OpenShellReorder, SwapsUndoThemselvesAndTheShiftTakesFourTurns) {
    const Dims d{2, 3, 4, 5};
    const int64_t n = 120;
    const std::vector<double> old = fill(n);
    std::vector<double> w(static_cast<size_t>(n));
    for (const Case& c : cases()) {
        std::vector<double> a = old;
        Dims e = d;
        const int turns = std::string(c.name) == "tran1to4" ? 4 : 2;
        for (int t = 0; t < turns; ++t) {
            c.run(e, w.data(), a.data());
            e = c.dims(e);
        }
        EXPECT_EQ(e, d) << c.name;
        EXPECT_EQ(a, old) << c.name;
    }
}

TEST(OpenShellReorder, TransposeOfARectangle) {
    std::vector<double> a = fill(6), w(6);
    const std::vector<double> old = a;
    transnqn(2, 3, a.data(), w.data());  // a'(j,i) = a(i,j): extents (3,2)
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(a[size_t(j + 3 * i)], old[size_t(i + 2 * j)]);
    // A row or a column reads the same either way.
    for (const std::array<int, 2>& e : {std::array<int, 2>{1, 6}, std::array<int, 2>{6, 1}}) {
        a = old;
        transnqn(e[0], e[1], a.data(), w.data());
        EXPECT_EQ(a, old);
    }
}

TEST(OpenShellReorder, ZeroExtentsLeaveTheArray) {
    std::vector<double> a = fill(8), w(8, 0.0);
    const std::vector<double> old = a;
    transnqn(0, 4, a.data(), w.data());
    tran34n(2, 0, 2, 2, w.data(), a.data());
    tran14(2, 2, 0, 2, w.data(), a.data());
    tran24(2, 2, 2, 0, w.data(), a.data());
    tran1to4(0, 2, 2, 2, w.data(), a.data());
    EXPECT_EQ(a, old);
}

TEST(OpenShellReorder, Tran34OnUnitBlocksIsTheTranspose) {
    std::vector<double> a = fill(12), b = a, w(12);
    tran34n(1, 1, 3, 4, w.data(), a.data());
    transnqn(3, 4, b.data(), w.data());
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace korvid

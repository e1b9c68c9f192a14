// The projector block of one atom times the overlap, added into rows of a square matrix: the
// rows of the atom's functions get P S, every other row stays; indices that leave the basis stop
// the run after the message instead of dropping the block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/run.h"
#include "fmo/fmo_internal.h"

using namespace korvid;

namespace {

// Checks madtrap in two ways: its result against the product worked out element by element, and
// its stop, run in a child process, on index sets it refuses. The fixture resets the run records
// before each test and sends unit 6 to stdout, while overlap supplies the packed matrix. A stop
// shows in the parent as status 143, the low eight bits of 911.
constexpr int kAbnormal = 911 & 0xFF;

class FmoMadtrap : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        PAR = Par{};
        PAR.maswrk = 1;
        set_unit_stream(6, stdout);
    }
};

// A packed symmetric matrix of n functions with distinct elements.
std::vector<double> overlap(int n) {
    std::vector<double> s;
    // Lower triangle row by row: element (i, j) with i >= j lands at i (i - 1) / 2 + j - 1, so (3,
    // 1) is s[3].
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) s.push_back(i == j ? 1.0 : 0.01 * (3 * i + j));
    return s;
}

TEST_F(FmoMadtrap, AddsTheBlockTimesTheOverlapIntoTheAtomsRows) {
    struct Case {
        const char* what;
        int nao, n, f;
    } cases[] = {
        {"an atom in the middle", 2, 5, 2},
        {"the first functions", 3, 4, 1},
        {"the last functions", 2, 4, 3},
        {"one function, the whole basis", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> s = overlap(c.n);
        auto sq = [&](int i, int j) {
            return i >= j ? s[size_t(i * (i - 1) / 2 + j - 1)] : s[size_t(j * (j - 1) / 2 + i - 1)];
        };
        std::vector<double> p(size_t(c.nao) * c.nao);
        for (int i = 0; i < c.nao; ++i)
            for (int l = 0; l < c.nao; ++l) p[size_t(i + c.nao * l)] = 0.5 + i - 0.25 * l;
        // Starting from 7 tells adding from overwriting and shows a write into a row outside the
        // block.
        std::vector<double> w(size_t(c.n) * c.n, 7.0);
        madtrap(c.nao, p.data(), c.n, c.f, s.data(), w.data());
        for (int row = 1; row <= c.n; ++row)
            for (int col = 1; col <= c.n; ++col) {
                double want = 7.0;
                // Rows f to f + nao - 1 change. With nao = 2, n = 5, f = 2, element (2, 1) gains
                // 0.5 * 0.07 + 0.25 * 0.10 = 0.06.
                const int i = row - c.f;
                if (i >= 0 && i < c.nao)
                    for (int l = 0; l < c.nao; ++l) want += p[size_t(i + c.nao * l)] * sq(c.f + l, col);
                EXPECT_NEAR(w[size_t(row - 1 + c.n * (col - 1))], want, 1e-14) << row << "," << col;
            }
    }
}

TEST_F(FmoMadtrap, IndicesOutsideTheBasisStopTheRun) {
    // The third number of the message is f + nao, one past the block: 3 + 3 = 6 in the first case.
    struct Case {
        const char* what;
        int nao, n, f;
        const char* message;
    } cases[] = {
        {"the block runs past the last function", 3, 4, 3, "bad indices +3 +4 +6"},
        {"no functions in the block", 0, 4, 1, "bad indices +0 +4 +1"},
        {"an empty basis", 1, 0, 1, "bad indices +1 +0 +2"},
        {"a first function before the basis", 2, 4, 0, "bad indices +2 +4 +2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> s = overlap(std::max(c.n, 1));
        std::vector<double> p(size_t(std::max(c.nao, 1)) * std::max(c.nao, 1), 1.0);
        std::vector<double> w(size_t(std::max(c.n, 1)) * std::max(c.n, 1), 0.0);
        // The child's stderr is what gets matched, hence unit 6 moves there; exit(0) makes a plain
        // return fail on the status.
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                madtrap(c.nao, p.data(), c.n, c.f, s.data(), w.data());
                std::exit(0);
            },
            ::testing::ExitedWithCode(kAbnormal), c.message);
    }
}

}  // namespace

// The string edits of the second-order builders: entries moved and the phase of each edit.
#include <gtest/gtest.h>

#include <vector>

#include "mrpt/mrpt_internal.h"

namespace korvid {
namespace {

// p and q are 1-based positions in s or in the new string, and x is the orbital to insert; fields
// a kind does not use are 0.
struct EditCase {
    const char* what;
    std::vector<int32_t> s;
    int kind;  // 0 remove one (str0va), 1 insert (str0ae), 2 remove two (str0vvaa)
    int p, q, x;
    std::vector<int32_t> t;
    int32_t phase;
};

// The expected signs follow the positions: one removal gives (-1)^(p-1), an insertion counts the
// entries after the new one, and two removals give (-1)^(p+q). Inserting 2 before 4 and 6 passes
// two entries and gives 1; removing entries 1 and 3 gives (-1)^4 = 1.
TEST(DetptStrings, EditsAndPhases) {
    const std::vector<EditCase> cases = {
        {"remove the only entry", {3}, 0, 1, 0, 0, {}, 1},
        {"remove the second of three", {1, 4, 6}, 0, 2, 0, 0, {1, 6}, -1},
        {"remove the third of three", {1, 4, 6}, 0, 3, 0, 0, {1, 4}, 1},
        {"insert at the end", {1, 4}, 1, 3, 0, 6, {1, 4, 6}, 1},
        {"insert at the front of three", {4, 6}, 1, 1, 0, 2, {2, 4, 6}, 1},
        {"insert at the front of four", {4, 6, 7}, 1, 1, 0, 2, {2, 4, 6, 7}, -1},
        {"insert in the middle", {1, 6}, 1, 2, 0, 4, {1, 4, 6}, -1},
        {"remove the first two", {2, 3, 5}, 2, 1, 2, 0, {5}, -1},
        {"remove the first and third", {2, 3, 5, 7}, 2, 1, 3, 0, {3, 7}, 1},
        {"remove the last two", {2, 3, 5, 7}, 2, 3, 4, 0, {2, 3}, -1},
    };
    const int nval = 2;
    for (const EditCase& c : cases) {
        // Entries still at -9 were not written.
        std::vector<int32_t> t(8, -9);
        int32_t phase = 0;
        int nt = 0;
        const int n = int(c.s.size());
        if (c.kind == 0) {
            str0va(c.s.data(), t.data(), n, c.p, nval, nval, phase);
            nt = n - 1;
        } else if (c.kind == 1) {
            // The length passed here is that of the new string, while both removals take the old
            // one.
            str0ae(c.s.data(), t.data(), n + 1, c.p, c.x, phase);
            nt = n + 1;
        } else {
            str0vvaa(c.s.data(), t.data(), n, c.p, c.q, nval, nval, nval, phase);
            nt = n - 2;
        }
        EXPECT_EQ(std::vector<int32_t>(t.begin(), t.begin() + nt), c.t) << c.what;
        EXPECT_EQ(phase, c.phase) << c.what;
        EXPECT_EQ(t[size_t(nt)], -9) << c.what << ": wrote past the new string";
    }
}

}  // namespace
}  // namespace korvid

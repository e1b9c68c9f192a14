// The orbital class counts of the IVO-CAS front end.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/records/mq2par.h"
#include "mrpt/ivocas.h"

namespace korvid {
namespace {

struct ClassCase {
    const char* what;
    std::vector<int32_t> labels;  // orbitals 1..n in order
    int na, nb, nmofzc, nmodoc, nmoact;
    // norb, core, occval, unoval, excited, singval of labels 1..4 (5..8 empty)
    std::array<std::array<int, 6>, 4> rows;
    std::array<int32_t, 6> ivoin;  // occval, nsingv, unoval, ncore, next, nact
};

TEST(IvoClassCounts, RangesPerRepresentation) {
    // Water in C2v by SCF energy: 1a1 2a1 1b2 3a1 1b1 | 4a1 2b2 ...
    const std::vector<int32_t> water = {1, 1, 4, 1, 3, 1, 4, 1, 2, 3, 1, 4, 1, 4, 3, 1, 1, 4, 1};
    const std::vector<ClassCase> cases = {
        {"closed shell, CAS(2,2) over 1b1 and 4a1", water, 5, 5, 1, 3, 2,
         {{{10, 3, 0, 1, 6, 0}, {1, 0, 0, 0, 1, 0}, {3, 0, 1, 0, 2, 0}, {5, 1, 0, 0, 4, 0}}},
         {1, 0, 1, 4, 13, 2}},
        {"one active orbital: no unoccupied valence", water, 5, 5, 1, 3, 1,
         {{{10, 3, 0, 0, 7, 0}, {1, 0, 0, 0, 1, 0}, {3, 0, 1, 0, 2, 0}, {5, 1, 0, 0, 4, 0}}},
         {1, 0, 0, 4, 14, 1}},
        // The unoccupied valence range starts after the doubly occupied orbitals and so takes the
        // singly occupied 1b1 as well, and the active total counts that orbital twice.
        {"open shell: unoccupied valence overlaps the singly occupied", water, 5, 4, 1, 2, 3,
         {{{10, 2, 1, 1, 6, 0}, {1, 0, 0, 0, 1, 0}, {3, 0, 0, 1, 2, 1}, {5, 1, 0, 0, 4, 0}}},
         {1, 1, 2, 3, 13, 4}},
        {"no core", water, 5, 5, 0, 0, 6,
         {{{10, 0, 3, 1, 6, 0}, {1, 0, 0, 0, 1, 0}, {3, 0, 1, 0, 2, 0}, {5, 0, 1, 0, 4, 0}}},
         {5, 0, 1, 0, 13, 6}},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> label(c.labels.size() + 1, 0);
        for (size_t i = 0; i < c.labels.size(); ++i) label[i + 1] = c.labels[i];
        IVOIN = Ivoin{7, 7, 7, 7, 7, 7};
        const auto rows = ivo_class_counts(label.data(), int(c.labels.size()), c.na, c.nb, c.nmofzc, c.nmodoc,
                                           c.nmoact);
        for (int s = 0; s < 8; ++s) {
            const IvoClassRow& r = rows[size_t(s)];
            const std::array<int, 6> got = {r.norb, r.core, r.occval, r.unoval, r.excited, r.singval};
            const std::array<int, 6> want = s < 4 ? c.rows[size_t(s)] : std::array<int, 6>{};
            EXPECT_EQ(got, want) << "label " << s + 1;
        }
        const std::array<int32_t, 6> ivoin = {IVOIN.occval, IVOIN.nsingv, IVOIN.unoval,
                                              IVOIN.ncore,  IVOIN.next,   IVOIN.nact};
        EXPECT_EQ(ivoin, c.ivoin);
    }
}

}  // namespace
}  // namespace korvid

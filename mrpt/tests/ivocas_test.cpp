// The orbital class counts of the IVO-CAS front end and the $IVOORB order.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/mq2par.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/cardio.h"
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

// Eight orbitals: A1 1 2 4 7, A2 6, B1 3 8, B2 5.
const std::vector<int32_t> labels8 = {0, 1, 1, 3, 1, 4, 2, 1, 3};

TEST(IvoorbOrder, DealsEachRepresentationInPositionOrder) {
    // A1: core, occupied valence, unoccupied valence, external; A2 external; B1 occupied
    // valence and external; B2 singly occupied.
    const std::vector<IvoorbCounts> counts = {{4, 1, 1, 1, 0}, {1, 0, 0, 0, 0}, {2, 0, 1, 0, 0}, {1, 0, 0, 0, 1}};
    const IvoorbOrder o = ivoorb_order(labels8.data(), 8, counts);
    EXPECT_EQ(o.lt, (std::vector<int32_t>{0, 1, 1, 3, 4, 1, 1, 2, 3}));
    EXPECT_EQ(o.p2, (std::vector<int32_t>{0, 1, 2, 4, 7, 6, 3, 8, 5}));
    EXPECT_EQ(o.lg, (std::vector<int32_t>{0, 1, 1, 1, 1, 2, 3, 3, 4}));
    EXPECT_EQ(o.p3, (std::vector<int32_t>{0, 1, 2, 6, 8, 3, 4, 5, 7}));
    // core 1a1, occupied valence 2a1 1b1, singly occupied 1b2, unoccupied valence 3a1, then the
    // externals 4a1 1a2 2b1.
    const std::vector<int32_t> want = {1, 2, 3, 5, 4, 7, 6, 8};
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(o.p2[size_t(o.p3[size_t(i)])], want[size_t(i - 1)]) << "position " << i;
        EXPECT_EQ(labels8[size_t(want[size_t(i - 1)])], o.lt[size_t(i)]) << "position " << i;
    }
}

TEST(IvoorbOrder, OneRepresentationKeepsPositionOrder) {
    const std::vector<int32_t> label(7, 1);
    const IvoorbOrder o = ivoorb_order(label.data(), 6, {{6, 1, 2, 1, 1}});
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(o.p2[size_t(i)], i);
        EXPECT_EQ(o.p3[size_t(i)], i);
        EXPECT_EQ(o.lt[size_t(i)], 1);
    }
}

void set_labels() {
    SOSYM = Sosym{};
    for (size_t i = 1; i < labels8.size(); ++i) SOSYM.irpmo[i] = labels8[i];
    PAR.maswrk = 1;
    PAR.nproc = 1;
}

TEST(Orbread, ReadsTheCountsOverLines) {
    set_labels();
    std::FILE* out = std::tmpfile();
    set_unit_stream(IOFILE.iw, out);
    // The counts of a representation may run over two lines; the rest of a line is skipped.
    bind_card_text(IOFILE.ir, " $CONTRL $END\n $IVOORB\n 4\n 4 1 1 1 0  A1\n 1 0,0 0\n 0\n 2 0 1 0 0\n 1 0 0 0 1\n");
    const IvoorbOrder o = orbread(8);
    unbind_card_text(IOFILE.ir);
    std::fflush(out);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;) text += char(ch);
    std::fclose(out);
    set_unit_stream(IOFILE.iw, stdout);
    const IvoorbOrder want =
        ivoorb_order(labels8.data(), 8, {{4, 1, 1, 1, 0}, {1, 0, 0, 0, 0}, {2, 0, 1, 0, 0}, {1, 0, 0, 0, 1}});
    EXPECT_EQ(o.p2, want.p2);
    EXPECT_EQ(o.p3, want.p3);
    EXPECT_EQ(o.lt, want.lt);
    EXPECT_NE(text.find("     1                   4     1        1        1        1        0"), std::string::npos) << text;
    EXPECT_NE(text.find("     4                   1     0        0        0        0        1"), std::string::npos) << text;
}

TEST(Orbread, StopsOnMissingOrWrongInput) {
    struct Case {
        const char* what;
        const char* cards;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no group", " $CONTRL $END\n", "NO \\$IVOORB INPUT FOUND - STOP"},
        {"nsym 0", " $IVOORB\n 0\n", "WRONG SYMMETRY IRREP=0"},
        {"nsym 9", " $IVOORB\n 9\n", "WRONG SYMMETRY IRREP=8"},
        {"nsym unreadable", " $IVOORB\n A1\n", "RECORD 1 \\(NSYM\\) IS MISSING"},
        {"nsym missing", " $IVOORB\n", "RECORD 1 \\(NSYM\\) IS MISSING"},
        {"early end", " $IVOORB\n 4\n 4 1 1 1 0\n 1 0 0 0 0\n",
         "RECORD 4 \\(THE FIVE COUNTS OF SYMMETRY 3\\) IS MISSING"},
        {"count not an integer", " $IVOORB\n 4\n 4 1 1 1 0\n 1 0 0 X 0\n", "RECORD 3 \\(THE FIVE COUNTS OF SYMMETRY 2\\)"},
        {"wrong orbital count", " $IVOORB\n 4\n 3 1 1 1 0\n 1 0 0 0 0\n 2 0 1 0 0\n 1 0 0 0 1\n",
         "GIVES 3 ORBITALS FOR SYMMETRY 1, WHICH HAS 4"},
        {"representation left out", " $IVOORB\n 3\n 4 1 1 1 0\n 1 0 0 0 0\n 2 0 1 0 0\n",
         "NO COUNTS FOR SYMMETRY 4, WHICH HAS 1 ORBITALS"},
        {"classes exceed", " $IVOORB\n 4\n 4 2 1 1 1\n 1 0 0 0 0\n 2 0 1 0 0\n 1 0 0 0 1\n",
         "CLASS COUNTS OF SYMMETRY 1 ARE NEGATIVE OR EXCEED ITS 4 ORBITALS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = [&] {
            set_labels();
            set_unit_stream(IOFILE.iw, stderr);
            bind_card_text(IOFILE.ir, c.cards);
            orbread(8);
            std::fflush(stderr);
            std::_Exit(0);
        };
        EXPECT_EXIT(
            run(), [](int st) { return !(WIFEXITED(st) && WEXITSTATUS(st) == 0); }, c.message);
    }
}

}  // namespace
}  // namespace korvid

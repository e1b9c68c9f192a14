// The state choice and weights of $MCQDPT, and the word counts of the stage storage plans.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"

namespace korvid {
namespace {

std::array<int32_t, MXMQST> kstate_of(const std::vector<int32_t>& given) {
    std::array<int32_t, MXMQST> k{};
    k.fill(-1);
    for (size_t i = 0; i < given.size(); ++i) k[i] = given[i];
    return k;
}

struct StatesCase {
    const char* what;
    std::vector<int32_t> kstate;  // -1: not given
    int nstate, nsolut;           // as read (-1 nstate: not given)
    int nstci, want_nstate, want_nsolut;
    std::vector<int32_t> selected;  // expected kstate flags (nonzero) over 1..nstci
};

TEST(McqdptStates, CountsFromKstateAndNstate) {
    const std::vector<StatesCase> cases = {
        {"nothing given: one state", {}, -1, 1, 1, 1, 1, {1}},
        {"NSTATE alone raises NSTCI and NSOLUT", {}, 3, 1, 3, 3, 3, {1, 1, 1}},
        {"KSTATE=1,0,1", {1, 0, 1}, -1, 1, 3, 2, 3, {1, 0, 1}},
        {"KSTATE overrides a given NSTATE", {1, 0, 1}, 5, 1, 3, 2, 3, {1, 0, 1}},
        {"KSTATE(2) without KSTATE(1): the list is reset", {-1, 1}, -1, 1, 1, 1, 1, {1}},
        {"an entry left out inside the range is a state", {1, -1, 1}, -1, 1, 3, 3, 3, {1, 1, 1}},
        {"a larger NSOLUT is kept", {1, 1}, -1, 6, 2, 2, 6, {1, 1}},
        {"zeros after the last state count toward NSTCI", {1, 0, 0, 0}, -1, 1, 4, 1, 4, {1, 0, 0, 0}},
    };
    for (const StatesCase& c : cases) {
        const MqStates st = mq_states(kstate_of(c.kstate), c.nstate, c.nsolut);
        EXPECT_EQ(st.nstci, c.nstci) << c.what;
        EXPECT_EQ(st.nstate, c.want_nstate) << c.what;
        EXPECT_EQ(st.nsolut, c.want_nsolut) << c.what;
        for (int i = 0; i < c.nstci; ++i) EXPECT_EQ(st.kstate[size_t(i)] != 0, c.selected[size_t(i)] != 0) << c.what;
    }
}

TEST(McqdptStates, WeightsOfTheSelectedStates) {
    // KSTATE=1,0,1: the weights of states 1 and 3, normalised to w1/(w1+w3), w3/(w1+w3); the
    // weight given to the unselected state 2 is dropped.
    const MqStates st = mq_states(kstate_of({1, 0, 1}), -1, 1);
    std::array<double, MXMQST> w{}, sw{};
    w.fill(1.0);
    w[0] = 1.0;
    w[1] = 0.5;
    w[2] = 3.0;
    EXPECT_DOUBLE_EQ(mq_weights(st, w, sw, true), 4.0);
    EXPECT_DOUBLE_EQ(sw[0], 0.25);
    EXPECT_DOUBLE_EQ(sw[1], 0.75);
    EXPECT_EQ(sw[2], 0.0);
    EXPECT_DOUBLE_EQ(w[0], 0.25);
    EXPECT_EQ(w[1], 0.0);
    EXPECT_DOUBLE_EQ(w[2], 0.75);

    // Left unnormalised (the spin-orbit runs), the weights stay as given.
    std::array<double, MXMQST> w2{}, sw2{};
    w2.fill(2.0);
    const MqStates two = mq_states(kstate_of({1, 1}), -1, 1);
    EXPECT_DOUBLE_EQ(mq_weights(two, w2, sw2, false), 4.0);
    EXPECT_DOUBLE_EQ(sw2[0], 2.0);
    EXPECT_DOUBLE_EQ(sw2[1], 2.0);

    // Only zero weights on the selected states: no weights at all.
    std::array<double, MXMQST> w3{}, sw3{};
    w3.fill(1.0);
    w3[0] = 0.0;
    w3[2] = 0.0;
    EXPECT_LE(mq_weights(st, w3, sw3, true), 0.0);
}

TEST(McqdptStorage, WordCountsAndPlacement) {
    struct Case {
        int64_t n;
        char type;
        int64_t words;
    };
    const std::vector<Case> cases = {{0, 'I', 1}, {3, 'I', 2}, {4, 'L', 2}, {5, 'Q', 10}, {7, 'D', 7}, {1, 'I', 1}};
    for (const Case& c : cases) EXPECT_EQ(mqdsiz(c.n, c.type), c.words) << c.n << ' ' << c.type;

    mqinit(101);
    EXPECT_EQ(mqaddr(3, 'I'), 101);
    EXPECT_EQ(mqaddr(3, 'I'), 103);
    EXPECT_EQ(mqaddr(10, 'D'), 105);
    EXPECT_EQ(mqaddr(2, 'Q'), 115);
    EXPECT_EQ(mqmnxt(), 119);
}

TEST(McqdptStorage, IllegalTypeStops) {
    ENDPAUSE = 0;
    set_unit_stream(6, stderr);
    EXPECT_EXIT(mqdsiz(4, 'X'), ::testing::ExitedWithCode(911 & 255), "-MQDSIZ- CALLED WITH ILLEGAL DATA TYPE X");
    EXPECT_EXIT(mqaddr(4, 'R'), ::testing::ExitedWithCode(911 & 255), "-MQADDR- CALLED WITH ILLEGAL DATA TYPE R");
    set_unit_stream(6, stdout);
}

}  // namespace
}  // namespace korvid

// $VEC card reading: numbering that wraps past orbital 99 and card 999, the two stops of a bad
// group, the measuring of a group for INSORB, and the matching of read and localized orbitals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/molecule.h"
#include "scf/guess.h"

using namespace korvid;

namespace {

// Cards of orbitals 1..m with n coefficients each, as the punch writes them; coefficient i of
// orbital j is j + i/10000.
std::string cards(int m, int n, int first_orbital = 1) {
    std::string text;
    for (int j = first_orbital; j < first_orbital + m; ++j)
        for (int k = 1, i = 0; i < n; ++k, i += 5) {
            std::vector<double> c;
            for (int x = i; x < std::min(n, i + 5); ++x) c.push_back(j + (x + 1) / 10000.0);
            text += fformat("(I2,I3,1P,5E15.8)", {j % 100, k % 1000, std::span<const double>(c)}) + "\n";
        }
    return text;
}

void feed(const std::string& text) {
    PAR.maswrk = 1;
    ENDPAUSE = 0;
    IOFILE.ir = 5;
    bind_card_text(IOFILE.ir, text);
}

TEST(ReadVecCards, CardNumbersWrapPast999) {
    const int n = 5003;  // 1001 cards: card 1000 carries 0, card 1001 carries 1
    feed(cards(1, n));
    std::vector<double> v(n, 0.0);
    ASSERT_EQ(read_vec_cards(v.data(), 1, n, n), 0);
    EXPECT_DOUBLE_EQ(v[0], 1.0001);
    EXPECT_DOUBLE_EQ(v[4999], 1.5);
    EXPECT_DOUBLE_EQ(v[n - 1], 1.5003);
    unbind_card_text(IOFILE.ir);
}

TEST(ReadVecCards, OrbitalNumbersWrapPast99) {
    const int m = 102, n = 3;
    feed(cards(m, n));
    std::vector<double> v(size_t(m) * n, 0.0);
    ASSERT_EQ(read_vec_cards(v.data(), m, n, n), 0);
    EXPECT_DOUBLE_EQ(v[size_t(99) * n], 100.0001);   // orbital 100, numbered 0
    EXPECT_DOUBLE_EQ(v[size_t(101) * n + 2], 102.0003);
    unbind_card_text(IOFILE.ir);
}

struct BadCase {
    const char* what;
    std::string text;
    int status;
};

TEST(ReadVecCards, BadGroupsGiveTheirStatus) {
    const std::string good = cards(2, 7);
    std::string renumbered = good;
    renumbered.replace(renumbered.find("\n 2  1") + 1, 5, " 3  1");
    std::string bad_card = good;
    bad_card.replace(bad_card.find("\n 1  2") + 1, 5, " 1  3");
    const BadCase cases[] = {
        {"one orbital short", cards(1, 7), 1},
        {"a card short", good.substr(0, good.rfind(" 2  2")), 1},
        {"orbital number", renumbered, 2},
        {"card number", bad_card, 2},
        {"unreadable coefficient", good.substr(0, good.rfind(" 2  2")) + " 2  2 x.y\n", 1},
    };
    for (const auto& c : cases) {
        feed(c.text);
        std::vector<double> v(14, 0.0);
        EXPECT_EQ(read_vec_cards(v.data(), 2, 7, 7), c.status) << c.what;
        unbind_card_text(IOFILE.ir);
    }
}

TEST(Adzero, MeasuresAndPadsShortVectors) {
    // 10 coefficients a vector (two full cards), three vectors, for a basis of 14 functions.
    feed(" $VEC\n" + cards(3, 10) + " $END\n");
    const int num = 14;
    std::vector<double> r(size_t(num) * 3, -1.0);
    int nvec = 0, ncoef = 0, padded = 0;
    adzero(nvec, ncoef, padded, r.data(), num, 3);
    EXPECT_EQ(nvec, 3);
    EXPECT_EQ(ncoef, 10);
    EXPECT_EQ(padded, 1);
    for (int j = 0; j < 3; ++j) {
        EXPECT_DOUBLE_EQ(r[size_t(j) * num + 9], j + 1 + 0.001);
        for (int i = 10; i < num; ++i) EXPECT_EQ(r[size_t(j) * num + i], 0.0);
    }
    unbind_card_text(IOFILE.ir);
}

TEST(Adzero, PartCardsAndOneVector) {
    struct Case {
        int m, n;
    };
    for (const Case c : {Case{2, 7}, Case{4, 12}, Case{1, 8}, Case{1, 5}}) {
        feed(" $VEC\n" + cards(c.m, c.n) + " $END\n");
        std::vector<double> r(size_t(c.n) * c.m);
        int nvec = 0, ncoef = 0, padded = 0;
        adzero(nvec, ncoef, padded, r.data(), c.n, c.m);
        EXPECT_EQ(nvec, c.m) << c.m << "x" << c.n;
        EXPECT_EQ(ncoef, c.n) << c.m << "x" << c.n;
        EXPECT_EQ(padded, 0);
        unbind_card_text(IOFILE.ir);
    }
}

TEST(InsorbMatch, ReadOrbitalsTakeThePlacesTheyResembleMost) {
    // Unit metric; localized orbitals are the unit vectors e1..e4. Read orbital 1 is mostly -e3,
    // read orbital 2 mostly e1.
    const int num = 4;
    std::vector<double> s(num * (num + 1) / 2, 0.0);
    for (int i = 0; i < num; ++i) s[i * (i + 1) / 2 + i] = 1.0;
    std::vector<double> l(num * num, 0.0);
    for (int i = 0; i < num; ++i) l[i + i * num] = 1.0;
    const std::vector<double> r{0.1, 0.0, -0.99, 0.0, 0.98, 0.2, 0.0, 0.0};
    insorb_match(r.data(), l.data(), s.data(), 2, num);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(l[i], r[i]);
    // The unmatched localized orbitals e2, e4 follow in order, signs untouched.
    const std::vector<double> e2{0, 1, 0, 0}, e4{0, 0, 0, 1};
    for (int i = 0; i < num; ++i) {
        EXPECT_EQ(l[8 + i], e2[i]);
        EXPECT_EQ(l[12 + i], e4[i]);
    }
}

}  // namespace

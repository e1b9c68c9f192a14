// The built-in tables: the rows the methods are known by, to the digits they are published with,
// and the element data the set-up reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "semiempirical/semiempirical.h"

namespace korvid {
namespace {

using namespace nddo;

// kRows fills this struct by position, so the field order and the rows must change together: two
// swapped doubles still compile. Hydrogen carries one number in am, ad and aq and zero in the p
// terms.
struct Row {
    // Both serve as direct indices from 1, method into MPCTAB.block and z into the element
    // dimension of each table, so no offset is applied anywhere in these tests.
    int method, z;
    double uss, upp, zs, zp, betas, betap, alp, eisol, gss, gsp, gpp, gp2, hsp, dd, qq, am, ad, aq;
};

// Digits as the published tables print them; zero entries of hydrogen left out.
const Row kRows[] = {
    {1,      1, -11.906276, 0, 1.331967, 0, -6.989064, 0,         2.5441341, -11.906276,
     12.848, 0, 0,          0, 0,        0, 0,         0.4721793, 0.4721793, 0.4721793},
    {1,     6,     -52.279745, -39.205558, 1.787537, 1.787537,  -18.985044, -7.934122, 2.54638,   -120.500606,
     12.23, 11.47, 11.08,      9.84,       2.43,     0.8074662, 0.6851578,  0.4494671, 0.6149474, 0.6685897},
    {2,      1, -11.396427, 0, 1.188078, 0, -6.173787, 0,         2.882324,  -11.396427,
     12.848, 0, 0,          0, 0,        0, 0,         0.4721793, 0.4721793, 0.4721793},
    {2,     6,     -52.028658, -39.614239, 1.808665, 1.685116,  -15.715783, -7.719283, 2.648274,  -120.815794,
     12.23, 11.47, 11.08,      9.84,       2.43,     0.8236736, 0.7268015,  0.4494671, 0.6082946, 0.6423492},
    {3,         1, -13.073321, 0, 0.967807, 0, -5.626512, 0,         3.356386,  -13.073321,
     14.794208, 0, 0,          0, 0,        0, 0,         0.5437048, 0.5437048, 0.5437048},
    {3,         6,         -47.27032, -36.266918, 1.565085, 1.842345,  -11.910015, -9.802755, 2.707807,  -111.229917,
     11.200708, 10.265027, 10.796292, 9.042566,   2.29098,  0.8332396, 0.664775,   0.4116394, 0.5885862, 0.7647667},
};

// Equal to the printed digits: the difference is below half a unit of the last printed decimal.
void expect_digits(double got, double want, const char* what) {
    // This stays in force only when no decimal place tried below fits the wanted value, and then
    // leaves a tolerance of 5e-13, close to plain equality.
    double unit = 1e-12;
    // The printed precision is recovered from the value itself, by taking the coarsest power of
    // ten of which it is a whole multiple. For -11.906276 the steps 1 to 1e-5 leave a fraction and
    // 1e-6 gives -11906276, so the tolerance is 5e-7. Trailing zeros are not seen, since a double
    // does not keep them: 5.0 stops at u = 1 with a tolerance of 0.5.
    for (double u = 1; u >= 1e-10; u /= 10) {
        const double scaled = want / u;
        // Neither u nor the quotient is exact in binary, so a whole number is accepted within 1e-6
        // instead of by equality. The largest entries scale to about 1e8, where the rounding error
        // is still far below that limit.
        if (std::fabs(scaled - std::round(scaled)) < 1e-6) {
            unit = u;
            break;
        }
    }
    // The comparison does not end the test, so a wrong row reports each of its entries that
    // differ; the text names the kind of value and the trace of the caller names the method and
    // element.
    EXPECT_LE(std::fabs(got - want), 0.5 * unit) << what << ": " << got << " against " << want;
}

TEST(SemiTables, TellingRowsAsPublished) {
    // Each test that reads MPCTAB calls the table set-up itself, so it can run alone or in any
    // order.
    mpcdat();
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << "method " << r.method << " element " << r.z);
        const auto& v = MPCTAB.block[r.method].v;
        // want and idx are parallel lists: position k must name the same parameter in both. A new
        // parameter goes into Row, both lists and the count of 18 in the loop.
        const double want[] = {r.uss, r.upp, r.zs,  r.zp,  r.betas, r.betap, r.alp, r.eisol, r.gss,
                               r.gsp, r.gpp, r.gp2, r.hsp, r.dd,    r.qq,    r.am,  r.ad,    r.aq};
        const int idx[] = {P_USS, P_UPP, P_ZS,  P_ZP,  P_BETAS, P_BETAP, P_ALP, P_EISOL, P_GSS,
                           P_GSP, P_GPP, P_GP2, P_HSP, P_DD,    P_QQ,    P_AM,  P_AD,    P_AQ};
        // In v the parameter index comes first and the element second, the reverse of the Gaussian
        // arrays, which are read as fn1[element][term].
        for (int k = 0; k < 18; ++k) expect_digits(v[idx[k]][r.z], want[k], "parameter");
    }
}

TEST(SemiTables, GaussianTermsAsPublished) {
    mpcdat();
    struct G {
        // n is the number of Gaussian terms given and may not exceed the four rows of t. Each row
        // of t is multiplier, exponent and centre, in the order of fn1, fn2 and fn3; rows left out
        // of the initialiser are zero.
        int method, z, n;
        double t[4][3];
    };
    const G rows[] = {
        {2, 1, 3, {{0.122796, 5.0, 1.2}, {0.00509, 5.0, 1.8}, {-0.018336, 2.0, 2.1}}},
        {2, 6, 4, {{0.011355, 5.0, 1.6}, {0.045924, 5.0, 1.85}, {-0.020061, 5.0, 2.05}, {-0.00126, 5.0, 2.65}}},
        {3, 1, 2, {{1.12875, 5.096282, 1.537465}, {-1.060329, 6.003788, 1.570189}}},
        {3, 6, 2, {{0.050107, 6.003165, 1.642214}, {0.050733, 6.002979, 0.892488}}},
    };
    for (const G& g : rows) {
        SCOPED_TRACE(testing::Message() << "method " << g.method << " element " << g.z);
        const Ideas& t = MPCTAB.block[g.method].gauss;
        // The table has ten slots for each element, and the slots from n on are compared with
        // zero. AM1 hydrogen, with n = 3, is read from t for k = 0 to 2 and set against zero for k
        // = 3 to 9.
        for (int k = 0; k < 10; ++k) {
            // The test k < g.n must come before the read: k runs to 9, but t ends at row 3.
            const double want[3] = {k < g.n ? g.t[k][0] : 0, k < g.n ? g.t[k][1] : 0, k < g.n ? g.t[k][2] : 0};
            expect_digits(t.fn1[g.z][k], want[0], "multiplier");
            expect_digits(t.fn2[g.z][k], want[1], "exponent");
            expect_digits(t.fn3[g.z][k], want[2], "centre");
        }
    }
    // MNDO has no Gaussian terms.
    for (int z = 1; z <= NELEM; ++z) EXPECT_EQ(MPCTAB.block[1].gauss.fn1[z][0], 0.0) << z;
}

// The charge separations and additive terms of every element of the three methods, as mopac prints
// them with 1SCF HCORE GEO-OK (mopac 22.0.6, Debian's mopac; the element with a hydrogen 1.5 A
// apart): DD2 (bohr), the QQ of its "USING ORIGINAL MNDO PAPER FORMULA" line (bohr), and the
// Klopman-Ohno terms PO1, PO2, PO3 (bohr), which are 0.5/AM, 0.5/AD and 0.5/AQ. MOPAC 7.01 prints
// no such block. Zero where mopac prints no line (hydrogen has only PO1).
struct Derived {
    // The MNDO entries of elements 11 and 19 have no row here. ParticularEntries requires their AD
    // and AQ to be zero, so the reciprocals 0.5/AD and 0.5/AQ would not be finite.
    int method, z;
    double dd, qq, po1, po2, po3;
};
// The values are the method codes used throughout, and they index MPCTAB.block directly, so they
// cannot be renumbered on their own.
constexpr int kMndo = 1, kAm1 = 2, kPm3 = 3;
const Derived kDerived[] = {
    {kMndo,  1, 0, 0, 1.05897362, 0, 0},
    {kMndo,  3, 2.00119628, 1.62112995, 1.79147047, 0.83603789, 0.70508064},
    {kMndo,  4, 1.43732454, 1.21961031, 1.51174368, 1.48983975, 1.29994724},
    {kMndo,  5, 0.95790730, 0.81281129, 1.28476800, 1.01944710, 0.89978405},
    {kMndo,  6, 0.80746618, 0.68515777, 1.11248513, 0.81309645, 0.74785495},
    {kMndo,  7, 0.63990367, 0.54297627, 1.00115476, 0.63747365, 0.61528501},
    {kMndo,  8, 0.53460239, 0.45362517, 0.88234067, 0.52124934, 0.52654945},
    {kMndo,  9, 0.50671661, 0.42996330, 0.80411898, 0.46082777, 0.48339642},
    {kMndo, 13, 1.39923869, 1.15867971, 1.68179149, 1.89715915, 1.36109886},
    {kMndo, 14, 1.25803485, 0.97858236, 1.38550846, 1.36456840, 1.10946707},
    {kMndo, 15, 1.01296990, 0.93700901, 1.17696307, 1.02410592, 1.00415240},
    {kMndo, 16, 0.91899351, 0.83285140, 1.05634263, 0.90181524, 0.89523076},
    {kMndo, 17, 0.49868702, 0.82176028, 0.90523574, 0.62026673, 0.82599147},
    {kMndo, 30, 1.30378255, 1.45201831, 1.15302484, 2.10449692, 1.82560627},
    {kMndo, 32, 1.25560910, 1.04986546, 1.38833603, 1.37225375, 1.15014814},
    {kMndo, 35, 0.60510901, 0.96458329, 0.90484806, 0.68887892, 0.89693632},
    {kMndo, 50, 1.56977662, 1.32622919, 1.38833603, 1.55283180, 1.34634299},
    {kMndo, 53, 1.42532099, 1.18416634, 0.90460687, 1.08853289, 1.07684232},
    {kMndo, 80, 1.73780479, 1.46080635, 1.25978640, 1.64062325, 1.43552698},
    {kMndo, 82, 1.55266243, 1.44885579, 1.38833603, 1.54357468, 1.42775705},
    {kAm1,  1, 0, 0, 1.05897362, 0, 0},
    {kAm1,  5, 0.91076216, 0.78742232, 1.28476800, 0.99107256, 0.88047314},
    {kAm1,  6, 0.82367356, 0.72680152, 1.11248513, 0.82198917, 0.77840558},
    {kAm1,  7, 0.64332474, 0.56755279, 1.00115476, 0.63933234, 0.63424643},
    {kAm1,  8, 0.49888964, 0.48523215, 0.88234067, 0.50196585, 0.55156722},
    {kAm1,  9, 0.41452030, 0.49094464, 0.80411898, 0.41361581, 0.52914535},
    {kAm1, 11, 1.86223096, 1.46784212, 2.10122121, 1.13646148, 0.72765878},
    {kAm1, 12, 1.80601340, 1.41828527, 2.03604883, 2.09623052, 2.13627519},
    {kAm1, 13, 1.40404426, 1.28091545, 1.68179149, 1.90101476, 1.45867100},
    {kAm1, 14, 1.16311072, 1.30224222, 1.38550846, 1.30557564, 1.34696687},
    {kAm1, 15, 1.04520218, 0.89236597, 1.17696256, 1.52659981, 1.13978598},
    {kAm1, 16, 0.90042646, 1.00363293, 1.15436224, 0.84645695, 0.77461564},
    {kAm1, 17, 0.54062864, 0.80572075, 0.90523574, 0.64993864, 0.81522658},
    {kAm1, 19, 2.14031109, 2.21989733, 1.36056591, 1.17546033, 2.94978862},
    {kAm1, 20, 2.10540421, 1.66528007, 2.11530115, 2.47906939, 2.40013426},
    {kAm1, 30, 1.35811127, 1.54574063, 1.15302484, 2.15761145, 1.90757781},
    {kAm1, 32, 1.24720946, 1.06986421, 1.33800980, 1.57220746, 1.43448944},
    {kAm1, 35, 0.84581038, 1.04071334, 0.90484806, 0.82995019, 0.94207041},
    {kAm1, 53, 1.48787775, 1.18873884, 0.90460687, 1.11175208, 1.07951929},
    {kAm1, 80, 1.87508293, 1.54242411, 1.25978640, 1.70850505, 1.48785599},
    {kPm3,  1, 0, 0, 0.91966350, 0, 0},
    {kPm3,  3, 2.03576522, 1.63299316, 3.02348736, 4.32258041, 1.57926763},
    {kPm3,  4, 1.00905305, 0.81175862, 1.50958816, 1.71883975, 1.41644594},
    {kPm3,  6, 0.83323964, 0.66477499, 1.21471724, 0.84951264, 0.65380550},
    {kPm3,  7, 0.65770058, 0.52933831, 1.14287581, 0.99385923, 0.67890291},
    {kPm3,  8, 0.40861731, 0.51257380, 0.86353772, 0.94347942, 0.61128410},
    {kPm3,  9, 0.31253023, 0.49163282, 1.29619175, 0.73872937, 0.81699799},
    {kPm3, 11, 0.41352477, 1.89344753, 2.34681072, 1.09568511, 2.54557680},
    {kPm3, 12, 1.14039502, 1.12798994, 2.03242955, 1.85480739, 1.80669474},
    {kPm3, 13, 1.21027985, 1.55856451, 2.35525577, 0.77900965, 2.20964564},
    {kPm3, 14, 1.31445505, 1.27433961, 2.69569344, 1.63364016, 1.02514970},
    {kPm3, 15, 1.06449466, 1.11203859, 1.74395854, 1.16026775, 1.33959932},
    {kPm3, 16, 1.12143125, 1.00864876, 1.51770201, 0.74862235, 0.81468355},
    {kPm3, 17, 0.91758557, 0.77792295, 0.84963358, 0.73374578, 1.37225164},
    {kPm3, 19, 2.84785724, 2.21470516, 2.00708543, 1.85891664, 1.91849871},
    {kPm3, 20, 2.25288811, 2.25447649, 2.27825077, 2.36621542, 2.98240455},
    {kPm3, 30, 1.50057576, 1.40771742, 1.40595407, 2.10469550, 1.87897140},
    {kPm3, 31, 0.97766915, 2.52715338, 1.60851289, 0.97480295, 3.23376659},
    {kPm3, 32, 1.19203040, 1.33212626, 2.53036739, 1.31644847, 1.38098343},
    {kPm3, 33, 0.96796555, 1.24498740, 1.54803636, 0.99164568, 1.94236313},
    {kPm3, 34, 0.87198129, 1.22440188, 1.83054511, 0.66582297, 0.94631897},
    {kPm3, 35, 0.27590250, 0.99705317, 0.85337329, 0.74016393, 1.30764687},
    {kPm3, 48, 1.59826807, 1.24324022, 1.47776173, 1.40048038, 1.77270880},
    {kPm3, 49, 1.57662408, 1.77745634, 2.07565228, 1.10313587, 1.35510982},
    {kPm3, 50, 1.31200378, 1.56818140, 1.33519618, 1.55371504, 1.76523532},
    {kPm3, 51, 1.40919031, 1.35213544, 1.47275224, 1.08958768, 2.06318424},
    {kPm3, 52, 0.34841773, 1.55930850, 1.32672806, 0.41804326, 2.28858599},
    {kPm3, 53, 0.15814694, 1.04673023, 0.99807438, 0.29942297, 0.97031056},
    {kPm3, 80, 1.23178109, 1.21640332, 2.05377633, 1.10733074, 1.90959313},
    {kPm3, 81, 0.07813621, 1.53171103, 1.30068425, 0.19424005, 2.25913849},
    {kPm3, 82, 0.98662900, 1.59405619, 1.94034636, 1.10434337, 2.32542532},
    {kPm3, 83, 0.27986087, 1.55902944, 2.72687597, 0.73791046, 1.93312890},
};

// mopac's hartree is 27.2114 eV where korvid's integrals use 27.21, which sets the additive terms
// up to 6e-5 apart; a term derived wrongly is off by far more.
TEST(SemiTables, DerivedTermsAgainstMopacPrintout) {
    mpcdat();
    for (const Derived& d : kDerived) {
        SCOPED_TRACE(testing::Message() << "method " << d.method << " element " << d.z);
        const auto& v = MPCTAB.block[d.method].v;
        // The table stores AM, AD and AQ, while the reference gives the additive terms as lengths,
        // hence the reciprocals. For MNDO hydrogen 0.5 / 0.4721793 = 1.05892 stands against
        // 1.05897.
        const double got[] = {v[P_DD][d.z], v[P_QQ][d.z], 0.5 / v[P_AM][d.z], 0.5 / v[P_AD][d.z],
                              0.5 / v[P_AQ][d.z]};
        const double want[] = {d.dd, d.qq, d.po1, d.po2, d.po3};
        const char* what[] = {"DD", "QQ", "0.5/AM", "0.5/AD", "0.5/AQ"};
        for (int k = 0; k < 5; ++k) {
            // A zero marks a value without a reference, not an expected zero. Hydrogen needs the
            // skip: its AD and AQ repeat AM, so 0.5/AD is about 1.059, and a relative tolerance on
            // zero would allow no difference at all.
            if (want[k] == 0) continue;
            // The tolerance is relative, as the two hartree values differ by a factor: 27.2114 /
            // 27.21 is 1 + 5.1e-5, about half of what is allowed.
            EXPECT_NEAR(got[k], want[k], 1e-4 * want[k]) << what[k];
        }
    }
}

TEST(SemiTables, ParticularEntries) {
    mpcdat();
    // The checks in this test use EXPECT_EQ on doubles, which asks for the identical value. An
    // entry must therefore be stored as the same decimal, not reached by arithmetic that rounds.
    const auto& mndo = MPCTAB.block[1].v;
    // Sodium and potassium sparkles: only ALP and AM.
    for (int z : {11, 19}) {
        for (int p = 0; p < NPARAM; ++p) {
            // All other parameters must be exactly zero, the derived DD, QQ, AD and AQ included,
            // so a derivation run over these two elements must leave nothing behind.
            if (p == P_ALP || p == P_AM) continue;
            EXPECT_EQ(mndo[p][z], 0.0) << "element " << z << " parameter " << p;
        }
        EXPECT_EQ(mndo[P_AM][z], 0.5);
    }
    EXPECT_EQ(mndo[P_ALP][11], 1.66);
    EXPECT_EQ(mndo[P_ALP][19], 1.396);
    // The whole text is compared, spaces included, so a change of layout in a reference line fails
    // here.
    EXPECT_STREQ(MPCTAB.block[1].ref[11], " NA: (MNDO):  SODIUM-LIKE SPARKLE.   USE WITH CARE.");
    EXPECT_STREQ(MPCTAB.block[1].ref[19], " K:  (MNDO): POTASSIUM-LIKE SPARKLE.   USE WITH CARE.");
    // Chromium: d values only, and no reference line, so a molecule with it stops at the check.
    EXPECT_EQ(mndo[P_UDD][24], -44.124928);
    EXPECT_EQ(mndo[P_ZD][24], 2.884549);
    EXPECT_EQ(mndo[P_BETAD][24], -8.776636);
    // A null reference, not a row of zeros, marks an element as not carried: this one has d
    // parameters and still counts as absent. ffreq1 depends on such elements being stopped, as it
    // builds only s and p one-centre terms.
    EXPECT_EQ(MPCTAB.block[1].ref[24], nullptr);
    // AM1 lithium and beryllium are the MNDO rows with the MNDO references.
    for (int z : {3, 4}) {
        // The AM1 rows of kDerived leave out elements 3 and 4; this equality over all parameters,
        // derived ones included, ties them to the MNDO rows that are checked there.
        for (int p = 0; p < NPARAM; ++p) EXPECT_EQ(MPCTAB.block[2].v[p][z], mndo[p][z]) << z << " " << p;
        EXPECT_NE(std::strstr(MPCTAB.block[2].ref[z], "(MNDO)"), nullptr);
    }
    // The capped bond, the same in every method.
    for (int m = 1; m <= 3; ++m) {
        const auto& v = MPCTAB.block[m].v;
        // USS, ALP and GSS are the MNDO hydrogen values, and they must stay so under AM1 and PM3,
        // where hydrogen itself has others. Only BETAS departs from hydrogen, with -9999999 in
        // place of -6.989064.
        EXPECT_EQ(v[P_USS][102], -11.906276);
        EXPECT_EQ(v[P_BETAS][102], -9999999.0);
        EXPECT_EQ(v[P_ALP][102], 2.5441341);
        EXPECT_EQ(v[P_GSS][102], 12.848);
    }
    // Elements that a method does not carry have no reference line.
    EXPECT_EQ(MPCTAB.block[3].ref[5], nullptr);
    EXPECT_NE(MPCTAB.block[2].ref[5], nullptr);
    // Shared data: core charges, orbital counts, masses and heats of formation.
    EXPECT_EQ(MPCTAB.core[102], 1.0);
    // Core charges are signed, so a reader of this table cannot take them as positive.
    EXPECT_EQ(MPCTAB.core[105], -2.0);
    EXPECT_EQ(MPCTAB.core[29], 11.0);
    // Nine is one s, three p and five d orbitals, in line with the d parameters of this element
    // above.
    EXPECT_EQ(MPCTAB.natorb[24], 9);
    EXPECT_EQ(MPCTAB.natorb[55], 2);
    EXPECT_EQ(MPCTAB.natorb[60], 8);
    // Zero is a valid count. ffreq1 likewise passes over an atom whose orbital range is empty.
    EXPECT_EQ(MPCTAB.natorb[103], 0);
    EXPECT_EQ(MPCTAB.ams[82], 207.2);
    // Element 60 has eight orbitals but a mass of zero, so an entry in one shared table does not
    // imply one in the next.
    EXPECT_EQ(MPCTAB.ams[60], 0.0);
    // Only the first pair names its type, which fixes the element type of the list; the bare
    // braces after it convert to that type, so the first entry must keep the explicit std::pair.
    for (auto [z, h] :
         {std::pair{1, 52.102}, {3, 38.41}, {4, 76.96}, {5, 135.7}, {6, 170.89}, {7, 113.0}, {8, 59.559}, {9, 18.89}})
        EXPECT_EQ(MPCTAB.eheat[z], h) << z;
}

}  // namespace
}  // namespace korvid

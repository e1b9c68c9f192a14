// The batch kernels at the reference points of their design, the derivative orders, cut-offs and
// single-spin rule, the closed-shell relations and central differences of every derivative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dft/kernels.h"

using namespace korvid;

namespace {

// Value the outputs hold before a call; an output that still equals it afterwards was not written
// by the kernel. The closed-shell table also uses it in a want list to mark an output that is not
// compared.
constexpr double kSentinel = 12345.0;

// All 21 outputs of a spin-polarised call at one point; entry 0 is f, 1..5 the first derivatives,
// 6..20 the second derivatives in slot order.
struct Uks {
    double o[21];
    Uks() {
        for (double& x : o) x = kSentinel;
    }
    // The returned struct holds addresses inside this object, so the object must stay alive and in
    // place while a kernel writes. v2[k] takes the zero-based index of slot k + 1: v2[0] points at
    // o[6], v2[14] at o[20].
    UksGgaOut out() {
        UksGgaOut u{&o[0], {&o[1], &o[2], &o[3], &o[4], &o[5]}, {}};
        for (int k = 0; k < 15; ++k) u.v2[k] = &o[6 + k];
        return u;
    }
    // Slots count from 1, so slot(1) is o[6] and slot(15) is o[20]; slot(0) would read the last
    // first derivative.
    double slot(int s) const { return o[5 + s]; }
};
// Output order for a closed-shell gradient call: f, the rho and sigma derivatives, then rho-rho,
// rho-sigma and sigma-sigma. The sigma outputs carry factors, worked out in ClosedShellRelations.
struct Rks {
    double o[6];
    Rks() {
        for (double& x : o) x = kSentinel;
    }
    RksGgaOut out() { return {&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]}; }
};
// Output order for a spin-polarised local call: f, the alpha and beta derivatives, then
// alpha-alpha, beta-beta and, last, the mixed alpha-beta derivative. The difference test relies on
// the mixed one being o[5].
struct UksL {
    double o[6];
    UksL() {
        for (double& x : o) x = kSentinel;
    }
    UksLdaOut out() { return {&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]}; }
};
struct RksL {
    double o[3];
    RksL() {
        for (double& x : o) x = kSentinel;
    }
    RksLdaOut out() { return {&o[0], &o[1], &o[2]}; }
};

using UksGga = std::function<void(int, int, const double*, const double*, const double*, const double*, const double*,
                                  const UksGgaOut&)>;
using RksGga = std::function<void(int, int, const double*, const double*, const RksGgaOut&)>;
using UksLda = std::function<void(int, int, const double*, const double*, const UksLdaOut&)>;
using RksLda = std::function<void(int, int, const double*, const RksLdaOut&)>;

// Runs a batch kernel on a batch of one: the addresses of the by-value arguments serve as input
// arrays of length 1. Outputs that the kernel leaves alone come back holding the sentinel, which
// the order and cut-off tests depend on.
Uks call(const UksGga& k, int order, double ra, double rb, double saa, double sbb, double sab) {
    Uks u;
    k(order, 1, &ra, &rb, &saa, &sbb, &sab, u.out());
    return u;
}
Rks call(const RksGga& k, int order, double r, double s) {
    Rks u;
    k(order, 1, &r, &s, u.out());
    return u;
}
UksL call(const UksLda& k, int order, double ra, double rb) {
    UksL u;
    k(order, 1, &ra, &rb, u.out());
    return u;
}
RksL call(const RksLda& k, int order, double r) {
    RksL u;
    k(order, 1, &r, u.out());
    return u;
}

// The exchange kernels take no sab argument, so the wrapper drops it and gives them the same
// signature as the correlation kernels. The sab outputs are still part of the struct and are
// expected to be exactly zero.
const UksGga kUxPw91 = [](int o, int n, const double* a, const double* b, const double* x, const double* y,
                          const double*, const UksGgaOut& u) { uks_x_pw91(o, n, a, b, x, y, u); };
const UksGga kUxPbe = [](int o, int n, const double* a, const double* b, const double* x, const double* y,
                         const double*, const UksGgaOut& u) { uks_x_pbe(o, n, a, b, x, y, u); };
const UksGga kUcPw91 = uks_c_pw91, kUcNw91 = uks_pw91c_nwchem, kUcPbe = uks_c_pbe, kUcP86 = uks_c_p86;
const RksGga kRxPw91 = rks_x_pw91, kRcPw91 = rks_c_pw91, kRcNw91 = rks_pw91c_nwchem, kRcPbe = rks_c_pbe,
             kRcP86 = rks_c_p86;
const UksLda kUVwn1 = uks_c_vwn1rpa, kUPw92 = uks_c_pw92, kUPz81 = uks_c_pz81;
const RksLda kRVwn1 = rks_c_vwn1rpa, kRPw92 = rks_c_pw92, kRPz81 = rks_c_pz81;

// Agreement to every digit a reference value gives: within half a unit of its last digit.
void agree(double got, double want, const std::string& what) {
    char buf[40];
    // Twelve significant digits are printed, so a reference value may carry at most twelve;
    // further digits would be rounded away before the tolerance is worked out.
    std::snprintf(buf, sizeof buf, "%.11e", want);
    // The mantissa keeps its sign and decimal point, which the digit count below ignores. Trailing
    // zeros are stripped, so a zero written at the end of a reference value does not tighten the
    // tolerance.
    std::string mant(buf, std::strchr(buf, 'e'));
    while (mant.back() == '0') mant.pop_back();
    const int digits = int(std::count_if(mant.begin(), mant.end(), ::isdigit));
    const int e10 = std::atoi(std::strchr(buf, 'e') + 1);
    // For -0.07308846876 the mantissa is -7.308846876, with 10 digits and exponent -2, so the
    // tolerance is 0.51e-11, half a unit of the eleventh decimal plus a little slack. A want of 0
    // would count one digit and allow 0.51, so expected zeros have to be compared with EXPECT_EQ
    // instead.
    const double tol = 0.51 * std::pow(10.0, e10 - digits + 1);
    EXPECT_LE(std::abs(got - want), tol) << what << " got " << got << " want " << want;
}

// A reference row of a spin-polarised gradient kernel: inputs, then (index, value) pairs, index 0
// f, 1..5 first derivatives, 5 + s second-derivative slot s. Unlisted outputs listed in zeros.
struct UksRow {
    const char* name;
    UksGga k;
    // Order: alpha density, beta density, then the invariants saa, sbb and sab.
    double in[5];
    std::vector<std::pair<int, double>> want;
    std::vector<int> zeros;
};

TEST(Kernels, SpinPolarisedGradientReferenceRows) {
    // Several rows work in pairs. "pw91c beta below cut" repeats the values of "pw91c alpha only"
    // although sbb and sab are 0.1, so a dropped spin must take its invariants with it. "pw91c
    // cancelling gradient" repeats the zero-gradient values because the total 0.1 + 0.1 + 2 *
    // (-0.1) is 0. In the correlation rows the sab derivative is twice the saa one, since there
    // the invariants act through that total: for "pbec", 0.02508799842 is 2 * 0.01254399921.
    const std::vector<UksRow> rows = {
        {"pw91x two-spin", kUxPw91, {0.3, 0.2, 0.2, 0.05, 0}, {{0, -0.301234980196}}, {5, 8, 10, 11, 13, 14, 16, 17, 18, 19}},
        {"pw91x alpha only", kUxPw91, {0.3, 0, 0.2, 0, 0}, {{0, -0.190721986}}, {2, 4, 5, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20}},
        {"pw91c", kUcPw91, {0.3, 0.2, 0.2, 0.05, 0.07},
         {{0, -0.0287786298811}, {1, -0.07308846876}, {2, -0.08992743098}, {3, 0.007901183864}, {4, 0.007901183864},
          {5, 0.01580236773}, {6, 0.066501387}, {7, 0.11936327}, {8, -0.07851664}}, {}},
        {"pw91c alpha only", kUcPw91, {0.3, 0, 0.2, 0, 0}, {{0, -0.007370861532}, {1, -0.04205178}, {3, 0.008694155}},
         {2, 4, 5, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20}},
        {"pw91c beta below cut", kUcPw91, {0.3, 5e-21, 0.2, 0.1, 0.1}, {{0, -0.007370861532}, {1, -0.04205178}, {3, 0.008694155}},
         {2, 4, 5}},
        {"pw91c zero gradient", kUcPw91, {0.3, 0.2, 0, 0, 0}, {{0, -0.03234480786}, {3, 0.01236948}}, {}},
        {"pw91c cancelling gradient", kUcPw91, {0.3, 0.2, 0.1, 0.1, -0.1}, {{0, -0.03234480786}, {3, 0.01236948}}, {}},
        {"pbec", kUcPbe, {0.3, 0.1, 0.05, 0.02, 0.01},
         {{0, -0.02211001002}, {1, -0.05768412609}, {2, -0.1035164001}, {3, 0.01254399921}, {4, 0.01254399921},
          {5, 0.02508799842}, {6, 0.04424753895}, {7, 0.2958086972}, {8, -0.1186297595}, {9, -0.03691402129},
          {11, -0.03691402129}, {10, -0.07382804259}, {12, -0.02690693316}, {14, -0.02690693316},
          {13, -0.05381386632}, {15, -0.01407109688}, {17, -0.01407109688}, {20, -0.01407109688},
          {16, -0.02814219376}, {19, -0.02814219376}, {18, -0.05628438752}}, {}},
        {"pbec local", kUcPbe, {0.3, 0.1, 0, 0, 0}, {{0, -0.0232997579}, {1, -0.05385574006}, {2, -0.1005583608}}, {}},
        {"pbec closed as open", kUcPbe, {0.5, 0.5, 0.125, 0.125, 0.125},
         {{0, -0.06915172039}, {1, -0.08203337875}, {3, 0.003964180823}, {5, 0.007928361646}, {6, 0.04345276358},
          {8, -0.04976426758}}, {}},
        {"pbec alpha only", kUcPbe, {0.3, 0, 0.05, 0.7, 0.3},
         {{0, -0.008979530008}, {1, -0.03941717328}, {3, 0.01416537739}, {6, 0.00383573801}, {9, -0.04577393212},
          {15, -0.04406261885}}, {2, 4, 5, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20}},
        {"pbec tiny pair", kUcPbe, {6e-21, 6e-21, 0.1, 0.1, 0.1}, {}, {1, 3, 5}},
        {"pbex tiny pair", kUxPbe, {6e-21, 6e-21, 0.1, 0.1, 0.1}, {{0, -1.830205782e-27}}, {1, 3, 5}},
        {"pbex", kUxPbe, {0.3, 0.1, 0.05, 0.02, 0.01},
         {{0, -0.2322910806}, {1, -0.8269084211}, {2, -0.5588291173}, {3, -0.01655182555}, {4, -0.06673298805},
          {6, -0.9507577358}, {7, -2.261311245}, {9, 0.07193385282}, {12, 0.7472766019}, {15, 0.00366708666},
          {20, 0.2671810727}}, {5, 8, 10, 11, 13, 14, 16, 17, 18, 19}},
        {"pbex alpha only", kUxPbe, {0.3, 0, 0.05, 0.02, 0.01},
         {{0, -0.1877095773}, {1, -0.8269084211}, {3, -0.01655182555}, {6, -0.9507577358}, {9, 0.07193385282},
          {15, 0.00366708666}}, {2, 4, 5, 7, 12, 20}},
        {"p86", kUcP86, {0.3, 0.1, 0.05, 0.02, 0.013},
         {{0, -0.02168206591}, {1, -0.05367713656}, {2, -0.1057949301}, {3, 0.01025168776}, {4, 0.01025168776},
          {5, 0.02050337552}, {6, 0.04401534578}, {7, 0.2914267893}, {8, -0.126089735}, {15, -0.01440775407},
          {18, -0.05763101626}}, {}},
        {"p86 beta only", kUcP86, {0, 0.3, 0, 0.05, 0},
         {{0, -0.009079689703}, {2, -0.0390620851}, {4, 0.01266889283}, {7, 0.002060467761}, {12, -0.04223192},
          {20, -0.03463079438}}, {1, 3, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19}},
        {"nw91", kUcNw91, {0.3, 0.1, 0.05, 0.02, 0.01},
         {{0, -0.02210910664}, {1, -0.05733132085}, {2, -0.1032000829}, {3, 0.01196237269}, {4, 0.01196237269},
          {5, 0.02392474538}, {6, 0.04380366362}, {7, 0.2952731569}, {8, -0.1193995851}, {9, -0.03536458882},
          {18, -0.05573053716}}, {}},
        {"nw91 beta only", kUcNw91, {0, 0.3, 0, 0.05, 0}, {{0, -0.008977010075}, {2, -0.03902344}, {4, 0.01328495}},
         {1, 3, 5}},
        {"nw91 near beta only", kUcNw91, {1.01e-20, 0.3, 0, 0.05, 0}, {{0, -0.008977010075}, {4, 0.01328495}}, {}},
    };
    for (const UksRow& r : rows) {
        // Order 2 is requested for each row so that all 21 outputs are written and the finiteness
        // check below also covers outputs that have no reference value.
        const Uks u = call(r.k, 2, r.in[0], r.in[1], r.in[2], r.in[3], r.in[4]);
        for (auto [i, v] : r.want) agree(u.o[i], v, std::string(r.name) + " output " + std::to_string(i));
        // Exact comparison: derivatives with respect to an absent spin, and the cross-spin terms
        // of exchange, must be a true zero and not a small residue.
        for (int i : r.zeros) EXPECT_EQ(u.o[i], 0.0) << r.name << " output " << i;
        for (double x : u.o) EXPECT_TRUE(std::isfinite(x)) << r.name;
    }
}

struct RksRow {
    const char* name;
    RksGga k;
    double rho, sig;
    std::vector<double> want;  // f and as many derivative outputs as the row gives
};

TEST(Kernels, ClosedShellGradientReferenceRows) {
    const std::vector<RksRow> rows = {
        {"pw91x", kRxPw91, 0.3, 0.2, {-0.153003701951, -0.642035611102}},
        {"pw91c", kRcPw91, 0.6, 0.4, {-0.03719193367, kSentinel, 0.02700507304}},
        {"pw91c ordinary", kRcPw91, 0.4, 0.2, {-0.02299545513}},
        {"pbec", kRcPbe, 1.0, 0.5,
         {-0.06915172039, -0.08203337875, 0.01585672329, -0.006311504007, -0.01876907226, -0.008131303097}},
        {"pbec zero gradient", kRcPbe, 0.2, 0,
         {-0.01168399161, -0.06602908817, 0.1448311162, -0.08039576383, -0.965540775, -3.37336541}},
        {"p86 zero gradient", kRcP86, 0.3, 0, {-0.01837763209, -0.0686130203, 0.08354968911}},
        {"p86", kRcP86, 0.3, 0.05,
         {-0.01750227488, -0.07186379641, 0.06384721903, -0.0134097336, -0.2128355518, -0.698113069}},
        {"nw91", kRcNw91, 0.4, 0.2,
         {-0.0229953734, -0.07831769768, 0.04435830043, 0.01259492933, -0.09228371112, -0.1917861611}},
    };
    for (const RksRow& r : rows) {
        const Rks u = call(r.k, 2, r.rho, r.sig);
        // A want list may be shorter than six, in which case only the leading outputs are
        // compared. The sentinel skips a value in the middle, as for the rho derivative of
        // "pw91c", where only f and the sigma derivative are given.
        for (size_t i = 0; i < r.want.size(); ++i)
            if (r.want[i] != kSentinel) agree(u.o[i], r.want[i], std::string(r.name) + " output " + std::to_string(i));
        for (double x : u.o) EXPECT_TRUE(std::isfinite(x)) << r.name;
    }
    // PW91 exchange at a zero invariant: the sigma output is the limit of the design.
    const Rks z = call(kRxPw91, 1, 0.3, 0.0);
    // The limit scales as rho^(-4/3); at rho = 0.3 that factor is about 4.98 and the limit about
    // -0.0475. The leading 4 belongs to the scaling of the closed-shell sigma output, which is
    // four times df/dsigma.
    const double lim = -4 * 0.7385587663820224 * (0.2743 - 0.1508) * 0.0261211729852336 * std::pow(0.3, -4.0 / 3.0);
    EXPECT_NEAR(z.o[2], lim, 1e-14 * std::abs(lim));
    // A sigma of 1e-30 must give the same outputs as sigma 0, so that there is no jump between a
    // vanishing gradient and none. The absolute 1e-14 keeps the tolerance usable for outputs that
    // are zero or close to it.
    const Rks t = call(kRxPw91, 2, 0.3, 1e-30);
    const Rks z2 = call(kRxPw91, 2, 0.3, 0.0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(t.o[i], z2.o[i], 1e-12 * std::abs(z2.o[i]) + 1e-14) << i;
    // NW91 at a zero gradient: finite second sigma derivative.
    agree(call(kRcNw91, 2, 0.3, 0.0).o[5], -7.916675220, "nw91 zero gradient 16 d2f/ds2");
}

TEST(Kernels, LocalReferenceRows) {
    struct Row {
        const char* name;
        UksLda k;
        double ra, rb;
        std::vector<double> want;
    };
    // With one spin empty the kernels differ: PW92 and PZ81 return exactly 0 for the derivative of
    // the absent spin, while VWN1-RPA returns a finite -0.2405627487. A 0 in a list is therefore a
    // demand for an exact zero, not a blank.
    const std::vector<Row> urows = {
        {"vwn1", kUVwn1, 0.3, 0.1, {-0.03091498687, -0.07183228315, -0.1248266289, 0.02569324628, 0.2858520940, -0.1399554105}},
        {"pw92", kUPw92, 0.3, 0.1, {-0.02329983221, -0.05385591327, -0.1005587762, 0.02429160056, 0.2922105365, -0.1362556553}},
        {"pw92 alpha only", kUPw92, 0.3, 0, {-0.009748692238, -0.03647307900, 0, -0.01394765801, 0, 0}},
        {"vwn1 alpha only", kUVwn1, 0.3, 0, {-0.01588676048, -0.05763349818, -0.2405627487}},
        {"pz81", kUPz81, 0.3, 0.1, {-0.02276021090, -0.05032799482, -0.1037860813, 0.02672933839, 0.2928412315, -0.1385306406}},
        {"pz81 beta only", kUPz81, 0, 0.3, {-0.009774461177, 0, -0.03648194239, 0, -0.01418657571, 0}},
        {"pz81 alpha only", kUPz81, 0.3, 0, {-0.009774461177, -0.03648194239, 0, -0.01418657571, 0, 0}},
    };
    for (const Row& r : urows) {
        // The length of the list selects the order: three values ask for first derivatives, six
        // for second ones as well.
        const UksL u = call(r.k, r.want.size() > 3 ? 2 : 1, r.ra, r.rb);
        for (size_t i = 0; i < r.want.size(); ++i) {
            if (r.want[i] == 0)
                EXPECT_EQ(u.o[i], 0.0) << r.name << " " << i;
            else
                agree(u.o[i], r.want[i], std::string(r.name) + " output " + std::to_string(i));
        }
    }
    struct RRow {
        const char* name;
        RksLda k;
        double rho;
        double want[3];
    };
    // The PZ81 rows lie on both sides of the branch point rs = 1: densities 2.0, 0.1 and 0.001
    // give rs of about 0.49, 1.34 and 6.2.
    const std::vector<RRow> rrows = {
        {"vwn1", kRVwn1, 1.0, {-0.09180042257, -0.1007350300, -0.01843225431}},
        {"pw92", kRPw92, 1.0, {-0.07120031360, -0.07945722032, -0.01725938474}},
        {"pz81 high", kRPz81, 2.0, {-0.1528883909, -0.08500269967, -0.009051808916}},
        {"pz81 mid", kRPz81, 0.1, {-0.005343959008, -0.06049180029, -0.1448268469}},
        {"pz81 low", kRPz81, 0.001, {-2.500575799e-05, -0.02995572552, -11.15959175}},
    };
    for (const RRow& r : rrows) {
        const RksL u = call(r.k, 2, r.rho);
        for (int i = 0; i < 3; ++i) agree(u.o[i], r.want[i], std::string(r.name) + " output " + std::to_string(i));
    }
    // The PZ81 branch jump at rs = 1: rho = 3/(4 pi) rs^-3.
    const double r1 = 3.0 / (4.0 * M_PI);
    // below and above refer to rs, not to the density: a slightly larger density gives rs just
    // under 1. Dividing f by the density gives the energy per particle, which is what the two
    // branch values describe.
    const double below = call(kRPz81, 0, r1 * (1 + 1e-12)).o[0] / (r1 * (1 + 1e-12));
    const double above = call(kRPz81, 0, r1 * (1 - 1e-12)).o[0] / (r1 * (1 - 1e-12));
    // The branches differ by about 3.2e-5 at the joint, far more than either tolerance, so a point
    // evaluated with the wrong branch fails.
    EXPECT_NEAR(below, -0.0596, 1e-9);
    EXPECT_NEAR(above, -0.05963207, 1e-8);
    // VWN1-RPA evaluates two tiny spins together; PW92 takes the larger alone.
    const UksL v = call(kUVwn1, 1, 5.0e-21, 6.0e-21), w = call(kUPw92, 1, 5.0e-21, 6.0e-21);
    // Only the alpha density differs from the call above, 9e-21 against 5e-21. Equal energies show
    // that alpha does not enter and that beta's 6e-21 decides the result, even where alpha is the
    // larger spin.
    const UksL wb = call(kUPw92, 1, 9.0e-21, 6.0e-21);
    EXPECT_EQ(w.o[0], wb.o[0]);
    EXPECT_EQ(w.o[1], 0.0);
    EXPECT_NE(v.o[1], 0.0);
}

// PBE correlation where the local energy and H cancel: at rho = 6e-21 with a large gradient the
// plain sum eu + H keeps only rounding residue (about 1e-38); the energy is far smaller. The
// beta term alone, evaluated as one spin.
TEST(Kernels, PbeCorrelationKeepsNoCancellationResidue) {
    // The second call changes the alpha density, saa and sab but keeps the beta inputs. Exact
    // equality then proves that nothing of alpha reaches the energy.
    const Uks pair = call(kUcPbe, 1, 6e-21, 6e-21, 0.1, 0.1, 0.1), one = call(kUcPbe, 1, 9e-21, 6e-21, 0.3, 0.1, 0);
    EXPECT_EQ(pair.o[0], one.o[0]);
    EXPECT_LT(pair.o[0], 0.0);
    // A residue near 1e-38 would fail this bound, and the strict sign test above rejects a sum
    // that rounds to zero.
    EXPECT_GT(pair.o[0], -1e-100);
    // Where nothing cancels the two forms agree with the rows above to every digit (pbec, pbec
    // local); here a moderate density with a large gradient: H nearly cancels eu.
    const Uks big = call(kUcPbe, 1, 1e-6, 1e-6, 10.0, 10.0, 10.0);
    // Here each spin is well above the cut, so the pair is evaluated together with a total
    // invariant of 10 + 10 + 2 * 10 = 40. The energy must stay negative, yet tiny, and must not
    // round to zero or change sign.
    EXPECT_LT(big.o[0], 0.0);
    EXPECT_GT(big.o[0], -1e-20);
}

// Orders, point counts and cut-offs: what is written and what is left alone.
TEST(Kernels, OrdersCountsAndCutoffs) {
    for (const UksGga& k : {kUxPw91, kUxPbe, kUcPw91, kUcNw91, kUcPbe, kUcP86}) {
        Uks o0 = call(k, 0, 0.3, 0.1, 0.05, 0.02, 0.01);
        // Order 0 writes f alone, order 1 adds the five first derivatives and order 2 the fifteen
        // second ones. Callers can rely on the higher outputs being left untouched.
        EXPECT_NE(o0.o[0], kSentinel);
        for (int i = 1; i < 21; ++i) EXPECT_EQ(o0.o[i], kSentinel) << i;
        Uks o1 = call(k, 1, 0.3, 0.1, 0.05, 0.02, 0.01);
        for (int i = 0; i < 6; ++i) EXPECT_NE(o1.o[i], kSentinel) << i;
        for (int i = 6; i < 21; ++i) EXPECT_EQ(o1.o[i], kSentinel) << i;
        // An order outside 0 to 2 must leave all outputs as they were, f included, rather than
        // being clamped to a valid order.
        for (int bad : {3, -1}) {
            Uks ob = call(k, bad, 0.3, 0.1, 0.05, 0.02, 0.01);
            for (double x : ob.o) EXPECT_EQ(x, kSentinel);
        }
        // The inputs and order are valid, so the zero point count alone has to stop the kernel
        // from writing.
        Uks none;
        double a = 0.3;
        k(2, 0, &a, &a, &a, &a, &a, none.out());
        for (double x : none.o) EXPECT_EQ(x, kSentinel);
        // Points below the cut are written as zeros, not skipped, so stale values in the caller's
        // arrays do not survive. The cases are a tiny single spin, negative densities, and two
        // spins whose sum of 8e-21 is still too small; 6e-21 each, used below, already gives a
        // nonzero energy.
        for (auto in : {std::vector<double>{1e-21, 0, 0.1, 0.1, 0.1}, {-0.3, -0.2, 0.1, 0.1, 0.1},
                        {4e-21, 4e-21, 0.1, 0.1, 0.1}}) {
            Uks z = call(k, 2, in[0], in[1], in[2], in[3], in[4]);
            for (double x : z.o) EXPECT_EQ(x, 0.0);
        }
        // A negative same-spin invariant is taken as zero; sab is used as given.
        Uks neg = call(k, 2, 0.3, 0.1, -0.05, 0.02, 0.01), zer = call(k, 2, 0.3, 0.1, 0.0, 0.02, 0.01);
        for (int i = 0; i < 21; ++i) EXPECT_EQ(neg.o[i], zer.o[i]) << i;
        // sab is legitimately negative when the two gradients point apart. Here the total is 1e-5
        // + 3e-5 - 2e-5 = 2e-5, and the outputs must stay finite.
        Uks nsab = call(k, 1, 0.002, 0.004, 1e-5, 3e-5, -1e-5);
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(nsab.o[i]));
    }
    for (const RksGga& k : {kRxPw91, kRcPw91, kRcNw91, kRcPbe, kRcP86}) {
        // A density below the cut gives zeros at any gradient, and so does a negative one.
        Rks z = call(k, 2, 1e-21, 0.1), n = call(k, 2, -0.3, 0.1);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(z.o[i], 0.0);
            EXPECT_EQ(n.o[i], 0.0);
        }
        Rks neg = call(k, 2, 0.3, -0.1), zer = call(k, 2, 0.3, 0.0);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(neg.o[i], zer.o[i]);
        Rks b = call(k, 7, 0.3, 0.1);
        for (double x : b.o) EXPECT_EQ(x, kSentinel);
    }
    // Two spins each below the cut, summing above it: the beta term alone, half the pair.
    const Uks pair = call(kUxPw91, 1, 6e-21, 6e-21, 0.1, 0.1, 0), beta = call(kUxPw91, 1, 9e-21, 6e-21, 0.7, 0.1, 0);
    agree(pair.o[0], -5.0257e-77, "pw91x tiny pair");
    EXPECT_EQ(pair.o[0], beta.o[0]);
    EXPECT_EQ(pair.o[1], 0.0);
}

// Closed-shell outputs obey the relations with the spin-polarised ones at equal spins.
TEST(Kernels, ClosedShellRelations) {
    const std::vector<std::pair<RksGga, UksGga>> pairs = {
        {kRxPw91, kUxPw91}, {kRcPw91, kUcPw91}, {kRcNw91, kUcNw91}, {kRcPbe, kUcPbe}, {kRcP86, kUcP86}};
    for (double rho : {0.01, 0.6, 3.0})
        for (double sig : {0.0, 0.04, 0.4}) {
            for (const auto& [rk, uk] : pairs) {
                const Rks c = call(rk, 2, rho, sig);
                // Each spin gets half the density and half its gradient, so each of the three
                // invariants is a quarter of sigma. For rho 0.6 and sigma 0.4 the call is 0.3,
                // 0.3, 0.1, 0.1, 0.1, and the total 0.1 + 0.1 + 2 * 0.1 is 0.4 again.
                const Uks s = call(uk, 2, rho / 2, rho / 2, sig / 4, sig / 4, sig / 4);
                // These sums fix the scaling of the closed-shell outputs. By the chain rule
                // df/dsigma is (2 * saa term + sab term) / 4, so the sigma output is 4 df/dsigma.
                // In the same way rho-sigma carries a factor 4 and sigma-sigma 16, while rho-rho
                // is twice d2f/drho2. The plain derivatives would fail here, and code that uses
                // the outputs has to allow for the factors.
                const double rel[6] = {s.o[0], s.o[1], 2 * s.o[3] + s.o[5], s.slot(1) + s.slot(3),
                                       s.slot(4) + s.slot(5) + s.slot(6),
                                       2 * s.slot(10) + 4 * s.slot(11) + 2 * s.slot(12) + s.slot(13)};
                // At sigma 0 only f and the first derivatives are compared.
                for (int i = 0; i < (sig == 0 ? 3 : 6); ++i)
                    EXPECT_NEAR(c.o[i], rel[i], 1e-10 * std::abs(rel[i]) + 1e-13) << rho << " " << sig << " " << i;
            }
            for (const auto& [rk, uk] : std::vector<std::pair<RksLda, UksLda>>{
                     {kRVwn1, kUVwn1}, {kRPw92, kUPw92}, {kRPz81, kUPz81}}) {
                const RksL c = call(rk, 2, rho);
                const UksL s = call(uk, 2, rho / 2, rho / 2);
                EXPECT_NEAR(c.o[0], s.o[0], 1e-13);
                EXPECT_NEAR(c.o[1], s.o[1], 1e-12);
                EXPECT_NEAR(c.o[1], s.o[2], 1e-12);
                // The local second derivative follows the same convention: alpha-alpha plus
                // alpha-beta equals twice d2f/drho2.
                EXPECT_NEAR(c.o[2], s.o[3] + s.o[5], 1e-10 * std::abs(c.o[2]));
            }
        }
}

// First and second derivatives against central differences of f and of the first derivatives.
TEST(Kernels, DerivativesAgreeWithDifferences) {
    const std::vector<std::pair<const char*, UksGga>> gga = {{"pw91x", kUxPw91}, {"pbex", kUxPbe},
                                                             {"pw91c", kUcPw91}, {"nw91", kUcNw91},
                                                             {"pbec", kUcPbe},   {"p86", kUcP86}};
    // The points cover moderate polarisation, a strongly beta-rich density with a negative sab,
    // and a nearly balanced dense case.
    const double pts[][5] = {{0.3, 0.1, 0.05, 0.02, 0.01}, {0.02, 0.7, 0.003, 0.4, -0.01}, {1.3, 1.1, 2.0, 1.5, 1.6}};
    // d(second slot) pairs: slot s = d/dvar(a) of first derivative b.
    const int slot_of[5][5] = {{1, 3, 4, 6, 5}, {3, 2, 9, 7, 8}, {4, 9, 10, 12, 11}, {6, 7, 12, 15, 14},
                               {5, 8, 11, 14, 13}};
    for (const auto& [name, k] : gga)
        for (const auto& p : pts) {
            const Uks u = call(k, 2, p[0], p[1], p[2], p[3], p[4]);
            for (int v = 0; v < 5; ++v) {
                // The step scales with the variable but has a floor: for p = 0.3 it is 3e-6, for
                // saa = 0.003 it is 1e-7. The absolute value matters because sab can be negative.
                const double h = 1e-5 * std::max(std::abs(p[v]), 1e-2);
                double a[5], b[5];
                for (int j = 0; j < 5; ++j) a[j] = b[j] = p[j];
                a[v] += h, b[v] -= h;
                // One pair of first-order calls serves both checks: the difference of f gives one
                // first derivative and the differences of the five first derivatives give a row of
                // second ones.
                const Uks ua = call(k, 1, a[0], a[1], a[2], a[3], a[4]), ub = call(k, 1, b[0], b[1], b[2], b[3], b[4]);
                const double fd = (ua.o[0] - ub.o[0]) / (2 * h);
                EXPECT_NEAR(u.o[1 + v], fd, 1e-7 * (std::abs(fd) + 1e-3)) << name << " d/d" << v;
                for (int w = 0; w < 5; ++w) {
                    const double sd = (ua.o[1 + w] - ub.o[1 + w]) / (2 * h);
                    const double an = u.slot(slot_of[v][w]);
                    const bool exch = name[2] == 'x' || name[3] == 'x';
                    if (exch && (v == 4 || w == 4 || ((v == 0 || v == 2) && (w == 1 || w == 3)) ||
                                 ((v == 1 || v == 3) && (w == 0 || w == 2))))
                        EXPECT_EQ(an, 0.0);
                    else
                        EXPECT_NEAR(an, sd, 2e-6 * (std::abs(sd) + 1e-3)) << name << " d2/d" << v << "d" << w;
                }
            }
        }
    const std::vector<std::pair<const char*, UksLda>> lda = {{"vwn1", kUVwn1}, {"pw92", kUPw92}, {"pz81", kUPz81}};
    for (const auto& [name, k] : lda)
        for (const auto& p : pts) {
            const UksL u = call(k, 2, p[0], p[1]);
            for (int v = 0; v < 2; ++v) {
                const double h = 1e-5 * p[v];
                const double a0 = p[0] + (v == 0 ? h : 0), a1 = p[1] + (v == 1 ? h : 0);
                const double b0 = p[0] - (v == 0 ? h : 0), b1 = p[1] - (v == 1 ? h : 0);
                const UksL ua = call(k, 1, a0, a1), ub = call(k, 1, b0, b1);
                EXPECT_NEAR(u.o[1 + v], (ua.o[0] - ub.o[0]) / (2 * h), 1e-7) << name;
                // Index 2 - v picks the derivative of the other spin: o[2] while alpha is
                // displaced, o[1] while beta is. The mixed output o[5] is thus checked from both
                // sides.
                const double d2 = (ua.o[1 + v] - ub.o[1 + v]) / (2 * h), dx = (ua.o[2 - v] - ub.o[2 - v]) / (2 * h);
                EXPECT_NEAR(u.o[3 + v], d2, 2e-6 * (std::abs(d2) + 1e-3)) << name;
                EXPECT_NEAR(u.o[5], dx, 2e-6 * (std::abs(dx) + 1e-3)) << name;
            }
        }
}

// Near full polarisation (1 + zeta rounding to 0 in a plain form): finite outputs, and f equal
// to the one-spin value.
TEST(Kernels, NearFullPolarisationStaysFinite) {
    for (const UksGga& k : {kUcPw91, kUcNw91, kUcPbe, kUcP86}) {
        // Alpha at 1e-17 is above the cut and takes the two-spin path, yet 0.3 + 1e-17 equals 0.3
        // in double precision, so the polarisation rounds to exactly -1.
        const Uks near = call(k, 2, 1e-17, 0.3, 0, 0.02, 0), beta = call(k, 2, 0, 0.3, 0, 0.02, 0);
        for (double x : near.o) EXPECT_TRUE(std::isfinite(x));
        // Only f is compared with the one-spin value. The alpha derivative is exactly 0 for an
        // absent spin but does not tend to 0 as alpha shrinks, as the 4.86438 below shows.
        EXPECT_NEAR(near.o[0], beta.o[0], 1e-9 * std::abs(beta.o[0]));
    }
    const Uks pbe = call(kUcPbe, 1, 1e-12, 0.3, 0, 0.02, 0);
    agree(pbe.o[0], -0.00942553041, "pbec near polarised f");
    EXPECT_NEAR(pbe.o[1], 4.86438, 1e-4);
    for (const UksLda& k : {kUPw92, kUPz81, kUVwn1}) {
        const UksL near = call(k, 2, 1e-17, 0.3);
        for (double x : near.o) EXPECT_TRUE(std::isfinite(x));
    }
    // P86 at a zero gradient, order 2, and with a total sigma rounded below zero.
    for (const auto& in : {std::vector<double>{0.3, 0.1, 0, 0, 0}, {0.3, 0.1, 0.01, 0.01, -0.0100000000000001}}) {
        const Uks z = call(kUcP86, 2, in[0], in[1], in[2], in[3], in[4]);
        for (double x : z.o) EXPECT_TRUE(std::isfinite(x));
        const UksL l = call(kUPz81, 0, in[0], in[1]);
        // Without a gradient P86 must reduce to the PZ81 local energy at the same densities.
        EXPECT_NEAR(z.o[0], l.o[0], 1e-15);
    }
}

}  // namespace

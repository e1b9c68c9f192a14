// ERIC quartet driver: kernel order, the quartet's primitive-pair data, the kernel call in its
// pool block, and the copy-out with the component map and normalisation.
#include "integrals/eric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "input/molecule.h"
#include "integrals/boys.h"
#include "integrals/eric_frame.h"
#include "integrals/eric_kernels.h"
#include "integrals/rys2e.h"

namespace korvid {

constexpr std::array<int32_t, 35> ERIC_IORD = {1,  2,  3,  4,  5,  7,  10, 6,  8,  9,  11, 14, 20, 12, 15, 13, 17, 18,
                                           19, 16, 21, 25, 35, 22, 26, 24, 29, 33, 34, 23, 30, 32, 27, 28, 31};
constexpr std::array<double, 35> ERIC_ANGL = {1.0,  // s
                                          1.0,
                                          1.0,
                                          1.0,  // p
                                          1.0,
                                          1.7320508075688772,
                                          1.0,
                                          1.7320508075688772,
                                          1.7320508075688772,
                                          1.0,  // xx xy yy xz yz zz
                                          1.0,
                                          2.23606797749979,
                                          2.23606797749979,
                                          1.0,
                                          2.23606797749979,
                                          3.872983346207417,
                                          2.23606797749979,
                                          2.23606797749979,
                                          2.23606797749979,
                                          1.0,  // xxx xxy xyy yyy xxz xyz yyz xzz yzz zzz
                                          1.0,
                                          2.6457513110645907,
                                          3.4156502553198673,
                                          2.6457513110645907,
                                          1.0,
                                          2.6457513110645907,
                                          5.916079783099616,
                                          5.916079783099616,
                                          2.6457513110645907,
                                          3.4156502553198673,
                                          5.916079783099616,
                                          3.4156502553198673,
                                          2.6457513110645907,
                                          2.6457513110645907,
                                          1.0};  // xxxx ... zzzz

namespace {

// Kernel column (within the shell) of each of the caller's components of a shell of angular
// momentum L, and its normalisation ratio: fixed by the shell type, since a shell without L
// components starts at the type's first component.
template <int L>
struct ShellMap {
    static constexpr int first = L == 0 ? 1 : (L == 1 ? 2 : (L == 2 ? 5 : (L == 3 ? 11 : 21)));
    static constexpr int n = (L + 1) * (L + 2) / 2;
    static constexpr std::array<int, n> kc = [] {
        std::array<int, n> k{};
        for (int m = 0; m < n; ++m) k[size_t(m)] = ERIC_IORD[size_t(first + m - 1)] - first;
        return k;
    }();
    static constexpr std::array<double, n> an = [] {
        std::array<double, n> a{};
        for (int m = 0; m < n; ++m) a[size_t(m)] = ERIC_ANGL[size_t(ERIC_IORD[size_t(first + m - 1)] - 1)];
        return a;
    }();
    // Every ratio 1 (s, p): the copy-out multiplies nothing.
    static constexpr bool unit = [] {
        for (double v : an)
            if (v != 1.0) return false;
        return true;
    }();
};

// The kernel's results (column kc1 + n1 kc2 of stride ld, row kc3 + n3 kc4 from res) into the
// caller's block with the strides of the kernel-order positions, each times the product of its
// four normalisation ratios (in the order a1 a2, a3, a4; with ratios of 1 only, a plain copy: the
// same bits). Sizes and maps are compile-time constants of the class, so the loops lay out flat.
template <int L1, int L2, int L3, int L4, int U>
void copy_out(const double* res, int ld, double* block, const int* st) {
    using M1 = ShellMap<L1>;
    using M2 = ShellMap<L2>;
    using M3 = ShellMap<L3>;
    using M4 = ShellMap<L4>;
    // The position of caller stride 1 (U) is known at compile time: its stores run on adjacent words.
    const int64_t s1 = U == 0 ? 1 : st[0], s2 = U == 1 ? 1 : st[1], s3 = U == 2 ? 1 : st[2], s4 = U == 3 ? 1 : st[3];
    constexpr bool unit = M1::unit && M2::unit && M3::unit && M4::unit;
#pragma GCC unroll 15
    for (int m1 = 0; m1 < M1::n; ++m1)
#pragma GCC unroll 15
        for (int m2 = 0; m2 < M2::n; ++m2) {
            const double a12 = M1::an[size_t(m1)] * M2::an[size_t(m2)];
            const double* col = res + size_t((M1::kc[size_t(m1)] + M1::n * M2::kc[size_t(m2)]) * ld);
            double* o12 = block + m1 * s1 + m2 * s2;
#pragma GCC unroll 15
            for (int m3 = 0; m3 < M3::n; ++m3) {
                const double a123 = a12 * M3::an[size_t(m3)];
                const double* c3 = col + M3::kc[size_t(m3)];
                double* o123 = o12 + m3 * s3;
#pragma GCC unroll 15
                for (int m4 = 0; m4 < M4::n; ++m4) {
                    if constexpr (unit)
                        o123[m4 * s4] = c3[M3::n * M4::kc[size_t(m4)]];
                    else
                        o123[m4 * s4] = a123 * M4::an[size_t(m4)] * c3[M3::n * M4::kc[size_t(m4)]];
                }
            }
        }
}

using CopyOut = void (*)(const double*, int, double*, const int*);
using CopyOuts = std::array<CopyOut, 5>;

// The copy-outs of one class: one per position of caller stride 1, the last for none.
template <int L1, int L2, int L3, int L4>
CopyOuts copy_outs() {
    return {copy_out<L1, L2, L3, L4, 0>, copy_out<L1, L2, L3, L4, 1>, copy_out<L1, L2, L3, L4, 2>,
            copy_out<L1, L2, L3, L4, 3>, copy_out<L1, L2, L3, L4, -1>};
}

// The copy-outs of a kernel of the table by its kernel-order momenta (one per position of caller
// stride 1, the last for none), null when none is built.
CopyOuts copy_for(const int* l) {
    switch (((l[0] * 8 + l[1]) * 8 + l[2]) * 8 + l[3]) {
        case 0:
            return copy_outs<0, 0, 0, 0>();
        case 8:
            return copy_outs<0, 0, 1, 0>();
        case 520:
            return copy_outs<1, 0, 1, 0>();
        case 9:
            return copy_outs<0, 0, 1, 1>();
        case 521:
            return copy_outs<1, 0, 1, 1>();
        case 585:
            return copy_outs<1, 1, 1, 1>();
        case 16:
            return copy_outs<0, 0, 2, 0>();
        case 528:
            return copy_outs<1, 0, 2, 0>();
        case 1033:
            return copy_outs<2, 0, 1, 1>();
        case 1040:
            return copy_outs<2, 0, 2, 0>();
        case 17:
            return copy_outs<0, 0, 2, 1>();
        case 529:
            return copy_outs<1, 0, 2, 1>();
        case 593:
            return copy_outs<1, 1, 2, 1>();
        case 1041:
            return copy_outs<2, 0, 2, 1>();
        case 18:
            return copy_outs<0, 0, 2, 2>();
        case 530:
            return copy_outs<1, 0, 2, 2>();
        case 24:
            return copy_outs<0, 0, 3, 0>();
        case 536:
            return copy_outs<1, 0, 3, 0>();
        case 600:
            return copy_outs<1, 1, 3, 0>();
        case 1048:
            return copy_outs<2, 0, 3, 0>();
        case 25:
            return copy_outs<0, 0, 3, 1>();
        case 537:
            return copy_outs<1, 0, 3, 1>();
        case 26:
            return copy_outs<0, 0, 3, 2>();
        case 32:
            return copy_outs<0, 0, 4, 0>();
        case 544:
            return copy_outs<1, 0, 4, 0>();
        case 33:
            return copy_outs<0, 0, 4, 1>();
        default:
            return {};
    }
}

const char* LAST = "";

int pair_class(int l, int lp) { return l * (l + 1) / 2 + lp; }

// What a quartet needs that its four angular momenta (caller's order) fix: the kernel, its entry
// for this processor, its copy-outs, and the caller's position at each kernel-order position.
struct Plan {
    const EricKernel* kern = nullptr;
    EricFn fn = nullptr;
    EricFn one = nullptr;  // for a quartet of single primitives
    CopyOuts copy{};
    int from[4] = {0, 1, 2, 3};
};
constexpr int PLANS = 5 * 5 * 5 * 5;

// The plans of every s to g quartet, formed on first use.
const Plan* plans() {
    static const Plan* table = [] {
        static Plan p[PLANS];
        const EricKernel* by_index[67] = {};
        for (const EricKernel& k : ERIC_TABLE) by_index[k.index] = &k;
        for (int code = 0; code < PLANS; ++code) {
            int lv[4] = {code / 125, code / 25 % 5, code / 5 % 5, code % 5};
            const int tb = pair_class(std::max(lv[0], lv[1]), std::min(lv[0], lv[1]));
            const int tk = pair_class(std::max(lv[2], lv[3]), std::min(lv[2], lv[3]));
            const int hi = std::max(tb, tk), lo = std::min(tb, tk);
            const int index = hi * (hi + 1) / 2 + lo;
            Plan& e = p[code];
            e.kern = index < 67 ? by_index[index] : nullptr;
            if (!e.kern) continue;
            // Kernel order: the higher shell first in each pair, the pair of higher total (or, at
            // equal totals, of higher pair number) on the ket.
            auto swap_positions = [&](int a, int b) {
                std::swap(e.from[a], e.from[b]);
                std::swap(lv[a], lv[b]);
            };
            if (lv[0] < lv[1]) swap_positions(0, 1);
            if (lv[2] < lv[3]) swap_positions(2, 3);
            const int tbra = lv[0] + lv[1], tket = lv[2] + lv[3];
            bool exchange = tbra > tket;
            if (tbra == tket) {
                // Pair number of the shell types t = l + 1.
                auto pn = [](int l1, int l2) { return (l1 + 1) * l1 / 2 + l2 + 1; };
                exchange = pn(lv[2], lv[3]) > pn(lv[0], lv[1]);
            }
            if (exchange) {
                swap_positions(0, 2);
                swap_positions(1, 3);
            }
            e.fn = CPU_AVX2 ? e.kern->avx2 : e.kern->plain;
            e.one = CPU_AVX2 ? e.kern->one_avx2 : e.kern->one_plain;
            e.copy = copy_for(e.kern->l);
            // A kernel of the table without its copy-out, or one whose momenta are not those of
            // the reordered quartet, is a build fault, not a quartet to skip.
            if (!e.copy[0] || !std::equal(lv, lv + 4, e.kern->l)) abrt();
        }
        return p;
    }();
    return table;
}

// Plan number of the quartet (its four angular momenta), or -1 when a shell is an L shell, beyond
// g, or does not start at its type's first component (the copy-out maps components by type).
int quartet_code(const int* sh) {
    static constexpr int FIRST[5] = {1, 2, 5, 11, 21};
    int code = 0;
    for (int n = 0; n < 4; ++n) {
        const int s = sh[n];
        const int l = NSHEL.ktype[s] - 1;
        if (unsigned(l) > 4u || NSHEL.kmin[s] != FIRST[l]) return -1;
        code = code * 5 + l;
    }
    return code;
}

// Pair data of shells s1, s2 (primitives ex1, co1 and ex2, co2) per pair slot,
// shell 2's primitive outer: centre, factor 2 pi^(5/2) c1 c2 exp(-a b AB^2 / zeta) / zeta (doubled
// for p != q of a repeated shell), 1/(2 zeta). The square-root factors of the bare large-T form are
// not formed: above the table every kernel takes F_m from fmt_values.
[[gnu::always_inline]] inline int pair_slots(int s1, int s2, int ng1, int ng2, const double* ex1, const double* co1,
                                             const double* ex2, const double* co2, double* cx, double* cy, double* cz,
                                             double* fac, double* half) {
    const auto& a = INFOA.c[size_t(NSHEL.katom[s1])];
    const auto& b = INFOA.c[size_t(NSHEL.katom[s2])];
    const double ab2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    const bool same = s1 == s2;
    int slot = 0;
    for (int q = 0; q < ng2; ++q)
        for (int p = 0; p < (same ? q + 1 : ng1); ++p) {
            const double ea = ex1[p], eb = ex2[q];
            const double z = ea + eb, rz = 1.0 / z;
            double f = 5.914967172795613 * co1[p] * co2[q] * rz * std::exp(-ea * eb * ab2 * rz);
            if (same && p != q) f += f;
            fac[slot] = f;
            cx[slot] = (ea * a[0] + eb * b[0]) * rz;
            cy[slot] = (ea * a[1] + eb * b[1]) * rz;
            cz[slot] = (ea * a[2] + eb * b[2]) * rz;
            half[slot] = 0.5 * rz;
            ++slot;
        }
    return slot;
}

// The pair data of small pairs (2 to KEPT_SLOTS slots; one slot costs less to form than to look
// up) kept by shell pair: a quartet loop meets every pair many times. An entry holds its inputs
// (centres, exponents, coefficients) and is used only while they are equal to the pair's present
// ones, so a new geometry or basis under the same shell numbers computes the pair anew.
constexpr int KEPT_SLOTS = 12, KEPT_PRIMS = KEPT_SLOTS + 1, KEPT_PAIRS = 4096;
// Every member is zero-initialised, so that the table is constant-initialised in zero pages: a
// constructor run at start-up would write all 3 MB of it in every process, most of which never
// computes an integral.
struct KeptPair {
    int s1 = 0, s2 = 0, ng1 = 0, ng2 = 0, slots = 0;
    double a[3]{}, b[3]{};
    double ex[KEPT_PRIMS]{}, co[KEPT_PRIMS]{};
    struct Slot {
        double fac, cx, cy, cz, half;
    } slot[KEPT_SLOTS]{};
};
constinit KeptPair KEPT[KEPT_PAIRS]{};

// Bit patterns of two values differ (0 when equal): the kept inputs are compared without a branch
// per value.
inline uint64_t differs(double x, double y) {
    uint64_t u, v;
    std::memcpy(&u, &x, 8);
    std::memcpy(&v, &y, 8);
    return u ^ v;
}

// Pair data into the slot arrays: from the kept entry when its inputs match, else computed (and
// kept when small).
void pair_data(int s1, int s2, int ng1, int ng2, const double* __restrict ex1, const double* __restrict co1,
               const double* __restrict ex2, const double* __restrict co2, double* __restrict cx, double* __restrict cy, double* __restrict cz, double* __restrict fac,
               double* __restrict half) {
    const bool same = s1 == s2;
    const int slots = same ? ng1 * (ng1 + 1) / 2 : ng1 * ng2;
    if (slots > KEPT_SLOTS || ng1 + ng2 > KEPT_PRIMS) {
        pair_slots(s1, s2, ng1, ng2, ex1, co1, ex2, co2, cx, cy, cz, fac, half);
        return;
    }
    KeptPair& e = KEPT[size_t((unsigned(s1) * 40503u + unsigned(s2)) & unsigned(KEPT_PAIRS - 1))];
    const auto& a = INFOA.c[size_t(NSHEL.katom[s1])];
    const auto& b = INFOA.c[size_t(NSHEL.katom[s2])];
    bool hit = e.s1 == s1 && e.s2 == s2 && e.ng1 == ng1 && e.ng2 == ng2;
    if (hit) {
        uint64_t d = differs(e.a[0], a[0]) | differs(e.a[1], a[1]) | differs(e.a[2], a[2]) | differs(e.b[0], b[0]) |
                     differs(e.b[1], b[1]) | differs(e.b[2], b[2]);
        for (int p = 0; p < ng1; ++p) d |= differs(e.ex[p], ex1[p]) | differs(e.co[p], co1[p]);
        for (int q = 0; q < ng2; ++q) d |= differs(e.ex[ng1 + q], ex2[q]) | differs(e.co[ng1 + q], co2[q]);
        hit = d == 0;
    }
    if (!hit) {
        e.s1 = s1;
        e.s2 = s2;
        e.ng1 = ng1;
        e.ng2 = ng2;
        for (int x = 0; x < 3; ++x) {
            e.a[x] = a[x];
            e.b[x] = b[x];
        }
        for (int p = 0; p < ng1; ++p) {
            e.ex[p] = ex1[p];
            e.co[p] = co1[p];
        }
        for (int q = 0; q < ng2; ++q) {
            e.ex[ng1 + q] = ex2[q];
            e.co[ng1 + q] = co2[q];
        }
        e.slots = pair_slots(s1, s2, ng1, ng2, ex1, co1, ex2, co2, cx, cy, cz, fac, half);
        for (int t = 0; t < e.slots; ++t) e.slot[t] = {fac[t], cx[t], cy[t], cz[t], half[t]};
        return;
    }
    for (int t = 0; t < e.slots; ++t) {
        const KeptPair::Slot& v = e.slot[t];
        fac[t] = v.fac;
        cx[t] = v.cx;
        cy[t] = v.cy;
        cz[t] = v.cz;
        half[t] = v.half;
    }
}

[[noreturn]] void refuse(const int* sh) {
    static const char* names = "SPDFGHI";
    std::string types;
    for (int n = 0; n < 4; ++n) {
        const int s = sh[n];
        const bool lsh = NSHEL.ktype[s] == 2 && NSHEL.kmin[s] == 1;
        types += lsh ? 'L' : (NSHEL.ktype[s] >= 1 && NSHEL.ktype[s] <= 7 ? names[NSHEL.ktype[s] - 1] : '?');
    }
    if (PAR.maswrk)
        fwrite(6, "(1X,'ERIC HAS NO KERNEL FOR SHELL QUARTET',4I5,' OF TYPES ',A)", sh[0], sh[1], sh[2], sh[3], types);
    abrt();
}



}  // namespace

bool eric_has_kernel(int i, int j, int k, int l) {
    const int sh[4] = {i, j, k, l};
    const int code = quartet_code(sh);
    return code >= 0 && plans()[code].kern != nullptr;
}

const char* eric_last_kernel() { return LAST; }

void eric(const int& i, const int& j, const int& k, const int& l, double* block) {
    const int given[4] = {i, j, k, l};
    const int code = quartet_code(given);
    const Plan* plan = code >= 0 ? plans() + code : nullptr;
    if (!plan || !plan->kern) refuse(given);
    const EricKernel* kern = plan->kern;
    LAST = kern->name;

    // Kernel order: shells, their strides in the caller's block and their angular momenta.
    const int len[4] = {ERIDAT.len[3], ERIDAT.len[2], ERIDAT.len[1], ERIDAT.len[0]};
    int sh[4], st[4];
    for (int n = 0; n < 4; ++n) {
        sh[n] = given[plan->from[n]];
        st[n] = len[plan->from[n]];
    }
    ERIOUT.ish = sh[0];
    ERIOUT.jsh = sh[1];
    ERIOUT.ksh = sh[2];
    ERIOUT.lsh = sh[3];
    ERIOUT.ist = st[0];
    ERIOUT.jst = st[1];
    ERIOUT.kst = st[2];
    ERIOUT.lst = st[3];

    // Exponents of each position for the kernel; the pair data read exponents and coefficients
    // from the shell table.
    int ng[4];
    const double* ex[4];
    const double* co[4];
    const double* cset[5] = {NSHEL.cs.data(), NSHEL.cp.data(), NSHEL.cd.data(), NSHEL.cf.data(), NSHEL.cg.data()};
    for (int n = 0; n < 4; ++n) {
        const int s = sh[n];
        ng[n] = NSHEL.kng[s];
        ex[n] = NSHEL.ex.data() + NSHEL.kstart[s];
        co[n] = cset[kern->l[n]] + NSHEL.kstart[s];
        // (A single primitive without the library block copy, which costs more than the copy.)
        double* to = ERIPRM.exps.data() + 30 * n;
        if (ng[n] == 1)
            to[0] = ex[n][0];
        else
            std::copy(ex[n], ex[n] + ng[n], to);
    }

    // Pair data of the bra (positions 1, 2) and of the ket (3, 4), from the kept pairs where the
    // pair's inputs are unchanged (the same values in the same slots as computing them again).
    auto pair = [&](int n1, int n2, double* cx, double* cy, double* cz, double* fac, double* half)
                    __attribute__((always_inline)) {
        if (ng[n1] == 1 && ng[n2] == 1) {
            // One pair slot: the loop's arithmetic without the loop (repeated shells need no doubling).
            const auto& a = INFOA.c[size_t(NSHEL.katom[sh[n1]])];
            const auto& b = INFOA.c[size_t(NSHEL.katom[sh[n2]])];
            const double ab2 =
                (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            const double ea = ex[n1][0], eb = ex[n2][0];
            const double z = ea + eb, rz = 1.0 / z;
            fac[0] = 5.914967172795613 * co[n1][0] * co[n2][0] * rz * std::exp(-ea * eb * ab2 * rz);
            cx[0] = (ea * a[0] + eb * b[0]) * rz;
            cy[0] = (ea * a[1] + eb * b[1]) * rz;
            cz[0] = (ea * a[2] + eb * b[2]) * rz;
            half[0] = 0.5 * rz;
            return;
        }
        pair_data(sh[n1], sh[n2], ng[n1], ng[n2], ex[n1], co[n1], ex[n2], co[n2], cx, cy, cz, fac, half);
    };
    pair(0, 1, ERIPRM.px.data(), ERIPRM.py.data(), ERIPRM.pz.data(), ERIPRM.brafac.data(), ERIPRM.brahalf.data());
    pair(2, 3, ERIPRM.qx.data(), ERIPRM.qy.data(), ERIPRM.qz.data(), ERIPRM.ketfac.data(), ERIPRM.kethalf.data());

    // Kernel call in its pool block.
    const int64_t loadfm = valfm();
    getfm(kern->pool);
    EricCall call;
    call.ng1 = ng[0];
    call.ng2 = ng[1];
    call.ng3 = ng[2];
    call.ng4 = ng[3];
    call.same12 = sh[0] == sh[1];
    call.same34 = sh[2] == sh[3];
    call.a = INFOA.c[size_t(NSHEL.katom[sh[0]])].data();
    call.b = INFOA.c[size_t(NSHEL.katom[sh[1]])].data();
    call.c = INFOA.c[size_t(NSHEL.katom[sh[2]])].data();
    call.d = INFOA.c[size_t(NSHEL.katom[sh[3]])].data();
    call.work = FMCOM.x(loadfm + 1);
    call.bravec = FMCOM.x(loadfm + kern->bravec);
    call.out = FMCOM.x(loadfm + kern->out);
    call.ld = kern->ld;
    // A quartet of single primitives takes the kernel's form for it; in a class without transfers
    // (and in (g p|s s), whose one-step ket transfer stores) that form stores the integrals itself,
    // with the copy-out's map and normalisation (the same operations).
    const bool single = (ng[0] | ng[1] | ng[2] | ng[3]) == 1;
    const bool lone = single && kern->stores;
    if (lone) {
        call.blk = block;
        call.bst = st;
    }
    (single ? plan->one : plan->fn)(call);

    // Copy-out: caller's layout, system component order, component normalisation.
    if (!lone) {
        const int unit_at = st[0] == 1 ? 0 : (st[1] == 1 ? 1 : (st[2] == 1 ? 2 : (st[3] == 1 ? 3 : 4)));
        plan->copy[size_t(unit_at)](call.out + (kern->first - 1), kern->ld, block, st);
    }
    retfm(kern->pool);
}

}  // namespace korvid

/*
 * Draws uniform numbers from two generators whose state lives in file-level variables. rngen
 * decides whether to seed or continue, then either steps its congruential value or hands a seed
 * variable to rand3, which rebuilds its table when that seed is negative. Direct rand3 calls and
 * rngen with irand 3 advance the same table, so interleaving them changes both sequences.
 */
#include "runtypes/random.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/run.h"

namespace korvid {

namespace {

constexpr int32_t kMbig = 1000000000;
constexpr int32_t kMseed = 161803398;

struct Rand3State {
    std::array<int32_t, 56> ma{};  // [1..55]
    int inext = 0, inextp = 0;
    int iff = 0;
};
Rand3State R3;

// The seed from the date and time text: six 4-byte little-endian words summed with wrap-around.
int32_t clock_seed() {
    std::string t = tmdate();
    t.resize(24, ' ');
    uint32_t sum = 0;
    for (int w = 0; w < 6; ++w) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(t[size_t(4 * w + b)]);
        sum += v;
    }
    return static_cast<int32_t>(sum);
}

}  // namespace

void rand3(int32_t& seed, double& u) {
    Rand3State& s = R3;
    if (seed < 0 || s.iff == 0) {
        s.iff = 1;
        int64_t mj = std::llabs(int64_t(kMseed) - std::llabs(int64_t(seed)));
        mj %= kMbig;
        s.ma[55] = int32_t(mj);
        int64_t mk = 1;
        for (int i = 1; i <= 54; ++i) {
            // 21 and 55 share no factor, so ii visits slots 1 to 54 once each; i = 3 gives 63 % 55
            // = 8.
            const int ii = (21 * i) % 55;
            s.ma[size_t(ii)] = int32_t(mk);
            mk = mj - mk;
            if (mk < 0) mk += kMbig;
            mj = s.ma[size_t(ii)];
        }
        for (int k = 0; k < 4; ++k)
            for (int i = 1; i <= 55; ++i) {
                int32_t v = s.ma[size_t(i)] - s.ma[size_t(1 + (i + 30) % 55)];
                if (v < 0) v += kMbig;
                s.ma[size_t(i)] = v;
            }
        s.inext = 0;
        s.inextp = 31;
        seed = 1;
    }
    if (++s.inext == 56) s.inext = 1;
    if (++s.inextp == 56) s.inextp = 1;
    int32_t mj = s.ma[size_t(s.inext)] - s.ma[size_t(s.inextp)];
    if (mj < 0) mj += kMbig;
    s.ma[size_t(s.inext)] = mj;
    u = mj * 1.0e-9;
}

namespace {
// The stream of the last call, for a call that continues it (init non-zero).
struct RngenStream {
    bool started = false;
    int32_t irand = 0;
    int64_t a = 0;        // congruential value
    int32_t seed3 = 1;    // the rand3 seed variable
};
RngenStream RS;
}  // namespace

void rngen(double* x, int32_t n, int32_t irand, int32_t init) {
    if (n <= 0) return;
    // A change of irand reseeds even when init is non-zero.
    const bool go_on = init != 0 && RS.started && RS.irand == irand;
    if (!go_on) {
        const int32_t s = irand == 0 ? 64097 : clock_seed();
        RS.started = true;
        RS.irand = irand;
        RS.a = std::llabs(int64_t(s));
        // A negative value makes rand3 rebuild its table on the next draw; INT32_MIN is replaced
        // first because its absolute value overflows.
        RS.seed3 = -std::abs(s == INT32_MIN ? INT32_MAX : s);
    }
    if (irand == 3) {
        for (int32_t i = 0; i < n; ++i) rand3(RS.seed3, x[i]);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // The product needs 64 bits for large clock seeds; from 64097 the first value is 227397,
        // giving about 0.4337.
        RS.a = (1345 * RS.a) % 524287;
        x[i] = double(RS.a) / 524286.0;
    }
}

}  // namespace korvid

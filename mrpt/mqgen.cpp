// The coupling-constant record of the MC-QDPT work files: a packing record (the code 8, 16 or 0)
// and a data record of packed 32-bit label words followed by the values; and the one-record
// matrix file.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {

namespace {

// Rounds up to whole words: 5 labels take 2 words with code 8 and 3 with code 16. For n = 0 the
// code is 0 and so is the result.
int64_t packed_words(int code, int64_t n) {
    if (code == 8) return (n - 1) / 4 + 1;
    if (code == 16) return (n - 1) / 2 + 1;
    return n;
}

[[noreturn]] void short_record(int unit) {
    if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'*** ERROR *** MC-QDPT WORK FILE ON UNIT',I3,' ENDS TOO EARLY.')", unit);
    abrt();
}

}  // namespace

// Takes the tightest packing that the largest label allows, if there are enough labels to fill a
// word: 1, 2, 300, 4 gives 16. Labels must not be negative, as just the maximum is tested.
int mq_pack_code(int64_t n, const int32_t* labels) {
    int64_t lmax = 1;
    for (int64_t i = 0; i < n; ++i) lmax = std::max<int64_t>(lmax, labels[i]);
    if (n > 3 && lmax <= 255) return 8;
    if (n > 1 && lmax <= 65535) return 16;
    return 0;
}

// Words and values share one record with no gap, so the reader must pass the same m to find the
// values.
void mqgnw2(int unit, int64_t m, int64_t v, const int32_t* words, const double* values) {
    sqwrit_parts(unit, {{words, 4 * m}, {values, 8 * v}});
}

void mqgnr2(int unit, int64_t m, int64_t v, int32_t* words, double* values) {
    if (!sqread_parts(unit, {{words, 4 * m}, {values, 8 * v}})) short_record(unit);
}

// Packs in place, so the caller's labels are overwritten. Word k is made from labels at or beyond
// k, which are still intact. The last label fills up an incomplete word.
void mqgenw(int unit, int64_t n, int64_t v, int32_t* labels, const double* values) {
    const int32_t code = mq_pack_code(n, labels);
    sqwrit_parts(unit, {{&code, 4}});
    const int64_t m = packed_words(code, n);
    auto lab = [&](int64_t i) { return uint32_t(labels[std::min(i, n) - 1]); };
    if (code == 8) {
        for (int64_t k = 1; k <= m; ++k)
            labels[k - 1] =
                int32_t((lab(4 * k - 3) << 24) | (lab(4 * k - 2) << 16) | (lab(4 * k - 1) << 8) | lab(4 * k));
    } else if (code == 16) {
        for (int64_t k = 1; k <= m; ++k) labels[k - 1] = int32_t((lab(2 * k - 1) << 16) | lab(2 * k));
    }
    mqgnw2(unit, m, v, labels, values);
}

void mqgenr(int unit, int64_t n, int64_t v, int32_t* labels, double* values) {
    int32_t code = 0;
    if (!sqread_parts(unit, {{&code, 4}})) short_record(unit);
    if (code != 8 && code != 16) {
        mqgnr2(unit, n, v, labels, values);
        return;
    }
    const int64_t m = packed_words(code, n);
    // The words go to the end of labels and are unpacked from the front, which never reaches a
    // word not yet read. With n=5 the two words lie at 3 and 4, and the first fills 0 to 3.
    mqgnr2(unit, m, v, labels + (n - m), values);
    for (int64_t k = 1; k <= m; ++k) {
        const uint32_t w = uint32_t(labels[n - m + k - 1]);
        if (code == 8) {
            labels[4 * k - 4] = int32_t(w >> 24);
            // The min sends the filler of the last word to label n, which has the same value.
            labels[std::min(4 * k - 2, n) - 1] = int32_t((w >> 16) & 255u);
            labels[std::min(4 * k - 1, n) - 1] = int32_t((w >> 8) & 255u);
            labels[std::min(4 * k, n) - 1] = int32_t(w & 255u);
        } else {
            labels[2 * k - 2] = int32_t(w >> 16);
            labels[std::min(2 * k, n) - 1] = int32_t(w & 65535u);
        }
    }
}

void mqmatw(int unit, int64_t n, const double* values) { sqwrit_parts(unit, {{values, 8 * n}}); }

void mqmatr(int unit, int64_t n, double* values) {
    if (!sqread_parts(unit, {{values, 8 * n}})) short_record(unit);
}

}  // namespace korvid

// Labelled integral and density files for the MCSCF tests, written as the transformation and the
// CI step write them.
#pragma once
#include <cstdint>
#include <vector>

#include "core/files.h"
#include "core/records/contrl.h"
#include "integrals/integrals.h"

namespace korvid::test {

inline int64_t tri(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

struct Label {
    int p, q, r, s;
};

// Every distinct label over n orbitals once, p >= q, r >= s, the pair of larger index first and
// the first label non-decreasing.
inline std::vector<Label> sorted_labels(int n) {
    std::vector<Label> v;
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= p; ++q)
            for (int r = 1; r <= p; ++r)
                for (int s = 1; s <= r; ++s)
                    if (tri(r, s) <= tri(p, q)) v.push_back({p, q, r, s});
    return v;
}

// Records of nintmx values on the unit (opened here under `name`, rewound at the end), positive
// counts and the last one negative; MOINTS (unit 9) gets its plain first record (`lead`), which
// the unit is left past. A plain trailer record follows the labelled ones when given.
inline void write_labelled(int unit, const char* name, const std::vector<Label>& lab, const std::vector<double>& v,
                           int64_t nintmx, int labsiz, const std::vector<double>& trailer = {},
                           const std::vector<double>& lead = {1, 2, 3}) {
    FILELINKS.labsiz = PCKLAB.labsiz = labsiz;
    if (OPNNFT.iopen[unit]) seqclo(unit, "DELETE");
    seqopn(unit, name, "UNKNOWN", false, "UNFORMATTED");
    seqrew(unit);
    if (unit == 9) sqwrit(unit, lead.data(), int64_t(lead.size()));
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(static_cast<size_t>(2 * nintmx));
    size_t pos = 0;
    do {
        int32_t n = 0;
        for (; n < nintmx && pos < lab.size(); ++n, ++pos) {
            const Label& l = lab[pos];
            buf[size_t(n)] = v[pos];
            pack_label(ix.data(), n, labsiz, l.p, l.q, l.r, l.s);
        }
        pwrit(unit, buf.data(), ix.data(), pos >= lab.size() ? -n : n, nintmx);
    } while (pos < lab.size());
    if (!trailer.empty()) sqwrit(unit, trailer.data(), int64_t(trailer.size()));
    seqrew(unit);
    if (unit == 9) seqadv(unit);
}

}  // namespace korvid::test

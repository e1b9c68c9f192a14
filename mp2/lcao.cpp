// The largest LCAO coefficient of the MP2 energies and the warning it may call for.
#include <cmath>
#include <cstdint>

#include "core/daf.h"
#include "core/format.h"
#include "mp2/mp2_internal.h"

namespace korvid {

BigCoef largest_coef(const double* v, int n, int m) {
    BigCoef b{0.0, 0, 0};
    int64_t k = 0;
    for (int64_t e = 0; e < int64_t(n) * m; ++e)
        if (std::fabs(v[e]) > b.value) b.value = std::fabs(v[e]), k = e + 1;
    if (k > 0) b.ao = int((k - 1) % n) + 1, b.mo = int((k - 1) / n) + 1;
    return b;
}

// Large coefficients make the default cutoffs too loose.
void lcao_warning(const double* v, int n, int m, bool print) {
    const BigCoef b = largest_coef(v, n, m);
    if (b.value > 100.0 && print)
        fwrite(IOFILE.iw, "(/1X,'*** WARNING: THE MAXIMUM LCAO COEF=',F15.6,', FOR AO',I6,' IN MO=',I6,','/"
                          "1X,'EXCEEDS 100.  ADDITIONAL INPUTS MAY BE REQUIRED TO OBTAIN GOOD MP2 ACCURACY:'/"
                          "1X,' $CONTRL ICUT=10 (OR 11)'/1X,' $SCF    CONV=2.5D-7 FDIFF=.FALSE.'/"
                          "1X,' $MP2    CUTOFF=1D-10 (OR 11)'/)",
               b.value, b.ao, b.mo);
}

}  // namespace korvid

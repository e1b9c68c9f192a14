// The pair and component rules of the form-factor route.
#include "spinorbit/soffpair.h"

#include <cstdlib>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

// Decides which block pairs and spin components are computed, and stops runs too large for the
// packed words. The tests here depend on their order: a lone singlet state with itself counts as
// forbidden, not diagonal, and nosym above 1 bypasses them all.
bool so_ff_skip_pair(bool same, int ma, int mb, int na, int nb, int nosym, SoFfSkipped& cnt) {
    if (nosym > 1) return false;
    if (ma == 1 && mb == 1) {
        cnt.forbidden += int64_t(na) * (na + 1) / 2;
        return true;
    }
    if (same && na == 1) {
        cnt.diagonal += int64_t(ma) * (ma + 1) / 2;
        return true;
    }
    if (std::abs(ma - mb) > 2) {
        cnt.forbidden += int64_t(ma) * na * mb * nb;
        return true;
    }
    return false;
}

std::vector<int> so_ff_components(int parmp, bool singlets) {
    if (singlets) return {0};
    if (parmp == -2) return {1, 0};
    return {parmp};
}

// Two triplets at c = 1 give m2 = 0 and m2p = 2; a singlet bra with a triplet ket at c = 0 gives 0
// and 0.
void so_ff_projections(bool sm, int c, int s2, int s2p, int& m2, int& m2p) {
    if (sm) {
        m2p = s2p;
        m2 = c == 1 ? s2 - 2 : s2;
    } else {
        m2 = s2;
        m2p = s2p + 2 * c - 2;
    }
}

void so_ff_banner(int s2, int m2, int s2p, int m2p, bool allowed) {
    if (!PAR.maswrk) return;
    fwrite(IOFILE.iw,
           "(1X,51('-')/1X,'FORM FACTORS FOR S=',F3.1,' MS=',F4.1,' AND S''=',F3.1,' MS''=',F4.1/"
           "3X,A4,' MATRIX ELEMENTS ARE ',A9,' BY SYMMETRY'/1X,51('-'))",
           0.5 * s2, 0.5 * m2, 0.5 * s2p, 0.5 * m2p, std::string(allowed ? "SOME" : "ALL "),
           std::string(allowed ? "ALLOWED  " : "FORBIDDEN"));
}

// Two bits for each of 10 orbitals plus 12 index bits fill 32 bits, and 65535 is the largest CSF
// number a 16-bit half label holds.
void so_ff_limits(int nact, int64_t ncsf) {
    if (nact <= 10 && ncsf <= 65535) return;
    if (PAR.maswrk)
        fwrite(IOFILE.iw,
               "(' AT MOST ',I2,' ACTIVE ORBITALS AND',I6,' CSFS ARE ALLOWED FOR '/I3,' BITS AN INTEGER WHEREAS',"
               "' YOU '/'HAVE GOT ',I4,' ACTIVE ORBITALS AND',I10,' CSFS')",
               10, 65535, 32, nact, ncsf);
    abrt();
}

}  // namespace korvid

// The drivers' side of the Onsager reaction field: the saved bare Hamiltonian, the dipole
// integrals and the induced-dipole table.
#include <algorithm>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/zrfpar.h"
#include "core/run.h"
#include "scf/scf.h"
#include "scf/zrf_hook.h"

namespace korvid {

// Adds the Onsager field of the current density to the bare Hamiltonian at each SCF iteration. The
// begin step must come first: it files that Hamiltonian, reads the dipole integrals and clears the
// field arrays, so no field is carried over from an earlier SCF. Those arrays then persist between
// iterations.
void ZrfScf::begin(const double* h, int64_t l2, int32_t n) {
    on_ = ZRFPAR.iscrf == 1;
    if (!on_) return;
    if (ZRF_HOOKS.rcnfld == nullptr) {
        if (PAR.maswrk)
            lwrite(IOFILE.iw, "THE ONSAGER REACTION FIELD ($SCRF) IS NOT CONNECTED IN THIS PROGRAM.");
        abrt();
    }
    l2_ = l2;
    n_ = n;
    x_.assign(l2, 0.0);
    y_.assign(l2, 0.0);
    z_.assign(l2, 0.0);
    p_.assign(l2, 0.0);
    ps_.assign(l2, 0.0);
    d_.assign(l2, 0.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), h, l2, scfrec::H0COPY, 0);
    daread(IOFILE.idaf, IOFILE.dir(), x_.data(), l2, 95, 0);
    daread(IOFILE.idaf, IOFILE.dir(), y_.data(), l2, 96, 0);
    daread(IOFILE.idaf, IOFILE.dir(), z_.data(), l2, 97, 0);
}

// Reloading h keeps fields of earlier iterations from adding up. on_ is not tested here, so
// callers must check on() first.
void ZrfScf::step(double* h, double* fa, double* fb, const double* da, const double* db, int32_t iter) {
    daread(IOFILE.idaf, IOFILE.dir(), h, l2_, scfrec::H0COPY, 0);
    const double* d = da;
    if (db) {
        for (int64_t k = 0; k < l2_; ++k) d_[k] = da[k] + db[k];
        d = d_.data();
    }
    ZRF_HOOKS.rcnfld(h, fa, fb, d, p_.data(), ps_.data(), x_.data(), y_.data(), z_.data(), l2_, n_, iter);
}

void ZrfScf::report() const {
    if (!on_ || !PAR.maswrk) return;
    // The first three values are in atomic units, the next three in Debye.
    const double* v = INDDIP.v;
    fwrite(IOFILE.iw,
           "(/,10X,'INDUCED DIPOLE',5X,'ATOMIC UNITS',10X,'DEBYE',/,10X,'      X(IND)  ',5X,F12.5,5X,F12.5,/,10X,'    "
           "  Y(IND)  ',5X,F12.5,5X,F12.5,/,10X,'      Z(IND)  ',5X,F12.5,5X,F12.5)",
           v[0], v[3], v[1], v[4], v[2], v[5]);
}

}  // namespace korvid

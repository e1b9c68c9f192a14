// The drivers' side of the induced dipoles of polarisable fragments: the saved bare Hamiltonian
// and nuclear energy, and the operator of the previous iteration.
#include <algorithm>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "scf/efppol_hook.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

void EfpPolScf::begin(const double* h, int64_t l2, int32_t n, bool write_h1) {
    // Fragments in a continuum take the step even without polarisable points: the surface
    // charges of their multipoles act on the electrons.
    on_ = SCFLINKS.nfrag > 0 || (PCMPAR.ipcm == 1 && PCMPAR.iefpcm == 1 && INFOA.nat > 0);
    if (!on_) return;
    if (EFP_POL_HOOKS.efpcmp == nullptr) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "THE INDUCED DIPOLES OF EFFECTIVE FRAGMENTS ARE NOT CONNECTED IN THIS PROGRAM.");
        abrt();
    }
    first_ = true;
    write_h1_ = write_h1;
    l2_ = l2;
    n_ = n;
    h0_.assign(h, h + l2);
    vnew_.assign(l2, 0.0);
    vold_.assign(l2, 0.0);
}

void EfpPolScf::step(double* h, double* fa, double* fb, const double* da, const double* db, bool fresh_h) {
    if (!fresh_h) std::copy(h0_.begin(), h0_.end(), h);
    const double* d = da;
    if (db) {
        d_.resize(l2_);
        for (int64_t k = 0; k < l2_; ++k) d_[k] = da[k] + db[k];
        d = d_.data();
    }
    if (first_) enuc0_ = CONV.enucr;
    EfpPolCall c;
    c.h = h;
    c.fa = fa;
    c.fb = fb;
    c.d = d;
    c.vnew = vnew_.data();
    c.vold = vold_.data();
    c.l2 = l2_;
    c.n = n_;
    c.first = first_;
    c.write_h1 = write_h1_;
    CONV.enucr = enuc0_ + EFP_POL_HOOKS.efpcmp(c);
    first_ = false;
}

void EfpPolScf::report() const {
    if (on_ && EFP_POL_HOOKS.report) EFP_POL_HOOKS.report();
}

}  // namespace korvid

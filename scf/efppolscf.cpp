// The drivers' side of the induced dipoles of polarisable fragments: the saved bare Hamiltonian
// and nuclear energy, and the operator of the previous iteration.
#include <algorithm>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/records/pcm.h"
#include "core/run.h"
#include "scf/efppol_hook.h"
#include "scf/off_forms.h"
#include "scf/pcm_hook.h"
#include "scf/scf.h"

namespace korvid {

void EfpPolScf::begin(const double* h, int64_t l2, int32_t n, bool write_h1) {
    // Fragments in a continuum take the step even without polarisable points: the surface
    // charges of their multipoles act on the electrons.
    on_ = SCFLINKS.nfrag > 0 || (PCMPAR.ipcm == 1 && PCMPAR.iefpcm == 1 && INFOA.nat > 0);
    l2_ = l2;
    n_ = n;
    // A check run makes no one-electron matrices, so no record 319 either.
    buffer_ = EFPBUF.nbuffmo > 0 && FRGINF.nfrag > 0 && INFOA.nat > 0 && !(RUNOPT.exetyp == "CHECK");
    if (buffer_) {
        // Record 319: the Hamiltonian before the fragment terms joined it.
        hbare_.assign(l2, 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), hbare_.data(), l2, 319, 0);
        // A stored continuum solver puts the potential of the nuclei's surface charges (record
        // 264) into the Hamiltonian after record 319 was taken. The MCSCF driver makes record 264
        // in its second macro-iteration, the GVB driver in its first, after this: both hand their
        // continuum operators over themselves (continuum_in_h).
        hcont_.assign(l2, 0.0);
        if (pcm_in_scf() && PCMITR.ipcmit == 0 && PCM_SCF_STAGE == 1 && !(WFNOPT.scftyp == "MCSCF") &&
            !(WFNOPT.scftyp == "GVB"))
            daread(IOFILE.idaf, IOFILE.dir(), hcont_.data(), l2, 264, 0);
        vcont_.assign(l2, 0.0);
        vfield_.assign(l2, 0.0);
    }
    if (!on_) return;
    if (EFP_POL_HOOKS.efpcmp == nullptr) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "THE INDUCED DIPOLES OF EFFECTIVE FRAGMENTS ARE NOT CONNECTED IN THIS PROGRAM.");
        abrt();
    }
    first_ = true;
    write_h1_ = write_h1;
    h0_.assign(h, h + l2);
    vnew_.assign(l2, 0.0);
    vold_.assign(l2, 0.0);
}

double EfpPolScf::buffer_energy(const double* h) {
    if (!buffer_) return 0.0;
    buffer_density();
    // The surface charges that a stored solver's h holds (of the nuclei, and of the fragments'
    // multipoles and induced dipoles) lose half their share on the buffer: the iterative solver
    // holds the same charges in the Fock matrix, where the energy counts them half.
    dnet_.resize(l2_);
    for (int64_t k = 0; k < l2_; ++k) dnet_[k] = h[k] - hbare_[k] - 0.5 * (hcont_[k] + vcont_[k] + vfield_[k]);
    return tracep(pbuf_.data(), dnet_.data(), n_);
}

void EfpPolScf::continuum_in_h(const double* v) {
    if (buffer_) vfield_.assign(v, v + l2_);
}

const double* EfpPolScf::continuum_density(const double* d) {
    if (!buffer_) return d;
    buffer_density();
    dcont_.resize(l2_);
    for (int64_t k = 0; k < l2_; ++k) dcont_[k] = d[k] - pbuf_[k];
    return dcont_.data();
}

void EfpPolScf::buffer_lagrangian(double* w, const double* h) {
    if (!buffer_) return;
    buffer_density();
    const int n = n_;
    dnet_.resize(l2_);
    for (int64_t k = 0; k < l2_; ++k) dnet_[k] = h[k] - hbare_[k];
    std::vector<double> p(size_t(n) * n), v(size_t(n) * n), pv(size_t(n) * n), m(size_t(n) * n, 0.0);
    cpytsq(dnet_.data(), v.data(), n, 1);
    // Each spin's frozen block: w += P_s V P_s (for RHF P_s = P_buf/2, so P_buf V P_buf/2).
    for (const std::vector<double>* ps : {&pbufa_, &pbufb_}) {
        cpytsq(ps->data(), p.data(), n, 1);
        dgemm('N', 'N', n, n, n, p.data(), n, v.data(), n, pv.data(), n);
        dgemm('N', 'N', n, n, n, pv.data(), n, p.data(), n, m.data(), n, 1.0);
    }
    for (int i = 0, ij = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++ij) w[ij] += 0.5 * (m[size_t(i) * n + j] + m[size_t(j) * n + i]);
}

void EfpPolScf::buffer_lagrangian_gvb(double* eps, int norb, const double* v, const double* h) {
    if (!buffer_) return;
    const int n = n_, nb = std::min<int>(EFPBUF.nbuffmo, norb);
    std::vector<double> vsq(size_t(n) * n), vc(n);
    dnet_.resize(l2_);
    for (int64_t k = 0; k < l2_; ++k) dnet_[k] = h[k] - hbare_[k];
    cpytsq(dnet_.data(), vsq.data(), n, 1);
    for (int i = 0; i < nb; ++i) {
        const double* ci = v + size_t(i) * n;
        dgemm('N', 'N', n, 1, n, vsq.data(), n, ci, n, vc.data(), n);
        const double f = GVBWFN.f[GVBWFN.nconf[i + 1]];
        for (int j = 0; j < nb; ++j) {
            const double* cj = v + size_t(j) * n;
            double x = 0;
            for (int r = 0; r < n; ++r) x += cj[r] * vc[r];
            eps[size_t(i) * norb + j] -= 2 * f * x;
        }
    }
}

void EfpPolScf::buffer_density() {
    const int64_t n = n_, nb = EFPBUF.nbuffmo;
    std::vector<double> v(size_t(n * n));
    pbufa_.assign(l2_, 0.0);
    pbufb_.assign(l2_, 0.0);
    auto add = [&](std::vector<double>& ps, int64_t nocc) {
        for (int64_t k = 0; k < nb && k < nocc && k < n; ++k) {
            const double* c = v.data() + k * n;
            for (int64_t i = 0, ij = 0; i < n; ++i)
                for (int64_t j = 0; j <= i; ++j, ++ij) ps[ij] += c[i] * c[j];
        }
    };
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), n * n, 15, 0);
    if (WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF") {
        // Each spin fills its own orbitals: a buffer orbital beyond NA (NB) holds no alpha (beta)
        // electron. ROHF's beta orbitals are its alpha ones, and it keeps no record 19.
        add(pbufa_, INFOA.na);
        if (INFOA.nb > 0) {
            if (WFNOPT.scftyp == "UHF") daread(IOFILE.idaf, IOFILE.dir(), v.data(), n * n, 19, 0);
            add(pbufb_, INFOA.nb);
        }
    } else if (WFNOPT.scftyp == "GVB") {
        // Each buffer orbital holds its shell's occupation per spin (1 in the core).
        for (int64_t k = 0; k < nb && k < n; ++k) {
            const double f = GVBWFN.f[GVBWFN.nconf[k + 1]];
            const double* c = v.data() + k * n;
            for (int64_t i = 0, ij = 0; i < n; ++i)
                for (int64_t j = 0; j <= i; ++j, ++ij) pbufa_[ij] += f * c[i] * c[j];
        }
        pbufb_ = pbufa_;
    } else {
        add(pbufa_, n);
        pbufb_ = pbufa_;
    }
    pbuf_.resize(l2_);
    for (int64_t k = 0; k < l2_; ++k) pbuf_[k] = pbufa_[k] + pbufb_[k];
}

void EfpPolScf::step(double* h, double* fa, double* fb, const double* da, const double* db, bool fresh_h) {
    if (!fresh_h) std::copy(h0_.begin(), h0_.end(), h);
    const double* d = da;
    if (db) {
        d_.resize(l2_);
        for (int64_t k = 0; k < l2_; ++k) d_[k] = da[k] + db[k];
        d = d_.data();
    }
    if (buffer_) {
        buffer_density();
        dnet_.resize(l2_);
        for (int64_t k = 0; k < l2_; ++k) dnet_[k] = d[k] - pbuf_[k];
        d = dnet_.data();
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
    if (buffer_) c.vcont = vcont_.data();
    CONV.enucr = enuc0_ + EFP_POL_HOOKS.efpcmp(c);
    first_ = false;
}

void EfpPolScf::report() const {
    if (on_ && EFP_POL_HOOKS.report) EFP_POL_HOOKS.report();
}

}  // namespace korvid

// The continuum solvents in the MCSCF iterations (PCM and SS(V)PE; the Onsager field has its own
// helper in the driver): record 87 keeps the Hamiltonian without solvent; from the second
// macro-iteration on the reaction field of the last density is added to it as record 11, which
// the transformation reads, and the solvent terms join the CI energy.
#include <algorithm>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/pcm.h"
#include "core/records/svp.h"
#include "core/run.h"
#include "mcscf/mcscf.h"
#include "mcscf/mcscf_internal.h"
#include "scf/pcm_hook.h"
#include "scf/svp_hook.h"

namespace korvid {

namespace {
constexpr double kHartreePerKcal = 0.001593601267649889;
}

bool McSolvent::nuclear(bool print) {
    pcm_ = pcm_in_scf();
    nuc_back_ = false;
    if (!pcm_) return false;
    // The nuclei's interaction with their own induced charges waits outside the nuclear energy
    // until the charges of the nuclei join the Hamiltonian.
    ENRGYS.w[1] -= PCMCHG.unz;
    nuc_back_ = true;
    if (print) {
        const double en = ENRGYS.w[1], unz = PCMCHG.unz;
        fwrite(IOFILE.iw,
               "(1X,'PCM SOLVATION MODEL:',/,1X,'               NUCLEAR REPULSION ENERGY=',F20.10,/,1X,'NUCLEI-NUCLEAR "
               "POLARIZATION INTERACTION=',F20.10,/,1X,'                   TOTAL NUCLEAR ENERGY=',F20.10)",
               en, unz, en + unz);
    }
    return true;
}

void McSolvent::begin(int num, int nocc) {
    svp_ = svp_in_scf();
    num_ = num, nocc_ = nocc;
    l2_ = int64_t(num) * (num + 1) / 2;
    corr_ = 0;
    svps_ = SvpScf{};
    if (!on()) return;
    const int64_t l3 = int64_t(num) * num;
    d_.assign(size_t(l2_), 0.0);
    h_.assign(size_t(l2_), 0.0);
    v_.assign(size_t(l3), 0.0);
    p_.assign(size_t(nocc) * (nocc + 1) / 2 + 1, 0.0);
    if (svp_) w_.assign(size_t(l2_), 0.0);
    if (pcm_) s_.assign(size_t(l2_), 0.0);
    // Pool words: the density, the Hamiltonian, a square and three packed work matrices (two when
    // SS(V)PE is the only model), the reaction-field operator, tessera vector and stored response
    // of the continuum, and the surface arrays of SS(V)PE.
    words_ = 2 * l2_ + l3 + (pcm_ ? 3 : 2) * l2_;
    if (pcm_) {
        const int64_t nts = PCMDIM.nts;
        words_ += nts + (PCMITR.ipcmit != 0 ? 0 : nts * nts) + 2 * l2_ + num + l3;
    }
    const bool master = PAR.maswrk != 0;
    rd(h_.data(), l2_, 11);
    if (svp_) {
        SVP_HOOKS.begin(h_.data(), l2_);
        words_ += SVPSCM.ilast - SVPSCM.iaddr + 1;
    } else {
        wr(h_.data(), l2_, 87);
    }
    if (master) fwrite(IOFILE.iw, "(1X,'SOLVATION MODEL FOR MCSCF REQUIRES',I10,' ADDITIONAL WORDS OF MEMORY')", words_);
    pool_ = pcm_ ? words_ : 0;
    if (pool_ > 0) getfm(pool_);
    if (pcm_) PCM_HOOKS.begin();
}

void McSolvent::step(int iter, EfpPolScf& efpol) {
    corr_ = 0;
    if (!on()) return;
    // The non-electrostatic terms of the continuum count from the first macro-iteration.
    if (pcm_) corr_ += (PCMPRT.gcavp + PCMPRT.gdisp + PCMPRT.grep) * kHartreePerKcal;
    if (iter < 2) return;
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    if (svp_) {
        rd(d_.data(), l2_, 16);
        rd(h_.data(), l2_, 87);
        SVP_HOOKS.step(d_.data(), d_.data(), h_.data(), w_.data(), l2_, num_, iter - 1, svps_);
        wr(h_.data(), l2_, 11);
        corr_ += svp_energy_term();
    }
    if (pcm_) {
        const bool stored = PCMITR.ipcmit == 0;
        if (iter == 2 && stored) {
            // Fragments in the continuum bring their surface charges' terms through the driver's
            // fragment step, which follows this one.
            ENRGYS.w[1] += PCMCHG.unz;
            nuc_back_ = false;
            PCM_HOOKS.jmat();
        }
        rd(d_.data(), l2_, 16);
        rd(h_.data(), l2_, 87);
        PCM_MCSCF_ITER = iter;
        // The reaction field joins h whole: with a covalent boundary s_ keeps it, with the
        // nuclei's charges that a stored solver put into record 87, for the buffer orbitals'
        // energy.
        const bool buffer = efpol.buffer();
        if (buffer) std::copy(h_.begin(), h_.end(), s_.begin());
        // The buffer orbitals are the fragment's: the continuum does not see their charge.
        PCM_HOOKS.field(h_.data(), nullptr, efpol.continuum_density(d_.data()), PCM_FULL, totals_);
        if (buffer) {
            for (int64_t k = 0; k < l2_; ++k) s_[size_t(k)] = h_[size_t(k)] - s_[size_t(k)];
            if (stored) {
                std::vector<double> j(static_cast<size_t>(l2_));
                rd(j.data(), l2_, 264);
                for (int64_t k = 0; k < l2_; ++k) s_[size_t(k)] += j[size_t(k)];
            }
            efpol.continuum_in_h(s_.data());
        }
        // The fragment-MO run's one-electron term of record 311 waits for the fragment codes.
        const Pcmchg& c = PCMCHG;
        if (stored)
            corr_ -= 0.5 * (c.px + c.pb - c.pc);
        else
            corr_ += c.px - 0.5 * PCMEFP.e[13];
    }
    PAR.dskwrk = dsk;
}

void McSolvent::density() {
    if (!on()) return;
    mcaoden(v_.data(), d_.data(), p_.data(), num_, nocc_);
}

bool McSolvent::charges_converged(bool passed, bool near) {
    if (!svp_) return passed;
    svps_.conv = passed && svps_.convgd == 1 ? 1 : 0;
    svps_.near = near ? 1 : 0;
    return passed && svps_.convgd == 1;
}

void McSolvent::report(double etot, bool converged) const {
    if (pcm_) pcm_scf_summary(totals_, false);
    if (svp_ && converged && PAR.maswrk) SVP_HOOKS.report(etot, "MCSCF");
}

void McSolvent::end() {
    if (!on()) return;
    // A run that ended before the nuclear charges joined the Hamiltonian keeps its nuclear energy.
    if (nuc_back_) ENRGYS.w[1] += PCMCHG.unz;
    nuc_back_ = false;
    if (pool_ > 0) retfm(pool_);
    pool_ = 0;
    if (svp_) SVP_HOOKS.end();
    d_.clear(), h_.clear(), v_.clear(), p_.clear(), w_.clear(), s_.clear();
}

}  // namespace korvid

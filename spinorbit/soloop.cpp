// The CSF-pair loop: bra CSFs dealt out over the processes, every ket CSF visited by all, pairs
// screened from the cheapest test up before any spin function is built.
#include "spinorbit/soloop.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "spinorbit/citrox.h"
#include "spinorbit/symscr.h"

namespace korvid {

namespace {

// Selector of a component's symmetry entry for cisol.
constexpr int kSelector[3] = {-1, 1, 0};

struct Kept {
    int index = 0;  // file index, from 1
    SoCsfRecord rec;
    std::vector<uint32_t> packed;
    double cmax = 0;
    double e0 = 0;  // zeroth-order energy (MC-QDPT states)
};

double signed_max(const std::vector<double>& c) {
    double m = 0;
    for (double v : c)
        if (std::fabs(v) > std::fabs(m)) m = v;
    return m;
}

// The open-shell check of a ket record; a mismatch stops the run.
void check_open(const SoCsfRecord& r, int nact, std::vector<int>& codes, int& phase) {
    const int jpx = so_step_walk(nact, r.steps.data(), codes, phase);
    if (jpx == r.jopen) return;
    if (PAR.maswrk) {
        const int iw = IOFILE.iw;
        fwrite(iw, "(1X,'JOPEN(',I5,' ) IS NOT EQUAL TO JPX(',I5,' ).')", r.jopen, jpx);
        fwrite(iw, "(1X,A6,'=',/,(1X,40I3))", " JJCAS", std::span<const int>(codes));
        fwrite(iw, "(1X,A6,'=',/,(1X,40I3))", " JCASE", std::span<const int32_t>(r.steps));
        fwrite(iw, "(1X,A6,'=',/,(1X,40I3))", "JECONF", std::span<const int32_t>(r.occ));
    }
    abrt();
}

}  // namespace

void soloop(SoloopArgs a) {
    const int nact = a.nact, u = a.unit;
    const int nb = a.nstate[a.bra - 1], nk = a.nstate[a.ket - 1];
    // The records hold the coefficients of every state saved; the energy window may use fewer.
    const int nbs = a.nsaved != nullptr ? a.nsaved[a.bra - 1] : nb, nks = a.nsaved != nullptr ? a.nsaved[a.ket - 1] : nk;
    const int mb = a.mult[a.bra - 1], mk = a.mult[a.ket - 1];
    const bool triangle = a.bra == a.ket && a.mq == nullptr;
    // Zeroth-order CSF energies of MC-QDPT states.
    double ecore = 0;
    if (a.mq != nullptr)
        for (int i = 0; i < a.nfzc; ++i) ecore += 2.0 * a.eorb[i];
    auto ecsf = [&](const SoCsfRecord& r) {
        double e = ecore;
        for (int m = 0; m < nact; ++m) e += r.occ[size_t(m)] * a.eorb[a.nfzc + m];
        return e;
    };
    const bool diffsets = a.ivex[a.bra - 1] != a.ivex[a.ket - 1];
    const int ovoff = diffsets ? a.nfzc : a.opt.numvec < 2 ? 0 : a.num;
    a.ints.ovl = a.cmoovl != nullptr ? a.cmoovl + ovoff : nullptr;
    const int nword = (nact - 1) / 16 + 1;
    const int r = std::min(2 * nact, 16);
    std::vector<int32_t> table(size_t(1) << r);
    setmare(r, table.data());
    const int maxdiff = a.opt.ddiff > 0 ? 4 : a.opt.oplevel == 3 ? 2 : 2 * a.opt.oplevel;
    const bool dipwant = a.samemult && a.last == 3 && a.skipdm == 0;
    const bool lzwant = a.samemult && a.last == 3 && a.jz != 0;
    // Active-orbital number of each CSF position of both blocks.
    std::vector<int32_t> borbs(static_cast<size_t>(nact)), korbs(static_cast<size_t>(nact));
    for (int l = 0; l < nact; ++l) {
        borbs[size_t(l)] = a.ivcorb[size_t(a.bra - 1) * a.ldorb + l] - a.nfzc;
        korbs[size_t(l)] = a.ivcorb[size_t(a.ket - 1) * a.ldorb + l] - a.nfzc;
    }

    // The bra block: every process reads every record and keeps its share.
    const int nproc = std::max(PAR.nproc, 1), me = PAR.me;
    std::vector<Kept> kept;
    f17pnt(u, a.bra, a.ncsf);
    for (int k = 1; k <= a.ncsf[a.bra - 1]; ++k) {
        Kept c;
        if (!read_so_csf(u, nact, nbs, c.rec)) {
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(1X,'ERROR: FAIL TO READ THE',I3,'-TH CI DATA.'/1X,'       IOPEN =',I5)", a.bra,
                       c.rec.jopen);
            abrt();
        }
        c.rec.coef.resize(size_t(nb));
        if (k % nproc != me) continue;
        c.index = k;
        c.packed.assign(size_t(nword), 0u);
        packiec(nact, c.rec.occ.data(), c.packed.data());
        c.cmax = nb == 1 ? c.rec.coef[0] : signed_max(c.rec.coef);
        if (a.mq != nullptr) c.e0 = ecsf(c.rec);
        kept.push_back(std::move(c));
    }
    const bool reread = !triangle || nproc > 1;
    const int64_t l2 = int64_t(a.mxst) * a.mxst;
    std::vector<double> so1(size_t(3 * l2) * (a.mq != nullptr ? 2 : 1), 0.0), so2(size_t(3 * l2), 0.0),
        dip(so2.size(), 0.0), lz(size_t(l2), 0.0);
    std::vector<double> p1(a.mq != nullptr ? size_t(3) * a.mxst : 0), p2(p1.size());
    if (reread) f17pnt(u, a.ket, a.ncsf);

    SoCsfRecord krec;
    std::vector<uint32_t> kpacked(static_cast<size_t>(nword));
    std::vector<int> codes;
    size_t nvisit = 0;
    for (int j = 1; j <= a.ncsf[a.ket - 1]; ++j) {
        const SoCsfRecord* kr = nullptr;
        const uint32_t* kp = nullptr;
        if (!reread) {
            kr = &kept[size_t(j - 1)].rec;
            kp = kept[size_t(j - 1)].packed.data();
        } else {
            if (!read_so_csf(u, nact, nks, krec)) {
                if (PAR.maswrk)
                    fwrite(IOFILE.iw, "(1X,'ERROR: FAIL TO READ THE',I3,'-TH CI DATA.'/1X,'       IOPEN =',I5)", a.ket,
                           krec.jopen);
                abrt();
            }
            krec.coef.resize(size_t(nk));
            std::fill(kpacked.begin(), kpacked.end(), 0u);
            packiec(nact, krec.occ.data(), kpacked.data());
            kr = &krec;
            kp = kpacked.data();
        }
        const double c2max = signed_max(kr->coef);
        const double ke0 = a.mq != nullptr ? ecsf(*kr) : 0.0;
        const int ksym = irrcsf(nact, a.nfzc, kr->occ.data(), a.abelian);
        int phase = 1;
        check_open(*kr, nact, codes, phase);
        SoCsf ket;
        ket.steps = kr->steps.data(), ket.orbs = korbs.data();
        spnfnc(kr->jopen, mk, codes.data(), ket.fns, ket.coef);
        if (!a.samemult && mk > 1) sminus(kr->jopen, mk, ket.fns, ket.coef);
        if (phase < 0)
            for (double& c : ket.coef) c = -c;
        // In triangle mode the bra CSFs of file index up to j.
        if (triangle) {
            while (nvisit < kept.size() && kept[nvisit].index <= j) ++nvisit;
        } else {
            nvisit = kept.size();
        }
        for (size_t v = 0; v < nvisit; ++v) {
            Kept& b = kept[v];
            if (std::abs(b.rec.jopen - kr->jopen) > maxdiff) continue;
            if (so_occ_difference(b.packed.data(), kp, nword, table.data(), maxdiff) > maxdiff) continue;
            if (std::fabs(b.cmax * c2max) < a.csfthr) continue;
            int32_t soflag[3] = {1, 1, 1}, dflag[3] = {1, 1, 1};
            int first = a.first, last = a.last;
            bool soallowed = true, pdip = dipwant, plz = lzwant;
            if (a.nosym < 1) {
                const int bsym = irrcsf(nact, a.nfzc, b.rec.occ.data(), a.abelian);
                bool anyd = false;
                for (int k = 0; k < 3; ++k) {
                    dflag[k] = cisol(uint32_t(bsym), kSelector[k], uint32_t(ksym), a.dsym, 0);
                    anyd = anyd || dflag[k];
                }
                for (int k = first; k <= last; ++k)
                    soflag[k - 1] = cisol(uint32_t(bsym), kSelector[k - 1], uint32_t(ksym), a.sosym, 0);
                pdip = dipwant && anyd;
                plz = lzwant && soflag[2];
                soallowed = false;
                while (first <= last && !soflag[first - 1]) ++first;
                if (first <= last) soallowed = true;
                while (last >= first && !soflag[last - 1]) --last;
                if (pdip || plz) first = std::min(first, 3), last = 3;
            }
            if (!soallowed && !pdip && !plz) continue;
            SoPairAcc acc;
            SoDetOptions o = a.opt;
            o.first = first, o.last = last;
            o.dipole = pdip, o.lz = plz, o.diffsets = diffsets, o.sameblock = triangle;
            o.c12max = b.cmax * c2max, o.thresh = a.detthr;
            SoMqDirect mq;
            if (a.mq != nullptr) {
                std::fill(p1.begin(), p1.end(), 0.0);
                std::fill(p2.begin(), p2.end(), 0.0);
                mq.comp = a.mq, mq.p1 = p1.data(), mq.p2 = p2.data(), mq.mxst = a.mxst;
                mq.etol = a.etol, mq.groups = a.groups;
                mq.bra = {b.e0, a.estate + size_t(a.bra - 1) * a.mxst, b.rec.coef.data(), nb, c2max, b.cmax};
                mq.ket = {ke0, a.estate + size_t(a.ket - 1) * a.mxst, kr->coef.data(), nk, b.cmax, c2max};
                o.mq = &mq;
            }
            SoCsf bra;
            bra.steps = b.rec.steps.data(), bra.orbs = borbs.data();
            getsoc(b.rec.jopen, mb, false, bra, ket, nact, a.nel, a.ints, o, acc);
            if (!soallowed)
                for (int k = 0; k < 3; ++k) soflag[k] = 0;
            SoCollect c;
            c.nbra = nb, c.nket = nk, c.mxst = a.mxst, c.first = first, c.last = last, c.oplevel = a.opt.oplevel;
            c.soflag = soflag, c.dflag = dflag, c.dipole = pdip, c.lz = plz, c.offdiag = triangle && b.index != j;
            if (a.mq != nullptr) c.mp2 = 1, c.p1 = p1.data(), c.p2 = p2.data();
            collect(acc, c, b.rec.coef.data(), kr->coef.data(), so1.data(), so2.data(), dip.data(), lz.data());
        }
    }
    // Only this call's shares are summed over the processes: what the caller's matrices already
    // hold (earlier passes and batches) is the same on every process.
    if (PAR.goparr()) {
        pxj_gsumf(2401, so1.data(), int64_t(so1.size()));
        pxj_gsumf(2402, so2.data(), 3 * l2);
        pxj_gsumf(2403, dip.data(), 3 * l2);
        if (a.jz != 0) pxj_gsumf(2404, lz.data(), l2);
    }
    auto add = [](double* to, const std::vector<double>& v) {
        if (to != nullptr)
            for (size_t x = 0; x < v.size(); ++x) to[x] += v[x];
    };
    add(a.so1, so1), add(a.so2, so2), add(a.dip, dip), add(a.lz, lz);
}

}  // namespace korvid

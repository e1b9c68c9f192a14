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

// One bra CSF of this process's share. When a block is paired with itself on a single process, the
// same entries also serve as the ket records, so rec must stay unchanged once the ket loop has
// begun.
struct Kept {
    int index = 0;  // file index, from 1
    SoCsfRecord rec;
    std::vector<uint32_t> packed;
    double cmax = 0;
    double e0 = 0;  // zeroth-order energy (MC-QDPT states)
    int32_t sym = 0;  // irrep of the occupation
    // The bra side of the determinant level (spin functions and determinants), built at the
    // first pair that reaches it and kept for the other kets.
    SoCsf csf;
    bool ready = false;
};

// The coefficient of largest magnitude, sign kept: {0.2, -0.7, 0.5} gives -0.7. On a tie the first
// one wins, and an empty vector gives 0, which makes the coefficient screen drop the CSF for any
// positive threshold.
double signed_max(const std::vector<double>& c) {
    double m = 0;
    for (double v : c)
        if (std::fabs(v) > std::fabs(m)) m = v;
    return m;
}

// The open-shell check of a ket record; a mismatch stops the run.
void check_open(const SoCsfRecord& r, int nact, std::vector<int>& codes, int& phase) {
    // The walk also fills codes and phase, which the ket loop needs for the spin functions, so
    // this call does more than check.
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

// The sparse two-electron form factors of one ket CSF, contracted with the bra coefficients:
// for every active orbital pair (i1, i2) up to nffbuf labels i4 + 256 i3 with mxst values each.
struct FfBuffer {
    int n = 0, mxst = 0, nffbuf = 0;
    std::vector<double> f1, val;
    std::vector<int32_t> count, lab;
    // Labels and values are left as they are: a count of 0 hides them, and addnff clears a slot
    // when it opens it.
    void zero() {
        std::fill(f1.begin(), f1.end(), 0.0);
        std::fill(count.begin(), count.end(), 0);
    }
    // Position of a pair of orbitals numbered from 1, the first running fastest: with n = 4, (2,
    // 3) gives 1 + 4 * 2 = 9.
    size_t pair(int i1, int i2) const { return size_t(i1 - 1) + size_t(n) * size_t(i2 - 1); }
};

// The one- and two-electron form factors of a pair times the bra coefficients c1 (nb states).
void addnff(const SoFormFactors& ff, FfBuffer& b, const double* c1, int nb, double thr) {
    for (size_t e = 0; e < ff.l1.size(); ++e) {
        const double v = ff.v1[e];
        if (std::fabs(v) < thr) continue;
        // A one-electron label holds i1 above the low byte and i2 in it: 0x0203 is the pair (2,
        // 3).
        const int i1 = int(ff.l1[e] >> 8), i2 = int(ff.l1[e] & 255u);
        double* f = b.f1.data() + size_t(b.mxst) * b.pair(i1, i2);
        for (int i = 0; i < nb; ++i) f[i] += v * c1[i];
    }
    for (size_t e = 0; e < ff.l2.size(); ++e) {
        const double v = ff.v2[e];
        if (std::fabs(v) < thr) continue;
        // Four orbital numbers, one byte each: 0x01020304 gives i1 = 1 and i2 = 2, and sub =
        // 0x0304 = 772 = 4 + 256 * 3 stands for i3 = 3 and i4 = 4.
        const uint32_t l = ff.l2[e];
        const int i1 = int(l >> 24), i2 = int((l >> 16) & 255u);
        const int32_t sub = int32_t(l & 65535u);
        const size_t p = b.pair(i1, i2);
        int32_t& cnt = b.count[p];
        int32_t* labs = b.lab.data() + size_t(b.nffbuf) * p;
        double* vals = b.val.data() + size_t(b.mxst) * size_t(b.nffbuf) * p;
        int at = 0;
        while (at < cnt && labs[at] != sub) ++at;
        if (at == cnt) {
            if (cnt + 1 > b.nffbuf) {
                lwrite(IOFILE.iw, "FF BUFFER FULL, INCREASE NFFBUF, ", b.nffbuf);
                abrt();
            }
            ++cnt;
            labs[at] = sub;
            // The slot may still hold values of an earlier ket or of a dropped entry, and the
            // contributions below are added to it.
            std::fill(vals + size_t(b.mxst) * at, vals + size_t(b.mxst) * (at + 1), 0.0);
        }
        double* x = vals + size_t(b.mxst) * at;
        double big = 0;
        for (int i = 0; i < nb; ++i) x[i] += v * c1[i], big = std::max(big, std::fabs(x[i]));
        // An entry whose values for all bra states have fallen below the threshold gives its slot
        // back, which holds cnt down against nffbuf. This also applies to a new entry that starts
        // out too small, so what it held is not carried over to later pairs.
        if (big < thr) {
            // Spent: the later entries move down.
            for (int m = at; m + 1 < cnt; ++m) {
                labs[m] = labs[m + 1];
                std::copy_n(vals + size_t(b.mxst) * (m + 1), b.mxst, vals + size_t(b.mxst) * m);
            }
            --cnt;
        }
    }
}

// The ket side of the second-order couplings of one ket CSF from its form factors: the sums of
// every orbital pair (and of every two-electron label) once, contracted with the bra values.
void collmp2(const FfBuffer& b, const SoloopArgs& a, const SoMqSide& ket, const int32_t* computed, int nb,
             double thr, double* block2, int64_t& hwm) {
    const int n = b.n, l = a.mxst;
    std::vector<double> p2(size_t(l) * 3, 0.0);
    const double w = kSoCsfScale;
    // Multiplies the ket sums of component k, held in p2, by the ket coefficients and by one bra
    // value per state. The sums do not depend on the bra state, which is why they are taken once
    // and spread over nb states here.
    auto contract = [&](int k, const double* vals) {
        for (int j = 0; j < ket.nst; ++j) {
            const double x = 0.5 * w * p2[size_t(j) + size_t(l) * (k - 1)] * ket.c[j];
            if (x == 0) continue;
            for (int i = 0; i < nb; ++i) {
                // The component runs fastest, then the row state, then the column state. With l =
                // 2, k = 3, i = 0 and j = 1, pass 0 writes to 2 + 3 * (0 + 2) = 8 and pass 1 to 2
                // + 3 * (1 + 0) = 5, the transposed place.
                const size_t at = a.pass == 0 ? size_t(k - 1) + 3 * (size_t(i) + size_t(l) * j)
                                              : size_t(k - 1) + 3 * (size_t(j) + size_t(l) * i);
                block2[at] += a.pass == 0 ? x * vals[i] : -x * vals[i];
            }
        }
    };
    for (int i1 = 1; i1 <= n; ++i1)
        for (int i2 = 1; i2 <= n; ++i2) {
            const size_t p = b.pair(i1, i2);
            const double* f = b.f1.data() + size_t(l) * p;
            double vmax = 0;
            for (int i = 0; i < nb; ++i) vmax = std::max(vmax, std::fabs(f[i]));
            // so1mrmp2 is called with h = 1 and both maxima set to vmax, so its own first screen
            // tests the same product; testing here saves the calls for all three components.
            if (vmax * vmax > thr)
                for (int k = 1; k <= 3; ++k) {
                    // Zero means that no bra CSF of this ket had the component allowed by
                    // symmetry, so its sums would be wasted.
                    if (!computed[k - 1]) continue;
                    std::fill(p2.begin() + size_t(l) * (k - 1), p2.begin() + size_t(l) * k, 0.0);
                    SoMqSide s = ket;
                    s.cmax_a = s.cmax_b = vmax;
                    // The factor is 1 because contract brings in the form factors afterwards. The
                    // buffer counts active orbitals from 1, while the sums want them counted with
                    // the nfzc orbitals in front.
                    so1mrmp2(p2.data() + size_t(l) * (k - 1), a.nfzc + i1, a.nfzc + i2, 1.0, s, thr, a.mq[k - 1]);
                    contract(k, f);
                }
            const int cnt = b.count[p];
            hwm = std::max<int64_t>(hwm, cnt);
            for (int e = 0; e < cnt; ++e) {
                const int32_t sub = b.lab[size_t(b.nffbuf) * p + size_t(e)];
                const int i3 = sub >> 8, i4 = sub & 255;
                const double* vals = b.val.data() + size_t(l) * (size_t(b.nffbuf) * p + size_t(e));
                double emax = 0;
                for (int i = 0; i < nb; ++i) emax = std::max(emax, std::fabs(vals[i]));
                for (int k = 1; k <= 3; ++k) {
                    if (!computed[k - 1]) continue;
                    std::fill(p2.begin() + size_t(l) * (k - 1), p2.begin() + size_t(l) * k, 0.0);
                    SoMqSide s = ket;
                    // Only the bra side of the screen is replaced; cmax_b stays the largest ket
                    // coefficient, so an entry is judged by emax times that coefficient.
                    s.cmax_a = emax;
                    so2mrmp2(p2.data() + size_t(l) * (k - 1), a.nfzc + i1, a.nfzc + i2, a.nfzc + i3, a.nfzc + i4, 1.0,
                             s, thr, a.etol, *a.groups, a.mq[k - 1]);
                    contract(k, vals);
                }
            }
        }
}

}  // namespace

// Reads the bra block, then passes through the ket block, gathering into local matrices that are
// summed over the processes and added to the caller's at the end. Every process has to make the
// call, as the sums are collective. The arguments come by value because a.ints is filled here with
// pointers, some into tables that die on return.
void soloop(SoloopArgs a) {
    const int nact = a.nact, u = a.unit;
    const int nb = a.nstate[a.bra - 1], nk = a.nstate[a.ket - 1];
    // The records hold the coefficients of every state saved; the energy window may use fewer.
    const int nbs = a.nsaved != nullptr ? a.nsaved[a.bra - 1] : nb, nks = a.nsaved != nullptr ? a.nsaved[a.ket - 1] : nk;
    const int mb = a.mult[a.bra - 1], mk = a.mult[a.ket - 1];
    // Here each unordered CSF pair is visited once, and collect is told through offdiag which
    // pairs stand for two.
    const bool triangle = a.bra == a.ket && a.mq == nullptr;
    // Zeroth-order CSF energies of MC-QDPT states.
    double ecore = 0;
    if (a.mq != nullptr)
        for (int i = 0; i < a.nfzc; ++i) ecore += 2.0 * a.eorb[i];
    // With two frozen orbitals at -20 and -10, ecore is -60; active occupations 2, 1, 0 at
    // energies -0.5, -0.3, 0.1 then give -60 - 1.0 - 0.3 = -61.3.
    auto ecsf = [&](const SoCsfRecord& r) {
        double e = ecore;
        for (int m = 0; m < nact; ++m) e += r.occ[size_t(m)] * a.eorb[a.nfzc + m];
        return e;
    };
    const bool diffsets = a.ivex[a.bra - 1] != a.ivex[a.ket - 1];
    // Picks where the overlaps in use begin: with nfzc = 5 and num = 40 the offset is 5 when the
    // blocks have different orbital sets, 0 when they share one and numvec is below 2, and 40
    // otherwise.
    const int ovoff = diffsets ? a.nfzc : a.opt.numvec < 2 ? 0 : a.num;
    a.ints.ovl = a.cmoovl != nullptr ? a.cmoovl + ovoff : nullptr;
    // The two-electron terms of single differences, looked up by the determinant loop.
    std::vector<double> t1, t0, t2;
    if (a.opt.oplevel == 2 && 2 * nact <= 64 && (a.ints.gfull != nullptr || a.ints.gcomp != nullptr)) {
        so_single_tables(a.ints, a.first, a.last, t1, t0, t2);
        // The vectors own these tables and must stay untouched until the loop is done; an empty t2
        // is passed on as null.
        a.ints.t1 = t1.data(), a.ints.t0 = t0.data(), a.ints.t2 = t2.empty() ? nullptr : t2.data();
        a.ints.t1first = a.first, a.ints.t1last = a.last;
    }
    // Sixteen occupations go into one 32-bit word, two bits each: 16 active orbitals need one
    // word, 17 need two.
    const int nword = (nact - 1) / 16 + 1;
    // Up to 32 active orbitals the occupations are screened as single words (so_occ_word).
    const bool occword = nact <= 32;
    // The table has one entry for each pattern of r bits: 5 active orbitals give 1024 entries, and
    // from 8 orbitals on the size stays at 65536.
    const int r = std::min(2 * nact, 16);
    std::vector<int32_t> table(size_t(1) << r);
    setmare(r, table.data());
    // Largest occupation difference let through: 2 for a one-electron operator, 4 for a full
    // two-electron one, 2 at level 3, and 4 whenever ddiff is positive. Moving one electron
    // changes two occupations by one each, hence 2 per electron moved.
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
        // The record was read with nbs coefficients so that the file stays in step; those beyond
        // the nb states in use are cut off here.
        c.rec.coef.resize(size_t(nb));
        // This test has to follow the read, since the file is sequential. With 4 processes,
        // process 1 keeps records 1, 5, 9 and process 0 keeps 4, 8, 12.
        if (k % nproc != me) continue;
        c.index = k;
        c.packed.assign(size_t(nword), 0u);
        packiec(nact, c.rec.occ.data(), c.packed.data());
        c.cmax = nb == 1 ? c.rec.coef[0] : signed_max(c.rec.coef);
        c.sym = irrcsf(nact, a.nfzc, c.rec.occ.data(), a.abelian);
        if (a.mq != nullptr) c.e0 = ecsf(c.rec);
        // The vector may move its entries while it grows, so pointers into them are taken only
        // after this loop.
        kept.push_back(std::move(c));
    }
    // Without a second read, kept holds the whole block in file order and entry j - 1 is ket
    // record j. With several processes it holds only a share, so the kets must come from the file
    // again.
    const bool reread = !triangle || nproc > 1;
    const int64_t l2 = int64_t(a.mxst) * a.mxst;
    // With MC-QDPT states so1 has a second block of 3 * l2 values for the second-order couplings.
    // All of these start at zero because they hold this call's share alone.
    std::vector<double> so1(size_t(3 * l2) * (a.mq != nullptr ? 2 : 1), 0.0), so2(size_t(3 * l2), 0.0),
        dip(so2.size(), 0.0), lz(size_t(l2), 0.0);
    std::vector<double> p1(a.mq != nullptr ? size_t(3) * a.mxst : 0), p2(p1.size());
    // The form-factor route.
    const bool ffmode = a.mq != nullptr && a.nffbuf > 0;
    FfBuffer buf;
    SoFormFactors ffl;
    int32_t computed[3] = {0, 0, 0};
    int64_t hwm = 0;
    if (ffmode) {
        const size_t n2 = size_t(nact) * nact;
        buf.n = nact, buf.mxst = a.mxst, buf.nffbuf = a.nffbuf;
        buf.f1.assign(size_t(a.mxst) * n2, 0.0), buf.count.assign(n2, 0);
        buf.lab.assign(size_t(a.nffbuf) * n2, 0), buf.val.assign(size_t(a.mxst) * a.nffbuf * n2, 0.0);
        // As many as there are orbital pairs and orbital quadruples: 16 and 256 for 4 active
        // orbitals.
        ffl.cap1 = n2, ffl.cap2 = n2 * n2;
    }
    // Both blocks share one unit, so the file can be set to the ket block only after the last bra
    // record has been read.
    if (reread) f17pnt(u, a.ket, a.ncsf);
    std::vector<uint64_t> boccw(occword ? kept.size() : 0);
    // Same order as kept, so that the positions returned in within can be used directly as indices
    // into it.
    for (size_t v = 0; v < boccw.size(); ++v) boccw[v] = so_occ_word(nact, kept[v].rec.occ.data());
    std::vector<uint32_t> within(kept.size());
    SoLoopWork work;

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
        // The symmetry flags of the pairs of this ket, by the irrep of the bra.
        struct SymFlags {
            // Set on first use and valid for this ket only, since the flags depend on ksym as
            // well; the array is made anew for each ket.
            bool set = false;
            int32_t so[3], d[3];
        } symflags[16];
        int phase = 1;
        check_open(*kr, nact, codes, phase);
        SoCsf ket;
        ket.steps = kr->steps.data(), ket.orbs = korbs.data();
        spnfnc(kr->jopen, mk, codes.data(), ket.fns, ket.coef);
        // Between blocks of different multiplicity one side is lowered: the ket in pass 0, the bra
        // in pass 1 through so_prepare_bra. A singlet has nothing to lower.
        if (!a.samemult && mk > 1 && a.pass == 0) sminus(kr->jopen, mk, ket.fns, ket.coef);
        if (phase < 0)
            for (double& c : ket.coef) c = -c;
        // Comes last, once the spin functions are lowered and carry the phase of the step walk,
        // because the determinants are built from them.
        so_csf_dets(ket, nact, a.nel);
        if (ffmode) buf.zero(), computed[0] = computed[1] = computed[2] = 0;
        // In triangle mode the bra CSFs of file index up to j.
        if (triangle) {
            while (nvisit < kept.size() && kept[nvisit].index <= j) ++nvisit;
        } else {
            nvisit = kept.size();
        }
        // The bra CSFs whose occupations the operator can bridge.
        size_t nwithin = nvisit;
        // Puts the positions of the surviving bra CSFs into within and returns their number; the
        // longer route below makes the same kind of test pair by pair.
        if (occword)
            nwithin = so_occ_within(boccw.data(), nvisit, so_occ_word(nact, kr->occ.data()), maxdiff, within.data());
        for (size_t x = 0; x < nwithin; ++x) {
            const size_t v = occword ? size_t(within[x]) : x;
            Kept& b = kept[v];
            if (!occword) {
                // Moving one electron touches two orbitals and so changes the number of open
                // shells by at most 2, which lets this cheap comparison go before the one over
                // packed words.
                if (std::abs(b.rec.jopen - kr->jopen) > maxdiff) continue;
                if (so_occ_difference(b.packed.data(), kp, nword, table.data(), maxdiff) > maxdiff) continue;
            }
            // The product of the two largest magnitudes bounds that of every pair of states: 0.01
            // and 0.02 give 0.0002, so a threshold of 0.001 drops the pair.
            if (std::fabs(b.cmax * c2max) < a.csfthr) continue;
            int32_t soflag[3] = {1, 1, 1}, dflag[3] = {1, 1, 1};
            int first = a.first, last = a.last;
            bool soallowed = true, pdip = dipwant, plz = lzwant;
            if (a.nosym < 1) {
                const int bsym = b.sym;
                SymFlags other;
                // An irrep outside 0 to 15 has no place in the cache and uses a local entry,
                // worked out again for each such pair.
                SymFlags& sf = bsym >= 0 && bsym < 16 ? symflags[bsym] : other;
                if (!sf.set) {
                    for (int k = 0; k < 3; ++k) {
                        sf.d[k] = cisol(uint32_t(bsym), kSelector[k], uint32_t(ksym), a.dsym, 0);
                        sf.so[k] = cisol(uint32_t(bsym), kSelector[k], uint32_t(ksym), a.sosym, 0);
                    }
                    sf.set = true;
                }
                bool anyd = false;
                for (int k = 0; k < 3; ++k) {
                    dflag[k] = sf.d[k];
                    anyd = anyd || dflag[k];
                }
                for (int k = first; k <= last; ++k) soflag[k - 1] = sf.so[k - 1];
                pdip = dipwant && anyd;
                plz = lzwant && soflag[2];
                // The range is now trimmed from both ends to the allowed components. Flags 0, 1, 0
                // give first = last = 2; flags 1, 0, 1 keep 1 to 3, and the middle one is left out
                // later through soflag.
                soallowed = false;
                while (first <= last && !soflag[first - 1]) ++first;
                if (first <= last) soallowed = true;
                while (last >= first && !soflag[last - 1]) --last;
                // The dipole and Lz need component 3 in the range. If no component was allowed,
                // first has run to 4 and is brought back to 3.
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
                // The sums of one pair are added into these arrays, so they have to start from
                // zero each time.
                std::fill(p1.begin(), p1.end(), 0.0);
                std::fill(p2.begin(), p2.end(), 0.0);
                mq.comp = a.mq, mq.p1 = p1.data(), mq.p2 = p2.data(), mq.mxst = a.mxst;
                mq.etol = a.etol, mq.groups = a.groups;
                // The last two fields are the largest coefficient of the other side, then of this
                // side: the sums for a bra state are screened by its own coefficient times the
                // ket's maximum, and the next line has them the other way round.
                mq.bra = {b.e0, a.estate + size_t(a.bra - 1) * a.mxst, b.rec.coef.data(), nb, c2max, b.cmax};
                mq.ket = {ke0, a.estate + size_t(a.ket - 1) * a.mxst, kr->coef.data(), nk, b.cmax, c2max};
                if (ffmode) ffl.clear(), mq.ff = &ffl;
                o.mq = &mq;
            }
            // Built at most once per bra CSF, however many kets reach it. That works because pass
            // and both multiplicities, which decide on the lowering, are fixed for the whole call.
            if (!b.ready) {
                b.csf.steps = b.rec.steps.data(), b.csf.orbs = borbs.data();
                so_prepare_bra(b.rec.jopen, mb, a.pass == 1 && !a.samemult && mb > 1, b.csf, nact, a.nel);
                b.ready = true;
            }
            getsoc_prepared(b.csf, ket, nact, a.nel, a.ints, o, acc, &work);
            // The pair was kept for the dipole alone, so components outside the trimmed range,
            // whose flags still hold their initial 1, must not count as allowed.
            if (!soallowed)
                for (int k = 0; k < 3; ++k) soflag[k] = 0;
            if (ffmode) {
                for (int k = first; k <= last; ++k) computed[k - 1] |= soflag[k - 1];
                addnff(ffl, buf, b.rec.coef.data(), nb, a.detthr);
            }
            if (a.pass == 1) continue;
            SoCollect c;
            c.nbra = nb, c.nket = nk, c.mxst = a.mxst, c.first = first, c.last = last, c.oplevel = a.opt.oplevel;
            c.soflag = soflag, c.dflag = dflag, c.dipole = pdip, c.lz = plz, c.offdiag = triangle && b.index != j;
            // On the form-factor route the second-order part enters through collmp2 instead;
            // passing it here too would count it twice.
            if (a.mq != nullptr && !ffmode) c.mp2 = 1, c.p1 = p1.data(), c.p2 = p2.data();
            collect(acc, c, b.rec.coef.data(), kr->coef.data(), so1.data(), so2.data(), dip.data(), lz.data());
        }
        if (ffmode) {
            // The 1.0 is never used for screening: collmp2 puts the largest form factor in its
            // place before each sum.
            const SoMqSide ks{ke0, a.estate + size_t(a.ket - 1) * a.mxst, kr->coef.data(), nk, 1.0, c2max};
            // The threshold is divided by the number of active orbitals, as many small sums add
            // up: 1e-6 becomes 1e-7 for 10 orbitals. The results go to the second block of so1.
            collmp2(buf, a, ks, computed, nb, a.detthr / double(std::max(nact, 1)), so1.data() + size_t(3 * l2), hwm);
        }
    }
    if (a.ffmax != nullptr) *a.ffmax = std::max(*a.ffmax, hwm);
    // Only this call's shares are summed over the processes: what the caller's matrices already
    // hold (earlier passes and batches) is the same on every process.
    if (PAR.goparr()) {
        pxj_gsumf(2401, so1.data(), int64_t(so1.size()));
        pxj_gsumf(2402, so2.data(), 3 * l2);
        pxj_gsumf(2403, dip.data(), 3 * l2);
        // Without jz no pair sets plz, so lz needs no sum. The test depends on an argument and not
        // on local data, as all processes must agree on which sums they join.
        if (a.jz != 0) pxj_gsumf(2404, lz.data(), l2);
    }
    auto add = [](double* to, const std::vector<double>& v) {
        if (to != nullptr)
            for (size_t x = 0; x < v.size(); ++x) to[x] += v[x];
    };
    add(a.so1, so1), add(a.so2, so2), add(a.dip, dip), add(a.lz, lz);
}

}  // namespace korvid

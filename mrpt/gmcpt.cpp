// MRPT=GMCPT: second-order perturbation on a general reference space. The entry reads the GMCPT
// group, optionally makes the orbitals semicanonical from a first reference CI, transforms the
// integrals and runs the perturbation driver: reference space, reference CI with selection by
// coefficient, ionized spaces, zeroth order, the effective Hamiltonian and the results.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "mcscf/mcscf_internal.h"
#include "mrpt/gmc_internal.h"
#include "mrpt/mrpt.h"
#include "pxj/pxj.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

bool check_run() { return RUNOPT.exetyp == "CHECK"; }

}  // namespace

// Block-diagonalises the Fock matrix fm (packed over nqmt, in the orbitals of record 15): core,
// each active subspace, virtual; the new orbitals replace record 15 and fm's diagonal gets the
// block eigenvalues.
void yrv_dptcan(int print, double* fm, int nqmt, int num, int nact, int ncore) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw, nocc = ncore + nact, nvir = nqmt - nocc;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, n2 = int64_t(num) * num;
    if (print && master)
        fwrite(iw,
               "(/,1X,'GENERATING DIAGONAL FOCK ENERGIES FOR EACH ORBITAL',/,1X,'THERE ARE',I5,' FILLED,',I5,' "
               "ACTIVE, AND',I5,' VIRTUAL ORBITALS')",
               ncore, nact, nvir);
    // The subspace of every active orbital.
    const Osgmcpt& m = OSGMCPT;
    std::vector<int> sub(size_t(nact + 1), 1);
    {
        int at = 1;
        for (int k = 1; k <= std::max(m.nspace, 1); ++k) {
            const int norb = m.nspace > 0 ? m.s[size_t(k)] / 2 : nact;
            for (int x = 0; x < norb && at <= nact; ++x) sub[size_t(at++)] = k;
        }
    }
    for (int i = ncore + 1; i <= nocc; ++i) {
        for (int j = 1; j <= ncore; ++j) fm[tri(i, j) - 1] = 0;
        for (int j = ncore + 1; j < i; ++j)
            if (sub[size_t(i - ncore)] != sub[size_t(j - ncore)]) fm[tri(i, j) - 1] = 0;
    }
    for (int i = nocc + 1; i <= nqmt; ++i)
        for (int j = 1; j <= nocc; ++j) fm[tri(i, j) - 1] = 0;
    std::vector<double> s(static_cast<size_t>(l2)), q(static_cast<size_t>(n2), 0.0), w(size_t(8) * n2 + 64),
        fao(static_cast<size_t>(l2)), w1(static_cast<size_t>(n2)), fq(size_t(nqmt) * (nqmt + 1) / 2 + 1),
        v(static_cast<size_t>(n2), 0.0), vold(static_cast<size_t>(n2)), e(static_cast<size_t>(num), 0.0);
    rd(s.data(), l2, 12);
    rd(vold.data(), n2, 15);
    tftrib(fao.data(), fm, s.data(), vold.data(), w1.data(), w.data(), nqmt, num);
    rd(q.data(), int64_t(num) * nqmt, 45);
    tftri(fq.data(), fao.data(), q.data(), w.data(), nqmt, num, num);
    std::vector<int> iwrk(size_t(8) * num + 8);
    symdia(fq.data(), v.data(), e.data(), w.data(), iwrk.data(), nqmt, num, num);
    tfsqb(v.data(), q.data(), w.data(), nqmt, num, num);
    {
        std::vector<double> ssq(static_cast<size_t>(n2)), wv(static_cast<size_t>(n2)), wvec(size_t(num) + 1);
        std::vector<int32_t> iord(size_t(num) + 1), iw2(size_t(num) + 1);
        expnd(s.data(), ssq.data(), num, 0);
        ovlsel(v.data(), e.data(), vold.data(), ssq.data(), wv.data(), wvec.data(), iord.data(), iw2.data(), nqmt, num);
    }
    // Subspaces that keep their orbitals.
    for (int a = 1; a <= nact; ++a) {
        const int k = sub[size_t(a)];
        if (m.nspace > 0 && m.ksforb[size_t(k)] == 0) {
            const int col = ncore + a - 1;
            std::copy_n(vold.begin() + int64_t(num) * col, num, v.begin() + int64_t(num) * col);
            e[size_t(col)] = 0;
        }
    }
    for (int64_t k = int64_t(num) * nqmt; k < n2; ++k) v[size_t(k)] = vold[size_t(k)];
    wr(v.data(), n2, 15);
    if (master) {
        auto list = [&](int first, int count) {
            if (count > 0) fwrite(iw, "(1X,5F11.6)", std::vector<double>(e.begin() + first, e.begin() + first + count));
        };
        fwrite(iw, "(/,1X,'Orbital energies for filled orbital space')");
        list(0, ncore);
        fwrite(iw, "(1X,'Orbital energies for active orbital space')");
        list(ncore, nact);
        fwrite(iw, "(1X,'Orbital energies for external orbital space')");
        list(nocc, nvir);
        fwrite(iw, "(/,1X,'Zero values mean non-canonical orbitals.')");
        const std::string date = tmdate();
        fwrite(IOFILE.ip, "('--- Semi-canonical MOs --- generated at ',A)", date);
        fwrite(IOFILE.ip, "(A)", std::string(" $VEC   "));
        pusql(v.data(), nqmt, num, num);
        fwrite(IOFILE.ip, "(A)", std::string(" $END   "));
    }
    for (int i = 1; i <= nqmt; ++i) fm[tri(i, i) - 1] = e[size_t(i - 1)];
    rd(s.data(), l2, 12);
    rd(q.data(), int64_t(num) * nqmt, 45);
    std::vector<Lab4> lab(size_t(num), Lab4("    "));
    std::vector<double> sq(static_cast<size_t>(n2));
    symmos(lab.data(), q.data(), s.data(), v.data(), sq.data(), nqmt, num, nqmt, num);
    std::vector<int32_t> irr(static_cast<size_t>(num), 0);
    for (int i = 0; i < num; ++i) irr[size_t(i)] = SOSYM.irpmo[size_t(i + 1)];
    write_ints(irr, num, 255);
}

namespace {

// The state-averaged one-particle density of the reference CI (GMCEI1) over the orbitals up to
// the last active one, packed: the frozen and doubly occupied orbitals hold two electrons.
std::vector<double> reference_density() {
    const Osglobal& g = OSGLOBAL;
    const Osgmcpt& m = OSGMCPT;
    const int ndet = m.ndet, nst = m.nst, na = g.nmoact, off = g.nmofzc + g.nmodoc, norb = off + na;
    std::vector<double> c(size_t(ndet) * size_t(std::max(nst, 1)));
    seqrew(OSLUN.ei1);
    os_val_read(OSLUN.ei1, int64_t(c.size()), c.data());
    std::vector<int32_t> ref, pos;
    os_init_cc1(ref, pos);
    const int32_t cap = std::max(g.nelact * (2 * na - g.nelact + 1), 1);
    std::vector<int32_t> list(size_t(3 * cap));
    std::vector<double> d(size_t(na) * na, 0.0);
    for (int I = 1; I <= ndet; ++I) {
        int32_t n = 0;
        os_make_cc1_v1(cap, n, I, list.data(), ref, pos);
        for (int x = 0; x < n; ++x) {
            const int j = list[size_t(3 * x)], i = list[size_t(3 * x + 1)], sk = list[size_t(3 * x + 2)];
            const int p = OSSOMO.orb[size_t(j)], q = OSSOMO.orb[size_t(i)], K = std::abs(sk);
            for (int s = 1; s <= nst; ++s)
                d[size_t((p - 1) + na * (q - 1))] += (sk > 0 ? 1.0 : -1.0) * m.wstate[size_t(s)] *
                                                     c[size_t((I - 1) + int64_t(ndet) * (s - 1))] *
                                                     c[size_t((K - 1) + int64_t(ndet) * (s - 1))];
        }
    }
    std::vector<double> p(size_t(norb) * (norb + 1) / 2, 0.0);
    for (int i = 1; i <= off; ++i) p[size_t(tri(i, i) - 1)] = 2.0;
    for (int i = 1; i <= na; ++i)
        for (int j = 1; j <= i; ++j)
            p[size_t(tri(off + i, off + j) - 1)] =
                0.5 * (d[size_t((i - 1) + na * (j - 1))] + d[size_t((j - 1) + na * (i - 1))]);
    return p;
}

}  // namespace

// The Fock operator of the packed MO density dmo (orbitals 1..NCORE+NACT of DETWFN) in the
// orbitals of record 15, made block diagonal (yrv_dptcan); the orbital energies to record 284.
void yrv_focke(int print, const std::vector<double>& dmo) {
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, n2 = int64_t(num) * num;
    if (check_run()) {
        std::vector<double> z(size_t(num), 0.0);
        wr(z.data(), num, 284);
        return;
    }
    // The two-electron term from the first quarter the canonical-orbital pass kept, when it was
    // kept and the density lies in its orbitals and its frozen core; otherwise every process sums
    // its share of the stored AO integrals (or of the direct ones) into the Fock operator,
    // completed over the processes; the stored ones in a parallel run as an even share of all the
    // files' records.
    const int ncore = DETWFN.ncore, nact = DETWFN.nact, norb = ncore + nact;
    std::vector<double> v(static_cast<size_t>(n2));
    rd(v.data(), n2, 15);
    std::vector<double> f(static_cast<size_t>(l2), 0.0), h(static_cast<size_t>(l2));
    if (!kept_quarter_fock(dmo.data(), norb, v.data(), f.data())) {
        std::vector<double> d(static_cast<size_t>(l2), 0.0);
        for (int mu = 1; mu <= num; ++mu)
            for (int nu = 1; nu <= mu; ++nu) {
                double x = 0;
                for (int i = 1; i <= norb; ++i)
                    for (int j = 1; j <= norb; ++j)
                        x += v[size_t((mu - 1) + num * (i - 1))] * dmo[size_t(tri(i, j) - 1)] *
                             v[size_t((nu - 1) + num * (j - 1))];
                d[size_t(tri(mu, nu) - 1)] = x;
            }
        const bool direct = TRFOPT.dirtrf != 0 || OPTSCF.dirscf != 0;
        if (PAR.goparr() && !direct && OUTPUT.nopk == 1 && SCFLINKS.nsquar != 1 && SCFLINKS.hfscale == 1.0 &&
            SCFLINKS.lrc == 0) {
            fill_ijpair();
            ao_share_fock(d.data(), f.data(), num);
        } else {
            ao_fock(d.data(), f.data(), num, direct);
        }
    }
    rd(h.data(), l2, 11);
    for (int64_t k = 0; k < l2; ++k) f[size_t(k)] += h[size_t(k)];
    std::vector<double> fm(size_t(nqmt) * (nqmt + 1) / 2 + 1), w(size_t(num) + 1);
    rd(v.data(), n2, 15);
    tftri(fm.data(), f.data(), v.data(), w.data(), nqmt, num, num);
    yrv_dptcan(print, fm.data(), nqmt, num, nact, ncore);
    std::vector<double> e(size_t(num), 0.0);
    for (int i = 1; i <= nqmt; ++i) e[size_t(i - 1)] = fm[size_t(tri(i, i) - 1)];
    wr(e.data(), num, 284);
    std::fflush(nullptr);
}

namespace {

// The reference CI of the current reference space: direct up to MDI determinants, else Davidson.
void reference_ci(int& repeat) {
    const Osgmcpt& m = OSGMCPT;
    if (m.ndet <= m.mdi) {
        std::vector<double> hp, g, h;
        double ecore = 0;
        os_make_hamiltonian(0, hp, g, h, ecore);
        os_diag_hamiltonian(0, repeat);
    } else {
        os_davidson_method(0, repeat, std::max(m.maxbas, m.mdi));
    }
}

void reference_space(std::vector<int32_t>& ref, bool fresh) {
    std::vector<int32_t> parents, pos, bits;
    if (fresh) {
        os_make_graph();
        os_make_ref(parents, ref);
        os_make_tables(ref, pos, bits);
    }
    if (os_remake_graph() || !fresh) {
        os_remake_ref(ref);
        os_make_tables(ref, pos, bits);
    }
    os_make_graph0();
}

// The transformation of a parallel run reads the AO-integral files of the other processes
// through a unit of the scratch-file range: open again whatever it closed.
void reopen_scratch() {
    // The processes that read other processes' files lost the unit, the others did not: every
    // process closes what any one lost, so that all open the same files together.
    std::vector<int32_t> lost(30, 0);
    for (int u = 70; u <= 99; ++u) lost[size_t(u - 70)] = OPNNFT.iopen[size_t(u)] != 0 && unit_path(u).empty();
    if (PAR.goparr()) pxj_gsumi(5000, lost.data(), int64_t(lost.size()));
    for (int u = 70; u <= 99; ++u) {
        if (lost[size_t(u - 70)] == 0) continue;
        if (!unit_path(u).empty()) seqclo(u, "KEEP");
        OPNNFT.iopen[size_t(u)] = 0;
    }
    const Oslun keep = OSLUN;
    const int32_t dsk = PAR.dskwrk;
    os_init_data();
    OSLUN = keep;
    PAR.dskwrk = dsk;
}

}  // namespace

void os_gmcpt() {
    Osglobal& g = OSGLOBAL;
    Osgmcpt& m = OSGMCPT;
    const bool master = PAR.maswrk != 0, timed = OSLUN.lpout == 1 && master;
    g.iprt = 1;
    g.encsum = ENRGYS.w[1] + ENRGYS.w[6];
    if (master) fwrite(OSLUN.iw, "(/,5X,8('-'),/,5X,'GMC-QDPT',/,5X,8('-'))");
    if (timed) ut_init_time();
    std::vector<int32_t> ref;
    reference_space(ref, true);
    os_shuffle();
    int repeat = 0;
    reference_ci(repeat);
    if (m.thrwgt >= 0) {
        std::vector<double> coef(size_t(m.ndet) * size_t(std::max(m.nst, 1)));
        seqrew(OSLUN.ei1);
        os_val_read(OSLUN.ei1, int64_t(coef.size()), coef.data());
        os_select_ref(ref, coef);
        reference_space(ref, false);
        reference_ci(repeat);
    }
    std::vector<double> f;
    if (m.nst >= 2 && m.gsene[0] == 0) os_calc_oscstr(1, f);
    os_make_graphx();
    m.niobuf = 5000000;
    // The marks of the enumeration take what the record buffer and the reference list leave; a
    // pool smaller than the buffer shares itself between the two.
    const int64_t freew = gotfm();
    os_make_ionized_dets(std::max<int64_t>(freew - std::min<int64_t>(m.niobuf, freew / 2) - m.ndet, 1), ref);
    os_make_graphi();
    OsZeroth z;
    os_setup_mcqdpt(z);
    os_sort_mcqdpt();
    OsTerms t;
    os_mcqdptx(t, z);
    OsResults r;
    os_get_energies(r);
    if (m.iwgt != 0) os_get_weights(r);
    if (m.nst >= 2 && m.gsene[0] == 0) os_calc_oscstr(2, f);
    if (timed) ut_report_time();
}

void gmcpt() {
    const int32_t saved = PAR.dskwrk;
    Osglobal& g = OSGLOBAL;
    const bool master = PAR.maswrk != 0;
    os_init_data();
    g.dskwrk = saved;
    g.iprt = 1;
    PAR.dskwrk = 1;
    os_read_data(2);
    g.dskwrk = saved;
    const int nfzc = g.nmofzc, ndoc = g.nmodoc, nact = g.nmoact;
    if (check_run()) {
        // Nothing is transformed in a check run: the reference space and the determinant spaces
        // of the perturbation step are set up and counted, and the step ends there.
        PAR.dskwrk = 1;
        g.iprt = 1;
        g.encsum = ENRGYS.w[1] + ENRGYS.w[6];
        if (master) fwrite(OSLUN.iw, "(/,5X,8('-'),/,5X,'GMC-QDPT',/,5X,8('-'))");
        std::vector<int32_t> ref;
        reference_space(ref, true);
        os_make_graphx();
        OSGMCPT.niobuf = 5000000;
        const int64_t freew = gotfm();
        os_make_ionized_dets(std::max<int64_t>(freew - std::min<int64_t>(OSGMCPT.niobuf, freew / 2) - OSGMCPT.ndet, 1),
                             ref);
        os_make_graphi();
        PAR.dskwrk = saved;
        return;
    }
    if (g.kforb) {
        if (master) {
            fwrite(OSLUN.iw, "(/,5X,24('-'),/,5X,'Orbital canonicalization',/,5X,24('-'))");
            fwrite(OSLUN.iw,
                   "(/,1X,'MOs are canonicalized for core, virtual, and invariant','-active orbital spaces.')");
            fwrite(OSLUN.iw, "(1X,'This is a part of the GMC-QDPT calculation.')");
        }
        // The first reference CI, in the orbitals found, needs the integrals over the internal
        // orbitals alone (with the frozen-core operator): a transformation and a sort of those;
        // its averaged density makes the Fock operator. The semicanonical orbitals rotate the
        // occupied orbitals among themselves when the frozen core is a block of its own (the
        // block diagonalisation takes the frozen and doubly occupied orbitals as one block), and
        // the Fock operator and the step's own transformation then take this one's first quarter
        // instead of reading the AO integrals again.
        PAR.dskwrk = 1;
        if (nfzc == 0 || ndoc == 0) keep_first_quarter();
        sum_core_by_pairs();
        trfmcx(-5, nfzc, nfzc + ndoc + nact, nfzc + ndoc + nact, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1);
        reopen_scratch();
        g.encsum = ENRGYS.w[1] + ENRGYS.w[6];
        std::vector<int32_t> ref;
        reference_space(ref, true);
        os_shuffle_internal();
        int repeat = 0;
        reference_ci(repeat);
        const std::vector<double> dmo = reference_density();
        PAR.dskwrk = saved;
        yrv_focke(0, dmo);
        g.iprt = 1;
    }
    // In a parallel run whose one-external lists would not fit in the pool the integrals stay in
    // distributed arrays, and the sort and the term driver fetch them from there.
    const int distrib = PAR.goparr() && os_lists_too_large() ? 1 : 0;
    PAR.dskwrk = 1;
    trfmcx(0, nfzc, nfzc + ndoc + nact, nfzc + g.ncor, 0, 0, distrib, 1, 1, 1, 1, 0, 0, 1);
    reopen_scratch();
    g.distrib = distrib;
    os_trans_dip();
    os_gmcpt();
    if (distrib)
        for (int h : {3, 1, 2, 4})
            if (TRFDMS.handle[size_t(h)] >= 0) {
                pxj_destroy(TRFDMS.handle[size_t(h)]);
                TRFDMS.handle[size_t(h)] = -1;
            }
    g.distrib = 0;
    PAR.dskwrk = saved;
}

}  // namespace korvid

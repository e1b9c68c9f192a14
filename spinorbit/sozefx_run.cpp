// The effective-charge spin-orbit driver for the one-electron operator: the energy window, the
// symmetry stop, the one-electron integrals, their transformation to the orbitals of the run and
// the spin-orbit CI over the blocks.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/gugwfn.h"
#include "core/records/intcoord.h"
#include "core/records/molecule.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "integrals/prcalc.h"
#include "properties/points.h"
#include "scf/scf.h"
#include "core/files.h"
#include "input/relwfn.h"
#include "spinorbit/mcp2e.h"
#include "spinorbit/soints.h"
#include "spinorbit/somcqd.h"
#include "spinorbit/sozefx.h"
#include "spinorbit/spnory.h"
#include "spinorbit/symscr.h"

namespace korvid {

namespace {

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

}  // namespace

void sozefx(const TranstRun& r, CiBlocks& st, const StateSymmetry& sym, const std::vector<double>& cmoovl,
            const McqdptStates* mq) {
    const TranstInput& t = r.in;
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, num = INFOA.num, nocc = TRNMOM.nocc, nfzc = TRNMOM.nfzc, nact = nocc - nfzc;
    const int mxst = TRNMOM.mxst, numci = TRNMOM.numci;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // The CSF records keep the coefficients of the states saved before the energy window.
    const std::vector<int32_t> saved = st.iroots;
    so_trim_states(st.estate.data(), mxst, st.iroots, t.etol, t.uppren);
    const int passes = so_passes(r.oplevel, sym.flags);
    const int nosym = so_effective_nosym(t.nosym, SYMTRY.nt);
    if (so_forbidden(sym.flags, t.nosym, RUNOPT.exetyp)) return;

    // The two-electron integral files: kept ones are read again when they belong to this basis
    // and geometry.
    const bool files = r.oplevel >= 2 && t.mcp2e != 1;
    const bool spill = files && RELWFN.method == "RESC" && RELWFN.nesoc > 1;
    const bool relativistic2e = r.oplevel >= 2 && RELWFN.nesoc > 1 && (RELWFN.method == "RESC" || RELWFN.method == "DK");
    const int units[3] = {31, 32, 33};
    int64_t nsaved[3] = {0, 0, 0};
    int reuse = 0;
    const double enuc = enuc_molecule();
    if (files) {
        seqopn(31, "SOINTX", "UNKNOWN", false, "UNFORMATTED");
        seqopn(32, "SOINTY", "UNKNOWN", false, "UNFORMATTED");
        seqopn(33, "SOINTZ", "UNKNOWN", false, "UNFORMATTED");
        if (spill) seqopn(34, "SORESC", "UNKNOWN", false, "UNFORMATTED");
        reuse = so_reuse(sym.flags, t.onecnt, enuc, num, nsaved);
    }
    const bool distributed = (t.modpar % 4) / 2 == 1;

    // One-electron integrals, records 84..86; the two-electron files.
    SointsArgs sa;
    // The integral set-up covers the model-core-potential core shells too.
    sa.lmax = t.mcp2e != 0 ? std::max(r.lmax, mpbaschk()) : r.lmax;
    sa.nbf = num, sa.lpack = l2, sa.zeff = t.zeff.data(), sa.recbase = 83, sa.kind = r.oplevel;
    sa.allowed = sym.flags, sa.onecnt = t.onecnt, sa.numvec = TRNMOM.numvec;
    sa.units = units, sa.repeat = reuse > 0, sa.checkval = enuc, sa.distrib = distributed, sa.mcpflag = t.mcp2e;
    int64_t buflen = soints(sa, nsaved);
    if (mas) fwrite(iw, "(6X,'...... DONE WITH SPIN-ORBIT INTEGRALS ......')");
    timit(1);

    // The open-shell limit, the thresholds.
    const Gugwfn& g = GUGWFN;
    const int nopen = g.naos + g.nbos + g.nalp;
    const int nel = 2 * g.ndoc + nopen, norb = g.ndoc + nopen + g.nval;
    so_check_mxspin(so_mxspin(g.ndoc, nopen, g.nval, ORBSET.iextcd, g.ifors != 0, g.iexcit), MACHIN.nwdvar);
    double t1 = 0, t2 = 0;
    so_thresholds(TRNMOM.symtol, nact, r.oplevel, nel, norb, g.ifors != 0, t1, t2);

    // MC-QDPT states: the second-order pieces with a positive core-density choice, over the
    // property integrals of all MC-QDPT orbitals.
    SoCoreChoice cc;
    if (mq != nullptr) cc = so_core_choice(t.parmp, mq->nmodoc, nfzc);
    const bool second = mq != nullptr && cc.choice > 0;
    const int nmo = mq != nullptr ? mq->nmofzc + mq->nmodoc + mq->nmoact + mq->nmoext : nocc;

    // The memory of the arrays of this operator level.
    int dim = 0, ns = 0;
    for (int b = 0; b < numci; ++b) dim += st.iroots[size_t(b)] * st.mult[size_t(b)], ns += st.iroots[size_t(b)];
    const int64_t l = mxst, q = mq != nullptr ? std::max(nmo, nocc) : nocc, n = num;
    const int64_t integrals = 2 * int64_t(dim) * dim + dim + 3 * int64_t(ns) * ns + 3 * q * q + 3 * n * n + 2 * n * n +
                              10 * l * l + int64_t(numci) * numci * l * l + dim + 3 * l2 + 108 +
                              (second ? 5 * q * q + q : 0) + (relativistic2e ? 4 * n * n : 0);
    int walks = 0;
    for (int b = 0; b < numci; ++b) walks = std::max(walks, int(st.ncsf[size_t(b)]));
    const int64_t csfs = int64_t(walks) * (2 * nact + 1 + l) / 1 + (int64_t(1) << std::min(nopen, 30));
    // Active pairs: A(A+1)/2 on one orbital set, all A^2 ordered pairs on two.
    const int64_t npair = TRNMOM.numvec == 2 ? int64_t(nact) * nact : int64_t(nact) * (nact + 1) / 2;
    const int64_t free = MACHIN.nfmwrd - valfm();
    if (files) {
        const int64_t longest = std::max({nsaved[0], nsaved[1], nsaved[2]});
        if (longest > 0) buflen = std::min(buflen, longest);
    }
    if (r.oplevel >= 2 && t.mcp2e == 1) buflen = 0;
    // Level 2: B orbitals of half-transformed integrals at a time.
    int nbatch = nact;
    const SoPlan plan = so_memory_plan(r.oplevel, passes, TRNMOM.numvec, npair, free, [&](int p, int drag) {
        int64_t words = integrals;
        if (r.oplevel >= 2) {
            words += 3 * int64_t(nact) * nact + 2 * int64_t(nact) * nact + q * q * (4 - p) + 4 * n * n + 2 * numci * numci * l * l;
            words += buflen + nact + n * nact;
            if (r.oplevel == 2) words += (npair - drag + 1) * npair * (4 - p);
        }
        if (r.oplevel == 2) {
            const int64_t n3 = n * n * n;
            nbatch = int(std::clamp<int64_t>((free - words) / std::max<int64_t>(n3, 1), 1, std::max(nact, 1)));
            nbatch = std::max(nbatch, std::min(t.minmo, nact));
            words += n3 * nbatch;
        }
        return SoLayout{words, csfs};
    });
    if (plan.lowmem && relativistic2e) {
        if (mas)
            fwrite(iw, "(/,1X,'NESOC.EQ.2 CANNOT RUN IN THE LOW MEMORY MODE.',/,1X,'EITHER INCREASE THE MEMORY OR "
                       "REDUCE NESOC.')");
        abrt();
    }

    const bool check = RUNOPT.exetyp == "CHECK";
    SoloopArgs loop;
    std::vector<double> h(size_t(3) * q * q, 0.0), dip(size_t(3) * nact * nact, 0.0), lzi(size_t(nact) * nact, 0.0);
    double cdip[3] = {0, 0, 0};
    // The two orbital sets (one set: both are record 15).
    std::vector<double> c1(size_t(num) * num), c2;
    // The property integrals over the orbitals of a bra and a ket set: L over the NOCC orbitals,
    // the dipole and (with JZ) Lz over the active ones; record 379 holds <mu| x d/dy - y d/dx |nu>,
    // i Lz.
    auto property_integrals = [&](const double* cbra, const double* cket) {
        std::vector<double> dq(size_t(q) * q), ao(static_cast<size_t>(l2));
        auto active = [&](double* to) {
            for (int j = 0; j < nact; ++j)
                for (int i = 0; i < nact; ++i) to[i + size_t(nact) * j] = dq[size_t(nfzc + i) + size_t(q) * (nfzc + j)];
        };
        for (int k = 0; k < 3; ++k) {
            rd(ao.data(), l2, 84 + k);
            tmoint(h.data() + size_t(k) * q * q, cbra, cket, ao.data(), 2, int(q), num);
            rd(ao.data(), l2, 95 + k);
            tmoint(dq.data(), cbra, cket, ao.data(), 1, int(q), num);
            active(dip.data() + size_t(k) * nact * nact);
        }
        if (t.jz != 0) {
            rd(ao.data(), l2, 379);
            tmoint(dq.data(), cbra, cket, ao.data(), 2, int(q), num);
            active(lzi.data());
        }
    };
    // A check run has no integrals: the summary of an empty matrix follows.
    if (!check) {
        // Dipole integrals about the centre of mass, records 95..97.
        double x = 0, y = 0, z = 0;
        calcom(x, y, z);
        XYZPRP.c = {x, y, z};
        std::vector<double> m(size_t(3 * l2)), work(784 * 3 + 8);
        prcalc_order(Word8("ELMOM"), 1, m.data(), work.data(), 3, l2, 0);
        for (int k = 0; k < 3; ++k) wr(m.data() + k * l2, l2, 95 + k);

        rd(c1.data(), int64_t(num) * num, 15);
        c2 = c1;
        if (TRNMOM.numvec == 2) rd(c2.data(), int64_t(num) * num, 19);
        property_integrals(c1.data(), c1.data());
        // The nuclear and frozen-core dipole (core density of set 2 times set 1).
        {
            std::vector<double> sq(size_t(3) * num * num);
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < num; ++a)
                    for (int b = 0; b <= a; ++b)
                        sq[size_t(k) * num * num + a + size_t(num) * b] =
                            sq[size_t(k) * num * num + b + size_t(num) * a] =
                                m[size_t(k) * l2 + size_t(a) * (a + 1) / 2 + b];
            so_core_dipole(num, nfzc, c1.data(), c2.data(), sq.data(), cdip);
            for (int a = 1; a <= INFOA.nat; ++a)
                for (int k = 0; k < 3; ++k)
                    cdip[k] += INFOA.zan[size_t(a)] * (INFOA.c[size_t(a)][size_t(k)] - XYZPRP.c[size_t(k)]);
        }
    }

    loop.unit = CSFSAVE_UNIT, loop.nact = nact, loop.nfzc = nfzc, loop.ncsf = st.ncsf.data();
    loop.nstate = st.iroots.data(), loop.nsaved = saved.data(), loop.mult = st.mult.data();
    loop.ivcorb = st.ivcorb.data(), loop.ldorb = num;
    loop.ivex = st.ivex.data(), loop.num = num, loop.sosym = sym.lirrep, loop.dsym = sym.tirrep;
    loop.abelian = abelpt(), loop.nosym = nosym, loop.nel = nel, loop.csfthr = t1, loop.detthr = t2, loop.mxst = mxst;
    // The overlaps of corresponding orbitals; entries N+1..N+A stay 1 for pairs on one set.
    std::vector<double> ovl(size_t(num) + size_t(nact) + 1, 1.0);
    if (TRNMOM.numvec == 2) std::copy_n(cmoovl.begin(), std::min(cmoovl.size(), size_t(num)), ovl.begin());
    loop.cmoovl = ovl.data();
    loop.ints.nfzc = nfzc, loop.ints.nact = nact, loop.ints.n = int(q), loop.ints.h = h.data();
    loop.ints.dip = dip.data(), loop.ints.lzi = lzi.data(), loop.ints.cdip = cdip;
    loop.opt.oplevel = r.oplevel, loop.opt.numvec = TRNMOM.numvec;

    std::vector<int32_t> irrep(size_t(mxst) * numci, 0);
    for (size_t s = 0; s < irrep.size(); ++s) irrep[s] = st.stsym[s] < 16 ? int32_t(st.stsym[s]) : 0;
    // The frozen-core density of the two-electron core terms.
    std::vector<double> corbs, corbs2, dcore;
    SoTwoElectron two;
    // The core terms of levels 2 and 3: from the integral files, the model-core-potential records
    // or both.
    const bool twoel = r.oplevel >= 2;
    // The relativistic two-electron terms: the kinematic matrices 2c R and 2c R+1 and the orbitals
    // times their transposes.
    const bool rel2 = twoel && relativistic2e && !check;
    std::vector<double> rm1, rm2, rela, relb, relc, reld;
    if (twoel) {
        corbs.resize(size_t(num) * num);
        rd(corbs.data(), int64_t(num) * num, 15);
        if (TRNMOM.numvec == 2) {
            corbs2.resize(size_t(num) * num);
            rd(corbs2.data(), int64_t(num) * num, 19);
        }
        if (rel2) {
            const size_t nn = size_t(num) * num;
            rm1.resize(nn), rm2.resize(nn), rela.resize(nn), relb.resize(nn);
            rd(rm1.data(), int64_t(nn), RELWFN.base);
            rd(rm2.data(), int64_t(nn), RELWFN.base + 1);
            for (size_t x = 0; x < nn; ++x) rm1[x] *= 2 * RELWFN.clight, rm2[x] *= 2 * RELWFN.clight;
            dgemm('T', 'N', num, num, num, rm1.data(), num, corbs.data(), num, rela.data(), num);
            dgemm('T', 'N', num, num, num, rm2.data(), num, corbs.data(), num, relb.data(), num);
            if (TRNMOM.numvec == 2) {
                relc.resize(nn), reld.resize(nn);
                dgemm('T', 'N', num, num, num, rm1.data(), num, corbs2.data(), num, relc.data(), num);
                dgemm('T', 'N', num, num, num, rm2.data(), num, corbs2.data(), num, reld.data(), num);
            }
        }
        if (rel2) {
            // The frozen core over the relativistically transformed orbitals, symmetrised unless
            // NESOC was given negative.
            const bool debug = mas && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "SOINT");
            const bool two_sets = second && cc.choice > 1;
            dcore = so_mq_core_densities(num, relb.data(), rela.data(), nfzc, two_sets ? mq->nmofzc : 0,
                                         two_sets ? mq->nmodoc : 0, two_sets ? cc.coresets : 1, !r.nesoc_negative,
                                         debug);
            two.nden = two_sets ? cc.coresets : 1;
        } else if (second && cc.choice > 1) {
            // The perturbation matrices take the core term of the MC-QDPT core (the doubly
            // occupied orbitals) when it differs from the frozen core of the CSFs.
            const bool debug = mas && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "SOINT");
            dcore = so_mq_core_densities(num, corbs.data(), corbs.data(), nfzc, mq->nmofzc, mq->nmodoc, cc.coresets,
                                         !r.nesoc_negative, debug);
            two.nden = cc.coresets;
        } else {
            dcore.assign(size_t(num) * num, 0.0);
            if (nfzc > 0) dgemm('N', 'T', num, num, nfzc, corbs.data(), num, corbs.data(), num, dcore.data(), num);
        }
        two.oplevel = r.oplevel, two.units = units, two.bufmax = buflen, two.nbf = num, two.nocc = int(q);
        two.nfzc = nfzc, two.nact = nact, two.c = corbs.data(), two.dcore = dcore.data(), two.nbatch = nbatch;
        two.gsum = distributed && PAR.goparr(), two.drag = plan.drag, two.lowmem = plan.lowmem;
        if (TRNMOM.numvec == 2) two.c2 = corbs2.data(), two.ivex = st.ivex.data();
        two.fromdict = t.mcp2e, two.mcprec = 396;
        if (rel2) {
            two.rela = rela.data(), two.relb = relb.data(), two.rm1 = rm1.data(), two.rm2 = rm2.data();
            if (TRNMOM.numvec == 2) two.relc = relc.data(), two.reld = reld.data();
            two.average = spill && TRNMOM.numvec == 1 && r.oplevel == 2 && !r.nesoc_negative;
            two.relcore = !r.nesoc_negative;
            two.spill = 34;
        }
    }
    std::vector<double> fg(32, 0.0);
    if (r.oplevel == 2 || mq != nullptr) formf(fg.data(), fg.data() + 16);
    loop.ints.f = fg.data(), loop.ints.g = fg.data() + 16;

    SoCiBlocks cb;
    cb.numci = numci, cb.mxst = mxst, cb.mult = st.mult.data(), cb.iroots = st.iroots.data();
    cb.estate = st.estate.data(), cb.stsym = st.stsym.data(), cb.irrep = irrep.data(), cb.numin = sym.stord.data();
    cb.lval = t.lval.data(), cb.nosym = t.nosym, cb.skipdm = t.skipdm, cb.tmomnt = t.tmomnt, cb.jz = t.jz;
    cb.iprhso = t.iprhso, cb.passes = plan.passes, cb.rstate = t.rstate, cb.hsotol = t.hsotol;
    cb.atom = INFOA.nat == 1, cb.linear = ZMAT.linear != 0;
    cb.debug = mas && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "SOZEFF");
    cb.check = check;
    cb.two = twoel ? &two : nullptr;
    if (mq != nullptr) cb.nmat = cc.nmat, cb.ecas = mq->ecas.data(), cb.hefvec = mq->hefvec.data();
    // The second-order pieces: the MC-QDPT files, one perturbation matrix and its sums per
    // component, the zeroth-order state energies and double differences in the CSF-pair loop.
    SoMqInputs mqin;
    std::vector<double> mqw;
    std::array<SoMqComponent, 3> comps;
    const SoIrrepProducts prod = so_irrep_products();
    int64_t groups = 0, ffmax = 0;
    if (second) {
        mqin = so_mq_inputs(mq->nmofzc, mq->nmodoc, mq->nmoact, mq->nmoext, st.ncsf[0], check, t.nosym);
        mqw.assign(size_t(3) * q * q, 0.0);
        for (int k = 0; k < 3; ++k) {
            SoMqComponent& w = comps[size_t(k)];
            w.in = &mqin, w.w = mqw.data() + size_t(k) * q * q, w.ksym = sym.lirrep[k];
            w.irrep = SOSYM.irpmo.data(), w.prod = &prod;
        }
        loop.mq = comps.data(), loop.eorb = mqin.eorb.data(), loop.estate = mq->ezero.data();
        loop.etol = t.eeqtol, loop.groups = &groups, loop.opt.ddiff = 1;
        loop.nffbuf = std::max(t.nffbuf, 0), loop.ffmax = &ffmax;
        cb.mqw = mqw.data(), cb.mqchoice = r.oplevel > 1 ? cc.choice : 1, cb.groups = &groups, cb.eeqtol = t.eeqtol;
        cb.mqdebug = mas && WFNOPT.mplevl > 1 && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "SOINT");
        const int64_t nn = mq->nmodoc + mq->nmoact;
        cb.mqsize1 = nn * (nn + 1) / 2 + int64_t(mq->nmoext) * nn, cb.mqsize2 = nn * (nn + 1) / 2;
    }
    if (TRNMOM.numvec == 2 && !check)
        cb.pair_integrals = [&](int i, int j) {
            const double* ci = st.ivex[size_t(i - 1)] == 2 ? c2.data() : c1.data();
            const double* cj = st.ivex[size_t(j - 1)] == 2 ? c2.data() : c1.data();
            property_integrals(ci, cj);
        };
    // The whole build for every value of the spin-dependent ISF parameter, the denominator shift
    // of the second-order sums (NISFSO 0: one value, the MC-QDPT run's shift).
    const int nisf = t.nisfso > 0 ? std::min<int>(t.nisfso, int(t.pisfso.size())) : 1;
    for (int k = 0; k < nisf; ++k) {
        const double isf = t.nisfso > 0 ? t.pisfso[size_t(k)] : mq != nullptr ? mq->edshft2 : 0.0;
        if (mq != nullptr && mas) fwrite(iw, "(/1X,'ISF SPIN-DEPENDENT PARAMETER SET TO',F15.9/)", isf);
        for (SoMqComponent& w : comps) w.delta = isf;
        groups = 0, ffmax = 0;
        so_ci_blocks(cb, loop);
    }
    if (files) {
        if (spill) seqclo(34, "KEEP");
        for (int u : {33, 32, 31}) seqclo(u, "KEEP");
    }
}

}  // namespace korvid

// The effective-charge spin-orbit driver for the one-electron operator: the energy window, the
// symmetry stop, the one-electron integrals, their transformation to the orbitals of the run and
// the spin-orbit CI over the blocks.
#include <algorithm>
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
#include "spinorbit/soints.h"
#include "spinorbit/sozefx.h"
#include "spinorbit/spnory.h"
#include "spinorbit/symscr.h"

namespace korvid {

namespace {

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

}  // namespace

std::string sozefx_missing(const TranstRun& r) {
    const std::string op = "OPERAT=" + r.operat_given.trimmed();
    if (!(TRNMOM.operat == "HSOZEFF") || r.oplevel != 1) return op;
    if (TRNMOM.numvec != 1) return op + " WITH NUMVEC=2";
    if (r.in.jz != 0) return op + " WITH JZ";
    if (r.in.tmomnt != 0) return op + " WITH TMOMNT";
    return "";
}

void sozefx(const TranstRun& r, CiBlocks& st, const StateSymmetry& sym) {
    const TranstInput& t = r.in;
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, num = INFOA.num, nocc = TRNMOM.nocc, nfzc = TRNMOM.nfzc, nact = nocc - nfzc;
    const int mxst = TRNMOM.mxst, numci = TRNMOM.numci;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    so_trim_states(st.estate.data(), mxst, st.iroots, t.etol, t.uppren);
    const int passes = so_passes(r.oplevel, sym.flags);
    const int nosym = so_effective_nosym(t.nosym, SYMTRY.nt);
    if (so_forbidden(sym.flags, t.nosym, RUNOPT.exetyp)) return;

    // One-electron integrals, records 84..86.
    SointsArgs sa;
    sa.lmax = r.lmax, sa.nbf = num, sa.lpack = l2, sa.zeff = t.zeff.data(), sa.recbase = 83, sa.kind = r.oplevel;
    sa.allowed = sym.flags, sa.onecnt = t.onecnt, sa.numvec = TRNMOM.numvec;
    int64_t nsaved[3] = {0, 0, 0};
    soints(sa, nsaved);
    if (mas) fwrite(iw, "(6X,'...... DONE WITH SPIN-ORBIT INTEGRALS ......')");
    timit(1);

    // The open-shell limit, the thresholds.
    const Gugwfn& g = GUGWFN;
    const int nopen = g.naos + g.nbos + g.nalp;
    const int nel = 2 * g.ndoc + nopen, norb = g.ndoc + nopen + g.nval;
    so_check_mxspin(so_mxspin(g.ndoc, nopen, g.nval, ORBSET.iextcd, g.ifors != 0, g.iexcit), MACHIN.nwdvar);
    double t1 = 0, t2 = 0;
    so_thresholds(TRNMOM.symtol, nact, r.oplevel, nel, norb, g.ifors != 0, t1, t2);

    // The memory of the arrays of this operator level.
    int dim = 0, ns = 0;
    for (int b = 0; b < numci; ++b) dim += st.iroots[size_t(b)] * st.mult[size_t(b)], ns += st.iroots[size_t(b)];
    const int64_t l = mxst, q = nocc, n = num;
    const int64_t integrals = 2 * int64_t(dim) * dim + dim + 3 * int64_t(ns) * ns + 3 * q * q + 3 * n * n + 2 * n * n +
                              10 * l * l + int64_t(numci) * numci * l * l + dim + 3 * l2 + 108;
    int walks = 0;
    for (int b = 0; b < numci; ++b) walks = std::max(walks, int(st.ncsf[size_t(b)]));
    const int64_t csfs = int64_t(walks) * (2 * nact + 1 + l) / 1 + (int64_t(1) << std::min(nopen, 30));
    so_memory_plan(1, passes, 1, int64_t(nact) * (nact + 1) / 2, MACHIN.nfmwrd - valfm(), [&](int, int) {
        return SoLayout{integrals, csfs};
    });

    const bool check = RUNOPT.exetyp == "CHECK";
    SoloopArgs loop;
    std::vector<double> h, dip, lzi;
    double cdip[3] = {0, 0, 0};
    // A check run has no integrals: the summary of an empty matrix follows.
    if (!check) {
        // Dipole integrals about the centre of mass, records 95..97.
        double x = 0, y = 0, z = 0;
        calcom(x, y, z);
        XYZPRP.c = {x, y, z};
        std::vector<double> m(size_t(3 * l2)), work(784 * 3 + 8);
        prcalc_order(Word8("ELMOM"), 1, m.data(), work.data(), 3, l2, 0);
        for (int k = 0; k < 3; ++k) wr(m.data() + k * l2, l2, 95 + k);

        // The orbitals of the run; the integrals over them.
        std::vector<double> c(size_t(num) * num);
        rd(c.data(), int64_t(num) * num, 15);
        h.assign(size_t(3) * q * q, 0.0);
        dip.assign(size_t(3) * nact * nact, 0.0);
        std::vector<double> dq(size_t(q) * q), ao(static_cast<size_t>(l2));
        for (int k = 0; k < 3; ++k) {
            rd(ao.data(), l2, 84 + k);
            tmoint(h.data() + size_t(k) * q * q, c.data(), c.data(), ao.data(), 2, nocc, num);
            rd(ao.data(), l2, 95 + k);
            tmoint(dq.data(), c.data(), c.data(), ao.data(), 1, nocc, num);
            for (int j = 0; j < nact; ++j)
                for (int i = 0; i < nact; ++i)
                    dip[size_t(k) * nact * nact + i + size_t(nact) * j] = dq[size_t(nfzc + i) + size_t(q) * (nfzc + j)];
        }
        // The nuclear and frozen-core dipole.
        {
            std::vector<double> sq(size_t(3) * num * num);
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < num; ++a)
                    for (int b = 0; b <= a; ++b)
                        sq[size_t(k) * num * num + a + size_t(num) * b] =
                            sq[size_t(k) * num * num + b + size_t(num) * a] =
                                m[size_t(k) * l2 + size_t(a) * (a + 1) / 2 + b];
            so_core_dipole(num, nfzc, c.data(), c.data(), sq.data(), cdip);
            for (int a = 1; a <= INFOA.nat; ++a)
                for (int k = 0; k < 3; ++k)
                    cdip[k] += INFOA.zan[size_t(a)] * (INFOA.c[size_t(a)][size_t(k)] - XYZPRP.c[size_t(k)]);
        }
    }
    lzi.assign(size_t(nact) * nact, 0.0);

    loop.unit = CSFSAVE_UNIT, loop.nact = nact, loop.nfzc = nfzc, loop.ncsf = st.ncsf.data();
    loop.nstate = st.iroots.data(), loop.mult = st.mult.data(), loop.ivcorb = st.ivcorb.data(), loop.ldorb = num;
    loop.ivex = st.ivex.data(), loop.num = num, loop.sosym = sym.lirrep, loop.dsym = sym.tirrep;
    loop.abelian = abelpt(), loop.nosym = nosym, loop.nel = nel, loop.csfthr = t1, loop.detthr = t2, loop.mxst = mxst;
    std::vector<double> ones(size_t(num) + size_t(nact) + 1, 1.0);
    loop.cmoovl = ones.data();
    loop.ints.nfzc = nfzc, loop.ints.nact = nact, loop.ints.n = nocc, loop.ints.h = h.data();
    loop.ints.dip = dip.data(), loop.ints.lzi = lzi.data(), loop.ints.cdip = cdip;
    loop.opt.oplevel = r.oplevel, loop.opt.numvec = TRNMOM.numvec;

    std::vector<int32_t> irrep(size_t(mxst) * numci, 0);
    for (size_t s = 0; s < irrep.size(); ++s) irrep[s] = st.stsym[s] < 16 ? int32_t(st.stsym[s]) : 0;
    SoCiBlocks cb;
    cb.numci = numci, cb.mxst = mxst, cb.mult = st.mult.data(), cb.iroots = st.iroots.data();
    cb.estate = st.estate.data(), cb.stsym = st.stsym.data(), cb.irrep = irrep.data(), cb.numin = sym.stord.data();
    cb.lval = t.lval.data(), cb.nosym = t.nosym, cb.skipdm = t.skipdm, cb.tmomnt = t.tmomnt, cb.jz = t.jz;
    cb.iprhso = t.iprhso, cb.passes = passes, cb.rstate = t.rstate, cb.hsotol = t.hsotol;
    cb.atom = INFOA.nat == 1, cb.linear = ZMAT.linear != 0;
    cb.debug = mas && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "SOZEFF");
    cb.check = check;
    so_ci_blocks(cb, loop);
}

}  // namespace korvid

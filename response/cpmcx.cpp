// The coupled-perturbed MCSCF step of an analytic Hessian of a determinant CASSCF function or of
// an MCSCF over ORMAS spaces: the responses of the orbitals and of the CI vector to every solved
// nuclear displacement, and from them the force-constant matrix (record 4) and the dipole-moment
// derivatives (record 34); over several weighted states (a state-averaged wave function), the
// state-specific gradients and the non-adiabatic couplings of the averaged states instead
// (records 3, 491 and 492).
//
// The MO integrals come from the distributed transformation into the (OO|OO), (VO|OO), (VV|OO)
// and (VO|VO) classes. The connection terms of the perturbed operators and the preconditioner come
// from one sweep over their columns, shared out by per-owner counters, and so does the two-electron
// part of every orbital-orbital Hessian product; the CI blocks read the two classes with at most
// one virtual index, gathered whole on every process. The determinants are split over
// the processes in contiguous blocks: the CI right-hand sides, the CI parts of the solver and the
// CI term of the force constants are each process's own, the orbital parts are replicated.
// Over ORMAS spaces the CI vector lives in the determinants of the space limits, the rotations
// between active orbitals of different spaces join the orbital parameters when the limits remove
// determinants, and the CI products, right-hand sides and response densities are those of the
// ORMAS space.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/ormas_internal.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/detwfn.h"
#include "core/records/dlbtim.h"
#include "core/records/fccwfn.h"
#include "core/records/mcscf.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "derivatives/anahess.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "response/cpmc_ci.h"
#include "response/cpmcorm.h"
#include "response/cpmcscf.h"
#include "response/response_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

inline int64_t pr(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

void rdd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wrd(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

// The integral classes with at most one virtual index, gathered whole from the distributed
// arrays of the transformation: the CI blocks of the Hessian and the active Hamiltonian read them.
// The classes with two virtual indices stay distributed; only the sweeps read them.
struct Classes {
    std::vector<double> oooo, vooo;
};
void gather(Classes& k, int norb, int nvir) {
    const int64_t no2 = int64_t(norb) * (norb + 1) / 2;
    // Each owner's block of columns in one piece.
    int np = 1, me = 0;
    pxj_nproc(np, me);
    auto get = [&](int slot, int64_t rows, int64_t cols, std::vector<double>& out) {
        out.assign(size_t(rows * cols), 0.0);
        if (rows == 0 || cols == 0) return;
        const int h = TRFDMS.handle[size_t(slot)];
        for (int r = 0; r < np; ++r) {
            const int owner = (me + r) % np;
            int ilo = 0, ihi = 0, jlo = 1, jhi = 0;
            pxj_distrib(h, owner, ilo, ihi, jlo, jhi);
            if (jhi >= jlo) pxj_get(h, 1, int(rows), jlo, jhi, out.data() + (jlo - 1) * rows);
        }
    };
    get(1, no2, no2, k.oooo);
    get(2, nvir, no2 * norb, k.vooo);
}

// The per-owner counters of the four classes, created after the classes and freed before them.
void create_counters() {
    for (int k = 1; k <= 4; ++k) pxj_procdlb_create(DLBTIM.handle[size_t(k)]);
}
void free_counters() {
    for (int k = 4; k >= 1; --k)
        if (DLBTIM.handle[size_t(k)] >= 0) {
            pxj_procdlb_destroy(DLBTIM.handle[size_t(k)]);
            DLBTIM.handle[size_t(k)] = -1;
        }
}

// The sweep of the distributed classes: each owner's columns as the transformation placed them,
// handed out by the owner's counter of the class, one column at a time.
McColumnSweep distributed_sweep(int iw, bool master) {
    McColumnSweep sw;
    int np = 1, me = 0;
    pxj_nproc(np, me);
    sw.nproc = np, sw.me = me, sw.master = master, sw.iw = iw;
    sw.range = [](int k, int owner, int& jlo, int& jhi) {
        jlo = 1, jhi = 0;
        const int h = TRFDMS.handle[size_t(k)];
        if (h < 0) return;
        int ilo = 0, ihi = 0;
        pxj_distrib(h, owner, ilo, ihi, jlo, jhi);
    };
    sw.next = [](int k, int owner) {
        int64_t v = 0;
        pxj_procdlb_next(DLBTIM.handle[size_t(k)], owner, v);
        return v;
    };
    sw.get = [](int k, int col, int rows, double* buf) {
        if (rows > 0) pxj_get(TRFDMS.handle[size_t(k)], 1, rows, col, col, buf);
    };
    sw.gsum = [](double* v, int64_t n) {
        if (n > 0) pxj_gsumf(2984, v, n);
    };
    sw.reset = [] {
        for (int k = 1; k <= 4; ++k) pxj_procdlb_reset(DLBTIM.handle[size_t(k)]);
    };
    if (np == 1) {
        // A lone process takes every column in order: counting here spares a round trip to the
        // data server per column and product.
        auto taken = std::make_shared<std::array<int64_t, 5>>();
        taken->fill(0);
        sw.next = [taken](int k, int) { return (*taken)[size_t(k)]++; };
        sw.reset = [taken] { taken->fill(0); };
        sw.get_block = [](int k, int c0, int c1, int rows, double* buf) {
            if (rows > 0) pxj_get(TRFDMS.handle[size_t(k)], 1, rows, c0, c1, buf);
        };
    }
    return sw;
}

void free_classes() {
    static const char* what[5] = {"", "[OCC OCC|OCC OCC]", "[VIR OCC|OCC OCC]", "[VIR VIR|OCC OCC]", "[VIR OCC|VIR OCC]"};
    for (int k : {3, 1, 2, 4}) {
        if (TRFDMS.handle[size_t(k)] < 0) continue;
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'FREEING DISTRIBUTED STORAGE FOR',1X,A,' INTEGRALS')", std::string(what[k]));
        pxj_destroy(TRFDMS.handle[size_t(k)]);
        TRFDMS.handle[size_t(k)] = -1;
    }
}

// C^T S^x C of every coordinate (NUM x NUM blocks), the AO derivative overlaps assembled from the
// half-derivative records 63-65 (the derivative of each function with respect to its own centre).
void overlap_mo(const std::vector<double>& c, int num, int nqmt, std::vector<double>& s) {
    const int nat = INFOA.nat, nx = 3 * nat;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, l3 = int64_t(num) * num;
    std::vector<double> half(size_t(3 * l3)), sao(size_t(nx * l2), 0.0), smo(static_cast<size_t>(l2)), wrk(static_cast<size_t>(num));
    for (int x = 0; x < 3; ++x) rdd(half.data() + x * l3, l3, 63 + x);
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) {
        const int A = NSHEL.katom[sh];
        const int i0 = NSHEL.kloc[sh], i1 = i0 + NSHEL.kmax[sh] - NSHEL.kmin[sh];
        for (int i = i0; i <= i1; ++i)
            for (int j = 1; j <= num; ++j)
                for (int x = 0; x < 3; ++x)
                    sao[size_t(3 * (A - 1) + x) * l2 + pr(i, j) - 1] += half[size_t(x) * l3 + size_t(j - 1) * num + i - 1];
    }
    s.assign(size_t(nx) * l3, 0.0);
    for (int x = 0; x < nx; ++x) {
        std::fill(smo.begin(), smo.end(), 0.0);
        tftri(smo.data(), sao.data() + size_t(x) * l2, c.data(), wrk.data(), nqmt, num, num);
        double* out = s.data() + size_t(x) * l3;
        for (int a = 1; a <= nqmt; ++a)
            for (int b = 1; b <= nqmt; ++b) out[size_t(a - 1) + size_t(num) * (b - 1)] = smo[size_t(pr(a, b) - 1)];
    }
}

// What the couplings of the averaged states are assembled from after the solve.
struct CpmcCouplingInput {
    const DetSpace& sp;
    const std::vector<double>&c, &es, &g, &hvw;
    const McCpVec& x;
    const std::vector<int32_t>&skip, &irot;
    const std::vector<double>&s, &cmo;
    const StateSelection& sel;
    int nw, nresp, ncore, nact, nqmt;
};

// The state-specific gradients and the non-adiabatic couplings of the averaged states: the
// determinant and orbital terms with the nuclear repulsion gradient as the auxiliary gradient on
// the diagonal, the orbital-overlap term over A(x) = S(x) - 2 U(x), the derivative-overlap term
// over the AO basis; printed, and written to records 3 (the state IROOT names), 491 and 492.
void cpmc_couplings(const CpmcCouplingInput& in) {
    const int nat = INFOA.nat, ncoord = 3 * nat, num = INFOA.num, nw = in.nw, nresp = in.nresp;
    const int64_t l3 = int64_t(num) * num;
    std::vector<double> aux(static_cast<size_t>(ncoord));
    rdd(aux.data(), ncoord, 258);
    std::vector<double> a(size_t(ncoord) * l3, 0.0);
    for (int xc = 0, k = -1; xc < ncoord; ++xc) {
        const double* sx = in.s.data() + size_t(xc) * l3;
        const bool solved = in.skip[size_t(xc)] == 0;
        if (solved) ++k;
        for (int64_t e = 0; e < l3; ++e) {
            double v = sx[e];
            const int32_t n = in.irot[size_t(e)];
            if (solved && n != 0) v -= (n > 0 ? 2.0 : -2.0) * in.x.orb[size_t(k) + size_t(nresp) * (std::abs(n) - 1)];
            a[size_t(xc) + size_t(ncoord) * e] = v;
        }
    }
    std::vector<double> gam(size_t(in.nact) * in.nact * nw * nw);
    mattd1(in.sp, in.c.data(), nw, gam.data());
    NacTerms t;
    t.nw = nw, t.ncoord = ncoord, t.nresp = nresp, t.num = num, t.nqmt = in.nqmt, t.ncore = in.ncore, t.nact = in.nact;
    t.hij = in.hvw.data(), t.aux = aux.data(), t.e = in.es.data(), t.z = in.g.data(), t.u = in.x.orb.data();
    t.a = a.data(), t.gam = gam.data(), t.skip = in.skip.data(), t.irot = in.irot.data();
    std::vector<double> nac(size_t(ncoord) * nw * nw);
    fmnac_terms(t, nac.data());
    std::vector<double> half(size_t(3) * l3);
    for (int k = 0; k < 3; ++k) rdd(half.data() + k * l3, l3, 63 + k);
    std::vector<int32_t> atom(static_cast<size_t>(num), 0);
    for (int sh = 1; sh <= NSHEL.nshell; ++sh)
        for (int i = NSHEL.kloc[sh]; i <= NSHEL.kloc[sh] + NSHEL.kmax[sh] - NSHEL.kmin[sh]; ++i)
            atom[size_t(i - 1)] = NSHEL.katom[sh];
    fmnac_overlap(nac.data(), nw, nat, num, in.ncore, in.nact, in.cmo.data(), gam.data(), half.data(), atom.data());
    const Detwfn& dw = DETWFN;
    std::vector<double> spin(static_cast<size_t>(dw.nstate));
    for (int r = 1; r <= dw.nstate; ++r) spin[size_t(r - 1)] = dw.stspin[size_t(r)];
    const NacRecords r =
        fmnac_report(nac.data(), nw, nat, dw.nstate, &dw.wstate[1], spin.data(), dw.spinmu, in.sel.iroot_pos);
    if (!r.rec3.empty()) wrd(r.rec3.data(), ncoord, 3);
    wrd(r.rec491.data(), int64_t(r.rec491.size()), 491);
    if (!r.rec492.empty()) wrd(r.rec492.data(), int64_t(r.rec492.size()), 492);
}

}  // namespace

void cpmcx() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool print = master && OUTPUT.nprint != -5;
    const bool check = RUNOPT.exetyp == "CHECK";
    const bool hessian = RUNOPT.runtyp == "HESSIAN";
    const Detwfn& dw = DETWFN;
    const int nat = INFOA.nat, ncoord = 3 * nat, num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const int ncore = dw.ncore, nact = dw.nact, norb = ncore + nact, nvir = nqmt - norb;
    const int na = dw.nalact, nb = dw.nbeact;
    const int nact2 = nact * (nact + 1) / 2;
    const int64_t nact4 = int64_t(nact2) * (nact2 + 1) / 2, l2 = int64_t(num) * (num + 1) / 2,
                  l3 = int64_t(num) * num;
    if (master) {
        fwrite(iw, "(/,5X,49(1H-),/,5X,'COUPLED-PERTURBED MULTICONFIGURATION HARTREE-FOCK',/,5X,49(1H-))");
        flshbf(iw);
    }
    const bool ormas = MCINP.cistep == "ORMAS";
    const int64_t words0 = gotfm();
    std::vector<int32_t> skip;
    const int nresp = cpmc_skip_flags(skip);
    std::vector<int32_t> orbsym = read_ints(num, 262);
    cortra(orbsym.data(), norb, ncore);
    // The ORMAS tables: those of the state's irrep, in which the vectors are stored, and those of
    // every determinant of the limits. FCCWFN holds the first orbitals of the spaces in MO numbering.
    OrTables otsym, otfull;
    std::unique_ptr<OrSpace> ossym, osfull;
    std::vector<int32_t> irot;
    int nrot = 0;
    if (ormas) {
        const Fccwfn& f = FCCWFN;
        ormcp(f, ncore, nact, na, nb, orbsym.data(), dw.ngen, dw.istsym, f.fdirct != 0, otsym, otfull);
        ossym = std::make_unique<OrSpace>(otsym);
        osfull = std::make_unique<OrSpace>(otfull);
        std::vector<int32_t> mstart(size_t(f.nspace) + 1);
        for (int i = 0; i <= f.nspace; ++i) mstart[size_t(i)] = f.mstart[size_t(i + 1)] - ncore;
        // Limits that remove determinants bring the rotations between the spaces into the
        // response equations; without them those rotations are redundant.
        nrot = fmpair_ormas(irot, num, ncore, nact, nqmt, f.nspace, mstart.data(), ormas_restricted(otfull));
        const OrRhsWords ow = jcporm_words(otfull, dw.ngen > 0 ? 1 << dw.ngen : 1, num, f.fdirct != 0);
        jcporm_memory(iw, master, words0, ow, otfull);
    } else {
        nrot = fmpair(irot, num, ncore, nact, nqmt);
    }
    // The states that take part.
    std::vector<double> spin(static_cast<size_t>(dw.nstate));
    for (int r = 1; r <= dw.nstate; ++r) spin[size_t(r - 1)] = dw.stspin[size_t(r)];
    const StateSelection sel =
        select_states(dw.nstate, dw.iroot, dw.pures != 0, &dw.wstate[1], spin.data(), dw.spinmu);
    cpmc_check_states(sel, hessian);
    if (sel.roots.empty()) {
        if (master) lwrite(iw, "CPMCX: NO STATE WITH A NONZERO WEIGHT");
        abrt();
    }
    // The CI vector lives in the space of the state's irrep; its responses to displacements of
    // other irreps need every determinant of the string product.
    DetSpaceStore stsym, st;
    const std::vector<int32_t> ones(size_t(std::max(nact, 1)), 1);
    if (!ormas) {
        make_detspace(stsym, orbsym.data(), nact, na, nb, dw.ngen, dw.istsym);
        make_detspace(st, ones.data(), nact, na, nb, 0, 1);
    }
    const DetSpace& sp = st.sp;
    const int64_t ndets = ormas ? osfull->ndet() : sp.ndet, ndetsy = ormas ? ossym->ndet() : stsym.sp.ndet;
    const int64_t npack = 9 * int64_t(nat) * (nat + 1) / 2;
    std::vector<double> fcm(size_t(ncoord) * ncoord, 0.0), rec67(size_t(ncoord + npack));
    std::vector<double> grad(static_cast<size_t>(ncoord));
    // Words of the step's arrays, as printed in the memory lines.
    const int nw = int(sel.roots.size());
    const int64_t vwords =
        int64_t(ncoord) * (3 * l3 + l2 + nact4 + 3) + ndets * (ncoord + 4) * nw + int64_t(nresp) * nrot * 4;
    if (check) {
        cpchk1(vwords, nw, ncoord, ndets);
        std::fill(grad.begin(), grad.end(), 0.0);
        wrd(grad.data(), ncoord, 3);
        wrd(grad.data(), ncoord, 29);
        rdd(rec67.data(), ncoord + npack, 67);
        cpwab0(fcm.data(), rec67.data() + ncoord, nat);
        wrd(fcm.data(), int64_t(ncoord) * ncoord, 4);
        std::vector<double> dd(size_t(9) * nat, 0.0);
        wrd(dd.data(), 9 * nat, 34);
        if (print) {
            fwrite(iw, "(/,1X,'FINISHED SETTING UP RIGHT-HAND SIDE.')");
            fwrite(iw,
                   "(/,1X,'CALCULATING MCSCF ELECTRONIC HESSIAN ON THE FLY.',/,1X,'# OF ORBITAL ROTATIONS   = ',I10,/,"
                   "1X,'LENGTH OF DET. EXPANSION = ',I10)",
                   nrot, ndets);
            fwrite(iw, "(1X,'SOLVING FOR',I5,' NUCLEAR RESPONSES AND',I2,' ELECTRIC FIELD RESPONSES')", nresp, 0);
            cpchk2(vwords, nw, nresp, ncoord, ndets, l3);
        }
        if (master) fwrite(iw, "(/,1X,'...... DONE WITH CPMCHF EQUATIONS ......')");
        timit(1);
        return;
    }
    if (print)
        fwrite(iw,
               "(/,1X,'SETTING UP RIGHT-HAND SIDE OF CPMCHF EQUATIONS.',/,1X,'# OF WORDS REQUIRED  = ',I10,/,1X,'# OF "
               "WORDS AVAILABLE = ',I10,/,1X,'NOTE THAT THE CP-MCHF DISTRIBUTED MEMORY',' REQUIREMENTS ARE JUST THE',/,"
               "1X,'MEMORY NEEDED TO STORE TRANSFORMED INTEGRAL',' CLASSES (ALLOCATED ABOVE).')",
               vwords, words0);
    // The CI vectors of the selected states, each in the full string product (ndets values a state).
    const int cunit = CIFILS.nft12;
    civec_open(cunit);
    int32_t nvec = 0, ndf = 0;
    civec_header(cunit, nvec, ndf);
    cpmc_check_civec(nvec, ndf, dw.nstate, ndetsy);
    std::vector<double> c(static_cast<size_t>(ndets * nw), 0.0), tmp(static_cast<size_t>(std::max<int64_t>(ndetsy, 1)));
    std::vector<double> es(static_cast<size_t>(nw));
    for (int r = 1, n = 0; r <= dw.nstate; ++r) {
        if (!civec_read(cunit, tmp.data(), ndetsy)) {
            if (master) lwrite(iw, "UNEXPECTED END OF FILE ON UNIT", cunit);
            abrt();
        }
        if (n >= nw || r != sel.roots[size_t(n)]) continue;
        es[size_t(n)] = ENRGYS.w[size_t(14 + std::min(r, MXDETST))];
        if (print)
            fwrite(iw,
                   hessian ? "(1X,'COMPUTING HESSIAN OF STATE WITH E=',F20.10,' S=',F5.1)"
                           : "(1X,'COMPUTING NACME FOR STATE WITH E=',F20.10,' S=',F5.1)",
                   es[size_t(n)], dw.stspin[size_t(r)]);
        if (ormas)
            ormas_expand(*ossym, *osfull, tmp.data(), 1, c.data() + size_t(ndets) * n);
        else
            cpmc_full_vector(stsym.sp, sp, tmp.data(), c.data() + size_t(ndets) * n);
        ++n;
    }
    seqrew(cunit);
    std::vector<int> sspin(static_cast<size_t>(nw));
    for (int n = 0; n < nw; ++n) sspin[size_t(n)] = int(dw.stspin[size_t(sel.roots[size_t(n)])] + 0.3);
    const double* wts = nw > 1 ? sel.weights.data() : nullptr;
    // The integral part of the gradient and Hessian.
    rdd(rec67.data(), ncoord + npack, 67);
    std::copy(rec67.begin(), rec67.begin() + ncoord, grad.begin());
    wrd(grad.data(), ncoord, 3);
    wrd(grad.data(), ncoord, 29);
    cpwab0(fcm.data(), rec67.data() + ncoord, nat);
    // Orbitals, Lagrangian, active densities.
    std::vector<double> cmo(static_cast<size_t>(l3)), lag(static_cast<size_t>(l3)), d1(size_t(std::max(nact2, 1))),
        g2(size_t(std::max<int64_t>(nact4, 1)));
    rdd(cmo.data(), l3, 15);
    rdd(lag.data(), l3, 403);
    rdd(d1.data(), nact2, 320);
    gttpdm(CIFILS.nft15, nact, int(INTFIL.nintmx), PCKLAB.labsiz, g2.data());
    // The integral classes over all kept orbitals and the bare MO Hamiltonian (record 355).
    std::vector<double> hc(static_cast<size_t>(l2));
    rdd(hc.data(), l2, 35);
    const double ec6 = ENRGYS.w[6];
    {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        trfmcx(OUTPUT.nprint == -5 ? -5 : 0, 0, norb, nqmt, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1);
        PAR.dskwrk = dsk;
    }
    wrd(hc.data(), l2, 35);
    ENRGYS.w[6] = ec6;
    rdd(cmo.data(), l3, 15);
    Classes cls;
    gather(cls, norb, nvir);
    std::vector<double> hmo(static_cast<size_t>(int64_t(nqmt) * (nqmt + 1) / 2));
    rdd(hmo.data(), int64_t(hmo.size()), 355);
    McOrbHessian t;
    t.ncore = ncore, t.nact = nact, t.nqmt = nqmt, t.num = num, t.nrot = nrot;
    t.irot = irot.data(), t.h = hmo.data(), t.lag = lag.data(), t.d1 = d1.data(), t.g2 = g2.data();
    t.ints.norb = norb, t.ints.nvir = nvir;
    t.ints.oooo = cls.oooo.data(), t.ints.vooo = cls.vooo.data();
    // The unperturbed active Hamiltonian: core Fock block, active integrals, core energy.
    std::vector<double> h1(size_t(std::max(nact2, 1))), h2(size_t(std::max<int64_t>(nact4, 1)));
    double ecore = enuc_molecule();
    for (int k = 1; k <= ncore; ++k) {
        ecore += 2 * hmo[size_t(pr(k, k) - 1)];
        for (int l = 1; l <= ncore; ++l) ecore += 2 * t.ints(k, k, l, l) - t.ints(k, l, l, k);
    }
    for (int a = 1; a <= nact; ++a)
        for (int b = 1; b <= a; ++b) {
            const int A = ncore + a, B = ncore + b;
            double v = hmo[size_t(pr(A, B) - 1)];
            for (int k = 1; k <= ncore; ++k) v += 2 * t.ints(A, B, k, k) - t.ints(A, k, k, B);
            h1[size_t(pr(a, b) - 1)] = v;
            for (int e = 1; e <= nact; ++e)
                for (int f = 1; f <= e; ++f)
                    if (pr(a, b) >= pr(e, f)) h2[size_t(pr(pr(a, b), pr(e, f)) - 1)] = t.ints(A, B, ncore + e, ncore + f);
        }
    if (OUTPUT.nprint == 1 && master) {
        double e = ecore;
        for (int a = 1; a <= nact; ++a)
            for (int b = 1; b <= nact; ++b) e += d1[size_t(pr(a, b) - 1)] * h1[size_t(pr(a, b) - 1)];
        for (int a = 1; a <= nact; ++a)
            for (int b = 1; b <= nact; ++b)
                for (int e2 = 1; e2 <= nact; ++e2)
                    for (int f = 1; f <= nact; ++f)
                        e += 0.5 * g2[size_t(pr(pr(a, b), pr(e2, f)) - 1)] * h2[size_t(pr(pr(a, b), pr(e2, f)) - 1)];
        fwrite(iw, "(1X,'CPMCX: ENERGY FROM THE DENSITIES AND MO INTEGRALS =',F20.10)", e);
    }
    // Skeleton pieces of every coordinate from FOCKDER and record 259.
    McPerturbed p;
    p.ncoord = ncoord;
    p.fock.assign(size_t(ncoord) * l2, 0.0);
    p.act.assign(size_t(ncoord) * std::max<int64_t>(nact4, 1), 0.0);
    p.gen.assign(size_t(ncoord) * l3, 0.0);
    p.ecore.assign(size_t(ncoord), 0.0);
    {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqrew(FOCKDER_UNIT);
        for (int x = 0; x < ncoord; ++x) {
            int64_t len = l2;
            sqread(FOCKDER_UNIT, p.fock.data() + size_t(x) * l2, len);
            len = std::max<int64_t>(nact4, 1);
            sqread(FOCKDER_UNIT, p.act.data() + size_t(x) * std::max<int64_t>(nact4, 1), len);
            len = l3;
            sqread(FOCKDER_UNIT, p.gen.data() + size_t(x) * l3, len);
        }
        PAR.dskwrk = dsk;
    }
    rdd(p.ecore.data(), ncoord, 259);
    overlap_mo(cmo, num, nqmt, p.s);
    // The overlap term of the force constants, then the connection of the perturbed operators.
    jcpovr_overlap_fcm(t, p, fcm.data());
    create_counters();
    const McColumnSweep sweep = distributed_sweep(OUTPUT.nprint == -5 ? -1 : iw, master);
    sweep.reset();
    jcpovr_connect(t, p, &sweep);
    // The core Fock matrix over every kept orbital, from the sweep's core two-electron part: the
    // CI blocks read its virtual block, whose integrals are not gathered.
    std::vector<double> fcore(size_t(l3), 0.0);
    for (int q = 1; q <= nqmt; ++q)
        for (int r = 1; r <= nqmt; ++r)
            fcore[size_t(r - 1) + size_t(num) * (q - 1)] = hmo[size_t(pr(r, q) - 1)] + p.fi[size_t(pr(r, q) - 1)];
    t.fcore = fcore.data();
    {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqrew(FOCKDER_UNIT);
        for (int x = 0; x < ncoord; ++x) sqwrit(FOCKDER_UNIT, p.gen.data() + size_t(x) * l3, l3);
        seqrew(FOCKDER_UNIT);
        PAR.dskwrk = dsk;
    }
    // The electronic gradient: record 3 less the nuclear repulsion (record 258).
    std::vector<double> gnuc(static_cast<size_t>(ncoord));
    rdd(gnuc.data(), ncoord, 258);
    for (int x = 0; x < ncoord; ++x) grad[size_t(x)] -= gnuc[size_t(x)];
    // The CI right-hand sides.
    std::vector<double> h1x(size_t(ncoord) * std::max(nact2, 1)), h2x(size_t(ncoord) * std::max<int64_t>(nact4, 1));
    for (int x = 0; x < ncoord; ++x) {
        for (int a = 1; a <= nact; ++a)
            for (int b = 1; b <= a; ++b)
                h1x[size_t(x) + size_t(ncoord) * (pr(a, b) - 1)] =
                    p.fock[size_t(x) * l2 + size_t(pr(ncore + a, ncore + b) - 1)];
        for (int64_t e = 0; e < nact4; ++e) h2x[size_t(x) + size_t(ncoord) * e] = p.act[size_t(x * nact4 + e)];
    }
    // The own determinants of this process.
    const bool par = PAR.goparr();
    const int nproc = par ? PAR.nproc : 1, me = par ? PAR.me : 0;
    const ItemRange own = block_range(int(ndets), nproc, me);
    const int nloc = own.last - own.first + 1, ndloc = std::max(own.largest, 1);
    CiRhsInput in;
    const double w1 = 1.0;
    const double* w = wts ? wts : &w1;
    const int npair = nw * (nw + 1) / 2;
    in.sp = &sp, in.ncoord = ncoord, in.nw = nw, in.first = own.first, in.last = own.last;
    in.h1x = h1x.data(), in.h2x = h2x.data(), in.ecorex = p.ecore.data(), in.h1 = h1.data(), in.h2 = h2.data();
    in.ecore = ecore, in.c = c.data(), in.w = w, in.e = es.data(), in.spin = sspin.data();
    std::vector<double> rhs(size_t(ncoord) * std::max(nloc, 1) * nw), dnl(size_t(std::max(nloc, 1)) * nw),
        pairs(static_cast<size_t>(std::max<int64_t>(npair, 1))), hvw(size_t(ncoord) * std::max<int64_t>(npair, 1));
    // The CI diagonal in the solver's layout (ndloc values a state): each state's block weighted,
    // the shift on the references not.
    std::vector<double> cdiag(size_t(ndloc) * nw, 1.0);
    if (ormas) {
        // One state (the input refuses the couplings over ORMAS spaces).
        OrRhsInput oin;
        oin.sp = osfull.get(), oin.ncoord = ncoord, oin.nw = 1, oin.first = own.first, oin.last = own.last;
        oin.h1x = in.h1x, oin.h2x = in.h2x, oin.ecorex = in.ecorex, oin.h1 = in.h1, oin.h2 = in.h2;
        oin.ecore = ecore, oin.c = c.data(), oin.w = w, oin.e = es.data();
        jcporm(oin, rhs.data(), cdiag.data(), pairs.data(), hvw.data());
    } else {
        jcpdet(in, rhs.data(), dnl.data(), pairs.data(), hvw.data());
        for (int k = 0; k < nw; ++k)
            for (int d = 0; d < nloc; ++d) {
                const double cv = c[size_t(own.first - 1 + d) + size_t(ndets) * k];
                const double shift = std::fabs(cv) >= 1.0e-9 ? 0.5 * cv * cv : 0.0;
                cdiag[size_t(d) + size_t(ndloc) * k] = w[k] * (dnl[size_t(d) + size_t(nloc) * k] - shift) + shift;
            }
    }
    {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        seqopn(19, "WORK19", "UNKNOWN", false, "UNFORMATTED");
        seqrew(19);
        std::vector<double> r(size_t(ndloc) * nw, 0.0);
        for (int x = 0; x < ncoord; ++x) {
            for (int k = 0; k < nw; ++k)
                for (int d = 0; d < nloc; ++d)
                    r[size_t(d) + size_t(ndloc) * k] = rhs[size_t(x) + size_t(ncoord) * (size_t(d) + size_t(nloc) * k)];
            sqwrit(19, r.data(), int64_t(r.size()));
        }
        PAR.dskwrk = dsk;
    }
    if (print) {
        fwrite(iw, "(/,1X,'FINISHED SETTING UP RIGHT-HAND SIDE.')");
        fwrite(iw,
               "(/,1X,'CALCULATING MCSCF ELECTRONIC HESSIAN ON THE FLY.',/,1X,'# OF ORBITAL ROTATIONS   = ',I10,/,1X,"
               "'LENGTH OF DET. EXPANSION = ',I10)",
               nrot, ndets);
        fwrite(iw, "(1X,'SOLVING FOR',I5,' NUCLEAR RESPONSES AND',I2,' ELECTRIC FIELD RESPONSES')", nresp, 0);
        fwrite(iw,
               "(/,1X,'SOLVING CPMCHF EQUATIONS USING CG ALGORITHM.',/,1X,'# OF WORDS REQUIRED  = ',I10,/,1X,'# OF "
               "WORDS AVAILABLE = ',I10)",
               vwords, words0);
        flshbf(iw);
    }
    // The solver.
    McCpSizes s;
    s.nrot = nrot, s.nw = nw, s.npair = std::max(nw * (nw - 1) / 2, 1), s.nresp = nresp, s.ndets = int(ndets),
    s.first = own.first, s.last = own.last, s.ndloc = ndloc;
    McCiHessian cit;
    cit.sp = &sp, cit.c0 = c.data(), cit.ecore_minus_e = ecore - es[0], cit.spin = sspin[0], cit.orb = t;
    McOrCiHessian ocit;
    ocit.sp = osfull.get(), ocit.c0 = c.data(), ocit.ecore_minus_e = ecore - es[0], ocit.orb = t;
    // The averaged product: the state-transition Fock blocks of the references and twice the pair
    // terms as the state-rotation diagonal.
    std::vector<double> gst, sdiag(static_cast<size_t>(s.npair), 0.0);
    McAveragedHessian avt;
    if (nw > 1) {
        gst.assign(size_t(l3) * nw * nw, 0.0);
        state_fock_blocks(t, sp, c.data(), nw, gst.data());
        for (int e = 0; e < nw * (nw - 1) / 2; ++e) sdiag[size_t(e)] = 2 * pairs[size_t(e)];
        avt.sp = &sp, avt.nw = nw, avt.c0 = c.data(), avt.e = es.data(), avt.w = w, avt.g = gst.data();
        avt.sdiag = sdiag.data(), avt.spin = sspin.data(), avt.ecore = ecore, avt.orb = t;
    }
    McRhsData rd;
    rd.c = c.data(), rd.hvw = hvw.data(), rd.w = w, rd.irot = irot.data(), rd.num = num, rd.norb = norb,
    rd.ncoord = ncoord, rd.fockder = FOCKDER_UNIT, rd.work19 = 19;
    // The solver sums the orbital part of every product over the processes: the two-electron part
    // of the orbital-orbital block comes from the integral columns the counters hand each process
    // (reset before every product), the one-electron part from the master. The CI product is
    // formed whole from the full-length direction; each process keeps its own determinants.
    McCpOps ops;
    ops.rhs = [&](McCpVec& b) { fmrhs(s, rd, skip.data(), b); };
    ops.orbital = [&](const McCpVec& v, const double*, McCpVec& hp) {
        hsmltp(t, sweep, v.orb.data(), hp.orb.data(), nresp, master);
    };
    std::vector<double> sig(size_t(std::max(nresp, 1)) * ndets * nw);
    ops.ci = [&](const McCpVec& v, const double* cifull, McCpVec& hp) {
        std::vector<double> po(hp.orb.size(), 0.0);
        if (nw > 1)
            hsmltc_averaged(avt, v.orb.data(), cifull, v.state.data(), sig.data(), po.data(), hp.state.data(), nresp);
        else if (ormas)
            hsscx1(ocit, v.orb.data(), cifull, sig.data(), po.data(), nresp);
        else
            hsmltc(cit, v.orb.data(), cifull, sig.data(), po.data(), nresp);
        if (master)
            for (size_t i = 0; i < po.size(); ++i) hp.orb[i] += po[i];
        for (int k = 0; k < nw; ++k)
            for (int d = 0; d < nloc; ++d)
                for (int r = 0; r < nresp; ++r)
                    hp.ci[size_t(r) + size_t(nresp) * (size_t(d) + size_t(ndloc) * k)] =
                        sig[size_t(r) + size_t(nresp) * (size_t(own.first - 1 + d) + size_t(ndets) * k)];
    };
    ops.reset = [&] { sweep.reset(); };
    McCpVec diag;
    diag.orb = p.diag;
    diag.ci = cdiag;
    diag.state.assign(static_cast<size_t>(s.npair), 0.0);
    for (int e = 0; e < nw * (nw - 1) / 2; ++e) diag.state[size_t(e)] = pairs[size_t(e)];
    McCpVec x;
    if (nresp > 0) mccpcg(s, ops, diag, skip.data(), ncoord, x);
    // Force constants: the overlap term of the perturbed generalised Fock matrix and the responses
    // (the replicated terms from the master, the CI term from every process's own determinants;
    // over several states the CI term and the response densities are those of the first state's
    // block, the records are written as in a single-state run).
    std::vector<double> add(size_t(ncoord) * ncoord, 0.0), v(static_cast<size_t>(nrot)), bci(size_t(std::max(nloc, 1)));
    for (int xc = 0; xc < ncoord; ++xc) {
        const double* f = p.gen.data() + size_t(xc) * l3;
        std::fill(v.begin(), v.end(), 0.0);
        for (int j = 1; j <= norb; ++j)
            for (int i = 1; i <= num; ++i) {
                const int32_t n = irot[size_t(i - 1) + size_t(num) * (j - 1)];
                if (n != 0) v[size_t(std::abs(n) - 1)] += (n > 0 ? 2.0 : -2.0) * f[size_t(i - 1) + size_t(num) * (j - 1)];
            }
        for (int d = 0; d < nloc; ++d)
            bci[size_t(d)] = 2 * (rhs[size_t(xc) + size_t(ncoord) * d] - hvw[size_t(xc)] * c[size_t(own.first - 1 + d)]);
        int k = -1;
        for (int y = 0; y < ncoord; ++y) {
            const double* sy = p.s.data() + size_t(y) * l3;
            double val = 0;
            if (master)
                for (int64_t e = 0; e < l3; ++e) val -= f[e] * sy[e];
            if (skip[size_t(y)] == 0) {
                ++k;
                if (master)
                    for (int n = 0; n < nrot; ++n) val += v[size_t(n)] * x.orb[size_t(k) + size_t(nresp) * n];
                for (int d = 0; d < nloc; ++d) val += bci[size_t(d)] * x.ci[size_t(k) + size_t(nresp) * d];
            }
            add[size_t(xc) + size_t(ncoord) * y] = val;
        }
    }
    if (par) pxj_gsumf(2981, add.data(), int64_t(add.size()));
    for (size_t e = 0; e < add.size(); ++e) fcm[e] += add[e];
    // The CI responses over all determinants, for the response densities.
    std::vector<double> yfull(size_t(std::max(nresp, 1)) * ndets, 0.0);
    for (int d = 0; d < nloc; ++d)
        for (int k = 0; k < nresp; ++k)
            yfull[size_t(k) + size_t(nresp) * (own.first - 1 + d)] = x.ci[size_t(k) + size_t(nresp) * d];
    if (par) pxj_gsumf(2982, yfull.data(), int64_t(yfull.size()));
    // Dipole derivatives: the orbital relaxation and the response density of the active space.
    std::vector<double> dip(size_t(3) * l2), ddr(size_t(9) * nat, 0.0);
    cpdipmo(cmo.data(), num, nqmt, dip.data());
    std::vector<double> gam(size_t(std::max(nresp, 1)) * std::max(nact2, 1), 0.0);
    if (ormas) {
        // The symmetrised transition densities of c with the own rows of every response.
        if (nresp > 0 && nloc > 0) ormdd1(*osfull, c.data(), x.ci.data(), nresp, own.first, own.last, gam.data());
        if (par) pxj_gsumf(2983, gam.data(), int64_t(gam.size()));
    } else {
        const int nir = 1;
        const int64_t nstra = sp.nstra, nstrb = sp.nstrb;
        const int64_t need = 3 * int64_t(na) + nb + 45 + 3 * int64_t(na) * (nact - na) + int64_t(nact) * nact +
                             2 * (nstra + nstrb) + 5 * int64_t(nir) + int64_t(nir) * nir;
        std::vector<int32_t> iwrk(static_cast<size_t>(need));
        std::vector<double> up(static_cast<size_t>(ndets)), dn(static_cast<size_t>(ndets)), dp(size_t(std::max(nact2, 1))),
            dm(size_t(std::max(nact2, 1)));
        for (int k = 0; k < nresp; ++k) {
            for (int64_t d = 0; d < ndets; ++d) {
                const double y = yfull[size_t(k) + size_t(nresp) * d];
                up[size_t(d)] = c[size_t(d)] + y, dn[size_t(d)] = c[size_t(d)] - y;
            }
            matrd1(iw, dp.data(), nact2, norb, ncore, na, nb, up.data(), ndets, sp.ifa, iwrk.data(), need, ones.data(), 0,
                   1, nir);
            matrd1(iw, dm.data(), nact2, norb, ncore, na, nb, dn.data(), ndets, sp.ifa, iwrk.data(), need, ones.data(), 0,
                   1, nir);
            for (int e = 0; e < nact2; ++e) gam[size_t(k) + size_t(nresp) * e] = 0.5 * (dp[size_t(e)] - dm[size_t(e)]);
        }
    }
    {
        std::vector<double> a(static_cast<size_t>(l3)), m(static_cast<size_t>(l3));
        for (int comp = 0; comp < 3; ++comp) {
            const double* mu = dip.data() + size_t(comp) * l2;
            auto MU = [&](int i, int j) { return mu[size_t(pr(i, j) - 1)]; };
            std::fill(m.begin(), m.end(), 0.0);
            for (int i = 1; i <= nqmt; ++i) {
                for (int j = 1; j <= ncore; ++j) m[size_t(i - 1) + size_t(num) * (j - 1)] = 2 * MU(i, j);
                for (int j = 1; j <= nact; ++j) {
                    double val = 0;
                    for (int l = 1; l <= nact; ++l) val += d1[size_t(pr(j, l) - 1)] * MU(i, ncore + l);
                    m[size_t(i - 1) + size_t(num) * (ncore + j - 1)] = val;
                }
            }
            int k = -1;
            for (int y = 0; y < ncoord; ++y) {
                std::copy(p.s.begin() + size_t(y) * l3, p.s.begin() + size_t(y + 1) * l3, a.begin());
                const bool solved = skip[size_t(y)] == 0;
                if (solved) {
                    ++k;
                    for (int64_t e = 0; e < l3; ++e)
                        if (irot[size_t(e)] != 0) {
                            const int32_t n = irot[size_t(e)];
                            a[size_t(e)] -= (n > 0 ? 2.0 : -2.0) * x.orb[size_t(k) + size_t(nresp) * (std::abs(n) - 1)];
                        }
                }
                double val = 0;
                for (int64_t e = 0; e < l3; ++e) val += a[size_t(e)] * m[size_t(e)];
                if (solved)
                    for (int j = 1; j <= nact; ++j)
                        for (int l = 1; l <= j; ++l)
                            val -= (j == l ? 1.0 : 2.0) * MU(ncore + j, ncore + l) * gam[size_t(k) + size_t(nresp) * (pr(j, l) - 1)];
                ddr[size_t(comp) + 3 * size_t(y)] = val;
            }
        }
    }
    cpsym(fcm.data(), ncoord);
    wrd(fcm.data(), int64_t(ncoord) * ncoord, 4);
    {
        std::vector<double> ddm(size_t(9) * nat);
        rdd(ddm.data(), 9 * nat, 34);
        for (size_t q = 0; q < ddm.size(); ++q) ddm[q] += ddr[q];
        wrd(ddm.data(), 9 * nat, 34);
        cpsddm(ncoord);
    }
    if (nw > 1)
        cpmc_couplings(CpmcCouplingInput{sp, c, es, gst, hvw, x, skip, irot, p.s, cmo, sel, nw, nresp, ncore, nact, nqmt});
    free_counters();
    free_classes();
    if (master) fwrite(iw, "(/,1X,'...... DONE WITH CPMCHF EQUATIONS ......')");
    timit(1);
}

}  // namespace korvid

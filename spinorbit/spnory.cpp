// The spin-orbit CI over multiplicities: the services and set-up rules of its pair loop and the
// level summary.
#include "spinorbit/spnory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "spinorbit/hsores.h"
#include "spinorbit/so2e.h"
#include "spinorbit/spndia.h"
#include "spinorbit/symscr.h"

namespace korvid {

// Builds lookup tables for pairs stored as triangles. The pair (2,3) has number 3*2/2 + 2 = 5 in
// either order, with sign 1 as (2,3) and -1 as (3,2), since the integrals change sign when the
// pair is exchanged. pos is the row inside the batch: for first = 4 and count = 3, pair 5 is row
// 2, while pair 2 lies outside and gets row 4.
void qindex(int a, int first, int count, double* sign, int32_t* idx, int32_t* pos) {
    for (int q = 1; q <= a; ++q)
        for (int p = 1; p <= q; ++p) {
            const int32_t id = q * (q - 1) / 2 + p;
            // Row count + 1 is the zero row so_pack_active leaves at the end, so a pair outside
            // the batch contributes nothing without a test in the reader.
            const int32_t at = id >= first && id < first + count ? id - first + 1 : count + 1;
            const size_t pq = size_t(p - 1) + size_t(a) * size_t(q - 1), qp = size_t(q - 1) + size_t(a) * size_t(p - 1);
            idx[pq] = idx[qp] = id;
            pos[pq] = pos[qp] = at;
            sign[pq] = 1.0;
            sign[qp] = p == q ? 1.0 : -1.0;
        }
}

// Writes the vector as consecutive records from the start of the unit: n = 10 and nbuf = 4 give
// records of 4, 4 and 2. A later cachedaxpy needs the same n and nbuf to meet the same records. An
// empty vector leaves the unit untouched.
void cachevec(int unit, int64_t n, const double* x, int64_t stride, int64_t nbuf) {
    if (n == 0) return;
    if (nbuf <= 0) abrt();
    seqrew(unit);
    std::vector<double> rec(size_t(std::min(n, nbuf)));
    for (int64_t at = 0; at < n; at += nbuf) {
        const int64_t len = std::min(nbuf, n - at);
        // Gathering into rec makes the record contiguous whatever the stride of x.
        for (int64_t k = 0; k < len; ++k) rec[size_t(k)] = x[(at + k) * stride];
        sqwrit(unit, rec.data(), len);
    }
}

// Adds alpha times the vector stored by cachevec to y, one record at a time, so buf needs room for
// a single record and not for the vector.
void cachedaxpy(int unit, int64_t n, double alpha, double* y, int64_t incy, double* buf, int64_t nbuf) {
    if (n == 0) return;
    if (nbuf <= 0) abrt();
    seqrew(unit);
    for (int64_t at = 0; at < n; at += nbuf) {
        int64_t len = std::min(nbuf, n - at);
        const int64_t want = len;
        // sqread changes len to what it found, hence the copy in want; a short record stops the
        // run before incomplete data reach y.
        sqread(unit, buf, len);
        if (len != want) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'THE SPILL FILE',I4,' ENDS EARLY.')", unit);
            abrt();
        }
        for (int64_t k = 0; k < len; ++k) y[(at + k) * incy] += alpha * buf[k];
    }
}

// f has the indices j, l, m, b with j running fastest, and holds s(j,l) on m = b plus twice s(m,b)
// on j = l, where s is +1/2 for index 1 and -1/2 for index 2. So f(1,1,1,1) = 0.5 + 1 = 1.5 and
// f(1,1,2,2) = 0.5 - 1 = -0.5.
void formf(double* f, double* g) {
    auto s = [](int a, int b) { return a != b ? 0.0 : a == 1 ? 0.5 : -0.5; };
    for (int b = 1; b <= 2; ++b)
        for (int m = 1; m <= 2; ++m)
            for (int l = 1; l <= 2; ++l)
                for (int j = 1; j <= 2; ++j)
                    f[(j - 1) + 2 * (l - 1) + 4 * (m - 1) + 8 * (b - 1)] =
                        (m == b ? s(j, l) : 0.0) + (j == l ? 2.0 * s(m, b) : 0.0);
    // g is a 4 x 4 matrix by columns, element (r,c) at r-1 + 4(c-1); its four corners are the
    // nonzero elements.
    std::fill(g, g + 16, 0.0);
    g[0] = 0.5;    // (1,1)
    g[3] = -0.5;   // (4,1)
    g[12] = 0.5;   // (1,4)
    g[15] = -0.5;  // (4,4)
}

// The order of the steps matters. Choice 3 without doubly occupied orbitals in ndocmc falls back
// to 1 before the core sets are counted. Choice -1 becomes 3 after the count, so it keeps one core
// set but still gets two matrices.
SoCoreChoice so_core_choice(int choice, int ndocmc, int nfzc) {
    SoCoreChoice c;
    c.choice = choice == 3 && ndocmc == 0 ? 1 : choice;
    c.coresets = c.choice > 1 && ndocmc != nfzc ? 2 : 1;
    if (c.choice == -1) c.choice = 3;
    c.nmat = c.choice > 0 ? 2 : 1;
    return c;
}

// Upper bound on the number of open shells. An excitation can open two more, so nopen = 2 and
// iexcit = 2 give 6. Otherwise electrons and orbitals limit it: ndoc = 3, nopen = 2, nval = 1 with
// fors and x = 0 give min(8, 6) = 6.
int so_mxspin(int ndoc, int nopen, int nval, int x, bool fors, int iexcit) {
    if (!fors && x == 0) return nopen + 2 * iexcit;
    const int nel = 2 * ndoc + nopen, norb = ndoc + nopen + nval;
    return std::min(nel, norb + x);
}

// The bound is exclusive: nwdvar = 2 gives a limit of 32, so 31 passes and 32 stops the run. The
// max keeps a zero nwdvar from dividing.
void so_check_mxspin(int mxspin, int nwdvar) {
    const int limit = 64 / std::max(nwdvar, 1);
    if (mxspin < limit) return;
    lwrite(IOFILE.iw, "MXSPIN ", mxspin, ".GE.", limit);
    abrt();
}

// Shares the requested accuracy over the terms that add up in an element. With symtol = 1e-4 and
// nact = 10, t1 is 1e-6, or 5e-7 at level 2 where two kinds of terms contribute; t2 divides it
// again by an orbital or electron count of at least one.
void so_thresholds(double symtol, int nact, int oplevel, int nel, int norb, bool fors, double& t1, double& t2) {
    t1 = symtol / (double(nact) * double(nact));
    if (oplevel == 2) t1 *= 0.5;
    const int k = fors ? std::min(nel, norb) : std::max(nel, norb);
    t2 = t1 / double(std::max(k, 1));
}

// Splits the three components over the passes: one pass takes 1-3, two take 1-2 and then 3, three
// take one apiece. Component 3 falls in the last pass, and so_ci_blocks ties the dipole work to
// it. Two singlets have no spin-orbit coupling, so component 3 alone remains for them.
void so_pass_components(int passes, int pass, bool singlets, int& first, int& last) {
    if (singlets) {
        first = last = 3;
    } else if (passes <= 1) {
        first = 1, last = 3;
    } else if (passes == 2) {
        first = pass == 1 ? 1 : 3;
        last = pass == 1 ? 2 : 3;
    } else {
        first = last = pass;
    }
}

// Decides from spin and Lz rules whether a pair of blocks can be left out, and books it in the
// counters. The first rule that matches returns, so a pair is booked once. symoff is true when
// these rules are in force: nosym above 1 keeps every pair.
bool so_skip_pair(const SoPairRule& r, SoCounts& cnt) {
    const bool symoff = r.nosym <= 1;
    // The leading cast makes the whole product 64-bit.
    const int64_t all = int64_t(r.mi) * r.ni * r.mj * r.nj;
    // Singlet pairs are still needed when dipole moments or the Jz analysis are wanted, since both
    // use spin-free elements.
    if (r.mi == 1 && r.mj == 1 && r.skipdm != 0 && r.jz == 0 && symoff) {
        cnt.nwezero += 1;
        return true;
    }
    // The spin-orbit operator has no element between a single real state and itself. The count is
    // that of the triangle of its components, 6 for a triplet; wanted moments keep the pair.
    if (r.same && r.ni <= 1 && symoff && r.tmomnt == 0) {
        cnt.nherm += int64_t(r.mi) * (r.mi + 1) / 2;
        return true;
    }
    // The operator changes the spin by at most one, which is 2 in multiplicity. One singlet and
    // one quintet differ by 4 and are dropped with 1*1*5*1 = 5 elements.
    if (!r.same && std::abs(r.mi - r.mj) > 2 && symoff) {
        cnt.nwezero += all;
        return true;
    }
    // A negative value means Lz was not given, so the rule needs both blocks to have one.
    if (r.lvali >= 0 && r.lvalj >= 0 && symoff) {
        if (!r.linear && !r.atom) {
            lwrite(IOFILE.iw, "DO NOT SET LVAL FOR NONLINEAR MOLECULES");
            abrt();
        }
        // The operator changes L or Lz by at most one. For atoms 0 with 0 vanishes as well,
        // whereas for linear molecules that pair has to be computed.
        if (std::abs(r.lvali - r.lvalj) >= 2 || (r.atom && r.lvali == 0 && r.lvalj == 0)) {
            const char* label = r.atom ? "L " : "LZ";
            if (PAR.maswrk)
                fwrite(IOFILE.iw, "(1X,'SKIPPING ',A2,'=',I2,' AND ',A2,'''=',I2)", label, r.lvalj, label, r.lvali);
            cnt.nspace += all;
            return true;
        }
    }
    return false;
}

// Searches for a plan that fits into free. It raises the pass count up to 3, since fewer
// components at a time need less storage, then tries once to split the active pairs into batches,
// starting again from the initial pass count. If that fails too, the run stops.
SoPlan so_memory_plan(int oplevel, int passes, int numvec, int64_t npair, int64_t free,
                      const std::function<SoLayout(int passes, int drag)>& layout) {
    SoPlan p;
    p.passes = passes;
    const int initial = passes;
    for (;;) {
        p.words = layout(p.passes, p.drag);
        // The larger of the two amounts decides, not their sum.
        const int64_t need = std::max(p.words.integrals, p.words.csfs);
        if (PAR.maswrk) {
            if (p.lowmem) lwrite(IOFILE.iw, "LOW MEMORY MODULE LAUNCHED.");
            fwrite(IOFILE.iw,
                   "(/,1X,I9,' WORDS OF MEMORY ARE ',A9,' FOR ',I1,' PASS(ES)',/,1X,I10,' WORDS FOR INTEGRALS,',I10,"
                   "' WORDS FOR CSFS.')",
                   need, oplevel == 1 ? "REQUIRED " : "REQUESTED", p.passes, p.words.integrals, p.words.csfs);
        }
        // Outside level 2 the first layout is returned as it is; free is not compared.
        if (oplevel != 2 || need <= free) return p;
        if (++p.passes <= 3) continue;
        // Batches shorten the integral arrays, so they help just when those are the larger part.
        // lowmem also keeps this branch from being taken twice.
        if (p.words.integrals > p.words.csfs && numvec == 1 && !p.lowmem) {
            // d estimates how many pairs must go, from the shortage of the last trial. With npair
            // = 55, initial = 1 and 550 words short it is (550/55)/3 + 2 = 5.
            const int64_t d = ((need - free) / npair) / (4 - initial) + 2;
            if (d > 1 && d < npair) {
                p.lowmem = true;
                // Evens out the batches. For npair = 55 and d = 5, 54/50 + 1 = 2 batches are
                // needed and drag is 54 - 54/2 = 27; so_ci_blocks then uses batches of 55 - 27 =
                // 28, that is 28 and 27 pairs instead of 50 and 5.
                p.drag = int(npair - 1 - (npair - 1) / ((npair - 1) / (npair - d) + 1));
                p.passes = initial;
                continue;
            }
        }
        lwrite(IOFILE.iw, free, " WORDS AVAILABLE.");
        abrt();
    }
}

// Picks the pairs a <= b of the batch as rows and c <= d as columns out of the full four-index
// array. The exchanged orders are not stored: the sign table of qindex recovers them.
void so_pack_active(int nact, const double* v4, int first, int count, double* vact) {
    // The extra row is cleared and stays zero; qindex points the pairs outside the batch at it.
    const int np = nact * (nact + 1) / 2, nr = count + 1;
    std::fill(vact, vact + size_t(nr) * np, 0.0);
    const size_t n = size_t(nact);
    for (int d = 1; d <= nact; ++d)
        for (int c = 1; c <= d; ++c) {
            const int cd = d * (d - 1) / 2 + c;
            for (int b = 1; b <= nact; ++b)
                for (int a = 1; a <= b; ++a) {
                    const int ab = b * (b - 1) / 2 + a;
                    // With first = 4 and count = 3, pairs 4 to 6 are kept, and pair 5 lands in row
                    // offset 1.
                    if (ab < first || ab >= first + count) continue;
                    vact[size_t(ab - first) + size_t(nr) * size_t(cd - 1)] =
                        v4[size_t(a - 1) + n * (size_t(b - 1) + n * (size_t(c - 1) + n * size_t(d - 1)))];
                }
        }
}

// Traces the core density with the dipole integrals of each direction. The density is built from
// the first nfzc columns of both orbital sets, and the factor -2 stands for two electrons of
// negative charge per orbital. Without core orbitals the density stays zero and so does the
// result.
void so_core_dipole(int n, int nfzc, const double* c1, const double* c2, const double* mu, double* out) {
    std::vector<double> d(size_t(n) * n, 0.0);
    if (nfzc > 0) dgemm('N', 'T', n, n, nfzc, c2, n, c1, n, d.data(), n);
    for (int k = 0; k < 3; ++k) {
        double s = 0;
        for (size_t x = 0; x < d.size(); ++x) s += d[x] * mu[size_t(k) * d.size() + x];
        out[k] = -2.0 * s;
    }
}

// Prints and punches the levels of one or two Hamiltonians side by side. eig holds wavenumbers and
// eref hartrees; m can be at most 2, the size of the local arrays.
void somp2out(int m, int d, const double* eig, const double* omega, const double* eref, bool showomega) {
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    const char* heading = m == 2 ? "(/,1X,'CAS     AND  MCQDPT LEVELS IN CM-1 ; CAS AND MCQDPT LEVELS IN A.U.')"
                                 : "(/,1X,'CI ENERGY LEVELS IN CM-1 AND CI ABSOLUTE LEVELS IN A.U.')";
    fwrite(iw, heading);
    fwrite(ip, heading);
    if (showomega)
        fwrite(iw, m == 2 ? "('    N OMEGA  &  E(CAS) OMEGA & E(MCQDPT)       E(CAS)           E(MCQDPT)')"
                          : "('    N OMEGA      E(CI)         E(CI)')");
    lwrite(ip, "$SOLEV");
    // Hartrees per wavenumber: 1000 cm-1 are about 0.004556 hartree.
    constexpr double kCmHartree = 4.5562576691062929E-06;
    std::string fmt = "(1X,I4";
    // One group per Hamiltonian, then the absolute energies. 6X is as wide as F5.1 and A1
    // together, so the columns keep their width without omega. The argument lists below must
    // follow this order.
    for (int k = 0; k < m; ++k) fmt += showomega ? ",F5.1,A1,F12.4" : ",6X,F12.4";
    fmt += "," + std::to_string(m) + "F18.10)";
    for (int n = 0; n < d; ++n) {
        const double* e = eig;
        const double* o = omega;
        double rel[2], abs_[2], om[2];
        const char* mark[2];
        for (int k = 0; k < m; ++k) {
            // Levels count from the lowest of their own Hamiltonian, not from a common zero.
            rel[k] = e[n + k * d] - e[k * d];
            abs_[k] = eref[k] + e[n + k * d] * kCmHartree;
            om[k] = std::abs(o[n + k * d]);
            // jz_assign returns a negative value when a state is not a clean mixture of one |Jz|;
            // the size is printed with a question mark.
            mark[k] = o[n + k * d] < 0 ? "?" : " ";
        }
        for (int unit : {iw, ip}) {
            if (m == 1 && showomega)
                fwrite(unit, fmt, n + 1, om[0], mark[0], rel[0], abs_[0]);
            else if (m == 1)
                fwrite(unit, fmt, n + 1, rel[0], abs_[0]);
            else if (showomega)
                fwrite(unit, fmt, n + 1, om[0], mark[0], rel[0], om[1], mark[1], rel[1], abs_[0], abs_[1]);
            else
                fwrite(unit, fmt, n + 1, rel[0], rel[1], abs_[0], abs_[1]);
        }
    }
    lwrite(ip, "$END");
}

// Fills the zeroth-order diagonal, loops over the block pairs i <= j, and lets sobook put the
// elements of a pair into the matrix. After the statistics, spndia diagonalises and analyses each
// Hamiltonian, and somp2out lists the levels. Returns the dimension of the spin-orbit matrix.
int so_ci_blocks(const SoCiBlocks& c, SoloopArgs loop) {
    const int nb = c.numci, l = c.mxst, iw = IOFILE.iw, nm = c.nmat == 2 ? 2 : 1;
    int d = 0, ns = 0;
    // d counts spin components and ns spin-free states: two singlet and three triplet roots give d
    // = 2 + 9 = 11 and ns = 5.
    for (int b = 0; b < nb; ++b) d += c.iroots[b] * c.mult[b], ns += c.iroots[b];
    const size_t dd = size_t(d) * size_t(d);
    std::vector<cplx> h(dd * nm);
    std::vector<double> w(size_t(std::max(d, 1)) * nm), dmat(size_t(3) * ns * ns), lzm(size_t(ns) * ns);
    std::vector<double> full(size_t(l) * l * nb * nb * nm), one(full.size());
    double eref[2] = {0, 0};
    // With two matrices the first takes the CAS energies and the second the perturbed ones through
    // hefvec. Each has its own energy zero, which somp2out adds back.
    if (nm == 2) {
        eref[0] = addzero(d, h.data(), w.data(), c.ecas, c.mult, c.iroots, c.rstate);
        eref[1] = add0mp(d, h.data() + dd, w.data() + d, c.estate, c.hefvec, c.mult, c.iroots, c.rstate);
    } else {
        eref[0] = addzero(d, h.data(), w.data(), c.estate, c.mult, c.iroots, c.rstate);
    }
    if (PAR.maswrk) socinfo(c.nosym, c.iprhso);
    const SoBasis basis{nb, l, c.mult, c.iroots, c.irrep, c.numin, c.stsym};
    const std::vector<uint32_t> stsym(c.stsym, c.stsym + size_t(l) * nb);
    const std::vector<int32_t> iroots(c.iroots, c.iroots + nb);
    SoCounts cnt;
    double emax = 0;
    const size_t l3 = size_t(3) * l * l;
    // so1 holds nm blocks: the first-order elements, then the second-order pieces.
    std::vector<double> so1(l3 * nm), so2(l3), dip(l3), lz(size_t(l) * l);

    // The two-electron side: core terms over the NOCC orbitals (3 components) and, at level 2,
    // the active integrals of the batch in pair-compressed rows.
    const SoTwoElectron* two = c.two;
    const int na = loop.nact, np = na * (na + 1) / 2;
    int bsize = np;
    std::vector<double> hp, gcomp, gsign, v4, lcore, lmo2, mqcore;
    std::vector<int32_t> gidx, gpos;
    bool have[3] = {false, false, false};
    const int nden = two != nullptr && two->nden == 2 ? 2 : 1;
    if (two != nullptr) {
        const int q = two->nocc;
        hp.assign(size_t(3) * q * q, 0.0);
        lcore.assign(size_t(two->nbf) * two->nbf * nden, 0.0);
        if (nden == 2) lmo2.assign(size_t(2) * q * q, 0.0);
        if (c.mqw != nullptr && c.mqchoice > 1) mqcore.assign(size_t(3) * q * q, 0.0);
        // drag is the number of pairs cut from a batch; without it one batch holds all np pairs.
        if (two->drag > 1) bsize = np - two->drag;
        if (two->oplevel == 2) {
            gsign.assign(size_t(na) * na, 0.0);
            gidx.assign(size_t(na) * na, 0);
            gpos.assign(size_t(na) * na, 0);
            // Two sets keep the full form of every component.
            v4.assign(size_t(na) * na * na * na * (two->c2 != nullptr ? 3 : 1), 0.0);
        }
        // loop keeps a raw pointer, so hp must not be resized after this.
        loop.ints.hp = hp.data(), loop.ints.first2 = 1;
    }
    // Transformed integrals stay for the later pairs when one pass over one batch holds them all.
    const bool keep = two != nullptr && loop.opt.numvec == 1 && !two->lowmem && c.passes == 1;
    const bool twosets = two != nullptr && two->c2 != nullptr;
    std::vector<double> halfwork;  // the half-transformed integrals, kept over the components
    // Produces the two-electron integrals of one component for the orbitals of blocks bi and bj:
    // the core term goes to the component's part of hp, the active part to gfull or gcomp.
    // loop.ints is updated to point at the latter.
    auto transform = [&](int comp, int bfirst, int bcount, bool firstbatch, int bi, int bj) {
        const int q = two->nocc;
        // nrc includes the zero row of a batch. off skips the nfzc core columns, so the pointers
        // shifted by it start at the active orbitals.
        const size_t nrc = size_t(bcount + 1) * size_t(np), off = size_t(two->nbf) * size_t(two->nfzc);
        const size_t n4 = size_t(na) * na * na * na;
        auto set_of = [&](int b) { return twosets && two->ivex[b - 1] == 2 ? two->c2 : two->c; };
        const double *cb = set_of(bi), *ck = set_of(bj);
        const bool rel = two->rela != nullptr;
        auto rel_of = [&](int b, bool bra) {
            const bool second = twosets && two->ivex[b - 1] == 2;
            return bra ? (second ? two->relc : two->rela) : (second ? two->reld : two->relb);
        };
        Tmoint2Args t;
        t.comp = comp, t.unit = two->units[comp - 1], t.nbf = two->nbf, t.nact = na, t.ncmo = q;
        t.nbatch = two->nbatch, t.mode = two->oplevel == 2 ? 2 : 1, t.bufmax = two->bufmax;
        t.core = true, t.gsum = two->gsum, t.nden = nden;
        t.fromdict = two->fromdict, t.record = two->mcprec + comp;
        t.cao = ck + off, t.cmo = cb + off, t.cmo2 = ck + off, t.cmo3 = cb + off, t.cbra = cb, t.cket = ck;
        // Electron 1 carries the kinematic factors of its pair, as the one-electron operator does.
        if (rel) t.cmo = rel_of(bi, true) + off, t.cmo2 = rel_of(bj, false) + off;
        // With one orbital set the core term gets the kinematic factors through these orbitals.
        // Two sets apply them over the basis functions further down instead.
        if (rel && two->relcore && !twosets) t.cbra = rel_of(bi, true), t.cket = rel_of(bj, false);
        const size_t qq = size_t(q) * q;
        double* hpc = hp.data() + size_t(comp - 1) * qq;
        // Two core densities give two q x q matrices, more than a component's part of hp can hold,
        // so they go to lmo2 and are copied from there later.
        t.dcore = two->dcore, t.lcore = lcore.data(), t.lmo = nden == 2 ? lmo2.data() : hpc;
        // With two sets each component keeps its own full array. Otherwise v4 is shared and must
        // be packed before the next component overwrites it.
        t.v4 = two->oplevel == 2 ? v4.data() + (twosets ? size_t(comp - 1) * n4 : 0) : nullptr;
        t.work = &halfwork;
        tmoint2(t);
        if (rel && two->average && t.v4 != nullptr) {
            // The sides exchanged: the average of both orders, antisymmetric in the pair again.
            std::vector<double> buf(size_t(std::max<int64_t>(two->bufmax, 1)));
            // The second transformation writes into the same v4, so the first result is parked on
            // the spill unit and added back afterwards.
            cachevec(two->spill, int64_t(n4), t.v4, 1, two->bufmax);
            Tmoint2Args x = t;
            // Swapping the two orbital pointers of electron 1 exchanges the factors. The core term
            // is switched off, as the first call has already made it.
            x.cmo = t.cmo2, x.cmo2 = t.cmo, x.core = false, x.fromdict = 0, x.lmo = nullptr;
            tmoint2(x);
            cachedaxpy(two->spill, int64_t(n4), 1.0, t.v4, 1, buf.data(), two->bufmax);
            for (size_t k = 0; k < n4; ++k) t.v4[k] *= 0.5;
        }
        if (rel && two->relcore) {
            for (int k = 0; k < nden; ++k) {
                double* lm = t.lmo + size_t(k) * qq;
                if (twosets) {
                    // Over the basis functions: 2c R Lc (2c R+1)^T made antisymmetric, then into
                    // the orbitals of the pair. The shares of the processes are summed again.
                    const int nbf = two->nbf;
                    const size_t nn = size_t(nbf) * nbf;
                    std::vector<double> w(nn), x(nn), wq(size_t(nbf) * q);
                    dgemm('N', 'N', nbf, nbf, nbf, two->rm1, nbf, lcore.data() + size_t(k) * nn, nbf, w.data(), nbf);
                    dgemm('N', 'T', nbf, nbf, nbf, w.data(), nbf, two->rm2, nbf, x.data(), nbf);
                    double avg = 0;
                    asymtrze(x.data(), nbf, nbf, avg);
                    if (c.debug) lwrite(IOFILE.iw, comp, "ASYMM", avg);
                    dgemm('N', 'N', nbf, q, nbf, x.data(), nbf, ck, nbf, wq.data(), nbf);
                    dgemm('T', 'N', q, q, nbf, cb, nbf, wq.data(), nbf, lm, q);
                    if (two->gsum) pxj_gsumf(2305, lm, int64_t(qq));
                } else {
                    // With a single set the matrix is already over the orbitals, so it is made
                    // antisymmetric directly.
                    double avg = 0;
                    asymtrze(lm, q, q, avg);
                    if (c.debug) lwrite(IOFILE.iw, comp, "ASYMM", avg);
                }
            }
        }
        // The first density serves the spin-orbit elements, while the perturbation matrices take
        // the last. Both copies must come before the clearing below, because with one density lmo
        // is hpc itself.
        if (nden == 2) std::copy_n(lmo2.data(), qq, hpc);
        // The core term of the perturbation matrices: that of the last core set.
        if (!mqcore.empty() && firstbatch) std::copy_n(t.lmo + (nden - 1) * qq, qq, mqcore.data() + size_t(comp - 1) * qq);
        // The core terms enter once: the first batch of pairs carries them.
        if (!firstbatch) std::fill(hpc, hpc + qq, 0.0);
        if (two->oplevel == 2 && twosets) {
            loop.ints.gfull = v4.data();
        } else if (two->oplevel == 2) {
            // A shorter last batch changes the row count, so the array is laid out anew to match
            // the nr handed over with it.
            if (gcomp.size() != size_t(3) * nrc) gcomp.assign(size_t(3) * nrc, 0.0);
            so_pack_active(na, v4.data(), bfirst, bcount, gcomp.data() + size_t(comp - 1) * nrc);
            loop.ints.gcomp = gcomp.data(), loop.ints.nr = bcount + 1, loop.ints.nc = np;
        }
    };

    // A check run makes no pass through this loop, so no pair is computed, but the code after it
    // still runs.
    for (int i = 1; i <= (c.check ? 0 : nb); ++i)
        for (int j = i; j <= nb; ++j) {
            const int mi = c.mult[i - 1], mj = c.mult[j - 1];
            SoPairRule r;
            r.mi = mi, r.mj = mj, r.ni = c.iroots[i - 1], r.nj = c.iroots[j - 1], r.same = i == j;
            r.skipdm = c.skipdm, r.jz = c.jz, r.nosym = c.nosym, r.tmomnt = c.tmomnt;
            r.lvali = c.lval != nullptr ? c.lval[i - 1] : -1, r.lvalj = c.lval != nullptr ? c.lval[j - 1] : -1;
            r.atom = c.atom, r.linear = c.linear;
            if (so_skip_pair(r, cnt)) continue;
            // Comes after the skip test, so a pair that is left out costs no integral work.
            if (c.pair_integrals) c.pair_integrals(i, j);
            // The batches and passes of a pair add up in these arrays, so they are cleared once
            // per pair and not inside the loops below.
            std::fill(so1.begin(), so1.end(), 0.0);
            std::fill(so2.begin(), so2.end(), 0.0);
            std::fill(dip.begin(), dip.end(), 0.0);
            std::fill(lz.begin(), lz.end(), 0.0);
            const bool singlets = mi == 1 && mj == 1;
            const int passes = singlets ? 1 : c.passes;
            // 55 pairs in batches of 28 run as 1-28 and 29-55. Without two-electron integrals
            // there is a single round.
            for (int bf = 1; bf <= (two != nullptr ? np : 1); bf += bsize) {
                const int bcount = std::min(bsize, np - bf + 1);
                if (two != nullptr && two->oplevel == 2) {
                    qindex(na, bf, bcount, gsign.data(), gidx.data(), gpos.data());
                    loop.ints.gsign = gsign.data(), loop.ints.grow = gpos.data(), loop.ints.gcol = gidx.data();
                    if (bcount < np && PAR.maswrk)
                        fwrite(iw, "(1X,30('@'),/,1X,'LOW MEMORY DRIVER: DRAG ',I4,/,1X,30('@'))", bf);
                }
                for (int p = 1; p <= passes; ++p) {
                    int first = 1, last = 3;
                    so_pass_components(passes, p, singlets, first, last);
                    // The dipole operator conserves spin, and its work is tied to the pass that
                    // holds component 3.
                    const bool dipwant = mi == mj && last == 3 && c.skipdm == 0;
                    bool dipole = dipwant;
                    int pairlevel = two != nullptr ? two->oplevel : 1;
                    if (c.nosym <= 0) {
                        constexpr int kSel[3] = {-1, 1, 0};
                        int32_t allowed[3] = {0, 0, 0}, npz = 0;
                        for (int k = first; k <= last; ++k)
                            allowed[k - 1] = gcisol(stsym, l, kSel[k - 1], i, j, iroots, npz, 0, loop.sosym, 0);
                        while (first <= last && !allowed[first - 1]) ++first;
                        while (last >= first && !allowed[last - 1]) --last;
                        // With no component allowed the costly transformation is avoided, even if
                        // the dipole test below opens the range again.
                        if (first > last) pairlevel = 1;
                        bool anyd = false;
                        for (int k = 0; k < 3 && dipwant; ++k)
                            anyd = anyd || gcisol(stsym, l, kSel[k], i, j, iroots, npz, 0, loop.dsym, 0) != 0;
                        dipole = dipwant && anyd;
                        // Brings component 3 back after trimming: an empty range 4-3 becomes 3-3,
                        // and 1-2 becomes 1-3.
                        if (dipole) first = std::min(first, 3), last = 3;
                        if (first > last && !dipole) continue;
                    }
                    if (pairlevel > 1) {
                        bool heading = false;
                        for (int k = first; k <= last; ++k) {
                            // Integrals from an earlier pair are still in place when keep holds.
                            if (keep && have[k - 1]) continue;
                            if (!heading && PAR.maswrk)
                                fwrite(iw, "(/,1X,53('-'),/,1X,'4-INDEX TRANSFORMATION AO->MO 2E SO INTEGRALS, PASS ',"
                                           "I1,/,1X,53('-'))", p);
                            heading = true;
                            transform(k, bf, bcount, bf == 1, i, j);
                            have[k - 1] = true;
                        }
                        if (heading) timit(1);
                    }
                    loop.bra = i, loop.ket = j, loop.first = first, loop.last = last;
                    loop.samemult = mi == mj;
                    loop.skipdm = dipole ? 0 : 1;
                    loop.jz = c.jz;
                    loop.opt.oplevel = pairlevel;
                    loop.so1 = so1.data(), loop.so2 = so2.data(), loop.dip = dip.data(), loop.lz = lz.data();
                    if (c.mqw != nullptr) {
                        const size_t n3 = size_t(3) * loop.ints.n * loop.ints.n;
                        // Copied afresh for each call, so the core term is added to the bare
                        // one-electron matrix and does not pile up. It follows the transformation,
                        // which fills mqcore.
                        std::copy_n(loop.ints.h, n3, c.mqw);
                        for (size_t x = 0; x < mqcore.size(); ++x) c.mqw[x] += mqcore[x];
                        if (c.mqdebug && PAR.maswrk && bf == 1) {
                            const int q = loop.ints.n;
                            lwrite(iw, "FINAL MCQDPT 1E PERTURBATION", c.mqsize1);
                            lwrite(iw, "FINAL MCQDPT 2E PERTURBATION", c.mqsize2);
                            for (int k = 0; k < 3; ++k) {
                                lwrite(iw, std::string("FINAL SO MCQDPT 1E PERTURBATION ") + "XYZ"[k], c.mqchoice);
                                prsq(c.mqw + size_t(k) * q * q, q, q, q);
                            }
                        }
                    }
                    soloop(loop);
                    // The form-factor route: the bra side of the second-order couplings as the ket
                    // side of the exchanged pair.
                    if (loop.mq != nullptr && loop.nffbuf > 0) {
                        SoloopArgs x = loop;
                        x.bra = j, x.ket = i, x.pass = 1;
                        soloop(x);
                    }
                    // A later batch repeats the one-electron terms of the pass (the second-order
                    // pieces with them): the average keeps them once.
                    if (bf > 1) {
                        // If an element is 6 after the first batch, the second makes it 12 and
                        // halving restores 6; the same holds for later batches. The components
                        // outside this pass were not repeated and must not be halved.
                        for (int m = 0; m < nm; ++m)
                            for (int k = first; k <= last; ++k)
                                for (int x = 0; x < l * l; ++x) so1[l3 * m + size_t(k - 1) + 3 * size_t(x)] *= 0.5;
                        if (last == 3) {
                            for (double& v : dip) v *= 0.5;
                            for (double& v : lz) v *= 0.5;
                        }
                    }
                }
            }
            // Booked once per pair, when its batches and passes are complete.
            SobookArgs a;
            a.unit = iw, a.m1 = i, a.m2 = j, a.vso = so1.data(), a.vtwo = so2.data(), a.vr = dip.data();
            a.lzarr = lz.data(), a.dsym = loop.dsym, a.lsym = loop.sosym, a.twopart = two != nullptr ? 2 : 1;
            // The two-electron levels put the total element (one- and two-electron parts) in the matrix.
            a.nosym = c.nosym, a.direct = two != nullptr;
            a.mode = c.iprhso, a.nmat = nm, a.nor = !(mi == mj && c.skipdm == 0), a.lzflag = c.jz != 0;
            a.samespin = mi == mj, a.hsotol = c.hsotol;
            sobook(basis, a, cnt, d, ns, h.data(), dmat.data(), lzm.data(), full.data(), one.data(), emax);
        }
    int walks = 0;
    for (int b = 0; b < nb; ++b) walks = std::max(walks, int(loop.ncsf[b]));
    if (PAR.maswrk) {
        fwrite(iw, "(1X,'>>> DIMENSION OF HSO MATRIX = ',I7,/,1X,'    LARGEST NUMBER OF WALKS = ',I7)", d, walks);
        if (c.debug)
            sostats(cnt, c.nosym, d, c.hsotol, emax);
        else
            fwrite(iw,
                   "(/,1X,'THE MAX HSO MATRIX ELEMENT ABSOLUTE ERROR IS ',1P,E8.2,' CM-1.',/,1X,'TO DECREASE THE "
                   "ERROR MAKE SYMTOL SMALLER.')",
                   emax * TRNMOM.symtol);
        if (c.groups != nullptr && *c.groups > 0)
            fwrite(iw,
                   "(1X,'ADDITIONAL (OR ENFORCED) SYMMETRY WAS USED TO ','ELIMINATE',/,1X,I12,' REDUNDANT DIAGRAM "
                   "BATCHES. ENERGY THRESHOLD: ',E8.2)",
                   *c.groups, c.eeqtol);
        if (loop.mq != nullptr && loop.nffbuf > 0 && loop.ffmax != nullptr)
            fwrite(iw, "(1X,'FORM FACTOR STATISTICS: MAX SIZE',I9,' ALLOCATED',I9)", *loop.ffmax, loop.nffbuf);
    }
    std::vector<double> jzval(size_t(std::max(d, 1)) * nm, 0.0);
    for (int m = 0; m < nm; ++m) {
        SpndiaArgs sa;
        sa.norb = loop.nact, sa.tmom = c.tmomnt, sa.jz = c.jz, sa.ncol = 1, sa.t = nm, sa.rstate = c.rstate;
        // The Lz assignment concerns the spin-free states, which both Hamiltonians share, so it is
        // printed with the first. Atoms are excluded.
        sa.lzflag = m == 0 && c.jz != 0 && c.linear && !c.atom, sa.d = dmat.data(), sa.lz = lzm.data();
        // The basis states are the CAS ones for both matrices, so the CAS energies go with them.
        // full and one start one element further for the second matrix, whereas h and w start a
        // whole block further.
        sa.lval = c.lval, sa.e = nm == 2 ? c.ecas : c.estate, sa.full = full.data() + m, sa.one = one.data() + m;
        sa.name = nm == 1 ? "  CI  " : m == 0 ? "CASCI " : "MCQDPT", sa.debug = c.debug;
        if (nm == 2 && PAR.maswrk) {
            fwrite(iw, "(/,1X,53('-'),/,1X,A6,' SPIN-ORBIT COUPLING HAMILTONIAN ','AND PROPERTIES',/,1X,53('-'))",
                   sa.name);
            if (m == 1)
                fwrite(iw, "(1X,'WARNING: MCQDPT HAMILTONIAN IS COMPUTED IN THE BASIS',/,1X,'OF CAS STATES. ALL LABELS "
                           "(\"STATE ID\" ETC) FOR THE ',/,1X,'EIGENVECTORS REFER TO CAS, NOT MCQDPT STATES.')");
        }
        spndia(d, ns, h.data() + dd * m, w.data() + size_t(d) * m, c.mult, c.iroots, sa, jzval.data() + size_t(d) * m);
    }
    // spndia has replaced the diagonals in w by eigenvalues and filled jzval, so this must come
    // last.
    somp2out(nm, d, w.data(), jzval.data(), eref, c.jz != 0 && !c.atom);
    return d;
}

}  // namespace korvid

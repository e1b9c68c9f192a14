// A run of korvid's input phase and energy on the deck in INPUT (RHF, then the GUGA CI with its
// two-particle density step), then the back-transformation of that density, with checks made
// independently of korvid's integral code: the MO integrals are libint2's AO integrals transformed
// with korvid's orbitals.
//   - The ordered MO 2-PDM on WORK15 with the one-particle density after it rebuilds the CI energy
//     E = E(nuc) + E(core) + sum h gamma + 1/2 sum Gamma (pq|rs), and sum_k Gamma(ij|kk) is
//     (N-1) gamma(ij).
//   - WORK16 holds, for every symmetry-unique quartet with more than one centre (chosen by the
//     derivative code's own test), the quartet's back-transformed elements with their factors,
//     against a plain four-index contraction of the MO density; contracted with libint2's AO
//     integrals, together with the one-centre quartets left out of the file, it gives the
//     two-electron energy of the MO density.
// Prints "CHECK <what> ..." lines, "FAIL <what>" on any disagreement and "DONE <rank>".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/trans.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/drivers/tests/deck_prog.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/off_forms.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tables.h"
#include "derivatives/skeleton.h"
#include "input/contrl.h"
#include "input/input.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

using namespace korvid;

namespace {

void fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    std::fflush(stdout);
}

// Transforms the four indices of a dense n^4 array with the columns c (n x m, leading n).
std::vector<double> transform4(const std::vector<double>& a, const double* c, int n, int m, int ldc, bool back) {
    // back: a is over m orbitals and the result over the n functions (c applied as C, not C^T).
    std::vector<double> x = a, y;
    const int from = back ? m : n, to = back ? n : m;
    int dims[4] = {from, from, from, from};
    for (int q = 0; q < 4; ++q) {
        const size_t rest = size_t(dims[0]) * dims[1] * dims[2];
        y.assign(size_t(to) * rest, 0.0);
        for (size_t r = 0; r < rest; ++r)
            for (int s = 0; s < from; ++s) {
                const double v = x[r * from + s];
                if (v == 0.0) continue;
                for (int p = 0; p < to; ++p)
                    y[size_t(p) * rest + r] += v * (back ? c[p + size_t(ldc) * s] : c[s + size_t(ldc) * p]);
            }
        x.swap(y);
        dims[3] = dims[2], dims[2] = dims[1], dims[1] = dims[0], dims[0] = to;
    }
    return x;
}

struct Labelled {
    int i, j, k, l;
    double v;
};

// The integral records of a unit up to the last one; the record after them, of n doubles, into tail.
std::vector<Labelled> read_records(int unit, std::vector<double>* tail, int64_t n, int64_t& records) {
    std::vector<Labelled> out;
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> v(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(label_count(PCKLAB.labsiz, nintmx, MACHIN.nwdvar)) + 2);
    seqrew(unit);
    records = 0;
    for (;;) {
        int32_t nx = 0;
        pread(unit, v.data(), ix.data(), nx, nintmx);
        ++records;
        if (std::abs(int64_t(nx)) > nintmx) {
            fail("a record count above NINTMX");
            break;
        }
        for (int e = 0; e < std::abs(nx); ++e) {
            Labelled x{};
            unpack_label(ix.data(), e, x.i, x.j, x.k, x.l);
            x.v = v[size_t(e)];
            out.push_back(x);
        }
        if (nx <= 0) break;
    }
    if (tail) {
        tail->assign(static_cast<size_t>(n), 0.0);
        int64_t len = n;
        sqread(unit, tail->data(), len);
        if (len != n) fail("the one-particle record after the elements");
    }
    seqrew(unit);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    deck_prog::begin(argc, argv);
    INPUT_READERS.trfin = trfin;
    const int64_t l0 = deck_prog::input();
    energx();
    flshbf(6);
    const bool check = RUNOPT.exetyp == "CHECK";
    // Every process keeps its own CI work files.
    PAR.dskwrk = 1;
    const int u15 = CIFILS.nft15, u16 = CIFILS.nft16;
    DrtTables d;
    read_drt(CIFILS.nft11, d);
    const int norb = d.norbs, ncore = d.ncore, num = INFOA.num;
    const int64_t npair = int64_t(norb) * (norb + 1) / 2;
    const double energy = ENRGYS.w[3];

    if (check) {
        // Only a zero one-particle record on WORK15; nothing transformed.
        seqrew(u15);
        std::vector<double> buf(static_cast<size_t>(npair));
        int64_t len = npair;
        sqread(u15, buf.data(), len);
        double mx = 0;
        for (double x : buf) mx = std::max(mx, std::fabs(x));
        int64_t more = 1;
        double extra = 0;
        sqread(u15, &extra, more);
        std::printf("CHECK check-run work15 %lld %lld %.1e\n", (long long)len, (long long)more, mx);
        if (len != npair || more != 0 || mx != 0.0) fail("WORK15 of a check run");
        // A marker record on WORK16 must come through the back-transformation untouched.
        const double marker[3] = {17.0, -3.5, 0.25};
        seqrew(u16);
        sqwrit(u16, marker, 3);
        seqrew(u16);
        trf2dm();
        flshbf(6);
        seqrew(u16);
        double back[3] = {0, 0, 0};
        more = 3;
        sqread(u16, back, more);
        const bool kept = more == 3 && back[0] == marker[0] && back[1] == marker[1] && back[2] == marker[2];
        std::printf("CHECK check-run work16 %s\n", kept ? "kept" : "overwritten");
        if (!kept) fail("WORK16 of a check run was written");
        std::printf("DONE %d\n", PAR.me);
        std::fflush(stdout);
        int2eic(1);
        normal_end(l0);
        ending();
        return 0;
    }

    // The independent integrals over the table's orbitals (MOs ncore+1 ..).
    const int n = num;
    const int64_t t = int64_t(n) * (n + 1) / 2;
    korvid::libint_ref::initialize();
    const std::vector<double> ao = testing_shells::libint_full(n);
    korvid::libint_ref::finalize();
    std::vector<double> c(size_t(n) * n), h(static_cast<size_t>(t));
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), t, 11, 0);
    const int nall = ncore + norb;
    const std::vector<double> gmo = transform4(ao, c.data(), n, nall, n, false);
    auto g = [&](int i, int j, int k, int l) {  // over MOs 1..nall
        return gmo[((size_t(i - 1) * nall + (j - 1)) * nall + (k - 1)) * nall + (l - 1)];
    };
    auto hmo = [&](int i, int j) {
        double s = 0;
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q)
                s += c[p + size_t(n) * (i - 1)] *
                     h[size_t(std::max(p, q)) * (std::max(p, q) + 1) / 2 + std::min(p, q)] * c[q + size_t(n) * (j - 1)];
        return s;
    };
    double ecore = 0;
    for (int a = 1; a <= ncore; ++a) {
        ecore += 2 * hmo(a, a);
        for (int b = 1; b <= ncore; ++b) ecore += 2 * g(a, a, b, b) - g(a, b, a, b);
    }
    auto heff = [&](int i, int j) {
        double s = hmo(ncore + i, ncore + j);
        for (int a = 1; a <= ncore; ++a) s += 2 * g(ncore + i, ncore + j, a, a) - g(ncore + i, a, ncore + j, a);
        return s;
    };

    // (a) The ordered MO density.
    int64_t nrec15 = 0;
    std::vector<double> gam;
    const std::vector<Labelled> mo2 = read_records(u15, &gam, npair, nrec15);
    std::vector<double> G(size_t(norb) * norb * norb * norb, 0.0);
    auto at = [&](int i, int j, int k, int l) {
        return ((size_t(i - 1) * norb + (j - 1)) * norb + (k - 1)) * norb + (l - 1);
    };
    bool order = true;
    int64_t prev = 0;
    for (const Labelled& x : mo2) {
        const int64_t ij = int64_t(x.i) * (x.i - 1) / 2 + x.j, kl = int64_t(x.k) * (x.k - 1) / 2 + x.l;
        const int64_t cidx = ij * (ij - 1) / 2 + kl;
        if (x.j > x.i || x.l > x.k || kl > ij || cidx <= prev || x.v == 0.0) order = false;
        prev = cidx;
        const int p[8][4] = {{x.i, x.j, x.k, x.l}, {x.j, x.i, x.k, x.l}, {x.i, x.j, x.l, x.k}, {x.j, x.i, x.l, x.k},
                             {x.k, x.l, x.i, x.j}, {x.l, x.k, x.i, x.j}, {x.k, x.l, x.j, x.i}, {x.l, x.k, x.j, x.i}};
        for (auto& q : p) G[at(q[0], q[1], q[2], q[3])] = x.v;
    }
    if (!order) fail("the MO 2-PDM is not in canonical order without zeros");
    auto gm = [&](int i, int j) { return gam[size_t(std::max(i, j) * (std::max(i, j) - 1) / 2 + std::min(i, j) - 1)]; };
    double e1 = 0, e2 = 0, ne = 0;
    for (int i = 1; i <= norb; ++i) {
        ne += gm(i, i);
        for (int j = 1; j <= norb; ++j) e1 += gm(i, j) * heff(i, j);
    }
    for (int i = 1; i <= norb; ++i)
        for (int j = 1; j <= norb; ++j)
            for (int k = 1; k <= norb; ++k)
                for (int l = 1; l <= norb; ++l)
                    e2 += 0.5 * G[at(i, j, k, l)] * g(ncore + i, ncore + j, ncore + k, ncore + l);
    const double rebuilt = ENRGYS.w[1] + ecore + e1 + e2;
    std::printf("CHECK rank %d elements %zu records %lld\n", PAR.me, mo2.size(), (long long)nrec15);
    std::printf("CHECK rank %d energy %.12f rebuilt %.12f diff %.1e\n", PAR.me, energy, rebuilt, rebuilt - energy);
    if (!(std::fabs(rebuilt - energy) < 1e-10)) fail("the energy from the densities");
    if (!(std::fabs(ENRGYS.w[6] - ecore) < 1e-9)) fail("the frozen-core energy");
    double trace = 0;
    for (int i = 1; i <= norb; ++i)
        for (int j = 1; j <= norb; ++j) {
            double s = 0;
            for (int k = 1; k <= norb; ++k) s += G[at(i, j, k, k)];
            trace = std::max(trace, std::fabs(s - (ne - 1) * gm(i, j)));
        }
    std::printf("CHECK rank %d electrons %.10f pair trace %.1e\n", PAR.me, ne, trace);
    if (!(trace < 1e-10)) fail("sum_k Gamma(ij|kk) = (N-1) gamma(ij)");

    // (b) The back-transformation.
    trf2dm();
    flshbf(6);
    const std::vector<double> gao = transform4(G, c.data() + size_t(n) * ncore, n, norb, n, true);
    auto ga = [&](int i, int j, int k, int l) {  // 1-based AO
        return gao[((size_t(i - 1) * n + (j - 1)) * n + (k - 1)) * n + (l - 1)];
    };
    auto gint = [&](int i, int j, int k, int l) {
        return ao[((size_t(i - 1) * n + (j - 1)) * n + (k - 1)) * n + (l - 1)];
    };
    double cutoff = 1.0e-9;
    if (const char* e = std::getenv("GUGDEN_CUTOFF")) cutoff = std::atof(e);
    // Through DASORT the elements are screened before the quartet factors are applied, so an
    // element only has to be in the file when its bare value reaches the cutoff.
    const bool presorted = std::getenv("GUGDEN_PRESORTED") && std::atoi(std::getenv("GUGDEN_PRESORTED")) != 0;
    auto needed = [&](double want, double bare) {
        return std::fabs(want) > 1.01 * cutoff + 1e-14 && (!presorted || std::fabs(bare) > 1.01 * cutoff + 1e-14);
    };
    int64_t nrec16 = 0;
    const std::vector<Labelled> file = read_records(u16, nullptr, 0, nrec16);
    const int nsh = NSHEL.nshell, nt = SYMTRY.nt;
    size_t at16 = 0;
    int64_t quartets = 0, entries = 0, missing = 0, wrong = 0, misplaced = 0;
    double worst = 0, e2file = 0, e2one = 0;
    int pimg[49], qimg[49], kimg[49];
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj)
            for (int kk = 1; kk <= ii; ++kk)
                for (int ll = 1; ll <= (kk == ii ? jj : kk); ++ll) {
                    const int s[4] = {ii, jj, kk, ll};
                    int lo[4], hi[4];
                    for (int x = 0; x < 4; ++x)
                        lo[x] = NSHEL.kloc[s[x]], hi[x] = lo[x] + NSHEL.kmax[s[x]] - NSHEL.kmin[s[x]];
                    const bool one = NSHEL.katom[ii] == NSHEL.katom[jj] && NSHEL.katom[ii] == NSHEL.katom[kk] &&
                                     NSHEL.katom[ii] == NSHEL.katom[ll];
                    if (one) {
                        const int deg = 8 / ((ii == jj ? 2 : 1) * (kk == ll ? 2 : 1) * (ii == kk && jj == ll ? 2 : 1));
                        for (int i = lo[0]; i <= hi[0]; ++i)
                            for (int j = lo[1]; j <= hi[1]; ++j)
                                for (int k = lo[2]; k <= hi[2]; ++k)
                                    for (int l = lo[3]; l <= hi[3]; ++l)
                                        e2one += 0.5 * deg * ga(i, j, k, l) * gint(i, j, k, l);
                        continue;
                    }
                    const bool ok = !shell_not_unique(ii, nt) && pair_images(ii, jj, nt, pimg, qimg) &&
                                    third_shell_images(kk, ii, nt, kimg);
                    const int nq = ok ? quartet_stabiliser(ii, jj, kk, ll, nt, pimg, qimg, kimg) : 0;
                    if (nq == 0) continue;
                    ++quartets;
                    const double fq = double(nt) / nq;
                    const int deg = 8 / ((ii == jj ? 2 : 1) * (kk == ll ? 2 : 1) * (ii == kk && jj == ll ? 2 : 1));
                    // The block: entries in block order up to the end entry.
                    int i = lo[0], j = lo[1], k = lo[2], l = lo[3];
                    auto advance = [&]() {
                        if (++l <= hi[3]) return true;
                        l = lo[3];
                        if (++k <= hi[2]) return true;
                        k = lo[2];
                        if (++j <= hi[1]) return true;
                        j = lo[1];
                        return ++i <= hi[0];
                    };
                    bool more = true;
                    for (;;) {
                        if (at16 >= file.size()) {
                            ++misplaced;
                            break;
                        }
                        const Labelled& x = file[at16++];
                        if (x.i == 0 && x.j == 0 && x.k == 0 && x.l == 0) {
                            if (x.v != 0.0) ++misplaced;
                            break;
                        }
                        ++entries;
                        // Quadruples the file skipped were below the cutoff.
                        while (more && !(i == x.i && j == x.j && k == x.k && l == x.l)) {
                            const double want = fq * (i != j ? 2 : 1) * (k != l ? 2 : 1) * ga(i, j, k, l);
                            if (needed(want, ga(i, j, k, l))) {
                                if (++missing <= 5)
                                    std::printf("MISSING (%d %d|%d %d) of quartet (%d %d|%d %d): %.3e\n", i, j, k, l,
                                                ii, jj, kk, ll, want);
                            }
                            more = advance();
                        }
                        if (!more) {
                            ++misplaced;
                            continue;
                        }
                        const int nd = (x.i != x.j ? 1 : 0) + (x.k != x.l ? 1 : 0);
                        const double want = fq * (1 << nd) * ga(x.i, x.j, x.k, x.l);
                        worst = std::max(worst, std::fabs(x.v - want));
                        if (std::fabs(x.v - want) > 1e-11 * std::max(1.0, std::fabs(want))) ++wrong;
                        e2file += 0.5 * deg * x.v / (1 << nd) * gint(x.i, x.j, x.k, x.l);
                        more = advance();
                    }
                    while (more) {
                        const double want = fq * (i != j ? 2 : 1) * (k != l ? 2 : 1) * ga(i, j, k, l);
                        if (needed(want, ga(i, j, k, l))) ++missing;
                        more = advance();
                    }
                }
    if (at16 != file.size()) ++misplaced;
    std::printf("CHECK rank %d quartets %lld entries %lld records %lld\n", PAR.me, (long long)quartets,
                (long long)entries, (long long)nrec16);
    std::printf("CHECK rank %d missing %lld wrong %lld misplaced %lld worst %.1e\n", PAR.me, (long long)missing,
                (long long)wrong, (long long)misplaced, worst);
    if (missing || wrong || misplaced) fail("the AO-basis file");
    // Only a molecule has quartets over more than one centre; an atom's file is the empty last record.
    if (quartets > 0 && entries == 0) fail("no AO-basis elements");
    if (quartets == 0 && (!file.empty() || nrec16 != 1)) fail("an atom's file holds more than the empty last record");
    std::printf("CHECK rank %d two-electron energy %.12f file %.12f one-centre %.12f diff %.1e\n", PAR.me, e2,
                e2file + e2one, e2one, e2file + e2one - e2);
    if (!(std::fabs(e2file + e2one - e2) < 1e-10)) fail("the AO-basis density against the integrals");
    std::printf("DONE %d\n", PAR.me);
    std::fflush(stdout);
    return deck_prog::end(l0);
}

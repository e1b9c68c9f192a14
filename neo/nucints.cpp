// Nuclear integrals: the one-particle matrices of the nuclear basis, and the electron-nucleus and
// nucleus-nucleus repulsion integrals, kept as lists per process or contracted as they are
// computed (DIRNUC), with the mean-field and nucleus-nucleus Fock contractions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "integrals/quartet_walk.h"
#include "integrals/rys2e.h"
#include "integrals/schwarz.h"
#include "neo/neo_internal.h"
#include "neo/nuclist_kernels.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

int64_t tri(int i, int j) { return i >= j ? int64_t(i) * (i - 1) / 2 + j : int64_t(j) * (j - 1) / 2 + i; }

// The integral files: ELNUINT (unit 67, electron-nucleus) and NUNUINT (unit 68, nucleus-nucleus),
// one per process, in the records of the AO integral file: the count (negative on the last
// record), NINTMX labels of labsiz words, NINTMX values.
struct IntFile {
    int unit;
    const char* name;
    int labsiz = 1;
    bool open = false;
    int64_t count = 0;  // integrals this process holds
    int64_t written = 0;  // passes that wrote the file, so a copy in memory knows its version
    bool pending = false;  // the list is held in memory only, written at the file's first read
};
IntFile& elnu_file() {
    static IntFile f{67, "ELNUINT"};
    return f;
}
IntFile& nunu_file() {
    static IntFile f{68, "NUNUINT"};
    return f;
}

// Every process keeps and reads its own file.
struct OwnFiles {
    int32_t dsk = PAR.dskwrk;
    OwnFiles() { PAR.dskwrk = 1; }
    ~OwnFiles() { PAR.dskwrk = dsk; }
};

struct IntWriter {
    IntFile& f;
    int64_t nintmx = std::max<int32_t>(INTFIL.nintmx, 1);
    std::vector<double> buf = std::vector<double>(size_t(nintmx), 0.0);
    std::vector<int32_t> ix;
    int64_t pos = 0, nrec = 1, total = 0;
    explicit IntWriter(IntFile& file) : f(file) { ix.assign(size_t(nintmx * f.labsiz), 0); }
    void add(double x, int i, int j, int k, int l) {
        buf[pos] = x;
        pack_label(ix.data(), pos, f.labsiz, i, j, k, l);
        ++total;
        if (++pos == nintmx) {
            pwrt(f.unit, buf.data(), ix.data(), int32_t(nintmx), nintmx, nintmx * f.labsiz);
            ++nrec;
            pos = 0;
        }
    }
    void finish() { pwrt(f.unit, buf.data(), ix.data(), -int32_t(pos), nintmx, nintmx * f.labsiz); }
};

void write_pending(IntFile& f);

template <class Each>
void read_file(IntFile& f, Each&& each) {
    // A check run writes no integrals: its fields are empty.
    if (!f.open) return;
    write_pending(f);
    OwnFiles own;
    const int64_t nintmx = std::max<int32_t>(INTFIL.nintmx, 1);
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(static_cast<size_t>(nintmx * f.labsiz));
    seqrew(f.unit);
    for (;;) {
        int32_t count = 0;
        prd(f.unit, buf.data(), ix.data(), count, nintmx, nintmx * f.labsiz);
        if (count == 0) break;
        if (std::abs(int64_t(count)) > nintmx) abrt();
        const int64_t n = std::abs(int64_t(count));
        int i, j, k, l;
        for (int64_t e = 0; e < n; ++e) {
            unpack_label(ix.data(), e, f.labsiz, i, j, k, l);
            each(buf[e], i, j, k, l);
        }
        if (count < 0) break;
    }
    seqrew(f.unit);
}

// Labels carry electronic and nuclear function numbers: the size follows the larger count.
int label_size() { return std::max(INFOA.num, NUCMOI.nnucbf) > 255 || PCKLAB.labsiz == 2 ? 2 : 1; }

struct KeptIntegral {
    double x;
    int i, j, k, l;
};

// The integrals of the block at or above the cut-off, in the walk's order. A function of its own:
// the walk's few variables then stay in registers.
[[gnu::noinline]] void gather_kept(const double* block, double cutoff, std::vector<KeptIntegral>& kept) {
    kept.clear();
    for_unique_integrals(block, cutoff,
                         [&](double x, int i, int j, int k, int l) { kept.push_back(KeptIntegral{x, i, j, k, l}); });
}

// The quartet loop over the nuclear shells (bra) and the electronic (electron-nucleus) or nuclear
// (nucleus-nucleus) shells (ket). Every canonical quartet is computed once, dealt in turn over
// the processes; each integral kept goes to each(x, i, j, k, l) with i >= j, k >= l and, for
// nucleus-nucleus integrals, (i, j) >= (k, l) and the factors 1/2 for i = j, k = l, ij = kl.
template <class Each, class Whole>
void twoeni(bool nunu, Each&& each, Whole&& whole) {
    const int nsh = NSHEL.nshell, nshtot = NEOSHL.nshtot;
    const Shlexc shlexc = SHLEXC;
    const Shlnos shlnos = SHLNOS;
    const Misc misc = MISC;
    const Eriout eriout = ERIOUT;
    NSHEL.nshell = nshtot;
    set_quartet_layout();
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLEXC.iexch = 1;
    SHLNOS.qq4 = 1.0;
    const int64_t n = SHLEXC.nangm;
    std::vector<double> ghondo(size_t(n * n * n * n), 0.0);
    std::vector<double> work(RYS_PAIR_WORK);
    const double cutoff = SHLT.cutoff;
    const bool par = PAR.goparr();
    int64_t counter = PAR.me - 1;
    // Only the symmetry-unique quartets are computed, each integral weighted by NT over the
    // number of operations that carry its quartet onto itself; the matrices built from them are
    // symmetrised afterwards. The images are compared in canonical order: larger shell first in
    // each pair and, for nucleus-nucleus quartets, the larger pair first.
    const int nt = SYMTRY.nt;
    const auto& map = SYMSHL.mapshl;
    auto canonical = [nunu](int a, int b, int c, int d) {
        if (a < b) std::swap(a, b);
        if (c < d) std::swap(c, d);
        if (nunu && (a < c || (a == c && b < d))) std::swap(a, c), std::swap(b, d);
        return std::array<int, 4>{a, b, c, d};
    };
    double q4 = 1.0;
    std::vector<KeptIntegral> kept;
    kept.reserve(size_t(n * n * n * n));
    // Schwarz bounds sqrt(max (ab|ab)) of the pairs (the electron-nucleus integrals share the
    // Coulomb metric, so |(ij|kl)| <= bound(ij) bound(kl) holds across the two kinds of function):
    // a quartet bounded below the cut-off keeps no integral, so it is not computed. The ket
    // pairs' bounds are made once, a bra pair's when it has primitive pairs; no primitive pair is
    // dropped while they are formed. The margin covers the rounding of the bound and the
    // primitive pairs the quartets drop.
    const int k0 = nunu ? nsh + 1 : 1, kmax = nunu ? nshtot : nsh;
    const double below = cutoff * (1.0 - 1.0e-6);
    std::vector<double> ket_bound(size_t(kmax - k0 + 1) * (kmax - k0 + 2) / 2, 0.0);
    auto ket_at = [&](int k, int l) -> double& {
        const int a = k - k0 + 1, b = l - k0 + 1;
        return ket_bound[size_t(a) * (a - 1) / 2 + b - 1];
    };
    auto pair_bound = [&](int a, int b) {
        const Shlt kept_shlt = SHLT;
        SHLT.tol = 75.0;
        int32_t npos = 0;
        // Nuclear pairs by the general route, as their quartets: the rotated-axis engine screens
        // by a table of the largest coefficients made for the electronic primitives only.
        const double v = schwarz_pair(a, b, ghondo.data(), work.data(), a > nsh ? 2 : INTFIL.inttyp, npos);
        const int32_t icount = SHLT.icount, out = SHLT.out;
        SHLT = kept_shlt;
        SHLT.icount = icount, SHLT.out = out;
        return v;
    };
    for (int kk = k0; kk <= kmax; ++kk)
        for (int ll = k0; ll <= kk; ++ll) ket_at(kk, ll) = pair_bound(kk, ll);
    for (int ii = nsh + 1; ii <= nshtot; ++ii)
        for (int jj = nsh + 1; jj <= ii; ++jj) {
            const int k1 = nunu ? ii : nsh;
            // A nuclear pair none of whose primitive pairs passes the cut (compact functions on
            // two centres far apart) gives no integral with any ket: its quartets only take their
            // turns over the processes.
            shells(1, ii, jj, k0, k0, true);
            ijprim(work.data());
            const bool empty = SHLNOS.nij == 0;
            const double bra = empty ? 0.0 : nunu ? ket_at(ii, jj) : pair_bound(ii, jj);
            // The bra's shells and primitive pairs serve all its quartets (the bound above made
            // its own).
            if (!empty && !nunu) {
                shells(1, ii, jj, k0, k0, true);
                ijprim(work.data());
            }
            for (int kk = k0; kk <= k1; ++kk) {
                const int l1 = nunu ? (kk == ii ? jj : kk) : kk;
                for (int ll = k0; ll <= l1; ++ll) {
                    if (nt > 1) {
                        const std::array<int, 4> self{ii, jj, kk, ll};
                        int fixed = 0;
                        bool unique = true;
                        for (int t = 1; t <= nt && unique; ++t) {
                            const std::array<int, 4> img = canonical(map[ii][t], map[jj][t], map[kk][t], map[ll][t]);
                            if (img > self) unique = false;
                            else if (img == self) ++fixed;
                        }
                        if (!unique) continue;
                        q4 = double(nt) / fixed;
                    }
                    if (par && ++counter % PAR.nproc != 0) continue;
                    if (empty || bra * ket_at(kk, ll) < below) continue;
                    shells(2, ii, jj, kk, ll, true);
                    // Only the elements the walk below reads (a whole d-shell block is 1296 words).
                    zqout(ghondo.data());
                    if (SHLNOS.ijkl == 1) s0000(ghondo.data(), work.data());
                    else genral(ghondo.data(), work.data());
                    // A consumer may take the block whole (true), else each integral goes to each.
                    if (whole(ghondo.data(), cutoff, q4)) continue;
                    // The kept integrals of the block first, then their labels and weights: the
                    // walk over the block (most of it under the cut-off) stays a short loop.
                    gather_kept(ghondo.data(), cutoff, kept);
                    for (const KeptIntegral t : kept) {
                        int i = t.i, j = t.j, k = t.k, l = t.l;
                        double x = t.x;
                        if (i < j) std::swap(i, j);
                        if (k < l) std::swap(k, l);
                        if (nunu) {
                            if (i < k || (i == k && j < l)) std::swap(i, k), std::swap(j, l);
                            if (i == j) x *= 0.5;
                            if (k == l) x *= 0.5;
                            if (i == k && j == l) x *= 0.5;
                        }
                        each(x * q4, i, j, k, l);
                    }
                }
            }
        }
    NSHEL.nshell = nsh;
    SHLEXC = shlexc;
    SHLNOS = shlnos;
    MISC = misc;
    ERIOUT = eriout;
}

template <class Each>
void twoeni(bool nunu, Each&& each) {
    twoeni(nunu, each, [](const double*, double, double) { return false; });
}

// Contractions of one integral (Part conventions: the file holds plain repulsion integrals).
inline void en_on_nuclei(double x, int i, int j, int k, int l, const double* d, double* f) {
    f[tri(i, j) - 1] -= (k == l ? 1.0 : 2.0) * x * d[tri(k, l) - 1];
}
inline void en_on_electrons(double x, int i, int j, int k, int l, const double* p, double* f) {
    f[tri(k, l) - 1] -= (i == j ? 1.0 : 2.0) * x * p[tri(i, j) - 1];
}
inline void nn_fock(double x, int i, int j, int k, int l, const double* p, double* kf) {
    const int64_t ij = tri(i, j) - 1, kl = tri(k, l) - 1, ik = tri(i, k) - 1, il = tri(i, l) - 1, jk = tri(j, k) - 1,
                  jl = tri(j, l) - 1;
    kf[ij] += 4 * x * p[kl];
    kf[kl] += 4 * x * p[ij];
    kf[ik] -= 2 * x * p[jl];
    kf[il] -= 2 * x * p[jk];
    kf[jk] -= 2 * x * p[il];
    kf[jl] -= 2 * x * p[ik];
}

// The partial matrices of the processes are summed: every process then holds the whole field.
void gsum(double* m, int64_t n) {
    if (PAR.goparr()) pxj_gsumf(3441, m, n);
}

// The index table of the symmetrisation, up to the larger of the two function counts.
const int32_t* index_table() {
    const int top = std::min(8192, std::max(INFOA.num, NUCMOI.nnucbf));
    for (int i = 1; i <= top; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    return IJPAIR.ia.data();
}

// Symmetrisation of a matrix built from the symmetry-unique quartets: over the nuclear shells
// (with the shell count and the function count of the nuclear basis for the call), or over the
// electronic shells.
void symmetrise_nuclear(double* m) {
    if (SYMTRY.nt == 1) return;
    const int n = NUCMOI.nnucbf, nsh = NSHEL.nshell, num = INFOA.num;
    std::vector<double> w(size_t(n) * (n + 1) / 2);
    const int32_t* ia = index_table();
    NSHEL.nshell = NEOSHL.nshtot;
    INFOA.num = n;
    symh_from(m, w.data(), ia, nsh + 1);
    NSHEL.nshell = nsh;
    INFOA.num = num;
}
void symmetrise_electronic(double* m) {
    if (SYMTRY.nt == 1) return;
    std::vector<double> w(size_t(INFOA.num) * (INFOA.num + 1) / 2);
    symh(m, w.data(), index_table());
}

void report(const IntFile& f, bool nunu, int64_t total, int64_t nrec) {
    int32_t t[2] = {int32_t(total), int32_t(nrec)};
    if (PAR.goparr()) pxj_gsumi(3442, t, 2);
    if (!master()) return;
    if (nunu) fwrite(IOFILE.iw, "(1X,'TOTAL NUMBER OF NONZERO NUCLEAR-NUCLEAR INTEGRALS =',I20)", t[0]);
    else fwrite(IOFILE.iw, "(1X,'TOTAL NUMBER OF NONZERO ELECTRON-NUCLEAR INTEGRALS =',I20)", t[0]);
    fwrite(IOFILE.iw, "(1X,I10,' INTEGRAL RECORDS WERE STORED ON DISK FILE',I3,'.')", t[1], f.unit);
}

}  // namespace

void with_nuclear_shells(const std::function<void()>& fn) {
    // The one-electron routines run over a shell table that holds only the nuclear shells (their
    // function numbers already count the nuclear basis from 1).
    auto saved = std::make_unique<Nshel>(NSHEL);
    const int nsh = NSHEL.nshell, num = INFOA.num;
    for (int k = 1; k <= NEOSHL.nshnuc; ++k) {
        const int from = nsh + k;
        NSHEL.kstart[k] = saved->kstart[from];
        NSHEL.katom[k] = saved->katom[from];
        NSHEL.ktype[k] = saved->ktype[from];
        NSHEL.kng[k] = saved->kng[from];
        NSHEL.kloc[k] = saved->kloc[from];
        NSHEL.kmin[k] = saved->kmin[from];
        NSHEL.kmax[k] = saved->kmax[from];
    }
    NSHEL.nshell = NEOSHL.nshnuc;
    INFOA.num = NUCMOI.nnucbf;
    struct Restore {
        std::unique_ptr<Nshel>& s;
        int num;
        ~Restore() {
            NSHEL = *s;
            INFOA.num = num;
        }
    } restore{saved, num};
    fn();
}

void oneni() {
    const int iw = IOFILE.iw;
    const bool banner = master() && OUTPUT.nprint != -5 && OUTPUT.nprint != -2183;
    const bool print = master() && (OUTPUT.nprint == 3 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "INT1");
    if (banner) fwrite(iw, "(/,10X,19(1H*),/,10X,'1 NUCLEUS INTEGRALS',/,10X,19(1H*))");
    const int n = NUCMOI.nnucbf;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> h(l2), s(l2), t(l2);
    with_nuclear_shells([&] { one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2); });
    // The quantum particle is positive: the classical charges repel it; its kinetic energy is
    // divided by its mass.
    const double rm = 1.0 / NUCMOR.qmnucm[1];
    for (int64_t k = 0; k < l2; ++k) {
        const double v = h[k] - t[k];
        t[k] *= rm;
        h[k] = t[k] - v;
    }
    int32_t* dir = IOFILE.dir();
    dawrit(IOFILE.idaf, dir, h.data(), l2, neorec::HNUC, 0);
    dawrit(IOFILE.idaf, dir, s.data(), l2, neorec::SNUC, 0);
    dawrit(IOFILE.idaf, dir, t.data(), l2, neorec::TNUC, 0);
    if (print) {
        lwrite(iw, "OVERLAP MATRIX");
        prtril(s.data(), n);
        lwrite(iw, "BARE NUCLEUS HAMILTONIAN INTEGRALS (H=T+V)");
        prtril(h.data(), n);
        lwrite(iw, "KINETIC ENERGY INTEGRALS");
        prtril(t.data(), n);
    }
    if (banner) fwrite(iw, "(1X,'...... END OF ONE-NUCLEUS INTEGRALS ......')");
    timit(1);
}

namespace {
// A copy in memory of this process's electron-nucleus list, kept while it is small enough, so
// the two mean-field passes of every electronic iteration read no file: the integrals of each
// quartet as a block over its nuclear and electronic pairs (ElnuBlocks). The copy is kept while
// its values fit in the free part of the memory the deck grants (two words a value, with room
// for the labels) and are at most 2^23 (64 MB). While both packed matrices have at most 32768
// elements the labels are 16-bit (the top bit of a nuclear pair its diagonal mark).
struct ElnuList {
    bool on = false;
    bool narrow = false;
    size_t cap = 0;  // stored values
    ElnuBlocks<uint16_t> b16;
    ElnuBlocks<uint32_t> b32;
    size_t count() const { return narrow ? b16.count : b32.count; }
    // The rows and columns of the quartet in hand (quartet_pairs).
    std::vector<int64_t> roff, coff;
    std::vector<uint32_t> rpos, cpos;
    std::vector<uint16_t> rpos16, cpos16;
    // Takes the quartet block g whole; -1 when it does not fit.
    int64_t add(const double* g, double q4, double cutoff);
};
ElnuList& elnu_list() {
    static ElnuList l;
    return l;
}

// The packed position t (0-based) of a pair i >= j.
void unpair(uint32_t t, int& i, int& j) {
    int64_t a = int64_t((1.0 + std::sqrt(1.0 + 8.0 * double(t))) / 2.0);
    while (a * (a - 1) / 2 > int64_t(t)) --a;
    while (a * (a + 1) / 2 <= int64_t(t)) ++a;
    i = int(a);
    j = int(int64_t(t) - a * (a - 1) / 2 + 1);
}

int64_t ElnuList::add(const double* g, double q4, double cutoff) {
    // The quartet's walk (for_unique_integrals): the nuclear pairs outer, the electronic inner.
    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
    const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
    const int ni = NSHEL.kmax[A] - NSHEL.kmin[A] + 1, nj = NSHEL.kmax[B] - NSHEL.kmin[B] + 1,
              nk = NSHEL.kmax[C] - NSHEL.kmin[C] + 1, nl = NSHEL.kmax[D] - NSHEL.kmin[D] + 1;
    const int fa = NSHEL.kloc[A], fb = NSHEL.kloc[B], fc = NSHEL.kloc[C], fd = NSHEL.kloc[D];
    roff.clear(), coff.clear(), rpos.clear(), cpos.clear();
    for (int a = 0; a < ni; ++a)
        for (int b = 0; b <= (A == B ? a : nj - 1); ++b) {
            const int i = fa + a, j = fb + b;
            roff.push_back(SHLEXC.norgsh[0] + a * s1 + b * s2);
            rpos.push_back(uint32_t(tri(i, j) - 1) | (i == j ? 0x80000000u : 0u));
        }
    for (int c = 0; c < nk; ++c)
        for (int d = 0; d <= (C == D ? c : nl - 1); ++d) {
            coff.push_back(c * s3 + d * s4);
            cpos.push_back(uint32_t(tri(fc + c, fd + d) - 1));
        }
    const int nr = int(roff.size()), nc = int(coff.size());
    if (!narrow) return b32.add_quartet(g, roff.data(), rpos.data(), nr, coff.data(), cpos.data(), nc, q4, cutoff, cap);
    rpos16.resize(rpos.size());
    cpos16.resize(cpos.size());
    for (int r = 0; r < nr; ++r) rpos16[r] = uint16_t((rpos[r] & 0x7fffu) | (rpos[r] >> 31 ? 0x8000u : 0u));
    for (int c = 0; c < nc; ++c) cpos16[c] = uint16_t(cpos[c]);
    return b16.add_quartet(g, roff.data(), rpos16.data(), nr, coff.data(), cpos16.data(), nc, q4, cutoff, cap);
}

// The integrals of the in-memory list, in the order they came, as the integral pass gave them.
template <class Each>
void each_in_memory(const ElnuList& m, Each&& each) {
    int i, j, k, l;
    auto one = [&](double x, uint32_t a, uint32_t b) {
        unpair(a, i, j);
        unpair(b, k, l);
        each(x, i, j, k, l);
    };
    if (m.narrow)
        m.b16.each(one);
    else
        m.b32.each(one);
}

void write_pending(IntFile& f) {
    if (!f.pending) return;
    f.pending = false;
    OwnFiles own;
    seqrew(f.unit);
    IntWriter w(f);
    each_in_memory(elnu_list(), [&](double x, int i, int j, int k, int l) { w.add(x, i, j, k, l); });
    w.finish();
    seqrew(f.unit);
}
}  // namespace

namespace {
// Writes the list of one kind to its file (opened at the first call); the electron-nucleus
// list also goes to the in-memory copy of the fields unless copy is false.
void write_list(IntFile& f, bool nn, bool copy) {
    OwnFiles own;
    if (!f.open) {
        seqopn(f.unit, f.name, "UNKNOWN", false, "UNFORMATTED");
        f.open = true;
    }
    seqrew(f.unit);
    f.labsiz = label_size();
    IntWriter w(f);
    ElnuList& mem = elnu_list();
    const bool keep = !nn && copy;
    f.pending = false;
    if (keep) {
        mem = ElnuList{};
        mem.cap = size_t(std::clamp<int64_t>(gotfm() / 2, 0, int64_t(1) << 23));
        mem.on = mem.cap > 0;
        const int64_t ne = INFOA.num, nnb = NUCMOI.nnucbf;
        mem.narrow = ne * (ne + 1) / 2 <= 32768 && nnb * (nnb + 1) / 2 <= 32768;
        // Room for the whole cap up front (address space only until it is written): a growing
        // list would copy itself and fault in every page twice.
        if (mem.on) {
            if (mem.narrow)
                mem.b16.x.reserve(mem.cap);
            else
                mem.b32.x.reserve(mem.cap);
        }
    }
    // While the whole list fits in memory the file waits for a reader (the SCF reads the copy).
    bool deferred = keep && mem.on;
    twoeni(
        nn, [&](double x, int i, int j, int k, int l) { w.add(x, i, j, k, l); },
        [&](const double* g, double cutoff, double q4) {
            if (!keep || !mem.on) return false;
            if (mem.add(g, q4, cutoff) >= 0) return true;
            // The list outgrows its room: the file takes what it holds, in order, and the rest.
            each_in_memory(mem, [&](double y, int a, int b, int c, int d) { w.add(y, a, b, c, d); });
            deferred = false;
            mem = ElnuList{};
            return false;
        });
    int64_t total = w.total, nrec = w.nrec;
    if (deferred) {
        // The records the writer will make.
        f.pending = true;
        total = int64_t(mem.count());
        nrec = 1 + total / w.nintmx;
    } else {
        w.finish();
    }
    f.count = total;
    ++f.written;
    seqrew(f.unit);
    report(f, nn, total, nrec);
}
}  // namespace

void neo_store_integrals(bool elnu, bool nunu) {
    if (elnu) write_list(elnu_file(), false, true);
    if (nunu) write_list(nunu_file(), true, true);
}

void neo_store_full_elnu_list() {
    const int32_t nt = SYMTRY.nt;
    SYMTRY.nt = 1;
    write_list(elnu_file(), false, false);
    SYMTRY.nt = nt;
}

bool neo_elnu_stored() { return elnu_file().open; }

void neo_each_integral(bool nunu, const std::function<void(double x, int i, int j, int k, int l)>& each) {
    // The nucleus-nucleus lists carry the factors 1/2 of equal indices: give the plain integral.
    auto plain = [&](double x, int i, int j, int k, int l) {
        if (nunu) {
            if (i == j) x *= 2.0;
            if (k == l) x *= 2.0;
            if (i == k && j == l) x *= 2.0;
        }
        each(x, i, j, k, l);
    };
    IntFile& f = nunu ? nunu_file() : elnu_file();
    // A list still held in memory alone is read there: writing the file to read it back would
    // be all the file is for.
    if (!nunu && f.open && f.pending && !NUCMOP.dirnuc)
        each_in_memory(elnu_list(), plain);
    else if (f.open && !NUCMOP.dirnuc)
        read_file(f, plain);
    else
        twoeni(nunu, plain);
}

bool neo_elnu_packed_table(std::vector<double>& g) {
    const IntFile& f = elnu_file();
    const ElnuList& m = elnu_list();
    if (!f.open || !f.pending || NUCMOP.dirnuc || !m.on) return false;
    const size_t nn = size_t(NUCMOI.nnucbf), ne = size_t(INFOA.num), np = nn * (nn + 1) / 2;
    if (g.size() != np * (ne * (ne + 1) / 2)) return false;
    // The labels are tri() - 1 of the pairs.
    auto put = [&](double x, uint32_t a, uint32_t b) { g[size_t(b) * np + a] = x; };
    if (m.narrow)
        m.b16.each(put);
    else
        m.b32.each(put);
    return true;
}

bool neo_elnu_buffers(const std::function<void(const double* v, const int32_t* ix, int64_t n, int labsiz)>& each) {
    IntFile& f = elnu_file();
    if (!f.open) return true;
    write_pending(f);
    OwnFiles own;
    const int64_t nintmx = std::max<int32_t>(INTFIL.nintmx, 1);
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(static_cast<size_t>(nintmx * f.labsiz));
    seqrew(f.unit);
    bool ok = true;
    for (;;) {
        int32_t count = 0;
        prd(f.unit, buf.data(), ix.data(), count, nintmx, nintmx * f.labsiz);
        if (count == 0) break;
        if (std::abs(int64_t(count)) > nintmx) {
            ok = false;
            break;
        }
        each(buf.data(), ix.data(), std::abs(int64_t(count)), f.labsiz);
        if (count < 0) break;
    }
    seqrew(f.unit);
    return ok;
}

namespace {
// The density and the summed field of the last field on the nuclei made from the in-memory list.
struct LastNucleiField {
    int64_t version = -1;  // the pass over ELNUINT the list came from
    std::vector<double> d, fn;
};
LastNucleiField& last_nuclei_field() {
    static LastNucleiField l;
    return l;
}
}  // namespace

void neo_elnu_field_on_nuclei(const double* d, double* fn) {
    const int n = NUCMOI.nnucbf;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    const size_t nd = size_t(INFOA.num) * (INFOA.num + 1) / 2;
    // The same density as the last call (the guess's and the first iteration's): the same field.
    // On one process only: with several, each would have to agree to skip the sum below (a list
    // may stay in memory on one process and go to the file on another).
    LastNucleiField& last = last_nuclei_field();
    const bool memo = !PAR.goparr() && !NUCMOP.dirnuc && elnu_list().on;
    if (memo && last.version == elnu_file().written && last.d.size() == nd && last.fn.size() == size_t(l2) &&
        std::memcmp(d, last.d.data(), nd * sizeof(double)) == 0) {
        std::copy(last.fn.begin(), last.fn.end(), fn);
        return;
    }
    std::fill(fn, fn + l2, 0.0);
    if (NUCMOP.dirnuc) {
        NUCMOP.mfdir = 1;
        twoeni(false, [&](double x, int i, int j, int k, int l) { en_on_nuclei(x, i, j, k, l, d, fn); });
    } else if (elnu_list().on) {
        // The field reads the density with its off-diagonal elements doubled: (2 x) d = x (2 d).
        const ElnuList& c = elnu_list();
        static std::vector<double> d2;
        d2.resize(nd);
        for (size_t t = 0; t < nd; ++t) d2[t] = 2.0 * d[t];
        for (size_t i = 1, t = 0; t < nd; ++i, t += i) d2[t] = d[t];
        if (c.narrow)
            elnu_on_nuclei(c.b16, d2.data(), fn);
        else
            elnu_on_nuclei(c.b32, d2.data(), fn);
    } else {
        read_file(elnu_file(), [&](double x, int i, int j, int k, int l) { en_on_nuclei(x, i, j, k, l, d, fn); });
    }
    gsum(fn, l2);
    symmetrise_nuclear(fn);
    if (memo) {
        last.version = elnu_file().written;
        last.d.assign(d, d + nd);
        last.fn.assign(fn, fn + l2);
    }
}

void neo_elnu_field_on_electrons(const double* p, double* fe) {
    const int64_t l2 = int64_t(INFOA.num) * (INFOA.num + 1) / 2;
    std::fill(fe, fe + l2, 0.0);
    if (NUCMOP.dirnuc) {
        NUCMOP.mfdir = 0;
        twoeni(false, [&](double x, int i, int j, int k, int l) { en_on_electrons(x, i, j, k, l, p, fe); });
    } else if (elnu_list().on) {
        const ElnuList& c = elnu_list();
        if (c.narrow)
            elnu_on_electrons(c.b16, p, fe);
        else
            elnu_on_electrons(c.b32, p, fe);
    } else {
        read_file(elnu_file(), [&](double x, int i, int j, int k, int l) { en_on_electrons(x, i, j, k, l, p, fe); });
    }
    gsum(fe, l2);
    symmetrise_electronic(fe);
}

namespace {
// The nucleus-nucleus list of a NunuCache: each value (times 2) with the packed positions ij,
// kl, ik, il, jk, jl of its contraction; 16-bit positions while the packed matrix has at most
// 65536 elements (a smaller list streams faster through the cache), 32-bit beyond.
struct NunuList {
    bool on = false;
    int64_t version = -1;  // the pass over NUNUINT it copies
    bool narrow = false;
    std::vector<double> x;
    std::vector<int32_t> pos;
    std::vector<uint16_t> pos16;
    std::vector<uint32_t> run_end;  // the runs of equal ij, ik and jk or of equal ij (nunu_runs)
    // The block of each run (nunu_contract), the centre of each function (0-based) and the block
    // of each pair of centres; run_blk stays empty when the centres are too many for the tags.
    std::vector<uint8_t> run_blk;
    std::vector<int> centre;
    int ncentre = 0;
    std::vector<uint8_t> block_of;
};

// The centre (0-based, in order of first appearance) of each nuclear function, from the nuclear
// shells after the electronic ones; the count of centres in ncentre.
std::vector<int> nuclear_function_centres(int& ncentre) {
    const int n = NUCMOI.nnucbf;
    std::vector<int> centre(size_t(n), -1), atoms;
    for (int s = NSHEL.nshell + 1; s <= NEOSHL.nshtot; ++s) {
        const int atom = NSHEL.katom[s];
        int c = int(std::find(atoms.begin(), atoms.end(), atom) - atoms.begin());
        if (c == int(atoms.size())) atoms.push_back(atom);
        for (int f = NSHEL.kloc[s]; f <= NSHEL.kloc[s] + NSHEL.kmax[s] - NSHEL.kmin[s]; ++f)
            if (f >= 1 && f <= n) centre[size_t(f - 1)] = c;
    }
    // A function no shell names is a centre of its own: it then heads no block.
    for (int& c : centre)
        if (c < 0) c = int(atoms.size()), atoms.push_back(-1);
    ncentre = int(atoms.size());
    return centre;
}

NunuList& nunu_list() {
    static NunuList l;
    return l;
}
}  // namespace

NunuCache::NunuCache() {
    NunuList& c = nunu_list();
    // The copy of the last loop serves while the file is the one it was made from.
    if (c.on && !NUCMOP.dirnuc && nunu_file().open && c.version == nunu_file().written) return;
    c = NunuList{};
    // Kept only when it fits in the free memory the deck grants (four words an integral, and half
    // a word for its run).
    if (NUCMOP.dirnuc || !nunu_file().open || 9 * nunu_file().count > 2 * gotfm()) return;
    // The runs are indexed in 30 bits (the top two tag a run).
    if (nunu_file().count >= int64_t(kNunuTripleL)) return;
    const int64_t n = NUCMOI.nnucbf;
    c.narrow = n * (n + 1) / 2 <= 65536;
    const size_t count = size_t(nunu_file().count);
    c.x.reserve(count);
    if (c.narrow)
        c.pos16.reserve(6 * count);
    else
        c.pos.reserve(6 * count);
    // Blocks of pairs of distinct centres, while their indices fit below the tag kNunuNoBlock.
    c.centre = nuclear_function_centres(c.ncentre);
    const bool blocks = c.ncentre * (c.ncentre - 1) / 2 < int(kNunuNoBlock);
    if (blocks) {
        c.block_of.assign(size_t(c.ncentre) * c.ncentre, kNunuNoBlock);
        int b = 0;
        for (int a = 0; a < c.ncentre; ++a)
            for (int d = 0; d < a; ++d) c.block_of[size_t(a) * c.ncentre + d] = c.block_of[size_t(d) * c.ncentre + a] = uint8_t(b++);
    }
    std::vector<uint8_t> blk;
    if (blocks) blk.reserve(count);
    read_file(nunu_file(), [&](double x, int i, int j, int k, int l) {
        c.x.push_back(2 * x);
        for (int64_t t : {tri(i, j), tri(k, l), tri(i, k), tri(i, l), tri(j, k), tri(j, l)}) {
            if (c.narrow)
                c.pos16.push_back(uint16_t(t - 1));
            else
                c.pos.push_back(int32_t(t - 1));
        }
        if (blocks) {
            const int ci = c.centre[size_t(i - 1)], ck = c.centre[size_t(k - 1)];
            const bool two = ci == c.centre[size_t(j - 1)] && ck == c.centre[size_t(l - 1)] && ci != ck;
            blk.push_back(two ? c.block_of[size_t(ci) * c.ncentre + ck] : kNunuNoBlock);
        }
    });
    const uint8_t* bl = blocks ? blk.data() : nullptr;
    c.run_end = c.narrow ? nunu_runs(c.pos16.data(), c.x.size(), bl) : nunu_runs(c.pos.data(), c.x.size(), bl);
    if (blocks) {
        c.run_blk.reserve(c.run_end.size());
        size_t start = 0;
        for (const uint32_t tagged : c.run_end) {
            c.run_blk.push_back(blk[start]);
            start = tagged & ~kNunuTags;
        }
    }
    c.version = nunu_file().written;
    c.on = true;
}

NunuCache::~NunuCache() = default;

void neo_nunu_fock(const double* p, double* k) {
    const int n = NUCMOI.nnucbf;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::fill(k, k + l2, 0.0);
    const NunuList& c = nunu_list();
    if (NUCMOP.dirnuc) {
        twoeni(true, [&](double x, int i, int j, int kk, int l) { nn_fock(x, i, j, kk, l, p, k); });
    } else if (c.on && c.version == nunu_file().written) {
        // The copy serves only the file it was made from: a new geometry rewrites the file.
        // The blocks of p between two centres that hold only zeros (nuclear orbitals with no
        // weight on one of the two): their runs need no exchange updates.
        std::array<bool, 256> zero{};
        const uint8_t* rb = nullptr;
        if (!c.run_blk.empty()) {
            rb = c.run_blk.data();
            nunu_zero_blocks(p, n, c.centre.data(), c.ncentre, c.block_of.data(), zero.data());
        }
        if (c.narrow)
            nunu_contract(c.x, c.pos16.data(), c.run_end, p, k, rb, zero.data());
        else
            nunu_contract(c.x, c.pos.data(), c.run_end, p, k, rb, zero.data());
    } else {
        read_file(nunu_file(), [&](double x, int i, int j, int kk, int l) { nn_fock(x, i, j, kk, l, p, k); });
    }
    gsum(k, l2);
    // The contraction leaves the off-diagonal elements doubled. They are halved before the
    // average over the group: an operation that is not its own inverse (the C3 of C3v) mixes
    // diagonal and off-diagonal elements, and the average of the doubled matrix is then no longer
    // an invariant one.
    for (int64_t e = 0; e < l2; ++e) k[e] *= 0.5;
    for (int i = 1; i <= n; ++i) k[tri(i, i) - 1] *= 2.0;
    symmetrise_nuclear(k);
}

}  // namespace korvid

// The partial AO-to-MO transformation driver: orbital spaces, orbital clean-up, frozen core,
// one-electron MO integrals, MO symmetry, the choice of algorithm and the passes over the AO
// integrals that write the two-electron MO integrals to MOINTS.
#include "ci/trans.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ci/trans_internal.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/pagebank.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/rafile.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"
#include "scf/off_forms.h"
#include "scf/guess.h"
#include "scf/scf.h"

namespace korvid {

void sum_runs_to_owners(double* buf, int64_t count, const std::vector<std::vector<WordRun>>& runs, bool all) {
    int np = 1, me = 0, nn = 1, my = 0;
    pxj_nproc(np, me);
    if (np <= 1) return;
    pxj_nnode(nn, my);
    // The order of the additions below is that of the global sum over one process per node.
    if (nn != np || my != me || int(runs.size()) != np) {
        pxj_gsumf(2418, buf, count);
        return;
    }
    auto words = [&](int p) {
        int64_t w = 0;
        for (const WordRun& r : runs[size_t(p)]) w += r.len;
        return w;
    };
    auto pack = [&](int p, double* to) {
        for (const WordRun& r : runs[size_t(p)]) to = std::copy_n(buf + r.off, r.len, to);
    };
    auto unpack = [&](int p, const double* from) {
        for (const WordRun& r : runs[size_t(p)]) std::copy_n(from, r.len, buf + r.off), from += r.len;
    };
    int64_t most = 0;
    for (int p = 0; p < np; ++p) most = std::max(most, words(p));
    const int64_t mine = words(me);
    // Slice p of part: process p's values of this process's runs.
    std::vector<double> part(size_t(np) * size_t(mine)), out(size_t(std::max<int64_t>(most, 1)));
    pack(me, part.data() + size_t(mine) * me);
    // Round r: this process's values of the runs of process me + r go there while those of
    // process me - r for this process's runs come in.
    for (int r = 1; r < np; ++r) {
        const int to = (me + r) % np, from = (me - r + np) % np;
        int request = -1;
        if (words(to) > 0) {
            pack(to, out.data());
            pxj_isend(out.data(), 8 * words(to), to, request);
        }
        if (mine > 0) pxj_recv(part.data() + size_t(mine) * from, 8 * mine, from);
        if (request >= 0) pxj_wait(request);
    }
    // The tree: process i adds the finished sums of processes 2i+1 and 2i+2 (in that order) to
    // its own values; children come after their parent, so from the last process back.
    for (int i = np - 1; i >= 0; --i)
        for (int c = 2 * i + 1; c <= 2 * i + 2 && c < np; ++c) {
            double* o = part.data() + size_t(mine) * i;
            const double* add = part.data() + size_t(mine) * c;
            for (int64_t k = 0; k < mine; ++k) o[k] = add[k] + o[k];
        }
    unpack(me, part.data());
    if (all) share_runs(buf, count, runs);
}

void share_runs(double* buf, int64_t count, const std::vector<std::vector<WordRun>>& runs) {
    int np = 1, me = 0;
    pxj_nproc(np, me);
    if (np <= 1) return;
    if (int(runs.size()) != np) {
        // A global sum of the runs' words over zeros elsewhere gives them unchanged.
        std::vector<double> z(size_t(count), 0.0);
        for (const WordRun& r : runs[size_t(me)]) std::copy_n(buf + r.off, r.len, z.data() + r.off);
        pxj_gsumf(2419, z.data(), count);
        for (const auto& rs : runs)
            for (const WordRun& r : rs) std::copy_n(z.data() + r.off, r.len, buf + r.off);
        return;
    }
    auto words = [&](int p) {
        int64_t w = 0;
        for (const WordRun& r : runs[size_t(p)]) w += r.len;
        return w;
    };
    int64_t most = 0;
    for (int p = 0; p < np; ++p) most = std::max(most, words(p));
    const int64_t mine = words(me);
    std::vector<double> own(size_t(std::max<int64_t>(mine, 1))), out(size_t(std::max<int64_t>(most, 1)));
    {
        double* to = own.data();
        for (const WordRun& r : runs[size_t(me)]) to = std::copy_n(buf + r.off, r.len, to);
    }
    for (int r = 1; r < np; ++r) {
        const int to = (me + r) % np, from = (me - r + np) % np;
        int request = -1;
        if (mine > 0) pxj_isend(own.data(), 8 * mine, to, request);
        if (words(from) > 0) {
            pxj_recv(out.data(), 8 * words(from), from);
            const double* at = out.data();
            for (const WordRun& w : runs[size_t(from)]) std::copy_n(at, w.len, buf + w.off), at += w.len;
        }
        if (request >= 0) pxj_wait(request);
    }
}

namespace {

bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// Runs fn with every process doing the I/O of its own files (MOINTS is kept per process).
template <class Fn>
void own_files(Fn fn) {
    const int32_t dsk = PAR.dskwrk;
    if (PAR.goparr()) PAR.dskwrk = 1;
    fn();
    PAR.dskwrk = dsk;
}

// The AO integral stream of one pass: fn(buf, ix, n) for every buffer. shared: in a parallel
// run every process sees every integral (the files of all processes read in turn); otherwise
// each process reads its own file only. Every process keeps a file of its own part of the
// integrals, so the shared reading is collective.
// Schwarz bounds of the shell pairs for the direct passes (empty unless DIRTRF).
std::vector<double> XINTS;
// The AO integrals of this call are recomputed: DIRTRF, or symmetry switched off while the stored
// integrals are only the symmetry-unique ones (their sum over MOs without symmetry is wrong).
bool RECOMPUTE = false;
// The AO integral files of all processes, for DUP reading in a parallel run, and the records each
// holds (empty when some integrals are held in memory).
std::vector<std::string> AOPATHS;
std::vector<int64_t> AORECS;
// In a parallel run with in-core integrals: every process's in-core part, gathered once per call,
// and per process whether its file holds more (its in-core area was full).
std::vector<double> ICVAL;
std::vector<int32_t> ICLAB, ICFULL;

void gather_incore() {
    ICVAL.clear(), ICLAB.clear();
    ICFULL.assign(size_t(PAR.nproc), 1);
    if (INT2IC.nintic == 0 || INT2IC.values == nullptr) return;
    for (int r = 0; r < PAR.nproc; ++r) {
        int32_t head[2] = {0, 0};
        if (PAR.me == r) {
            head[0] = int32_t(std::min<int64_t>(INT2IC.inmem, INT2IC.nintic));
            head[1] = INT2IC.inmem >= INT2IC.nintic ? 1 : 0;
        }
        pxj_bcast(2412, 'I', head, 2, r);
        ICFULL[size_t(r)] = head[1];
        const size_t v0 = ICVAL.size(), l0 = ICLAB.size();
        const int64_t nl = label_count(PCKLAB.labsiz, head[0], MACHIN.nwdvar);
        ICVAL.resize(v0 + size_t(head[0]));
        ICLAB.resize(l0 + size_t(nl));
        if (PAR.me == r) {
            std::copy(INT2IC.values, INT2IC.values + head[0], ICVAL.begin() + long(v0));
            std::copy(INT2IC.labels, INT2IC.labels + nl, ICLAB.begin() + long(l0));
        }
        if (head[0] > 0) {
            pxj_bcast(2413, 'F', ICVAL.data() + v0, head[0], r);
            pxj_bcast(2414, 'I', ICLAB.data() + l0, nl, r);
        }
    }
}

// Absolute paths of the AO integral files of all processes (each holds its process's share).
std::vector<std::string> ao_paths() {
    std::vector<std::string> paths(size_t(PAR.nproc));
    constexpr int len = 4096;
    for (int r = 0; r < PAR.nproc; ++r) {
        std::vector<int32_t> chars(len, 0);
        if (PAR.me == r) {
            std::string own = unit_path(IOFILE.is);
            if (char* full = ::realpath(own.c_str(), nullptr)) {
                own = full;
                std::free(full);
            }
            for (size_t k = 0; k < own.size() && k + 1 < size_t(len); ++k) chars[k] = uint8_t(own[k]);
        }
        pxj_bcast(2410, 'I', chars.data(), len, r);
        for (int k = 0; k < len && chars[k] != 0; ++k) paths[size_t(r)].push_back(char(chars[k]));
    }
    return paths;
}

// Reads one process's AO integral file from its own path, record by record, through a file
// descriptor of its own: a unit of the run's table would close whatever file that unit holds.
// Records first.. (0-based) up to the closing one or before record `last`.
template <class Fn>
void read_ao_file(const std::string& path, double* buf, int32_t* ix, Fn fn, int64_t first = 0,
                  int64_t last = INT64_MAX) {
    const int64_t nintmx = INTFIL.nintmx;
    const int64_t nlab = label_count(PCKLAB.labsiz, nintmx, MACHIN.nwdvar);
    const int64_t reclen = 4 + 4 * nlab + 8 * nintmx;
    auto bad = [&](const char* what) {
        fwrite(IOFILE.iw, "(1X,'AO INTEGRAL FILE ',A,': ',A)", path, what);
        abrt();
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) bad("CANNOT BE OPENED");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    int64_t at = first * (16 + reclen);
    for (int64_t rec = first; rec < last; ++rec) {
        int64_t head = 0, tail = 0;
        int32_t count = 0;
        if (!pread_all(fd, &head, 8, at) || head != reclen) bad("SHORT OR DAMAGED RECORD");
        if (!pread_all(fd, &count, 4, at + 8) || !pread_all(fd, ix, 4 * nlab, at + 12) ||
            !pread_all(fd, buf, 8 * nintmx, at + 12 + 4 * nlab) || !pread_all(fd, &tail, 8, at + 8 + reclen) ||
            tail != reclen)
            bad("SHORT OR DAMAGED RECORD");
        if (count > nintmx || count < -nintmx) bad("RECORD COUNT ABOVE NINTMX");
        const int64_t n = count < 0 ? -int64_t(count) : int64_t(count);
        if (n > 0) fn(buf, ix, n);
        if (count <= 0) break;
        at += 16 + reclen;
    }
}

// The number of records of one process's AO integral file, the closing one included.
int64_t ao_file_records(const std::string& path) {
    const int64_t nlab = label_count(PCKLAB.labsiz, INTFIL.nintmx, MACHIN.nwdvar);
    const int64_t reclen = 4 + 4 * nlab + 8 * INTFIL.nintmx;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fwrite(IOFILE.iw, "(1X,'AO INTEGRAL FILE ',A,': ',A)", path, "CANNOT BE OPENED");
        abrt();
    }
    int64_t n = 0, at = 0;
    for (;;) {
        int64_t head = 0;
        int32_t count = 0;
        if (!pread_all(fd, &head, 8, at) || head != reclen || !pread_all(fd, &count, 4, at + 8)) {
            ::close(fd);
            fwrite(IOFILE.iw, "(1X,'AO INTEGRAL FILE ',A,': ',A)", path, "SHORT OR DAMAGED RECORD");
            abrt();
        }
        ++n;
        if (count <= 0) break;
        at += 16 + reclen;
    }
    ::close(fd);
    return n;
}

// The record counts of all processes' files (AORECS), once the paths are known: the own share of
// the integrals is then taken as an even share of all the records rather than the own file, since
// the integral step balances the time its processes spend computing, not the integrals each stores,
// and the passes over the own share take time in proportion to the integrals read.
void count_ao_records() {
    AORECS.clear();
    if (AOPATHS.size() != size_t(PAR.nproc) || !ICVAL.empty()) return;
    for (const int32_t full : ICFULL)
        if (full == 0) return;
    std::vector<double> n(size_t(PAR.nproc), 0.0);
    n[size_t(PAR.me)] = double(ao_file_records(AOPATHS[size_t(PAR.me)]));
    pxj_gsumf(2417, n.data(), int64_t(n.size()));
    for (const double x : n) AORECS.push_back(int64_t(x));
}

template <class Fn>
void ao_stream(double* buf, int32_t* ix, bool shared, Fn fn) {
    const int64_t nintmx = INTFIL.nintmx;
    if (RECOMPUTE) {
        // Recomputed here: in a pass every process computes every quartet itself; otherwise the
        // shell pairs are dealt out and the caller sums.
        const std::function<void(const double*, const int32_t*, int64_t)> sink = fn;
        direct_stream(!shared, XINTS, &sink);
        return;
    }
    if (!shared && PAR.goparr() && !AORECS.empty()) {
        // An even share of the records of all the files, read straight from them.
        int64_t total = 0;
        for (const int64_t r : AORECS) total += r;
        const int64_t lo = total * PAR.me / PAR.nproc, hi = total * (PAR.me + 1) / PAR.nproc;
        int64_t at = 0;
        for (int r = 0; r < PAR.nproc; ++r) {
            const int64_t first = std::max(lo, at), last = std::min(hi, at + AORECS[size_t(r)]);
            if (first < last) read_ao_file(AOPATHS[size_t(r)], buf, ix, fn, first - at, last - at);
            at += AORECS[size_t(r)];
        }
        return;
    }
    const bool all = shared && PAR.goparr();
    if (all) {
        if (!ICVAL.empty()) fn(ICVAL.data(), ICLAB.data(), int64_t(ICVAL.size()));
    } else if (INT2IC.nintic != 0 && INT2IC.values != nullptr) {
        const int64_t held = std::min<int64_t>(INT2IC.inmem, INT2IC.nintic);
        if (held > 0) fn(INT2IC.values, INT2IC.labels, held);
        // The file holds more only when the in-core area was full.
        if (INT2IC.inmem < INT2IC.nintic) return;
    }
    const int unit = IOFILE.is;
    auto corrupt = [&](int32_t count) {
        if (PAR.maswrk || PAR.dskwrk)
            fwrite(IOFILE.iw, "(1X,'AO INTEGRAL FILE ',A,' HOLDS A RECORD OF',I12,' INTEGRALS, MORE THAN NINTMX=',I8)",
                   unit_path(unit), count, nintmx);
        abrt();
    };
    own_files([&] { seqrew(unit); });
    if (shared && PAR.goparr() && TRFOPT.aoints == 1) {
        // DUP: every process reads the files of all processes itself.
        for (int r = 0; r < PAR.nproc; ++r)
            if (ICFULL[size_t(r)]) read_ao_file(AOPATHS[size_t(r)], buf, ix, fn);
    } else if (shared && PAR.goparr()) {
        // DIST: each process reads its own file in its turn and hands the records round.
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 1;
        std::vector<int32_t> last(ICFULL);
        int iproc = -1, anyread = 0;
        for (;;) {
            int32_t count = 0;
            preadp(unit, buf, ix, count, nintmx, iproc, anyread, last.data(), PAR.nproc);
            if (iproc >= PAR.nproc) break;
            const int64_t n = std::abs(int64_t(count));
            if (n > nintmx) {
                PAR.dskwrk = dsk;
                corrupt(count);
            }
            if (n > 0) fn(buf, ix, n);
        }
        PAR.dskwrk = dsk;
    } else {
        const int32_t dsk = PAR.dskwrk;
        if (PAR.goparr()) PAR.dskwrk = 1;
        for (;;) {
            int32_t count = 0;
            pread(unit, buf, ix, count, nintmx);
            const int64_t n = std::abs(int64_t(count));
            if (n > nintmx) {
                PAR.dskwrk = dsk;
                corrupt(count);
            }
            if (n > 0) fn(buf, ix, n);
            if (count <= 0) break;
        }
        PAR.dskwrk = dsk;
    }
    own_files([&] { seqrew(unit); });
}

// G scaled, diagonal doubled and symmetrised; Ec = 2 (tr(D G) + ec0).
double finish_g(double* g, const double* d, int n, double ec0) {
    const int64_t t = int64_t(n) * (n + 1) / 2;
    for (int64_t k = 0; k < t; ++k) g[k] *= 0.5;
    for (int i = 1; i <= n; ++i) g[int64_t(i) * (i + 1) / 2 - 1] *= 2.0;
    std::vector<double> w(static_cast<size_t>(t));
    symh(g, w.data(), IJPAIR.ia.data());
    return 2.0 * (tracep(d, g, n) + ec0);
}

struct State {
    int n = 0;
    int64_t t = 0;
    int nmo = 0, nocc = 0, ncore = 0;
    int coff = 0;              // first coefficient column of the transformed set (0-based)
    std::vector<double> v;     // N x N coefficients
    std::vector<int32_t> irr;  // representation numbers, 1-based over the transformed set
    bool one_op = true;
    bool normal = false, vecprt = false, debug = false;
    double cut = 0;
    int unit = 9;
    // Record buffer of MOINTS.
    std::vector<double> rbuf;
    std::vector<int32_t> rix;
    int64_t nrec = 0, nrecs = 0;
    // AO stream buffers.
    std::vector<double> abuf;
    std::vector<int32_t> aix;
    // Pair work.
    std::vector<double> val;
    std::vector<int64_t> ikeep;
    // A frozen-core operator built in the first quarter's read of the AO integrals (in-memory
    // algorithms of fcmode 0): fold_g gathers this process's part of G over the core density
    // fold_d, and after_first, run once the first quarter is done, completes it and writes the
    // records that depend on it.
    double* fold_g = nullptr;
    const double* fold_d = nullptr;
    std::function<void()> after_first;
    // The H the last first_pass handed back holds only this process's rows lambda (DealtRows).
    bool dealt = false;
    // The segmented passes over recomputed integrals hold the pairs `held` of held_pairs alone
    // (at its rows; empty: every pair, held = t).
    std::vector<int64_t> at;
    int64_t held = 0;
    PairContext pc() {
        PairContext p;
        p.nao = n, p.nmo = nmo, p.nocc = nocc, p.ncore = ncore;
        p.c = v.data() + size_t(n) * coff, p.ldc = n;
        p.irrep = irr.data(), p.one_op = one_op, p.unit = unit, p.cut = cut, p.debug = debug;
        p.buf = rbuf.data(), p.ix = rix.data(), p.val = &val, p.ikeep = &ikeep;
        p.at = at.empty() ? nullptr : at.data();
        return p;
    }
};

// Writes MOINTS record 1 (master): a of `len` doubles in a record of `reclen`.
void write_record1(int unit, const double* a, int64_t len, int64_t reclen) {
    seqrew(unit);
    if (!PAR.maswrk) return;
    std::vector<double> r(size_t(std::max(len, reclen)), 0.0);
    std::copy(a, a + len, r.begin());
    sqwrit(unit, r.data(), int64_t(r.size()));
}

// Frozen core of a pass (fcmode nonzero): Ec start and the core density, before the integrals.
struct PassCore {
    bool build = false;
    std::vector<double> d, g;
    double ec0 = 0;
};

void core_begin(State& s, PassCore& pc) {
    pc.d.assign(size_t(s.t), 0.0);
    pc.g.assign(size_t(s.t), 0.0);
    getden(pc.d.data(), s.v.data(), s.n, s.ncore);
    daread(IOFILE.idaf, IOFILE.dir(), pc.g.data(), s.t, 11, 0);
    pc.ec0 = tracep(pc.d.data(), pc.g.data(), s.n);
    std::fill(pc.g.begin(), pc.g.end(), 0.0);
}

// After the integrals: G from the master, Ec, record 35 and MOINTS record 1 (active orbitals).
void core_end(State& s, PassCore& pc, bool with_core) {
    std::vector<double> h(size_t(s.t)), a(size_t(s.t), 0.0), w(size_t(s.n) * 2 + 8);
    if (with_core) {
        if (PAR.goparr()) pxj_bcast(2401, 'F', pc.g.data(), s.t, 0);
        const double ec = finish_g(pc.g.data(), pc.d.data(), s.n, pc.ec0);
        ENRGYS.w[6] = ec;
        a = pc.g;
    }
    const int nact = s.nocc - s.ncore;
    tr1e(h.data(), a.data(), s.v.data() + size_t(s.n) * s.ncore, w.data(), s.n, nact, with_core, s.unit, s.vecprt,
         s.ncore + 1);
}

// Storage for a first quarter kept apart from the pool. Its rows are updated in the order of the
// integrals, far apart: in pages of 4 KB nearly every update would miss the address cache as
// well, so the block asks for large pages where the system gives them on request.
struct FreeArray {
    void operator()(double* p) const { std::free(p); }
};
using LargeArray = std::unique_ptr<double[], FreeArray>;
double* large_array(int64_t words) {
    constexpr size_t page = size_t(2) << 20;
    const size_t bytes = (size_t(std::max<int64_t>(words, 1)) * sizeof(double) + page - 1) / page * page;
    void* p = nullptr;
    if (posix_memalign(&p, page, bytes) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<double*>(p);
}

// The first quarter one transformation keeps for the next (keep_first_quarter): H over the
// occupied orbitals of the transformed set as its in-memory algorithm read it (this process's
// share of the integrals in a parallel run), with the cleaned orbitals it was made with.
struct KeptQuarter {
    bool want = false;   // the next in-memory first quarter is to be kept
    bool valid = false;  // h and c hold one
    bool fresh = false;  // kept by the transformation now running
    bool ready = false;  // the running transformation's orbitals span the kept ones' space: u holds
                         // C_old^T S C_new
    bool own = false;    // this process's share of the integrals, not all of them
    bool dealt = false;  // every integral, but only this process's rows lambda (DealtRows)
    int n = 0, m = 0, col0 = 0, nproc = 0;
    int first = 0;  // the orbitals' first column in the coefficients they were kept with
    int32_t nt = 0;
    std::vector<double> c;         // n x m
    std::vector<double> u;         // m x m
    LargeArray h;  // m x T x n, as first_pass leaves it (m x T x slots when dealt)
    // (pq|IJ) = h(J, pq, I), I = 1..m, of the same share before any sum over the processes, when
    // the parallel transformation that kept h formed it (mcxtr_shared); empty otherwise.
    std::vector<double> pqij;
};
KeptQuarter KEPT;

// The next trfmcx sums its frozen-core operator pair by pairs (sum_core_by_pairs).
bool CORE_WANTS_PAIRS = false;

// The next trfmcx holds H of its serial in-memory algorithm in the page bank
// (hold_quarters_in_bank).
bool QUARTERS_IN_BANK = false;

void drop_kept_quarter() {
    KEPT.valid = KEPT.fresh = KEPT.ready = false;
    KEPT.h.reset();
    std::vector<double>().swap(KEPT.c);
    std::vector<double>().swap(KEPT.pqij);
}

// Largest deviation of the new orbitals from their projection on the span of the kept ones for
// the quarter to be taken; the block diagonalisation of the semicanonical orbitals leaves the
// spans alone to a few units in the 12th digit (its transformations to the AO basis and back).
constexpr double KEPT_SPAN_TOL = 1e-10;

// Whether the kept quarter serves the transformation now starting, whose transformed occupied
// orbitals are the m columns of s.v from col0: the same basis, symmetry and processes, and
// orbitals that span the kept ones' space; U = C_old^T S C_new is kept for first_pass. The
// quarter is dropped otherwise. Every process decides alike (the orbitals are replicated).
void check_kept_quarter(const State& s, int col0, int m) {
    KEPT.ready = false;
    if (!KEPT.valid || KEPT.fresh) return;
    const int n = s.n;
    const int32_t nproc = PAR.goparr() ? PAR.nproc : 1;
    if (KEPT.n != n || KEPT.m != m || KEPT.nt != SYMTRY.nt || KEPT.nproc != nproc || m <= 0) {
        drop_kept_quarter();
        return;
    }
    const double* c = s.v.data() + size_t(n) * col0;
    std::vector<double> sp(static_cast<size_t>(s.t)), sq(size_t(n) * n), sc(size_t(n) * m), cu(size_t(n) * m);
    daread(IOFILE.idaf, IOFILE.dir(), sp.data(), s.t, 12, 0);
    for (int p = 0, pq = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q, ++pq) sq[size_t(p) + size_t(n) * q] = sq[size_t(q) + size_t(n) * p] = sp[size_t(pq)];
    const double one = 1.0, zero = 0.0;
    const char nn = 'N', tt = 'T';
    KEPT.u.assign(size_t(m) * m, 0.0);
    dgemm_(&nn, &nn, &n, &m, &n, &one, sq.data(), &n, c, &n, &zero, sc.data(), &n);
    dgemm_(&tt, &nn, &m, &m, &n, &one, KEPT.c.data(), &n, sc.data(), &n, &zero, KEPT.u.data(), &m);
    dgemm_(&nn, &nn, &n, &m, &m, &one, KEPT.c.data(), &n, KEPT.u.data(), &m, &zero, cu.data(), &n);
    double dev = 0;
    for (size_t k = 0; k < cu.size(); ++k) dev = std::max(dev, std::fabs(cu[k] - c[k]));
    if (dev > KEPT_SPAN_TOL) {
        drop_kept_quarter();
        return;
    }
    KEPT.ready = true;
    KEPT.col0 = col0;
}

// a(j, col) = sum_k u(k, j) a(k, col) over cols columns of m words: the first index of a first
// quarter (or of what is made from it) turned from the kept orbitals to the pass's.
void rotate_first_index(double* a, int64_t cols, int m, const double* u) {
    constexpr int64_t chunk = 4096;
    std::vector<double> w(size_t(m) * size_t(std::min(cols, chunk)));
    const double one = 1.0, zero = 0.0;
    const char nn = 'N', tt = 'T';
    for (int64_t c0 = 0; c0 < cols; c0 += chunk) {
        const int nc = int(std::min(chunk, cols - c0));
        dgemm_(&tt, &nn, &m, &nc, &m, &one, u, &m, a + c0 * m, &m, &zero, w.data(), &m);
        std::copy(w.begin(), w.begin() + int64_t(nc) * m, a + c0 * m);
    }
}

// H of the pass's orbitals from the kept quarter, H_new(j) = sum_k H_old(k) U(k, j), when
// check_kept_quarter found it serves them and the pass reads the same share of the integrals.
// With u non-null the kept H itself is handed back (its address returned, U in *u) for the caller
// to turn what it makes from it; it stays until the end of the transformation. Null when no kept
// quarter serves the pass.
double* take_kept_quarter(State& s, double* h, int m, int col0, bool own, const double** u) {
    if (!KEPT.ready) return nullptr;
    KEPT.ready = false;
    if (KEPT.m != m || KEPT.col0 != col0 || KEPT.own != own) {
        drop_kept_quarter();
        return nullptr;
    }
    s.dealt = KEPT.dealt;
    if (u) {
        *u = KEPT.u.data();
        return KEPT.h.get();
    }
    const int nc = int(s.t * (KEPT.dealt ? DealtRows{PAR.nproc, PAR.me, s.n}.count() : s.n));
    const double one = 1.0, zero = 0.0;
    const char nn = 'N', tt = 'T';
    dgemm_(&tt, &nn, &m, &nc, &m, &one, KEPT.u.data(), &m, KEPT.h.get(), &m, &zero, h, &m);
    drop_kept_quarter();
    return h;
}

void core_operator_updates(double* g, const double* d, const double* buf, const int32_t* ix, int64_t n);

// H from this many words on is made pair by pair, at most this many row updates a batch (12
// bytes each) and at most this many batches (each a read of all the integrals): larger runs keep
// the single read of the stream kernel.
constexpr int64_t kSortedQuarterWords = int64_t(1) << 22;
constexpr int64_t kSortedQuarterUpdates = int64_t(12) << 20;
constexpr int kSortedQuarterBatches = 2;

// The AO stream through the first-quarter kernel of a pass of m orbitals from column first0
// (0-based within the full coefficient matrix); npq pairs from p1. shared: in a parallel run
// every process sees every AO integral; otherwise each process its own share. Returns where H
// lies: h, or with keep the storage of the quarter kept for the next transformation when it is
// asked for (the caller's second quarter then reads it from there), or with kept_u a kept
// quarter of other orbitals that serves this pass (take_kept_quarter).
double* first_pass(State& s, double* h, int m, int col0, int64_t npq, int64_t p1, int64_t p2, PassCore* core,
                   bool shared = true, bool keep = false, const double** kept_u = nullptr) {
    const double* c = s.v.data() + size_t(s.n) * col0;
    // A folded core operator takes what this process reads: its own share, or everything in a
    // serial run.
    const bool folded = s.fold_g != nullptr && !(shared && PAR.goparr());
    double* fg = nullptr;
    const double* fd = nullptr;
    if (folded)
        fg = s.fold_g, fd = s.fold_d;
    else if (core && core->build && PAR.maswrk)
        fg = core->g.data(), fd = core->d.data();
    const bool build_g = fg != nullptr;
    const bool batch = p1 != 1 || p2 != s.t;
    const bool own = PAR.goparr() && !shared;
    s.dealt = false;
    if (!batch && !build_g && !RECOMPUTE)
        if (double* kept = take_kept_quarter(s, h, m, col0, own, kept_u)) return kept;
    // A quarter kept for the next pass of a parallel run holds this process's rows lambda from
    // every integral, instead of all rows from its share: a quarter of the words, and the next
    // pass's sweeps over it divide among the processes (each file is read by every process).
    const DealtRows dr{PAR.nproc, PAR.me, s.n};
    const bool dealt = keep && KEPT.want && own && !batch && !RECOMPUTE && !AORECS.empty() &&
                       gotfm() >= int64_t(m) * npq * dr.count();
    const int64_t words = int64_t(m) * npq * (dealt ? dr.count() : s.n);
    if (keep && KEPT.want && !batch && !RECOMPUTE && gotfm() >= words) {
        drop_kept_quarter();
        KEPT.h.reset(large_array(words));
        KEPT.c.assign(c, c + size_t(s.n) * m);
        KEPT.n = s.n, KEPT.m = m, KEPT.nt = SYMTRY.nt, KEPT.own = own, KEPT.dealt = dealt, KEPT.first = col0;
        KEPT.nproc = PAR.goparr() ? PAR.nproc : 1;
        KEPT.valid = KEPT.fresh = true;
        h = KEPT.h.get();
    }
    KEPT.want = false;
    DIRMEM.nao = s.n;
    // A large H of a serial run by pairs (SortedQuarter): the same sums, each row written once
    // instead of four scattered row updates an integral (11.7M integrals, 1.5 GB of H at water
    // cc-pVQZ over all orbitals).
    if (!batch && !RECOMPUTE && !PAR.goparr() && words >= kSortedQuarterWords) {
        SortedQuarter sq(s.t, s.n, m, c, s.n);
        ao_stream(s.abuf.data(), s.aix.data(), shared,
                  [&](const double*, const int32_t* ix, int64_t n) { sq.count(ix, n); });
        const int nb = sq.plan(kSortedQuarterUpdates);
        if (nb <= kSortedQuarterBatches) {
            for (int b = 0; b < nb; ++b) {
                sq.begin(b);
                ao_stream(s.abuf.data(), s.aix.data(), shared, [&](const double* buf, const int32_t* ix, int64_t n) {
                    sq.fill(buf, ix, n, b == 0 ? fg : nullptr, fd);
                });
                sq.finish(h);
            }
            return h;
        }
    }
    std::fill(h, h + words, 0.0);
    if (dealt) {
        s.dealt = true;
        const std::vector<int32_t> slot = dr.slots();
        // The core operator takes the records of this process's share (ao_stream's), as onetff.
        int64_t total = 0;
        for (const int64_t r : AORECS) total += r;
        const int64_t lo = total * PAR.me / PAR.nproc, hi = total * (PAR.me + 1) / PAR.nproc;
        auto rows = [&](const double* buf, const int32_t* ix, int64_t n) {
            first_quarter_dealt(h, c, npq, s.n, m, s.n, slot.data(), buf, ix, n);
        };
        auto with_core = [&](const double* buf, const int32_t* ix, int64_t n) {
            rows(buf, ix, n);
            if (fg) core_operator_updates(fg, fd, buf, ix, n);
        };
        int64_t at = 0;
        for (int r = 0; r < PAR.nproc; ++r) {
            const int64_t recs = AORECS[size_t(r)];
            const int64_t a = std::clamp(lo - at, int64_t(0), recs), b = std::clamp(hi - at, a, recs);
            const std::string& path = AOPATHS[size_t(r)];
            if (a > 0) read_ao_file(path, s.abuf.data(), s.aix.data(), rows, 0, a);
            if (b > a) read_ao_file(path, s.abuf.data(), s.aix.data(), with_core, a, b);
            if (recs > b) read_ao_file(path, s.abuf.data(), s.aix.data(), rows, b, recs);
            at += recs;
        }
        return h;
    }
    if (RECOMPUTE && (!build_g || folded) && !SHLT.out) {
        // Every quartet computed here goes straight into H (the same sums as through the stream).
        direct_first_quarter(!shared, XINTS, h, c, npq, p1, p2, s.n, m, s.n, fg, fd,
                             s.at.empty() ? nullptr : s.at.data());
        return h;
    }
    if (!s.at.empty()) {
        // The pass was planned for the held pairs' rows alone, which only the direct kernel makes.
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'TRFMCX: THE HELD AO PAIRS NEED THE DIRECT FIRST QUARTER')");
        abrt();
    }
    ao_stream(s.abuf.data(), s.aix.data(), shared, [&](const double* buf, const int32_t* ix, int64_t n) {
        if (batch) {
            if (build_g)
                onepff(h, c, fg, fd, npq, p1, p2, s.n, m, buf, ix, n, 0);
            else
                oneprf(h, c, npq, p1, p2, s.n, m, buf, ix, n, 0);
        } else if (build_g) {
            onetff(h, c, fg, fd, s.t, s.n, m, buf, ix, n, 0);
        } else {
            onetrf(h, c, s.t, s.n, m, buf, ix, n, 0);
        }
    });
    return h;
}

// The first quarter of the serial in-memory algorithm taken ahead (first_quarter_ahead): H over
// the occupied orbitals, kept with the orbitals it was made with until a transformation over the
// same orbitals takes it. The storage stays from call to call (the same size every iteration).
struct AheadQuarter {
    bool valid = false;
    int n = 0, nocc = 0;
    int32_t nt = 0;
    std::vector<double> v;  // n x nocc
    std::vector<double> h;  // nocc x T x n, as first_pass leaves it
};
AheadQuarter AHEAD;

// The memory test of the serial in-memory algorithm (trfmcx) for nocc occupied orbitals.
bool in_memory_fits(int nocc) {
    const int64_t n = INFOA.num, t = n * (n + 1) / 2, nintmx = INTFIL.nintmx;
    const int64_t n3 = n * t * nocc;
    const int64_t free_words = gotfm();
    const int64_t avail = TRFOPT.nword > 0 ? std::min(TRFOPT.nword, free_words) : free_words;
    const int64_t a1 = 2 * nintmx + 1, a2 = 2 * n + n * n;
    const int64_t b = 2 * std::max(t, n * n) + 2 * (INT2IC.nintic != 0 ? 0 : nintmx) + n * n + (n * n) / 2 + 1;
    return a1 + a2 + b + n3 <= avail && TRFOPT.mptran <= 0 && double(n3) <= 2.14e9;
}

// The kept first quarter when it was made with the orbitals and sizes of this pass; it is taken
// once: later passes read the integrals again.
double* take_ahead(const State& s, bool with_core) {
    if (!AHEAD.valid) return nullptr;
    AHEAD.valid = false;
    if (with_core || RECOMPUTE || s.coff != 0 || s.n != AHEAD.n || s.nocc != AHEAD.nocc || SYMTRY.nt != AHEAD.nt)
        return nullptr;
    if (!std::equal(AHEAD.v.begin(), AHEAD.v.end(), s.v.begin())) return nullptr;
    return AHEAD.h.data();
}

// In-memory algorithm; `ahead` holds the first quarter when it was taken ahead (h is not used then).
void mcxtr1(State& s, double* h, int fcmode, int print, double* ahead = nullptr) {
    PassCore core;
    core.build = fcmode != 0 && s.ncore > 0;
    if (core.build) core_begin(s, core);
    const double* q = h;
    if (ahead)
        q = h = ahead;
    else
        q = first_pass(s, h, s.nocc, s.coff, s.t, 1, s.t, &core, true, true);
    if (s.after_first) s.after_first();
    if (fcmode != 0) core_end(s, core, core.build);
    (void)print;
    const double* c = s.v.data() + size_t(s.n) * s.coff;
    if (q == h)
        second_quarter(h, s.nocc, s.t, s.n, c, s.n, s.nmo, false, 1, s.nocc);
    else
        second_quarter_from(q, h, s.nocc, s.t, s.n, c, s.n, s.nmo);
    PairContext pc = s.pc();
    const int64_t ld = int64_t(s.nocc) * s.t;
    std::vector<PairSrc> group;
    for (int I = 1; I <= s.nmo; ++I) {
        group.clear();
        for (int J = 1; J <= std::min(I, s.nocc); ++J) group.push_back({h + (J - 1) + ld * (I - 1), s.nocc, I, J});
        pair_group(group, I <= s.ncore ? s.ncore + 1 : I, I > s.nocc ? s.nocc : s.nmo, pc, s.nrec, s.nrecs);
    }
}

// The in-memory algorithm of a serial run with its half-transformed integrals in blocks of the
// first-quarter orbitals J (HALF_BLOCKS): the integrals are read once into the pair-by-pair
// lists (SortedQuarter, all pairs in one batch), then for each block of J its first and second
// quarters are made in one buffer, the pairs (I, J) of its J written, and the buffer serves the
// next block. The first quarter's rows of a block are those of the whole pass to the bit and
// the products run over the same inner index, but in matrices of other shapes, where the BLAS
// may round an element otherwise (at water cc-pVQZ 4 of 12M integrals moved, by 1e-13 of their
// size); the pairs come to the file block by block. False, before anything is written, when the
// run is not one for it: H fits one block, a first quarter is kept or taken, the core operator
// is built from the pass, or the lists would not fit in one batch.
bool mcxtr1_blocked(State& s, int fcmode, double* ahead) {
    const int m = s.nocc, n = s.n;
    const int64_t t = s.t, per = t * n;  // per: words of one orbital's rows in H
    const HalfBlocks& hb = HALF_BLOCKS;
    if (ahead || fcmode != 0 || RECOMPUTE || PAR.goparr() || KEPT.want || KEPT.ready || m <= 0) return false;
    if (per * m < hb.from_words || per * m <= hb.block_words) return false;
    int w = int(std::max<int64_t>(1, hb.block_words / per));
    const int nb = (m + w - 1) / w;
    // Blocks of about one size, in whole 256-bit rows where the cap leaves room.
    const int even = (m + nb - 1) / nb, round = (even + 3) / 4 * 4;
    w = int64_t(round) * per <= hb.block_words ? round : even;
    const double* c = s.v.data() + size_t(n) * s.coff;
    DIRMEM.nao = n;
    SortedQuarter sq(t, n, m, c, n);
    ao_stream(s.abuf.data(), s.aix.data(), true, [&](const double*, const int32_t* ix, int64_t k) { sq.count(ix, k); });
    if (sq.plan(hb.max_updates) != 1) return false;
    // The lists and the block in one run of the bank, lists first: given back together they
    // leave one run for the sort's matrix and the ladder after the transformation to take.
    {
        auto bytes = [](int64_t b) { return (size_t(b) + (size_t(2) << 20) - 1) >> 21 << 21; };
        const int64_t u = sq.updates(0);
        const BankBlock run(
            (bytes(u * int64_t(sizeof(double))) + bytes(u * int64_t(sizeof(uint32_t))) + bytes(w * per * 8)) / 8);
    }
    sq.begin(0);
    ao_stream(s.abuf.data(), s.aix.data(), true,
              [&](const double* buf, const int32_t* ix, int64_t k) { sq.fill(buf, ix, k, s.fold_g, s.fold_d); });
    if (s.after_first) s.after_first();
    BankBlock block(size_t(w) * size_t(per));
    double* h = block.get();
    PairContext pc = s.pc();
    std::vector<PairSrc> group;
    std::vector<int> order, row;
    // The functions in H's rows lambda by class (their zeros of symmetry), for a second quarter
    // that leaves out the products of zeros.
    std::vector<uint32_t> fmask;
    const bool classes = !s.one_op && int(s.irr.size()) > s.nmo &&
                         function_classes(c, n, s.nmo, s.irr.data() + 1, row, fmask);
    for (int j0 = 0; j0 < m; j0 += w) {
        const int wb = std::min(w, m - j0);
        ++HALF_BLOCKS.made;
        const int64_t ld = int64_t(wb) * t;
        // The block's orbitals J in the slots of H by representation (in order within one): the
        // coefficients of a function with zeros of symmetry then lie in a few runs of slots,
        // and the first quarter adds over those alone.
        order.resize(size_t(wb));
        for (int k = 0; k < wb; ++k) order[size_t(k)] = k;
        if (!s.one_op && int(s.irr.size()) > j0 + wb)
            std::stable_sort(order.begin(), order.end(),
                             [&](int a, int b) { return s.irr[size_t(j0 + 1 + a)] < s.irr[size_t(j0 + 1 + b)]; });
        sq.finish_orbitals(h, j0, wb, order.data(), classes ? row.data() : nullptr);
        // The pairs of the block's J take I >= J only: its second quarter makes I from j0 + 1
        // on, I at slot I - j0 - 1.
        if (classes)
            second_quarter_by_class(h, wb, t, n, c + size_t(n) * j0, n, s.nmo - j0, s.irr.data() + j0 + 1, row.data(),
                                    fmask.data());
        else
            second_quarter(h, wb, t, n, c + size_t(n) * j0, n, s.nmo - j0, false, 1, wb);
        for (int I = j0 + 1; I <= s.nmo; ++I) {
            group.clear();
            for (int k = 0; k < wb; ++k) {
                const int J = j0 + 1 + order[size_t(k)];
                if (J <= I) group.push_back({h + k + ld * (I - 1 - j0), wb, I, J});
            }
            pair_group(group, I <= s.ncore ? s.ncore + 1 : I, I > s.nocc ? s.nocc : s.nmo, pc, s.nrec, s.nrecs);
        }
    }
    return true;
}

// The rows of this process's functions lambda (DealtRows) of the n x ncol matrix c (leading
// dimension n), nl of them.
std::vector<double> dealt_rows(const double* c, int n, int ncol, int& nl) {
    const DealtRows dr{PAR.nproc, PAR.me, n};
    nl = dr.count();
    std::vector<double> cd(size_t(std::max(nl, 1)) * size_t(ncol), 0.0);
    for (int j = 0; j < ncol; ++j)
        for (int k = 0; k < nl; ++k) cd[size_t(k) + size_t(std::max(nl, 1)) * j] = c[size_t(dr.row(k)) + size_t(n) * j];
    return cd;
}

// The runs of the columns 1..ncol of ld words each that go round the processes (column I to
// process (I - 1) mod nproc).
std::vector<std::vector<WordRun>> round_robin_columns(int ncol, int64_t ld) {
    std::vector<std::vector<WordRun>> runs(size_t(std::max(PAR.nproc, 1)));
    for (int I = 1; I <= ncol; ++I) runs[size_t((I - 1) % runs.size())].push_back({ld * (I - 1), ld});
    return runs;
}

// The in-memory algorithm of a parallel run: every process takes the first two quarters over
// its own share of the AO integrals for all the occupied orbitals, a global sum completes the
// half-transformed integrals, and the pairs (I, J) go round the processes by I for the last two
// quarters, each process writing its own file. Worth it when the half-transformed array is small
// beside the AO integrals every pass of the segmented algorithm reads.
void mcxtr_shared(State& s, double* h) {
    const double* q = first_pass(s, h, s.nocc, s.coff, s.t, 1, s.t, nullptr, false, true);
    if (s.after_first) s.after_first();
    const double* c = s.v.data() + size_t(s.n) * s.coff;
    // A first quarter dealt by rows lambda gives this process's part of the sum over lambda.
    int nl = s.n, ldq = s.n;
    std::vector<double> cd;
    if (s.dealt) {
        cd = dealt_rows(c, s.n, s.nmo, nl);
        ldq = std::max(nl, 1), c = cd.data();
    }
    if (q == h)
        second_quarter(h, s.nocc, s.t, nl, c, ldq, s.nmo, false, 1, s.nocc);
    else
        second_quarter_from(q, h, s.nocc, s.t, nl, c, ldq, s.nmo);
    const int64_t ld = int64_t(s.nocc) * s.t;
    // The pass that keeps its first quarter keeps this process's (pq|IJ) over the occupied
    // orbitals as well: the next pass turns it to its orbitals instead of a second quarter.
    if (q != h && KEPT.valid && KEPT.fresh && KEPT.own && KEPT.m == s.nocc && s.nmo >= s.nocc)
        KEPT.pqij.assign(h, h + ld * s.nocc);
    // Only the owner of I reads the integrals of I.
    sum_runs_to_owners(h, ld * s.nmo, round_robin_columns(s.nmo, ld), false);
    PairContext pc = s.pc();
    std::vector<PairSrc> group;
    for (int I = 1; I <= s.nmo; ++I) {
        if ((I - 1) % PAR.nproc != PAR.me) continue;
        group.clear();
        for (int J = 1; J <= std::min(I, s.nocc); ++J) group.push_back({h + (J - 1) + ld * (I - 1), s.nocc, I, J});
        pair_group(group, I <= s.ncore ? s.ncore + 1 : I, I > s.nocc ? s.nocc : s.nmo, pc, s.nrec, s.nrecs);
    }
}

// The in-memory algorithm of a parallel run over many orbitals: every process takes its own share
// of the AO integrals through the first quarter for all the occupied orbitals, then forms the two
// small arrays every integral wanted comes from, (lambda L|nu J) with L and J occupied and
// (pq|IJ) with I and J occupied; global sums complete both (3 nocc^2 T words at most), and the
// pairs go round the processes by I for the rest, each process writing its own file.
void mcxtr_reduced(State& s, double* h, double* gq, double* w) {
    const int n = s.n, m = s.nocc, nmo = s.nmo, rows = n * m;
    const int64_t ld = int64_t(m) * s.t;
    // A kept first quarter of other orbitals is used as it is: what is made from it has its
    // first-quarter index J turned by u, on arrays far smaller than H.
    const double* u = nullptr;
    const double* hq = first_pass(s, h, m, s.coff, s.t, 1, s.t, nullptr, false, false, &u);
    if (s.after_first) s.after_first();
    const double* c = s.v.data() + size_t(n) * s.coff;
    const double one = 1.0, zero = 0.0;
    const char nn = 'N', lo = 'L';
    // G(lambda, L, nu, J) = (lambda L|nu J) from h(J, lambda sigma, nu) = (lambda sigma|nu J).
    // G is symmetric under (lambda L) <-> (nu J): only the rows lambda >= nu of each column
    // (nu, J) are formed, X(lambda >= nu, sigma) C = X(.., sigma < nu) C(sigma < nu, ..) + the
    // symmetric block over sigma >= nu; the other half is filled in after the sum.
    // X_J for all J of one nu from one sweep over h(., ., nu), in the upper triangle (column
    // lambda holds sigma <= lambda): X(lambda >= nu, sigma < nu) is then the transpose of the
    // columns from nu on. The half goes straight into its packed form, column by column: the
    // block (nu, J) of rows lambda >= nu and columns L at pk + m T J + m (nu n - nu (nu - 1) / 2),
    // leading dimension n - nu. With u it is formed in gq (not used yet) and turned into pk.
    const char tt = 'T', up = 'U';
    const size_t n2 = size_t(n) * n;
    const int64_t tn = int64_t(n) * (n + 1) / 2, half = int64_t(m) * m * tn;
    std::unique_ptr<double[]> pk(new double[size_t(half)]);
    double* formed = u ? gq : pk.get();
    auto block = [&](int nu, int J) { return int64_t(m) * (tn * J + int64_t(nu) * n - int64_t(nu) * (nu - 1) / 2); };
    // A first quarter dealt by rows nu gives this process's columns nu complete: they are shared
    // with the others instead of summed.
    const bool dealt = s.dealt;
    const DealtRows dr{PAR.nproc, PAR.me, n};
    std::vector<double> x(n2 * m);
    for (int nu = 0; nu < n; ++nu) {
        if (dealt && !dr.mine(nu)) continue;
        const int below = n - nu;
        const double* src = hq + ld * (dealt ? dr.place(nu) : nu) + int64_t(nu) * (nu + 1) / 2 * m;
        for (int p = nu; p < n; ++p)
            for (int q = 0; q <= p; ++q, src += m) {
                double* col = x.data() + size_t(q) + size_t(n) * p;
                for (int J = 0; J < m; ++J) col[n2 * J] = src[J];
            }
        for (int J = 0; J < m; ++J) {
            const double* xj = x.data() + n2 * J;
            double* out = formed + block(nu, J);
            if (nu > 0) dgemm_(&tt, &nn, &below, &m, &nu, &one, xj + size_t(n) * nu, &n, c, &n, &zero, out, &below);
            dsymm_(&lo, &up, &below, &m, &one, xj + nu + size_t(n) * nu, &n, c + nu, &n, nu > 0 ? &one : &zero, out,
                   &below);
        }
    }
    // The packed half summed over the processes and put back in both places.
    {
        // J is the outermost index of the packed half.
        const int rowsj = int(half / m);
        if (u && !dealt) dgemm_(&nn, &nn, &rowsj, &m, &m, &one, gq, &rowsj, u, &m, &zero, pk.get(), &rowsj);
        if (dealt) {
            std::vector<std::vector<WordRun>> cols(size_t(PAR.nproc));
            for (int nu = 0; nu < n; ++nu) {
                const int rn = m * (n - nu);
                if (u && dr.mine(nu))
                    dgemm_(&nn, &nn, &rn, &m, &m, &one, gq + block(nu, 0), &rowsj, u, &m, &zero, pk.get() + block(nu, 0),
                           &rowsj);
                for (int J = 0; J < m; ++J) cols[size_t(nu % PAR.nproc)].push_back({block(nu, J), rn});
            }
            share_runs(pk.get(), half, cols);
        } else {
            std::vector<std::vector<WordRun>> even(size_t(PAR.nproc));
            for (int p = 0; p < PAR.nproc; ++p)
                even[size_t(p)].push_back({half * p / PAR.nproc, half * (p + 1) / PAR.nproc - half * p / PAR.nproc});
            sum_runs_to_owners(pk.get(), half, even, true);
        }
        for (int J = 0; J < m; ++J)
            for (int nu = 0; nu < n; ++nu)
                for (int L = 0; L < m; ++L)
                    std::copy_n(pk.get() + block(nu, J) + int64_t(n - nu) * L, n - nu,
                                gq + size_t(rows) * (nu + size_t(n) * J) + size_t(n) * L + nu);
        for (int J = 0; J < m; ++J)
            for (int nu = 0; nu < n; ++nu)
                for (int L = 0; L < m; ++L)
                    for (int lam = 0; lam < nu; ++lam)
                        gq[size_t(lam + n * L) + size_t(rows) * (nu + size_t(n) * J)] =
                            gq[size_t(nu + n * J) + size_t(rows) * (lam + size_t(n) * L)];
    }
    // (pq|IJ) with I occupied, in place: h(J, pq, I).
    if (hq == h) {
        second_quarter(h, m, s.t, n, c, n, m, false, 1, m);
    } else if (KEPT.pqij.size() == size_t(ld) * size_t(m)) {
        // The kept pass's own (pq|IJ) turned on both indices, (pq|IJ) = sum_KL u(K, I) u(L, J)
        // (pq|KL): the pass's orbitals are the kept ones turned by u (to the span test's
        // tolerance).
        const int lda = int(ld);
        dgemm_(&nn, &nn, &lda, &m, &m, &one, KEPT.pqij.data(), &lda, u, &m, &zero, h, &lda);
        rotate_first_index(h, s.t * m, m, u);
    } else if (dealt) {
        int nl = 0;
        const std::vector<double> cd = dealt_rows(c, n, m, nl);
        second_quarter_from(hq, h, m, s.t, nl, cd.data(), std::max(nl, 1), m);
        rotate_first_index(h, s.t * m, m, u);
    } else {
        second_quarter_from(hq, h, m, s.t, n, c, n, m);
        rotate_first_index(h, s.t * m, m, u);
    }
    sum_runs_to_owners(h, ld * m, round_robin_columns(m, ld), false);
    PairContext pc = s.pc();
    std::vector<PairSrc> group;
    for (int I = 1; I <= m; ++I) {
        if ((I - 1) % PAR.nproc != PAR.me) continue;
        group.clear();
        for (int J = 1; J <= I; ++J) group.push_back({h + (J - 1) + ld * (I - 1), m, I, J});
        pair_group(group, I <= s.ncore ? s.ncore + 1 : I, nmo, pc, s.nrec, s.nrecs);
    }
    // Virtual I: W(lambda, L) = (lambda L|IJ) = sum_nu G(lambda, L, nu, J) C(nu, I), all of this
    // process's I at once for each J, then the last quarter.
    std::vector<int> mine;
    for (int I = m + 1; I <= nmo; ++I)
        if ((I - 1) % PAR.nproc == PAR.me) mine.push_back(I);
    if (mine.empty()) return;
    const int ni = int(mine.size());
    std::vector<double> csel(size_t(n) * ni);
    for (int k = 0; k < ni; ++k)
        std::copy(c + size_t(n) * (mine[size_t(k)] - 1), c + size_t(n) * mine[size_t(k)], csel.data() + size_t(n) * k);
    for (int J = 0; J < m; ++J)
        dgemm_(&nn, &nn, &rows, &ni, &n, &one, gq + size_t(rows) * n * J, &rows, csel.data(), &n, &zero,
               w + size_t(rows) * ni * J, &rows);
    for (int k = 0; k < ni; ++k) {
        group.clear();
        for (int J = 1; J <= m; ++J)
            group.push_back({w + size_t(rows) * (k + size_t(ni) * (J - 1)), n, mine[size_t(k)], J});
        pair_group_last(group, mine[size_t(k)], m, pc, s.nrec, s.nrecs);
    }
}

// One segmented pass over occupied orbitals f..l (1-based within the transformed set).
void mcxtr2(State& s, double* h, int f, int l, int fcmode, int& passes) {
    PassCore core;
    const bool first = passes == 0;
    ++passes;
    core.build = fcmode != 0 && first && s.ncore > 0;
    if (core.build) core_begin(s, core);
    const int m = l - f + 1;
    const int64_t npq = s.at.empty() ? s.t : s.held;
    first_pass(s, h, m, s.coff + f - 1, npq, 1, s.t, &core);
    if (fcmode != 0 && first) core_end(s, core, core.build);
    const double* c = s.v.data() + size_t(s.n) * s.coff;
    second_quarter(h, m, npq, s.n, c, s.n, s.nmo, true, f, s.nocc);
    PairContext pc = s.pc();
    const int64_t ld = int64_t(m) * npq;
    // The pair products read a pair's row of a slot whole, the pass's orbitals of a slot one at a
    // time: each slot turned from orbital-fastest to pair-fastest once, so that a row is consecutive
    // words instead of one word in m (every line was fetched again for each orbital).
    {
        std::vector<double> w(static_cast<size_t>(ld));
        const int slots = l + s.nmo - s.nocc;
        constexpr int64_t blk = 64;
        for (int sl = 0; sl < slots; ++sl) {
            double* b = h + ld * sl;
            std::memcpy(w.data(), b, sizeof(double) * size_t(ld));
            for (int64_t r0 = 0; r0 < npq; r0 += blk) {
                const int64_t r1 = std::min(npq, r0 + blk);
                for (int ii = 0; ii < m; ++ii) {
                    double* to = b + npq * ii;
                    for (int64_t r = r0; r < r1; ++r) to[r] = w[size_t(r * m + ii)];
                }
            }
        }
    }
    std::vector<PairSrc> group;
    for (int i = f; i <= l; ++i) {
        // Partners 1..i: the pairs (i, m) share I = i.
        group.clear();
        for (int mm = 1; mm <= i; ++mm) group.push_back({h + npq * (i - f) + ld * (mm - 1), 1, i, mm});
        pair_group(group, i <= s.ncore ? s.ncore + 1 : i, s.nmo, pc, s.nrec, s.nrecs);
        // Virtual partners: the pairs (m, i), K from m on. A group shares its first K, so the
        // partners go in runs of a few dozen: a run starting at virtual a computes K >= a only,
        // instead of every pair from the first virtual on.
        constexpr int run = 32;
        for (int a = s.nocc + 1; a <= s.nmo; a += run) {
            group.clear();
            for (int mm = a; mm <= std::min(s.nmo, a + run - 1); ++mm)
                group.push_back({h + npq * (i - f) + ld * (i + mm - s.nocc - 1), 1, mm, i});
            pair_group(group, a, s.nocc, pc, s.nrec, s.nrecs);
        }
    }
}

// A slot without a pass: the collective part of a pass.
void idle_slot(State& s, int fcmode, int& passes) {
    const bool first = passes == 0;
    ++passes;
    const bool core = first && fcmode != 0 && s.ncore > 0;
    PassCore pc;
    if (core) core_begin(s, pc);
    // Shared reading of the AO files: every process takes part in every slot's reading.
    if (!RECOMPUTE && TRFOPT.aoints != 1)
        ao_stream(s.abuf.data(), s.aix.data(), true, [](const double*, const int32_t*, int64_t) {});
    if (core) {
        pxj_bcast(2401, 'F', pc.g.data(), s.t, 0);
        const double ec = finish_g(pc.g.data(), pc.d.data(), s.n, pc.ec0);
        ENRGYS.w[6] = ec;
        std::vector<double> h(size_t(s.t));
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), s.t, 11, 0);
        for (int64_t k = 0; k < s.t; ++k) h[k] += 2.0 * pc.g[k];
        dawrit(IOFILE.idaf, IOFILE.dir(), h.data(), s.t, 35, 0);
    }
}

// Bin sort: batches of AO pairs through DASORT.
void binsort(State& s, double* h, int64_t tb, int nbp, int fcmode) {
    const int nocc = s.nocc, nmo = s.nmo, n = s.n;
    const int npair = nocc * (nocc + 1) / 2 + (nmo - nocc) * nocc;
    const int nrecsort = (n - nocc) * nocc + nocc * (nocc + 1) / 2;
    const int unit = CIFILS.idaf20;
    std::vector<int32_t> index(size_t(nrecsort) + 1, -1);
    raopen(unit, index.data(), 0, nrecsort, s.t, -5);
    const double* c = s.v.data() + size_t(n) * s.coff;
    std::vector<double> rec(size_t(s.t));
    for (int b = 1; b <= nbp; ++b) {
        const int64_t p1 = int64_t(b - 1) * tb + 1, p2 = std::min<int64_t>(int64_t(b) * tb, s.t);
        const int64_t nb = p2 - p1 + 1;
        DIRMEM.p1 = p1, DIRMEM.p2 = p2, DIRMEM.npq = nb;
        PassCore core;
        core.build = fcmode != 0 && b == 1 && s.ncore > 0;
        if (core.build) core_begin(s, core);
        first_pass(s, h, nocc, s.coff, nb, p1, p2, &core);
        if (fcmode != 0 && b == 1) core_end(s, core, core.build);
        second_quarter(h, nocc, nb, n, c, n, nmo, false, 1, nocc);
        const int64_t ld = int64_t(nocc) * nb;
        int r = 0;
        for (int I = 1; I <= nmo; ++I)
            for (int J = 1; J <= std::min(I, nocc); ++J) {
                ++r;
                if (b == 1)
                    std::fill(rec.begin(), rec.end(), 0.0);
                else
                    raread(unit, index.data(), rec.data(), s.t, r, 0);
                for (int64_t pq = 0; pq < nb; ++pq) rec[p1 - 1 + pq] = h[(J - 1) + int64_t(nocc) * pq + ld * (I - 1)];
                rawrit(unit, index.data(), rec.data(), s.t, r, 0);
            }
    }
    PairContext pc = s.pc();
    int r = 0;
    std::vector<double> recs;
    std::vector<PairSrc> group;
    for (int I = 1; I <= nmo; ++I) {
        const int nj = std::min(I, nocc);
        recs.resize(size_t(nj) * s.t);
        group.clear();
        for (int J = 1; J <= nj; ++J) {
            ++r;
            double* at = recs.data() + size_t(J - 1) * s.t;
            raread(unit, index.data(), at, s.t, r, 0);
            group.push_back({at, 1, I, J});
        }
        pair_group(group, I <= s.ncore ? s.ncore + 1 : I, I > nocc ? nocc : nmo, pc, s.nrec, s.nrecs);
    }
    (void)npair;
    raclos(unit, "DELETE");
}

// The closing record (negative count) and the count of integrals written.
int64_t close_records(State& s) {
    if (s.debug) tr2out(0, 0, 0, 0, 0, 0.0, 1);
    const int64_t nintmx = INTFIL.nintmx;
    own_files([&] { pwrit(s.unit, s.rbuf.data(), s.rix.data(), -int32_t(s.nrec), nintmx); });
    return nintmx * s.nrecs + s.nrec;
}

// The last frozen-core operator built: a later pass over the same core density, bare
// one-electron operator and integral source takes it instead of reading the AO integrals again
// (the canonical-orbital pass of the perturbation step and the step's own transformation, when
// the frozen core is a block of its own).
struct CoreOperator {
    int n = -1, ncore = -1, nproc = -1;
    bool recompute = false;
    int32_t nt = 0;
    std::vector<double> d, h0, g2;  // the density, the bare operator, the 2G added to it
    double ec = 0;
};
CoreOperator last_core;

bool same_core(const CoreOperator& c, int n, int ncore, const std::vector<double>& d, const double* h, int64_t t,
               double tol) {
    if (c.n != n || c.ncore != ncore || c.nproc != PAR.nproc || c.recompute != RECOMPUTE || c.nt != SYMTRY.nt ||
        int64_t(c.d.size()) != t)
        return false;
    // Rotations within the core leave the density alone to rounding.
    for (int64_t k = 0; k < t; ++k)
        if (std::fabs(c.d[size_t(k)] - d[size_t(k)]) > tol || c.h0[size_t(k)] != h[k]) return false;
    return true;
}

// G += the Coulomb and exchange terms of the n integrals of a buffer with the packed density d.
void core_operator_updates(double* g, const double* d, const double* buf, const int32_t* ix, int64_t n) {
    if (CORE_BY_PAIRS.on) {
        core_operator_by_pairs(g, d, buf, ix, n, 0);
        return;
    }
    auto p = [](int a, int b) { return a >= b ? int64_t(a) * (a - 1) / 2 + b - 1 : int64_t(b) * (b - 1) / 2 + a - 1; };
    for (int64_t e = 0; e < n; ++e) {
        int i, j, k, l;
        unpack_label(ix, e, i, j, k, l);
        const double x = buf[e];
        g[p(i, j)] += 4 * x * d[p(k, l)];
        g[p(k, l)] += 4 * x * d[p(i, j)];
        g[p(i, k)] -= x * d[p(j, l)];
        g[p(i, l)] -= x * d[p(j, k)];
        g[p(j, k)] -= x * d[p(i, l)];
        g[p(j, l)] -= x * d[p(i, k)];
    }
}

// The core density of the core columns into d; true when the kept operator fits it, and then
// h holds the operator and ec its frozen-core energy.
bool kept_core(State& s, double* h, int ncore, std::vector<double>& d, double& ec) {
    d.assign(size_t(s.t), 0.0);
    getden(d.data(), s.v.data(), s.n, ncore);
    // Every process takes the kept operator or none does (a build sums over them).
    // Orbitals that take a kept first quarter are the kept ones rotated to rounding: their core
    // density may move as much.
    const double tol = KEPT.ready ? KEPT_SPAN_TOL : 1e-12;
    double miss = same_core(last_core, s.n, ncore, d, h, s.t, tol) ? 0.0 : 1.0;
    if (PAR.goparr()) pxj_gsumf(2403, &miss, 1);
    if (miss != 0.0) return false;
    for (int64_t k = 0; k < s.t; ++k) h[k] += last_core.g2[size_t(k)];
    ec = last_core.ec;
    return true;
}

// Completes a core operator whose G each process gathered over its share of the AO integrals:
// the sum over processes, the frozen-core energy, h (the bare operator on entry) gets 2G, and
// the operator is kept for a later pass. nt: the symmetry order of the run (the caller may have
// switched symmetry off for recomputed integrals).
double finish_core(State& s, double* h, int ncore, std::vector<double>& d, std::vector<double>& g, int32_t nt) {
    if (PAR.goparr()) pxj_gsumf(2402, g.data(), s.t);
    last_core = CoreOperator{};
    last_core.h0.assign(h, h + s.t);
    // Recomputed integrals are all there is, not the symmetry-unique ones: nothing to symmetrise.
    const int32_t now = SYMTRY.nt;
    SYMTRY.nt = RECOMPUTE ? 1 : nt;
    const double ec = finish_g(g.data(), d.data(), s.n, tracep(d.data(), h, s.n));
    SYMTRY.nt = now;
    for (int64_t k = 0; k < s.t; ++k) g[k] *= 2.0, h[k] += g[k];
    last_core.n = s.n, last_core.ncore = ncore, last_core.nproc = PAR.nproc, last_core.recompute = RECOMPUTE;
    last_core.nt = nt;
    last_core.d = std::move(d), last_core.g2 = std::move(g), last_core.ec = ec;
    return ec;
}

// This process's part of G over the core density d from its share of the AO integrals, read for
// it alone.
void gather_core(State& s, const double* d, double* g) {
    if (RECOMPUTE && !SHLT.out) {
        // Recomputed quartets go straight into G (the same sums as through the stream).
        direct_core_operator(true, XINTS, d, g);
        return;
    }
    ao_stream(s.abuf.data(), s.aix.data(), false, [&](const double* buf, const int32_t* ix, int64_t n) {
        core_operator_updates(g, d, buf, ix, n);
    });
}

int maxfn() {
    int lmax = 0;
    baschk(lmax);
    static const int fn[7] = {4, 4, 6, 10, 15, 21, 28};
    return fn[std::clamp(lmax, 0, 6)];
}

}  // namespace

void clean_mos(std::vector<double>& v, int n, int nqmt) {
    if (!(WFNOPT.vbtyp == "NONE")) return;
    clean_orbitals(v.data(), n, nqmt);
    dawrit(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
}

void clean_orbitals(double* v, int n, int nqmt) {
    // Zero tiny coefficients, equalise near-equal magnitudes, re-orthonormalise.
    if (!(WFNOPT.vbtyp == "NONE")) return;
    const int64_t t = int64_t(n) * (n + 1) / 2;
    std::vector<double> sov(static_cast<size_t>(t)), q(size_t(n) * n, 0.0), wrk(size_t(8) * n * n + 64);
    daread(IOFILE.idaf, IOFILE.dir(), sov.data(), t, 12, 0);
    daread(IOFILE.idaf, IOFILE.dir(), q.data(), int64_t(n) * nqmt, 45, 0);
    if (SYMTRY.nt > 1) {
        const bool abel = TRFABL.abelian;
        clenmo(v, n, nqmt, abel ? 1.0e-9 : 1.0e-11, abel ? 1.0e-7 : 1.0e-10, IOFILE.iw, 0);
        if (TRFOPT.ipurfy == 2) {
            std::vector<Lab4> label(n, Lab4("    "));
            symmos(label.data(), q.data(), sov.data(), v, wrk.data(), nqmt, n, nqmt, n);
            orbpur(sov.data(), v, n, nqmt, 1);
            daread(IOFILE.idaf, IOFILE.dir(), q.data(), int64_t(n) * nqmt, 45, 0);
        }
    }
    ortho(q.data(), sov.data(), v, wrk.data(), nqmt, nqmt, n, 0, n);
    tfsqb(v, q.data(), wrk.data(), nqmt, n, n);
}

void mo_labels(const std::vector<double>& v, int n, int nqmt, int nall, std::vector<int32_t>& num) {
    const int64_t t = int64_t(n) * (n + 1) / 2;
    std::vector<double> sov(static_cast<size_t>(t)), q(size_t(n) * n, 0.0), wrk(size_t(8) * n * n + 64);
    daread(IOFILE.idaf, IOFILE.dir(), sov.data(), t, 12, 0);
    daread(IOFILE.idaf, IOFILE.dir(), q.data(), int64_t(n) * nqmt, 45, 0);
    std::vector<Lab4> lab(static_cast<size_t>(n));
    std::vector<int32_t> dim(size_t(n), 0);
    num.assign(size_t(n), 0);
    trfsym(lab.data(), num.data(), dim.data(), q.data(), sov.data(), v.data(), wrk.data(), IJPAIR.ia.data(), nqmt, n,
           nall, n);
    std::vector<double> rec(size_t(n + 1) / 2, 0.0);
    std::memcpy(rec.data(), lab.data(), sizeof(Lab4) * size_t(n));
    dawrit(IOFILE.idaf, IOFILE.dir(), rec.data(), int64_t(rec.size()), 324, 1);
}

void whole_degenerate_sets(const Lab4* label, const int32_t* number, const int32_t* dim, int num, int ncore, int nocc) {
    for (int i = 0; i < num; ++i) {
        if (dim[i] <= 1) continue;
        int in_core = 0, in_act = 0;
        for (int j = 0; j < num; ++j) {
            if (number[j] != number[i]) continue;
            if (j < ncore)
                ++in_core;
            else if (j < nocc)
                ++in_act;
        }
        if (in_core % dim[i] == 0 && in_act % dim[i] == 0) continue;
        if (PAR.maswrk)
            fwrite(IOFILE.iw,
                   "(/,1X,'*** ERROR *** THE CORE AND ACTIVE ORBITALS SPLIT A DEGENERATE SET OF ',A4,' ORBITALS.',/,1X,"
                   "'CHOOSE THE CORE AND ACTIVE COUNTS TO KEEP EACH SET TOGETHER, OR GIVE THE MOLECULE IN AN ABELIAN',"
                   "' SUBGROUP.')",
                   std::string(label[i].sv()));
        abrt();
    }
}

void tr1e(double* h, double* a, const double* v, double* wrk, int nao, int nmo, bool addcore, int unit, bool print,
          int mfirst) {
    const int64_t t = int64_t(nao) * (nao + 1) / 2;
    daread(IOFILE.idaf, IOFILE.dir(), h, t, 11, 0);
    if (addcore)
        for (int64_t k = 0; k < t; ++k) h[k] += 2.0 * a[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), h, t, 35, 0);
    tftri(a, h, v, wrk, nmo, nao, nao);
    write_record1(unit, a, int64_t(nmo) * (nmo + 1) / 2, t);
    if (print && PAR.maswrk) {
        fwrite(IOFILE.iw, "(/1X,'TRANSFORMATION VECTORS')");
        std::vector<double> e(size_t(nmo), 0.0);
        prevs(v, e.data(), nullptr, nmo, nao, nao, mfirst);
        fwrite(IOFILE.iw, "(/1X,'TRANSFORMED 1E-INTEGRALS')");
        prtri(a, nmo);
    }
}

namespace {

// The distributed path: the classes go to distributed arrays; MOINTS gets the one-electron record
// of the active orbitals only.
void distributed(State& s, int fcmode, int d1, int d2, int d3, int d4, int d5, int d6, int d7) {
    const int iw = IOFILE.iw;
    const int n = s.n, nmo = MCPAR.nmo, nocc = MCPAR.nocc, ncore = MCPAR.ncore;
    bool check_done = false;
    tranpxj(nmo, nocc, ncore, s.normal ? 1 : 0, d1, d2, d3, d4, d5, d6, d7, check_done);
    if (!check_done) {
        const int64_t t = s.t, tm = int64_t(nmo) * (nmo + 1) / 2;
        std::vector<double> v(size_t(n) * n), h(static_cast<size_t>(t)), hmo(static_cast<size_t>(tm) + 1),
            f(static_cast<size_t>(std::max(t, tm)), 0.0), w(size_t(n) + 1);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(n) * n, 15, 0);
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), t, 11, 0);
        tftri(hmo.data(), h.data(), v.data(), w.data(), nmo, n, n);
        if (d2 || d3 || d4) dawrit(IOFILE.idaf, IOFILE.dir(), hmo.data(), tm, 355, 0);
        fcopxj(nmo, nocc, ncore, f.data(), w.data());
        for (int64_t k = 0; k < tm; ++k) f[k] += hmo[k];
        dawrit(IOFILE.idaf, IOFILE.dir(), f.data(), t, 35, 0);
        double ec = 0;
        for (int c = 1; c <= ncore; ++c) {
            const int64_t cc = int64_t(c) * (c + 1) / 2 - 1;
            ec += hmo[cc] + f[cc];
        }
        ENRGYS.w[6] = ec;
        if (fcmode != 0 && ncore > 0 && s.normal) fwrite(iw, "(1X,'----- FROZEN CORE ENERGY = ',F20.10)", ec);
        std::vector<double> act(static_cast<size_t>(tm), 0.0);
        int64_t k = 0;
        for (int p = ncore + 1; p <= nmo; ++p)
            for (int q = ncore + 1; q <= p; ++q) act[k++] = f[int64_t(p) * (p - 1) / 2 + q - 1];
        write_record1(s.unit, act.data(), tm, tm);
        if ((d1 || d2) && !d3 && TRFDMS.handle[3] >= 0) {
            pxj_destroy(TRFDMS.handle[3]);
            TRFDMS.handle[3] = -1;
        }
    }
    own_files([&] { seqrew(s.unit); });
    if (s.normal) fwrite(iw, "(1X,'... END OF INTEGRAL TRANSFORMATION ...')");
    texit(s.normal ? 1 : 0, 2);
}

}  // namespace

void trfmcx(int print, int ncore, int nocc, int nmo, int fcmode, int schwarz, int distrib, int d1, int d2, int d3,
            int d4, int d5, int d6, int d7) {
    (void)d1, (void)d2, (void)d3, (void)d4, (void)d5, (void)d6, (void)d7;
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool dbgword = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "TRNSF";
    State s;
    s.normal = master && (print != -5 || dbgword);
    s.vecprt = master && (print == 1 || print == 2 || dbgword);
    s.debug = master && (print == 2 || dbgword);
    s.unit = IOFILE.ipk;
    s.cut = TRFOPT.cuttrf;
    const int n = INFOA.num;
    s.n = n;
    s.t = int64_t(n) * (n + 1) / 2;
    if (RUNOPT.runtyp == "PROP") PCKLAB.labsiz = n >= 256 ? 2 : 1;
    if (s.normal) fwrite(iw, "(/5X,44('-')/5X,'PARTIAL TWO ELECTRON INTEGRAL TRANSFORMATION'/5X,44('-'))");
    // Every process keeps its own MO integral file; the master's alone holds record 1.
    own_files([&] { seqopn(s.unit, "MOINTS", "UNKNOWN", false, "UNFORMATTED"); });
    int nder = 0;
    derchk(nder);

    // Orbital spaces.
    if (std::abs(ncore) + nocc != 0) {
        MCPAR.ncore = std::abs(ncore);
        MCPAR.nocc = nocc;
        MCPAR.nmo = nmo;
    }
    MCPAR.nact = MCPAR.nocc - MCPAR.ncore;
    if (s.normal) {
        fwrite(iw, "(1X,'NUMBER OF CORE MOLECULAR ORBITALS     =',I5)", MCPAR.ncore);
        fwrite(iw, "(1X,'NUMBER OF OCCUPIED MOLECULAR ORBITALS =',I5)", MCPAR.nocc);
        fwrite(iw, "(1X,'TOTAL NUMBER OF MOLECULAR ORBITALS    =',I5)", MCPAR.nmo);
        fwrite(iw, "(1X,'TOTAL NUMBER OF ATOMIC ORBITALS       =',I5)", n);
        fwrite(iw, "(1X,'THRESHOLD FOR KEEPING TRANSFORMED 2E- INTEGRALS =',1P,E10.3)", s.cut);
    }
    if (distrib != 0) {
        AHEAD.valid = false;
        KEPT.want = false;
        CORE_WANTS_PAIRS = false;
        QUARTERS_IN_BANK = false;
        drop_kept_quarter();
        distributed(s, fcmode, d1, d2, d3, d4, d5, d6, d7);
        return;
    }
    RECOMPUTE = TRFOPT.dirtrf || (TRFOPT.nosym == 1 && SYMTRY.nt > 1);
    if (s.normal) {
        if (TRFOPT.dirtrf)
            fwrite(iw, "(1X,'AO INTEGRALS WILL BE CALCULATED IN DIRECT MODE...')");
        else
            fwrite(iw, "(1X,'AO INTEGRALS WILL BE READ IN FROM DISK...')");
        if (RECOMPUTE && !TRFOPT.dirtrf)
            fwrite(iw,
                   "(1X,'NOSYM=1: THE STORED AO INTEGRALS ARE ONLY THE SYMMETRY-UNIQUE ONES, THEY ARE RECOMPUTED.')");
    }
    const int64_t free_words = gotfm();
    if (TRFOPT.nword <= 0) TRFOPT.nword = free_words;
    const int64_t avail = std::min(TRFOPT.nword, free_words);
    const int64_t nintmx = INTFIL.nintmx;
    const int nproc = PAR.goparr() ? PAR.nproc : 1;

    // A1: the integral buffers; with DIRTRF also one quartet, the Schwarz table, a second
    // shell-pair table and the integral code's work area.
    const int64_t nsh2 = int64_t(NSHEL.nshell) * (NSHEL.nshell + 1) / 2;
    const int64_t mf = maxfn();
    const int64_t a1 = 2 * nintmx + nproc + (RECOMPUTE ? mf * mf * mf * mf + 2 * nsh2 + 44100 : 0);
    getfm(a1);
    XINTS.clear();
    AOPATHS.clear(), AORECS.clear();
    if (PAR.goparr() && !RECOMPUTE) gather_incore();
    if (PAR.goparr() && !RECOMPUTE && TRFOPT.aoints == 1) {
        // Every file complete on disk before other processes read it.
        own_files([&] { seqrew(IOFILE.is); });
        AOPATHS = ao_paths();
        pxj_sync(2411);
        if (!check_run()) count_ao_records();  // a check run writes no AO file
    }
    if (RECOMPUTE) {
        if (check_run())
            XINTS.assign(size_t(nsh2), 0.0);
        else
            schwarz_bounds(XINTS, schwarz != 0);
    }
    s.abuf.resize(size_t(nintmx));
    s.aix.resize(size_t(2 * nintmx));
    s.rbuf.resize(size_t(nintmx));
    s.rix.resize(size_t(2 * nintmx));

    TRFABL.abelian = abelpt();
    if (TRFOPT.nosym == 1) symoff();

    // A2: the orbitals.
    const int64_t a2 = 2 * int64_t(n) + int64_t(n) * n;
    getfm(a2);
    s.v.assign(size_t(n) * n, 0.0);
    daread(IOFILE.idaf, IOFILE.dir(), s.v.data(), int64_t(n) * n, 15, 0);
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : n;
    std::vector<double> sov(size_t(s.t)), q(size_t(n) * n, 0.0), wrk(size_t(8) * n * n + 64);

    clean_mos(s.v, n, nqmt);

    s.ncore = MCPAR.ncore, s.nocc = MCPAR.nocc, s.nmo = MCPAR.nmo;
    ENRGYS.w[6] = 0.0;
    // The pair sums read the labels as the integral step stores them, one canonical quartet each.
    CORE_BY_PAIRS.on = CORE_WANTS_PAIRS && SCFLINKS.nsquar != 1;
    CORE_WANTS_PAIRS = false;
    const bool banked_h = QUARTERS_IN_BANK;
    QUARTERS_IN_BANK = false;
    HALF_BLOCKS.made = 0;
    if (!check_run()) check_kept_quarter(s, fcmode == 0 ? s.ncore : 0, fcmode == 0 ? s.nocc - s.ncore : s.nocc);
    // fcmode 0: the one-electron operator with the frozen core (record 35) and over the orbitals
    // transformed (MOINTS record 1). A core operator that has to be built waits in core_d/core_g
    // for the transformation: the in-memory algorithms gather it in their first quarter's read of
    // the AO integrals, the others read the integrals for it before they start.
    std::vector<double> h1, core_d, core_g;
    bool core_waits = false;
    const int fcore = s.ncore;
    auto one_electron_records = [&] {
        std::vector<double> e2(116, 0.0);
        for (int k = 1; k <= 115; ++k) e2[k - 1] = ENRGYS.w[k];
        dawrit(IOFILE.idaf, IOFILE.dir(), e2.data(), 115, 2, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), h1.data(), s.t, 35, 0);
        const double* c = s.v.data() + size_t(n) * s.coff;
        std::vector<double> hmo(size_t(s.nmo) * (s.nmo + 1) / 2 + 1);
        tftri(hmo.data(), h1.data(), c, wrk.data(), s.nmo, n, n);
        write_record1(s.unit, hmo.data(), int64_t(s.nmo) * (s.nmo + 1) / 2, int64_t(s.nmo) * (s.nmo + 1) / 2);
        if (s.vecprt) {
            fwrite(iw, "(/1X,'1E- INTEGRALS IN MO BASIS')");
            prtri(hmo.data(), s.nmo);
        }
    };
    // The waiting core operator completed (G gathered in core_g) and the records written.
    auto core_done = [&](int32_t nt) {
        ENRGYS.w[6] = finish_core(s, h1.data(), fcore, core_d, core_g, nt);
        if (s.normal) fwrite(iw, "(1X,'----- FROZEN CORE ENERGY = ',F20.10)", ENRGYS.w[6]);
        core_waits = false;
        one_electron_records();
    };
    if (fcmode == 0) {
        std::vector<double>& h = h1;
        h.assign(size_t(s.t), 0.0);
        daread(IOFILE.idaf, IOFILE.dir(), h.data(), s.t, 11, 0);
        if (s.ncore > 0 && ncore >= 0 && !check_run()) {
            if (SYMTRY.nt > 1 && !TRFABL.abelian) {
                std::vector<double> sov(static_cast<size_t>(s.t)), qq(size_t(n) * n, 0.0), ww(size_t(8) * n * n + 64);
                daread(IOFILE.idaf, IOFILE.dir(), sov.data(), s.t, 12, 0);
                daread(IOFILE.idaf, IOFILE.dir(), qq.data(), int64_t(n) * nqmt, 45, 0);
                std::vector<Lab4> lab(static_cast<size_t>(n));
                std::vector<int32_t> num(size_t(n), 0), dim(size_t(n), 0);
                trfsym(lab.data(), num.data(), dim.data(), qq.data(), sov.data(), s.v.data(), ww.data(),
                       IJPAIR.ia.data(), nqmt, n, s.nmo, n);
                whole_degenerate_sets(lab.data(), num.data(), dim.data(), s.nmo, s.ncore, s.ncore);
            }
            if (s.normal) fwrite(iw, "(1X,'EVALUATING THE FROZEN CORE ENERGY...')");
            double ec = 0;
            if (kept_core(s, h.data(), s.ncore, core_d, ec)) {
                ENRGYS.w[6] = ec;
                if (s.normal) fwrite(iw, "(1X,'----- FROZEN CORE ENERGY = ',F20.10)", ENRGYS.w[6]);
            } else {
                core_g.assign(size_t(s.t), 0.0);
                core_waits = true;
            }
        }
        s.coff = s.ncore;
        s.nmo -= s.ncore;
        s.nocc -= s.ncore;
        s.ncore = 0;
        MCPAR.ncore = 0, MCPAR.nocc = s.nocc, MCPAR.nmo = s.nmo, MCPAR.nact = s.nocc;
        const double* c = s.v.data() + size_t(n) * s.coff;
        if (s.vecprt) {
            fwrite(iw, "(/1X,'TRANSFORMATION VECTORS')");
            prsq(c, s.nmo, n, n);
        }
        if (!core_waits) one_electron_records();
    }

    // Representations of the MOs.
    s.irr.assign(size_t(n) + 2, 1);
    s.one_op = SYMTRY.nt == 1;
    if (!check_run() || WFNOPT.scftyp == "MCSCF") {
        std::vector<int32_t> num;
        mo_labels(s.v, n, nqmt, s.coff + s.nmo, num);
        for (int k = 1; k <= s.nmo; ++k) s.irr[k] = num[size_t(s.coff) + k - 1];
    }

    // The passes recompute every quartet, not the symmetry-unique ones with their weights.
    const int32_t nt_saved = SYMTRY.nt;
    if (RECOMPUTE) SYMTRY.nt = 1;

    // Memory and algorithm.
    const int64_t N = n, T = s.t, NOCC = s.nocc;
    const int64_t n3 = N * T * NOCC;
    const int64_t nintmx_b = INT2IC.nintic != 0 ? 0 : nintmx;
    const int64_t b = 2 * std::max(T, N * N) + 2 * nintmx_b + N * N + (N * N) / 2 + 1;
    const int64_t fixed = a1 + a2 + b;
    const int64_t need = fixed + n3;
    if (s.normal) {
        fwrite(iw, "(1X,'# OF WORDS AVAILABLE = ',I10)", avail);
        fwrite(iw, "(1X,'# OF WORDS NEEDED    = ',I10,' FOR IN MEMORY TRANSFORMATION')", need);
    }
    s.val.resize(size_t(T) + 1);
    s.ikeep.resize(size_t(T) + 1);
    // The waiting core operator taken in the first quarter of an in-memory algorithm.
    auto fold_core = [&] {
        if (!core_waits) return;
        s.fold_g = core_g.data(), s.fold_d = core_d.data();
        s.after_first = [&] {
            s.fold_g = nullptr, s.fold_d = nullptr;
            core_done(nt_saved);
            s.after_first = nullptr;
        };
    };
    int64_t avl = avail;
    int64_t total = 0;
    bool done = false;
    const bool par = PAR.goparr();
    // A parallel run over few orbitals beyond the occupied ones (the integrals of a reference CI)
    // sums its half-transformed integrals, nocc nmo T words, instead of reading every AO integral
    // in every pass: the passes' cost is the AO integrals each reads, not their orbitals. With
    // all the orbitals (210 functions, 9 occupied) the sum costs more than it saves.
    const bool summed = par && fcmode == 0 && s.nmo <= 2 * s.nocc;
    // With more orbitals the arrays summed are those the integrals wanted (two occupied indices)
    // come from, 3 nocc^2 T words, as long as that stays small beside the AO integrals.
    const bool reduced = par && fcmode == 0 && !summed && 6 * NOCC * NOCC <= T;
    // Those arrays and the three-quarter matrices of a process's virtual I come from the pool.
    const int64_t extra =
        reduced ? (N * NOCC) * (N * NOCC) + N * NOCC * NOCC * ((s.nmo - NOCC + nproc - 1) / nproc) : 0;
    if (need + extra <= avl && TRFOPT.mptran <= 0 && double(n3) <= 2.14e9 && (summed || reduced)) {
        getfm(b + n3 + extra);
        if (s.normal) fwrite(iw, "(1X,'CHOOSING IN MEMORY PARTIAL TRANSFORMATION...')");
        if (!check_run()) {
            const int64_t lh = valfm() - n3 - extra + 1;
            DIRMEM.lh = lh;
            DIRMEM.nao = n, DIRMEM.norb = s.nocc, DIRMEM.npq = T;
            // The master's file goes on after record 1; the others hold 2e- records only.
            if (!PAR.maswrk) own_files([&] { seqrew(s.unit); });
            fold_core();
            if (summed)
                mcxtr_shared(s, FMCOM.x(lh));
            else
                mcxtr_reduced(s, FMCOM.x(lh), FMCOM.x(lh + n3), FMCOM.x(lh + n3 + (N * NOCC) * (N * NOCC)));
            total = close_records(s);
            int32_t tt[2] = {int32_t(total), 0};
            pxj_gsumi(2403, tt, 1);
            total = tt[0];
        }
        retfm(b + n3 + extra);
        done = true;
    } else if (need <= avl && TRFOPT.mptran <= 0 && double(n3) <= 2.14e9) {
        if (!par) {
            getfm(b + n3);
            if (s.normal) fwrite(iw, "(1X,'CHOOSING IN MEMORY PARTIAL TRANSFORMATION...')");
            if (!check_run()) {
                const int64_t lh = valfm() - n3 + 1;
                DIRMEM.lh = lh;
                DIRMEM.nao = n, DIRMEM.norb = s.nocc, DIRMEM.npq = T;
                // A core operator waiting for this pass's read rules out the kept first quarter.
                const bool with_core = (fcmode != 0 && s.ncore > 0) || core_waits;
                fold_core();
                double* ahead = take_ahead(s, with_core);
                if (!banked_h || !mcxtr1_blocked(s, fcmode, ahead)) {
                    BankBlock banked(banked_h ? size_t(n3) : 0);
                    mcxtr1(s, banked.get() ? banked.get() : FMCOM.x(lh), fcmode, print, ahead);
                }
                total = close_records(s);
                if (s.debug)
                    fwrite(iw,
                           "(1X,'TOTAL NUMBER OF TRANSFORMED 2E-INTEGRALS KEPT = ',I10,' IN ',I10,' RECORD(S) OF "
                           "',I5,' INTEGRALS.')",
                           total, s.nrecs + 1, nintmx);
            }
            retfm(b + n3);
            done = true;
        } else {
            avl = need;
            if (s.normal) {
                fwrite(iw, "(1X,' PARALLEL ONLY WORKS WITH THE SEGMENTED ALGORITHM.')");
                fwrite(iw, "(1X,' ADJUSTING MEMORY TO USE SEGMENTED ALGORITHM.')");
            }
        }
    }
    if (!done && core_waits) {
        // The other algorithms read the AO integrals for the core operator on their own.
        SYMTRY.nt = nt_saved;
        gather_core(s, core_d.data(), core_g.data());
        if (RECOMPUTE) SYMTRY.nt = 1;
        core_done(nt_saved);
    }
    if (!done) {
        // Recomputed integrals reach only the pairs of shell pairs that pass the Schwarz test with
        // some partner: the passes hold those pairs' rows alone, so that more orbitals fit a pass
        // and fewer passes recompute every integral (an extended molecule: some 70 % of the pairs).
        const bool direct_core = fcmode != 0 && s.ncore > 0;
        if (RECOMPUTE && !SHLT.out && !check_run() && !direct_core && TRFOPT.mptran <= 1) {
            s.held = held_pairs(XINTS, s.at);
            if (s.held == T || s.held == 0) std::vector<int64_t>().swap(s.at);
        }
        const int64_t p1w = N * (s.at.empty() ? T : s.held);
        const int64_t maxper = (NOCC + nproc - 1) / nproc;
        if (s.normal) {
            fwrite(iw, "(1X,'FOR THE SEGMENTED TRANSFORMATION:')");
            fwrite(iw, "(1X,'MINIMUM=',I10,' WORDS FOR 1 MOLECULAR ORBITAL PER PASS')", fixed + p1w);
            fwrite(iw, "(1X,'MAXIMUM=',I10,' WORDS FOR ALL MOLECULAR ORBITALS IN 1 PASS')", fixed + p1w * maxper);
            fwrite(iw, "(1X,'(',I10,' EXTRA WORDS WOULD INCLUDE AN EXTRA ORBITAL/PASS)')", p1w);
        }
        bool bin = false;
        if (avl - fixed >= p1w) {
            const int64_t nfit = (avl - fixed) / p1w;
            const int64_t nper = std::max<int64_t>(1, std::min(maxper, nfit));
            const int npass = int((NOCC - 1) / nper + 1);
            const int norbp = (int(NOCC) - 1) / npass + 1;
            if (s.normal) {
                fwrite(iw, "(1X,'SEGMENTED PARTIAL TRANSFORMATION WOULD USE',I10,' WORDS,')", fixed + p1w * norbp);
                fwrite(iw, "(1X,'DISTRIBUTING',I4,' PASSES EACH CONTAINING',I4,' ORBITALS OVER',I4,' PROCESSORS.')",
                       npass, norbp, nproc);
            }
            if (TRFOPT.mptran > 1) {
                if (par) {
                    fwrite(iw, "(1X,'THE BIN SORT TRANSFORMATION DOES NOT RUN IN PARALLEL')");
                    abrt();
                }
                bin = true;
            } else {
                if (s.normal) fwrite(iw, "(1X,'CHOOSING SEGMENTED PARTIAL TRANSFORMATION...')");
                const int64_t words = b + p1w * norbp;
                getfm(words);
                if (!check_run()) {
                    const int64_t lh = valfm() - p1w * norbp + 1;
                    DIRMEM.lh = lh;
                    // The master's file goes on after record 1; the others hold 2e- records only.
                    if (!PAR.maswrk) own_files([&] { seqrew(s.unit); });
                    const int nslots = nproc * ((npass + nproc - 1) / nproc);
                    int passes = 0;
                    double stamp = 0;
                    tsecnd(stamp);
                    // The shared counter hands out passes when no pass needs the others' help to
                    // read the integrals.
                    const bool dynamic = par && PAR.ibtyp == 1 && TRFOPT.aoints == 1 && nproc <= npass;
                    int64_t task = -1;
                    if (dynamic) {
                        if (PAR.maswrk) {
                            task = 0;
                        } else {
                            pxj_dlbnext(task);
                            if (task == 0) pxj_dlbnext(task);
                        }
                    }
                    for (int k = 1; k <= nslots; ++k) {
                        const int rank = PAR.goparr() ? PAR.me : 0;
                        const bool mine = dynamic ? task == k - 1 : ((rank - 1 + k) % nproc + nproc) % nproc == 0;
                        if (mine && k <= npass) {
                            const int f = (k - 1) * norbp + 1, l = std::min(k * norbp, int(NOCC));
                            DIRMEM.norb = l - f + 1;
                            mcxtr2(s, FMCOM.x(lh), f, l, fcmode, passes);
                            double now = 0;
                            tsecnd(now);
                            if (s.normal) {
                                fwrite(iw, "(1X,'PASS #',I4,' TOOK',F12.2,' SECONDS.')", k, now - stamp);
                                flshbf(iw);
                            }
                            stamp = now;
                            if (dynamic) {
                                // Task 0 is pass 1, which the master took without asking.
                                pxj_dlbnext(task);
                                if (task == 0) pxj_dlbnext(task);
                            }
                        } else {
                            if (k <= npass && s.normal)
                                fwrite(iw, "(1X,'ASSIGNING PASS #',I4,' TO A DIFFERENT PROCESSOR.')", k);
                            idle_slot(s, fcmode, passes);
                        }
                    }
                    total = close_records(s);
                    if (dynamic) pxj_dlbreset();
                    if (par) {
                        int32_t tt[2] = {int32_t(total), 0};
                        pxj_gsumi(2403, tt, 1);
                        total = tt[0];
                    }
                }
                retfm(words);
            }
        } else if (par) {
            if (s.normal) {
                fwrite(iw, "(1X,' THERE IS NOT ENOUGH MEMORY TO RUN THE TRANSFORMATION')");
                fwrite(iw, "(1X,' IN PARALLEL.  INCREASE MEMORY BY AT LEAST',I10,' WORDS')", p1w - (avl - fixed) + 1);
            }
            abrt();
        } else {
            bin = true;
        }
        if (bin) {
            // The bin sort's batches of pairs take every pair's rows.
            std::vector<int64_t>().swap(s.at);
            const int64_t npairs = (N - NOCC) * NOCC + NOCC * (NOCC + 1) / 2;
            const int64_t left = avl - a1 - a2 - (b + npairs);
            if (left < NOCC * N) {
                if (master) {
                    fwrite(iw, "(1X,' NOT ENOUGH MEMORY TO TRANSFORM THE 2E-INTEGRALS')");
                    fwrite(iw, "(1X,' INCREASE MEMORY BY AT LEAST',I10,' WORDS')", NOCC * N - left + 1);
                }
                abrt();
            }
            const int64_t qq = left / (NOCC * N);
            const int nbp = int((T - 1) / qq + 1);
            const int64_t tb = (T - 1) / nbp + 1;
            const int64_t words = b + npairs + NOCC * N * tb;
            if (s.normal) {
                fwrite(iw, "(1X,' CHOOSING OUT-OF-MEMORY BIN-SORT TRANSFORMATION...')");
                fwrite(iw, "(1X,' # PASSES     =',I10)", nbp);
                fwrite(iw, "(1X,' # WORDS USED =',I10)", words + a1 + a2);
            }
            getfm(words);
            if (!check_run()) {
                const int64_t lh = valfm() - NOCC * N * tb + 1;
                DIRMEM.lh = lh, DIRMEM.nao = n, DIRMEM.norb = s.nocc;
                binsort(s, FMCOM.x(lh), tb, nbp, fcmode);
                total = close_records(s);
                if (s.debug)
                    fwrite(iw,
                           "(1X,'TOTAL NUMBER OF TRANSFORMED 2E-INTEGRALS KEPT = ',I10,' IN ',I10,' RECORD(S) OF "
                           "',I5,' INTEGRALS.')",
                           total, s.nrecs + 1, nintmx);
            }
            retfm(words);
        }
    }

    // Wrap-up: a first quarter taken ahead serves the pass right after it only; one kept serves
    // the next transformation only.
    AHEAD.valid = false;
    KEPT.want = false;
    CORE_BY_PAIRS.on = false;
    if (KEPT.fresh)
        KEPT.fresh = false;
    else
        drop_kept_quarter();
    retfm(a2);
    retfm(a1);
    own_files([&] { seqrew(IOFILE.is); });
    own_files([&] { seqrew(s.unit); });
    if (s.normal) {
        fwrite(iw, "(1X,'TOTAL NUMBER OF TRANSFORMED 2E- INTEGRALS KEPT =',I10)", total);
        if (fcmode != 0 && MCPAR.ncore > 0) fwrite(iw, "(1X,'----- FROZEN CORE ENERGY = ',F20.10)", ENRGYS.w[6]);
        fwrite(iw, "(1X,'... END OF INTEGRAL TRANSFORMATION ...')");
    }
    texit(s.normal ? 1 : 0, 2);
    SYMTRY.nt = nt_saved;
    if (TRFOPT.nosym == 1) symon();
}

// Every AO integral on every process, for codes whose processes each transform their own
// orbitals over the whole integral list.
void ao_all_begin(bool recompute) {
    RECOMPUTE = recompute;
    XINTS.clear(), AOPATHS.clear(), AORECS.clear();
    if (recompute) {
        schwarz_bounds(XINTS, false);
        return;
    }
    if (!PAR.goparr()) return;
    gather_incore();
    if (TRFOPT.aoints == 1) {
        own_files([&] { seqrew(IOFILE.is); });
        AOPATHS = ao_paths();
        pxj_sync(2416);
        count_ao_records();
    }
}

void ao_all(const std::function<void(const double*, const int32_t*, int64_t)>& fn) {
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(2 * nintmx));
    ao_stream(buf.data(), ix.data(), true, fn);
}

void ao_own(const std::function<void(const double*, const int32_t*, int64_t)>& fn) {
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(2 * nintmx));
    ao_stream(buf.data(), ix.data(), false, fn);
}

void ao_share_fock(const double* d, double* f, int n) {
    HstarBuffers fock(d, f, IJPAIR.ia.data(), n);
    // The record counts of all the files when every process can read every file; in-memory
    // integrals are not gathered (each process takes its own part and its own file, as hstar).
    RECOMPUTE = false;
    XINTS.clear(), AOPATHS.clear(), AORECS.clear(), ICVAL.clear(), ICLAB.clear();
    ICFULL.assign(size_t(std::max<int>(PAR.nproc, 1)), 1);
    const bool incore = INT2IC.nintic != 0 && INT2IC.values != nullptr;
    if (PAR.goparr() && TRFOPT.aoints == 1 && !incore) {
        own_files([&] { seqrew(IOFILE.is); });
        AOPATHS = ao_paths();
        pxj_sync(2418);
        count_ao_records();
    }
    ao_own([&](const double* buf, const int32_t* ix, int64_t k) { fock.add(buf, ix, k); });
    ao_all_end();
    fock.finish();
    if (PAR.goparr()) pxj_gsumf(2200, f, int64_t(n) * (n + 1) / 2);
    std::vector<double> w(size_t(n) * n + 1);
    symh(f, w.data(), IJPAIR.ia.data());
}

void ao_own_first_quarter(double* h, const double* c, double* g, const double* d, int64_t npq, int64_t p1, int64_t p2,
                          int ldc, int m) {
    if (RECOMPUTE && !SHLT.out) {
        direct_first_quarter(true, XINTS, h, c, npq, p1, p2, ldc, m, DIRMEM.nao, g, d);
        return;
    }
    ao_own([&](const double* buf, const int32_t* ix, int64_t n) {
        if (g != nullptr)
            onepff(h, c, g, d, npq, p1, p2, ldc, m, buf, ix, n, 0);
        else
            oneprf(h, c, npq, p1, p2, ldc, m, buf, ix, n, 0);
    });
}

void ao_all_first_quarter(double* h, const double* c, int64_t t, int ldc, int m) {
    if (RECOMPUTE && !SHLT.out) {
        direct_first_quarter(false, XINTS, h, c, t, 1, t, ldc, m, DIRMEM.nao);
        return;
    }
    ao_all([&](const double* buf, const int32_t* ix, int64_t n) { onetrf(h, c, t, ldc, m, buf, ix, n, 0); });
}

int64_t first_quarter_block(int m, int nao) {
    return std::max<int64_t>(1, (int64_t(1) << 13) / std::max<int64_t>(1, int64_t(m) * nao));
}

int64_t first_quarter_range(int64_t t, int64_t nb) {
    // A pass over the pairs q1..q2 copies at most (q2 - q1 + 1)(t + 1) integrals: each pair ij
    // is the larger pair of ij integrals and the smaller of t - ij + 1.
    constexpr int64_t copy_limit = int64_t(1) << 23;
    return std::max<int64_t>(nb, copy_limit / (t + 1) / nb * nb);
}

void blocked_first_quarter(double* h, const double* c, double* g, const double* d, int64_t q1, int64_t q2, int64_t nb,
                           int ldc, int m, const std::function<void(int64_t, int64_t)>& done) {
    const int64_t nblk = (q2 - q1) / nb + 1;
    const int labsiz = PCKLAB.labsiz;
    const int nao = DIRMEM.nao;
    static std::vector<std::vector<double>> vals;
    static std::vector<std::vector<int32_t>> labs;
    if (int64_t(vals.size()) < nblk) vals.resize(size_t(nblk)), labs.resize(size_t(nblk));
    for (int64_t b = 0; b < nblk; ++b)
        if (labs[size_t(b)].size() < vals[size_t(b)].size() * size_t(labsiz))
            labs[size_t(b)].resize(vals[size_t(b)].size() * size_t(labsiz));
    // The copies go straight into the kept storage (grown by doubling when full); cnt counts them.
    std::vector<int64_t> cnt(size_t(nblk), 0);
    auto copy = [&](int64_t b, double v, const int32_t* lab, auto lsz) {
        constexpr int L = decltype(lsz)::value;
        std::vector<double>& vb = vals[size_t(b)];
        int64_t& nc = cnt[size_t(b)];
        if (nc == int64_t(vb.size())) {
            vb.resize(std::max<size_t>(64, vb.size() * 2));
            labs[size_t(b)].resize(vb.size() * L);
        }
        vb[size_t(nc)] = v;
        int32_t* lb = labs[size_t(b)].data() + L * nc;
        lb[0] = lab[0];
        if constexpr (L == 2) lb[1] = lab[1];
        ++nc;
    };
    auto scan = [&](const double* buf, const int32_t* ix, int64_t n, auto lsz) {
        constexpr int L = decltype(lsz)::value;
        for (int64_t e = 0; e < n; ++e) {
            int i, j, k, l;
            unpack_label(ix, e, L, i, j, k, l);
            const int64_t ij = int64_t(i) * (i - 1) / 2 + j, kl = int64_t(k) * (k - 1) / 2 + l;
            const bool in1 = ij >= q1 && ij <= q2, in2 = kl >= q1 && kl <= q2;
            if (!in1 && !in2) continue;
            const int32_t* lab = ix + L * e;
            const int64_t b1 = in1 ? (ij - q1) / nb : -1;
            if (in1) copy(b1, buf[e], lab, lsz);
            if (in2 && (kl - q1) / nb != b1) copy((kl - q1) / nb, buf[e], lab, lsz);
        }
    };
    ao_all([&](const double* buf, const int32_t* ix, int64_t n) {
        if (g) onepff(nullptr, c, g, d, 1, 1, 0, ldc, m, buf, ix, n, 0);  // H of no pair
        if (labsiz == 1)
            scan(buf, ix, n, std::integral_constant<int, 1>{});
        else
            scan(buf, ix, n, std::integral_constant<int, 2>{});
    });
    for (int64_t b = 0; b < nblk; ++b) {
        const int64_t p1 = q1 + b * nb, p2 = std::min(p1 + nb - 1, q2), np = p2 - p1 + 1;
        std::fill(h, h + int64_t(m) * np * nao, 0.0);
        const int64_t n = cnt[size_t(b)];
        if (n > 0) oneprf(h, c, np, p1, p2, ldc, m, vals[size_t(b)].data(), labs[size_t(b)].data(), n, 0);
        done(p1, p2);
    }
}

bool first_quarter_ahead_fits(int nocc) {
    return !PAR.goparr() && !RECOMPUTE && TRFOPT.dirtrf == 0 && TRFOPT.nosym != 1 && nocc > 0 && in_memory_fits(nocc);
}

const double* first_quarter_ahead(const double* v, int nocc, double* g, const double* d) {
    AHEAD.valid = false;
    if (!first_quarter_ahead_fits(nocc)) return nullptr;
    const int n = INFOA.num;
    const int64_t t = int64_t(n) * (n + 1) / 2, nintmx = INTFIL.nintmx;
    AHEAD.n = n, AHEAD.nocc = nocc, AHEAD.nt = SYMTRY.nt;
    AHEAD.v.assign(v, v + size_t(n) * nocc);
    AHEAD.h.assign(size_t(nocc) * t * n, 0.0);  // the storage of the last call when it is large enough
    double* h = AHEAD.h.data();
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(size_t(2 * nintmx));
    DIRMEM.nao = n;
    // The kernel and the stream of first_pass: the same H, bit for bit. The core operator's
    // updates of a buffer go first (onepff over no pair), while g and d stay in cache: mixed with
    // the scatter over the large H they would miss it on nearly every update.
    ao_stream(buf.data(), ix.data(), true, [&](const double* b, const int32_t* x, int64_t m) {
        if (g) onepff(nullptr, v, g, d, 1, 1, 0, n, nocc, b, x, m, 0);
        onetrf(h, v, t, n, nocc, b, x, m, 0);
    });
    AHEAD.valid = true;
    return h;
}

void release_first_quarter_ahead() { AHEAD = AheadQuarter{}; }

void keep_first_quarter() { KEPT.want = true; }

void hold_quarters_in_bank() { QUARTERS_IN_BANK = true; }

HalfBlocks HALF_BLOCKS;

void sum_core_by_pairs() { CORE_WANTS_PAIRS = true; }

bool kept_quarter_fock(const double* dmo, int norb, const double* v, double* f) {
    const int n = INFOA.num, m = KEPT.m, c0 = KEPT.first;
    const int64_t t = int64_t(n) * (n + 1) / 2;
    auto p = [](int a, int b) { return a >= b ? int64_t(a) * (a + 1) / 2 + b : int64_t(b) * (b + 1) / 2 + a; };
    // Every process takes the kept quarter or none does (the term is summed over them).
    bool fits = KEPT.valid && !KEPT.fresh && KEPT.n == n && KEPT.nt == SYMTRY.nt &&
                KEPT.nproc == (PAR.goparr() ? PAR.nproc : 1) && norb > c0 && norb <= c0 + m;
    if (fits && c0 > 0)
        fits = last_core.n == n && last_core.ncore == c0 && last_core.nproc == PAR.nproc && !last_core.recompute &&
               last_core.nt == SYMTRY.nt && int64_t(last_core.g2.size()) == t;
    if (fits) fits = std::equal(KEPT.c.begin(), KEPT.c.end(), v + size_t(n) * c0);
    for (int i = 0; fits && i < c0; ++i)
        for (int j = 0; j < norb; ++j)
            if (dmo[p(i, j)] != (i == j ? 2.0 : 0.0)) fits = false;
    if (fits && c0 > 0) {
        std::vector<double> d(size_t(t), 0.0);
        getden(d.data(), v, n, c0);
        fits = d == last_core.d;
    }
    double miss = fits ? 0.0 : 1.0;
    if (PAR.goparr()) pxj_gsumf(2404, &miss, 1);
    if (miss != 0.0) return false;
    // E(J, s) = sum_I P(J, I) C(s, I) over the kept orbitals' density P: D(r, s) = sum_J C(r, J)
    // E(J, s), and H(J, pq, nu) = (pq|J nu) gives the Coulomb term sum_nu,J H(J, pq, nu) E(J, nu)
    // and the exchange row K(nu, a) = sum_b,J H(J, ab, nu) E(J, b).
    const int na = norb - c0;
    std::vector<double> e(size_t(n) * m, 0.0);
    for (int s = 0; s < n; ++s)
        for (int J = 0; J < na; ++J) {
            double x = 0;
            for (int I = 0; I < na; ++I) x += dmo[p(c0 + J, c0 + I)] * KEPT.c[size_t(s) + size_t(n) * I];
            e[size_t(s) * m + J] = x;
        }
    const DealtRows dr{PAR.nproc, PAR.me, n};
    const int slabs = KEPT.dealt ? dr.count() : n;
    std::vector<double> g(size_t(t), 0.0), k(size_t(n), 0.0);
    for (int sl = 0; sl < slabs; ++sl) {
        const int nu = KEPT.dealt ? dr.row(sl) : sl;
        const double* h = KEPT.h.get() + int64_t(m) * t * sl;
        const double* enu = e.data() + size_t(nu) * m;
        std::fill(k.begin(), k.end(), 0.0);
        for (int a = 0, pq = 0; a < n; ++a) {
            const double* ea = e.data() + size_t(a) * m;
            double ka = 0;
            for (int b = 0; b <= a; ++b, ++pq) {
                const double* hv = h + int64_t(m) * pq;
                const double* eb = e.data() + size_t(b) * m;
                double jc = 0, xa = 0, xb = 0;
                for (int J = 0; J < na; ++J) jc += hv[J] * enu[J], xa += hv[J] * eb[J], xb += hv[J] * ea[J];
                g[size_t(pq)] += jc;
                ka += xa;
                if (b != a) k[size_t(b)] += xb;
            }
            k[size_t(a)] += ka;
        }
        // The exchange term of a packed element is the mean of K(p, q) and K(q, p) (alike from
        // all the integrals; the symmetry-unique ones give them apart until symmetrised).
        for (int q = 0; q < n; ++q) g[size_t(p(nu, q))] -= (q == nu ? 0.5 : 0.25) * k[size_t(q)];
    }
    if (PAR.goparr()) pxj_gsumf(2405, g.data(), t);
    std::vector<double> w(size_t(n) * n + 1);
    symh(g.data(), w.data(), IJPAIR.ia.data());
    for (int64_t x = 0; x < t; ++x) f[x] = g[size_t(x)] + (c0 > 0 ? last_core.g2[size_t(x)] : 0.0);
    return true;
}

void ao_all_end() {
    RECOMPUTE = false;
    XINTS.clear(), AOPATHS.clear(), AORECS.clear(), ICVAL.clear(), ICLAB.clear();
}

}  // namespace korvid

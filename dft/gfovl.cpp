// Multi-centre overlap integrals of Cartesian Gaussians by the Obara-Saika recurrence for several
// centres, with the shell-pair screening, the symmetry-unique quartet loop and the DFTINTS writer.
#include "dft/gfovl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

// The three tables hold the x, y and z powers of a Cartesian component, numbered from 1: component
// 1 is s, 2 to 4 are p, 5 to 10 d, 11 to 20 f and 21 to 35 g. Component 8 has powers 1, 1, 0 and
// is xy; component 14 has 2, 1, 0 and is x squared times y. Slot 0 is a filler. The order has to
// agree with the factors that forcnt assigns by position.
const int LDAT[36] = {0, 0, 1, 0, 0, 2, 0, 0, 1, 1, 0, 3, 0, 0, 2, 2, 1, 0, 1, 0, 1,
                      4, 0, 0, 3, 3, 1, 0, 1, 0, 2, 2, 0, 2, 1, 1};
const int MDAT[36] = {0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 1, 0, 3, 0, 1, 0, 2, 2, 0, 1, 1,
                      0, 4, 0, 1, 0, 3, 3, 0, 1, 2, 0, 2, 1, 2, 1};
const int NDAT[36] = {0, 0, 0, 0, 1, 0, 0, 2, 0, 1, 1, 0, 0, 3, 0, 1, 0, 1, 2, 2, 1,
                      0, 0, 4, 0, 1, 0, 1, 3, 3, 0, 2, 2, 1, 1, 2};

namespace {

constexpr int kDftints = 21;
// This is pi to the power 3/2, the constant part of the s overlap (pi/p)^1.5 in the one-centre
// branch of quartet_block.
constexpr double kPi32 = 5.568327996831707;
// (k-2)!! for k = 1..22.
constexpr double kDfac[23] = {0,        1,         1,          1,           2,            3,
                              8,        15,        48,         105,         384,          945,
                              3840,     10395,     46080,      135135,      645120,       2027025,
                              10321920, 34459425,  185794560,  654729075,   3715891200};

bool master() { return PAR.maswrk != 0; }

// The result bounds the power of each axis in the shell's components, so it is what sizes the
// recurrence tables.
int shell_l(int sh) { return NSHEL.ktype[sh] - 1; }
// Components 1 to 4 together mean s and p functions sharing one shell, so such a shell has no
// single parity.
bool l_shell(int sh) { return NSHEL.kmin[sh] == 1 && NSHEL.kmax[sh] == 4; }
const double* centre(int sh) { return INFOA.c[NSHEL.katom[sh]].data(); }
double dist2(const double* a, const double* b) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}
inline int tix(int a, int b, int c, int d) { return gf_tix(a, b, c, d); }
}  // namespace

// Fills one axis of the overlap table for four centres, where pa[m] is the product centre minus
// centre m and p the sum of the exponents. Raising the power on centre c gives pa[c] times the
// entry below, plus h times a term for each power that can be lowered. With lmax {1,0,0,1}: t[1] =
// pa[3], t[216] = pa[0] and t[217] = pa[0] * pa[3] + h. Powers can go up to 5 on each centre;
// entries above lmax are not written and keep old contents.
void gf_os_table(double* t, const int* lmax, const double* pa, double p) {
    const double h = 0.5 / p;
    t[0] = 1;
    // Centres are raised from the last to the first, so when centre c is raised the table is
    // already complete for all powers of the centres after it.
    for (int c = 3; c >= 0; --c) {
        if (lmax[c] == 0) continue;
        int hi[4];
        // Centres before c stay at power 0 in this pass; their powers are added by the later
        // passes on top of what is built here.
        for (int m = 0; m < 4; ++m) hi[m] = m > c ? lmax[m] : 0;
        hi[c] = lmax[c] - 1;
        int n[4];
        for (n[0] = 0; n[0] <= hi[0]; ++n[0])
            for (n[1] = 0; n[1] <= hi[1]; ++n[1])
                for (n[2] = 0; n[2] <= hi[2]; ++n[2])
                    for (n[3] = 0; n[3] <= hi[3]; ++n[3]) {
                        const int base = tix(n[0], n[1], n[2], n[3]);
                        constexpr int stride[4] = {216, 36, 6, 1};
                        double v = pa[c] * t[base];
                        double s = 0;
                        // Centres before c have power 0 here and would add nothing, so the sum can
                        // start at c.
                        for (int m = c; m < 4; ++m)
                            if (n[m] > 0) s += n[m] * t[base - stride[m]];
                        t[base + stride[c]] = v + h * s;
                    }
    }
}

namespace {

// The recurrence of gf_os_table as a list of steps for one set of powers: each step writes one
// entry from the entry below it and up to four lower ones, in the same order and with the same
// operations as the loops, so that three tables can be filled at once without the loop overhead.
struct OsStep {
    // The tables have 6 * 6 * 6 * 6 = 1296 entries, so each position fits in 16 bits.
    int16_t dst, base;
    // c is the centre whose power is raised, and nt tells how many slots of n and src are in use,
    // from 0 to 4.
    int8_t c, nt;
    int8_t n[4];
    int16_t src[4];
};
struct OsProgram {
    // A separate flag is needed because four s shells give a finished list with no steps at all.
    bool built = false;
    std::vector<OsStep> steps;
};

// Returns the step list for lmax, building it at the first request. Each of the four values must
// lie in 0 to 5, since together they form the base-6 cache index. The cache is never resized, so
// the returned reference stays valid.
const OsProgram& os_program(const int* lmax) {
    static std::vector<OsProgram> cache(6 * 6 * 6 * 6);
    OsProgram& pg = cache[((lmax[0] * 6 + lmax[1]) * 6 + lmax[2]) * 6 + lmax[3]];
    if (pg.built) return pg;
    constexpr int stride[4] = {216, 36, 6, 1};
    for (int c = 3; c >= 0; --c) {
        if (lmax[c] == 0) continue;
        int hi[4];
        for (int m = 0; m < 4; ++m) hi[m] = m > c ? lmax[m] : 0;
        hi[c] = lmax[c] - 1;
        int n[4];
        for (n[0] = 0; n[0] <= hi[0]; ++n[0])
            for (n[1] = 0; n[1] <= hi[1]; ++n[1])
                for (n[2] = 0; n[2] <= hi[2]; ++n[2])
                    for (n[3] = 0; n[3] <= hi[3]; ++n[3]) {
                        OsStep st{};
                        st.base = int16_t(gf_tix(n[0], n[1], n[2], n[3]));
                        st.dst = int16_t(st.base + stride[c]);
                        st.c = int8_t(c);
                        // A power of 0 gives no term, so the terms are packed from slot 0 and the
                        // run over them needs no test for zero powers.
                        for (int m = c; m < 4; ++m)
                            if (n[m] > 0) {
                                st.n[st.nt] = int8_t(n[m]);
                                st.src[st.nt] = int16_t(st.base - stride[m]);
                                ++st.nt;
                            }
                        pg.steps.push_back(st);
                    }
    }
    pg.built = true;
    return pg;
}

}  // namespace

// Runs one step list over the x, y and z tables together, which works because the steps depend on
// lmax alone and the axes differ just in pa, indexed as pa[axis][centre]. The order of the steps
// must be kept: a step reads entries that earlier ones wrote. As in gf_os_table, entries above
// lmax are left as they were.
void gf_os_tables(double* tx, double* ty, double* tz, const int* lmax, const double (*pa)[4], double p) {
    const double h = 0.5 / p;
    tx[0] = ty[0] = tz[0] = 1;
    for (const OsStep& st : os_program(lmax).steps) {
        const int c = st.c;
        double vx = pa[0][c] * tx[st.base], vy = pa[1][c] * ty[st.base], vz = pa[2][c] * tz[st.base];
        double sx = 0, sy = 0, sz = 0;
        for (int k = 0; k < st.nt; ++k) {
            const double nk = st.n[k];
            sx += nk * tx[st.src[k]];
            sy += nk * ty[st.src[k]];
            sz += nk * tz[st.src[k]];
        }
        tx[st.dst] = vx + h * sx;
        ty[st.dst] = vy + h * sy;
        tz[st.dst] = vz + h * sz;
    }
}

namespace {

// Entries of a packed block: component of each shell and the 1-based function indices.
struct Entry {
    // The component number indexes LDAT, MDAT and NDAT as well as the 36 coefficients of a
    // primitive.
    int8_t c[4];
    int32_t f[4];
};

// Lists the functions of a block with i >= j >= k >= l, so that a set of functions shared by equal
// shells appears once. Two equal p shells starting at function 5 give the pairs (5,5), (6,5),
// (6,6), (7,5), (7,6), (7,7): six rather than nine. The block routines store their integrals in
// exactly this order, and callers pair blk[e] with entry e.
void block_entries(const int* sh, int nc, std::vector<Entry>& out) {
    out.clear();
    // Copied to locals: the stores into out could otherwise alias the shell tables and force them
    // to be read again for every entry.
    int f0[4] = {0, 0, 0, 0}, n[4] = {1, 1, 1, 1}, k0[4] = {0, 0, 0, 1};
    for (int m = 0; m < nc; ++m) {
        f0[m] = NSHEL.kloc[sh[m]];
        k0[m] = NSHEL.kmin[sh[m]];
        n[m] = NSHEL.kmax[sh[m]] - k0[m] + 1;
    }
    for (int a = 0; a < n[0]; ++a) {
        const int i = f0[0] + a;
        // j grows with b, so the first j above i can end the loop; the loops over c and d stop in
        // the same way.
        for (int b = 0; b < n[1] && f0[1] + b <= i; ++b) {
            const int j = f0[1] + b;
            for (int c = 0; c < n[2] && f0[2] + c <= j; ++c) {
                const int k = f0[2] + c;
                if (nc == 3) {
                    // The absent fourth shell gets component 1, whose powers are all 0, and
                    // function index 0, which no real function has.
                    out.push_back({{int8_t(k0[0] + a), int8_t(k0[1] + b), int8_t(k0[2] + c), 1}, {i, j, k, 0}});
                    continue;
                }
                for (int d = 0; d < n[3] && f0[3] + d <= k; ++d)
                    out.push_back({{int8_t(k0[0] + a), int8_t(k0[1] + b), int8_t(k0[2] + c), int8_t(k0[3] + d)},
                                   {i, j, k, f0[3] + d}});
            }
        }
    }
}

void shell_coefs(int sh, std::vector<double>& c) { gf_shell_coefs(sh, c); }

// Work space kept between calls so that vectors keep their capacity and the large tables stay off
// the stack. Both block routines overwrite it, so nothing in it survives the next block.
struct Scratch {
    std::vector<Entry> ent;
    // One array for each shell of the block, 36 values for each primitive, as laid out by
    // gf_shell_coefs.
    std::vector<double> c[4];
    // Positions in the x, y and z tables of each entry of the block being built.
    std::vector<std::array<int16_t, 3>> at;
    double tx[1296], ty[1296], tz[1296];
};
// Each thread has its own copy, so block routines running in different threads do not overwrite
// each other's tables.
thread_local Scratch g_s;

// (n-1)!! (2p)^(-n/2) for even n, 0 for odd n.
double one_centre_factor(int n, double p) {
    // An odd power times an even Gaussian integrates to zero over the whole axis.
    if (n & 1) return 0.0;
    // The table is shifted by two, so (n-1)!! sits at n + 1. For n = 4 that is entry 5, which is
    // 3, giving 3 / (2p)^2; n = 0 reads entry 1 and gives 1. Four g shells reach n = 16 and entry
    // 17, inside the table.
    return kDfac[n + 1] * std::pow(2 * p, -0.5 * n);
}

[[noreturn]] void norm_stop(const char* kind) { gf_norm_stop(kind); }


// Sorted images of a shell set under operation op, largest first.
void image(const int* sh, int n, int op, int* out) {
    for (int m = 0; m < n; ++m) out[m] = SYMSHL.mapshl[sh[m]][op];
    // The overlap does not depend on the order of its functions, so sorting lets images that
    // differ just by a permutation compare as equal, in the same descending order as the loops.
    std::sort(out, out + n, [](int a, int b) { return a > b; });
}
// Compares two sets shell by shell from the first; equal sets give false, so a set is not rejected
// because an operation maps it onto itself.
bool lex_greater(const int* a, const int* b, int n) {
    for (int m = 0; m < n; ++m)
        if (a[m] != b[m]) return a[m] > b[m];
    return false;
}

// Walks the symmetry-unique quartets in loop order; f(ii, jj, kk, ll, q4) for those process me of
// nproc takes (every quartet when par is false): the quartet numbered q from 0 goes to the process
// whose number plus q is a multiple of the number of processes. check(ii) runs at the start of
// each II and may end the walk.
template <class Check, class F>
bool walk_unique_quartets(bool par, int me, int nproc, Check check, F f) {
    const int nsh = NSHEL.nshell, nt = SYMTRY.nt;
    if (nt == 1) {
        // Every quartet is its own representative with weight 1, and the LL of a triple (II, JJ, KK)
        // are consecutive quartets: a process goes from one of its quartets to the next by the
        // number of processes, without visiting those between. q numbers the triple's first
        // quartet, own the next quartet of this process.
        const int64_t np = par ? nproc : 1;
        // The first quartet of a process is the smallest q for which me + q is a multiple of np.
        // With four processes, process 1 starts at q = 3 and goes on with 7, 11 and so on.
        int64_t q = 0, own = par ? (np - me % np) % np : 0;
        for (int ii = 1; ii <= nsh; ++ii) {
            if (!check(ii)) return false;
            for (int jj = 1; jj <= ii; ++jj)
                for (int kk = 1; kk <= jj; ++kk) {
                    // From here q is the number of the first quartet after this triple, so the
                    // triple owns the numbers q - kk to q - 1.
                    q += kk;
                    // own - q lies between -kk and -1, which makes LL run from 1 to kk. For
                    // process 1 of 4, own = 3 is reached in triple (2,2,2), where q has become 5,
                    // so LL = 3 - 5 + 2 + 1 = 1. Triples without a quartet for this process cost
                    // one comparison.
                    for (; own < q; own += np) f(ii, jj, kk, int(own - q) + kk + 1, 1.0);
                }
        }
        return true;
    }
    // With symmetry the image tests pick out the unique quartets, which every process counts.
    RoundRobin rr(par, me, nproc);
    int s[4], im[4];
    for (int ii = 1; ii <= nsh; ++ii) {
        if (!check(ii)) return false;
        bool skip = false;
        // A shell with a larger image cannot lead a representative. The same test on pairs and
        // triples prunes early: if the sorted image of the leading shells is greater, adding the
        // remaining shells cannot make the image of the full quartet smaller.
        for (int t = 1; t <= nt && !skip; ++t) skip = SYMSHL.mapshl[ii][t] > ii;
        if (skip) continue;
        s[0] = ii;
        for (int jj = 1; jj <= ii; ++jj) {
            s[1] = jj;
            skip = false;
            for (int t = 1; t <= nt && !skip; ++t) {
                image(s, 2, t, im);
                skip = lex_greater(im, s, 2);
            }
            if (skip) continue;
            for (int kk = 1; kk <= jj; ++kk) {
                s[2] = kk;
                skip = false;
                for (int t = 1; t <= nt && !skip; ++t) {
                    image(s, 3, t, im);
                    skip = lex_greater(im, s, 3);
                }
                if (skip) continue;
                for (int ll = 1; ll <= kk; ++ll) {
                    s[3] = ll;
                    // n4 counts the operations that leave the quartet as it is, apart from the
                    // order of its shells.
                    int n4 = 0;
                    skip = false;
                    for (int t = 1; t <= nt && !skip; ++t) {
                        image(s, 4, t, im);
                        if (lex_greater(im, s, 4)) skip = true;
                        else if (im[0] == s[0] && im[1] == s[1] && im[2] == s[2] && im[3] == s[3]) ++n4;
                    }
                    // The order of the two tests matters: take is called for representatives
                    // alone, so the counter advances over the same sequence on each process and
                    // each representative goes to one of them.
                    if (skip || !rr.take()) continue;
                    // The weight is the number of distinct quartets that this one stands for. With
                    // four operations of which two leave it unchanged, it represents 4 / 2 = 2
                    // quartets.
                    f(ii, jj, kk, ll, double(nt) / double(n4));
                }
            }
        }
    }
    return true;
}

// The walk of this run's process.
template <class Check, class F>
bool unique_quartets(Check check, F f) {
    return walk_unique_quartets(PAR.goparr(), PAR.me, PAR.nproc, check, f);
}

// Looks up a shell pair in either order in the packed lower triangle that shell_pair_screen fills.
// Shells count from 1 and positions from 0: the pair (3,2) is at 3 * 2 / 2 + 2 - 1 = 4.
double screen(const double* scr, int a, int b) {
    if (a < b) std::swap(a, b);
    return scr[int64_t(a) * (a - 1) / 2 + b - 1];
}

// Screening and parity tests of a quartet: 0 evaluate, 1 screened out, 2 zero by parity.
int quartet_test(const double* scr, int ii, int jj, int kk, int ll) {
    // The stored values are integrals of squared products, without a square root, so a product of
    // two of them bounds the square of the overlap. A limit of 1e-18 therefore corresponds to an
    // overlap of 1e-9.
    const double lim = gf_four_screen();
    // Four functions can be split into two pairs in three ways, and each split gives a valid
    // bound, so one small product is enough to drop the quartet.
    if (screen(scr, ii, jj) * screen(scr, kk, ll) <= lim || screen(scr, ii, kk) * screen(scr, jj, ll) <= lim ||
        screen(scr, ii, ll) * screen(scr, jj, kk) <= lim)
        return 1;
    const int a = NSHEL.katom[ii];
    if (NSHEL.katom[jj] == a && NSHEL.katom[kk] == a && NSHEL.katom[ll] == a) {
        const int lsum = shell_l(ii) + shell_l(jj) + shell_l(kk) + shell_l(ll);
        // On a single centre an odd total power leaves at least one axis with an odd power, and
        // the integral vanishes. A shell with both s and p functions has components of either
        // parity, so its quartets have to be evaluated.
        if ((lsum & 1) && !l_shell(ii) && !l_shell(jj) && !l_shell(kk) && !l_shell(ll)) return 2;
    }
    return 0;
}

// A limit of zero or less means no limit. The message is printed when the time has run out, and
// the caller passes the false on to end its walk.
bool time_left(const char* msg) {
    double t = 0;
    tsecnd(t);
    if (RESTAR.timlim > 0 && t >= RESTAR.timlim) {
        fwrite(IOFILE.iw, "(/,A)", std::string(msg));
        return false;
    }
    return true;
}

// Buffered writer of DFTINTS records with the run's own label size.
struct Writer {
    // The buffers belong to the caller and must hold nintmx values and nintmx packed labels.
    double* buf;
    int32_t* lab;
    int nintmx, labsiz, icount = 0;
    int64_t total = 0;
    // A record is written as soon as it is full, so icount is below nintmx between calls and there
    // is always room for the next integral. total is updated when a record is written and is
    // complete only after close.
    void put(int i, int j, int k, int l, double v) {
        gf_pack(lab, icount, labsiz, i, j, k, l);
        buf[icount++] = v;
        if (icount == nintmx) {
            pwrit(kDftints, buf, lab, nintmx, nintmx);
            ++RESTAR.nrec;
            total += icount;
            icount = 0;
        }
    }
    // The last record carries the negated count, which sets it apart from the full ones. It is
    // written even when no integrals are left over, then with count 0, so the file always gets a
    // closing record.
    void close() {
        ++RESTAR.nrec;
        pwrit(kDftints, buf, lab, -icount, nintmx);
        total += icount;
        icount = 0;
    }
};

// CPU seconds of f (none when f is empty).
double cpu_of(const std::function<void()>& f) {
    // An empty std::function would throw when called, so it is caught first.
    if (!f) return 0;
    double t0 = 0, t1 = 0;
    tsecnd(t0);
    f();
    tsecnd(t1);
    return t1 - t0;
}

// Opens DFTINTS for writing with every process on its own copy and the file's label size.
struct FileScope {
    // The previous settings are kept here and put back by the destructor, so they are also
    // restored when a walk runs out of time and its caller returns early.
    int32_t dsk, filelab;
    FileScope() : dsk(PAR.dskwrk), filelab(FILELINKS.labsiz) {
        PAR.dskwrk = 1;
        FILELINKS.labsiz = gf_labsiz(INFOA.num);
    }
    ~FileScope() {
        PAR.dskwrk = dsk;
        FILELINKS.labsiz = filelab;
    }
};

}  // namespace

// 255 is the largest function number that fits in one byte: 255 functions give size 1 and 256 give
// size 2.
int gf_labsiz(int num) { return num <= 255 ? 1 : 2; }

// Offers the walk with any process number and count, not just those of this run. Its check always
// agrees, so the walk goes to the end.
void gf_unique_quartets(bool par, int me, int nproc, const std::function<void(int, int, int, int, double)>& f) {
    walk_unique_quartets(par, me, nproc, [](int) { return true; }, f);
}

// Gives 36 values for each primitive, so component k of primitive p, counted from 0, is at 36 * p
// + k. Slots that forcnt does not set stay zero.
void gf_shell_coefs(int sh, std::vector<double>& c) {
    const int ng = NSHEL.kng[sh];
    c.assign(size_t(36) * ng, 0.0);
    for (int p = 0; p < ng; ++p) forcnt(NSHEL.kstart[sh] + p, NSHEL.kmax[sh], &c[size_t(36) * p]);
}

// The text comes from the master alone, but abrt is called on each process that gets here.
void gf_norm_stop(const char* kind) {
    if (master()) {
        fwrite(IOFILE.iw, "(/,A)", std::string(" SORRY BUT THE ") + kind + " CENTER ONE ELECTRON OVELAP");
        fwrite(IOFILE.iw, "(/,A)", std::string(" INTEGRALS USED FOR DFT DO NOT SUPPORT THE"));
        fwrite(IOFILE.iw, "(/,A)", std::string(" NO NORMALIZATION OPTIONS"));
    }
    abrt();
}

void gf_pack(int32_t* lab, int64_t slot, int labsiz, int i, int j, int k, int l) {
    pack_label(lab, slot, labsiz, i, j, k, l);
}

void gf_unpack(const int32_t* lab, int64_t slot, int labsiz, int& i, int& j, int& k, int& l) {
    unpack_label(lab, slot, labsiz, i, j, k, l);
}

// Fills the coefficients of one primitive, choosing the shell kind by its last component kmax. A
// pure p shell also gets slot 1 filled, which does no harm because its components start at 2.
void forcnt(int ig, int kmax, double* c) {
    if (kmax == 1 || kmax > 35) {
        c[1] = NSHEL.cs[ig];
    } else if (kmax <= 4) {
        c[1] = NSHEL.cs[ig];
        // p components lie on one axis each and share one normalisation, so they need no extra
        // factor.
        c[2] = c[3] = c[4] = NSHEL.cp[ig];
    } else if (kmax <= 10) {
        const double d = NSHEL.cd[ig];
        c[5] = c[6] = c[7] = d;
        // Mixed components are normalised relative to the pure power of the same shell. The factor
        // is the square root of (2l-1)!! over the product of (2a-1)!! for the three powers a: for
        // xy that is 3 / (1 * 1), so the square root of 3.
        c[8] = c[9] = c[10] = d * 1.73205080756888;
    } else if (kmax <= 20) {
        const double f = NSHEL.cf[ig];
        c[11] = c[12] = c[13] = f;
        // For x squared times y the ratio is 15 / 3 = 5, and for xyz in the next statement it is
        // 15.
        for (int m = 14; m <= 19; ++m) c[m] = f * 2.23606797749979;
        c[20] = f * 3.872983346207417;
    } else {
        const double g = NSHEL.cg[ig];
        c[21] = c[22] = c[23] = g;
        // The g ratios are 105 / 15 = 7 for powers 3, 1, 0, then 105 / 9 for 2, 2, 0 and 105 / 3 =
        // 35 for 2, 1, 1. The three ranges follow the order of the power tables.
        for (int m = 24; m <= 29; ++m) c[m] = g * 2.64575131106459;
        for (int m = 30; m <= 32; ++m) c[m] = g * 3.415650255319866;
        for (int m = 33; m <= 35; ++m) c[m] = g * 5.916079783099616;
    }
}

// Turns a number of decades into an exponent, since ln 10 is about 2.30258: itol = 20 gives about
// 46.05, and exp(-46.05) is about 1e-20. The primitive loops hand it to pair_cut.
double gf_tol() { return OUTPUT.itol * 2.30258; }
double gf_cutoff() { return std::pow(10.0, -OUTPUT.icut); }

namespace {
double g_magnification = 1.0;
}
double gf_magnification() { return g_magnification; }
// Values below 1 are raised to 1, so the four-centre thresholds can be tightened but not loosened.
// A NaN also ends up as 1, because std::max returns its first argument when the comparison fails.
void gf_set_magnification(double m) { g_magnification = std::max(1.0, m); }
// Used by fourc and fordir; the three-centre routines take gf_cutoff without the magnification.
double gf_four_cutoff() { return gf_cutoff() / g_magnification; }
// The screening products bound squares of integrals, hence the squared magnification: a factor of
// 10 lowers the limit to 1e-20, which is 1e-10 for the integral itself.
double gf_four_screen() { return 1e-18 / (g_magnification * g_magnification); }

// The component tables end at 35, the last g function, so a higher shell would index past them.
// This has to be called before blocks are computed, as the block routines make no such test.
void gf_check_basis() {
    for (int s = 1; s <= NSHEL.nshell; ++s)
        if (NSHEL.ktype[s] > 5) {
            if (master())
                fwrite(IOFILE.iw, "(/,1X,'GRID-FREE DFT HANDLES SHELLS UP TO G ONLY: SHELL',I5,' IS OF TYPE ',A)", s,
                       std::string(SHELL_LABEL[NSHEL.ktype[s]]));
            abrt();
        }
}

namespace {
// The block of quartet (ii, jj, kk, ll) into blk, in the order of its entries, which are left in ent.
void quartet_block(int ii, int jj, int kk, int ll, double tol, double* blk, std::vector<Entry>& ent) {
    Scratch& w = g_s;
    const int sh[4] = {ii, jj, kk, ll};
    // The entry list comes first because it fixes the order and the length of blk, which must have
    // room for one value for each entry.
    block_entries(sh, 4, ent);
    const double* R[4] = {centre(ii), centre(jj), centre(kk), centre(ll)};
    const int a0 = NSHEL.katom[ii];
    const bool one = NSHEL.katom[jj] == a0 && NSHEL.katom[kk] == a0 && NSHEL.katom[ll] == a0;
    const int ks[4] = {NSHEL.kstart[ii], NSHEL.kstart[jj], NSHEL.kstart[kk], NSHEL.kstart[ll]};
    const int ng[4] = {NSHEL.kng[ii], NSHEL.kng[jj], NSHEL.kng[kk], NSHEL.kng[ll]};
    const double* ex = NSHEL.ex.data();

    // Four s shells give a single entry without powers, so the coefficient arrays and the
    // recurrence are skipped and the primitives are summed directly.
    if (NSHEL.ktype[ii] == 1 && NSHEL.ktype[jj] == 1 && NSHEL.ktype[kk] == 1 && NSHEL.ktype[ll] == 1) {
        const double* cs = NSHEL.cs.data();
        double v = 0;
        // With all functions on one centre the exponential is 1 and no pair of primitives can be
        // far apart, so no cut is tested.
        if (one) {
            for (int i = ks[0]; i < ks[0] + ng[0]; ++i)
                for (int j = ks[1]; j < ks[1] + ng[1]; ++j)
                    for (int k = ks[2]; k < ks[2] + ng[2]; ++k)
                        for (int l = ks[3]; l < ks[3] + ng[3]; ++l) {
                            const double p = ex[i] + ex[j] + ex[k] + ex[l];
                            v += cs[i] * cs[j] * cs[k] * cs[l] * std::pow(p, -1.5) * kPi32;
                        }
        } else {
            const double rab = dist2(R[0], R[1]), rac = dist2(R[0], R[2]), rad = dist2(R[0], R[3]),
                         rbc = dist2(R[1], R[2]), rbd = dist2(R[1], R[3]), rcd = dist2(R[2], R[3]);
            for (int i = ks[0]; i < ks[0] + ng[0]; ++i)
                for (int j = ks[1]; j < ks[1] + ng[1]; ++j) {
                    // Each pair is tested as soon as both its primitives are known, so one distant
                    // pair removes all the loops inside it.
                    if (pair_cut(ex[i], ex[j], rab, tol)) continue;
                    for (int k = ks[2]; k < ks[2] + ng[2]; ++k) {
                        if (pair_cut(ex[i], ex[k], rac, tol) || pair_cut(ex[j], ex[k], rbc, tol)) continue;
                        for (int l = ks[3]; l < ks[3] + ng[3]; ++l) {
                            if (pair_cut(ex[i], ex[l], rad, tol) || pair_cut(ex[j], ex[l], rbd, tol) ||
                                pair_cut(ex[k], ex[l], rcd, tol))
                                continue;
                            const double aij = ex[i] + ex[j], akl = ex[k] + ex[l], p = aij + akl;
                            double pij[3], pkl[3], d2 = 0;
                            for (int x = 0; x < 3; ++x) {
                                pij[x] = (ex[i] * R[0][x] + ex[j] * R[1][x]) / aij;
                                pkl[x] = (ex[k] * R[2][x] + ex[l] * R[3][x]) / akl;
                                d2 += (pij[x] - pkl[x]) * (pij[x] - pkl[x]);
                            }
                            // The exponent of the product of four Gaussians is built in two
                            // stages: one term for joining i with j, one for k with l, and one for
                            // the distance between the two intermediate centres.
                            const double K = ex[i] * ex[j] * rab / aij + ex[k] * ex[l] * rcd / akl + aij * akl * d2 / p;
                            v += cs[i] * cs[j] * cs[k] * cs[l] * std::pow(M_PI / p, 1.5) * std::exp(-K);
                        }
                    }
                }
        }
        blk[0] = v;
        return;
    }

    const size_t ne = ent.size();
    std::fill(blk, blk + ne, 0.0);
    for (int m = 0; m < 4; ++m) shell_coefs(sh[m], w.c[m]);
    const int lm[4] = {shell_l(ii), shell_l(jj), shell_l(kk), shell_l(ll)};

    if (one) {
        for (int i = 0; i < ng[0]; ++i)
            for (int j = 0; j < ng[1]; ++j)
                for (int k = 0; k < ng[2]; ++k)
                    for (int l = 0; l < ng[3]; ++l) {
                        const double p = ex[ks[0] + i] + ex[ks[1] + j] + ex[ks[2] + k] + ex[ks[3] + l];
                        const double pre = std::pow(M_PI / p, 1.5);
                        // Room for 21 powers; four g shells need those from 0 to 16. The factors
                        // depend on p alone, so they are computed once for each set of primitives
                        // and shared by all entries and axes.
                        double f[4 * 5 + 1];
                        const int nmax = lm[0] + lm[1] + lm[2] + lm[3];
                        for (int n = 0; n <= nmax; ++n) f[n] = one_centre_factor(n, p);
                        const double *ci = &w.c[0][36 * i], *cj = &w.c[1][36 * j], *ck = &w.c[2][36 * k],
                                     *cl = &w.c[3][36 * l];
                        for (size_t e = 0; e < ne; ++e) {
                            const Entry& en = ent[e];
                            const int nx = LDAT[en.c[0]] + LDAT[en.c[1]] + LDAT[en.c[2]] + LDAT[en.c[3]];
                            const int ny = MDAT[en.c[0]] + MDAT[en.c[1]] + MDAT[en.c[2]] + MDAT[en.c[3]];
                            const int nz = NDAT[en.c[0]] + NDAT[en.c[1]] + NDAT[en.c[2]] + NDAT[en.c[3]];
                            // One odd power on any axis makes the whole integral zero. This also
                            // removes the odd components of shells that hold both s and p, which
                            // quartet_test lets through.
                            if ((nx | ny | nz) & 1) continue;
                            blk[e] += ci[en.c[0]] * cj[en.c[1]] * ck[en.c[2]] * cl[en.c[3]] * pre * f[nx] * f[ny] *
                                      f[nz];
                        }
                    }
        return;
    }

    const double rab = dist2(R[0], R[1]), rac = dist2(R[0], R[2]), rad = dist2(R[0], R[3]), rbc = dist2(R[1], R[2]),
                 rbd = dist2(R[1], R[3]), rcd = dist2(R[2], R[3]);
    // The table positions depend on the components and not on the primitives, so they are worked
    // out once before the primitive loops.
    w.at.resize(ne);
    for (size_t e = 0; e < ne; ++e) {
        const int a = ent[e].c[0], b = ent[e].c[1], c = ent[e].c[2], d = ent[e].c[3];
        w.at[e] = {int16_t(tix(LDAT[a], LDAT[b], LDAT[c], LDAT[d])), int16_t(tix(MDAT[a], MDAT[b], MDAT[c], MDAT[d])),
                   int16_t(tix(NDAT[a], NDAT[b], NDAT[c], NDAT[d]))};
    }
    for (int i = 0; i < ng[0]; ++i) {
        const double ai = ex[ks[0] + i];
        for (int j = 0; j < ng[1]; ++j) {
            const double aj = ex[ks[1] + j];
            if (pair_cut(ai, aj, rab, tol)) continue;
            for (int k = 0; k < ng[2]; ++k) {
                const double ak = ex[ks[2] + k];
                if (pair_cut(ai, ak, rac, tol) || pair_cut(aj, ak, rbc, tol)) continue;
                for (int l = 0; l < ng[3]; ++l) {
                    const double al = ex[ks[3] + l];
                    if (pair_cut(ai, al, rad, tol) || pair_cut(aj, al, rbd, tol) || pair_cut(ak, al, rcd, tol))
                        continue;
                    const double aij = ai + aj, akl = ak + al, p = aij + akl;
                    double P[3], d2 = 0;
                    for (int x = 0; x < 3; ++x) {
                        const double pij = (ai * R[0][x] + aj * R[1][x]) / aij;
                        const double pkl = (ak * R[2][x] + al * R[3][x]) / akl;
                        d2 += (pij - pkl) * (pij - pkl);
                        // P is the centre of the full product, the mean of the two pair centres
                        // weighted by their exponent sums.
                        P[x] = (aij * pij + akl * pkl) / p;
                    }
                    const double K = ai * aj * rab / aij + ak * al * rcd / akl + aij * akl * d2 / p;
                    const double pre = std::pow(M_PI / p, 1.5) * std::exp(-K);
                    double pa[3][4];
                    for (int x = 0; x < 3; ++x)
                        for (int m = 0; m < 4; ++m) pa[x][m] = P[x] - R[m][x];
                    gf_os_tables(w.tx, w.ty, w.tz, lm, pa, p);
                    const double *ci = &w.c[0][36 * i], *cj = &w.c[1][36 * j], *ck = &w.c[2][36 * k],
                                 *cl = &w.c[3][36 * l];
                    for (size_t e = 0; e < ne; ++e) {
                        const Entry& en = ent[e];
                        const std::array<int16_t, 3>& t = w.at[e];
                        // The overlap separates into the three axes, so an entry is the product of
                        // one value from each table, times the prefactor and the four
                        // coefficients.
                        blk[e] += ci[en.c[0]] * cj[en.c[1]] * ck[en.c[2]] * cl[en.c[3]] * pre * w.tx[t[0]] * w.ty[t[1]] *
                                  w.tz[t[2]];
                    }
                }
            }
        }
    }
}
}  // namespace

// Leaves the entry list in the work space of the calling thread, for callers that know the order
// of the block already.
void quartet_block(int ii, int jj, int kk, int ll, double tol, double* blk) {
    quartet_block(ii, jj, kk, ll, tol, blk, g_s.ent);
}

namespace {
// The block of triple (ii, jj, kk) into blk, in the order of its entries, which are left in ent.
void triple_block(int ii, int jj, int kk, double tol, double* blk, std::vector<Entry>& ent) {
    Scratch& w = g_s;
    const int sh[3] = {ii, jj, kk};
    const double* R[3] = {centre(ii), centre(jj), centre(kk)};
    const int ks[3] = {NSHEL.kstart[ii], NSHEL.kstart[jj], NSHEL.kstart[kk]};
    const int ng[3] = {NSHEL.kng[ii], NSHEL.kng[jj], NSHEL.kng[kk]};
    const double* ex = NSHEL.ex.data();
    block_entries(sh, 3, ent);
    const size_t ne = ent.size();
    std::fill(blk, blk + ne, 0.0);
    for (int m = 0; m < 3; ++m) shell_coefs(sh[m], w.c[m]);
    // The fourth centre is a dummy with power 0. The recurrence then skips it, and the four-centre
    // tables serve three centres unchanged.
    const int lm[4] = {shell_l(ii), shell_l(jj), shell_l(kk), 0};
    const double rab = dist2(R[0], R[1]), rac = dist2(R[0], R[2]), rbc = dist2(R[1], R[2]);
    double r2[3];
    for (int m = 0; m < 3; ++m) r2[m] = R[m][0] * R[m][0] + R[m][1] * R[m][1] + R[m][2] * R[m][2];
    w.at.resize(ne);
    for (size_t e = 0; e < ne; ++e) {
        const int a = ent[e].c[0], b = ent[e].c[1], c = ent[e].c[2];
        w.at[e] = {int16_t(tix(LDAT[a], LDAT[b], LDAT[c], 0)), int16_t(tix(MDAT[a], MDAT[b], MDAT[c], 0)),
                   int16_t(tix(NDAT[a], NDAT[b], NDAT[c], 0))};
    }
    for (int i = 0; i < ng[0]; ++i) {
        const double ai = ex[ks[0] + i];
        for (int j = 0; j < ng[1]; ++j) {
            const double aj = ex[ks[1] + j];
            if (pair_cut(ai, aj, rab, tol)) continue;
            for (int k = 0; k < ng[2]; ++k) {
                const double ak = ex[ks[2] + k];
                if (pair_cut(ai, ak, rac, tol) || pair_cut(aj, ak, rbc, tol)) continue;
                const double p = ai + aj + ak;
                double P[3], pp = 0;
                for (int x = 0; x < 3; ++x) {
                    P[x] = (ai * R[0][x] + aj * R[1][x] + ak * R[2][x]) / p;
                    pp += P[x] * P[x];
                }
                // This is the same exponent as a sum over pairs, written with distances from the
                // origin. On one axis, with exponents 1, 1, 1 at 0, 0 and 3: p = 3, P = 1 and K =
                // 9 - 3 * 1 = 6, and the pair form gives (9 + 9) / 3 = 6.
                const double K = ai * r2[0] + aj * r2[1] + ak * r2[2] - p * pp;
                const double pre = std::pow(M_PI / p, 1.5) * std::exp(-K);
                double pa[3][4];
                for (int x = 0; x < 3; ++x) {
                    for (int m = 0; m < 3; ++m) pa[x][m] = P[x] - R[m][x];
                    pa[x][3] = 0;
                }
                gf_os_tables(w.tx, w.ty, w.tz, lm, pa, p);
                const double *ci = &w.c[0][36 * i], *cj = &w.c[1][36 * j], *ck = &w.c[2][36 * k];
                for (size_t e = 0; e < ne; ++e) {
                    const Entry& en = ent[e];
                    const std::array<int16_t, 3>& t = w.at[e];
                    blk[e] += ci[en.c[0]] * cj[en.c[1]] * ck[en.c[2]] * pre * w.tx[t[0]] * w.ty[t[1]] * w.tz[t[2]];
                }
            }
        }
    }
}
}  // namespace

void triple_block(int ii, int jj, int kk, double tol, double* blk) { triple_block(ii, jj, kk, tol, blk, g_s.ent); }

// Computes the shell-pair bounds and stores them in record 342 of the direct-access file. fordir
// reads that record back, so this has to run first with the same shells.
void forscr(bool prnt, double* scr, double* blk) {
    double t0 = 0;
    tsecnd(t0);
    shell_pair_screen(scr, blk);
    const int nsh = NSHEL.nshell;
    dawrit(IOFILE.idaf, IOFILE.dir(), scr, int64_t(nsh) * (nsh + 1) / 2, 342, 0);
    double t1 = 0;
    tsecnd(t1);
    if (prnt) fwrite(IOFILE.iw, "(1X,'(IIJJ) INTEGRAL SCHWARZ INEQUALITY OVERHEAD: T=',F12.2)", t1 - t0);
}

// For each shell pair finds the largest integral of a squared times b squared over its components
// a and b. quartet_test multiplies two such values to bound a quartet. blk needs room for n1 * n1
// * n2 * n2 values, because that many are cleared.
void shell_pair_screen(double* scr, double* blk) {
    const double tol = gf_tol();
    const int nsh = NSHEL.nshell;
    const int64_t npair = int64_t(nsh) * (nsh + 1) / 2;
    const bool par = PAR.goparr();
    // Pairs taken by other processes must read as zero here, or the global sum at the end would
    // add leftovers to them.
    if (par) std::fill(scr, scr + npair, 0.0);
    const double* ex = NSHEL.ex.data();
    std::vector<double> c1, c2;
    int64_t q = -1;
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            ++q;
            if (par && (PAR.me + q) % PAR.nproc != 0) continue;
            const double* A = centre(ii);
            const double* B = centre(jj);
            const double rr = dist2(A, B);
            const int k1 = NSHEL.kmin[ii], k2 = NSHEL.kmax[ii], m1 = NSHEL.kmin[jj], m2 = NSHEL.kmax[jj];
            const int n1 = k2 - k1 + 1, n2 = m2 - m1 + 1;
            std::fill(blk, blk + n1 * n1 * n2 * n2, 0.0);
            shell_coefs(ii, c1);
            shell_coefs(jj, c2);
            // Each shell occurs twice, so its power bound fills two neighbouring slots, matching
            // the order a, a, b, b in the table look-up below.
            const int lm[4] = {shell_l(ii), shell_l(ii), shell_l(jj), shell_l(jj)};
            double tx[1296], ty[1296], tz[1296];
            const int ia = NSHEL.kstart[ii], ib = NSHEL.kstart[jj];
            for (int i = 0; i < NSHEL.kng[ii]; ++i)
                for (int j = 0; j < NSHEL.kng[ii]; ++j)
                    for (int k = 0; k < NSHEL.kng[jj]; ++k) {
                        const double ai = ex[ia + i], aj = ex[ia + j], ak = ex[ib + k];
                        // Tests are needed just between the two shells; two primitives of the same
                        // shell share a centre and are at distance zero.
                        if (pair_cut(ai, ak, rr, tol) || pair_cut(aj, ak, rr, tol)) continue;
                        for (int l = 0; l < NSHEL.kng[jj]; ++l) {
                            const double al = ex[ib + l];
                            if (pair_cut(ai, al, rr, tol) || pair_cut(aj, al, rr, tol)) continue;
                            const double aij = ai + aj, akl = ak + al, p = aij + akl;
                            // Products on the same centre stay there, so of the three terms in the
                            // quartet exponent only the one between the centres is left.
                            const double K = aij * akl * rr / p;
                            const double pre = std::pow(M_PI / p, 1.5) * std::exp(-K);
                            double pa[3][4];
                            for (int x = 0; x < 3; ++x) {
                                const double P = (aij * A[x] + akl * B[x]) / p;
                                pa[x][0] = pa[x][1] = P - A[x];
                                pa[x][2] = pa[x][3] = P - B[x];
                            }
                            gf_os_tables(tx, ty, tz, lm, pa, p);
                            int e = 0;
                            for (int a = k1; a <= k2; ++a)
                                for (int b = m1; b <= (ii == jj ? a : m2); ++b) {
                                    // For equal shells b stops at a. The loop that looks for the
                                    // maximum runs over the same a and b, so that e picks out the
                                    // same integrals.
                                    blk[e++] += c1[36 * i + a] * c1[36 * j + a] * c2[36 * k + b] * c2[36 * l + b] *
                                                pre * tx[tix(LDAT[a], LDAT[a], LDAT[b], LDAT[b])] *
                                                ty[tix(MDAT[a], MDAT[a], MDAT[b], MDAT[b])] *
                                                tz[tix(NDAT[a], NDAT[a], NDAT[b], NDAT[b])];
                                }
                        }
                    }
            double big = 0;
            int e = 0;
            for (int a = k1; a <= k2; ++a)
                for (int b = m1; b <= (ii == jj ? a : m2); ++b) big = std::max(big, blk[e++]);
            scr[int64_t(ii) * (ii - 1) / 2 + jj - 1] = big;
        }
    // Each pair was computed by one process and is zero on the others, so the sum gives all
    // processes the complete table.
    if (par) pxj_gsumf(1039, scr, npair);
}

// Evaluates the unique quartets, writes the integrals above the cutoff to DFTINTS, and returns
// false when time runs out. scr must already hold the shell-pair bounds. In that early return no
// closing record is written and meanwhile is not called.
bool fourc(bool prnt, const double* scr, double* buf, int32_t* lab, double* blk, int nintmx,
           const std::function<void()>& meanwhile) {
    // Checked before any setting or file is touched, since norm_stop does not return.
    if (OUTPUT.normf == 1 || OUTPUT.normp == 1) norm_stop("FOUR");
    FileScope scope;
    if (prnt) fwrite(IOFILE.iw, "(/,1X,'COMPUTING FOUR CENTER OVERLAP INTEGRALS (IJKL)')");
    double t0 = 0;
    tsecnd(t0);
    RESTAR.nrec = 0;
    seqopn(kDftints, "DFTINTS", "UNKNOWN", false, "UNFORMATTED");
    seqrew(kDftints);
    const double cutoff = gf_four_cutoff(), tol = gf_tol();
    Writer wr{buf, lab, nintmx, gf_labsiz(INFOA.num)};
    int32_t nskip = 0;
    std::vector<Entry> ent;
    const bool done = unique_quartets([](int) { return time_left(" NO TIME LEFT IN -FOURC-"); },
                                      [&](int ii, int jj, int kk, int ll, double q4) {
                                          const int t = quartet_test(scr, ii, jj, kk, ll);
                                          // Parity zeros are left out of the count, so the printed
                                          // number covers the Schwarz test alone.
                                          if (t == 1) ++nskip;
                                          if (t != 0) return;
                                          quartet_block(ii, jj, kk, ll, tol, blk, ent);
                                          // The cutoff is applied to the bare integral and the
                                          // symmetry weight comes after it, so the choice does not
                                          // depend on how many quartets this one represents.
                                          for (size_t e = 0; e < ent.size(); ++e)
                                              if (std::fabs(blk[e]) > cutoff)
                                                  wr.put(ent[e].f[0], ent[e].f[1], ent[e].f[2], ent[e].f[3],
                                                         q4 * blk[e]);
                                      });
    if (!done) return false;
    wr.close();
    // The extra work runs after this process has finished its file and before the global sum. The
    // settings made by FileScope are still in force during the call.
    const double other = cpu_of(meanwhile);
    int32_t sums[2] = {nskip, int32_t(wr.total)};
    if (PAR.goparr()) pxj_gsumi(1055, sums, 2);
    nskip = sums[0];
    const int32_t total = sums[1];
    double t1 = 0;
    tsecnd(t1);
    // Time spent in meanwhile is taken out, so the printed figure covers the integrals alone.
    t1 -= other;
    if (prnt) {
        const int iw = IOFILE.iw;
        fwrite(iw, "(1X,'TOTAL NUMBER OF NONZERO OVERLAP INTEGRALS=',I20,/,1X,I10,' INTEGRAL RECORDS WERE STORED "
                   "ON DISK FILE',I3,'.')",
               total, RESTAR.nrec, kDftints);
        fwrite(iw, "(1X,'SCHWARZ INEQUALITY TEST SKIPPED',I10,' INTEGRAL BLOCKS.')", nskip);
        fwrite(iw, "(1X,'TIME TO EVALUATE (IJKL) OVERLAP INTEGRALS     =',F12.1)", t1 - t0);
    }
    return true;
}

// Works like fourc but contracts the integrals at once instead of storing them: da goes into ra
// and, when open, db into rb. The results are added to what ra and rb hold. In parallel each
// process adds its own share, and the sum over processes is not done here.
void fordir(double* scr, double* blk, const double* da, const double* db, double* ra, double* rb, bool open) {
    if (OUTPUT.normf == 1 || OUTPUT.normp == 1) norm_stop("FOUR");
    const bool dbg = master() && RUNOPT.exetyp == "DEBUG";
    if (dbg) fwrite(IOFILE.iw, "(/,A)", std::string(" DOING (IJKL) INTEGRALS"));
    const int nsh = NSHEL.nshell, n = INFOA.num;
    // scr is a work array: its contents are replaced by the bounds that forscr stored.
    daread(IOFILE.idaf, IOFILE.dir(), scr, int64_t(nsh) * (nsh + 1) / 2, 342, 0);
    const double cutoff = gf_four_cutoff(), tol = gf_tol();
    int32_t nskip = 0;
    std::vector<Entry> ent;
    unique_quartets([](int) { return true; }, [&](int ii, int jj, int kk, int ll, double q4) {
        const int t = quartet_test(scr, ii, jj, kk, ll);
        if (t == 1) ++nskip;
        if (t != 0) return;
        quartet_block(ii, jj, kk, ll, tol, blk, ent);
        for (size_t e = 0; e < ent.size(); ++e) {
            if (!(std::fabs(blk[e]) > cutoff)) continue;
            // The weight nt / n4 is folded into the value, so the contraction needs no knowledge
            // of symmetry.
            const double v = q4 * blk[e];
            const int* f = ent[e].f;
            contract4(v, f[0], f[1], f[2], f[3], da, ra, n);
            if (open) contract4(v, f[0], f[1], f[2], f[3], db, rb, n);
        }
    });
    if (PAR.goparr()) pxj_gsumi(1055, &nskip, 1);
    if (dbg) fwrite(IOFILE.iw, "(1X,'SCHWARZ INEQUALITY TEST SKIPPED',I10,' INTEGRAL BLOCKS.')", nskip);
}

namespace {
// All triples II >= JJ >= KK that this process takes; check(ii) may end the walk.
template <class Check, class F>
bool all_triples(Check check, F f) {
    // The triples are neither screened nor reduced by symmetry, so no weight is passed on. The
    // counter advances for each triple on every process, which keeps the shares disjoint.
    const int nsh = NSHEL.nshell;
    const bool par = PAR.goparr();
    RoundRobin rr(par, PAR.me, PAR.nproc);
    for (int ii = 1; ii <= nsh; ++ii) {
        if (!check(ii)) return false;
        for (int jj = 1; jj <= ii; ++jj)
            for (int kk = 1; kk <= jj; ++kk) {
                if (!rr.take()) continue;
                f(ii, jj, kk);
            }
    }
    return true;
}
}  // namespace

// The three-centre counterpart of fourc, with the same file, record layout and time check. The
// fourth label is 0. A false return again means that time ran out and the closing record was not
// written.
bool threec(bool prnt, double* buf, int32_t* lab, double* blk, int nintmx, const std::function<void()>& meanwhile) {
    if (OUTPUT.normf == 1 || OUTPUT.normp == 1) norm_stop("THREE");
    FileScope scope;
    if (prnt) fwrite(IOFILE.iw, "(/,1X,'COMPUTING 3 CENTER OVERLAP INTEGRALS (IJK) TO',' APPROXIMATE (IJKL)')");
    double t0 = 0;
    tsecnd(t0);
    RESTAR.nrec = 0;
    seqopn(kDftints, "DFTINTS", "UNKNOWN", false, "UNFORMATTED");
    seqrew(kDftints);
    const double cutoff = gf_cutoff(), tol = gf_tol();
    Writer wr{buf, lab, nintmx, gf_labsiz(INFOA.num)};
    std::vector<Entry> ent;
    const bool done = all_triples([](int) { return time_left(" NO TIME LEFT IN THREE"); },
                                  [&](int ii, int jj, int kk) {
                                      triple_block(ii, jj, kk, tol, blk, ent);
                                      for (size_t e = 0; e < ent.size(); ++e)
                                          if (std::fabs(blk[e]) > cutoff)
                                              wr.put(ent[e].f[0], ent[e].f[1], ent[e].f[2], 0, blk[e]);
                                  });
    if (!done) return false;
    wr.close();
    const double other = cpu_of(meanwhile);
    int32_t total = int32_t(wr.total);
    if (PAR.goparr()) pxj_gsumi(1056, &total, 1);
    double t1 = 0;
    tsecnd(t1);
    t1 -= other;
    if (prnt) {
        const int iw = IOFILE.iw;
        fwrite(iw, "(1X,'TOTAL NUMBER OF NONZERO OVERLAP INTEGRALS=',I20,/,1X,I10,' INTEGRAL RECORDS WERE STORED "
                   "ON DISK FILE',I3,'.')",
               total, RESTAR.nrec, kDftints);
        fwrite(iw, "(1X,'TIME TO EVALUATE (IJK) OVERLAP INTEGRALS      =',F12.1)", t1 - t0);
    }
    return true;
}

// Mode 1 contracts the matrices pa and pb into the vectors ca and cb; any other mode expands the
// vectors da and db into the matrices ra and rb. The integrals are computed anew on each call.
// Results are added to the output arrays, so the caller has to clear them, and in parallel they
// hold one process's share.
void thrdir(double* blk, bool open, int mode, double* ra, double* rb, const double* pa, const double* pb, double* ca,
            const double* da, const double* db, double* cb) {
    if (OUTPUT.normf == 1 || OUTPUT.normp == 1) norm_stop("THREE");
    if (master() && RUNOPT.exetyp == "DEBUG")
        fwrite(IOFILE.iw, "(/,A)", std::string(" DOING (JKL) INTEGRALS TO APPROXIMATE (IJKL)"));
    const int n = INFOA.num;
    const double cutoff = gf_cutoff(), tol = gf_tol();
    std::vector<Entry> ent;
    all_triples([](int) { return true; }, [&](int ii, int jj, int kk) {
        triple_block(ii, jj, kk, tol, blk, ent);
        for (size_t e = 0; e < ent.size(); ++e) {
            if (!(std::fabs(blk[e]) > cutoff)) continue;
            const int* f = ent[e].f;
            if (mode == 1) {
                project3(blk[e], f[0], f[1], f[2], pa, ca, n);
                if (open) project3(blk[e], f[0], f[1], f[2], pb, cb, n);
            } else {
                expand3(blk[e], f[0], f[1], f[2], da, ra, n);
                if (open) expand3(blk[e], f[0], f[1], f[2], db, rb, n);
            }
        }
    });
}

// Adds one integral with i >= j >= k >= l to r for its different index permutations. p and r are n
// by n, stored by columns, and just the elements with first index >= second are touched. An
// off-diagonal element of p is read once, so it counts for both of its orders only if p holds it
// doubled.
void contract4(double v, int i, int j, int k, int l, const double* p, double* r, int n) {
    auto R = [&](int a, int b) -> double& { return r[size_t(b - 1) * n + (a - 1)]; };
    auto P = [&](int a, int b) { return p[size_t(b - 1) * n + (a - 1)]; };
    R(i, l) += v * P(j, k);
    // When j equals k, these updates would repeat or overlap the ones for R(i,k) and R(j,l)
    // further down, so they are left out.
    if (j != k) {
        R(i, j) += v * P(k, l);
        R(k, l) += v * P(i, j);
    }
    // With i == j or k == l some of the last three updates coincide with earlier ones. For
    // (2,2,1,1) the first four lines already give R(2,1), R(2,2) and R(1,1), and nothing more is
    // added.
    if (i == j || k == l) {
        if (i != j)
            R(j, l) += v * P(i, k);
        else if (k != l)
            R(j, k) += v * P(i, l);
    } else {
        R(j, k) += v * P(i, l);
        R(i, k) += v * P(j, l);
        R(j, l) += v * P(i, k);
    }
}

// Contracts one three-centre integral with p: each index in turn is left free and the other two
// are summed. It needs i >= j >= k, so that p is read in the same triangle as in contract4, and
// off-diagonal elements again enter once. Equal indices get their own branches to avoid counting a
// permutation twice: (2,2,1) adds P(2,1) to c for 2 and P(2,2) to c for 1.
void project3(double v, int i, int j, int k, const double* p, double* c, int n) {
    auto P = [&](int a, int b) { return p[size_t(b - 1) * n + (a - 1)]; };
    if (i != j && j != k) {
        c[i - 1] += v * P(j, k);
        c[j - 1] += v * P(i, k);
        c[k - 1] += v * P(i, j);
    } else if (i == j && j != k) {
        c[i - 1] += v * P(i, k);
        c[k - 1] += v * P(i, i);
    } else if (i != j) {
        c[i - 1] += v * P(j, j);
        c[j - 1] += v * P(i, j);
    } else {
        c[i - 1] += v * P(i, i);
    }
}

// The reverse of project3: one index is summed with the vector d and the other two address r. With
// i >= j >= k, just one triangle of r is filled, diagonal included. For (3,1,1) it adds v * d for
// 1 to R(3,1) and v * d for 3 to R(1,1).
void expand3(double v, int i, int j, int k, const double* d, double* r, int n) {
    auto R = [&](int a, int b) -> double& { return r[size_t(b - 1) * n + (a - 1)]; };
    if (i != j && j != k) {
        R(i, j) += v * d[k - 1];
        R(i, k) += v * d[j - 1];
        R(j, k) += v * d[i - 1];
    } else if (i == j && j != k) {
        R(i, i) += v * d[k - 1];
        R(i, k) += v * d[i - 1];
    } else if (i != j) {
        R(i, j) += v * d[j - 1];
        R(j, j) += v * d[i - 1];
    } else {
        R(i, i) += v * d[i - 1];
    }
}

}  // namespace korvid

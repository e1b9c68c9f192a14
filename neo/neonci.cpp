// The NEO non-orthogonal CI: the punch of localised orbital sets (LOCORB=1/2) and the CI between
// determinants built from two such sets ($NCIINP, NEONCI), with single replacements.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "ci/trans.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/drivers.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/orthog.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "scf/scf.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/nameio.h"
#include "integrals/integrals.h"
#include "neo/neo_internal.h"
#include "neo/neonci_core.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

std::string run_title() {
    std::string t;
    for (int i = 1; i <= 10; ++i) t += RUNLAB.title[i].str();
    t.resize(80, ' ');
    return t;
}

void unpack_sym(const double* p, int n, double* full) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) full[size_t(i) * n + j] = full[size_t(j) * n + i] = p[size_t(i) * (i + 1) / 2 + j];
}

// The punch of one side's electronic and nuclear orbitals.
void orblocal(int locorb) {
    const int num = INFOA.num, nn = NUCMOI.nnucbf;
    std::vector<double> ce(size_t(num) * num, 0.0), cn(size_t(nn) * nn, 0.0);
    const int nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    rd(ce.data(), int64_t(num) * nqmt, 15);
    rd(cn.data(), int64_t(nn) * nn, neorec::VNUC);
    // The non-orthogonal CI builds each determinant from the first orbitals of a set: a proton
    // placed in orbital NUCST by DIAGZN is punched first, the orbital it displaced in its place.
    if (NEOMTD.neoscf == "DIAGZN" && NUCMOI.nucst > 1 && NUCMOI.nucst <= nn && NUCMOI.nqnuc == 1)
        for (int i = 0; i < nn; ++i) std::swap(cn[size_t(i)], cn[size_t(NUCMOI.nucst - 1) * nn + i]);
    if (!master()) return;
    const int iw = IOFILE.iw, ip = IOFILE.ip;
    fwrite(iw,
           "(1X,'THE LOCALIZED ELECTRON AND PROTON MOS WILL BE'/1X,'WRITTEN TO THE DAF SO THEY MAY BE LATER USED'/1X,"
           "'FOR A NEO-NCI CALCULATION')");
    const std::string side = locorb == 1 ? "LEFT" : "RIGHT", tag = locorb == 1 ? "1" : "2";
    const std::string date = tmdate(), title = run_title();
    auto header = [&](const std::string& what) {
        fwrite(ip, "(A,3A8/10A8/'E(RHF)=',F20.10,', E(NUC)=',F16.10,',',I5,' ITERS')",
               "--- " + side + " LOCALIZED " + what + " ORBITALS --- GENERATED AT ", date.substr(0, 8),
               date.substr(8, 8), date.substr(16, 8), title.substr(0, 8), title.substr(8, 8), title.substr(16, 8),
               title.substr(24, 8), title.substr(32, 8), title.substr(40, 8), title.substr(48, 8), title.substr(56, 8),
               title.substr(64, 8), title.substr(72, 8), CONV.etot, CONV.enucr, CONV.iter);
    };
    header("ELEC");
    fwrite(ip, "(A)", " $LOCEL" + tag);
    pusql(ce.data(), nqmt, num, num);
    fwrite(ip, "(5H $END)");
    header("NUC");
    fwrite(ip, "(A)", " $LOCPR" + tag);
    pusql(cn.data(), nn, nn, nn);
    fwrite(ip, "(5H $END)");
}

struct NciInput {
    int32_t numcnt = 2, ncitrn = 1, nciprt = 2, numnci = 2, numexe = 0, numexp = 0;
    int32_t ncisym = 0, nucfci = 0;
    std::array<int32_t, 40> iexe{}, iexp{};
    double cutnci = 0.01;
    Word8 ncirun{"        "};
    int ncidet = 2;
    bool check = false, debug = false;
};

void stop2(const char* a, const char* b) {
    if (master()) fwrite(IOFILE.iw, "(A/A)", a, b);
    abrt();
}

NciInput nciin() {
    NciInput c;
    static const Word8 names[12] = {"NUMCNT", "NCIRUN", "NCITRN", "NCIPRT", "NUMNCI", "NUMEXE",
                                    "NUMEXP", "NCISYM", "IEXE",   "IEXP",   "NUCFCI", "CUTNCI"};
    static const int32_t types[12] = {1, 5, 1, 1, 1, 1, 1, 0, 401, 401, 0, 3};
    void* vars[12] = {&c.numcnt, &c.ncirun, &c.ncitrn, &c.nciprt, &c.numnci, &c.numexe,
                      &c.numexp, &c.ncisym, c.iexe.data(), c.iexp.data(), &c.nucfci, &c.cutnci};
    const int jret = nameio(IOFILE.ir, Word8("NCIINP"), 12, names, types, vars);
    const int iw = IOFILE.iw;
    if (jret == 2) {
        if (master()) fwrite(iw, "(1X,'ERROR IN $NCIINP NAMELIST INPUT - STOP ')");
        abrt();
    }
    if (c.nucfci) c.numexp = NUCMOI.nnucbf - 1;
    if (c.ncirun.str() == "        ") c.ncirun = Word8("CALC");
    const std::string run = c.ncirun.str();
    if (run != "CALC    " && run != "CHECK   " && run != "DEBUG   ") {
        if (master())
            fwrite(iw,
                   "('*** ERROR! KEYWORD ',A,' WAS GIVEN AN ILLEGAL VALUE ',A8,'.'/'YOUR $NCIINP HAS AT LEAST ONE "
                   "SPELLING MISTAKE.'/'THE JOB IS STOPPING SO YOU CAN FIX IT.')",
                   "NCIRUN", run);
        abrt();
    }
    // The replacement lists hold 20 pairs each; a longer count would read past them.
    if (c.numexe < 0 || c.numexe > 20 || c.numexp < 0 || (c.numexp > 20 && !c.nucfci))
        stop2(" *** NUMEXE AND NUMEXP MUST LIE BETWEEN 0 AND 20 (IEXE AND IEXP HOLD 20 PAIRS) ***",
              " FIX NUMEXE OR NUMEXP IN NCIINP GROUP");
    c.ncidet = (2 * c.numexe + 2) * (c.numexp + 1);
    if (c.numcnt != 1 && c.numcnt != 2)
        stop2(" *** CURRENTLY ONLY ONE AND TWO CENTER CALCULATIONSARE AVALIABLE ***",
              " FIX NUMCNT IN NCIINP GROUP TO BE EITHER 1 OR 2");
    if (c.ncitrn != 1 && c.ncitrn != 2)
        stop2(" *** CURRENTLY ONLY ONE STEP AND TWO STEP NONORTHOGONAL AO TO MO TRANSFORMATIONS ARE AVALIABLE FOR "
              "ELECTRONS ***",
              " FIX NCITRN IN NCIINP GROUP TO BE EITHER 1 OR 2");
    if (c.nciprt < 1 || c.nciprt > 3) stop2(" *** PRINT OPTION SELECTED IS NOT VALID ***", " FIX NCIPRT IN NCIINP GROUP");
    if (c.numnci > c.ncidet)
        stop2(" *** NUMBER OF CI STATES TO FIND EXCEEDS THE NUMBER OF DETERMINANTS USED TO CONSTRUCT THE NEO-NCI "
              "MATRIX ***",
              " FIX EITHER NUMNCI OR NCIDET IN THE NCIINP GROUP");
    if (c.ncisym && c.ncidet > 2)
        stop2(" *** NCISYM = .TRUE. AND NUMEXE OR NUMEXP ARE NOT EQUAL TO ZERO ***",
              " THE NCISYM OPTION CAN NOT BE USED WITH EXCITATIONS");
    if (c.nucfci && NUCMOI.nqnuc > 1)
        stop2(" *** NUCFCI = .TRUE. AND NQMNUC > 1 ***",
              " *** YOU CAN ONLY USE THE OPTION NUCFCI FOR ONE QUANTUM PROTON ***");
    if (master())
        fwrite(iw,
               "(/,5X,'$NCIINP OPTIONS',/,5X,15(1H-),/,5X,7HNUMCNT=,I8,5X,7HNCIRUN=,A8,5X,7HNCITRN=,I8,/,5X,7HNCIPRT=,I8,"
               "5X,7HNUMNCI=,I8,5X,7HNUMEXE=,I8,/,5X,7HNUMEXP=,I8,5X,7HNCISYM=,L8,5X,7HNUCFCI=,L8,/,5X,7HCUTNCI=,E8.1)",
               c.numcnt, run, c.ncitrn, c.nciprt, c.numnci, c.numexe, c.numexp, c.ncisym != 0, c.nucfci != 0, c.cutnci);
    c.debug = run == "DEBUG   " || RUNOPT.exetyp == "DEBUG";
    c.check = run == "CHECK   " || RUNOPT.exetyp == "CHECK";
    return c;
}

// One localised group read from the input deck into v (nb orbitals of nb coefficients, one orbital
// per column).
void read_group(double* v, int nb, const std::string& group) {
    if (nb == 0) abrt();
    int32_t status = 0;
    if (master()) {
        card_rewind(IOFILE.ir);
        std::string line;
        bool found = false;
        while (card_read_line(IOFILE.ir, line)) {
            if (line.size() < 2 || line[1] != '$') continue;  // no group opens here
            std::string img = card_image(line);
            img.resize(8, ' ');
            for (char& ch : img)
                if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
            if (img == " " + group) {
                found = true;
                break;
            }
        }
        if (!found) {
            fwrite(IOFILE.iw, "(A)", " NO " + group + " INPUT FOUND - STOP");
            status = 3;
        }
        auto premature = [&](int j, int kc) {
            fwrite(IOFILE.iw,
                   "(' *** ERROR: PREMATURE END OF ORBITAL INPUT ENCOUNTERED',/,'            LOOKING FOR ORBITAL',I4,"
                   "' ELEMENT',I4)",
                   j, kc);
            status = 1;
        };
        for (int j = 1; j <= nb && status == 0; ++j)
            for (int kc = 1; (kc - 1) * 5 < nb && status == 0; ++kc) {
                if (!card_read_line(IOFILE.ir, line)) {
                    premature(j, kc);
                    break;
                }
                // The card's 80 columns, control characters read as blanks (card_image's).
                char img[80];
                std::memset(img, ' ', sizeof img);
                for (size_t i = 0; i < line.size() && i < 80; ++i) {
                    const char ch = line[i];
                    img[i] = (ch == '\r' || ch == '\0' || ch == '\n' || ch == '\f' || ch == '\v') ? ' ' : ch;
                }
                int f1 = 0, f2 = 0;
                if (!neonci::card_int(img, 2, f1) || !neonci::card_int(img + 2, 3, f2)) {
                    premature(j, kc);
                    break;
                }
                if (f1 != j % 100 || f2 != kc) {
                    fwrite(IOFILE.iw,
                           "(' *** ERROR READING THE MO COEFFICIENTS AT',2I4,/,'     THE INPUT VALUES WERE',2I4)", j,
                           kc, f1, f2);
                    status = 2;
                    break;
                }
                for (int m = 0; m < 5 && 5 * (kc - 1) + m < nb; ++m) {
                    double x = 0;
                    if (!neonci::card_real(img + 5 + 15 * m, 15, x)) {
                        premature(j, kc);
                        break;
                    }
                    v[size_t(j - 1) * nb + 5 * (kc - 1) + m] = x;
                }
            }
        card_rewind(IOFILE.ir);
    }
    if (PAR.goparr()) pxj_bcast(350, 'I', &status, 1, 0);
    if (status != 0) abrt();
    // Every process works with the master's orbitals.
    if (PAR.goparr()) pxj_bcast(351, 'F', v, int64_t(nb) * nb, 0);
}

void orbrecall2(double* v, int nb, const std::string& group) { read_group(v, nb, group); }

// The functions of the shells on one atom, times the quantum nuclei (the one-centre sets leave
// out that many functions).
int basloc(int atom) {
    int n = 0;
    for (int s = 1; s <= NSHEL.nshell; ++s)
        if (NSHEL.katom[size_t(s)] == atom) n += NSHEL.kmax[size_t(s)] - NSHEL.kmin[size_t(s)] + 1;
    return n * std::max(1, int(NUCMOI.nqnuc));
}

// One group of a one-centre set: no orbitals of no coefficients, placed in the first no rows and
// columns of q (nb x nb). The full electronic basis is taken as the functions common to both runs,
// then the nloc functions of the left site, then those of the right site (the last atom); the
// right electronic orbitals lack the middle block, so their site rows move to the last block. The
// left nuclear orbitals take the first half of the nuclear basis, the right ones the second.
void orbrecall1(double* q, int no, int nb, int nloc, bool right, bool elec, const std::string& group) {
    std::vector<double> v(size_t(no) * no);
    read_group(v.data(), no, group);
    std::fill(q, q + size_t(nb) * nb, 0.0);
    for (int j = 0; j < no; ++j)
        for (int i = 0; i < no; ++i) q[size_t(j) * nb + i] = v[size_t(j) * no + i];
    if (!right) return;
    for (int j = 0; j < no; ++j) {
        double* c = q + size_t(j) * nb;
        if (elec) {
            for (int i = 0; i < nloc; ++i) c[nb - nloc + i] = c[nb - 2 * nloc + i], c[nb - 2 * nloc + i] = 0.0;
        } else {
            for (int i = nb - no - 1; i >= 0; --i) c[no + i] = c[i], c[i] = 0.0;
        }
    }
}

// Each replacement must name two orbitals of the sets (an unset pair reads as orbital 0).
void check_replacements(const NciInput& c, int moe, int mon) {
    auto bad = [&](const char* kind, int n, const std::array<int32_t, 40>& x, int mo) {
        for (int k = 0; k < n; ++k) {
            const int a = x[size_t(2 * k)], b = x[size_t(2 * k + 1)];
            if (a >= 1 && a <= mo && b >= 1 && b <= mo) continue;
            if (master())
                fwrite(IOFILE.iw,
                       "(1X,'*** ',A,' PAIR',I3,' (',I4,',',I4,') NAMES AN ORBITAL OUTSIDE 1 TO',I4,' ***'/1X,'FIX ',A,"
                       "' IN NCIINP GROUP')",
                       kind, k + 1, a, b, mo, kind);
            abrt();
        }
    };
    bad("IEXE", c.numexe, c.iexe, moe);
    if (!c.nucfci) bad("IEXP", c.numexp, c.iexp, mon);
}

void print_block(const char* title, const double* v, int n) {
    const std::string t(title);
    fwrite(IOFILE.iw, "(/10X,A/10X,A/10X,A)", std::string(t.size(), '-'), t, std::string(t.size(), '-'));
    prsq(v, n, n, n);
}

// Writes n bytes to fp in one system call where fp is a file: the output is line-buffered (whole
// lines survive a signal), which would cost a call per line of a band. Whatever fp holds goes
// out first, so the order of the output is kept.
void write_through(std::FILE* fp, const char* data, size_t n) {
    const int fd = fileno(fp);
    if (fd < 0 || std::fflush(fp) != 0) {
        std::fwrite(data, 1, n, fp);
        return;
    }
    while (n > 0) {
        const ssize_t k = ::write(fd, data, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            std::fwrite(data, 1, n, fp);  // let the stream report the failure as any write would
            return;
        }
        data += k, n -= size_t(k);
    }
}

// The lower triangle of the symmetric n x n matrix a as prtri prints its packed form (the same
// lines), with the rows formatted here: a CI over many determinants prints three such matrices of
// n(n+1)/2 numbers, where the general formatter costs more than the CI itself. Each band of
// columns is formatted into one buffer and written at once (zeros_apart: see fixed7). The lower
// triangle is an exact copy of the upper one and is read instead, column by column (a band's
// rows read down a column stream through memory; across a row they would each cost a cache
// miss).
template <bool zeros_apart>
void print_triangle(const std::vector<double>& a, int n) {
    std::FILE* fp = unit_stream(IOFILE.iw);
    const int w = OUTPUT.nprint == 6 ? 10 : 5;
    std::vector<char> buf;
    size_t used = 0;  // bytes of buf not yet written
    constexpr size_t kBatch = size_t(1) << 20;
    char num[64];
    // The rows' I5,1X labels, made once: each appears in every band down to it.
    std::vector<char> labels(size_t(std::min(n, 99999)) * 6, ' ');
    for (int i = 1; i <= std::min(n, 99999); ++i) {
        const auto ri = std::to_chars(num, num + sizeof num, i);
        const size_t li = size_t(ri.ptr - num);
        std::memcpy(labels.data() + size_t(i - 1) * 6 + 5 - li, num, li);
    }
    for (int c1 = 1; c1 <= n; c1 += w) {
        const int c2 = std::min(n, c1 + w - 1);
        std::vector<int32_t> cols;
        for (int j = c1; j <= c2; ++j) cols.push_back(j);
        // The band's three heading records go into the buffer ahead of its rows.
        const std::string head =
            fformat("(1X)", {}) + '\n' + fformat("(6X,10(4X,I4,4X))", {FArg(std::span<const int32_t>(cols))}) + '\n' +
            fformat("(1X)", {}) + '\n';
        // A row is at most 6 + 12 w + 1 characters. Bands gather up to a megabyte before they
        // are written: each write to a file costs more than its bytes.
        const size_t need = head.size() + size_t(n - c1 + 1) * size_t(7 + 12 * w);
        if (used > 0 && used + need > kBatch) write_through(fp, buf.data(), used), used = 0;
        if (buf.size() < used + need) buf.resize(used + need);
        char* o = buf.data() + used;
        auto flush = [&] {
            if (o != buf.data()) write_through(fp, buf.data(), size_t(o - buf.data()));
            o = buf.data(), used = 0;
        };
        if (fp) {
            std::memcpy(o, head.data(), head.size());
            o += head.size();
        } else {
            fwrite(IOFILE.iw, "(1X)");
            fwrite(IOFILE.iw, "(6X,10(4X,I4,4X))", cols);
            fwrite(IOFILE.iw, "(1X)");
        }
        for (int i = c1; i <= n; ++i) {
            if (i > 99999 || !fp) {
                std::vector<double> r;
                for (int j = c1; j <= std::min(c2, i); ++j) r.push_back(a[size_t(i - 1) * n + j - 1]);
                if (fp) flush();
                fwrite(IOFILE.iw, "(I5,1X,10F12.7)", i, r);
                continue;
            }
            // I5,1X then F12.7 each: the digits of std::to_chars, as the writer's own F editing
            // makes them, right-justified; a number that does not fit goes to the writer.
            std::memcpy(o, labels.data() + size_t(i - 1) * 6, 6);
            o += 6;
            for (int j = c1; j <= std::min(c2, i); ++j) {
                const double x = a[size_t(j - 1) * n + i - 1];
                if (neonci::fixed7<zeros_apart>(x, o)) {
                    o += 12;
                    continue;
                }
                const auto r = std::to_chars(num, num + sizeof num, x, std::chars_format::fixed, 7);
                const size_t m = size_t(r.ptr - num);
                if (std::isfinite(x) && r.ec == std::errc() && m <= 12) {
                    std::memset(o, ' ', 12 - m);
                    std::memcpy(o + 12 - m, num, m);
                    o += 12;
                } else {
                    const std::string f = fformat("(F12.7)", {FArg(x)});
                    std::memcpy(o, f.data(), f.size());
                    o += f.size();
                }
            }
            *o++ = '\n';
        }
        used = size_t(o - buf.data());
    }
    if (fp && used > 0) write_through(fp, buf.data(), used);
}

void print_rule_title(const char* title, int dashes) {
    fwrite(IOFILE.iw, "(/1X,A/A/1X,A)", std::string(size_t(dashes), '-'), title, std::string(size_t(dashes), '-'));
}

// The CI makes its large arrays once each, some tens of MB for a few hundred determinants, and
// their pages come fresh from the system: in 4-KB faults that was a fifth of the CI step,
// in system time. The process keeps blocks below the C library's mapping threshold in the heap,
// so the heap is grown here by about what the arrays need, in such blocks asked to use 2-MB
// pages, and given back at once: the arrays are then carved from there. Where the system gives
// no large pages nothing changes but the faults. A small CI, whose few faults cost less than
// clearing whole 2-MB pages, is left alone.
void reserve_large_pages(size_t bytes) {
    constexpr size_t kBlock = size_t(30) << 20, kPage = size_t(2) << 20, kMost = size_t(192) << 20;
    if (bytes < kBlock) return;
    std::vector<void*> held;
    for (size_t got = 0; got < std::min(bytes, kMost); got += kBlock) {
        void* p = std::malloc(kBlock);
        if (!p) break;
        const uintptr_t a = (uintptr_t(p) + kPage - 1) & ~uintptr_t(kPage - 1);
        const uintptr_t e = (uintptr_t(p) + kBlock) & ~uintptr_t(kPage - 1);
#ifdef MADV_HUGEPAGE
        if (e > a) madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);
#endif
        held.push_back(p);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) std::free(*it);
}

void neonci_run(const NciInput& c) {
    const int iw = IOFILE.iw;
    const int num = INFOA.num, nn = NUCMOI.nnucbf, noce = INFOA.na, nq = NUCMOI.nqnuc;
    const int ncidet = c.ncidet;
    const int64_t m2 = int64_t(ncidet) * (ncidet + 1) / 2;
    if (c.check) {
        const int64_t l2 = int64_t(num) * (num + 1) / 2, l3 = int64_t(num) * num, n3 = int64_t(nn) * nn;
        const int64_t r = 15 * m2 + 21 * int64_t(ncidet) + 5 * int64_t(ncidet) * ncidet, nx = INTFIL.nintmx;
        const int64_t o = noce, o3 = o * o * o;
        const int64_t step3 = o * num * l2 + 2 * o * num + l2 + 4 * l3 + 2 * n3 + 2 * nx + 2 * o3 + r;
        const int64_t step2 = o * o * l2 + o * num + o * o + 4 * l3 + 2 * n3 + 2 * nx + 2 * o3 + r;
        if (master())
            fwrite(iw,
                   "(/1X,'MEMORY REQUIREMENTS FOR NEO-NCI CALCULATION'/1X,43('-')/1X,'MEMORY NEEDED FOR NEO-NCI CALC "
                   "USING 3-STEP TRANSFORMATION: ',I12,' WORDS'/1X,'MEMORY NEEDED FOR NEO-NCI CALC USING 2-STEP "
                   "TRANSFORMATION: ',I12,' WORDS'/1X,'AMOUNT OF DISK SPACE NEEDED FOR MO TRANSFORMED INTEGRALS:   ',"
                   "I12,' WORDS')",
                   step3, step2, o * o3);
        return;
    }

    {
        // The integral tensors, H and S and the solver's three matrices of their size (the
        // pairs' terms are made a class of pairs at a time and take less).
        const size_t ne2 = size_t(num) * num, nn2 = size_t(nn) * nn, nd = size_t(ncidet);
        const size_t words = neonci::eri_size(size_t(num)) + ne2 * nn2 / 4 + (nq > 1 ? neonci::eri_size(size_t(nn)) : 0) + 5 * nd * nd;
        reserve_large_pages(words * sizeof(double));
    }
    // The four orbital sets, orthonormalised again in their overlap metrics (the punched digits
    // are not exactly orthonormal; the solver also relies on each side's determinants being so).
    neonci::Sets sets;
    sets.num = num, sets.nn = nn, sets.noce = noce, sets.nq = nq;
    sets.le.assign(size_t(num) * num, 0.0), sets.re = sets.le;
    sets.ln.assign(size_t(nn) * nn, 0.0), sets.rn = sets.ln;
    // Orbitals that take part: all of them in the two-centre sets, the ones read in the
    // one-centre sets (the rest of the columns stay zero).
    int moe = num, mon = nn;
    if (c.numcnt == 2) {
        orbrecall2(sets.le.data(), num, "$LOCEL1");
        orbrecall2(sets.ln.data(), nn, "$LOCPR1");
        orbrecall2(sets.re.data(), num, "$LOCEL2");
        orbrecall2(sets.rn.data(), nn, "$LOCPR2");
    } else {
        const int nloc = basloc(INFOA.nat);
        moe = num - nloc, mon = nn / 2;
        if (nn % 2 != 0 || 2 * nloc > num || moe < noce || mon < nq) {
            if (master())
                fwrite(iw,
                       "(1X,'*** THE ONE-CENTRE NEO-NCI (NUMCNT=1) NEEDS THE SAME FUNCTIONS AT BOTH SITES: ',I4,"
                       "' ELECTRONIC FUNCTIONS WITH',I4,' ON THE LAST ATOM,',I4,' NUCLEAR FUNCTIONS ***')",
                       num, nloc, nn);
            abrt();
        }
        orbrecall1(sets.le.data(), moe, num, nloc, false, true, "$LOCEL1");
        orbrecall1(sets.ln.data(), mon, nn, nloc, false, false, "$LOCPR1");
        orbrecall1(sets.re.data(), moe, num, nloc, true, true, "$LOCEL2");
        orbrecall1(sets.rn.data(), mon, nn, nloc, true, false, "$LOCPR2");
    }
    check_replacements(c, moe, mon);
    neonci::Ints ints;
    ints.num = num, ints.nn = nn;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, n2 = int64_t(nn) * (nn + 1) / 2;
    std::vector<double> p(static_cast<size_t>(std::max(l2, n2)));
    ints.se.assign(size_t(num) * num, 0.0), ints.he = ints.se;
    ints.sn.assign(size_t(nn) * nn, 0.0), ints.hn = ints.sn;
    rd(p.data(), l2, 12);
    {
        std::vector<double> wrk(size_t(8) * num + size_t(num) * num);
        schmidt(sets.le.data(), p.data(), wrk.data(), num, moe, num);
        schmidt(sets.re.data(), p.data(), wrk.data(), num, moe, num);
    }
    unpack_sym(p.data(), num, ints.se.data());
    rd(p.data(), l2, 11);
    unpack_sym(p.data(), num, ints.he.data());
    rd(p.data(), n2, neorec::SNUC);
    unpack_sym(p.data(), nn, ints.sn.data());
    {
        // The nuclear orbitals up to the last one a configuration occupies (the set's further columns
        // may be null where the nuclear basis was near-dependent).
        int used = std::min(nq, mon);
        if (c.nucfci) used = mon;
        for (int k = 0; k < 2 * c.numexp && !c.nucfci; ++k) used = std::max(used, std::min(int(c.iexp[size_t(k)]), mon));
        std::vector<double> wrk(size_t(8) * nn + size_t(nn) * nn);
        schmidt(sets.ln.data(), p.data(), wrk.data(), nn, used, nn);
        schmidt(sets.rn.data(), p.data(), wrk.data(), nn, used, nn);
    }
    rd(p.data(), n2, neorec::HNUC);
    unpack_sym(p.data(), nn, ints.hn.data());
    if (master() && c.nciprt != 1) {
        print_block("LEFT LOCALIZED ELECTRON ORBS", sets.le.data(), num);
        print_block("LEFT LOCALIZED PROTON ORBS", sets.ln.data(), nn);
        print_block("RIGHT LOCALIZED ELECTRON ORBS", sets.re.data(), num);
        print_block("RIGHT LOCALIZED PROTON ORBS", sets.rn.data(), nn);
    }

    // The AO two-particle integrals in memory: electronic, electron-nucleus and (several nuclei)
    // nucleus-nucleus.
    ints.gee.assign(neonci::eri_size(size_t(num)), 0.0);
    ao_all_begin(OPTSCF.dirscf != 0);
    ao_all([&](const double* buf, const int32_t* ix, int64_t k) {
        for (int64_t e = 0; e < k; ++e) {
            int i, j, kk, l;
            unpack_label(ix, e, i, j, kk, l);
            // The stored value carries a half for each coincident index pair.
            double v = buf[e];
            if (i == j) v *= 2;
            if (kk == l) v *= 2;
            if ((i == kk && j == l) || (i == l && j == kk)) v *= 2;
            ints.set_ee(i - 1, j - 1, kk - 1, l - 1, v);
        }
    });
    ao_all_end();
    ints.genp.assign(size_t(num) * (num + 1) / 2 * (size_t(nn) * (nn + 1) / 2), 0.0);
    if (!neo_elnu_packed_table(ints.genp))
        neo_each_integral(false, [&](double v, int i, int j, int k, int l) { ints.set_en(k - 1, l - 1, i - 1, j - 1, v); });
    if (nq > 1) {
        ints.gnn.assign(neonci::eri_size(size_t(nn)), 0.0);
        neo_each_integral(true, [&](double v, int i, int j, int k, int l) { ints.set_nn(i - 1, j - 1, k - 1, l - 1, v); });
    }
    ints.enuc = ENRGYS.w[1];

    // The determinant list and the two matrices.
    if (master()) fwrite(iw, "(/1X,'BEGIN FORMING THE NEO-NCI HAMILTONIAN MATRIX ....')");
    neonci::Space sp = neonci::make_space(c.numexe, c.numexp, c.iexe.data(), c.iexp.data(), c.nucfci != 0);
    neonci::Matrices mat = neonci::matrices(sets, ints, sp);
    // The integrals are done with: the solver reuses their memory.
    for (std::vector<double>* v : {&ints.gee, &ints.gen, &ints.gnn, &ints.genp}) std::vector<double>().swap(*v);
    // NCIRUN=DEBUG (the word itself): the orbital matrices of every pair in pair order, each
    // side's matrix with the pair's replacement columns exchanged.
    if (c.ncirun.str() == "DEBUG   " && master()) {
        auto swapped = [](const std::vector<double>& m, int n, int a, int b) {
            std::vector<double> x(m);
            if (a != b && a >= 1 && b >= 1 && a <= n && b <= n)
                for (int i = 0; i < n; ++i) std::swap(x[size_t(a - 1) * n + i], x[size_t(b - 1) * n + i]);
            return x;
        };
        int pd = 0;
        for (int i = 0; i < ncidet; ++i)
            for (int j = i; j < ncidet; ++j) {
                ++pd;
                const neonci::Det& bra = sp.dets[size_t(j)];
                const neonci::Det& ket = sp.dets[size_t(i)];
                fwrite(iw, "('< ELECTRON VEC ',I4,' |')", pd);
                prsq(swapped(bra.right ? sets.re : sets.le, num, bra.eo, bra.ev).data(), num, num, num);
                fwrite(iw, "('< PROTON VEC ',I4,' |')", pd);
                prsq(swapped(bra.right ? sets.rn : sets.ln, nn, bra.po, bra.pv).data(), nn, nn, nn);
                fwrite(iw, "('| ELECTRON VEC ',I4,' >')", pd);
                prsq(swapped(ket.right ? sets.re : sets.le, num, ket.eo, ket.ev).data(), num, num, num);
                fwrite(iw, "('| PROTON VEC ',I4,' >')", pd);
                prsq(swapped(ket.right ? sets.rn : sets.ln, nn, ket.po, ket.pv).data(), nn, nn, nn);
            }
    }
    // NCISYM replaces the two diagonal elements in place; the loop reads only the other pairs.
    std::vector<double>& h = mat.h;
    std::vector<double>& s = mat.s;
    double se12 = 0, sp12 = 0, slast = 0;
    int pair = 0;
    // Without NCISYM and the per-pair lines only the second pair's overlaps and the last one's
    // are wanted: not a pass over the matrices.
    const bool each = (c.ncisym && ncidet == 2) || (c.nciprt == 3 && master()) || ncidet < 2;
    if (!each) {
        se12 = std::fabs(mat.se(0, 1)), sp12 = std::fabs(mat.sp(0, 1));
        slast = mat.s[size_t(ncidet) * ncidet - 1];
    }
    for (int i = 0; i < ncidet && each; ++i)
        for (int j = i; j < ncidet; ++j) {
            ++pair;
            const size_t at = size_t(i) * ncidet + j;
            if (c.ncisym && ncidet == 2 && pair != 2) {
                h[at] = ENRGYS.w[3], s[at] = 1.0;
                continue;
            }
            slast = mat.s[at];
            if (pair == 2) se12 = std::fabs(mat.se(i, j)), sp12 = std::fabs(mat.sp(i, j));
            if (c.nciprt == 3 && master())
                fwrite(iw,
                       "(1X,'PAIR',2I5/5X,'TOTAL OF QM TERMS =',F18.10/10X,'PROT OVERLAP =',F18.10/10X,"
                       "'ELEC OVERLAP =',F18.10/9X,'TOTAL OVERLAP =',F18.10/9X,'NUC REPULSION =',F18.10/17X,'E TOT ="
                       "',F18.10)",
                       i + 1, j + 1, mat.h[at] - mat.s[at] * ints.enuc, mat.sp(i, j), mat.se(i, j), mat.s[at],
                       mat.s[at] * ints.enuc, mat.h[at]);
        }
    if (master()) fwrite(iw, "(1X,' .... FINISHED FORMING THE NEO-NCI HAMILTONIAN MATRIX ')");
    if (master()) {
        print_rule_title(" NEO-NCI MATRIX", 15);
        print_triangle<true>(h, ncidet);
        print_rule_title(" OVERLAP (S) MATRIX", 19);
        print_triangle<true>(s, ncidet);
    }

    // The printed states, and at least two for the splitting.
    const neonci::Factors fac{c.numexe + 1, c.numexp + 1, &mat};
    // S is not read after the solve: its pages serve the solver's working matrix.
    const neonci::Solution sol = neonci::solve(h, s, ncidet, std::max(c.numnci, 2), &fac, &s);
    if (sol.dropped > 0 && master())
        fwrite(iw,
               "(/1X,'*** THE DETERMINANT OVERLAP MATRIX IS SINGULAR: ',I4,' LINEARLY DEPENDENT COMBINATION(S)'/1X,"
               "'    (OVERLAP EIGENVALUE BELOW ',1P,E8.1,') ARE DROPPED FROM THE NEO-NCI ***')",
               sol.dropped, neonci::kOverlapDrop);
    const int nkeep = sol.kept;
    if (master()) {
        print_rule_title(" ORTHOGONALIZED NEO-NCI MATRIX", 30);
        print_triangle<false>(sol.hortho, ncidet);
        fwrite(iw, "(/1X,' NEO-NCI EIGENVALUES AND EIGENVECTORS'/1X,37('-'))");
        for (int k = 0; k < std::min(c.numnci, nkeep); ++k) {
            fwrite(iw, "('STATE = ',I2,' ENERGY =',F18.10)", k + 1, sol.e[size_t(k)]);
            fwrite(iw, "(/5X,'  ELEC |     PROT |',5X,10(1X,I4,4X))", k + 1);
            fwrite(iw, "(4X,'occ',1X,'exc | ',1X,'occ',1X,'exc |')");
            fwrite(iw, "(1X,23('-'))");
            for (int d = 0; d < ncidet; ++d) {
                const double x = sol.c[size_t(k) * ncidet + d];
                if (std::fabs(x) < c.cutnci) continue;
                const neonci::Det& dt = sp.dets[size_t(d)];
                const char* lab = dt.right ? " R" : " L";
                const bool ee = dt.eo != dt.ev, pe = dt.po != dt.pv;
                if (!ee && !pe)
                    fwrite(iw, "(A2,9X,' | ',8X,' |',2X,10F12.7)", lab, x);
                else if (!ee)
                    fwrite(iw, "(A2,9X,' | ',2I4,' |',2X,10F12.7)", lab, dt.po, dt.pv, x);
                else if (!pe)
                    fwrite(iw, "(A2,1X,2I4,' | ',8X,' |',2X,10F12.7)", lab, dt.eo, dt.ev, x);
                else
                    fwrite(iw, "(A2,1X,2I4,' | ',2I4,' |',2X,10F12.7)", lab, dt.eo, dt.ev, dt.po, dt.pv, x);
            }
        }
        const double split = nkeep >= 2 ? (sol.e[1] - sol.e[0]) * neonci::kHartreeToWavenumber : 0.0;
        if (nkeep < 2)
            fwrite(iw, "(/1X,'ONLY ONE INDEPENDENT NEO-NCI STATE: THE LOCALIZED STATES ARE THE SAME STATE')");
        fwrite(iw, "(1X,'VIBRONIC SPLITTING =',F18.10,' cm-1'/1X,'VIBRONIC COUPLING  =',F18.10,' cm-1')", split,
               0.5 * split);
        if (c.nciprt == 3) {
            const double e2 = nkeep >= 2 ? sol.e[1] : sol.e[0];
            fwrite(iw, "(1X,'THE FOLLOWING OUTPUT IS FOR EXTRACTION BY A PERL SCRIPT'/)");
            fwrite(iw, "(1X,'ENERG OUT',5F18.10)", sol.e[0], e2, h[0], h[1], slast);
            fwrite(iw, "(1X,'SE12 AND SP12 ',2F18.10)", se12, sp12);
        }
        fwrite(iw, "(/1X,' .... END OF NEO-NCI CALCULATION ....')");
    }
}

}  // namespace

void neonci_drv() {
    if (NORTHO.locorb == 1 || NORTHO.locorb == 2) {
        orblocal(NORTHO.locorb);
        return;
    }
    if (!NORTHO.neonci) return;
    const int iw = IOFILE.iw;
    if (master()) fwrite(iw, "(/1X,42('-')/1X,' NEO-NONORTHOGONAL CI (NEO-NCI) '/1X,42('-'))");
    // The CI runs on one process: the nuclear integral lists are each process's own part.
    if (PAR.nproc > 1) {
        if (master()) fwrite(iw, "(1X,'*** THE NEO-NCI RUNS ON ONE PROCESS ONLY: RESUBMIT WITH ONE PROCESS ***')");
        abrt();
    }
    const NciInput c = nciin();
    // The localised orbitals have no symmetry, and the integral lists of a symmetric run hold only
    // the unique quartets: the CI goes on in C1 over the full lists.
    if (SYMTRY.nt != 1 && !c.check) {
        if (master())
            fwrite(iw,
                   "(/1X,'**** SWITCHING OFF ALL SYMMETRY FOR NEO-NCI ****'/1X,'... MAY NEED TO RECALCULATE "
                   "2-PARTICLE AO INTEGRALS')");
        SYMMOL.group = Word8("C1");
        SYMMOL.igroup = 1;
        SYMMOL.naxis = 1;
        SYMTRY.nt = 1;
        if (!OPTSCF.dirscf) DRIVER_STEPS.jandk();
        neoset(0, 0);
    }
    neonci_run(c);
}

}  // namespace korvid

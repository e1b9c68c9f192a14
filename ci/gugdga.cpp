// The Davidson diagonalisation driver of the GUGA CI: $GUGDIA, the memory mode, the shifted
// diagonal, the initial guess (a restart from CIVECTR, or the CSFs of lowest diagonal energy),
// the iterations, the CI vector file, the energies and the renormalised Davidson correction.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "ci/gugdav.h"
#include "core/blas.h"
#include "core/civec.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/orthog.h"
#include "core/pool.h"
#include "core/records/fmoinf.h"
#include "core/records/gugwfn.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Finds the lowest CI roots from the matrix elements on WORK15 and WORK16 and leaves vectors and
// energies for later steps. gugadg checks the two files against each other, chooses how much to
// hold in memory, and has ediag3 read the diagonal and the walk table that edita3 and file_product
// use to turn walk indices into CSF numbers. Small problems are solved directly; others go from a
// starting basis through edavid, with one of three forms of the Hamiltonian product. Everything
// between ediag3 and the final energies works with the diagonal shifted by EMIN. In parallel runs
// each process adds its share of the elements, so replicated terms are divided by the process
// count before a sum.
bool master() { return PAR.maswrk != 0; }
bool check_run() { return RUNOPT.exetyp == "CHECK"; }

// set is 1 on WORK15 and 2 on WORK16. The two texts are 80 characters without a terminating zero,
// so they must be printed or compared with their length.
struct Header {
    int32_t set = 0, nwks = 0, mxneme = 0;
    double cutoff = 0;
    char title[80], name[80];
};

// Leaves the unit just after the header, where the data records begin. A failed read returns set 0
// and blank texts, which the match test in gugadg then rejects.
Header read_header(int unit) {
    Header h;
    seqrew(unit);
    int32_t w[3] = {0, 0, 0};
    if (!sqread_parts(unit, {{w, 12}, {&h.cutoff, 8}, {h.title, 80}, {h.name, 80}})) {
        std::memset(h.title, ' ', 80);
        std::memset(h.name, ' ', 80);
        return h;
    }
    h.set = w[0], h.nwks = w[1], h.mxneme = w[2];
    return h;
}

// The elements of WORK16 from its start: f(p, q, n, U, x) for each element.
template <class F>
void scan_work16(const F& f) {
    // CIFILS.mxneme sizes the buffers, so gugadg must have taken it from the header before any
    // scan. The upper walk count carries over from one buffer to the next until another marker
    // replaces it.
    const int u = CIFILS.nft16;
    read_header(u);
    const int mx = CIFILS.mxneme;
    std::vector<double> v(static_cast<size_t>(mx)), lab(static_cast<size_t>(mx));
    std::vector<int32_t> nl(size_t(2 * mx) + 2);
    int32_t upper = 0, count = 0;
    do {
        pkread(u, v.data(), lab.data(), nl.data(), count, mx);
        // The sign of count tells whether more follows: a positive count means another buffer,
        // while a negative one marks the last buffer and its size is still used.
        const int m = std::abs(count);
        for (int e = 0; e < m; ++e) {
            int32_t pq[2];
            // Each 8-byte label holds two 4-byte walk indices, bra then ket.
            std::memcpy(pq, &lab[size_t(e)], 8);
            // An entry with all indices zero is a marker, not an element: its value is the upper
            // walk count of the elements that follow.
            if (pq[0] == 0 && pq[1] == 0 && nl[size_t(e)] == 0) {
                upper = int32_t(v[size_t(e)]);
                continue;
            }
            f(pq[0], pq[1], nl[size_t(e)], upper, v[size_t(e)]);
        }
    } while (count > 0);
}

// The diagonal of H from WORK15 (the constant energy included), summed over processes; returns
// EMIN and its CSF, and leaves the diagonal shifted by EMIN. w gets the walk table.
double ediag3(int nwks, std::vector<double>& diag, std::vector<int32_t>& w, int& iemin) {
    const int nproc = PAR.goparr() ? PAR.nproc : 1;
    // The constant energy is divided among the processes because the sum below adds it once from
    // each of them.
    diag.assign(static_cast<size_t>(nwks), (ENRGYS.w[1] + ENRGYS.w[6]) / nproc);
    w.assign(size_t(nwks) + 2, 0);
    if (!check_run()) {
        const int u = CIFILS.nft15;
        read_header(u);
        // The walk table is stored with an even number of integers: 5 CSFs mean a record of 6, or
        // 24 bytes. w has nwks + 2 places to hold that from index 1.
        const int64_t nw = (nwks + 1) / 2 * 2;
        sqread_parts(u, {{w.data() + 1, 4 * nw}});
        const int mx = CIFILS.mxneme;
        std::vector<double> v(static_cast<size_t>(mx)), lab(static_cast<size_t>(mx));
        int32_t upper = 0, count = 0;
        do {
            pxread(u, v.data(), lab.data(), count, mx);
            const int m = std::abs(count);
            for (int e = 0; e < m; ++e) {
                int32_t mn[2];
                std::memcpy(mn, &lab[size_t(e)], 8);
                if (mn[0] == 0) {
                    upper = int32_t(v[size_t(e)]);
                    continue;
                }
                // mn holds the first walk index and the number of lower walks, and w gives the
                // first CSF of each. With mn = 4, 2, an upper count of 3, w[4] = 10 and w[5] = 20,
                // the value goes to CSFs 10 to 12 and 20 to 22.
                for (int k = 0; k < mn[1]; ++k) {
                    double* dk = diag.data() + (w[size_t(mn[0] + k)] - 1);
                    for (int uu = 0; uu < upper; ++uu) dk[uu] += v[size_t(e)];
                }
            }
        } while (count > 0);
    } else {
        // The walk table alone.
        const int u = CIFILS.nft15;
        read_header(u);
        const int64_t nw = (nwks + 1) / 2 * 2;
        sqread_parts(u, {{w.data() + 1, 4 * nw}});
    }
    // The sum has to come before the search, so that all processes agree on EMIN and its CSF.
    if (PAR.goparr()) pxj_gsumf(1901, diag.data(), nwks);
    double emin = 0.0;
    iemin = 0;
    // Of equal lowest values the first CSF wins. When no diagonal element is negative, EMIN stays
    // 0 and iemin 0, and the single-reference correction at the end is skipped.
    for (int i = 0; i < nwks; ++i)
        if (diag[size_t(i)] < emin) emin = diag[size_t(i)], iemin = i + 1;
    ENRGYS.w[7] = emin;
    // No shifted element is negative. Eigenvalues found from here on are relative to EMIN, which
    // must be added back exactly once.
    for (double& x : diag) x -= emin;
    return emin;
}

// The elements of WORK16 held in memory, one entry per element: bra and ket walk index, lower
// and upper walk counts, value.
struct Elements16 {
    std::vector<int32_t> p, q, n, u;
    std::vector<double> x;
    bool loaded = false;
    void load() {
        scan_work16([&](int32_t a, int32_t b, int32_t nl, int32_t up, double v) {
            p.push_back(a), q.push_back(b), n.push_back(nl), u.push_back(up), x.push_back(v);
        });
        // A separate flag, since a file without elements leaves the arrays empty and must not be
        // scanned again for each product. load appends, so it is meant to be called once.
        loaded = true;
    }
    template <class F>
    void scan(const F& f) const {
        for (size_t e = 0; e < x.size(); ++e) f(p[e], q[e], n[e], u[e], x[e]);
    }
};

// The elements from memory when they are held there, else from WORK16.
template <class F>
void each_element(const Elements16* mem, const F& f) {
    if (mem != nullptr && mem->loaded)
        mem->scan(f);
    else
        scan_work16(f);
}

// The shifted Hamiltonian over a set of CSFs (pos: CSF -> 1-based place, 0 outside), packed.
void edita3(int nsp, const std::vector<int32_t>& csf, const std::vector<int32_t>& pos, const std::vector<int32_t>& w,
            const std::vector<double>& diag, double* h, const Elements16* mem = nullptr) {
    const int nproc = PAR.goparr() ? PAR.nproc : 1;
    const int64_t len = int64_t(nsp) * (nsp + 1) / 2;
    std::fill(h, h + len, 0.0);
    // The diagonal is already complete on every process, so each puts in its share before the sum.
    // Place a sits at a(a+1)/2 - 1 of the packed triangle, for example 5 for a = 3.
    for (int a = 1; a <= nsp; ++a) h[int64_t(a) * (a + 1) / 2 - 1] = diag[size_t(csf[size_t(a)] - 1)] / nproc;
    if (!check_run()) {
        each_element(mem, [&](int32_t p, int32_t q, int32_t n, int32_t up, double x) {
            for (int k = 0; k < n; ++k) {
                const int i0 = w[size_t(p + k)], j0 = w[size_t(q + k)];
                for (int uu = 0; uu < up; ++uu) {
                    const int a = pos[size_t(i0 + uu)], b = pos[size_t(j0 + uu)];
                    // Place 0 marks a CSF outside the set, so the element has no position in this
                    // block.
                    if (a == 0 || b == 0) continue;
                    const int hi = std::max(a, b), lo = std::min(a, b);
                    // Elements are added because several may fall on the same pair of CSFs. The
                    // larger place is the row: places 3 and 1 give index 3*2/2 + 1 - 1 = 3.
                    h[int64_t(hi) * (hi - 1) / 2 + lo - 1] += x;
                }
            }
        });
    }
    if (PAR.goparr()) pxj_gsumf(1902, h, len);
}

// Products with the packed matrix of order n (lower triangle by rows).
void packed_product(int n, const double* h, int nv, const double* b, double* s) {
    // For a symmetric matrix the lower triangle packed by rows has the same layout as the upper
    // one packed by columns, which is what BLAS expects with 'U'.
    const char up = 'U';
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    for (int v = 0; v < nv; ++v) dspmv_(&up, &n, &one, h, b + size_t(v) * n, &inc, &zero, s + size_t(v) * n, &inc);
}

// Products with the Hamiltonian on WORK15 (as the diagonal) and WORK16, or its elements in memory.
void file_product(int nwks, const std::vector<double>& diag, const std::vector<int32_t>& w, int nv, const double* b,
                  double* s, const Elements16* mem = nullptr) {
    const int nproc = PAR.goparr() ? PAR.nproc : 1;
    for (int v = 0; v < nv; ++v)
        for (int i = 0; i < nwks; ++i) s[size_t(v) * nwks + i] = diag[size_t(i)] / nproc * b[size_t(v) * nwks + i];
    each_element(mem, [&](int32_t p, int32_t q, int32_t n, int32_t up, double x) {
        // All nv vectors are handled inside one scan, so the elements are read once per call
        // however many vectors come in.
        for (int k = 0; k < n; ++k) {
            const int i0 = w[size_t(p + k)] - 1, j0 = w[size_t(q + k)] - 1;
            for (int v = 0; v < nv; ++v) {
                const double* bv = b + size_t(v) * nwks;
                double* sv = s + size_t(v) * nwks;
                for (int uu = 0; uu < up; ++uu) {
                    // An off-diagonal element appears once and acts in both directions. A diagonal
                    // one would count twice here, which is why those come only from diag.
                    sv[i0 + uu] += x * bv[j0 + uu];
                    sv[j0 + uu] += x * bv[i0 + uu];
                }
            }
        }
    });
    if (PAR.goparr()) pxj_gsumf(1903, s, int64_t(nv) * nwks);
}

// The guess line: iteration 0, the space size and the energies of the wanted roots.
void guess_line(int size, const double* e, int nstate, double emin) {
    std::string line = fformat("(I3,I4,'(MAX.TOL.STATE)')", {FArg(0), FArg(size)});
    int onl = 0;
    for (int k = 1; k <= nstate; ++k) {
        line += fformat("(F17.9,I3)", {FArg(e[k - 1] + emin), FArg(k)});
        // Five roots fit on a line, and continuation lines start with 22 blanks, the width of the
        // heading: 3 + 4 + 15. The test on k avoids an empty line after exactly five roots.
        if (++onl == 5 && k < nstate) {
            fwrite(IOFILE.iw, "(1X,A)", line);
            line = std::string(22, ' ');
            onl = 0;
        }
    }
    fwrite(IOFILE.iw, "(1X,A)", line);
}

}  // namespace

// gugadg reads the first two integers of CIVECTR as NSTATE and NWKS, and two zeros tell it not to
// restart. PAR.dskwrk is 1 only for the duration of these calls and is put back at the end.
void erasci() {
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    const int u = CIFILS.nft12;
    if (!OPNNFT.iopen[size_t(u)]) seqopn(u, "CIVECTR", "UNKNOWN", false, "UNFORMATTED");
    seqrew(u);
    const int32_t z[2] = {0, 0};
    sqwrit_parts(u, {{z, 8}});
    seqrew(u);
    PAR.dskwrk = dsk;
}

// Needs WORK15 and WORK16 from the same Hamiltonian step. print -5 leaves only errors and values
// above 0 add details, but a DEBUG or GUGADG run prints everything whatever print says. CIVECTR
// and the energies are written even when the iterations fail to converge; the run stops after
// that.
void gugadg(int32_t print) {
    const int iw = IOFILE.iw;
    const bool dbg = RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "GUGADG";
    const bool some = dbg ? master() : (print != -5 && master());
    const bool detail = dbg ? master() : (print > 0 && master());
    const bool check = check_run();
    if (some) fwrite(iw, "(/5X,41('-'),/5X,'DAVIDSON METHOD CI-MATRIX DIAGONALIZATION',/5X,41('-'))");

    static bool first_call = true;
    int64_t ngot0 = gotfm();
    int32_t nword = 0, nstate = 1, mxxpan = 30, itermx = 50, kprint = 8, nselct = 0, nextra = 5, nimprv = 0;
    int32_t memmax = 0, nref = 1, clobbr = 0, maxdia = 100;
    // The default limit is about the order whose triangle fills the free memory: 2,000,000 words
    // give 2000 CSFs. The word count further down still decides. The cap keeps the value within 32
    // bits.
    int32_t maxham = int32_t(std::min<double>(std::sqrt(2.0 * double(ngot0)), 2.0e9));
    int nder = 0;
    derchk(nder);
    double cvgtol = (nder > 0 || WFNOPT.mplevl > 0 || !(WFNOPT.cityp == "NONE") || FMOINF.nfg != 0) ? 1.0e-6 : 1.0e-5;
    double prttol = 0.05, selthr = 0.01, eref = 0.0;
    {
        static const Word8 names[17] = {"NWORD",  "NSTATE", "MXXPAN", "ITERMX", "CVGTOL", "PRTTOL",
                                        "KPRINT", "NSELCT", "SELTHR", "NEXTRA", "NIMPRV", "MEMMAX",
                                        "NREF",   "EREF",   "CLOBBR", "MAXHAM", "MAXDIA"};
        static const int32_t types[17] = {
            NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_REAL8,   NAMEIO_REAL8,
            NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_INTEGER,
            NAMEIO_INTEGER, NAMEIO_REAL8,   NAMEIO_LOGICAL, NAMEIO_INTEGER, NAMEIO_INTEGER};
        void* const vars[17] = {&nword,  &nstate, &mxxpan, &itermx, &cvgtol, &prttol, &kprint, &nselct, &selthr,
                                &nextra, &nimprv, &memmax, &nref,   &eref,   &clobbr, &maxham, &maxdia};
        if (nameio(IOFILE.ir, Word8("GUGDIA"), 17, names, types, vars) >= 2) {
            if (master()) fwrite(iw, "(1X,' NO NAMELIST $GUGDIA FOUND. STOP. ')");
            abrt();
        }
    }
    // Extra roots are followed in the first call of a run only; later calls ignore NEXTRA even
    // when $GUGDIA sets it.
    if (!first_call) nextra = 0;
    first_call = false;
    // A transition run converges the states its block asks for.
    if (RUNOPT.runtyp == "TRANSITN" && TRNMOM.nblkcnt > 0) nstate = TRNMOM.nblkcnt;
    if (nstate < 1 || nstate > 100) {
        // ENRGYS holds the energies of 100 states.
        if (master()) fwrite(iw, "(1X,'NSTATE=',I6,' IN $GUGDIA MUST LIE BETWEEN 1 AND 100.')", nstate);
        abrt();
    }
    if (nimprv == 0) nimprv = nstate;
    // The expansion space must hold more than two sets of improved vectors: with NIMPRV 20 and
    // MXXPAN 30 it is raised to 41.
    if (2 * nimprv >= mxxpan) mxxpan = 2 * nimprv + 1;
    if (some) {
        fwrite(iw, "(/1X,' NUMBER OF STATES REQUESTED = ',I5)", nstate);
        fwrite(iw, "(1X,' MAX. NUMB. OF EXPAN. VEC   = ',I5)", mxxpan);
        fwrite(iw, "(1X,' MAX. NUMB. IMPROVED STATES = ',I5)", nimprv);
        fwrite(iw, "(1X,' MAX. NUMB. OF ITERATIONS   = ',I5)", itermx);
        fwrite(iw, "(1X,' CONVERGENCE CRITERION      = ',1P,E10.1)", cvgtol);
    }

    const Header h15 = read_header(CIFILS.nft15), h16 = read_header(CIFILS.nft16);
    // Equal texts and set numbers 1 and 2 show that both files belong to one Hamiltonian. A file
    // that could not be read fails here as well, through its set 0.
    if (h15.set != 1 || h16.set != 2 || std::memcmp(h15.title, h16.title, 80) != 0 ||
        std::memcmp(h15.name, h16.name, 80) != 0) {
        if (master()) {
            fwrite(iw, "(1X,' -NFT15- AND -NFT16- DO NOT MATCH. ')");
            fwrite(iw, "(1X,' NFT15 HEADER RECORD - ISET1 = ',I10,/,1X,A80,/,1X,A80)", h15.set,
                   std::string(h15.title, 80), std::string(h15.name, 80));
            fwrite(iw, "(1X,' NFT16 HEADER RECORD - ISET2 = ',I10,/,1X,A80,/,1X,A80)", h16.set,
                   std::string(h16.title, 80), std::string(h16.name, 80));
        }
        abrt();
    }
    const int nwks = h15.nwks;
    // Must be set before ediag3 and the scans of WORK16, which size their read buffers from it.
    CIFILS.mxneme = h15.mxneme;
    if (detail) {
        fwrite(iw, "(/1X,' NAME OF THE ENERGY MATRIX ... ',A80)", std::string(h16.title, 80));
        fwrite(iw, "(1X,' NAME OF THE -DRT- TABLE   ... ',A80)", std::string(h16.name, 80));
        fwrite(iw, "(1X,' NUMBER OF CONFIGURATIONS  ... ',I10)", nwks);
        fwrite(iw, "(1X,'INTEGRAL CUTOFF=',F20.10)", h15.cutoff);
    }
    if (clobbr) erasci();
    if (detail) fwrite(iw, "(1X,' FIND ROOTS OF ENERGY MATRIX ')");
    if (nstate > nwks) {
        if (master()) fwrite(iw, "(1X,'NSTATE=',I5,' IS MORE THAN THE',I10,' CSFS OF THE DRT.')", nstate, nwks);
        abrt();
    }
    // Small tables: no more roots followed than there are CSFs.
    nimprv = std::min(nimprv, nwks);
    // Keeps the number of followed roots within the CSF count: 4 CSFs with one state and NEXTRA 5
    // leave 3 extra roots. A negative NEXTRA becomes 0.
    nextra = std::max(0, std::min(nextra, nwks - std::max(nimprv, nstate)));

    int mxmprv = std::max(nextra + nimprv, nstate);
    int mxgues = std::max(std::abs(nselct), mxxpan);
    const int nlow = nstate + nextra;

    // Memory mode.
    int64_t ngot = gotfm();
    // NWORD can only lower the memory considered here; a value above what is free is ignored.
    if (nword > 0 && nword <= ngot) ngot = nword;
    const int64_t tri = int64_t(nwks) * (nwks + 1) / 2;
    int mode = 0;
    int64_t words = 0;
    const int64_t printer = 3 * int64_t(std::max(ORBSET.norbs, 1)) + 2;
    // MAXHAM 0 lifts the size limit, leaving the word count to decide. That count includes the
    // whole triangle even above MAXDIA, where only the nonzero elements are held.
    if (maxham == 0 || nwks <= maxham) {
        words = tri + nwks + int64_t(nstate) * nwks + printer;
        if (nwks > maxdia) words += 2 * int64_t(mxxpan) * nwks;
        if (some) {
            fwrite(iw, "(/1X,'CHOOSING TO SOLVE SECULAR EQUATION IN MEMORY')");
            fwrite(iw, "(1X,' NUMBER OF WORDS AVAILABLE = ',I10)", int(std::min<int64_t>(ngot, INT32_MAX)));
            fwrite(iw, "(1X,' NUMBER OF WORDS USED      = ',I10)", int(std::min<int64_t>(words, INT32_MAX)));
            fwrite(iw, "(1X,' ENERGY MATRIX BUFFER SIZE = ',I10)", CIFILS.mxneme);
        }
        if (words <= ngot) {
            mode = 1;
            selthr = 0.0;
            mxgues = nwks;
        }
    }
    if (mode == 0) {
        const int64_t fixed = 2 * int64_t(nwks) + 2 * (int64_t(mxgues) * (mxgues + 1) / 2) +
                              int64_t(mxxpan) * (mxxpan + 1) / 2 + int64_t(mxxpan) * mxxpan + printer;
        // Mode 2 keeps both sets of MXXPAN vectors in memory. When they do not fit, mode 3 leaves
        // them on files and counts only two sets of MXMPRV vectors.
        words = fixed + 2 * int64_t(nwks) * mxxpan + int64_t(nwks) * mxmprv;
        mode = 2;
        if (words > ngot) {
            const int64_t mem2 = words;
            words = fixed + 2 * int64_t(nwks) * mxmprv;
            mode = 3;
            if (some) {
                fwrite(iw, "(/1X,'CHOOSING OUT OF MEMORY STORAGE OF HAMILTONIAN,')");
                fwrite(iw, "(1X,'AND OUT OF MEMORY STORAGE OF TRIAL VECTORS.')");
                fwrite(iw, "(1X,'TO HOLD VECTORS IN MEMORY WOULD REQUIRE',I10,' WORDS,')",
                       int(std::min<int64_t>(mem2, INT32_MAX)));
                fwrite(iw, "(1X,'SO FILES',I3,' AND',I3,' WILL BE USED TO STORE VECTORS.')", CIFILS.nft12,
                       CIFILS.nft15);
            }
        } else if (some) {
            fwrite(iw, "(/1X,'CHOOSING OUT OF MEMORY STORAGE OF HAMILTONIAN,')");
            fwrite(iw, "(1X,'AND IN MEMORY STORAGE OF TRIAL VECTORS.')");
        }
        if (some) {
            fwrite(iw, "(1X,' NUMBER OF WORDS AVAILABLE = ',I10)", int(std::min<int64_t>(ngot, INT32_MAX)));
            fwrite(iw, "(1X,' NUMBER OF WORDS USED      = ',I10)", int(std::min<int64_t>(words, INT32_MAX)));
            fwrite(iw, "(1X,' ENERGY MATRIX BUFFER SIZE = ',I10)", CIFILS.mxneme);
        }
    }
    // The offset must be taken before getfm, as hmem starts at the next word. words must not
    // change from here on, because retfm gives back the same number.
    const int64_t base = valfm();
    getfm(words);

    // The guess checks.
    {
        const int64_t lenbab = int64_t(mxgues) * (mxgues + 1) / 2;
        auto stop = [&](const char* first, const char* second) {
            if (master()) {
                fwrite(iw, std::string("(1X,'") + first + "')");
                if (second) fwrite(iw, std::string("(1X,'") + second + "')");
                fwrite(iw, "(1X,' IDLORT=',I8,' IDHIRT=',I8,' MXMPRV=',I8,' MXGUES=',I8,' LENBAB=',I10)", 1, nstate,
                       mxmprv, mxgues, int(std::min<int64_t>(lenbab, INT32_MAX)));
            }
            abrt();
        };
        if (mxmprv < 1) stop(" MXMPRV .LT. 1 IN EDGUES IN GUGDGA", nullptr);
        if (mxmprv > mxgues)
            stop(" MXMPRV .GT. MXGUES IN EDGUES IN GUGDGA",
                 " MXMPRV IS THE MAXIMUM NO. OF VECTORS TO SIMULTANEOUSLY IMPROVE");
    }

    std::vector<double> diag;
    std::vector<int32_t> w;
    int iemin = 0;
    // Has to run before any expansion vectors are stored: in mode 3 the products go to the unit of
    // WORK15 and replace the diagonal elements and walk table read here.
    const double emin = ediag3(nwks, diag, w, iemin);
    std::vector<double> ci(size_t(nwks) * nstate, 0.0), energy(static_cast<size_t>(nstate), 0.0);
    int32_t itret = itermx;
    const bool pguess = some && (kprint & (4 | 8));
    // In memory, a small matrix is held whole and solved directly; a larger one is iterated on with
    // its elements held in memory, which take far fewer words than the triangle.
    double* hmem = mode == 1 && nwks <= maxdia ? FMCOM.x(base + 1) : nullptr;
    Elements16 held;
    std::vector<int32_t> allcsf(size_t(nwks) + 1), allpos(size_t(nwks) + 1);
    // With these identity maps edita3 builds the matrix over all CSFs.
    for (int i = 1; i <= nwks; ++i) allcsf[size_t(i)] = i, allpos[size_t(i)] = i;

    // A check run skips the whole solution. ci and energy keep their zeros, and the vector file
    // and energy records below are still written.
    if (!check) {
        // A restart from the vectors of an earlier call.
        bool restart = false;
        int32_t rec1[2] = {0, 0};
        {
            // The record begins with NSTATE and NWKS (the names follow when written by this step).
            const int u = CIFILS.nft12;
            seqrew(u);
            std::vector<double> buf(30, 0.0);
            // Only the first 8 bytes are requested, since the record has 8 bytes when erasci wrote
            // it and 168 when this step did. A length other than 1 on return means there is
            // nothing to restart from.
            int64_t len = 1;
            sqread(u, buf.data(), len);
            if (len == 1) std::memcpy(rec1, buf.data(), 8);
            restart = !(rec1[0] == 0 && rec1[1] == 0) && len == 1;
        }
        // Every process keeps a copy of CIVECTR, and one that an earlier run on fewer processes
        // never wrote would leave this process out of the restart the others make: the master's
        // copy decides, and its vectors reach every process.
        const bool spread = PAR.goparr();
        if (spread) {
            int32_t head[3] = {restart ? 1 : 0, rec1[0], rec1[1]};
            pxj_bcast(2450, 'I', head, 3, PAR.master);
            restart = head[0] != 0, rec1[0] = head[1], rec1[1] = head[2];
        }
        std::vector<double> rvec;
        if (restart) {
            if (some) fwrite(iw, "(/1X,'RESTARTING WITH PREVIOUS CI EIGENVECTORS...')");
            // Old vectors are usable only for the same CSF count and the same number of states.
            // Setting CLOBBR in $GUGDIA erases the file before this test is reached.
            if (rec1[1] != nwks || rec1[0] != nstate) {
                if (master()) {
                    fwrite(iw, "(/1X,'PROBLEM WITH PREVIOUS CI VECTOR FILE')");
                    fwrite(iw, "(1X,'CURRENT AND PREVIOUS NUMBER OF CSFS=',2I10)", nwks, rec1[1]);
                    fwrite(iw, "(1X,'CURRENT AND PREVIOUS NUMBER OF NSTATE=',2I10)", nstate, rec1[0]);
                    fwrite(iw, "(1X,'THE FIX IS ERASING OLD -CIVECTR- FILE')");
                }
                abrt();
            }
            // The vectors are read completely before the iterations start, because in mode 3 the
            // same unit then receives the expansion vectors.
            rvec.assign(size_t(nwks) * nstate, 0.0);
            int32_t ended = 0;
            for (int k = 0; k < nstate && (!spread || master()); ++k) {
                int64_t len = nwks;
                sqread(CIFILS.nft12, rvec.data() + size_t(k) * nwks, len);
                if (len == 0) ended = 1;
                if (ended) break;
            }
            // The end-of-file flag is shared before it is tested, so that all processes stop
            // together rather than some waiting in the next broadcast.
            if (spread) pxj_bcast(2451, 'I', &ended, 1, PAR.master);
            if (ended) {
                if (master()) fwrite(iw, "(1X,'UNEXPECTED END OF FILE ON UNIT',I4)", CIFILS.nft12);
                abrt();
            }
            if (spread) pxj_bcast(2452, 'F', rvec.data(), int64_t(rvec.size()), PAR.master);
        }

        DavidsonArgs da;
        da.iout = some ? iw : -1;
        da.nwks = nwks;
        da.nstate = nstate;
        da.mxxpan = mxxpan;
        da.itermx = itermx;
        da.kprint = kprint;
        da.tol2 = cvgtol * cvgtol;
        da.emin = emin;
        bool solved = false;
        // The product takes one of three forms: the packed matrix, the elements held in memory, or
        // a scan of WORK16 for each call. All use the shifted diagonal and return complete sums on
        // every process; the packed form needs no sum of its own since edita3 has already done it.
        HamProduct ham;
        if (mode == 1 && hmem != nullptr) {
            edita3(nwks, allcsf, allpos, w, diag, hmem);
            ham = [&](int nv, const double* b, double* s) { packed_product(nwks, hmem, nv, b, s); };
        } else if (mode == 1) {
            held.load();
            ham = [&](int nv, const double* b, double* s) { file_product(nwks, diag, w, nv, b, s, &held); };
        } else {
            ham = [&](int nv, const double* b, double* s) { file_product(nwks, diag, w, nv, b, s); };
        }
        if (pguess) fwrite(iw, "(/1X,'ITER. NO.JUST IMPROVED    ENERGY AND STATE')");
        VecStore bs(nwks, mode == 3 ? CIFILS.nft12 : -1, true), ss(nwks, mode == 3 ? CIFILS.nft15 : -1, false);
        std::vector<double> sub, u(size_t(mxxpan) * std::max(mxmprv, nstate), 0.0),
            lambda(static_cast<size_t>(std::max(mxmprv, nstate)), 0.0);
        // Directly diagonalises the packed matrix of order n for m roots.
        auto direct = [&](int n, int m, const double* hp, double* e, double* v) {
            if (!packed_eigen(n, m, hp, e, v, n)) {
                if (master()) fwrite(iw, "(1X,' TRI-DIAGONALIZATION FAILED IN EDGUES')");
                abrt();
            }
        };
        // Starts the iterations from m full-length vectors v.
        auto start_from = [&](int m, const double* v) {
            // Prepares what edavid expects: the basis, its products, the packed subspace matrix
            // and its eigenvectors. The vectors in v must be orthonormal, because the small
            // eigenvalue problem has no overlap matrix. m may exceed neither mxxpan, the leading
            // dimension of u, nor its number of columns.
            bs.clear();
            ss.clear();
            std::vector<double> p(size_t(m) * nwks);
            ham(m, v, p.data());
            for (int k = 0; k < m; ++k) bs.append(v + size_t(k) * nwks), ss.append(p.data() + size_t(k) * nwks);
            sub.assign(size_t(m) * (m + 1) / 2, 0.0);
            for (int r = 0; r < m; ++r)
                for (int c = 0; c <= r; ++c) {
                    double dot = 0;
                    for (int i = 0; i < nwks; ++i) dot += v[size_t(c) * nwks + i] * p[size_t(r) * nwks + i];
                    // Row r, column c holds v_c times H v_r, only for c <= r, in the same packed
                    // layout as hs and hmem.
                    sub[size_t(r) * (r + 1) / 2 + c] = dot;
                }
            if (!packed_eigen(m, m, sub.data(), lambda.data(), u.data(), mxxpan)) {
                if (master()) fwrite(iw, "(1X,' DIAGONALIZATION FAILED IN EDGUES',/,1X,' USING OUT OF MEMORY METHOD')");
                abrt();
            }
        };
        if (restart) {
            // A small matrix is solved exactly, so the old vectors are not used even though they
            // were read and checked.
            if (mode == 1 && nwks <= maxdia) {
                direct(nwks, nstate, hmem, energy.data(), ci.data());
                for (double& e : energy) e += emin;
                solved = true;
            } else {
                int nnull = 0;
                onvmgs(nwks, nstate, rvec.data(), nnull);
                start_from(nstate, rvec.data());
                // Only nstate vectors are at hand, so the iterations follow and improve just
                // those, without extra roots.
                da.nimprv = nstate, da.mxmprv = nstate, da.nextra = 0;
            }
        } else if (mode == 1) {
            // The initial space is every CSF: the whole problem is solved here.
            if (nwks <= maxdia) {
                direct(nwks, nstate, hmem, energy.data(), ci.data());
                // guess_line adds EMIN itself, so it must be called before the energies are
                // shifted back.
                if (pguess && (kprint & 8)) guess_line(nwks, energy.data(), nstate, emin);
                for (double& e : energy) e += emin;
                if (some) fwrite(iw, "(1X,'SOLUTION FOUND WITH DIRECT METHOD')");
                solved = true;
            } else {
                // An inner Davidson on the in-memory matrix from its leading block.
                const int nlead = std::min(nwks, std::max(50, mxmprv));
                std::vector<double> lead(size_t(nlead) * (nlead + 1) / 2);
                {
                    std::vector<int32_t> lcsf(size_t(nlead) + 1), lpos(size_t(nwks) + 1, 0);
                    for (int i = 1; i <= nlead; ++i) lcsf[size_t(i)] = i, lpos[size_t(i)] = i;
                    edita3(nlead, lcsf, lpos, w, diag, lead.data(), &held);
                }
                const int m = std::min(nlead, mxmprv);
                std::vector<double> e(static_cast<size_t>(m)), v(size_t(nlead) * m);
                if (!packed_eigen(nlead, m, lead.data(), e.data(), v.data(), nlead)) {
                    if (master()) fwrite(iw, "(1X,' DIAGONALIZATION FAILED IN EDIVCD')");
                    abrt();
                }
                // Padding with zeros keeps the vectors orthonormal at full length, as start_from
                // requires.
                std::vector<double> full(size_t(m) * nwks, 0.0);
                for (int k = 0; k < m; ++k)
                    for (int i = 0; i < nlead; ++i) full[size_t(k) * nwks + i] = v[size_t(k) * nlead + i];
                if (pguess && (kprint & 8)) guess_line(nlead, e.data(), std::min(nstate, m), emin);
                start_from(m, full.data());
                da.nimprv = nimprv, da.nextra = nextra, da.mxmprv = mxmprv;
                edavid(da, diag.data(), bs, ss, sub, u, lambda, ham, ci.data(), energy.data());
                // edavid returns the iteration limit negated when it did not converge. This path
                // stops at once, whereas modes 2 and 3 first save their vectors and energies.
                if (da.itermx < 0) {
                    if (master()) fwrite(iw, "(1X,' MXITER.LT.0 AT END OF EDIVCD')");
                    abrt();
                }
                if (some) fwrite(iw, "(1X,'SOLUTION FOUND WITH INDIRECT METHOD')");
                solved = true;
            }
        } else {
            // The initial space: the CSFs of lowest diagonal energy.
            int r = std::min(std::max(mxgues, std::abs(nselct)), nwks);
            std::vector<int> order(static_cast<size_t>(nwks));
            std::iota(order.begin(), order.end(), 0);
            // The stable sort keeps CSFs of equal diagonal energy in table order, so every process
            // selects the same space.
            std::stable_sort(order.begin(), order.end(),
                             [&](int x, int y) { return diag[size_t(x)] < diag[size_t(y)]; });
            std::vector<int32_t> space;
            // A positive NSELCT takes that many CSFs of lowest energy, a negative one the first
            // CSFs in table order, and 0 all those in an energy window. Both counts are raised to
            // nlow if smaller: NSELCT -20 with nlow 6 takes CSFs 1 to 20.
            if (nselct > 0) {
                const int cnt = std::max(std::min(nselct, r), nlow);
                for (int k = 0; k < cnt && k < nwks; ++k) space.push_back(order[size_t(k)] + 1);
            } else if (nselct < 0) {
                const int cnt = std::max(std::min(-nselct, r), nlow);
                for (int k = 0; k < cnt && k < nwks; ++k) space.push_back(k + 1);
            } else {
                // The window reaches SELTHR above the nlow-th lowest element. With 6 roots and
                // 0.01, a CSF up to 0.01 above the sixth is included, as long as the limit r is
                // not reached.
                const double top = diag[size_t(order[size_t(std::min(nlow, nwks) - 1)])] + selthr;
                int all = 0;
                for (int k = 0; k < r; ++k)
                    if (diag[size_t(order[size_t(k)])] <= top) space.push_back(order[size_t(k)] + 1);
                // A space filled up to r may have cut the window short. Counting over all CSFs
                // tells a real cut from an exact fit, and only the cut gives the warning.
                if (int(space.size()) == r && r < nwks) {
                    for (int k = 0; k < nwks; ++k)
                        if (diag[size_t(k)] <= top) ++all;
                    if (master() && all > r) {
                        fwrite(iw, "(1X,'THE MAXIMUM NO. OF BASIS VECTORS NEEDS TO BE RAISED',' FROM',I4,' TO',I4)", r,
                               all);
                        fwrite(
                            iw,
                            "(1X,' TO INCLUDE ALL VECTORS THAT HAVE DIAGONAL ELEMENTS WITHIN',1P,E10.2,' OF THE',I3,' "
                            "LOWEST DIAGONAL ELEMENTS')",
                            selthr, nlow);
                        fwrite(iw,
                               "(1X,' THE CALCULATION WILL PROCEED WITH THIS POTENTIALLY POOR',' INITIAL EXPANSION "
                               "BASIS SPACE')");
                    }
                }
                // The selected CSFs are the first entries of order, which is sorted by energy, so
                // continuing at the present size adds none of them twice.
                if (int(space.size()) < std::min(mxmprv, nwks))
                    for (int k = int(space.size()); k < std::min(mxmprv, nwks); ++k)
                        space.push_back(order[size_t(k)] + 1);
            }
            std::sort(space.begin(), space.end());
            space.erase(std::unique(space.begin(), space.end()), space.end());
            const int nsp = int(space.size());
            std::vector<int32_t> csf(size_t(nsp) + 1), pos(size_t(nwks) + 1, 0);
            // csf leads from place to CSF and pos back again, both counted from 1; 0 in pos means
            // outside the space.
            for (int k = 0; k < nsp; ++k) csf[size_t(k + 1)] = space[size_t(k)], pos[size_t(space[size_t(k)])] = k + 1;
            std::vector<double> hs(size_t(nsp) * (nsp + 1) / 2);
            edita3(nsp, csf, pos, w, diag, hs.data());
            // When the space covers every CSF, its solution is the final answer and only nstate
            // roots are needed. Otherwise it just supplies the starting vectors, one for each
            // followed root where possible.
            const bool whole = nsp == nwks;
            const int m = whole ? nstate : std::min(mxmprv, nsp);
            std::vector<double> e(static_cast<size_t>(m)), v(size_t(nsp) * m);
            if (nsp > maxdia) {
                // Inner Davidson over the space's matrix in memory.
                DavidsonArgs ia = da;
                // An inner run that only prepares a guess prints nothing.
                ia.iout = whole ? da.iout : -1;
                ia.nwks = nsp;
                ia.nextra = whole ? nextra : 0;
                ia.nimprv = whole ? nimprv : m;
                ia.nstate = m;
                ia.mxmprv = std::max(ia.nextra + ia.nimprv, ia.nstate);
                ia.mxxpan = std::max(std::min(nsp, 50), ia.mxmprv + ia.nextra + 1);
                VecStore ib(nsp, -1, false), is(nsp, -1, false);
                std::vector<double> isub, iu(size_t(ia.mxxpan) * ia.mxmprv, 0.0), il(size_t(ia.mxmprv), 0.0);
                const int nlead = std::min(nsp, ia.mxxpan);
                std::vector<double> lead(size_t(nlead) * (nlead + 1) / 2);
                // Rows of the packed triangle come in order, so the leading block is simply the
                // beginning of hs.
                for (int a = 0; a < nlead; ++a)
                    for (int c = 0; c <= a; ++c) lead[size_t(a) * (a + 1) / 2 + c] = hs[size_t(a) * (a + 1) / 2 + c];
                const int mm = std::min(nlead, ia.mxmprv);
                std::vector<double> le(static_cast<size_t>(mm)), lv(size_t(nlead) * mm);
                if (!packed_eigen(nlead, mm, lead.data(), le.data(), lv.data(), nlead)) {
                    if (master()) fwrite(iw, "(1X,' DIAGONALIZATION FAILED IN EDIVCD')");
                    abrt();
                }
                HamProduct sh = [&](int nv, const double* bb, double* s) { packed_product(nsp, hs.data(), nv, bb, s); };
                std::vector<double> full(size_t(mm) * nsp, 0.0), fp(size_t(mm) * nsp);
                for (int k = 0; k < mm; ++k)
                    for (int i = 0; i < nlead; ++i) full[size_t(k) * nsp + i] = lv[size_t(k) * nlead + i];
                sh(mm, full.data(), fp.data());
                for (int k = 0; k < mm; ++k)
                    ib.append(full.data() + size_t(k) * nsp), is.append(fp.data() + size_t(k) * nsp);
                isub.assign(size_t(mm) * (mm + 1) / 2, 0.0);
                for (int a = 0; a < mm; ++a)
                    for (int c = 0; c <= a; ++c) {
                        double dot = 0;
                        for (int i = 0; i < nsp; ++i) dot += full[size_t(c) * nsp + i] * fp[size_t(a) * nsp + i];
                        isub[size_t(a) * (a + 1) / 2 + c] = dot;
                    }
                packed_eigen(mm, mm, isub.data(), il.data(), iu.data(), ia.mxxpan);
                // The settings are brought back to the mm vectors that exist, so edavid is not
                // asked to improve or follow more roots than the basis provides.
                ia.mxmprv = mm;
                ia.nimprv = std::min(ia.nimprv, mm);
                ia.nextra = mm - std::max(ia.nimprv, ia.nstate);
                if (ia.nextra < 0) ia.nextra = 0;
                std::vector<double> sdiag(static_cast<size_t>(nsp));
                // The diagonal is put in the order of the places, matching the rows of hs.
                for (int k = 0; k < nsp; ++k) sdiag[size_t(k)] = diag[size_t(csf[size_t(k + 1)] - 1)];
                std::vector<double> ev(size_t(nsp) * ia.nstate), ee(static_cast<size_t>(ia.nstate));
                edavid(ia, sdiag.data(), ib, is, isub, iu, il, sh, ev.data(), ee.data());
                if (ia.itermx < 0) {
                    if (master()) fwrite(iw, "(1X,' MXITER.LT.0 AT END OF EDIVCD')");
                    abrt();
                }
                // edavid has added EMIN, as ia copies it from da. Taking it off makes e relative
                // to EMIN, as in the direct branch, since the lines below add it again.
                for (int k = 0; k < m; ++k) e[size_t(k)] = ee[size_t(k)] - emin;
                std::copy(ev.begin(), ev.end(), v.begin());
            } else {
                if (!packed_eigen(nsp, m, hs.data(), e.data(), v.data(), nsp)) {
                    if (master())
                        fwrite(iw, "(1X,' DIAGONALIZATION FAILED IN EDGUES',/,1X,' USING SOLVE DIRECTLY METHOD')");
                    abrt();
                }
            }
            if (pguess && (kprint & 8)) guess_line(nsp, e.data(), std::min(nstate, m), emin);
            if (whole) {
                for (int k = 0; k < nstate; ++k) {
                    energy[size_t(k)] = e[size_t(k)] + emin;
                    for (int i = 0; i < nsp; ++i)
                        ci[size_t(k) * nwks + csf[size_t(i + 1)] - 1] = v[size_t(k) * nsp + i];
                }
                if (some)
                    fwrite(iw, nsp > maxdia ? "(1X,'SOLUTION FOUND WITH INDIRECT METHOD')"
                                            : "(1X,'SOLUTION FOUND WITH DIRECT METHOD')");
                solved = true;
            } else {
                // Spreads each vector from the places of the space to its CSF positions, with
                // zeros elsewhere.
                std::vector<double> full(size_t(m) * nwks, 0.0);
                for (int k = 0; k < m; ++k)
                    for (int i = 0; i < nsp; ++i)
                        full[size_t(k) * nwks + csf[size_t(i + 1)] - 1] = v[size_t(k) * nsp + i];
                start_from(m, full.data());
                da.mxmprv = m;
                da.nimprv = std::min(nimprv, m);
                // Roots beyond those improved or wanted become extra ones: 6 vectors with one
                // state and NIMPRV 1 leave 5.
                da.nextra = std::max(0, m - std::max(da.nimprv, nstate));
            }
        }
        if (!solved) {
            edavid(da, diag.data(), bs, ss, sub, u, lambda, ham, ci.data(), energy.data());
            itret = da.itermx;
        }
    }

    // Phases, the printout, the vector file and the energies.
    stfase(ci.data(), nwks, nwks, nstate);
    if ((print != -5 || RUNOPT.runtyp == "TRANSITN") && !check) {
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        std::vector<int32_t> work(size_t(std::max(d.norbs, 1)) + 2), iarc(size_t(4) * d.nrows + 2);
        prcivc(CIFILS.nft11, nstate, nwks, energy.data(), ci.data(), prttol, work.data(), work.data(), work.data(),
               iarc.data(), 0, 4 * d.nrows, d.nrows);
    }
    {
        const int u = CIFILS.nft12;
        // The file is written from its start, which in mode 3 replaces the expansion vectors.
        // NSTATE and NWKS come first because the next call looks there for a restart. This happens
        // before the convergence test, so the latest vectors are kept even then.
        seqrew(u);
        const int32_t r1[2] = {nstate, nwks};
        sqwrit_parts(u, {{r1, 8}, {h16.title, 80}, {h16.name, 80}});
        for (int k = 0; k < nstate; ++k) sqwrit(u, ci.data() + size_t(k) * nwks, nwks);
        seqrew(u);
    }
    // State k goes to w[14 + k], so 100 states fill 15 to 114 and w[115] is left for their number.
    // This is why NSTATE may not exceed 100.
    for (int k = 1; k <= nstate; ++k) ENRGYS.w[size_t(14 + k)] = energy[size_t(k - 1)];
    ENRGYS.w[3] = energy[0];
    ENRGYS.w[2] = ENRGYS.w[3] - ENRGYS.w[1];
    // S follows from the multiplicity: a triplet gives 1 here and S(S + 1) = 2 below.
    const double spin = (INFOA.mul - 1) / 2.0;
    ENRGYS.w[4] = spin;
    ENRGYS.w[5] = spin * (spin + 1);
    ENRGYS.w[115] = nstate;
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);

    // The renormalised Davidson correction.
    if (some && !check) {
        double c0sq = 0, er = 0;
        int nr = 0;
        const bool open = GUGWFN.naos + GUGWFN.nbos + GUGWFN.nalp > 0;
        // With one reference, the CSF of lowest diagonal energy is taken, and ENRGYS.w[7] still
        // holds that energy from ediag3. With a weight of 0.8 or less no correction is printed.
        if (GUGWFN.iexcit == 2 && ORBSET.iextcd == 0 && !open && iemin > 0) {
            nr = 1;
            er = ENRGYS.w[7];
            c0sq = ci[size_t(iemin - 1)] * ci[size_t(iemin - 1)];
            if (c0sq <= 0.8) nr = 0;
        } else if (ORBSET.iextcd == 2 && nref > 0 && eref != 0.0) {
            nr = std::min(nref, nwks);
            er = eref;
            for (int i = 0; i < nr; ++i) c0sq += ci[size_t(i)] * ci[size_t(i)];
        }
        if (nr > 0) {
            const double e = energy[0];
            // For a weight of 0.9 and a root 0.2 below the reference energy, eq is 0.1 * 0.2 / 0.9
            // = 0.0222. It is positive, so the estimate subtracts it from the energy.
            const double eq = (1.0 - c0sq) * (er - e) / c0sq;
            fwrite(iw, "(/1X,'RENORMALIZED DAVIDSON CORRECTION FOR',I6,'-REFERENCE CI.')", nr);
            fwrite(iw, "(1X,'C0SQ=',F9.6,' EREF=',F16.6,' E-E(REF)=',F11.6,' E(Q)=',F11.6)", c0sq, er, e - er, eq);
            fwrite(iw, "(1X,'GIVES A E(SD+Q) ESTIMATE OF',F20.10)", e - eq);
        }
    }
    retfm(words);
    if (some) {
        fwrite(iw, "(/1X,'...... END OF CI-MATRIX DIAGONALIZATION ......')");
        texit(2, 2);
    }
    // Stopping comes last, after the files and energies are written and the memory is returned.
    if (itret < 0) {
        if (master())
            fwrite(iw, "(1X,'DAVIDSON DIAGONALIZATION DID NOT CONVERGE IN',I5,' ITERATIONS.  BYEBYE.')", -itret);
        abrt();
    }
}

}  // namespace korvid

// The nuclear basis: the built-in families and the NUCBAS file, the centres with their symmetry
// images, the shells behind the electronic ones, the report, the corrected classical charges and
// repulsion, and the function labels.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/neo_steps.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "neo/neo_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

struct RawShell {
    int kind;   // 1 s, 2 p, 3 d
    double ex;  // exponent
};

// The four families: exponents of the s, p and d shells of each pattern.
struct Family {
    std::vector<double> s, p, d;
};

// The first letter picks the exponent set, with any letter other than S, D or T falling to the
// last branch. The pattern comes from the rest of the name. SPD has to be tested before SP,
// because a name holding SPD also holds SP. A name starting with D and holding SPD gives two s,
// two p and two d shells; with SP alone the d list is emptied, and with neither just the s list is
// left.
Family family(const Word8& basnuc) {
    const std::string b = basnuc.trimmed();
    const char z = b[0];
    const int ipat = b.find("SPD") != std::string::npos ? 3 : b.find("SP") != std::string::npos ? 2 : 1;
    Family f;
    if (z == 'S') {
        f.s = {29.292661};
        f.p = {26.166875};
        f.d = {23.706622};
    } else if (z == 'D') {
        f.s = {29.292661, 20.175831};
        f.p = {26.166875, 18.217659};
        f.d = {23.706622, 16.730362};
    } else if (z == 'T') {
        // This is the one set whose s exponents depend on the pattern: the smallest is 5.97 when s
        // stands alone and 7.97 once p shells are added.
        f.s = ipat == 1 ? std::vector<double>{66.0, 18.72, 5.97} : std::vector<double>{66.0, 18.72, 7.97};
        f.p = {66.0, 18.72, 7.97};
        f.d = {66.0, 18.72, 4.97};
    } else {
        f.s = {34.63529, 23.53722, 16.15827, 2.880598};
        f.p = {33.6013, 22.91236, 15.80526, 6.897948};
        f.d = {24.44627, 17.12008};
    }
    if (ipat < 2) f.p.clear();
    if (ipat < 3) f.d.clear();
    return f;
}

// The NUCBAS file: one block per unique entry, read on from where the previous block ended.
struct Nucbas {
    std::ifstream in;
    bool open = false;
    std::vector<std::string> tokens;
    size_t next = 0;
};
Nucbas& nucbas_file() {
    // The static object keeps the stream and its position for the whole run, which is what lets
    // successive calls of readnb pick up successive blocks.
    static Nucbas f;
    return f;
}

[[noreturn]] void nucbas_read_error() {
    if (master()) fwrite(IOFILE.iw, "(1X,'*** ERROR READING THE NUCLEAR BASIS FILE NUCBAS: A BLOCK IS SHORT OR MALFORMED')");
    abrt();
}

// List-directed reads: each read starts on a new record and continues on the next one when the
// record runs short; values left over on a record are ignored.
std::vector<std::string> read_values(Nucbas& f, int n) {
    // Commas count as blanks, and blank records are passed over. For n = 2, the records "1" and
    // "25.0 7" give "1" and "25.0"; the 7 is dropped, and the next call starts on a new record.
    // Running out of records ends the run, so a caller can index all n values without checking.
    std::vector<std::string> out;
    std::string line;
    while (int(out.size()) < n) {
        if (!std::getline(f.in, line)) nucbas_read_error();
        for (char& c : line)
            if (c == ',') c = ' ';
        std::istringstream is(line);
        std::string t;
        while (int(out.size()) < n && is >> t) out.push_back(t);
    }
    return out;
}

double to_number(const std::string& t, bool integer) {
    try {
        size_t used = 0;
        std::string u = t;
        // Fortran double-precision exponents are rewritten for stod, so 0.25D+02 is read as
        // 0.25E+02, that is 25. Comparing used with the full length then rejects a token with
        // trailing characters that stod would quietly ignore.
        for (char& c : u)
            if (c == 'D' || c == 'd') c = 'E';
        double v = std::stod(u, &used);
        // A number that is none (NaN, Infinity), or a count past the 4-byte range, is unreadable.
        if (used != u.size() || !std::isfinite(v) || (integer && (v != std::floor(v) || std::abs(v) > 2147483647.0)))
            nucbas_read_error();
        return v;
    } catch (...) {
        nucbas_read_error();
    }
}

// The file is opened on the first call and stays open. Each call consumes one block: a shell
// count, then one record set per shell with its kind and exponent. A count of 0 is accepted and
// returns an empty list, leaving that centre without shells.
std::vector<RawShell> readnb() {
    Nucbas& f = nucbas_file();
    if (!f.open) {
        const std::string path = yrv_getenv("NUCBAS");
        f.in.open(path);
        if (path.empty() || !f.in) {
            if (master())
                fwrite(IOFILE.iw, "(1X,'FILE NUCBAS (UNIT 3) COULD NOT BE OPENED: ',A)",
                       path.empty() ? std::string("NOT ASSIGNED") : path);
            abrt();
        }
        f.open = true;
    }
    const int n = int(to_number(read_values(f, 1)[0], true));
    // The shell list of a centre holds 11 shells.
    if (n < 0 || n > 11) {
        if (master()) fwrite(IOFILE.iw, "(1X,'*** ERROR, A NUCBAS BLOCK MAY HOLD 0 TO 11 SHELLS, NOT',I8)", n);
        abrt();
    }
    std::vector<RawShell> shells;
    for (int i = 0; i < n; ++i) {
        const std::vector<std::string> v = read_values(f, 2);
        const int kind = int(to_number(v[0], true));
        const double ex = to_number(v[1], false);
        // The exponent test is written as a negated comparison and stops on zero or negative
        // values, which the normalisation in nucbas could not divide by or take the root of. The
        // kind is checked here because it later indexes the shell tables.
        if (kind < 1 || kind > 3 || !(ex > 0)) {
            if (master())
                fwrite(IOFILE.iw, "(1X,'*** ERROR, NUCBAS SHELL KIND MUST BE 1, 2 OR 3 WITH A POSITIVE EXPONENT')");
            abrt();
        }
        shells.push_back({kind, ex});
    }
    return shells;
}

// With READIN a call moves the file on by one block, so it must be made once per unique entry and
// in entry order; symmetry images copy their shells instead of calling again. For the built-in
// families the s, p, d order set here becomes the order of shells and functions on the centre.
std::vector<RawShell> centre_shells(int itype) {
    if (NUCMOM.basnuc == "READIN") return readnb();
    // The built-in families serve particle type 1 only.
    if (itype != 1) abrt();
    Family f = family(NUCMOM.basnuc);
    std::vector<RawShell> out;
    for (double e : f.s) out.push_back({1, e});
    for (double e : f.p) out.push_back({2, e});
    for (double e : f.d) out.push_back({3, e});
    return out;
}

// The text in what is spliced inside a quoted string of the format, so it must not hold an
// apostrophe, and its leading blank separates it from the number.
[[noreturn]] void limit_stop(int limit, const char* what) {
    if (master()) fwrite(IOFILE.iw, std::string("(1X,'*** ERROR, NO MORE THAN',I6,'") + what + "')", limit);
    abrt();
}

// Image of atom a's position under operation op (1-based), in the molecular frame.
void image_point(int a, int op, double p[3]) {
    // The three calls pass their data through the shared TRANSF record, so their order matters and
    // each use overwrites the previous point. The offset 9 * (op - 1) steps over nine matrix
    // elements per operation: op = 3 starts at 18.
    local(INFOA.c[a][0], INFOA.c[a][1], INFOA.c[a][2], TRANSF.xsmal, TRANSF.ysmal, TRANSF.zsmal);
    trans(9 * (op - 1));
    rot();
    p[0] = TRANSF.xp, p[1] = TRANSF.yp, p[2] = TRANSF.zp;
}

// The result is the squared distance, so tolerances compared with it are squares too: 1.0e-10
// means 1.0e-5 bohr, and 1.0e-6 means 1.0e-3 bohr.
double dist2(const double p[3], int atom) {
    double r = 0;
    for (int x = 0; x < 3; ++x) r += (p[x] - INFOA.c[atom][x]) * (p[x] - INFOA.c[atom][x]);
    return r;
}

void print_symmetry_tables() {
    // Only the electronic shells are listed (the nuclear map is internal to the NEO code).
    const int nt = SYMTRY.nt;
    auto table = [&](const char* head, const char* rows, int nrow, auto entry) {
        fwrite(IOFILE.iw, "(1H1)");
        fwrite(IOFILE.iw, "(1X,A)", std::string(head));
        // A null rows text leaves out the row and column captions, as for the single row of
        // inverse operations, whose entry function ignores the row number.
        if (rows) {
            fwrite(IOFILE.iw, "(30X,A)", std::string(rows));
            fwrite(IOFILE.iw, "(30X,'COLUMNS ARE SYMMETRY OPERATIONS')");
        }
        for (int r = 1; r <= nrow; ++r) {
            std::string line;
            char buf[32];
            std::snprintf(buf, sizeof buf, "  %2d   *", r);
            line += buf;
            for (int op = 1; op <= nt; ++op) {
                std::snprintf(buf, sizeof buf, "  %2d   *", entry(r, op));
                line += buf;
            }
            fwrite(IOFILE.iw, "(1X,A)", line);
        }
    };
    table("**** TRANSFORMATION TABLE OF ATOMS *****", "ROWS ARE ATOMS", INFOA.nat,
          [](int r, int op) { return SYMTRY.mapctr[r][op]; });
    table("***** TRANSFORMATION TABLE OF SHELLS*****", "ROWS ARE SHELLS", NSHEL.nshell,
          [](int r, int op) { return SYMSHL.mapshl[r][op]; });
    table("***** INVERSE TRANSFORMATIONS *****", nullptr, 1, [](int, int op) { return SYMSHL.invt[op]; });
}

}  // namespace

void nbasx() { nucbas(); }

void nucbas() {
    const int iw = IOFILE.iw;
    const int nshell = NSHEL.nshell;
    // 1.
    NEOSHL.nshnuc = 0;
    NEOSHL.nshtot = nshell;
    NEOSHL.nprele = NEOSHL.nprim;
    // locnuc counts nuclear functions from zero, so the kloc values set below are positions within
    // the nuclear basis and do not include the electronic functions.
    int locnuc = 0, c = 0;
    // nshctr is the number of shells on a centre and ifsctr its first shell, numbered from 1
    // within the nuclear shells. With nshell = 20 and ifsctr = 4, that first shell is entry 24 of
    // NSHEL.
    std::array<int, MXNCTR + 1> nshctr{}, ifsctr{};
    std::vector<int> kind(MXSH + 1, 0);
    std::vector<double> craw(MXGTOT + 1, 0.0);
    if (master()) fwrite(iw, "(/,5X,'NUCLEAR BASIS SET CENTERS',/,5X,25(1H-))");
    const int nt = SYMTRY.nt;
    const int nentry = NUCMOI.nuniqn + NUCMOI.nauxnb;
    // 2. Unique entries, each followed by its images.
    for (int k = 1; k <= nentry; ++k) {
        // Quantum nuclei come first and auxiliary centres after them: with nuniqn = 2, k = 3 takes
        // iauxnb[1]. Section 10 relies on this order when it treats centres 1 to nqnuc as the
        // quantum ones.
        const int a = k <= NUCMOI.nuniqn ? NUCMOI.iuniqn[k] : NUCMOI.iauxnb[k - NUCMOI.nuniqn];
        if (a < 1 || a > INFOA.nat) {
            if (master()) fwrite(iw, "(1X,'*** ERROR, $NEO NAMES ATOM',I6,' BUT THE MOLECULE HAS',I6,' ATOMS')", a, INFOA.nat);
            abrt();
        }
        // The quantum nuclei are protons (a deuteron is taken as one): any other nucleus named would
        // be given a proton's charge and mass and its own charge dropped.
        if (k <= NUCMOI.nuniqn && NUCPOS.posneo == 0 && atom_charge(a) != 1.0) {
            if (master())
                fwrite(iw,
                       "(1X,'*** ERROR, $NEO IUNIQN(',I2,')=',I6,' NAMES ATOM ',A8,' OF NUCLEAR CHARGE',F6.1,"
                       "/,1X,'A QUANTUM NUCLEUS IS A PROTON: IUNIQN MAY NAME ONLY HYDROGEN ATOMS (CHARGE 1.0)')",
                       k, a, atom_name8(a), atom_charge(a));
            abrt();
        }
        if (c + 1 > MXNCTR) limit_stop(MXNCTR, " NUCLEAR CENTERS");
        ++c;
        NUCMOI.iqnctr[c] = a;
        NUCMOI.iqntyp[c] = NUCMOI.iuniqt[k];
        NUCMON.ctrnam[c] = NUCMON.prtnam[k];
        nshctr[c] = 0;
        ifsctr[c] = NEOSHL.nshnuc + 1;
        // u keeps the unique centre's index, since c moves on as images are added and each image
        // copies from u.
        const int u = c;
        for (const RawShell& rs : centre_shells(NUCMOI.iuniqt[k])) {
            ++NEOSHL.nshnuc;
            ++NEOSHL.nshtot;
            // The limits are tested before the arrays are written, because the new index would
            // otherwise run past their ends.
            if (NEOSHL.nshtot > MXSH) limit_stop(MXSH, " TOTAL SHELLS");
            ++nshctr[c];
            const int s = NEOSHL.nshtot;
            NSHEL.kmin[s] = MINF_TAB[rs.kind];
            NSHEL.kmax[s] = MAXF_TAB[rs.kind];
            NSHEL.kstart[s] = NEOSHL.nprim + 1;
            NSHEL.katom[s] = a;
            NSHEL.ktype[s] = NANGM_TAB[rs.kind];
            NSHEL.kng[s] = 1;
            NSHEL.kloc[s] = locnuc + 1;
            kind[s] = rs.kind;
            if (NEOSHL.nprim + 1 > MXGTOT) limit_stop(MXGTOT, " TOTAL GAUSSIANS");
            const int p = ++NEOSHL.nprim;
            locnuc += NBFS_TAB[rs.kind];
            NSHEL.ex[p] = rs.ex;
            NSHEL.cs[p] = NSHEL.cp[p] = NSHEL.cd[p] = 0.0;
            NSHEL.cf[p] = NSHEL.cg[p] = NSHEL.ch[p] = NSHEL.ci[p] = 0.0;
            craw[p] = 1.0;
            // Primitive normalisation; one primitive a shell, so the contracted factor is 1.
            const double e = 2 * rs.ex, f = 5.5683279968317 / (e * std::sqrt(e));
            if (rs.kind == 1) NSHEL.cs[p] = 1.0 / std::sqrt(f);
            if (rs.kind == 2) NSHEL.cp[p] = 1.0 / std::sqrt(f * 0.5 / e);
            if (rs.kind == 3) NSHEL.cd[p] = 1.0 / std::sqrt(f * 0.75 / (e * e));
        }
        // Symmetry images.
        int last = a;
        // Operation 1 is taken as the identity, so the search for images starts at 2.
        for (int op = 2; op <= nt; ++op) {
            double p[3];
            image_point(a, op, p);
            bool listed = false;
            // The point is compared with all centres found so far, so an operation that leaves the
            // atom in place, or reaches an image already added, creates no duplicate centre.
            for (int n = 1; n <= c; ++n)
                if (dist2(p, NUCMOI.iqnctr[n]) <= 1.0e-6) listed = true;
            if (listed) continue;
            int j = 0;
            // Atoms after the last match are tried first, and the whole molecule is searched only
            // if that finds nothing. This finds images quickly when equivalent atoms are listed
            // together.
            for (int t = last + 1; t <= INFOA.nat && j == 0; ++t)
                if (dist2(p, t) <= 1.0e-10) j = t;
            if (j == 0)
                for (int t = 1; t <= INFOA.nat && j == 0; ++t)
                    if (dist2(p, t) <= 1.0e-10) j = t;
            if (j == 0) {
                if (master()) fwrite(iw, "(1X,'*** ERROR, THE IMAGE OF NUCLEAR CENTER ATOM',I6,' IS NO ATOM OF THE MOLECULE')", a);
                abrt();
            }
            last = j;
            if (c + 1 > MXNCTR) limit_stop(MXNCTR, " NUCLEAR CENTERS");
            ++c;
            NUCMOI.iqnctr[c] = j;
            NUCMOI.iqntyp[c] = NUCMOI.iuniqt[k];
            NUCMON.ctrnam[c] = NUCMON.prtnam[k];
            nshctr[c] = nshctr[u];
            ifsctr[c] = ifsctr[c - 1] + nshctr[c - 1];
            if (NEOSHL.nshtot + nshctr[u] > MXSH) limit_stop(MXSH, " TOTAL SHELLS");
            for (int i = 0; i < nshctr[u]; ++i) {
                // An image shares the primitives of its unique centre through the copied kstart,
                // so nprim does not grow, but it gets its own functions through kloc. Two
                // equivalent nuclei with one s, one p and one d shell each make six shells on
                // three primitives. A change to a shared exponent therefore reaches all the
                // images.
                const int from = nshell + ifsctr[u] + i, to = nshell + ifsctr[c] + i;
                NSHEL.kstart[to] = NSHEL.kstart[from];
                NSHEL.ktype[to] = NSHEL.ktype[from];
                NSHEL.kng[to] = NSHEL.kng[from];
                NSHEL.kmin[to] = NSHEL.kmin[from];
                NSHEL.kmax[to] = NSHEL.kmax[from];
                kind[to] = kind[from];
                NSHEL.katom[to] = j;
                NSHEL.kloc[to] = locnuc + 1;
                locnuc += NBFS_TAB[kind[to]];
            }
            NEOSHL.nshnuc += nshctr[u];
            NEOSHL.nshtot += nshctr[u];
        }
    }
    // 3, 4.
    NUCMOI.nqnuc = c - NUCMOI.ntauxb;
    if (NEOSHL.nprim == 0 || NEOSHL.nshnuc == 0) {
        if (master()) {
            lwrite(iw, "ERROR!  THERE ARE NO BASIS FUNCTIONS DEFINED.");
            lwrite(iw, "CHECK YOUR $BASIS/$DATA INPUT FOR ERRORS.");
        }
        abrt();
    }
    // 5. Shell image map.
    for (int n = 1; n <= c; ++n)
        for (int op = 1; op <= nt; ++op) {
            double p[3];
            image_point(NUCMOI.iqnctr[n], op, p);
            int m = 0;
            for (int t = 1; t <= c && m == 0; ++t)
                if (dist2(p, NUCMOI.iqnctr[t]) <= 1.0e-10) m = t;
            if (m == 0) {
                if (master()) fwrite(iw, "(1X,'*** ERROR, A SYMMETRY IMAGE OF NUCLEAR CENTER',I4,' IS NO NUCLEAR CENTER')", n);
                abrt();
            }
            // Shells are paired by their place on the centre, which relies on an image having the
            // same shells in the same order. With nshell = 20, three shells each, and first shells
            // 1 and 4, shells 21, 22 and 23 map to 24, 25 and 26.
            for (int j = 1; j <= nshctr[n]; ++j)
                SYMSHL.mapshl[nshell + ifsctr[n] + j - 1][op] = nshell + ifsctr[m] + j - 1;
        }
    // 6. Report.
    if (master()) {
        fwrite(iw, "(/,1X,'NUC ',6X,'ATOMIC',22X,'COORDINATES (BOHR)')");
        fwrite(iw, "(11X,'CHARGE',9X,'X',19X,'Y',19X,'Z')");
        for (int n = 1; n <= c; ++n) {
            const int a = NUCMOI.iqnctr[n];
            fwrite(iw, "(1X,A8,A2,F5.1,F17.10,2F20.10)", NUCMON.ctrnam[n].str(), atom_name2(a), INFOA.zan[a],
                   INFOA.c[a][0], INFOA.c[a][1], INFOA.c[a][2]);
        }
        fwrite(iw, "(/,5X,'NUCLEAR BASIS SET',/,5X,17(1H-))");
        if (OUTPUT.normp != 1) fwrite(iw, "(1X,'THE CONTRACTED PRIMITIVE FUNCTIONS HAVE BEEN UNNORMALIZED')");
        if (OUTPUT.normf != 1) fwrite(iw, "(1X,'THE CONTRACTED BASIS FUNCTIONS ARE NOW NORMALIZED TO UNITY')");
        fwrite(iw, "(/,2X,'SHELL TYPE PRIMITIVE    EXPONENT',10X,'CONTRACTION COEFFICIENTS')");
        for (int n = 1; n <= c; ++n) {
            const int a = NUCMOI.iqnctr[n];
            // Shells are listed for one atom of each equivalent set, the one with the highest
            // number. If an operation swaps atoms 2 and 3, atom 2 is skipped and atom 3 is
            // printed.
            bool higher = false;
            for (int op = 1; op <= nt; ++op)
                if (SYMTRY.mapctr[a][op] > a) higher = true;
            if (higher) continue;
            fwrite(iw, "(/,1X,A8,A2)", NUCMON.ctrnam[n].str(), atom_name2(a));
            for (int j = 1; j <= nshctr[n]; ++j) {
                const int s = nshell + ifsctr[n] + j - 1;
                fwrite(iw, "(1X)");
                // The added blank pads a one-letter label to the two characters taken by substr.
                const std::string lab = std::string(SHELL_LABEL[kind[s]]) + " ";
                for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p)
                    fwrite(iw, "(1X,I3,3X,A2,I4,F20.7,4F20.12)", ifsctr[n] + j - 1, lab.substr(0, 2),
                           p - NEOSHL.nprele, NSHEL.ex[p], craw[p]);
            }
        }
        if (OUTPUT.nprint == 1) print_symmetry_tables();
    }
    // 7, 8.
    if (locnuc > MXNUCBF) limit_stop(MXNUCBF, " TOTAL BASIS FUNCTIONS");
    NEOSHL.nprnuc = NEOSHL.nprim - NEOSHL.nprele;
    NUCMOI.nnucbf = locnuc;
    // These solve alpha + beta = nqnuc and alpha - beta = numult - 1. Three nuclei with
    // multiplicity 4 give 3 and 0; two with multiplicity 1 give 1 and 1. The divisions are exact
    // only when nqnuc + numult is odd.
    NUCMOI.nqnalp = (NUCMOI.nqnuc + NUCMOI.numult - 1) / 2;
    NUCMOI.nqnbet = (NUCMOI.nqnuc - NUCMOI.numult + 1) / 2;
    // 9.
    if (master()) {
        fwrite(iw,
               "(/,1X,'TOTAL NUMBER OF NUCLEAR BASIS SET SHELLS     =',I5,/,1X,'NUMBER OF CARTESIAN GAUSSIAN BASIS "
               "FUNCTIONS =',I5)",
               NEOSHL.nshnuc, NUCMOI.nnucbf);
        fwrite(iw, "(1X,'NUCLEAR SPIN MULTIPLICITY                    =',I5)", NUCMOI.numult);
        fwrite(iw, "(1X,'NUMBER OF OCCUPIED NUCLEAR ORBITALS (ALPHA)  =',I5)", NUCMOI.nqnalp);
        fwrite(iw, "(1X,'NUMBER OF OCCUPIED NUCLEAR ORBITALS (BETA )  =',I5)", NUCMOI.nqnbet);
        fwrite(iw, "(1X,'TOTAL NUMBER OF QUANTUM NUCLEI               =',I5)", NUCMOI.nqnuc);
    }
    // 10, 11. Classical charges and repulsion; the elements' charges are kept for the solvent
    // cavity.
    if (!NEOZAN.saved)
        for (int a = 1; a <= INFOA.nat; ++a) NEOZAN.zan[a] = INFOA.zan[a];
    NEOZAN.saved = 1;
    for (int n = 1; n <= NUCMOI.nqnuc; ++n) INFOA.zan[NUCMOI.iqnctr[n]] = 0.0;
    for (int n = 1; n <= NUCMOI.ntauxb; ++n)
        if (NUCMOI.iauxnb[n] >= 1 && NUCMOI.iauxnb[n] <= INFOA.nat) INFOA.zan[NUCMOI.iauxnb[n]] = 0.0;
    // The repulsion is computed after the zeroing, so that the quantum and auxiliary centres no
    // longer count as classical charges.
    ENRGYS.w[1] = enuc_molecule();
    if (master()) fwrite(iw, "(1X,'THE CORRECTED CLASSICAL NUCLEAR REPULSION ENERGY IS',F20.10)", ENRGYS.w[1]);
    // 12.
    nublab();
}

// p runs over the electronic functions too, so a nuclear label is stored at its position in the
// combined list, and positions beyond MXNUCBF get none. A label is up to four characters of the
// first centre's name, two for the atom number and four for the function type, which fits the A10
// field in prevnu.
void nublab() {
    static const char* bfnam[10] = {"  S ", "  X ", "  Y ", "  Z ", " XX ", " YY ", " ZZ ", " XY ", " XZ ", " YZ "};
    int p = 0;
    const std::string ctr = NUCMON.ctrnam[1].str().substr(0, 4);
    for (int i = 1; i <= NEOSHL.nshtot; ++i)
        for (int j = NSHEL.kmin[i]; j <= NSHEL.kmax[i]; ++j) {
            ++p;
            if (i <= NSHEL.nshell) continue;
            char buf[8];
            // The remainder keeps the atom number to two digits: atom 112 appears as 12.
            std::snprintf(buf, sizeof buf, "%2d", NSHEL.katom[i] % 100);
            if (p <= MXNUCBF) NUCMON.nbflab[p] = ctr + buf + bfnam[j - 1];
        }
}

// Vectors are stored by column with leading dimension ldv, and m is the number of columns. Rows
// are read from the top of each column; ia serves only to find the labels, so it must be the
// combined position of the first row, as nublab numbers them.
void prevnu(const double* v, const double* eig, int m, int ldv, int ia, int ib) {
    if (!master()) return;
    const int iw = IOFILE.iw;
    const int w = OUTPUT.nprint == 6 ? 10 : 5;
    int imax = 0;
    do {
        const int imin = imax + 1;
        // Columns are printed in blocks of w, the last one shorter: m = 12 with w = 5 gives 1 to
        // 5, 6 to 10, and 11 to 12. The loop tests at its end, so the headings and rows are
        // written once even for m = 0.
        imax = std::min(imax + w, m);
        fwrite(iw, "(1X)");
        std::vector<int> cols;
        std::vector<double> ev;
        for (int i = imin; i <= imax; ++i) cols.push_back(i), ev.push_back(eig[i - 1]);
        fwrite(iw, "(17X,10(4X,I4,3X))", std::span<const int>(cols));
        fwrite(iw, "(1X)");
        fwrite(iw, "(17X,10F11.4)", std::span<const double>(ev));
        fwrite(iw, "(1X)");
        for (int r = 1; r <= ib - ia + 1; ++r) {
            std::vector<double> row;
            for (int i = imin; i <= imax; ++i) row.push_back(v[size_t(i - 1) * ldv + r - 1]);
            const int pos = ia + r - 1;
            fwrite(iw, "(I5,2X,A10,10F11.6)", r, pos <= MXNUCBF ? NUCMON.nbflab[pos] : std::string(10, ' '),
                   std::span<const double>(row));
        }
    } while (imax < m);
}

}  // namespace korvid

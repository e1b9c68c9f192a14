// The semi-empirical molecule set-up: the built-in tables, the geometry copy, the minimal valence
// basis, the heat-of-formation sum, the integral count, the parameter check and the peptide
// linkages.
#include <cmath>
#include <cstring>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "semiempirical/semiempirical.h"

namespace korvid {

namespace {

// Prepares the shared state that the semi-empirical energy code reads. mpcdat spreads the built-in
// rows into MPCTAB, rdmol copies nuclei and coordinates into GEOKST and MPCGEO, and moldat then
// selects one method's parameters and numbers the orbitals atom by atom. rdmol has to run before
// moldat, which loads the tables itself if they are not loaded yet. Molecules that exceed a limit
// or lack parameters end the run through abrt, with messages mostly limited to the master process.
bool master() { return PAR.maswrk != 0; }

// A method other than 1 or 2 gets the PM3 rows; pairs_of falls back the same way, so rows and
// pairs stay matched.
const nddo::ParamRow* rows_of(int method, int& count) {
    switch (method) {
        case 1:
            count = nddo::MNDO_COUNT;
            return nddo::MNDO_ROWS;
        case 2:
            count = nddo::AM1_COUNT;
            return nddo::AM1_ROWS;
        default:
            count = nddo::PM3_COUNT;
            return nddo::PM3_ROWS;
    }
}

const nddo::PairRow* pairs_of(int method, int& count) {
    switch (method) {
        case 1:
            count = nddo::MNDO_PAIR_COUNT;
            return nddo::MNDO_PAIRS;
        case 2:
            count = nddo::AM1_PAIR_COUNT;
            return nddo::AM1_PAIRS;
        default:
            count = nddo::PM3_PAIR_COUNT;
            return nddo::PM3_PAIRS;
    }
}

// Distance of two atoms of MPCGEO (angstrom).
double distance(int i, int j) {
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = MPCGEO.c[i][k] - MPCGEO.c[j][k];
        s += d * d;
    }
    return std::sqrt(s);
}

// Only the master prints, but every process that gets here aborts. Any n other than 5 prints
// exactly the first two lines, so the array must hold at least two.
[[noreturn]] void stop_lines(const char* const* lines, int n) {
    if (master()) {
        if (n == 5)
            fwrite(IOFILE.iw, "(/,/,/,/,/,10X,A,4(/,10X,A))", lines[0], lines[1], lines[2], lines[3], lines[4]);
        else
            fwrite(IOFILE.iw, "(/,/,/,/,/,10X,A,4(/,10X,A))", lines[0], lines[1]);
    }
    abrt();
}

}  // namespace

int method_code() {
    // The comparison covers four characters, so the three-letter names need their trailing blank.
    // An unknown name gives 0.
    const std::string w(WFNOPT.semi, 4);
    return w == "MNDO" ? 1 : w == "AM1 " ? 2 : w == "PM3 " ? 3 : 0;
}

void mpcdat() {
    Mpctab& t = MPCTAB;
    for (int m = 1; m <= 3; ++m) {
        MethodBlock& b = t.block[m];
        // Starting from a default block keeps values of an earlier load from surviving for
        // elements that have no row.
        b = MethodBlock{};
        int count = 0;
        const nddo::ParamRow* rows = rows_of(m, count);
        for (int r = 0; r < count; ++r) {
            const nddo::ParamRow& row = rows[r];
            // The tables are stored by element and the block by parameter, with the element number
            // as index, so method_parameters can take one parameter for all elements at once.
            for (int p = 0; p < nddo::NPARAM; ++p) b.v[p][row.z] = row.v[p];
            for (int g = 0; g < row.ngauss; ++g) {
                b.gauss.fn1[row.z][g] = row.gauss[g][0];
                b.gauss.fn2[row.z][g] = row.gauss[g][1];
                b.gauss.fn3[row.z][g] = row.gauss[g][2];
            }
            b.ref[row.z] = row.ref;
        }
        b.pairs = pairs_of(m, b.npairs);
    }
    for (int z = 0; z <= nddo::NELEM; ++z) {
        t.core[z] = nddo::CORE_CHARGE[z];
        t.natorb[z] = nddo::NATORB[z];
        t.ams[z] = nddo::AMS[z];
        t.eheat[z] = 0;
    }
    // The heats were zeroed above, so an element without a heat row adds nothing to ATHEAT.
    for (int r = 0; r < nddo::HEAT_COUNT; ++r) t.eheat[nddo::HEAT_ROWS[r].z] = nddo::HEAT_ROWS[r].eheat;
    t.fieldg = {0, 0, 0};
    t.loaded = true;
    ATOMIC.eheat = t.eheat;
}

void rdmol() {
    GEOKST.natoms = INFOA.nat;
    for (int i = 1; i <= INFOA.nat; ++i) {
        GEOKST.nat[i] = int(INFOA.zan[i]);
        // Bohr to angstrom: the bond limits in find_linkages are in angstrom.
        for (int k = 0; k < 3; ++k) MPCGEO.c[i][k] = INFOA.c[i][k] * 0.52917724924;
    }
}

namespace {

// Lists the literature reference of each element present, once and in order of element number,
// however many atoms share it. A null reference means that the method has no parameters for the
// element, which ends the run after the whole list is printed.
void refer(int method) {
    const int iw = IOFILE.iw;
    if (master()) fwrite(iw, "(/,1X,'THE PARAMETERS USED IN THIS CALCULATION ARE',' DESCRIBED IN:',/)");
    std::array<bool, nddo::NELEM + 1> present{};
    for (int i = 1; i <= MOLKST.numat; ++i) present[MOLKST.nat[i]] = true;
    const MethodBlock& b = MPCTAB.block[method];
    bool missing = false, mixed = false;
    // Every element number is examined: the orbital-less ions 103 to 106 have no parameters either.
    for (int z = 1; z <= nddo::NELEM; ++z) {
        if (!present[z]) continue;
        const char* ref = b.ref[z];
        if (ref != nullptr) {
            if (master()) fwrite(iw, "(A)", std::string(ref));
            // Under AM1, a reference text containing MNDO reveals an element up to 98 whose row
            // was borrowed from the other method.
            if (method == 2 && z <= 98 && std::strstr(ref, "MNDO") != nullptr) mixed = true;
        } else {
            if (master()) fwrite(iw, "(A,I3)", " DATA ARE NOT AVAILABLE FOR ELEMENT NO.", z);
            missing = true;
        }
    }
    // Tested before the missing elements, and stop_lines does not return: a molecule with both
    // problems shows only the mixture message.
    if (mixed) {
        static const char* const lines[5] = {"SOME ELEMENTS HAVE BEEN SPECIFIED FOR WHICH ONLY MNDO",
                                             "PARAMETERS ARE AVAILABLE.  SUCH MIXTURES OF METHODS ARE",
                                             "VERY RISKY AND HAVE NOT BEEN FULLY TESTED.  IF YOU FEEL",
                                             "THE RISK IS WORTH WHILE - CHECK THE MANUAL FIRST - THEN",
                                             "SPECIFY \"PARASOK\" IN THE KEYWORDS"};
        stop_lines(lines, 5);
    }
    if (missing) {
        static const char* const lines[2] = {"SOME ELEMENTS HAVE BEEN SPECIFIED FOR WHICH",
                                             "NO PARAMETERS ARE AVAILABLE.  CALCULATION STOPPED."};
        stop_lines(lines, 2);
    }
}

// Appends one dihedral entry; the count is raised before the first entry of a pair is stored.
void add_linkage(int o, int c, int n, int x) {
    Molmec& m = MOLMEC;
    if (m.nnhco + 1 > MXPEPTIDE) {
        lwrite(IOFILE.iw, "TOO MANY PEPTIDE LINKAGES FOUND");
        abrt();
    }
    ++m.nnhco;
    m.nhco[m.nnhco] = {o, c, n, x};
}

// Searches by distance alone for O=C-N-H chains whose nitrogen has a further neighbour X. Each
// chain stores two dihedrals, O-C-N-X and O-C-N-H, so nnhco counts entries: one N-H group gives 2.
// The limits in angstrom are 1.3 for O-C and N-H, 1.6 for C-N and 1.7 for N-X.
void find_linkages() {
    const Molkst& k = MOLKST;
    const int n = k.numat;
    for (int o = 1; o <= n; ++o) {
        if (k.nat[o] != 8) continue;
        for (int c = 1; c <= n; ++c) {
            if (k.nat[c] != 6 || distance(o, c) > 1.3) continue;
            for (int ni = 1; ni <= n; ++ni) {
                if (k.nat[ni] != 7 || distance(c, ni) > 1.6) continue;
                for (int h = 1; h <= n; ++h) {
                    if (k.nat[h] != 1 || distance(ni, h) > 1.3) continue;
                    int x = 0;
                    // X is the first match in atom order; the test on x ends the loop there.
                    // Without such a neighbour the chain is dropped.
                    for (int j = 1; j <= n && x == 0; ++j)
                        if (j != ni && j != h && j != c && distance(ni, j) <= 1.7) x = j;
                    if (x == 0) continue;
                    add_linkage(o, c, ni, x);
                    add_linkage(o, c, ni, h);
                }
            }
        }
    }
    if (MOLMEC.nnhco == 0) return;
    // Every process writes the list.
    const int iw = IOFILE.iw;
    fwrite(iw, "(1X,'MOLECULAR MECHANICS CORRECTION APPLIED TO',I5,' PEPTIDE LINKAGES:')", MOLMEC.nnhco);
    for (int e = 1; e <= MOLMEC.nnhco; ++e) {
        const auto& a = MOLMEC.nhco[e];
        // In an NH2 group X can be the other hydrogen, so the label follows the element and not
        // the entry's position in its pair.
        if (k.nat[a[3]] == 1)
            fwrite(iw, "(5X,'O=',I4,' C=',I4,' N=',I4,' H=',I4)", a[0], a[1], a[2], a[3]);
        else
            fwrite(iw, "(5X,'O=',I4,' C=',I4,' N=',I4,' X=',I4)", a[0], a[1], a[2], a[3]);
    }
}

}  // namespace

// Makes one method's block current in the shared parameter structures. A code outside 1..3 selects
// block 3, and mpcdat must have filled the blocks before.
void method_parameters(int method) {
    const MethodBlock& b = MPCTAB.block[method >= 1 && method <= 3 ? method : 3];
    using namespace nddo;
    ONELEC = {b.v[P_USS], b.v[P_UPP], b.v[P_UDD]};
    EXPONT = {b.v[P_ZS], b.v[P_ZP], b.v[P_ZD]};
    BETAS = {b.v[P_BETAS], b.v[P_BETAP], b.v[P_BETAD]};
    ALPHA.alp = b.v[P_ALP];
    ATOMIC.eisol = b.v[P_EISOL];
    MULTIP = {b.v[P_DD], b.v[P_QQ], b.v[P_AM], b.v[P_AD], b.v[P_AQ]};
    TWOELE = {b.v[P_GSS], b.v[P_GSP], b.v[P_GPP], b.v[P_GP2], b.v[P_HSP]};
    // MNDO uses no Gaussian core terms, so they are reset in case another method was active
    // before.
    IDEAS = method == 1 ? Ideas{} : b.gauss;
    // Cleared first so that pairs of the previous method do not linger. Rows hold za <= zb, and
    // each value is stored both ways round so that a lookup need not sort its elements.
    COREPAIR = Corepair{};
    for (int p = 0; p < b.npairs; ++p) {
        const nddo::PairRow& r = b.pairs[p];
        COREPAIR.alpb[r.za][r.zb] = COREPAIR.alpb[r.zb][r.za] = r.alpb;
        COREPAIR.xfac[r.za][r.zb] = COREPAIR.xfac[r.zb][r.za] = r.xfac;
    }
}

void moldat(int mode) {
    (void)mode;
    const int iw = IOFILE.iw;
    // 1. $VESKA.
    int32_t peptid = 1;
    {
        const Word8 names[1] = {Word8("PEPTID")};
        const int32_t types[1] = {NAMEIO_LOGICAL};
        void* const vars[1] = {&peptid};
        // Linkages are searched for by default; the group can switch them off through PEPTID. A
        // result of 2 is treated as a read error.
        if (nameio(IOFILE.ir, Word8("VESKA"), 1, names, types, vars) == 2) {
            if (master()) lwrite(iw, "ERROR READING $VESKA GROUP");
            abrt();
        }
    }
    VESKA_PEPTID = peptid;
    if (!MPCTAB.loaded) mpcdat();
    // 2. The heats of formation of the first set-up are restored at every set-up.
    if (ESTORE[1] == 0) ESTORE = MPCTAB.eheat;
    // The heat of element 1 doubles as the mark that ESTORE has been filled, so later set-ups get
    // the first values back even if ATOMIC.eheat was changed in between.
    ATOMIC.eheat = ESTORE;
    // 3. The method's parameters.
    const int method = method_code();
    method_parameters(method);
    // 4.-5.
    MOLMEC.itype = method;
    // The USS of element 1 stands for the whole set: a value not below -1 is taken as a method
    // without parameters.
    if (!(ONELEC.uss[1] < -1.0)) {
        if (master()) fwrite(iw, "(1X,'THE HAMILTONIAN REQUESTED IS NOT AVAILABLE IN',' THIS PROGRAM')");
        abrt();
    }
    // 6. The orbital layout.
    Molkst& k = MOLKST;
    k.numat = 0;
    ATHEAT = 0;
    // Starting at minus the molecular charge, the core charges add up to the electron count: cores
    // of 8 with charge +1 leave 7.
    double eisol = 0, elecs = -INFOA.ich;
    int next = 1, heavy = 0;
    for (int i = 1; i <= GEOKST.natoms; ++i) {
        const int z = GEOKST.nat[i];
        // These centres get no entry in MOLKST, so numat can be smaller than natoms and the atom
        // numbers close up.
        if (z == 99 || z == 107) continue;
        if (z < 1 || z > nddo::NELEM) {
            // Nothing is known of such a nucleus: the parameter check names it.
            if (master()) fwrite(iw, "(A,I3)", " DATA ARE NOT AVAILABLE FOR ELEMENT NO.", z);
            static const char* const lines[2] = {"SOME ELEMENTS HAVE BEEN SPECIFIED FOR WHICH",
                                                 "NO PARAMETERS ARE AVAILABLE.  CALCULATION STOPPED."};
            stop_lines(lines, 2);
        }
        const int a = ++k.numat;
        k.nat[a] = z;
        // Orbital ranges are consecutive and start at 1: atoms with 4, 1 and 1 orbitals get 1-4,
        // 5-5 and 6-6. An atom without orbitals gets nlast = nfirst - 1, an empty range that fock1
        // recognises.
        k.nfirst[a] = next;
        ATHEAT += ATOMIC.eheat[z];
        eisol += ATOMIC.eisol[z];
        elecs += MPCTAB.core[z];
        const int n = MPCTAB.natorb[z];
        k.nlast[a] = next + n - 1;
        // nmidle is the last s or p orbital; with nine orbitals the five d functions follow it.
        k.nmidle[a] = n == 9 ? next + 3 : k.nlast[a];
        // Checked before uspd is written, so the store below stays inside the array.
        if (k.nfirst[a] > MXSEMI_ORB) {
            if (master()) lwrite(iw, "MAXIMUM NO. OF ATOMIC ORBITALS EXCEEDED");
            abrt();
        }
        if (n > 0) MOLORB.uspd[next] = ONELEC.uss[z];
        if (n == 4 || n == 9) {
            for (int p = next + 1; p <= next + 3; ++p) {
                if (p > MXSEMI_ORB) {
                    if (master()) lwrite(iw, "MAXIMUM NO. OF ATOMIC ORBITALS EXCEEDED");
                    abrt();
                }
                MOLORB.uspd[p] = ONELEC.upp[z];
            }
        }
        // The loop bound keeps the writes inside uspd; an overflow by d functions is reported by
        // the norbs check further down.
        if (n == 9)
            for (int d = next + 4; d <= next + 8 && d <= MXSEMI_ORB; ++d) MOLORB.uspd[d] = ONELEC.udd[z];
        // Everything but a one-orbital atom counts as heavy, including an atom with no orbitals.
        if (n != 1) ++heavy;
        next = k.nlast[a] + 1;
    }
    // 7. The element types, then the parameter check.
    Natype& t = NATYPE;
    t.index.fill(0);
    t.count = 0;
    for (int a = 1; a <= k.numat; ++a) {
        const int z = k.nat[a];
        if (t.index[z] != 0) continue;
        // Index 0 marks an element not seen yet, so types are numbered from 1 in order of first
        // appearance. The limit is tested before the list grows.
        if (t.count == MXSEMI_TYPES) {
            if (master())
                fwrite(iw, "(/,1X,'*** ERROR, A SEMI-EMPIRICAL MOLECULE MAY HOLD AT MOST',I3,' DIFFERENT ELEMENTS')",
                       MXSEMI_TYPES);
            abrt();
        }
        t.list[++t.count] = z;
        t.index[z] = t.count;
    }
    refer(method);
    // 8.
    ATHEAT -= 23.061 * eisol;
    k.norbs = k.numat > 0 ? k.nlast[k.numat] : 0;
    if (k.norbs > MXSEMI_ORB) {
        if (master())
            fwrite(iw, "(/,/,10X,'**** MAX. NUMBER OF ORBITALS:',I4,/,10X,'NUMBER OF ORBITALS IN SYSTEM:',I4)",
                   MXSEMI_ORB, k.norbs);
        abrt();
    }
    // 9. The two-centre integral count.
    const int64_t h = heavy, l = k.numat - heavy;
    // Two light atoms share 1 integral, a heavy and a light one 10, two heavy ones 100, the same
    // block sizes by which fock2 steps through the list. One heavy and two light atoms give 1 + 0
    // + 20 = 21. The 64-bit arithmetic keeps large molecules from overflowing before the limit
    // test.
    N2ELCT = l * (l - 1) / 2 + 50 * h * (h - 1) + 10 * h * l;
    if (master())
        fwrite(iw,
               "(/,1X,'THERE ARE',I5,' HEAVY AND',I5,' LIGHT ATOMS,',/,1X,'YIELDING A TOTAL OF',I10,' VESKA 2E- "
               "INTEGRALS.')",
               int32_t(h), int32_t(l), N2ELCT);
    if (N2ELCT > MXSEMI_2E) {
        if (master())
            fwrite(iw,
                   "(/,/,10X,'**** MAX. NUMBER OF TWO-ELECTRON INTEGRALS:',I8,/,10X,'NUMBER OF TWO ELECTRON "
                   "INTEGRALS IN SYSTEM:',I8)",
                   MXSEMI_2E, N2ELCT);
        abrt();
    }
    // 10. Electrons against orbitals for the closed-shell-type runs.
    const int m = INFOA.mul;
    if (!(WFNOPT.scftyp == "UHF") && !(WFNOPT.scftyp == "ROHF") && m > 1) {
        // Adding 0.5 before truncation rounds the electron count to the nearest integer, and it is
        // then capped at two per orbital.
        int e = int(std::max(elecs + 0.5, 0.0));
        e = std::min(e, 2 * k.norbs);
        // The m - 1 unpaired electrons must match the parity of e, and the occupied orbitals must
        // fit. With e = 8 and m = 3, two are unpaired, so 4 - 1 + 2 = 5 orbitals are needed.
        if ((m - 1) % 2 != e % 2 || e / 2 - (m - 1) / 2 + (m - 1) > k.norbs) abrt();
    }
    // 11. Peptide linkages.
    MOLMEC.nnhco = 0;
    if (peptid != 0) {
        MOLMEC.htype = {0, 6.1737, 3.3191, 7.1853};
        find_linkages();
    }
}

}  // namespace korvid

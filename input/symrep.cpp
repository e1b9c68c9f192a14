// Irreducible representations of the point group: labels, generator matrices, representation
// matrices of every operation, the character table, and the switches that hide symmetry.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/format.h"
#include "core/neo_steps.h"
#include "core/frames.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"

namespace korvid {

namespace {

// Character table of the last symorb, chr[(g-1) + MXOPS*(irrep-1)].
std::array<double, MXOPS * MXIRP> g_chr{};
// First repmat element of each irrep.
std::array<int, MXIRP + 2> g_first{};

using Labels = std::vector<const char*>;

// Labels of the named axial groups by n (index n-1); the double prime after a digit is one '"'.
const std::vector<Labels> CN_LAB = {{"A"},
                                    {"A", "B"},
                                    {"A", "E"},
                                    {"A", "B", "E"},
                                    {"A", "E1", "E2"},
                                    {"A", "B", "E1", "E2"},
                                    {"A", "E1", "E2", "E3"},
                                    {"A", "B", "E1", "E2", "E3"},
                                    {"A", "E1", "E2", "E3", "E4"}};
// The order must follow the generator order in symorb, where k = 1 comes first. For n = 3 the
// half-step angle is 60 degrees; its cube is -1, the inversion, so EU precedes EG.
const std::vector<Labels> S2N_LAB = {
    {"AG", "AU"}, {"A", "B", "E"}, {"AG", "AU", "EU", "EG"}, {"A", "B", "E1", "E2", "E3"}};
// symorb makes the irrep odd under the horizontal plane before the even one, so E'' precedes E'.
// For even n, inversion is that plane times the twofold rotation, so the G/U order alternates: at
// n = 6 it runs E1G, E1U, then E2U, E2G.
const std::vector<Labels> CNH_LAB = {{"A'", "A''"},
                                     {"AG", "AU", "BU", "BG"},
                                     {"A'", "A''", "E''", "E'"},
                                     {"AG", "AU", "BG", "BU", "EG", "EU"},
                                     {"A'", "A''", "E1\"", "E1'", "E2\"", "E2'"},
                                     {"AG", "AU", "BU", "BG", "E1G", "E1U", "E2U", "E2G"},
                                     {"A'", "A''", "E1\"", "E1'", "E2\"", "E2'", "E3\"", "E3'"},
                                     {"AG", "AU", "BG", "BU", "E1G", "E1U", "E2U", "E2G", "E3G", "E3U"}};
// The DN groups with n of 3 or more use these names too, because symorb builds both families with
// the same generators.
const std::vector<Labels> CNV_LAB = {{"A'", "A''"},
                                     {"A1", "A2", "B1", "B2"},
                                     {"A1", "A2", "E"},
                                     {"A1", "A2", "B1", "B2", "E"},
                                     {"A1", "A2", "E1", "E2"},
                                     {"A1", "A2", "B1", "B2", "E1", "E2"},
                                     {"A1", "A2", "E1", "E2", "E3"},
                                     {"A1", "A2", "B1", "B2", "E1", "E2", "E3"}};
// There is a row for each n up to 8, the highest DNH axis that symbol accepts, so this family
// needs no generated names.
const std::vector<Labels> DNH_LAB = {
    {"A1", "A2", "B1", "B2"},
    {"AG", "AU", "B3U", "B3G", "B1G", "B1U", "B2U", "B2G"},
    {"A1'", "A1\"", "A2'", "A2\"", "E''", "E'"},
    {"A1G", "A1U", "B1G", "B1U", "A2G", "A2U", "B2G", "B2U", "EG", "EU"},
    {"A1'", "A1\"", "A2'", "A2\"", "E1\"", "E1'", "E2\"", "E2'"},
    {"A1G", "A1U", "B1U", "B1G", "A2G", "A2U", "B2U", "B2G", "E1G", "E1U", "E2U", "E2G"},
    {"A1'", "A1\"", "A2'", "A2\"", "E1\"", "E1'", "E2\"", "E2'", "E3\"", "E3'"},
    {"A1G", "A1U", "B1G", "B1U", "A2G", "A2U", "B2G", "B2U", "E1G", "E1U", "E2U", "E2G", "E3G", "E3U"}};
// The first four names follow the signs of the second and third generators in the order ++, -+,
// +-, --.
const std::vector<Labels> DND_LAB = {{"AG", "AU", "BU", "BG"},
                                     {"A1", "B2", "B1", "A2", "E"},
                                     {"A1G", "A2U", "A1U", "A2G", "EU", "EG"},
                                     {"A1", "B2", "B1", "A2", "E1", "E2", "E3"},
                                     {"A1G", "A2U", "A1U", "A2G", "E1U", "E2G", "E2U", "E1G"},
                                     {"A1", "B2", "B1", "A2", "E1", "E2", "E3", "E4", "E5"},
                                     {"A1G", "A2U", "A1U", "A2G", "E1U", "E2G", "E3U", "E3G", "E2U", "E1G"},
                                     {"A1", "B2", "B1", "A2", "E1", "E2", "E3", "E4", "E5", "E6", "E7"}};
const Labels T_LAB = {"A", "E", "F"};
// The cubic lists are tied by position to the dimension lists and to the set1, set2 and set3 calls
// in symorb; reordering one means reordering the others.
const Labels TH_LAB = {"AG", "EG", "FG", "AU", "EU", "FU"};
const Labels TD_LAB = {"A1", "A2", "E", "F1", "F2"};
const Labels OH_LAB = {"A1G", "A2G", "EG", "F1G", "F2G", "A1U", "A2U", "EU", "F1U", "F2U"};

// It does not return, so the table lookups after its calls never see an axis number beyond the
// limit just tested.
[[noreturn]] void too_high(bool print, const char* msg) {
    if (print) lwrite(6, msg);
    abrt();
}

void name_warning(bool print, std::string sym, int n) {
    // Padding with blanks gives the A3 field its full three characters, so CN prints as 'CN '.
    sym.resize(8, ' ');
    if (print)
        fwrite(6,
               "(' WARNING : ',/,' GROUPS -',A3,'- WITH N .GT. ',I2,' ARE NOT NAMED WELL.',' ARBITRARY IRREP NAMES "
               "WILL BE GENERATED')",
               sym, n);
}

// Operation matrix element R(r, c) (1-based) of operation k.
double opm(int k, int r, int c) { return SYMTRY.t[9 * (k - 1) + 1 + 3 * (r - 1) + (c - 1)]; }

using M3 = std::array<std::array<double, 3>, 3>;

// The matrices are indexed [row][column] and fill the upper left 2 x 2 corner; the third row and
// column stay zero.
M3 rot2(double a) {
    M3 m{};
    m[0][0] = std::cos(a);
    m[0][1] = -std::sin(a);
    m[1][0] = std::sin(a);
    m[1][1] = std::cos(a);
    return m;
}
M3 diag2(double a, double b) {
    M3 m{};
    m[0][0] = a;
    m[1][1] = b;
    return m;
}
// This serves one-dimensional irreps as well, where element [0][0] alone is read, so both
// dimensions share one generator type.
M3 scal(double a) { return diag2(a, a); }

// Debug listing of the generators and the matrices of every operation (axial groups).
void print_axial(int nirr, int ngen, const int32_t* dim, const M3* g1, const M3* g2, const M3* g3, int nt) {
    std::string head = fformat("(/,' -- GENERATORS OF THE GROUP AND IRREDUCIBLE',' REPRESENTATIONS --')", {});
    fwrite(6, "(A)", head);
    std::string cols = " REPRESENTATION";
    for (int k = 1; k <= ngen; ++k) cols += fformat("(A8,2X,'GENERATOR',I2,4X)", {"", k});
    fwrite(6, "(A)", cols);
    const M3* gens[3] = {g1, g2, g3};
    for (int r = 1; r <= nirr; ++r) {
        const std::string lab(SYMREP.label[r].sv());
        if (dim[r] == 1) {
            std::string line = fformat("(I5,1X,A4)", {r, lab});
            for (int k = 0; k < ngen; ++k) line += fformat("(15X,F10.6)", {gens[k][r][0][0]});
            fwrite(6, "(A)", line);
        } else {
            const M3 &a = gens[0][r], &b = gens[1][r], &c = gens[2][r];
            if (ngen == 1)
                fwrite(6, "(/,I5,1X,A4,10X,2F10.6,/,20X,2F10.6)", r, lab, a[0][0], a[0][1], a[1][0], a[1][1]);
            else if (ngen == 2)
                fwrite(6, "(/,I5,1X,A4,10X,2F10.6,5X,2F10.6,/,20X,2F10.6,5X,2F10.6)", r, lab, a[0][0], a[0][1], b[0][0],
                       b[0][1], a[1][0], a[1][1], b[1][0], b[1][1]);
            else
                fwrite(6, "(/,I5,1X,A4,5X,3(5X,2F10.6),/,15X,3(5X,2F10.6))", r, lab, a[0][0], a[0][1], b[0][0], b[0][1],
                       c[0][0], c[0][1], a[1][0], a[1][1], b[1][0], b[1][1], c[1][0], c[1][1]);
        }
    }
    // Operations are listed five to a block; with nt = 12 the blocks are 1-5, 6-10 and 11-12.
    for (int g0 = 1; g0 <= nt; g0 += 5) {
        const int g1e = std::min(nt, g0 + 4);
        std::string h;
        for (int g = g0; g <= g1e; ++g) h += fformat("(A8,2X,1HR,I2,12X)", {"", g});
        fwrite(6, "(4(/),5X,A)", h);
        for (int r = 1; r <= nirr; ++r) {
            const int d = dim[r], e0 = g_first[r];
            const std::string lab(SYMREP.label[r].sv());
            if (d == 1) {
                std::string line = fformat("(1X,A4)", {lab});
                for (int g = g0; g <= g1e; ++g) line += fformat("(F15.6,10X)", {SOSYM.repmat(g, e0)});
                fwrite(6, "(A)", line);
            } else {
                std::string l1 = fformat("(1X,A4)", {lab}), l2 = std::string(5, ' ');
                for (int g = g0; g <= g1e; ++g) {
                    // Elements are stored by columns, so the upper row of a 2 x 2 matrix is at
                    // offsets 0 and 2 and the lower row at 1 and 3.
                    l1 += fformat("(2F10.6,5X)", {SOSYM.repmat(g, e0), SOSYM.repmat(g, e0 + 2)});
                    l2 += fformat("(2F10.6,5X)", {SOSYM.repmat(g, e0 + 1), SOSYM.repmat(g, e0 + 3)});
                }
                fwrite(6, "(/,A)", l1);
                fwrite(6, "(A)", l2);
            }
        }
    }
}

// Debug listing of the cubic groups' matrices, two operations side by side.
void print_cubic(int nirr, const int32_t* dim, int nt) {
    fwrite(6, "(44X,43H--- IRREDUCIBLE REPRESENTATION MATRICES ---)");
    // The formats are chosen by irrep dimension. Slots 0, 4 and 5 are empty because the cubic
    // irreps stop at dimension 3.
    static const char* const first[6] = {"",
                                         "(/,1X,A4,25X,F13.10,51X,F13.10)",
                                         "(/,1X,A4,17X,2F14.10,36X,2F14.10)",
                                         "(/,1X,A4,14X,3F12.8,28X,3F12.8)",
                                         "",
                                         ""};
    static const char* const more[6] = {"", "", "(22X,2F14.10,36X,2F14.10)", "(19X,3F12.8,28X,3F12.8)", "", ""};
    for (int g = 1; g <= nt; g += 2) {
        const int h = std::min(nt, g + 1);
        fwrite(6, "(/,/,34X,1HR,I3,60X,1HR,I3)", g, h);
        for (int r = 1; r <= nirr; ++r) {
            const int d = dim[r], e0 = g_first[r];
            for (int row = 0; row < d; ++row) {
                std::vector<double> vals;
                // A printed row holds the same matrix row of both operations, g first and then h,
                // in one list of 2d values.
                for (int op : {g, h})
                    for (int c = 0; c < d; ++c) vals.push_back(SOSYM.repmat(op, e0 + c * d + row));
                if (row == 0)
                    fwrite(6, first[d], std::string(SYMREP.label[r].sv()), vals);
                else
                    fwrite(6, more[d], vals);
            }
        }
    }
}
}  // namespace

// Fills labels 1 to MXIRP whatever the number of irreps, for example K1 to K9 with one digit and
// K10 onward with two.
void dsymbl(Lab4* label, char letter) {
    for (int i = 1; i <= MXIRP; ++i) {
        std::string s =
            i < 10 ? fformat("(A1,I1)", {std::string(1, letter), i}) : fformat("(A1,I2)", {std::string(1, letter), i});
        label[i] = Lab4(s);
    }
}

// Labels count from 1 and element 0 is not touched. Blanking them first leaves the entries beyond
// the group's last irrep empty. SYMFLG.labels = 1 at the end is what lets symmos assign real
// names.
void symbol(Lab4* label, bool print) {
    for (int i = 1; i <= MXIRP; ++i) label[i] = Lab4("");
    const int ig = SYMMOL.igroup, n = SYMMOL.naxis;
    const Labels* set = nullptr;
    auto pick = [&](const std::vector<Labels>& tab, int idx) { set = &tab[idx]; };
    auto generated = [&](const char* sym, int warn) {
        name_warning(print, sym, warn);
        dsymbl(label, 'K');
    };
    static const Labels A1 = {"A"}, CS = {"A'", "A''"}, CI = {"AG", "AU"}, DN1 = {"A", "B"};
    static const Labels DN2 = {"A", "B1", "B3", "B2"};
    switch (ig) {
        case 1:
            set = &A1;
            break;
        case 2:
            set = &CS;
            break;
        case 3:
            set = &CI;
            break;
        case 4:
            if (n > 13) too_high(print, "ROTATION AXIS TOO HIGH FOR -CN-");
            // The comma expression first fills the K labels and then sets the labels flag before
            // leaving, so the table lookup below is skipped.
            if (n >= 10) return generated("CN", 10), void(SYMFLG.labels = 1);
            // Axis orders 0 and 1 both select the first row.
            pick(CN_LAB, std::max(n, 1) - 1);
            break;
        case 5:
            if (n > 12) too_high(print, "ROTATION AXIS TOO HIGH FOR -S2N-");
            if (n >= 5) return generated("S2N", 5), void(SYMFLG.labels = 1);
            pick(S2N_LAB, std::max(n, 1) - 1);
            break;
        case 6:
            // The limit keeps the count within the label array: even n gives n + 2 irreps, so n =
            // 12 needs 14.
            if (n > 12) too_high(print, "ROTATION AXIS TOO HIGH FOR -CNH-");
            if (n >= 9) return generated("CNH", 8), void(SYMFLG.labels = 1);
            pick(CNH_LAB, std::max(n, 1) - 1);
            break;
        case 7:
            if (n > 13) too_high(print, "ROTATION AXIS TOO HIGH FOR -CNV-");
            if (n >= 9) return generated("CNV", 8), void(SYMFLG.labels = 1);
            pick(CNV_LAB, std::max(n, 1) - 1);
            break;
        case 8:
            if (n > 12) too_high(print, "ROTATION AXIS TOO HIGH FOR -DN-");
            if (n >= 9) return generated("DN", 8), void(SYMFLG.labels = 1);
            // The first two DN groups have lists of their own, since the names in the first two
            // CNV rows do not apply to them.
            if (n <= 1)
                set = &DN1;
            else if (n == 2)
                set = &DN2;
            else
                pick(CNV_LAB, n - 1);
            break;
        case 9:
            if (n > 8) too_high(print, "ROTATION AXIS TOO HIGH FOR -DNH-");
            pick(DNH_LAB, std::max(n, 1) - 1);
            break;
        case 10:
            if (n > 10) too_high(print, "ROTATION AXIS TOO HIGH FOR -DND-");
            if (n >= 9) return generated("DND", 8), void(SYMFLG.labels = 1);
            pick(DND_LAB, std::max(n, 1) - 1);
            break;
        case 13:
            set = &T_LAB;
            break;
        case 14:
            set = &TH_LAB;
            break;
        case 15:
        case 16:
            set = &TD_LAB;
            break;
        case 17:
            set = &OH_LAB;
            break;
        default:
            // This call does not return, so set is non-null when the loop below reads it.
            icosym(print);
    }
    for (size_t i = 0; i < set->size(); ++i) label[i + 1] = Lab4((*set)[i]);
    SYMFLG.labels = 1;
}

void icosym(bool print) {
    if (print)
        fwrite(6,
               "(' THE -ICOS- GROUP IS NOT INCLUDED.',/,' NOTE THAT UP TO NOW THE LARGEST IRREP. DIMENSION IS = 3 .',/,"
               "' THE PROGRAM MAY HAVE DIFFICULTIES HANDLING -G- AND -H- ',' IRREPS,',/,' ESPECIALLY FOR THE "
               "MULTIPLICATION TABLE ')");
    abrt();
}

// The answer follows the irreps that symorb builds, not only commutation. C3 gives false because
// its E is kept as a real two-dimensional irrep, and S2N gives false from n = 2 on for the same
// reason. Group codes from 10 up give false unless nt is 1.
bool abelpt() {
    const int ig = SYMMOL.igroup, n = SYMMOL.naxis;
    if (SYMTRY.nt == 1 || ig <= 3) return true;
    if (ig == 5) return n <= 1;
    if (ig == 4 || (ig >= 6 && ig <= 9)) return n <= 2;
    return false;
}

// Symmetry is hidden by the outermost symoff and shown again by the matching symon; inner pairs
// leave the saved state alone, so nested pairs restore what the outermost one saved.
void symoff() {
    if (SYMSAV.depth++ > 0) return;
    // With one irrep there is nothing to hide. The saved count of 1 tells symon to leave the
    // records alone.
    if (SYMBLK.nirred == 1) {
        SYMSAV.nirred = 1;
        return;
    }
    // Just the first entry of the irrep tables is overwritten below, so it is the one saved. Later
    // entries, the matrices and the characters stay in place and are out of reach merely through
    // nirred = 1.
    SYMSAV.nirred = SYMBLK.nirred;
    SYMSAV.label1 = SYMREP.label[1];
    SYMSAV.ipa1 = SYMREP.ipa[1];
    SYMSAV.dim1 = SYMREP.dim[1];
    SYMSAV.tdim1 = SYMREP.tdim[1];
    SYMSAV.nt = SYMTRY.nt;
    SYMSAV.qlabel1 = SYMQMT.label[1];
    SYMSAV.qcount1 = SYMQMT.count[1];
    SYMSAV.qdim1 = SYMQMT.dim[1];
    SYMSAV.qtdim1 = SYMQMT.tdim[1];
    SYMTRY.nt = 1;
    SYMBLK.nirred = 1;
    SYMREP.label[1] = Lab4("A");
    SYMREP.dim[1] = SYMREP.tdim[1] = 1;
    // The single remaining irrep takes over all nsalc functions, so loops over irreps still cover
    // the whole basis.
    SYMREP.ipa[1] = SYMBLK.nsalc;
    SYMQMT.label[1] = Lab4("A");
    SYMQMT.count[1] = SYMBLK.nsalc;
    SYMQMT.dim[1] = SYMQMT.tdim[1] = 1;
}

void symon() {
    if (SYMSAV.depth == 0) return;  // symon without symoff: nothing was saved
    if (--SYMSAV.depth > 0) return;
    // A saved count of 1 means that symoff changed nothing, and restoring would copy stale values
    // into the records.
    if (SYMSAV.nirred == 1) return;
    SYMBLK.nirred = SYMSAV.nirred;
    SYMREP.label[1] = SYMSAV.label1;
    SYMREP.ipa[1] = SYMSAV.ipa1;
    SYMREP.dim[1] = SYMSAV.dim1;
    SYMREP.tdim[1] = SYMSAV.tdim1;
    SYMTRY.nt = SYMSAV.nt;
    SYMQMT.label[1] = SYMSAV.qlabel1;
    SYMQMT.count[1] = SYMSAV.qcount1;
    SYMQMT.dim[1] = SYMSAV.qdim1;
    SYMQMT.tdim[1] = SYMSAV.qtdim1;
    // Back to the marker for nothing saved.
    SYMSAV.nirred = 1;
}

// Both arguments count from 1. The values are those of the latest symorb, and symoff does not
// alter them.
double symchr(int g, int irrep) { return g_chr[(g - 1) + MXOPS * (irrep - 1)]; }
int symrep_first(int irrep) { return g_first[irrep]; }

// Builds the real matrices of every operation from generators (axial groups) or by explicit
// formulas (cubic groups), takes their traces as characters, and then runs the product table, the
// coupling check and the SALC set-up on them. The group code, axis order, operation matrices and
// nt must be in place beforehand.
void symorb() {
    const bool master = PAR.maswrk != 0;
    const bool print = master && (OUTPUT.nprint == 1 || RUNOPT.exetyp == "SALC");
    const int ig = SYMMOL.igroup, n = SYMMOL.naxis, nt = SYMTRY.nt;
    SYMFLG.complex = Word8("");
    // Resetting the save record drops any symoff still open, since its saved values would belong
    // to the previous group.
    SYMSAV = Symsav{};
    SOSYM.rep.fill(0.0);
    g_chr.fill(0.0);
    std::array<M3, MXIRP + 1> gen1{}, gen2{}, gen3{};
    std::array<int32_t, MXIRP + 1> dim{};
    dim.fill(0);
    int nirr = 0;
    // The angle of one step about the main axis. An axis order of 0 gives 0 instead of a division
    // by zero.
    const double t = n > 0 ? 2 * M_PI / n : 0.0;
    const bool cubic = ig >= 13;
    // The codes without irreps here stop before any label or matrix is made.
    if (ig >= 18 || ig == 11 || ig == 12) icosym(master);
    symbol(SYMREP.label.data(), master);

    // In these groups a rotation and its inverse are not in the same class, so a true E is a pair
    // of complex conjugate irreps. The pair is held as one real 2 x 2 irrep, and the flag makes
    // product_count and symcup allow for it.
    if (ig == 13 || ig == 14 || (ig == 4 && n > 2) || (ig == 5 && n > 1) || (ig == 6 && n > 2))
        SYMFLG.complex = Word8("COMPLEX");
    if (master) {
        const std::string sym = SYMMOL.group.str();
        if (!cubic)
            fwrite(6, "(/,5X,42(1H-),/,5X,'THE POINT GROUP IS ',A3,', NAXIS=',I2,', ORDER=',I2,/,5X,42(1H-))", sym, n,
                   nt);
        else
            fwrite(6, "(/,5X,32(1H-),/,5X,'THE POINT GROUP IS ',A3,', ORDER=',I2,/,5X,32(1H-))", sym, nt);
        if (SYMFLG.complex == "COMPLEX")
            fwrite(6, "(' .. THE CHARACTERS OF THE -E- REPRESENTATIONS',' ARE COMPLEX NUMBERS ..')");
    }
    if (!cubic) {
        // The starting point is two one-dimensional irreps that differ in the sign of the second
        // generator. The branches below replace or extend them.
        gen1[1] = gen2[1] = scal(1);
        gen1[2] = scal(1);
        gen2[2] = scal(-1);
        gen3[1] = gen3[2] = scal(1);
        dim[1] = dim[2] = 1;
        auto one = [&](int i, double a, double b, double c) {
            gen1[i] = scal(a);
            gen2[i] = scal(b);
            gen3[i] = scal(c);
            dim[i] = 1;
        };
        auto two = [&](int i, const M3& a, const M3& b, const M3& c) {
            gen1[i] = a;
            gen2[i] = b;
            gen3[i] = c;
            dim[i] = 2;
        };
        const M3 I2 = scal(1);
        if (ig == 1 || (ig == 4 && n <= 1)) {
            nirr = 1;
        } else if (ig == 2 || ig == 3 || ((ig == 5 || ig == 6) && n <= 1)) {
            nirr = 2;
            // Groups 2 and 3 have a single generator, so their second irrep takes its minus sign
            // there.
            gen1[2] = scal(-1);
        } else if (ig == 4) {
            int k0 = 1;
            // An even axis adds B, which changes sign at every step. For n = 6 the loop stops at
            // 6/2 + 1 = 4 irreps (A, B, E1, E2); for n = 5 at 3 (A, E1, E2).
            if (n % 2 == 0) {
                one(2, -1, 1, 1);
                k0 = 2;
            }
            nirr = k0;
            for (int k = 1; nirr < (n % 2 ? (n + 1) / 2 : n / 2 + 1); ++k) two(++nirr, rot2(k * t), I2, I2);
        } else if (ig == 5) {
            nirr = 2;
            // The second generator is a half step, so its square is the first generator. For n =
            // 2, k = 1 the angles are 180 and 90 degrees.
            for (int k = 1; k <= n - 1; ++k) two(++nirr, rot2(k * t), rot2(k * t / 2), I2);
        } else if (ig == 6) {
            if (n % 2) {
                nirr = 2;
            } else {
                one(1, 1, 1, 1), one(2, 1, -1, 1), one(3, -1, 1, 1), one(4, -1, -1, 1);
                nirr = 4;
            }
            // The target counts both parities under the plane: n = 3 gives 4 irreps, A', A'', E'',
            // E', and n = 4 gives 6.
            const int target = n % 2 ? n + 1 : n + 2;
            for (int k = 1; nirr < target; ++k) {
                two(++nirr, rot2(k * t), scal(-1), I2);
                two(++nirr, rot2(k * t), scal(1), I2);
            }
        } else if (ig == 7 || ig == 8) {
            if (n % 2 == 0) {
                one(1, 1, 1, 1), one(2, 1, -1, 1), one(3, -1, 1, 1), one(4, -1, -1, 1);
                nirr = 4;
            } else {
                nirr = 2;
            }
            const int target = n % 2 ? (n + 3) / 2 : n / 2 + 3;
            // diag2(1,-1) is a reflection; it reverses the sense of the rotation, as the second
            // generator must do in these groups. Three irreps result for n = 3 and six for n = 6.
            for (int k = 1; nirr < target; ++k) two(++nirr, rot2(k * t), diag2(1, -1), I2);
        } else if (ig == 9) {
            int target;
            if (n % 2) {
                one(1, 1, 1, 1), one(2, 1, -1, 1), one(3, 1, 1, -1), one(4, 1, -1, -1);
                nirr = 4;
                target = n + 3;
            } else {
                // The columns run through the eight sign combinations of three generators, the
                // second changing fastest. DNH_LAB lists its one-dimensional names for even n in
                // this order.
                const double g1[8] = {1, 1, -1, -1, 1, 1, -1, -1}, g2[8] = {1, -1, 1, -1, 1, -1, 1, -1},
                             g3[8] = {1, 1, 1, 1, -1, -1, -1, -1};
                for (int i = 1; i <= 8; ++i) one(i, g1[i - 1], g2[i - 1], g3[i - 1]);
                nirr = 8;
                target = n + 6;
            }
            // The pair with -1 for the second generator goes first, in step with the labels. The
            // totals are 6 for n = 3 and 10 for n = 4.
            for (int k = 1; nirr < target; ++k) {
                two(++nirr, rot2(k * t), scal(-1), diag2(1, -1));
                two(++nirr, rot2(k * t), scal(1), diag2(1, -1));
            }
        } else if (ig == 10) {
            one(1, 1, 1, 1), one(2, 1, -1, 1), one(3, 1, 1, -1), one(4, 1, -1, -1);
            nirr = 4;
            for (int k = 1; k <= n - 1; ++k) {
                // This is rot2(h) times diag2(1,-1), a reflection turned by half the step angle.
                // With n = 2 and k = 1, h is 90 degrees and the matrix is (0 1; 1 0), which
                // exchanges the two components.
                M3 refl{};
                const double h = k * t / 2;
                refl[0][0] = std::cos(h);
                refl[0][1] = std::sin(h);
                refl[1][0] = std::sin(h);
                refl[1][1] = -std::cos(h);
                two(++nirr, rot2(k * t), diag2(1, -1), refl);
            }
        }
        if (nirr == 1) dim[1] = 1;
        if (nirr > MXIRP) too_high(master, "TOO MANY IRREDUCIBLE REPRESENTATIONS");

        int ngen = 1;
        if (ig == 5 || ig == 6 || ig == 7 || ig == 8) ngen = 2;
        if (ig == 9 || ig == 10) ngen = 3;
        // m is the number of operations made from the first generator. It is 2 for groups 2 and 3,
        // whose one generator makes the second operation. An axis of order 0 or 1 gives 1, leaving
        // the identity alone in that block.
        const int m = (ig == 2 || ig == 3) ? 2 : std::max(n, 1);
        int e0 = 0;
        for (int r = 1; r <= nirr; ++r) {
            const int d = dim[r];
            // Positions in repmat count from 1 and advance by the square of the dimension: A1, A2,
            // E start at 1, 2 and 3, and the next irrep would start at 7.
            g_first[r] = e0 + 1;
            std::vector<M3> D(nt + 1);
            D[1] = scal(1);
            if (d == 1) D[1][1][1] = 0;
            // The index order G[s][i] applies the transpose of G. The results are therefore
            // transposes of ordinary products, with factors in reverse order; traces are the same
            // either way.
            auto left = [&](const M3& G, const M3& A) {
                M3 out{};
                for (int i = 0; i < d; ++i)
                    for (int j = 0; j < d; ++j)
                        for (int s = 0; s < d; ++s) out[i][j] += G[s][i] * A[s][j];
                return out;
            };
            // Operation numbers follow from the construction: powers of the first generator fill 1
            // to m, the second generator doubles that to 2m, and the third to 4m. For D3H the
            // blocks end at 3, 6 and 12. SYMTRY.t must list its operations in the same order, and
            // the nt bounds keep D within its size.
            for (int k = 2; k <= std::min(m, nt); ++k) D[k] = left(gen1[r], D[k - 1]);
            if (ngen >= 2)
                for (int k = 1; k <= m && m + k <= nt; ++k) D[m + k] = left(gen2[r], D[k]);
            if (ngen >= 3)
                for (int k = 1; k <= 2 * m && 2 * m + k <= nt; ++k) D[2 * m + k] = left(gen3[r], D[k]);
            for (int g = 1; g <= nt; ++g)
                for (int c = 0; c < d; ++c)
                    for (int rr = 0; rr < d; ++rr) SOSYM.repmat(g, e0 + c * d + rr + 1) = D[g][rr][c];
            // The next irrep begins after all d * d elements of this one, in the same place for
            // every operation.
            e0 += d * d;
        }
        if (print) print_axial(nirr, ngen, dim.data(), gen1.data(), gen2.data(), gen3.data(), nt);
    } else {
        // Cubic groups: irreps in the order of their labels.
        std::vector<int> dims;
        // Outside the complex groups the squares of the dimensions add up to the order: 1+1+4+9+9
        // = 24 for codes 15 and 16, and 48 for code 17. T gives 14 and not 12, because its E is a
        // conjugate pair.
        if (ig == 13) dims = {1, 2, 3};
        if (ig == 14) dims = {1, 2, 3, 1, 2, 3};
        if (ig == 15 || ig == 16) dims = {1, 1, 2, 3, 3};
        if (ig == 17) dims = {1, 1, 2, 3, 3, 1, 1, 2, 3, 3};
        nirr = int(dims.size());
        int e0 = 0;
        for (int r = 1; r <= nirr; ++r) {
            dim[r] = dims[r - 1];
            g_first[r] = e0 + 1;
            e0 += dim[r] * dim[r];
        }
        const double s = std::sqrt(3.0) / 2;
        // E on the twelve operations of T, column by column.
        auto e_of = [&](int k, double* m) {
            // The operation list must start with the four that leave E unchanged, followed by two
            // sets of four that turn it by 120 degrees in opposite senses. The traces are 2, -1
            // and -1.
            if (k <= 4) {
                m[0] = 1, m[1] = 0, m[2] = 0, m[3] = 1;
            } else if (k <= 8) {
                m[0] = -0.5, m[1] = -s, m[2] = s, m[3] = -0.5;
            } else {
                m[0] = -0.5, m[1] = s, m[2] = -s, m[3] = -0.5;
            }
        };
        auto set1 = [&](int r, int g, double v) { SOSYM.repmat(g, g_first[r]) = v; };
        // The sign multiplies the whole matrix, which turns one E into its partner that is odd
        // under inversion.
        auto set2 = [&](int r, int g, const double* m, double sign) {
            for (int i = 0; i < 4; ++i) SOSYM.repmat(g, g_first[r] + i) = sign * m[i];
        };
        // The nine stored numbers of an operation (its rows) go over unchanged into the nine
        // elements (taken column by column), so the matrix is the transpose, multiplying in
        // the same reversed order as the axial groups' matrices.
        auto set3 = [&](int r, int g, int src, double sign) {
            for (int c = 1; c <= 3; ++c)
                for (int rr = 1; rr <= 3; ++rr)
                    SOSYM.repmat(g, g_first[r] + (c - 1) * 3 + rr - 1) = sign * opm(src, c, rr);
        };
        // E(k) for k = 1..24 of TD/O/OH: E(12+k) = E(k) diag(1,-1).
        auto e24 = [&](int k, double* m) {
            if (k <= 12) return e_of(k, m);
            e_of(k - 12, m);
            // Elements 2 and 3 are the second column. Reversing it makes the trace zero: k = 13
            // gives diag(1,-1).
            m[2] = -m[2], m[3] = -m[3];
        };
        double m2[4];
        if (ig == 13) {
            for (int g = 1; g <= 12; ++g) {
                set1(1, g, 1);
                e_of(g, m2);
                set2(2, g, m2, 1);
                set3(3, g, g, 1);
            }
            SYMFLG.complex = Word8("COMPLEX");
        } else if (ig == 14) {
            for (int g = 1; g <= 24; ++g) {
                // Operations 13 to 24 are the first twelve combined with the inversion, so k picks
                // the rotation part and u carries the parity.
                const int k = g <= 12 ? g : g - 12;
                const double u = g <= 12 ? 1 : -1;
                e_of(k, m2);
                set1(1, g, 1);
                set2(2, g, m2, 1);
                set3(3, g, k, 1);
                set1(4, g, u);
                set2(5, g, m2, u);
                // The full operation matrix already contains the inversion, so FU needs no extra
                // sign, while FG above uses the rotation part k.
                set3(6, g, g, 1);
            }
            SYMFLG.complex = Word8("COMPLEX");
        } else if (ig == 15 || ig == 16) {
            // The coordinates x, y, z belong to F2 in TD and to F1 in O, though both groups share
            // one label list. Code 15 therefore puts the operation matrices in irrep 5 and code 16
            // in irrep 4; the other F irrep changes sign on operations 13 to 24.
            const int xyz = ig == 15 ? 5 : 4, other = ig == 15 ? 4 : 5;
            for (int g = 1; g <= 24; ++g) {
                e24(g, m2);
                set1(1, g, 1);
                set1(2, g, g <= 12 ? 1 : -1);
                set2(3, g, m2, 1);
                set3(xyz, g, g, 1);
                set3(other, g, g, g <= 12 ? 1 : -1);
            }
        } else {
            for (int g = 1; g <= 48; ++g) {
                // Splits g into a rotation k, its parity u and the A2 sign sk. For g = 40, k = 16
                // with u = -1 and sk = -1, so A2U gets +1.
                const int k = g <= 24 ? g : g - 24;
                const double u = g <= 24 ? 1 : -1;
                const double sk = k <= 12 ? 1 : -1;
                e24(k, m2);
                set1(1, g, 1);
                set1(2, g, sk);
                set2(3, g, m2, 1);
                set3(4, g, k, 1);   // F1G: the rotation part, repeated on the inversion coset
                set3(5, g, k, sk);  // F2G
                set1(6, g, u);
                set1(7, g, sk * u);
                set2(8, g, m2, u);
                set3(9, g, g, 1);        // F1U: the operation matrices themselves
                set3(10, g, k, u * sk);  // F2U
            }
        }
    }
    if (print && cubic) print_cubic(nirr, dim.data(), nt);
    // The irrep count and dimensions must be stored before the calls at the end, which read them
    // from these records.
    SYMBLK.nirred = nirr;
    for (int r = 1; r <= MXIRP; ++r) {
        // Entries beyond the last irrep are set to 0, so nothing of a larger earlier group
        // remains.
        SYMREP.dim[r] = r <= nirr ? dim[r] : 0;
        SYMREP.tdim[r] = SYMREP.dim[r];
        SYMREP.ipa[r] = 0;
    }
    // Characters.
    for (int r = 1; r <= nirr; ++r) {
        const int d = SYMREP.dim[r];
        for (int g = 1; g <= nt; ++g) {
            double tr = 0;
            // The diagonal elements lie d + 1 apart in the column storage: offsets 0, 4 and 8 for
            // d = 3.
            for (int i = 0; i < d; ++i) tr += SOSYM.repmat(g, g_first[r] + i * d + i);
            g_chr[(g - 1) + MXOPS * (r - 1)] = tr;
        }
    }
    if (print) {
        fwrite(6, "(/,5X,'--- CHARACTER TABLE (TRANSPOSED) --- ')");
        std::vector<std::string> labs;
        for (int r = 1; r <= nirr; ++r) labs.emplace_back(SYMREP.label[r].sv());
        fwrite(6, "(3X,'OPS',1X,14(2X,A4,2X))", labs);
        for (int g = 1; g <= nt; ++g) {
            std::vector<double> row;
            for (int r = 1; r <= nirr; ++r) row.push_back(symchr(g, r));
            fwrite(6, "(I5,14F8.3)", g, row);
        }
        for (int g = 1; g <= nt; ++g) {
            fwrite(6, "(1X,'SYMMETRY OPERATION',I4,' WHOSE INVERSE IS OP',I4)", g, SYMSHL.invt[g]);
            for (int r = 1; r <= 3; ++r) fwrite(6, "(5X,3F12.6)", opm(g, r, 1), opm(g, r, 2), opm(g, r, 3));
        }
    }
    // The table comes first and the coupling check second, so matrices that fail to bear out the
    // characters stop the run before the SALCs are built from them.
    symmul_table(g_chr.data(), print);
    symcup(g_chr.data(), print, master);
    cipa(print, master);
    // The nuclear basis of a NEO run gets its symmetry functions from the same tables.
    if (NEOJOB.neorun == 1 && NEO_STEPS.neosym) NEO_STEPS.neosym();
}

// ---- Gram-Schmidt ----

void symsmd(double* v, double* norms, int n, int ld) {
    // Works column by column, subtracting each projection from the already updated vj, which
    // limits the growth of rounding error. Column i must be finished before it serves as a
    // reference for later ones.
    for (int j = 0; j < n; ++j) {
        double* vj = v + size_t(j) * ld;
        for (int i = 0; i < j; ++i) {
            const double* vi = v + size_t(i) * ld;
            double dot = 0;
            for (int k = 0; k < n; ++k) dot += vi[k] * vj[k];
            for (int k = 0; k < n; ++k) vj[k] -= dot * vi[k];
        }
        double nn = 0;
        for (int k = 0; k < n; ++k) nn += vj[k] * vj[k];
        nn = std::sqrt(nn);
        norms[j] = nn;
        // A column that depends on earlier ones is left unscaled and nearly zero. Dividing would
        // blow rounding noise up to unit length, and later columns would then be projected against
        // it.
        if (nn >= 1.0e-10)
            for (int k = 0; k < n; ++k) vj[k] /= nn;
    }
}

void symsmc(double* vre, double* vim, double* norms, int n, int ld) {
    for (int j = 0; j < n; ++j) {
        double* rj = vre + size_t(j) * ld;
        double* ij = vim + size_t(j) * ld;
        for (int i = 0; i < j; ++i) {
            const double* ri = vre + size_t(i) * ld;
            const double* ii = vim + size_t(i) * ld;
            double cr = 0, ci = 0;
            // The projection is conj(vi) times vj, summed over the rows and kept as cr + i ci. The
            // conjugate makes the product of a vector with itself its squared length: for (1, i)
            // it is 2, where the plain product would be 0.
            for (int k = 0; k < n; ++k) {
                cr += ri[k] * rj[k] + ii[k] * ij[k];
                ci += ri[k] * ij[k] - ii[k] * rj[k];
            }
            for (int k = 0; k < n; ++k) {
                const double ar = ri[k], ai = ii[k];
                // Subtracts the complex product (cr + i ci)(ar + i ai), written out in its real
                // and imaginary parts.
                rj[k] -= cr * ar - ci * ai;
                ij[k] -= cr * ai + ci * ar;
            }
        }
        double nn = 0;
        for (int k = 0; k < n; ++k) nn += rj[k] * rj[k] + ij[k] * ij[k];
        nn = std::sqrt(nn);
        norms[j] = nn;
        // Both parts are divided by the common norm, so the phase of the column is kept. A
        // near-zero column stays unscaled, and symcup recognises it by its recorded norm.
        if (nn >= 1.0e-10)
            for (int k = 0; k < n; ++k) rj[k] /= nn, ij[k] /= nn;
    }
}

}  // namespace korvid

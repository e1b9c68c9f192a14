// The model set-up and the bonded terms against the independent evaluation of
// mm_reference.py (reference.txt), the gradient against central differences, and the keyword,
// parameter-file and structure rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/format.h"
#include "input/cardio.h"
#include "mm/mm.h"
#include "mm/text.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A deck holding the fixture's structure and keyword lines (plus extra ones) on unit 5.
std::string deck(const std::string& xyz, const std::string& keys) {
    return " $FELXYZ\n" + xyz + " $END\n $FELKEY\n" + keys + " $END\n";
}

// Sets up a model from deck text; parameter files are found beside the deck.
void setup(const std::string& text) {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, text);
    feldin(5, 6);
    unbind_card_text(5);
}

void setup_fixture(const std::string& name, const std::string& extra = "") {
    const std::string base = name.substr(0, name.find('_'));
    setup(deck(slurp(DATA + base + ".xyz"), slurp(DATA + name + ".key") + extra));
}

struct Ref {
    double e;
    int n;
};
std::map<std::string, Ref> reference() {
    std::map<std::string, Ref> r;
    std::ifstream in(DATA + "reference.txt");
    std::string name, term;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        Ref x{};
        w >> name >> term >> x.e >> x.n;
        r[name + " " + term] = x;
    }
    return r;
}

double energy_now() { return energy(); }

}  // namespace

TEST(MmText, Scanners) {
    int next = 1;
    EXPECT_EQ(gettext("  VDW-CUTOFF  9.0", next), fitted("VDW-CUTOFF", 20));
    EXPECT_EQ(next, 13);
    next = 1;
    EXPECT_EQ(getword("123 N-H2,C", next, 10), fitted("N-H2", 10));
    EXPECT_EQ(next, 10);
    next = 1;
    EXPECT_EQ(getnumb("  -42,7", next), -42);
    EXPECT_EQ(next, 6);
    next = 1;
    EXPECT_EQ(getnumb("abc", next), 0);
    EXPECT_EQ(next, 1);
    next = 1;
    EXPECT_EQ(getstring("TITLE \"water box\" 3", next, 12), fitted("water box", 12));
    EXPECT_EQ(numeral(7), "007");
    EXPECT_EQ(trimtext(std::string("ab\0cd", 5)), 2);
}

TEST(MmParameters, TorphaseFilesTermsByFold) {
    // Terms after a fold of 0 are not read; phases come into -180..180.
    int32_t ft[6] = {3, 1, 0, 2, 0, 0};
    double vt[6] = {0.5, 1.2, 9, 9, 0, 0}, st[6] = {540, -190, 0, 0, 0, 0};
    torphase(ft, vt, st);
    EXPECT_DOUBLE_EQ(vt[0], 1.2);
    EXPECT_DOUBLE_EQ(st[0], 170.0);
    EXPECT_DOUBLE_EQ(vt[2], 0.5);
    EXPECT_DOUBLE_EQ(st[2], 180.0);
    EXPECT_DOUBLE_EQ(vt[1], 0.0);
}

// Every printed component and count of each fixture equals the independent evaluation.
TEST(MmEnergy, ComponentsMatchIndependentEvaluation) {
    const auto ref = reference();
    ASSERT_FALSE(ref.empty());
    const struct {
        const char* term;
        int comp;
    } terms[] = {{"bond", T_BOND}, {"angle", T_ANGLE}, {"torsion", T_TORSION}, {"improper", T_IMPROP},
                 {"imptors", T_IMPTOR}};
    for (const char* name : {"ethane", "butane", "nma", "butane_qm", "butane_simomm"}) {
        SCOPED_TRACE(name);
        setup_fixture(name);
        double e = 0;
        analysis(e);
        double sum = 0;
        for (const auto& t : terms) {
            const Ref& r = ref.at(std::string(name) + " " + t.term);
            SCOPED_TRACE(t.term);
            EXPECT_NEAR(ENERGI.e[size_t(t.comp)], r.e, 2e-9);
            // A term the model has nothing for is switched off and not evaluated.
            if (POTENT.use[size_t(t.comp)]) {
                EXPECT_EQ(ACTION.n[size_t(t.comp)], r.n);
            } else {
                EXPECT_EQ(r.n, 0);
            }
            sum += r.e;
            // The per-atom partition adds up to the component.
            double part = 0;
            for (int i = 1; i <= ATOMST.n; ++i) part += ANALYZ.a[t.comp][size_t(i)];
            EXPECT_NEAR(part, ENERGI.e[size_t(t.comp)], 1e-12);
        }
        EXPECT_NEAR(e, sum, 1e-8);
        // The gradient driver and the energy-only driver give the same total.
        std::vector<double> g;
        double eg = 0;
        gradient(eg, g);
        EXPECT_NEAR(eg, e, 1e-10);
        EXPECT_NEAR(energy(), e, 1e-10);
    }
}

// Analytic gradients against central differences of the package's own energy.
TEST(MmEnergy, GradientMatchesCentralDifferences) {
    for (const char* name : {"ethane", "butane", "nma", "butane_qm", "butane_simomm"}) {
        SCOPED_TRACE(name);
        setup_fixture(name);
        std::vector<double> g;
        double e = 0;
        gradient(e, g);
        const double h = 1e-5;
        double* xyz[3] = {ATOMST.x.data(), ATOMST.y.data(), ATOMST.z.data()};
        double worst = 0;
        for (int i = 1; i <= ATOMST.n; ++i)
            for (int j = 0; j < 3; ++j) {
                const double keep = xyz[j][i];
                xyz[j][i] = keep + h;
                const double ep = energy_now();
                xyz[j][i] = keep - h;
                const double em = energy_now();
                xyz[j][i] = keep;
                worst = std::max(worst, std::fabs((ep - em) / (2 * h) - g[size_t(3 * (i - 1) + j)]));
            }
        EXPECT_LT(worst, 1e-6);
    }
}

// The same records as keyword lines (PARAMETERS NONE) give the same model and energies.
TEST(MmParameters, KeywordRecordsEqualTheFile) {
    setup_fixture("nma");
    double e_file = 0;
    analysis(e_file);
    const auto comps = ENERGI.e;
    const auto counts = ACTION.n;
    std::string keys = "PARAMETERS NONE\n";
    std::istringstream prm(slurp(DATA + "nma.prm"));
    for (std::string l; std::getline(prm, l);) keys += l + "\n";
    setup(deck(slurp(DATA + "nma.xyz"), keys));
    double e_keys = 0;
    analysis(e_keys);
    EXPECT_EQ(e_keys, e_file);
    EXPECT_EQ(ENERGI.e, comps);
    EXPECT_EQ(ACTION.n, counts);
}

TEST(MmParameters, KeywordLinesOverrideTheFileAndTheLastFileWins) {
    // A BOND line replaces the file's entry of its key.
    setup_fixture("butane", "BOND 1 1 250.0 1.5400\n");
    EXPECT_DOUBLE_EQ(BOND.bk[1], 250.0);
    EXPECT_DOUBLE_EQ(BOND.bl[1], 1.54);
    // Of two PARAMETERS lines the second is read (ethane_mm has a bond unit of 71.94).
    setup(deck(slurp(DATA + "butane.xyz"), "PARAMETERS ethane_mm\nPARAMETERS amber_alkanol.prm\n"));
    EXPECT_DOUBLE_EQ(BNDPOT.bndunit, 1.0);
    EXPECT_DOUBLE_EQ(BOND.bk[1], 310.0);
    // A BONDUNIT keyword line overrides the file's option.
    setup_fixture("ethane", "BONDUNIT 1.5\n");
    EXPECT_DOUBLE_EQ(BNDPOT.bndunit, 1.5);
}

// The newest version of the named file is read: with ethane_mm.prm and ethane_mm.prm_2 in one
// directory, the _2 file; a name without extension gets ".prm".
TEST(MmParameters, NewestVersionOfTheFileIsRead) {
    char tmpl[] = "/tmp/mm_prm_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string prm = slurp(DATA + "ethane_mm.prm");
    std::ofstream(dir + "/ethane_mm.prm") << prm;
    setup(deck(slurp(DATA + "ethane.xyz"), "PARAMETERS " + dir + "/ethane_mm\n"));
    const double unit = BNDPOT.bndunit;
    EXPECT_GT(unit, 1.0);
    std::ofstream(dir + "/ethane_mm.prm_2") << prm << "BONDUNIT 0.25\n";
    setup(deck(slurp(DATA + "ethane.xyz"), "PARAMETERS " + dir + "/ethane_mm\n"));
    EXPECT_DOUBLE_EQ(BNDPOT.bndunit, 0.25);
    std::ofstream(dir + "/ethane_mm.prm_3") << prm << "BONDUNIT 0.5\n";
    setup(deck(slurp(DATA + "ethane.xyz"), "PARAMETERS " + dir + "/ethane_mm.prm\n"));
    EXPECT_DOUBLE_EQ(BNDPOT.bndunit, 0.5);
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// The angle's ideal value follows the hydrogens on the centre besides the two ends.
TEST(MmParameters, AngleIdealFollowsHydrogenCount) {
    setup_fixture("ethane");
    for (int i = 1; i <= ANGLE.nangle; ++i) {
        const auto a = ANGLE.iang[size_t(i)];
        const bool hch = ATMTYP.atomic[size_t(a[0])] == 1 && ATMTYP.atomic[size_t(a[2])] == 1;
        // C-C-H: two further hydrogens (third value); H-C-H: one (second value).
        EXPECT_DOUBLE_EQ(ANGLE.anat[size_t(i)], hch ? 107.8 : 110.7);
    }
}

// The $FELKEY group ends only at its $END card: words holding END do not end it.
TEST(MmKeywords, GroupEndsAtItsEndCard) {
    setup(deck(slurp(DATA + "ethane.xyz"),
               "PARAMETERS ethane_mm\nOPBENDUNIT 0.5\nECHO the bending description\nANGLEUNIT 0.03\n"));
    EXPECT_EQ(KEYS.nkey, 5);  // with the $END card
    EXPECT_DOUBLE_EQ(ANGPOT.opbunit, 0.5);
    EXPECT_DOUBLE_EQ(ANGPOT.angunit, 0.03);
}

// Active atoms: INACTIVE ranges, ACTIVE overriding, SPHERE selections and the interaction counts.
TEST(MmActive, SelectionsChangeTheCounts) {
    const struct {
        const char* keys;
        int nuse, nbond;
    } cases[] = {
        {"", 14, 13},
        {"INACTIVE -1 4\n", 10, 10},           // atoms 1 to 4 (the carbons): C-C bonds drop out
        {"INACTIVE 3\nINACTIVE 3\n", 13, 13},   // an atom listed twice is made inactive once
        {"INACTIVE 1\nACTIVE 7\n", 1, 1},       // ACTIVE overrides INACTIVE
        {"SPHERE 1 1.2\n", 4, 4},               // atom 1 and its three hydrogens
        {"SPHERE 1 1.2\nACTIVE 14\n", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        setup_fixture("butane", c.keys);
        EXPECT_EQ(USAGE.nuse, c.nuse);
        double e = 0;
        analysis(e);
        EXPECT_EQ(ACTION.n[T_BOND], c.nbond);
    }
}

TEST(MmGroups, IntergroupInteractionsOnly) {
    // Two groups and no SELECT-GROUP: only interactions between them count.
    setup_fixture("butane", "GROUP 1 -1 2 -5 9\nGROUP 2 -3 4 -10 14\n");
    double e = 0;
    analysis(e);
    EXPECT_EQ(ACTION.n[T_BOND], 1);      // C2-C3
    // Those about C2-C3, and those about C1-C2 or C3-C4 that reach into the other group.
    EXPECT_EQ(ACTION.n[T_TORSION], 15);
    double w = 0;
    EXPECT_FALSE(groups(w, 2, 1, 2));
    EXPECT_TRUE(groups(w, 4, 1, 2, 3, 4));
    EXPECT_DOUBLE_EQ(w, 1.0);
}

// $FELXYZ labels 10, 20, 30 are renumbered.
TEST(MmStructure, LabelsAreRenumbered) {
    const std::string xyz = "3 water trimer\n10 O 0.0 0.0 0.0 1 20\n20 H 0.96 0.0 0.0 2 10 30\n30 H 1.2 0.9 0.0 2 20\n";
    initial();
    bind_card_text(5, " $FELXYZ\n" + xyz + " $END\n");
    int32_t ieof = 0;
    card_rewind(5);
    std::string line;
    card_read_line(5, line);
    readxyz(5, 6);
    unbind_card_text(5);
    EXPECT_EQ(ATOMST.n, 3);
    EXPECT_EQ(TITLES.ltitle, 12);
    EXPECT_EQ(TITLES.title.substr(0, 12), "WATER       ");
    EXPECT_EQ(COUPLE.n12[2], 2);
    EXPECT_EQ(COUPLE.i12[2][1], 1);
    EXPECT_EQ(COUPLE.i12[2][2], 3);
    EXPECT_EQ(COUPLE.i12[1][1], 2);
    EXPECT_EQ(ATMTYP.tag[3], 3);
    (void)ieof;
}

// The parameter file made from OpenMM's amber99sb.xml gives OpenMM's own energies of n-butane.
TEST(MmEnergy, ButaneMatchesOpenMM) {
    setup_fixture("butane");
    double e = 0;
    analysis(e);
    std::ifstream in(DATA + "openmm_butane.txt");
    std::map<std::string, double> omm;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string term;
        double v = 0;
        w >> term >> v;
        omm[term] = v;
    }
    ASSERT_EQ(omm.size(), 3u);
    EXPECT_NEAR(ENERGI.e[T_BOND], omm["bond"], 1e-8);
    EXPECT_NEAR(ENERGI.e[T_ANGLE], omm["angle"], 1e-8);
    EXPECT_NEAR(ENERGI.e[T_TORSION], omm["torsion"], 1e-8);
}

namespace {
// A planar ring of n carbons (C-C 1.54) with two hydrogens each, types 1 (C) and 2 (H).
std::string ring_xyz(int n) {
    std::ostringstream s;
    s << 3 * n << " ring\n";
    const double r = 1.54 / (2 * std::sin(M_PI / n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        s << i + 1 << " C " << r * std::cos(a) << " " << r * std::sin(a) << " 0.0 1 " << (i + n - 1) % n + 1 << " "
          << (i + 1) % n + 1 << " " << n + 2 * i + 1 << " " << n + 2 * i + 2 << "\n";
    }
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        for (int k = 0; k < 2; ++k)
            s << n + 2 * i + k + 1 << " H " << (r + 0.63) * std::cos(a) << " " << (r + 0.63) * std::sin(a) << " "
              << (k ? -0.89 : 0.89) << " 2 " << i + 1 << "\n";
    }
    return s.str();
}
const char* RING_KEYS =
    "PARAMETERS NONE\n"
    "ATOM 1 1 C \"ring carbon\" 6 12.0 4\nATOM 2 2 H \"hydrogen\" 1 1.008 1\n"
    "BOND 1 2 340.0 1.09\nANGLE 1 1 2 50.0 109.5\nANGLE 2 1 2 35.0 109.5\nTORSION 2 1 1 2 0.15 0.0 3\n"
    "TORSION 1 1 1 2 0.16 0.0 3\n";
}  // namespace

// Bonds, angles and torsions inside 4- and 5-membered rings take the ring tables, and a ring
// term whose key the ring table lacks never falls back to the general table.
TEST(MmParameters, RingTablesWithoutFallBack) {
    for (int n : {4, 5}) {
        SCOPED_TRACE(n);
        const std::string tag = std::to_string(n);
        setup(deck(ring_xyz(n), std::string(RING_KEYS) + "BOND 1 1 999.0 1.60\nBOND" + tag + " 1 1 300.0 1.54\n" +
                                    "ANGLE 1 1 1 99.0 109.5\nANGLE" + tag + " 1 1 1 60.0 " + (n == 4 ? "90.0" : "108.0") +
                                    "\nTORSION 1 1 1 1 9.0 0.0 3\nTORSION" + tag + " 1 1 1 1 0.5 0.0 2\n"));
        EXPECT_EQ(n == 4 ? RING.r4.size() : RING.r5.size(), 1u);
        for (int i = 1; i <= BOND.nbond; ++i) {
            const auto b = BOND.ibnd[size_t(i)];
            if (ATMTYP.atomic[size_t(b[0])] == 6 && ATMTYP.atomic[size_t(b[1])] == 6) {
                EXPECT_DOUBLE_EQ(BOND.bk[size_t(i)], 300.0);
            }
        }
        for (int i = 1; i <= ANGLE.nangle; ++i) {
            const auto a = ANGLE.iang[size_t(i)];
            if (ATMTYP.atomic[size_t(a[0])] == 6 && ATMTYP.atomic[size_t(a[2])] == 6) {
                EXPECT_DOUBLE_EQ(ANGLE.anat[size_t(i)], n == 4 ? 90.0 : 108.0);
            }
        }
        int ring_torsions = 0;
        for (int i = 1; i <= TORST.ntors; ++i) {
            const auto t = TORST.itors[size_t(i)];
            bool all_c = true;
            for (int a : t) all_c = all_c && ATMTYP.atomic[size_t(a)] == 6;
            if (!all_c) continue;
            ++ring_torsions;
            EXPECT_DOUBLE_EQ(TORST.t[size_t(i)][2].v, 0.5);
            EXPECT_DOUBLE_EQ(TORST.t[size_t(i)][3].v, 0.0);
        }
        EXPECT_EQ(ring_torsions, n);
    }
}

TEST(MmParametersDeath, RingBondMissingFromItsTableIsUndefined) {
    // The general table holds the C-C key, the 4-ring table only another one.
    EXPECT_EXIT(
        {
            setup(deck(ring_xyz(4), std::string(RING_KEYS) + "BOND 1 1 310.0 1.54\nBOND4 1 2 1.0 1.0\n"
                                                             "ANGLE 1 1 1 40.0 90.0\nTORSION 1 1 1 1 0.1 0.0 3\n"));
            std::exit(3);
        },
        testing::ExitedWithCode(143), "");
}

// Term switches: NONE (four letters compared) switches a term off, ONLY switches every other
// term off except torsion-torsion; a later line overrides an earlier one; keywords are whole words.
TEST(MmOptions, TermKeywords) {
    const struct {
        std::vector<std::string> lines;
        int term;
        bool on;
    } cases[] = {
        {{"VDWTERM"}, T_VDW, true},
        {{"VDWTERM NONE"}, T_VDW, false},
        {{"vdwterm nonesuch"}, T_VDW, false},
        {{"VDWTERMS NONE"}, T_VDW, true},
        {{"BONDTERM ONLY"}, T_ANGLE, false},
        {{"BONDTERM ONLY"}, T_BOND, true},
        {{"BONDTERM ONLY", "ANGLETERM ONLY"}, T_BOND, false},
        {{"TORTORTERM", "BONDTERM ONLY"}, T_TORTOR, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        POTENT.use.fill(true);
        for (const auto& l : c.lines) prmkey(l);
        EXPECT_EQ(POTENT.use[size_t(c.term)], c.on);
    }
    // Values: a word after a number is not read; a second POLAR-DAMP value is optional.
    ELECTR = Electr{};
    prmkey("DIELECTRIC water");
    EXPECT_DOUBLE_EQ(ELECTR.dielec, 1.0);
    prmkey("POLAR-DAMP 0.39");
    EXPECT_DOUBLE_EQ(POLPOT.pdamp, 0.39);
    EXPECT_DOUBLE_EQ(POLPOT.pdamp2, 1.0);
    prmkey("VDW-14-USE NONE");
    EXPECT_EQ(VDWPOT.v4scale, 1);
    prmkey("forcefield amber-style-alkane-and-alcohol");
    EXPECT_EQ(PARAMS.forcefield, "AMBER-STYLE-ALKANE-A");
}

// The report of a model without an active atom: the gradient of every atom is printed and the
// RMS gradient is 0, not a division by zero.
TEST(MmAnalyze, NoActiveAtom) {
    for (const char* keys : {"INACTIVE -1 14\n", ""}) {
        SCOPED_TRACE(keys);
        setup_fixture("butane", keys);
        EXPECT_EQ(USAGE.nuse, *keys ? 0 : 14);
        testing::internal::CaptureStdout();
        analyze();
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("NaN"), std::string::npos);
        EXPECT_EQ(out.find("nan"), std::string::npos);
        const size_t rms = out.find("MM RMS Gradient      : ");
        ASSERT_NE(rms, std::string::npos);
        const std::string value = out.substr(rms + 23, 15);
        if (*keys) {
            EXPECT_EQ(value, "     0.0000D+00");
            EXPECT_NE(out.find("MM Gradient Norm     :      0.0000D+00"), std::string::npos);
        } else {
            EXPECT_GT(std::stod(value), 0.1);
        }
        // every atom's gradient line, active or not
        size_t lines = 0;
        for (size_t p = out.find("dE/dz"); (p = out.find('\n', p + 1)) != std::string::npos && lines < 20;) {
            if (out.compare(p + 1, 10, std::string(10, ' ')) != 0 || out.size() < p + 13 || out[p + 13] == ' ') break;
            ++lines;
        }
        EXPECT_EQ(lines, 14u);
    }
}

// Each bonded energy form gives its component as the gradient and analysis forms do; the
// extra-term hooks clear the last component in every form and compute nothing.
TEST(MmEnergy, EnergyFormsAndExtraHooks) {
    setup_fixture("nma", "EXTRATERM\n");
    ASSERT_TRUE(POTENT.use[T_EXTRA]);
    const struct {
        int comp;
        void (*energy_form)();
        void (*gradient_form)();
        void (*analysis_form)();
    } forms[] = {{T_BOND, ebond, ebond1, ebond3},       {T_ANGLE, eangle, eangle1, eangle3},
                 {T_IMPROP, eimprop, eimprop1, eimprop3}, {T_IMPTOR, eimptor, eimptor1, eimptor3},
                 {T_TORSION, etors, etors1, etors3}};
    for (const auto& f : forms) {
        ENERGI.e[size_t(f.comp)] = 1e6;
        f.energy_form();
        const double e = ENERGI.e[size_t(f.comp)];
        EXPECT_NE(e, 0.0) << f.comp;
        f.gradient_form();
        EXPECT_DOUBLE_EQ(ENERGI.e[size_t(f.comp)], e) << f.comp;
        f.analysis_form();
        EXPECT_NEAR(ENERGI.e[size_t(f.comp)], e, 1e-12) << f.comp;
    }
    ENERGI.e[T_EXTRA] = 7.0;
    for (int i = 1; i <= ATOMST.n; ++i) DERIV.d[T_EXTRA][size_t(i)] = {1, 2, 3}, ANALYZ.a[T_EXTRA][size_t(i)] = 4;
    ACTION.n[T_EXTRA] = 9;
    const double total = energy();
    EXPECT_EQ(ENERGI.e[T_EXTRA], 0.0);
    double sum = 0;
    for (int c = 1; c <= NCOMP; ++c) sum += ENERGI.e[size_t(c)];
    EXPECT_DOUBLE_EQ(total, sum);
    ENERGI.e[T_EXTRA] = 7.0;
    double e = 0;
    std::vector<double> g;
    gradient(e, g);
    EXPECT_DOUBLE_EQ(e, total);
    for (int i = 1; i <= ATOMST.n; ++i) EXPECT_EQ(DERIV.d[T_EXTRA][size_t(i)], (std::array<double, 3>{0, 0, 0}));
    analysis(e);
    EXPECT_NEAR(e, total, 1e-12);
    EXPECT_EQ(ACTION.n[T_EXTRA], 0);
    for (int i = 1; i <= ATOMST.n; ++i) EXPECT_EQ(ANALYZ.a[T_EXTRA][size_t(i)], 0.0);
    for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
    extra2(1);
    for (const auto& row : HESSN.h)
        for (int k = 1; k <= ATOMST.n; ++k) EXPECT_EQ(row[size_t(k)], (std::array<double, 3>{0, 0, 0}));
}

// Parameter-file records whose class or type lies beyond the directly indexed tables stop the
// run before anything is stored; the last class and type of the tables are taken.
TEST(MmParametersDeath, ClassOrTypeBeyondTheTables) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"VDW     250   1.9   0.1", "Too many Atom Classes"},
        {"STRBND  300   1.0   1.0   1.0", "Too many Atom Classes"},
        {"ANGANG  251   1.0   1.0   1.0", "Too many Atom Classes"},
        {"CHARGE  500   0.1", "Too many Atom Types"},
        {"POLARIZE 600  1.0", "Too many Atom Types"},
        {"ATOM    500   1   C   \"carbon\"   6  12.011  4", "Too many Atom Types"},
        {"ATOM    5   250   C   \"carbon\"   6  12.011  4", "Too many Atom Classes"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                dup2(2, 1);
                initprm();
                readprm_lines({c.line});
                std::exit(3);
            },
            testing::ExitedWithCode(143), std::string("READPRM  --  ") + c.message + ".*FELDOR is Unable to Continue")
            << c.line;
    initprm();
    readprm_lines({"VDW     249   1.9   0.1", "CHARGE  499   0.25", "ATOM    499   249   C   \"carbon\"   6  12.011  4"});
    EXPECT_DOUBLE_EQ(PARAMS.vdw[249][0], 1.9);
    EXPECT_DOUBLE_EQ(PARAMS.chg[499], 0.25);
    EXPECT_EQ(KATOMS.atmcls[499], 249);
}

namespace {
int energy_calls = 0;
double counted_energy() {
    ++energy_calls;
    return energy();
}
}  // namespace

// numgrad: 6 energies per atom, the coordinates left bit-identical, and the analytic gradient
// within the step's error; with every term off the driver gives 0 everywhere.
TEST(MmEnergy, NumericalGradient) {
    setup_fixture("nma");
    const auto x0 = ATOMST.x, y0 = ATOMST.y, z0 = ATOMST.z;
    std::vector<double> num, ana;
    energy_calls = 0;
    numgrad(counted_energy, num, 1e-5);
    EXPECT_EQ(energy_calls, 6 * ATOMST.n);
    EXPECT_EQ(ATOMST.x, x0);
    EXPECT_EQ(ATOMST.y, y0);
    EXPECT_EQ(ATOMST.z, z0);
    double e = 0;
    gradient(e, ana);
    ASSERT_EQ(num.size(), ana.size());
    double big = 0;
    for (size_t k = 0; k < num.size(); ++k) {
        EXPECT_NEAR(num[k], ana[k], 1e-5) << k;
        big = std::max(big, std::fabs(ana[k]));
    }
    EXPECT_GT(big, 1.0);
    POTENT.use.fill(false);
    gradient(e, ana);
    EXPECT_EQ(e, 0.0);
    for (double v : ana) EXPECT_EQ(v, 0.0);
    for (int c = 1; c <= NCOMP; ++c) EXPECT_EQ(ENERGI.e[size_t(c)], 0.0);
}

// readprm reads the file open on its unit to the end (long lines cut at 80 columns, CR LF line
// ends taken); the set-up holds the parameter file's unit only while it reads it.
TEST(MmParameters, ReadFromAnOpenUnit) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("BOND      1    2          340.00     1.0900\r\n", f);
    std::fputs(("ANGLE     2    1    2      35.00     109.50" + std::string(60, ' ') + "   9.99\n").c_str(), f);
    std::fputs("CHARGE    7   -0.25", f);  // no line end at the end of the file
    std::rewind(f);
    ASSERT_EQ(unit_stream(41), nullptr);
    set_unit_stream(41, f);
    initprm();
    readprm(41);
    set_unit_stream(41, nullptr);
    std::fclose(f);
    ASSERT_EQ(PARAMS.bond[0].e.size(), 1u);
    EXPECT_EQ(PARAMS.bond[0].e[0].key, "001002");
    EXPECT_DOUBLE_EQ(PARAMS.bond[0].e[0].k, 340.0);
    EXPECT_DOUBLE_EQ(PARAMS.bond[0].e[0].len, 1.09);
    ASSERT_EQ(PARAMS.angle[0].e.size(), 1u);
    EXPECT_DOUBLE_EQ(PARAMS.angle[0].e[0].ang[0], 109.5);
    EXPECT_DOUBLE_EQ(PARAMS.angle[0].e[0].ang[1], 0.0);  // the value past column 80 is not read
    EXPECT_DOUBLE_EQ(PARAMS.chg[7], -0.25);
    setup_fixture("ethane");
    const int unit = freeunit();
    EXPECT_EQ(unit_stream(unit), nullptr);
    EXPECT_EQ(unit, 1);
}

namespace {
// readxyz on the cards of a $FELXYZ group.
void read_structure(const std::string& cards) {
    initial();
    bind_card_text(5, " $FELXYZ\n" + cards + " $END\n");
    card_rewind(5);
    std::string header;
    card_read_line(5, header);
    readxyz(5, 6);
    unbind_card_text(5);
}
}  // namespace

// The structure cards: a count without title, bonded lists put in order, long names cut, no atom,
// and the print of each.
TEST(MmStructure, CardsAndPrint) {
    const struct {
        const char* cards;
        int n, ltitle;
        const char* printed;  // a line prtxyz must print
    } cases[] = {
        {"2\n1 OW 0.0 0.0 0.0 1 2\n2 HW1 0.96 0.0 0.0 2 1\n", 2, 0, "     2\n"},
        {"3 water trimer\n1 H1 0.0 0.0 0.0 2 2\n2 O 0.96 0.0 0.0 1 3 1\n3 HYDROGENATOMX 1.2 0.9 0.0 2 2\n", 3, 12,
         "     3  WATER       \n"},
        {"3 chain\n1 C1 0 0 0 1 2\n2 C2 1.5 0 0 1 3 1\n3 C3 3 0 0 1 2\n", 3, 5,
         "    2  C2     1.500000    0.000000    0.000000    1    1    3\n"},
        {"0 empty\n", 0, 5, "     0  EMPTY\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cards);
        read_structure(c.cards);
        EXPECT_EQ(ATOMST.n, c.n);
        EXPECT_EQ(TITLES.ltitle, c.ltitle);
        for (int i = 1; i <= ATOMST.n; ++i)
            for (int k = 2; k <= COUPLE.n12[size_t(i)]; ++k)
                EXPECT_LT(COUPLE.i12[size_t(i)][size_t(k - 1)], COUPLE.i12[size_t(i)][size_t(k)]);
        testing::internal::CaptureStdout();
        prtxyz(6);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5 + ATOMST.n);
    }
    read_structure("3 trimer\n1 H1 0.0 0.0 0.0 2 2\n2 O 0.96 0.0 0.0 1 3 1\n3 HYDROGENATOMX 1.2 0.9 0.0 2 2\n");
    EXPECT_EQ(ATMTYP.name[3], "HYDROGENAT");
}

// Fewer atom cards than the count: the reading stops at the atom that is missing, rather than
// leave atoms without position or bonds in the model.
TEST(MmStructureDeath, AtomCardsEndEarly) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            read_structure("3 short\n1 C1 0 0 0 1 2\n2 C2 1.5 0 0 1 1\n");
            std::exit(3);
        },
        testing::ExitedWithCode(143), "READXYZ  --  Error in Coordinate File at Atom     3.*FELDOR is Unable to Continue");
}

namespace {
// linkin in mode 1 (and toptin) on the butane model with the given $LINK and $TOPTMZ cards.
void link_butane(const std::string& groups) {
    setup_fixture("butane");
    bind_card_text(5, groups);
    linkin(1);
    toptin();
    unbind_card_text(5);
}
int active_flags() {
    int n = 0;
    for (int i = 1; i <= ATOMST.n; ++i) n += USAGE.use[size_t(i)] ? 1 : 0;
    return n;
}
}  // namespace

// The links of a QM region: one per QM-MM bond in the order of the QM atoms and their neighbour
// lists, an MM atom bonded to two QM atoms in two links but made inactive once, so the active
// count always equals the active flags; $TOPTMZ words and defaults.
TEST(MmLinks, BoundaryBondsAndActiveAtoms) {
    const struct {
        const char* groups;
        int nlink, nuse;
        std::vector<std::array<int32_t, 3>> links;
        const char* mode;
        const char* method;
    } cases[] = {
        {" $LINK IMOMM=.TRUE. IQMATM(1)=1,5,6,7 $END\n", 1, 9, {{1, 5, 2}}, "dtncg ", "iccg  "},
        {" $LINK SIMOMM=.TRUE. IQMATM(1)=1,5,6,7 $END\n $TOPTMZ TMODE=NEWTON $END\n", 1, 10, {{1, 5, 2}}, "newton",
         "iccg  "},
        // C3 and C1 in the QM region: C2 lies between them and enters two links, but counts once
        {" $LINK IMOMM=.TRUE. IQMATM(1)=3,1 $END\n $TOPTMZ TMETH=DIAG TMODE=WRONG $END\n", 8, 5,
         {{1, 3, 2}, {1, 4, 4}, {1, 5, 10}, {1, 6, 11}, {2, 7, 2}, {2, 8, 5}, {2, 9, 6}, {2, 10, 7}}, "      ",
         "diag  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        NWTOPT = Nwtopt{};
        link_butane(c.groups);
        EXPECT_EQ(FELOPT.qmmm, 1);
        ASSERT_EQ(QMMM1.nlink, c.nlink);
        EXPECT_EQ(USAGE.nuse, c.nuse);
        EXPECT_EQ(active_flags(), USAGE.nuse);
        for (int k = 0; k < int(c.links.size()) && k < QMMM1.nlink; ++k) EXPECT_EQ(QMMM3.jlink[size_t(k + 1)], c.links[size_t(k)]) << k;
        EXPECT_DOUBLE_EQ(QMMM3.rlink[1], 1.07);
        EXPECT_DOUBLE_EQ(QMMM3.blink[1], 1.54);
        EXPECT_EQ(NWTOPT.mode, c.mode);
        EXPECT_EQ(NWTOPT.method, c.method);
    }
    // No $LINK group: QM/MM off.
    link_butane(" $TOPTMZ GRDMIN=0.01 $END\n");
    EXPECT_EQ(FELOPT.qmmm, 0);
    EXPECT_EQ(FELOPT.mmonly, 0);
    EXPECT_DOUBLE_EQ(NWTOPT.grdmin, 0.01);
}

// Report lines of energies of 1e10 and more: van der Waals in the D form, bonds in the F form.
TEST(MmAnalyze, LargeEnergiesInTheirForms) {
    setup_fixture("butane_nb");
    // H43 pushed to 0.3 Angstrom from H11: a huge van der Waals pair; the bond unit scaled so that
    // the stretched bonds give 2e10.
    ATOMST.x[14] = ATOMST.x[5] + 0.3, ATOMST.y[14] = ATOMST.y[5], ATOMST.z[14] = ATOMST.z[5];
    ebond();
    BNDPOT.bndunit *= 2e10 / ENERGI.e[T_BOND];
    testing::internal::CaptureStdout();
    analyze();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    auto line_of = [&](const char* label) {
        const size_t p = out.find(label);
        return p == std::string::npos ? std::string() : out.substr(p, out.find('\n', p) - p);
    };
    const std::string bond = line_of(" Bond Stretching"), vdw = line_of(" Other van der Waals");
    EXPECT_NE(bond.find("20000000000.0000"), std::string::npos) << bond;
    EXPECT_NE(vdw.find("D+"), std::string::npos) << vdw;
    EXPECT_GE(ENERGI.e[T_VDW], 1e10);
    EXPECT_EQ(line_of(" Angle Bending").find("D+"), std::string::npos);
    EXPECT_NE(out.find(" Total Potential Energy :"), std::string::npos);
    EXPECT_NE(line_of(" Total Potential Energy :").find("D+"), std::string::npos);
}

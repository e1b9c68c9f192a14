// PDB records of the MM model: the builder, the writer and the reader with its choices and name
// standardisation; MOL2 files written and read back; the parameter listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

struct InTempDir {
    std::string old, dir;
    InTempDir() {
        char buf[4096];
        old = getcwd(buf, sizeof buf);
        char tmpl[] = "/tmp/mm_feldor_pdb_XXXXXX";
        dir = mkdtemp(tmpl);
        EXPECT_EQ(chdir(dir.c_str()), 0);
        FILES.filename = fitted("mol", 60);
        FILES.leng = 3;
        OUTPUTT.archive = true;
    }
    ~InTempDir() {
        EXPECT_EQ(chdir(old.c_str()), 0);
        EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    }
};
void put(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

// The answers to readpdb's prompts on the package's input unit.
struct Answers {
    std::FILE* f = nullptr;
    explicit Answers(const std::string& text) {
        f = std::tmpfile();
        std::fputs(text.c_str(), f);
        std::rewind(f);
        set_unit_stream(IOUNIT.input, f);
    }
    ~Answers() {
        set_unit_stream(IOUNIT.input, nullptr);
        std::fclose(f);
    }
};

// An ATOM or HETATM line in the published columns.
std::string atom_line(const char* rec, int serial, const char* name, char alt, const char* res, char chain, int seq,
                      char icode, double x, double y, double z) {
    // names of up to three characters start in the second column of their field
    const std::string nm = std::string(name).size() < 4 ? " " + std::string(name) : std::string(name);
    char buf[100];
    std::snprintf(buf, sizeof buf, "%-6s%5d %-4s%c%-3s %c%4d%c   %8.3f%8.3f%8.3f", rec, serial, nm.c_str(), alt, res,
                  chain, seq, icode, x, y, z);
    return std::string(buf) + "\n";
}

std::string run_readpdb(const std::string& answers = "") {
    Answers a(answers);
    PDB.npdb = 0;
    testing::internal::CaptureStdout();
    readpdb(40);
    return testing::internal::GetCapturedStdout();
}

// ACE-ALA-NME with all hydrogens in the package's atom order, then a water: atomic numbers,
// names and bonds, with the molecules and 1-3 / 1-4 lists.
void dipeptide_model() {
    struct A {
        int z;
        const char* name;
        std::vector<int> bonds;
    };
    const std::vector<A> atoms = {
        {6, "C", {2, 4, 5, 6}},  {6, "C", {1, 3, 7}},   {8, "O", {2}},         {1, "H", {1}},        {1, "H", {1}},
        {1, "H", {1}},           {7, "N", {2, 8, 11}},  {6, "C", {7, 9, 12, 13}}, {6, "C", {8, 10, 17}}, {8, "O", {9}},
        {1, "H", {7}},           {1, "H", {8}},         {6, "C", {8, 14, 15, 16}}, {1, "H", {13}},     {1, "H", {13}},
        {1, "H", {13}},          {7, "N", {9, 18, 19}}, {6, "C", {17, 20, 21, 22}}, {1, "H", {17}},    {1, "H", {18}},
        {1, "H", {18}},          {1, "H", {18}},        {8, "O", {24, 25}},    {1, "H", {23}},       {1, "H", {23}}};
    ATOMST.n = int(atoms.size());
    for (int i = 1; i <= ATOMST.n; ++i) {
        const A& a = atoms[size_t(i - 1)];
        ATMTYP.atomic[size_t(i)] = a.z;
        ATMTYP.mass[size_t(i)] = a.z == 1 ? 1.008 : 12.0;
        ATMTYP.name[size_t(i)] = fitted(a.name, 10);
        ATOMST.type[size_t(i)] = a.z;
        ATOMST.x[size_t(i)] = 0.1 * i, ATOMST.y[size_t(i)] = -0.25 * i, ATOMST.z[size_t(i)] = std::sin(1.0 * i);
        COUPLE.n12[size_t(i)] = int(a.bonds.size());
        COUPLE.i12[size_t(i)].fill(0);
        for (size_t b = 0; b < a.bonds.size(); ++b) COUPLE.i12[size_t(i)][b + 1] = a.bonds[b];
    }
    attach();
    molecule();
}

}  // namespace

// The reader on a file with a title, chains met as B then A, residue numbers 42, 42, 43 and an
// insertion code, a water between residues and unknown records: no prompt is written when the
// file has no alternate locations (it has an insertion code here, so that prompt is), residues
// are numbered over the file, HETATM atoms get 0, chains follow first appearance.
TEST(FeldorPdbReader, ResiduesChainsTitleAndHetero) {
    InTempDir tmp;
    std::string f = "HEADER    A SMALL Test Protein                                      \n";
    f += atom_line("ATOM", 1, "N", ' ', "GLY", 'B', 7, ' ', 1, 2, 3);
    f += atom_line("ATOM", 2, "CA", ' ', "GLY", 'B', 7, ' ', 1.5, 2, 3);
    f += atom_line("ATOM", 3, "N", ' ', "ALA", 'A', 42, ' ', 4, 5, 6);
    f += atom_line("ATOM", 4, "CA", ' ', "ALA", 'A', 42, ' ', 4.5, 5, 6);
    f += atom_line("HETATM", 5, "O", ' ', "HOH", 'A', 99, ' ', 9, 9, 9);
    f += atom_line("ATOM", 6, "N", ' ', "ALA", 'A', 43, ' ', 7, 8, 9);
    f += atom_line("ATOM", 7, "N", ' ', "ALA", 'A', 43, 'A', 7.5, 8, 9);
    f += "TER\nCONECT    1    2\nEND\n";
    put("mol.pdb", f);
    const std::string out = run_readpdb("\n");
    EXPECT_EQ(out.find("Alternate"), std::string::npos);
    EXPECT_NE(out.find(" Enter the Insert Records to include (A [ALL] NONE) :  "), std::string::npos) << out;
    ASSERT_EQ(PDB.npdb, 7);
    EXPECT_EQ(TITLES.title.substr(0, size_t(TITLES.ltitle)), "A SMALL Test Protein");
    const int res[] = {0, 1, 1, 2, 2, 0, 3, 4};
    const char* types[] = {"", "ATOM  ", "ATOM  ", "ATOM  ", "ATOM  ", "HETATM", "ATOM  ", "ATOM  "};
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(PDB.resnum[size_t(i)], res[i]) << i;
        EXPECT_EQ(PDB.pdbtyp[size_t(i)], types[i]) << i;
    }
    EXPECT_EQ(PDB.xpdb[1], 1.0);
    EXPECT_EQ(PDB.xpdb[3], 4.0);  // chain B first
    EXPECT_EQ(PDB.zpdb[5], 9.0);
    EXPECT_EQ(PDB.atmnam[2], " CA ");
    ASSERT_EQ(SEQUEN.nchain, 2);
    EXPECT_EQ(SEQUEN.chnnam[1], 'B');
    EXPECT_EQ(SEQUEN.chnnam[2], 'A');
    EXPECT_EQ(SEQUEN.ichain[1][0], 1);
    EXPECT_EQ(SEQUEN.ichain[1][1], 1);
    EXPECT_EQ(SEQUEN.ichain[2][0], 2);
    EXPECT_EQ(SEQUEN.ichain[2][1], 4);
    EXPECT_EQ(SEQUEN.nseq, 4);
}

// Alternate locations A and B with a blank answer keep A and the blank ones, the prompt shows
// [A] B; insertion codes with the answer NONE keep only blank codes; a second MODEL line ends
// each chain's pass with the message, so only the first model's atoms are read.
TEST(FeldorPdbReader, ChoicesAndModels) {
    InTempDir tmp;
    std::string f;
    f += atom_line("ATOM", 1, "N", ' ', "SER", 'A', 1, ' ', 1, 0, 0);
    f += atom_line("ATOM", 2, "CB", 'A', "SER", 'A', 1, ' ', 2, 0, 0);
    f += atom_line("ATOM", 3, "CB", 'B', "SER", 'A', 1, ' ', 3, 0, 0);
    f += atom_line("ATOM", 4, "N", ' ', "SER", 'A', 2, 'X', 4, 0, 0);
    put("mol.pdb", f);
    std::string out = run_readpdb("\nNONE\n");
    EXPECT_NE(out.find("\n Choose a Set of Alternate Atom Locations from ([A] B) :  "), std::string::npos) << out;
    ASSERT_EQ(PDB.npdb, 2);
    EXPECT_EQ(PDB.xpdb[2], 2.0);

    out = run_readpdb("b\nALL\n");
    ASSERT_EQ(PDB.npdb, 3);
    EXPECT_EQ(PDB.xpdb[2], 3.0);
    EXPECT_EQ(PDB.resnum[3], 2);

    std::string models = "MODEL        1\n";
    models += atom_line("ATOM", 1, "N", ' ', "GLY", 'A', 1, ' ', 1, 0, 0);
    models += atom_line("ATOM", 2, "N", ' ', "GLY", 'B', 2, ' ', 2, 0, 0);
    models += "ENDMDL\nMODEL        2\n";
    models += atom_line("ATOM", 1, "N", ' ', "GLY", 'A', 1, ' ', 5, 0, 0);
    models += atom_line("ATOM", 2, "N", ' ', "GLY", 'B', 2, ' ', 6, 0, 0);
    models += "ENDMDL\n";
    put("mol.pdb", models);
    out = run_readpdb();
    ASSERT_EQ(PDB.npdb, 2);
    EXPECT_EQ(PDB.xpdb[1], 1.0);
    EXPECT_EQ(PDB.xpdb[2], 2.0);
    size_t n = 0;
    for (size_t p = out.find("READPDB  --  File contains Multiple Models; First one Used"); p != std::string::npos;
         p = out.find("READPDB  --  File contains Multiple Models", p + 1))
        ++n;
    EXPECT_EQ(n, 2u);
}

// Name standardisation: the general rules for every residue, a residue's own rules only for it,
// names compared whole (blanks included).
TEST(FeldorPdbReader, NameStandardisation) {
    struct Case {
        const char *res, *in, *out;
    };
    const Case cases[] = {{"ILE", " CD ", " CD1"}, {"LEU", " CD ", " CD "}, {"XYZ", " HN ", " H  "},
                          {"XYZ", " HB1", " HB1"}, {"ALA", " HB1", "1HB "}, {"ALA", "HB1 ", "HB1 "},
                          {"GLY", " OT2", " OXT"}, {"NME", " CA ", " CH3"}, {"ACE", " HY2", "2H  "},
                          {"ASN", "HND1", "1HD2"}, {"THR", " OG ", " OG1"}, {"SER", " OG ", " OG "},
                          {"LYS", "HNZ3", "3HZ "}, {"HIS", " HNE", " HE2"}, {"HID", " HNE", " HNE"}};
    for (const Case& c : cases) {
        std::string name = c.in;
        fixpdb(c.res, name);
        EXPECT_EQ(name, c.out) << c.res << " '" << c.in << "'";
    }
}

// More chains than the reader's list holds, more residues than the sequence record holds and a
// line cut short inside its coordinates stop with a message through the package's stop (status
// 0) instead of writing past a table or keeping an atom without its coordinates.
TEST(FeldorPdbReaderDeathTest, TablesAndTruncatedFiles) {
    // The process holds the linear-algebra library's threads: the child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InTempDir tmp;
    struct Case {
        std::string file, message;
    };
    std::string chains, truncated, residues;
    for (int c = 0; c < 21; ++c) chains += atom_line("ATOM", c + 1, "N", ' ', "GLY", char('A' + c), c + 1, ' ', 1, 0, 0);
    truncated = atom_line("ATOM", 1, "N", ' ', "GLY", 'A', 1, ' ', 1, 2, 3) +
                atom_line("ATOM", 2, "CA", ' ', "GLY", 'A', 1, ' ', 1, 2, 3).substr(0, 40) + "\n";
    for (int r = 0; r < MAXRES + 1; ++r) residues += atom_line("ATOM", r + 1, "N", ' ', "GLY", 'A', r + 1, ' ', 1, 0, 0);
    const Case cases[] = {{chains, " READPDB  --  More than  20 Chains in the File"},
                          {truncated, " READPDB  --  Error in PDB File at Atom     2"},
                          {residues, " READPDB  --  The Maximum of   500 Residues has been Exceeded"}};
    for (const Case& c : cases) {
        put("mol.pdb", c.file);
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);  // the package's output, where the matcher reads it
                PDB.npdb = 0;
                readpdb(40);
            },
            testing::ExitedWithCode(143), c.message);
    }
}

// The builder on ACE-ALA-NME and a water: backbone, side-chain and hydrogen names from the
// sequence file, the water as HOH with residue number (sequence length + molecule - 1) and its
// connections as record numbers; then the writer and the reader give back the names, residues
// and coordinates to the written digits.
TEST(FeldorPdbBuilder, DipeptideRoundTrip) {
    InTempDir tmp;
    dipeptide_model();
    SEQUEN.nseq = 3;
    SEQUEN.nchain = 1;
    SEQUEN.ichain[1] = {1, 3};
    SEQUEN.chnnam[1] = 'A';
    SEQUEN.seq[1] = 'a', SEQUEN.seq[2] = 'A', SEQUEN.seq[3] = 'm';
    prtseq(30);
    SEQUEN = Sequen{};
    PDB.npdb = 0;
    makepdb();
    struct Rec {
        const char *name, *res;
        int resnum, atom;
    };
    const Rec want[] = {{" CH3", "ACE", 1, 1}, {" C  ", "ACE", 1, 2},  {" O  ", "ACE", 1, 3},  {"1H  ", "ACE", 1, 4},
                        {"2H  ", "ACE", 1, 5}, {"3H  ", "ACE", 1, 6},  {" N  ", "ALA", 2, 7},  {" CA ", "ALA", 2, 8},
                        {" C  ", "ALA", 2, 9}, {" O  ", "ALA", 2, 10}, {" CB ", "ALA", 2, 13}, {" H  ", "ALA", 2, 11},
                        {" HA ", "ALA", 2, 12}, {"1HB ", "ALA", 2, 14}, {"2HB ", "ALA", 2, 15}, {"3HB ", "ALA", 2, 16},
                        {" N  ", "NME", 3, 17}, {" CH3", "NME", 3, 18}, {" H  ", "NME", 3, 19}, {"1H  ", "NME", 3, 20},
                        {"2H  ", "NME", 3, 21}, {"3H  ", "NME", 3, 22}, {" O  ", "HOH", 4, 23}, {" H  ", "HOH", 4, 24},
                        {" H  ", "HOH", 4, 25}};
    ASSERT_EQ(PDB.npdb, 25);
    for (int r = 1; r <= 25; ++r) {
        const Rec& w = want[r - 1];
        SCOPED_TRACE(r);
        EXPECT_EQ(PDB.atmnam[size_t(r)], w.name);
        EXPECT_EQ(PDB.resnam[size_t(r)], w.res);
        EXPECT_EQ(PDB.resnum[size_t(r)], w.resnum);
        EXPECT_EQ(PDB.pdblist[size_t(w.atom)], r);
        EXPECT_EQ(PDB.xpdb[size_t(r)], ATOMST.x[size_t(w.atom)]);
        EXPECT_EQ(PDB.pdbtyp[size_t(r)], r <= 22 ? "ATOM  " : "HETATM");
        EXPECT_EQ(PDB.npdb12[size_t(r)], r == 23 ? 2 : r > 23 ? 1 : 0);
    }
    EXPECT_EQ(PDB.ipdb12[23][1], 24);
    EXPECT_EQ(PDB.ipdb12[23][2], 25);
    EXPECT_EQ(PDB.ipdb12[24][1], 23);

    const Pdb built = PDB;
    TITLES.title = fitted("DIPEPTIDE", 80);
    TITLES.ltitle = 9;
    prtpdb(31);
    std::FILE* fp = unit_stream(31);
    set_unit_stream(31, nullptr);
    std::fclose(fp);
    const std::string text = slurp("mol.pdb");
    EXPECT_EQ(text.substr(0, 34), "HEADER    DIPEPTIDE\nCOMPND\nSOURCE\n");
    EXPECT_NE(text.find("HETATM   23  O   HOH     7"), std::string::npos) << text;  // sequence length 3 + 4
    EXPECT_NE(text.find("\nCONECT   23   24   25\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nEND\n"), std::string::npos);
    TITLES = Titles{};
    run_readpdb();
    ASSERT_EQ(PDB.npdb, 25);
    EXPECT_EQ(TITLES.title.substr(0, 9), "DIPEPTIDE");
    for (int r = 1; r <= 25; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(PDB.atmnam[size_t(r)], built.atmnam[size_t(r)]);
        EXPECT_EQ(PDB.resnam[size_t(r)], built.resnam[size_t(r)]);
        EXPECT_EQ(PDB.pdbtyp[size_t(r)], built.pdbtyp[size_t(r)]);
        EXPECT_EQ(PDB.resnum[size_t(r)], r <= 22 ? built.resnum[size_t(r)] : 0);
        EXPECT_NEAR(PDB.xpdb[size_t(r)], built.xpdb[size_t(r)], 5e-4);
        EXPECT_NEAR(PDB.ypdb[size_t(r)], built.ypdb[size_t(r)], 5e-4);
        EXPECT_NEAR(PDB.zpdb[size_t(r)], built.zpdb[size_t(r)], 5e-4);
    }
    ASSERT_EQ(SEQUEN.nchain, 1);
    EXPECT_EQ(SEQUEN.ichain[1][0], 1);
    EXPECT_EQ(SEQUEN.ichain[1][1], 3);
}

// Without a sequence file every molecule is a hetero group: the water as HOH, another
// three-atom molecule under its atoms' type numbers (right-justified), residue number = molecule.
TEST(FeldorPdbBuilder, GenericModeWithoutSequence) {
    InTempDir tmp;
    dipeptide_model();
    ATMTYP.atomic[25] = 9;  // HOF instead of a second water hydrogen
    ATOMST.type[23] = 123;
    SEQUEN = Sequen{};
    PDB.npdb = 0;
    makepdb();
    ASSERT_EQ(PDB.npdb, 25);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(PDB.pdbtyp[size_t(r)], "HETATM");
    EXPECT_EQ(PDB.resnum[1], 1);
    EXPECT_EQ(PDB.resnum[23], 2);
    EXPECT_EQ(PDB.resnam[1], "  6");
    EXPECT_EQ(PDB.resnam[23], "123");
    EXPECT_EQ(PDB.atmnam[23], " O  ");
    EXPECT_EQ(PDB.npdb12[8], 4);
}

// A MOL2 file written and read back gives the same atoms, coordinates (to the written digits),
// types as names and bonds; the types follow the name and the bonded count.
TEST(FeldorMol2, WriteAndReadBack) {
    InTempDir tmp;
    dipeptide_model();
    ATMTYP.name[1] = fitted("C 12", 10);
    ATMTYP.name[8] = fitted("CA", 10);
    BOND.nbond = 0;
    for (int i = 1; i <= ATOMST.n; ++i)
        for (int b = 1; b <= COUPLE.n12[size_t(i)]; ++b)
            if (COUPLE.i12[size_t(i)][size_t(b)] > i) BOND.ibnd[size_t(++BOND.nbond)] = {i, COUPLE.i12[size_t(i)][size_t(b)]};
    TITLES = Titles{};
    prtmol2(32);
    EXPECT_EQ(unit_stream(32), nullptr);
    const std::string text = slurp("mol.mol2");
    EXPECT_EQ(text.substr(0, 23), "@<TRIPOS>MOLECULE\n****\n");
    EXPECT_NE(text.find("\n       1   C12      "), std::string::npos) << text;
    EXPECT_NE(text.find("   CA  \n"), std::string::npos) << text;
    EXPECT_NE(text.find("   C.2 \n"), std::string::npos) << text;  // atom 2: three bonds
    EXPECT_NE(text.find("   N.3 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("   O.2 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("   O.3 \n"), std::string::npos) << text;  // the water
    const auto kept = COUPLE.i12;
    const auto kept_n = COUPLE.n12;
    const auto x = ATOMST.x;
    for (int i = 1; i <= ATOMST.n; ++i) COUPLE.n12[size_t(i)] = 0;
    ATOMST.n = 0;
    readmol2(33);
    ASSERT_EQ(ATOMST.n, 25);
    EXPECT_EQ(TITLES.ltitle, 4);
    for (int i = 1; i <= 25; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(ATOMST.x[size_t(i)], x[size_t(i)], 5e-7);
        EXPECT_EQ(ATOMST.type[size_t(i)], 0);
        EXPECT_EQ(COUPLE.n12[size_t(i)], kept_n[size_t(i)]);
        for (int b = 1; b <= COUPLE.n12[size_t(i)]; ++b) EXPECT_EQ(COUPLE.i12[size_t(i)][size_t(b)], kept[size_t(i)][size_t(b)]);
    }
    EXPECT_EQ(ATMTYP.name[2], fitted("C", 10));
    EXPECT_EQ(ATMTYP.name[8], fitted("CA", 10));
    // "C 12" is written as C12 with the type "C 12", whose first word C comes back as the name
    EXPECT_EQ(ATMTYP.name[1], fitted("C", 10));
}

// The reader's type names (C.3, N.am, Cl, H) and the bonded lists sorted.
TEST(FeldorMol2, ReaderNames) {
    InTempDir tmp;
    put("mol.mol2", "@<TRIPOS>MOLECULE\nfour\n4 3 1\nSMALL\n\n@<TRIPOS>ATOM\n"
                    "1 C1 0.0 0.0 0.0 C.3\n2 N1 1.0 0.0 0.0 N.am\n3 CL 0.0 1.5 0.0 Cl\n4 H1 0.0 0.0 1.0 H\n"
                    "@<TRIPOS>BOND\n1 1 3 1\n2 1 2 1\n3 1 4 1\n");
    readmol2(34);
    ASSERT_EQ(ATOMST.n, 4);
    EXPECT_EQ(ATMTYP.name[1], fitted("C", 10));
    EXPECT_EQ(ATMTYP.name[2], fitted("N", 10));
    EXPECT_EQ(ATMTYP.name[3], fitted("Cl", 10));
    EXPECT_EQ(ATMTYP.name[4], fitted("H", 10));
    EXPECT_EQ(ATOMST.y[3], 1.5);
    ASSERT_EQ(COUPLE.n12[1], 3);
    EXPECT_EQ(COUPLE.i12[1][1], 2);
    EXPECT_EQ(COUPLE.i12[1][2], 3);
    EXPECT_EQ(COUPLE.i12[1][3], 4);

}

// The reader's stops: more atoms than the model holds, more bonds on an atom than it holds, a
// file that ends inside its atoms.
TEST(FeldorMol2DeathTest, ReaderStops) {
    // The process holds the linear-algebra library's threads: the child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    InTempDir tmp;
    struct Case {
        std::string file, message;
    };
    std::string seven = "@<TRIPOS>MOLECULE\nstar\n8 7 1\n@<TRIPOS>ATOM\n";
    for (int i = 1; i <= 8; ++i) seven += std::to_string(i) + " C " + std::to_string(i) + ".0 0.0 0.0 C.3\n";
    seven += "@<TRIPOS>BOND\n";
    for (int i = 2; i <= 8; ++i) seven += std::to_string(i - 1) + " 1 " + std::to_string(i) + " 1\n";
    const Case cases[] = {
        {"@<TRIPOS>MOLECULE\nbig\n1001 0 1\n", " READMOL2  --  The Maximum of  1000 Atoms has been Exceeded"},
        {seven, " READMOL2  --  Too many Bonds to Atom     1; Increase MAXVAL"},
        {"@<TRIPOS>MOLECULE\ncut\n3 0 1\n@<TRIPOS>ATOM\n1 C 0 0 0 C.3\n2 C 1 0", " READMOL2  --  Error in MOL2 File at Atom     2"}};
    for (const Case& c : cases) {
        put("mol.mol2", c.file);
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                readmol2(35);
            },
            testing::ExitedWithCode(143), c.message);
    }

}

// The listing of an Amber-style file: each non-empty table in its layout (a torsion line holds
// one group per non-zero fold, an angle line without the second and third value holds KB and one
// value), nothing for the empty ones; with every table empty nothing at all is written.
TEST(FeldorParameterListing, NonEmptyTablesOnly) {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + "butane.xyz") + " $END\n $FELKEY\n" + slurp(DATA + "butane_nb.key") +
                          " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
    testing::internal::CaptureStdout();
    prtprm(6);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* present : {"Force Field Atom Definitions", "Van der Waals Parameters", "Bond Stretching Parameters",
                                "Angle Bending Parameters", "Torsional Parameters", "Atomic Partial Charge Parameters"})
        EXPECT_NE(out.find(present), std::string::npos) << present << out;
    for (const char* absent : {"Stretch-Bend", "Urey-Bradley", "Multipole", "Pisystem", "Ring", "Higher Order",
                               "Improper", "Dipole", "Pairs"})
        EXPECT_EQ(out.find(absent), std::string::npos) << absent;
    EXPECT_EQ(out.substr(0, 3), "\n\n ");
    EXPECT_NE(out.find("\f\n\n                 FELDOR Force Field Parameters for "), std::string::npos);
    // the first bond entry: number, classes, KS and length in their columns
    const auto& b = PARAMS.bond[0].e[0];
    char line[120];
    std::snprintf(line, sizeof line, "\n%18d%8d-%3d%6s%12.3f%12.4f\n", 1, number(b.key.substr(0, 3)), number(b.key.substr(3, 3)),
                  "", b.k, b.len);
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // a torsion line: one (amplitude, phase, fold) group per non-zero term
    const auto& t = PARAMS.tors[0].e[0];
    std::string groups;
    int nonzero = 0;
    for (int f = 1; f <= 6; ++f)
        if (t.v[size_t(f)] != 0) {
            char g[32];
            std::snprintf(g, sizeof g, "%8.3f%6.1f%2d", t.v[size_t(f)], t.ph[size_t(f)], f);
            groups += g;
            ++nonzero;
        }
    ASSERT_GT(nonzero, 0);
    EXPECT_NE(out.find(groups + "\n"), std::string::npos) << groups << out;
    // angle entries with one value only
    const auto& a = PARAMS.angle[0].e[0];
    if (a.ang[1] == 0 && a.ang[2] == 0) {
        std::snprintf(line, sizeof line, "%12.3f%12.3f\n", a.k, a.ang[0]);
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }

    PARAMS = Params{};
    KATOMS = Katoms{};
    BNDPOT = Bndpot{};
    ANGPOT = Angpot{};
    testing::internal::CaptureStdout();
    prtprm(6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // a 5-ring stretch entry alone: its section without the page header
    PARAMS.bond[1].e.push_back({"001002", 300.0, 1.5});
    testing::internal::CaptureStdout();
    prtprm(6);
    const std::string ring = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ring.find("FELDOR Force Field"), std::string::npos);
    EXPECT_NE(ring.find("5-Membered Ring Stretch Parameters"), std::string::npos);
    std::snprintf(line, sizeof line, "\n%18d%8d-%3d%6s%12.3f%12.4f\n", 1, 1, 2, "", 300.0, 1.5);
    EXPECT_NE(ring.find(line), std::string::npos) << ring;
}

// The MM3-style cross-term and pi-system files fill the other sections: the higher-order
// stretching and bending constants of the keyword lines, the per-class stretch-bend and
// angle-angle tables (classes whose three constants are all zero left out), out-of-plane and
// stretch-torsion entries, a torsion whose only non-zero term is the 3-fold one as a single
// group, and the pi-system atom and bond tables.
TEST(FeldorParameterListing, CrossTermAndPiSections) {
    auto load = [](const char* xyz, const char* key) {
        setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
        bind_card_text(5, " $FELXYZ\n" + slurp(DATA + xyz) + " $END\n $FELKEY\n" + slurp(DATA + key) + " $END\n");
        testing::internal::CaptureStdout();
        feldin(5, 6);
        testing::internal::GetCapturedStdout();
        unbind_card_text(5);
        testing::internal::CaptureStdout();
        prtprm(6);
        return testing::internal::GetCapturedStdout();
    };
    const std::string cross = load("acetaldehyde.xyz", "acetaldehyde.key");
    char line[160];
    struct Want {
        const char* what;
        std::string text;
    };
    std::vector<Want> want = {
        {"stretching", "\n                       Cubic           -2.550\n                       Quartic          3.793\n"},
        {"bending head", "Higher Order Bending Constants"},
        {"stretch-bend head", "Stretch-Bend Parameters"},
        {"angle-angle head", "Angle-Angle Parameters"},
        {"out-of-plane head", "Out-of-Plane Bend Parameters"},
        {"stretch-torsion head", "Stretch-Torsion Parameters"}};
    std::snprintf(line, sizeof line, "\n%15d%10d%3s%12.3f%12.3f%12.3f\n", 1, 1, "", 0.12, 0.09, 0.0);
    want.push_back({"stretch-bend class 1", line});
    std::snprintf(line, sizeof line, "\n%15d%10d%3s%12.3f%12.3f%12.3f\n", 2, 3, "", 0.0, -0.3, 0.0);
    want.push_back({"angle-angle class 3 as the second line", line});
    std::snprintf(line, sizeof line, "\n%15d%11d-%3d%12.3f\n", 2, 3, 7, 0.6);
    want.push_back({"out-of-plane 3-7", line});
    std::snprintf(line, sizeof line, "\n%8d%8d-%3d-%3d-%3d  %8.3f%6.1f%2d\n", 1, 5, 1, 1, 5, 0.28, 0.0, 3);
    want.push_back({"torsion 5-1-1-5: one group", line});
    std::snprintf(line, sizeof line, "-%3d  %8.3f%6.1f%2d%8.3f%6.1f%2d\n", 5, 0.05, 90.0, 2, 0.28, 15.0, 3);
    want.push_back({"torsion 1-1-1-5: two groups", line});
    for (const Want& w : want) EXPECT_NE(cross.find(w.text), std::string::npos) << w.what << "\n" << cross;
    EXPECT_EQ(cross.find("Pisystem"), std::string::npos);

    const std::string pi = load("butadiene.xyz", "butadiene.key");
    EXPECT_NE(pi.find("Conjugated Pisystem Atom Parameters"), std::string::npos) << pi;
    std::snprintf(line, sizeof line, "\n%15d%10d%10.1f  %12.3f%12.3f\n", 1, 1, 1.0, 11.16, 11.13);
    EXPECT_NE(pi.find(line), std::string::npos) << pi;
    std::snprintf(line, sizeof line, "\n%15d%8d-%3d   %12.3f%12.3f\n", 1, 2, 2, 5.0, 0.2);
    EXPECT_NE(pi.find(line), std::string::npos) << pi;
    EXPECT_EQ(pi.find("Stretch-Bend"), std::string::npos);
}

// Structure files of the MM model: the Z-matrix file written and read back, the sequence file,
// the error dump and the optimiser's progress writer, with their file names and versions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

using namespace korvid;

namespace {

struct InTempDir {
    std::string old, dir;
    InTempDir() {
        char buf[4096];
        old = getcwd(buf, sizeof buf);
        char tmpl[] = "/tmp/mm_structfiles_XXXXXX";
        dir = mkdtemp(tmpl);
        EXPECT_EQ(chdir(dir.c_str()), 0);
        FILES.filename = fitted("mol", 60);
        FILES.leng = 3;
        OUTPUTT.archive = true;
        OUTPUTT.savecycle = false;
        OUTPUTT.coordtype = "none";
    }
    ~InTempDir() {
        EXPECT_EQ(chdir(old.c_str()), 0);
        EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    }
};
void put(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
std::string text_of(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
bool present(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// Four atoms with a Z-matrix: 4 is placed by a dihedral of 190 degrees; a fifth atom by two
// bond angles (chirality -1) with a third coordinate of 190 that stays as it is.
void zmatrix_model() {
    ATOMST.n = 5;
    TITLES.title = fitted("chain", 80);
    TITLES.ltitle = 5;
    const char* names[] = {"", "C1xxxxxxxx", "C2", "C3", "H4", "H5"};
    for (int i = 1; i <= 5; ++i) {
        ATMTYP.name[size_t(i)] = fitted(names[i], 10);
        ATOMST.type[size_t(i)] = i < 4 ? 1 : 2;
        ZCOORD.iz[size_t(i)] = {0, 0, 0, 0, 0};
        ZCOORD.zbond[size_t(i)] = ZCOORD.zang[size_t(i)] = ZCOORD.ztors[size_t(i)] = 0;
    }
    ZCOORD.iz[2] = {0, 1, 0, 0, 0};
    ZCOORD.zbond[2] = 1.53;
    ZCOORD.iz[3] = {0, 2, 1, 0, 0};
    ZCOORD.zbond[3] = 1.54;
    ZCOORD.zang[3] = 111.25;
    ZCOORD.iz[4] = {0, 3, 2, 1, 0};
    ZCOORD.zbond[4] = 1.09;
    ZCOORD.zang[4] = 109.5;
    ZCOORD.ztors[4] = 190.0;
    ZCOORD.iz[5] = {0, 3, 2, 4, -1};
    ZCOORD.zbond[5] = 1.1;
    ZCOORD.zang[5] = 108.0;
    ZCOORD.ztors[5] = 190.0;
    ZCLOSE.nadd = 1;
    ZCLOSE.iadd[1] = {1, 3};
    ZCLOSE.ndel = 2;
    ZCLOSE.idel[1] = {1, 2};
    ZCLOSE.idel[2] = {4, 5};
}

}  // namespace

TEST(MmStructFiles, ZMatrixWrittenAndReadBack) {
    InTempDir here;
    zmatrix_model();
    const int unit = freeunit();
    prtint(unit);
    EXPECT_EQ(unit_stream(unit), nullptr);  // opened and closed by the call
    const std::string expect =
        "     5  chain\n"
        "     1  C1x    1\n"
        "     2  C2     1     1   1.53000\n"
        "     3  C3     1     2   1.54000     1  111.2500\n"
        "     4  H4     2     3   1.09000     2  109.5000     1 -170.0000     0\n"
        "     5  H5     2     3   1.10000     2  108.0000     4  190.0000    -1\n"
        "\n"
        "     1     3\n"
        "\n"
        "     1     2\n"
        "     4     5\n";
    EXPECT_EQ(text_of("mol.int"), expect);
    EXPECT_DOUBLE_EQ(ZCOORD.ztors[4], -170.0);  // normalised in the record as well
    EXPECT_DOUBLE_EQ(ZCOORD.ztors[5], 190.0);

    // A second write is a new version; reading takes the newest one.
    prtint(unit);
    EXPECT_EQ(text_of("mol.int_2"), expect);
    put("mol.int_2", "3 three atoms\n 1 Ca 7\n 2 Cb 7 1 1.5\n 3 Cc 7 2 1.25 1 99.5\n");
    for (int i = 1; i <= 5; ++i) ZCOORD.iz[size_t(i)] = {0, 9, 9, 9, 9};
    readint(unit);
    EXPECT_EQ(ATOMST.n, 3);
    EXPECT_EQ(TITLES.ltitle, 11);
    EXPECT_EQ(TITLES.title.substr(0, 12), "three atoms ");
    EXPECT_EQ(ATMTYP.name[1], fitted("Ca", 10));
    EXPECT_EQ(ATOMST.type[3], 7);
    EXPECT_EQ(ZCOORD.iz[3][1], 2);
    EXPECT_DOUBLE_EQ(ZCOORD.zbond[3], 1.25);
    EXPECT_EQ(ZCOORD.iz[3][2], 1);
    EXPECT_DOUBLE_EQ(ZCOORD.zang[3], 99.5);
    EXPECT_EQ(ZCOORD.iz[3][3], 9);  // missing at the end of the line: kept
    EXPECT_EQ(ZCLOSE.nadd, 0);
    EXPECT_EQ(ZCLOSE.ndel, 0);

    // The file as written reads back to the same model, closures included.
    std::remove("mol.int_2");
    zmatrix_model();
    readint(unit);
    EXPECT_EQ(ATOMST.n, 5);
    EXPECT_EQ(TITLES.ltitle, 5);
    EXPECT_EQ(ATMTYP.name[1], fitted("C1x", 10));
    EXPECT_EQ(ZCOORD.iz[5][4], -1);
    EXPECT_DOUBLE_EQ(ZCOORD.ztors[4], -170.0);
    EXPECT_DOUBLE_EQ(ZCOORD.zang[3], 111.25);
    ASSERT_EQ(ZCLOSE.nadd, 1);
    EXPECT_EQ(ZCLOSE.iadd[1], (std::array<int32_t, 2>{1, 3}));
    ASSERT_EQ(ZCLOSE.ndel, 2);
    EXPECT_EQ(ZCLOSE.idel[2], (std::array<int32_t, 2>{4, 5}));
}

TEST(MmStructFiles, ZMatrixEdgeForms) {
    InTempDir here;
    const int unit = freeunit();
    // A count without a title, one atom: line 1 in the short form, no closure part.
    zmatrix_model();
    ATOMST.n = 1;
    TITLES.ltitle = 0;
    ZCLOSE.nadd = ZCLOSE.ndel = 0;
    prtint(unit);
    EXPECT_EQ(text_of("mol.int"), "     1\n     1  C1x    1\n");
    TITLES.ltitle = 9;
    readint(unit);
    EXPECT_EQ(TITLES.ltitle, 0);
    EXPECT_EQ(TITLES.title, std::string(80, ' '));
    EXPECT_EQ(ZCLOSE.nadd + ZCLOSE.ndel, 0);
    // Deletes without adds: two blank lines stand before them, and they read back as deletes.
    std::remove("mol.int");
    zmatrix_model();
    ATOMST.n = 2;
    ZCLOSE.nadd = 0;
    ZCLOSE.ndel = 1;
    prtint(unit);
    EXPECT_EQ(text_of("mol.int"), "     2  chain\n     1  C1x    1\n     2  C2     1     1   1.53000\n\n\n     1     2\n");
    ZCLOSE.nadd = ZCLOSE.ndel = 7;
    readint(unit);
    EXPECT_EQ(ZCLOSE.nadd, 0);
    ASSERT_EQ(ZCLOSE.ndel, 1);
    EXPECT_EQ(ZCLOSE.idel[1], (std::array<int32_t, 2>{1, 2}));
    // An open unit is used from where it stands and left open.
    std::FILE* f = std::fopen("other.txt", "w");
    set_unit_stream(unit, f);
    prtint(unit);
    EXPECT_EQ(unit_stream(unit), f);
    set_unit_stream(unit, nullptr);
    std::fclose(f);
    EXPECT_FALSE(present("mol.int_2"));
    EXPECT_EQ(text_of("other.txt"), text_of("mol.int"));
}

TEST(MmStructFilesDeath, ZMatrixErrors) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no file at all
        const char* message;
    } cases[] = {
        {"no file", nullptr, "READINT  --  Unable to Open Internal Coordinates File"},
        {"no count", "three\n", "READZ  --  Error in Z-Matrix File at Atom     0"},
        {"too many atoms", "1001\n", "READINT  --  The Maximum of  1000 Atoms has been Exceeded"},
        {"ends early", "3\n 1 Ca 1\n 2 Cb 1 1 1.5\n", "READZ  --  Error in Z-Matrix File at Atom     3"},
        {"bad label", "2\n 1 Ca 1\n x Cb 1 1 1.5\n", "READZ  --  Error in Z-Matrix File at Atom     2"},
        {"bad value", "2\n 1 Ca 1\n 2 Cb 1 1 1.5x\n", "READZ  --  Error in Z-Matrix File at Atom     2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InTempDir here;
        if (c.file) put("mol.int", c.file);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                readint(freeunit());
                std::exit(3);
            },
            testing::ExitedWithCode(143), std::string(c.message) + ".*FELDOR is Unable to Continue");
    }
}

TEST(MmStructFiles, SequenceWrittenAndReadBack) {
    InTempDir here;
    const std::string a60 = "GAVLISTCCPFYWHUZDNEQMKROBJXfanmGAVLISTCCPFYWHUZDNEQMKROBJXfa";
    SEQUEN.nchain = 2;
    SEQUEN.nseq = 65;
    for (int r = 1; r <= 60; ++r) SEQUEN.seq[size_t(r)] = a60[size_t(r - 1)];
    for (int r = 61; r <= 65; ++r) SEQUEN.seq[size_t(r)] = "CxGAV"[r - 61];
    SEQUEN.ichain[1] = {1, 60};
    SEQUEN.ichain[2] = {61, 65};
    SEQUEN.chnnam[1] = 'A';
    SEQUEN.chnnam[2] = 'B';
    const int unit = freeunit();
    prtseq(unit);
    const std::string expect = "   A     1  GAVLISTCCP FYWHUZDNEQ MKROBJXfan mGAVLISTCC PFYWHUZDNE\n"
                               "   A    51  QMKROBJXfa\n"
                               "\n"
                               "   B     1  CxGAV\n";
    EXPECT_EQ(text_of("mol.seq"), expect);
    SEQUEN = Sequen{};
    readseq(unit);
    ASSERT_EQ(SEQUEN.nchain, 2);
    EXPECT_EQ(SEQUEN.nseq, 65);
    EXPECT_EQ(SEQUEN.ichain[1], (std::array<int32_t, 2>{1, 60}));
    EXPECT_EQ(SEQUEN.ichain[2], (std::array<int32_t, 2>{61, 65}));
    EXPECT_EQ(SEQUEN.chnnam[2], 'B');
    EXPECT_EQ(SEQUEN.seq[60], 'a');
    EXPECT_EQ(SEQUEN.seqtyp[1], 1);    // G
    EXPECT_EQ(SEQUEN.seqtyp[61], 9);   // C: the later of its two places
    EXPECT_EQ(SEQUEN.seqtyp[62], 0);   // x: not a residue code
    EXPECT_EQ(SEQUEN.seqtyp[60], 29);  // a
    // A chain without a name: its lines begin with the number.
    put("mol.seq", "        1  GAV\n");
    readseq(unit);
    ASSERT_EQ(SEQUEN.nchain, 1);
    EXPECT_EQ(SEQUEN.chnnam[1], ' ');
    EXPECT_EQ(SEQUEN.nseq, 3);
}

TEST(MmStructFiles, ErrorDump) {
    InTempDir here;
    zmatrix_model();
    for (int i = 1; i <= 5; ++i) COUPLE.n12[size_t(i)] = 0;
    OUTPUTT.coordtype = "none";
    prterr();
    EXPECT_TRUE(present("mol.err"));
    EXPECT_EQ(text_of("mol.err"), "");
    OUTPUTT.coordtype = "internal";
    prterr();
    EXPECT_EQ(text_of("mol.err_2").substr(0, 14), "     5  chain\n");
    EXPECT_FALSE(present("mol.int"));  // written on the error unit, not a file of its own
    OUTPUTT.coordtype = "cartesian";
    ATOMST.x[2] = 1.25;
    prterr();
    const std::string xyz = text_of("mol.err_3");
    EXPECT_NE(xyz.find("    2  C2     1.250000    0.000000    0.000000    1"), std::string::npos) << xyz;
    EXPECT_EQ(text_of("mol.err"), "");  // earlier dumps untouched
}

TEST(MmStructFiles, ProgressWriter) {
    InTempDir here;
    zmatrix_model();
    for (int i = 1; i <= 5; ++i) {
        COUPLE.n12[size_t(i)] = 0;
        USAGE.use[size_t(i)] = i != 2;  // atom 2 fixed
        ATOMST.x[size_t(i)] = ATOMST.y[size_t(i)] = ATOMST.z[size_t(i)] = 0;
    }
    SCALES.set_scale = false;
    // Type "none": nothing unpacked, no file.
    std::vector<double> x(12);
    for (size_t k = 0; k < x.size(); ++k) x[k] = 0.5 + double(k);
    writeout(x, 7);
    EXPECT_FALSE(SCALES.set_scale);
    EXPECT_EQ(ATOMST.x[1], 0.0);
    // Cartesian with save-cycle: the active atoms take the variables, the file is BASE.007 and a
    // further write of cycle 7 is its next version.
    OUTPUTT.coordtype = "cartesian";
    OUTPUTT.savecycle = true;
    writeout(x, 7);
    EXPECT_TRUE(SCALES.set_scale);
    EXPECT_DOUBLE_EQ(ATOMST.x[1], 0.5);
    EXPECT_DOUBLE_EQ(ATOMST.x[2], 0.0);
    EXPECT_DOUBLE_EQ(ATOMST.x[3], 3.5);
    EXPECT_DOUBLE_EQ(ATOMST.z[5], 11.5);
    EXPECT_NE(text_of("mol.007").find("    5  H5     9.500000   10.500000   11.500000"), std::string::npos);
    writeout(x, 7);
    EXPECT_TRUE(present("mol.007_2"));
    writeout(x, 1234);
    EXPECT_TRUE(present("mol.1234"));
    // Without save-cycle: one file of the run, a new version beside a file already there, then
    // rewritten in place.
    OUTPUTT.savecycle = false;
    FILES.outfile = fitted("opt.xyz", 60);
    put("opt.xyz", "kept\n");
    writeout(x, 1);
    x[0] = 2.25;
    writeout(x, 2);
    EXPECT_EQ(text_of("opt.xyz"), "kept\n");
    EXPECT_NE(text_of("opt.xyz_2").find("    1  C1x    2.250000"), std::string::npos);
    EXPECT_FALSE(present("opt.xyz_3"));
    // Internal: each torsion (radians, scaled) into its Z-matrix line in degrees.
    OUTPUTT.coordtype = "internal";
    OUTPUTT.savecycle = true;
    SCALES.set_scale = false;
    OMEGA.nomega = 1;
    OMEGA.zline[1] = 4;
    std::vector<double> t = {0.5};
    writeout(t, 3);
    EXPECT_DOUBLE_EQ(ZCOORD.ztors[4], 0.5 * 57.29577951308232);
    EXPECT_NE(text_of("mol.003").find("   28.6479     0\n"), std::string::npos) << text_of("mol.003");
}

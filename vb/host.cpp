// The seam between host and package: input-time checks and the copy of $TORMAL into the package
// input file, and the wave-function step.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/drivers.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/input.h"
#include "input/nameio.h"
#include "core/daf.h"
#include "scf/scf.h"
#include "vb/algebrant.h"
#include "vb/driver.h"
#include "vb/restart.h"
#include "vb/package.h"
#include "vb/reactor.h"
#include "vb/vb.h"
#include "vb/visual.h"

namespace korvid {

namespace {

// Reads the host input unit from first line to last and rewinds it again, so whoever reads that
// unit next starts at the top.
std::vector<std::string> host_deck() {
    std::vector<std::string> lines;
    seqrew(IOFILE.ir);
    std::string l;
    while (seqread_line(IOFILE.ir, l)) lines.push_back(l);
    seqrew(IOFILE.ir);
    return lines;
}

// Fixes the length in both directions: a short string is filled with blanks and a long one is cut.
// yrvinput_lines needs both, since padded(line, 8) gives the columns to compare and padded(line,
// 80) drops what stands past column 80.
std::string padded(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

bool is_check_run() { return RUNOPT.exetyp == "CHECK"; }

std::string package_input_path() { return FILNAM.jobnam.substr(0, FILNAM.lenjob) + "." + FILNAM.ext[9]; }

// Must run before package_input_path, which cuts jobnam at the lenjob set here. The name ends at
// its first blank, and an empty or all-blank value stops the run.
void read_job_name() {
    std::string job = yrv_getenv("YRVJOBNAME");
    job = padded(job, 64);
    if (job.find_first_not_of(' ') == std::string::npos) {
        lwrite(6, "");
        lwrite(6, "Environmental variable YRVJOBNAME not set.");
        lwrite(6, "");
        lwrite(6, "");
        lwrite(6, "Put -  setenv YRVJOBNAME $JOB - in runyrv.");
        lwrite(6, "");
        abrt();
    }
    FILNAM.jobnam = job;
    const size_t blank = job.find(' ');
    if (blank != std::string::npos) FILNAM.lenjob = int32_t(blank);
    FILNAM.locnam = padded(job.substr(0, FILNAM.lenjob) + ".loc", 64);
}

void symmetry_refusal(const char* last) {
    fwrite(6, "(1X,'THE POINT GROUP OF THE MOLECULE IS ',A8)", SYMMOL.group.str());
    fwrite(6, "(1X,'THE ORDER OF THE PRINCIPAL AXIS IS ',I5)", SYMMOL.naxis);
    if (*last) lwrite(6, last);
}

// Mode 0: the checks of the deck and the copy of the package input.
void vbyrv_input() {
    const std::vector<std::string> deck = host_deck();
    if (loctor_index(deck, "$TORMAL", 7) < 0 || loctor_index(deck, "#!", 2) < 0) {
        // A VB job that cannot start is a failed job: it ends through the error stop, so that
        // neither its status nor its last line says it was done.
        lwrite(6, "");
        lwrite(6, "VBTYP=TORMAL is given, but no $TORMAL block is present,");
        fwrite(6, "(A)", std::string_view(" or no command line is present in that block."));
        lwrite(6, "");
        abrt();
    }
    read_job_name();
    iovbinit();
    int32_t io = 0;
    getiounit("IOENGI", io);
    if (!vbopen_text(io, package_input_path())) {
        lwrite(6, "CANNOT OPEN THE PACKAGE INPUT FILE " + package_input_path());
        abrt();
    }
    std::vector<std::string> copied;
    // Zero means nothing was copied: a check run, an empty block or a block without $END. The
    // function then returns at once, so the option checks below are reached only after lines have
    // been copied.
    const int32_t flag = yrvinput_lines(deck, is_check_run(), copied);
    if (flag == 0) {
        vbclose(io);
        return;
    }
    vbrewind(io);
    for (const auto& l : copied) vbwrite_line(io, l);

    if (OPTSCF.dirscf != 0) {
        lwrite(6, "YOU MUST NOT USE DIRSCF=.TRUE. IN $SCF GROUP");
        abrt();
    }
    if (OUTPUT.nopk != 1) {
        lwrite(6, "YOU MUST NOT USE NOPK=0 IN $INTGRL GROUP");
        abrt();
    }
    const Word8& runtyp = RUNOPT.runtyp;
    const int32_t nosym = CTLOPT.nosym;
    const int32_t numgrd = CTLOPT.numgrd;
    if (!(SYMMOL.group == "C1")) {
        if (runtyp == "TRUDGE") {
            symmetry_refusal("RUNTYP=TRUDGE - YOU MUST USE C1 SYMMETRY in $DATA GROUP");
            abrt();
        }
        if (nosym != 1) {
            symmetry_refusal("");
            fwrite(6, "(1X,'THE VALUE OF NOSYM IS ',I5,' YOU MUST USE NOSYM=1 IF NOT USING C1 SYMMETRY IN $DATA GROUP')",
                   nosym);
            abrt();
        }
    }
    if (runtyp == "TRUDGE" && loctor_index(deck, "$TRUDGE", 7) < 0) {
        fwrite(6, "(A)", std::string_view(" NO TRUDGE GROUP PRESENT IN DATA, YET RUNTYP=TRUDGE"));
        abrt();
    }
    if (runtyp == "OPTIMIZE" && numgrd == 0) {
        fwrite(6, "(A)", std::string_view(" RUNTYP=OPTIMIZE CAN ONLY BE USED WITH NUMGRD=.TRUE."));
        abrt();
    }
    VBINTF.numgrd = numgrd;
    // $FORCE is read here only to learn METHOD. The other seventeen variables are local targets
    // for the remaining keywords, and their values are dropped at the end of the block.
    if (runtyp == "HESSIAN") {
        int32_t nvib = 0, prtifc = 0, purify = 0, projct = 0, vibanl = 0, rdhess = 0, decomp = 0, prtscn = 0;
        int32_t nprt = 0, npun = 0, pulcor = 0, test = 0, redovb = 0;
        double vibsiz = 0, sclfac = 0;
        double temp[10] = {}, freq[3 * 2000] = {};
        Word8 method{""};
        const Word8 names[18] = {Word8("NVIB"),   Word8("VIBSIZ"), Word8("PRTIFC"), Word8("PURIFY"), Word8("PROJCT"),
                                 Word8("METHOD"), Word8("VIBANL"), Word8("RDHESS"), Word8("DECOMP"), Word8("SCLFAC"),
                                 Word8("TEMP"),   Word8("FREQ"),   Word8("PRTSCN"), Word8("NPRT"),   Word8("NPUN"),
                                 Word8("PULCOR"), Word8("TEST"),   Word8("REDOVB")};
        // Each code belongs to the name and the pointer at the same position, so the three arrays
        // must change together. For an array the code is ten times its length plus the type: temp
        // holds 10 doubles, giving 10 * 10 + 3 = 103, and freq holds 6000, giving 60003.
        const int32_t types[18] = {1, 3, 0, 0, 0, 5, 0, 0, 0, 3, 103, 10 * 3 * 2000 + 3, 0, 1, 1, 0, 0, 0};
        void* const vars[18] = {&nvib,   &vibsiz, &prtifc, &purify, &projct, &method, &vibanl, &rdhess, &decomp,
                                &sclfac, temp,    freq,    &prtscn, &nprt,   &npun,   &pulcor, &test,   &redovb};
        const int status = nameio(IOFILE.ir, Word8("FORCE"), 18, names, types, vars);
        if (status == 1) {
            fwrite(6, "(A)", std::string_view(" RUNTYP=HESSIAN CAN ONLY BE USED WITH $FORCE GROUP"));
            fwrite(6, "(A)", std::string_view(" WHICH IS NOT PRESENT."));
            abrt();
        }
        if (!(method == "FULLNUM")) {
            fwrite(6, "(A)", std::string_view(" RUNTYP=HESSIAN CAN ONLY BE USED WITH $FORCE GROUP"));
            fwrite(6, "(A)", std::string_view(" CONTAINING METHOD=FULLNUM."));
            abrt();
        }
    }
    // Integral labels carry each basis-function index in 8 bits: a larger basis cannot be read
    // back correctly, so it is refused here rather than giving wrong integrals.
    if (INFOA.num > VB_LABEL_MAX_FUNCTIONS) {
        fwrite(6, "(/,1X,'VBTYP=TORMAL READS INTEGRAL LABELS OF 8 BITS: AT MOST',I4,' BASIS FUNCTIONS,',/,"
                  "1X,'THIS MOLECULE HAS',I6,'.',/)",
               VB_LABEL_MAX_FUNCTIONS, INFOA.num);
        abrt();
    }
    vbclose(io);
}

}  // namespace

// Returns 1 only when copied holds the lines between the $TORMAL line and $END, at least one of
// them. A check run echoes the lines to unit 6 instead and returns 0, as do an absent or empty
// block and one without $END. Text on the $TORMAL line itself is not copied.
int32_t yrvinput_lines(const std::vector<std::string>& deck, bool check, std::vector<std::string>& copied) {
    copied.clear();
    size_t n = 0;
    // The blank in column 1 is part of the match, so a line with $TORMAL starting in column 1 or 3
    // is passed over.
    for (; n < deck.size(); ++n)
        if (padded(deck[n], 8) .compare(0, 8, " $TORMAL") == 0) break;
    if (n == deck.size()) return 0;
    if (check) {
        fwrite(6, "(1X,'CHECK SHOWS $',A8,' GROUP INPUT IS PRESENT')", std::string_view("TORMAL  "));
        fwrite(6, "(A)", padded(deck[n], 80));
    }
    int seen = 0;
    for (++n; n < deck.size(); ++n) {
        const std::string line = padded(deck[n], 80);
        if (line.compare(0, 5, " $END") == 0) return (seen > 0 && !check) ? 1 : 0;
        ++seen;
        if (check) fwrite(6, "(A)", line);
        else copied.push_back(line);
    }
    if (!check) {
        lwrite(6, "");
        lwrite(6, "NO $END IN $TORMAL GROUP!");
        lwrite(6, "");
    }
    // Lines gathered so far are dropped, so the caller cannot take an unterminated block for a
    // whole one.
    copied.clear();
    return 0;
}

namespace {

int32_t geometry_steps = 0;  // package runs of this process

// Gives 62 characters, the width of the star rows in vbyrv: a star, the text centred in 60
// columns, a star. A 46-character text gets (60 - 46) / 2 = 7 blanks in front. The min keeps the
// unsigned subtraction from wrapping for a text over 60 characters, which the resize then cuts.
std::string framed(const std::string& text) {
    std::string t = text;
    const size_t width = 60;
    const size_t left = (width - std::min(width, t.size())) / 2;
    std::string line = "*" + std::string(left, ' ') + t;
    line.resize(61, ' ');
    return line + "*";
}

// The package main: package directory, the head of the package input and one VB calculation.
void tormal() {
    iovbinit();
    GENCTL.nreact = 0;
    vbrand(425001);
    std::string path = yrv_getenv("TORMALPATH");
    if (path.find_first_not_of(' ') == std::string::npos) path = ".";
    lwrite(6, "");
    fwrite(6, "(1X,'TORMAL DIRECTORY IS: ',A)", padded(path, 80));
    setvbpath(path);
    FILNAM.locnam = padded(FILNAM.jobnam.substr(0, FILNAM.lenjob) + ".loc", 64);
    vbrewind(IOENGI_UNIT);
    int32_t found = 0;
    // After a hit the next line of the unit supplies the file name, so nothing may read this unit
    // between here and vbread_line.
    loctor(IOENGI_UNIT, "$RESTARTFILE", 12, found, 0);
    if (found == 1) {
        // The named restart file becomes the job's own, for RESTART and GUESS=READ.
        std::string name, line;
        if (vbread_line(IOENGI_UNIT, line)) {
            std::istringstream in(line);
            in >> name;
            // Only the first blank-delimited word is used, so a name cannot contain blanks. One
            // matching pair of quotes is removed, 'old.rst' becoming old.rst; the length test
            // stops a lone quote from counting as its own pair.
            if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front())
                name = name.substr(1, name.size() - 2);
        }
        if (name.empty()) {
            lwrite(6, "NO FILE NAME AFTER $RESTARTFILE");
            abort0("TORMAL01");
        }
        fwrite(6, "(A,A)", std::string_view(" USING RESTARTFILE "), name);
        cprestart(vb_user_path(name), vb_restart_path());
    }
    // Library entries written by the run ($VBOLIBGEN, $LMOLIBGEN) go beside the punch file: a
    // file in the scratch directory would be removed with it.
    int32_t libgen = 0;
    for (const char* key : {"$VBOLIBGEN", "$LMOLIBGEN"}) {
        loctor(IOENGI_UNIT, key, 10, found, 0);
        if (found == 1) libgen = 1;
    }
    if (libgen == 1) {
        const std::string v89 = vb_viewer_dir() + "/" + FILNAM.jobnam.substr(0, FILNAM.lenjob) + "." + FILNAM.ext[8];
        if (!vbopen_text(IOVBOLIB_UNIT, v89)) {
            lwrite(6, "CANNOT OPEN THE ORBITAL-LIBRARY FILE " + v89);
            abort0("TORMAL03");
        }
        fwrite(6, "(A,A)", std::string_view(" ORBITAL-LIBRARY ENTRIES WRITTEN TO "), v89);
    }
    // One whole VB calculation, returning its energy. The rewind makes it repeatable: reactor
    // receives it as a callable, and each call starts with the package input at its top.
    const auto vbengine = [] {
        vbrewind(IOENGI_UNIT);
        precalc();
        return algebrant();
    };
    // $REACTION is looked for in the host deck, not in the package input. evb is assigned here
    // only when it is absent, while vbyrv takes the energy from VBINTF.evb in both cases.
    const std::vector<std::string> deck = host_deck();
    if (loctor_index(deck, "$REACTION", 9) >= 0) reactor(deck, vbengine);
    else VBINTF.evb = vbengine();
    if (libgen == 1) vbclose(IOVBOLIB_UNIT);
}

}  // namespace

// Mode 0 checks the deck and writes the package input; other modes run the package on that file
// and return the VB energy, so the mode 0 call has to come first. In a check run the other modes
// return 0.0 at once.
double vbyrv(int32_t mode) {
    if (mode == 0) {
        vbyrv_input();
        return 0.0;
    }
    if (is_check_run()) return 0.0;
    iovbinit();
    if (!vbopen_text(IOENGI_UNIT, package_input_path())) {
        lwrite(6, "CANNOT OPEN THE PACKAGE INPUT FILE " + package_input_path());
        abrt();
    }
    const std::string stars(62, '*');
    lwrite(6, "");
    for (const std::string& l : {stars, framed(""), framed("TORMAL VALENCE-BOND PACKAGE CALLED FROM KORVID"),
                                 framed(""), stars})
        fwrite(6, "(1X,A)", l);
    // The counter goes up only after tormal returns, so the banner is printed in the first package
    // run of the process and not in later ones.
    if (geometry_steps == 0) banner_vb();
    fwrite(6, "(1X,'JOB NAME IS ',A)", padded(FILNAM.jobnam, 64));
    tormal();
    ++geometry_steps;
    // conyrv prints this same slot as the Hartree-Fock energy. Storing the VB energy replaces that
    // value, so it has to wait until tormal is done.
    ENRGYS.w[3] = VBINTF.evb;
    vbclose(IOENGI_UNIT);
    // Either the SPINDEN control value or $SPDEN in the package input turns off the open-shell
    // warning below. If the file cannot be opened again, the control value alone decides and the
    // run goes on.
    int32_t spden = getctlval("SPINDEN");
    if (vbopen_text(IOENGI_UNIT, package_input_path())) {
        int32_t found = 0;
        loctor(IOENGI_UNIT, "$SPDEN", 6, found, 0);
        if (found == 1) spden = 1;
    }
    std::vector<std::string> block{framed("END OF THE TORMAL VALENCE-BOND PACKAGE RUN")};
    if (INFOA.mul > 1 && spden == 0) {
        block.push_back("*    VB Properties below will be incorrect for open-shell    *");
        block.push_back("*  systems unless keyword SPDEN is included on command line. *");
        block.push_back(framed(""));
    }
    block.push_back("*  Properties for individual molecular orbitals are correct  *");
    block.push_back("*   only for VB modified orbitals in a Hartree-Fock group.   *");
    block.push_back(framed(""));
    block.push_back(stars);
    for (const std::string& l : block) fwrite(6, "(1X,A)", l);
    return VBINTF.evb;
}

// Fills the host's call slots, so it must run before the host reads its input. The input slot
// calls vbyrv with mode 0 and discards the 0.0; the driver slot passes on the mode it is given.
void vb_install_hooks() {
    INPUT_READERS.vbinp = [] { vbyrv(0); };
    DRIVER_STEPS.vbyrv = vbyrv;
    DRIVER_STEPS.trucon = trucon;
}

}  // namespace korvid

// RUNTYP=TDHFX: the driver and the card-by-card reader of $TDHFX.
#include <cstdio>
#include <string>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "response/tdhf.h"
#include "response/tdxhand.h"
#include "response/tdxstore.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Runs the whole TDHFX job: tdhfxmain empties the store, computes the energy, fixes the orbital
// and coordinate counts in VEP and then reads the $TDHFX cards. A card takes effect as soon as it
// is read, by changing the settings in VEP or VEP_CYCLE or by calling a builder, so the order of
// the cards is the order of the work. Builders share their results through the store and not
// through return values. Cards that start the Hessian lose the place in the input, which is then
// found again by counting cards.
void trace(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Rewinds the input, finds the group and skips n cards, so that the next rdcard delivers card n +
// 1. With n = 0 the next card is the first one of the group.
void findtdhfx(int n) {
    seqrew(IOFILE.ir);
    int32_t ieof = 0;
    fndgrp(IOFILE.ir, Word8(" $TDHFX "), ieof);
    if (ieof != 0) {
        fwrite(IOFILE.iw, "(1X,'**** ERROR, NO $TDHFX GROUP WAS FOUND')");
        abrtx("FINDTDHFX");
    }
    for (int k = 0; k < n; ++k) rdcard(Word8("   *    "), ieof);
}

int endofcard() { return FREFM1.loc >= FREFM1.len ? 1 : 0; }

double real_field(const char* label) {
    int32_t ierr = 0;
    return rfind(Word8(label), ierr);
}

// Every stored matrix family (the dipole matrices, the response sets) and the dipole hold the
// directions in force when they were made, and the store does not record which: a change of the
// directions empties the store, so that no later request reads a family of the wrong size.
void set_directions(int first, int last) {
    if (first != VEP.dir1 || last != VEP.dir2) ioinit();
    // DIR with 2 gives ndir = 1 and dir1 = dir2 = 2, ALLDIRS gives 3, 1 and 3. The families are
    // sized by ndir, and dir1 turns a local index back into x, y or z.
    VEP.ndir = last - first + 1, VEP.dir1 = first, VEP.dir2 = last;
}

void writeheader() {
    const int iw = IOFILE.iw;
    auto line = [iw](std::string text) {
        // Pads or cuts the text to 78 characters, which with the two stars makes lines as wide as
        // the rules of 80.
        text.resize(78, ' ');
        fwrite(iw, "('*',A,'*')", text);
    };
    fwrite(iw, "(/,A)", std::string(80, '*'));
    line("   TDHFX: frequency-dependent polarisabilities and hyperpolarisabilities");
    line("   by time-dependent Hartree-Fock, order by order or from lower orders.");
    line("");
    line("   The derivative methods (dAlpha/dX, d2Alpha/dX2, dBeta/dX, d2Beta/dX2)");
    line("   follow the analytic response theory of the nuclear derivatives of the");
    line("   (hyper)polarisabilities: please cite the literature when you use them.");
    fwrite(iw, "(A,/)", std::string(80, '*'));
}

void readparameters() {
    const int iw = IOFILE.iw;
    findtdhfx(0);
    fwrite(iw, "('$TDHFX Parameters:begin')");
    // Number of the card being read, counted from 1. If FREQ is the third card, findtdhfx(3) skips
    // three cards and the loop goes on with the fourth.
    int counter = 1;
    for (;; ++counter) {
        int32_t ieof = 0;
        rdcard(Word8("   *    "), ieof);
        if (ieof != 0) {
            fwrite(iw, "('$TDHFX Parameters:end')");
            return;
        }
        std::string word;
        int32_t n = -80;
        gstrng(word, n);
        word.resize(80, ' ');
        for (char& ch : word) ch = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        fwrite(iw, "('$TDHFX : read keyword = [',A,']')", word);
        // The echo uses the word padded to 80, the comparisons need it without trailing blanks.
        // For a blank word find_last_not_of gives npos, npos + 1 wraps to 0 and the key is empty,
        // which ends in the unknown-keyword branch.
        const std::string key = word.substr(0, word.find_last_not_of(' ') + 1);
        if (key == "$END") {
            fwrite(iw, "('$TDHFX Parameters:end')");
            return;
        }
        if (key == "CONV") {
            VEP_CYCLE.conv = real_field("ATOL");
        } else if (key == "ITERMAX") {
            int32_t ierr = 0;
            VEP_CYCLE.itermax = ifind(Word8("ITERMAX"), ierr);
        } else if (key == "NOACCEL") {
            VEP_CYCLE.accel = "NONE    ";
        } else if (key == "DIIS") {
            VEP_CYCLE.accel = "DIIS    ";
        } else if (key == "ALLDIRS") {
            set_directions(1, 3);
        } else if (key == "DIR") {
            int32_t ierr = 0;
            const int d = ifind(Word8("DIR"), ierr);
            // Checked before the directions change, because dir1 and dir2 later select Cartesian
            // axes by number.
            if (d < 1 || d > 3) abrtx("READPARAMETERS");
            set_directions(d, d);
        } else if (key == "USE_C") {
            // USE_C and USE_Q switch what igetvep(4) reports, by which the nuclear-derivative
            // builders choose between Cartesian coordinates and normal modes.
            isetvep(0, 4);
        } else if (key == "FREQ") {
            // The Hessian reads its own groups: the loop goes on from the card after this one.
            isetvep(1, 3);
            DRIVER_STEPS.hessx(1, 1);
            // Takes back the request made before hessx, so that it holds just while the Hessian
            // runs.
            isetvep(0, 3);
            findtdhfx(counter);
        } else if (key == "USE_Q") {
            isetvep(4, 4);
        } else if (key == "FREQ2") {
            // the Hessian hands over its second-derivative integrals as well
            isetvep(3, 3);
            DRIVER_STEPS.hessx(1, 1);
            isetvep(0, 3);
            findtdhfx(counter);
        } else if (key == "FREE") {
            double w[3] = {};
            int count = 0;
            for (int k = 0; k < 3; ++k) {
                w[k] = real_field(k == 0 ? "W1" : k == 1 ? "W2" : "W3");
                // A value counts if reading it left the scan short of the end of the card; with no
                // such value freeslots is not called.
                if (endofcard() == 0) ++count;
            }
            if (count > 0) freeslots(w, count);
        } else if (key == "MU") {
            makedipole();
        } else if (key == "ALPHA") {
            makealpha(real_field("W1"));
        } else if (key == "ZALPHA" || key == "ALPHAV") {
            real_field("W1");
        } else if (key == "BETAV") {
            real_field("W1");
            real_field("W2");
        } else if (key == "ALPHA2" || key == "MUBETA" || key == "GAMMAV") {
            real_field("W1");
            real_field("W2");
            real_field("W3");
        } else if (key == "BETA") {
            // W1 is read in a statement of its own because C++ leaves the order of evaluating
            // arguments open, while the fields must be taken from the card in sequence.
            const double w1 = real_field("W1");
            makebeta(w1, real_field("W2"));
        } else if (key == "POCKELS" || key == "OR" || key == "SHG") {
            const double w = real_field("W1");
            makebeta(w, key == "POCKELS" ? 0.0 : key == "OR" ? -w : w);
        } else if (key == "GAMMA") {
            const double w1 = real_field("W1");
            const double w2 = real_field("W2");
            makegamma(w1, w2, real_field("W3"));
        } else if (key == "KERR" || key == "ESHG" || key == "THG" || key == "DFWM") {
            const double w = real_field("W1");
            if (key == "KERR") makegamma(w, 0.0, 0.0);
            if (key == "ESHG") makegamma(w, w, 0.0);
            if (key == "THG") makegamma(w, w, w);
            if (key == "DFWM") makegamma(w, w, -w);
        } else if (key == "BETA_NI") {
            const double w1 = real_field("W1");
            makebetani(w1, real_field("W2"));
        } else if (key == "POCKELS_NI" || key == "OR_NI" || key == "SHG_NI") {
            const double w = real_field("W1");
            // The named processes are fixed frequency pairs. With w = 0.05, SHG_NI passes (0.05,
            // 0.05) and makebetani forms the output frequency -0.1; OR_NI passes (0.05, -0.05) for
            // 0, POCKELS_NI (0.05, 0) for -0.05.
            makebetani(w, key == "POCKELS_NI" ? 0.0 : key == "OR_NI" ? -w : w);
        } else if (key == "GAMMA_NI") {
            const double w1 = real_field("W1");
            const double w2 = real_field("W2");
            makegammani(w1, w2, real_field("W3"));
        } else if (key == "KERR_NI" || key == "ESHG_NI" || key == "THG_NI" || key == "DFWM_NI") {
            const double w = real_field("W1");
            if (key == "KERR_NI") makegammani(w, 0.0, 0.0);
            if (key == "ESHG_NI") makegammani(w, w, 0.0);
            if (key == "THG_NI") makegammani(w, w, w);
            // The two fields at w and the one at -w leave the output frequency -(w + w - w) = -w,
            // the same as for KERR_NI, whereas THG_NI gives -3w.
            if (key == "DFWM_NI") makegammani(w, w, -w);
        } else if (key == "DMDX_NI") {
            makedmudxni();
        } else if (key == "DADX") {
            makedalphadx(real_field("W1"));
        } else if (key == "DADX_NI") {
            makedalphadxni(real_field("W1"));
        } else if (key == "RAMAN") {
            makeraman(real_field("W1"));
        } else if (key == "DBDX" || key == "DBDX_NI") {
            const double w1 = real_field("W1");
            const double w2 = real_field("W2");
            if (key == "DBDX")
                makedbetadx(w1, w2);
            else
                makedbetadxni(w1, w2);
        } else if (key == "HRAMAN") {
            makehyperraman(real_field("W1"));
        } else if (key == "D2MDX2_NI") {
            maked2mudx2ni();
        } else if (key == "D2ADX2_NI") {
            maked2alphadx2ni(real_field("W1"));
        } else if (key == "D2BDX2_NI") {
            const double w1 = real_field("W1");
            maked2betadx2ni(w1, real_field("W2"));
        } else {
            fwrite(iw, "('$TDHFX : unknown keyword = [',A,']')", word);
            // A word that matches no keyword stops the job, but the cards before it have already
            // been carried out.
            abrtx("READPARAMETERS");
        }
    }
}

}  // namespace

// The order matters: the integral settings precede energx, the extra integral pass follows it, and
// the counts in VEP must stand before the first card runs a builder.
void tdhfxmain() {
    ioinit();
    vepini();
    nloini();
    vibnloini();
    // The response builds read the integrals as a plain list.
    PKFIL.pk = 0;
    OUTPUT.nopk = 1;
    VEP.flags = 0;
    // Both handovers are set before the cards are read, since a FREQ or FREQ2 card starts the
    // Hessian that delivers modes and integrals through them.
    VEP_MODES_HANDOVER = svgfnm;
    VEP_INTEGRAL_HANDOVER = svg_second_integrals;
    trace(" Compute Energy:begin");
    RUNOPT.runtyp = Word8("ENERGY");
    DRIVER_STEPS.energx();
    trace(" Compute Energy:end");
    VEP.flags = 0;
    // A stored list of a run with symmetry holds the skeleton integrals, which serve only totally
    // symmetric densities: the responses need every integral.
    if (OPTSCF.dirscf == 0 && SYMTRY.nt > 1 && !(RUNOPT.exetyp == "CHECK")) {
        const int32_t nt = SYMTRY.nt;
        // With nt set to 1 for the call, jandk makes the list as for a molecule without symmetry;
        // the true value is put back right after. Direct runs keep no list and check runs need
        // none, so both skip this.
        SYMTRY.nt = 1;
        DRIVER_STEPS.jandk();
        SYMTRY.nt = nt;
    }
    VEP.nao = INFOA.num;
    VEP.nmo = INFOA.nqmt;
    // Closed shell with two electrons per orbital: 10 electrons give nocc = 5, and with nmo = 25
    // that leaves nvir = 20. nmo comes from nqmt and can be smaller than the basis size nao.
    VEP.nocc = INFOA.ne / 2;
    VEP.nvir = VEP.nmo - VEP.nocc;
    VEP.ncart = VEP.ncoord = 3 * INFOA.nat;
    trace(lformat({"VEPX:PARAMS:", VEP.nocc, VEP.nvir, VEP.nmo, VEP.nao, VEP.ncart, VEP.ncoord}));
    VEP.nmodes = 0;
    // Set directly and not through set_directions, as no family has been built yet that could have
    // another size.
    VEP.ndir = 3, VEP.dir1 = 1, VEP.dir2 = 3;
    // Restores the default cycle settings; CONV, ITERMAX, DIIS and NOACCEL cards change them
    // afterwards.
    VEP_CYCLE = VepCycle{};
    writeheader();
    readparameters();
}

}  // namespace korvid

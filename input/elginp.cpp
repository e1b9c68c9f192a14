// The $ELG group of an elongation run, the opening of the step files and the check of what the
// previous step left on them.
#include "input/elginp.h"

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/elongation.h"
#include "core/run.h"
#include "input/molecule.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "input/zmat.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

struct StepFile {
    int word;  // word of ELGFLS
    int unit;
    const char* name;
};
// In the order they are opened.
constexpr StepFile STEP_FILES[] = {{2, ELGDAT_UNIT, "ELGDAT"}, {3, ELGPAR_UNIT, "ELGPAR"}, {5, ELGCUT_UNIT, "ELGCUT"},
                                   {6, ELGVEC_UNIT, "ELGVEC"}, {8, EGINTA_UNIT, "EGINTA"}, {9, EGINTB_UNIT, "EGINTB"},
                                   {10, EGTDHF_UNIT, "EGTDHF"}};

// Lengths in bytes of the whole records of an unformatted file (each framed by its length in 8
// bytes before and after), read from the file itself so that a cut record ends the list instead
// of the run.
std::vector<int64_t> record_lengths(const std::string& path) {
    std::vector<int64_t> out;
    std::ifstream in(path, std::ios::binary);
    for (;;) {
        int64_t head = 0, tail = -1;
        if (!in.read(reinterpret_cast<char*>(&head), 8) || head < 0) break;
        if (!in.seekg(head, std::ios::cur) || !in.read(reinterpret_cast<char*>(&tail), 8) || tail != head) break;
        out.push_back(head);
    }
    return out;
}

// The first two records of ELGDAT as 4-byte words.
std::vector<int32_t> first_words(const std::string& path, int64_t skip_bytes, int count) {
    std::vector<int32_t> w(size_t(count), 0);
    std::ifstream in(path, std::ios::binary);
    in.seekg(skip_bytes + 8);
    in.read(reinterpret_cast<char*>(w.data()), 4 * count);
    return w;
}

// Every process checks its own copies: the one that finds the fault says so.
template <class... A>
[[noreturn]] void step_file_stop(const char* format, const A&... items) {
    fwrite(6, format, items...);
    abrt();
}

int32_t word_of(const std::vector<unsigned char>& rec, int k) {
    int32_t v = 0;
    std::memcpy(&v, rec.data() + 4 * (k - 1), 4);
    return v;
}

// A later step reads the previous step's ELGDAT and ELGVEC without asking whether they are
// there: a missing file or a record cut short would be read as zeros. Both are checked here,
// before anything reads them.
void check_previous_step() {
    const Binding dat = bind_generic(ELGDAT_UNIT, "ELGDAT", false);
    const Binding vec = bind_generic(ELGVEC_UNIT, "ELGVEC", false);
    struct stat st {};
    for (const Binding* b : {&dat, &vec}) {
        const char* name = b == &dat ? "ELGDAT" : "ELGVEC";
        if (stat(b->path.c_str(), &st) != 0 || st.st_size == 0)
            step_file_stop(
                "(1X,'A LATER ELONGATION STEP (NELONG=3) NEEDS THE FILE ',A,' OF THE PREVIOUS STEP, BUT ',A,"
                "' IS MISSING OR EMPTY. RUN THE STEPS OF ONE CHAIN UNDER THE SAME JOB NAME AND SCRATCH "
                "DIRECTORY.')",
                std::string(name), b->path);
    }
}

// The records the step needs are all there and as long as the previous step wrote them.
void check_previous_records() {
    const std::string dpath = bind_generic(ELGDAT_UNIT, "ELGDAT", false).path;
    const std::string vpath = bind_generic(ELGVEC_UNIT, "ELGVEC", false).path;
    const std::vector<int64_t> dat = record_lengths(dpath);
    int32_t step = 0;
    std::vector<int32_t> rec1;
    bool ok = dat.size() >= 5 && dat[0] == 40 && dat[1] == 40;
    if (ok) {
        rec1 = first_words(dpath, 0, 10);
        step = first_words(dpath, 16 + dat[0], 10)[4];
        const int64_t want = 4 * int64_t(step);
        ok = step >= 1 && dat[2] == 2 * want && dat[3] == 2 * want && dat[4] == want;
    }
    if (!ok)
        step_file_stop(
            "(1X,'THE FILE ELGDAT OF THE PREVIOUS ELONGATION STEP IS SHORT OR DAMAGED: ITS FIVE RECORDS OF "
            "STEP COUNTS AND HISTORY ARE NOT ALL THERE. THE STEP AFTER IT CANNOT BE RUN.')");
    const int64_t jxx = rec1[0], jww = rec1[1], naao = rec1[2];
    const bool uhf = WFNOPT.scftyp == "UHF";
    const std::vector<int64_t> vec = record_lengths(vpath);
    const size_t need = uhf ? 6 : 3;
    std::vector<int64_t> lens{8 * naao * jxx};
    if (uhf) lens.push_back(8 * naao * jxx);
    lens.push_back(8 * naao * jww);
    if (uhf) lens.push_back(8 * naao * jww);
    bool vok = vec.size() >= need;
    for (size_t k = 0; vok && k < lens.size(); ++k) vok = vec[k] == lens[k];
    if (!vok)
        step_file_stop(
            "(1X,'THE FILE ELGVEC WRITTEN BY ELONGATION STEP ',I0,' IS SHORT OR DAMAGED: STEP ',I0,"
            "' CANNOT READ ITS FROZEN AND REGION-B ORBITALS AND DENSITIES.')",
            step, step + 1);
}

}  // namespace

void elgstrt() {
    for (const StepFile& f : STEP_FILES) ELGFLS.w[size_t(f.word)] = f.unit;
    ELGFLS.w[1] = ELGDOS_UNIT;
    if (ELGPMT.nelong >= 3) {
        check_previous_step();
        check_previous_records();
    }
    for (const StepFile& f : STEP_FILES) seqopn(f.unit, f.name, "UNKNOWN", false, "UNFORMATTED");
    // The cut chain's integral files continue in numbered pieces.
    piece_series(EGINTA_UNIT, "EGINTA");
    piece_series(EGINTB_UNIT, "EGINTB");
    seqopn(EGTEST_UNIT, "EGTEST", "UNKNOWN", false, "UNFORMATTED");
}

void ctdone(int32_t& flag) {
    const int unit = ELGFLS.w[2];
    std::vector<unsigned char> rec;
    int32_t cutstep = 0;
    seqrew(unit);
    if (sqread_record(unit, rec) && sqread_record(unit, rec) && rec.size() >= 12) cutstep = word_of(rec, 3);
    seqrew(unit);
    if (cutstep != 0) {
        flag = 1;
        ELGRST.w[2] = 0;
    }
}

void elgcrd() {
    if (ELGPMT.nelong <= 2 || !(RUNOPT.runtyp == "OPTIMIZE") || CTLOPT.nzvar != 0 || ELGIDX.cut != 0) return;
    std::vector<unsigned char> r1, xyz[3];
    seqrew(ELGPAR_UNIT);
    bool have = sqread_record(ELGPAR_UNIT, r1) && r1.size() >= 4;
    const int32_t m = have ? word_of(r1, 1) : 0;
    for (auto& r : xyz) have = have && m > 0 && sqread_record(ELGPAR_UNIT, r) && int64_t(r.size()) >= 8 * int64_t(m);
    seqrew(ELGPAR_UNIT);
    // The previous step was no optimisation: the $DATA geometry stays.
    if (!have) return;
    // ELGPAR is written only by optimisation steps: one left by an earlier step than the
    // previous holds fewer atoms than the previous step kept (its atoms less the terminal ones).
    std::vector<unsigned char> d1;
    seqrew(ELGDAT_UNIT);
    const int32_t natprev = sqread_record(ELGDAT_UNIT, d1) && d1.size() >= 40 ? word_of(d1, 10) : 0;
    seqrew(ELGDAT_UNIT);
    if (m != natprev - ELGPMT.ntmlb || m > INFOA.nat) {
        if (master())
            lwrite(6, "ELGPAR HOLDS", m, "ATOMS, NOT THE", natprev - ELGPMT.ntmlb,
                   "THE PREVIOUS STEP KEPT: THE GEOMETRY OF $DATA IS USED.");
        return;
    }
    if (SYMTRY.nt > 1) {
        if (master()) lwrite(6, "THE PREVIOUS STEP'S OPTIMISED GEOMETRY (ELGPAR) IS PUT BACK ONLY IN A C1 DECK.");
        abrt();
    }
    if (master())
        fwrite(6, "(/,1X,'ATOMS 1 TO',I5,' AT THE OPTIMISED PLACES OF THE PREVIOUS STEP (ELGPAR), BOHR:')", m);
    for (int a = 1; a <= m; ++a) {
        for (int k = 0; k < 3; ++k) {
            double v = 0;
            std::memcpy(&v, xyz[k].data() + 8 * (a - 1), 8);
            INFOA.c[size_t(a)][size_t(k)] = v / 0.52917724924;
        }
        if (master())
            fwrite(6, "(1X,I5,3F18.10)", a, INFOA.c[size_t(a)][0], INFOA.c[size_t(a)][1], INFOA.c[size_t(a)][2]);
    }
}

void elgzrd(std::vector<ZmatRow>& rows, int nrows, const std::vector<double>& zan) {
    if (ELGPMT.nelong <= 2 || !(RUNOPT.runtyp == "OPTIMIZE") || CTLOPT.nzvar == 0) return;
    // A deck of a cut chain leaves out the atoms cut off, which the Z-matrix values still count.
    if (ELGIDX.cut != 0) {
        if (master()) lwrite(6, "ON A CUT CHAIN THE Z-MATRIX OF $DATA IS USED, NOT THAT OF ELGPAR.");
        return;
    }
    std::vector<unsigned char> r1, v[3];
    seqrew(ELGPAR_UNIT);
    bool have = sqread_record(ELGPAR_UNIT, r1) && r1.size() >= 4;
    const int32_t n = have ? word_of(r1, 1) : 0;
    for (int k = 0; k < 3; ++k)
        have = have && n > 0 && sqread_record(ELGPAR_UNIT, v[k]) &&
               int64_t(v[k].size()) == 8 * std::max<int64_t>(n - k, 0);
    seqrew(ELGPAR_UNIT);
    std::vector<unsigned char> d1;
    seqrew(ELGDAT_UNIT);
    const int32_t natprev = sqread_record(ELGDAT_UNIT, d1) && d1.size() >= 40 ? word_of(d1, 10) : 0;
    seqrew(ELGDAT_UNIT);
    // The values of atoms 2 .. n+1, real atoms all: the Cartesian form, a file of an earlier step
    // or a deck with dummy atoms among them would put other values there.
    bool dummy = false;
    for (int i = 1; i <= std::min(n + 1, nrows); ++i) dummy = dummy || zan[size_t(i)] == 0.0;
    if (!have || n != natprev - ELGPMT.ntmlb - 1 || n + 1 > nrows || dummy) {
        if (master())
            fwrite(6,
                   "(1X,'ELGPAR HOLDS NO Z-MATRIX OF THE ',I0,' ATOMS THE PREVIOUS STEP KEPT: THE Z-MATRIX OF "
                   "$DATA IS USED.')",
                   natprev - ELGPMT.ntmlb);
        return;
    }
    auto value = [&](int k, int m) {
        double x = 0;
        std::memcpy(&x, v[k].data() + 8 * m, 8);
        return x;
    };
    for (int m = 0; m < n; ++m) rows[size_t(m + 2)].val[1] = value(0, m);
    for (int m = 0; m < n - 1; ++m) rows[size_t(m + 3)].val[2] = value(1, m);
    for (int m = 0; m < n - 2; ++m) rows[size_t(m + 4)].val[3] = value(2, m);
    if (master())
        fwrite(6,
               "(/,1X,'Z-MATRIX VALUES OF ATOMS 2 TO',I5,' FROM THE OPTIMISED GEOMETRY OF THE PREVIOUS STEP (ELGPAR)')",
               n + 1);
}

void elginp() {
    Elgpmt p{};
    int32_t i2ea = 0, skpcut = 0, atob = 1, nspace = 0;
    const Word8 names[12] = {Word8("NELONG"), Word8("NATM"),   Word8("NASPIN"), Word8("NCT"),
                             Word8("NBNDAB"), Word8("NTMLB"),  Word8("IPRI"),   Word8("LDOS"),
                             Word8("I2EA"),   Word8("SKPCUT"), Word8("ATOB"),   Word8("NSPACE")};
    const int32_t types[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
    void* const vars[12] = {&p.nelong, &p.natm, &p.naspin, &p.nct,  &p.nbndab, &p.ntmlb,
                            &p.ipri,   &p.ldos, &i2ea,     &skpcut, &atob,     &nspace};
    ELGIDX.cut = 0;
    ELGOPT.done = 0;
    if (nameio(IOFILE.ir, Word8("ELG"), 12, names, types, vars) == 2) {
        if (master()) lwrite(6, "TYPING ERROR IN $ELG INPUT");
        abrt();
    }
    if (p.nelong > 0 && master()) {
        lwrite(6, "READ IN ELG PARAMETERS:");
        lwrite(6, "NELONG,NATM,NASPIN,NCT,NBNDAB,NTMLB,IPRI,LDOS,I2EA");
        lwrite(6, p.nelong, p.natm, p.naspin, p.nct, p.nbndab, p.ntmlb, p.ipri, p.ldos, i2ea);
    }
    // The step driver knows only the first step (2) and the later step (3); a larger value would
    // run the later-step SCF with none of the step bookkeeping.
    if (p.nelong < 0 && !keyword_in_range("ELG", "NELONG", p.nelong, 0, 3)) abrt();
    if (p.nelong > 3) {
        if (master())
            fwrite(6,
                   "(1X,'$ELG NELONG=',I0,' IS NOT AN ELONGATION MODE: 0 OR 1 OFF, 2 THE FIRST STEP, 3 A LATER STEP.')",
                   p.nelong);
        abrt();
    }
    ECTSKP.skpcut = skpcut;
    LOCSPC.nspace = nspace;
    if (p.nelong <= 1) {
        ELGPMT = Elgpmt{};
        ELGPMT.nelong = p.nelong;
        ELGRST.w[2] = 0;
        CTSHFT.atob = 0;
        return;
    }
    if (!keyword_in_range("ELG", "NATM", p.natm, 0, INT32_MAX)) abrt();
    // The integral restart is asked for by 1 and off at 0; nothing else has a meaning.
    if (!keyword_in_range("ELG", "I2EA", i2ea, 0, 1)) abrt();
    // The stages of a decomposition change the basis and the electrons of each SCF, while the
    // frozen and active orbitals of a step belong to the whole chain, and a first step would
    // localise the orbitals of the last stage.
    if (RUNOPT.runtyp == "MOROKUMA") {
        if (PAR.maswrk) {
            lwrite(6, "$ELG IS NOT USED IN A MOROKUMA DECOMPOSITION (RUNTYP=MOROKUMA):");
            lwrite(6, "ITS STAGES CHANGE THE BASIS AND THE ELECTRONS OF EACH SCF, WHILE AN ELONGATION STEP'S FROZEN AND "
                      "ACTIVE");
            lwrite(6, "ORBITALS BELONG TO THE WHOLE CHAIN.");
        }
        abrt();
    }
    // MP2 takes the orbitals as canonical: a later step's frozen region-A orbitals are localised and
    // keep Fock couplings to the active ones (on H2 units 8 bohr apart, where the step's SCF is the
    // conventional one to 2e-9, its MP2 energy came out 6.2e-4 Eh off).
    if (p.nelong > 2 && WFNOPT.mplevl != 0) {
        if (master()) {
            lwrite(6, "MPLEVL=2 IS NOT RUN IN A LATER ELONGATION STEP (NELONG=3): ITS FROZEN REGION-A ORBITALS ARE "
                      "LOCALISED,");
            lwrite(6, "NOT CANONICAL, AND COUPLED TO THE ACTIVE ONES BY THE FOCK MATRIX, SO THE MP2 ENERGY WOULD BE WRONG.");
        }
        abrt();
    }
    ELGPMT = p;
    ELGRST.w[2] = i2ea;
    CTSHFT.atob = atob;
    PAR.dskwrk = 1;
    elgstrt();
    if (p.nelong == 2) ELGRST.w[2] = 0;
    if (p.nct > 0) {
        ctdone(ELGIDX.cut);
    } else if (p.nelong == 3) {
        // Files written after a cut describe the kept functions only; read as an uncut chain
        // they give a wrong energy without any sign of it.
        int32_t cut = 0;
        ctdone(cut);
        if (cut != 0) {
            if (master())
                lwrite(6, "THE PREVIOUS ELONGATION STEP CUT A FRAGMENT OFF THE BASIS: THIS STEP NEEDS NCT>0 IN $ELG.");
            abrt();
        }
    }
}

}  // namespace korvid

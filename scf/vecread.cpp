// $VEC orbitals as a guess: the card reader shared with the minimal-basis and INSORB readers,
// and the MOREAD generator that cleans and re-orthonormalises the read orbitals.
#include <algorithm>
#include <cctype>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/orthog.h"
#include "core/matrix.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "pxj/pxj.h"
#include "scf/guess.h"
#include "scf/mofrz.h"
#include "scf/morohooks.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

constexpr int kRecReadOrbitals = 265, kRecFrozenReference = 318;

// A header line that a punch of guess orbitals puts before each spin set.
bool header_line(const std::string& line) {
    std::string head = card_image(line).substr(0, 8);
    for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
    return head == " $VEC   " || line.rfind("STARTING ORBITALS FROM GUESS=", 0) == 0;
}

int reader_status(double* v, int norbs, int nrow, int ld, bool skip_headers) {
    const int ir = IOFILE.ir, iw = IOFILE.iw;
    std::string line;
    for (int i = 1; i <= norbs; ++i) {
        double* col = v + size_t(i - 1) * ld;
        for (int k = 1, j = 1; j <= nrow; ++k, j += 5) {
            const int cnt = std::min(5, nrow - j + 1);
            bool ok = card_read_line(ir, line);
            // The beta set of a punched open-shell guess follows its own header pair.
            while (ok && skip_headers && i == 1 && k == 1 && header_line(line)) ok = card_read_line(ir, line);
            int32_t ic = 0, lc = 0;
            if (ok) ok = fread_record(card_image(line), "(I2,I3,5E15.8)", {&ic, &lc, std::span<double>(col + j - 1, cnt)});
            if (!ok) {
                if (master())
                    fwrite(iw,
                           "(' *** ERROR: PREMATURE END OF ORBITAL INPUT ENCOUNTERED',/,'            LOOKING FOR "
                           "ORBITAL',I4,' ELEMENT',I4)",
                           i, k);
                return 1;
            }
            // Orbital numbers keep to two columns and card numbers to three, so both wrap.
            if (ic != i % 100 || lc != k % 1000) {
                if (master())
                    fwrite(iw, "(' *** ERROR READING THE MO COEFFICIENTS AT',2I4,/,'     THE INPUT VALUES WERE',2I4)",
                           i, k, ic, lc);
                return 2;
            }
        }
    }
    return 0;
}

// Reads on the master, then the status and the coefficients go to every process.
void read_and_share(double* v, int norbs, int nrow, int ld, bool skip_headers) {
    int32_t status = master() ? reader_status(v, norbs, nrow, ld, skip_headers) : 0;
    if (PAR.nproc > 1) pxj_bcast(350, 'I', &status, 1, 0);
    if (status != 0) abrt();
    if (PAR.nproc > 1) pxj_bcast(351, 'F', v, int64_t(ld) * norbs, 0);
}

void find_vec_group(const Word8& group = Word8(" $VEC")) {
    int32_t ieof = 0;
    if (master()) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, group, ieof);
    if (ieof != 0) {
        if (master()) fwrite(IOFILE.iw, "(28H NO $VEC INPUT FOUND - STOP )");
        abrt();
    }
}

}  // namespace

int read_vec_cards(double* v, int norbs, int nrow, int ld) { return reader_status(v, norbs, nrow, ld, false); }

void read_vec_group(double* v, int norbs, int nrow, int ld) {
    find_vec_group();
    read_and_share(v, norbs, nrow, ld, false);
}

void rdmimo(double* v, int n) {
    find_vec_group();
    std::fill(v, v + size_t(n) * n, 0.0);
    read_and_share(v, n, n, n, false);
}

void readmo(int norb, bool mix, bool debug, double tolz, double tole) {
    (void)debug;
    const int num = INFOA.num, l2 = num * (num + 1) / 2, iw = IOFILE.iw;
    std::vector<double> s(l2), q(size_t(num) * num), v(size_t(num) * num), wrk(8 * size_t(num) * num + 8 * num + 8);
    guess_make_q(s.data(), q.data());
    const int nqmt = INFOA.nqmt;
    const Word8& scftyp = WFNOPT.scftyp;
    int norbs = INFOA.na;
    if (WFNOPT.cityp == "GUGA" || scftyp == "MCSCF") norbs = 0;
    if (scftyp == "GVB") norbs = GVBWFN.norb;
    if (norb >= 1) norbs = norb;
    if (norbs == 0) {
        if (master()) fwrite(iw, "(1X,'YOU FORGOT TO GIVE NORB IN $GUESS')");
        abrt();
    }
    norbs = std::min(norbs, num);
    // A decomposition stage reads its monomer's own group, whose vectors cover that monomer's
    // basis functions only and are placed on its rows.
    Word8 group(" $VEC");
    int row_offset = 0, nrow = num;
    if (RUNOPT.runtyp == "MOROKUMA") strdmo(norbs, group, v.data(), row_offset, nrow, int64_t(num) * num);
    find_vec_group(group);
    const bool cleaned = SCFLINKS.mpctyp == "NONE";
    for (int pass = 1; pass <= 2; ++pass) {
        const int target = pass == 1 ? scfrec::VECA : scfrec::VECB;
        if (pass == 2) {
            if (!(scftyp == "UHF") || INFOA.nb <= 0) break;
            if (mix) {
                wr(v.data(), int64_t(num) * num, scfrec::VECB);
                break;
            }
            norbs = std::min(norb >= 1 ? norb : INFOA.nb, num);
        }
        std::fill(v.begin(), v.end(), 0.0);
        if (nrow == num) {
            read_and_share(v.data(), norbs, num, num, pass == 2);
        } else {
            std::vector<double> part(size_t(nrow) * std::max(norbs, 1), 0.0);
            read_and_share(part.data(), norbs, nrow, nrow, pass == 2);
            for (int k = 0; k < norbs; ++k)
                std::copy_n(part.data() + size_t(k) * nrow, nrow, v.data() + size_t(k) * num + row_offset);
        }
        if (cleaned) {
            clenmo(v.data(), num, norbs, tolz, tole, iw, 0);
            if (SCFLINKS.frz != 0) {
                std::vector<int32_t> iwrk(static_cast<size_t>(num));
                rafr(num, norbs, v.data(), iwrk.data());
            }
            ortho(q.data(), s.data(), v.data(), wrk.data(), std::min(norbs, nqmt), nqmt, num, 0, num);
            tfsqb(v.data(), q.data(), wrk.data(), nqmt, num, num);
        }
        wr(v.data(), int64_t(num) * num, target);
        // The buffer assignment counts NA orbitals of this record: UHF's beta set, NB orbitals
        // and the completion, must not replace the alpha one there.
        if (pass == 1) wr(v.data(), int64_t(num) * num, kRecReadOrbitals);
        if (SCFLINKS.frz != 0) wr(v.data(), int64_t(num) * num, kRecFrozenReference);
    }
}

}  // namespace korvid

// The orbitals of an MC-QDPT calculation: taken from the dictionary file or read from an orbital
// card group, checked for orthonormality, and labelled by the representations of the abelian
// point group.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/cardio.h"
#include "mrpt/mcqdpt.h"
#include "input/symmetry.h"
#include "scf/guess.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Element of a symmetric matrix stored as a lower triangle by rows, with indices from 0 in either
// order. The pair (1,3) becomes 3*4/2 + 1 = 7.
double packed(const double* sp, int a, int b) {
    const size_t hi = size_t(std::max(a, b)), lo = size_t(std::min(a, b));
    return sp[hi * (hi + 1) / 2 + lo];
}

// Label of the r-th representation of the symmetry-function basis, and the printed names of the
// labels, for the abelian groups (group code of SYMMOL).
struct AbelianLabels {
    // The two arrays have different indices: of_rep goes by representation number less one, name
    // by label less one. For group 6, representation 2 has label 4, whose name is AU.
    std::array<int, 8> of_rep{};
    std::array<const char*, 8> name{};
};

AbelianLabels labels_of(int igroup) {
    switch (igroup) {
        case 2:
            return {{1, 2}, {"A'", "A''"}};
        case 3:
            return {{1, 2}, {"AG", "AU"}};
        case 4:
            return {{1, 2}, {"A", "B"}};
        case 6:
            return {{1, 4, 2, 3}, {"AG", "BU", "BG", "AU"}};
        case 7:
            return {{1, 2, 3, 4}, {"A1", "A2", "B1", "B2"}};
        case 8:
            return {{1, 2, 4, 3}, {"A", "B1", "B2", "B3"}};
        case 9:
            return {{1, 5, 8, 4, 2, 6, 7, 3}, {"AG", "B1G", "B2G", "B3G", "AU", "B1U", "B2U", "B3U"}};
        default:
            return {{1}, {"A"}};
    }
}

}  // namespace

bool mq_orthonormal(int iw, int ngo, int nmo, const double* c, const double* s) {
    const bool master = PAR.maswrk != 0;
    std::vector<double> sc(size_t(ngo) * size_t(nmo));
    for (int j = 0; j < nmo; ++j)
        for (int mu = 0; mu < ngo; ++mu) {
            double x = 0;
            for (int nu = 0; nu < ngo; ++nu) x += s[size_t(mu) + size_t(ngo) * nu] * c[size_t(nu) + size_t(ngo) * j];
            sc[size_t(mu) + size_t(ngo) * j] = x;
        }
    auto dot = [&](int i, int j) {
        double x = 0;
        for (int mu = 0; mu < ngo; ++mu) x += c[size_t(mu) + size_t(ngo) * i] * sc[size_t(mu) + size_t(ngo) * j];
        return x;
    };
    bool ok = true;
    if (master) fwrite(iw, "(1X,'*** ORTHONORMALITY CHECK ***'/1X,' ... START')");
    for (int i = 0; i < nmo; ++i) {
        const double d = std::fabs(1.0 - dot(i, i));
        if (d >= 1.0e-5) {
            if (master) fwrite(iw, "(I4,' IS NOT NORMALIZED.  DIFF = ',D10.3)", i + 1, d);
            ok = false;
        }
    }
    for (int i = 1; i < nmo; ++i)
        for (int j = 0; j < i; ++j) {
            const double o = std::fabs(dot(j, i));
            if (o >= 1.0e-5) {
                if (master) fwrite(iw, "(I4,' AND',I4,' IS NOT ORTHOGONAL.  DIFF = ',D10.3)", j + 1, i + 1, o);
                ok = false;
            }
        }
    if (master) fwrite(iw, "(1X,' ... END')");
    return ok;
}

// Cleans the orbitals in place with the symmetry orbitals q. The square overlap is first packed
// into the triangle both routines take, and symmos runs before orbpur. The orbital labels are
// scratch and are dropped on return.
void mqclmo(int ngo, int nmo, int nqmt, double* q, const double* s, double* c) {
    std::vector<double> sp(size_t(ngo) * (ngo + 1) / 2), w(size_t(8) * ngo * ngo + ngo);
    for (int i = 0, k = 0; i < ngo; ++i)
        for (int j = 0; j <= i; ++j) sp[size_t(k++)] = s[i + size_t(ngo) * j];
    std::vector<Lab4> label(size_t(std::max(ngo, nmo)), Lab4("    "));
    symmos(label.data(), q, sp.data(), c, w.data(), nqmt, ngo, nmo, ngo);
    orbpur(sp.data(), c, ngo, nmo, 1);
}

// Delivers the orbitals in c on every process. They come from the dictionary file or, for another
// group name or a TRANSITN run, from cards that the master alone reads, cleans and checks before
// broadcasting them.
void mqremo(int iw, int lpout, int lunin, const Word8& group, int ngo, int nmo, int inofmt, double* c, const double* s,
            int clnreq) {
    const bool master = PAR.maswrk != 0;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQREMO ***')");
        mqdebg(iw, {" LUNIN", "   NGO", "   NMO", "INOFMT", "IPURFY", "     -", "     -"},
               {lunin, ngo, nmo, inofmt, clnreq, 0, 0});
    }
    // This path returns before the cleaning, the orthonormality check and the broadcast, so
    // orbitals from the dictionary file are used as stored.
    if (group == " $VEC   " && !(RUNOPT.runtyp == "TRANSITN")) {
        daread(IOFILE.idaf, IOFILE.dir(), c, int64_t(ngo) * nmo, 15, 0);
        return;
    }
    // The symmetry orbitals for the cleaning, read where every process takes part in the read.
    std::vector<double> q(clnreq ? size_t(ngo) * ngo : 0, 0.0);
    if (clnreq && !(RUNOPT.exetyp == "CHECK")) daread(IOFILE.idaf, IOFILE.dir(), q.data(), int64_t(ngo) * ngo, 45, 0);
    if (master) {
        card_rewind(lunin);
        std::string line;
        bool found = false;
        while (card_read_line(lunin, line)) {
            // Padding to 8 characters lets a short line be compared with the group name, which
            // carries its own leading and trailing blanks.
            const std::string head = (line + std::string(8, ' ')).substr(0, 8);
            if (head == std::string(group.c, 8) || head == " &VEC   ") {
                found = true;
                break;
            }
        }
        if (!found) {
            fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQREMO ***'/1X,'INPUT VECTORS IN GROUP ',A8,' WERE NOT FOUND.')",
                   group);
            abrt();
        }
        for (int j = 1; j <= nmo; ++j) {
            double* col = c + size_t(ngo) * size_t(j - 1);
            // An orbital starts on a new card and takes five coefficients per card, so ngo 12
            // means cards of 5, 5 and 2 values.
            for (int mu = 0; mu < ngo; mu += 5) {
                const int n = std::min(5, ngo - mu);
                bool read = card_read_line(lunin, line);
                // Columns 6 on: five fields of 15 characters; the orbital and card numbers in
                // front are not read.
                for (int k = 0; read && k < n; ++k) {
                    const size_t at = size_t(5 + 15 * k);
                    std::string field = line.size() > at ? line.substr(at, 15) : std::string();
                    // strtod does not know the Fortran exponent letter D and would stop in front
                    // of it, losing the power of ten.
                    for (char& ch : field)
                        if (ch == 'D' || ch == 'd') ch = 'E';
                    char* end = nullptr;
                    const double v = std::strtod(field.c_str(), &end);
                    // A blank or non-numeric field counts as a failed read, so a card with too few
                    // numbers ends in the same error as the end of the file.
                    if (end == field.c_str()) {
                        read = false;
                        break;
                    }
                    col[mu + k] = v;
                }
                if (!read) {
                    fwrite(iw,
                           "(1X,'*** ERROR *** READING ',A8,'GROUP'/1X,'ERROR OCCURRED READING MO',I6/1X,'EXPECTING "
                           "TO READ',I6,' ORBITALS TOTAL.')",
                           group, j, nmo);
                    abrt();
                }
            }
        }
        // A check run still reads the cards and so finds format errors, but skips the cleaning and
        // the orthonormality test.
        if (!(RUNOPT.exetyp == "CHECK")) {
            if (clnreq) mqclmo(ngo, nmo, INFOA.nqmt > 0 ? INFOA.nqmt : ngo, q.data(), s, c);
            const bool orthonormal = mq_orthonormal(iw, ngo, nmo, c, s);
            // A failed test is fatal only when no cleaning was requested; with cleaning it is just
            // reported.
            if (!orthonormal && clnreq) {
                fwrite(iw, "(1X,'THE ORBITALS WILL BE ORTHONORMALISED WITHIN EACH SYMMETRY AND WITHIN EACH GROUP LATER.'/)");
            } else if (!orthonormal) {
                fwrite(iw,
                       "(1X,'*** ERROR *** PROBLEM WITH MO ORTHOGONALITY'/1X,'THE REMEDY FOR THIS IS TO REOPTIMIZE THE "
                       "MCSCF ORBITALS, BY'/9X,'$GUESS GUESS=MOREAD NORB=XX'/9X,'$MRMP RDVECS=.FALSE.'/1X,'WHICH "
                       "WILL ENFORCE ORBITAL ORTHOGONALITY.')");
                abrt();
            }
        }
    }
    // Outside the master branch on purpose: all processes must take part, and the others have
    // nothing in c until it arrives.
    if (PAR.nproc > 1) pxj_bcast(2501, 'F', c, int64_t(ngo) * nmo, 0);
}

// Assigns each orbital the label of the representation in which it has its largest component. On
// entry x holds the symmetry-adapted functions, one per column of length ngo; they are overwritten
// by the components, so the caller cannot use them afterwards.
void mqmosy(int iw, int lpout, int iswtch, int ngo, int nmo, int32_t* isym, double* x, const double* sp,
            const double* c) {
    const bool master = PAR.maswrk != 0;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQMOSY ***')");
        mqdebg(iw, {"ISWTCH", "   NGO", "   NMO", "     -", "     -", "     -", "     -"},
               {iswtch, ngo, nmo, 0, 0, 0, 0});
    }
    const int ig = SYMMOL.igroup;
    // Groups 4, 6, 7, 8 and 9 are abelian only with a twofold axis, hence the extra test on naxis.
    const bool abelian =
        ig == 1 || ig == 2 || ig == 3 || ((ig == 4 || ig == 6 || ig == 7 || ig == 8 || ig == 9) && SYMMOL.naxis == 2);
    if (!abelian) {
        if (master)
            fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MOMQSY ***'/1X,'YOU MUST USE AN ABELIAN POINT GROUP IN $DATA ')");
        abrt();
    }
    const AbelianLabels lab = labels_of(ig);
    const int nirr = ig == 1 ? 1 : SYMBLK.nirred;
    // Lists the representation of each column of x, with count times dim columns in a row for each
    // one. The order must match the order of the functions in x, or the components are credited to
    // the wrong representation.
    std::vector<int> rep_of_col;
    for (int r = 1; r <= nirr; ++r)
        for (int k = 0; k < SYMQMT.count[size_t(r)] * std::max(1, SYMQMT.dim[size_t(r)]); ++k) rep_of_col.push_back(r);
    // Without symmetry all columns belong to representation 1, whatever the loop above has
    // collected.
    if (ig == 1) rep_of_col.assign(size_t(INFOA.nqmt > 0 ? INFOA.nqmt : ngo), 1);
    const int kq = int(rep_of_col.size());

    // X := C^T S Q: the components of every orbital on the symmetry-adapted functions.
    std::vector<double> w(size_t(std::max(ngo, nmo)));
    for (int k = 0; k < kq; ++k) {
        // The column is both input and output, so S times the column is completed in w before its
        // elements are replaced. Components go to the first nmo places of a column of length ngo,
        // which requires nmo not to exceed ngo.
        double* col = x + size_t(ngo) * k;
        for (int mu = 0; mu < ngo; ++mu) {
            double v = 0;
            for (int nu = 0; nu < ngo; ++nu) v += packed(sp, mu, nu) * col[nu];
            w[size_t(mu)] = v;
        }
        for (int i = 0; i < nmo; ++i) {
            double v = 0;
            for (int mu = 0; mu < ngo; ++mu) v += c[size_t(mu) + size_t(ngo) * i] * w[size_t(mu)];
            col[i] = v;
        }
    }
    for (int i = 0; i < nmo; ++i) {
        // Starting from -1, even a zero component is accepted, so rmax is set from the first
        // column on. On a tie the earlier column wins.
        int rmax = 1;
        double big = -1;
        for (int k = 0; k < kq; ++k) {
            const double v = std::fabs(x[size_t(i) + size_t(ngo) * k]);
            if (v > big) {
                big = v;
                rmax = rep_of_col[size_t(k)];
            }
        }
        isym[i] = lab.of_rep[size_t(rmax - 1)];
        for (int k = 0; k < kq; ++k) {
            const double v = std::fabs(x[size_t(i) + size_t(ngo) * k]);
            // An orbital must belong to one representation. A component of 0.002 outside rmax
            // stops the run, while 0.0005 is tolerated as numerical noise.
            if (rep_of_col[size_t(k)] != rmax && v > 1.0e-3) {
                if (master)
                    fwrite(iw,
                           "(1X,'*** ERROR STOP IN SUB.MQMOSY ***'/1X,'SYMMETRY CONTAMINATION TOO BIG ON MO',I6,D10.2)",
                           i + 1, v);
                abrt();
            }
        }
    }
    if (iswtch && master) {
        fwrite(iw, "(/1X,'THE SYMMETRY OF EACH ORBITAL IS')");
        std::string line;
        for (int i = 0; i < nmo; ++i) {
            line += fformat("(I5,'=',I2,',',A4)", {i + 1, isym[i], std::string(lab.name[size_t(isym[i] - 1)])});
            // Six orbitals go on a line, and the second test prints a last line that is not full.
            if ((i + 1) % 6 == 0 || i + 1 == nmo) {
                fwrite(iw, "(A)", line);
                line.clear();
            }
        }
    }
}

}  // namespace korvid

// The result groups $GRAD, $HESS, $DIPDR and $ALPDR: their punchers, readers and printers.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/printers.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/efp_hook.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Positions the input after the group card; false when the group is absent.
bool find_group(const char* label) {
    int32_t ieof = 0;
    // The search starts from the top of the input, so groups may stand in any order. The master
    // alone rewinds, but the answer must agree on every process, since callers enter their
    // broadcasts on it.
    if (PAR.maswrk) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(label), ieof);
    return ieof == 0;
}

// Master: reads the next card of a group under the format; false (with the card number in bad)
// when the card is missing or does not hold numbers where the format asks for them.
bool read_numbers(const std::string& fmt, std::initializer_list<FReadItem> items, std::string& card) {
    if (!card_read_line(IOFILE.ir, card)) {
        // Stands in for the card text, so that bad_card has something to show when the input
        // simply ran out.
        card = "(END OF FILE)";
        return false;
    }
    card = card_image(card);
    return fread_record(card, fmt, items);
}

// A card of the group that cannot be read: the group, the card number and its text, then the stop.
[[noreturn]] void bad_card(const char* group, int number, const std::string& card) {
    if (PAR.maswrk) {
        // A trimmed copy, so the echoed line carries no trailing blanks.
        std::string text = card;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        fwrite(6, "(1X,'**** ERROR READING ',A,' GROUP: CARD',I6,' CANNOT BE READ *****',/,1X,A)", std::string(group),
               number, text);
    }
    abrt();
}

// The master's status of a read goes to every process; a failure stops them all.
void share_status(int32_t status, const char* group, int number, const std::string& card) {
    // The status travels before any data. Without it the other processes would wait in the next
    // broadcast for a master that had already stopped.
    if (PAR.nproc > 1) pxj_bcast(1700, 'I', &status, 1, 0);
    if (status != 0) {
        // bad_card does not return, so the abrt below is reached by the other processes.
        if (PAR.maswrk) bad_card(group, number, card);
        abrt();
    }
}

}  // namespace

// Largest absolute component and root mean square over all ncoord components. For (3, -4, 0) gmax
// is 4 and grms is sqrt(25/3) = 2.887. A run with COORD=FRAGONLY skips the loop, so both come out
// zero whatever grad holds.
void egmax(const double* grad, int32_t ncoord, double& gmax, double& grms) {
    gmax = 0;
    double s = 0;
    if (!(CTLOPT.coord == "FRAGONLY")) {
        for (int32_t k = 0; k < ncoord; ++k) {
            gmax = std::max(gmax, std::fabs(grad[k]));
            s += grad[k] * grad[k];
        }
    }
    // With no coordinates the mean would be 0/0; zero is returned instead.
    grms = ncoord > 0 ? std::sqrt(s / ncoord) : 0;
}

// Any process may call this, but the master alone prints. grad holds x, y, z per atom from index
// 0, while the atom numbers count from 1.
void egout(const double* grad, int32_t nat) {
    if (!PAR.maswrk) return;
    fwrite(6, "(/,6X,'ATOM',17X,A4,14X,A4,14X,A4)", std::string("E'X "), std::string("E'Y "), std::string("E'Z "));
    for (int32_t i = 1; i <= nat; ++i) {
        const double* g = grad + 3 * (i - 1);
        fwrite(6, "(1X,I4,1X,A8,A2,3F18.9)", i, atom_name8(i), atom_name2(i), g[0], g[1], g[2]);
    }
}

// Punches the group in the column layout egin reads back: an energy card, one card per atom, then
// a force and a torque card per fragment. A change of width here needs the same change there.
void egpun(const double* grad, int32_t nat, const char* group) {
    double gmax = 0, grms = 0;
    egmax(grad, 3 * nat, gmax, grms);
    if (!PAR.maswrk) return;
    const int ip = IOFILE.ip;
    fwrite(ip, "(A8)", std::string(Word8(group).str()).substr(0, 8));
    fwrite(ip, "('E=',F20.10,'  GMAX=',F12.7,'  GRMS=',F12.7)", FUNCT.e, gmax, grms);
    for (int32_t i = 1; i <= nat; ++i) {
        const double* g = grad + 3 * (i - 1);
        // Name, tag and charge take 8 + 2 + 5 = 15 columns, which egin skips with 15X before the
        // three numbers.
        fwrite(ip, "(A8,A2,F5.0,1P,3E20.10)", atom_name8(i), atom_name2(i), INFOA.zan[i], g[0], g[1], g[2]);
    }
    for (int32_t k = 1; k <= FILELINKS.nfrg; ++k) {
        const auto& f = FGRAD.force[k];
        const auto& t = FGRAD.torq[k];
        // The label again fills 15 columns (4 + 2 + 5 + 4), so fragment cards are read under the
        // same format as atom cards.
        fwrite(ip, "('FRAG',I2,' TRAN',4X,1P,3E20.10)", k, f[0], f[1], f[2]);
        fwrite(ip, "('FRAG',I2,' TORQ',4X,1P,3E20.10)", k, t[0], t[1], t[2]);
    }
    fwrite(ip, "(5H $END)");
}

// Reads a group punched by egpun into grad, FUNCT.e and the fragment forces and torques. Atom
// names and charges on the cards are skipped, not compared, so the cards must follow this run's
// atom order.
void egin(double* grad, int32_t ncoord, int32_t& found, const char* label) {
    // Cleared first, so an absent group leaves zeros rather than values from an earlier
    // evaluation.
    std::fill(grad, grad + ncoord, 0.0);
    const int32_t nf = FILELINKS.nfrg;
    for (int32_t k = 1; k <= nf; ++k) FGRAD.force[k] = FGRAD.torq[k] = {0, 0, 0};
    found = 0;
    if (find_group(label)) {
        found = 1;
        int32_t status = 0;
        std::string card;
        if (PAR.maswrk) {
            double e = 0;
            if (!read_numbers("(2X,F20.10)", {&e}, card)) status = 1;
            for (int32_t k = 0; status == 0 && k < ncoord; k += 3) {
                double v[3] = {0, 0, 0};
                if (!read_numbers("(15X,3F20.10)", {std::span<double>(v, 3)}, card)) status = 1;
                // The second test keeps the last card inside grad when ncoord is not a multiple of
                // three.
                for (int m = 0; m < 3 && k + m < ncoord; ++m) grad[k + m] = v[m];
            }
            // Each fragment's force card, then its torque card. A group that ends before them
            // (punched without fragments) is an error, not a zero gradient.
            for (int32_t k = 1; status == 0 && k <= nf; ++k)
                for (auto* row : {&FGRAD.force[k], &FGRAD.torq[k]}) {
                    if (status != 0) break;
                    double v[3] = {0, 0, 0};
                    if (!read_numbers("(15X,3F20.10)", {std::span<double>(v, 3)}, card) ||
                        card.compare(0, 5, " $END") == 0)
                        status = 1;
                    else
                        *row = {v[0], v[1], v[2]};
                }
            // The energy is taken over once all cards have been read, so a broken group does not
            // replace the current one.
            if (status == 0) FUNCT.e = e;
            if (status != 0) fwrite(6, "(1X,'**** ERROR READING $GRAD GROUP *****')");
        }
        if (PAR.nproc > 1) pxj_bcast(1701, 'I', &status, 1, 0);
        if (status != 0) abrt();
        if (PAR.nproc > 1) {
            pxj_bcast(1702, 'F', &FUNCT.e, 1, 0);
            pxj_bcast(1703, 'F', grad, ncoord, 0);
            if (nf > 0) {
                // One message carries all fragments: it starts at entry 1, the first in use, and
                // relies on the triples lying one after another in memory.
                pxj_bcast(1710, 'F', &FGRAD.force[1][0], 3 * nf, 0);
                pxj_bcast(1711, 'F', &FGRAD.torq[1][0], 3 * nf, 0);
            }
        }
    }
    // Written whether or not the group was found. This is the record stvder also writes, so later
    // readers find a gradient of zeros when there were no cards.
    dawrit(IOFILE.idaf, IOFILE.dir(), grad, ncoord, 3, 0);
}

// The energy line doubles as the title card that read_hess consumes before the matrix rows.
void fcmpun(const double* h, int32_t n) {
    if (!PAR.maswrk) return;
    const int ip = IOFILE.ip;
    fwrite(ip, "(6H $HESS)");
    fwrite(ip, "('ENERGY IS',F20.10,' E(NUC) IS',F20.10,5X)", FUNCT.e, ENRGYS.w[1]);
    pusql(h, n, n, n);
    fwrite(ip, "(5H $END)");
}

namespace {

// The $HESS group's ndim-square matrix into h (zero when the group is absent).
void read_hess(double* h, int32_t ndim, int32_t& found) {
    std::fill(h, h + size_t(ndim) * ndim, 0.0);
    found = 0;
    if (find_group(" $HESS  ")) {
        found = 1;
        int32_t status = 0, number = 0;
        std::string card;
        if (PAR.maswrk) {
            // The title is card 1, so the first matrix card is reported as number 2.
            number = 1;
            if (!card_read_line(IOFILE.ir, card)) {
                status = 1;
                card = "(END OF FILE)";
            } else {
                fwrite(6, "(/,1X,'$HESS GROUP READ FROM CARDS',/,1X,A)", card_image(card).substr(0, 8));
            }
            // Five values fit on a card, so a row takes ndim/5 cards rounded up: 9 coordinates
            // need 2, holding 5 and 4 values.
            const int cards = (ndim + 4) / 5;
            for (int32_t i = 1; status == 0 && i <= ndim; ++i)
                for (int c = 1; status == 0 && c <= cards; ++c) {
                    ++number;
                    int32_t l1 = 0, l2 = 0;
                    double v[5] = {0, 0, 0, 0, 0};
                    if (!read_numbers("(I2,I3,5F15.8)", {&l1, &l2, std::span<double>(v, 5)}, card)) {
                        status = 1;
                        break;
                    }
                    // The row label has two columns, so it is compared modulo 100: row 100 is
                    // labelled 0 and row 101 is labelled 1.
                    if (l1 != i % 100 && l2 != c) {
                        fwrite(6,
                               "(' *** ERROR READING FORCE CONSTANT MATRIX ELEMENT',2I4,/,'           INPUT WAS',2I4,/,"
                               "'DO YOU NEED TO INCLUDE A TITLE CARD BELOW THE $HESS CARD?',/,"
                               "'A BLANK TITLING CARD IS PERFECTLY OK.')",
                               i, c, l1, l2);
                        // The last row went on past this run's dimension: the group was made for
                        // more coordinates, most often a Hessian with fragments' rows read by a
                        // run that takes the atoms alone.
                        if (c == 1 && l1 == (i - 1) % 100 && l2 == cards + 1) {
                            // Example: with 9 coordinates a row has 2 cards. If the group was made
                            // for 15, its third card, labelled 1 3, turns up where row 2 card 1 is
                            // expected, which is the pattern tested here.
                            fwrite(6,
                                   "(1X,'THE $HESS GROUP HAS LONGER ROWS THAN THE',I6,' COORDINATES THIS RUN READS.')",
                                   ndim);
                            if (FILELINKS.nfrg > 0 && ndim == 3 * INFOA.nat)
                                fwrite(6,
                                       "(1X,'BESIDE EFFECTIVE FRAGMENTS THIS RUN READS THE ATOMS'' BLOCK ONLY:',/,1X,"
                                       "'GIVE $HESS WITHOUT THE FRAGMENTS'' ROWS AND COLUMNS.')");
                        }
                        // Status 2 marks a label mismatch whose message is already out; status 1
                        // is an unreadable card that still has to be reported.
                        status = 2;
                        break;
                    }
                    const int first = 5 * (c - 1);
                    // The bound on first + m drops the unused fields of a row's last card; for 9
                    // coordinates card 2 fills columns 5 to 8.
                    for (int m = 0; m < 5 && first + m < ndim; ++m) h[size_t(i - 1) * ndim + first + m] = v[m];
                }
        }
        if (PAR.nproc > 1) pxj_bcast(1704, 'I', &status, 1, 0);
        // Every process knows the status by now, so all of them enter share_status and its
        // broadcast together.
        if (status == 1) share_status(1, "$HESS", number, card);
        if (status != 0) abrt();
        if (PAR.nproc > 1) pxj_bcast(1705, 'F', h, int64_t(ndim) * ndim, 0);
    }
}

}  // namespace

void fcmin(double* h, int32_t ndim, int32_t& found) {
    read_hess(h, ndim, found);
    // The matrix goes to record 4 even when no group was found, and is then all zeros.
    dawrit(IOFILE.idaf, IOFILE.dir(), h, int64_t(ndim) * ndim, 4, 0);
}

// Counts the multipole points heavy enough to have their own three Hessian rows. The 0.01 limit
// must stay equal to the one in fcmin_fragments, which hands out rows by the same test.
int32_t fragment_massive_points() {
    int32_t p = 0;
    for (int g = 1; g <= FRGINF.total_mult_pts; ++g)
        if (std::fabs(FRGMSS.mult_mass[g]) > 0.01) ++p;
    return p;
}

// Delivers a Hessian over the atoms plus six rigid-body coordinates per fragment; h needs room for
// nout squared words, not ndim squared. Three atoms and two fragments give nout = 9 + 12 = 21. The
// input may have that size already, cover the atoms alone, or hold Cartesian rows for the massive
// points, which are then projected onto the rigid motions.
void fcmin_fragments(double* h, int32_t ndim, int32_t& found) {
    const int32_t nf = FILELINKS.nfrg, n3 = 3 * INFOA.nat, nout = n3 + 6 * nf;
    if (nf == 0 || ndim == nout) {
        fcmin(h, ndim, found);
        return;
    }
    std::vector<double> a(size_t(ndim) * ndim);
    read_hess(a.data(), ndim, found);
    std::fill(h, h + size_t(nout) * nout, 0.0);
    if (found != 0 && ndim == n3) {
        // Copied column by column because the leading dimension grows from n3 to nout. The
        // atom-fragment coupling stays zero.
        for (int j = 0; j < n3; ++j) std::copy_n(&a[size_t(j) * n3], n3, h + size_t(j) * nout);
        // The fragments get a diagonal start: 0.01 for the three translations and 0.03 for the
        // three turns of each block of six.
        for (int k = n3; k < nout; ++k) h[k + size_t(nout) * k] = (k - n3) % 6 < 3 ? 0.01 : 0.03;
    } else if (found != 0) {
        // Every massive point follows its fragment's moves: a translation moves it along, a turn
        // about the centre of mass by theta x d; the rigid Hessian is T' A T.
        if (!EFP_GRADIENT.centres) not_connected_off("THE MASSES OF EFFECTIVE FRAGMENTS");
        // Must run before the offsets d are formed below, since they are measured from
        // FGRAD.efcent.
        EFP_GRADIENT.centres();
        std::vector<double> t(size_t(ndim) * nout, 0.0);  // column-major, ndim rows
        // Atoms keep their own coordinates, so their part of T is the unit matrix.
        for (int i = 0; i < n3; ++i) t[i + size_t(ndim) * i] = 1.0;
        int row = n3;
        for (int f = 1, g = 0; f <= nf; ++f)
            for (int j = 0; j < FRGINF.n_mult_pts[f]; ++j) {
                // Advanced before the mass test, because g numbers all points of all fragments,
                // massless ones included; row advances for the massive ones alone.
                ++g;
                if (!(std::fabs(FRGMSS.mult_mass[g]) > 0.01)) continue;
                if (row + 3 > ndim) break;
                double d[3];
                for (int c = 0; c < 3; ++c) d[c] = EFMULT.mult_xyz[g][c] - FGRAD.efcent[f][c];
                // First column of the fragment's six: translations at col to col + 2, turns at col
                // + 3 to col + 5. With n3 = 9, fragment 2 starts at column 15.
                const int col = n3 + 6 * (f - 1);
                for (int c = 0; c < 3; ++c) {
                    t[row + c + size_t(ndim) * (col + c)] = 1.0;
                    // (e_k x d)_c for the turn about axis k.
                    const int b = (c + 1) % 3, e = (c + 2) % 3;
                    // For c = 0 (x) this gives b = 1 and e = 2: a turn about y moves the point by
                    // +d[2] along x, and the next line gives -d[1] for a turn about z.
                    t[row + c + size_t(ndim) * (col + 3 + b)] = d[e];
                    t[row + c + size_t(ndim) * (col + 3 + e)] = -d[b];
                }
                row += 3;
            }
        std::vector<double> at(size_t(ndim) * nout, 0.0);
        for (int j = 0; j < nout; ++j)
            for (int l = 0; l < ndim; ++l) {
                const double v = t[l + size_t(ndim) * j];
                // T is mostly zeros (an atom's column has a single entry), so skipping them saves
                // nearly all of the inner loops.
                if (v == 0) continue;
                for (int i = 0; i < ndim; ++i) at[i + size_t(ndim) * j] += a[i + size_t(ndim) * l] * v;
            }
        // Second half of the product, T' times the A T just formed. Splitting it in two keeps the
        // cost at cubic order.
        for (int j = 0; j < nout; ++j)
            for (int i = 0; i < nout; ++i) {
                double s = 0;
                for (int l = 0; l < ndim; ++l) s += t[l + size_t(ndim) * i] * at[l + size_t(ndim) * j];
                h[i + size_t(nout) * j] = s;
            }
    }
    dawrit(IOFILE.idaf, IOFILE.dir(), h, int64_t(nout) * nout, 4, 0);
    // A projected Hessian is punched at its reduced size, so a later run can read it through the
    // direct branch at the top.
    if (found != 0 && ndim > nout) fcmpun(h, nout);
}

void ddmpun(const double* dd, int32_t n) {
    if (!PAR.maswrk) return;
    const int ip = IOFILE.ip;
    fwrite(ip, "(7H $DIPDR)");
    // One card per nuclear coordinate with the three dipole components. A negative value fills its
    // 15 columns completely, so neighbours may touch and the reader has to cut by column.
    for (int32_t k = 0; k < n; ++k) fwrite(ip, "(1X,1P,3E15.8)", dd[3 * k], dd[3 * k + 1], dd[3 * k + 2]);
    fwrite(ip, "(5H $END)");
}

void ddmin(double* dd, int32_t ncoord, int32_t& found) {
    std::fill(dd, dd + 3 * size_t(ncoord), 0.0);
    found = 0;
    if (find_group(" $DIPDR ")) {
        found = 1;
        int32_t status = 0, number = 0;
        std::string card;
        if (PAR.maswrk) {
            for (int32_t k = 0; k < ncoord; ++k) {
                number = k + 1;
                double v[5] = {0, 0, 0, 0, 0};
                // The format allows five fields on a card, but only the first three are kept,
                // matching what ddmpun writes.
                if (!read_numbers("(1X,5F15.8)", {std::span<double>(v, 5)}, card)) {
                    status = 1;
                    break;
                }
                std::copy_n(v, 3, dd + 3 * k);
            }
        }
        // All processes that found the group come here; status, number and card mean something on
        // the master, and the broadcast supplies the status to the rest.
        share_status(status, "$DIPDR", number, card);
        if (PAR.nproc > 1) pxj_bcast(1706, 'F', dd, 3 * int64_t(ncoord), 0);
    }
    // dd is stored as three dipole components per coordinate, zeros when the group is absent.
    dawrit(IOFILE.idaf, IOFILE.dir(), dd, 3 * int64_t(ncoord), 34, 0);
}

// Writes two title lines, the six polarizability components, a third title and one card of six per
// coordinate. admin steps over exactly these titles, so the order and number of lines must stay
// the same in both.
void admpun(double e, const double* alpha, const double* dalpha, int32_t ncart) {
    if (!PAR.maswrk) return;
    const int ip = IOFILE.ip;
    fwrite(ip, "(' $ALPDR',/,'E=',F20.10,/,'ALPHA POLARIZABILITY IN A.U.')", e);
    fwrite(ip, "(1P,6E13.6)", std::span<const double>(alpha, 6));
    fwrite(ip, "('ALPHA POLARIZABILITY NUCLEAR DERIVATIVE IN A.U.')");
    for (int32_t k = 0; k < ncart; ++k) fwrite(ip, "(1P,6E13.6)", std::span<const double>(dalpha + 6 * k, 6));
    fwrite(ip, "(' $END')");
}

void admin(double* alpha, double* dalpha, int32_t ncart, int32_t& found) {
    // Both arrays are cleared on every process, which is what the records at the end receive when
    // there is no group.
    std::fill(alpha, alpha + 6, 0.0);
    std::fill(dalpha, dalpha + 6 * size_t(ncart), 0.0);
    found = 0;
    if (find_group(" $ALPDR ")) {
        found = 1;
        int32_t status = 0, number = 0;
        std::string card;
        if (PAR.maswrk) {
            // Cards 2 and 3 are titles; then the polarizability, a title, and one card per coordinate.
            for (int skip = 0; skip < 2 && status == 0; ++skip) {
                ++number;
                if (!card_read_line(IOFILE.ir, card)) {
                    status = 1;
                    card = "(END OF FILE)";
                }
            }
            ++number;
            if (status == 0 && !read_numbers("(6E13.6)", {std::span<double>(alpha, 6)}, card)) status = 1;
            ++number;
            if (status == 0 && !card_read_line(IOFILE.ir, card)) {
                status = 1;
                card = "(END OF FILE)";
            }
            for (int32_t k = 0; status == 0 && k < ncart; ++k) {
                ++number;
                // Coordinate k owns the six consecutive words from 6k, the same layout admpun
                // punches from.
                if (!read_numbers("(6E13.6)", {std::span<double>(dalpha + 6 * k, 6)}, card)) status = 1;
            }
        }
        share_status(status, "$ALPDR", number, card);
        if (PAR.nproc > 1) {
            pxj_bcast(1707, 'F', alpha, 6, 0);
            pxj_bcast(1708, 'F', dalpha, 6 * int64_t(ncart), 0);
        }
    }
    // The polarizability and its derivatives go to separate records, 251 and 249, on every call
    // that gets this far.
    dawrit(IOFILE.idaf, IOFILE.dir(), alpha, 6, 251, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), dalpha, 6 * int64_t(ncart), 249, 0);
}

}  // namespace korvid

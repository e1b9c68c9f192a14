// The listing of the force-field parameter tables.
#include <string>
#include <vector>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

namespace {

// The numbers of a key's three-digit groups.
std::vector<int32_t> classes(const std::string& key, int count) {
    // A key too short to hold group g gives 0 for it instead of reading past its end, so the
    // result has count numbers for any key length. The key "005012" with count 3 gives 5, 12 and
    // 0.
    std::vector<int32_t> c;
    for (int g = 0; g < count; ++g) c.push_back(size_t(3 * g + 3) <= key.size() ? number(key.substr(size_t(3 * g), 3)) : 0);
    return c;
}
// trimtext gives the length without trailing blanks, so a key of blanks and an empty key both
// count as blank.
bool blank_key(const std::string& k) { return trimtext(k) == 0; }

// Counts the entries ahead of the first blank key, which ends the table: an entry behind a blank
// key is not listed even if its own key is filled. The size test stands first because t.e[n] may
// be read only while n is inside the vector; cap bounds the count as well.
template <class E>
size_t listed(const Keyed<E>& t) {
    size_t n = 0;
    while (n < t.e.size() && n < t.cap && !blank_key(t.e[n].key)) ++n;
    return n;
}

// Remembers across the tables of one listing whether a titled page has been started. prtprm makes
// one per call, so each listing begins with the form without a form feed.
struct Listing {
    int unit;
    bool first = true;
    // A false argument leaves the output on the current page. The ring-size loops use this to put
    // the 5-, 4- and 3-membered tables below the general one.
    void page(bool starts_page) {
        if (!starts_page) return;
        const std::string name = fitted(PARAMS.forcefield, 20);
        // The first title goes out without a form feed. Later ones send '\f' through the A1 field
        // ahead of the title, which starts a new page on a printer.
        if (first) fwrite(unit, "(/,/,17X,'FELDOR Force Field Parameters for ',A20)", name);
        else fwrite(unit, "(A1,/,/,17X,'FELDOR Force Field Parameters for ',A20)", std::string(1, '\f'), name);
        first = false;
    }
};

// The fold groups (amplitude, phase, fold) of the folds 1..nfold whose amplitude is not zero.
void fourier_line(int unit, int i, const std::vector<int32_t>& c, const TorsEntry& e, int nfold) {
    // The format is built for this entry, because the repeat count in front of the group has to
    // match the number of folds printed. Nonzero amplitudes at folds 1 and 3 give groups = 2 and
    // append ",2X,2(F8.3,F6.1,I2)"; with no amplitude the line ends after the four classes.
    std::string format = "(3X,I5,5X,I3,'-',I3,'-',I3,'-',I3";
    int groups = 0;
    for (int f = 1; f <= nfold; ++f)
        if (e.v[size_t(f)] != 0) ++groups;
    if (groups > 0) format += ",2X," + std::to_string(groups) + "(F8.3,F6.1,I2)";
    format += ")";
    // The three lists stay in step: position j holds amplitude, phase and fold of the j-th nonzero
    // term. The entry's own arrays are indexed by the fold itself, starting at 1, so slot 0 is not
    // read here.
    std::vector<double> amp, ph;
    std::vector<int32_t> fold;
    for (int f = 1; f <= nfold; ++f)
        if (e.v[size_t(f)] != 0) amp.push_back(e.v[size_t(f)]), ph.push_back(e.ph[size_t(f)]), fold.push_back(f);
    // The values are passed as separate arguments, so each group count needs its own call with
    // three values per group. The callers pass nfold 3 or 6, which makes six groups the largest
    // case, and that one is the default branch.
    switch (groups) {
        case 0: fwrite(unit, format, i, c[0], c[1], c[2], c[3]); break;
        case 1: fwrite(unit, format, i, c[0], c[1], c[2], c[3], amp[0], ph[0], fold[0]); break;
        case 2:
            fwrite(unit, format, i, c[0], c[1], c[2], c[3], amp[0], ph[0], fold[0], amp[1], ph[1], fold[1]);
            break;
        case 3:
            fwrite(unit, format, i, c[0], c[1], c[2], c[3], amp[0], ph[0], fold[0], amp[1], ph[1], fold[1], amp[2], ph[2],
                   fold[2]);
            break;
        case 4:
            fwrite(unit, format, i, c[0], c[1], c[2], c[3], amp[0], ph[0], fold[0], amp[1], ph[1], fold[1], amp[2], ph[2],
                   fold[2], amp[3], ph[3], fold[3]);
            break;
        case 5:
            fwrite(unit, format, i, c[0], c[1], c[2], c[3], amp[0], ph[0], fold[0], amp[1], ph[1], fold[1], amp[2], ph[2],
                   fold[2], amp[3], ph[3], fold[3], amp[4], ph[4], fold[4]);
            break;
        default:
            fwrite(unit, format, i, c[0], c[1], c[2], c[3], amp[0], ph[0], fold[0], amp[1], ph[1], fold[1], amp[2], ph[2],
                   fold[2], amp[3], ph[3], fold[3], amp[4], ph[4], fold[4], amp[5], ph[5], fold[5]);
            break;
    }
}

}  // namespace

// Writes the tables in a fixed order to the given unit and leaves out those without entries. The
// parameter tables are read, not changed, so the order of the blocks matters to the layout alone:
// blocks that do not call out.page continue on the page of the block before them.
void prtprm(int unit) {
    Listing out{unit};
    const Params& p = PARAMS;
    // 1: atom definitions
    {
        bool any = false;
        // A first pass looks for a type with a symbol, so that no page and no heading appear when
        // none is defined. Types count from 1, hence the inclusive upper limit.
        for (int t = 1; t <= MAXTYP; ++t) any = any || trimtext(KATOMS.symbol[size_t(t)]) != 0;
        if (any) {
            out.page(true);
            fwrite(unit, "(/,/,17X,'Force Field Atom Definitions',/,/,52X,'Atomic',4X,'Atomic',/,7X,'Type',3X,'Class',"
                         "3X,'Symbol',3X,'Description',10X,'Number',4X,'Weight',3X,'Valence',/)");
            // The first column is the type number itself, not a running number, so gaps in the
            // numbering stay visible in this table.
            for (int t = 1; t <= MAXTYP; ++t)
                if (trimtext(KATOMS.symbol[size_t(t)]) != 0)
                    fwrite(unit, "(5X,I5,3X,I5,5X,A3,5X,A20,I5,F12.3,I7)", t, KATOMS.atmcls[size_t(t)],
                           fitted(KATOMS.symbol[size_t(t)], 3), fitted(KATOMS.describe[size_t(t)], 20),
                           KATOMS.atmnum[size_t(t)], KATOMS.weight[size_t(t)], KATOMS.ligand[size_t(t)]);
        }
    }
    // Directly indexed per-class (or per-type) tables: the lines of entries that pass the test.
    auto indexed = [&](int limit, auto pass, const char* heading, auto line) {
        bool any = false;
        // The test runs over the whole range before anything is written; a table in which no index
        // passes leaves no trace in the listing, not even a page break.
        for (int c = 1; c <= limit; ++c) any = any || pass(c);
        if (!any) return;
        out.page(true);
        fwrite(unit, heading);
        // k numbers the printed lines and c is the table index. If classes 2 and 7 pass, the lines
        // begin with 1 and 2 and show the classes 2 and 7.
        int k = 0;
        for (int c = 1; c <= limit; ++c)
            if (pass(c)) line(++k, c);
    };
    // The first value, printed under Radius, decides: a class with a zero there is left out even
    // if its other two values are set.
    indexed(
        MAXCLASS, [&](int c) { return p.vdw[size_t(c)][0] != 0; },
        "(/,/,17X,'Van der Waals Parameters',/,/,/,22X,'Class',7X,'Radius',6X,'Epsilon',4X,'Reduction',/)",
        [&](int k, int c) {
            fwrite(unit, "(13X,I5,5X,I3,2X,3F12.3)", k, c, p.vdw[size_t(c)][0], p.vdw[size_t(c)][1], p.vdw[size_t(c)][2]);
        });
    // These tables do not ask for a page and follow the one printed before. The key is read as two
    // classes, and the line number is the entry's place in the table, starting at 1.
    auto pairs = [&](const Keyed<PairEntry>& t, const char* heading) {
        const size_t n = listed(t);
        if (n == 0) return;
        fwrite(unit, heading);
        for (size_t i = 0; i < n; ++i) {
            const auto c = classes(t.e[i].key, 2);
            fwrite(unit, "(13X,I5,5X,I3,'-',I3,2X,2F12.3)", int(i + 1), c[0], c[1], t.e[i].v[0], t.e[i].v[1]);
        }
    };
    pairs(p.vdwpr, "(/,/,17X,'Van der Waals Parameters for Atom Pairs',/,/,/,23X,'Classes',7X,'Radii Sum',4X,'Epsilon',/)");
    pairs(p.hbond,
          "(/,/,17X,'Hydrogen Bonding Parameters for Atom Pairs',/,/,/,23X,'Classes',7X,'Radii Sum',4X,'Epsilon',/)");
    // The order of the headings must follow the index of p.bond: 0 is the general table, then come
    // the 5-, 4- and 3-membered rings.
    static const char* bond_heads[4] = {
        "(/,/,17X,'Bond Stretching Parameters',/,/,/,23X,'Classes',15X,'KS',7X,'Length',/)",
        "(/,/,17X,'5-Membered Ring Stretch Parameters',/,/,/,23X,'Classes',15X,'KS',7X,'Length',/)",
        "(/,/,17X,'4-Membered Ring Stretch Parameters',/,/,/,23X,'Classes',15X,'KS',7X,'Length',/)",
        "(/,/,17X,'3-Membered Ring Stretch Parameters',/,/,/,23X,'Classes',15X,'KS',7X,'Length',/)"};
    for (int f = 0; f < 4; ++f) {
        const size_t n = listed(p.bond[f]);
        if (n == 0) continue;
        // The page title belongs to the general table at f = 0. An empty table is skipped before
        // this line, so if the general one is empty the ring tables follow on the current page.
        out.page(f == 0);
        fwrite(unit, bond_heads[f]);
        for (size_t i = 0; i < n; ++i) {
            const auto c = classes(p.bond[f].e[i].key, 2);
            fwrite(unit, "(13X,I5,5X,I3,'-',I3,6X,F12.3,F12.4)", int(i + 1), c[0], c[1], p.bond[f].e[i].k,
                   p.bond[f].e[i].len);
        }
    }
    // Stands outside the loop over the tables, so the constants are printed even when no bond
    // entry is listed; one nonzero constant is enough to print both.
    if (BNDPOT.cbnd != 0 || BNDPOT.qbnd != 0)
        fwrite(unit, "(/,/,17X,'Higher Order Stretching Constants',/,/,/,23X,'Cubic',F17.3,/,23X,'Quartic',F15.3)",
               BNDPOT.cbnd, BNDPOT.qbnd);
    static const char* angle_heads[4] = {"Angle Bending Parameters", "5-Membered Ring Bend Parameters",
                                         "4-Membered Ring Bend Parameters", "3-Membered Ring Bend Parameters"};
    for (int f = 0; f < 4; ++f) {
        const size_t n = listed(p.angle[f]);
        if (n == 0) continue;
        out.page(f == 0);
        // The heading is spliced into the format as a quoted literal, so a text added to
        // angle_heads must not hold an apostrophe, which would end the literal early.
        fwrite(unit, std::string("(/,/,17X,'") + angle_heads[f] +
                         "',/,/,/,18X,'Classes',10X,'KB',6X,'Value 1',5X,'Value 2',5X,'Value 3',/,43X,'(R-X-R)',5X,"
                         "'(R-X-H)',5X,'(H-X-H)',/)");
        for (size_t i = 0; i < n; ++i) {
            const AngleEntry& e = p.angle[f].e[i];
            const auto c = classes(e.key, 3);
            // The second and third values are left off when both are zero. The angles 109.5, 0, 0
            // print one value, while 109.5, 0, 107.8 print all three, so that the last one keeps
            // its column.
            if (e.ang[1] == 0 && e.ang[2] == 0)
                fwrite(unit, "(5X,I5,5X,I3,'-',I3,'-',I3,2F12.3)", int(i + 1), c[0], c[1], c[2], e.k, e.ang[0]);
            else
                fwrite(unit, "(5X,I5,5X,I3,'-',I3,'-',I3,4F12.3)", int(i + 1), c[0], c[1], c[2], e.k, e.ang[0], e.ang[1],
                       e.ang[2]);
        }
    }
    // The D fields print an exponent: a constant such as 1.0E-7 would show as 0.000 in the F12.3
    // used for the other angle values.
    if (ANGPOT.cang != 0 || ANGPOT.qang != 0 || ANGPOT.pang != 0 || ANGPOT.sang != 0)
        fwrite(unit, "(/,/,17X,'Higher Order Bending Constants',/,/,/,21X,'Cubic',D17.3,/,21X,'Quartic',D15.3,/,21X,"
                     "'Pentic',D16.3,/,21X,'Sextic',D16.3)",
               ANGPOT.cang, ANGPOT.qang, ANGPOT.pang, ANGPOT.sang);
    // Both users hold three values per class, and a class is listed as soon as one of them is
    // nonzero. Paging, heading and line numbers come from indexed.
    auto triple_class = [&](const std::array<std::array<double, 3>, MAXCLASS + 1>& t, const char* heading) {
        indexed(
            MAXCLASS, [&](int c) { return t[size_t(c)][0] != 0 || t[size_t(c)][1] != 0 || t[size_t(c)][2] != 0; },
            heading, [&](int k, int c) {
                fwrite(unit, "(10X,I5,7X,I3,3X,3F12.3)", k, c, t[size_t(c)][0], t[size_t(c)][1], t[size_t(c)][2]);
            });
    };
    triple_class(p.stbn, "(/,/,17X,'Stretch-Bend Parameters',/,/,/,21X,'Class',9X,'KSB 1',7X,'KSB 2',7X,'KSB 3',/,34X,"
                         "'(R-X-R)',5X,'(R-X-H)',5X,'(H-X-H)',/)");
    // The count is declared in the condition, so zero entries skip the page and the heading
    // together. The keyed tables below that start their own page use the same pattern.
    if (const size_t n = listed(p.opbend)) {
        out.page(true);
        fwrite(unit, "(/,/,17X,'Out-of-Plane Bend Parameters',/,/,/,23X,'Classes',8X,'KOPB',/)");
        for (size_t i = 0; i < n; ++i) {
            const auto c = classes(p.opbend.e[i].key, 2);
            fwrite(unit, "(10X,I5,8X,I3,'-',I3,F12.3)", int(i + 1), c[0], c[1], p.opbend.e[i].v[0]);
        }
    }
    if (const size_t n = listed(p.urey)) {
        out.page(true);
        fwrite(unit, "(/,/,17X,'Urey-Bradley Parameters',/,/,/,18X,'Classes',10X,'KB',6X,'Distance',/)");
        for (size_t i = 0; i < n; ++i) {
            const auto c = classes(p.urey.e[i].key, 3);
            fwrite(unit, "(5X,I5,5X,I3,'-',I3,'-',I3,F12.3,F12.4)", int(i + 1), c[0], c[1], c[2], p.urey.e[i].k,
                   p.urey.e[i].d);
        }
    }
    triple_class(p.anan, "(/,/,17X,'Angle-Angle Parameters',/,/,/,21X,'Class',9X,'KAA 1',7X,'KAA 2',7X,'KAA 3',/,34X,"
                         "'(R-X-R)',5X,'(R-X-H)',5X,'(H-X-H)',/)");
    if (const size_t n = listed(p.improp)) {
        out.page(true);
        fwrite(unit, "(/,/,17X,'Improper Dihedral Parameters',/,/,/,20X,'Classes',11X,'KID',7X,'Target',/)");
        for (size_t i = 0; i < n; ++i) {
            const auto c = classes(p.improp.e[i].key, 4);
            fwrite(unit, "(5X,I5,5X,I3,'-',I3,'-',I3,'-',I3,F12.3,F12.4)", int(i + 1), c[0], c[1], c[2], c[3],
                   p.improp.e[i].k, p.improp.e[i].ang);
        }
    }
    if (const size_t n = listed(p.imptors)) {
        out.page(true);
        fwrite(unit, "(/,/,17X,'Improper Torsion Parameters',/,/,/,18X,'Classes',15X,'KTI Values',/)");
        // Improper torsions are printed for folds 1 to 3, while the torsions below go up to 6
        // through the same line writer.
        for (size_t i = 0; i < n; ++i) fourier_line(unit, int(i + 1), classes(p.imptors.e[i].key, 4), p.imptors.e[i], 3);
    }
    // Torsions have three tables, not four as bonds and angles do, so the loop bound below must
    // stay in step with this list.
    static const char* tors_heads[3] = {"Torsional Parameters", "5-Membered Ring Torsion Parameters",
                                        "4-Membered Ring Torsion Parameters"};
    for (int f = 0; f < 3; ++f) {
        const size_t n = listed(p.tors[f]);
        if (n == 0) continue;
        out.page(f == 0);
        fwrite(unit, std::string("(/,/,17X,'") + tors_heads[f] + "',/,/,/,18X,'Classes',15X,'KT Values',/)");
        for (size_t i = 0; i < n; ++i) fourier_line(unit, int(i + 1), classes(p.tors[f].e[i].key, 4), p.tors[f].e[i], 6);
    }
    if (const size_t n = listed(p.strtors)) {
        out.page(true);
        fwrite(unit, "(/,/,17X,'Stretch-Torsion Parameters',/,/,/,24X,'Classes',14X,'KST1',8X,'KST2',8X,'KST3',/)");
        for (size_t i = 0; i < n; ++i) {
            const auto c = classes(p.strtors.e[i].key, 2);
            fwrite(unit, "(14X,I5,5X,I3,'-',I3,6X,3F12.3)", int(i + 1), c[0], c[1], p.strtors.e[i].v[0],
                   p.strtors.e[i].v[1], p.strtors.e[i].v[2]);
        }
    }
    // Runs over atom types up to MAXTYP, not over classes. The test is for nonzero, so negative
    // charges are listed too.
    indexed(
        MAXTYP, [&](int t) { return p.chg[size_t(t)] != 0; },
        "(/,/,17X,'Atomic Partial Charge Parameters',/,/,/,28X,'Type',9X,'Partial Chg',/)",
        [&](int k, int t) { fwrite(unit, "(16X,I5,7X,I3,6X,F12.3)", k, t, p.chg[size_t(t)]); });
    static const char* dipole_heads[4] = {"Bond Dipole Moment Parameters", "5-Membered Ring Bond Dipole Parameters",
                                          "4-Membered Ring Bond Dipole Parameters",
                                          "3-Membered Ring Bond Dipole Parameters"};
    for (int f = 0; f < 4; ++f) {
        const size_t n = listed(p.dipole[f]);
        if (n == 0) continue;
        out.page(f == 0);
        fwrite(unit, std::string("(/,/,17X,'") + dipole_heads[f] +
                         "',/,/,/,26X,'Types',9X,'Bond Dipole',4X,'Position',/)");
        for (size_t i = 0; i < n; ++i) {
            const auto c = classes(p.dipole[f].e[i].key, 2);
            fwrite(unit, "(14X,I5,5X,I3,'-',I3,6X,2F12.3)", int(i + 1), c[0], c[1], p.dipole[f].e[i].v[0],
                   p.dipole[f].e[i].v[1]);
        }
    }
    if (const size_t n = listed(p.multi)) {
        out.page(true);
        fwrite(unit, "(/,/,17X,'Atomic Multipole Parameters',/,/,/,17X,'Type',3X,'Axis Types',6X,'Frame',8X,"
                     "'Multipoles (M-D-Q)',/)");
        for (size_t i = 0; i < n; ++i) {
            const MultiEntry& e = p.multi.e[i];
            const auto c = classes(e.key, 3);
            const auto& q = e.pole;
            // The values go out as q[0], then q[1] to q[3], then the lower triangle of the 3 by 3
            // block that starts at q[4]: 4, then 7 and 8, then 10, 11 and 12. The elements 5, 6
            // and 9 above the diagonal are not printed. The first line reaches column 46 with the
            // frame and skips 10 more, which sets q[0] above the middle one of the three columns
            // below.
            fwrite(unit,
                   "(5X,I5,7X,I3,5X,I3,2X,I3,5X,A8,10X,F10.5,/,46X,3F10.5,/,46X,F10.5,/,46X,2F10.5,/,46X,3F10.5)",
                   int(i + 1), c[0], c[1], c[2], fitted(e.frame, 8), q[0], q[1], q[2], q[3], q[4], q[7], q[8], q[10],
                   q[11], q[12]);
        }
    }
    indexed(
        MAXTYP, [&](int t) { return p.polr[size_t(t)] != 0; },
        "(/,/,17X,'Dipole Polarizability Parameters',/,/,/,28X,'Type',14X,'Alpha',/)",
        [&](int k, int t) { fwrite(unit, "(16X,I5,7X,I3,6X,F12.3)", k, t, p.polr[size_t(t)]); });
    // The second value, printed under Ionization, selects the class; an electron count alone does
    // not list it.
    indexed(
        MAXCLASS, [&](int c) { return p.piatom[size_t(c)][1] != 0; },
        "(/,/,17X,'Conjugated Pisystem Atom Parameters',/,/,/,21X,'Class',3X,'Electron',3X,'Ionization',3X,"
        "'Repulsion',/)",
        [&](int k, int c) {
            fwrite(unit, "(10X,I5,7X,I3,F10.1,2X,2F12.3)", k, c, p.piatom[size_t(c)][0], p.piatom[size_t(c)][1],
                   p.piatom[size_t(c)][2]);
        });
    // No page is requested here, so the bond table follows the pisystem atoms on their page.
    if (const size_t n = listed(p.pibond)) {
        fwrite(unit, "(/,/,17X,'Conjugated Pisystem Bond Parameters',/,/,/,20X,'Classes',8X,'d Force',4X,'d Length',/)");
        for (size_t i = 0; i < n; ++i) {
            const auto c = classes(p.pibond.e[i].key, 2);
            fwrite(unit, "(10X,I5,5X,I3,'-',I3,3X,F12.3,F12.3)", int(i + 1), c[0], c[1], p.pibond.e[i].v[0],
                   p.pibond.e[i].v[1]);
        }
    }
}

}  // namespace korvid

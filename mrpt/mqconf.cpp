// The CSF space of the MC-QDPT reference: orbital configurations and spin functions from the two
// graphs, the CSF labels, and the tables joining each configuration to those of one electron
// less.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mcqdpt_internal.h"

namespace korvid {

namespace {

// The branching-diagram table, rows n = 0..20, columns m = 1..22 (column 23 zero).
struct SpinTable {
    // t[n][m] counts the spin functions of n open shells at multiplicity m. The inner size of 24
    // lets m = 22 read column 23, which stays zero.
    std::array<std::array<int32_t, 24>, 21> t{};
    SpinTable() {
        t[0][1] = 1;
        for (int n = 1; n <= 20; ++n) {
            // Each added shell couples up or down, so a count is the sum of its two neighbours in
            // the row before; m = 1 has only the upper one. For example t[3][2] = t[2][1] +
            // t[2][3] = 1 + 1 = 2, and so t[4][1] = 2.
            t[size_t(n)][1] = t[size_t(n - 1)][2];
            for (int m = 2; m <= 22; ++m)
                t[size_t(n)][size_t(m)] = t[size_t(n - 1)][size_t(m - 1)] + t[size_t(n - 1)][size_t(m + 1)];
        }
    }
};
const SpinTable SPIN_TABLE;

// Returns 0 for k outside 0..n, which drops impossible terms from the sum in mq_csf_space.
// Multiplying before dividing keeps each partial result a whole number, itself a binomial
// coefficient.
double binomial(int n, int k) {
    if (k < 0 || k > n) return 0;
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * double(n - k + i) / double(i);
    return std::round(r);
}

}  // namespace

// Outside the table the answer is 0, so a space with more than 20 open shells fails the comparison
// with maxspf in mq_csf_space and stops there.
int32_t mq_nspinf(int n, int m) {
    if (n < 0 || n > 20 || m < 1 || m > 22) return 0;
    return SPIN_TABLE.t[size_t(n)][size_t(m)];
}

// Reads the codes as base-4 digits and reduces modulo hs at each step, giving a slot from 1 to hs.
// For 3 1 2 and hs 11, h runs 3, 2, 10 and the result is 11.
int mqhash(const int32_t* v, int n, int hs) {
    int64_t h = 0;
    for (int i = 0; i < n; ++i) h = (v[i] + 4 * h) % hs;
    return int(h) + 1;
}

namespace {

// I1EX1, I1EX2 and the (N-1)-electron configurations, found through a hash table.
void mqi1ex(int iw, int lpout, MqCsfSpace& sp, int ndoub) {
    // Works in two passes over one hash table: first it numbers the distinct configurations with
    // one electron removed and fills i1ex1, then it looks up the result of adding an electron back
    // and fills i1ex2.
    const int na = sp.nmoact, rows = na + 1;
    if (lpout < 0 && PAR.maswrk) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQI1EX ***')");
        mqdebg(iw, {"INIACT", "LASACT", "  NOCF", " NOCFI", "     -", "     -", "     -"},
               {ndoub + 1, ndoub + na, sp.nocf, sp.nocfi, 0, 0, 0});
    }
    // hs is odd, so powers of 4 never vanish modulo hs and the early orbitals keep their influence
    // on the slot. It is also about four times the larger list, which keeps the chains short.
    const int hs = 4 * std::max(sp.nocf, sp.nocfi) - 1;
    std::vector<int32_t> head(size_t(hs) + 1, 0), chain(size_t(std::max(sp.nocf, sp.nocfi)) + 2, 0);
    std::vector<int32_t> w(static_cast<size_t>(na));
    sp.iocci.assign(size_t(rows) * size_t(sp.nocfi), 0);
    auto link = [&](int h, int j) {
        if (head[size_t(h)] == 0) {
            head[size_t(h)] = j;
            return;
        }
        // Colliding entries are appended at the end of the chain; 0 ends it, which is why
        // configurations are numbered from 1.
        int e = head[size_t(h)];
        while (chain[size_t(e)] != 0) e = chain[size_t(e)];
        chain[size_t(e)] = j;
    };
    // Looks for the contents of w, which must be filled before the call. Equal slots do not prove
    // equal configurations, so the occupations are compared as well; the extra row of each column
    // is left out.
    auto find = [&](int h, const std::vector<int32_t>& table, int stride) {
        for (int e = head[size_t(h)]; e != 0; e = chain[size_t(e)])
            if (std::equal(w.begin(), w.end(), table.begin() + long(stride) * (e - 1))) return e;
        return 0;
    };
    int j = 0;
    for (int c = 1; c <= sp.nocf; ++c)
        for (int k = 1; k <= na; ++k) {
            const int32_t* col = sp.iocc.data() + size_t(rows) * (c - 1);
            // An empty orbital has no electron to give, and its i1ex1 entry stays 0.
            if (col[k - 1] == 1) continue;
            std::copy(col, col + na, w.begin());
            --w[size_t(k - 1)];
            const int h = mqhash(w.data(), na, hs);
            int e = find(h, sp.iocci, rows);
            if (e == 0) {
                // Once nocfi columns are in use, further ones are only counted, so iocci is not
                // overrun and the check after the loop stops the run. Unstored configurations can
                // be counted more than once, so the printed N may be too high.
                if (j >= sp.nocfi) {
                    ++j;
                    continue;
                }
                // A new configuration takes the next number, and must be copied into iocci before
                // later lookups can compare against it.
                e = ++j;
                std::copy(w.begin(), w.end(), sp.iocci.begin() + long(rows) * (e - 1));
                link(h, e);
            }
            sp.i1ex1[size_t(na) * c + (k - 1)] = e;
        }
    if (j != sp.nocfi) {
        if (PAR.maswrk)
            fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQI1EX ***'/1X,'N /= NOCFI'/1X,'N =',I10,'  NOCFI =',I10)", j,
                   sp.nocfi);
        abrt();
    }
    // The table now changes from numbers in iocci to numbers in iocc. Without the clearing, old
    // links would point into the wrong list.
    std::fill(head.begin(), head.end(), 0);
    std::fill(chain.begin(), chain.end(), 0);
    for (int c = 1; c <= sp.nocf; ++c) {
        const int32_t* col = sp.iocc.data() + size_t(rows) * (c - 1);
        link(mqhash(col, na, hs), c);
    }
    for (int jj = 1; jj <= sp.nocfi; ++jj)
        for (int k = 1; k <= na; ++k) {
            const int32_t* col = sp.iocci.data() + size_t(rows) * (jj - 1);
            // A doubly occupied orbital cannot take another electron.
            if (col[k - 1] == 3) continue;
            std::copy(col, col + na, w.begin());
            ++w[size_t(k - 1)];
            // find returns 0 when the result is not among the nocf configurations, and callers
            // treat that 0 as no excitation.
            sp.i1ex2[size_t(na) * jj + (k - 1)] = find(mqhash(w.data(), na, hs), sp.iocc, rows);
        }
}

}  // namespace

// Builds the configurations, then the spin functions, then the CSF numbering and finally the
// excitation tables; each step uses counts from the one before. With check true the arrays get
// their sizes, but the CSF labels and excitation tables stay zero.
MqCsfSpace mq_csf_space(int iw, int lpout, int mult, int nel, int norb, int maxrow, int ndoub, bool check) {
    const bool master = PAR.maswrk != 0;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQCONF ***')");
        mqdebg(iw, {"  MULT", "   NEL", "  NORB", "MAXROW", " NDOUB", "     -", "     -"},
               {mult, nel, norb, maxrow, ndoub, 0, 0});
    }
    MqCsfSpace sp;
    const int na = norb - ndoub, nelact = nel - 2 * ndoub;
    sp.nmoact = na;

    MqGraph orb = mqcndr(iw, lpout, nel, mult, norb, ndoub, maxrow, false);
    mqchai(iw, lpout, orb);
    sp.iocc = mqref(iw, lpout, mult, orb, sp.nocf);

    // Open shells are limited by the active electrons and by the holes. Six active electrons in
    // four active orbitals leave two holes, so maxsoc is 2.
    sp.maxsoc = std::min(nelact, 2 * norb - nel);
    MqGraph spn = mqcndr(iw, lpout, 0, mult, sp.maxsoc, 0, maxrow, true);
    mqchai(iw, lpout, spn);
    sp.maxspf = int(spn.xbar[1]);
    // The count from the spin graph must agree with the branching table, because the CSF offsets
    // below rest on the table while ispin comes from the graph.
    if (sp.maxspf != mq_nspinf(sp.maxsoc, mult)) {
        if (master)
            fwrite(iw,
                   "(1X,'*** ERROR STOP IN SUB.MQCONF ***'/1X,'MAXSPF IS NOT EQUAL TO THE VALUE OF TABLE OF NUMBER OF "
                   "SPIN FUNCTION.'/1X,'MAXSPF =',I10,'  # FROM SPIN TABLE =',I10)",
                   sp.maxspf, mq_nspinf(sp.maxsoc, mult));
        abrt();
    }
    int nspf = 0;
    sp.ispin = mqref(iw, lpout, mult, spn, nspf);

    // CSF offsets per configuration and the CSF labels.
    sp.nsnsf.assign(size_t(sp.nocf) + 1, 0);
    for (int c = 1; c <= sp.nocf; ++c) {
        // This is the last row of column c, the open-shell count.
        const int n = sp.iocc[size_t(na + 1) * c - 1];
        // Running totals: for singlets with 0, 2 and 4 open shells the functions number 1, 1 and
        // 2, so nsnsf is 0, 1, 2, 4 and the third configuration owns CSFs 3 and 4.
        sp.nsnsf[size_t(c)] = sp.nsnsf[size_t(c - 1)] + mq_nspinf(n, mult);
    }
    sp.ncsf = sp.nsnsf[size_t(sp.nocf)];
    sp.iocsf.assign(2 * size_t(sp.ncsf), 0);
    if (!check)
        for (int c = 1; c <= sp.nocf; ++c)
            for (int f = 1; f <= sp.nsnsf[size_t(c)] - sp.nsnsf[size_t(c - 1)]; ++f) {
                const size_t csf = size_t(sp.nsnsf[size_t(c - 1)] + f);
                sp.iocsf[2 * (csf - 1)] = c;
                sp.iocsf[2 * (csf - 1) + 1] = f;
            }

    // Configurations of one active electron less with enough open shells.
    {
        const int n = nelact - 1;
        // Removing an electron can lower the multiplicity by one, so at least mult - 2 open shells
        // are needed; from a singlet it must rise to a doublet, which needs one.
        const int smin = mult > 1 ? mult - 2 : (n > 0 ? 1 : 0);
        const int smax = std::min(n, 2 * na - n);
        double count = 0;
        // Choose the s singly occupied orbitals, then the pairs among the rest. Four electrons in
        // four orbitals as a singlet leave n = 3: s = 1 gives 4 * 3 = 12 and s = 3 gives 4 * 1 =
        // 4, so nocfi is 16. mqi1ex stops if it finds a different number.
        for (int s = smin; s <= smax; s += 2) count += binomial(na, s) * binomial(na - s, (n - s) / 2);
        sp.nocfi = int(std::lround(count));
    }
    // The extra column 0 stays zero in both tables, so a failed first step leads to a failed
    // second step in chained lookups.
    sp.i1ex1.assign(size_t(na) * (size_t(sp.nocf) + 1), 0);
    sp.i1ex2.assign(size_t(na) * (size_t(sp.nocfi) + 1), 0);
    if (!check) mqi1ex(iw, lpout, sp, ndoub);

    if (master) {
        fwrite(iw, "(1X,'NUMBER OF SPACE ORBITAL PRODUCTS      =',I10)", sp.nocf);
        fwrite(iw, "(1X,'MAXIMUM NUMBER OF SPIN FUNCTIONS      =',I10)", sp.maxspf);
        fwrite(iw, "(1X,'TOTAL NUMBER OF CSFS (ALL SYMMETRIES) =',I10)", sp.ncsf);
    }
    if (sp.nocf == 0) {
        if (master)
            fwrite(iw,
                   "(1X,'*** ERROR STOP IN SUB.MQCONF ***'/1X,'NUMBER OF ORBITAL CONFIGURATIONS MUST BE GREATER "
                   "THAN 0.')");
        abrt();
    }
    return sp;
}

// Packs 32-bit integers into whole double words for the direct-access file. The buffer starts at
// zero, so padding is defined, and no more than v holds is copied.
void mq_write_ints(int nrec, const std::vector<int32_t>& v, int64_t n) {
    const int64_t words = mqdsiz(n, 'I');
    std::vector<double> buf(size_t(words), 0.0);
    std::memcpy(buf.data(), v.data(), sizeof(int32_t) * size_t(std::min<int64_t>(n, int64_t(v.size()))));
    mqdawr(MQIOFI.idaf50, MQIOFI.dir(), buf.data(), words, nrec, 1);
}

// Builds the space and stores its six tables as records 1 to 6. The lengths follow the array
// layouts, including the extra column 0 of the last two tables, so a layout change must be made
// here too.
MqCsfSpace mqconf(int iw, int lpout, int mult, int nel, int norb, int maxrow, int ndoub, bool check) {
    MqCsfSpace sp = mq_csf_space(iw, lpout, mult, nel, norb, maxrow, ndoub, check);
    const int na = sp.nmoact;
    mq_write_ints(1, sp.iocc, int64_t(na + 1) * sp.nocf);
    mq_write_ints(2, sp.ispin, int64_t(sp.maxsoc + 1) * sp.maxspf);
    mq_write_ints(3, sp.nsnsf, int64_t(sp.nocf) + 1);
    mq_write_ints(4, sp.iocsf, 2 * int64_t(sp.ncsf));
    mq_write_ints(5, sp.i1ex1, int64_t(na) * (sp.nocf + 1));
    mq_write_ints(6, sp.i1ex2, int64_t(na) * (sp.nocfi + 1));
    return sp;
}

// Marks the CSFs of every configuration within one excitation of a flagged one and renumbers them
// without gaps. Returns how many were marked; iselct changes only the message.
int mqcond(int iw, int lpout, int iselct, const MqCsfSpace& sp, const std::vector<int32_t>& csfsym,
           std::vector<int32_t>& icsfnw) {
    const int na = sp.nmoact;
    if (lpout < 0 && PAR.maswrk) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQCOND ***')");
        mqdebg(iw, {"  NOCF", "  NCSF", " NOCFI", "     -", "     -", "     -", "     -"},
               {sp.nocf, sp.ncsf, sp.nocfi, 0, 0, 0, 0});
    }
    std::vector<char> mark(size_t(sp.ncsf), 0);
    for (int o = 1; o <= sp.nocf; ++o) {
        bool flagged = false;
        // One flagged CSF is enough, since the excitation tables work on whole configurations.
        for (int i = sp.nsnsf[size_t(o - 1)]; i < sp.nsnsf[size_t(o)]; ++i) flagged = flagged || csfsym[size_t(i)] != 0;
        if (!flagged) continue;
        // a equal to b is kept on purpose in this range: it leads back to o itself, so the flagged
        // configuration is marked as well.
        for (int a = 1; a <= na; ++a)
            for (int b = 1; b <= na; ++b) {
                const int j = sp.i1ex1[size_t(na) * o + (b - 1)];
                const int c = sp.i1ex2[size_t(na) * j + (a - 1)];
                if (c == 0) continue;
                for (int i = sp.nsnsf[size_t(c - 1)]; i < sp.nsnsf[size_t(c)]; ++i) mark[size_t(i)] = 1;
            }
    }
    icsfnw.assign(size_t(sp.ncsf), 0);
    int n = 0;
    // Marks 1 0 1 1 become labels 1 0 2 3 with n = 3; a label of 0 means the CSF is left out.
    for (int i = 0; i < sp.ncsf; ++i)
        if (mark[size_t(i)]) icsfnw[size_t(i)] = ++n;
    if (PAR.maswrk) {
        if (iselct)
            fwrite(iw, "(1X,'CONDENSED LABELS MADE, SELECTING',I12,' CSFS FROM A TOTAL OF',I13)", n, sp.ncsf);
        else
            fwrite(iw, "(1X,'CONDENSED LABELS MADE FOR ',I13,' CSFS')", sp.ncsf);
    }
    return n;
}

}  // namespace korvid

namespace korvid {

namespace {

// Numbers 20 a line; later lines after 12 blanks.
void number_lines(int unit, const char* head, int from, int to) {
    std::string line = head;
    int n = 0;
    for (int i = from; i <= to; ++i) {
        // A full line is written only when another number is due, so exactly 20 numbers do not
        // leave a blank line behind.
        if (n > 0 && n % 20 == 0) {
            fwrite(unit, "(A)", line);
            line = std::string(12, ' ');
        }
        line += fformat("(I5)", {i});
        ++n;
    }
    fwrite(unit, "(A)", line);
}

// One listing line: the three numbers, two blanks, then the labels (A4 and a blank each, 20 a
// line, later lines after 14 blanks).
void label_line(int unit, int a, int b, int c, const std::vector<const char*>& labels) {
    std::string line = fformat("(1X,I5,':',I5,'-',I5)", {a, b, c}) + "  ";
    for (size_t k = 0; k < labels.size(); ++k) {
        if (k > 0 && k % 20 == 0) {
            fwrite(unit, "(A)", line);
            line = std::string(14, ' ');
        }
        line += std::string(labels[k]) + " ";
    }
    fwrite(unit, "(A)", line);
}

}  // namespace

// Only the master process writes, and the rewind makes the listing start at the beginning of the
// unit.
void mqpcnf(int unit, int ndoub, const MqCsfSpace& sp) {
    if (!PAR.maswrk) return;
    seqrew(unit);
    const int na = sp.nmoact;
    fwrite(unit, "(1X,'*** SPIN FUNCTION ***')");
    number_lines(unit, "   LEVEL ---------", 1, sp.maxsoc);
    for (int s = 1; s <= sp.maxspf; ++s) {
        std::vector<const char*> lab;
        for (int k = 0; k < sp.maxsoc; ++k)
            lab.push_back(sp.ispin[size_t(sp.maxsoc + 1) * (s - 1) + k] == 2 ? "  + " : "  - ");
        // Spin functions have no CSF range, so their own number fills all three fields of the
        // shared layout.
        label_line(unit, s, s, s, lab);
    }
    fwrite(unit, "(1X,'*** ORBITAL CONFIGURATION ***')");
    number_lines(unit, "   LEVEL ---------", ndoub + 1, ndoub + na);
    // Indexed directly by occupation code 1 to 3; entry 0 is just a filler.
    static const char* const occ[4] = {"", "    ", "  + ", "  ++"};
    for (int c = 1; c <= sp.nocf; ++c) {
        std::vector<const char*> lab;
        for (int k = 0; k < na; ++k) lab.push_back(occ[sp.iocc[size_t(na + 1) * (c - 1) + k]]);
        // The second and third numbers are the first and last CSF of the configuration.
        label_line(unit, c, sp.nsnsf[size_t(c - 1)] + 1, sp.nsnsf[size_t(c)], lab);
    }
}

}  // namespace korvid

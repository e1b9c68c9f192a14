// Structure files of the MM model: the internal-coordinate (Z-matrix) file, the biopolymer
// sequence file, the error dump and the optimiser's progress writer.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "mm/fileio.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

namespace {

using namespace mmio;

// Reads and writes Z-matrix and biopolymer sequence files, and dumps the current structure to an
// error file or to the optimiser's cycle files. readint and prtint share one layout, as do readseq
// and prtseq, so a change to a writer needs the matching change in its reader. The data live in
// global records (ATOMST, ZCOORD, ZCLOSE, SEQUEN) whose entries count from 1. writeout first
// unpacks the optimiser's variables into those records; then, like prterr, it picks prtxyz or
// prtint by the coordinate type.
const char* const kResidueCodes = "GAVLISTCCPFYWHUZDNEQMKROBJXfanm";

// Atom 0 stands for the header line, which is read before the first atom.
[[noreturn]] void zmatrix_error(UnitFile& file, int atom) {
    file.close();
    fwrite(IOUNIT.iout, "(' READZ  --  Error in Z-Matrix File at Atom',I6)", atom);
    fatal();
}

// Cuts the name to the A3 field of prtint, so a name longer than three characters does not survive
// a write and a read.
std::string name3(int i) { return fitted(ATMTYP.name[size_t(i)], 3); }

}  // namespace

// The file holds a header (atom count and title), one line per atom and, after a separator line,
// two optional lists of atom pairs. An unreadable header or atom line stops the run, while an
// unreadable pair line just ends its list.
void readint(int unit) {
    UnitFile file;
    if (!file.open(unit, ".int", "old")) {
        fwrite(IOUNIT.iout, "(/,' READINT  --  Unable to Open Internal',' Coordinates File')");
        fatal();
    }
    std::string line;
    if (!next_line(unit, line)) zmatrix_error(file, 0);
    int next = 1;
    const std::string word = gettext(line, next, 80);
    int32_t n = 0;
    if (trimtext(word) == 0 || !as_integer(trimmed(word), n)) zmatrix_error(file, 0);
    ATOMST.n = n;
    const std::string rest = line.substr(size_t(next - 1));
    // A zero ltitle is what prtint tests to write the count alone.
    if (trimtext(rest) == 0) {
        TITLES.title = std::string(80, ' ');
        TITLES.ltitle = 0;
    } else {
        const int first = nexttext(rest), last = trimtext(rest);
        TITLES.title = fitted(rest.substr(size_t(first - 1), size_t(last - first + 1)), 80);
        TITLES.ltitle = trimtext(TITLES.title);
    }
    // This must come before the atom loop, which fills records with room for MAXATM atoms.
    if (n > MAXATM) {
        fwrite(IOUNIT.iout, "(' READINT  --  The Maximum of',I6,' Atoms',' has been Exceeded')", MAXATM);
        fatal();
    }
    for (int i = 1; i <= n; ++i) {
        if (!next_line(unit, line)) zmatrix_error(file, i);
        const auto head = tokens(line);
        int32_t label = 0;
        if (head.empty() || !as_integer(head[0], label)) zmatrix_error(file, i);
        // The number in the file is kept only as a tag. Atoms are stored by their order in the
        // file, and that order is what i counts.
        ATMTYP.tag[size_t(i)] = label;
        int at = 1;
        ATMTYP.name[size_t(i)] = fitted(getword(line, at, 10), 10);
        // The values after the name: those missing at the end keep what the records held.
        const auto v = tokens(std::string_view(line).substr(size_t(std::min<int>(at - 1, int(line.size())))));
        // The min keeps the start within the line, since substr throws when it begins past the
        // end.
        auto& iz = ZCOORD.iz[size_t(i)];
        int32_t* ints[5] = {&ATOMST.type[size_t(i)], &iz[1], &iz[2], &iz[3], &iz[4]};
        double* reals[3] = {&ZCOORD.zbond[size_t(i)], &ZCOORD.zang[size_t(i)], &ZCOORD.ztors[size_t(i)]};
        // type, atom, length, atom, angle, atom, third coordinate, chirality
        const int kind[8] = {0, 1, -1, 2, -2, 3, -3, 4};
        // A short line is normal for the first three atoms, which have fewer defining values.
        // Values past the eighth are ignored.
        for (size_t k = 0; k < v.size() && k < 8; ++k) {
            const bool ok = kind[k] >= 0 ? as_integer(v[k], *ints[kind[k]]) : as_real(v[k], *reals[-kind[k] - 1]);
            if (!ok) zmatrix_error(file, i);
        }
    }
    ZCLOSE.nadd = ZCLOSE.ndel = 0;
    // This call consumes the separator line without looking at what it holds. The added pairs
    // follow it directly.
    if (next_line(unit, line)) {
        bool more = true;
        for (int k = 0; k < MAXCLOSE; ++k) {
            if (!next_line(unit, line)) {
                // The file ended inside the first list, so there is no second list to look for.
                more = false;
                break;
            }
            std::array<int32_t, 2> p{};
            if (trimtext(line) == 0 || !pair_of(line, p)) break;
            ZCLOSE.iadd[size_t(++ZCLOSE.nadd)] = p;
        }
        for (int k = 0; more && k < MAXCLOSE; ++k) {
            std::array<int32_t, 2> p{};
            if (!next_line(unit, line) || trimtext(line) == 0 || !pair_of(line, p)) break;
            ZCLOSE.idel[size_t(++ZCLOSE.ndel)] = p;
        }
    }
    file.close();
}

// Writes the layout that readint takes back, with one more atom reference and coordinate on each
// line until the fourth atom.
void prtint(int unit) {
    UnitFile file;
    if (!file.open(unit, ".int", "new")) {
        fwrite(IOUNIT.iout, "(/,' PRTINT  --  Unable to Open Internal',' Coordinates File')");
        fatal();
    }
    const int n = ATOMST.n;
    if (TITLES.ltitle == 0)
        fwrite(unit, "(I6)", n);
    else
        fwrite(unit, "(I6,2X,A)", n, TITLES.title.substr(0, size_t(TITLES.ltitle)));
    for (int i = 1; i <= n; ++i) {
        const auto& iz = ZCOORD.iz[size_t(i)];
        const int t = ATOMST.type[size_t(i)];
        if (i == 1) {
            fwrite(unit, "(I6,2X,A3,I5)", i, name3(i), t);
        } else if (i == 2) {
            fwrite(unit, "(I6,2X,A3,I5,I6,F10.5)", i, name3(i), t, iz[1], ZCOORD.zbond[size_t(i)]);
        } else if (i == 3) {
            fwrite(unit, "(I6,2X,A3,I5,I6,F10.5,I6,F10.4)", i, name3(i), t, iz[1], ZCOORD.zbond[size_t(i)], iz[2],
                   ZCOORD.zang[size_t(i)]);
        } else {
            // w refers to the stored value, so the wrapping below changes ZCOORD as well as the
            // output. It applies only when iz[4] is 0: 190 becomes -170, while 180 and -180 both
            // stay. With a nonzero iz[4] the value is written as held.
            double& w = ZCOORD.ztors[size_t(i)];
            if (iz[4] == 0) {
                while (w < -180.0) w += 360.0;
                while (w > 180.0) w -= 360.0;
            }
            fwrite(unit, "(I6,2X,A3,I5,I6,F10.5,I6,F10.4,I6,F10.4,I6)", i, name3(i), t, iz[1],
                   ZCOORD.zbond[size_t(i)], iz[2], ZCOORD.zang[size_t(i)], iz[3], w, iz[4]);
        }
    }
    if (ZCLOSE.nadd != 0 || ZCLOSE.ndel != 0) {
        // This blank line is the separator that readint skips. With no added pairs but some
        // deleted ones, two blank lines follow each other: the first is skipped and the second
        // ends the empty list of additions.
        fwrite(unit, "(A)", std::string());
        for (int k = 1; k <= ZCLOSE.nadd; ++k)
            fwrite(unit, "(2I6)", ZCLOSE.iadd[size_t(k)][0], ZCLOSE.iadd[size_t(k)][1]);
        if (ZCLOSE.ndel != 0) {
            fwrite(unit, "(A)", std::string());
            for (int k = 1; k <= ZCLOSE.ndel; ++k)
                fwrite(unit, "(2I6)", ZCLOSE.idel[size_t(k)][0], ZCLOSE.idel[size_t(k)][1]);
        }
    }
    file.close();
}

// A line may start with a chain letter, then has a residue number, then the residues. The number 1
// opens a new chain and any other number continues the current one.
void readseq(int unit) {
    UnitFile file;
    if (!file.open(unit, ".seq", "old")) {
        fwrite(IOUNIT.iout, "(/,' READSEQ  --  Unable to Open Biopolymer',' Sequence File')");
        fatal();
    }
    SEQUEN.nseq = SEQUEN.nchain = 0;
    SEQUEN.seq.fill(' ');
    std::string line;
    while (next_line(unit, line)) {
        const int used = trimtext(line);
        int next = 1;
        const std::string word = gettext(line, next);
        char name = word.empty() ? ' ' : word[0];
        // A first word that starts with a digit is the residue number of a chain without a name.
        // The scan goes back to the start of the line so that getnumb can read it.
        if (std::isdigit(static_cast<unsigned char>(name))) {
            name = ' ';
            next = 1;
        }
        if (getnumb(line, next) == 1 && SEQUEN.nchain < MAXRES) {
            const int c = ++SEQUEN.nchain;
            // The chain starts at the next residue to be stored; its end is known only after the
            // whole file has been read.
            SEQUEN.ichain[size_t(c)][0] = SEQUEN.nseq + 1;
            SEQUEN.chnnam[size_t(c)] = name;
        }
        for (int p = next; p <= used && SEQUEN.nseq < MAXRES; ++p) {
            const char ch = line[size_t(p - 1)];
            // Drops blanks and control characters, so the grouping in tens has no effect on the
            // sequence.
            if (static_cast<unsigned char>(ch) > 32) SEQUEN.seq[size_t(++SEQUEN.nseq)] = ch;
        }
    }
    // Each chain ends just before the next one starts, and the last ends at nseq. Starts of 1 and
    // 61 with 100 residues give ends of 60 and 100. A chain without residues gets an end one below
    // its start, which prtseq uses to skip it.
    for (int c = 1; c < SEQUEN.nchain; ++c) SEQUEN.ichain[size_t(c)][1] = SEQUEN.ichain[size_t(c + 1)][0] - 1;
    if (SEQUEN.nchain > 0) SEQUEN.ichain[size_t(SEQUEN.nchain)][1] = SEQUEN.nseq;
    const std::string table = kResidueCodes;
    for (int r = 1; r <= SEQUEN.nseq; ++r) {
        // The type is the position in the table counted from 1, or 0 for a letter not in it. C
        // stands at positions 8 and 9, and the search from the end gives 9. Case matters: F gives
        // 11 and f gives 28.
        const size_t at = table.rfind(SEQUEN.seq[size_t(r)]);
        SEQUEN.seqtyp[size_t(r)] = at == std::string::npos ? 0 : int32_t(at + 1);
    }
    file.close();
}

void prtseq(int unit) {
    UnitFile file;
    if (!file.open(unit, ".seq", "new")) {
        fwrite(IOUNIT.iout, "(/,' PRTSEQ  --  Unable to Open Biopolymer',' Sequence File')");
        fatal();
    }
    for (int c = 1; c <= SEQUEN.nchain; ++c) {
        const int first = SEQUEN.ichain[size_t(c)][0], last = SEQUEN.ichain[size_t(c)][1];
        if (last < first) continue;
        if (c > 1) fwrite(unit, "(A)", std::string());
        // Writes 50 residues per line and restarts the numbering at 1 in each chain, which readseq
        // needs to see a new chain. A chain of 120 residues gives lines numbered 1, 51 and 101.
        for (int start = first; start <= last; start += 50) {
            char number[8];
            std::snprintf(number, sizeof number, "%6d", start - first + 1);
            std::string text = std::string("   ") + SEQUEN.chnnam[size_t(c)] + number + " ";
            for (int r = start; r <= std::min(last, start + 49); ++r) {
                if ((r - start) % 10 == 0) text += ' ';
                text += SEQUEN.seq[size_t(r)];
            }
            fwrite(unit, "(A)", text);
        }
    }
    file.close();
}

void prterr() {
    if (!mm_master()) return;
    const int unit = freeunit();
    std::string name = fitted(base_name() + ".err", 60), status = "new";
    version(name, status);
    name = trimmed(name);
    std::FILE* f = std::fopen(name.c_str(), "w");
    if (f == nullptr) {
        fwrite(IOUNIT.iout, "(/,' PRTERR  --  Unable to Open Error File ',A)", name);
        return;
    }
    // Attaches the open stream to the unit for the writers below. It is detached again before
    // fclose, so that the unit does not keep a closed stream.
    set_unit_stream(unit, f);
    const std::string type = trimmed(OUTPUTT.coordtype);
    if (type == "cartesian" || type == "rigidbody")
        prtxyz(unit);
    else if (type == "internal")
        prtint(unit);
    set_unit_stream(unit, nullptr);
    std::fclose(f);
}

// x holds scaled variables counted from 0, while the scales count from 1. Dividing by the scale
// gives back the real coordinate. A rigid-body run takes nothing from x and writes the coordinates
// already stored.
void writeout(const std::vector<double>& x, int cycle) {
    const std::string type = trimmed(OUTPUTT.coordtype);
    if (type == "none") return;
    // Without scales from elsewhere, unit scales are set so that the divisions below leave the
    // values unchanged.
    if (!SCALES.set_scale) {
        SCALES.set_scale = true;
        if (type == "cartesian")
            for (int k = 1; k <= 3 * ATOMST.n; ++k) SCALES.scale[size_t(k)] = 1.0;
        else if (type == "internal")
            for (int k = 1; k <= OMEGA.nomega; ++k) SCALES.scale[size_t(k)] = 1.0;
    }
    if (type == "cartesian") {
        size_t k = 0;
        for (int i = 1; i <= ATOMST.n && k + 2 < x.size(); ++i) {
            // An inactive atom has no place in x, so k does not advance and the atom keeps its
            // coordinates. If atom 1 is inactive, atom 2 takes x[0] to x[2] and scales 1 to 3.
            if (!USAGE.use[size_t(i)]) continue;
            ATOMST.x[size_t(i)] = x[k] / SCALES.scale[k + 1];
            ATOMST.y[size_t(i)] = x[k + 1] / SCALES.scale[k + 2];
            ATOMST.z[size_t(i)] = x[k + 2] / SCALES.scale[k + 3];
            k += 3;
        }
    } else if (type == "internal") {
        for (int k = 1; k <= OMEGA.nomega && size_t(k) <= x.size(); ++k) {
            OMEGA.dihed[size_t(k)] = x[size_t(k - 1)] / SCALES.scale[size_t(k)];
            // zline gives the Z-matrix row of each rotatable torsion. dihed is in radians and
            // ztors in degrees, hence the factor 180/pi.
            ZCOORD.ztors[size_t(OMEGA.zline[size_t(k)])] = OMEGA.dihed[size_t(k)] * 57.29577951308232;
        }
    }
    // A numbered file per cycle; else one file of the run, a new version the first time (a file
    // left by an earlier run is never written over) and rewritten at each later cycle.
    static std::string own, own_for;
    std::string name;
    if (OUTPUTT.savecycle) {
        std::string st = "new";
        name = fitted(base_name() + "." + numeral(cycle, 3), 60);
        version(name, st);
    } else if (!own.empty() && own_for == trimmed(FILES.outfile) && file_present(own)) {
        name = own;
    } else {
        std::string st = "new";
        // The output name is remembered with the file, so a changed outfile, or a file that has
        // since been removed, leads to a new version here.
        own_for = trimmed(FILES.outfile);
        name = fitted(own_for, 60);
        version(name, st);
        own = trimmed(name);
    }
    name = trimmed(name);
    const int unit = freeunit();
    std::FILE* f = std::fopen(name.c_str(), "w");
    if (f == nullptr) {
        fwrite(IOUNIT.iout, "(/,' WRITEOUT  --  Unable to Open ',A)", name);
        return;
    }
    set_unit_stream(unit, f);
    if (type == "cartesian" || type == "rigidbody")
        prtxyz(unit);
    else if (type == "internal")
        prtint(unit);
    set_unit_stream(unit, nullptr);
    std::fclose(f);
}

}  // namespace korvid

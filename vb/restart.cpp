/*
 * Restores orbitals and group densities from the binary restart file, and exchanges initial
 * orbitals with text files. The restart file is read and checked as a whole before its numbers are
 * used. If its groups fit the job, the densities are copied straight across; otherwise a mapping
 * in the input on IOENGI_UNIT says which job group receives which orbitals. That same input holds
 * the keywords for the guess files. Group arrays of the job count from 1, those in RestartFile
 * from 0.
 */
#include "vb/restart.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/format.h"
#include "vb/driver.h"
#include "vb/kernels.h"
#include "vb/package.h"
#include "vb/visual.h"

namespace korvid {

namespace {

// The caller must have checked that the record holds count items from off on. Copying bytes avoids
// any alignment demand on the offset.
template <class T>
std::vector<T> take(const std::vector<unsigned char>& rec, size_t off, size_t count) {
    std::vector<T> v(count);
    if (count > 0) std::memcpy(v.data(), rec.data() + off, count * sizeof(T));
    return v;
}

// The file name on the record after a keyword: the first blank- or comma-separated item, quotes
// removed; empty when the record is missing or blank.
std::string name_after(int32_t unit) {
    std::string line;
    if (!vbread_line(unit, line)) return "";
    size_t a = line.find_first_not_of(" \t,");
    if (a == std::string::npos) return "";
    // A quoted name may contain blanks and ends at the same quote character, or at the end of the
    // line if none follows.
    if (line[a] == '\'' || line[a] == '"') {
        const size_t b = line.find(line[a], a + 1);
        return line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    }
    const size_t b = line.find_first_of(" \t,", a);
    return line.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// One record of integers, list-directed: values in order until the record or a "/" ends; the
// entries not given keep their values.
void read_ints(int32_t unit, std::vector<int32_t>& v) {
    std::string line;
    if (!vbread_line(unit, line)) return;
    const size_t slash = line.find('/');
    if (slash != std::string::npos) line.resize(slash);
    for (char& ch : line)
        if (ch == ',') ch = ' ';
    std::istringstream in(line);
    // Only one record is read, and the first item that is not an integer ends it. With v = {1, 2,
    // 3} the record "2 1 /" gives {2, 1, 3}.
    for (size_t k = 0; k < v.size(); ++k) {
        long x = 0;
        if (!(in >> x)) break;
        v[k] = int32_t(x);
    }
}

}  // namespace

std::string vb_restart_path() { return FILNAM.jobnam.substr(0, FILNAM.lenjob) + ".V84"; }

// An empty name yields the bare directory, so callers test the name itself as well.
std::string vb_user_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return vb_viewer_dir() + "/" + name;
}

// Expects four records: group data, basis labels, orbital matrix, densities. On failure why holds
// the end of a sentence that the caller completes, and out may be partly filled.
bool read_restart_file(const std::string& path, RestartFile& out, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = "CANNOT BE OPENED";
        return false;
    }
    std::vector<unsigned char> r1, r2, r3, r4;
    // Closes the file too, so each exit after the open goes either through here or through the
    // close at the end.
    auto fail = [&](const char* w) {
        std::fclose(f);
        why = w;
        return false;
    };
    if (!vb_read_record(f, r1) || r1.size() < 8) return fail("HAS NO GROUP RECORD");
    std::memcpy(&out.ng, r1.data(), 4);
    std::memcpy(&out.nden, r1.data() + 4, 4);
    // Two counts and three 4-byte integers per group: two groups make 32 bytes. The range of ng is
    // tested first, so the size is computed from a sensible count.
    if (out.ng < 0 || out.ng > 100 || r1.size() != size_t(8 + 12 * out.ng)) return fail("HAS A BAD GROUP RECORD");
    if (out.nden < 0 || out.nden > 500000) return fail("HAS A BAD DENSITY LENGTH");
    out.mele = take<int32_t>(r1, 8, out.ng);
    out.mlorbit = take<int32_t>(r1, 8 + 4 * size_t(out.ng), out.ng);
    out.method = take<int32_t>(r1, 8 + 8 * size_t(out.ng), out.ng);
    // Each group stores a packed triangle. Groups of 2 and 3 orbitals need 3 + 6 = 9 values, and
    // nden must be exactly that.
    int64_t dsum = 0;
    for (int32_t m : out.mlorbit) {
        if (m < 0) return fail("HAS A NEGATIVE ORBITAL COUNT");
        dsum += int64_t(m) * (m + 1) / 2;
    }
    if (dsum != out.nden) return fail("HAS DENSITIES THAT DO NOT FIT ITS GROUPS");
    if (!vb_read_record(f, r2) || r2.size() < 8) return fail("HAS NO LABEL RECORD");
    std::memcpy(&out.nbasis, r2.data(), 4);
    std::memcpy(&out.nat, r2.data() + 4, 4);
    if (out.nbasis < 0 || out.nbasis > 1000 || r2.size() != size_t(8 + 12 * out.nbasis))
        return fail("HAS A BAD LABEL RECORD");
    // The leading size_t makes the whole product unsigned and wide; nbasis is already known to be
    // non-negative.
    if (!vb_read_record(f, r3) || r3.size() != size_t(8) * out.nbasis * out.nbasis)
        return fail("HAS NO ORBITAL RECORD OF ITS SIZE");
    if (!vb_read_record(f, r4) || r4.size() != size_t(8) * out.nden) return fail("HAS NO DENSITY RECORD OF ITS SIZE");
    std::fclose(f);
    out.c = take<double>(r3, 0, size_t(out.nbasis) * out.nbasis);
    out.d = take<double>(r4, 0, size_t(out.nden));
    return true;
}

// Vectors count from 1. An HF core (method 1) matches only an HF core, while the other methods are
// interchangeable: a job group of method 2 accepts a file group of method 3. Electron counts are
// not compared.
int32_t restacomp(int32_t ng, const std::vector<int32_t>& ml, const std::vector<int32_t>& method, int32_t ngf,
                  const std::vector<int32_t>& mlf, const std::vector<int32_t>& methodf) {
    if (ng != ngf) return 0;
    for (int g = 1; g <= ng; ++g) {
        if (ml[g] != mlf[g]) return 0;
        if (method[g] == 1 && methodf[g] != 1) return 0;
        if (method[g] > 1 && methodf[g] == 1) return 0;
    }
    return 1;
}

void restard(int32_t nat, int32_t ng, const std::vector<int32_t>& ml, const std::vector<int32_t>& method,
             int32_t nbasis, std::vector<double>& c, std::vector<std::vector<double>>& dens) {
    if (nbasis > 700) abort0("RESTARD00");
    RestartFile rf;
    std::string why;
    if (!read_restart_file(vb_restart_path(), rf, why)) {
        lwrite(6, "THE RESTART FILE " + vb_restart_path() + " " + why);
        abort0("RESTARD01");
    }
    if (rf.nat != nat || rf.nbasis != nbasis) {
        lwrite(6, "THE RESTART FILE DOES NOT MATCH THE CURRENT");
        lwrite(6, "CALCULATION");
        abort0("RESTARD01");
    }
    const int G = rf.ng, n = nbasis;
    // The file's groups 1-based, beside the job's.
    std::vector<int32_t> mlf(G + 1, 0), methf(G + 1, 0), firstf(G + 2, 0), dposf(G + 2, 0);
    for (int g = 1; g <= G; ++g) {
        mlf[g] = rf.mlorbit[g - 1];
        methf[g] = rf.method[g - 1];
    }
    // Running offsets, both from 0: the first orbital column of a group and the start of its
    // density. Groups of 2 and 3 orbitals give firstf 0, 2, 5 and dposf 0, 3, 9.
    for (int g = 1; g <= G; ++g) {
        firstf[g + 1] = firstf[g] + mlf[g];
        dposf[g + 1] = dposf[g] + mlf[g] * (mlf[g] + 1) / 2;
    }
    dens.assign(ng + 1, {});
    // One element more than the triangle, because the packed index starts at 1.
    for (int g = 1; g <= ng; ++g) dens[g].assign(size_t(ml[g]) * (ml[g] + 1) / 2 + 1, 0.0);
    // Columns that a mapping does not fill keep the file's orbitals. The mapping reads from rf.c,
    // so overwriting c cannot destroy a column still to be copied.
    c = rf.c;
    const int same = restacomp(ng, ml, method, G, mlf, methf);
    if (same == 1) {
        for (int g = 1; g <= ng; ++g)
            std::copy(rf.d.begin() + dposf[g], rf.d.begin() + dposf[g + 1], dens[g].begin() + 1);
        return;
    }
    int32_t found = 0;
    lwrite(6, "SEARCH FOR RESTARTMAPPING");
    // Leaves the unit just after the keyword line, so the read_ints calls below take the records
    // that follow, in this order.
    loctor(IOENGI_UNIT, "$RESTARTMAPPING", 15, found, 0);
    if (found != 1) {
        lwrite(6, "A RESTART MAPPING FILE IS NEEDED");
        lwrite(6, "IT CAN BE A INPUT ERROR");
        abort0("RESTARD02");
    }
    std::vector<int32_t> hfmap;
    if (G >= 1 && methf[1] == 1) {
        // By default every HF orbital goes to job group 1. This record is expected only when the
        // file's first group is an HF core.
        hfmap.assign(mlf[1], 1);
        read_ints(IOENGI_UNIT, hfmap);
    }
    // By default file group j goes to job group j. The entry of an HF group still takes its place
    // in the record but is not used, since hfmap places those orbitals one by one.
    std::vector<int32_t> gmap(G);
    for (int j = 0; j < G; ++j) gmap[j] = j + 1;
    read_ints(IOENGI_UNIT, gmap);
    // Runs on across all job groups, so the orbitals of each group end up in consecutive columns.
    int col = 0;
    for (int i = 1; i <= ng; ++i) {
        int placed = 0;
        auto copy_orbital = [&](int fileorb) {
            // Beyond the job's columns the mapping is wrong whatever follows.
            if (col >= n) {
                abort0("RESTARD03");
            }
            std::copy(rf.c.begin() + size_t(fileorb) * n, rf.c.begin() + size_t(fileorb + 1) * n,
                      c.begin() + size_t(col) * n);
            ++col;
        };
        for (size_t k = 0; k < hfmap.size(); ++k)
            if (hfmap[k] == i) {
                copy_orbital(firstf[1] + int(k));
                ++placed;
                // A doubly occupied orbital: 2 on the diagonal, zeros elsewhere. The test keeps
                // the index inside the group's triangle; a surplus is reported after the loops.
                if (placed <= ml[i]) dens[i][ij00(placed, placed)] = 2.0;
            }
        for (int j = 1; j <= G; ++j) {
            if (methf[j] == 1 || gmap[j - 1] != i) continue;
            const int at = placed;
            for (int k = 0; k < mlf[j]; ++k) copy_orbital(firstf[j] + k);
            placed += mlf[j];
            // The triangle would not fit, so its copy is skipped and the count check below stops
            // the run.
            if (placed > ml[i]) continue;
            // Places the file group's triangle behind the orbitals already there: with at = 2,
            // element (2,1) becomes (4,3). Blocks from different file groups stay uncoupled. The
            // -1 turns the packed index into a position in rf.d.
            for (int p = 1; p <= mlf[j]; ++p)
                for (int q = 1; q <= p; ++q)
                    dens[i][ij00(at + p, at + q)] = rf.d[dposf[j] + ij00(p, q) - 1];
        }
        if (placed != ml[i]) {
            fwrite(6, "(1X,'THE MAPPING GIVES GROUP',I3,I5,' ORBITALS; IT HAS',I5)", i, placed, ml[i]);
            abort0("RESTARD03");
        }
    }
}

// Compares only the basis and atom counts of the second record. A mismatch or unreadable file does
// not stop the run; it clears irest, which turns the restart off. The full check is made in
// restard.
void vb_check_restart(int32_t nbasis, int32_t nat) {
    if (GENCTL.irest <= 0) return;
    std::FILE* f = std::fopen(vb_restart_path().c_str(), "rb");
    bool ok = false;
    if (f) {
        std::vector<unsigned char> r1, r2;
        if (vb_read_record(f, r1) && vb_read_record(f, r2) && r2.size() >= 8) {
            int32_t n = 0, a = 0;
            std::memcpy(&n, r2.data(), 4);
            std::memcpy(&a, r2.data() + 4, 4);
            ok = n == nbasis && a == nat;
        }
        std::fclose(f);
    }
    if (!ok) {
        lwrite(6, "THE RESTART FILE IS WRONG!");
        GENCTL.irest = 0;
    }
}

void rdgues(int32_t nbasis, std::vector<double>& c) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$READGUESS", 10, found, 0);
    if (found != 1) return;
    // Must directly follow the search, because the name is on the next record of the unit.
    const std::string name = name_after(IOENGI_UNIT);
    const std::string path = vb_user_path(name);
    std::ifstream in(path);
    if (name.empty() || !in) {
        lwrite(6, "THE INITIAL GUESS FILE " + path + " CANNOT BE OPENED");
        abort0("RDGUESS02");
    }
    // List-directed: numbers separated by blanks, commas or line ends.
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    for (char& ch : text)
        if (ch == ',') ch = ' ';
    std::istringstream num(text);
    long nb = -1, norb = -1;
    num >> nb >> norb;
    // The basis size must agree exactly, whereas the file may hold fewer orbitals than basis
    // functions.
    if (!num || nb != nbasis || norb > nbasis || norb < 0) {
        lwrite(6, "INITIAL GUESS FILE IS NOT CORRECT");
        lwrite(6, "PLEASE CHECK NBASIS AND NORB IN YOUR GUESS FILE");
        abort0("RDGUESS01");
    }
    std::vector<double> v(size_t(norb) * nbasis);
    for (double& x : v) {
        std::string tok;
        char* end = nullptr;
        // The comma expression converts the item before end is inspected, so a number with
        // trailing characters is refused like a missing one.
        if (!(num >> tok) || (x = std::strtod(tok.c_str(), &end), *end != '\0')) {
            lwrite(6, "THE INITIAL GUESS FILE " + path + " HAS FEWER THAN NORB*NBASIS NUMBERS");
            abort0("RDGUESS02");
        }
    }
    // Fills the first norb columns; the remaining columns keep what the caller had in them.
    std::copy(v.begin(), v.end(), c.begin());
    fwrite(6, "(1X,I5,' INITIAL ORBITALS READ FROM ',A)", int32_t(norb), path);
}

void wtgues(int32_t nbasis, const std::vector<double>& c, int32_t norb) {
    int32_t found = 0;
    loctor(IOENGI_UNIT, "$WRITEGUESS", 11, found, 0);
    if (found != 1) return;
    const std::string name = name_after(IOENGI_UNIT);
    const std::string path = vb_user_path(name);
    std::ofstream out(path);
    // Unlike a failed read, a failed write is only reported and the run goes on.
    if (name.empty() || !out) {
        lwrite(6, "THE GUESS FILE " + path + " CANNOT BE WRITTEN");
        return;
    }
    // The same order of counts that rdgues expects.
    out << ' ' << nbasis << ' ' << norb << '\n';
    char buf[32];
    for (int k = 0; k < norb; ++k) {
        for (int a = 0; a < nbasis; ++a) {
            std::snprintf(buf, sizeof buf, "%9.5f", c[a + size_t(k) * nbasis]);
            out << buf;
            // Eight numbers per line, and each orbital starts on a new one: nbasis = 10 gives
            // lines of 8 and 2.
            if (a % 8 == 7 || a == nbasis - 1) out << '\n';
        }
    }
}

}  // namespace korvid

/*
 * Reads a text file into lines cut to 80 columns, finds its first $VEC group and writes a new file
 * with that group, less the vectors and the range of basis functions named in a console dialogue.
 * scanvec works out the shape of the group from its cards alone, and run uses that shape to place
 * every later read, so the scan must come first. The output grows in memory and goes to the new
 * file after the last kept vector has been read, so an unreadable coefficient stops the run before
 * anything is written. The exit status is 0 for a finished group, 1 for a refused or unsound one
 * and 2 when a file name or a file fails.
 */
#include "tools/vecpare/vecpare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>

namespace vecpare {

namespace {

// One list-directed output record, as the console shows it: a leading blank, items one blank
// apart except that adjacent texts join, integers right-justified in 11 columns.
using Item = std::variant<std::string_view, long>;
// For example {"FOUND ", 12, " MOS"} gives " FOUND ", one blank, 12 in 11 columns, one blank and "
// MOS"; two texts in a row get no blank between them, so the callers put their own blanks inside
// the texts.
void say(std::FILE* out, std::initializer_list<Item> items) {
    std::string rec = " ";
    bool prev_text = false, first = true;
    for (const Item& it : items) {
        const bool text = std::holds_alternative<std::string_view>(it);
        if (!first && !(text && prev_text)) rec += ' ';
        if (text) {
            rec += std::get<std::string_view>(it);
        } else {
            char b[32];
            std::snprintf(b, sizeof b, "%11ld", std::get<long>(it));
            rec += b;
        }
        prev_text = text;
        first = false;
    }
    std::fputs(rec.c_str(), out);
    std::fputc('\n', out);
    // The questions of the dialogue go through here, so each must reach the console before the
    // program waits for its answer.
    std::fflush(out);
}

std::string cut80(std::string s) {
    // A line from a file with CR LF endings still carries the carriage return after its newline is
    // gone. It comes off before the cut, since trimmed_length strips blanks and tabs but would
    // count it as a column.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    if (s.size() > 80) s.resize(80);
    return s;
}

size_t trimmed_length(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
    return n;
}

// The first eight columns of a line, blank-padded, against the start card.
bool is_start(const std::string& line) {
    std::string head = line.substr(0, 8);
    // Padding lets the short card " $VEC" equal the eight-column pattern. The comparison is exact:
    // the leading blank is required, and " $VEC1" does not match.
    head.resize(8, ' ');
    return head == " $VEC   ";
}

// An integer field of a fixed-column card; blanks read as zero.
int int_field(const std::string& line, size_t from, size_t width) {
    // A short card is normal here. Without this test substr would throw for a start past the end
    // of the line.
    if (from >= line.size()) return 0;
    std::string f = line.substr(from, width);
    return std::atoi(f.c_str());
}

// A real field of a fixed-column card (E or D exponent); blanks read as zero.
bool real_field(const std::string& line, size_t from, size_t width, double& v) {
    v = 0;
    if (from >= line.size()) return true;
    std::string f = line.substr(from, width);
    // strtod knows no D exponent: 0.5D-01 would stop at the D, so it is read as 0.5E-01.
    for (char& c : f)
        if (c == 'D' || c == 'd') c = 'E';
    size_t b = f.find_first_not_of(' ');
    if (b == std::string::npos) return true;
    char* end = nullptr;
    v = std::strtod(f.c_str() + b, &end);
    while (end && *end == ' ') ++end;
    // Only blanks may follow the number. A field that begins with text leaves end at its first
    // character and fails in the same way.
    return end && *end == '\0';
}

// Answers read list-directed: fields apart by blanks or commas, one read per record, further
// records taken while fields are still owed. False at the end of input or on a field that is
// not an integer.
bool read_ints(std::FILE* in, int count, std::vector<long>& got) {
    got.clear();
    char buf[4096];
    while (int(got.size()) < count) {
        if (!std::fgets(buf, sizeof buf, in)) return false;
        std::string rec = buf;
        size_t p = 0;
        // With count 3, the record "1,5" gives two values and the next record must give the third.
        // Values beyond the count are dropped, because the next call starts with a new record.
        while (int(got.size()) < count) {
            while (p < rec.size() &&
                   (rec[p] == ' ' || rec[p] == ',' || rec[p] == '\t' || rec[p] == '\n' || rec[p] == '\r'))
                ++p;
            if (p >= rec.size()) break;
            // A slash ends the answer. Values are still owed whenever this loop runs, so the read
            // counts as failed.
            if (rec[p] == '/') return int(got.size()) == count;
            size_t q = p;
            while (q < rec.size() && !std::strchr(" ,\t\r\n/", rec[q])) ++q;
            std::string tok = rec.substr(p, q - p);
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an older ERANGE
            // would otherwise refuse a good number.
            errno = 0;
            long v = std::strtol(tok.c_str(), &end, 10);
            if (*end != '\0' || errno == ERANGE) return false;
            got.push_back(v);
            p = q;
        }
    }
    return true;
}

// False means the end of input. An empty line returns true with an empty name, and the opening of
// the file then fails and reports it.
bool read_name(std::FILE* in, std::string& name) {
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, in)) return false;
    name = buf;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.size() > 255) name.resize(255);
    // A formatted read of a text field keeps leading blanks; a file name has none to spare.
    size_t b = name.find_first_not_of(' ');
    name = b == std::string::npos ? std::string() : name.substr(b);
    size_t e = trimmed_length(name);
    name.resize(e);
    return true;
}

// Two columns of label, three of line number, then 15 columns a value: five values fill 5 + 75 =
// 80 columns. A negative value takes all 15, so neighbours may touch and must be read by column,
// as run does.
std::string coefficient_line(int label, int line, const double* v, int n) {
    char b[128];
    std::snprintf(b, sizeof b, "%2d%3d", label, line);
    std::string s = b;
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%15.8E", v[i]);
        s += b;
    }
    return s;
}

}  // namespace

Scan scanvec(const std::vector<std::string>& lines, std::FILE* out) {
    Scan r;
    size_t at = 0;
    while (at < lines.size() && !is_start(lines[at])) ++at;
    if (at == lines.size()) {
        say(out, {" $VEC GROUP NOT FOUND"});
        return r;
    }
    // With 12 AOs a vector takes cards of 5, 5 and 2 values. The third is 35 columns long, so v =
    // (35 - 5) / 15 = 2. The label changes on card 4, so per = 3 and nao = 5 * 2 + 2 = 12.
    int counter = 0, prev_label = 1, v = 5, per = 0, nao = 0;
    bool v_fixed = false;
    for (size_t i = at + 1;; ++i) {
        if (i >= lines.size()) {
            say(out, {" EOF FILE ENCOUNTERED"});
            return r;
        }
        const std::string& line = lines[i];
        ++counter;
        const size_t n = trimmed_length(line);
        // The first card that is not full gives the length of the last card of a vector. When the
        // vector length is a multiple of five there is no such card, and v keeps its start value
        // of 5.
        if (!v_fixed && n > 10 && n < 80) {
            v = int(n - 5) / 15;
            v_fixed = true;
        }
        // Any card shorter than ten columns ends the group, " $END" among them. It has already
        // been counted, hence the counter - 1 below.
        if (n < 10) break;
        // The label is compared up to its first change only; the later vectors are taken to have
        // as many cards as the first.
        if (per == 0) {
            const int label = int_field(line, 0, 2);
            if (label != prev_label) {
                per = counter - 1;
                nao = 5 * (per - 1) + v;
            }
            prev_label = label;
        }
    }
    const int total = counter - 1;
    // A group of one vector never changes label: all its lines are that vector.
    if (per == 0 && total > 0) {
        per = total;
        nao = 5 * (per - 1) + v;
    }
    // Seven cards at three a vector leave a remainder and are refused. The result then keeps zero
    // counts and ok false.
    if (per == 0 || total % per != 0) {
        say(out, {" ERROR: Vec File is irregular:"});
        say(out, {" the total number of lines cannot be divided by "});
        say(out, {" the number of lines per vector without remainder"});
        return r;
    }
    r.nmo = total / per;
    r.nao = nao;
    r.ok = true;
    say(out, {"THE PROGRAM FOUND ", long(r.nmo), " MOS, ", long(r.nao), " AOS"});
    return r;
}

// Answers are read by position: source name, destination name, number of MOs, number of AOs, then
// the MO list and the AO range, each of these two only when its number is not zero. A script that
// feeds the dialogue depends on this order.
int run(std::FILE* in, std::FILE* out) {
    std::string src, dst;
    say(out, {"Enter name of a file which contains a $VEC group"});
    if (!read_name(in, src)) {
        say(out, {"Error: no file name given"});
        return 2;
    }
    std::FILE* fs = std::fopen(src.c_str(), "r");
    if (!fs) {
        say(out, {"Error: cannot open the file ", std::string_view(src)});
        return 2;
    }
    std::vector<std::string> lines;
    {
        char buf[8192];
        std::string cur;
        while (std::fgets(buf, sizeof buf, fs)) {
            // fgets returns a line longer than the buffer in pieces, so they are joined until the
            // newline comes.
            cur += buf;
            if (!cur.empty() && cur.back() == '\n') {
                cur.pop_back();
                lines.push_back(cut80(cur));
                cur.clear();
            }
        }
        // The last line of a file may lack its newline and still counts.
        if (!cur.empty()) lines.push_back(cut80(cur));
        std::fclose(fs);
    }

    say(out, {"Enter destination file name"});
    if (!read_name(in, dst)) {
        say(out, {"Error: no destination file name given"});
        return 2;
    }
    // The new file is made here and must not exist yet.
    int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        say(out, {"Error: cannot create the new file ", std::string_view(dst), " (", std::strerror(errno), ")"});
        return 2;
    }
    // A run that stops on an error the program itself detects takes its new file away again, so no
    // half-made group is left under the name.
    auto refuse = [&](std::initializer_list<Item> msg) {
        say(out, msg);
        ::close(fd);
        ::unlink(dst.c_str());
        return 1;
    };

    // An unsound group comes back with zero counts. The dialogue goes on with them, and the loop
    // over the vectors below then has nothing to do.
    const Scan scan = scanvec(lines, out);
    const int nmo = scan.nmo, nao = scan.nao;
    if (nmo > MAXVEC || nao > MAXVEC)
        return refuse({"Error: the group holds more than ", long(MAXVEC), " MOs or AOs, the most this program takes"});

    std::vector<long> ans;
    say(out, {"How many MOs do you want to delete? Enter 0 if none."});
    if (!read_ints(in, 1, ans)) return refuse({"Error: the answer is not a number"});
    const long nmodel = ans[0];
    say(out, {"How many AOs do you want to delete? Enter 0 if none."});
    if (!read_ints(in, 1, ans)) return refuse({"Error: the answer is not a number"});
    const long naodel = ans[0];
    // Checked while both are still long, before they are narrowed to int.
    if (nmodel < 0 || nmodel > MAXDEL || naodel < 0 || naodel > MAXDEL)
        return refuse({"Error: between 0 and ", long(MAXDEL), " MOs and AOs can be deleted in one run"});

    // Rounded up: 12 AOs take 3 cards with 2 values on the last, 10 AOs take 2 cards with 5 on the
    // last.
    const int per = (nao + 4) / 5;
    const int last_in = nao - 5 * (per - 1);
    const int nleft = nao - int(naodel);

    // One element more than the limit, so that MO and AO numbers index the flags directly from 1.
    std::vector<char> moflag(MAXVEC + 1, 0), aoflag(MAXVEC + 1, 0);
    if (nmodel >= 1) {
        say(out, {"Write numbers of the MO-s which you"});
        say(out, {" want to delete. Write all, separated by commas"});
        say(out, {" For example, 1,5,15,27 <Enter>"});
        if (!read_ints(in, int(nmodel), ans)) return refuse({"Error: the answer is not a number"});
        for (long m : ans) {
            if (m < 1 || m > MAXVEC) return refuse({"Error: MO number ", m, " is outside 1 to ", long(MAXVEC)});
            // A number given twice sets the same flag and so removes one orbital.
            moflag[size_t(m)] = 1;
        }
    }
    std::string text;
    auto put = [&](const std::string& s) {
        text += s;
        text += '\n';
    };
    bool range_ok = true;
    if (naodel >= 1) {
        say(out, {"Enter the range of the AOs which you"});
        say(out, {" want to delete. First enter the first member"});
        say(out, {" and then the last, separated by a comma."});
        say(out, {" Example: 94,145 <Enter>"});
        if (!read_ints(in, 2, ans)) return refuse({"Error: the answer is not a number"});
        const long first = ans[0], last = ans[1];
        // 94,145 is 52 AOs and must match the number given before. A mismatch is not refused but
        // clears range_ok, which skips the writing and ends the run with status 1.
        if (last - first + 1 != naodel) {
            say(out, {" Error: your range contains ", last - first + 1, " AOs"});
            range_ok = false;
        } else if (scan.ok && (first < 1 || last > nao)) {
            return refuse({"Error: the range ", first, " to ", last, " is not inside the ", long(nao), " AOs"});
        } else {
            for (long a = first; a <= last; ++a)
                if (a >= 1 && a <= MAXVEC) aoflag[size_t(a)] = 1;
        }
    }
    if (range_ok && scan.ok && nleft < 1) return refuse({"Error: no AO would be left in the vectors"});

    bool found = false;
    if (range_ok) {
        size_t at = 0;
        while (at < lines.size() && !is_start(lines[at])) ++at;
        if (at == lines.size()) {
            say(out, {" $VEC GROUP NOT FOUND"});
        } else {
            found = true;
            std::string name15 = src.substr(0, 15);
            name15.resize(15, ' ');
            char head[160];
            std::snprintf(head, sizeof head, "THIS FILE IS CREATED FROM %s BY REMOVING %3ld AO-S AND %3ld MO-S",
                          name15.c_str(), naodel, nmodel);
            put(head);
            put(" $VEC");
            // The kept values are packed anew: 12 AOs less 4 leave 8, on two cards of 5 and 3.
            const int lout = (nleft + 4) / 5;
            const int last_out = nleft - 5 * (lout - 1);
            std::vector<double> vin(size_t(nao) + 5), vout(size_t(nleft > 0 ? nleft : 0) + 5);
            size_t line = at + 1;
            int kept = 0;
            for (int i = 1; i <= nmo; ++i) {
                if (moflag[size_t(i)]) {
                    // A deleted vector is passed over by its cards alone, which works because all
                    // vectors have the same number of them.
                    line += size_t(per);
                    continue;
                }
                ++kept;
                int got = 0;
                for (int l = 0; l < per; ++l, ++line) {
                    // A card past the end of the file reads as blank, and its coefficients as
                    // zero.
                    const std::string& card = line < lines.size() ? lines[line] : std::string();
                    const int count = l == per - 1 ? last_in : 5;
                    for (int c = 0; c < count; ++c) {
                        double x;
                        if (!real_field(card, size_t(5 + 15 * c), 15, x))
                            return refuse({"Error: a coefficient of MO ", long(i), " cannot be read"});
                        vin[size_t(got++)] = x;
                    }
                }
                int iar = 0;
                for (int j = 1; j <= nao; ++j)
                    if (!aoflag[size_t(j)]) vout[size_t(iar++)] = vin[size_t(j - 1)];
                if (iar != nleft) say(out, {"ERROR: iar.neq.nleft"});
                // Kept vectors are numbered from 1 without gaps. The label has two columns, so the
                // 100th prints as 0.
                for (int l = 0; l < lout; ++l)
                    put(coefficient_line(kept % 100, l + 1, &vout[size_t(5 * l)], l == lout - 1 ? last_out : 5));
            }
            put(" $END");
        }
    }
    if (found) {
        size_t done = 0;
        while (done < text.size()) {
            // write may take only part of the text, so the loop goes on from what was taken; a
            // result of zero counts as failure and cannot make it spin.
            ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w <= 0) return refuse({"Error: the new file cannot be written"});
            done += size_t(w);
        }
    }
    ::close(fd);
    if (found) say(out, {"Finished..."});
    // A group the scan found unsound gives an empty group: said, and not reported as success.
    return found && scan.ok ? 0 : 1;
}

}  // namespace vecpare

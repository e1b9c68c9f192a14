/*
 * Scans the input deck for group cards and warns, on the master process, of text past column 80,
 * unknown group names, and repeated groups or keywords. The scans share opened_name, which decides
 * whether a card opens a group, and most take their lines from read_deck. Two function-local
 * records outlive the calls: names reported through note_group_sought, and occurrence counts kept
 * with the warnings already given. count_deck_groups has to run before warn_repeated_card_group
 * can see a repeat, and a noted name helps only the checks made after it.
 */
#include "input/groups.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"

namespace korvid {

namespace {

// input/tests/groups_test.cpp checks this table against the group names that the readers'
// sources look for.
const std::vector<std::string> kGroupsRead = {
    // Run options, memory, basis and molecule.
    "CONTRL", "SYSTEM", "GPXJ", "BASIS", "DATA", "DATAL", "DATAS", "FMO", "FMOPRP", "FMOXYZ",
    "FMOHYB", "FMOLMO", "FMOBND", "FMOLAT", "FMOENM", "FMOEND", "FMOENT", "OPTFMO", "OPTRST", "RELWFN", "ECP", "MCP", "EFIELD",
    "INTGRL", "FMM", "ZMAT", "LIBE", "MASS",
    // The molecular-mechanics model of a QM/MM run.
    "LINK", "FELXYZ", "FELKEY", "TOPTMZ",
    // Elongation, effective fragments and valence bond.
    "ELG", "EFRAG", "EWALD", "TORMAL",
    // Nuclear-electronic orbital runs.
    "NEO", "GESNMO", "VECPRO", "NEODET", "NCIINP", "LOCEL1", "LOCPR1", "LOCEL2", "LOCPR2",
    // SCF and orbitals.
    "GUESS", "SCF", "SCFMI", "VEC", "VEC#", "IVOORB", "LOCAL", "CPHF", "VESKA", "MOFRZ", "TRUNCN",
    // DFT and excited states.
    "DFT", "TDDFT", "TDHF", "TDHFX", "CIS", "CISVEC",
    // Correlation.
    "MP2", "MRMP", "CCINP", "EOMINP", "TRANS", "TRFDM2", "CIINP", "CISORT", "CASCI", "DRT", "DRT#", "CIDRT", "DET",
    "CIDET", "SODET", "ORMAS", "GEN", "CIGEN", "GCILST", "CEEIS", "CEDATA", "GUGDIA", "GUGDM", "GUGDM2", "GUGEM",
    "MCSCF", "LAGRAN", "DETPT", "MCQDPT", "GMCPT", "PDET", "GDS", "GCS", "ADDDET", "REMDET", "TRANST", "ENERGY",
    // Geometry, Hessians and vibrations.
    "STATPT", "FORCE", "HESS", "HESS2", "GRAD", "GRAD#", "DIPDR", "ALPDR", "VIB", "VIB2", "VIBSCF", "VSCF",
    "RAMAN", "IRC", "DRC", "MEX", "SURF", "TRUDGE", "TRURST", "FFCALC", "GRADEX", "MOROKM", "EMORO", "GLOBOP",
    // Dynamics.
    "MD", "RDF",
    // Properties.
    "ELDENS", "ELFLDG", "ELMOM", "ELPOT", "PDC", "MAKEFP", "DAMP", "DAMPGS", "POINTS", "GRID", "STONE", "PRTEFP",
    "TWOEI", "MOLGRF", "BNDANA", "NMR",
    // Solvation.
    "PCM", "PCMCAV", "PCMITR", "PCMGRD", "IEFPCM", "TESCAV", "NEWCAV", "DISBS", "DISREP", "COSYRV", "SVP",
    "CAVITY", "SVPXYZ", "SVPIRF", "SVPIDN", "SCRF",
};

struct RepeatState {
    std::map<std::string, int> counts;
    // Shared by the keyword-group and card-group warnings, so a name reported by one is not
    // reported again by the other.
    std::set<std::string> groups_warned;
    // Keyed by "GROUP KEYWORD" and array element, so two elements of one array are reported
    // separately.
    std::set<std::pair<std::string, int>> keywords_warned;
};
RepeatState& repeats() {
    static RepeatState r;
    return r;
}

// Brings a reader's padded name to the form used in the table and the deck scans: " $DATA  "
// becomes "DATA". An all-blank name comes out empty.
std::string bare_name(const Word8& group) {
    std::string name = group.trimmed();
    const size_t first = name.find_first_not_of(' ');
    name.erase(0, first == std::string::npos ? name.size() : first);
    if (!name.empty() && name[0] == '$') name.erase(0, 1);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return name;
}

// Whether name is stem followed by a number (VEC1, MOFRZ2, ...).
bool numbered(const std::string& name, const std::string& stem) {
    // The size test keeps the bare stem out: with no characters left, all_of would be true and
    // "VEC" would count as numbered.
    return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
           std::all_of(name.begin() + long(stem.size()), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Card groups whose readers take the first occurrence and never look for another.
bool first_only(const std::string& name) {
    static const std::set<std::string> kFirstOnly = {"DATA", "DATAL", "DATAS", "EFRAG", "ECP", "MCP", "VEC"};
    return kFirstOnly.count(name) != 0 || numbered(name, "VEC");
}

std::set<std::string>& sought() {
    static std::set<std::string> names;
    return names;
}

// Plain comparisons stay defined for negative char values, which std::isspace does not accept.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string upper80(const std::string& line) {
    std::string img = card_image(line);
    for (char& c : img)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return img;
}

// The name a card opens (empty when it opens none), and where the name ends.
std::string opened_name(const std::string& img, size_t& end) {
    // A nonzero end tells callers that "$" stood in column 2 even when the returned name is empty,
    // as it is for $END.
    end = 0;
    if (img.size() < 3 || img[0] != ' ' || img[1] != '$') return "";
    size_t e = 2;
    while (e < img.size() && !blank(img[e])) ++e;
    std::string name = img.substr(2, e - 2);
    end = e;
    return name == "END" ? "" : name;
}

std::vector<std::string> read_deck() {
    std::vector<std::string> lines;
    // Rewound before and after: the scan sees the deck from its first card wherever the unit
    // stood, and the next reader starts at the top again.
    card_rewind(5);
    std::string line;
    while (card_read_line(5, line)) lines.push_back(line);
    card_rewind(5);
    return lines;
}

}  // namespace

const std::vector<std::string>& groups_read() { return kGroupsRead; }

bool group_is_read(const std::string& name) {
    if (name.empty()) return false;
    // Names noted at run time come first, so a group that is looked for but absent from the table
    // still counts as read.
    if (sought().count(name)) return true;
    for (const std::string& g : kGroupsRead) {
        if (g.back() == '#') {
            // "VEC#" accepts VEC1 and VEC12 but not VEC itself, which needs its own entry in the
            // table.
            if (numbered(name, g.substr(0, g.size() - 1))) return true;
        } else if (name == g) {
            return true;
        }
    }
    return false;
}

void note_group_sought(const Word8& group) {
    const std::string name = bare_name(group);
    if (!name.empty()) sought().insert(name);
}

std::string card_group_name(const std::string& line) {
    size_t end = 0;
    const std::string name = opened_name(upper80(line), end);
    // opened_name gives an empty name both for $END and for an ordinary card; end separates them,
    // staying 0 for the ordinary one.
    return name.empty() && end != 0 ? "END" : name;
}

std::vector<std::string> deck_group_names(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        size_t end = 0;
        const std::string name = opened_name(upper80(line), end);
        // The linear search keeps the order of first appearance, which a set would lose.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::vector<DroppedText> text_past_column_80(const std::vector<std::string>& lines) {
    std::vector<DroppedText> out;
    bool inside = false;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string img = upper80(lines[k]);
        size_t from = 0;
        if (!inside) {
            size_t end = 0;
            // Cards between groups are skipped, so long remarks there draw no warning.
            if (opened_name(img, end).empty()) continue;
            inside = true;
            // The search for $END starts behind the group name, so a name that itself begins with
            // END does not close its own group.
            from = end;
        }
        const std::string& line = lines[k];
        if (line.size() > 80) {
            // Index 80 is column 81. With blanks at indexes 80 to 84 and text at 85 to 89, a moves
            // to 85 and five characters are reported; a tail of blanks leaves a equal to b and
            // reports nothing.
            size_t a = 80, b = line.size();
            while (a < b && blank(line[a])) ++a;
            while (b > a && blank(line[b - 1])) --b;
            if (a < b) out.push_back({long(k + 1), line.substr(a, b - a)});
        }
        // Tested after the tail is collected, so the closing card is checked too. A group opened
        // and closed on one card ends here, and only columns seen in the card image can close it.
        if (img.find("$END", from) != std::string::npos) inside = false;
    }
    return out;
}

void warn_text_past_column_80() {
    if (!PAR.maswrk) return;
    for (const DroppedText& d : text_past_column_80(read_deck())) {
        // A runaway line is shown by its start.
        std::string text = d.text.size() > 60 ? d.text.substr(0, 60) + " ..." : d.text;
        fwrite(6, "(/,1X,'*** WARNING: LINE',I6,' OF THE INPUT HAS TEXT PAST COLUMN 80, WHICH IS NOT READ:',/,5X,A)",
               int(d.line), text);
    }
}

void warn_unread_groups() {
    if (!PAR.maswrk) return;
    bool first = true;
    for (const std::string& name : deck_group_names(read_deck())) {
        if (group_is_read(name)) continue;
        // One blank line sets the list off, printed only if there is something to list.
        if (first) fwrite(6, "(1X)");
        first = false;
        fwrite(6, "(1X,'$',A,' IS NOT A GROUP THIS PROGRAM READS; IT WAS IGNORED.')", name);
    }
}

void count_deck_groups() {
    RepeatState& r = repeats();
    // Cleared ahead of the master test, so a second call does not add to old counts, and on the
    // other processes deck_group_count returns 0.
    r.counts.clear();
    if (!PAR.maswrk) return;
    for (const std::string& line : read_deck()) {
        size_t end = 0;
        const std::string name = opened_name(upper80(line), end);
        if (!name.empty()) ++r.counts[name];
    }
}

int deck_group_count(const std::string& name) {
    const auto it = repeats().counts.find(name);
    // Uses find rather than operator[], so asking about an absent group adds no entry.
    return it == repeats().counts.end() ? 0 : it->second;
}

void warn_repeated_keyword_group(const Word8& group, int times) {
    const std::string name = bare_name(group);
    // The insert stands last in the chain: a name is marked as warned only when the message is
    // really printed, not on a call with times below 2.
    if (!PAR.maswrk || times < 2 || !repeats().groups_warned.insert(name).second) return;
    fwrite(6,
           "(/,1X,'*** WARNING: THE INPUT HOLDS $',A,' ',A,' TIMES: EVERY ONE IS READ, IN ORDER, AND',/,5X,"
           "'A KEYWORD GIVEN IN MORE THAN ONE OF THEM TAKES ITS LAST VALUE.')",
           name, std::to_string(times));
}

void warn_repeated_card_group(const Word8& group) {
    const std::string name = bare_name(group);
    const int times = deck_group_count(name);
    // Without counts, times is 0 and nothing is printed. Names outside first_only are left alone,
    // since the message would be untrue for them.
    if (!PAR.maswrk || times < 2 || !first_only(name) || !repeats().groups_warned.insert(name).second) return;
    fwrite(6, "(/,1X,'*** WARNING: THE INPUT HOLDS $',A,' ',A,' TIMES: ONLY THE FIRST IS READ.')", name,
           std::to_string(times));
}

void warn_repeated_keyword(const Word8& group, const Word8& keyword, int element) {
    std::string name = bare_name(group) + " " + keyword.trimmed();
    if (!PAR.maswrk || !repeats().keywords_warned.insert({name, element}).second) return;
    // The subscript is added after the insert because the key already holds the element; element 3
    // prints as "(3)", a scalar without one.
    if (element > 0) name += "(" + std::to_string(element) + ")";
    fwrite(6, "(/,1X,'*** WARNING: $',A,' IS GIVEN MORE THAN ONCE: THE LAST VALUE GIVEN IS USED.')", name);
}

void forget_group_warnings() {
    // The occurrence counts are kept, so repeats can be reported again without another scan of the
    // deck.
    RepeatState& r = repeats();
    r.groups_warned.clear();
    r.keywords_warned.clear();
}

}  // namespace korvid

// The deck checks that only warn: text past column 80 on the cards of groups, and group names
// that no reader takes; and the table of groups read, held against the readers' own sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/groups.h"

namespace korvid {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string pad(const std::string& s, size_t n) { return s + std::string(n > s.size() ? n - s.size() : 0, ' '); }

struct DroppedCase {
    const char* name;
    std::string deck;
    std::vector<DroppedText> want;
};

TEST(DeckChecks, TextPastColumn80OnTheCardsOfGroups) {
    const std::string contrl102 = pad(" $CONTRL SCFTYP=RHF RUNTYP=ENERGY", 80) + " MAXIT=30 $END";
    const DroppedCase cases[] = {
        // The $END is lost, so the next card still belongs to the group and is checked too.
        {"end_lost", contrl102 + "\n" + pad(" $SYSTEM MWORDS=1 $END", 85) + "x\n", {{1, "MAXIT=30 $END"}, {2, "x"}}},
        {"blank_past_80", pad(" $CONTRL SCFTYP=RHF $END", 120) + "\n", {}},
        {"tab_and_blanks", pad(" $CONTRL SCFTYP=RHF $END", 80) + " \t \r\n", {}},
        // Outside every group nothing is read anyway.
        {"outside_groups", pad(" $CONTRL SCFTYP=RHF $END", 40) + "\n" + pad("a note", 90) + "tail\n", {}},
        {"inside_data",
         " $DATA\nWATER\nC1\n" + pad("O 8.0 0.0 0.0 0.0", 81) + "0.5\n $END\n" + pad("after", 82) + "zz\n",
         {{4, "0.5"}}},
        // A $END past column 80 does not close the group either.
        {"lower_case_group", pad(" $scf", 80) + "  $end  \n" + pad(" dirscf=.t.", 90) + "!x $end\n",
         {{1, "$end"}, {2, "!x $end"}}},
        {"end_in_column_80", pad(" $CONTRL SCFTYP=RHF", 76) + "$END" + "\n" + pad("next", 81) + "q\n", {}},
    };
    for (const auto& c : cases) {
        const auto got = text_past_column_80(lines_of(c.deck));
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].line, c.want[k].line) << c.name;
            EXPECT_EQ(got[k].text, c.want[k].text) << c.name;
        }
    }
}

TEST(DeckChecks, GroupNamesOfADeck) {
    const std::string deck =
        " $CONTRL SCFTYP=RHF $END\n $control cctyp=ccsd(t) $end\n $DATA\nT\nC1\n $END\n"
        "$NOTAGROUP X=1 $END\n  $NOTEITHER\n $CONTRL MAXIT=5 $END\n $TDDF NSTATE=5\n $END\n";
    EXPECT_EQ(deck_group_names(lines_of(deck)), (std::vector<std::string>{"CONTRL", "CONTROL", "DATA", "TDDF"}));
}

// A reader passing over groups inside another (the orbital groups of a punched $FMOEND) asks
// which group a card opens and where one ends.
TEST(DeckChecks, TheGroupACardOpens) {
    const struct {
        const char* line;
        const char* name;
    } cases[] = {{" $vec   ", "VEC"}, {" $END", "END"}, {" $end  ", "END"}, {" $ENDX", "ENDX"},
                 {"$END", ""},        {"  $END", ""},   {"    1    2  1", ""}, {" MULLIKEN $END", ""}};
    for (const auto& c : cases) EXPECT_EQ(card_group_name(c.line), c.name) << "[" << c.line << "]";
}

TEST(DeckChecks, GroupsTheReadersTake) {
    const struct {
        const char* name;
        bool read;
    } cases[] = {{"CONTRL", true}, {"CONTROL", false}, {"TDDFT", true}, {"TDDF", false}, {"DRT", true},
                 {"DRT12", true},  {"DRTX", false},    {"VEC", true},   {"VEC3", true},  {"VECA", false},
                 {"GRAD2", true},  {"", false},        {"END", false}};
    for (const auto& c : cases) EXPECT_EQ(group_is_read(c.name), c.read) << c.name;
}

// The group names that the readers' sources look for: names given as literals to the group
// finders and to the readers that take a group name, and names compared with a card's head.
bool ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A string literal that holds a group name as the readers write it: "NAME", " $NAME  ", "$NAME".
bool group_literal(const std::string& lit, std::string& name) {
    size_t i = 0;
    if (i < lit.size() && lit[i] == ' ') ++i;
    if (i < lit.size() && lit[i] == '$') ++i;
    const size_t a = i;
    if (i >= lit.size() || !(lit[i] >= 'A' && lit[i] <= 'Z')) return false;
    while (i < lit.size() && ((lit[i] >= 'A' && lit[i] <= 'Z') || (lit[i] >= '0' && lit[i] <= '9'))) ++i;
    name = lit.substr(a, i - a);
    while (i < lit.size() && lit[i] == ' ') ++i;
    return i == lit.size();
}

// The string literals of text, in order.
std::vector<std::string> literals(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"' || (i > 0 && text[i - 1] == '\\') || (i > 0 && text[i - 1] == '\'')) continue;
        size_t j = i + 1;
        while (j < text.size() && text[j] != '"' && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
        out.push_back(text.substr(i + 1, j - i - 1));
        i = j;
    }
    return out;
}

std::set<std::string> names_sought_in(const std::string& text) {
    std::set<std::string> out;
    // Finders take one group name; fcinput, os_find_cards and group_present's lists take several.
    static const char* const one[] = {"nameio", "fndgrp", "find_group", "egin", "trnrdm", "mole", "detinp",
                                      "socinp", "gciinp", "drtgen", "dmrinp", "mqread", "read_group",
                                      "group_present", "group_reader_off"};
    static const char* const several[] = {"fcinput", "os_find_cards"};
    auto scan = [&](const char* fn, bool first_only) {
        const std::string f = fn;
        for (size_t at = text.find(f + "("); at != std::string::npos; at = text.find(f + "(", at + 1)) {
            if (at > 0 && ident(text[at - 1])) continue;
            // A definition or declaration has a type before the name; a call does not (or "return").
            size_t b = at;
            while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '&' || text[b - 1] == '*')) --b;
            size_t w = b;
            while (w > 0 && ident(text[w - 1])) --w;
            if (b > w && text.substr(w, b - w) != "return") continue;
            const size_t end = text.find(';', at);
            for (const std::string& lit : literals(text.substr(at, end == std::string::npos ? std::string::npos : end - at))) {
                std::string name;
                if (group_literal(lit, name)) {
                    out.insert(name);
                    if (first_only) break;
                }
            }
        }
    };
    for (const char* fn : one) scan(fn, true);
    for (const char* fn : several) scan(fn, false);
    // A card's head compared with a group word, and a group word named as such.
    for (const char* lead : {"== \"", "Word8 group(\""}) {
        const std::string l = lead;
        for (size_t at = text.find(l); at != std::string::npos; at = text.find(l, at + 1)) {
            const size_t q = at + l.size() - 1;
            const size_t e = text.find('"', q + 1);
            std::string name;
            const std::string lit = text.substr(q + 1, e - q - 1);
            if (e != std::string::npos && (l[0] == 'W' || (!lit.empty() && lit[0] == ' ')) && group_literal(lit, name))
                out.insert(name);
        }
    }
    out.erase("END");
    return out;
}

std::vector<std::filesystem::path> program_sources() {
    std::vector<std::filesystem::path> out;
    const std::filesystem::path root(KORVID_SOURCE_DIR);
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        const std::string leaf = it->path().filename().string();
        if (it->is_directory() && (leaf == "tests" || leaf == "fuzz" || leaf == "bench" || leaf == "tools" ||
                                   leaf.rfind("build", 0) == 0 || leaf[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".cpp" && leaf != "groups.cpp") out.push_back(it->path());
    }
    return out;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GroupsTable, HoldsEveryGroupTheReadersLookFor) {
    const auto sources = program_sources();
    ASSERT_GT(sources.size(), 100u) << KORVID_SOURCE_DIR;
    std::string all;
    for (const auto& p : sources) {
        const std::string text = read_file(p);
        all += text;
        for (const std::string& name : names_sought_in(text))
            EXPECT_TRUE(group_is_read(name)) << "$" << name << " is looked for in " << p << " but not in the table";
    }
    // And no entry outlives its reader.
    for (std::string g : groups_read()) {
        const bool digits = g.back() == '#';
        if (digits) g.pop_back();
        bool named = false;
        for (const std::string& form : {"\"" + g, "\" $" + g, "\"$" + g})
            for (size_t at = all.find(form); !named && at != std::string::npos; at = all.find(form, at + 1)) {
                const char next = at + form.size() < all.size() ? all[at + form.size()] : ' ';
                named = next == '"' || next == ' ' || (digits && next >= '0' && next <= '9');
            }
        EXPECT_TRUE(named) << "$" << g << " is in the table but no source names it";
    }
}

TEST(GroupsTable, SourceScanFindsTheFormsReadersUse) {
    const std::string sample = R"src(
        nameio(IOFILE.ir, Word8("MCSCF"), 31, names, types, vars);
        fndgrp(IOFILE.ir, Word8(" $VIB2  "), ieof);
        if (find_group(" $DIPDR ")) {}
        fcinput(npflg[0], Word8("CIDET"), Word8("ORMAS"));
        if (head == " $ENERGY") {}
        const Word8 group("TRANST");
        read_group("ELMOM", "IEMOM", iemom, where, output, "IEMINT", iemint, nullptr);
        fwrite(ip, "(A8)", " $OCC   ");
    )src";
    EXPECT_EQ(names_sought_in(sample),
              (std::set<std::string>{"MCSCF", "VIB2", "DIPDR", "CIDET", "ORMAS", "ENERGY", "TRANST", "ELMOM"}));
}

}  // namespace
}  // namespace korvid

// The input groups this program reads, and the checks of a deck against what its readers take:
// text past column 80 (which no card reader sees) and groups that no reader takes (a misspelt
// group name is otherwise ignored without a word). Both only warn; the run goes on unchanged.
#pragma once
#include <string>
#include <vector>

#include "core/word.h"

namespace korvid {

// Every group name (without "$") that some reader of the program looks for. An entry ending in
// '#' stands for the name followed by one or more digits (DRT1, VEC12).
const std::vector<std::string>& groups_read();
// Whether a reader takes this group name (upper case, without "$").
bool group_is_read(const std::string& name);
// Readers note each group they look for, so a name missing from the table never draws a warning.
void note_group_sought(const Word8& group);

// The group names of a deck, in order of first appearance: each card with a blank in column 1
// and "$" in column 2 opens one, named by the characters up to the next blank (upper case).
std::vector<std::string> deck_group_names(const std::vector<std::string>& lines);
// The name the card opens by the same rule, "END" for a $END card, empty when it is no group card.
std::string card_group_name(const std::string& line);
// Text past column 80 on the cards of groups: (line number from 1, the text as typed, from its
// first to its last non-blank character). A group runs from its opening card to the first $END
// in columns 1 to 80 (the columns its readers see).
struct DroppedText {
    long line;
    std::string text;
};
std::vector<DroppedText> text_past_column_80(const std::vector<std::string>& lines);

// The master prints one warning per card that loses text past column 80 (unit 5 is read and
// rewound); the other processes do nothing.
void warn_text_past_column_80();
// The master prints the groups of the deck that no reader takes, each on its own line.
void warn_unread_groups();

// Repeated groups and keywords. The master counts the occurrences of each group of the deck once
// (unit 5 is read and rewound); the warnings below are printed by the master, each at most once
// a run (reset_card_reader forgets them).
void count_deck_groups();
// How many times the deck holds the group (upper case, without "$"); 0 before count_deck_groups.
int deck_group_count(const std::string& name);
// A keyword group found more than once: every occurrence is read, a later value overwriting.
void warn_repeated_keyword_group(const Word8& group, int times);
// A card group of which only the first occurrence is read: warns when the deck holds more.
void warn_repeated_card_group(const Word8& group);
// A keyword given more than once in its group (element 0 for a scalar, else the array element):
// the last value is used.
void warn_repeated_keyword(const Word8& group, const Word8& keyword, int element);
void forget_group_warnings();

}  // namespace korvid

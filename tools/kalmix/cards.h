// kalmix's own copy of the free-format card reader: 80-column cards split into logical cards at
// ';', comments after '!', continuation at '>', and the words and numbers on them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace kalmix {

// Starts the reader on a text file. A negative echo unit reads without echoing the cards; the
// reader's error messages then go to the unit's absolute value (here: 6, standard output).
void opncrd(std::FILE* in, std::FILE* messages, int echo_unit);
// Reads the next logical card; ieof becomes 1 at the end of the file.
void rdcard(const char* caller, int32_t& ieof);
// The next word. n < 0: ended by a blank, comma, '=', '(' or tab, upper-cased, cut to
// max(4,|n|) and blank-padded (blank at the end of the card). n > 0: the next max(4,n)
// characters of the card as they stand.
std::string gstrng(int32_t n);
// The next field as an integer or a real number; an empty field gives 0. A field that is not a
// number sets ierr to 1 and, unless ierr was 30 on entry, prints the reader's message.
int32_t ifind(const char* name, int32_t& ierr);
double rfind(const char* name, int32_t& ierr);
// Moves back to the start of the field just read.
void reread();
// The card in the buffer, 80 columns.
std::string card_text();

}  // namespace kalmix

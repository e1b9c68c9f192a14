// The card reader: 80-column cards of the input deck, split into logical cards, and the
// free-format fields on them (words, integers, reals). Only the master reads the file; every
// card it reads is broadcast so that all compute processes see the same fields.
#pragma once
#include <cstdint>
#include <string>

#include "core/word.h"

namespace korvid {

// The reader's state.
struct Frefm1 {
    int32_t loc = 0;     // next column to examine
    int32_t len = 0;     // last data column of the current logical card
    int32_t ncol = 0;    // last card column read (COL); 0 until the first opncrd
    int32_t ieof = 0;    // end-of-file flag: 0 card read, 1 end of file, -1 reread request
    int32_t ierr = 0;    // error flag of the last numeric field; 30 on entry suppresses messages
    int32_t ird = 0;     // input unit
    int32_t iwr = 0;     // echo unit: positive echoes every card, negative only reports errors
    int32_t iwrabs = 0;  // |iwr|
    int32_t lastst = 0;  // column at which the last field search started
};
inline Frefm1 FREFM1;

// The card buffer and the three special characters.
struct Frefm2 {
    char card[80] = {};
    char cont = '>';  // continuation
    char eod = '!';   // comment
    char eoc = ';';   // end of card
    char at(int col) const { return card[col - 1]; }
};
inline Frefm2 FREFM2;

void opncrd(int ird, int iwr);
void rdcard(const Word8& label, int32_t& ieof);
// Next word. n < 0: delimited, upper case, cut to |n|; n > 0: max(4,n) fixed columns;
// n = 0: quoted text, its length returned in n. The destination gets max(4,|n|) characters.
void gstrng(std::string& dest, int32_t& n);
int32_t ifind(const Word8& label, int32_t& ierr);
double rfind(const Word8& label, int32_t& ierr);
void decodn(const Word8& label, double& value, int32_t& msign, double& ipart, double& fdig, int32_t& nfrac,
            int32_t& esign, int32_t& emag);
void reread();
// Whether the current logical card holds a further field after the reader's position (a field
// that is missing reads as 0 without an error; a continuation mark counts as a field).
bool card_field_left();
void fndgrp(int ir, const Word8& group, int32_t& ieof);
void uprcas(char* text, int n);

// Forgets everything, as at the start of a process (tests and the fuzz target use it).
void reset_card_reader();
// Forgets a further logical card waiting on the physical card in the buffer: a process that did
// not take part in reading some cards (the master read them alone) starts again with the next
// physical card, as the master does.
void card_reader_drop_pending();

}  // namespace korvid

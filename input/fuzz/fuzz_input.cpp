// libFuzzer target: arbitrary bytes as an input deck, read through the card reader field by
// field and through the keyword-group reader with a table of every kind of keyword. Any crash,
// hang or sanitizer report is a fault; the messages themselves go to /dev/null.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/nameio.h"

using namespace korvid;

namespace {

void card_pass(const std::string& deck, uint8_t modes) {
    bind_card_text(5, deck);
    reset_card_reader();
    opncrd(5, (modes & 1) ? 6 : -6);
    int32_t eof = 0;
    const Word8 label("FUZZ    ");
    // Every card costs at least one read, so the loop ends with the deck; the bound is a guard.
    for (int card = 0; card < 4096; ++card) {
        rdcard(label, eof);
        if (eof != 0) break;
        for (int field = 0; field < 100 && FREFM1.loc <= FREFM1.len && FREFM1.ieof == 0; ++field) {
            int32_t err = (field % 7 == 3) ? 30 : 0;
            std::string word;
            int32_t n;
            switch ((modes >> 1) % 5 + field % 3) {
                case 0: n = -8; gstrng(word, n); break;
                case 1: rfind(label, err); break;
                case 2: ifind(label, err); break;
                case 3: n = 0; gstrng(word, n); break;
                case 4: n = 6; gstrng(word, n); break;
                default: reread(); n = -4; gstrng(word, n); break;
            }
        }
        if (FREFM1.ieof != 0) break;
        if (modes & 0x40) {
            eof = -1;
            rdcard(label, eof);
            int32_t err = 0;
            rfind(label, err);
        }
    }
    card_rewind(5);
    fndgrp(5, Word8(" $DATA  "), eof);
}

void group_pass(const std::string& deck) {
    std::array<int32_t, 6> iarr{};
    int32_t flag = 0, n = 0, bad = 0;
    std::array<int32_t, 3> flags{};
    double x = 0;
    float r = 0;
    Word8 word;
    char w4[4];
    std::array<Word8, 3> words{};
    static const std::array<Word8, 10> names = {"IORDER", "FLAG", "FLAGS", "X",     "R",
                                                "N",      "WORD", "W4",    "WORDS", "BAD"};
    static const std::array<int32_t, 10> types = {61, 0, 30, 3, 2, 1, 5, 4, 35, 7};
    void* const vars[10] = {iarr.data(), &flag, flags.data(), &x, &r, &n, &word, w4, words.data(), &bad};
    bind_card_text(5, deck);
    for (const char* g : {"CONTRL", "TEST", "A"}) nameio(5, Word8(g), 10, names.data(), types.data(), vars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* sink = [] {
        std::FILE* f = std::fopen("/dev/null", "w");
        set_unit_stream(6, f);
        return f;
    }();
    (void)sink;
    PAR.nproc = 1;
    PAR.maswrk = 1;
    if (size == 0) return 0;
    std::string deck(reinterpret_cast<const char*>(data) + 1, size - 1);
    card_pass(deck, data[0]);
    group_pass(deck);
    return 0;
}

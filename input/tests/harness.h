// Test helpers: a deck served from memory on unit 5 and the printed output captured from unit 6.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/molecule.h"

namespace korvid::test {

class Capture {
public:
    Capture() : file_(std::tmpfile()), saved_(unit_stream(6)) { set_unit_stream(6, file_); }
    ~Capture() {
        set_unit_stream(6, saved_);
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }
    std::vector<std::string> lines() {
        std::vector<std::string> v;
        std::string t = text(), cur;
        for (char c : t) {
            if (c == '\n') {
                v.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(c);
            }
        }
        if (!cur.empty()) v.push_back(cur);
        return v;
    }

private:
    std::FILE* file_;
    std::FILE* saved_;
};

// Binds the deck to unit 5 and puts the card reader in its start state, echo off.
inline void use_deck(const std::string& deck, int echo = -6) {
    bind_card_text(5, deck);
    reset_card_reader();
    opncrd(5, echo);
}

// Reads a point-group card and its frame cards (the printout captured, the punch dropped);
// dictionary writes are skipped (restart flag).
inline void read_group(const std::string& cards) {
    std::FILE* punch = std::tmpfile();
    set_unit_stream(7, punch);
    use_deck(cards);
    RESTAR.irest = 1;
    {
        Capture out;
        ptgrp();
    }
    set_unit_stream(7, nullptr);
    std::fclose(punch);
    RESTAR.irest = 0;
}

}  // namespace korvid::test

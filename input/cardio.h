// Lines of a formatted input unit for the card reader and the keyword-group reader. Only the
// master calls these; the readers broadcast what it read. A unit may be bound to text held in
// memory (the fuzz target and the unit tests feed decks this way); otherwise the file layer
// reads it.
#pragma once
#include <string>

namespace korvid {

// Reads the next line (without its newline); false at the end of the file or on a read error.
bool card_read_line(int unit, std::string& line);
// Back to the first line of the unit.
void card_rewind(int unit);
// Serves the unit from this text until unbound.
void bind_card_text(int unit, std::string text);
void unbind_card_text(int unit);

// An 80-column card image of a line: cut at column 80, padded with blanks, a carriage
// return and other control bytes except the tab shown as blanks.
std::string card_image(const std::string& line);
// Column i + 1 of the card image of a line (0-based i), without making the image.
char card_column(const std::string& line, size_t i);

}  // namespace korvid

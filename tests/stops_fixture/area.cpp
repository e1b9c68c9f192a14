// Every way the program words a stop, for the scanner's own test.
#include <string>

namespace korvid {

namespace {
[[noreturn]] void not_yet(const std::string& what) {
    lwrite(6, what + " IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    abrt();
}
// A wrapper that only passes its argument on, with text of its own around it.
void option_off(const char* what) { not_yet(std::string("THE OPTION (") + what + ")"); }
}  // namespace

void named_off(const Word8& w) { not_yet("THE FUNCTIONAL DFTTYP=" + w.trimmed()); }

void run(int k) {
    if (k == 1) not_yet("THE FIRST FEATURE");
    if (k == 2)
        not_yet(
            "THE SECOND FEATURE, "
            "SPLIT OVER TWO LITERALS");
    if (k == 3) option_off("ALPHA");
    // not_yet("A COMMENTED-OUT CALL");
    const char* what = nullptr;
    if (k == 4) what = "THE FOURTH FEATURE";
    else if (k == 5) what = "THE FIFTH FEATURE";
    if (what) not_yet(what);
    if (k == 6) lwrite(6, "THE SIXTH FEATURE IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.");
    if (k == 7) fwrite(6, "(/,1X,A,' IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.')", "THE SEVENTH FEATURE");
    if (k == 9) named_off(functional());
    if (k == 8) lwrite(6, "THE " + std::string(name()) + " DERIVATIVES ARE NOT AVAILABLE YET IN THIS VERSION.");
    // A format whose A edits take the arguments after it, in their order.
    if (k == 10) fwrite(6, "(/,1X,'THE ',A,' FEATURE OF ',A,' IS NOT AVAILABLE YET.')", "TENTH", name());
    const char* where = nullptr;
    if (k == 11) where = "THE ELEVENTH";
    else if (k == 12) where = "THE TWELFTH";
    if (where) fwrite(6, "(/,1X,A,' PLACE IS NOT AVAILABLE YET IN THIS VERSION OF KORVID.')", where);
    // A stop over two lines: its message starts the line that holds the mark.
    if (k == 13) fwrite(6, "(/,1X,'A FIRST LINE OF TWO,',/,1X,'THE THIRTEENTH FEATURE IS NOT AVAILABLE YET.')");
    // The words of the mark split over two quoted pieces of one format.
    if (k == 14) fwrite(6, "(/,1X,'THE FOURTEENTH FEATURE IS NOT',' AVAILABLE YET.')");
}

}  // namespace korvid

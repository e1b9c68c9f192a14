// kalmix: the Z-matrix model builder. The deck is the file that KALMIX names; everything is
// written on standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/kalmix/edit.h"
#include "tools/kalmix/kalmix.h"

int main() {
    const char* path = std::getenv("KALMIX");
    if (!path || path[strspn(path, " ")] == '\0') {
        kalmix::say(stdout, {"YOU MUST ASSIGN KALMIX TO YOUR INPUT FILE BY A"});
        kalmix::say(stdout, {"   SETENV KALMIX INPUT_FILE_NAME"});
        return 2;
    }
    std::FILE* in = std::fopen(path, "r");
    if (!in) {
        std::fprintf(stdout, "kalmix: cannot open the input file %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    int status = kalmix::run(in, stdout);
    std::fclose(in);
    return status;
}

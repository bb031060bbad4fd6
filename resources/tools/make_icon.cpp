// Writes the program's icon file (resources/tools/icon_art.h). The build's
// varn_icon target runs it over resources/varn.ico.
//
//   varn_make_icon resources/varn.ico
#include <cstdio>
#include <vector>

#include "resources/tools/icon_art.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argc > 0 ? argv[0] : "varn_make_icon");
        return 2;
    }
    const std::vector<std::uint8_t> file = make_icon_file();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

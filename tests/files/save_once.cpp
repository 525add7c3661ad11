// Saves its second argument as the file named by the first, as the programs save their files;
// 0, or 1 with the reason on standard error. Run under strace to see the system calls of a save.
#include <cstdio>
#include <string>

#include "files/whole_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_once FILE TEXT\n");
        return 2;
    }
    std::string why;
    if (qd57::ReplaceFileAtomically(argv[1], argv[2], &why) != 0) {
        std::fprintf(stderr, "save_once: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

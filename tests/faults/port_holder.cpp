// port_holder PATH: opens the serial port at PATH the way the service tool
// does (exclusively), prints "held" and keeps it until its standard input
// closes. Plays a second copy of the program for the tests.

#include <cstdio>

#include <unistd.h>

#include "link/link.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: port_holder PATH\n");
        return 2;
    }
    korvalith::Link link;
    if (!link.Open(argv[1])) {
        std::fprintf(stderr, "port_holder: cannot open %s (errno %d)\n", argv[1],
                     link.LastOpenError().systemCode);
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    link.Close();
    return 0;
}

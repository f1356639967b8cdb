#include "core/Version.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "server version: " << Version::current << std::endl;
        return 2;
    }
    return 0;
}

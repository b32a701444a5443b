// zeffram-cli: the command-line client (see tools/cli.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli.h"

int main(int argc, char** argv) {
    return zf::tools::RunCli(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}

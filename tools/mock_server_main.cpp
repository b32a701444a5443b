// zeffram-mock-server: the mock lobby server (see tools/mock_server.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/mock_server_cli.h"

int main(int argc, char** argv) {
    return zf::tools::RunMockServerCli(std::vector<std::string>(argv, argv + argc), std::cout,
                                       std::cerr);
}

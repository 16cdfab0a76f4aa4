// An engine that greets with protocol 2, for the update install's self-check:
// a compiled program, so that it passes the bundle's program checks.
#include <cstdio>
#include <iostream>
#include <string>

int main() {
    std::cout << R"({"type":"hello","protocol":2,"version":"0.6.15"})" << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
        if (line == R"({"type":"shutdown"})") break;
    return 0;
}

// pv_arg_recorder: stands in for a terminal program in tests. It appends its
// arguments, one per line, to the file that PV_RECORD_FILE names (followed by
// an empty line) and exits 0 at once, so nothing real opens.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* file = std::getenv("PV_RECORD_FILE");
    if (file == nullptr) return 1;
    std::string text;
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
    text += "\n";
    std::FILE* out = std::fopen(file, "a");
    if (out == nullptr) return 1;
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}

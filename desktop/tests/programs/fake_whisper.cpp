// A stand-in for the speech program in the dictation tests. It checks its
// arguments ("-m M -f W -l L -nt -np") and the WAV header (PCM, mono,
// 16 kHz, 16 bits, sizes that agree with the file), then does what the
// model file M says:
//   text:<words>   prints the words
//   blank          prints only white space
//   fail:<text>    prints the text on standard error and exits with 2
//   sleep          sleeps for a minute
//   flood          prints without end
// A bad argument list exits with 3, a bad WAV file with 4.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

bool wav_ok(const std::string& w) {
    if (w.size() < 46) return false;  // a header and at least one sample
    const std::uint32_t data = static_cast<std::uint32_t>(w.size() - 44);
    return w.compare(0, 4, "RIFF") == 0 && u32(w, 4) == data + 36 && w.compare(8, 8, "WAVEfmt ") == 0 &&
           u32(w, 16) == 16 && u16(w, 20) == 1 && u16(w, 22) == 1 && u32(w, 24) == 16000 &&
           u32(w, 28) == 32000 && u16(w, 32) == 2 && u16(w, 34) == 16 && w.compare(36, 4, "data") == 0 &&
           u32(w, 40) == data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9 || std::strcmp(argv[1], "-m") != 0 || std::strcmp(argv[3], "-f") != 0 ||
        std::strcmp(argv[5], "-l") != 0 || std::strcmp(argv[7], "-nt") != 0 ||
        std::strcmp(argv[8], "-np") != 0) {
        std::fputs("bad arguments", stderr);
        return 3;
    }
    if (!wav_ok(read_all(argv[4]))) {
        std::fputs("bad wav", stderr);
        return 4;
    }
    const std::string mode = read_all(argv[2]);
    if (mode.rfind("text:", 0) == 0) {
        std::fputs(mode.c_str() + 5, stdout);
    } else if (mode == "blank") {
        std::fputs(" \n\t \n", stdout);
    } else if (mode.rfind("fail:", 0) == 0) {
        std::fputs(mode.c_str() + 5, stderr);
        return 2;
    } else if (mode == "sleep") {
        ::sleep(60);
    } else if (mode == "flood") {
        std::string line(4096, 'x');
        while (std::fwrite(line.data(), 1, line.size(), stdout) == line.size()) {
        }
    } else if (mode == "language") {
        std::fputs(argv[6], stdout);
    } else {
        std::fputs("unknown mode", stderr);
        return 5;
    }
    return 0;
}

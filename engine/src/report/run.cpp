/*
 * Runs the report subcommand from start to finish. It reads the options from the command-line
 * words and the app's details from standard input, within a byte limit and checked as UTF-8. It
 * then gathers the logs around a fresh report code, those details and the agents text, and hands
 * the text to deliver. Anything deliver puts in its error text goes to standard error, and the
 * outcome line alone goes to standard output. Only a failure to read the details fails the
 * command.
 */
#include "report/run.h"

#include <cerrno>
#include <cstdlib>

#include "common/json/reader.h"
#include "common/random_uuid.h"
#include "report/agents_text.h"
#include "report/deliver.h"
#include "report/gather_logs.h"
#include "report/text.h"

namespace report {

Options read_options(const std::vector<std::string>& words) {
    Options o;
    bool app = false, version = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The word after a flag is taken as its value even if it is another flag, and the loop
        // still visits it on the next pass. So "--app --save-only" sets the app to "--save-only"
        // and also sets save_only. A flag given as the last word gets an empty value.
        const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
        if (words[i] == "--app" && !app) {
            app = true;
            o.app = next;
        } else if (words[i] == "--app-version" && !version) {
            version = true;
            o.app_version = next;
        } else if (words[i] == "--save-only") {
            o.save_only = true;
        }
    }
    return o;
}

std::string report_code() {
    std::string hex = pv::random_uuid_hex().substr(0, 8);
    for (char& c : hex)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return "PYR-" + hex;
}

pv::Result<std::string> read_details(std::FILE* in) {
    // The buffer is one byte larger than the limit, so a read that fills it shows the input went
    // past the limit; the rest of the stream is left unread.
    std::string bytes(kDetailsLimit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, in);
        got += n;
        if (n == 0) {
            if (std::ferror(in)) {
                // A read interrupted by a signal clears the stream's error flag and reads again;
                // any other read error is returned.
                if (errno == EINTR) {
                    std::clearerr(in);
                    continue;
                }
                return pv::Error::from_errno("reading the app's details");
            }
            break;
        }
    }
    bytes.resize(got);
    if (bytes.size() > kDetailsLimit) {
        // A character cut in two by the limit is dropped whole.
        bytes.resize(kDetailsLimit);
        const std::size_t start = char_start(bytes, kDetailsLimit - 1);
        const auto lead = static_cast<unsigned char>(bytes[start]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // For example, if a three-byte character starts at byte 262,142, then need is 3 and
        // 262,145 is past the limit. The details are then cut to 262,142 bytes.
        if (start + need > kDetailsLimit) bytes.resize(start);
    }
    if (!pv::json::valid_utf8(bytes)) {
        pv::Error e("reading the app's details");
        e.causes.push_back("stream did not contain valid UTF-8");
        return e;
    }
    return bytes;
}

pv::Status run(const std::vector<std::string>& words) {
    const Options options = read_options(words);
    std::string details = PV_TRY(read_details(stdin));
    ReportParts parts{report_code(), options.app, options.app_version, std::move(details), agents_text()};
    const std::string text = gather_logs(parts);
    std::string err;
    const std::string line =
        deliver({parts.code, options.app, options.app_version, options.save_only}, text, &std::getenv, err);
    if (!err.empty()) {
        std::fwrite(err.data(), 1, err.size(), stderr);
        std::fflush(stderr);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return {};
}

}  // namespace report

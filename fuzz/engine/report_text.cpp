// The report's privacy pass over any text: it keeps the text well-formed
// UTF-8, leaves no home folder behind and never grows past the cut.
#include "common/json/reader.h"
#include "common/utf8.h"
#include "fuzz/target.h"
#include "report/redact.h"

namespace fuzz {

std::string report_text(std::string_view bytes) {
    const std::string text = pv::utf8_lossy(bytes);
    const std::string out = report::redact(text, "/home/ann");
    if (!pv::json::valid_utf8(out)) return "the redacted text is not UTF-8";
    if (out.find("/home/ann") != std::string::npos) return "the home folder is still there";
    if (out.size() > report::kReportLimit + report::kCutNote.size()) return "the text is longer than the cut";
    return "";
}

}  // namespace fuzz

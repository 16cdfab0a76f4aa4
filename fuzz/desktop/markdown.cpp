// Texts from agents and the AI service as the Markdown renderer reads them
// into its layout job: the parse must end, every shown text be well-formed
// UTF-8 without the line marker, code be Mono on its background and nothing
// else, and each link span lie inside the joined text, after the one before.
#include "common/json/reader.h"
#include "common/utf8.h"
#include "fuzz/target.h"
#include "ui/markdown/job.h"

namespace fuzz {

std::string desktop_markdown(std::string_view bytes) {
    markdown::MarkdownStyle style;
    style.max_rows = bytes.empty() ? 3 : static_cast<unsigned char>(bytes[0]) % 8;
    const markdown::Job job = markdown::build_job(bytes, style, bytes.size() % 2 == 0 ? 0.0f : 17.0f);
    const std::string text = pv::utf8_lossy(bytes);
    const std::string marker = markdown::marker_for(text, markdown::text_hash(text));
    std::string joined;
    for (const text::Span& s : job.sections) {
        if (s.text.empty()) return "an empty section";
        if (!pv::json::valid_utf8(s.text)) return "a section that is not well-formed UTF-8";
        const bool code = s.face == theme::Face::Mono;
        if (code != (s.background == markdown::kCodeBackground)) return "a code background out of place";
        if (code && s.italic) return "italic code";
        joined += s.text;
    }
    if (joined.find(marker) != std::string::npos) return "the line marker shows";
    std::size_t after = 0;
    for (const markdown::LinkSpan& l : job.links) {
        if (l.start < after || l.start >= l.end || l.end > joined.size()) return "a link span out of place";
        if (l.url.empty()) return "a link without its address";
        after = l.end;
    }
    return "";
}

}  // namespace fuzz

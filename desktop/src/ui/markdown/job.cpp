/*
 * Turns Markdown source into a Job: styled text spans plus the byte ranges of links, for the text
 * layout. build_job first picks a marker that doesn't occur in the text and puts it at the start
 * of every line. md4c then reports spans and text to a Walker. The Walker strips the marker from
 * each piece, tracks emphasis, strong, code and link nesting, and appends or merges spans into the
 * job. Block events add nothing, so only inline formatting and line breaks shape the result.
 */
#include "ui/markdown/job.h"

#include <md4c.h>

#include <climits>

#include "common/utf8.h"
#include "ui/markdown/entities.h"
#include "ui/markdown/link_rule.h"

namespace markdown {

namespace {

// The marker is hex digits between § signs; each § is two bytes in UTF-8.
constexpr std::string_view kSection = "\xC2\xA7";          // "§"
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Every occurrence of the marker removed.
std::string without_marker(std::string_view text, std::string_view marker) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        const std::size_t found = text.find(marker, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        // Scanning resumes after each marker, so "a§x§b§x§c" with the marker "§x§" gives "abc".
        at = found + marker.size();
    }
    out.append(text.substr(at));
    return out;
}

// Puts the marker in front of every line (pieces split at line feeds).
std::string prefixed(std::string_view text, std::string_view marker) {
    std::string out;
    out.reserve(text.size() + marker.size() * 8);
    std::size_t at = 0;
    for (;;) {
        // The marker goes before the first line and after every line feed, so "a\nb" becomes
        // marker, "a\n", marker, "b". A text ending in a line feed ends with a bare marker.
        out.append(marker);
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) break;
        out.append(text.substr(at, nl + 1 - at));
        at = nl + 1;
    }
    out.append(text.substr(at));
    return out;
}

// The walk over the parser's events.
class Walker {
public:
    Walker(std::string_view input, std::string_view marker, const MarkdownStyle& style, Job& job)
        : input_(input), marker_(marker), style_(style), job_(job) {}

    int enter(MD_SPANTYPE type, void* detail) {
        switch (type) {
            // Emphasis and strong are counted, so nested emphasis stays italic until every level
            // closes.
            case MD_SPAN_EM: ++emphasis_; break;
            case MD_SPAN_STRONG: ++strong_; break;
            // The destination is resolved on entry. While link_ holds a value, each piece added is
            // coloured as a link and recorded in the job's links.
            case MD_SPAN_A: link_ = destination(static_cast<MD_SPAN_A_DETAIL*>(detail)->href); break;
            case MD_SPAN_CODE: code_ = true; break;
            default: break;
        }
        return 0;
    }

    int leave(MD_SPANTYPE type) {
        switch (type) {
            // An unmatched leave never takes a counter below zero.
            case MD_SPAN_EM: emphasis_ -= emphasis_ > 0 ? 1 : 0; break;
            case MD_SPAN_STRONG: strong_ -= strong_ > 0 ? 1 : 0; break;
            case MD_SPAN_A: link_.reset(); break;
            case MD_SPAN_CODE: code_ = false; break;
            default: break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, const MD_CHAR* p, MD_SIZE size) {
        const std::string_view piece(p, size);
        const bool in_input = p >= input_.data() && p + size <= input_.data() + input_.size();
        switch (type) {
            case MD_TEXT_NORMAL:
            // Text and raw HTML come out as plain text with the marker removed, so HTML tags show
            // as typed.
            case MD_TEXT_HTML: add(without_marker(piece, marker_), false); break;
            case MD_TEXT_CODE: add(without_marker(piece, marker_), code_); break;
            // Entities are resolved here because the parser passes them as typed.
            case MD_TEXT_ENTITY: add(resolve_entity(piece), code_); break;
            case MD_TEXT_NULLCHAR: add(std::string(kReplacement), code_); break;
            // A soft break stays a line feed, so the source's lines keep their breaks.
            case MD_TEXT_SOFTBR: add("\n", false); break;
            case MD_TEXT_BR: add(hard_break(), false); break;
            default: break;
        }
        // last_end_ marks where the latest source text ended, so hard_break can look at the bytes
        // between it and the next line feed.
        if (in_input && type != MD_TEXT_BR && type != MD_TEXT_SOFTBR) last_end_ = p + size - input_.data();
        return 0;
    }

private:
    // A hard break's own source: the spaces before its line feed, then "\n";
    // "\n" alone after a backslash.
    std::string hard_break() const {
        // After "foo" followed by two spaces and a line feed, this returns the two spaces and
        // "\n". A backslash right before the line feed gives "\n" alone.
        const std::size_t nl = input_.find('\n', last_end_);
        if (nl == std::string_view::npos) return "\n";
        std::size_t end = nl;
        while (end > last_end_ && input_[end - 1] == '\r') --end;
        if (end > 0 && input_[end - 1] == '\\') return "\n";
        std::size_t start = end;
        while (start > last_end_ && input_[start - 1] == ' ') --start;
        return std::string(input_.substr(start, end - start)) + "\n";
    }

    // The destination with its references resolved, through the link rule.
    static std::optional<std::string> destination(const MD_ATTRIBUTE& a) {
        std::string dest;
        // Without offsets and types, the raw text goes to the link rule unchanged.
        if (a.substr_offsets == nullptr || a.substr_types == nullptr)
            return live_link(std::string_view(a.text, a.size));
        // The offsets end with one equal to a.size, which stops the loop; each piece runs up to
        // the next offset.
        for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
            const std::string_view piece(a.text + a.substr_offsets[i],
                                         a.substr_offsets[i + 1] - a.substr_offsets[i]);
            switch (a.substr_types[i]) {
                case MD_TEXT_ENTITY: dest += resolve_entity(piece); break;
                case MD_TEXT_NULLCHAR: dest += kReplacement; break;
                default: dest += piece; break;
            }
        }
        return live_link(dest);
    }

    void add(std::string text, bool code) {
        if (text.empty()) return;
        text::Span s;
        // Code wins over strong and emphasis: it is mono, one point smaller and never italic.
        s.face = code ? theme::Face::Mono : (strong_ > 0 ? theme::Face::Semibold : theme::Face::Regular);
        s.size = code ? style_.size - 1 : style_.size;
        s.italic = !code && emphasis_ > 0;
        s.color = link_ ? kLinkColour : style_.colour;
        if (code) s.background = kCodeBackground;
        const std::size_t start = joined_;
        joined_ += text.size();
        if (link_) {
            // A link piece that directly follows the same link's previous piece extends that
            // range, so a link split over several text events yields one LinkSpan.
            if (!job_.links.empty() && job_.links.back().url == *link_ && job_.links.back().end == start) {
                job_.links.back().end = joined_;
            } else {
                job_.links.push_back(LinkSpan{*link_, start, joined_});
            }
        }
        // A piece styled like the last section is appended to it, keeping the section list short.
        // Link offsets still line up because joined_ counts every byte added.
        if (!job_.sections.empty()) {
            text::Span& last = job_.sections.back();
            if (last.face == s.face && last.size == s.size && last.italic == s.italic &&
                last.color == s.color && last.background == s.background) {
                last.text += text;
                return;
            }
        }
        s.text = std::move(text);
        job_.sections.push_back(std::move(s));
    }

    std::string_view input_;
    std::string_view marker_;
    const MarkdownStyle& style_;
    Job& job_;
    unsigned emphasis_ = 0;
    unsigned strong_ = 0;
    bool code_ = false;
    std::optional<std::string> link_;
    std::size_t joined_ = 0;    // bytes of text added so far
    std::size_t last_end_ = 0;  // end of the last text event in the input
};

int on_enter_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int on_leave_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int on_enter_span(MD_SPANTYPE type, void* detail, void* user) {
    return static_cast<Walker*>(user)->enter(type, detail);
}
int on_leave_span(MD_SPANTYPE type, void*, void* user) { return static_cast<Walker*>(user)->leave(type); }
int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
    return static_cast<Walker*>(user)->text(type, text, size);
}

}  // namespace

std::uint64_t text_hash(std::string_view text) {
    // FNV-1a over the bytes; the block cache's key hash mixes the style fields with the same
    // prime.
    std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

std::string marker_for(std::string_view text, std::uint64_t hash) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string m(kSection);
    // Sixteen hex digits, most significant first, go between the two § signs.
    for (int shift = 60; shift >= 0; shift -= 4) m += kHex[(hash >> shift) & 0xF];
    m += kSection;
    while (text.find(m) != std::string_view::npos) m += kSection;
    return m;
}

Job build_job(std::string_view source, const MarkdownStyle& style, float row_height) {
    Job job;
    job.options.row_height = row_height;
    // A max_rows of INT_MAX or more maps to 0; any other value becomes at least 1, so 0 becomes 1
    // and 5 stays 5.
    job.options.max_rows = style.max_rows >= static_cast<std::size_t>(INT_MAX)
                               ? 0
                               : std::max(static_cast<int>(style.max_rows), 1);
    const std::string text = pv::utf8_lossy(source);
    // The marker is chosen against the converted text, which is the text that gets parsed.
    const std::string marker = marker_for(text, text_hash(text));
    // With the marker at the start of every line, even blank ones, no line can open a heading,
    // list, quote or code block, and no line is blank. md4c therefore sees one paragraph of inline
    // spans and breaks.
    const std::string input = prefixed(text, marker);
    // md4c takes the size as MD_SIZE; a larger input yields an empty job.
    if (input.size() > static_cast<std::size_t>(UINT_MAX)) return job;
    Walker walker(input, marker, style, job);
    MD_PARSER parser{};
    parser.abi_version = 0;
    // Flags 0 selects md4c's plain CommonMark parsing without extensions.
    parser.flags = 0;
    parser.enter_block = on_enter_block;
    parser.leave_block = on_leave_block;
    parser.enter_span = on_enter_span;
    parser.leave_span = on_leave_span;
    parser.text = on_text;
    // Every callback returns 0, so the parse runs to the end and the job holds whatever the walker
    // added.
    md_parse(input.data(), static_cast<MD_SIZE>(input.size()), &parser, &walker);
    return job;
}

}  // namespace markdown

// The event stream cut into pieces of every size gives the same events and
// outcome as the stream in one piece: a line, a CRLF or a character split
// between two reads is put back together.
#include "vesmark_ai/stream.h"

#include <gtest/gtest.h>

namespace {

struct Read {
    std::vector<std::string> texts;
    std::string outcome;
};

// Feeds `body` in slices of `piece` bytes, with the last slice shorter because substr stops at the
// end: a 10-byte body read in pieces of 4 goes in as 4, 4 and 2 bytes. The loop ends early once
// feed returns false, which the second test shows happens after the stream has ended.
Read read_in_pieces(std::string_view body, std::size_t piece) {
    Read out;
    // The callback continues on every event, so only the stream decides when reading stops; events
    // other than text are not recorded.
    vesmark_ai::EventStream stream(nullptr, [&](const vesmark_ai::AskEvent& e) {
        if (const auto* t = std::get_if<vesmark_ai::TextPiece>(&e)) out.texts.push_back(t->text);
        return vesmark_ai::Flow::Continue;
    });
    for (std::size_t at = 0; at < body.size() && stream.feed(body.substr(at, piece)); at += piece) {
    }
    // finish runs even after an early stop, so each read ends the same way whatever the piece
    // size.
    stream.finish();
    // No outcome is reported as "ok", so two reads can be compared with plain equality.
    out.outcome = stream.outcome() ? stream.outcome()->display() : "ok";
    return out;
}

TEST(AskStream, PiecesOfEverySizeReadAlike) {
    struct Row {
        const char* name;
        std::string body;
    };
    // The rows use CRLF line ends, a line starting with ':', "data:" with no space, characters of
    // more than one byte, an error event, and a last line with neither a newline nor done.
    const Row rows[] = {
        {"deltas and done",
         "data: {\"type\":\"delta\",\"text\":\"\u00e9\U0001F600\"}\r\n\r\n: keep-alive\n"
         "data:{\"type\":\"delta\",\"text\":\"b\"}\n"
         "data: {\"type\":\"done\"}\n"},
        {"error after a delta",
         "data: {\"type\":\"delta\",\"text\":\"a\"}\ndata: {\"type\":\"error\",\"message\":\"m\"}\n"},
        {"no done", "data: {\"type\":\"delta\",\"text\":\"a\"}\ndata: {\"type\":\"delta\",\"text\":\"b\"}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Read whole = read_in_pieces(row.body, row.body.size());
        // A piece of 1 splits every multibyte character and every CRLF pair across two feeds.
        for (std::size_t piece = 1; piece < row.body.size(); ++piece) {
            SCOPED_TRACE(piece);
            const Read cut = read_in_pieces(row.body, piece);
            EXPECT_EQ(cut.texts, whole.texts);
            EXPECT_EQ(cut.outcome, whole.outcome);
        }
    }
    // Pins the expected texts too, since the loop above would also pass if the whole read were
    // wrong; the ':' line gives no text.
    EXPECT_EQ(read_in_pieces(rows[0].body, 1).texts, (std::vector<std::string>{"\u00e9\U0001F600", "b"}));
}

TEST(AskStream, NothingIsReadAfterTheEnd) {
    int texts = 0;
    vesmark_ai::EventStream stream(nullptr, [&](const vesmark_ai::AskEvent&) {
        ++texts;
        return vesmark_ai::Flow::Continue;
    });
    // feed already returns false for the chunk holding done, and the delta after done in that same
    // chunk raises no event.
    EXPECT_FALSE(stream.feed("data: {\"type\":\"done\"}\ndata: {\"type\":\"delta\",\"text\":\"late\"}\n"));
    EXPECT_FALSE(stream.feed("data: {\"type\":\"delta\",\"text\":\"later\"}\n"));
    // A read failure after the end leaves the outcome empty, as the last check shows.
    stream.fail_read("gone");
    stream.finish();
    EXPECT_EQ(texts, 0);
    EXPECT_TRUE(stream.ended());
    EXPECT_FALSE(stream.outcome());
}

}  // namespace

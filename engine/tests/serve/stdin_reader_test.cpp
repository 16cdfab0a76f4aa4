// The standard-input reader: how bytes become lines, and how the input ends.
#include "serve/stdin_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace {

using serve::ServeMessage;

// What the reader posted, as text: each line in brackets, then "END" for
// InputEnded.
std::vector<std::string> read_all(const std::string& input, std::vector<std::string>* errors = nullptr) {
    // The pipe gives the reader a real descriptor: fds[0] is the read end handed to
    // read_input_lines, and fds[1] is the write end that the writer thread fills and then closes.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // A writer thread, so inputs larger than the pipe's buffer go through.
    std::thread writer([&] {
        std::size_t off = 0;
        while (off < input.size()) {
            // write may take only part of what is left, so the loop moves off forward by n each
            // time. A result of n <= 0 stops the loop so the thread still reaches close.
            ssize_t n = write(fds[1], input.data() + off, input.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        // Closing the write end is what lets the reader see end of input, which it posts as the
        // final InputEnded.
        close(fds[1]);
    });
    auto [tx, rx] = runtime::make_channel<ServeMessage>();
    // The channel is drained only after read_input_lines has returned and the writer has been
    // joined, so every message it posted is already queued. The callback collects whatever the
    // reader sends to its error sink, when the caller asked for that.
    serve::read_input_lines(fds[0], std::move(tx), [&](std::string_view line) {
        if (errors) errors->emplace_back(line);
    });
    writer.join();
    close(fds[0]);
    std::vector<std::string> got;
    // The drain stops at the first empty result from try_recv.
    while (auto m = rx.try_recv()) {
        // Any other message kind is shown as "?", so an unexpected message makes the comparison
        // fail instead of being skipped.
        if (auto* l = std::get_if<ServeMessage::Line>(&m->v))
            got.push_back("[" + l->text + "]");
        else if (std::holds_alternative<ServeMessage::InputEnded>(m->v))
            got.push_back("END");
        else
            got.push_back("?");
    }
    return got;
}

struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> want;
};

TEST(StdinReader, Lines) {
    // Together the rows fix the rules. A line ends at a line feed, and only one carriage return
    // directly before it is dropped. A last line without a line feed still counts. The first line
    // that is not UTF-8 ends the input, so nothing after it is posted.
    static const Row kRows[] = {
        {"stdin-1 crlf, lf, no final lf", "a\r\nb\nc", {"[a]", "[b]", "[c]", "END"}},
        {"stdin-2 only one carriage return dropped", "a\r\r\n", {"[a\r]", "END"}},
        {"stdin-3 a lone line feed is an empty line", "\n", {"[]", "END"}},
        {"stdin-4 empty input", "", {"END"}},
        {"stdin-5 carriage return kept without a line feed", "x\r", {"[x\r]", "END"}},
        {"stdin-6 carriage return inside a line kept", "a\rb\n", {"[a\rb]", "END"}},
        {"stdin-7 not UTF-8 ends the input; lines before it posted",
         "ok\n\xff\xfe\nlater\n",
         {"[ok]", "END"}},
        {"stdin-8 overlong form is not UTF-8", "\xc0\xaf\n", {"END"}},
        {"stdin-9 surrogate is not UTF-8", "a\n\xed\xa0\x80\n", {"[a]", "END"}},
        {"stdin-10 bad last line without line feed", "a\n\xff", {"[a]", "END"}},
        {"stdin-11 UTF-8 kept", "caf\xc3\xa9 \xe2\x80\xa6\n", {"[caf\xc3\xa9 \xe2\x80\xa6]", "END"}},
        {"stdin-12 blank lines posted", "\n\r\n \n", {"[]", "[]", "[ ]", "END"}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_all(row.input), row.want);
    }
}

// A line that is not UTF-8 ends the input with one line on standard error
// saying why; no other end writes anything.
TEST(StdinReader, NotUtf8IsToldOnStandardError) {
    const std::string told(serve::kNotUtf8Line);
    struct ErrorRow {
        const char* name;
        std::string input;
        std::vector<std::string> errors;
    };
    const ErrorRow rows[] = {
        {"stderr-1 a bad line among good ones", "ok\n\xff\xfe\nlater\n", {told}},
        {"stderr-2 a bad last line without line feed", "a\n\xff", {told}},
        {"stderr-3 end of input", "a\nb\n", {}},
        {"stderr-4 empty input", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> errors;
        (void)read_all(row.input, &errors);
        EXPECT_EQ(errors, row.errors);
    }
}

TEST(StdinReader, LongLinesAcrossReads) {
    // 307200 bytes with no line feed, so the reader has to join several reads into one line. The
    // CR LF that follows checks that the carriage return is still dropped when the line spans
    // reads.
    std::string big(300 * 1024, 'x');
    std::string input = big + "\r\n" + "tail";
    auto got = read_all(input);
    // Three messages: the long line, the last line without a line feed, and END.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "[" + big + "]");
    EXPECT_EQ(got[1], "[tail]");
    EXPECT_EQ(got[2], "END");
}

TEST(StdinReader, ClosedLoopChannelEndsTheReaderAtOnce) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "a\nb\n", 4), 4);  // the write end stays open
    auto [tx, rx] = runtime::make_channel<ServeMessage>();
    // Closing the receiving side before the reader starts makes its first post fail. The write end
    // stays open, so a reader that kept going would block on the pipe, and the test would never
    // finish.
    rx.close();
    serve::read_input_lines(fds[0], std::move(tx), [](std::string_view) {});  // returns without waiting
    close(fds[0]);
    close(fds[1]);
}

}  // namespace

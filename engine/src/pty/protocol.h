// The lines of a hosted session's socket. One connection carries one
// request: the client writes one compact JSON object and a line feed, the
// host answers with one compact JSON object (keys in ascending order) and a
// line feed and closes, except after `output` and `input`, which go on as raw
// byte streams.
//
//   op       request fields         reply fields besides "ok": true
//   key      bytes: text            -
//   text     text: text             -
//   input    -                      - ; then client -> host raw bytes
//   resize   cols, rows             -
//   output   -                      - ; then host -> client raw bytes
//   capture  -                      screen: text
//   info     -                      alive, childPid, childStart, childTty
//   clients  -                      pids: array of integers
//   stop     -                      - (only once the program has ended)
//
// The only failure answered is an unrecognised request:
// {"message":"unknown request","ok":false}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/writer.h"

namespace pty {

enum class Op { key, text, input, resize, output, capture, info, clients, stop };

// The size of the console, in character cells.
struct ConsoleSize {
    std::uint16_t cols = 200;  // 20 ..= 500
    std::uint16_t rows = 50;   // 5 ..= 300
};

// A request as the host acts on it.
struct Request {
    Op op = Op::info;
    std::string input;  // key: the bytes; text: the text with each CR and LF made a space
    ConsoleSize size;   // resize: the clamped size
};

// The request of one line (the line feed taken off; the caller has checked
// that it is UTF-8). None for an unrecognised request: a line that is not
// JSON, not an object, or whose "op" is missing, not a text or not one of
// the nine words (matched exactly). Fields of the wrong type take their
// defaults: an empty text, 200 columns, 50 rows. A key given twice counts
// once, the last one.
std::optional<Request> read_request(std::string_view line);

// Each carriage return and each line feed replaced by one space.
std::string text_for_console(std::string_view text);

// The console size of a resize request: cols 200 when absent or not a
// non-negative integer, else clamped to 20 ..= 500; rows 50, else 5 ..= 300.
ConsoleSize resize_size(const pv::json::Value* cols, const pv::json::Value* rows);

// The words of the ops, as a client writes them.
std::string_view op_word(Op op);

// A request object of a client: {"op": word} plus the fields given.
pv::json::Sorted request_object(Op op);

// Reply lines (compact JSON and a line feed).
std::string reply_line(const pv::json::Sorted& reply);
std::string ok_reply_line();       // {"ok":true}
std::string unknown_reply_line();  // {"message":"unknown request","ok":false}

}  // namespace pty

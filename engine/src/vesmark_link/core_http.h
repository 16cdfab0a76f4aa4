// The one HTTP request routine of the core link: a JSON POST to the core on
// 127.0.0.1, never through a proxy, within 10 s for the whole exchange. Every
// status that arrives is handed back with its body; only a transport failure
// is an error.
//
// Threads: an HttpAgent belongs to one thread (the link worker).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"

namespace vesmark_link {

using Json = nlohmann::json;

// Time limit of one request: connecting, sending and reading together.
inline constexpr std::chrono::seconds kRequestLimit{10};

// The transport failure's text; its cause is the transport's own.
inline constexpr std::string_view kUnreachableText = "Vesmark isn't reachable";

struct HttpReply {
    std::uint16_t status = 0;
    Json body;  // the reply's JSON; an empty object when the body is empty or not JSON
};

// One connection pool for one client of the core.
class HttpAgent {
public:
    HttpAgent();
    ~HttpAgent();
    HttpAgent(HttpAgent&&) noexcept;
    HttpAgent& operator=(HttpAgent&&) noexcept;
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    // POST `body` to http://127.0.0.1:<port><path> with the content type
    // "application/json; charset=utf-8" and the optional header (name,
    // value). Error: kUnreachableText, caused by the transport's failure.
    pv::Result<HttpReply> post_json(std::uint16_t port, const std::string& path,
                                    const std::optional<std::pair<std::string, std::string>>& header,
                                    const Json& body);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vesmark_link

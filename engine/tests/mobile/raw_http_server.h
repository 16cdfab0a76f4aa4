// A loopback HTTP/1.1 server for the phone link's tests that keeps each
// request as it came: the method, the target, the header lines in the order
// they were sent, and the body bytes. Each connection carries one request and
// is closed after the answer. The handler runs on the server's thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// Headers stay a list rather than a map, so duplicates and their order survive.
struct RawRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;

    // The value of the first header `name` (lower case), or "".
    std::string header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (k == name) return v;
        return {};
    }
};

// The default is 200 with an empty body.
struct RawAnswer {
    int status = 200;
    std::string body;
};

class RawHttpServer {
public:
    using Handler = std::function<RawAnswer(const RawRequest&)>;

    // The zeroed address leaves port 0, so the kernel picks a free loopback port. getsockname
    // reads it back into port_ before the thread starts, so origin() is valid as soon as
    // construction ends.
    explicit RawHttpServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 64);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    // serve() checks stop_ after each 20 ms poll, so join returns shortly. The socket is closed
    // only after the thread can no longer use it.
    ~RawHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Returns a copy taken under the lock, since the server thread appends while tests read.
    std::vector<RawRequest> requests() const {
        std::lock_guard<std::mutex> lock(mu_);
        return requests_;
    }

private:
    // Connections are served one at a time on this thread. Each is closed after one request,
    // whether or not that request was complete.
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            handle(c);
            ::close(c);
        }
    }

    // Appends up to 64 KiB. Returns false after 5 s with no data, on error, or when the peer
    // closes.
    static bool read_more(int c, std::string& buf) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // A request cut off before its head or body ends is dropped, unrecorded and unanswered.
    void handle(int c) {
        std::string buf;
        std::size_t head_end;
        while ((head_end = buf.find("\r\n\r\n")) == std::string::npos)
            if (!read_more(c, buf)) return;
        RawRequest r;
        const std::string head = buf.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        // From "POST /--/api/v2/push/send HTTP/1.1", the method is the text before the first space
        // and the target is the text between the first and last spaces, "/--/api/v2/push/send".
        r.method = first.substr(0, first.find(' '));
        r.target = first.substr(first.find(' ') + 1);
        r.target = r.target.substr(0, r.target.rfind(' '));
        std::size_t length = 0;
        // Walks the lines after the request line. Names are lowered and leading spaces stripped
        // from values, so "Content-Length: 12" is stored as ("content-length", "12") and sets
        // length.
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line =
                head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            if (name == "content-length") length = std::stoul(value);
            r.headers.emplace_back(std::move(name), std::move(value));
        }
        r.body = buf.substr(head_end + 4);
        // Reads on until the body reaches Content-Length. Without that header, length stays 0 and
        // only the bytes already buffered are kept.
        while (r.body.size() < length) {
            std::string more;
            if (!read_more(c, more)) return;
            r.body += more;
        }
        {
            // The request is recorded before the handler runs, so requests() already lists it
            // while the handler is still working.
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(r);
        }
        const RawAnswer a = handler_(r);
        // The reason phrase is a fixed "X". Connection: close and Content-Length let the client
        // read the whole answer, and MSG_NOSIGNAL keeps a client that has already hung up from
        // raising SIGPIPE.
        const std::string out =
            "HTTP/1.1 " + std::to_string(a.status) +
            " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
        ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<RawRequest> requests_;
};

}  // namespace testing_support

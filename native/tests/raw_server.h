// A scripted HTTP server on a raw socket on 127.0.0.1: each request gets a
// list of steps (send these bytes, hold, reset, close), so a test decides
// exactly where the reply is cut and how it ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nubo::testing {

struct Step {
  enum Kind { Send, Hold, Reset, Close, Keep } kind = Send;
  std::string bytes;
  int ms = 0;
  std::string_view kept;  // sent in place of `bytes`; its owner keeps it alive
  size_t piece = 0;       // the most one write sends; 0: what the socket takes
};
using Script = std::vector<Step>;

inline Step send(std::string b) { return {Step::Send, std::move(b), 0}; }
// Sends `bytes`, kept alive by the caller (a large reply is not copied for
// every request), in writes of at most `piece` bytes.
inline Step send_pieces(std::string_view bytes, size_t piece) {
  return {Step::Send, {}, 0, bytes, piece};
}
inline Step hold(int ms) { return {Step::Hold, {}, ms}; }
inline Step reset() { return {Step::Reset, {}, 0}; }
inline Step close_conn() { return {Step::Close, {}, 0}; }
// Ends the script with the connection left open for the next request; any
// other script closes it at its end.
inline Step keep() { return {Step::Keep, {}, 0}; }

// The head of a streamed reply that ends when the connection closes.
inline std::string sse_head(int status = 200, const std::string& reason = "OK") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
}
// A whole reply with a length, on a connection that stays open.
inline std::string sized_reply(const std::string& body, int status = 200,
                               const std::string& reason = "OK", const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Request {
  std::string method, target;
  std::map<std::string, std::string> headers;  // names in small letters
  std::string body;
};

class RawServer {
 public:
  using Responder = std::function<Script(const Request&)>;

  explicit RawServer(Responder respond) : respond_(std::move(respond)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~RawServer() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    accept_thread_.join();
    std::vector<std::thread> conns;
    {
      std::lock_guard l(mu_);
      for (int c : open_) shutdown(c, SHUT_RDWR);
      conns.swap(conns_);
    }
    for (auto& t : conns) t.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Request> requests() const {
    std::lock_guard l(mu_);
    return requests_;
  }
  int connections() const { return connections_.load(); }

 private:
  void accept_loop() {
    while (!stopping_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      connections_++;
      std::lock_guard l(mu_);
      open_.push_back(c);
      conns_.emplace_back([this, c] { serve(c); });
    }
  }

  // Reads one request; false when the peer closed first.
  static bool read_request(int c, std::string& pending, Request& req) {
    char buf[65536];
    size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, n);
    }
    std::string head = pending.substr(0, head_end);
    pending.erase(0, head_end + 4);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    req.method = first.substr(0, first.find(' '));
    req.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
      size_t e = head.find("\r\n", at);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(at, e - at);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        size_t v = line.find_first_not_of(' ', colon + 1);
        req.headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      at = e + 2;
    }
    size_t length = 0;
    if (req.headers.contains("content-length")) length = std::stoul(req.headers["content-length"]);
    while (pending.size() < length) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, n);
    }
    req.body = pending.substr(0, length);
    pending.erase(0, length);
    return true;
  }

  void serve(int c) {
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string pending;
    for (;;) {
      Request req;
      if (!read_request(c, pending, req)) break;
      {
        std::lock_guard l(mu_);
        requests_.push_back(req);
      }
      bool open = false;
      for (const Step& s : respond_(req)) {
        if (s.kind == Step::Keep) {
          open = true;
          break;
        }
        if (s.kind == Step::Send) {
          const std::string_view out = s.kept.empty() ? std::string_view(s.bytes) : s.kept;
          const size_t most = s.piece ? s.piece : out.size();
          size_t off = 0;
          while (off < out.size()) {
            ssize_t n = ::send(c, out.data() + off, std::min(most, out.size() - off), MSG_NOSIGNAL);
            if (n <= 0) break;
            off += n;
          }
        } else if (s.kind == Step::Hold) {
          for (int waited = 0; waited < s.ms && !stopping_; waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        } else if (s.kind == Step::Reset) {
          linger lg{1, 0};
          setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
          break;
        } else {
          break;
        }
      }
      if (!open) break;
    }
    {
      std::lock_guard l(mu_);
      std::erase(open_, c);
    }
    ::close(c);
  }

  Responder respond_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread accept_thread_;
  mutable std::mutex mu_;
  std::vector<Request> requests_;
  std::vector<int> open_;
  std::vector<std::thread> conns_;
};

}  // namespace nubo::testing

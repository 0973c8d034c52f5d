// The AI client's streaming and line handling on 100,000 data lines (about
// 10 MB) from a local server, in 7-byte and in 64 KiB writes, against
// libcurl reading the same stream into a discarded buffer. Goal: at most 1.5
// times the raw read for each write size.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ai/client.h"

namespace {

constexpr int kLines = 100'000;
constexpr double kGoal = 1.5;
using Clock = std::chrono::steady_clock;

std::string make_body() {
  std::string body;
  body.reserve(kLines * 110);
  for (int i = 0; i < kLines; ++i) {
    body += "data: {\"id\":\"chatcmpl-8a7f\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
            "\"delta\":{\"content\":\"w";
    body += std::to_string(i);
    body += " \"},\"finish_reason\":null}]}\n\n";
  }
  return body;
}

// Serves `body` to every request in writes of `piece` bytes, then closes.
class Server {
 public:
  Server(const std::string& body, size_t piece) : body_(body), piece_(piece) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~Server() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

 private:
  void loop() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string req;
      char buf[65536];
      size_t head_end;
      while ((head_end = req.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, n);
      }
      size_t length = 0;
      if (auto at = req.find("Content-Length: "); at != std::string::npos) length = std::stoul(req.substr(at + 16));
      while (head_end != std::string::npos && req.size() < head_end + 4 + length) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, n);
      }
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
      send(c, head.data(), head.size(), MSG_NOSIGNAL);
      for (size_t off = 0; off < body_.size();) {
        ssize_t n = send(c, body_.data() + off, std::min(piece_, body_.size() - off), MSG_NOSIGNAL);
        if (n <= 0) break;
        off += n;
      }
      close(c);
    }
  }
  const std::string& body_;
  size_t piece_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

size_t discard(char*, size_t size, size_t n, void* user) {
  *static_cast<size_t*>(user) += size * n;
  return size * n;
}

// libcurl alone: the same request, the reply read and thrown away.
double raw_read(const nubo::AiRequest& req, size_t want) {
  CURL* e = curl_easy_init();
  curl_slist* h = nullptr;
  for (const auto& line : req.headers) h = curl_slist_append(h, line.c_str());
  size_t got = 0;
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, h);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.c_str());
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &got);
  auto t0 = Clock::now();
  curl_easy_perform(e);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  curl_slist_free_all(h);
  curl_easy_cleanup(e);
  if (got != want) std::fprintf(stderr, "raw read got %zu of %zu bytes\n", got, want);
  return s;
}

double client_read(const nubo::AiRequest& req, long& tokens) {
  nubo::AiTransfer transfer;
  tokens = 0;
  auto t0 = Clock::now();
  nubo::AiEnding end = nubo::run_ai_request(req, transfer, [&](const std::string&) { ++tokens; });
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (end.event != "ai-done") std::fprintf(stderr, "client ended with %s\n", end.event.c_str());
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const std::string body = make_body();
  bool ok = true;
  for (size_t piece : {size_t{7}, size_t{65536}}) {
    Server server(body, piece);
    nubo::AiRewriteArgs a;
    a.endpoint = server.url();
    a.model = "m";
    auto req = nubo::build_ai_request(a, "sk-bench");
    const int runs = piece < 1024 ? 1 : 9;
    std::vector<double> raw, ours;
    long tokens = 0;
    client_read(*req, tokens);  // warm-up: the shared client is built once
    for (int i = 0; i < runs; ++i) {
      raw.push_back(raw_read(*req, body.size()));
      ours.push_back(client_read(*req, tokens));
    }
    const double ratio = median(ours) / median(raw);
    std::printf("ai-stream %6zu-byte writes: client %.1f ms, raw read %.1f ms, ratio %.2f (goal <= %.1f), %ld tokens\n",
                piece, median(ours) * 1e3, median(raw) * 1e3, ratio, kGoal, tokens);
    if (tokens != kLines) {
      std::printf("  wrong token count\n");
      ok = false;
    }
    if (ratio > kGoal) ok = false;
  }
  std::printf(ok ? "ai-stream: goal met\n" : "ai-stream: GOAL MISSED\n");
  return ok ? 0 : 1;
}

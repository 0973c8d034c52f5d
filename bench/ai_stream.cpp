// The AI client's streaming and line handling on 100,000 data lines (about
// 10 MB) from a local server, in 7-byte and in 64 KiB writes, against
// libcurl reading the same stream into a discarded buffer. Goal: at most 1.5
// times the raw read for each write size.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/client.h"
#include "raw_server.h"

namespace {

// The count of data lines in the body is also the exact number of tokens the client must report,
// since each line carries one non-empty text.
constexpr int kLines = 100'000;
constexpr double kGoal = 1.5;
using Clock = std::chrono::steady_clock;

// Only the number inside the content string changes from line to line. The bytes before and after
// that string stay the same, which is the case where the client's line reader can reuse its
// remembered head and tail.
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

size_t discard(char*, size_t size, size_t n, void* user) {
  *static_cast<size_t*>(user) += size * n;
  // libcurl takes any count other than the one it passed in as a write error and aborts, so the
  // full size is returned.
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
  // An empty proxy string makes libcurl ignore the proxy variables of the environment, so the
  // local server is reached directly.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &got);
  auto t0 = Clock::now();
  curl_easy_perform(e);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  curl_slist_free_all(h);
  curl_easy_cleanup(e);
  // A short read is only reported; its time still enters the median.
  if (got != want) std::fprintf(stderr, "raw read got %zu of %zu bytes\n", got, want);
  return s;
}

double client_read(const nubo::AiRequest& req, long& tokens) {
  nubo::AiTransfer transfer;
  tokens = 0;
  auto t0 = Clock::now();
  // The callback runs on the client's own line thread. A plain counter is enough because
  // run_ai_request joins that thread before it returns.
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
    namespace t = nubo::testing;
    t::RawServer server([&](const t::Request&) { return t::Script{t::send(t::sse_head()), t::send_pieces(body, piece)}; });
    nubo::AiRewriteArgs a;
    a.endpoint = server.url("/v1");
    a.model = "m";
    auto req = nubo::build_ai_request(a, "sk-bench");
    // In 7-byte pieces the body takes well over a million writes, so that size is measured once.
    // Nine runs of the large size give a median at index 4.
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
    // The count is that of the last run. A client that was quick because it lost lines fails here
    // whatever its ratio.
    if (tokens != kLines) {
      std::printf("  wrong token count\n");
      ok = false;
    }
    if (ratio > kGoal) ok = false;
  }
  std::printf(ok ? "ai-stream: goal met\n" : "ai-stream: GOAL MISSED\n");
  return ok ? 0 : 1;
}

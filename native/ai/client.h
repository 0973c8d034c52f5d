// The AI client: request building, the shared HTTP client and the streamed
// reply's line handling. Nothing here knows about windows or events: a job
// hands its tokens to a callback and gets its ending back.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace nubo {

extern const std::string_view kAiSystemPrompt;

// What a request is made of, as the page sends it (keys already checked).
struct AiRewriteArgs {
  std::string job_id;
  std::string provider;
  std::string endpoint;
  std::optional<std::string> preset_id;
  std::optional<std::string> api_key;
  std::string model;
  double temperature = 0.7;
  std::string selected;
  std::string instruction;
  std::string context_before;
  std::string context_after;
  nlohmann::json history = nlohmann::json::array();  // [{role, content}]
};

AiRewriteArgs ai_rewrite_args_from(const nlohmann::ordered_json& args);

// `s` without Unicode white space at both ends.
std::string trim_unicode(std::string_view s);

// "scheme://host:port" of an http or https URL, scheme and host in small
// letters and the port always written; none for anything else.
std::optional<std::string> endpoint_origin(std::string_view endpoint);

// The current turn's user message.
std::string ai_user_message(std::string_view before, std::string_view after,
                            std::string_view selected, std::string_view instruction);

struct AiRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // JSON
  std::string key;                   // the trimmed key, masked in every message
};

// The request for `a` with `key`; none when the key cannot stand in a header.
std::optional<AiRequest> build_ai_request(const AiRewriteArgs& a, const std::string& key);

// The "ai-error" text of a key that cannot stand in a header.
std::string ai_bad_key_message();

// The standard phrase of an HTTP status, "<unknown status code>" without one.
std::string_view http_reason(long status);

// `text` with every occurrence of `secret` replaced.
std::string mask_secret(std::string text, std::string_view secret);

// One line of the reply stream.
struct StreamLine {
  std::string token;       // empty when the line carries no text
  bool cut_off = false;    // the server stopped at its length limit
};
StreamLine parse_stream_line(std::string_view line);

// Reads the lines of one reply in order, as `parse_stream_line` does. A reply
// repeats the same bytes around each piece of text, so a line that differs
// from the last line with text only inside that text's string is read by
// that string alone.
class StreamLineReader {
 public:
  StreamLine read(std::string_view line);
  // When `rest` starts with such a line and holds its line feed: the line's
  // length with the line feed, its reading in `out`. Else 0.
  size_t skim(std::string_view rest, StreamLine& out);

 private:
  std::string head_, tail_;  // the last line with text, around its string
  bool cut_off_ = false;     // that line's
  bool ready_ = false;
  std::string buf_;          // decoding room
};

// The reply's bytes cut into lines: only the unfinished last line is kept.
// A line goes out without its line feed and trailing carriage returns;
// whether it is valid UTF-8 is decided by `parse_stream_line`.
class LineBuffer {
 public:
  // Appends `chunk` and hands every complete line to `on_line`.
  template <class F>
  void feed(std::string_view chunk, F&& on_line) {
    feed(chunk, on_line, [](std::string_view) { return size_t{0}; });
  }
  // The same, but `skim`, given the chunk from a line's start on, may take
  // that whole line itself: it returns the bytes it took, line feed
  // included, or 0 to leave the line to `on_line`.
  template <class F, class S>
  void feed(std::string_view chunk, F&& on_line, S&& skim) {
    size_t start = 0;
    // The first line may have started in an earlier chunk.
    if (!buf_.empty()) {
      const size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        buf_.append(chunk);
        return;
      }
      buf_.append(chunk.substr(0, nl));
      emit(buf_, on_line);
      buf_.clear();
      start = nl + 1;
    }
    while (start < chunk.size()) {
      if (const size_t took = skim(chunk.substr(start))) {
        start += took;
        continue;
      }
      const size_t nl = chunk.find('\n', start);
      if (nl == std::string_view::npos) break;
      emit(chunk.substr(start, nl - start), on_line);
      start = nl + 1;
    }
    buf_.assign(chunk.substr(start));
  }
  // Hands what is left as a last line, if anything.
  template <class F>
  void flush(F&& on_line) {
    if (buf_.empty()) return;
    std::string last = std::move(buf_);
    buf_.clear();
    emit(last, on_line);
  }
  void clear() { buf_.clear(); }
  size_t size() const { return buf_.size(); }

 private:
  template <class F>
  static void emit(std::string_view line, F& on_line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    on_line(line);
  }

  std::string buf_;
};

// How a job ended: "ai-done", "ai-cancelled" or "ai-error", with the
// message ("ai-error" always; "ai-done" only when the reply is incomplete).
struct AiEnding {
  std::string event;
  std::optional<std::string> message;
};

// A running transfer's cancel switch; `cancel` may come from any thread and
// wakes the transfer at once.
class AiTransfer {
 public:
  AiTransfer();
  ~AiTransfer();
  AiTransfer(const AiTransfer&) = delete;
  AiTransfer& operator=(const AiTransfer&) = delete;
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  void* multi() const { return multi_; }

 private:
  std::atomic<bool> cancelled_{false};
  void* multi_;  // CURLM*
};

// Sends `req` through the shared client and streams the reply; `on_token`
// gets each non-empty piece of text in order. Returns the job's ending.
AiEnding run_ai_request(const AiRequest& req, AiTransfer& transfer,
                        const std::function<void(const std::string&)>& on_token);

// The proxy for a URL of `scheme` and the hosts that bypass it, from the
// environment (both spellings of each variable; small letters win).
struct ProxyChoice {
  std::string proxy;     // empty: none
  std::string no_proxy;  // empty: none
};
ProxyChoice proxy_from_env(std::string_view scheme,
                           const std::function<const char*(const char*)>& getenv_fn);

}  // namespace nubo

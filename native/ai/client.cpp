/*
 * Builds a chat request for one of two API styles, runs it with libcurl and turns the streamed
 * reply into tokens and a single ending. Arguments become an AiRequest, and run_ai_request drives
 * the transfer on the calling thread. Body bytes of a 2xx reply go from on_body to a LinePump
 * thread, which cuts them into lines, decodes them and calls on_token. The flags in Progress
 * belong to that thread until settle_lines has joined it, so endings are chosen afterwards.
 * Another thread may cancel through AiTransfer, whose flag both threads check.
 */
#include "ai/client.h"

#include <curl/curl.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "ai/stream_json.h"
#include "app/utf8.h"

namespace nubo {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr long kConnectTimeoutMs = 30'000;
// Covers the whole transfer, streaming included, so a reply still arriving after 300 seconds is
// ended as a failure.
constexpr long kTotalTimeoutMs = 300'000;
constexpr int kMaxTokens = 2048;
constexpr size_t kErrorBodyChars = 500;
// Enough for 500 characters of any script; the rest of a large error page is
// not read at all.
constexpr size_t kErrorBodyBytes = 4096;
// An upper bound on one wait. Socket activity or cancel() ends it sooner.
constexpr int kPollMs = 1000;

constexpr std::string_view kAnthropicVersion = "2023-06-01";
constexpr std::string_view kSendFailed = "连接 AI 服务失败: ";
constexpr std::string_view kReadFailed = "读取流失败: ";
constexpr std::string_view kCutOffBroken = "回复不完整（连接中断）: ";
constexpr std::string_view kCutOffLimit = "回复不完整：已达到长度上限";
constexpr std::string_view kBadKeyHeader = "API Key 含有控制字符，不能放入请求头";

// ---- text ----

// Decodes the code point at `i` (valid UTF-8 assumed) and its length.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  // Reads the length from the lead byte and joins the low six bits of each following byte. E4 B8
  // AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D with length 3.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) { len = 1; return b; }
  if ((b >> 5) == 0x6 && i + 1 < s.size()) {
    len = 2;
    return ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
  }
  if ((b >> 4) == 0xE && i + 2 < s.size()) {
    len = 3;
    return ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
  }
  if ((b >> 3) == 0x1E && i + 3 < s.size()) {
    len = 4;
    return ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
  }
  // A stray byte or a sequence cut off by the end counts as one replacement character of length 1,
  // so callers that advance by len always move on.
  len = 1;
  return 0xFFFD;
}

// Unicode's White_Space property.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Start of the last code point ending at `end` (exclusive).
size_t prev_start(std::string_view s, size_t end) {
  // `end` must be above zero, or the subtraction wraps. The walk back takes at most three
  // continuation bytes, the longest tail a UTF-8 character can have.
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

// The first `n` code points of `s`.
std::string first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    size_t len;
    decode_at(s, i, len);
    i += len;
  }
  return std::string(s.substr(0, i));
}

// A line break in the value would end the header line early, so control characters are refused.
// Tab passes, and so do bytes from 0x80 up, which the unsigned loop variable keeps from looking
// negative.
bool header_safe(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::string without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

ojson number_value(double v) {
  // Whole numbers go out as integers: a temperature of 0 reads "0".
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    // Below 1e15 a double holds each whole number exactly and it fits a long long, so the cast
    // loses nothing. 1.0 becomes 1, while 0.7 stays a double.
    return ojson(static_cast<long long>(v));
  }
  return ojson(v);
}

// ---- the shared client ----

// One client for the process: the share handle holds the connection pool,
// the name cache and the TLS sessions of every job.
struct SharedClient {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl_lock_data, so a job using the name
  // cache does not block one using the connections.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

// The access mode is ignored: shared and exclusive requests both take the mutex exclusively.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<SharedClient*>(user)->locks[data].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<SharedClient*>(user)->locks[data].unlock();
}

// Set up by the first caller, while others wait in call_once. The share handle stays null if it
// can't be made, and it is not freed later, so running jobs can rely on it.
SharedClient& ai_http_client() {
  static SharedClient client;
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* sh = curl_share_init();
    if (!sh) return;  // jobs then run with their own connections
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, share_lock);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, share_unlock);
    curl_share_setopt(sh, CURLSHOPT_USERDATA, &client);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    client.share = sh;
  });
  return client;
}

// Declared ahead because Progress owns a pump while the pump works on its Progress.
class LinePump;

// What one transfer collects while it runs.
struct Progress {
  CURL* easy = nullptr;
  AiTransfer* transfer = nullptr;
  const std::function<void(const std::string&)>* on_token = nullptr;
  LineBuffer lines;
  StreamLineReader reader;
  // Declared after the line buffer and the reader, so it is destroyed before them. Its destructor
  // joins the thread that uses both.
  std::unique_ptr<LinePump> pump;  // from the first byte of a 2xx reply
  long status = 0;
  bool received = false;  // a token was sent
  bool cut_off = false;
  std::string error_body;
  bool error_body_full = false;
};

bool ok_status(long s) { return s >= 200 && s <= 299; }

// The cut-off flag is kept even when the line has no text, and later lines don't clear it. An
// empty token is neither reported nor counted as received, which matters when a broken transfer is
// judged.
void take_line(Progress& p, const StreamLine& sl) {
  if (sl.cut_off) p.cut_off = true;
  if (sl.token.empty()) return;
  p.received = true;
  (*p.on_token)(sl.token);
}

void handle_line(Progress& p, std::string_view line) {
  if (line.empty()) return;  // between events
  take_line(p, p.reader.read(line));
}

// Handles the reply's lines on a thread of its own, in arrival order, so
// that reading the next bytes and handling the last ones overlap. Only it
// touches the line buffer and the flags until `finish` has returned.
class LinePump {
  // Caps the buffers kept for reuse; beyond it, handled chunks are freed.
  static constexpr size_t kSpareChunks = 16;

 public:
  explicit LinePump(Progress& p) : p_(p), thread_([this] { run(); }) {}
  // Covers exits that never settled the lines. After an earlier finish it does nothing.
  ~LinePump() { finish(false); }
  LinePump(const LinePump&) = delete;
  LinePump& operator=(const LinePump&) = delete;

  // Copies the bytes, because libcurl's buffer is only valid during its callback. The queue has no
  // limit, so the network side never waits for slow line handling.
  void push(const char* data, size_t len) {
    {
      std::lock_guard l(mu_);
      // Handled chunks' buffers come back: no allocation and no fresh pages
      // for every chunk.
      if (spare_.empty()) {
        queue_.emplace_back(data, len);
      } else {
        queue_.push_back(std::move(spare_.back()));
        spare_.pop_back();
        queue_.back().assign(data, len);
      }
    }
    cv_.notify_one();
  }
  // Waits until every chunk is handled; `flush` handles a last unfinished line.
  void finish(bool flush) {
    // Only the first call counts: after the join the thread is no longer joinable, so a later call
    // can't change the flush choice.
    if (!thread_.joinable()) return;
    {
      std::lock_guard l(mu_);
      closed_ = true;
      flush_ = flush;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  void run() {
    std::deque<std::string> batch;
    for (;;) {
      bool closed;
      {
        std::unique_lock l(mu_);
        cv_.wait(l, [&] { return !queue_.empty() || closed_; });
        // Takes the whole queue in one swap, so the lock is not held while lines are handled and
        // push can go on. The batch is empty here, having been cleared in the round before.
        batch.swap(queue_);
        // Read under the same lock as the swap. As push and finish are called in turn, a set flag
        // means that this batch holds the last chunks.
        closed = closed_;
      }
      StreamLine skimmed;
      auto skim = [&](std::string_view rest) {
        // The result is the number of bytes used, line feed included. Zero means nothing was taken
        // and no token is sent from here.
        const size_t took = p_.reader.skim(rest, skimmed);
        if (took) take_line(p_, skimmed);
        return took;
      };
      for (const std::string& chunk : batch) {
        // Tested before each chunk, so a cancel drops the rest of the batch, though lines of the
        // current chunk may still be reported.
        if (p_.transfer->cancelled()) break;
        p_.lines.feed(chunk, [&](std::string_view line) { handle_line(p_, line); }, skim);
      }
      // Buffers go back only while more chunks can come. After closing, no push would use them.
      if (!closed) {
        std::lock_guard l(mu_);
        while (!batch.empty() && spare_.size() < kSpareChunks) {
          spare_.push_back(std::move(batch.back()));
          batch.pop_back();
        }
      }
      batch.clear();
      if (!closed) continue;
      // flush_ can be read without the lock: it was set together with closed_, which this thread
      // has seen, and is not written again.
      if (p_.transfer->cancelled() || !flush_) {
        p_.lines.clear();
      } else {
        p_.lines.flush([&](std::string_view line) { handle_line(p_, line); });
      }
      return;
    }
  }

  Progress& p_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;
  bool closed_ = false;
  bool flush_ = false;
  // Declared last so that the mutex, the condition and the queues exist before run() starts using
  // them.
  std::thread thread_;
};

// Lets the pump finish (or drops what it holds) before the flags are read.
void settle_lines(Progress& p, bool flush) {
  if (p.pump) {
    p.pump->finish(flush);
  } else if (flush) {
    // With no pump there is no second thread, so the calling thread may use the line buffer
    // itself.
    p.lines.flush([&](std::string_view line) { handle_line(p, line); });
  }
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& p = *static_cast<Progress*>(user);
  const size_t len = size * n;
  // Returning fewer bytes than were offered makes libcurl end the transfer with a write error.
  // run_ai_request checks for cancellation first, so that error isn't reported.
  if (p.transfer->cancelled()) return 0;
  if (p.status == 0) curl_easy_getinfo(p.easy, CURLINFO_RESPONSE_CODE, &p.status);
  if (!ok_status(p.status)) {
    // The stored size is below the limit on entry, since reaching it stops the transfer, so the
    // subtraction can't wrap. With 4000 bytes held and 500 offered, 96 are appended.
    p.error_body.append(data, std::min(len, kErrorBodyBytes - p.error_body.size()));
    if (p.error_body.size() >= kErrorBodyBytes) {
      p.error_body_full = true;
      return 0;  // stop reading: the rest is never shown
    }
    return len;
  }
  if (!p.pump) p.pump = std::make_unique<LinePump>(p);
  p.pump->push(data, len);
  return len;
}

std::string status_message(const Progress& p, std::string_view key) {
  // Masked before the cut, so no part of a key at the edge shows either.
  std::string text = first_chars(mask_secret(utf8_lossy(p.error_body), key), kErrorBodyChars);
  return "AI 服务返回 " + std::to_string(p.status) + " " + std::string(http_reason(p.status)) +
         ": " + text;
}

// The buffer holds the more specific message when libcurl wrote one; it starts out empty, so the
// general text for the code is the fallback.
std::string curl_text(CURLcode code, const char* errbuf) {
  return errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
}

// libcurl does not copy a header list, so it must outlive the transfer. The destructor frees it on
// each way out of run_ai_request.
struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
};

}  // namespace

// ---- public helpers ----

std::string trim_unicode(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t len;
    char32_t c = decode_at(s, b, len);
    if (!is_space(c)) break;
    b += len;
  }
  size_t e = s.size();
  while (e > b) {
    size_t start = prev_start(s, e);
    size_t len;
    char32_t c = decode_at(s, start, len);
    // The character found must end exactly at e. In a broken tail the decoder may see a shorter
    // one, and trimming stops there.
    if (start + len != e || !is_space(c)) break;
    e = start;
  }
  return std::string(s.substr(b, e - b));
}

// Gives scheme, host and port in lower case with the default port filled in, so an https endpoint
// without a port ends in ":443". Path and query are dropped. Other schemes and text that doesn't
// parse give none.
std::optional<std::string> endpoint_origin(std::string_view endpoint) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  std::string text(endpoint);
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      std::string s(scheme), h(host);
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (s == "http" || s == "https") out = s + "://" + h + ":" + port;
    }
    // Freed outside the inner condition because the chain may stop after one or two parts. Those
    // not fetched are still null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

std::string ai_user_message(std::string_view before, std::string_view after,
                            std::string_view selected, std::string_view instruction) {
  // The headings stay even when a part is empty. An empty selection matters: its heading tells the
  // model to write new text at the cursor in that case.
  std::string m;
  m.reserve(before.size() + after.size() + selected.size() + instruction.size() + 256);
  m += "【上下文（仅供参考，禁止改写）】\n前：";
  m += before;
  m += "\n后：";
  m += after;
  m += "\n\n【待编辑文本（编辑类请基于它改写；问答类请基于它回答；若为空则是要在光标处生成新内容）】\n";
  m += selected;
  m += "\n\n【本轮指令】";
  m += instruction;
  return m;
}

// A missing key or a value of the wrong type throws, except for presetId and apiKey, where missing
// and null both mean not given.
AiRewriteArgs ai_rewrite_args_from(const nlohmann::ordered_json& args) {
  auto str = [&](const char* k) { return args.at(k).get<std::string>(); };
  auto opt = [&](const char* k) -> std::optional<std::string> {
    auto it = args.find(k);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
  };
  AiRewriteArgs a;
  a.job_id = str("jobId");
  a.provider = str("provider");
  a.endpoint = str("endpoint");
  a.preset_id = opt("presetId");
  a.api_key = opt("apiKey");
  a.model = str("model");
  a.temperature = args.at("temperature").get<double>();
  a.selected = str("selected");
  a.instruction = str("instruction");
  a.context_before = str("contextBefore");
  a.context_after = str("contextAfter");
  a.history = json::array();
  // Each turn is rebuilt from its role and content, so other fields of the incoming history don't
  // reach the request.
  for (const auto& turn : args.at("history")) {
    a.history.push_back({{"role", turn.at("role").get<std::string>()},
                         {"content", turn.at("content").get<std::string>()}});
  }
  return a;
}

std::optional<AiRequest> build_ai_request(const AiRewriteArgs& a, const std::string& key) {
  // The only case with no request; ai_bad_key_message gives the text for it.
  if (!header_safe(key)) return std::nullopt;
  const std::string base = without_trailing_slashes(a.endpoint);
  const std::string user = ai_user_message(a.context_before, a.context_after, a.selected, a.instruction);
  ojson messages = ojson::array();
  AiRequest req;
  req.key = key;
  req.headers = {"Content-Type: application/json", "Accept: text/event-stream",
                 // A body this size would otherwise wait for "100 Continue".
                 "Expect:"};
  ojson body;
  body["model"] = a.model;
  if (a.provider == "anthropic") {
    // Accepts an endpoint with or without the version: "/v1/" loses its slash and becomes
    // "/v1/messages", and a bare host gets the whole path.
    req.url = base.ends_with("/v1") ? base + "/messages" : base + "/v1/messages";
    req.headers.push_back("x-api-key: " + key);
    req.headers.push_back("anthropic-version: " + std::string(kAnthropicVersion));
    body["max_tokens"] = kMaxTokens;
    body["system"] = kAiSystemPrompt;
  } else {
    req.url = base.ends_with("/chat/completions") ? base : base + "/chat/completions";
    req.headers.push_back("Authorization: Bearer " + key);
    // This API style takes the system prompt as the first message, the other one as a field of the
    // body. In both, the history follows and the new user message comes last.
    messages.push_back({{"role", "system"}, {"content", kAiSystemPrompt}});
  }
  for (const auto& turn : a.history) {
    messages.push_back({{"role", turn.at("role")}, {"content", turn.at("content")}});
  }
  messages.push_back({{"role", "user"}, {"content", user}});
  body["messages"] = std::move(messages);
  body["temperature"] = number_value(a.temperature);
  body["stream"] = true;
  // Invalid UTF-8 in the user's text is replaced in the output; the default handler would throw.
  req.body = body.dump(-1, ' ', false, ojson::error_handler_t::replace);
  return req;
}

std::string_view http_reason(long s) {
  switch (s) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// An empty secret would match at each position and the loop would not end. Moving on by the mask's
// length keeps a secret made of asterisks from matching inside its own mask.
std::string mask_secret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  constexpr std::string_view kMask = "***";
  for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += kMask.size()) {
    text.replace(at, secret.size(), kMask);
  }
  return text;
}

// ---- the stream ----

namespace {

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// `s` without ASCII white space at both ends; none when a non-ASCII byte
// stands at either end (the careful path then decides).
std::optional<std::string_view> trim_ascii(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  // A character such as U+3000 is white space too, but its bytes can't be judged one at a time, so
  // the caller decodes it.
  if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 ||
                     static_cast<unsigned char>(s.back()) >= 0x80)) {
    return std::nullopt;
  }
  return s;
}

// As `parse_stream_line`; `text_at` receives where the text's string stands
// in `raw` when the line's edges are plain ASCII, so that a line with the
// same bytes around another string reads the same but for its text.
StreamLine read_line(std::string_view raw, std::optional<std::pair<size_t, size_t>>* text_at) {
  StreamLine out;
  constexpr std::string_view kData = "data:";
  std::optional<std::string_view> line = trim_ascii(raw);
  std::string careful;
  // Positions can be reported only while the JSON is a view into raw. Once an edge has been
  // trimmed into a separate string, offsets into it mean nothing for the line.
  bool plain = true;  // the JSON text is a piece of `raw`
  if (!line) {
    // Non-ASCII at an edge: the whole line must be UTF-8 and may end in
    // Unicode white space.
    if (!is_valid_utf8(raw)) return out;
    careful = trim_unicode(raw);
    line = careful;
    plain = false;
  }
  if (!line->starts_with(kData)) return out;
  std::string_view rest_view = line->substr(kData.size());
  std::optional<std::string_view> rest = trim_ascii(rest_view);
  std::string careful_rest;
  if (!rest) {
    if (!is_valid_utf8(rest_view)) return out;
    careful_rest = trim_unicode(rest_view);
    rest = careful_rest;
    plain = false;
  }
  // The end marker yields an empty result like any line without text. The stream ends when the
  // transfer does, not here.
  if (rest->empty() || *rest == "[DONE]") return out;
  // The reader also rejects invalid UTF-8 inside the JSON, so the line's
  // own check is covered.
  StreamFields f;
  std::optional<std::pair<size_t, size_t>> at;
  if (!read_stream_json(*rest, f, plain && text_at ? &at : nullptr)) return out;
  // When both forms are present, the chat text wins and the delta text is dropped.
  if (f.chat_text) out.token = std::move(*f.chat_text);
  else if (f.delta_text) out.token = std::move(*f.delta_text);
  out.cut_off = f.chat_length || f.delta_max_tokens;
  if (at) {
    // The parser counts from the start of the JSON, the caller from the start of the line. If the
    // JSON starts at 6, the pair 10 and 12 becomes 16 and 18.
    const size_t off = rest->data() - raw.data();
    *text_at = std::pair<size_t, size_t>(off + at->first, off + at->second);
  }
  return out;
}

}  // namespace

StreamLine parse_stream_line(std::string_view raw) { return read_line(raw, nullptr); }

StreamLine StreamLineReader::read(std::string_view line) {
  // The extra 2 is for the string's quotes, and it also keeps head and tail from overlapping on a
  // short line.
  if (ready_ && line.size() >= head_.size() + tail_.size() + 2 && line.starts_with(head_) &&
      line.ends_with(tail_)) {
    // Then the line is JSON exactly when the middle is one string.
    const std::string_view mid = line.substr(head_.size(), line.size() - head_.size() - tail_.size());
    std::string_view text;
    // The string must fill the whole middle; anything left over means a different structure and
    // goes to the full parse. The stored cut-off flag applies because it was read from these same
    // surrounding bytes.
    if (read_json_string(mid, buf_, text) == mid.size()) return {std::string(text), cut_off_};
  }
  std::optional<std::pair<size_t, size_t>> at;
  StreamLine out = read_line(line, &at);
  // Each full parse that yields a position replaces the pattern, so the reader follows a stream
  // whose lines change shape. A line without one leaves the old pattern in place.
  if (at) {
    head_.assign(line.substr(0, at->first));
    tail_.assign(line.substr(at->second));
    cut_off_ = out.cut_off;
    ready_ = true;
  }
  return out;
}

// Tries to take a line before its end has been searched for, using the pattern learned by read().
// With a head of 10 bytes, a string of 4 and a tail of 1, the line feed must stand at 15 and 16 is
// returned. Zero leaves `out` untouched.
size_t StreamLineReader::skim(std::string_view rest, StreamLine& out) {
  if (!ready_ || !rest.starts_with(head_)) return 0;
  std::string_view text;
  // A string never holds a raw line feed, so this stays on the line.
  const size_t len = read_json_string(rest.substr(head_.size()), buf_, text);
  if (!len) return 0;
  const size_t end = head_.size() + len + tail_.size();
  // The same tail, then the line feed straight away: a carriage return
  // before it goes the long way.
  if (rest.size() <= end || rest.compare(head_.size() + len, tail_.size(), tail_) != 0 || rest[end] != '\n') {
    return 0;
  }
  out.token.assign(text);
  out.cut_off = cut_off_;
  return end + 1;
}

AiTransfer::AiTransfer() : multi_(curl_multi_init()) {}

AiTransfer::~AiTransfer() {
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// The flag is set before the wake-up, so a loop woken from its wait finds it. curl_multi_wakeup
// may be called from another thread.
void AiTransfer::cancel() {
  cancelled_.store(true);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Lower-case names win over upper-case ones, and a variable set to an empty string counts as not
// set. The all_proxy pair is asked only when the scheme's own pair gives nothing.
ProxyChoice proxy_from_env(std::string_view scheme,
                           const std::function<const char*(const char*)>& getenv_fn) {
  auto first = [&](std::initializer_list<const char*> names) -> std::string {
    for (const char* n : names) {
      const char* v = getenv_fn(n);
      if (v && *v) return v;
    }
    return {};
  };
  ProxyChoice c;
  c.proxy = scheme == "https" ? first({"https_proxy", "HTTPS_PROXY"}) : first({"http_proxy", "HTTP_PROXY"});
  if (c.proxy.empty()) c.proxy = first({"all_proxy", "ALL_PROXY"});
  c.no_proxy = first({"no_proxy", "NO_PROXY"});
  return c;
}

// Blocks until the transfer ends or is cancelled. The token callback runs on the pump's thread,
// and none comes after the return. `req` must stay alive throughout, because libcurl reads the
// body from it without a copy.
AiEnding run_ai_request(const AiRequest& req, AiTransfer& transfer,
                        const std::function<void(const std::string&)>& on_token) {
  SharedClient& client = ai_http_client();
  CURLM* multi = static_cast<CURLM*>(transfer.multi());
  CURL* easy = curl_easy_init();
  if (!multi || !easy) {
    if (easy) curl_easy_cleanup(easy);
    return {"ai-error", std::string(kSendFailed) + "out of memory"};
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  CurlList headers;
  for (const std::string& h : req.headers) headers.list = curl_slist_append(headers.list, h.c_str());
  Progress p;
  p.easy = easy;
  p.transfer = &transfer;
  p.on_token = &on_token;

  const std::string scheme = req.url.substr(0, req.url.find(':'));
  ProxyChoice proxy = proxy_from_env(scheme, [](const char* n) { return std::getenv(n); });

  if (client.share) curl_easy_setopt(easy, CURLOPT_SHARE, client.share);
  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  // Only the web: a file:// or other endpoint is never read.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A redirect would carry the key elsewhere; a 3xx is an error status.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which would affect the whole process when
  // several threads run transfers.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Set both ways: an empty value turns off libcurl's own reading of the
  // environment, which skips upper-case HTTP_PROXY.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
  if (!proxy.no_proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  // An explicit size, so libcurl doesn't look for a terminating null to measure the body.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &p);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  // Fewer, larger reads of a fast reply; a slow one still comes as it arrives.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);

  curl_multi_add_handle(multi, easy);
  std::optional<CURLcode> result;
  while (!result && !transfer.cancelled()) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      // A failure of the multi interface becomes an ordinary result code, so the endings below
      // cover it as well.
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    // Read before waiting, so a transfer that finished in this round isn't held up by another
    // poll.
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    if (result || transfer.cancelled()) break;
    curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
  }
  // A reply without a body never reaches on_body, so the status may still be unread. It has to be
  // fetched before the handle is cleaned up.
  if (p.status == 0) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &p.status);
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);

  // Comes first because stopping in on_body also shows up as a transfer error. Unhandled chunks
  // and an unfinished line are dropped.
  if (transfer.cancelled()) {
    settle_lines(p, false);
    return {"ai-cancelled", std::nullopt};
  }
  const CURLcode code = *result;
  // Judged before the result code: a long error page is stopped at the size limit and ends in a
  // write error, yet the status is what the user should see.
  if (p.status != 0 && !ok_status(p.status)) return {"ai-error", status_message(p, req.key)};
  if (code == CURLE_OK) {
    settle_lines(p, true);
    if (p.cut_off) return {"ai-done", std::string(kCutOffLimit)};
    return {"ai-done", std::nullopt};
  }
  const std::string why = mask_secret(curl_text(code, errbuf), req.key);
  if (p.status == 0) return {"ai-error", std::string(kSendFailed) + why};
  // Joins the pump before `received` is read, and a last line without a line feed can still supply
  // a token.
  settle_lines(p, true);
  // Text already delivered is kept: the job ends as done with a note that it broke off. With no
  // token at all, the same failure is an error.
  if (p.received) return {"ai-done", std::string(kCutOffBroken) + why};
  return {"ai-error", std::string(kReadFailed) + why};
}

std::string ai_bad_key_message() { return std::string(kSendFailed) + std::string(kBadKeyHeader); }

}  // namespace nubo

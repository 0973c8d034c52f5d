// The AI client against a scripted raw-socket server on 127.0.0.1: what the
// window gets for each way a reply can arrive, what is sent, and the job
// registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "ai/client.h"
#include "ai/jobs.h"
#include "ai/stream_json.h"
#include "app/bridge.h"
#include "command_support.h"
#include "app/windows.h"
#include "fake_shell.h"
#include "raw_server.h"

using nubo::App;
using nubo::json;
using nubo::testing::Emitted;
using nubo::testing::FakeShell;
using nubo::testing::RawServer;
using nubo::testing::Request;
using nubo::testing::Script;
namespace t = nubo::testing;

namespace {

// Sent as the key in each test that doesn't set its own, and searched for in what the window is
// shown. Its 19 characters matter to the masking test, which tells a masked key from an echoed one
// by length.
constexpr const char* kKey = "sk-test-SECRET-1234";

// One chat-style event: a `data:` line and the blank line that ends it. dump() throws on text that
// isn't valid UTF-8, so cases with a bad byte have to write their line by hand instead of calling
// this.
std::string chat(const std::string& text) {
  return "data: " + json({{"choices", {{{"delta", {{"content", text}}}}}}}).dump() + "\n\n";
}
// The same for the other provider, with the text at /delta/text. The `event:` line in front
// carries no text and must be skipped by the reader, so each call gives one token.
std::string claude(const std::string& text) {
  return "event: content_block_delta\ndata: " +
         json({{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", text}}}}).dump() +
         "\n\n";
}

// A complete, valid set of arguments. Tests overwrite single members of the result, so a rejection
// or a changed request can only come from the member they touched.
json rewrite_args(const std::string& endpoint, const std::string& provider = "openai",
                  const std::string& job = "ai-1") {
  return {{"jobId", job},          {"provider", provider}, {"endpoint", endpoint},
          {"apiKey", kKey},        {"model", "m"},         {"temperature", 0.7},
          {"selected", "sel"},     {"instruction", "do"},  {"contextBefore", "b"},
          {"contextAfter", "a"},   {"history", json::array()}};
}

// Runs the command on the calling thread and returns its reply. Tests read the recorded events
// straight after it, without waiting, so the command must have sent its last event before it
// returns.
nubo::Reply call(App& app, const std::string& caller, const std::string& name, json args) {
  return t::call_command(app, name, std::move(args), caller);
}

// Runs the command on a thread of its own, as the runtime would.
std::future<nubo::Reply> start(App& app, const std::string& caller, json args) {
  // The caller and the arguments are copied because start() returns while the command still runs;
  // the App is held by reference and must outlive it. A future from std::async waits for its
  // thread when destroyed, so declare the Fixture before the future: locals go in reverse order,
  // and the job then ends before its App does.
  return std::async(std::launch::async, [&app, caller, args] { return call(app, caller, "ai_rewrite", args); });
}

struct Fixture {
  App app;
  // Built from app.shell, so it has to stay below `app`: members are made in the order they are
  // declared. The two labels are the windows the job tests call from.
  FakeShell fake{app.shell, {"main", "file-1"}};

  // The window's events, as (event, payload).
  std::vector<Emitted> events_of(const std::string& label) const {
    // Returns copies in the order they were recorded, so a test may erase or change entries
    // without touching the fake's record.
    std::vector<Emitted> out;
    for (const Emitted& e : fake.events()) {
      if (e.target == label) out.push_back(e);
    }
    return out;
  }
  template <typename Pred>
  void wait_until(Pred pred) const {
    // Polls every 5 ms, at most 1,000 times, so it gives up after about five seconds. The
    // predicate runs many times and must have no side effects.
    for (int i = 0; i < 1000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asks once more, so a condition that came true during the last sleep still counts. A failed
    // ASSERT leaves only this helper: the test is marked failed but goes on with its next line.
    ASSERT_TRUE(pred());
  }
  bool has_event(const std::string& label, const std::string& event) const {
    for (const Emitted& e : events_of(label)) {
      if (e.event == event) return true;
    }
    return false;
  }
  // Counts the jobs of all windows together: one job each in two windows gives 2. Tests expect 0
  // once a job has ended, whichever way it ended.
  size_t jobs() { return app.ai.jobs.with([](auto& m) { return m.size(); }); }
};

// Expected events for the "main" window only; a test on another window spells its events out.
Emitted tok(const std::string& d, const std::string& job = "ai-1") {
  return {"main", "ai-token", {{"job_id", job}, {"delta", d}}};
}
// The message member is present even when there is nothing to say. It is then null, and a payload
// without it would not compare equal.
Emitted end(const std::string& ev, json message = nullptr, const std::string& job = "ai-1") {
  return {"main", ev, {{"job_id", job}, {"message", message}}};
}

std::string utf8_split_line() { return chat("你好"); }

}  // namespace

// ---- what the window gets for each reply ----

struct StreamCase {
  std::string name;
  std::string provider;
  Script script;
  std::vector<Emitted> want;  // "{msg:...}" messages compared by prefix below
  // For messages that end in the system's own wording. The test checks the start, then sets the
  // message to null, so `want` holds the last event with a null message.
  std::string message_prefix = "";  // for the last event, when not exact
};

// Each script is one whole reply, and the list must match the window's events exactly, in order. A
// connection that breaks after some text still ends in ai-done, with a message saying the reply is
// incomplete; a break before any text ends in ai-error, even if keep-alive comments had already
// arrived.
TEST(AiStream, ScriptsGiveTheseEvents) {
  const std::string line = utf8_split_line();
  // find() gives the offset of the character's first byte, so one more falls between its first and
  // second of three. The other cut, at byte 10, falls inside the word "choices". Neither piece can
  // be read alone: the client has to join bytes before it decodes them.
  const size_t in_char = line.find("你") + 1;  // inside the first character
  // The message that comes with ai-done when the model stopped at its length limit. Both
  // providers' ways of saying so must lead to this same text.
  const std::string cut = "回复不完整：已达到长度上限";
  std::vector<StreamCase> cases = {
      {"two tokens then close", "openai", {t::send(t::sse_head() + chat("He") + chat("llo"))},
       {tok("He"), tok("llo"), end("ai-done")}},
      {"a line split inside a character, in three chunks", "openai",
       {t::send(t::sse_head() + line.substr(0, 10)), t::hold(30), t::send(line.substr(10, in_char - 10)),
        t::hold(30), t::send(line.substr(in_char))},
       {tok("你好"), end("ai-done")}},
      {"CRLF line ends", "openai",
       {t::send(t::sse_head() + "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n"
                                "data:{\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\r\r\n")},
       {tok("a"), tok("b"), end("ai-done")}},
      {"skipped lines", "openai",
       {t::send(t::sse_head() + ": keep-alive\n\nevent: ping\ndata: [DONE]\ndata:[DONE]\n"
                                "data: {not json\ndata: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n"
                                "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n"
                                "data: {\"choices\":[{\"delta\":{\"content\":\"\\xff\"}}]}\n"
                                "data: {\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}\n"
                                "{\"choices\":[{\"delta\":{\"content\":\"plain\"}}]}\n"
                                "DATA: {\"delta\":{\"text\":\"x\"}}\n" +
                chat("ok"))},
       {tok("ok"), end("ai-done")}},
      {"last line without a line feed", "openai",
       {t::send(t::sse_head() + chat("a") + "data: {\"choices\":[{\"delta\":{\"content\":\"z\"}}]}")},
       {tok("a"), tok("z"), end("ai-done")}},
      {"anthropic events", "anthropic",
       {t::send(t::sse_head() + "event: message_start\ndata: {\"type\":\"message_start\"}\n\n" + claude("Hi") +
                claude(" there") + "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n")},
       {tok("Hi", "ai-1"), tok(" there"), end("ai-done")}},
      {"chat stopped at the length limit", "openai",
       {t::send(t::sse_head() + chat("half") +
                "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}\n\n")},
       {tok("half"), end("ai-done", cut)}},
      {"anthropic stopped at max_tokens", "anthropic",
       {t::send(t::sse_head() + claude("half") +
                "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"}}\n\n")},
       {tok("half"), end("ai-done", cut)}},
      {"broken after text", "openai",
       {t::send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + chat("part")), t::hold(30), t::reset()},
       {tok("part"), end("ai-done")},
       "回复不完整（连接中断）: "},
      {"keep-alive comments then a break", "openai",
       {t::send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n: ping\n\n: ping\n\n"), t::hold(30), t::reset()},
       {end("ai-error")},
       "读取流失败: "},
      {"head then a break before any byte", "openai",
       {t::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"), t::hold(30), t::reset()},
       {end("ai-error")},
       "读取流失败: "},
      {"a redirect is not followed", "openai",
       {t::send(t::sized_reply("moved", 302, "Found", "Location: /elsewhere\r\n"))},
       {end("ai-error", "AI 服务返回 302 Found: moved")}},
      {"an unknown status", "openai", {t::send(t::sized_reply("", 599, "Odd"))},
       {end("ai-error", "AI 服务返回 599 <unknown status code>: ")}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and a new Fixture for each case, so the request count and the events below
    // belong to this case alone.
    RawServer server([&](const Request&) { return c.script; });
    Fixture f;
    auto reply = call(f.app, "main", "ai_rewrite", rewrite_args(server.url("/v1"), c.provider));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // The command succeeds with null even where the case ends in ai-error: once a job has started,
    // the window learns how it went from the events, not from the reply.
    EXPECT_EQ(*reply, json(nullptr));
    std::vector<Emitted> got = f.events_of("main");
    if (!c.message_prefix.empty() && !got.empty()) {
      ASSERT_TRUE(got.back().payload["message"].is_string());
      EXPECT_TRUE(got.back().payload["message"].get<std::string>().starts_with(c.message_prefix))
          << got.back().payload["message"];
      // Makes the checked message null so that the whole list can be compared in one go.
      got.back().payload["message"] = nullptr;
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(f.jobs(), 0u);
    // Exactly one request also shows that the redirect was not followed and that a broken reply
    // was not tried again.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(AiStream, ErrorStatusShowsFiveHundredCharactersWithTheKeyMasked) {
  // 2,000 characters of three bytes each, with the key echoed at the start.
  std::string body = std::string("bad key ") + kKey + " ";
  while (body.size() < 6000) body += "错";
  // The server echoes the key back in its error text, so the key would reach the window if the
  // body were shown as it came.
  RawServer server([&](const Request&) { return Script{t::send(t::sized_reply(body, 401, "Unauthorized"))}; });
  Fixture f;
  ASSERT_TRUE(call(f.app, "main", "ai_rewrite", rewrite_args(server.url())).has_value());
  auto ev = f.events_of("main");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].event, "ai-error");
  std::string msg = ev[0].payload["message"];
  const std::string prefix = "AI 服务返回 401 Unauthorized: bad key *** ";
  ASSERT_TRUE(msg.starts_with(prefix)) << msg;
  std::string rest = msg.substr(prefix.size());
  // The limit counts characters, not bytes: 488 characters of three bytes are 1,464 bytes. The
  // number also fixes the order of the steps. Masking first leaves 12 characters ahead of the
  // first 错; cutting first would have spent 28 on the unmasked text and left only 472.
  EXPECT_EQ(rest.size(), (500 - 12) * 3u);  // 500 characters in all, 12 before the first 错
  EXPECT_EQ(msg.find(kKey), std::string::npos);
}

TEST(AiStream, HugeErrorBodyIsNotReadWhole) {
  // 64 MB announced and sent slowly: reading it all would take far longer
  // than the test waits.
  RawServer server([&](const Request&) {
    Script s{t::send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 67108864\r\n\r\n")};
    // 200 pieces of 65,536 bytes with 50 ms after each make about ten seconds of sending. The
    // first piece alone holds far more than the 500 characters the message shows, so the client
    // has no need to wait for the second.
    for (int i = 0; i < 200; ++i) s.push_back(t::send(std::string(65536, 'x'))), s.push_back(t::hold(50));
    return s;
  });
  Fixture f;
  ASSERT_TRUE(call(f.app, "main", "ai_rewrite", rewrite_args(server.url())).has_value());
  auto ev = f.events_of("main");
  ASSERT_EQ(ev.size(), 1u);
  // The body is plain ASCII, so here 500 characters are also 500 bytes.
  EXPECT_EQ(ev[0].payload["message"], "AI 服务返回 500 Internal Server Error: " + std::string(500, 'x'));
}

TEST(AiStream, SendFailures) {
  Fixture f;
  int closed_port;
  {
    // The server lives only for this block. Its port is noted while it is open and used once it is
    // gone, so that a connect there is refused.
    RawServer gone([](const Request&) { return Script{}; });
    closed_port = gone.port();
  }
  struct Case {
    std::string endpoint;
    std::string key;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/v1", kKey},  // refused
      {"file:///etc/passwd", kKey},                                        // not the web
      {"ftp://127.0.0.1/v1", kKey},
      {"not a url", kKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // One Fixture serves all the cases, so the last case's events must go before the single event
    // of this one is counted.
    f.fake.clear();
    json args = rewrite_args(c.endpoint);
    ASSERT_TRUE(call(f.app, "main", "ai_rewrite", args).has_value());
    auto ev = f.events_of("main");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event, "ai-error");
    EXPECT_TRUE(ev[0].payload["message"].get<std::string>().starts_with("连接 AI 服务失败: ")) << ev[0].payload;
    // The job must be off the registry after a failure too, or its id would still look like a
    // running job.
    EXPECT_EQ(f.jobs(), 0u);
    // A failed connect leaves nothing to cancel.
    EXPECT_EQ(call(f.app, "main", "ai_cancel", {{"jobId", "ai-1"}}), nubo::Reply(json(false)));
  }
}

TEST(AiStream, KeyWithControlCharactersIsNeverSent) {
  RawServer server([](const Request&) { return Script{t::send(t::sse_head() + chat("x"))}; });
  Fixture f;
  // CR LF or a lone LF would end the header line early, and NUL and DEL are control characters as
  // well. The key with NUL needs its length given: built from the pointer alone, the string would
  // stop at "sk" and be a harmless key.
  for (std::string key : std::vector<std::string>{"sk\r\nX-Evil: 1", "sk\nx", std::string("sk\0x", 4), "sk\x7f"}) {
    f.fake.clear();
    json args = rewrite_args(server.url());
    args["apiKey"] = key;
    ASSERT_TRUE(call(f.app, "main", "ai_rewrite", args).has_value());
    EXPECT_EQ(f.events_of("main"), (std::vector<Emitted>{end("ai-error", nubo::ai_bad_key_message())}));
  }
  // Checked after all four keys: the refusal comes before a request is made, not from the server's
  // answer.
  EXPECT_TRUE(server.requests().empty());
  // A tab may stand in a header.
  json args = rewrite_args(server.url());
  args["apiKey"] = "sk\tx";
  f.fake.clear();
  call(f.app, "main", "ai_rewrite", args);
  EXPECT_EQ(server.requests().size(), 1u);
}

// ---- what is sent ----

TEST(AiRequest, PathsHeadersAndBody) {
  // Slashes at the end are dropped first, then the provider's path is joined on. For "anthropic",
  // "/v1/" becomes "/v1" and gets "/messages", while "/api" gets "/v1/messages". The chat path is
  // added unless the endpoint already ends in it. The provider's name is compared with its case,
  // so "Anthropic" is served as a chat endpoint.
  struct Case {
    std::string provider, path, want_path;
  } cases[] = {
      {"anthropic", "/v1/", "/v1/messages"},
      {"anthropic", "/v1", "/v1/messages"},
      {"anthropic", "", "/v1/messages"},
      {"anthropic", "/api", "/api/v1/messages"},
      {"openai", "/x/chat/completions/", "/x/chat/completions"},
      {"openai", "/v1", "/v1/chat/completions"},
      {"openai", "/v1//", "/v1/chat/completions"},
      {"Anthropic", "/v1", "/v1/chat/completions"},
      {"", "", "/chat/completions"},
  };
  RawServer server([](const Request&) { return Script{t::send(t::sse_head())}; });
  Fixture f;
  // The first turn carries a member that is not part of a message; the checks below expect it to
  // be left out of what is sent.
  const json history = json::array({{{"role", "user"}, {"content", "q1"}, {"extra", 1}},
                                     {{"role", "assistant"}, {"content", "a1"}}});
  // The whole user message for the arguments set below. The empty text after the cursor keeps its
  // label, and the selected text keeps its outer spaces, since trimming it would change what is to
  // be edited.
  const std::string user =
      "【上下文（仅供参考，禁止改写）】\n前：B\n后：\n\n【待编辑文本（编辑类请基于它改写；问答类请基于它回答；"
      "若为空则是要在光标处生成新内容）】\n  S \n\n【本轮指令】I";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.path);
    json args = rewrite_args(server.url(c.path), c.provider);
    args["temperature"] = 0;
    args["contextBefore"] = "B";
    args["contextAfter"] = "";
    args["selected"] = "  S ";
    args["instruction"] = "I";
    args["history"] = history;
    // Padded with spaces, while the headers below are compared with the bare key: it has to be
    // trimmed before it is sent.
    args["apiKey"] = std::string("  ") + kKey + " ";
    // The server is shared by all the cases, so each one counts from here and then reads the last
    // request.
    size_t before = server.requests().size();
    ASSERT_TRUE(call(f.app, "main", "ai_rewrite", args).has_value());
    ASSERT_EQ(server.requests().size(), before + 1);
    Request r = server.requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, c.want_path);
    EXPECT_EQ(r.headers["content-type"], "application/json");
    // With an Expect header the client would hold the body back until the server gave its
    // go-ahead, which this scripted server does not send on its own.
    EXPECT_FALSE(r.headers.contains("expect"));
    // Looked for in the raw text because parsed numbers hide the difference: json treats 0 and 0.0
    // as equal. The comma in the pattern rules out 0.0.
    EXPECT_NE(r.body.find("\"temperature\":0,"), std::string::npos) << "0 is sent as 0";
    json body = json::parse(r.body);
    EXPECT_EQ(body["model"], "m");
    EXPECT_EQ(body["stream"], true);
    json msgs = body["messages"];
    const bool claude = c.provider == "anthropic";
    // This provider takes the system prompt as a member beside the messages, so there are three
    // messages. The chat form puts it first in the list and has four.
    if (claude) {
      EXPECT_EQ(r.headers["x-api-key"], kKey);
      EXPECT_EQ(r.headers["anthropic-version"], "2023-06-01");
      EXPECT_FALSE(r.headers.contains("authorization"));
      EXPECT_EQ(body["max_tokens"], 2048);
      // Bytes, not characters: the prompt is mostly Chinese in UTF-8. Any edit to it has to change
      // this number.
      EXPECT_EQ(body["system"].get<std::string>().size(), 1045u);
      EXPECT_EQ(body["system"], std::string(nubo::kAiSystemPrompt));
      ASSERT_EQ(msgs.size(), 3u);
    } else {
      EXPECT_EQ(r.headers["authorization"], std::string("Bearer ") + kKey);
      EXPECT_FALSE(body.contains("max_tokens"));
      EXPECT_FALSE(body.contains("system"));
      ASSERT_EQ(msgs.size(), 4u);
      EXPECT_EQ(msgs[0], json({{"role", "system"}, {"content", std::string(nubo::kAiSystemPrompt)}}));
      // Takes off the system message, already checked, so that both providers' lists line up for
      // the three checks below.
      msgs.erase(0);
    }
    EXPECT_EQ(msgs[0], json({{"role", "user"}, {"content", "q1"}}));
    EXPECT_EQ(msgs[1], json({{"role", "assistant"}, {"content", "a1"}}));
    EXPECT_EQ(msgs[2], json({{"role", "user"}, {"content", user}}));
  }
  EXPECT_TRUE(nubo::kAiSystemPrompt.starts_with("你是 Markdown 文本助手。"));
  EXPECT_TRUE(nubo::kAiSystemPrompt.ends_with("以用户本轮提供的内容为准。"));
}

TEST(AiRequest, ConnectionsAreReusedAcrossJobs) {
  // The reply states its length, so the client knows where it ends without the connection closing,
  // and the connection can serve the next request. The calls run one after another; jobs running
  // at once could not share it.
  RawServer server([](const Request&) { return Script{t::send(t::sized_reply(chat("x"))), t::keep()}; });
  Fixture f;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(call(f.app, "main", "ai_rewrite", rewrite_args(server.url())).has_value());
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connections(), 1);
}

TEST(AiRequest, UpperCaseHttpProxyIsUsed) {
  RawServer proxy([](const Request&) { return Script{t::send(t::sse_head() + chat("via proxy"))}; });
  Fixture f;
  // The environment belongs to the whole process, so both variables must be gone before another
  // test runs. No ASSERT stands between here and the unsetenv calls, since a failed one would
  // return early and leave them set.
  setenv("HTTP_PROXY", proxy.url().c_str(), 1);
  // Names under .invalid are reserved and never resolve, so this reply can only come through the
  // proxy.
  call(f.app, "main", "ai_rewrite", rewrite_args("http://ai.invalid/v1"));
  setenv("NO_PROXY", "ai.invalid", 1);
  f.fake.clear();
  call(f.app, "main", "ai_rewrite", rewrite_args("http://ai.invalid/v1"));
  unsetenv("HTTP_PROXY");
  unsetenv("NO_PROXY");
  // Two calls but one request: the second, with its host listed in NO_PROXY, did not go to the
  // proxy.
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy is sent the full URL as the request target, where a server reached directly gets only
  // the path.
  EXPECT_EQ(proxy.requests()[0].target, "http://ai.invalid/v1/chat/completions");
  // With NO_PROXY the name is looked up directly and fails.
  EXPECT_EQ(f.events_of("main").back().event, "ai-error");
}

// The lower-case name wins over the upper-case one, and the scheme's own variable over ALL_PROXY,
// which is the fallback. HTTP_PROXY says nothing about https, so that row ends with no proxy.
TEST(AiRequest, ProxyChoiceFromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string scheme, proxy, no_proxy;
  } cases[] = {
      {{{"HTTP_PROXY", "http://p:1"}}, "http", "http://p:1", ""},
      {{{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}}, "http", "http://low:1", ""},
      {{{"HTTP_PROXY", "http://p:1"}}, "https", "", ""},
      {{{"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "socks5://a:1"}}, "https", "http://s:1", ""},
      {{{"all_proxy", "socks5://a:1"}, {"NO_PROXY", "localhost"}}, "http", "socks5://a:1", "localhost"},
      {{{"no_proxy", "a"}, {"NO_PROXY", "b"}}, "http", "", "a"},
      {{}, "https", "", ""},
  };
  for (const Case& c : cases) {
    // The variables come from a function, so the rows need not touch the process's environment. A
    // null pointer means unset. The pointers lead into the case's own map, which outlives the
    // call.
    auto got = nubo::proxy_from_env(c.scheme, [&](const char* n) -> const char* {
      auto it = c.env.find(n);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(got.proxy, c.proxy);
    EXPECT_EQ(got.no_proxy, c.no_proxy);
  }
}

// An origin is scheme, host in lower case and port, with the default port written out, so two
// spellings of one server compare equal: the first two rows both give port 443. What is not an
// http or https URL has no origin.
TEST(AiRequest, EndpointOrigins) {
  struct Case {
    std::string endpoint;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://API.example.com/v1", "https://api.example.com:443"},
      {"https://api.example.com:443/x", "https://api.example.com:443"},
      {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080"},
      {"http://localhost", "http://localhost:80"},
      {"file:///etc/passwd", std::nullopt},
      {"ftp://host/x", std::nullopt},
      {"", std::nullopt},
      {"just words", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(nubo::endpoint_origin(c.endpoint), c.origin) << c.endpoint;
}

// ---- rejections before anything is registered ----

TEST(AiRewrite, RejectionsInOrder) {
  RawServer server([](const Request&) { return Script{t::send(t::sse_head())}; });
  struct Case {
    std::string name;
    // Laid over a valid set of arguments. A null value replaces the member and does not remove it.
    json changes;
    std::string want;
  } cases[] = {
      {"blank endpoint before a blank key", {{"endpoint", " \u3000\t"}, {"apiKey", "  "}},
       "未配置 AI 端点（endpoint）。请在设置中填写。"},
      {"blank key", {{"apiKey", " \u00a0 "}}, "未配置 API Key。请在设置中填写。"},
      {"no key at all", {{"apiKey", nullptr}}, "未配置 API Key。请在设置中填写。"},
      {"temperature not a number", {{"temperature", "0.5"}},
       "invalid args `temperature` for command `ai_rewrite`: invalid type: string, expected a number"},
      {"history turn without content", {{"history", json::array({{{"role", "user"}}})}},
       "invalid args `history` for command `ai_rewrite`: invalid type: array, expected a list of {role, content}"},
      {"history turn with a number", {{"history", json::array({{{"role", "user"}, {"content", 1}}})}},
       "invalid args `history` for command `ai_rewrite`: invalid type: array, expected a list of {role, content}"},
      {"missing job id", {{"jobId", nullptr}},
       "invalid args `jobId` for command `ai_rewrite`: invalid type: null, expected a string"},
  };
  // The first case has both the endpoint and the key blank, so its message shows which is checked
  // first. Blank covers more than ASCII spaces: U+3000 and U+00A0 count too. A null key is treated
  // as a blank one, while a null job id is a type error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    json args = rewrite_args(server.url());
    for (auto& [k, v] : c.changes.items()) args[k] = v;
    // A rejected call fails in its reply and sends no event, the opposite of a job that fails
    // after it has started.
    EXPECT_EQ(call(f.app, "main", "ai_rewrite", args), nubo::Reply(std::unexpected(c.want)));
    EXPECT_TRUE(f.fake.events().empty());
    EXPECT_EQ(f.jobs(), 0u);
  }
  EXPECT_TRUE(server.requests().empty());
}

// ---- the registry ----

TEST(AiJobs, CancelRunningAndEndedJobs) {
  // One token, then 20 seconds of silence. The job is given five seconds to end, so it can only
  // get there by being cancelled, not by the script running out.
  RawServer server([](const Request&) { return Script{t::send(t::sse_head() + chat("a")), t::hold(20000)}; });
  Fixture f;
  auto job = start(f.app, "main", rewrite_args(server.url()));
  // Once the token has arrived, the job is known to be registered and reading. A cancel sent
  // sooner might find no job.
  f.wait_until([&] { return f.has_event("main", "ai-token"); });
  EXPECT_EQ(call(f.app, "main", "ai_cancel", {{"jobId", "ai-1"}}), nubo::Reply(json(true)));
  ASSERT_EQ(job.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the cancel wakes the job";
  EXPECT_EQ(job.get(), nubo::Reply(json(nullptr)));
  EXPECT_EQ(f.events_of("main"), (std::vector<Emitted>{tok("a"), end("ai-cancelled")}));
  // False for a job that has ended as well as for an id never used: the registry keeps no record
  // of old jobs.
  EXPECT_EQ(call(f.app, "main", "ai_cancel", {{"jobId", "ai-1"}}), nubo::Reply(json(false)));
  EXPECT_EQ(call(f.app, "main", "ai_cancel", {{"jobId", "never"}}), nubo::Reply(json(false)));
}

TEST(AiJobs, CancelWhileConnectingIsImmediate) {
  // Accepts and never answers.
  RawServer server([](const Request&) { return Script{t::hold(20000)}; });
  Fixture f;
  auto job = start(f.app, "main", rewrite_args(server.url()));
  // Both conditions are needed: the job is on the registry and its request has arrived, so it is
  // now waiting for the head of a reply that never comes.
  f.wait_until([&] { return f.jobs() == 1 && !server.requests().empty(); });
  EXPECT_EQ(call(f.app, "main", "ai_cancel", {{"jobId", "ai-1"}}), nubo::Reply(json(true)));
  ASSERT_EQ(job.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.events_of("main"), (std::vector<Emitted>{end("ai-cancelled")}));
}

TEST(AiJobs, OneIdInTwoWindowsAreTwoJobs) {
  // The 400 ms leave room to cancel one job before the text comes. The other job runs on and must
  // receive it.
  RawServer server([](const Request&) { return Script{t::send(t::sse_head()), t::hold(400), t::send(chat("late"))}; });
  Fixture f;
  auto a = start(f.app, "main", rewrite_args(server.url()));
  auto b = start(f.app, "file-1", rewrite_args(server.url()));
  f.wait_until([&] { return f.jobs() == 2; });
  // Jobs are told apart by window and id together, so this ends the job of "main" and leaves the
  // one of "file-1" under the same id.
  EXPECT_EQ(call(f.app, "main", "ai_cancel", {{"jobId", "ai-1"}}), nubo::Reply(json(true)));
  a.get();
  b.get();
  EXPECT_EQ(f.events_of("main"), (std::vector<Emitted>{end("ai-cancelled")}));
  EXPECT_EQ(f.events_of("file-1"),
            (std::vector<Emitted>{{"file-1", "ai-token", {{"job_id", "ai-1"}, {"delta", "late"}}},
                                  {"file-1", "ai-done", {{"job_id", "ai-1"}, {"message", nullptr}}}}));
}

TEST(AiJobs, ANewerJobUnderTheSameKeyCancelsTheOlder) {
  // Atomic because the server may answer from threads of its own. It is declared before the
  // server, which uses it by reference.
  std::atomic<int> n{0};
  RawServer server([&](const Request&) {
    if (n++ == 0) return Script{t::send(t::sse_head()), t::hold(20000)};
    return Script{t::send(t::sse_head() + chat("new"))};
  });
  Fixture f;
  auto older = start(f.app, "main", rewrite_args(server.url()));
  // The first request gets the long hold, so the older job's must have arrived before the newer
  // one starts; otherwise the two could swap scripts.
  f.wait_until([&] { return server.requests().size() == 1; });
  auto newer = start(f.app, "main", rewrite_args(server.url()));
  ASSERT_EQ(older.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  newer.get();
  // The two jobs' events interleave freely: the older one ends cancelled,
  // the newer one streams to its end.
  auto ev = f.events_of("main");
  auto cancelled = std::find(ev.begin(), ev.end(), end("ai-cancelled"));
  ASSERT_NE(cancelled, ev.end());
  // With the cancelled event taken out, what remains must be the newer job's events in their own
  // order.
  ev.erase(cancelled);
  EXPECT_EQ(ev, (std::vector<Emitted>{tok("new"), end("ai-done")}));
  EXPECT_EQ(f.jobs(), 0u);
}

TEST(AiJobs, ADestroyedWindowsJobsAreCancelled) {
  RawServer server([](const Request&) { return Script{t::send(t::sse_head()), t::hold(20000)}; });
  Fixture f;
  auto job = start(f.app, "file-1", rewrite_args(server.url()));
  auto other = start(f.app, "main", rewrite_args(server.url(), "openai", "ai-2"));
  f.wait_until([&] { return f.jobs() == 2; });
  f.fake.remove_window("file-1");
  // Passes the destroyed event on by hand, after the fake has dropped the window, so that the app
  // can cancel what the window had running.
  nubo::on_window_event(f.app, "file-1", nubo::shell::WindowEvent{nubo::shell::WindowEventKind::Destroyed, {}});
  ASSERT_EQ(job.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(f.jobs(), 1u);
  // Shows that the job of the other window was still running, and ends it, so that the get() below
  // does not sit out the 20 seconds.
  EXPECT_EQ(call(f.app, "main", "ai_cancel", {{"jobId", "ai-2"}}), nubo::Reply(json(true)));
  other.get();
}

// ---- line handling alone ----

TEST(AiLines, BufferKeepsOnlyTheUnfinishedLine) {
  nubo::LineBuffer buf;
  std::vector<std::string> lines;
  // Each line is copied into a string, so the checks don't depend on how long the view stays
  // valid.
  auto on = [&](std::string_view l) { lines.emplace_back(l); };
  buf.feed("ab", on);
  // Completes "abc", gives "de" without its carriage return, and keeps "f": one byte, as checked
  // next.
  buf.feed("c\nde\r\nf", on);
  EXPECT_EQ(buf.size(), 1u);
  buf.feed("\xff\n\n", on);
  // No line feed follows, so nothing comes out until flush(), which drops both carriage returns.
  // The line before it shows that a byte that isn't valid UTF-8 passes through untouched and that
  // an empty line is still handed on.
  buf.feed("tail\r\r", on);
  buf.flush(on);
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "de", "f\xff", "", "tail"}));
  EXPECT_EQ(buf.size(), 0u);
}

// The stream line reader against a general JSON parser: the same lines are
// accepted and the same members picked.
TEST(AiLines, ReaderAgreesWithAGeneralJsonParser) {
  // Besides plain lines these cover escapes and lone surrogates, broken UTF-8, duplicate members
  // (the last one counts, even if it is null), wrong types where text is expected, and number
  // forms JSON forbids. 1e400 is well formed but too large for a double, and the general parser
  // refuses it.
  const std::vector<std::string> inputs = {
      R"({"choices":[{"delta":{"content":"a\"b\\c\/\b\f\n\r\t"}}]})",
      R"({"choices":[{"delta":{"content":"\u4f60\ud83d\ude00\u0000"}}]})",
      R"({"choices":[{"delta":{"content":"\ud83d"}}]})",
      R"({"choices":[{"delta":{"content":"\ude00x"}}]})",
      R"({"choices":[{"delta":{"content":"\u12g4"}}]})",
      R"({"choices":[{"delta":{"content":"tab	raw"}}]})",
      "{\"choices\":[{\"delta\":{\"content\":\"\xc3\xa9\xe4\xbd\xa0\xf0\x9f\x98\x80\"}}]}",
      "{\"choices\":[{\"delta\":{\"content\":\"\xc0\xaf\"}}]}",
      "{\"choices\":[{\"delta\":{\"content\":\"\xed\xa0\x80\"}}]}",
      "{\"choices\":[{\"delta\":{\"content\":\"\xf4\x90\x80\x80\"}}]}",
      "{\"choices\":[{\"delta\":{\"content\":\"\xe4\xbd\"}}]}",
      R"({"choices":[{"delta":{"\u0063ontent":"escaped key"}}]})",
      R"({"choices":[{"delta":{"content":"first"}},{"delta":{"content":"second"}}]})",
      R"({"choices":[{"delta":{"content":"a","content":null}}]})",
      R"({"choices":[{"delta":{"content":null,"content":"b"}}]})",
      R"({"choices":[{"delta":{"content":"a"}}],"choices":[]})",
      R"({"choices":{"0":{"delta":{"content":"x"}}}})",
      R"({"choices":["x",{"delta":{"content":"y"}}]})",
      R"({"choices":[{"delta":{"content":["x"]}}]})",
      R"({"choices":[{"delta":{"content":""}}],"delta":{"text":"t"}})",
      R"({"choices":[{"delta":{"content":1}}],"delta":{"text":"t"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"hi"}})",
      R"({"delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":2048}})",
      R"({"delta":{"stop_reason":"end_turn"}})",
      R"({"choices":[{"delta":{},"finish_reason":"length"}]})",
      R"({"choices":[{"delta":{},"finish_reason":"stop"}]})",
      R"({"n":[-0,1.5e10,-2E-3,0.0,123456789012345678901234567890]})",
      R"({"n":1e400})",
      R"({"n":01})",
      R"({"n":1.})",
      R"({"n":.5})",
      R"({"n":-})",
      R"({"n":1e})",
      R"({"a":true,"b":false,"c":null,"d":[],"e":{}})",
      R"({"a":tru})",
      R"({"a":1,})",
      R"({"a" 1})",
      R"([1,2,])",
      R"({"a":1}x)",
      R"( {"a":1} )",
      R"("just a string")",
      R"(42)",
      R"()",
      R"({)",
      R"({"a":"unterminated)",
      std::string(300, '[') + std::string(300, ']'),
      std::string(100, '[') + std::string(100, ']'),
  };
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in.substr(0, 80));
    nubo::StreamFields got;
    const bool ours = nubo::read_stream_json(in, got);
    // With exceptions turned off, bad input gives a discarded value instead of a throw.
    json j = json::parse(in, nullptr, false);
    // Deep nesting aside, exactly what the general parser accepts.
    if (in.starts_with(std::string(300, '['))) {
      // The reader limits its depth, and the general parser does not: 300 levels are refused here,
      // while the input with 100 must be accepted by both.
      EXPECT_FALSE(ours);
      continue;
    }
    ASSERT_EQ(ours, !j.is_discarded());
    if (!ours) continue;
    // The members as the stream's rules name them: choices must be an array.
    auto at = [&](const std::string& ptr) -> std::optional<std::string> {
      // A JSON pointer's "0" also matches an object member named "0". Without this check,
      // {"choices":{"0":...}} would seem to hold a text that the reader rightly doesn't report.
      if (ptr.starts_with("/choices") && !(j.is_object() && j.contains("choices") && j["choices"].is_array())) {
        return std::nullopt;
      }
      json::json_pointer p(ptr);
      if (j.contains(p) && j.at(p).is_string()) return j.at(p).get<std::string>();
      return std::nullopt;
    };
    EXPECT_EQ(got.chat_text, at("/choices/0/delta/content"));
    EXPECT_EQ(got.delta_text, at("/delta/text"));
    // A missing reason is an empty optional, which never equals the text, so it compares as false.
    EXPECT_EQ(got.chat_length, at("/choices/0/finish_reason") == "length");
    EXPECT_EQ(got.delta_max_tokens, at("/delta/stop_reason") == "max_tokens");
  }
}

namespace {
bool same(const nubo::StreamLine& a, const nubo::StreamLine& b) {
  return a.token == b.token && a.cut_off == b.cut_off;
}
}  // namespace

// A line read after a line with text, by the same reader (which then may read
// it by its text alone), reads as it does alone.
TEST(AiLines, LineAfterALineWithTextReadsAsItDoesAlone) {
  // Stops just before the value of "content", so each row supplies the value and the closing
  // brackets itself, valid or not.
  const std::string chat_head = R"(data: {"choices":[{"delta":{"content":)";
  struct Case {
    // `before` is read first, to give the reader something to remember; `line` is the one under
    // test.
    std::string before, line;
  };
  const std::vector<Case> cases = {
      {chat_head + R"("a"}}]})", chat_head + R"("b c"}}]})"},
      {chat_head + R"("a"}}]})", chat_head + R"("\u4f60\n\"\ud83d\ude00"}}]})"},
      {chat_head + R"("a"}}]})", chat_head + "\"\xc3\xa9\xe4\xbd\xa0\"}}]}"},
      {chat_head + R"("a"}}]})", chat_head + R"("")" + "}}]}"},
      {chat_head + R"("")" + "}}]}", chat_head + R"("x")" + "}}]}"},
      // The middle is not one string: read whole.
      {chat_head + R"("a"}}]})", chat_head + R"(1}}]})"},
      {chat_head + R"("a"}}]})", chat_head + R"("a"},"x":{"y":"b"}}]})"},
      {chat_head + R"("a"}}]})", chat_head + R"("a","content":"b"}}]})"},
      {chat_head + R"("a"}}]})", chat_head + R"("a"}}]}"b"}}]})"},
      // Not a valid string: no text.
      {chat_head + R"("a"}}]})", chat_head + "\"a\tb\"}}]}"},
      {chat_head + R"("a"}}]})", chat_head + "\"\xff\"}}]}"},
      {chat_head + R"("a"}}]})", chat_head + "\"\xe4\xbd\"}}]}"},
      {chat_head + R"("a"}}]})", chat_head + R"("\u12g4"}}]})"},
      {chat_head + R"("a"}}]})", chat_head + R"("\ud83d"}}]})"},
      {chat_head + R"("a"}}]})", chat_head + R"("a}}]})"},
      // The text set last by a duplicate; a duplicate that takes it away.
      {chat_head + R"("a","content":"b"}}]})", chat_head + R"("a","content":"zz"}}]})"},
      {chat_head + R"("a","content":"b"}}]})", chat_head + R"("q","content":"b"}}]})"},
      {chat_head + R"("a","content":null}}]})", chat_head + R"("b","content":null}}]})"},
      {R"(data: {"choices":[{"delta":{"content":"a"}}],"choices":[]})",
       R"(data: {"choices":[{"delta":{"content":"b"}}],"choices":[]})"},
      // The end reason stays with the line.
      {chat_head + R"("a"},"finish_reason":"length"}]})", chat_head + R"("b"},"finish_reason":"length"}]})"},
      {chat_head + R"("a"},"finish_reason":"length"}]})", chat_head + R"("b"},"finish_reason":"stop"}]})"},
      // Both texts: the chat one wins, else the other.
      {R"(data: {"choices":[{"delta":{"content":"a"}}],"delta":{"text":"t"}})",
       R"(data: {"choices":[{"delta":{"content":"b"}}],"delta":{"text":"t"}})"},
      {R"(data: {"choices":[{"delta":{"content":1}}],"delta":{"text":"t"}})",
       R"(data: {"choices":[{"delta":{"content":1}}],"delta":{"text":"u"}})"},
      {R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"hi"}})",
       R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"ho"}})"},
      {R"(data: {"delta":{"text":"a","stop_reason":"max_tokens"}})",
       R"(data: {"delta":{"text":"b","stop_reason":"max_tokens"}})"},
      // Edges: white space, non-ASCII white space, no "data:".
      {"  " + chat_head + R"("a"}}]} )", "  " + chat_head + R"("b"}}]} )"},
      {chat_head + R"("a"}}]})" + "\xe3\x80\x80", chat_head + R"("b"}}]})" + "\xe3\x80\x80"},
      {chat_head + R"("a"}}]})", chat_head + R"("b"}}]})" + "\xe3\x80\x80"},
      {chat_head + R"("a"}}]})", "x" + chat_head.substr(1) + R"("b"}}]})"},
      {chat_head + R"("a"}}]})", R"(data: [DONE])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + " / " + c.line);
    nubo::StreamLineReader reader;
    EXPECT_TRUE(same(reader.read(c.before), nubo::parse_stream_line(c.before)));
    const nubo::StreamLine alone = nubo::parse_stream_line(c.line);
    // Copied before the next read, so that this reader too has seen only `before`. Copied
    // afterwards, it would already know the line it is about to skim.
    nubo::StreamLineReader skimmer = reader;
    EXPECT_TRUE(same(reader.read(c.line), alone));
    // Taken straight from a chunk, with what follows left alone.
    nubo::StreamLine skimmed;
    const std::string chunk = c.line + "\nnext";
    // Zero means the reader would not take the line this way, which is allowed: the line then goes
    // through read(). Only a line it does take has to match.
    if (size_t took = skimmer.skim(chunk, skimmed)) {
      // The count includes the line feed, so the caller goes on at "next".
      EXPECT_EQ(took, c.line.size() + 1);
      EXPECT_TRUE(same(skimmed, alone));
    }
  }
}

// The lines of a reply cut anywhere, read as the client reads them (lines
// like the last taken straight from the chunk), give what each line alone gives.
TEST(AiLines, ReplyCutAnywhereReadsAsItsLinesAlone) {
  // Lines of one shape follow each other, broken up by comments, CRLF ends, a bad byte, an end
  // reason and the other provider's events, so what the reader remembers keeps going stale. The
  // last line is cut after 20 bytes, inside its JSON and with no line feed, so it comes out only
  // through flush().
  const std::string reply = chat("a") + chat("bc") + ": keep-alive\n\n" + chat("\xe4\xbd\xa0") +
                            "data: {\"choices\":[{\"delta\":{\"content\":\"d\"}}]}\r\n\r\n" + chat("e") +
                            "data: {\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}\n" + chat("f") +
                            "data: {\"choices\":[{\"delta\":{\"content\":\"g\"},\"finish_reason\":\"length\"}]}\n" +
                            claude("h") + claude("i") + "data: [DONE]\n" + chat("j").substr(0, 20);
  // The expected lines: the reply fed in one piece, each line parsed alone, with no reader state
  // and no skimming.
  std::vector<nubo::StreamLine> want;
  {
    nubo::LineBuffer buf;
    auto on = [&](std::string_view l) { want.push_back(nubo::parse_stream_line(l)); };
    buf.feed(reply, on);
    buf.flush(on);
  }
  for (size_t piece : {size_t{1}, size_t{7}, size_t{50}, reply.size()}) {
    // Moving the first cut shifts all the later ones. With pieces of 7, first = 0 cuts at 7, 14,
    // 21 and first = 1 at 1, 8, 15. A piece as long as the reply gives two chunks at most, and a
    // first cut at 0 also feeds an empty chunk.
    for (size_t first = 0; first <= std::min(reply.size(), size_t{160}); ++first) {
      nubo::LineBuffer buf;
      nubo::StreamLineReader reader;
      std::vector<nubo::StreamLine> got;
      nubo::StreamLine skimmed;
      auto on = [&](std::string_view l) { got.push_back(reader.read(l)); };
      // Offered the rest of a chunk, it returns how many bytes it took, or 0 to leave the line to
      // the normal path. A line taken here must be recorded here, as `on` is not called for it;
      // both push to one list, which keeps the lines in order.
      auto skim = [&](std::string_view rest) {
        const size_t took = reader.skim(rest, skimmed);
        if (took) got.push_back(skimmed);
        return took;
      };
      buf.feed(std::string_view(reply).substr(0, first), on, skim);
      for (size_t at = first; at < reply.size(); at += piece) {
        // substr() stops at the end of the view, so the last piece may be shorter than the rest.
        buf.feed(std::string_view(reply).substr(at, piece), on, skim);
      }
      buf.flush(on);
      // An ASSERT, because the loop below indexes both lists by the length of one.
      ASSERT_EQ(got.size(), want.size()) << piece << " " << first;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(same(got[i], want[i])) << piece << " " << first << " line " << i;
      }
    }
  }
}

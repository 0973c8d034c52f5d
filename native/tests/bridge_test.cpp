// The dispatcher: argument decoding, rejections, threads, one reply per call.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "app/bridge.h"

using nubo::json;

namespace {

// The reply stays empty when the name is not handled, so the two fields tell an unknown command
// from one that failed.
struct Outcome {
  bool handled = false;
  std::optional<nubo::Reply> reply;
};

// The thread of each task is joined at once, so the locals captured by reference outlive it.
Outcome call(nubo::App& app, const std::string& name, json args) {
  Outcome out;
  std::promise<nubo::Reply> p;
  auto f = p.get_future();
  std::atomic<int> replies{0};
  out.handled = nubo::dispatch_command(
      app,
      nubo::Call{name, std::move(args), nubo::Caller{"main"},
                 [&](nubo::Reply r) {
                   // Only the first reply goes into the promise, because a second set_value would
                   // throw. Further replies are just counted and fail the check below.
                   if (replies++ == 0) p.set_value(std::move(r));
                 }},
      [](std::function<void()> t) { std::thread(std::move(t)).join(); });
  // An unhandled name never fills the promise, so waiting on the future would block forever.
  if (out.handled) {
    out.reply = f.get();
    EXPECT_EQ(replies.load(), 1) << name;
  }
  return out;
}

}  // namespace

TEST(Bridge, AppVersionAndUnknownNames) {
  nubo::App app;
  // Names must match exactly: a different case, a trailing space or an empty name is left
  // unhandled.
  struct Case { std::string name; bool handled; };
  for (const Case& c : std::vector<Case>{{"app_version", true},
                                         {"App_version", false},
                                         {"app_version ", false},
                                         {"", false},
                                         {"no_such_command", false}}) {
    auto o = call(app, c.name, json::object());
    EXPECT_EQ(o.handled, c.handled) << c.name;
    if (c.handled) {
      ASSERT_TRUE(o.reply->has_value());
      // The first star opens the optional, the second the Reply. The version is spelled out, so
      // this line has to change with it.
      EXPECT_EQ(**o.reply, json("2.4.0"));
    }
  }
}

TEST(Bridge, DecodeTable) {
  using nubo::ArgType;
  // The order of this table matters: the last case below breaks both path and onTop and expects
  // the message for path, which comes first.
  std::vector<nubo::ArgSpec> specs = {{"path", ArgType::String},
                                      {"onTop", ArgType::Bool},
                                      {"temperature", ArgType::Number},
                                      {"defaultName", ArgType::OptString},
                                      {"history", ArgType::ChatList},
                                      {"file", ArgType::Path},
                                      {"folder", ArgType::OptPath}};
  // The base arguments hold each required key and leave out defaultName and folder, the two
  // optional ones.
  json ok = {{"path", "/a"}, {"onTop", true}, {"temperature", 0.5}, {"file", "/b"},
             {"history", json::array({{{"role", "user"}, {"content", "hi"}}})}};
  // An empty error_has means that decoding must succeed; otherwise the message must contain that
  // text and also the command name.
  struct Case { std::string what; json args; std::string error_has; };
  // Both helpers change a copy of the base arguments, so each case differs from a valid call only
  // in what it names.
  auto with = [&](const char* k, json v) { json a = ok; a[k] = v; return a; };
  auto without = [&](const char* k) { json a = ok; a.erase(k); return a; };
  std::vector<Case> cases = {
      {"all present, optional missing", ok, ""},
      {"optional null", with("defaultName", nullptr), ""},
      {"optional string", with("defaultName", "x.md"), ""},
      {"extra key ignored", with("extra", 1), ""},
      {"missing path", without("path"), "missing required key path"},
      {"null for string", with("path", nullptr), "`path`"},
      {"number for string", with("path", 3), "`path`"},
      {"string for bool", with("onTop", "true"), "`onTop`"},
      {"string for number", with("temperature", "1"), "`temperature`"},
      {"number for optional", with("defaultName", 5), "`defaultName`"},
      {"bad chat entry", with("history", json::array({{{"role", "user"}}})), "`history`"},
      {"not an object", json::array(), "JSON object"},
      {"NUL in a path", with("file", std::string("/a\0b", 4)), "`file`"},
      {"NUL in an optional path", with("folder", std::string("\0", 1)), "`folder`"},
      {"number for a path", with("file", 1), "`file`"},
      {"optional path null", with("folder", nullptr), ""},
      {"NUL in a plain string is content", with("path", std::string("a\0", 2)), ""},
      // the first failing key in table order is reported
      {"two bad keys", [&] { json a = without("path"); a["onTop"] = 1; return a; }(), "path"},
  };
  for (const Case& c : cases) {
    // The result is empty on success and holds the message on failure, so a true value here means
    // an error.
    auto err = nubo::decode_args("cmd", specs, c.args);
    if (c.error_has.empty()) {
      EXPECT_FALSE(err) << c.what << ": " << err.value_or("");
    } else {
      ASSERT_TRUE(err) << c.what;
      EXPECT_NE(err->find(c.error_has), std::string::npos) << c.what << ": " << *err;
      EXPECT_NE(err->find("cmd"), std::string::npos) << c.what;
    }
  }
}

TEST(Bridge, NulInAPathTakesTheCommandsPrefix) {
  std::vector<nubo::ArgSpec> specs = {{"path", nubo::ArgType::Path}};
  // The explicit length 3 keeps the NUL in the string; built from the literal alone, it would stop
  // at "/a".
  json bad = {{"path", std::string("/a\0", 3)}};
  // With a prefix the message is just the prefix and the reason, without argument or command name.
  // Without one, the general "invalid args" form names both.
  EXPECT_EQ(nubo::decode_args("read_file_at", specs, bad, "读取失败: "),
            "读取失败: " + std::string(nubo::kNulInPath));
  EXPECT_EQ(nubo::decode_args("path_exists", specs, bad),
            "invalid args `path` for command `path_exists`: " + std::string(nubo::kNulInPath));
}

TEST(Bridge, ReplyOptionalString) {
  // Three results are kept apart: a string becomes a JSON string, an empty optional is a success
  // with null, and an error passes through unchanged.
  EXPECT_EQ(*nubo::reply_optional_string(std::optional<std::string>("x")), json("x"));
  EXPECT_EQ(*nubo::reply_optional_string(std::optional<std::string>()), json(nullptr));
  auto e = nubo::reply_optional_string(std::unexpected(std::string("bad")));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "bad");
}

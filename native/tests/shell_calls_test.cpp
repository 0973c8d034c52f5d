// The shell's own side of a call: the bridge object's window operations and
// the fallback channel's messages, with every wrong type, and the fitting of
// window sizes to the work area. No display is needed: decoding comes first.
#include <gtest/gtest.h>

#include <optional>

#include "shell/request_check.h"
#include "shell/work_area.h"

using nubo::shell::CommandReply;
using ojson = nlohmann::ordered_json;

namespace {

// Sends JSON text to the shell's call handling and compares the replies, without a window on
// screen. The helper passes one operation to handle_call and expects exactly one reply; the
// callback writes to local variables, so it must run before handle_call returns. The result is
// two-layered: the optional says whether a reply came, the reply inside it whether the operation
// succeeded. The tests cover wrong and missing arguments, bodies that are no object, the order of
// checks on fallback messages, and the limits on window sizes.
std::optional<CommandReply> call(const std::string& name, const std::string& body) {
  std::optional<CommandReply> got;
  int replies = 0;
  nubo::shell::handle_call("main", name, body, [&](CommandReply r) {
    ++replies;
    got = std::move(r);
  });
  EXPECT_EQ(replies, 1) << name << " " << body;
  return got;
}

// Wrong values for an argument of each type.
const std::vector<std::pair<std::string, std::string>> kNotANumber = {
    {"string", "\"100\""}, {"null", "null"}, {"array", "[1]"}, {"object", "{\"a\":1}"}, {"boolean", "true"},
    {"huge string", "\"" + std::string(1 << 20, '9') + "\""}};
// The values are raw JSON text that is pasted into a body. The number 1 is here because it must
// not pass for true.
const std::vector<std::pair<std::string, std::string>> kNotABool = {
    {"string", "\"yes\""}, {"number", "1"}, {"null", "null"}, {"array", "[]"}, {"object", "{}"}};
const std::vector<std::pair<std::string, std::string>> kNotAString = {
    {"number", "5"}, {"null", "null"}, {"array", "[\"https://x\"]"}, {"object", "{}"}, {"boolean", "false"},
    {"huge number", "1e308"}};

}  // namespace

TEST(ShellCalls, WindowOperationsRejectWrongTypesNamingTheArgument) {
  struct Op {
    std::string name;
    std::vector<std::pair<std::string, std::string>> good;  // key -> JSON value
    // Points to one of the lists above, which is tried in full on each argument of the operation.
    const std::vector<std::pair<std::string, std::string>>* bad;
  };
  const std::vector<Op> ops = {
      {"__window_set_size", {{"width", "800"}, {"height", "600"}}, &kNotANumber},
      {"__window_set_min_size", {{"width", "800"}, {"height", "600"}}, &kNotANumber},
      {"__window_set_fullscreen", {{"on", "true"}}, &kNotABool},
      {"__open_url", {{"url", "\"https://example.org/\""}}, &kNotAString},
  };
  auto body_of = [](const std::vector<std::pair<std::string, std::string>>& kv) {
    std::string b = "{";
    // A length above 1 means that a pair already follows the brace, so the comma goes only between
    // pairs, as in {"width":800,"height":600}.
    for (const auto& [k, v] : kv) b += (b.size() > 1 ? "," : "") + ("\"" + k + "\":" + v);
    return b + "}";
  };
  for (const Op& op : ops) {
    for (size_t i = 0; i < op.good.size(); ++i) {
      const std::string& key = op.good[i].first;
      for (const auto& [what, value] : *op.bad) {
        // Only one argument is spoilt and the others stay good, so the error has to name exactly
        // this one.
        auto args = op.good;
        args[i].second = value;
        auto r = call(op.name, body_of(args));
        ASSERT_TRUE(r && !r->has_value()) << op.name << " " << key << " " << what;
        // The backquotes belong to the search, so the key must appear as a marked name and not
        // just as part of another word.
        EXPECT_NE(r->error().find("`" + key + "`"), std::string::npos) << op.name << ": " << r->error();
      }
      auto args = op.good;
      // A left-out key has its own message, different from the one for a wrong type.
      args.erase(args.begin() + static_cast<long>(i));
      auto r = call(op.name, body_of(args));
      ASSERT_TRUE(r && !r->has_value()) << op.name << " without " << key;
      EXPECT_NE(r->error().find("missing required key " + key), std::string::npos) << r->error();
    }
  }
}

TEST(ShellCalls, BodiesThatAreNoObjectAreRejectedByEveryOperation) {
  const std::vector<std::string> names = {"__window_close",       "__window_destroy",   "__window_close_cancelled",
                                          "__window_set_size",    "__window_set_min_size", "__window_set_fullscreen",
                                          "__window_is_fullscreen", "__window_start_dragging", "__open_url"};
  for (const std::string& name : names) {
    // Most of these are valid JSON of the wrong kind. "{" is cut short, and 1e999 is too large for
    // a double.
    for (const std::string& body : {"5", "\"x\"", "null", "[]", "true", "{", "1e999"}) {
      // Operations that take no arguments, such as __window_close, must refuse these bodies too.
      auto r = call(name, body);
      ASSERT_TRUE(r && !r->has_value()) << name << " " << body;
      EXPECT_NE(r->error().find(name), std::string::npos) << r->error();
    }
  }
  // Well-typed, even far out of range: answered (no window here to act on).
  for (const std::string& body : {"{\"width\":100000,\"height\":100000}", "{\"width\":-1e308,\"height\":1e308}"}) {
    auto r = call("__window_set_size", body);
    ASSERT_TRUE(r && r->has_value()) << body << ": " << r->error();
  }
  // The body is a proper object, so only the name can be the reason for the refusal.
  auto r = call("__window_unknown", "{}");
  ASSERT_TRUE(r && !r->has_value());
  EXPECT_EQ(r->error(), "unknown command __window_unknown");
}

TEST(ShellCalls, FallbackMessagesAreCheckedKeyFirst) {
  const std::string key(64, 'a');
  using nubo::shell::read_fallback_message;
  struct Case {
    std::string raw;
    std::string error;  // empty: accepted
  };
  // The first nine rows have a missing, mistyped or different key and get the same bare answer,
  // even where `cmd` is absent too. Errors about `cmd` and `body` appear only once the key
  // matches. A missing `body` is accepted, while one of the wrong type is not.
  const std::vector<Case> cases = {
      {"", "refused"},
      {"5", "refused"},
      {"[\"" + key + "\"]", "refused"},
      {"{\"key\":1}", "refused"},
      {"{\"key\":null,\"cmd\":\"app_version\"}", "refused"},
      {"{\"key\":[\"x\"],\"cmd\":\"app_version\"}", "refused"},
      {"{\"key\":{\"k\":1},\"cmd\":\"app_version\"}", "refused"},
      {"{\"key\":\"" + std::string(64, 'b') + "\",\"cmd\":\"app_version\"}", "refused"},
      {"{\"cmd\":\"app_version\",\"body\":\"{}\"}", "refused"},
      {"{\"key\":\"" + key + "\",\"cmd\":5,\"body\":\"{}\"}", "invalid message: `cmd` must be a string"},
      {"{\"key\":\"" + key + "\"}", "invalid message: `cmd` must be a string"},
      {"{\"key\":\"" + key + "\",\"cmd\":\"x\",\"body\":5}", "invalid message: `body` must be a string"},
      {"{\"key\":\"" + key + "\",\"cmd\":\"x\",\"body\":{}}", "invalid message: `body` must be a string"},
      {"{\"key\":\"" + key + "\",\"cmd\":\"app_version\",\"body\":\"{}\"}", ""},
      {"{\"key\":\"" + key + "\",\"cmd\":\"app_version\"}", ""},
  };
  for (const Case& c : cases) {
    auto got = read_fallback_message(c.raw, key);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.raw << ": " << got.error();
      EXPECT_EQ(got->name, "app_version");
    } else {
      ASSERT_FALSE(got) << c.raw;
      EXPECT_EQ(got.error(), c.error) << c.raw;
    }
  }
  EXPECT_FALSE(read_fallback_message("{\"key\":\"\",\"cmd\":\"x\"}", ""));
}

TEST(ShellCalls, SizesFitTheWorkArea) {
  // The last two numbers are the upper limits for width and height.
  const nubo::shell::Area work{0, 27, 1920, 1053};
  struct Case {
    double w, h;
    int least, want_w, want_h;
  };
  // Sizes are held between `least` and the work area and rounded: 719.6 gives 720, 450.4 gives
  // 450, and 0 becomes 1 when `least` is 1. The limits must be applied before the conversion to
  // int, which is undefined for a value like 1e308.
  for (const Case& c : std::vector<Case>{{800, 600, 1, 800, 600},
                                         {100000, 100000, 1, 1920, 1053},
                                         {1e308, -1e308, 1, 1920, 1},
                                         {0, 0, 1, 1, 1},
                                         {0, 0, 0, 0, 0},
                                         {719.6, 450.4, 0, 720, 450}}) {
    // No case expects -1, so an output that was never written shows up as a failure.
    int w = -1, h = -1;
    nubo::shell::fit_size(c.w, c.h, work, c.least, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.w;
    EXPECT_EQ(h, c.want_h) << c.h;
  }
}

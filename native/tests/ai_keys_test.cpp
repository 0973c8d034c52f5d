// Key keeping on a real secret service: these run under
// native/tests/with-keyring (a private bus with its own keyring daemon, or
// "absent": a bus without one) and skip anywhere else.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ai/keys.h"
#include "app/bridge.h"
#include "command_support.h"
#include "fake_shell.h"
#include "raw_server.h"

using nubo::App;
using nubo::json;
using nubo::testing::call_command;
using nubo::testing::FakeShell;
using nubo::testing::RawServer;
using nubo::testing::Request;
using nubo::testing::Script;
namespace t = nubo::testing;

namespace {

// With the variable unset, getenv returns null; that is tested first because a std::string must
// not be built from null. Neither mode then matches, so the tests here skip.
bool keyring_is(const char* mode) {
  const char* v = std::getenv("NUBO_KEYRING");
  return v && std::string(v) == mode;
}

// The arguments carry no apiKey, so a job built from them has to find its key in the store under
// the given preset.
json rewrite(const std::string& endpoint, const std::string& preset) {
  return {{"jobId", "ai-1"},      {"provider", "openai"}, {"endpoint", endpoint},
          {"presetId", preset},   {"model", "m"},         {"temperature", 0.7},
          {"selected", ""},       {"instruction", "hi"},  {"contextBefore", ""},
          {"contextAfter", ""},   {"history", json::array()}};
}

// Success without a value is a Reply that holds JSON null, which is distinct from a Reply that
// holds an error.
const nubo::Reply kNull = json(nullptr);

}  // namespace

TEST(AiKeyStore, StoreReplaceDeleteLookup) {
  if (!keyring_is("present")) GTEST_SKIP() << "needs native/tests/with-keyring";
  App app;
  // The fake is set up on app.shell, so it is declared after the app and is destroyed before it.
  FakeShell fake(app.shell);
  const std::string origin = "https://api.example.com:443";
  // The lookup below finds "k1" under the origin with port 443, so the spaces around the key are
  // dropped, the https default port is filled in and the path /v1 plays no part.
  EXPECT_EQ(call_command(app, "set_ai_key", {{"presetId", "p1"}, {"key", " k1 "}, {"endpoint", "https://api.example.com/v1"}}), kNull);
  auto got = nubo::lookup_ai_key("p1", origin);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->kind, nubo::StoredKey::Kind::Found);
  EXPECT_EQ(got->key, "k1");
  // Replace, also under another origin: one entry remains.
  EXPECT_EQ(call_command(app, "set_ai_key", {{"presetId", "p1"}, {"key", "k2"}, {"endpoint", "http://127.0.0.1:9/v1"}}), kNull);
  EXPECT_EQ(nubo::lookup_ai_key("p1", "http://127.0.0.1:9")->key, "k2");
  // OtherOrigin, not Missing: the preset still has an entry, only bound elsewhere, and the lookup
  // keeps these two cases apart.
  EXPECT_EQ(nubo::lookup_ai_key("p1", origin)->kind, nubo::StoredKey::Kind::OtherOrigin);
  // Presets do not share keys.
  EXPECT_EQ(nubo::lookup_ai_key("p2", origin)->kind, nubo::StoredKey::Kind::Missing);
  // A blank key deletes; deleting again, or a missing preset, succeeds.
  EXPECT_EQ(call_command(app, "set_ai_key", {{"presetId", "p1"}, {"key", " \t"}}), kNull);
  // This asks at the origin k2 was bound to, so Missing means that the entry itself is gone and
  // not merely that the origin differs.
  EXPECT_EQ(nubo::lookup_ai_key("p1", "http://127.0.0.1:9")->kind, nubo::StoredKey::Kind::Missing);
  EXPECT_EQ(call_command(app, "set_ai_key", {{"presetId", "p1"}, {"key", ""}}), kNull);
  // With a blank key there is nothing to bind, so an endpoint that is null or left out is
  // accepted.
  EXPECT_EQ(call_command(app, "set_ai_key", {{"presetId", "nope"}, {"key", ""}, {"endpoint", nullptr}}), kNull);
  // A key needs an endpoint of the web to be bound to.
  for (json endpoint : {json(nullptr), json(""), json("file:///etc"), json("words")}) {
    json args = {{"presetId", "p3"}, {"key", "k"}, {"endpoint", endpoint}};
    EXPECT_FALSE(call_command(app, "set_ai_key", args).has_value()) << endpoint;
    // A rejected call must leave no entry. One stored anyway would show up here as Found or
    // OtherOrigin, even though the origin asked for is empty.
    EXPECT_EQ(nubo::lookup_ai_key("p3", "")->kind, nubo::StoredKey::Kind::Missing);
  }
}

TEST(AiKeyStore, AJobUsesTheKeyOnlyAtItsOrigin) {
  if (!keyring_is("present")) GTEST_SKIP() << "needs native/tests/with-keyring";
  // The answer holds a single content delta and no closing [DONE] line; the job is still expected
  // to end with ai-done.
  RawServer server([](const Request&) {
    return Script{t::send(t::sse_head() + "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n")};
  });
  App app;
  FakeShell fake(app.shell);
  ASSERT_EQ(call_command(app, "set_ai_key", {{"presetId", "pa"}, {"key", "stored-key"}, {"endpoint", server.url("/v1")}}), kNull);
  // The key was stored for /v1 and the job asks for /v1/. Only the origin is compared, so the
  // differing path does not matter.
  EXPECT_EQ(call_command(app, "ai_rewrite", rewrite(server.url("/v1/"), "pa")), kNull);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers["authorization"], "Bearer stored-key");
  ASSERT_FALSE(fake.events().empty());
  EXPECT_EQ(fake.events().back().event, "ai-done");

  // The same preset aimed at another origin: rejected before anything is sent.
  RawServer other([](const Request&) { return Script{t::send(t::sse_head())}; });
  // Drops the events of the first job, so that the check for no events below speaks of the two
  // refused jobs alone.
  fake.clear();
  auto r = call_command(app, "ai_rewrite", rewrite(other.url("/v1"), "pa"));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("另一个端点"), std::string::npos) << r.error();
  // Host and port are those of the stored key and only the scheme differs.
  auto r2 = call_command(app, "ai_rewrite", rewrite("https://127.0.0.1:" + std::to_string(server.port()) + "/v1", "pa"));
  EXPECT_FALSE(r2.has_value()) << "another scheme is another origin";
  EXPECT_TRUE(other.requests().empty());
  EXPECT_TRUE(fake.events().empty());
  // A typed key is not bound.
  json typed = rewrite(other.url("/v1"), "pa");
  // A key in the arguments goes ahead of the stored one: preset pa stays bound to the first
  // server, yet this job is sent to the other.
  typed["apiKey"] = "typed";
  EXPECT_EQ(call_command(app, "ai_rewrite", typed), kNull);
  EXPECT_EQ(other.requests().at(0).headers["authorization"], "Bearer typed");
  // A preset without a key.
  EXPECT_EQ(call_command(app, "ai_rewrite", rewrite(server.url("/v1"), "none")),
            nubo::Reply(std::unexpected(std::string("未配置 API Key。请在设置中填写。"))));
}

TEST(AiKeyAbsent, BothCommandsRejectWithoutASecretService) {
  if (!keyring_is("absent")) GTEST_SKIP() << "needs native/tests/with-keyring absent";
  App app;
  FakeShell fake(app.shell);
  // The endpoint is a valid one, so the rejection comes from the store and not from the endpoint
  // check.
  auto stored = call_command(app, "set_ai_key", {{"presetId", "p"}, {"key", "k"}, {"endpoint", "http://127.0.0.1:9"}});
  ASSERT_FALSE(stored.has_value());
  EXPECT_TRUE(stored.error().starts_with("密钥存储失败: ")) << stored.error();
  // Deleting an absent key succeeds when a service runs, but with no service to ask it has to be
  // an error.
  auto cleared = call_command(app, "set_ai_key", {{"presetId", "p"}, {"key", ""}});
  ASSERT_FALSE(cleared.has_value());
  auto job = call_command(app, "ai_rewrite", rewrite("http://127.0.0.1:9/v1", "p"));
  ASSERT_FALSE(job.has_value());
  EXPECT_TRUE(job.error().starts_with("读取密钥失败: ")) << job.error();
  EXPECT_TRUE(fake.events().empty());
  // A job that fails while its key is read must not stay registered.
  EXPECT_EQ(app.ai.jobs.with([](auto& m) { return m.size(); }), 0u);
}

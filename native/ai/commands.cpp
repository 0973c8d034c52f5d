// Bridge commands of this module: the AI job commands and the key keeping.
#include <memory>

#include "ai/client.h"
#include "ai/jobs.h"
#include "ai/keys.h"
#include "ai/panels.h"
#include "app/bridge.h"

namespace nubo {

namespace {

constexpr const char* kNoEndpoint = "未配置 AI 端点（endpoint）。请在设置中填写。";
constexpr const char* kNoKey = "未配置 API Key。请在设置中填写。";
constexpr const char* kKeyOtherOrigin =
    "已保存的 API Key 属于另一个端点地址。端点改到新的地址后，请在设置中重新填写 Key。";
constexpr const char* kBadEndpointForKey = "密钥存储失败: 端点不是有效的 http 或 https 地址";

using Key = std::pair<std::string, std::string>;
using Jobs = std::map<Key, CancelHandle>;

// The key for a job: a typed one (the connection test), else the preset's,
// which only serves the origin it was stored for.
std::expected<std::string, std::string> resolve_key(const AiRewriteArgs& a) {
  // A typed key that is blank after trimming counts as none, so the job falls back to the preset's
  // stored key.
  if (a.api_key) {
    std::string typed = trim_unicode(*a.api_key);
    if (!typed.empty()) return typed;
  }
  if (!a.preset_id) return std::unexpected(std::string(kNoKey));
  // The origin is the lookup key in the secret store. An endpoint that has none cannot match a
  // stored entry, so it gets the same message as a changed address.
  std::optional<std::string> origin = endpoint_origin(trim_unicode(a.endpoint));
  if (!origin) return std::unexpected(std::string(kKeyOtherOrigin));
  auto stored = lookup_ai_key(*a.preset_id, *origin);
  if (!stored) return std::unexpected(stored.error());
  switch (stored->kind) {
    case StoredKey::Kind::OtherOrigin: return std::unexpected(std::string(kKeyOtherOrigin));
    case StoredKey::Kind::Missing: return std::unexpected(std::string(kNoKey));
    case StoredKey::Kind::Found: break;
  }
  std::string key = trim_unicode(stored->key);
  if (key.empty()) return std::unexpected(std::string(kNoKey));
  return key;
}

// The payload always carries "message", as null when there is no text, so the page can read the
// field for each kind of ending.
json status_payload(const std::string& job_id, const std::optional<std::string>& message) {
  json p;
  p["job_id"] = job_id;
  p["message"] = message ? json(*message) : json(nullptr);
  return p;
}

// Errors found before the job is registered go back as the command's reply. From registration on,
// the outcome travels as one last event instead, and the reply is a plain null.
Reply ai_rewrite(App& app, const Caller& caller, const json& args) {
  AiRewriteArgs a = ai_rewrite_args_from(args);
  if (trim_unicode(a.endpoint).empty()) return std::unexpected(std::string(kNoEndpoint));
  auto key = resolve_key(a);
  if (!key) return std::unexpected(key.error());

  // Shared with the registry's cancel closure: a canceller may have taken that closure out of the
  // registry and still be calling it when this function returns.
  auto transfer = std::make_shared<AiTransfer>();
  // Registered before the request is built and sent, so a cancel can reach the job from its first
  // moment. The serial is kept to recognise this very entry at the end.
  const std::uint64_t serial =
      register_ai_job(app.ai, caller.label, a.job_id, [transfer] { transfer->cancel(); });

  auto send = [&](const std::string& event, const json& payload) {
    // A window that is gone simply misses its events.
    app.shell.emit_to(caller.label, event, payload);
  };
  AiEnding ending;
  if (std::optional<AiRequest> req = build_ai_request(a, *key)) {
    ending = run_ai_request(*req, *transfer, [&](const std::string& delta) {
      json p;
      p["job_id"] = a.job_id;
      p["delta"] = delta;
      send("ai-token", p);
    });
  } else {
    ending = {"ai-error", ai_bad_key_message()};
  }
  // Off the registry before the last event, so that a cancel after it answers
  // false; a cancel that won the race the other way still ends as cancelled.
  if (!unregister_ai_job(app.ai, caller.label, a.job_id, serial)) ending = {"ai-cancelled", std::nullopt};
  send(ending.event, status_payload(a.job_id, ending.message));
  return json(nullptr);
}

Reply ai_cancel(App& app, const Caller& caller, const json& args) {
  return json(cancel_ai_job(app.ai, caller.label, arg_str(args, "jobId")));
}

// A blank key means removal and needs no endpoint, since clearing goes by preset alone. Only
// storing a key requires a valid origin.
Reply set_ai_key(App&, const Caller&, const json& args) {
  const std::string preset = arg_str(args, "presetId");
  const std::string key = trim_unicode(arg_str(args, "key"));
  if (key.empty()) {
    auto r = clear_ai_key(preset);
    if (!r) return std::unexpected(r.error());
    return json(nullptr);
  }
  // A missing endpoint becomes an empty string, which has no origin, so it ends in the same error
  // as a malformed one.
  std::optional<std::string> origin = endpoint_origin(trim_unicode(arg_opt_str(args, "endpoint").value_or("")));
  if (!origin) return std::unexpected(std::string(kBadEndpointForKey));
  auto r = store_ai_key(preset, *origin, key);
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

}  // namespace

// Swaps the new handle in and takes the older one out in one step under the lock, so two jobs
// under one key are never both registered. The replaced job later fails its own unregister and
// reports itself as cancelled.
std::uint64_t register_ai_job(AiState& ai, const std::string& label, const std::string& job_id,
                              std::function<void()> cancel) {
  const std::uint64_t serial = ai.next_serial.fetch_add(1);
  CancelHandle older = ai.jobs.with([&](Jobs& m) {
    CancelHandle out;
    // try_emplace leaves an existing entry untouched, so the older handle can still be moved out
    // before it is overwritten.
    auto [it, fresh] = m.try_emplace(Key{label, job_id});
    if (!fresh) out = std::move(it->second);
    it->second = CancelHandle{serial, std::move(cancel)};
    return out;
  });
  if (older.cancel) older.cancel();  // outside the lock
  return serial;
}

// The serial guards a reused job id. If serial 7 was replaced by serial 8 under the same key, job
// 7 finds 8 here, gets false and leaves the newer entry in place.
bool unregister_ai_job(AiState& ai, const std::string& label, const std::string& job_id,
                       std::uint64_t serial) {
  return ai.jobs.with([&](Jobs& m) {
    auto it = m.find(Key{label, job_id});
    if (it == m.end() || it->second.serial != serial) return false;
    m.erase(it);
    return true;
  });
}

// Taking the entry out is what settles the race with the job's end: `unregister_ai_job` then
// returns false and the job ends as cancelled, even if its transfer had already finished.
bool cancel_ai_job(AiState& ai, const std::string& label, const std::string& job_id) {
  CancelHandle h = ai.jobs.with([&](Jobs& m) {
    CancelHandle out;
    auto it = m.find(Key{label, job_id});
    if (it != m.end()) {
      out = std::move(it->second);
      m.erase(it);
    }
    return out;
  });
  // A default handle has an empty function, which here means that no entry was found.
  if (!h.cancel) return false;
  h.cancel();
  return true;
}

// Handles are collected under the lock and called after it, as in the single cancel, so a callback
// never runs while the registry is held.
void cancel_window_ai_jobs(AiState& ai, const std::string& label) {
  std::vector<CancelHandle> gone = ai.jobs.with([&](Jobs& m) {
    std::vector<CancelHandle> out;
    for (auto it = m.begin(); it != m.end();) {
      if (it->first.first == label) {
        out.push_back(std::move(it->second));
        // erase returns the next entry, so the loop steps forward by hand only when it keeps one.
        it = m.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  });
  for (auto& h : gone) h.cancel();
}

std::vector<CommandRow> ai_commands() {
  std::vector<CommandRow> rows = {
      {"ai_rewrite",
       {{"jobId", ArgType::String},
        {"provider", ArgType::String},
        {"endpoint", ArgType::String},
        {"presetId", ArgType::OptString},
        {"apiKey", ArgType::OptString},
        {"model", ArgType::String},
        {"temperature", ArgType::Number},
        {"selected", ArgType::String},
        {"instruction", ArgType::String},
        {"contextBefore", ArgType::String},
        {"contextAfter", ArgType::String},
        {"history", ArgType::ChatList}},
       Runs::Task,
       ai_rewrite},
      {"ai_cancel", {{"jobId", ArgType::String}}, Runs::MainThread, ai_cancel},
      {"set_ai_key",
       {{"presetId", ArgType::String}, {"key", ArgType::String}, {"endpoint", ArgType::OptString}},
       Runs::Task,
       set_ai_key},
  };
  // The temporary list lives until the loop ends, so its rows can be moved out instead of copied.
  for (CommandRow& row : ai_panel_commands()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace nubo

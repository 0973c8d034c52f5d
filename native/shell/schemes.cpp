// The page scheme (serves the embedded page under its policy) and the bridge
// scheme (commands from the page), with the script-message fallback.
#include <libsoup/soup.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>

#include "shell/gobj.h"
#include "shell/main_thread.h"
#include "shell/request_check.h"
#include "shell/shell_internal.h"

namespace nubo::shell {

namespace {

// Answers both URI schemes. on_page_request serves texts cached in rt(), but parks page requests
// until rt().serving is set and delays the library texts until a frame is drawn. Commands arrive
// through on_ipc_request or on_script_message; both check the caller, then give handle_call a
// responder that may run late and on another thread, so the answer itself goes back through
// post_to_main. finish_with builds the scheme replies, apart from page-scheme failures, which end
// as GIO errors. The body limit works out at 512 * 2^20 = 536870912 bytes.
constexpr size_t kMaxBodyBytes = 512u << 20;  // a document is far smaller

// `body` is copied unless it is `stable` (lives, unchanged, to the end).
void finish_with(WebKitURISchemeRequest* req, guint status, const std::string& content_type,
                 const std::string& body, const std::vector<std::pair<std::string, std::string>>& extra = {},
                 bool stable = false) {
  GBytes* bytes = stable ? g_bytes_new_static(body.data(), body.size()) : g_bytes_new(body.data(), body.size());
  GObj<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so this one can go at once.
  g_bytes_unref(bytes);
  GObj<WebKitURISchemeResponse> resp(webkit_uri_scheme_response_new(stream.get(), body.size()));
  webkit_uri_scheme_response_set_status(resp.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(resp.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Put on refusals as well as results, so that the page can read the text of a 403 or 400 despite
  // the cross-origin fetch.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", rt().cfg.page_origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  for (auto& [k, v] : extra) soup_message_headers_append(headers, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(resp.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

using TextMaker = std::function<std::expected<std::string, std::string>()>;

// `cache` as the answer to `req`, filled on first use from `pending` (made
// ahead on a thread) or else by `make`; a failure to make it fails the request.
void serve_cached(WebKitURISchemeRequest* req, std::string& cache,
                  std::future<std::expected<std::string, std::string>>& pending, const TextMaker& make,
                  const char* type, const std::string& csp) {
  // get() waits for the thread if it is still working and leaves `pending` invalid. After a
  // failure the cache stays empty, so the next request goes to make() instead of a spent future.
  if (cache.empty()) {
    auto text = pending.valid() ? pending.get() : make();
    if (!text) {
      GErr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.error().c_str()));
      webkit_uri_scheme_request_finish_error(req, err.get());
      return;
    }
    cache = std::move(*text);
  }
  // A filled cache is never changed again.
  finish_with(req, 200, type, cache, {{"Content-Security-Policy", csp}}, true);
}

void serve_libraries(WebKitURISchemeRequest* req) {
  serve_cached(req, rt().libraries_html, rt().libraries_pending, rt().cfg.libraries_html, "text/plain; charset=utf-8",
               "default-src 'none'");
}

// Sending the library texts keeps the main loop busy for tens of
// milliseconds, and a window asks for them right after its first frame: the
// answer waits until the view has drawn that frame, or at most kHoldMs.
constexpr guint kHoldMs = 100;

// Owns one reference each to the request and the view. An id of 0 means that handler or source is
// not armed or has already ended.
struct HeldLibraries {
  WebKitURISchemeRequest* req;
  WebKitWebView* view;
  gulong draw_handler = 0;
  guint timeout = 0;
  guint idle = 0;
};

// Reached from the timeout or from the idle, whichever comes first; it disarms the others before
// freeing `held`, so no callback can see it afterwards. The caller zeroes its own id first,
// because its G_SOURCE_REMOVE already ends that source. With a draw at 16 ms the idle normally
// answers and the 100 ms timeout is removed here.
gboolean serve_held_libraries(gpointer data) {
  auto* held = static_cast<HeldLibraries*>(data);
  if (held->draw_handler) g_signal_handler_disconnect(held->view, held->draw_handler);
  if (held->timeout) g_source_remove(held->timeout);
  if (held->idle) g_source_remove(held->idle);
  serve_libraries(held->req);
  g_object_unref(held->req);
  g_object_unref(held->view);
  delete held;
  return G_SOURCE_REMOVE;
}

void hold_libraries(WebKitURISchemeRequest* req) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  // Without a view there is no draw to wait for.
  if (!view) {
    serve_libraries(req);
    return;
  }
  auto* held = new HeldLibraries{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req)), WEBKIT_WEB_VIEW(g_object_ref(view))};
  held->timeout = g_timeout_add(kHoldMs, +[](gpointer data) -> gboolean {
    static_cast<HeldLibraries*>(data)->timeout = 0;
    return serve_held_libraries(data);
  }, held);
  // Answered from an idle after the draw, so the frame is out first.
  held->draw_handler = g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
    auto* h = static_cast<HeldLibraries*>(data);
    // Disconnecting on the first draw keeps later frames from queueing a second idle for the same
    // `held`.
    g_signal_handler_disconnect(h->view, h->draw_handler);
    h->draw_handler = 0;
    h->idle = g_idle_add(+[](gpointer d) -> gboolean {
      static_cast<HeldLibraries*>(d)->idle = 0;
      return serve_held_libraries(d);
    }, h);
    return FALSE;
  }), held);
}

void on_page_request(WebKitURISchemeRequest* req, gpointer) {
  // Both addresses must match exactly; a query string added to the page's address already gives
  // "not found".
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  // The library texts: fetched by the page, never loaded as a document.
  if (uri && rt().cfg.libraries_html && rt().cfg.libraries_url == uri) {
    hold_libraries(req);
    return;
  }
  if (!uri || rt().cfg.page_url != uri) {
    GErr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(req, err.get());
    return;
  }
  if (!rt().serving) {
    // The reference keeps the request alive after this handler returns; serve_held_requests drops
    // it.
    rt().held_requests.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req)));
    return;
  }
  serve_cached(req, rt().page_html, rt().page_pending, rt().cfg.page_html, "text/html; charset=utf-8", rt().cfg.csp);
  // Started only when the texts are neither cached nor already being made. Assigning over a future
  // from std::async would block the main loop until its thread ended.
  if (rt().cfg.libraries_html && rt().libraries_html.empty() && !rt().libraries_pending.valid())
    rt().libraries_pending = std::async(std::launch::async, rt().cfg.libraries_html);
}

}  // namespace

// rt().serving must be true before this is called: on_page_request would otherwise park each
// request again. The list is moved out first, so the loop never walks a vector that
// on_page_request may append to.
void serve_held_requests() {
  auto held = std::move(rt().held_requests);
  rt().held_requests.clear();
  for (WebKitURISchemeRequest* req : held) {
    on_page_request(req, nullptr);
    g_object_unref(req);
  }
}

namespace {

// When `too_big` is set the returned text is only a part of the body, so the caller must test the
// flag first.
std::string read_body(WebKitURISchemeRequest* req, bool* too_big) {
  *too_big = false;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(req);  // transfer full
  if (!in) return {};
  GObj<GInputStream> holder(in);
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Tested after the append: a body of exactly the limit passes, and `out` exceeds it by at most
    // one 64 KiB chunk.
    if (out.size() > kMaxBodyBytes) {
      *too_big = true;
      break;
    }
  }
  return out;
}

std::string header(SoupMessageHeaders* h, const char* name) {
  if (!h) return {};
  const char* v = soup_message_headers_get_one(h, name);
  return v ? v : "";
}

// Answers a command once, on the main thread, however late.
CommandResponder responder_for(WebKitURISchemeRequest* req) {
  // Released by the deleter of `holder`, which posts the unref because the last copy of the
  // responder may die on a worker thread.
  g_object_ref(req);
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto holder = std::shared_ptr<WebKitURISchemeRequest>(req, [](WebKitURISchemeRequest* r) {
    GObject* o = G_OBJECT(r);
    post_to_main([o] { g_object_unref(o); });
  });
  return [holder, done](CommandReply reply) {
    // exchange returns the old value: the first reply sees false and goes on, a later one sees
    // true and is dropped. All copies of the responder share the flag.
    if (done->exchange(true)) return;
    post_to_main([holder, reply = std::move(reply)] {
      if (reply) finish_with(holder.get(), 200, "application/json", dump_json(*reply));
      else finish_with(holder.get(), 400, "text/plain; charset=utf-8", reply.error());
    });
  };
}

void on_ipc_request(WebKitURISchemeRequest* req, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(req);
  // A CORS preflight does not carry the key header itself, so it is answered before check_request
  // and runs no command.
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    finish_with(req, 204, "text/plain", "",
                {{"Access-Control-Allow-Methods", "POST"},
                 {"Access-Control-Allow-Headers", "Content-Type, X-Nubo-Key"}});
    return;
  }
  Win* w = find_window_by_view(webkit_uri_scheme_request_get_web_view(req));
  RequestFacts facts{method ? method : "", header(headers, "Origin"), header(headers, "X-Nubo-Key"),
                     w != nullptr};
  // `w` is dereferenced below without a test of its own, so check_request must refuse whenever
  // from_our_view is false. The body is read only after this point.
  if (auto refusal = check_request(facts, rt().key, rt().cfg.page_origin)) {
    finish_with(req, 403, "text/plain; charset=utf-8", *refusal);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(req);
  // The command name is the path without its leading slash, unescaped: "/a%20b" gives "a b". A
  // malformed escape yields null and so an empty name.
  GStr name(g_uri_unescape_string(path && path[0] == '/' ? path + 1 : "", nullptr));
  bool too_big = false;
  std::string body = read_body(req, &too_big);
  if (too_big) {
    finish_with(req, 400, "text/plain; charset=utf-8", "request body too large");
    return;
  }
  handle_call(w->label, name ? name.get() : "", body, responder_for(req));
}

// Fallback channel: the same call through a script message with reply.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  const std::string label = static_cast<const char*>(data);
  // The answer may come after this handler has returned. These two references are released in the
  // closure that `answer` posts, so `answer` must run exactly once per message.
  webkit_script_message_reply_ref(reply);
  JSCContext* ctx = jsc_value_get_context(value);
  g_object_ref(ctx);
  auto answer = [reply, ctx](const nlohmann::json& j) {
    std::string text = dump_json(j);
    // The text is built on the calling thread, but JSC values and the reply are touched only on
    // the main one.
    post_to_main([reply, ctx, text] {
      JSCValue* v = jsc_value_new_string(ctx, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  };
  GStr raw(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  auto call = read_fallback_message(raw ? raw.get() : "", rt().key);
  // A valid key is not enough: the window this channel was connected for must still be registered.
  if (call && !find_window(label)) call = std::unexpected(std::string("refused"));
  if (!call) {
    answer({{"ok", false}, {"error", call.error()}});
    return TRUE;
  }
  const auto& [name, body] = *call;
  auto done = std::make_shared<std::atomic<bool>>(false);
  handle_call(label, name, body, [answer, done](CommandReply r) {
    // A second reply would also release `reply` and `ctx` twice.
    if (done->exchange(true)) return;
    // The value travels as JSON text inside the JSON reply, so the receiver parses twice: a result
    // {"n":1} arrives as the string "{\"n\":1}".
    if (r) answer({{"ok", true}, {"value", dump_json(*r)}});
    else answer({{"ok", false}, {"error", r.error()}});
  });
  return TRUE;
}

}  // namespace

void connect_fallback_channel(WebKitUserContentManager* ucm, const std::string& label) {
  // The name must equal the detail after "::" in the signal below, or the handler is not called.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "nubo", nullptr);
  // The handler outlives the caller's string, so it gets its own copy, freed by the closure's
  // notify when the signal is disconnected.
  char* owned = g_strdup(label.c_str());
  g_signal_connect_data(ucm, "script-message-with-reply-received::nubo", G_CALLBACK(on_script_message),
                        owned, [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags(0));
}

void register_schemes(WebKitWebContext* ctx) {
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, rt().cfg.page_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(sec, "ipc");
  // The page's origin is not that of "ipc", so its fetches there are cross-origin and need the
  // scheme enabled for CORS, along with the headers that finish_with adds.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "ipc");
  webkit_web_context_register_uri_scheme(ctx, rt().cfg.page_scheme.c_str(), on_page_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "ipc", on_ipc_request, nullptr, nullptr);
}

}  // namespace nubo::shell

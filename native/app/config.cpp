/*
 * Builds the page's content-security policy and the description of the main window.
 */
#include "app/config.h"

#include "app/app.h"

namespace nubo {

std::string content_security_policy(const std::vector<std::string_view>& script_hashes) {
  // Each hash is added after a space and must already carry its quotes. Without 'unsafe-inline'
  // here, an inline script runs only if its hash is listed; an empty list leaves just 'self'.
  std::string script_src = "'self'";
  for (auto h : script_hashes) {
    script_src += ' ';
    script_src += h;
  }
  return "default-src 'self'; script-src " + script_src +
         "; worker-src 'self' blob:; style-src 'self'; style-src-attr 'unsafe-inline'; "
         "style-src-elem 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "font-src 'self' data:; connect-src 'self' ipc:; media-src 'self' data:; "
         "object-src 'none'; base-uri 'self'; form-action 'none'";
}

shell::WindowSpec main_window_spec() {
  shell::WindowSpec w;
  w.label = "main";
  w.title = kProductName;
  return w;
}

}  // namespace nubo

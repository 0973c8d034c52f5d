// Native file dialogs: GtkFileChooserNative answered through its "response"
// signal, never a nested loop; the calling worker thread waits.
#include <future>

#include "shell/gobj.h"
#include "shell/main_thread.h"
#include "shell/shell_internal.h"

namespace nubo::shell {

namespace {

// Made on the worker's heap, carried as the signal's user data and freed by on_response. The
// future keeps the promise's shared state alive, so the worker can still read the answer after
// this object is gone.
struct Pending {
  std::promise<std::optional<std::string>> answer;
};

// Takes ownership of `data`, so it must run once per Pending. Cancelling, closing, or accepting
// something with no local filename leaves `picked` empty, and the worker gets nullopt for each.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  std::optional<std::string> picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    GStr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (path) picked = path.get();
  }
  // A native dialog is no widget that a parent would destroy: this drops the reference its
  // constructor returned. The filename has to be read before.
  g_object_unref(dialog);
  p->answer.set_value(std::move(picked));
}

// The returned filter has a floating reference, which gtk_file_chooser_add_filter takes over.
GtkFileFilter* make_filter(const DialogFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, f.name.c_str());
  for (const std::string& ext : f.extensions) {
    if (ext == "*") {
      gtk_file_filter_add_pattern(filter, "*");
      continue;
    }
    // Case-insensitive pattern, e.g. *.[mM][dD]
    std::string pat = "*.";
    // Only ASCII letters become a bracket pair; other bytes are copied, so "mp3" gives
    // *.[mM][pP]3.
    for (char c : ext) {
      if (g_ascii_isalpha(c)) {
        pat += '[';
        pat += g_ascii_tolower(c);
        pat += g_ascii_toupper(c);
        pat += ']';
      } else {
        pat += c;
      }
    }
    gtk_file_filter_add_pattern(filter, pat.c_str());
  }
  return filter;
}

}  // namespace

std::optional<std::string> run_dialog_blocking(const DialogRequest& req) {
  if (on_main_thread()) return std::nullopt;  // would deadlock: callers run on workers
  auto* pending = new Pending;
  auto fut = pending->answer.get_future();
  post_to_main([req, pending] {
    // Looked up here because windows belong to the main thread; with none found, the dialog opens
    // without a parent.
    Win* parent = find_window(req.parent_label);
    GtkFileChooserAction action = req.kind == DialogKind::SaveFile ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : req.kind == DialogKind::OpenFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* accept = req.kind == DialogKind::SaveFile ? "_Save" : "_Open";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        req.title.c_str(), parent ? parent->window : nullptr, action, accept, "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (req.kind == DialogKind::SaveFile) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (req.default_name) gtk_file_chooser_set_current_name(chooser, req.default_name->c_str());
    }
    if (req.start_folder) gtk_file_chooser_set_current_folder(chooser, req.start_folder->c_str());
    for (const DialogFilter& f : req.filters) gtk_file_chooser_add_filter(chooser, make_filter(f));
    // Connected before the dialog is shown, so no response can come without a handler to free
    // `pending` and wake the worker.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return fut.get();
}

}  // namespace nubo::shell

// The commands that ask the user for a file with the shell's dialogs, and the
// one that opens the print dialog. The dialog rows run as tasks: the shell
// shows the dialog on the main thread while the task waits, and the task
// then reads or writes the chosen file off the main thread.
#include "files/dialogs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "app/paths.h"
#include "app/utf8.h"
#include "files/atomic_write.h"
#include "files/path_util.h"
#include "files/rows.h"
#include "files/text_file.h"

namespace nubo {

namespace {

using shell::DialogFilter;
using shell::DialogKind;
using shell::DialogRequest;

constexpr const char* kUntitledDocument = "未命名.md";
// Carries no extension because export_preset_name appends one.
constexpr const char* kUntitled = "未命名";

// `format` is compared with the page's argument, `extension` has no dot and serves both the dialog
// filter and the preset name, and `filter` is the label of that filter.
struct ExportFormat {
  std::string_view format;
  std::string_view extension;
  std::string_view filter;
};
constexpr std::array<ExportFormat, 3> kExportFormats = {
    {{"html", "html", "HTML"}, {"pdf", "pdf", "PDF"}, {"tex", "tex", "LaTeX"}}};
// Kept out of kExportFormats because it is the answer when nothing there matches.
constexpr ExportFormat kMarkdownExport = {"md", "md", "Markdown"};

// At most one of these is taken off a preset name, the first that matches.
constexpr std::array<std::string_view, 7> kKnownExtensions = {"md",  "markdown", "tex", "pdf",
                                                              "html", "htm",     "txt"};

// The match is exact, so "PDF" ends at Markdown just as a missing format does. The reference
// points at a namespace-level constant and outlives the call.
const ExportFormat& export_format(const std::optional<std::string>& format) {
  for (const ExportFormat& f : kExportFormats) {
    if (format && *format == f.format) return f;
  }
  return kMarkdownExport;
}

bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
  // Without this check, s.end() - suffix.size() below would point before the start of a shorter
  // string.
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(), [](char a, char b) {
    // The casts matter for names in UTF-8: where char is signed, bytes from 0x80 up are negative,
    // and tolower is undefined for those.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// A save dialog opens in the document's folder when the page names one that
// exists, else in the user's documents folder.
std::optional<std::string> save_start_folder(const json& args) {
  auto folder = arg_opt_str(args, "folder");
  // A relative folder is passed over rather than resolved. The error_code overload makes a failed
  // lookup count as "not a folder" instead of throwing.
  if (folder && folder->starts_with('/')) {
    std::error_code ec;
    if (std::filesystem::is_directory(*folder, ec)) return folder;
  }
  return documents_dir();
}

Reply pick_and_read(App& app, const Caller& caller, const json&) {
  DialogRequest req{.kind = DialogKind::OpenFile,
                    .parent_label = caller.label,
                    .filters = {{"Markdown", {"md", "markdown", "txt"}},
                                {"HTML", {"html", "htm"}},
                                {"所有文件", {"*"}}}};
  return pick_and_read_with(app, req, kUntitledDocument);
}

Reply save_as(App& app, const Caller& caller, const json& args) {
  DialogRequest req{.kind = DialogKind::SaveFile,
                    .parent_label = caller.label,
                    .filters = {{"Markdown", {"md", "markdown"}}},
                    .default_name = arg_opt_str(args, "defaultName").value_or(kUntitledDocument),
                    .start_folder = save_start_folder(args)};
  // The answer has two layers: the outer one fails when the dialog gave no answer, the inner one
  // is empty on cancel. Both must be checked before `**chosen` is read.
  auto chosen = ask_dialog(app, req);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return json(nullptr);
  // The write takes the path exactly as the dialog returned it; only the reply goes through
  // utf8_lossy.
  if (auto w = atomic_write(**chosen, arg_str(args, "content")); !w)
    return std::unexpected("写入失败: " + w.error());
  return json(utf8_lossy(**chosen));
}

// Only asks for a path and writes nothing. The same `format` picks the dialog filter and the
// preset extension, so the two agree.
Reply pick_save_path(App& app, const Caller& caller, const json& args) {
  auto format = arg_opt_str(args, "format");
  const ExportFormat& f = export_format(format);
  DialogRequest req{.kind = DialogKind::SaveFile,
                    .parent_label = caller.label,
                    .filters = {{std::string(f.filter), {std::string(f.extension)}}},
                    .default_name = export_preset_name(arg_opt_str(args, "defaultName"), format),
                    .start_folder = save_start_folder(args)};
  auto chosen = ask_dialog(app, req);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return json(nullptr);
  return json(utf8_lossy(**chosen));
}

Reply print_webview(App& app, const Caller& caller, const json&) {
  // The shell opens the dialog from an idle callback, after this reply.
  if (!app.shell.print_window) return std::unexpected(std::string("打印失败: printing is not available"));
  if (!app.shell.print_window(caller.label))
    return std::unexpected("打印失败: no window labelled " + caller.label);
  return json(nullptr);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> ask_dialog(App& app,
                                                                  const DialogRequest& req) {
  if (!app.shell.run_dialog) return std::unexpected(std::string("channel closed"));
  // An exception derived from std::exception stops here and becomes the same error as an unset
  // hook, so callers handle one kind of failure.
  try {
    return app.shell.run_dialog(req);
  } catch (const std::exception&) {
    return std::unexpected(std::string("channel closed"));
  }
}

Reply pick_and_read_with(App& app, const DialogRequest& req, const char* fallback_name) {
  auto chosen = ask_dialog(app, req);
  if (!chosen) return std::unexpected(chosen.error());
  // Cancel is not an error: the page gets null and no file is read.
  if (!*chosen) return json(nullptr);
  // Refers into `chosen`, which has to stay alive and unchanged until the reply is built.
  const std::string& path = **chosen;
  auto text = read_text_file(path);
  if (!text) return std::unexpected("读取失败: " + text.error());
  json picked = json::object();
  picked["name"] = utf8_lossy(file_name(path).value_or(fallback_name));
  picked["path"] = utf8_lossy(path);
  picked["content"] = std::move(*text);
  return picked;
}

// Takes off one known extension, then always appends the one for `format`. "Notes.MD" with "pdf"
// gives "Notes.pdf", "a.md.html" with "tex" gives "a.md.tex", and "report.v2" with no format gives
// "report.v2.md". Only a missing name gets the default; an empty one gives just ".md".
std::string export_preset_name(const std::optional<std::string>& default_name,
                               const std::optional<std::string>& format) {
  std::string base = default_name.value_or(kUntitled);
  for (std::string_view ext : kKnownExtensions) {
    std::string dotted = "." + std::string(ext);
    if (ends_with_ignoring_case(base, dotted)) {
      base.resize(base.size() - dotted.size());
      // Stopping here keeps an inner extension: "a.html.md" loses ".md" and must not go on to lose
      // ".html".
      break;
    }
  }
  return base + "." + std::string(export_format(format).extension);
}

std::vector<CommandRow> dialog_command_rows() {
  using enum ArgType;
  // The argument names must match the keys the handlers read. print_webview does not wait for the
  // user's answer, so it needs no task.
  return {
      {"pick_and_read", {}, Runs::Task, pick_and_read},
      {"save_as", {{"content", String}, {"defaultName", OptPath}, {"folder", OptPath}}, Runs::Task, save_as, "写入失败: "},
      {"pick_save_path", {{"defaultName", OptPath}, {"format", OptString}, {"folder", OptPath}}, Runs::Task,
       pick_save_path},
      {"print_webview", {}, Runs::MainThread, print_webview},
  };
}

}  // namespace nubo

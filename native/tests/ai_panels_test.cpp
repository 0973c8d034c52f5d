// The AI panel commands on the recording fake shell: where a panel opens,
// reuse of the marked panel, and where a panel's edits and close notice go.
#include <gtest/gtest.h>

#include "ai/panels.h"
#include "app/bridge.h"
#include "app/windows.h"
#include "fake_shell.h"

using nubo::App;
using nubo::json;
using nubo::testing::Emitted;
using nubo::testing::FakeShell;
using Strings = std::vector<std::string>;

namespace {

// The task runs inline on the calling thread, so a reply is in the local out before
// dispatch_command returns. A name that is not handled, or a command that does not answer, yields
// the error "no reply". Since each call has its own out, a call may be nested in another, as the
// window creation hook below does.
nubo::Reply call(App& app, const std::string& caller, const std::string& name, json args = json::object()) {
  std::optional<nubo::Reply> out;
  nubo::dispatch_command(app, nubo::Call{name, std::move(args), nubo::Caller{caller}, [&](nubo::Reply r) { out = std::move(r); }},
                         [](std::function<void()> task) { task(); });
  return out ? *out : std::unexpected(std::string("no reply"));
}

// The payload is passed on as an opaque string; the tests also send plain words such as "P1",
// which are not JSON.
json open_args(const std::string& payload = "{\"cursorPos\":0}", bool dark = false) {
  return {{"payload", payload}, {"dark", dark}};
}

}  // namespace

TEST(AiPanels, PositionBesideMainAndTheCascade) {
  struct Case {
    std::string name;
    std::set<std::string> windows;
    // The corner of the main window in unscaled pixels; empty stands for a position that can't be
    // read, which gives the same (120, 120) as having no main window.
    std::optional<std::pair<int, int>> main_at;
    // An unreadable scale counts as 1: main at (4, 4) gives 4 + 96 = 100 on both axes.
    std::optional<double> scale;
    // The expected place is main's corner plus 96, divided by the scale: (200 + 96) / 2 = 148 and
    // (100 + 96) / 2 = 98. Each open panel adds 36 to both axes, so one panel gives (184, 134),
    // and six panels bring the offset back to 0. Panels are counted, not read from their labels:
    // ai-panel-9 alone still adds a single step, 120 + 36 = 156.
    std::pair<int, int> want;
  } cases[] = {
      {"main at (200, 100), scale 2", {"main"}, std::pair{200, 100}, 2.0, {148, 98}},
      {"second panel", {"main", "ai-panel-1"}, std::pair{200, 100}, 2.0, {184, 134}},
      {"seventh panel starts again", {"main", "ai-panel-1", "ai-panel-2", "ai-panel-3", "ai-panel-4", "ai-panel-5", "ai-panel-6"},
       std::pair{200, 100}, 2.0, {148, 98}},
      {"no main", {"file-1"}, std::pair{200, 100}, 2.0, {120, 120}},
      {"no main, one panel", {"file-1", "ai-panel-9"}, std::nullopt, 1.0, {156, 156}},
      {"position unreadable", {"main"}, std::nullopt, 1.0, {120, 120}},
      {"scale unreadable", {"main"}, std::pair{4, 4}, std::nullopt, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    FakeShell fake(app.shell, c.windows);
    fake.set_geometry(c.main_at, c.scale);
    EXPECT_EQ(nubo::ai_panel_position(app), c.want);
  }
}

TEST(AiPanels, OpenCreatesAMenulessPanelOnTopWithItsPayloadQueued) {
  App app;
  FakeShell fake(app.shell, {"main"});
  fake.set_geometry(std::pair{0, 0}, 1.0);
  // The page of the new window asks for its payload while it is being created.
  std::optional<nubo::Reply> taken;
  // This runs inside open_ai_panel, so the payload must be queued under the new label before the
  // window is created; queued afterwards, the page would get null and open without its content.
  fake.set_on_create([&](const nubo::shell::WindowSpec& spec) {
    taken = call(app, spec.label, "take_ai_panel_content");
  });
  EXPECT_EQ(call(app, "main", "open_ai_panel", open_args("P1", true)), nubo::Reply(json("ai-panel-1")));
  EXPECT_EQ(taken, nubo::Reply(json("P1")));
  // Taking the payload also removes it, so a second request gets null.
  EXPECT_EQ(call(app, "ai-panel-1", "take_ai_panel_content"), nubo::Reply(json(nullptr)));
  auto spec = fake.created().at(0);
  EXPECT_EQ(spec.title, "Nubo AI");
  EXPECT_EQ(std::pair(spec.width, spec.height), std::pair(380, 200));
  EXPECT_EQ(std::pair(spec.min_width, spec.min_height), std::pair(300, 120));
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_FALSE(spec.centered);
  EXPECT_FALSE(spec.menu.has_value());
  // Main is at (0, 0) with scale 1, which leaves the bare offset of 96. The new panel does not
  // count itself in the cascade.
  EXPECT_EQ(spec.position, (std::pair{96, 96}));
  EXPECT_EQ(spec.dark, true);
  EXPECT_EQ(spec.background, "#0d1117");

  fake.set_create_fails(true);
  auto failed = call(app, "main", "open_ai_panel", open_args());
  EXPECT_EQ(failed, nubo::Reply(std::unexpected(std::string("创建 AI 窗口失败"))));
  // The payload is queued before creation, so a failed creation has to take it back: no window
  // will ever come to fetch it.
  EXPECT_TRUE(app.windows.pending_ai_payloads.get().empty());
}

TEST(AiPanels, TheMarkedPanelIsReusedUnminimizedAndRetargeted) {
  App app;
  FakeShell fake(app.shell, {"main", "file-1"});
  ASSERT_TRUE(call(app, "main", "open_ai_panel", open_args("A")).has_value());
  // Only a panel marks itself.
  EXPECT_FALSE(call(app, "main", "set_ai_panel_main", {{"label", "ai-panel-1"}, {"isMain", true}}).has_value());
  // The caller's label must equal the label it marks, so one panel can't mark another. In the next
  // line file-1 does name itself, but it is not a panel.
  EXPECT_FALSE(call(app, "ai-panel-1", "set_ai_panel_main", {{"label", "ai-panel-2"}, {"isMain", true}}).has_value());
  EXPECT_FALSE(call(app, "file-1", "set_ai_panel_main", {{"label", "file-1"}, {"isMain", true}}).has_value());
  EXPECT_EQ(app.windows.main_ai_panel.get(), std::nullopt);
  ASSERT_TRUE(call(app, "ai-panel-1", "set_ai_panel_main", {{"label", "ai-panel-1"}, {"isMain", true}}).has_value());
  EXPECT_EQ(call(app, "file-1", "is_ai_panel_main", {{"label", "ai-panel-1"}}), nubo::Reply(json(true)));

  fake.clear();
  EXPECT_EQ(call(app, "file-1", "open_ai_panel", open_args("B")), nubo::Reply(json("ai-panel-1")));
  // Reuse creates no window. The exact order is compared, and focus comes last, once the panel is
  // shown and no longer minimized.
  EXPECT_EQ(fake.calls(), (Strings{"show ai-panel-1", "unminimize ai-panel-1", "focus ai-panel-1"}));
  // The page of a reused panel is already loaded, so the payload goes to it as an event instead of
  // waiting in the queue.
  EXPECT_EQ(fake.events(), (std::vector<Emitted>{{"ai-panel-1", "ai-panel-payload", "B"}}));
  // Re-targeted: the edits now go to the document window.
  fake.clear();
  EXPECT_EQ(call(app, "ai-panel-1", "apply_ai_edit", {{"payload", "E"}}), nubo::Reply(json(true)));
  EXPECT_EQ(fake.events(), (std::vector<Emitted>{{"file-1", "apply-ai-edit", "E"}}));

  // A marked panel that is gone is forgotten and a new one opens.
  fake.remove_window("ai-panel-1");
  EXPECT_EQ(call(app, "main", "open_ai_panel", open_args("C")), nubo::Reply(json("ai-panel-2")));
  // A new panel does not inherit the mark; its page has to claim it with set_ai_panel_main.
  EXPECT_EQ(app.windows.main_ai_panel.get(), std::nullopt);
  // Unmarking leaves another panel's mark alone.
  ASSERT_TRUE(call(app, "ai-panel-2", "set_ai_panel_main", {{"label", "ai-panel-2"}, {"isMain", true}}).has_value());
  // Clearing takes effect only when the mark holds the caller's own label, so a late call from an
  // old panel can't unmark its successor.
  call(app, "ai-panel-1", "set_ai_panel_main", {{"label", "ai-panel-1"}, {"isMain", false}});
  EXPECT_EQ(app.windows.main_ai_panel.get(), "ai-panel-2");
  call(app, "ai-panel-2", "set_ai_panel_main", {{"label", "ai-panel-2"}, {"isMain", false}});
  EXPECT_EQ(app.windows.main_ai_panel.get(), std::nullopt);
}

TEST(AiPanels, EditsAndTheCloseNoticeGoToTheOpener) {
  App app;
  FakeShell fake(app.shell, {"main", "file-1"});
  ASSERT_EQ(call(app, "file-1", "open_ai_panel", open_args()), nubo::Reply(json("ai-panel-1")));
  fake.clear();
  EXPECT_EQ(call(app, "ai-panel-1", "apply_ai_edit", {{"payload", "E1"}}), nubo::Reply(json(true)));
  EXPECT_EQ(fake.events(), (std::vector<Emitted>{{"file-1", "apply-ai-edit", "E1"}}));
  // A window that opened no panel has nowhere to send edits.
  EXPECT_EQ(call(app, "main", "apply_ai_edit", {{"payload", "E"}}), nubo::Reply(json(false)));

  // The opener gone: nothing is applied elsewhere.
  fake.remove_window("file-1");
  // The window leaves the shell before the event is delivered, so the handler runs when the label
  // no longer exists.
  nubo::on_window_event(app, "file-1", {nubo::shell::WindowEventKind::Destroyed, {}});
  fake.clear();
  // Main is still open, yet the edit must not fall back to it, since it belongs to a document that
  // main did not open the panel for.
  EXPECT_EQ(call(app, "ai-panel-1", "apply_ai_edit", {{"payload", "E2"}}), nubo::Reply(json(false)));
  EXPECT_TRUE(fake.events().empty());

  // The first panel is still open but was never marked, so this opens a second one instead of
  // reusing it.
  ASSERT_EQ(call(app, "main", "open_ai_panel", open_args()), nubo::Reply(json("ai-panel-2")));
  fake.clear();
  fake.remove_window("ai-panel-2");
  nubo::on_window_event(app, "ai-panel-2", {nubo::shell::WindowEventKind::Destroyed, {}});
  EXPECT_EQ(fake.events(), (std::vector<Emitted>{{"main", "ai-panel-closed", "ai-panel-2"}}));
  // The opener entry goes with the panel, after it has served to address the close notice.
  EXPECT_FALSE(app.windows.ai_panel_openers.get().contains("ai-panel-2"));
}

TEST(AiPanels, OnTopDuringACloseAndAfterLoading) {
  App app;
  FakeShell fake(app.shell, {"main", "ai-panel-1", "ai-panel-2"});
  fake.set_focused("main");
  // Both panels exist in the shell from the start, but only those that have reported themselves
  // loaded are raised or lowered later.
  call(app, "ai-panel-1", "ai_panel_loaded");
  EXPECT_EQ(fake.calls(), (Strings{"on-top ai-panel-1"}));
  fake.clear();
  call(app, "main", "set_ai_panels_on_top", {{"onTop", false}});
  // The calling window is raised and focused before the panel is lowered. The second panel has not
  // loaded yet and is left alone.
  EXPECT_EQ(fake.calls(), (Strings{"on-top main", "focus main", "off-top ai-panel-1"}));
  // The state is kept so that a panel loading later can follow it.
  EXPECT_FALSE(app.windows.ai_panels_on_top.load());
  // A panel that loads during the prompt stays below it.
  fake.clear();
  call(app, "ai-panel-2", "ai_panel_loaded");
  EXPECT_TRUE(fake.calls().empty());
  call(app, "main", "set_ai_panels_on_top", {{"onTop", true}});
  // Panel 2 made no shell call when it loaded, but it was noted as loaded, so it is raised
  // together with the first.
  EXPECT_EQ(fake.calls(), (Strings{"off-top main", "on-top ai-panel-1", "on-top ai-panel-2"}));
  EXPECT_TRUE(app.windows.ai_panels_on_top.load());
  // Nothing of the program focused: the panels come off top.
  fake.set_focused(std::nullopt);
  fake.clear();
  call(app, "main", "set_ai_panels_on_top", {{"onTop", true}});
  // Even a request for on top lowers the panels when no window of the program has the focus, so
  // they don't cover other programs.
  EXPECT_EQ(fake.calls(), (Strings{"off-top main", "off-top ai-panel-1", "off-top ai-panel-2"}));
}

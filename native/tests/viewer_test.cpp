// Viewer windows: numbered with the other windows, their markup queued once,
// updates only to viewer windows.
#include <gtest/gtest.h>

#include "app/windows.h"
#include "fake_shell.h"
#include "files_support.h"

using nubo::json;
using nubo::testing::Emitted;
using nubo::testing::FakeShell;

namespace {

// Runs a command as if the window named by label had sent it, which matters for commands that
// answer by caller.
nubo::Reply call(nubo::App& app, const std::string& cmd, json args, const std::string& label = "main") {
  return files_test::call_command(app, cmd, std::move(args), label);
}

TEST(ViewerWindows, OpenedNumberedWithOtherWindowsAndTakenOnce) {
  nubo::App app;
  FakeShell fake(app.shell);
  // A file window took number 2 before.
  (void)nubo::next_window_label(app.windows, "file-");
  (void)nubo::next_window_label(app.windows, "file-");
  // The number comes from the counter shared with file windows: the two labels above used 1 and 2,
  // so this viewer is 3.
  nubo::Reply r = call(app, "open_viewer_window", {{"content", "<svg id='a'></svg>"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, json("mermaid-3"));
  ASSERT_EQ(fake.created().size(), 1u);
  const nubo::shell::WindowSpec spec = fake.created()[0];
  EXPECT_EQ(spec.label, "mermaid-3");
  EXPECT_EQ(spec.title, "Nubo Viewer");
  EXPECT_EQ(std::tuple(spec.width, spec.height, spec.min_width, spec.min_height), std::tuple(960, 720, 360, 280));
  EXPECT_TRUE(spec.centered);
  // Viewer windows carry no menu bar of their own, unlike document windows.
  EXPECT_FALSE(spec.menu.has_value());

  // Opened while the markup of mermaid-3 is still waiting, so two entries are queued at once.
  EXPECT_EQ(*call(app, "open_viewer_window", {{"content", "<img src='x'>"}}), json("mermaid-4"));
  // Each window takes its own markup, once; another window gets nothing.
  EXPECT_EQ(*call(app, "take_viewer_content", json::object(), "main"), json(nullptr));
  // Taken in the reverse of the opening order, which shows that the markup is found by the
  // caller's label and not by its place in a queue.
  EXPECT_EQ(*call(app, "take_viewer_content", json::object(), "mermaid-4"), json("<img src='x'>"));
  EXPECT_EQ(*call(app, "take_viewer_content", json::object(), "mermaid-3"), json("<svg id='a'></svg>"));
  // The first take removed the entry, so asking again gives null and not an error.
  EXPECT_EQ(*call(app, "take_viewer_content", json::object(), "mermaid-3"), json(nullptr));
}

TEST(ViewerWindows, AFailedWindowFailsTheCallAndQueuesNothing) {
  nubo::App app;
  FakeShell fake(app.shell);
  fake.set_create_fails(true);
  nubo::Reply r = call(app, "open_viewer_window", {{"content", "<svg></svg>"}});
  ASSERT_FALSE(r.has_value());
  // The message names number 1, so the label is drawn before the window is created.
  EXPECT_EQ(r.error(), "无法创建窗口: mermaid-1");
  // Markup left behind here would stay for good, as no window with that label exists to take it.
  EXPECT_TRUE(app.windows.pending_viewer_content.with([](auto& m) { return m.empty(); }));
}

TEST(ViewerWindows, UpdatesGoToLiveViewerWindowsOnly) {
  nubo::App app;
  // One live window of each kind, so a refused target can fail for its kind and not just for being
  // absent.
  FakeShell fake(app.shell, {"main", "mermaid-2", "file-3", "ai-panel-4"});
  struct Row {
    std::string target;
    bool reply;
  };
  for (const Row& row : std::vector<Row>{{"mermaid-2", true}, {"mermaid-9", false}, {"main", false},
                                         {"file-3", false}, {"ai-panel-4", false}, {"", false}}) {
    // A target that cannot be updated is an ordinary false reply, not an error. mermaid-9 has the
    // right prefix but no window, while file-3 has a window but the wrong prefix.
    nubo::Reply r = call(app, "emit_viewer_update", {{"target", row.target}, {"content", "<svg/>"}});
    ASSERT_TRUE(r.has_value()) << row.target << ": " << r.error();
    EXPECT_EQ(*r, json(row.reply)) << row.target;
  }
  // Six calls leave one event, so the refused targets caused no sending at all.
  EXPECT_EQ(fake.events(), (std::vector<Emitted>{{"mermaid-2", "viewer-update", json("<svg/>")}}));
  // Arguments of the wrong type are refused before the body runs.
  EXPECT_FALSE(call(app, "emit_viewer_update", {{"target", 2}, {"content", "x"}}).has_value());
  // Null is not accepted as empty markup; content has to be a string.
  EXPECT_FALSE(call(app, "open_viewer_window", {{"content", nullptr}}).has_value());
}

}  // namespace

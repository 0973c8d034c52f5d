// Routing files to windows, file ownership and window events, on real files
// in a temporary folder and a recording fake shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>
#include <unistd.h>

#include "ai/panels.h"
#include "app/bridge.h"
#include "app/windows.h"
#include "fake_shell.h"
#include "menu/menu.h"

namespace fs = std::filesystem;
using nubo::App;
using nubo::json;
using nubo::testing::Emitted;
using nubo::testing::FakeShell;
using Strings = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

namespace {

// A fresh folder with a.md, b.md, a link to a.md, a subfolder and a file
// whose name is not UTF-8. Its path is canonical.
struct Files {
  fs::path root;
  Files() {
    // mkdtemp fills in the X characters in place, which is why the string is not const and data()
    // is passed.
    std::string tmpl = (fs::temp_directory_path() / "nubo-windows-XXXXXX").string();
    // File owners are keyed by resolved paths. If the temporary folder were itself reached through
    // a link, expected keys built from an unresolved root would not match.
    root = fs::canonical(mkdtemp(tmpl.data()));
    // The file called nubo serves as the program path in second_launch, and "\xff.md" is a real
    // file whose name is not valid UTF-8.
    for (const char* name : {"a.md", "b.md", "nubo", "\xff.md"}) std::ofstream(root / name) << "# x\n";
    fs::create_directory(root / "sub");
    fs::create_symlink(root / "a.md", root / "link.md");
  }
  ~Files() {
    // The error_code forms are used because most tests have no locked folder, and an exception
    // must not leave a destructor.
    std::error_code ec;
    // One routing row takes away the permissions of this folder, and without them remove_all could
    // not empty it for an ordinary user.
    fs::permissions(root / "locked", fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
  std::string operator/(const std::string& name) const { return (root / name).string(); }
  // "{d}" stands for the folder in table rows.
  std::string expand(std::string s) const {
    // Replaces each occurrence in turn; with root /tmp/r, "{d}/sub/../a.md" becomes
    // "/tmp/r/sub/../a.md". The dots are kept, since some rows test such spellings.
    for (size_t at; (at = s.find("{d}")) != std::string::npos;) s.replace(at, 3, root.string());
    return s;
  }
};

// Sends a command through the real dispatcher as the given window and hands back its reply. A
// command that never replies becomes an error instead of an empty optional.
nubo::Reply invoke(App& app, const std::string& caller, const std::string& name, json args) {
  std::optional<nubo::Reply> out;
  // The last argument runs tasks at once on this thread, so the reply has arrived when
  // dispatch_command returns. The reply callback refers to the local out and relies on that.
  bool handled = nubo::dispatch_command(
      app, nubo::Call{name, std::move(args), nubo::Caller{caller}, [&](nubo::Reply r) { out = std::move(r); }},
      [](std::function<void()> task) { task(); });
  EXPECT_TRUE(handled) << name;
  if (!out) return std::unexpected(std::string("no reply"));
  return *out;
}

// key -> owner label
StringMap owners(App& app) {
  // Leaves out the spelling stored beside each label, so tests can compare plain key and label
  // pairs.
  StringMap out;
  for (const auto& [key, owner] : app.windows.file_owners.get()) out[key] = owner.label;
  return out;
}

// The member order matters: fake is built on app.shell, so app must come first. Destruction runs
// the other way, and the folder is deleted after the app is gone.
struct Env {
  Files d;
  App app;
  FakeShell fake{app.shell};

  void second_launch(Strings args, const std::string& cwd = "") {
    // The callback must skip this entry. Since the file exists, failing to do so would queue it
    // for main or open a window for it, and the routing rows would fail.
    args.insert(args.begin(), d / "nubo");  // the other launch's program path: a real file
    nubo::single_instance_callback(app, args, cwd);
  }
};

}  // namespace

TEST(Windows, RoutingTable) {
  struct Case {
    std::string what;
    // Optional setup, run before the fake's record is cleared, so calls made here do not count in
    // the expected lists.
    std::function<void(Env&)> before;
    Strings args;  // after the program path
    std::string cwd;
    // The path is kept as it was given, with a relative one joined to the launch's folder:
    // "sub/../b.md" from {d} is queued as {d}/sub/../b.md.
    StringMap pending;  // label -> queued path
    // Keys are the resolved form, so that same file is owned under {d}/b.md.
    StringMap owners;   // key -> label
    Strings calls;
    std::vector<Emitted> events;
  };
  // Raising a window is three calls in this order, and the comparison below is sensitive to order.
  const Strings raise_main = {"show main", "unminimize main", "focus main"};
  auto twice = [](const Strings& s) {
    Strings out = s;
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  // Once main has asked for its file, even without getting one, it no longer receives files from
  // later launches.
  auto take_main = [](Env& t) { nubo::take_window_file(t.app, "main"); };
  std::vector<Case> cases = {
      {"two files: the first to main, the second to a new window", nullptr,
       {"{d}/a.md", "{d}/b.md"}, "",
       {{"main", "{d}/a.md"}, {"file-1", "{d}/b.md"}},
       {{"{d}/a.md", "main"}, {"{d}/b.md", "file-1"}},
       {"create file-1"}, {}},
      {"the same file twice: one window, the owner raised and told", nullptr,
       {"{d}/a.md", "{d}/a.md"}, "",
       {{"main", "{d}/a.md"}}, {{"{d}/a.md", "main"}},
       raise_main, {{"main", "focus-file", "{d}/a.md"}}},
      {"other spellings reach the owner, told in the spelling it holds", nullptr,
       {"{d}/a.md", "{d}/link.md", "{d}/sub/../a.md"}, "",
       {{"main", "{d}/a.md"}}, {{"{d}/a.md", "main"}},
       twice(raise_main),
       {{"main", "focus-file", "{d}/a.md"}, {"main", "focus-file", "{d}/a.md"}}},
      {"folders, missing, non-UTF-8 names and options are skipped", nullptr,
       {"{d}/sub", "{d}/missing.md", "{d}/\xff.md", "--flag", "", "{d}/b.md"}, "",
       {{"main", "{d}/b.md"}}, {{"{d}/b.md", "main"}}, {}, {}},
      {"relative paths are the later launch's own", nullptr,
       {"a.md", "sub/../b.md"}, "{d}",
       {{"main", "{d}/a.md"}, {"file-1", "{d}/sub/../b.md"}},
       {{"{d}/a.md", "main"}, {"{d}/b.md", "file-1"}},
       {"create file-1"}, {}},
      {"after main asked for its file, a file gets a window of its own", take_main,
       {"{d}/a.md"}, "",
       {{"file-1", "{d}/a.md"}}, {{"{d}/a.md", "file-1"}}, {"create file-1"}, {}},
      {"a file held by a live window raises that window", [](Env& t) {
         // The owner claims the file through the link, so the key is a.md while the spelling it
         // holds is link.md. The expected event carries link.md, the name that window knows.
         t.fake.add_window("file-2");
         nubo::claim_file(t.app, "file-2", t.d / "link.md");
       },
       {"{d}/a.md"}, "",
       {}, {{"{d}/a.md", "file-2"}},
       {"show file-2", "unminimize file-2", "focus file-2"},
       {{"file-2", "focus-file", "{d}/link.md"}}},
      {"a file whose owner is gone opens as if unowned",
       [](Env& t) { nubo::register_file(t.app, "file-9", t.d / "a.md"); },
       {"{d}/a.md"}, "",
       {{"main", "{d}/a.md"}}, {{"{d}/a.md", "main"}}, {}, {}},
      {"no file arguments: nothing happens", nullptr, {"{d}/sub", "nope"}, "{d}", {}, {}, {}, {}},
      {"a window that cannot be created gets nothing", [](Env& t) {
         // Closes main to the file, so that a window has to be created and the failure set next is
         // really reached.
         nubo::take_window_file(t.app, "main");
         // The failed attempt is still recorded as a call, but neither a queued path nor an owner
         // may remain for a window that does not exist.
         t.fake.set_create_fails(true);
       },
       {"{d}/a.md"}, "", {}, {}, {"create file-1"}, {}},
  };
  if (geteuid() != 0) {  // root reads everything
    cases.push_back({"a file in a folder that cannot be searched is skipped",
                     [](Env& t) {
                       fs::create_directory(t.d.root / "locked");
                       std::ofstream(t.d.root / "locked" / "c.md") << "x";
                       // Taken away after c.md is written. Without search permission even asking
                       // about the file fails, and that must drop this one argument and not the
                       // b.md after it.
                       fs::permissions(t.d.root / "locked", fs::perms::none);
                     },
                     {"{d}/locked/c.md", "{d}/b.md"}, "",
                     {{"main", "{d}/b.md"}}, {{"{d}/b.md", "main"}}, {}, {}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own folder, app and shell, so counters and owners start afresh.
    Env t;
    if (c.before) c.before(t);
    // From here on, the record holds only what the launch itself causes.
    t.fake.clear();
    Strings args;
    for (const auto& a : c.args) args.push_back(t.d.expand(a));
    t.second_launch(args, t.d.expand(c.cwd));

    StringMap pending, owned;
    for (const auto& [k, v] : c.pending) pending[k] = t.d.expand(v);
    // Here the path is the key and the label the value, the reverse of the pending map above.
    for (const auto& [k, v] : c.owners) owned[t.d.expand(k)] = v;
    std::vector<Emitted> events;
    // Each payload in this table is a single path string, so it can be expanded as text.
    for (const Emitted& e : c.events) events.push_back({e.target, e.event, t.d.expand(e.payload.get<std::string>())});
    EXPECT_EQ(t.app.windows.pending_files.get(), pending);
    EXPECT_EQ(owners(t.app), owned);
    EXPECT_EQ(t.fake.calls(), c.calls);
    EXPECT_EQ(t.fake.events(), events);
  }
}

TEST(Windows, NewDocumentWindowAndSharedCounter) {
  Env t;
  auto& app = t.app;
  auto& fake = t.fake;
  const Files& d = t.d;
  // With main closed to files, each open below needs a window of its own.
  nubo::take_window_file(app, "main");
  // Set before the first open, because the menu bar is built in the language stored at that
  // moment.
  app.windows.menu_lang.set("en");
  nubo::open_file_in_window(app, d / "a.md");
  // One counter serves the different label prefixes. The file window took 1, so these two get 2
  // and 3.
  EXPECT_EQ(nubo::next_window_label(app.windows, "mermaid-"), "mermaid-2");
  EXPECT_EQ(nubo::next_window_label(app.windows, "ai-panel-"), "ai-panel-3");
  fake.set_create_fails(true);
  nubo::open_file_in_window(app, d / "b.md");  // uses up 4
  fake.set_create_fails(false);
  // The failed attempt has used up 4 and the number is not given back, so this window becomes
  // file-5.
  nubo::open_file_in_window(app, d / "b.md");

  auto created = fake.created();
  // Two and not three: the window that failed is not among the created ones.
  ASSERT_EQ(created.size(), 2u);
  const auto& w = created[0];
  EXPECT_EQ(w.label, "file-1");
  EXPECT_EQ(w.title, "a.md");
  EXPECT_EQ(std::tuple(w.width, w.height, w.min_width, w.min_height, w.centered),
            std::tuple(1200, 750, 720, 450, true));
  EXPECT_FALSE(w.always_on_top);
  // The bar in the language then stored.
  ASSERT_TRUE(w.menu.has_value());
  // Compares one submenu title with a bar built directly for "en", so the test does not fix the
  // wording.
  EXPECT_EQ(w.menu->submenus.at(1).text, nubo::build_menu("en").submenus.at(1).text);
  EXPECT_EQ(created[1].label, "file-5");
  EXPECT_EQ(created[1].title, "b.md");
  // Nothing is queued for file-4, the label whose window was never made.
  EXPECT_EQ(app.windows.pending_files.get(), (StringMap{{"file-1", d / "a.md"}, {"file-5", d / "b.md"}}));
}

TEST(Windows, TakeWindowFile) {
  Env t;
  auto& app = t.app;
  const Files& d = t.d;
  t.second_launch({d / "a.md"});
  // Main has not asked yet, so the file waits in its queue and no window is needed.
  ASSERT_EQ(app.windows.pending_files.get(), (StringMap{{"main", d / "a.md"}}));
  EXPECT_EQ(invoke(app, "main", "take_window_file", json::object()), json(d / "a.md"));
  // The first take emptied the entry, so a reload of the page does not get the file again.
  EXPECT_EQ(invoke(app, "main", "take_window_file", json::object()), json(nullptr));
  EXPECT_EQ(invoke(app, "file-1", "take_window_file", json::object()), json(nullptr));

  // Asking without a queued file still closes main to later files; another
  // window asking does not.
  App fresh;
  FakeShell fresh_shell(fresh.shell);
  EXPECT_EQ(invoke(fresh, "file-3", "take_window_file", json::object()), json(nullptr));
  // The flag belongs to main alone; a request from file-3 must leave main open to the next file.
  EXPECT_FALSE(fresh.windows.main_file_claimed.load());
  EXPECT_EQ(invoke(fresh, "main", "take_window_file", json::object()), json(nullptr));
  EXPECT_TRUE(fresh.windows.main_file_claimed.load());
  // Main has nothing queued at this point, yet the file goes to file-1: what counts is that main
  // has asked, not whether it received something.
  nubo::open_file_in_window(fresh, d / "a.md");
  EXPECT_EQ(fresh.windows.pending_files.get(), (StringMap{{"file-1", d / "a.md"}}));
}

TEST(Windows, OwnershipCommands) {
  struct Case {
    std::string what;
    std::string command;
    std::optional<std::string> owner;  // holds {d}/a.md under that spelling beforehand
    // When false, the owner entry stands but its window is missing, which is how a gone owner is
    // set up.
    bool owner_alive;
    std::string caller;
    std::string path;
    // For claim_file, true means another live window holds the file and the caller should not open
    // it, and false means the caller has it. The other two commands reply null.
    json reply;
    // No value means that no window owns the file afterwards. A gone owner is replaced by a claim
    // but stays after register or unregister, and unregister removes an entry only for its own
    // holder.
    std::optional<std::string> owner_after;  // of the path's key
    Strings calls;
    std::vector<Emitted> events;
  };
  std::vector<Case> cases = {
      {"claim: free file becomes the caller's", "claim_file", {}, false, "main", "{d}/a.md",
       false, "main", {}, {}},
      {"claim: the caller's own file changes nothing", "claim_file", "main", true, "main",
       "{d}/link.md", false, "main", {}, {}},
      {"claim: another live window is raised and told in its own spelling", "claim_file",
       "file-1", true, "main", "{d}/link.md", true, "file-1",
       {"show file-1", "unminimize file-1", "focus file-1"},
       {{"file-1", "focus-file", "{d}/a.md"}}},
      {"claim: a gone owner is replaced", "claim_file", "file-1", false, "main", "{d}/sub/../a.md",
       false, "main", {}, {}},
      {"claim: a missing file is keyed by its spelling", "claim_file", {}, false, "file-2",
       "{d}/missing.md", false, "file-2", {}, {}},
      {"register: free file becomes the caller's", "register_file", {}, false, "main",
       "{d}/link.md", nullptr, "main", {}, {}},
      {"register: another live owner stays", "register_file", "file-1", true, "main",
       "{d}/a.md", nullptr, "file-1", {}, {}},
      {"register: a gone owner stays too", "register_file", "file-1", false, "main",
       "{d}/a.md", nullptr, "file-1", {}, {}},
      {"unregister: the owner releases it, under any spelling", "unregister_file", "main", true,
       "main", "{d}/link.md", nullptr, {}, {}, {}},
      {"unregister: another window's file stays", "unregister_file", "file-1", true, "main",
       "{d}/a.md", nullptr, "file-1", {}, {}},
      {"unregister: a gone window's file stays", "unregister_file", "file-1", false, "main",
       "{d}/a.md", nullptr, "file-1", {}, {}},
      {"unregister: an unknown path changes nothing", "unregister_file", {}, false, "main",
       "{d}/missing.md", nullptr, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Env t;
    if (c.owner) {
      // Written straight into the map, because going through a claim would apply the very rules
      // under test. The entry holds the owner's label and then the spelling it knows.
      t.app.windows.file_owners.with([&](auto& m) { m[t.d / "a.md"] = {*c.owner, t.d / "a.md"}; });
      if (c.owner_alive) t.fake.add_window(*c.owner);
    }
    const std::string path = t.d.expand(c.path);
    EXPECT_EQ(invoke(t.app, c.caller, c.command, {{"path", path}}), c.reply);
    auto now = owners(t.app);
    // Looked up by the resolved key, so a row that passes link.md checks the owner of a.md, while
    // a missing file is found under the path as given.
    auto it = now.find(nubo::normalize_path(path));
    // Turns a missing entry into nullopt, so "no owner" and a label can be compared in one step.
    EXPECT_EQ(it == now.end() ? std::nullopt : std::optional(it->second), c.owner_after);
    EXPECT_EQ(t.fake.calls(), c.calls);
    std::vector<Emitted> events;
    for (const Emitted& e : c.events) events.push_back({e.target, e.event, t.d.expand(e.payload.get<std::string>())});
    EXPECT_EQ(t.fake.events(), events);
  }
}

TEST(Windows, NormalizePath) {
  Env t;
  const Files& d = t.d;
  // The working folder belongs to the whole process, so it is remembered here and put back at the
  // end for the tests that follow.
  const fs::path before = fs::current_path();
  fs::current_path(d.root);
  struct Case { std::string path, key; };
  // Existing files become absolute with links and dots resolved, while missing ones keep their
  // spelling, even "sub/../missing.md". The byte 0xFF turns into EF BF BD. The last row gives the
  // length 10, eight characters plus the zero byte and "x", because without it the string would
  // end at the zero byte; such a path comes back unchanged.
  for (const Case& c : std::vector<Case>{
           {"{d}/a.md", "{d}/a.md"},
           {"a.md", "{d}/a.md"},  // relative to the working folder
           {"./sub/../link.md", "{d}/a.md"},
           {"{d}/\xff.md", "{d}/\xEF\xBF\xBD.md"},
           {"{d}/missing.md", "{d}/missing.md"},
           {"sub/../missing.md", "sub/../missing.md"},
           {std::string("{d}/a.md\0x", 10), std::string("{d}/a.md\0x", 10)},
       }) {
    EXPECT_EQ(nubo::normalize_path(d.expand(c.path)), d.expand(c.key)) << c.path;
  }
  fs::current_path(before);
}

// A later launch hands a file over on its own thread while the page of
// "main" asks for its file: the file lands exactly once, never in a queue
// nobody reads and never with two owners.
TEST(Windows, HandOverRacingMainsRequest) {
  Env t;
  const Files& d = t.d;
  // Which thread comes first varies from round to round, so the race is repeated many times. Each
  // round needs a new App, since main's request changes state that later rounds would see.
  for (int round = 0; round < 2000; ++round) {
    App a;
    FakeShell shell(a.shell);
    std::optional<std::string> got;
    // Both threads count down and wait, so neither starts before the other is ready, which makes
    // the calls more likely to overlap.
    std::latch go(2);
    std::thread handover([&] {
      go.arrive_and_wait();
      nubo::single_instance_callback(a, {"nubo", d / "a.md"}, "");
    });
    go.arrive_and_wait();
    got = nubo::take_window_file(a, "main");
    // The state is read only after the join; earlier, the hand-over could still be changing it.
    handover.join();
    auto pending = a.windows.pending_files.get();
    // Main got the file, so the hand-over queued it before main asked. The queue must be empty and
    // main the single owner.
    if (got) {
      EXPECT_EQ(*got, d / "a.md");
      EXPECT_TRUE(pending.empty());
      EXPECT_EQ(owners(a), (StringMap{{d / "a.md", "main"}}));
    } else {
      // Main asked first and got nothing, so the file must wait for file-1. A copy left under
      // "main" would never be read, as the page does not ask again.
      ASSERT_EQ(pending, (StringMap{{"file-1", d / "a.md"}})) << "round " << round;
      EXPECT_EQ(owners(a), (StringMap{{d / "a.md", "file-1"}}));
    }
  }
}

// While a hand-over's window is being created, a claim of its file from
// another window defers to it instead of taking the file a second time.
TEST(Windows, ClaimWhileItsWindowIsBeingCreated) {
  Env t;
  // Closes main to files, so the hand-over is forced to create a window.
  nubo::take_window_file(t.app, "main");
  std::optional<bool> elsewhere;
  t.fake.set_on_create([&](const nubo::shell::WindowSpec&) {
    // Runs from inside the creation of file-1. The owner has to be recorded before the window is
    // made, and the claim must respect it although the window is not finished. It uses the link,
    // so the match is by resolved key.
    elsewhere = nubo::claim_file(t.app, "main", t.d / "link.md");
  });
  t.second_launch({t.d / "a.md"});
  // The optional also proves that the hook ran: left unset, it would not equal true.
  EXPECT_EQ(elsewhere, true);
  EXPECT_EQ(owners(t.app), (StringMap{{t.d / "a.md", "file-1"}}));
  EXPECT_EQ(t.app.windows.pending_files.get(), (StringMap{{"file-1", t.d / "a.md"}}));
}

// A hand-over opening a file in a new window while "main" claims the same
// file: one of them gets it, and the other defers to it.
TEST(Windows, HandOverRacingAClaim) {
  Env t;
  const Files& d = t.d;
  for (int round = 0; round < 2000; ++round) {
    App a;
    FakeShell shell(a.shell);
    // Without this the file could go straight to main's queue, and no window would compete with
    // the claim.
    nubo::take_window_file(a, "main");
    std::latch go(2);
    std::thread handover([&] {
      go.arrive_and_wait();
      // The two sides use different spellings of one file, so they meet only if both go by the
      // resolved path. Each spelling later shows which side a path came from.
      nubo::single_instance_callback(a, {"nubo", d / "link.md"}, "");
    });
    go.arrive_and_wait();
    bool elsewhere = nubo::claim_file(a, "main", d / "a.md");
    handover.join();
    auto pending = a.windows.pending_files.get();
    // The claim found the file taken, so the hand-over won: file-1 owns it and its queue holds
    // link.md, the spelling that launch gave.
    if (elsewhere) {
      ASSERT_EQ(owners(a), (StringMap{{d / "a.md", "file-1"}})) << "round " << round;
      EXPECT_EQ(pending, (StringMap{{"file-1", d / "link.md"}}));
    } else {
      ASSERT_EQ(owners(a), (StringMap{{d / "a.md", "main"}})) << "round " << round;
      EXPECT_TRUE(pending.empty());
      // The claim won, so the hand-over opened nothing and told main instead, using a.md, the
      // spelling main claimed.
      EXPECT_EQ(shell.events(), (std::vector<Emitted>{{"main", "focus-file", d / "a.md"}}));
    }
  }
}

TEST(Windows, DestroyPurgesAndCascades) {
  struct Case {
    std::string label;
    // Destroying main closes each other window, whereas a file window or a panel takes no other
    // window with it.
    Strings closes;
    std::vector<Emitted> events;
  };
  for (const Case& c : std::vector<Case>{
           {"file-1", {}, {}},
           {"ai-panel-3", {}, {{"main", "ai-panel-closed", "ai-panel-3"}}},
           {"main", {"close ai-panel-3", "close file-1", "close mermaid-2"}, {}},
       }) {
    SCOPED_TRACE(c.label);
    App a;
    FakeShell shell(a.shell, {"main", "file-1", "mermaid-2", "ai-panel-3"});
    auto& ws = a.windows;
    // Gives each of the four windows one entry in every per-window store and two owned files, so
    // the purge of one window can be told from a purge of too much.
    for (const std::string l : {"main", "file-1", "mermaid-2", "ai-panel-3"}) {
      ws.pending_files.with([&](auto& m) { m[l] = "p"; });
      ws.pending_viewer_content.with([&](auto& m) { m[l] = "v"; });
      ws.pending_ai_payloads.with([&](auto& m) { m[l] = "{}"; });
      ws.loaded_ai_panels.with([&](auto& s) { s.insert(l); });
      ws.file_owners.with([&](auto& m) {
        m["/x/" + l + "/1"] = {l, "1"};
        m["/x/" + l + "/2"] = {l, "2"};
      });
    }
    ws.main_ai_panel.set("ai-panel-3");
    // Records main as the window that opened the panel; main is the one expected to hear
    // ai-panel-closed when the panel goes.
    ws.ai_panel_openers.with([](auto& m) { m["ai-panel-3"] = "main"; });
    // The window about to be destroyed holds the focus record, so its label has to be cleared.
    ws.last_focused.set(c.label);
    nubo::on_window_event(a, c.label, {nubo::shell::WindowEventKind::Destroyed, {}});

    for (const auto& m : {ws.pending_files.get(), ws.pending_viewer_content.get(), ws.pending_ai_payloads.get()}) {
      // Three of the four entries remain, so the destroyed window lost its own and the others were
      // left alone.
      EXPECT_EQ(m.size(), 3u);
      EXPECT_FALSE(m.contains(c.label));
    }
    EXPECT_EQ(ws.loaded_ai_panels.get().size(), 3u);
    EXPECT_FALSE(ws.loaded_ai_panels.get().contains(c.label));
    auto own = owners(a);
    // Four windows with two files each make 8 entries, and removing one window's pair leaves 6.
    EXPECT_EQ(own.size(), 6u);
    for (const auto& [key, label] : own) EXPECT_NE(label, c.label) << key;
    EXPECT_EQ(ws.last_focused.get(), std::nullopt);
    // The panel remembered for main stays set even when that very panel is the one destroyed.
    EXPECT_EQ(ws.main_ai_panel.get(), "ai-panel-3");
    EXPECT_EQ(shell.calls(), c.closes);
    EXPECT_EQ(shell.events(), c.events);

    // Focus that rests elsewhere is kept.
    ws.last_focused.set("mermaid-2");
    // In the first row this is the second such event for file-1, so a repeated one must do no
    // harm. The focus record names another window and must survive.
    nubo::on_window_event(a, "file-1", {nubo::shell::WindowEventKind::Destroyed, {}});
    EXPECT_EQ(ws.last_focused.get(), "mermaid-2");
  }
}

TEST(Windows, DestroyedOwnersFileOpensAnew) {
  Env t;
  auto& app = t.app;
  auto& fake = t.fake;
  const Files& d = t.d;
  nubo::take_window_file(app, "main");
  t.second_launch({d / "a.md"});
  // The window is gone from the shell before the event arrives, so handling the event cannot
  // depend on the window still being there.
  fake.remove_window("file-1");
  // Empties the queue as the page would, which leaves the owner entry as what the event has to
  // purge.
  nubo::take_window_file(app, "file-1");
  nubo::on_window_event(app, "file-1", {nubo::shell::WindowEventKind::Destroyed, {}});
  t.second_launch({d / "a.md"});
  // The new window is file-2: the number of a destroyed window is not used again.
  EXPECT_EQ(owners(app), (StringMap{{d / "a.md", "file-2"}}));
}

TEST(Windows, FocusBookkeeping) {
  struct Case {
    bool on_top;
    nubo::shell::WindowEventKind kind;
    std::optional<std::string> focused_after;
    // Goes up when focus comes in while panels are kept on top, and a pending focus-loss check
    // later compares against it. With that setting off it stays at 0.
    std::uint64_t generation_after;
    Strings calls;
  };
  using K = nubo::shell::WindowEventKind;
  for (const Case& c : std::vector<Case>{
           // only loaded panels that still exist are put on top
           {true, K::FocusIn, "file-1", 1, {"on-top ai-panel-1"}},
           {false, K::FocusIn, "file-1", 0, {}},
           {false, K::FocusOut, "main", 0, {}},  // losing focus does not clear it
       }) {
    SCOPED_TRACE(std::to_string(c.on_top) + " " + std::to_string(int(c.kind)));
    App a;
    FakeShell shell(a.shell, {"main", "file-1", "ai-panel-1", "ai-panel-2"});
    // ai-panel-9 is listed as loaded but has no window, and main is a live window but no panel. In
    // return ai-panel-2 has a window but is not loaded. That leaves ai-panel-1 as the one panel to
    // raise.
    a.windows.loaded_ai_panels.set({"ai-panel-1", "ai-panel-9", "main"});
    a.windows.ai_panels_on_top = c.on_top;
    a.windows.last_focused.set("main");
    nubo::on_window_event(a, "file-1", {c.kind, {}});
    EXPECT_EQ(a.windows.last_focused.get(), c.focused_after);
    EXPECT_EQ(a.windows.focus_generation.load(), c.generation_after);
    EXPECT_EQ(shell.calls(), c.calls);
  }
}

TEST(Windows, FocusLossCheck) {
  struct Case {
    std::string what;
    bool later_focus_change;
    std::optional<std::string> focused;
    Strings calls;
  };
  for (const Case& c : std::vector<Case>{
           {"focus left the program", false, std::nullopt, {"off-top ai-panel-1"}},
           {"focus moved to another window of ours", true, "ai-panel-1", {}},
           {"a window of ours has focus", false, "main", {}},
           {"a later change, focus outside", true, std::nullopt, {}},
       }) {
    SCOPED_TRACE(c.what);
    App a;
    FakeShell shell(a.shell, {"main", "ai-panel-1", "ai-panel-2"});
    // ai-panel-2 exists but is not loaded, so it must not show up in the calls.
    a.windows.loaded_ai_panels.set({"ai-panel-1"});
    a.windows.focus_generation = 7;
    // Stands for a focus change after the loss was noted: the check below still carries 7, finds 8
    // and must do nothing, whatever has focus.
    if (c.later_focus_change) a.windows.focus_generation = 8;
    shell.set_focused(c.focused);
    // The panels come off top when the number still matches and no window of ours is focused. Each
    // other row breaks at least one of the two conditions.
    nubo::focus_loss_check(a, 7);
    EXPECT_EQ(shell.calls(), c.calls);
  }
}

// A loss arms one 150 ms main-loop timer; when it runs, the panels come off
// top only if no focus change came meanwhile and no window of ours has focus.
TEST(Windows, FocusLossTimer) {
  using nubo::shell::WindowEventKind;
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, WindowEventKind>> events;  // before the timer runs
    std::optional<std::string> focused;                            // when it runs
    Strings calls;
    // Filled when a later loss came while the first timer was running: the timer then finds a
    // newer state and starts a fresh wait.
    std::vector<unsigned> rearmed;  // timers pending after the first ran
  };
  const auto out = WindowEventKind::FocusOut;
  const auto in = WindowEventKind::FocusIn;
  for (const Case& c : std::vector<Case>{
           {"focus left the program", {{"main", out}}, std::nullopt, {"off-top ai-panel-1"}, {}},
           {"another window of ours gained it within 150 ms", {{"main", out}, {"file-1", in}}, "file-1",
            {"on-top ai-panel-1"}, {}},
           {"gained and lost again: the last loss waits its own 150 ms", {{"main", out}, {"file-1", in}, {"file-1", out}},
            std::nullopt, {"on-top ai-panel-1"}, {150}},
       }) {
    SCOPED_TRACE(c.what);
    App a;
    FakeShell shell(a.shell, {"main", "file-1", "ai-panel-1"});
    a.windows.loaded_ai_panels.set({"ai-panel-1"});
    for (const auto& [label, kind] : c.events) nubo::on_window_event(a, label, {kind, {}});
    // One timer at most, whatever came before it ran.
    EXPECT_EQ(shell.pending_timers(), (std::vector<unsigned>{150}));
    // Set after the events, because the timer asks which window has focus when it runs, not when
    // the loss happened.
    shell.set_focused(c.focused);
    shell.fire_timers();
    EXPECT_EQ(shell.calls(), c.calls);
    // In the last row the first run leaves the panel on top and arms another 150 ms, so the later
    // loss gets its full wait.
    EXPECT_EQ(shell.pending_timers(), c.rearmed);
    if (!c.rearmed.empty()) {
      // Nothing changed during the second wait and no window has focus, so this run takes the
      // panel off top.
      shell.fire_timers();
      EXPECT_EQ(shell.calls(), (Strings{"on-top ai-panel-1", "off-top ai-panel-1"}));
    }
  }
  // With the panels not kept on top nothing is armed.
  App a;
  FakeShell shell(a.shell, {"main", "ai-panel-1"});
  // With this off there is nothing to take down later, so a loss needs no timer.
  a.windows.ai_panels_on_top = false;
  nubo::on_window_event(a, "main", {out, {}});
  EXPECT_TRUE(shell.pending_timers().empty());
}

TEST(Windows, DropSendsValidPathsToTheReceivingWindow) {
  struct Case {
    Strings dropped;
    std::vector<Emitted> events;
  };
  // Unusable names are removed one by one and the rest still arrive in order as one array. If none
  // is left, or none was dropped, no event is sent, so the page never sees an empty list.
  for (const Case& c : std::vector<Case>{
           {{"/a/x.md", "/b/y.png"}, {{"mermaid-2", "file-drop", json::array({"/a/x.md", "/b/y.png"})}}},
           {{"/a/\xff.md", "/b/y.png"}, {{"mermaid-2", "file-drop", json::array({"/b/y.png"})}}},
           {{"/a/\xff.md"}, {}},
           {{}, {}},
       }) {
    App a;
    FakeShell shell(a.shell, {"main", "mermaid-2"});
    nubo::on_window_event(a, "mermaid-2", {nubo::shell::WindowEventKind::Drop, c.dropped});
    EXPECT_EQ(shell.events(), c.events) << c.dropped.size();
    // A drop is reported to the window but does not raise or focus it.
    EXPECT_TRUE(shell.calls().empty());
  }
}

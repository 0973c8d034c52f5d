// The native menu as plain data in every language, the language switch and
// where a click goes, with the fake shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include "app/bridge.h"
#include "command_support.h"
#include "fake_shell.h"
#include "menu/menu.h"

using nubo::App;
using nubo::json;
using nubo::shell::MenuDesc;
using nubo::shell::MenuItem;
using nubo::shell::MenuItemKind;
using nubo::testing::call_command;
using nubo::testing::Emitted;
using nubo::testing::FakeShell;
using Strings = std::vector<std::string>;

namespace {

// Checks the menu as the data build_menu returns, then as the calls and events a fake shell
// records. The first tests build the menu for the language codes and compare titles, order of
// items, texts, labels and keys with tables written out here. The later ones send the
// change_language command or a menu event through an App and look at which windows were reached
// and what was stored. The App has to exist before the FakeShell, which is built on its shell
// member, and table cases get a fresh pair so that their records do not mix.
const Strings kCodes = {"zh", "en", "fr", "de", "ru", "it", "ja", "ko", "es",
                        "pt", "ar", "hi", "pa", "vi", "id", "ur", "mn"};

// Ids of a submenu in order; separators as "-", predefined items as "*name".
Strings ids_of(const MenuItem& sub) {
  Strings out;
  for (const MenuItem& it : sub.children) {
    // The marks carry the kind into the plain list, so an item that turns from predefined into an
    // ordinary one breaks the comparison even when its id stays the same.
    if (it.kind == MenuItemKind::Separator) out.push_back("-");
    else if (it.kind == MenuItemKind::Predefined) out.push_back("*" + it.id);
    else out.push_back(it.id);
  }
  return out;
}

// The result points into the given menu, so the caller must keep that menu in a variable while
// using it. Separators, predefined items and submenus are passed over, and an id that is not found
// gives null.
const MenuItem* find_item(const MenuDesc& m, const std::string& id) {
  for (const MenuItem& sub : m.submenus)
    for (const MenuItem& it : sub.children)
      if (it.kind == MenuItemKind::Item && it.id == id) return &it;
  return nullptr;
}

// These are the UTF-8 bytes of the single character U+2026; three full stops do not count.
bool ends_with_ellipsis(const std::string& s) { return s.ends_with("\xE2\x80\xA6"); }

// The outer order is the order of the submenus, counted from 0. Language is at 5, a position that
// other tests use directly, so moving a submenu means changing them too.
const std::vector<Strings> kIds = {
    {"*about", "-", "*hide", "*hide_others", "*show_all", "-", "*quit"},
    {"new", "open", "open-folder", "load-bib", "clear-bib", "close-file", "-", "save", "save-as", "-",
     "convert-md", "convert-html", "-", "close"},
    {"*undo", "*redo", "-", "*cut", "*copy", "*paste", "*select_all", "-", "find", "replace", "-", "ai-settings"},
    {"bold", "italic", "code", "link", "-", "h1", "h2", "h3", "-", "quote", "ul", "ol", "task", "-", "formula",
     "image", "table", "hr"},
    {"toggle-theme", "sync-scroll", "toggle-sidebar", "-", "view-split", "view-editor", "view-preview", "-",
     "close-workspace"},
    {"lang-zh", "lang-en", "lang-fr", "lang-de", "lang-ru", "lang-it", "lang-ja", "lang-ko", "lang-es", "lang-pt",
     "lang-ar", "lang-hi", "lang-pa", "lang-vi", "lang-id", "lang-ur", "lang-mn"},
    {"*minimize", "*maximize", "-", "*fullscreen"},
    {"help", "-", "nubo-example", "cite-example", "mermaid-example", "wiki-example"},
};

TEST(Menu, TheStructureIsTheSameInEveryLanguage) {
  struct Case {
    std::string code;
    Strings titles;
  };
  const Strings zh = {"Nubo", "文件", "编辑", "格式", "视图", "语言", "窗口", "帮助"};
  // The first 17 rows are the real codes. The last five must give the Chinese table: wrong case, a
  // longer word, an unknown code, an empty one, and "e" followed by a NUL, which needs its length
  // of 2 spelt out because a plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"zh", zh},
      {"en", {"Nubo", "File", "Edit", "Format", "View", "Language", "Window", "Help"}},
      {"fr", {"Nubo", "Fichier", "Édition", "Format", "Affichage", "Langue", "Fenêtre", "Aide"}},
      {"de", {"Nubo", "Datei", "Bearbeiten", "Format", "Ansicht", "Sprache", "Fenster", "Hilfe"}},
      {"ru", {"Nubo", "Файл", "Правка", "Формат", "Вид", "Язык", "Окно", "Справка"}},
      {"it", {"Nubo", "File", "Modifica", "Formato", "Visualizza", "Lingua", "Finestra", "Aiuto"}},
      {"ja", {"Nubo", "ファイル", "編集", "書式", "表示", "言語", "ウィンドウ", "ヘルプ"}},
      {"ko", {"Nubo", "파일", "편집", "서식", "보기", "언어", "창", "도움말"}},
      {"es", {"Nubo", "Archivo", "Editar", "Formato", "Ver", "Idioma", "Ventana", "Ayuda"}},
      {"pt", {"Nubo", "Arquivo", "Editar", "Formatar", "Ver", "Idioma", "Janela", "Ajuda"}},
      {"ar", {"Nubo", "ملف", "تحرير", "تنسيق", "عرض", "اللغة", "نافذة", "مساعدة"}},
      {"hi", {"Nubo", "फ़ाइल", "संपादन", "प्रारूप", "दृश्य", "भाषा", "विंडो", "सहायता"}},
      {"pa", {"Nubo", "ਫ਼ਾਈਲ", "ਸੰਪਾਦਨ", "ਫਾਰਮੈਟ", "ਵੇਖੋ", "ਭਾਸ਼ਾ", "ਵਿੰਡੋ", "ਮਦਦ"}},
      {"vi", {"Nubo", "Tệp", "Soạn thảo", "Định dạng", "Xem", "Ngôn ngữ", "Cửa sổ", "Trợ giúp"}},
      {"id", {"Nubo", "Berkas", "Sunting", "Format", "Tampilan", "Bahasa", "Jendela", "Bantuan"}},
      {"ur", {"Nubo", "فائل", "ترمیم", "تصور", "دیکھیں", "زبان", "ونڈو", "مدد"}},
      {"mn", {"Nubo", "Файл", "Засварлах", "Формат", "Харах", "Хэл", "Цонх", "Тусламж"}},
      // Only an exact code selects a table.
      {"EN", zh}, {"english", zh}, {"xx", zh}, {"", zh}, {std::string("e\0", 2), zh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + c.code);
    const MenuDesc m = nubo::build_menu(c.code);
    Strings titles;
    std::vector<size_t> counts;
    std::vector<Strings> ids;
    for (const MenuItem& sub : m.submenus) {
      EXPECT_EQ(sub.kind, MenuItemKind::Submenu);
      titles.push_back(sub.text);
      counts.push_back(sub.children.size());
      ids.push_back(ids_of(sub));
    }
    EXPECT_EQ(titles, c.titles);
    // Separators count as well: the first submenu has five predefined items and two separators,
    // which makes 7.
    EXPECT_EQ(counts, (std::vector<size_t>{7, 14, 12, 18, 9, 17, 4, 6}));
    EXPECT_EQ(ids, kIds);
    // Only Arabic and Urdu run from right to left, so a code that falls back to Chinese must leave
    // the flag off.
    EXPECT_EQ(m.rtl, c.code == "ar" || c.code == "ur");
  }
}

TEST(Menu, EveryLanguageHasItsOwnCompleteTexts) {
  const MenuDesc zh = nubo::build_menu("zh");
  const MenuItem& zh_langs = zh.submenus.at(5);
  // The ids whose text must end in an ellipsis. The sets are compared whole, so one ellipsis too
  // many fails just like one too few.
  const std::set<std::string> kEllipsis = {"open", "open-folder", "load-bib", "save-as", "image",
                                           "nubo-example", "cite-example", "mermaid-example", "wiki-example"};
  for (const std::string& code : kCodes) {
    SCOPED_TRACE(code);
    const MenuDesc m = nubo::build_menu(code);
    int own = 0;
    std::set<std::string> ellipsis;
    for (size_t s = 0; s < m.submenus.size(); ++s) {
      // Texts must differ within one submenu only; the same word may appear again in another.
      std::set<std::string> seen;
      for (const MenuItem& it : m.submenus[s].children) {
        if (it.kind == MenuItemKind::Separator) continue;
        EXPECT_FALSE(it.text.empty()) << it.id;
        EXPECT_TRUE(seen.insert(it.text).second) << "twice in one submenu: " << it.text;
        // Language names are the same in each menu and the AI settings label has its own function,
        // so both are checked further down and left out of the count.
        if (it.kind != MenuItemKind::Item || it.id.starts_with("lang-") || it.id == "ai-settings") continue;
        ++own;
        if (ends_with_ellipsis(it.text)) ellipsis.insert(it.id);
      }
    }
    // The sum over the submenus: 11 in File, 2 in Edit, 15 in Format, 7 in View and 5 in Help make
    // 40. Language is skipped, and the first submenu and Window hold only predefined items and
    // separators.
    EXPECT_EQ(own, 40);
    EXPECT_EQ(ellipsis, kEllipsis);
    // The Language submenu is the same everywhere: each language in its own name.
    EXPECT_EQ(ids_of(m.submenus.at(5)), ids_of(zh_langs));
    for (size_t i = 0; i < zh_langs.children.size(); ++i)
      EXPECT_EQ(m.submenus[5].children[i].text, zh_langs.children[i].text);
    // The menu must show the same words as the label function, so the two cannot drift apart in
    // any language.
    EXPECT_EQ(find_item(m, "ai-settings")->text, nubo::ai_settings_label(code));
  }
}

TEST(Menu, TextsAsGiven) {
  struct Case {
    std::string code, id, text;
  };
  const std::vector<Case> cases = {
      {"zh", "new", "新建"}, {"zh", "open", "打开…"}, {"zh", "help", "Nubo简介"}, {"zh", "ai-settings", "AI 设置"},
      {"en", "close-file", "Close Tab"}, {"en", "mermaid-example", "Mermaid Examples…"}, {"en", "ai-settings", "AI Settings"},
      {"fr", "close-workspace", "Fermer l’espace de travail"}, {"fr", "close-file", "Fermer l'onglet"},
      {"de", "save-as", "Speichern unter…"}, {"de", "ai-settings", "AI-Einstellungen"},
      {"ru", "sync-scroll", "Синхр. прокрутка"}, {"it", "toggle-theme", "Toggle scuro/chiaro"},
      {"ja", "load-bib", "文献ライブラリを読み込む…"}, {"ko", "view-editor", "편집기만"},
      {"es", "formula", "Bloque de fórmula"}, {"ar", "open-folder", "فتح مجلد…"}, {"hi", "ol", "क्रमांकित सूची"},
      {"pa", "hr", "ਵੱਖਰੇਵਾਂ"}, {"vi", "clear-bib", "Bỏ nạp tài liệu tham khảo"}, {"id", "view-split", "Bagi"},
      {"ur", "task", "فہرستِ کام"}, {"mn", "wiki-example", "Wikilink жишээ…"}, {"mn", "ai-settings", "AI тохиргоо"},
      // The one misspelt text, mended to the spelling of its neighbour.
      {"pt", "load-bib", "Carregar bibliografia…"}, {"pt", "clear-bib", "Descarregar bibliografia"},
      {"xx", "new", "新建"},
  };
  for (const Case& c : cases) {
    // The menu is kept in a variable because the item found next points into it.
    const MenuDesc m = nubo::build_menu(c.code);
    const MenuItem* it = find_item(m, c.id);
    ASSERT_NE(it, nullptr) << c.id;
    EXPECT_EQ(it->text, c.text) << c.code << " " << c.id;
  }
  // Index 16 is the last of the 17 languages. Even the English menu names it in its own script.
  EXPECT_EQ(nubo::build_menu("en").submenus[5].children[16].text, "Монгол (Кирилл)");
}

TEST(Menu, PredefinedItemsShowFixedLabelsAndOnlyTheSidebarHasAKey) {
  // The labels stay English whatever the language. The three codes tried below include the
  // fallback table and a menu that runs from right to left.
  const std::map<std::string, std::string> kLabels = {
      {"about", "About Nubo"}, {"hide", "Hide"}, {"hide_others", "Hide Others"}, {"show_all", "Show All"},
      {"quit", "Quit"}, {"undo", "Undo"}, {"redo", "Redo"}, {"cut", "Cut"}, {"copy", "Copy"}, {"paste", "Paste"},
      {"select_all", "Select All"}, {"minimize", "Minimize"}, {"maximize", "Maximize"}, {"fullscreen", "Full Screen"}};
  for (const std::string& code : {std::string("zh"), std::string("ar"), std::string("ja")}) {
    std::map<std::string, std::string> labels;
    Strings keyed;
    // A menu returned by value lives through the whole loop because the range binds to a data
    // member of it. An accessor returning a reference would not promise that before C++23.
    for (const MenuItem& sub : nubo::build_menu(code).submenus) {
      for (const MenuItem& it : sub.children) {
        if (it.kind == MenuItemKind::Predefined) labels[it.id] = it.text;
        if (!it.accelerator.empty()) keyed.push_back(it.id + " " + it.accelerator);
      }
    }
    EXPECT_EQ(labels, kLabels) << code;
    // The whole list is compared, so a second shortcut anywhere fails as surely as a changed one.
    EXPECT_EQ(keyed, Strings{"toggle-sidebar <Primary><Shift>b"}) << code;
  }
  const MenuItem li = nubo::lang_item("fr", "Français");
  EXPECT_EQ(std::tuple(li.kind, li.id, li.text, li.accelerator),
            std::tuple(MenuItemKind::Item, std::string("lang-fr"), std::string("Français"), std::string()));
}

TEST(Menu, ChangeLanguageRebuildsTheEditorWindowsBarsAndTellsEveryPage) {
  struct Case {
    json lang;
    std::string file_title;  // of the application menu
  };
  for (const Case& c : std::vector<Case>{{"ar", "ملف"}, {"en", "File"}, {"xx", "文件"}, {"", "文件"},
                                         {std::string(5000, 'a'), "文件"}}) {
    App app;
    FakeShell shell(app.shell, {"main", "file-1", "mermaid-2", "ai-panel-3"});
    // A null value is the reply of a command that succeeded. The call comes from file-1, yet the
    // change must reach the bar of main as well.
    EXPECT_EQ(call_command(app, "change_language", {{"lang", c.lang}}, "file-1"), json(nullptr));
    // Viewer and AI panel windows have no bar and get none.
    EXPECT_EQ(shell.calls(), (Strings{"app-menu", "menu file-1", "menu main"}));
    // The assertion has to stop the test here, since the next line reads the optional.
    ASSERT_TRUE(shell.app_menu().has_value());
    EXPECT_EQ(shell.app_menu()->submenus.at(1).text, c.file_title);
    // Stored and sent as given; the pages fall back themselves.
    EXPECT_EQ(app.windows.menu_lang.get(), c.lang.get<std::string>());
    // One event to "*" carries the code as it came in, so "xx" is sent on although the menu shows
    // Chinese.
    EXPECT_EQ(shell.events(), (std::vector<Emitted>{{"*", "lang-changed", c.lang}}));
  }
}

TEST(Menu, ChangeLanguageFailingOrMalformedChangesNothing) {
  App app;
  FakeShell shell(app.shell, {"main", "file-1"});
  // The application menu is the first thing the command sets, so a failure there shows whether the
  // later steps are held back.
  shell.set_app_menu_fails(true);
  const nubo::Reply r = call_command(app, "change_language", {{"lang", "en"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  // The shell works again from here on, so the refusals below can only come from the check of the
  // argument.
  shell.set_app_menu_fails(false);
  // In turn: the key is missing, then a number, a null and an array stand where the string
  // belongs.
  for (const json& bad : {json::object(), json{{"lang", 3}}, json{{"lang", nullptr}}, json{{"lang", json::array()}}}) {
    EXPECT_FALSE(call_command(app, "change_language", bad).has_value()) << bad.dump();
  }
  // The single entry comes from the failed attempt above; the malformed bodies never reached the
  // shell.
  EXPECT_EQ(shell.calls(), Strings{"app-menu"});
  // Still the starting language: "en" must not be stored when the menu could not be set.
  EXPECT_EQ(app.windows.menu_lang.get(), "zh");
  EXPECT_TRUE(shell.events().empty());
}

TEST(Menu, AClickGoesToTheWindowWorkedIn) {
  struct Case {
    std::string what, clicked;
    std::set<std::string> windows;
    std::optional<std::string> last_focused, focused;
    std::string target;
  };
  // The rows follow the order of choice: the clicked window if it is open, then the last focused
  // one, then the one with the focus, then main. In the second row file-9 is not open, so file-1
  // wins although main has the focus. In the last row the event is still addressed to main, which
  // is not open.
  for (const Case& c : std::vector<Case>{
           {"the clicked window", "file-1", {"main", "file-1"}, "main", "main", "file-1"},
           {"clicked one gone: the last focused", "file-9", {"main", "file-1"}, "file-1", "main", "file-1"},
           {"none named: the focused one", "", {"main", "file-1", "file-2"}, std::nullopt, "file-2", "file-2"},
           {"nothing known: main", "", {"main", "file-1"}, std::nullopt, std::nullopt, "main"},
           {"main gone: nobody", "", {"file-1"}, std::nullopt, std::nullopt, "main"},
       }) {
    SCOPED_TRACE(c.what);
    App app;
    FakeShell shell(app.shell, c.windows);
    // The last focused window is remembered in the App, while the current focus is a setting of
    // the fake shell, so the two can be made to disagree.
    app.windows.last_focused.set(c.last_focused);
    shell.set_focused(c.focused);
    nubo::on_menu_event(app, c.clicked, "bold");
    // Comparing the full list also proves that no second window got the click.
    EXPECT_EQ(shell.events(), (std::vector<Emitted>{{c.target, "menu-action", json("bold")}}));
  }
  // Ids go on unchanged: the page ignores those it does not know.
  App app;
  FakeShell shell(app.shell, {"main"});
  nubo::on_menu_event(app, "main", "no-such-item");
  EXPECT_EQ(shell.events(), (std::vector<Emitted>{{"main", "menu-action", json("no-such-item")}}));
}

}  // namespace

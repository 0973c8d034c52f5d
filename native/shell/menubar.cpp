// The native menu bar, built from its plain-data description.
#include <memory>

#include "shell/gobj.h"
#include "shell/shell_internal.h"

namespace nubo::shell {

namespace {

struct ItemRef {
  std::string label;  // the window
  std::string id;
};

// A window that is closing takes no more clicks.
Win* live_window(const std::string& label) {
  Win* w = find_window(label);
  return w && !w->closing ? w : nullptr;
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* ref = static_cast<ItemRef*>(data);
  if (!live_window(ref->label)) return;
  if (rt().hooks.menu_event) rt().hooks.menu_event(ref->label, ref->id);
}

struct EditCommand {
  std::string label;
  std::string fallback;  // the web view's editing command
};

void edit_answered(GObject* view, GAsyncResult* res, gpointer data) {
  std::unique_ptr<EditCommand> cmd(static_cast<EditCommand*>(data));
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
  GErr e(err);
  const bool page_did = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  if (page_did) return;
  if (Win* w = live_window(cmd->label)) webkit_web_view_execute_editing_command(w->view, cmd->fallback.c_str());
}

// Undo and redo go to the page's own undo (WebKit's history knows nothing of
// loads, tab switches or toolbar edits); a text field of the page's other
// than the document keeps its own, through WebKit's command.
void undo_redo(Win* w, const char* name, const char* fallback) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "key", g_variant_new_string(rt().key.c_str()));
  g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(name));
  webkit_web_view_call_async_javascript_function(
      w->view, "return !!(window.__NUBO__ && window.__NUBO__.__editCommand(key, name));", -1,
      g_variant_builder_end(&b), nullptr, nullptr, nullptr, edit_answered,
      new EditCommand{w->label, fallback});
}

void show_about(Win* w) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, rt().cfg.product_name.c_str());
  gtk_about_dialog_set_version(about, rt().cfg.version.c_str());
  if (GdkPixbuf* icon = gtk_window_get_icon(w->window)) gtk_about_dialog_set_logo(about, icon);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), w->window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

std::vector<Win*> all_windows() {
  std::vector<Win*> all;
  for (auto& [l, x] : rt().windows) all.push_back(x);
  return all;
}

// The shell's own items act on the window's web view directly.
void on_predefined_activate(GtkMenuItem*, gpointer data) {
  auto* ref = static_cast<ItemRef*>(data);
  Win* w = live_window(ref->label);
  if (!w) return;
  const std::string& id = ref->id;
  if (id == "copy") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_COPY);
  else if (id == "cut") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_CUT);
  else if (id == "paste") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_PASTE);
  else if (id == "select_all") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
  else if (id == "undo") undo_redo(w, "undo", WEBKIT_EDITING_COMMAND_UNDO);
  else if (id == "redo") undo_redo(w, "redo", WEBKIT_EDITING_COMMAND_REDO);
  else if (id == "minimize") gtk_window_iconify(w->window);
  else if (id == "maximize") gtk_window_maximize(w->window);
  else if (id == "fullscreen") {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(w->window);
    else gtk_window_fullscreen(w->window);
  } else if (id == "quit") {
    // Every window is asked as its close button would: unsaved tabs get
    // their prompts, and the process ends with its last window.
    for (Win* x : all_windows()) request_close_on_main(x);
  } else if (id == "hide") {
    // Hidden for good, a lone window would strand the program: minimize.
    gtk_window_iconify(w->window);
  } else if (id == "hide_others") {
    for (Win* x : all_windows())
      if (x != w) gtk_window_iconify(x->window);
  } else if (id == "show_all") {
    for (Win* x : all_windows()) {
      gtk_widget_show(GTK_WIDGET(x->window));
      gtk_window_deiconify(x->window);
    }
  } else if (id == "about") {
    show_about(w);
  }
}

void free_ref(gpointer data, GClosure*) { delete static_cast<ItemRef*>(data); }

GtkWidget* build_item(Win* w, const MenuItem& item, GtkTextDirection dir) {
  switch (item.kind) {
    case MenuItemKind::Separator:
      return gtk_separator_menu_item_new();
    case MenuItemKind::Submenu: {
      GtkWidget* top = gtk_menu_item_new_with_mnemonic(item.text.c_str());
      GtkWidget* menu = gtk_menu_new();
      // A submenu is its own popup: it takes the direction apart from the bar.
      gtk_widget_set_direction(menu, dir);
      gtk_menu_set_accel_group(GTK_MENU(menu), w->accel);
      for (const MenuItem& child : item.children)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(w, child, dir));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
      return top;
    }
    case MenuItemKind::Item:
    case MenuItemKind::Predefined: {
      GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_direction(mi, dir);
      auto* ref = new ItemRef{w->label, item.id};
      g_signal_connect_data(mi, "activate",
                            item.kind == MenuItemKind::Item ? G_CALLBACK(on_item_activate)
                                                            : G_CALLBACK(on_predefined_activate),
                            ref, free_ref, GConnectFlags(0));
      if (!item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
        if (key) gtk_widget_add_accelerator(mi, "activate", w->accel, key, mods, GTK_ACCEL_VISIBLE);
      }
      return mi;
    }
  }
  return gtk_separator_menu_item_new();
}

}  // namespace

void install_menu(Win* w, const MenuDesc& menu) {
  if (w->menubar) {
    gtk_widget_destroy(w->menubar);
    w->menubar = nullptr;
  }
  if (w->accel) {
    gtk_window_remove_accel_group(w->window, w->accel);
    g_object_unref(w->accel);
  }
  w->accel = gtk_accel_group_new();
  gtk_window_add_accel_group(w->window, w->accel);
  w->menubar = gtk_menu_bar_new();
  // The bar follows the interface language, not the process locale.
  const GtkTextDirection dir = menu.rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
  gtk_widget_set_direction(w->menubar, dir);
  for (const MenuItem& sub : menu.submenus) {
    GtkWidget* top = build_item(w, sub, dir);
    gtk_widget_set_direction(top, dir);
    gtk_menu_shell_append(GTK_MENU_SHELL(w->menubar), top);
  }
  gtk_box_pack_start(GTK_BOX(w->box), w->menubar, FALSE, FALSE, 0);
  gtk_widget_show_all(w->menubar);
}

}  // namespace nubo::shell

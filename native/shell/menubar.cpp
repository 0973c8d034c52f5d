// The native menu bar, built from its plain-data description.
#include "shell/shell_internal.h"

namespace nubo::shell {

namespace {

struct ItemRef {
  std::string label;  // the window
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* ref = static_cast<ItemRef*>(data);
  if (rt().hooks.menu_event) rt().hooks.menu_event(ref->label, ref->id);
}

// The shell's own items act on the window's web view directly.
void on_predefined_activate(GtkMenuItem*, gpointer data) {
  auto* ref = static_cast<ItemRef*>(data);
  Win* w = find_window(ref->label);
  if (!w) return;
  const std::string& id = ref->id;
  if (id == "copy") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_COPY);
  else if (id == "cut") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_CUT);
  else if (id == "paste") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_PASTE);
  else if (id == "select_all") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
  else if (id == "undo") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_UNDO);
  else if (id == "redo") webkit_web_view_execute_editing_command(w->view, WEBKIT_EDITING_COMMAND_REDO);
  else if (id == "minimize") gtk_window_iconify(w->window);
  else if (id == "maximize") gtk_window_maximize(w->window);
  else if (id == "fullscreen") {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(w->window);
    else gtk_window_fullscreen(w->window);
  } else if (id == "quit") {
    std::vector<Win*> all;
    for (auto& [l, x] : rt().windows) all.push_back(x);
    for (Win* x : all) request_close_on_main(x);
  } else if (id == "hide") gtk_widget_hide(GTK_WIDGET(w->window));
}

void free_ref(gpointer data, GClosure*) { delete static_cast<ItemRef*>(data); }

GtkWidget* build_item(Win* w, const MenuItem& item) {
  switch (item.kind) {
    case MenuItemKind::Separator:
      return gtk_separator_menu_item_new();
    case MenuItemKind::Submenu: {
      GtkWidget* top = gtk_menu_item_new_with_mnemonic(item.text.c_str());
      GtkWidget* menu = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(menu), w->accel);
      for (const MenuItem& child : item.children) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(w, child));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
      return top;
    }
    case MenuItemKind::Item:
    case MenuItemKind::Predefined: {
      GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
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
  for (const MenuItem& sub : menu.submenus) gtk_menu_shell_append(GTK_MENU_SHELL(w->menubar), build_item(w, sub));
  gtk_box_pack_start(GTK_BOX(w->box), w->menubar, FALSE, FALSE, 0);
  gtk_widget_show_all(w->menubar);
}

}  // namespace nubo::shell

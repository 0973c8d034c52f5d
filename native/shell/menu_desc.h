// A native menu as plain data, so it can be built and checked without a
// display; the shell turns it into a GtkMenuBar.
#pragma once

#include <string>
#include <vector>

namespace nubo::shell {

enum class MenuItemKind {
  Item,        // a plain item with an id; activating it sends the id
  Separator,
  Predefined,  // one of the shell's own items ("undo", "copy", "quit", ...)
  Submenu,
};

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;           // item id, or the predefined item's name
  std::string text;         // label shown (empty for separators)
  std::string accelerator;  // GTK accelerator syntax, e.g. "<Primary>s"; may be empty
  std::vector<MenuItem> children;  // for submenus
};

struct MenuDesc {
  std::vector<MenuItem> submenus;  // each of kind Submenu
  bool rtl = false;                // laid out right to left (Arabic, Urdu)
};

}  // namespace nubo::shell

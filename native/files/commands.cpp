// Bridge commands of this module.
#include "app/bridge.h"
#include "files/rows.h"

namespace nubo {

std::vector<CommandRow> file_commands() {
  std::vector<CommandRow> rows = path_command_rows();
  for (CommandRow& row : dialog_command_rows()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace nubo

// Bridge commands of this module.
#include "app/bridge.h"

namespace nubo {

std::vector<CommandRow> menu_commands() { return {}; }

}  // namespace nubo

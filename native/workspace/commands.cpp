// Bridge commands of this module.
#include "app/bridge.h"

namespace nubo {

std::vector<CommandRow> workspace_commands() { return {}; }

}  // namespace nubo

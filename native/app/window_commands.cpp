// Bridge commands of this module.
#include "app/bridge.h"

namespace nubo {

std::vector<CommandRow> window_commands() { return {}; }

}  // namespace nubo

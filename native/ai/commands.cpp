// Bridge commands of this module.
#include "app/bridge.h"

namespace nubo {

std::vector<CommandRow> ai_commands() { return {}; }

}  // namespace nubo

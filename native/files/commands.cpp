// Bridge commands of this module.
#include "app/bridge.h"

namespace nubo {

std::vector<CommandRow> file_commands() { return {}; }

}  // namespace nubo

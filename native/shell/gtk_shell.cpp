#include "shell/gtk_shell.h"

#include <thread>

namespace nubo::shell {

int run(Shell&, const RunConfig&, const Hooks&, int, char**) { return 1; }

void spawn_task(std::function<void()> task) { std::thread(std::move(task)).detach(); }

}  // namespace nubo::shell

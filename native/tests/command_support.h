// Runs one command through the dispatcher as the bridge would, its task on a
// thread of its own, and returns its single reply.
#pragma once

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "app/bridge.h"

namespace nubo::testing {

inline nubo::Reply call_command(nubo::App& app, const std::string& name, nubo::json args,
                                const std::string& label = "main") {
  std::promise<nubo::Reply> reply;
  auto answered = reply.get_future();
  bool handled = nubo::dispatch_command(
      app, nubo::Call{name, std::move(args), nubo::Caller{label},
                      [&](nubo::Reply r) { reply.set_value(std::move(r)); }},
      [](std::function<void()> task) { std::thread(std::move(task)).join(); });
  if (!handled) return std::unexpected("not a command: " + name);
  return answered.get();
}

}  // namespace nubo::testing

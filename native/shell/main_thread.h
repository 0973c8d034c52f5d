// Carrying work over to the GTK main thread.
#pragma once

#include <functional>
#include <future>
#include <glib.h>
#include <type_traits>

namespace nubo::shell {

bool on_main_thread();
// Runs `f` on the main thread later, without waiting.
void post_to_main(std::function<void()> f);

// Runs `f` on the main thread and waits for its result. On the main thread
// itself it runs at once.
template <typename F>
auto run_on_main(F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return f();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  auto fut = task->get_future();
  post_to_main([task] { (*task)(); });
  return fut.get();
}

}  // namespace nubo::shell

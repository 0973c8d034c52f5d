// The registry of running AI jobs, keyed by (window label, page job id).
#pragma once

#include <string>

#include "app/state.h"

namespace nubo {

// Puts the job under its key; an older job under the same key is cancelled.
// Returns the new entry's serial, which only this job holds.
std::uint64_t register_ai_job(AiState& ai, const std::string& label, const std::string& job_id,
                              std::function<void()> cancel);
// Removes the entry if it is still the one with `serial`; false when it was
// gone already (cancelled or replaced).
bool unregister_ai_job(AiState& ai, const std::string& label, const std::string& job_id,
                       std::uint64_t serial);
// Cancels the job; false when none of the window was registered under the id.
bool cancel_ai_job(AiState& ai, const std::string& label, const std::string& job_id);
// Cancels every job of a window (it is gone: nobody sees or pays for them).
void cancel_window_ai_jobs(AiState& ai, const std::string& label);

}  // namespace nubo

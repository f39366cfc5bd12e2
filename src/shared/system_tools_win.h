// Runs a Windows tool from System32, hidden, and waits for it.
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon {

// True only when the tool started and ended with exit code 0. `meanwhile`, when given, runs on
// this thread while the tool runs (or at once when it could not start), before the wait.
bool run_system_tool(std::string_view name, std::span<const std::string> args,
                     const std::function<void()>& meanwhile = {});

// Runs a program given by its full path the same way: hidden, waited for without a time limit.
// Its exit code, or nothing when it could not be started.
std::optional<unsigned long> run_hidden_and_wait(std::string_view program, std::span<const std::string> args,
                                                 const std::function<void()>& meanwhile = {});

}  // namespace quillon

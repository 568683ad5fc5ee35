#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The params of "shell.run". Strict: the running handler reads its params leniently and
// defaults "timeoutMs", which this model requires.
struct ShellRequest {
  std::string command;
  std::optional<std::string> cwd;
  std::optional<std::map<std::string, std::string>> env;
  std::int64_t timeoutMS = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("command", &ShellRequest::command), json::field("cwd", &ShellRequest::cwd),
        json::field("env", &ShellRequest::env), json::field("timeoutMs", &ShellRequest::timeoutMS)};
  }
  friend bool operator==(const ShellRequest&, const ShellRequest&) = default;
};

// The result of "shell.run".
struct ShellResult {
  std::int64_t durationMS = 0;
  std::int64_t exitCode = 0;
  std::string stderr;
  std::string stdout;
  bool timedOut = false;
  bool truncated = false;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("durationMs", &ShellResult::durationMS),
                      json::field("exitCode", &ShellResult::exitCode),
                      json::field("stderr", &ShellResult::stderr),
                      json::field("stdout", &ShellResult::stdout),
                      json::field("timedOut", &ShellResult::timedOut),
                      json::field("truncated", &ShellResult::truncated)};
  }
  friend bool operator==(const ShellResult&, const ShellResult&) = default;
};

}  // namespace kelvo

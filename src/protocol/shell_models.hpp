#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <boost/json/object.hpp>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The params of "shell.run" as the schema gives them, read and written strictly: "command" and
// "timeoutMs" are required, "cwd" and "env" optional but never of another type. The handler
// does not read through it: it reads ShellParams below.
struct ShellRequest {
  std::string command{};
  std::optional<std::string> cwd{};
  std::optional<std::map<std::string, std::string>> env{};
  std::int64_t timeoutMS = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("command", &ShellRequest::command), json::field("cwd", &ShellRequest::cwd),
        json::field("env", &ShellRequest::env), json::field("timeoutMs", &ShellRequest::timeoutMS)};
  }
  friend bool operator==(const ShellRequest&, const ShellRequest&) = default;
};

// The params of "shell.run" as the handler reads them, and what the shell runner takes.
// Differs from ShellRequest: only "command" is needed; "timeoutMs" may be left out (60000), and
// a "cwd", "env" or "timeoutMs" of the wrong type counts as absent where the model fails on it;
// "confirmationTimeoutMs", which the model does not have, is read as well.
struct ShellParams {
  static constexpr std::int64_t kDefaultTimeoutMs = 60000;

  std::string command{};
  std::optional<std::string> cwd{};
  std::optional<std::map<std::string, std::string>> env{};
  std::int64_t timeoutMs = kDefaultTimeoutMs;
  // How long the owner has to answer, when asked.
  std::int64_t confirmationTimeoutMs = kDefaultTimeoutMs;

  // "command" must be a string (else InvalidRequest); "cwd" that is not a string, "env" that is
  // not an object of strings, and time-outs that are not integers count as absent.
  static ShellParams read(const boost::json::object& params);
  friend bool operator==(const ShellParams&, const ShellParams&) = default;
};

// The result of "shell.run": what one shell command did.
struct ShellResult {
  std::int64_t durationMs = 0;  // start to the end of both streams, truncated
  // The shell's exit status, or the number of the signal that ended it.
  std::int64_t exitCode = 0;
  std::string stderr{};  // the kept bytes, as UTF-8 (ill-formed sequences become U+FFFD)
  std::string stdout{};
  bool timedOut = false;   // the time-out passed before the streams ended
  bool truncated = false;  // a stream reached the runner's output limit

  static constexpr auto jsonFields() {
    return std::tuple{json::field("durationMs", &ShellResult::durationMs),
                      json::field("exitCode", &ShellResult::exitCode),
                      json::field("stderr", &ShellResult::stderr),
                      json::field("stdout", &ShellResult::stdout),
                      json::field("timedOut", &ShellResult::timedOut),
                      json::field("truncated", &ShellResult::truncated)};
  }
  friend bool operator==(const ShellResult&, const ShellResult&) = default;
};

}  // namespace kelvo

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <boost/json/object.hpp>

#include "protocol/json_coding.hpp"

namespace kelvo {

// The params of "shell.run".
struct ShellRequest {
  static constexpr std::int64_t kDefaultTimeoutMs = 60000;

  std::string command{};
  std::optional<std::string> cwd{};
  std::optional<std::map<std::string, std::string>> env{};
  std::int64_t timeoutMs = kDefaultTimeoutMs;
  // How long the owner has to answer, when asked.
  std::int64_t confirmationTimeoutMs = kDefaultTimeoutMs;

  // Leniently: "command" must be a string (else InvalidRequest); "cwd" that is not a string,
  // "env" that is not an object of strings, and time-outs that are not integers count as absent.
  static ShellRequest read(const boost::json::object& params);
  friend bool operator==(const ShellRequest&, const ShellRequest&) = default;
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

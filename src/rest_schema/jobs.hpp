#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rest_schema/rest_model.hpp"

// Job and recording records.
namespace kelvo::rest {

enum class JobStatus { failed, running, succeeded };

constexpr auto rawValues(JobStatus) {
  return std::to_array<std::string_view>({"failed", "running", "succeeded"});
}

enum class RecordingStatus { deleted, processing, ready };

constexpr auto rawValues(RecordingStatus) {
  return std::to_array<std::string_view>({"deleted", "processing", "ready"});
}

// One file a job produced; `type` is any text.
struct Artifact {
  std::string path;
  std::string type;

  enum class CodingKeys { path, type };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"path", "type"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::path, &Artifact::path),
                      rest::field(CodingKeys::type, &Artifact::type)};
  }
};

// A job record.
struct Job {
  std::vector<Artifact> artifacts;
  double durationSEC;  // seconds; must be finite to be written
  std::string id;
  std::string logTail;  // the last part of the job's log
  JobStatus status;

  enum class CodingKeys { artifacts, durationSEC, id, logTail, status };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>({"artifacts", "durationSec", "id", "logTail", "status"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::artifacts, &Job::artifacts),
                      rest::field(CodingKeys::durationSEC, &Job::durationSEC),
                      rest::field(CodingKeys::id, &Job::id),
                      rest::field(CodingKeys::logTail, &Job::logTail),
                      rest::field(CodingKeys::status, &Job::status)};
  }
};

// A recording record as the service keeps it.
struct Recording {
  std::string createdAt;
  std::string deletesAt;
  double durationSEC;  // seconds; must be finite to be written
  std::optional<std::string> expiresAt;
  std::string id;
  RecordingStatus status;
  std::string target;
  std::optional<std::string> url;

  enum class CodingKeys { createdAt, deletesAt, durationSEC, expiresAt, id, status, target, url };
  friend constexpr auto rawValues(CodingKeys) {
    return std::to_array<std::string_view>(
        {"createdAt", "deletesAt", "durationSec", "expiresAt", "id", "status", "target", "url"});
  }
  static constexpr auto jsonFields() {
    return std::tuple{rest::field(CodingKeys::createdAt, &Recording::createdAt),
                      rest::field(CodingKeys::deletesAt, &Recording::deletesAt),
                      rest::field(CodingKeys::durationSEC, &Recording::durationSEC),
                      rest::field(CodingKeys::expiresAt, &Recording::expiresAt),
                      rest::field(CodingKeys::id, &Recording::id),
                      rest::field(CodingKeys::status, &Recording::status),
                      rest::field(CodingKeys::target, &Recording::target),
                      rest::field(CodingKeys::url, &Recording::url)};
  }
};

}  // namespace kelvo::rest

#include "recording/recording_uploader.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/hop.hpp"
#include "platform/localization.hpp"
#include "protocol/machine_endpoint.hpp"

namespace kelvo {

namespace {

using platform::Task;
using protocol::MachineEndpoint;

// The string under "error" then "code" of an answer.
std::optional<std::string> errorCode(const std::optional<boost::json::object>& body) {
  if (!body) return std::nullopt;
  const auto* error = body->if_contains("error");
  if (error == nullptr || !error->is_object()) return std::nullopt;
  const auto* code = error->as_object().if_contains("code");
  if (code == nullptr || !code->is_string()) return std::nullopt;
  return std::string(code->as_string());
}

std::optional<std::string> stringMember(const std::optional<boost::json::object>& body,
                                        std::string_view key) {
  if (!body) return std::nullopt;
  const auto* value = body->if_contains(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

// The size of a regular file; none when it cannot be read. Anything else at the path (a folder,
// a pipe, a device) counts as missing: a pipe would stall the transfer.
std::optional<std::uintmax_t> regularFileSize(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

bool isUsableAddress(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

}  // namespace

QueuedRecordingUploader::QueuedRecordingUploader(Services services)
    : services_(std::move(services)) {}

std::string QueuedRecordingUploader::explain(std::string_view reason) {
  if (reason == "recordings_unavailable") return L("recording.reason.noStorage");
  if (reason == "recording_not_shared") return L("recording.reason.notShared");
  if (reason == "scope_denied") return L("recording.reason.noScope");
  if (reason == "file_missing") return L("recording.reason.fileMissing");
  return std::string(reason);
}

Task<void> QueuedRecordingUploader::onMain(std::function<void()> work) {
  co_await platform::runOn(services_.main, [&work]() -> Task<void> {
    work();
    co_return;
  });
}

Task<void> QueuedRecordingUploader::handle(FinishedRecording recording, bool quitting) {
  co_await platform::runOn(services_.executor, [this, &recording, quitting]() -> Task<void> {
    const auto next = co_await noteHere(recording, quitting);
    co_await followUpHere(next, recording);
  });
}

Task<void> QueuedRecordingUploader::handleDetached(FinishedRecording recording) {
  co_await platform::runOn(services_.executor, [this, &recording]() -> Task<void> {
    const auto next = co_await noteHere(recording, false);
    if (next == FollowUp::none) co_return;
    platform::spawn(services_.executor, [this, next, recording]() -> Task<void> {
      co_await followUpHere(next, recording);
    });
  });
}

Task<QueuedRecordingUploader::FollowUp> QueuedRecordingUploader::noteHere(
    const FinishedRecording& recording, bool quitting) {
  co_await onMain([this, &recording] {
    services_.connections.log(RecordingLogEntry{.platformName = recording.platformName,
                                                .summary = L("recording.saved"),
                                                .connectionId = recording.connectionId});
    if (services_.saved) services_.saved(recording.path);
  });
  if (!recording.connectionId) co_return FollowUp::none;
  const std::string connectionId = *recording.connectionId;

  std::optional<RecordingGrant> grant;
  co_await onMain(
      [this, &grant, &connectionId] { grant = services_.connections.find(connectionId); });
  const auto decision =
      recordingShareDecision(services_.mode(), grant ? grant->scopes : std::vector<AgentScope>{},
                             grant ? grant->shareRecordings : std::nullopt);

  switch (decision) {
    case RecordingShareDecision::keepLocal:
      co_return FollowUp::none;
    case RecordingShareDecision::upload:
      enqueue(recording);
      co_return quitting ? FollowUp::none : FollowUp::drain;
    case RecordingShareDecision::ask:
      co_return quitting ? FollowUp::none : FollowUp::ask;
  }
  co_return FollowUp::none;
}

Task<void> QueuedRecordingUploader::followUpHere(FollowUp next,
                                                 const FinishedRecording& recording) {
  if (next == FollowUp::ask) {
    auto& ask = services_.askSharing;
    const std::string connectionId = recording.connectionId.value_or("");
    const bool shared = co_await platform::runOn(
        services_.main,
        [&ask, &connectionId]() -> Task<bool> { co_return co_await ask(connectionId); });
    if (!shared) co_return;
    enqueue(recording);
  }
  if (next != FollowUp::none) co_await drainHere();
}

void QueuedRecordingUploader::enqueue(const FinishedRecording& recording) {
  auto queue = PendingUploads::load(services_.settings);
  queue.push_back(PendingUpload{.path = recording.path,
                                .connectionId = recording.connectionId.value_or(""),
                                .durationSec = recording.durationSeconds,
                                .attempts = 0});
  PendingUploads::save(services_.settings, queue);
}

Task<void> QueuedRecordingUploader::drain() {
  co_await platform::runOn(services_.executor, [this]() -> Task<void> { co_await drainHere(); });
}

Task<void> QueuedRecordingUploader::drainHere() {
  if (draining_) {
    drainAgain_ = true;
    co_return;
  }
  draining_ = true;
  drainAgain_ = false;
  do {
    drainAgain_ = false;
    auto batch = PendingUploads::load(services_.settings);
    std::set<std::string> sent;
    for (const auto& item : batch) sent.insert(item.path);
    auto kept = co_await send(std::move(batch));
    // Items queued while the batch was out are carried over behind the kept ones.
    for (auto& item : PendingUploads::load(services_.settings)) {
      if (!sent.contains(item.path)) kept.push_back(std::move(item));
    }
    PendingUploads::save(services_.settings, kept);
  } while (drainAgain_);
  draining_ = false;
}

Task<std::vector<PendingUpload>> QueuedRecordingUploader::send(std::vector<PendingUpload> batch) {
  std::vector<PendingUpload> kept;
  for (auto& item : batch) {
    const auto outcome = co_await upload(item);
    switch (outcome.kind) {
      case RecordingUploadOutcome::Kind::done:
        co_await onMain([this, &item] {
          const auto grant = services_.connections.find(item.connectionId);
          services_.connections.log(
              RecordingLogEntry{.platformName = grant ? grant->platformName : L("common.platform"),
                                .summary = L("recording.uploaded"),
                                .connectionId = item.connectionId});
          if (services_.uploaded) services_.uploaded(item.path);
        });
        break;
      case RecordingUploadOutcome::Kind::keepLocal:
        co_await onMain([this, &outcome] {
          services_.connections.log(
              RecordingLogEntry{.platformName = L("activity.app"),
                                .summary = L("recording.keptLocal", explain(outcome.reason)),
                                .connectionId = std::nullopt});
        });
        break;
      case RecordingUploadOutcome::Kind::retry:
        // Counts stored from elsewhere may be anything: compared before counting on.
        if (item.attempts >= kMaxAttempts - 1) break;
        item.attempts = std::max<std::int64_t>(item.attempts, 0) + 1;
        kept.push_back(std::move(item));
        break;
    }
  }
  co_return kept;
}

Task<RecordingUploadOutcome> QueuedRecordingUploader::upload(const PendingUpload& item) {
  const auto size = regularFileSize(item.path);
  if (!size || *size < 1) co_return RecordingUploadOutcome::keepLocal("file_missing");

  boost::json::object createBody{
      {"connectionId", item.connectionId},
      {"durationSec", item.durationSec},
      {"sizeBytes", static_cast<std::int64_t>(*size)},
  };
  const auto created =
      co_await services_.service.post(MachineEndpoint::recordingCreate, std::move(createBody));
  const auto outcome = RecordingUploadOutcome::classify(created.status, errorCode(created.body));
  if (outcome.kind != RecordingUploadOutcome::Kind::done) co_return outcome;
  const auto recordingId = stringMember(created.body, "recordingId");
  const auto uploadUrl = stringMember(created.body, "uploadUrl");
  if (!recordingId || !uploadUrl || !isUsableAddress(*uploadUrl)) {
    co_return RecordingUploadOutcome::retry();
  }

  const int putStatus = co_await services_.service.put(*uploadUrl, item.path);
  if (putStatus < 200 || putStatus > 299) co_return RecordingUploadOutcome::retry();

  boost::json::object completeBody{{"recordingId", *recordingId}};
  const auto completed =
      co_await services_.service.post(MachineEndpoint::recordingComplete, std::move(completeBody));
  co_return RecordingUploadOutcome::classify(completed.status, errorCode(completed.body));
}

Task<bool> QueuedRecordingUploader::sendSharing(std::string connectionId, bool shared) {
  co_return co_await platform::runOn(
      services_.executor, [this, &connectionId, shared]() -> Task<bool> {
        boost::json::object body{{"connectionId", connectionId}, {"shared", shared}};
        const auto answer =
            co_await services_.service.post(MachineEndpoint::recordingSharing, std::move(body));
        co_return answer.status == 200;
      });
}

}  // namespace kelvo

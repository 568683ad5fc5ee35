#include "service/heartbeat_builder.hpp"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "base/text.hpp"
#include "protocol/availability.hpp"
#include "protocol/json_coding.hpp"

namespace kelvo {
namespace {

constexpr double kBytesPerGb = 1073741824.0;  // 2^30

// Text without the C0 and C1 control characters (U+0000 to U+001F, U+007F to U+009F); what
// was on either side joins. `text` must be valid UTF-8.
std::string withoutControlCharacters(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) continue;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    kept += text[i];
  }
  return kept;
}

// A length in points as a whole number, the fraction cut off; out-of-range values saturate and
// a value that is not a number is 0.
std::int64_t truncatedPoints(double points) {
  if (std::isnan(points)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (points >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (points <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(points);
}

}  // namespace

HeartbeatBuilder::HeartbeatBuilder(Services services) : services_(std::move(services)) {}

AgentMode HeartbeatBuilder::configuredMode(const platform::SettingsStore& settings) {
  return settings.getString(kModeKey) == "cloud" ? AgentMode::cloud : AgentMode::connected;
}

std::string HeartbeatBuilder::computerName() const {
  const std::optional<std::string> raw = services_.system.computerName();
  if (!raw) return std::string(kFallbackName);
  // The name goes into JSON text, which must be UTF-8, whatever bytes the system keeps.
  const std::string name =
      base::trimWhitespaceAndNewlines(withoutControlCharacters(base::validUtf8(*raw)));
  if (name.empty()) return std::string(kFallbackName);
  return base::prefixGraphemes(name, kMaxNameLength);
}

std::string HeartbeatBuilder::macosVersion() const {
  const auto version = services_.system.osVersion();
  if (!version) return std::string(kFallbackVersion);
  return std::to_string(version->majorVersion) + "." + std::to_string(version->minorVersion) + "." +
         std::to_string(version->patchVersion);
}

void HeartbeatBuilder::refreshDisplay() {
  const auto screens = services_.screens.list();
  if (screens.empty()) {
    displayBox_.set(std::nullopt);
    return;
  }
  const platform::ScreenInfo& main = screens.front();
  displayBox_.set(DisplaySnapshot{.displayID = main.displayId,
                                  .heightPoints = truncatedPoints(main.height),
                                  .scaleFactor = main.scaleFactor,
                                  .widthPoints = truncatedPoints(main.width)});
}

platform::Task<HeartbeatReport> HeartbeatBuilder::current() const {
  HeartbeatReport report;
  report.permissions = services_.permissions ? services_.permissions() : Permissions{};

  // One copy, so paused, availability and the connection ids belong to one moment.
  const StateMirror mirror = services_.mirror ? services_.mirror->value() : StateMirror{};

  std::int64_t hiddenAppCount = 0;
  if (const HiddenAppCount count = hiddenAppsBox_.value()) {
    try {
      hiddenAppCount = co_await count();
    } catch (const std::exception&) {
      hiddenAppCount = 0;  // the report goes out without it rather than not at all
    }
  }

  report.appVersion = appVersion();
  report.computerName = computerName();
  report.macosVersion = macosVersion();
  report.mode = std::string(json::rawValue(modeBox_.value()));
  report.paused = mirror.paused;
  // The mirror's writer stores raw values of Availability only.
  report.availability =
      json::fromRawValue<Availability>(mirror.availability).value_or(Availability::ready);
  report.hiddenAppCount = hiddenAppCount;
  report.display = displayBox_.value();

  const auto available = services_.system.homeVolumeAvailableBytes();
  report.diskFreeGb = available ? static_cast<double>(*available) / kBytesPerGb : 0.0;
  const auto resident = services_.system.residentMemoryBytes();
  report.memUsedMb = resident ? static_cast<std::int64_t>(*resident >> 20) : 0;
  report.grantedConnectionIds.reserve(mirror.grantedScopes.size());
  for (const auto& granted : mirror.grantedScopes)
    report.grantedConnectionIds.push_back(granted.first);
  report.recording = services_.recordingMode ? services_.recordingMode() : RecordingEnum::off;
  co_return report;
}

}  // namespace kelvo

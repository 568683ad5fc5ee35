// The requests that look at the desktop ("screenshot", "ui.tree") and the small ones that read or
// write a single thing (display, cursor, clipboard, downloads).
#include <span>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include "base/base64.hpp"
#include "commands/required_service.hpp"
#include "commands/rpc_router.hpp"
#include "desktop/accessibility_tree.hpp"
#include "desktop/element_probe.hpp"
#include "desktop/file_access.hpp"
#include "desktop/own_ui_guard.hpp"
#include "desktop/screen_capture.hpp"
#include "platform/hop.hpp"
#include "platform/pasteboard.hpp"
#include "platform/pointer.hpp"
#include "protocol/capture_params.hpp"
#include "protocol/display_info.hpp"
#include "protocol/request_params.hpp"

namespace kelvo {

namespace {

namespace param = protocol::param;
using platform::Task;

class SystemWallClock final : public platform::WallClock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
};

const platform::WallClock& wallOrSystem(const platform::WallClock* wall) {
  static const SystemWallClock system;
  return wall != nullptr ? *wall : system;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

ElementElement wireElement(const UiElementInfo& element) {
  return {.actions = element.actions,
          .description = element.elementDescription,
          .enabled = element.enabled,
          .focused = element.focused,
          .frame = {.h = element.frame.h,
                    .w = element.frame.w,
                    .x = element.frame.x,
                    .y = element.frame.y},
          .id = element.id,
          .identifier = element.identifier,
          .role = element.role,
          .subrole = element.subrole,
          .title = element.title,
          .value = element.value};
}

}  // namespace

bool RpcRouter::sameElement(const ProbedElement& probed, const UiElementInfo& element) {
  if (probed.role != element.role) return false;
  std::vector<std::string_view> expected;
  for (const auto* text : {&element.identifier, &element.title, &element.elementDescription}) {
    if (*text && !(*text)->empty()) expected.push_back(**text);
  }
  if (expected.empty()) return true;
  std::vector<std::string_view> found;
  for (const auto* text : {&probed.identifier, &probed.title, &probed.label}) {
    if (*text) found.push_back(**text);
  }
  for (auto want : expected) {
    for (auto have : found) {
      if (want == have) return true;
    }
  }
  return false;
}

void RpcRouter::pruneSnapshots() {
  const auto& wall = wallOrSystem(wall_);
  std::erase_if(snapshots_, [&](const auto& entry) { return entry.second.isExpired(wall); });
}

Task<void> RpcRouter::logLooked(const RpcFrame& frame) {
  co_await onMain(
      [&](RouterState& state) { state.logLooked(frame.connectionId, frame.agentName); });
}

Task<boost::json::value> RpcRouter::screenshot(const RpcFrame& frame) {
  ScreenCapture& capture = require(desktop_.screen);
  if (desktop_.agentLooked) co_await desktop_.agentLooked();

  const ScreenshotParams params = ScreenshotParams::read(frame.params);
  const ScreenshotOptions options{
      .format = params.format, .quality = params.quality, .maxWidth = params.maxWidth};
  CapturedImage image = co_await capture.capture(options);
  Screenshot shot{.heightPoints = image.geometry.heightPoints,
                  .imageHeight = image.imageHeight,
                  .imageWidth = image.imageWidth,
                  .mime = image.mime,
                  .scale = image.scale(),
                  .widthPoints = image.geometry.widthPoints};
  boost::json::value result = json::toJson(shot);
  // The Base64 text goes straight into the reply's string, not through a copy.
  boost::json::string& data = result.as_object()["data"].emplace_string();
  const std::size_t length = platform::base64Length(image.data.size());
  data.reserve(length);
  platform::writeBase64(data.data(), image.data);
  data.grow(length);
  image.data = {};
  co_await logLooked(frame);
  co_return result;
}

Task<boost::json::value> RpcRouter::uiTree(const RpcFrame& frame) {
  TreeCapturing& tree = require(desktop_.tree);
  ElementProbing& probe = require(desktop_.probe);
  const OwnUiGuard& ownUi = require(desktop_.ownUi);
  if (desktop_.agentLooked) co_await desktop_.agentLooked();

  const UiTreeParams params = UiTreeParams::read(frame.params);
  // Never this application's own interface, before or after the walk.
  std::optional<std::string> front;
  if (auto app = probe.frontmostApp()) front = app->bundleId;
  ownUi.assertAppReadable(front);
  UiTreeSnapshot snapshot =
      co_await tree.snapshot(params.scope, params.interactiveOnly, std::nullopt);
  std::optional<std::string> captured;
  if (snapshot.app) captured = snapshot.app->bundleId;
  ownUi.assertAppReadable(captured);

  UITree answer{.snapshotID = snapshot.snapshotId, .truncated = snapshot.truncated};
  answer.elements.reserve(snapshot.elements.size());
  for (const auto& element : snapshot.elements) answer.elements.push_back(wireElement(element));
  if (snapshot.app) answer.app = AppClass{snapshot.app->bundleId, snapshot.app->name};
  if (params.compact) answer.compact = compactText(snapshot.elements);
  boost::json::value result = json::toJson(answer);

  const std::string id = snapshot.snapshotId;
  snapshots_.insert_or_assign(id, std::move(snapshot));
  pruneSnapshots();
  co_await logLooked(frame);
  co_return result;
}

Task<boost::json::value> RpcRouter::displayInfo(const RpcFrame&) {
  ScreenCapture& capture = require(desktop_.screen);
  const DisplayGeometry geometry = co_await capture.displayGeometry();
  const DisplayInfo info{.displayID = geometry.displayId,
                         .heightPoints = geometry.heightPoints,
                         .scaleFactor = geometry.scaleFactor,
                         .widthPoints = geometry.widthPoints};
  co_return json::toJson(info);
}

Task<boost::json::value> RpcRouter::cursorPosition(const RpcFrame&) {
  platform::Pointer& pointer = require(desktop_.pointer);
  const auto location = pointer.location();
  if (!location) refuse(AgentError::internalError);
  co_return boost::json::object{{"x", location->x}, {"y", location->y}};
}

Task<boost::json::value> RpcRouter::clipboardSet(const RpcFrame& frame) {
  platform::Pasteboard& pasteboard = require(desktop_.pasteboard);
  const std::string text(param::requireString(frame.params, "text"));
  co_await platform::runOn(main_, [&]() -> Task<void> {
    pasteboard.setText(text);
    co_return;
  });
  co_return boost::json::object{{"ok", true}};
}

Task<boost::json::value> RpcRouter::filesDownload(const RpcFrame& frame) {
  FileAccess& files = require(desktop_.files);
  const std::string path(param::requireString(frame.params, "path"));
  const std::string bytes = co_await files.read(path);
  std::string data;
  platform::appendBase64(data, bytesOf(bytes));
  co_return boost::json::object{{"mime", "application/octet-stream"}, {"data", std::move(data)}};
}

}  // namespace kelvo

// The requests that look at the desktop ("screenshot", "ui.tree") and the small ones that read or
// write a single thing (display, cursor, clipboard, downloads).

#include <boost/json/object.hpp>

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
#include "protocol/clipboard_text.hpp"
#include "protocol/file_models.hpp"
#include "protocol/screenshot_model.hpp"
#include "protocol/ui_tree_model.hpp"

namespace kelvo {

using platform::Task;

bool RpcRouter::sameElement(const ProbedElement& probed, const UiElementInfo& element) {
  if (probed.role != element.role) return false;
  std::vector<std::string_view> expected;
  for (const auto* text : {&element.identifier, &element.title, &element.description}) {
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
  const base::WallTime time = now();
  std::erase_if(snapshots_, [&](const auto& entry) { return entry.second.isExpired(time); });
}

void RpcRouter::keepSnapshot(UiTreeSnapshot snapshot) {
  const std::string id = snapshot.snapshotId;
  snapshots_.insert_or_assign(id, std::move(snapshot));
  pruneSnapshots();
}

Task<void> RpcRouter::logLooked(const RpcFrame& frame) {
  co_await onMain(
      [&](RouterState& state) { state.logLooked(frame.connectionId, frame.agentName); });
}

}  // namespace kelvo

namespace kelvo::handlers {

Task<boost::json::value> screenshot(RpcRouter& router, const RpcFrame& frame) {
  ScreenCapture& capture = require(router.desktop().screen);
  if (router.desktop().agentLooked) co_await router.desktop().agentLooked();

  const ScreenshotParams request = ScreenshotParams::read(frame.params);
  boost::json::value result = writeScreenshot(co_await capture.capture(request));
  co_await router.logLooked(frame);
  co_return result;
}

Task<boost::json::value> uiTree(RpcRouter& router, const RpcFrame& frame) {
  TreeCapturing& tree = require(router.desktop().tree);
  ElementProbing& probe = require(router.desktop().probe);
  const OwnUiGuard& ownUi = require(router.desktop().ownUi);
  if (router.desktop().agentLooked) co_await router.desktop().agentLooked();

  const UITreeParams request = UITreeParams::read(frame.params);
  // Never this application's own interface, before or after the walk.
  std::optional<std::string> front;
  if (auto app = probe.frontmostApp()) front = app->bundleId;
  ownUi.assertAppReadable(front);
  UiTreeSnapshot snapshot =
      co_await tree.snapshot(request.scope, request.interactiveOnly, std::nullopt);
  std::optional<std::string> captured;
  if (snapshot.app) captured = snapshot.app->bundleId;
  ownUi.assertAppReadable(captured);
  boost::json::value result = json::toJson(snapshot.answer(request.format));

  router.keepSnapshot(std::move(snapshot));
  co_await router.logLooked(frame);
  co_return result;
}

Task<boost::json::value> displayInfo(RpcRouter& router, const RpcFrame&) {
  ScreenCapture& capture = require(router.desktop().screen);
  co_return json::toJson(co_await capture.displayInfo());
}

Task<boost::json::value> cursorPosition(RpcRouter& router, const RpcFrame&) {
  platform::Pointer& pointer = require(router.desktop().pointer);
  const auto location = pointer.location();
  if (!location) refuse(AgentError::internalError);
  co_return boost::json::object{{"x", location->x}, {"y", location->y}};
}

Task<boost::json::value> clipboardSet(RpcRouter& router, const RpcFrame& frame) {
  platform::Pasteboard& pasteboard = require(router.desktop().pasteboard);
  const ClipboardSetParams request = ClipboardSetParams::read(frame.params);
  co_await router.onMain([&](RouterState&) { pasteboard.setText(request.text); });
  co_return boost::json::object{{"ok", true}};
}

Task<boost::json::value> filesDownload(RpcRouter& router, const RpcFrame& frame) {
  FileAccess& files = require(router.desktop().files);
  const FileDownloadParams request = FileDownloadParams::read(frame.params);
  co_return json::toJson(co_await files.download(request));
}

}  // namespace kelvo::handlers

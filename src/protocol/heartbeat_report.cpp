#include "protocol/heartbeat_report.hpp"

#include <cmath>

#include <boost/json/array.hpp>

#include "protocol/rpc_frame.hpp"

namespace kelvo {

boost::json::object HeartbeatReport::params() const {
  boost::json::object report;
  report["appVersion"] = appVersion;
  report["computerName"] = computerName;
  report["macosVersion"] = macosVersion;
  report["mode"] = mode;
  report["permissions"] = {{"screenRecording", permissions.screenRecording},
                           {"accessibility", permissions.accessibility}};
  report["paused"] = paused;
  report["availability"] = json::rawValue(availability);
  report["hiddenAppCount"] = hiddenAppCount;
  if (display && std::isfinite(display->scaleFactor)) {
    report["display"] = {{"widthPoints", display->widthPoints},
                         {"heightPoints", display->heightPoints},
                         {"scaleFactor", display->scaleFactor},
                         {"displayId", display->displayID}};
  } else {
    report["display"] = nullptr;
  }
  report["diskFreeGb"] = std::isfinite(diskFreeGb) ? diskFreeGb : 0.0;
  report["memUsedMb"] = memUsedMb;
  boost::json::array ids;
  ids.reserve(grantedConnectionIds.size());
  for (const std::string& id : grantedConnectionIds) ids.emplace_back(id);
  report["grantedConnectionIds"] = std::move(ids);
  report["recording"] = json::rawValue(recording);
  report["features"] = boost::json::array(features.begin(), features.end());
  return report;
}

std::optional<std::string> heartbeatFrame(const HeartbeatReport& report) {
  boost::json::object frame;
  frame["method"] = "heartbeat";
  frame["params"] = report.params();
  return frameText(frame);
}

}  // namespace kelvo

#include "ui/activity_presentation.hpp"

#include <QDateTime>
#include <QLocale>
#include <chrono>

#include "platform/localization.hpp"

namespace kelvo {

namespace {

QDateTime localTime(base::WallTime at, const QTimeZone& zone) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count(), zone);
}

// The first key whose current text equals the summary, else nothing.
const char* summaryKey(const std::string& summary, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (L(key) == summary) return key;
  }
  return nullptr;
}

}  // namespace

std::string_view rawValue(ActivityFilter filter) {
  switch (filter) {
    case ActivityFilter::agents:
      return "agents";
    case ActivityFilter::terminal:
      return "terminal";
    case ActivityFilter::mac:
      return "mac";
    case ActivityFilter::all:
      break;
  }
  return "all";
}

std::optional<ActivityFilter> activityFilterFromRawValue(std::string_view raw) {
  for (auto filter : kActivityFilters) {
    if (rawValue(filter) == raw) return filter;
  }
  return std::nullopt;
}

std::string title(ActivityFilter filter) {
  return L("main.filter." + std::string(rawValue(filter)));
}

bool matches(ActivityFilter filter, const ActivityEntry& entry) {
  const ActivityKind kind = entry.resolvedKind();
  switch (filter) {
    case ActivityFilter::all:
      return true;
    case ActivityFilter::agents:
      return isAgent(kind);
    case ActivityFilter::terminal:
      return kind == ActivityKind::terminal;
    case ActivityFilter::mac:
      return !isAgent(kind);
  }
  return false;
}

namespace ActivityPresentation {

std::string symbol(const ActivityEntry& entry) {
  if (!entry.kind)
    return entry.resolvedKind() == ActivityKind::system ? "gearshape" : "cursorarrow";
  switch (*entry.kind) {
    case ActivityKind::actions:
      return "cursorarrow";
    case ActivityKind::terminal:
      return "terminal";
    case ActivityKind::screen:
      return "eye";
    case ActivityKind::queue:
      return "clock";
    case ActivityKind::mac: {
      const char* key = summaryKey(entry.summary, {"activity.mac.asleep", "activity.mac.woke",
                                                   "activity.mac.locked", "activity.mac.unlocked"});
      if (!key) return "desktopcomputer";
      const std::string_view k = key;
      if (k == "activity.mac.asleep") return "moon";
      if (k == "activity.mac.woke") return "sun.max";
      if (k == "activity.mac.locked") return "lock";
      return "lock.open";
    }
    case ActivityKind::server: {
      const char* key = summaryKey(
          entry.summary,
          {"activity.connectionLost", "activity.tokenRejected", "activity.updateRequired"});
      if (!key) return "cloud";
      const std::string_view k = key;
      if (k == "activity.connectionLost") return "wifi.slash";
      if (k == "activity.tokenRejected") return "lock.slash";
      return "arrow.down.circle";
    }
    case ActivityKind::connection:
      return "checkmark.shield";
    case ActivityKind::recording:
      return "record.circle";
    case ActivityKind::update:
      return "arrow.down.circle";
    case ActivityKind::system:
      return "gearshape";
  }
  return "cursorarrow";
}

std::string subtitle(const ActivityEntry& entry) {
  std::vector<std::string> parts;
  if (entry.agentName) parts.push_back(*entry.agentName);
  parts.push_back(entry.platformName);
  if (entry.note && !entry.note->empty()) parts.push_back(*entry.note);
  if (entry.count && *entry.count >= 2) parts.push_back(L("activity.times", *entry.count));
  const std::string separator = L("list.separator");
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

bool hasDetail(const ActivityEntry& entry) {
  return entry.detail && !entry.detail->empty();
}

bool detailIsCode(const ActivityEntry& entry) {
  return entry.resolvedKind() == ActivityKind::terminal;
}

std::string time(base::WallTime at, const QTimeZone& zone) {
  return QLocale(QStringLiteral("en_GB"))
      .toString(localTime(at, zone).time(), QStringLiteral("HH:mm"))
      .toStdString();
}

QDate day(base::WallTime at, const QTimeZone& zone) {
  return localTime(at, zone).date();
}

std::string dayTitle(QDate day, base::WallTime now, const QTimeZone& zone) {
  const QDate today = localTime(now, zone).date();
  if (day == today) return L("main.today");
  if (day == today.addDays(-1)) return L("main.yesterday");
  return QLocale(QStringLiteral("en_US")).toString(day, QStringLiteral("MMMM d")).toStdString();
}

std::vector<ActivityDay> days(const std::vector<ActivityEntry>& entries, base::WallTime now,
                              const QTimeZone& zone) {
  std::vector<ActivityDay> out;
  for (const auto& entry : entries) {
    const QDate date = day(entry.at, zone);
    auto found = std::find_if(out.begin(), out.end(), [&](const auto& d) { return d.id == date; });
    if (found == out.end()) found = out.insert(out.end(), ActivityDay{date, {}, {}});
    found->entries.push_back(entry);
  }
  for (auto& group : out) group.title = dayTitle(group.id, now, zone);
  return out;
}

}  // namespace ActivityPresentation

}  // namespace kelvo

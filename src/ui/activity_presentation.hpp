#pragma once

#include <QDate>
#include <QTimeZone>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/activity_entry.hpp"
#include "base/reference_date.hpp"

namespace kelvo {

// The activity log's filters, in the order the chips show them.
enum class ActivityFilter { all, agents, terminal, mac };

inline constexpr std::array<ActivityFilter, 4> kActivityFilters{
    ActivityFilter::all, ActivityFilter::agents, ActivityFilter::terminal, ActivityFilter::mac};

std::string_view rawValue(ActivityFilter filter);
std::optional<ActivityFilter> activityFilterFromRawValue(std::string_view raw);
// The localised chip title.
std::string title(ActivityFilter filter);
// By the entry's resolved kind: agents keeps agent activity, mac everything about the computer,
// its connections and the service.
bool matches(ActivityFilter filter, const ActivityEntry& entry);

// The entries of one calendar day, in log order.
struct ActivityDay {
  QDate id;
  std::string title;
  std::vector<ActivityEntry> entries;
};

// How the rows and the day headings word an entry. Pure functions of their inputs; texts are
// compared with the current string tables.
namespace ActivityPresentation {

// The name of the row's symbol (see Symbols).
std::string symbol(const ActivityEntry& entry);
// Agent name, platform name, note and "n times", those present, joined by the list separator.
std::string subtitle(const ActivityEntry& entry);
bool hasDetail(const ActivityEntry& entry);
// Terminal entries' details are shell output, shown as code.
bool detailIsCode(const ActivityEntry& entry);
// "HH:mm" in the time zone, whatever the owner's locale.
std::string time(base::WallTime at, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The calendar day of a time in the zone.
QDate day(base::WallTime at, const QTimeZone& zone = QTimeZone::systemTimeZone());
// A day's heading: today and yesterday by name, other days as an English month and day
// ("December 14").
std::string dayTitle(QDate day, base::WallTime now,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());
// The entries grouped by day in the order the days are first met, each titled by dayTitle.
std::vector<ActivityDay> days(const std::vector<ActivityEntry>& entries, base::WallTime now,
                              const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace ActivityPresentation

}  // namespace kelvo

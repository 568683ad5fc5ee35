#include "app/tree_report.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "desktop/electron_accessibility.hpp"
#include "platform/localization.hpp"

namespace kelvo {

namespace {

constexpr std::size_t kCompactLines = 12;
constexpr std::size_t kReasonLines = 6;
constexpr std::size_t kQuotedCharacters = 30;

bool filled(const std::optional<std::string>& text) {
  return text && !text->empty();
}

std::string quoted(const std::string& text) {
  return "\"" + base::prefixGraphemes(text, kQuotedCharacters) + "\"";
}

template <class F>
std::string joinedLines(const std::vector<UiElementInfo>& elements, std::size_t count, F line) {
  std::string out;
  const std::size_t n = std::min(count, elements.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += '\n';
    out += line(elements[i]);
  }
  return out;
}

}  // namespace

std::string treeReasonLine(const UiElementInfo& element) {
  std::vector<std::string> reasons;
  if (filled(element.title)) reasons.emplace_back("title");
  if (filled(element.description)) reasons.push_back("desc=" + quoted(*element.description));
  if (filled(element.identifier)) reasons.push_back("id=" + quoted(*element.identifier));
  if (!element.actions.empty()) {
    std::string actions = "actions=";
    for (std::size_t i = 0; i < element.actions.size(); ++i) {
      if (i > 0) actions += ',';
      actions += element.actions[i];
    }
    reasons.push_back(std::move(actions));
  }
  std::string line = "[" + element.id + "] " + element.role + ": ";
  if (reasons.empty()) return line + L("diag.tree.shouldBeFiltered");
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    if (i > 0) line += ' ';
    line += reasons[i];
  }
  return line;
}

std::string treeReport(const UiTreeSnapshot& snapshot, bool interactiveOnly,
                       std::int64_t elapsedMs) {
  const std::optional<std::string> bundleId =
      snapshot.app ? std::optional(snapshot.app->bundleId) : std::nullopt;
  const bool chromium = bundleId && ElectronAccessibility::looksLikeChromium(bundleId);
  std::string count =
      L("diag.tree.report.count", static_cast<std::int64_t>(snapshot.elements.size()));
  if (snapshot.truncated) count += L("diag.tree.report.truncated");
  const std::string parts[] = {
      L("diag.tree.report.app", bundleId ? *bundleId : L("common.unknown")),
      L("diag.tree.report.chromium",
        L(chromium ? "diag.tree.report.expanded" : "diag.tree.report.native")),
      L("diag.tree.report.mode",
        L(interactiveOnly ? "diag.tree.report.interactive" : "diag.tree.report.full")),
      count,
      L("diag.tree.report.time", elapsedMs),
      "",
      joinedLines(snapshot.elements, kCompactLines,
                  [](const UiElementInfo& e) { return compactLine(e); }),
      "",
      L("diag.tree.report.why"),
      joinedLines(snapshot.elements, kReasonLines, treeReasonLine),
  };
  std::string report;
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    if (i > 0) report += '\n';
    report += parts[i];
  }
  return report;
}

}  // namespace kelvo

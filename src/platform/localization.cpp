#include "platform/localization.hpp"

#include <cstdlib>

#include "base/json_text.hpp"

namespace kelvo::platform {
namespace {

constexpr std::string_view kEnglish = "en";

// A table that is not a JSON object of texts contributes what it can: entries
// whose value is not a text are skipped, an unreadable table is empty.
std::unordered_map<std::string, std::string> parseTable(std::string_view json) {
  std::unordered_map<std::string, std::string> table;
  const auto parsed = base::readJson(json);
  if (!parsed || !parsed->is_object()) return table;
  for (const auto& member : parsed->get_object()) {
    if (member.value().is_string()) {
      table.emplace(std::string(member.key()), std::string(member.value().get_string()));
    }
  }
  return table;
}

const StringTableSource* findSource(std::span<const StringTableSource> sources,
                                    std::string_view language) {
  for (const auto& source : sources) {
    if (source.language == language) return &source;
  }
  return nullptr;
}

bool isSet(const char* value) {
  return value != nullptr && *value != '\0';
}

// "de_DE.UTF-8@euro" -> {"de_DE", "de"}; "C" and "POSIX" give nothing.
void appendCandidates(std::string_view locale, std::vector<std::string>& out) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return;
  const auto add = [&](std::string_view name) {
    for (const auto& existing : out) {
      if (existing == name) return;
    }
    out.emplace_back(name);
  };
  add(locale);
  const auto underscore = locale.find('_');
  if (underscore != std::string_view::npos && underscore > 0) add(locale.substr(0, underscore));
}

}  // namespace

StringTables::StringTables(std::span<const StringTableSource> sources,
                           std::span<const std::string> preferredLanguages)
    : language_(kEnglish) {
  for (const auto& candidate : preferredLanguages) {
    if (const auto* source = findSource(sources, candidate)) {
      language_ = candidate;
      chosen_ = parseTable(source->json);
      break;
    }
  }
  if (const auto* english = findSource(sources, kEnglish)) {
    english_ = parseTable(english->json);
  }
  if (language_ == kEnglish) chosen_.clear();  // the English table answers alone
}

std::optional<std::string_view> StringTables::lookup(std::string_view key) const {
  const std::string owned(key);
  if (const auto found = chosen_.find(owned); found != chosen_.end()) return found->second;
  if (const auto found = english_.find(owned); found != english_.end()) return found->second;
  return std::nullopt;
}

std::vector<std::string> preferredLanguages(const char* language, const char* lcAll,
                                            const char* lcMessages, const char* lang) {
  const char* locale = isSet(lcAll) ? lcAll : isSet(lcMessages) ? lcMessages : lang;
  std::vector<std::string> candidates;
  std::vector<std::string> fromLocale;
  if (isSet(locale)) appendCandidates(locale, fromLocale);
  // gettext ignores LANGUAGE when the messages locale is C.
  if (isSet(language) && !fromLocale.empty()) {
    std::string_view list(language);
    while (!list.empty()) {
      const auto colon = list.find(':');
      appendCandidates(list.substr(0, colon), candidates);
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  for (auto& candidate : fromLocale) appendCandidates(candidate, candidates);
  return candidates;
}

std::vector<std::string> preferredLanguagesFromEnvironment() {
  return preferredLanguages(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                            std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace kelvo::platform

namespace kelvo {

std::string L(std::string_view key) {
  // Chosen once, on first use; a function-local static is initialised safely
  // from any thread.
  static const platform::StringTables tables(platform::embeddedStringTables(),
                                             platform::preferredLanguagesFromEnvironment());
  if (const auto text = tables.lookup(key)) return std::string(*text);
  return std::string(key);
}

}  // namespace kelvo

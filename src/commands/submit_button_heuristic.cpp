#include "commands/submit_button_heuristic.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/text.hpp"
#include "platform/localization.hpp"

namespace kelvo::SubmitButtonHeuristic {
namespace {

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// A user-perceived character is upper case when it is one scalar with the upper-case property,
// or a cased character that upper-casing leaves unchanged.
bool isUpperCase(const icu::UnicodeString& cluster) {
  if (cluster.countChar32() == 1) return u_hasBinaryProperty(cluster.char32At(0), UCHAR_UPPERCASE);
  bool cased = false;
  for (int32_t i = 0; i < cluster.length(); i = cluster.moveIndex32(i, 1)) {
    cased = cased || u_hasBinaryProperty(cluster.char32At(i), UCHAR_CASED);
  }
  icu::UnicodeString upper = cluster;
  upper.toUpper(icu::Locale::getRoot());
  return cased && upper == cluster;
}

bool isWhitespace(const icu::UnicodeString& cluster) {
  return cluster.length() > 0 && u_hasBinaryProperty(cluster.char32At(0), UCHAR_WHITE_SPACE);
}

bool isLetterOrDigit(UChar32 c) {
  const int32_t mask = U_GET_GC_MASK(c);
  return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool equalsOrStartsWithWord(const std::string& text, const std::set<std::string>& words) {
  for (const auto& word : words) {
    if (text == word) return true;
    if (text.size() > word.size() && text.starts_with(word) && text[word.size()] == ' ') {
      return true;
    }
  }
  return false;
}

std::string trimSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

const LockedBox<std::set<std::string>>& titles() {
  static const LockedBox<std::set<std::string>> box{
      {"send",        "submit",    "pay",          "buy",      "order",    "delete",
       "confirm",     "purchase",  "reply",        "post",     "publish",  "transfer",
       "checkout",    "отправить", "оплатить",     "купить",   "заказать", "удалить",
       "подтвердить", "ответить",  "опубликовать", "перевести"}};
  return box;
}

const LockedBox<std::set<std::string>>& cancelTitles() {
  static const LockedBox<std::set<std::string>> box{{"cancel", "close", "dismiss", "not now",
                                                     "later", "back", "отмена", "отменить",
                                                     "закрыть", "не сейчас", "назад"}};
  return box;
}

bool isDialogSubrole(std::string_view subrole) {
  return subrole == "AXDialog" || subrole == "AXSystemDialog" ||
         subrole == "AXSystemFloatingWindow";
}

std::string normalize(std::string_view text) {
  const icu::UnicodeString input =
      icu::UnicodeString::fromUTF8(icu::StringPiece(base::validUtf8(text)));

  // 1. Split camel case, character by character.
  icu::UnicodeString split;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return {};
  characters->setText(input);
  icu::UnicodeString last;
  for (int32_t start = characters->first(), end = characters->next();
       end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
    icu::UnicodeString cluster(input, start, end - start);
    if (isUpperCase(cluster) && !split.isEmpty() && !isWhitespace(last) && !isUpperCase(last)) {
      split.append(u' ');
    }
    split.append(cluster);
    last = cluster;
  }

  // 2. Runs of scalars that are neither letters nor digits become one space.
  icu::UnicodeString collapsed;
  bool inRun = false;
  for (int32_t i = 0; i < split.length(); i = split.moveIndex32(i, 1)) {
    const UChar32 c = split.char32At(i);
    if (isLetterOrDigit(c)) {
      collapsed.append(c);
      inRun = false;
    } else if (!inRun) {
      collapsed.append(u' ');
      inRun = true;
    }
  }

  // 3 and 4. Trim, lower-case.
  collapsed.toLower(icu::Locale::getRoot());
  return trimSpacesAndTabs(toUtf8(collapsed));
}

bool matches(std::string_view text) {
  const std::string n = normalize(text);
  if (n.empty()) return false;
  const auto submit = titles().value();
  if (equalsOrStartsWithWord(n, submit)) return true;
  std::size_t start = 0;
  while (start <= n.size()) {
    const std::size_t end = std::min(n.find(' ', start), n.size());
    if (end > start && submit.contains(n.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> humanLabel(const std::vector<std::string>& candidates) {
  if (candidates.empty()) return std::nullopt;
  for (const auto& candidate : candidates) {
    if (candidate.find('_') == std::string::npos && candidate.find("Button") == std::string::npos) {
      return candidate;
    }
  }
  return candidates.front();
}

std::optional<ConfirmationSubject> classify(const ProbedElement& element) {
  if (!isButtonRole(element.role)) return std::nullopt;
  std::vector<std::string> candidates;
  for (const auto* text : {&element.title, &element.label, &element.help, &element.identifier}) {
    if (*text && !trimSpacesAndTabs(**text).empty()) candidates.push_back(**text);
  }
  const bool inDialog =
      element.isInSheet || (element.windowSubrole && isDialogSubrole(*element.windowSubrole));
  if (!inDialog) {
    for (const auto& candidate : candidates) {
      if (matches(candidate)) return ConfirmationSubject::submitButton(*humanLabel(candidates));
    }
    return std::nullopt;
  }
  const auto cancel = cancelTitles().value();
  for (const auto& candidate : candidates) {
    const std::string n = normalize(candidate);
    if (!n.empty() && equalsOrStartsWithWord(n, cancel)) return std::nullopt;
  }
  std::string title = humanLabel(candidates).value_or(L("confirm.unnamedButton"));
  std::string app = element.appName.value_or(L("common.app"));
  return ConfirmationSubject::dialogButton(std::move(title), std::move(app));
}

}  // namespace kelvo::SubmitButtonHeuristic

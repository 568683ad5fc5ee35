#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/locked_box.hpp"
#include "desktop/confirmation_subject.hpp"
#include "desktop/element_probe.hpp"

namespace kelvo {

// Decides from a probed element whether pressing it sends, pays, buys, deletes or confirms
// something (English and Russian labels), or answers a dialog. Pure and callable on any thread.
namespace SubmitButtonHeuristic {

// The lower-case submit and cancel words, shared process-wide; readers take copies.
const LockedBox<std::set<std::string>>& titles();
const LockedBox<std::set<std::string>>& cancelTitles();
bool isDialogSubrole(std::string_view subrole);

// Camel case split, runs of non-letters and non-digits made one space, spaces and tabs trimmed,
// lower-cased: "sendButton" -> "send button", "Pay_now" -> "pay now".
std::string normalize(std::string_view text);
// Whether the text names a submit action: equal to a submit word, starting with one and a
// space, or holding one as a whole word.
bool matches(std::string_view text);
// The first candidate without "_" or "Button"; else the first; nothing for none.
std::optional<std::string> humanLabel(const std::vector<std::string>& candidates);
// submitButton, dialogButton, or nothing.
std::optional<ConfirmationSubject> classify(const ProbedElement& element);

}  // namespace SubmitButtonHeuristic

}  // namespace kelvo

#pragma once

#include <cstdint>
#include <string>

#include "desktop/ui_tree_snapshot.hpp"

namespace kelvo {

// The diagnostics window's text report of one tree capture: the application, whether the
// Chromium switch applies, the mode, the element count (and whether the reader stopped at its
// limits), the time taken, the first 12 elements' compact lines and why the first 6 were kept.
std::string treeReport(const UiTreeSnapshot& snapshot, bool interactiveOnly,
                       std::int64_t elapsedMs);

// Why an element is in the tree: `[id] role: ` and its reasons (a title, the first 30 characters
// of its description and identifier, its actions), or the should-be-filtered text.
std::string treeReasonLine(const UiElementInfo& element);

}  // namespace kelvo

#include "service/queue_wording.hpp"

#include <array>
#include <utility>

#include "platform/localization.hpp"

namespace kelvo {

namespace {

// The families of methods, by the type's first dotted part, and the keys of their names.
constexpr auto kKinds = std::to_array<std::pair<std::string_view, const char*>>({
    {"actions", "queue.kind.actions"},
    {"apps", "queue.kind.apps"},
    {"clipboard", "queue.kind.clipboard"},
    {"files", "queue.kind.files"},
    {"screenshot", "queue.kind.screenshot"},
    {"shell", "queue.kind.shell"},
    {"ui", "queue.kind.ui"},
    {"urls", "queue.kind.urls"},
    {"windows", "queue.kind.windows"},
});

}  // namespace

std::string QueueWording::waiting(std::int64_t count) {
  if (count == 1) return L("queue.waiting.one");
  return L("queue.waiting.other", count);
}

std::optional<std::string> QueueWording::kind(std::string_view type) {
  if (type.empty()) return std::nullopt;
  const std::string_view family = type.substr(0, type.find('.'));
  for (const auto& [name, key] : kKinds) {
    if (name == family) return L(key);
  }
  return std::string(type);
}

std::string QueueWording::command(const QueuedCommandInfo& command) {
  const auto named = kind(command.type);
  if (!named) return command.summary;
  if (command.summary.empty() || command.summary == command.type) return *named;
  return L("queue.command", *named, command.summary);
}

}  // namespace kelvo

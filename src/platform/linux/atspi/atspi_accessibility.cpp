#include "platform/linux/atspi/atspi_accessibility.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include <atspi/atspi.h>

#include "platform/linux/atspi/atspi_calls.hpp"
#include "platform/linux/atspi/atspi_roles.hpp"
#include "platform/linux/atspi/atspi_toolkits.hpp"
#include "platform/linux/atspi/atspi_worker.hpp"
#include "platform/linux/gio/glib_ptr.hpp"

namespace kelvo::platform {
namespace {

using atspi::CallWatch;
using atspi::Clock;
using atspi::StateBits;

// Texts are read up to this many characters: readers keep far less, and a huge document must
// not be copied over the bus whole.
constexpr int kMaxTextCharacters = 4096;
// Elements with more children than this list only the first ones.
constexpr int kMaxChildren = 10000;
// How long what one read brought along stays good for the reads a walk makes right after it.
constexpr auto kBroughtAlong = std::chrono::milliseconds(100);
// The same for what was asked ahead: a walk reaches the last of the siblings asked together
// several hundred milliseconds later when the application is slow to answer.
constexpr auto kAskedAheadLife = std::chrono::milliseconds(1000);
// Children whose descriptions are asked for together, ahead of the walk reaching them.
constexpr std::size_t kMaxAskedAhead = 256;

}  // namespace

// What the object and every element handle share; the worker outlives them all.
struct AtspiAccessibility::Impl {
  // Worker-only state.
  atspi::Timeouts timeouts;
  atspi::Toolkits toolkits;
  std::unordered_map<std::string, std::int32_t> pids;  // bus name -> pid
  std::set<std::int32_t> cached;                       // applications with the cache on

  atspi::Worker worker;  // last: stopped before the state above goes

  std::int32_t pidOf(AtspiAccessible* object) {
    AtspiObject* base = ATSPI_OBJECT(object);
    if (base->app == nullptr || base->app->bus_name == nullptr) return 0;
    std::string bus = base->app->bus_name;
    if (auto it = pids.find(bus); it != pids.end()) return it->second;
    glib::ErrorOut error;
    const guint pid = atspi_accessible_get_process_id(object, error.out());
    if (error) return 0;
    pids.emplace(std::move(bus), static_cast<std::int32_t>(pid));
    return static_cast<std::int32_t>(pid);
  }
};

namespace {

using Impl = AtspiAccessibility::Impl;

struct AtspiNode final : AccessibleNode {
  AtspiNode(std::shared_ptr<Impl> owner, AtspiAccessible* obj, std::int32_t p, bool isApp)
      : impl(std::move(owner)), object(obj), pid(p), application(isApp) {}
  ~AtspiNode() override { impl->worker.release(object); }

  std::shared_ptr<Impl> impl;
  AtspiAccessible* object;  // one reference, owned
  std::int32_t pid;
  bool application;
  // The extents an "AXPosition" read got, for an "AXSize" read right after it.
  mutable std::optional<std::pair<atspi::Extents, Clock::time_point>> extents;
  // The child and action counts a description got, for the reads a walk makes right after it.
  mutable std::optional<std::pair<std::int32_t, Clock::time_point>> childCount;
  mutable std::optional<std::pair<std::int32_t, Clock::time_point>> actionCount;
  // Interfaces, role and states asked ahead, for the reads that libatspi would repeat.
  mutable std::optional<std::pair<atspi::Basics, Clock::time_point>> basics;
  // The description asked for together with its siblings', for describe() right after.
  mutable std::optional<std::pair<atspi::Description, Clock::time_point>> description;
  mutable std::optional<std::pair<std::vector<std::string>, Clock::time_point>> actionNames;
  // The children listed together with its siblings' (never an application's), for children().
  mutable std::optional<std::pair<std::vector<AxElement>, Clock::time_point>> listedChildren;
  // The siblings after this one that were not asked ahead with those before it: asked for when
  // the walk reaches this one.
  mutable std::shared_ptr<const std::vector<AxElement>> laterSiblings;
};

const AtspiNode* nodeOf(const AxElement& element) {
  return dynamic_cast<const AtspiNode*>(element.node());
}

AxElement wrap(const std::shared_ptr<Impl>& impl, AtspiAccessible* owned, std::int32_t pid,
               bool application = false) {
  if (owned == nullptr) return {};
  return AxElement(std::make_shared<AtspiNode>(impl, owned, pid, application));
}

template <class T>
bool isFresh(const std::optional<std::pair<T, Clock::time_point>>& stash,
             Clock::duration life = kBroughtAlong) {
  return stash && Clock::now() - stash->second < life;
}

template <class T>
std::optional<T> takeFresh(std::optional<std::pair<T, Clock::time_point>>& stash,
                           Clock::duration life = kBroughtAlong) {
  auto taken = std::exchange(stash, std::nullopt);
  if (!taken || Clock::now() - taken->second >= life) return std::nullopt;
  return std::move(taken->first);
}

StateBits statesOf(AtspiAccessible* object) {
  glib::ObjectPtr<AtspiStateSet> set(atspi_accessible_get_state_set(object));
  return set ? static_cast<StateBits>(set->states) : 0;
}

// The basics asked ahead for the element, while fresh.
const atspi::Basics* keptBasics(const AtspiNode& node) {
  return isFresh(node.basics, kAskedAheadLife) ? &node.basics->first : nullptr;
}

StateBits statesOf(const AtspiNode& node) {
  if (const auto* kept = keptBasics(node); kept && kept->states) return *kept->states;
  return statesOf(node.object);
}

// Role and states as the program names them. The parent is read only for menus.
atspi::AxKind kindOf(AtspiAccessible* object, AtspiRole role, StateBits states) {
  AtspiRole parentRole = ATSPI_ROLE_INVALID;
  if (role == ATSPI_ROLE_MENU) {
    glib::ObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(object, nullptr));
    if (parent) parentRole = atspi_accessible_get_role(parent.get(), nullptr);
  }
  return atspi::axKind(role, states, parentRole);
}

// Interfaces are cached by libatspi (no round trip after the first) unless the element is
// transient: then the ones asked ahead spare a call per look.
bool hasInterface(const AtspiNode& node, atspi::Interface interface) {
  if (const auto* kept = keptBasics(node); kept && kept->interfaces) {
    return (*kept->interfaces & interface) != 0;
  }
  AtspiAccessible* object = node.object;
  switch (interface) {
    case atspi::kComponentInterface:
      return glib::ObjectPtr<AtspiComponent>(atspi_accessible_get_component_iface(object)) !=
             nullptr;
    case atspi::kActionInterface:
      return glib::ObjectPtr<AtspiAction>(atspi_accessible_get_action_iface(object)) != nullptr;
    case atspi::kTextInterface:
      return glib::ObjectPtr<AtspiText>(atspi_accessible_get_text_iface(object)) != nullptr;
    case atspi::kValueInterface:
      return glib::ObjectPtr<AtspiValue>(atspi_accessible_get_value_iface(object)) != nullptr;
  }
  return false;
}

// One element's reads, on the worker.
class Reader {
 public:
  Reader(const std::shared_ptr<Impl>& impl, const AtspiNode& node)
      : impl_(impl), node_(node), object_(node.object) {}

  CallWatch watch() { return impl_->timeouts.watch(node_.pid); }

  atspi::PropertyCalls propertyCalls(const AtspiNode& node) {
    CallWatch w = impl_->timeouts.watch(node.pid);
    return impl_->toolkits.propertyCalls(node.object, w);
  }

  Expected<AtspiRole, AxError> role() {
    if (const auto* kept = keptBasics(node_); kept && kept->role) return *kept->role;
    CallWatch w = watch();
    const AtspiRole role = atspi_accessible_get_role(object_, w.error.out());
    if (w.failed()) return Unexpected(w.failure());
    return role;
  }

  // A text libatspi reads; noValue when empty.
  Expected<std::string, AxError> text(gchar* (*read)(AtspiAccessible*, GError**)) {
    CallWatch w = watch();
    glib::CharPtr value(read(object_, w.error.out()));
    if (w.failed()) return Unexpected(w.failure());
    if (value == nullptr || *value == '\0') return Unexpected(AxError::noValue);
    return std::string(value.get());
  }

  Expected<atspi::Extents, AxError> extents() {
    glib::ObjectPtr<AtspiComponent> iface(atspi_accessible_get_component_iface(object_));
    if (!iface) return Unexpected(AxError::unsupported);
    CallWatch w = watch();
    glib::FreePtr<AtspiRect> rect(
        atspi_component_get_extents(iface.get(), ATSPI_COORD_TYPE_SCREEN, w.error.out()));
    if (w.failed()) return Unexpected(w.failure());
    if (!rect) return Unexpected(AxError::noValue);
    return atspi::Extents{static_cast<double>(rect->x), static_cast<double>(rect->y),
                          static_cast<double>(rect->width), static_cast<double>(rect->height)};
  }

  // "AXValue". `name` is the accessible name when already known.
  Expected<AxValue, AxError> value(AtspiRole role, StateBits states,
                                   const std::optional<std::string>& name = std::nullopt) {
    if (atspi::isStaticTextRole(role)) {
      if (name) {
        if (name->empty()) return Unexpected(AxError::noValue);
        return AxValue(*name);
      }
      auto read = text(atspi_accessible_get_name);
      if (!read) return Unexpected(read.error());
      return AxValue(std::move(*read));
    }
    if (atspi::isTextInputRole(role)) {
      if (!hasInterface(node_, atspi::kTextInterface)) return Unexpected(AxError::unsupported);
      glib::ObjectPtr<AtspiText> iface(atspi_accessible_get_text_iface(object_));
      if (!iface) return Unexpected(AxError::unsupported);
      CallWatch w = watch();
      const gint count = atspi_text_get_character_count(iface.get(), w.error.out());
      if (w.failed()) return Unexpected(w.failure());
      CallWatch r = watch();
      glib::CharPtr value(
          atspi_text_get_text(iface.get(), 0, std::min(count, kMaxTextCharacters), r.error.out()));
      if (r.failed()) return Unexpected(r.failure());
      return AxValue(std::string(value != nullptr ? value.get() : ""));
    }
    if (atspi::isCheckableRole(role)) {
      return AxValue(atspi::has(states, ATSPI_STATE_CHECKED) ? 1.0 : 0.0);
    }
    if (!hasInterface(node_, atspi::kValueInterface)) return Unexpected(AxError::unsupported);
    glib::ObjectPtr<AtspiValue> iface(atspi_accessible_get_value_iface(object_));
    if (!iface) return Unexpected(AxError::unsupported);
    CallWatch w = watch();
    const double number = atspi_value_get_current_value(iface.get(), w.error.out());
    if (w.failed()) return Unexpected(w.failure());
    return AxValue(number);
  }

  Expected<AxElementInfo, AxError> describe() {
    if (auto later = std::exchange(node_.laterSiblings, nullptr);
        later && !isFresh(node_.description, kAskedAheadLife)) {
      askAhead(&node_, *later);
    }
    auto role = this->role();
    if (!role) return Unexpected(role.error());
    const StateBits states = statesOf(node_);
    const auto kind = kindOf(object_, *role, states);
    AxElementInfo info;
    info.role = kind.role;
    info.subrole = kind.subrole;
    info.enabled = kind.enabled;
    info.focused = kind.focused;

    // Texts, child count, frame and action count in one round trip where the application
    // answers them.
    CallWatch w = watch();
    const bool component = hasInterface(node_, atspi::kComponentInterface);
    // Asked for together with its siblings' when the walk listed them, or now.
    auto asked = takeFresh(node_.description, kAskedAheadLife);
    if (!asked) {
      const auto calls = propertyCalls(node_);
      w = watch();
      asked = atspi::readDescription(object_, calls, component,
                                     hasInterface(node_, atspi::kActionInterface), w);
    }
    auto& replies = *asked;
    if (replies.actionCount) node_.actionCount = std::pair{*replies.actionCount, Clock::now()};
    if (w.failed() && w.failure() == AxError::timedOut) return Unexpected(AxError::timedOut);
    bool timedOut = false;
    auto keep = [&](Expected<std::string, AxError> read, std::optional<std::string>& field) {
      if (read) field = std::move(*read);
      if (!read && read.error() == AxError::timedOut) timedOut = true;
    };
    auto nonEmpty = [](const std::optional<std::string>& text) -> Expected<std::string, AxError> {
      if (!text || text->empty()) return Unexpected(AxError::noValue);
      return *text;
    };
    std::optional<std::string> name;
    if (const auto& props = replies.properties) {
      name = props->name.value_or("");
      keep(nonEmpty(props->description), info.description);
      keep(nonEmpty(props->identifier), info.identifier);
      if (props->childCount) {
        info.childCount = static_cast<std::size_t>(std::max(*props->childCount, 0));
        node_.childCount = std::pair{*props->childCount, Clock::now()};
      }
    } else {
      keep(text(atspi_accessible_get_name), name);
      keep(text(atspi_accessible_get_description), info.description);
      keep(text(atspi_accessible_get_accessible_id), info.identifier);
    }
    if (!atspi::isStaticTextRole(*role)) keep(nonEmpty(name), info.title);

    auto extents = replies.extents;
    if (!extents && component) {
      auto read = this->extents();
      if (read) extents = *read;
      if (!read && read.error() == AxError::timedOut) timedOut = true;
    }
    if (extents) info.frame = AxFrame{{extents->x, extents->y}, {extents->width, extents->height}};

    // A secure field's text is never read along.
    if (*role != ATSPI_ROLE_PASSWORD_TEXT && !timedOut) {
      auto value = this->value(*role, states, name);
      if (value) info.value = std::move(*value);
      if (!value && value.error() == AxError::timedOut) timedOut = true;
    }
    if (timedOut) return Unexpected(AxError::timedOut);
    return info;
  }

  // The children, optionally only the visible windows of an application.
  Expected<std::vector<AxElement>, AxError> children(bool windowsOnly) {
    gint count = -1;  // unknown
    if (auto known = takeFresh(node_.childCount)) count = *known;
    if (count == 0) return std::vector<AxElement>{};
    if (auto listed = takeFresh(node_.listedChildren, kAskedAheadLife)) {
      askAhead(nullptr, *listed);
      return std::move(*listed);
    }
    std::vector<AxElement> list;
    auto keep = [&](glib::ObjectPtr<AtspiAccessible> item) {
      if (!item) return;
      if (node_.application) {
        const AtspiRole itemRole = atspi_accessible_get_role(item.get(), nullptr);
        const bool visible = atspi::has(statesOf(item.get()), ATSPI_STATE_VISIBLE);
        if (!visible || (windowsOnly && !atspi::isWindowRole(itemRole))) return;
      }
      list.push_back(wrap(impl_, item.release(), node_.pid));
    };
    // All of them in one round trip where the application answers that.
    CallWatch w = watch();
    if (auto all = atspi::readChildren(object_, kMaxChildren, w)) {
      list.reserve(all->size());
      for (AtspiAccessible* item : *all) keep(glib::ObjectPtr<AtspiAccessible>(item));
      askAhead(nullptr, list);
      return list;
    }
    if (w.failed() && w.failure() == AxError::timedOut) return Unexpected(AxError::timedOut);
    if (count < 0) {
      CallWatch c = watch();
      count = atspi_accessible_get_child_count(object_, c.error.out());
      if (c.failed()) return Unexpected(c.failure());
    }
    const gint kept = std::min(count, kMaxChildren);
    list.reserve(static_cast<std::size_t>(std::max(kept, 0)));
    for (gint i = 0; i < kept; ++i) {
      CallWatch c = watch();
      glib::ObjectPtr<AtspiAccessible> item(
          atspi_accessible_get_child_at_index(object_, i, c.error.out()));
      if (c.failed()) {
        if (c.failure() == AxError::timedOut) return Unexpected(AxError::timedOut);
        continue;
      }
      keep(std::move(item));
    }
    askAhead(nullptr, list);
    return list;
  }

  // Asks ahead for `first` (when given) and the next of `siblings` whose descriptions are not
  // at hand, up to kMaxAskedAhead of them; the first sibling left over keeps the rest for when
  // the walk reaches it.
  void askAhead(const AtspiNode* first, const std::vector<AxElement>& siblings) {
    std::vector<const AtspiNode*> nodes;
    if (first != nullptr) nodes.push_back(first);
    std::size_t i = 0;
    for (; i < siblings.size() && nodes.size() < kMaxAskedAhead; ++i) {
      const AtspiNode* node = nodeOf(siblings[i]);
      if (node != nullptr && !isFresh(node->description, kAskedAheadLife)) nodes.push_back(node);
    }
    if (i < siblings.size()) {
      if (const AtspiNode* next = nodeOf(siblings[i])) {
        next->laterSiblings = std::make_shared<const std::vector<AxElement>>(
            siblings.begin() + static_cast<std::ptrdiff_t>(i) + 1, siblings.end());
      }
    }
    askAhead(nodes, true);
  }

  // Asks for the elements' descriptions all at once, each answer awaited only after every
  // request is sent (a walk reads them next: describe() takes them while fresh), and, when
  // `listChildren`, their children with the children's descriptions in turn. An element whose
  // requests fail is asked again then.
  void askAhead(const std::vector<const AtspiNode*>& nodes, bool listChildren) {
    struct Asked {
      const AtspiNode* node;
      CallWatch watch;
      atspi::SentDescription sent;
    };
    // First what libatspi would read for each of them one at a time (interfaces, role, states),
    // so that the descriptions below and describe() find it in its cache.
    std::vector<atspi::SentBasics> basics;
    basics.reserve(nodes.size());
    for (const AtspiNode* node : nodes) {
      CallWatch w = impl_->timeouts.watch(node->pid);
      basics.push_back(atspi::sendBasics(node->object, w));
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      CallWatch w = impl_->timeouts.watch(nodes[i]->pid);
      nodes[i]->basics =
          std::pair{atspi::awaitBasics(nodes[i]->object, basics[i], w), Clock::now()};
    }
    std::vector<Asked> asked;
    asked.reserve(nodes.size());
    for (const AtspiNode* node : nodes) {
      const auto calls = propertyCalls(*node);
      CallWatch w = impl_->timeouts.watch(node->pid);
      const auto sent = atspi::sendDescription(node->object, calls,
                                               hasInterface(*node, atspi::kComponentInterface),
                                               hasInterface(*node, atspi::kActionInterface), w);
      asked.push_back({node, std::move(w), sent});
    }
    // Then the names of their actions and their children, the same way.
    std::vector<std::pair<const AtspiNode*, std::vector<DBusPendingCall*>>> named;
    std::vector<std::pair<const AtspiNode*, DBusPendingCall*>> parents;
    for (auto& each : asked) {
      auto description = atspi::awaitDescription(each.sent, each.watch);
      if (each.watch.failed()) continue;
      const std::int32_t actions = description.actionCount.value_or(0);
      const bool parent = description.properties && description.properties->childCount > 0;
      // A walk reads the actions only of elements that have a size on screen.
      const auto& frame = description.extents;
      const bool sized = frame && frame->width > 0 && frame->height > 0;
      each.node->description = std::pair{std::move(description), Clock::now()};
      if (actions > 0 && sized) {
        named.emplace_back(each.node,
                           atspi::sendActionNames(each.node->object, actions, each.watch));
      }
      if (listChildren && parent && !each.node->application) {
        CallWatch w = impl_->timeouts.watch(each.node->pid);
        parents.emplace_back(each.node, atspi::sendChildren(each.node->object, w));
      }
    }
    for (auto& [node, sent] : named) {
      CallWatch w = impl_->timeouts.watch(node->pid);
      auto names = atspi::awaitActionNames(sent, w);
      if (names && !w.failed()) node->actionNames = std::pair{std::move(*names), Clock::now()};
    }
    std::vector<const AtspiNode*> children;
    for (auto& [node, sent] : parents) {
      CallWatch w = impl_->timeouts.watch(node->pid);
      auto all = atspi::awaitChildren(sent, kMaxChildren, w);
      if (!all) continue;
      std::vector<AxElement> list;
      list.reserve(all->size());
      for (AtspiAccessible* item : *all) {
        list.push_back(wrap(impl_, item, node->pid));
        if (children.size() < kMaxAskedAhead) children.push_back(nodeOf(list.back()));
      }
      node->listedChildren = std::pair{std::move(list), Clock::now()};
    }
    if (!children.empty()) askAhead(children, false);
  }

  Expected<AxValue, AxError> parent() {
    CallWatch w = watch();
    glib::ObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(object_, w.error.out()));
    if (w.failed()) return Unexpected(w.failure());
    if (!parent) return Unexpected(AxError::noValue);
    const AtspiRole role = atspi_accessible_get_role(parent.get(), nullptr);
    if (role == ATSPI_ROLE_DESKTOP_FRAME) return Unexpected(AxError::noValue);
    return AxValue(wrap(impl_, parent.release(), node_.pid, role == ATSPI_ROLE_APPLICATION));
  }

  // The application's active window.
  glib::ObjectPtr<AtspiAccessible> focusedWindow() {
    const gint count = atspi_accessible_get_child_count(object_, nullptr);
    for (gint i = 0; i < count; ++i) {
      glib::ObjectPtr<AtspiAccessible> item(
          atspi_accessible_get_child_at_index(object_, i, nullptr));
      if (item && atspi::has(statesOf(item.get()), ATSPI_STATE_ACTIVE)) return item;
    }
    return nullptr;
  }

  // GTK keeps the menu bar inside the window: look a few levels down the active window.
  Expected<AxValue, AxError> menuBar() {
    auto window = focusedWindow();
    if (!window) return Unexpected(AxError::noValue);
    std::vector<std::pair<glib::ObjectPtr<AtspiAccessible>, int>> queue;
    queue.emplace_back(std::move(window), 0);
    for (std::size_t i = 0; i < queue.size() && i < 400; ++i) {
      AtspiAccessible* current = queue[i].first.get();
      const int depth = queue[i].second;
      if (atspi_accessible_get_role(current, nullptr) == ATSPI_ROLE_MENU_BAR) {
        return AxValue(wrap(impl_, queue[i].first.release(), node_.pid));
      }
      if (depth >= 6) continue;
      const gint count = std::min(atspi_accessible_get_child_count(current, nullptr), 64);
      for (gint c = 0; c < count; ++c) {
        glib::ObjectPtr<AtspiAccessible> item(
            atspi_accessible_get_child_at_index(current, c, nullptr));
        if (item) queue.emplace_back(std::move(item), depth + 1);
      }
    }
    return Unexpected(AxError::noValue);
  }

  // The focused element of the active window, found by the application in one call.
  Expected<AxValue, AxError> focusedElement() {
    auto window = focusedWindow();
    if (!window) return Unexpected(AxError::noValue);
    glib::ObjectPtr<AtspiCollection> collection(
        atspi_accessible_get_collection_iface(window.get()));
    if (!collection) return Unexpected(AxError::unsupported);
    glib::ArrayPtr states(g_array_new(FALSE, FALSE, sizeof(AtspiStateType)));
    AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(states.get(), focused);
    glib::ObjectPtr<AtspiStateSet> set(atspi_state_set_new(states.get()));
    glib::ObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(
        set.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    CallWatch w = watch();
    glib::ArrayPtr matches(atspi_collection_get_matches(collection.get(), rule.get(),
                                                        ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                                        TRUE, w.error.out()));
    // The array holds one reference per match.
    std::vector<glib::ObjectPtr<AtspiAccessible>> found;
    for (guint i = 0; matches && i < matches->len; ++i) {
      found.emplace_back(g_array_index(matches.get(), AtspiAccessible*, i));
    }
    if (w.failed()) return Unexpected(w.failure());
    if (found.empty() || !found.front()) return Unexpected(AxError::noValue);
    return AxValue(wrap(impl_, found.front().release(), node_.pid));
  }

  Expected<AxValue, AxError> attribute(std::string_view name) {
    if (name == ax::kRole || name == ax::kSubrole || name == ax::kEnabled || name == ax::kFocused) {
      auto role = this->role();
      if (!role) return Unexpected(role.error());
      const auto kind = kindOf(object_, *role, statesOf(node_));
      if (name == ax::kRole) return AxValue(kind.role);
      if (name == ax::kEnabled) return AxValue(kind.enabled);
      if (name == ax::kFocused) return AxValue(kind.focused);
      if (!kind.subrole) return Unexpected(AxError::unsupported);
      return AxValue(*kind.subrole);
    }
    auto asValue = [](Expected<std::string, AxError> read) -> Expected<AxValue, AxError> {
      if (!read) return Unexpected(read.error());
      return AxValue(std::move(*read));
    };
    if (name == ax::kTitle) {
      auto role = this->role();
      if (!role) return Unexpected(role.error());
      if (atspi::isStaticTextRole(*role)) return Unexpected(AxError::noValue);
      return asValue(text(atspi_accessible_get_name));
    }
    if (name == ax::kDescription) return asValue(text(atspi_accessible_get_description));
    if (name == ax::kIdentifier) return asValue(text(atspi_accessible_get_accessible_id));
    if (name == ax::kHelp) return Unexpected(AxError::unsupported);
    if (name == ax::kValue) {
      auto role = this->role();
      if (!role) return Unexpected(role.error());
      return value(*role, statesOf(node_));
    }
    if (name == ax::kPosition || name == ax::kSize) {
      const bool size = name == ax::kSize;
      auto stashed = size ? takeFresh(node_.extents) : std::nullopt;
      auto read = stashed ? Expected<atspi::Extents, AxError>(*stashed) : extents();
      if (!read) return Unexpected(read.error());
      if (size) return AxValue(base::Size{read->width, read->height});
      node_.extents = std::pair{*read, Clock::now()};
      return AxValue(base::Point{read->x, read->y});
    }
    if (name == ax::kParent) return parent();
    if (name == ax::kChildren || (name == ax::kWindows && node_.application)) {
      auto list = children(name == ax::kWindows);
      if (!list) return Unexpected(list.error());
      return AxValue(std::move(*list));
    }
    if (!node_.application) return Unexpected(AxError::unsupported);
    if (name == ax::kFocusedWindow) {
      auto window = focusedWindow();
      if (!window) return Unexpected(AxError::noValue);
      return AxValue(wrap(impl_, window.release(), node_.pid));
    }
    if (name == ax::kMenuBar) return menuBar();
    if (name == ax::kFocusedUIElement) return focusedElement();
    return Unexpected(AxError::unsupported);
  }

  // The element's actions: AT-SPI's names, and the program's beside them in the same order.
  Expected<std::pair<std::vector<std::string>, std::vector<std::string>>, AxError> actions() {
    std::pair<std::vector<std::string>, std::vector<std::string>> names;
    if (!hasInterface(node_, atspi::kActionInterface)) return names;
    // Asked for together with its siblings' when the walk listed them.
    if (auto known = takeFresh(node_.actionNames, kAskedAheadLife)) {
      names.second = atspi::axActionNames(*known);
      names.first = std::move(*known);
      return names;
    }
    glib::ObjectPtr<AtspiAction> iface(atspi_accessible_get_action_iface(object_));
    if (!iface) return names;
    gint count = 0;
    if (auto known = takeFresh(node_.actionCount)) {
      count = *known;
    } else {
      CallWatch c = watch();
      count = atspi_action_get_n_actions(iface.get(), c.error.out());
      if (c.failed()) return Unexpected(c.failure());
    }
    CallWatch w = watch();
    auto natives = atspi::readActionNames(object_, count, w);
    if (w.failed()) return Unexpected(w.failure());
    if (!natives) {
      natives.emplace();
      for (gint i = 0; i < count; ++i) {
        CallWatch n = watch();
        glib::CharPtr raw(atspi_action_get_action_name(iface.get(), i, n.error.out()));
        if (n.failed()) return Unexpected(n.failure());
        natives->emplace_back(raw != nullptr ? raw.get() : "");
      }
    }
    names.second = atspi::axActionNames(*natives);
    names.first = std::move(*natives);
    return names;
  }

 private:
  std::shared_ptr<Impl> impl_;
  const AtspiNode& node_;
  AtspiAccessible* object_;
};

}  // namespace

AtspiAccessibility::AtspiAccessibility() : impl_(std::make_shared<Impl>()) {}

AtspiAccessibility::~AtspiAccessibility() {
  impl_->worker.stop();
}

bool AtspiAccessibility::connected() const {
  return impl_->worker.connected();
}

void AtspiAccessibility::runExclusive(const std::function<void()>& work) {
  impl_->worker.run(work);
}

AxElement AtspiAccessibility::applicationElement(std::int32_t pid) {
  // Without a bus libatspi holds no connection, and a call through it aborts in libdbus.
  if (pid <= 0 || !connected()) return {};
  auto impl = impl_;
  return impl->worker.call([&]() -> AxElement {
    glib::ObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return {};
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count; ++i) {
      glib::ObjectPtr<AtspiAccessible> app(
          atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
      if (!app || impl->pidOf(app.get()) != pid) continue;
      if (impl->cached.insert(pid).second) {
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_ALL);
      }
      return wrap(impl, app.release(), pid, true);
    }
    return {};
  });
}

std::optional<std::int32_t> AtspiAccessibility::processId(const AxElement& element) {
  const auto* node = nodeOf(element);
  if (node == nullptr || node->pid <= 0) return std::nullopt;
  return node->pid;
}

void AtspiAccessibility::setMessagingTimeout(const AxElement& application, float seconds) {
  const auto* node = nodeOf(application);
  if (node == nullptr || !node->application) return;
  auto impl = impl_;
  impl->worker.call([&] {
    impl->timeouts.set(node->pid, seconds);
    return 0;
  });
}

Expected<AxElementInfo, AxError> AtspiAccessibility::describe(const AxElement& element) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  return impl_->worker.call([&] { return Reader(impl_, *node).describe(); });
}

Expected<std::vector<AxElement>, AxError> AtspiAccessibility::children(const AxElement& element) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  return impl_->worker.call([&] { return Reader(impl_, *node).children(false); });
}

Expected<AxValue, AxError> AtspiAccessibility::attribute(const AxElement& element,
                                                         std::string_view name) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  return impl_->worker.call([&] { return Reader(impl_, *node).attribute(name); });
}

Expected<void, AxError> AtspiAccessibility::setAttribute(const AxElement& element,
                                                         std::string_view name,
                                                         const AxValue& value) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  auto impl = impl_;
  return impl->worker.call([&]() -> Expected<void, AxError> {
    AtspiAccessible* object = node->object;
    auto outcome = [](CallWatch& w, gboolean ok) -> Expected<void, AxError> {
      if (w.failed()) return Unexpected(w.failure());
      if (!ok) return Unexpected(AxError::failure);
      return {};
    };
    if (name == ax::kValue) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        glib::ObjectPtr<AtspiEditableText> iface(atspi_accessible_get_editable_text_iface(object));
        if (!iface) return Unexpected(AxError::unsupported);
        CallWatch w = impl->timeouts.watch(node->pid);
        const gboolean ok =
            atspi_editable_text_set_text_contents(iface.get(), text->c_str(), w.error.out());
        return outcome(w, ok);
      }
      if (const auto* number = std::get_if<double>(&value)) {
        glib::ObjectPtr<AtspiValue> iface(atspi_accessible_get_value_iface(object));
        if (!iface) return Unexpected(AxError::unsupported);
        CallWatch w = impl->timeouts.watch(node->pid);
        const gboolean ok = atspi_value_set_current_value(iface.get(), *number, w.error.out());
        return outcome(w, ok);
      }
      return Unexpected(AxError::failure);
    }
    if (name == ax::kFocused && value == AxValue(true)) {
      glib::ObjectPtr<AtspiComponent> iface(atspi_accessible_get_component_iface(object));
      if (!iface) return Unexpected(AxError::unsupported);
      CallWatch w = impl->timeouts.watch(node->pid);
      const gboolean ok = atspi_component_grab_focus(iface.get(), w.error.out());
      return outcome(w, ok);
    }
    return Unexpected(AxError::unsupported);
  });
}

Expected<std::vector<std::string>, AxError> AtspiAccessibility::actionNames(
    const AxElement& element) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  return impl_->worker.call([&]() -> Expected<std::vector<std::string>, AxError> {
    auto actions = Reader(impl_, *node).actions();
    if (!actions) return Unexpected(actions.error());
    std::vector<std::string> names;
    for (auto& mapped : actions->second) {
      if (!mapped.empty()) names.push_back(std::move(mapped));
    }
    return names;
  });
}

Expected<void, AxError> AtspiAccessibility::performAction(const AxElement& element,
                                                          std::string_view action) {
  const auto* node = nodeOf(element);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  auto impl = impl_;
  return impl->worker.call([&]() -> Expected<void, AxError> {
    auto actions = Reader(impl, *node).actions();
    if (!actions) return Unexpected(actions.error());
    const auto& mapped = actions->second;
    auto it = std::find(mapped.begin(), mapped.end(), action);
    if (it == mapped.end()) return Unexpected(AxError::unsupported);
    glib::ObjectPtr<AtspiAction> iface(atspi_accessible_get_action_iface(node->object));
    if (!iface) return Unexpected(AxError::unsupported);
    CallWatch w = impl->timeouts.watch(node->pid);
    const gboolean ok =
        atspi_action_do_action(iface.get(), static_cast<gint>(it - mapped.begin()), w.error.out());
    if (w.failed()) return Unexpected(w.failure());
    if (!ok) return Unexpected(AxError::failure);
    return {};
  });
}

Expected<AxElement, AxError> AtspiAccessibility::elementAtPoint(double x, double y) {
  if (!connected()) return Unexpected(AxError::failure);
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9) {
    return Unexpected(AxError::failure);
  }
  auto impl = impl_;
  return impl->worker.call([&]() -> Expected<AxElement, AxError> {
    const gint px = static_cast<gint>(std::floor(x));
    const gint py = static_cast<gint>(std::floor(y));
    auto containsPoint = [&](AtspiAccessible* object) {
      glib::ObjectPtr<AtspiComponent> iface(atspi_accessible_get_component_iface(object));
      if (!iface) return false;
      glib::FreePtr<AtspiRect> rect(
          atspi_component_get_extents(iface.get(), ATSPI_COORD_TYPE_SCREEN, nullptr));
      return rect && px >= rect->x && py >= rect->y && px < rect->x + rect->width &&
             py < rect->y + rect->height;
    };
    // The active window under the point wins; otherwise the first showing one.
    glib::ObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return Unexpected(AxError::failure);
    glib::ObjectPtr<AtspiAccessible> best;
    bool bestActive = false;
    const gint apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint a = 0; a < apps && !bestActive; ++a) {
      glib::ObjectPtr<AtspiAccessible> app(
          atspi_accessible_get_child_at_index(desktop.get(), a, nullptr));
      if (!app) continue;
      const gint windows = atspi_accessible_get_child_count(app.get(), nullptr);
      for (gint w = 0; w < windows; ++w) {
        glib::ObjectPtr<AtspiAccessible> window(
            atspi_accessible_get_child_at_index(app.get(), w, nullptr));
        if (!window) continue;
        const StateBits states = statesOf(window.get());
        if (!atspi::has(states, ATSPI_STATE_SHOWING) || !containsPoint(window.get())) continue;
        const bool active = atspi::has(states, ATSPI_STATE_ACTIVE);
        if (!best || (active && !bestActive)) {
          best = std::move(window);
          bestActive = active;
          if (active) break;
        }
      }
    }
    if (!best) return Unexpected(AxError::noValue);
    glib::ObjectPtr<AtspiAccessible> current = std::move(best);
    for (int step = 0; step < 64; ++step) {
      glib::ObjectPtr<AtspiComponent> iface(atspi_accessible_get_component_iface(current.get()));
      if (!iface) break;
      glib::ObjectPtr<AtspiAccessible> next(atspi_component_get_accessible_at_point(
          iface.get(), px, py, ATSPI_COORD_TYPE_SCREEN, nullptr));
      if (!next || next.get() == current.get()) break;
      current = std::move(next);
    }
    const std::int32_t pid = impl->pidOf(current.get());
    return wrap(impl, current.release(), pid);
  });
}

Expected<AxElement, AxError> AtspiAccessibility::elementAtPointIn(const AxElement& root, double x,
                                                                  double y) {
  if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9) {
    return Unexpected(AxError::failure);
  }
  const auto* node = nodeOf(root);
  if (node == nullptr) return Unexpected(AxError::invalidElement);
  auto impl = impl_;
  return impl->worker.call([&]() -> Expected<AxElement, AxError> {
    const gint px = static_cast<gint>(std::floor(x));
    const gint py = static_cast<gint>(std::floor(y));
    auto current = glib::addRef(node->object);
    for (int step = 0; step < 64; ++step) {
      glib::ObjectPtr<AtspiComponent> iface(atspi_accessible_get_component_iface(current.get()));
      if (!iface) break;
      CallWatch w = impl->timeouts.watch(node->pid);
      glib::ObjectPtr<AtspiAccessible> next(atspi_component_get_accessible_at_point(
          iface.get(), px, py, ATSPI_COORD_TYPE_SCREEN, w.error.out()));
      if (w.failed() || !next || next.get() == current.get()) {
        // A deeper level that does not answer leaves the deepest one found so far, unless the
        // application stopped answering altogether.
        if (w.failed() && w.failure() == AxError::timedOut) return Unexpected(AxError::timedOut);
        break;
      }
      current = std::move(next);
    }
    return wrap(impl, current.release(), node->pid);
  });
}

}  // namespace kelvo::platform

#include "platform/sim/sim_accessibility.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace kelvo::platform {

struct SimAccessibility::Node {
  SimAxElement data;  // children moved out into `children`
  std::vector<std::shared_ptr<Node>> children;
  std::weak_ptr<Node> parent;
  std::weak_ptr<App> app;
};

struct SimAccessibility::App {
  std::int32_t pid = 0;
  std::shared_ptr<Node> root;
  std::optional<std::size_t> focusedWindow;
  std::optional<std::size_t> menuBar;
  std::optional<std::vector<std::size_t>> windows;
  std::optional<float> timeout;
};

namespace {

struct SimHandle final : AccessibleNode {
  explicit SimHandle(std::shared_ptr<SimAccessibility::Node> n) : node(std::move(n)) {}
  std::shared_ptr<SimAccessibility::Node> node;
};

using Node = SimAccessibility::Node;
using App = SimAccessibility::App;

// Built iteratively: scripted trees may be far deeper than the reader ever walks.
std::shared_ptr<Node> buildTree(SimAxElement element, const std::shared_ptr<App>& app) {
  auto root = std::make_shared<Node>();
  root->data = std::move(element);
  root->app = app;
  std::vector<Node*> pending{root.get()};
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    for (auto& child : node->data.children) {
      auto built = std::make_shared<Node>();
      built->data = std::move(child);
      built->app = app;
      node->children.push_back(built);
      pending.push_back(built.get());
    }
    node->data.children.clear();
  }
  return root;
}

void linkParents(const std::shared_ptr<Node>& root) {
  std::vector<std::shared_ptr<Node>> pending{root};
  while (!pending.empty()) {
    auto node = pending.back();
    pending.pop_back();
    for (auto& child : node->children) {
      child->parent = node;
      pending.push_back(child);
    }
  }
}

std::shared_ptr<Node> nodeOf(const AxElement& element) {
  const auto* handle = dynamic_cast<const SimHandle*>(element.node());
  return handle != nullptr ? handle->node : nullptr;
}

std::optional<std::string> roleOf(const Node& node) {
  auto it = node.data.attributes.find(ax::kRole);
  if (it == node.data.attributes.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::nullopt;
}

std::optional<std::pair<base::Point, base::Size>> frameOf(const Node& node) {
  auto position = node.data.attributes.find(ax::kPosition);
  auto size = node.data.attributes.find(ax::kSize);
  if (position == node.data.attributes.end() || size == node.data.attributes.end()) {
    return std::nullopt;
  }
  const auto* p = std::get_if<base::Point>(&position->second);
  const auto* s = std::get_if<base::Size>(&size->second);
  if (p == nullptr || s == nullptr) return std::nullopt;
  return std::pair{*p, *s};
}

bool contains(const Node& node, double x, double y) {
  auto frame = frameOf(node);
  if (!frame) return false;
  const auto& [p, s] = *frame;
  return x >= p.x && y >= p.y && x < p.x + s.width && y < p.y + s.height;
}

// The deepest descendant of `node` under the point (later siblings lie on top); `node` itself
// when no child is under it.
std::shared_ptr<Node> deepestAt(std::shared_ptr<Node> node, double x, double y) {
  for (;;) {
    std::shared_ptr<Node> next;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      if (contains(**it, x, y)) {
        next = *it;
        break;
      }
    }
    if (!next) return node;
    node = std::move(next);
  }
}

}  // namespace

SimAxElement SimAxElement::make(std::string role, std::optional<std::string> title,
                                base::Point position, base::Size size) {
  SimAxElement element;
  element.attributes.emplace(ax::kRole, std::move(role));
  if (title) element.attributes.emplace(ax::kTitle, std::move(*title));
  element.attributes.emplace(ax::kPosition, position);
  element.attributes.emplace(ax::kSize, size);
  return element;
}

SimAxElement& SimAxElement::with(std::string name, AxValue value) {
  attributes.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

SimAxElement& SimAxElement::add(SimAxElement child) {
  children.push_back(std::move(child));
  return *this;
}

SimAccessibility::SimAccessibility(std::vector<SimAxApplication> applications) {
  for (auto& application : applications) setApplication(std::move(application));
}

SimAccessibility::~SimAccessibility() = default;

void SimAccessibility::setApplication(SimAxApplication application) {
  auto app = std::make_shared<App>();
  app->pid = application.pid;
  app->focusedWindow = application.focusedWindow;
  app->menuBar = application.menuBar;
  app->windows = std::move(application.windows);
  app->root = buildTree(std::move(application.element), app);
  linkParents(app->root);
  std::lock_guard lock(mutex_);
  auto same = [&](const auto& a) { return a->pid == app->pid; };
  auto it = std::find_if(apps_.begin(), apps_.end(), same);
  if (it != apps_.end()) {
    app->timeout = (*it)->timeout;
    *it = std::move(app);
  } else {
    apps_.push_back(std::move(app));
  }
}

void SimAccessibility::removeApplication(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  std::erase_if(apps_, [&](const auto& a) { return a->pid == pid; });
}

void SimAccessibility::setTimeSink(std::function<void(Duration)> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

std::vector<SimAxEffect> SimAccessibility::effects() const {
  std::lock_guard lock(mutex_);
  return effects_;
}

std::size_t SimAccessibility::readCount() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::optional<float> SimAccessibility::messagingTimeout(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  for (const auto& app : apps_) {
    if (app->pid == pid) return app->timeout;
  }
  return std::nullopt;
}

AxElement SimAccessibility::handle(const std::shared_ptr<Node>& node) const {
  return node ? AxElement(std::make_shared<SimHandle>(node)) : AxElement{};
}

AxElement SimAccessibility::applicationElement(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  for (const auto& app : apps_) {
    if (app->pid == pid) return handle(app->root);
  }
  return {};
}

Expected<void, AxError> SimAccessibility::charge(const Node& node) {
  Duration cost = node.data.readDelay;
  bool timedOut = false;
  std::function<void(Duration)> sink;
  {
    std::lock_guard lock(mutex_);
    ++reads_;
    auto app = node.app.lock();
    const float seconds = app && app->timeout && *app->timeout > 0
                              ? *app->timeout
                              : std::chrono::duration<float>(kDefaultTimeout).count();
    const auto limit = std::chrono::duration_cast<Duration>(std::chrono::duration<float>(seconds));
    if (cost > limit) {
      cost = limit;
      timedOut = true;
    }
    sink = sink_;
  }
  if (cost > Duration::zero()) {
    if (sink) {
      sink(cost);
    } else {
      std::this_thread::sleep_for(cost);
    }
  }
  if (timedOut) return Unexpected(AxError::timedOut);
  return {};
}

Expected<AxValue, AxError> SimAccessibility::attribute(const AxElement& element,
                                                       std::string_view name) {
  auto node = nodeOf(element);
  if (!node || !node->app.lock()) return Unexpected(AxError::invalidElement);
  if (auto charged = charge(*node); !charged) return Unexpected(charged.error());
  std::lock_guard lock(mutex_);
  return read(node, name);
}

Expected<AxElementInfo, AxError> SimAccessibility::describe(const AxElement& element) {
  auto node = nodeOf(element);
  if (!node || !node->app.lock()) return Unexpected(AxError::invalidElement);
  if (auto charged = charge(*node); !charged) return Unexpected(charged.error());
  std::lock_guard lock(mutex_);
  AxElementInfo info;
  auto text = [&](std::string_view name, std::optional<std::string>& field) {
    auto value = read(node, name);
    if (const auto* t = value ? std::get_if<std::string>(&*value) : nullptr) field = *t;
  };
  auto flag = [&](std::string_view name, std::optional<bool>& field) {
    auto value = read(node, name);
    if (const auto* b = value ? std::get_if<bool>(&*value) : nullptr) field = *b;
  };
  text(ax::kRole, info.role);
  text(ax::kSubrole, info.subrole);
  text(ax::kTitle, info.title);
  text(ax::kDescription, info.description);
  text(ax::kIdentifier, info.identifier);
  if (auto value = read(node, ax::kValue)) info.value = std::move(*value);
  auto position = read(node, ax::kPosition);
  auto size = read(node, ax::kSize);
  if (position && size) {
    AxFrame frame;
    if (const auto* p = std::get_if<base::Point>(&*position)) frame.origin = *p;
    if (const auto* z = std::get_if<base::Size>(&*size)) frame.size = *z;
    info.frame = frame;
  }
  flag(ax::kEnabled, info.enabled);
  flag(ax::kFocused, info.focused);
  auto children = read(node, ax::kChildren);
  if (const auto* list = children ? std::get_if<std::vector<AxElement>>(&*children) : nullptr) {
    info.childCount = list->size();
  }
  return info;
}

Expected<std::vector<AxElement>, AxError> SimAccessibility::children(const AxElement& element) {
  auto value = attribute(element, ax::kChildren);
  if (!value) return Unexpected(value.error());
  if (auto* list = std::get_if<std::vector<AxElement>>(&*value)) return std::move(*list);
  return Unexpected(AxError::failure);
}

Expected<AxValue, AxError> SimAccessibility::read(const std::shared_ptr<Node>& node,
                                                  std::string_view name) {
  auto app = node->app.lock();
  if (!app || std::find(apps_.begin(), apps_.end(), app) == apps_.end()) {
    return Unexpected(AxError::invalidElement);
  }
  if (node->data.failing.contains(name)) return Unexpected(AxError::failure);
  if (auto it = node->data.attributes.find(name); it != node->data.attributes.end()) {
    return it->second;
  }
  auto handles = [&](const std::vector<std::shared_ptr<Node>>& nodes) {
    std::vector<AxElement> list;
    list.reserve(nodes.size());
    for (const auto& n : nodes) list.push_back(handle(n));
    return AxValue(std::move(list));
  };
  if (name == ax::kChildren) return handles(node->children);
  if (name == ax::kParent) {
    auto parent = node->parent.lock();
    if (!parent) return Unexpected(AxError::noValue);
    return AxValue(handle(parent));
  }
  if (node != app->root) return Unexpected(AxError::unsupported);

  auto child = [&](std::optional<std::size_t> index) -> Expected<AxValue, AxError> {
    if (!index || *index >= node->children.size()) return Unexpected(AxError::noValue);
    return AxValue(handle(node->children[*index]));
  };
  if (name == ax::kFocusedWindow) return child(app->focusedWindow);
  if (name == ax::kMenuBar) return child(app->menuBar);
  if (name == ax::kWindows) {
    std::vector<std::shared_ptr<Node>> windows;
    if (app->windows) {
      for (std::size_t index : *app->windows) {
        if (index < node->children.size()) windows.push_back(node->children[index]);
      }
    } else {
      for (const auto& c : node->children) {
        if (roleOf(*c) == "AXWindow") windows.push_back(c);
      }
    }
    return handles(windows);
  }
  if (name == ax::kFocusedUIElement) {
    std::vector<std::shared_ptr<Node>> pending{node};
    while (!pending.empty()) {
      auto current = pending.back();
      pending.pop_back();
      auto focused = current->data.attributes.find(ax::kFocused);
      if (current != node && focused != current->data.attributes.end() &&
          focused->second == AxValue(true)) {
        return AxValue(handle(current));
      }
      for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) {
        pending.push_back(*it);
      }
    }
    return Unexpected(AxError::noValue);
  }
  return Unexpected(AxError::unsupported);
}

Expected<void, AxError> SimAccessibility::setAttribute(const AxElement& element,
                                                       std::string_view name,
                                                       const AxValue& value) {
  auto node = nodeOf(element);
  if (!node || !node->app.lock()) return Unexpected(AxError::invalidElement);
  if (auto charged = charge(*node); !charged) return Unexpected(charged.error());
  std::lock_guard lock(mutex_);
  if (node->data.unwritable.contains(name)) return Unexpected(AxError::failure);
  node->data.attributes.insert_or_assign(std::string(name), value);
  effects_.push_back({node->data.label, std::string(name), value});
  return {};
}

Expected<std::vector<std::string>, AxError> SimAccessibility::actionNames(
    const AxElement& element) {
  auto node = nodeOf(element);
  if (!node || !node->app.lock()) return Unexpected(AxError::invalidElement);
  if (auto charged = charge(*node); !charged) return Unexpected(charged.error());
  std::lock_guard lock(mutex_);
  return node->data.actions;
}

Expected<void, AxError> SimAccessibility::performAction(const AxElement& element,
                                                        std::string_view action) {
  auto node = nodeOf(element);
  if (!node || !node->app.lock()) return Unexpected(AxError::invalidElement);
  if (auto charged = charge(*node); !charged) return Unexpected(charged.error());
  std::lock_guard lock(mutex_);
  const auto& actions = node->data.actions;
  if (std::find(actions.begin(), actions.end(), action) == actions.end()) {
    return Unexpected(AxError::unsupported);
  }
  effects_.push_back({node->data.label, std::string(action), std::nullopt});
  return {};
}

Expected<AxElement, AxError> SimAccessibility::elementAtPoint(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return Unexpected(AxError::failure);
  std::lock_guard lock(mutex_);
  // Applications are listed front first.
  for (const auto& app : apps_) {
    if (auto hit = deepestAt(app->root, x, y); hit != app->root) return handle(hit);
  }
  return Unexpected(AxError::noValue);
}

Expected<AxElement, AxError> SimAccessibility::elementAtPointIn(const AxElement& root, double x,
                                                                double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return Unexpected(AxError::failure);
  auto node = nodeOf(root);
  if (!node || !node->app.lock()) return Unexpected(AxError::invalidElement);
  if (auto charged = charge(*node); !charged) return Unexpected(charged.error());
  std::lock_guard lock(mutex_);
  return handle(deepestAt(node, x, y));
}

std::optional<std::int32_t> SimAccessibility::processId(const AxElement& element) {
  auto node = nodeOf(element);
  if (!node) return std::nullopt;
  auto app = node->app.lock();
  if (!app) return std::nullopt;
  return app->pid;
}

void SimAccessibility::setMessagingTimeout(const AxElement& application, float seconds) {
  auto node = nodeOf(application);
  if (!node) return;
  std::lock_guard lock(mutex_);
  auto app = node->app.lock();
  if (app && app->root == node) app->timeout = seconds;
}

}  // namespace kelvo::platform

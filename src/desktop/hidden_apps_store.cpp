#include "desktop/hidden_apps_store.hpp"

#include <utility>

#include "platform/hop.hpp"

namespace kelvo {
namespace {

// The stored array as a set; empty unless the value is an array of strings only.
std::set<std::string> readHidden(const platform::SettingsStore& defaults) {
  std::set<std::string> hidden;
  const auto stored = defaults.getArray(HiddenAppsStore::kKey);
  if (!stored) return hidden;
  for (const auto& item : *stored) {
    const auto* text = item.as<std::string>();
    if (text == nullptr) return {};
    hidden.insert(*text);
  }
  return hidden;
}

void writeHidden(platform::SettingsStore& defaults, const std::set<std::string>& bundleIds) {
  // std::set keeps byte order, which is the plain character order the stored array uses.
  platform::SettingsValue::Array array(bundleIds.begin(), bundleIds.end());
  // A failed write leaves the stored value as it was; callers are not told.
  (void)defaults.setArray(HiddenAppsStore::kKey, std::move(array));
}

}  // namespace

HiddenAppsStore::HiddenAppsStore(platform::SettingsStore& defaults, platform::Executor executor)
    : defaults_(defaults), executor_(std::move(executor)) {}

platform::Task<std::set<std::string>> HiddenAppsStore::bundleIds() {
  co_return co_await platform::runOn(executor_, [this]() -> platform::Task<std::set<std::string>> {
    co_return readHidden(defaults_);
  });
}

std::set<std::string> HiddenAppsStore::bundleIdsNow() const {
  return readHidden(defaults_);
}

platform::Task<std::int64_t> HiddenAppsStore::count() {
  co_return co_await platform::runOn(executor_, [this]() -> platform::Task<std::int64_t> {
    co_return static_cast<std::int64_t>(readHidden(defaults_).size());
  });
}

platform::Task<bool> HiddenAppsStore::isHidden(std::optional<std::string> bundleId) {
  if (!bundleId) co_return false;
  co_return co_await platform::runOn(executor_, [this, &bundleId]() -> platform::Task<bool> {
    co_return readHidden(defaults_).contains(*bundleId);
  });
}

platform::Task<void> HiddenAppsStore::add(std::string bundleId) {
  co_await platform::runOn(executor_, [this, &bundleId]() -> platform::Task<void> {
    auto hidden = readHidden(defaults_);
    hidden.insert(bundleId);
    writeHidden(defaults_, hidden);
    co_return;
  });
}

platform::Task<void> HiddenAppsStore::remove(std::string bundleId) {
  co_await platform::runOn(executor_, [this, &bundleId]() -> platform::Task<void> {
    auto hidden = readHidden(defaults_);
    hidden.erase(bundleId);
    writeHidden(defaults_, hidden);
    co_return;
  });
}

platform::Task<void> HiddenAppsStore::persist(std::set<std::string> bundleIds) {
  co_await platform::runOn(executor_, [this, &bundleIds]() -> platform::Task<void> {
    writeHidden(defaults_, bundleIds);
    co_return;
  });
}

}  // namespace kelvo

#include "platform/accessibility.hpp"

namespace kelvo::platform {
namespace {

template <class T>
std::optional<T> readAs(Accessibility& api, const AxElement& element, std::string_view name) {
  if (!element) return std::nullopt;
  auto value = api.attribute(element, name);
  if (!value) return std::nullopt;
  if (auto* typed = std::get_if<T>(&*value)) return std::move(*typed);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readText(Accessibility& api, const AxElement& element,
                                    std::string_view name) {
  return readAs<std::string>(api, element, name);
}

std::optional<bool> readBool(Accessibility& api, const AxElement& element, std::string_view name) {
  return readAs<bool>(api, element, name);
}

AxElement readElement(Accessibility& api, const AxElement& element, std::string_view name) {
  return readAs<AxElement>(api, element, name).value_or(AxElement{});
}

std::optional<std::vector<AxElement>> readElements(Accessibility& api, const AxElement& element,
                                                   std::string_view name) {
  return readAs<std::vector<AxElement>>(api, element, name);
}

}  // namespace kelvo::platform

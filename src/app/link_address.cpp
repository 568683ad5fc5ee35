#include "app/link_address.hpp"

#include <boost/url/parse.hpp>

namespace kelvo {

std::optional<std::string> linkTokenOf(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme() != "kelvo" || !parsed->has_authority() ||
      parsed->encoded_host() != "link" || !parsed->has_query() || parsed->encoded_query().empty()) {
    // Boost.URL 1.81 reads past the end when walking the parameters of an empty query.
    return std::nullopt;
  }
  boost::urls::encoding_opts options;
  options.space_as_plus = false;
  for (const auto& param : parsed->params(options)) {
    if (param.key != "token") continue;
    if (!param.has_value) return std::nullopt;
    return std::string(param.value);
  }
  return std::nullopt;
}

std::optional<std::string> lastLinkAddress(const std::vector<std::string>& urls) {
  for (auto url = urls.rbegin(); url != urls.rend(); ++url) {
    if (linkTokenOf(*url)) return *url;
  }
  return std::nullopt;
}

}  // namespace kelvo

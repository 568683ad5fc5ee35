#include "platform/sim/sim_scenario.hpp"

#include <boost/json/parse.hpp>
#include <fstream>
#include <sstream>

namespace kelvo::platform {
namespace {

using Error = Unexpected<std::string>;

Expected<std::string, std::string> stringMember(const boost::json::object& object,
                                                const char* key, const std::string& where) {
  const auto* value = object.if_contains(key);
  if (value == nullptr || !value->is_string()) {
    return Error{where + ": \"" + key + "\" must be a string"};
  }
  return std::string(value->get_string());
}

Expected<std::vector<SimScenario::Secret>, std::string> parseSecrets(const boost::json::value& v) {
  if (!v.is_array()) return Error{"\"secrets\" must be an array"};
  std::vector<SimScenario::Secret> secrets;
  for (std::size_t i = 0; i < v.get_array().size(); ++i) {
    const std::string where = "secrets[" + std::to_string(i) + "]";
    const auto& item = v.get_array()[i];
    if (!item.is_object()) return Error{where + " must be an object"};
    auto service = stringMember(item.get_object(), "service", where);
    if (!service) return Error{service.error()};
    auto account = stringMember(item.get_object(), "account", where);
    if (!account) return Error{account.error()};
    auto value = stringMember(item.get_object(), "value", where);
    if (!value) return Error{value.error()};
    secrets.push_back({*service, *account, *value});
  }
  return secrets;
}

}  // namespace

Expected<SimScenario, std::string> SimScenario::parse(std::string_view json) {
  boost::system::error_code ec;
  boost::json::parse_options options;
  options.max_depth = 64;
  const boost::json::value root = boost::json::parse(json, ec, {}, options);
  if (ec) return Error{"the scenario is not JSON: " + ec.message()};
  if (!root.is_object()) return Error{"the scenario must be a JSON object"};

  SimScenario scenario;
  for (const auto& [key, value] : root.get_object()) {
    if (key == "secrets") {
      auto secrets = parseSecrets(value);
      if (!secrets) return Error{secrets.error()};
      scenario.secrets = std::move(*secrets);
    } else {
      // Unknown sections are refused, so a misspelt one does not pass silently.
      return Error{"unknown scenario section \"" + std::string(key) + "\""};
    }
  }
  return scenario;
}

Expected<SimScenario, std::string> SimScenario::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read the scenario file " + path};
  std::ostringstream text;
  text << in.rdbuf();
  auto scenario = parse(text.str());
  if (!scenario) return Error{path + ": " + scenario.error()};
  return scenario;
}

}  // namespace kelvo::platform

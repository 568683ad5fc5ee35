#include "platform/sim/sim_scenario.hpp"

#include <boost/json/parse.hpp>
#include <fstream>
#include <sstream>

namespace kelvo::platform {
namespace {

using Error = Unexpected<std::string>;

Expected<std::string, std::string> stringMember(const boost::json::object& object, const char* key,
                                                const std::string& where) {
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

// {"present": bool, "screenLocked": bool, "onConsole": bool}, every member
// optional. A key left out of a present session is a fact the session does not
// report, as on a real desktop that lacks it.
Expected<std::optional<LoginSessionRecord>, std::string> parseSession(const boost::json::value& v) {
  if (!v.is_object()) return Error{"\"session\" must be an object"};
  bool present = true;
  LoginSessionRecord record;
  for (const auto& [key, value] : v.get_object()) {
    std::optional<bool>* fact = nullptr;
    if (key == "screenLocked") {
      fact = &record.screenLocked;
    } else if (key == "onConsole") {
      fact = &record.onConsole;
    } else if (key != "present") {
      return Error{"session: unknown member \"" + std::string(key) + "\""};
    }
    if (!value.is_bool()) {
      return Error{"session: \"" + std::string(key) + "\" must be true or false"};
    }
    if (fact != nullptr) {
      *fact = value.get_bool();
    } else {
      present = value.get_bool();
    }
  }
  if (!present) {
    // Facts about a session that is not there would be ignored silently.
    if (record.screenLocked || record.onConsole) {
      return Error{"session: \"screenLocked\" and \"onConsole\" need \"present\": true"};
    }
    return std::optional<LoginSessionRecord>();
  }
  return std::optional<LoginSessionRecord>(record);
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
    } else if (key == "session") {
      auto session = parseSession(value);
      if (!session) return Error{session.error()};
      scenario.session = *session;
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

#include "protocol/json_any.hpp"

#include <cmath>

#include "protocol/json_value.hpp"

namespace kelvo::json {

JSONNull JSONNull::fromJson(const boost::json::value& value, const CodingPath& path) {
  if (!value.is_null()) {
    throw ReadError(ReadError::Kind::typeMismatch, path, "Wrong type for JSONNull");
  }
  return JSONNull();
}

JSONAny JSONAny::fromJson(const boost::json::value& value, const CodingPath& path) {
  CodingPath working = path;
  return read(value, working);
}

JSONAny JSONAny::read(const boost::json::value& value, CodingPath& path) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return JSONAny(JSONNull());
    case boost::json::kind::bool_:
      return JSONAny(value.get_bool());
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      if (const auto integer = integerValue(value)) return JSONAny(*integer);
      if (const auto number = numberValue(value)) return JSONAny(*number);
      throw ReadError(ReadError::Kind::typeMismatch, path, "Cannot decode JSONAny");
    case boost::json::kind::string:
      return JSONAny(std::string(value.get_string()));
    case boost::json::kind::array: {
      List list;
      const auto& array = value.get_array();
      list.reserve(array.size());
      for (std::size_t i = 0; i < array.size(); ++i) {
        path.emplace_back(i);
        list.push_back(read(array[i], path));
        path.pop_back();
      }
      return JSONAny(std::move(list));
    }
    case boost::json::kind::object: {
      Map map;
      for (const auto& member : value.get_object()) {
        path.emplace_back(std::string(member.key()));
        map.insert_or_assign(std::string(member.key()), read(member.value(), path));
        path.pop_back();
      }
      return JSONAny(std::move(map));
    }
  }
  throw ReadError(ReadError::Kind::typeMismatch, path, "Cannot decode JSONAny");
}

boost::json::value JSONAny::toJson(const CodingPath& path) const {
  CodingPath working = path;
  return write(working);
}

boost::json::value JSONAny::write(CodingPath& path) const {
  struct Writer {
    CodingPath& path;
    boost::json::value operator()(bool b) const { return b; }
    boost::json::value operator()(std::int64_t i) const { return i; }
    boost::json::value operator()(double d) const {
      if (!std::isfinite(d)) throw WriteError(path, "Cannot encode JSONAny");
      return d;
    }
    boost::json::value operator()(const std::string& s) const { return boost::json::string(s); }
    boost::json::value operator()(JSONNull) const { return nullptr; }
    boost::json::value operator()(const List& list) const {
      boost::json::array array;
      array.reserve(list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        path.emplace_back(i);
        array.push_back(list[i].write(path));
        path.pop_back();
      }
      return array;
    }
    boost::json::value operator()(const Map& map) const {
      boost::json::object object;
      object.reserve(map.size());
      for (const auto& [key, member] : map) {
        path.emplace_back(key);
        object.emplace(key, member.write(path));
        path.pop_back();
      }
      return object;
    }
  };
  return std::visit(Writer{path}, value_);
}

}  // namespace kelvo::json

#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "protocol/json_any.hpp"
#include "protocol/json_error.hpp"

// Strict reading and writing of the typed schema models.
//
// A record model is a plain struct with one field per JSON key, declared in the order of its key
// table. It describes its keys once, with a field table:
//
//   struct Permissions {
//     bool accessibility = false;
//     bool screenRecording = false;
//     static constexpr auto jsonFields() {
//       return std::tuple{json::field("accessibility", &Permissions::accessibility),
//                         json::field("screenRecording", &Permissions::screenRecording)};
//     }
//     friend bool operator==(const Permissions&, const Permissions&) = default;
//   };
//
// A field of type std::optional<T> is optional: absent or null reads as nothing, and nothing is
// left out when writing. Every other field is required: an absent key fails as keyNotFound, null
// as valueNotFound. Fields are read in table order and the first failure ends the reading of the
// whole document. Unknown keys are ignored. Field types: bool, std::int64_t, double, std::string,
// string-backed enumerations, record models, std::vector<T>, std::map<std::string, T>, JSONAny.
// Reading value-initialises the model and then assigns each listed field, so a field missing from
// the table is neither read nor written.
//
// A model whose JSON does not fit a field table supplies the pair itself instead:
//   static Model read(json::ObjectReader& reader);
//   void write(json::ObjectWriter& writer) const;
//
// A string-backed enumeration is an enum whose cases are 0, 1, 2... in declaration order, with a
// function found by argument-dependent lookup that lists the raw values in the same order:
//
//   enum class Availability { asleep, noGUISession, ready, screenLocked };
//   constexpr auto rawValues(Availability) {
//     return std::to_array<std::string_view>(
//         {"asleep", "no_gui_session", "ready", "screen_locked"});
//   }
//
// Reading matches the raw values exactly (case-sensitive); any other text fails as dataCorrupted,
// for optional fields and list elements alike.
namespace kelvo::json {

class ObjectReader;
class ObjectWriter;

// ---- String-backed enumerations

template <class E>
concept StringBackedEnum = std::is_enum_v<E> && requires(E e) {
  { rawValues(e)[0] } -> std::convertible_to<std::string_view>;
  rawValues(e).size();
};

template <StringBackedEnum E>
constexpr std::string_view rawValue(E value) {
  const auto table = rawValues(value);
  const auto index = static_cast<std::size_t>(value);
  return index < table.size() ? std::string_view(table[index]) : std::string_view();
}

// The case whose raw value equals `raw` exactly; nothing for any other text.
template <StringBackedEnum E>
constexpr std::optional<E> fromRawValue(std::string_view raw) {
  const auto table = rawValues(E{});
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (std::string_view(table[i]) == raw) return static_cast<E>(i);
  }
  return std::nullopt;
}

// ---- Record models

template <class M, class T>
struct Field {
  std::string_view key;
  T M::*member;
};

template <class M, class T>
constexpr Field<M, T> field(std::string_view key, T M::*member) {
  return {key, member};
}

template <class M>
concept CodedModel = requires(ObjectReader& reader, ObjectWriter& writer, const M& model) {
  { M::read(reader) } -> std::same_as<M>;
  model.write(writer);
};

template <class M>
concept TabledModel = requires {
  M::jsonFields();
};

template <class M>
concept RecordModel = CodedModel<M> || TabledModel<M>;

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C>
struct IsStringMap<std::map<std::string, T, C>> : std::true_type {};

// Pushes one step onto a path for the lifetime of a scope.
class PathStep {
 public:
  // Built in place: moving a finished PathElement trips a false GCC 12 uninitialised warning.
  PathStep(CodingPath& path, std::string key) : path_(path) {
    path_.emplace_back(std::in_place_index<0>, std::move(key));
  }
  PathStep(CodingPath& path, std::size_t index) : path_(path) {
    path_.emplace_back(std::in_place_index<1>, index);
  }
  ~PathStep() { path_.pop_back(); }
  PathStep(const PathStep&) = delete;
  PathStep& operator=(const PathStep&) = delete;

 private:
  CodingPath& path_;
};

// Scalars, kept out of the templates.
bool readBool(const boost::json::value& value, const CodingPath& path);
std::int64_t readInteger(const boost::json::value& value, const CodingPath& path);
double readDouble(const boost::json::value& value, const CodingPath& path);
std::string readString(const boost::json::value& value, const CodingPath& path);
const boost::json::array& readArray(const boost::json::value& value, const CodingPath& path);
const boost::json::object& readObject(const boost::json::value& value, const CodingPath& path);
[[noreturn]] void throwNull(const CodingPath& path);
[[noreturn]] void throwUnknownRawValue(std::string_view raw, const CodingPath& path);
boost::json::value writeDouble(double value, const CodingPath& path);

template <class T>
T readValue(const boost::json::value& value, CodingPath& path);
template <class T>
boost::json::value writeValue(const T& value, CodingPath& path);

}  // namespace detail

// The members of one JSON object being read into a record model.
class ObjectReader {
 public:
  ObjectReader(const boost::json::object& object, CodingPath& path)
      : object_(object), path_(path) {}

  // A required field: absent fails as keyNotFound, null as valueNotFound.
  template <class T>
  T required(std::string_view key) const {
    detail::PathStep step(path_, std::string(key));
    const boost::json::value* value = object_.if_contains(key);
    if (value == nullptr) {
      throw ReadError(ReadError::Kind::keyNotFound, path_,
                      "No value associated with key \"" + std::string(key) + "\"");
    }
    if (value->is_null()) detail::throwNull(path_);
    return detail::readValue<T>(*value, path_);
  }

  // An optional field: absent or null is nothing; any other value must be accepted as T.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const boost::json::value* value = object_.if_contains(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    detail::PathStep step(path_, std::string(key));
    return detail::readValue<T>(*value, path_);
  }

  const boost::json::object& object() const { return object_; }
  const CodingPath& path() const { return path_; }

 private:
  const boost::json::object& object_;
  CodingPath& path_;
};

// The JSON object a record model is written into.
class ObjectWriter {
 public:
  ObjectWriter(boost::json::object& object, CodingPath& path) : object_(object), path_(path) {}

  // Writes `value` under `key`; an empty optional is left out (never written as null).
  template <class T>
  void field(std::string_view key, const T& value) {
    if constexpr (detail::IsOptional<T>::value) {
      if (value) field(key, *value);
    } else {
      detail::PathStep step(path_, std::string(key));
      object_.insert_or_assign(key, detail::writeValue(value, path_));
    }
  }

  boost::json::object& object() { return object_; }

 private:
  boost::json::object& object_;
  CodingPath& path_;
};

namespace detail {

template <class M, class T>
void readField(const ObjectReader& reader, M& model, const Field<M, T>& field) {
  if constexpr (IsOptional<T>::value) {
    model.*field.member = reader.optional<typename T::value_type>(field.key);
  } else {
    model.*field.member = reader.required<T>(field.key);
  }
}

template <RecordModel M>
M readModel(ObjectReader& reader) {
  if constexpr (CodedModel<M>) {
    return M::read(reader);
  } else {
    M model{};
    // A comma fold runs the fields strictly in table order.
    std::apply([&](const auto&... fields) { (readField(reader, model, fields), ...); },
               M::jsonFields());
    return model;
  }
}

template <RecordModel M>
void writeModel(const M& model, ObjectWriter& writer) {
  if constexpr (CodedModel<M>) {
    model.write(writer);
  } else {
    std::apply(
        [&](const auto&... fields) { (writer.field(fields.key, model.*fields.member), ...); },
        M::jsonFields());
  }
}

template <class T>
T readValue(const boost::json::value& value, CodingPath& path) {
  if constexpr (IsOptional<T>::value) {
    if (value.is_null()) return std::nullopt;
    return readValue<typename T::value_type>(value, path);
  } else if constexpr (std::is_same_v<T, JSONAny>) {
    return JSONAny::fromJson(value, path);
  } else if constexpr (std::is_same_v<T, JSONNull>) {
    return JSONNull::fromJson(value, path);
  } else {
    if (value.is_null()) throwNull(path);
    if constexpr (std::is_same_v<T, bool>) {
      return readBool(value, path);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return readInteger(value, path);
    } else if constexpr (std::is_same_v<T, double>) {
      return readDouble(value, path);
    } else if constexpr (std::is_same_v<T, std::string>) {
      return readString(value, path);
    } else if constexpr (StringBackedEnum<T>) {
      const std::string raw = readString(value, path);
      const std::optional<T> result = fromRawValue<T>(raw);
      if (!result) throwUnknownRawValue(raw, path);
      return *result;
    } else if constexpr (RecordModel<T>) {
      ObjectReader reader(readObject(value, path), path);
      return readModel<T>(reader);
    } else if constexpr (IsList<T>::value) {
      const boost::json::array& array = readArray(value, path);
      T list;
      list.reserve(array.size());
      for (std::size_t i = 0; i < array.size(); ++i) {
        PathStep step(path, i);
        list.push_back(readValue<typename T::value_type>(array[i], path));
      }
      return list;
    } else if constexpr (IsStringMap<T>::value) {
      T map;
      for (const auto& member : readObject(value, path)) {
        PathStep step(path, std::string(member.key()));
        map.insert_or_assign(std::string(member.key()),
                             readValue<typename T::mapped_type>(member.value(), path));
      }
      return map;
    } else {
      static_assert(!sizeof(T), "not a JSON field type (integers are std::int64_t)");
    }
  }
}

template <class T>
boost::json::value writeValue(const T& value, CodingPath& path) {
  static_assert(!IsOptional<T>::value, "optional values are written only as optional fields");
  if constexpr (std::is_same_v<T, bool>) {
    return value;
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t));
    return static_cast<std::int64_t>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return writeDouble(static_cast<double>(value), path);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return boost::json::string(std::string_view(value));
  } else if constexpr (std::is_same_v<T, JSONAny>) {
    return value.toJson(path);
  } else if constexpr (std::is_same_v<T, JSONNull>) {
    return nullptr;
  } else if constexpr (StringBackedEnum<T>) {
    return boost::json::string(rawValue(value));
  } else if constexpr (RecordModel<T>) {
    boost::json::object object;
    ObjectWriter writer(object, path);
    writeModel(value, writer);
    return object;
  } else if constexpr (IsList<T>::value) {
    boost::json::array array;
    array.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      PathStep step(path, i);
      array.push_back(writeValue(value[i], path));
    }
    return array;
  } else if constexpr (IsStringMap<T>::value) {
    boost::json::object object;
    for (const auto& [key, member] : value) {
      PathStep step(path, key);
      object.insert_or_assign(key, writeValue(member, path));
    }
    return object;
  } else {
    static_assert(!sizeof(T), "not a JSON field type");
  }
}

}  // namespace detail

// Reads a value of any field type (a model, a list of models, JSONAny...) from a JSON value.
// Throws ReadError.
template <class T>
T fromJson(const boost::json::value& value) {
  CodingPath path;
  return detail::readValue<T>(value, path);
}

// Writes a value of any field type as a JSON value. Throws WriteError for a non-finite double.
template <class T>
boost::json::value toJson(const T& value) {
  CodingPath path;
  return detail::writeValue(value, path);
}

}  // namespace kelvo::json

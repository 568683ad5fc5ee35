#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "protocol/json_coding.hpp"
#include "protocol/json_model.hpp"

// What every REST model shares. A model is a plain struct read and written by the protocol
// layer's strict JSON coding (protocol/json_coding.hpp), with these additions:
//
// - Its key enumeration `CodingKeys` has one case per member, named as the member, declared in
//   member order; its raw values are the JSON keys, written once, and the field table refers to
//   them:
//
//     struct PriceValue {
//       std::int64_t amount;
//       std::string currency;
//       enum class CodingKeys { amount, currency };
//       friend constexpr auto rawValues(CodingKeys) {
//         return std::to_array<std::string_view>({"amount", "currency"});
//       }
//       static constexpr auto jsonFields() {
//         return std::tuple{rest::field(CodingKeys::amount, &PriceValue::amount),
//                           rest::field(CodingKeys::currency, &PriceValue::currency)};
//       }
//     };
//
// - Members are declared in the alphabetical order of their keys, so aggregate initialisation
//   takes them in that order (`PriceValue{.amount = 1200, .currency = "usd"}`) and the reader
//   takes them in that order too. Optional members are std::optional.
// - Models define no equality; compare their written JSON.
//
// The operations on any model are the protocol layer's: json::decode (bytes), json::decodeText
// (a text in a named encoding), json::decodeFile, json::jsonData, json::jsonString and
// json::with(model, json::set(&Model::member, value), ...).
namespace kelvo::rest {

// One entry of a field table, its key taken from the model's key enumeration.
template <class M, class T>
constexpr json::Field<M, T> field(typename M::CodingKeys key, T M::*member) {
  return {json::rawValue(key), member};
}

// The key case of model M whose JSON key equals `text` exactly; nothing for any other text.
template <class M>
constexpr std::optional<typename M::CodingKeys> codingKey(std::string_view text) {
  return json::fromRawValue<typename M::CodingKeys>(text);
}

// Keys are never integers: a key case made from an integer is always nothing.
template <class M>
constexpr std::optional<typename M::CodingKeys> codingKeyFromInt(std::int64_t) {
  return std::nullopt;
}

// Hashes an enumeration case (a key case included) by its raw value text.
struct RawValueHash {
  template <json::StringBackedEnum E>
  std::size_t operator()(E value) const noexcept {
    return std::hash<std::string_view>{}(json::rawValue(value));
  }
};

}  // namespace kelvo::rest

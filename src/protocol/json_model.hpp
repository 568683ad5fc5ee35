#pragma once

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/json_coding.hpp"
#include "protocol/json_value.hpp"
#include "protocol/text_encoding.hpp"

// The operations every schema model offers, as free functions over any model (or any other
// field type: lists of models, JSONAny). Each call makes its own reader or writer.
namespace kelvo::json {

// A model from the bytes of one JSON document. Throws ReadError; empty bytes or bytes that are
// not JSON fail as dataCorrupted.
template <class T>
T decode(std::string_view data) {
  auto parsed = parse(data);
  if (!parsed) throw parsed.error();
  return fromJson<T>(*parsed);
}

// A model from a UTF-8 text turned into bytes with `encoding`. Throws DomainError ("JSONDecoding",
// code 0) when the text has no form in that encoding; otherwise as decode().
template <class T>
T decodeText(std::string_view text, TextEncoding encoding = TextEncoding::utf8) {
  std::optional<std::string> bytes = bytesOfText(text, encoding);
  if (!bytes) throw DomainError("JSONDecoding", 0);
  return decode<T>(*bytes);
}

// The whole content of a file. Throws std::system_error with the error of opening or reading it.
std::string readFileBytes(const std::filesystem::path& path);

// A model from a local file. The file's read error is passed on unchanged; otherwise as decode().
template <class T>
T decodeFile(const std::filesystem::path& path) {
  return decode<T>(readFileBytes(path));
}

// Compact JSON bytes of a model. Throws WriteError (a non-finite double).
template <class T>
std::string jsonData(const T& model) {
  return serialize(toJson(model));
}

// The JSON text of a model read back in `encoding`, as UTF-8; nothing when the written bytes are
// not text in that encoding (any non-ASCII character for ascii). Throws WriteError.
template <class T>
std::optional<std::string> jsonString(const T& model, TextEncoding encoding = TextEncoding::utf8) {
  return textOfBytes(jsonData(model), encoding);
}

// ---- Copies with changes: json::with(model, json::set(&Model::field, value), ...)

template <class M, class F>
struct FieldChange {
  F M::*member;
  F value;
};

// A new value for one field; for an optional field, std::nullopt clears it.
template <class M, class F, class V>
requires std::constructible_from<F, V&&> FieldChange<M, F> set(F M::*member, V&& value) {
  return {member, F(std::forward<V>(value))};
}

// A copy of `model` with the given fields changed; fields not named keep their values.
template <class M, class... Fs>
M with(M model, FieldChange<M, Fs>... changes) {
  ((model.*changes.member = std::move(changes.value)), ...);
  return model;
}

}  // namespace kelvo::json

#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "protocol/json_model.hpp"
#include "protocol/json_value.hpp"

// The preamble of the protocol's tests: reading JSON text in a test, and the checks shared by
// the tests of the models and vocabularies.
namespace kelvo::testing {

// `text` read as JSON; fails the test (and gives null) when it is not.
inline boost::json::value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.hasValue()) << text;
  return value ? *value : boost::json::value();
}

// `text` read as a JSON object; an empty object when it is none.
inline boost::json::object objectOf(std::string_view text) {
  boost::json::value value = parsed(text);
  return value.is_object() ? value.get_object() : boost::json::object();
}

// Reads `text` as T and returns the failure; fails the test when reading succeeds.
template <class T>
json::ReadError readFailure(std::string_view text) {
  try {
    json::decode<T>(text);
  } catch (const json::ReadError& error) {
    return error;
  }
  ADD_FAILURE() << "reading succeeded: " << text;
  return json::ReadError(json::ReadError::Kind::dataCorrupted, {}, "");
}

// Expects reading `text` as T to fail with `kind` at `path` ("a.b[2].c").
template <class T>
void expectReadFailure(std::string_view text, json::ReadError::Kind kind, std::string_view path) {
  const json::ReadError error = readFailure<T>(text);
  EXPECT_EQ(error.kind(), kind) << text;
  EXPECT_EQ(json::pathString(error.path()), path) << text;
}

// Writes `model` and reads it back; the copy must equal the original.
template <class T>
void expectRoundTrip(const T& model) {
  const std::string written = json::jsonData(model);
  EXPECT_EQ(json::decode<T>(written), model) << written;
}

// One document read as the model M: the model it reads as, or, without one, the kind and path
// of its failure.
template <class M>
struct ReadCase {
  std::string_view json;
  std::optional<M> model;
  json::ReadError::Kind kind = json::ReadError::Kind::dataCorrupted;
  std::string_view path = "";
};

// Each accepted document reads as its model, which written and read again stays the same; each
// refused one fails with its kind at its path.
template <class M>
void expectReadCases(std::initializer_list<ReadCase<M>> cases) {
  for (const ReadCase<M>& c : cases) {
    if (!c.model) {
      expectReadFailure<M>(c.json, c.kind, c.path);
      continue;
    }
    try {
      EXPECT_EQ(json::decode<M>(c.json), *c.model) << c.json;
    } catch (const json::ReadError& error) {
      ADD_FAILURE() << "refused at \"" << json::pathString(error.path()) << "\": " << c.json;
    }
    expectRoundTrip(*c.model);
  }
}

// The member names of a JSON object written as text (empty for anything else).
inline std::set<std::string> keysOf(std::string_view text) {
  std::set<std::string> keys;
  auto parsed = json::parse(text);
  if (parsed && parsed->is_object()) {
    for (const auto& member : parsed->get_object()) keys.emplace(member.key());
  }
  return keys;
}

// A vocabulary: `count` cases, the first and last with the given raw values, every raw value
// distinct and read back as its own case from its JSON string.
template <class E>
void expectVocabulary(std::size_t count, std::string_view first, std::string_view last) {
  const auto table = rawValues(E{});
  ASSERT_EQ(table.size(), count);
  EXPECT_EQ(json::rawValue(static_cast<E>(0)), first);
  EXPECT_EQ(json::rawValue(static_cast<E>(count - 1)), last);
  std::set<std::string_view> distinct;
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<E>(i);
    distinct.insert(json::rawValue(value));
    EXPECT_EQ(json::decode<E>(json::jsonData(value)), value) << json::rawValue(value);
  }
  EXPECT_EQ(distinct.size(), count);
}

}  // namespace kelvo::testing

// The names the model tests use unqualified: `using namespace testing::models;` in a test's
// unnamed namespace.
namespace kelvo::testing::models {
using json::decode;
using json::jsonData;
using testing::expectReadCases;
using testing::expectReadFailure;
using testing::expectRoundTrip;
using testing::keysOf;
using Kind = json::ReadError::Kind;
using Keys = std::set<std::string>;
}  // namespace kelvo::testing::models

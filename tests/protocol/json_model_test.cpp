#include "protocol/json_model.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "protocol/test_models.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::json {
namespace {

using testing::Availability;
using testing::Display;
using testing::Permissions;
using testing::Status;

const Status kStatus{.appVersion = "1.0",
                     .availability = Availability::ready,
                     .details = {},
                     .display = Display{1, 900, 2.0, 1440},
                     .history = {},
                     .permissions = {true, false},
                     .previous = Availability::asleep,
                     .tags = {"t"}};

TEST(JsonModelTest, DecodeRefusesEmptyAndNonJsonBytes) {
  for (const char* bytes : {"", "not json", "{\"accessibility\": true,"}) {
    try {
      decode<Permissions>(bytes);
      ADD_FAILURE() << bytes;
    } catch (const ReadError& error) {
      EXPECT_EQ(error.kind(), ReadError::Kind::dataCorrupted) << bytes;
    }
  }
}

TEST(JsonModelTest, DecodeTextTurnsTheTextIntoBytesWithTheEncodingFirst) {
  const std::string json = R"({"accessibility": true, "screenRecording": true})";
  for (const TextEncoding encoding :
       {TextEncoding::utf8, TextEncoding::ascii, TextEncoding::isoLatin1}) {
    EXPECT_EQ(decodeText<Permissions>(json, encoding), (Permissions{true, true}));
  }
  // "é" has a Latin-1 form (which is not UTF-8, so not JSON), but no ASCII form; "€" has
  // neither.
  const std::string accented = "{\"appVersion\": \"\xc3\xa9\"}";
  const std::string euro = "{\"appVersion\": \"\xe2\x82\xac\"}";
  struct Case {
    const std::string* text;
    TextEncoding encoding;
    bool domainError;  // else a reading failure
  };
  const Case cases[] = {
      {&accented, TextEncoding::ascii, true},
      {&accented, TextEncoding::isoLatin1, false},
      {&euro, TextEncoding::isoLatin1, true},
      {&euro, TextEncoding::utf8, false},  // encodes fine; fails later on missing keys
  };
  for (const Case& c : cases) {
    try {
      decodeText<Status>(*c.text, c.encoding);
      ADD_FAILURE() << *c.text;
    } catch (const DomainError& error) {
      EXPECT_TRUE(c.domainError) << *c.text;
      EXPECT_EQ(error.domain(), "JSONDecoding");
      EXPECT_EQ(error.code(), 0);
    } catch (const ReadError&) {
      EXPECT_FALSE(c.domainError) << *c.text;
    }
  }
}

TEST(JsonModelTest, DecodeFileReadsTheFileAndPassesItsErrorOn) {
  const kelvo::testing::TempDir folder("kelvo-json-model");
  const auto& dir = folder.path();
  const auto file =
      folder.write("permissions.json", R"({"accessibility": false, "screenRecording": true})");
  EXPECT_EQ(decodeFile<Permissions>(file), (Permissions{false, true}));

  try {
    decodeFile<Permissions>(dir / "missing.json");
    ADD_FAILURE() << "read a missing file";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(ENOENT, std::generic_category()));
  }
  EXPECT_THROW(decodeFile<Permissions>(dir), std::system_error);
}

TEST(JsonModelTest, JsonStringGivesTheTextOnlyWhenTheBytesAreTextInTheEncoding) {
  const Status plain = with(kStatus, set(&Status::appVersion, "1/2"));
  const Status accented = with(kStatus, set(&Status::appVersion, "\xc3\xa9"));
  EXPECT_EQ(jsonString(plain, TextEncoding::ascii), jsonData(plain));
  EXPECT_NE(jsonData(plain).find(R"("appVersion":"1\/2")"), std::string::npos);
  EXPECT_EQ(jsonString(accented, TextEncoding::utf8), jsonData(accented));
  EXPECT_EQ(jsonString(accented, TextEncoding::ascii), std::nullopt);
  // Every byte is Latin-1 text: the UTF-8 bytes of "é" read as two Latin-1 characters.
  const auto latin = jsonString(accented, TextEncoding::isoLatin1);
  ASSERT_TRUE(latin);
  EXPECT_NE(latin->find("\xc3\x83\xc2\xa9"), std::string::npos);
}

TEST(JsonModelTest, WithChangesOnlyTheNamedFields) {
  EXPECT_EQ(with(kStatus), kStatus);
  const Status changed =
      with(kStatus, set(&Status::availability, Availability::asleep),
           set(&Status::appVersion, std::nullopt), set(&Status::display, std::nullopt));
  EXPECT_EQ(changed.availability, Availability::asleep);
  EXPECT_EQ(changed.appVersion, std::nullopt);
  EXPECT_EQ(changed.display, std::nullopt);
  EXPECT_EQ(changed.previous, kStatus.previous);
  EXPECT_EQ(changed.tags, kStatus.tags);
  EXPECT_EQ(jsonData(changed).find("appVersion"), std::string::npos);
  EXPECT_EQ(with(Permissions{true, true}, set(&Permissions::screenRecording, false)),
            (Permissions{true, false}));
}

}  // namespace
}  // namespace kelvo::json

// The typed side of the REST models: key tables, vocabularies, building and writing values,
// copies with changes, free-form members and the failures of writing.

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/json_error.hpp"
#include "protocol/json_model.hpp"
#include "protocol/model_checks.hpp"
#include "rest_schema/audit_events.hpp"
#include "rest_schema/cloud_macs.hpp"
#include "rest_schema/end_users.hpp"
#include "rest_schema/jobs.hpp"
#include "rest_schema/machines.hpp"
#include "support/temp_dir.hpp"

namespace kelvo::rest {
namespace {

using AllModels = std::tuple<Machine, MachineDisplay, MachinePermissions, Subscription, PriceValue,
                             CreateEndUserRequest, EndUser, CreateLinkSessionRequest, LinkSession,
                             Connection, CreateCloudMACRequest, CloudMACQuote, Spec, CloudMAC,
                             CloudMACPrice, Job, Artifact, Recording, AuditEvent, AuditEventAPIKey,
                             AuditEventList, DatumElement, DatumAPIKey, WebhookEvent>;

// Keys in strictly ascending order, the field table taking exactly the key cases in order.
template <class M>
void expectKeyTable() {
  using Key = typename M::CodingKeys;
  const auto keys = rawValues(Key{});
  SCOPED_TRACE(std::string(keys[0]));
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]);
  std::vector<std::string_view> tableKeys;
  std::apply([&](const auto&... fields) { (tableKeys.push_back(fields.key), ...); },
             M::jsonFields());
  EXPECT_EQ(tableKeys, std::vector<std::string_view>(keys.begin(), keys.end()));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(codingKey<M>(keys[i]), static_cast<Key>(i));
  }
}

TEST(RestModelsTest, EveryModelTakesItsKeysInAlphabeticalOrder) {
  std::apply([](auto... models) { (expectKeyTable<decltype(models)>(), ...); }, AllModels{});
}

TEST(RestModelsTest, KeyCasesComeOnlyFromTheirExactText) {
  EXPECT_EQ(codingKey<AuditEventAPIKey>("prefix"), AuditEventAPIKey::CodingKeys::apiKeyPrefix);
  EXPECT_EQ(json::rawValue(DatumAPIKey::CodingKeys::apiKeyPrefix), "prefix");
  EXPECT_EQ(codingKey<AuditEventAPIKey>("apiKeyPrefix"), std::nullopt);
  EXPECT_EQ(codingKey<EndUser>("externalId"), EndUser::CodingKeys::externalID);
  EXPECT_EQ(codingKey<EndUser>("externalID"), std::nullopt);
  EXPECT_EQ(codingKey<Job>("durationSec"), Job::CodingKeys::durationSEC);
  EXPECT_EQ(codingKeyFromInt<Job>(0), std::nullopt);
  const std::unordered_set<Machine::CodingKeys, RawValueHash> keys{Machine::CodingKeys::os,
                                                                   Machine::CodingKeys::os};
  EXPECT_EQ(keys.size(), 1u);
}

TEST(RestModelsTest, EnumerationsHaveTheirRawValues) {
  using testing::expectVocabulary;
  expectVocabulary<BillingPackage>(4, "free", "scale");
  expectVocabulary<SubscriptionStatus>(3, "active", "past_due");
  expectVocabulary<ConnectionStatus>(2, "active", "revoked");
  expectVocabulary<CloudHardware>(13, "mac_mini_m4", "mac_studio_m5_ultra");
  expectVocabulary<Preinstall>(3, "claude-code", "xcode-cli");
  expectVocabulary<CloudTerm>(3, "day", "week");
  expectVocabulary<CloudMACQuoteStatus>(1, "quote_requested", "quote_requested");
  expectVocabulary<CloudMACStatus>(5, "awaiting_payment", "ready");
  expectVocabulary<JobStatus>(3, "failed", "succeeded");
  expectVocabulary<RecordingStatus>(3, "deleted", "ready");
  expectVocabulary<Actor>(5, "admin", "system");
  expectVocabulary<WebhookEventType>(15, "billing.payment_failed", "recording.ready");
  EXPECT_EQ(json::rawValue(Actor::endUser), "end_user");
  EXPECT_EQ(json::rawValue(WebhookEventType::machinePermissionsChanged),
            "machine.permissions_changed");
  EXPECT_EQ(json::fromRawValue<Preinstall>("xcode_cli"), std::nullopt);
}

TEST(RestModelsTest, ModelsWithTheSameShapeAreTypesOfTheirOwn) {
  static_assert(!std::is_same_v<PriceValue, CloudMACPrice>);
  static_assert(!std::is_same_v<AuditEventAPIKey, DatumAPIKey>);
  static_assert(!std::is_same_v<AuditEvent, DatumElement>);
  static_assert(!std::is_same_v<decltype(AuditEvent::apiKey), decltype(DatumElement::apiKey)>);
  const std::string price = R"({"amount":1,"currency":"usd"})";
  EXPECT_EQ(json::jsonData(json::decode<CloudMACPrice>(price)),
            json::jsonData(json::decode<PriceValue>(price)));
}

TEST(RestModelsTest, AbsentOptionalsAreLeftOutAndPresentEmptyValuesAreWritten) {
  const CreateEndUserRequest onlyExternal{
      .email = std::nullopt, .externalID = "u1", .name = std::nullopt};
  EXPECT_EQ(json::jsonData(onlyExternal), R"({"externalId":"u1"})");

  const CreateCloudMACRequest order{.chip = std::nullopt,
                                    .contactEmail = std::nullopt,
                                    .developerUseAcknowledged = true,
                                    .hardware = CloudHardware::macMiniM4Pro,
                                    .note = std::nullopt,
                                    .preinstall = std::nullopt,
                                    .ramGB = std::nullopt,
                                    .ssdGB = std::nullopt,
                                    .term = CloudTerm::month,
                                    .xcodeVersion = std::nullopt};
  EXPECT_EQ(testing::keysOf(json::jsonData(order)),
            (std::set<std::string>{"developerUseAcknowledged", "hardware", "term"}));
  const auto withTools =
      json::with(order,
                 json::set(&CreateCloudMACRequest::preinstall,
                           std::vector<Preinstall>{Preinstall::claudeCode, Preinstall::xcodeCLI}),
                 json::set(&CreateCloudMACRequest::ramGB, std::int64_t{0}));
  EXPECT_EQ(json::jsonData(withTools),
            R"({"developerUseAcknowledged":true,"hardware":"mac_mini_m4_pro",)"
            R"("preinstall":["claude-code","xcode-cli"],"ramGb":0,"term":"month"})");
  const auto noTools =
      json::with(order, json::set(&CreateCloudMACRequest::preinstall, std::vector<Preinstall>{}));
  EXPECT_EQ(testing::keysOf(json::jsonData(noTools)).count("preinstall"), 1u);
  EXPECT_NE(json::jsonData(noTools).find(R"("preinstall":[])"), std::string::npos);

  const AuditEventAPIKey key{.id = "k", .name = "CI", .apiKeyPrefix = "kv_live"};
  EXPECT_EQ(json::jsonData(key), R"({"id":"k","name":"CI","prefix":"kv_live"})");
}

Machine sampleMachine() {
  return Machine{
      .appVersion = "1.0",
      .availability = ReportedAvailability::ready,
      .display =
          MachineDisplay{
              .displayID = 1, .heightPoints = 900, .scaleFactor = 2.0, .widthPoints = 1440},
      .hiddenAppCount = 2,
      .lastSeenAt = "2026-01-01T00:00:00Z",
      .macosVersion = std::nullopt,
      .online = true,
      .os = MachineOS::macos,
      .paused = false,
      .permissions = {.accessibility = true, .screenRecording = false}};
}

TEST(RestModelsTest, WithKeepsChangesOrClearsMembers) {
  const Machine machine = sampleMachine();
  const std::string original = json::jsonData(machine);
  EXPECT_EQ(json::jsonData(json::with(machine)), original);

  const Machine cleared = json::with(machine, json::set(&Machine::display, std::nullopt));
  EXPECT_FALSE(cleared.display.has_value());
  EXPECT_EQ(cleared.appVersion, "1.0");
  EXPECT_EQ(cleared.lastSeenAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(json::jsonData(machine), original);  // the original is untouched

  const Connection connection{.createdAt = "t",
                              .endUserID = "eu",
                              .grantedOnMAC = false,
                              .id = "c",
                              .kind = MachineKind::cloud,
                              .machine = machine,
                              .machineID = "m",
                              .revokedAt = std::nullopt,
                              .scopes = {Scope::screen, Scope::screen},
                              .status = ConnectionStatus::active};
  const Connection moved = json::with(connection, json::set(&Connection::machine, cleared),
                                      json::set(&Connection::revokedAt, std::string("r")));
  EXPECT_FALSE(moved.machine.display.has_value());
  EXPECT_EQ(moved.revokedAt, "r");
  EXPECT_EQ(moved.grantedOnMAC, false);
  EXPECT_EQ(moved.scopes.size(), 2u);
}

TEST(RestModelsTest, ReadAndWrittenValuesAreMemberForMemberTheSame) {
  const Machine machine = sampleMachine();
  const Machine copy = json::decode<Machine>(json::jsonData(machine));
  EXPECT_EQ(copy.appVersion, machine.appVersion);
  EXPECT_EQ(copy.display->scaleFactor, 2.0);
  EXPECT_EQ(copy.macosVersion, std::nullopt);
  EXPECT_TRUE(copy.permissions.accessibility);
  EXPECT_FALSE(copy.permissions.screenRecording);
  EXPECT_EQ(json::jsonData(copy), json::jsonData(machine));
}

TEST(RestModelsTest, FreeFormMembersAreWrittenBackInTheKindTheyWereRead) {
  const std::string details =
      R"({"a":[1,[2,{"x":[]}],"s"],"b":true,"d":3.5,"f":false,"i":3,"n":null,"o":{"k":"v","e":{}},"w":3.0})";
  const auto event = json::decode<AuditEvent>(
      R"({"actor":"system","at":"t","id":"e","type":"x","details":)" + details + "}");
  EXPECT_TRUE(std::holds_alternative<bool>(event.details.at("b").value()));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(event.details.at("i").value()));
  EXPECT_TRUE(std::holds_alternative<double>(event.details.at("d").value()));
  EXPECT_TRUE(event.details.at("n").isNull());
  // Members are written in key order; 3.0 is a whole number and so an integer.
  EXPECT_EQ(json::jsonData(event.details),
            R"({"a":[1,[2,{"x":[]}],"s"],"b":true,"d":3.5,"f":false,"i":3,"n":null,)"
            R"("o":{"e":{},"k":"v"},"w":3})");

  const auto delivery = json::decode<WebhookEvent>(
      R"({"createdAt":"t","id":"w","type":"recording.ready","data":{"nested":{"list":[null,-1,0.25]}}})");
  EXPECT_EQ(json::jsonData(delivery.data), R"({"nested":{"list":[null,-1,0.25]}})");
}

TEST(RestModelsTest, NonFiniteDoublesAreRefusedOnWrite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Machine machine = sampleMachine();
  machine.display->scaleFactor = nan;
  const Job job{
      .artifacts = {}, .durationSEC = -inf, .id = "j", .logTail = "", .status = JobStatus::running};
  const Recording recording{.createdAt = "c",
                            .deletesAt = "d",
                            .durationSEC = inf,
                            .expiresAt = std::nullopt,
                            .id = "r",
                            .status = RecordingStatus::processing,
                            .target = "t",
                            .url = std::nullopt};
  const auto writeFailurePath = [](const auto& model) -> std::string {
    try {
      json::jsonData(model);
    } catch (const json::WriteError& error) {
      return json::pathString(error.path());
    }
    return "written";
  };
  EXPECT_EQ(writeFailurePath(machine), "display.scaleFactor");
  EXPECT_EQ(writeFailurePath(job), "durationSec");
  EXPECT_EQ(writeFailurePath(recording), "durationSec");
  EXPECT_EQ(writeFailurePath(json::with(machine, json::set(&Machine::display, std::nullopt))),
            "written");
}

TEST(RestModelsTest, TextsAndFilesReadLikeBytes) {
  const std::string accented = R"({"createdAt":"t","externalId":"ren)"
                               "\xc3\xa9"
                               R"(","id":"eu"})";
  try {
    json::decodeText<EndUser>(accented, json::TextEncoding::ascii);
    ADD_FAILURE() << "an accented letter has no ASCII form";
  } catch (const json::DomainError& error) {
    EXPECT_EQ(error.domain(), "JSONDecoding");
    EXPECT_EQ(error.code(), 0);
  }
  EXPECT_EQ(json::decodeText<EndUser>(accented).externalID, "ren\xc3\xa9");

  testing::TempDir dir("kelvo-rest");
  const auto file = dir.write("user.json", accented);
  EXPECT_EQ(json::decodeFile<EndUser>(file).id, "eu");
  EXPECT_THROW(json::decodeFile<EndUser>(dir.path() / "missing.json"), std::system_error);
  const auto text = json::jsonString(json::decodeFile<EndUser>(file), json::TextEncoding::ascii);
  EXPECT_EQ(text, std::nullopt);
}

}  // namespace
}  // namespace kelvo::rest

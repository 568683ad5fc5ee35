// Documents read by model name, as the command-line checker reads them: what each model
// accepts and writes back, and where and how it refuses the rest.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "protocol/json_error.hpp"
#include "protocol/json_value.hpp"
#include "rest_schema/model_types.hpp"

namespace kelvo::rest {
namespace {

using Kind = json::ReadError::Kind;

std::string rewrite(std::string_view type, std::string_view document) {
  const ModelType* model = findModelType(type);
  if (model == nullptr) throw std::logic_error("no model " + std::string(type));
  return model->rewrite(document);
}

struct Accepted {
  std::string_view type;
  std::string document;  // owned: several are built from parts
  std::string written;   // compared as JSON values, member order aside
};

struct Refused {
  std::string_view type;
  std::string document;
  Kind kind;
  std::string_view path;
};

void expectAccepted(const Accepted& c) {
  SCOPED_TRACE(std::string(c.type) + " " + c.document);
  std::string written;
  try {
    written = rewrite(c.type, c.document);
  } catch (const json::ReadError& error) {
    FAIL() << "refused at " << json::pathString(error.path()) << ": " << error.description();
  }
  const auto actual = json::parse(written);
  const auto expected = json::parse(c.written);
  ASSERT_TRUE(actual && expected);
  EXPECT_EQ(*actual, *expected) << written;
}

void expectRefused(const Refused& c) {
  SCOPED_TRACE(std::string(c.type) + " " + c.document);
  try {
    const std::string written = rewrite(c.type, c.document);
    ADD_FAILURE() << "accepted as " << written;
  } catch (const json::ReadError& error) {
    EXPECT_EQ(readFailureKindName(error.kind()), readFailureKindName(c.kind));
    EXPECT_EQ(json::pathString(error.path()), c.path);
  }
}

constexpr std::string_view kPermissions = R"({"accessibility":true,"screenRecording":false})";

TEST(RestReadCasesTest, Conventions) {
  const Accepted accepted[] = {
      // Unknown keys are ignored at every depth and not written back.
      {"MachinePermissions", R"({"accessibility":true,"screenRecording":false,"extra":1})",
       std::string(kPermissions)},
      {"Spec", R"({"ramGb":8,"ssdGb":256,"chip":null,"x":{"y":[]}})", R"({"ramGb":8,"ssdGb":256})"},
      // A Double takes a whole number; an Integer takes a whole value however it is spelled.
      {"MachineDisplay", R"({"displayId":1,"heightPoints":2.0,"scaleFactor":2,"widthPoints":1e3})",
       R"({"displayId":1,"heightPoints":2,"scaleFactor":2,"widthPoints":1000})"},
      {"PriceValue", R"({"amount":-9223372036854775808,"currency":""})",
       R"({"amount":-9223372036854775808,"currency":""})"},
      {"PriceValue", R"({"amount":9223372036854775807,"currency":"usd"})",
       R"({"amount":9223372036854775807,"currency":"usd"})"},
      // Text is kept exactly, escapes and all.
      {"Artifact", R"({"path":"a\/b \u00e9\n","type":" "})",
       "{\"path\":\"a/b \xc3\xa9\\n\",\"type\":\" \"}"},
  };
  for (const Accepted& c : accepted) expectAccepted(c);

  const Refused refused[] = {
      // Not one JSON document, or not an object at the top.
      {"PriceValue", "", Kind::dataCorrupted, ""},
      {"PriceValue", "{\"amount\":1,", Kind::dataCorrupted, ""},
      {"PriceValue", R"({"amount":1,"currency":"usd"} {})", Kind::dataCorrupted, ""},
      {"PriceValue", "{\"amount\":1,\"currency\":\"\xff\"}", Kind::dataCorrupted, ""},
      {"PriceValue", "[]", Kind::typeMismatch, ""},
      {"PriceValue", "\"usd\"", Kind::typeMismatch, ""},
      // Strict scalars.
      {"PriceValue", R"({"amount":"5","currency":"usd"})", Kind::typeMismatch, "amount"},
      {"PriceValue", R"({"amount":5.5,"currency":"usd"})", Kind::dataCorrupted, "amount"},
      {"PriceValue", R"({"amount":9223372036854775808,"currency":"usd"})", Kind::dataCorrupted,
       "amount"},
      {"PriceValue", R"({"amount":1e19,"currency":"usd"})", Kind::dataCorrupted, "amount"},
      {"PriceValue", R"({"amount":1e400,"currency":"usd"})", Kind::dataCorrupted, "amount"},
      {"PriceValue", R"({"amount":true,"currency":"usd"})", Kind::typeMismatch, "amount"},
      {"PriceValue", R"({"amount":5,"currency":5})", Kind::typeMismatch, "currency"},
      {"MachinePermissions", R"({"accessibility":1,"screenRecording":false})", Kind::typeMismatch,
       "accessibility"},
      {"MachinePermissions", R"({"accessibility":"true","screenRecording":false})",
       Kind::typeMismatch, "accessibility"},
      {"MachineDisplay", R"({"displayId":1,"heightPoints":1,"scaleFactor":"2","widthPoints":1})",
       Kind::typeMismatch, "scaleFactor"},
      // Null and absence of a required member; the first failing member in key order wins.
      {"MachinePermissions", R"({"accessibility":null,"screenRecording":false})",
       Kind::valueNotFound, "accessibility"},
      {"MachinePermissions", R"({"accessibility":true})", Kind::keyNotFound, "screenRecording"},
      {"MachinePermissions", R"({})", Kind::keyNotFound, "accessibility"},
      // A bad value of an optional member is a failure, never an absent member.
      {"Spec", R"({"chip":7,"ramGb":8,"ssdGb":256})", Kind::typeMismatch, "chip"},
  };
  for (const Refused& c : refused) expectRefused(c);
}

TEST(RestReadCasesTest, MachinesAndSubscriptions) {
  const Accepted accepted[] = {
      // Absent and null optionals are left out; "unknown" is an availability of its own.
      {"Machine",
       R"({"appVersion":null,"availability":"unknown","hiddenAppCount":0,"online":false,"os":"linux","paused":true,"permissions":{"accessibility":false,"screenRecording":false}})",
       R"({"availability":"unknown","hiddenAppCount":0,"online":false,"os":"linux","paused":true,"permissions":{"accessibility":false,"screenRecording":false}})"},
      // Empty dictionaries are present; false is written, never left out.
      {"Subscription",
       R"({"activeMachines":0,"cancelAtPeriodEnd":false,"machineLimit":1,"package":"free","prices":{},"status":"past_due","upgradeUrls":{}})",
       R"({"activeMachines":0,"cancelAtPeriodEnd":false,"machineLimit":1,"package":"free","prices":{},"status":"past_due","upgradeUrls":{}})"},
      {"Subscription",
       R"({"activeMachines":3,"cancelAtPeriodEnd":true,"machineLimit":25,"package":"scale","status":"canceled","prices":{"starter":{"amount":900,"currency":"usd"}}})",
       R"({"activeMachines":3,"cancelAtPeriodEnd":true,"machineLimit":25,"package":"scale","status":"canceled","prices":{"starter":{"amount":900,"currency":"usd"}}})"},
  };
  for (const Accepted& c : accepted) expectAccepted(c);

  const std::string machine =
      R"({"availability":"ready","hiddenAppCount":1,"online":true,"os":"macos","paused":false,"permissions":)" +
      std::string(kPermissions);
  const auto withMachine = [&](std::string_view rest) { return machine + std::string(rest); };
  const std::string badAvailability = withMachine(R"(,"availability":"sleeping"})");
  const std::string capitalOS = withMachine(R"(,"os":"macOS"})");
  const std::string fractionalDisplay = withMachine(
      R"(,"display":{"displayId":1.5,"heightPoints":1,"scaleFactor":1,"widthPoints":1}})");
  const std::string shortDisplay =
      withMachine(R"(,"display":{"displayId":1,"heightPoints":1,"scaleFactor":1}})");
  const std::string subscription =
      R"({"activeMachines":1,"cancelAtPeriodEnd":false,"machineLimit":5,"package":"starter","status":"active")";
  const auto withSubscription = [&](std::string_view rest) {
    return subscription + std::string(rest);
  };
  const std::string doubleL = withSubscription(R"(,"status":"cancelled"})");
  const std::string pastDueSpace = withSubscription(R"(,"status":"past due"})");
  const std::string enterprise = withSubscription(R"(,"package":"enterprise"})");
  const std::string capitalPackage = withSubscription(R"(,"package":"Free"})");
  const std::string priceWithoutCurrency = withSubscription(
      R"(,"prices":{"growth":{"amount":4900,"currency":"usd"},"scale":{"amount":1}}})");
  const std::string numericUrl = withSubscription(R"(,"upgradeUrls":{"a":"https://x","b":2}})");
  const std::string nullUrl = withSubscription(R"(,"upgradeUrls":{"a":null}})");
  const Refused refused[] = {
      {"Machine", badAvailability, Kind::dataCorrupted, "availability"},
      {"Machine", capitalOS, Kind::dataCorrupted, "os"},
      {"Machine", fractionalDisplay, Kind::dataCorrupted, "display.displayId"},
      {"Machine", shortDisplay, Kind::keyNotFound, "display.widthPoints"},
      {"Machine",
       R"({"availability":"ready","hiddenAppCount":1,"online":true,"os":"macos","paused":false,"permissions":{"accessibility":true}})",
       Kind::keyNotFound, "permissions.screenRecording"},
      {"Machine",
       R"({"availability":"ready","hiddenAppCount":1,"online":true,"os":"macos","paused":null})",
       Kind::valueNotFound, "paused"},
      {"Subscription", doubleL, Kind::dataCorrupted, "status"},
      {"Subscription", pastDueSpace, Kind::dataCorrupted, "status"},
      {"Subscription", enterprise, Kind::dataCorrupted, "package"},
      {"Subscription", capitalPackage, Kind::dataCorrupted, "package"},
      {"Subscription", priceWithoutCurrency, Kind::keyNotFound, "prices.scale.currency"},
      {"Subscription", numericUrl, Kind::typeMismatch, "upgradeUrls.b"},
      {"Subscription", nullUrl, Kind::valueNotFound, "upgradeUrls.a"},
      {"Subscription", withSubscription(R"(,"prices":[]})"), Kind::typeMismatch, "prices"},
  };
  for (const Refused& c : refused) expectRefused(c);
}

constexpr std::string_view kConnectionHead =
    R"({"createdAt":"t","endUserId":"eu","id":"c","kind":"vm","machineId":"m","status":"revoked","machine":{"availability":"ready","hiddenAppCount":1,"online":true,"os":"macos","paused":false)";

TEST(RestReadCasesTest, EndUsersLinkSessionsAndConnections) {
  const std::string connection =
      std::string(kConnectionHead) + ",\"permissions\":" + std::string(kPermissions) + "}";
  const std::string connectionOut =
      R"({"createdAt":"t","endUserId":"eu","id":"c","kind":"vm","machine":{"availability":"ready","hiddenAppCount":1,"online":true,"os":"macos","paused":false,"permissions":)" +
      std::string(kPermissions) + R"(},"machineId":"m")";
  const Accepted accepted[] = {
      {"CreateEndUserRequest", R"({"externalId":"u1","email":null})", R"({"externalId":"u1"})"},
      {"EndUser", R"({"createdAt":"t","externalId":"","id":"eu"})",
       R"({"createdAt":"t","externalId":"","id":"eu"})"},
      {"CreateLinkSessionRequest", R"({"endUserId":"eu","scopes":[]})",
       R"({"endUserId":"eu","scopes":[]})"},
      {"CreateLinkSessionRequest", R"({"endUserId":"eu","scopes":["screen","screen","shell"]})",
       R"({"endUserId":"eu","scopes":["screen","screen","shell"]})"},
      // Revoked without "revokedAt", and "grantedOnMac": false kept apart from absent.
      {"Connection", connection + R"(,"grantedOnMac":false,"scopes":["record"]})",
       connectionOut + R"(,"grantedOnMac":false,"scopes":["record"],"status":"revoked"})"},
      {"Connection", connection + R"(,"scopes":[]})",
       connectionOut + R"(,"scopes":[],"status":"revoked"})"},
  };
  for (const Accepted& c : accepted) expectAccepted(c);

  const std::string noPermissions = std::string(kConnectionHead) + R"(},"scopes":[]})";
  const std::string cameraScope = connection + R"(,"scopes":["screen","camera"]})";
  const std::string physical = connection + R"(,"scopes":[],"kind":"physical"})";
  const std::string pendingStatus = connection + R"(,"scopes":[],"status":"pending"})";
  const std::string machineNull = std::string(kConnectionHead) + R"(},"scopes":[],"machine":null})";
  const Refused refused[] = {
      {"CreateEndUserRequest", R"({"email":"a@b","name":"A"})", Kind::keyNotFound, "externalId"},
      {"CreateEndUserRequest", R"({"externalID":"u1"})", Kind::keyNotFound, "externalId"},
      {"EndUser", R"({"createdAt":"t","externalId":"u","name":"A"})", Kind::keyNotFound, "id"},
      {"CreateLinkSessionRequest", R"({"endUserId":"eu"})", Kind::keyNotFound, "scopes"},
      {"CreateLinkSessionRequest", R"({"endUserId":"eu","scopes":"screen"})", Kind::typeMismatch,
       "scopes"},
      {"CreateLinkSessionRequest", R"({"endUserId":"eu","scopes":["screen","Screen"]})",
       Kind::dataCorrupted, "scopes[1]"},
      {"CreateLinkSessionRequest", R"({"endUserId":"eu","scopes":[null]})", Kind::valueNotFound,
       "scopes[0]"},
      {"LinkSession", R"({"code":"c","expiresAt":"t","id":"l","url":null})", Kind::valueNotFound,
       "url"},
      {"LinkSession", R"({"code":"c","id":"l","url":"u"})", Kind::keyNotFound, "expiresAt"},
      {"Connection", noPermissions, Kind::keyNotFound, "machine.permissions"},
      {"Connection", cameraScope, Kind::dataCorrupted, "scopes[1]"},
      {"Connection", physical, Kind::dataCorrupted, "kind"},
      {"Connection", pendingStatus, Kind::dataCorrupted, "status"},
      {"Connection", machineNull, Kind::valueNotFound, "machine"},
  };
  for (const Refused& c : refused) expectRefused(c);
}

TEST(RestReadCasesTest, HostedComputerOrders) {
  const Accepted accepted[] = {
      {"CreateCloudMACRequest",
       R"({"developerUseAcknowledged":false,"hardware":"mac_pro","term":"day","ramGb":null})",
       R"({"developerUseAcknowledged":false,"hardware":"mac_pro","term":"day"})"},
      {"CreateCloudMACRequest",
       R"({"developerUseAcknowledged":true,"hardware":"mac_studio_m5_ultra","term":"month","preinstall":[]})",
       R"({"developerUseAcknowledged":true,"hardware":"mac_studio_m5_ultra","term":"month","preinstall":[]})"},
      {"CloudMACQuote",
       R"({"createdAt":"t","estimateCents":0,"hardware":"mac_mini_m6","id":"q","message":"","status":"quote_requested","term":"week"})",
       R"({"createdAt":"t","estimateCents":0,"hardware":"mac_mini_m6","id":"q","message":"","status":"quote_requested","term":"week"})"},
      {"CloudMAC",
       R"({"hardware":"mac_mini_m4","id":"cm","price":{"amount":0,"currency":"usd"},"status":"awaiting_payment","term":"week"})",
       R"({"hardware":"mac_mini_m4","id":"cm","price":{"amount":0,"currency":"usd"},"status":"awaiting_payment","term":"week"})"},
  };
  for (const Accepted& c : accepted) expectAccepted(c);

  const std::string_view order =
      R"({"developerUseAcknowledged":true,"hardware":"mac_pro","term":"day")";
  const auto withOrder = [&](std::string_view rest) {
    return std::string(order) + std::string(rest);
  };
  const std::string_view quote =
      R"({"createdAt":"t","hardware":"mac_pro","id":"q","message":"m","status":"quote_requested","term":"day")";
  const auto withQuote = [&](std::string_view rest) {
    return std::string(quote) + std::string(rest);
  };
  const Refused refused[] = {
      {"CreateCloudMACRequest", withOrder(R"(,"preinstall":"node"})"), Kind::typeMismatch,
       "preinstall"},
      {"CreateCloudMACRequest", withOrder(R"(,"preinstall":["node","xcode_cli"]})"),
       Kind::dataCorrupted, "preinstall[1]"},
      {"CreateCloudMACRequest", withOrder(R"(,"hardware":"Mac_mini_m4"})"), Kind::dataCorrupted,
       "hardware"},
      {"CreateCloudMACRequest", withOrder(R"(,"term":"year"})"), Kind::dataCorrupted, "term"},
      {"CreateCloudMACRequest", withOrder(R"(,"ramGb":16.5})"), Kind::dataCorrupted, "ramGb"},
      {"CreateCloudMACRequest", R"({"hardware":"mac_pro","term":"day"})", Kind::keyNotFound,
       "developerUseAcknowledged"},
      {"CloudMACQuote", withQuote(R"(,"spec":{"ramGb":16}})"), Kind::keyNotFound, "spec.ssdGb"},
      {"CloudMACQuote", withQuote(R"(,"status":"quoted"})"), Kind::dataCorrupted, "status"},
      {"CloudMACQuote", withQuote(R"(,"status":"ready"})"), Kind::dataCorrupted, "status"},
      {"CloudMAC", R"({"hardware":"mac_pro","id":"cm","status":"ready","term":"day"})",
       Kind::keyNotFound, "price"},
      {"CloudMAC",
       R"({"hardware":"mac_pro","id":"cm","price":{"currency":"usd"},"status":"ready","term":"day"})",
       Kind::keyNotFound, "price.amount"},
      {"CloudMAC",
       R"({"hardware":"mac_pro","id":"cm","price":{"amount":1,"currency":"usd"},"status":"quote_requested","term":"day"})",
       Kind::dataCorrupted, "status"},
  };
  for (const Refused& c : refused) expectRefused(c);
}

TEST(RestReadCasesTest, JobsAndRecordings) {
  const Accepted accepted[] = {
      {"Job", R"({"artifacts":[],"durationSec":42,"id":"j","logTail":"","status":"running"})",
       R"({"artifacts":[],"durationSec":42,"id":"j","logTail":"","status":"running"})"},
      {"Job", R"({"artifacts":[],"durationSec":42.5,"id":"j","logTail":"","status":"failed"})",
       R"({"artifacts":[],"durationSec":42.5,"id":"j","logTail":"","status":"failed"})"},
      {"Recording",
       R"({"createdAt":"c","deletesAt":"d","durationSec":0.5,"id":"r","status":"deleted","target":"x","url":null})",
       R"({"createdAt":"c","deletesAt":"d","durationSec":0.5,"id":"r","status":"deleted","target":"x"})"},
  };
  for (const Accepted& c : accepted) expectAccepted(c);

  const Refused refused[] = {
      {"Job", R"({"durationSec":1,"id":"j","logTail":"","status":"running"})", Kind::keyNotFound,
       "artifacts"},
      {"Job", R"({"artifacts":{},"durationSec":1,"id":"j","logTail":"","status":"running"})",
       Kind::typeMismatch, "artifacts"},
      {"Job",
       R"({"artifacts":[{"path":"a","type":"t"},{"path":"b"}],"durationSec":1,"id":"j","logTail":"","status":"running"})",
       Kind::keyNotFound, "artifacts[1].type"},
      {"Job", R"({"artifacts":[],"durationSec":"42","id":"j","logTail":"","status":"running"})",
       Kind::typeMismatch, "durationSec"},
      {"Job", R"({"artifacts":[],"durationSec":1,"id":"j","logTail":"","status":"ready"})",
       Kind::dataCorrupted, "status"},
      {"Recording", R"({"createdAt":"c","durationSec":1,"id":"r","status":"ready","target":"x"})",
       Kind::keyNotFound, "deletesAt"},
      {"Recording",
       R"({"createdAt":"c","deletesAt":"d","durationSec":1,"id":"r","status":"succeeded","target":"x"})",
       Kind::dataCorrupted, "status"},
  };
  for (const Refused& c : refused) expectRefused(c);
}

TEST(RestReadCasesTest, AuditEventsAndWebhooks) {
  const Accepted accepted[] = {
      {"AuditEventAPIKey", R"({"id":"k","name":"n","prefix":"kv_"})",
       R"({"id":"k","name":"n","prefix":"kv_"})"},
      {"AuditEvent",
       R"({"actor":"end_user","at":"t","details":{},"id":"e","type":"anything at all"})",
       R"({"actor":"end_user","at":"t","details":{},"id":"e","type":"anything at all"})"},
      {"AuditEventList", R"({"data":[]})", R"({"data":[]})"},
  };
  for (const Accepted& c : accepted) expectAccepted(c);

  const std::string_view event = R"({"actor":"app","at":"t","details":{},"id":"e","type":"x")";
  const auto withEvent = [&](std::string_view rest) {
    return std::string(event) + std::string(rest);
  };
  const std::string_view webhook = R"({"createdAt":"t","data":{},"id":"w","type":"machine.online")";
  const auto withWebhook = [&](std::string_view rest) {
    return std::string(webhook) + std::string(rest);
  };
  const Refused refused[] = {
      {"AuditEventAPIKey", R"({"id":"k","name":"n","apiKeyPrefix":"kv_"})", Kind::keyNotFound,
       "prefix"},
      {"DatumAPIKey", R"({"id":"k","name":"n","apiKeyPrefix":"kv_"})", Kind::keyNotFound, "prefix"},
      {"AuditEvent", R"({"actor":"app","at":"t","id":"e","type":"x"})", Kind::keyNotFound,
       "details"},
      {"AuditEvent", withEvent(R"(,"details":[]})"), Kind::typeMismatch, "details"},
      {"AuditEvent", withEvent(R"(,"details":"x"})"), Kind::typeMismatch, "details"},
      {"AuditEvent", withEvent(R"(,"details":null})"), Kind::valueNotFound, "details"},
      {"AuditEvent", withEvent(R"(,"actor":"endUser"})"), Kind::dataCorrupted, "actor"},
      {"AuditEvent", withEvent(R"(,"actor":"end-user"})"), Kind::dataCorrupted, "actor"},
      {"AuditEvent", withEvent(R"(,"apiKey":{"id":"k","prefix":"p"}})"), Kind::keyNotFound,
       "apiKey.name"},
      {"AuditEvent", withEvent(R"(,"type":3})"), Kind::typeMismatch, "type"},
      {"AuditEventList", R"({"nextBefore":"c"})", Kind::keyNotFound, "data"},
      {"AuditEventList",
       "{\"data\":[" + std::string(event) + "}," + std::string(event) + R"(,"actor":"robot"}]})",
       Kind::dataCorrupted, "data[1].actor"},
      {"WebhookEvent", withWebhook(R"(,"type":"machine.rebooted"})"), Kind::dataCorrupted, "type"},
      {"WebhookEvent", withWebhook(R"(,"type":"Machine.online"})"), Kind::dataCorrupted, "type"},
      {"WebhookEvent", withWebhook(R"(,"data":3})"), Kind::typeMismatch, "data"},
      {"WebhookEvent", withWebhook(R"(,"data":[{}]})"), Kind::typeMismatch, "data"},
  };
  for (const Refused& c : refused) expectRefused(c);
}

}  // namespace
}  // namespace kelvo::rest

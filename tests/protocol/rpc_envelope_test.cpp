#include <set>
#include <string>

#include <gtest/gtest.h>

#include "protocol/machine_event.hpp"
#include "protocol/model_checks.hpp"
#include "protocol/queued_command.hpp"
#include "protocol/rpc_method.hpp"
#include "protocol/rpc_request.hpp"
#include "protocol/rpc_response.hpp"

namespace kelvo {
namespace {

using namespace testing::models;

TEST(RpcEnvelopeTest, Vocabularies) {
  testing::expectVocabulary<RPCMethod>(28, "actions.perform", "windows.list");
  EXPECT_EQ(json::rawValue(RPCMethod::connectionGrant), "connection.grant");
  EXPECT_EQ(json::rawValue(RPCMethod::filesUploadBegin), "files.upload.begin");
  EXPECT_EQ(json::rawValue(RPCMethod::uiTree), "ui.tree");

  testing::expectVocabulary<MachineEventType>(9, "agent_pause", "resumed");
  EXPECT_EQ(json::rawValue(MachineEventType::queuedCommandsACK), "queued_commands_ack");
  // An error code, not an event.
  EXPECT_EQ(json::fromRawValue<MachineEventType>("agent_paused"), std::nullopt);

  testing::expectVocabulary<CommandStatus>(6, "canceled", "running");
  EXPECT_EQ(json::fromRawValue<CommandStatus>("cancelled"), std::nullopt);
}

TEST(RpcEnvelopeTest, RequestModelIsStricterThanTheWire) {
  const RPCRequest request = decode<RPCRequest>(
      R"({"agent": {"name": "Claude", "ref": "a1"}, "connectionId": "c1", "id": "1",)"
      R"( "method": "screenshot", "params": {"format": "png", "quality": 0.5}})");
  EXPECT_EQ(request.agent, (Agent{"Claude", "a1"}));
  EXPECT_EQ(request.method, RPCMethod::screenshot);
  expectRoundTrip(request);
  expectRoundTrip(RPCRequest{std::nullopt, std::nullopt, "2", RPCMethod::hello, std::nullopt});
  EXPECT_EQ(jsonData(RPCRequest{std::nullopt, std::nullopt, "2", RPCMethod::hello, std::nullopt}),
            R"({"id":"2","method":"hello"})");

  // Each of these the wire reader accepts (or merely drops); the model fails the whole document.
  struct Case {
    const char* json;
    Kind kind;
    const char* path;
  };
  const Case cases[] = {
      {R"({"id": "3", "method": "display.info", "connectionId": 42})", Kind::typeMismatch,
       "connectionId"},
      {R"({"id": "3", "method": "hello", "agent": {"ref": "r1"}})", Kind::keyNotFound,
       "agent.name"},
      {R"({"id": "3", "method": "no.such.method"})", Kind::dataCorrupted, "method"},
      {R"({"id": 7, "method": "screenshot"})", Kind::typeMismatch, "id"},
      {R"({"method": "screenshot"})", Kind::keyNotFound, "id"},
      {R"({"id": "3", "method": null})", Kind::valueNotFound, "method"},
  };
  for (const Case& c : cases) expectReadFailure<RPCRequest>(c.json, c.kind, c.path);
  // Any JSON value is a model's params.
  EXPECT_TRUE(decode<RPCRequest>(R"({"id": "2", "method": "display.info", "params": [1, 2]})")
                  .params.has_value());
}

TEST(RpcEnvelopeTest, ResponseModelAllowsNeitherOrBoth) {
  EXPECT_EQ(jsonData(RPCResponse{std::nullopt, "9", std::nullopt}), R"({"id":"9"})");
  const RPCResponse both = decode<RPCResponse>(
      R"({"id": "1", "result": {"ok": true}, "error": {"code": "any_text", "message": "m",)"
      R"( "details": {"n": 1, "list": [true]}}})");
  ASSERT_TRUE(both.error && both.result);
  EXPECT_EQ(both.error->code, "any_text");
  expectRoundTrip(both);
  // A null result is no result.
  EXPECT_EQ(decode<RPCResponse>(R"({"id": "1", "result": null})").result, std::nullopt);
  expectReadFailure<RPCResponse>(R"({"id": "1", "error": {"code": "x"}})", Kind::keyNotFound,
                                 "error.message");
}

TEST(RpcEnvelopeTest, EventModelLeavesDataOutWhenAbsent) {
  EXPECT_EQ(jsonData(MachineEvent{std::nullopt, std::nullopt, MachineEventType::resumed}),
            R"({"event":"resumed"})");
  const MachineEvent ack =
      decode<MachineEvent>(R"({"event": "queued_commands_ack", "connectionId": "c1",)"
                           R"( "data": {"accepted": ["q1"], "declined": []}})");
  EXPECT_EQ(ack.event, MachineEventType::queuedCommandsACK);
  expectRoundTrip(ack);
  expectReadFailure<MachineEvent>(R"({"event": "agent_paused"})", Kind::dataCorrupted, "event");
  expectReadFailure<MachineEvent>(R"({"event": "paused", "data": []})", Kind::typeMismatch, "data");
}

TEST(RpcEnvelopeTest, QueuedCommand) {
  const QueuedCommand done = decode<QueuedCommand>(
      R"({"commandId": "q1", "expiresAt": "2024-05-01T12:00:00Z", "status": "completed",)"
      R"( "result": {"ok": true}})");
  EXPECT_EQ(done.status, CommandStatus::completed);
  EXPECT_EQ(done.error, std::nullopt);
  expectRoundTrip(done);
  EXPECT_EQ(keysOf(jsonData(json::with(done, json::set(&QueuedCommand::result, std::nullopt)))),
            (std::set<std::string>{"commandId", "expiresAt", "status"}));
  expectReadFailure<QueuedCommand>(
      R"({"commandId": "q1", "expiresAt": "t", "status": "cancelled"})", Kind::dataCorrupted,
      "status");
  expectReadFailure<QueuedCommand>(R"({"commandId": "q1", "status": "queued"})", Kind::keyNotFound,
                                   "expiresAt");
}

}  // namespace
}  // namespace kelvo

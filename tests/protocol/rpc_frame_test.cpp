#include "protocol/rpc_frame.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include <boost/json/array.hpp>
#include <gtest/gtest.h>

#include "protocol/json_value.hpp"
#include "protocol/model_checks.hpp"

namespace kelvo {
namespace {

using testing::keysOf;
using testing::objectOf;
using testing::parsed;

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(RpcFrameTest, ReadsTheKeysOfARequestFrame) {
  const auto frame = readRequestFrame(
      R"({"id": "1", "method": "ui.tree", "connectionId": "c1", "params": {"app": "x", "n": 2},)"
      R"( "agent": {"name": "Claude", "ref": "a1"}, "extra": true})");
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame,
            (RpcFrame{"1", "ui.tree", "c1", objectOf(R"({"app": "x", "n": 2})"), "Claude"}));
}

TEST(RpcFrameTest, LenientRulesOfTheRequestReader) {
  struct Case {
    std::string text;
    std::optional<RpcFrame> expected;  // nothing: the frame is dropped
  };
  const RpcFrame bare{"1", "hello", std::nullopt, {}, std::nullopt};
  const std::string deepParams =
      R"({"id": "1", "method": "hello", "params": {"a": )" + nested(json::kMaxDepth) + "}}";
  const Case cases[] = {
      // Dropped: no string "id" or "method", or not a JSON object at all.
      {R"({"id": 7, "method": "screenshot"})", std::nullopt},
      {R"({"method": "screenshot"})", std::nullopt},
      {R"({"id": "1"})", std::nullopt},
      {R"({"id": "1", "method": 3})", std::nullopt},
      {R"({"id": null, "method": "hello"})", std::nullopt},
      {R"(["1", "hello"])", std::nullopt},
      {R"("hello")", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"id": "1", "method": "hello"} {})", std::nullopt},
      {"{\"id\": \"1\", \"method\": \"h\xff\"}", std::nullopt},          // invalid UTF-8
      {"{\"id\": \"1\", \"method\": \"h\xed\xa0\x80\"}", std::nullopt},  // encoded surrogate
      {deepParams, std::nullopt},                                        // nests too deep
      {R"({"id": "1", "method": "hello", "params": {"n": 1e400}})", std::nullopt},
      // Taken: every other key only when it has the right type.
      {R"({"id": "1", "method": "hello"})", bare},
      {R"({"id": "", "method": ""})", RpcFrame{"", "", std::nullopt, {}, std::nullopt}},
      {R"({"id": "1", "method": "hello", "params": [1, 2]})", bare},
      {R"({"id": "1", "method": "hello", "params": "x"})", bare},
      {R"({"id": "1", "method": "hello", "params": null})", bare},
      {R"({"id": "1", "method": "hello", "connectionId": 42})", bare},
      {R"({"id": "1", "method": "hello", "agent": {"ref": "r1"}})", bare},
      {R"({"id": "1", "method": "hello", "agent": {"name": 5}})", bare},
      {R"({"id": "1", "method": "hello", "agent": "Claude"})", bare},
      {R"({"id": "1", "method": "no.such.method", "agent": {"name": ""}})",
       RpcFrame{"1", "no.such.method", std::nullopt, {}, ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readRequestFrame(c.text), c.expected) << c.text;
  }
}

TEST(RpcFrameTest, NumbersInParamsStayAsTheyWereSent) {
  const auto frame = readRequestFrame(
      R"({"id": "1", "method": "m", "params": {"big": 18446744073709551615, "huge": 1e300,)"
      R"( "neg": -9223372036854775808, "over": 100000000000000000000000}})");
  ASSERT_TRUE(frame);
  EXPECT_EQ(json::integerValue(frame->params.at("big")), std::nullopt);
  EXPECT_EQ(json::integerValue(frame->params.at("huge")), std::nullopt);
  EXPECT_EQ(json::integerValue(frame->params.at("neg")), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(json::numberValue(frame->params.at("over")), 1e23);
  // And a reply that echoes them is written without failing.
  EXPECT_TRUE(replyFrame(successReply(frame->id, frame->params)));
}

TEST(RpcFrameTest, NestingUpToTheLimitIsRead) {
  // The frame object and "params" take two of the levels.
  const std::string text =
      R"({"id": "1", "method": "m", "params": {"a": )" + nested(json::kMaxDepth - 2) + "}}";
  const auto frame = readRequestFrame(text);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(replyFrame(successReply(frame->id, frame->params)));
}

TEST(RpcFrameTest, ReplyShapes) {
  struct Case {
    RpcReply reply;
    const char* expected;
  };
  const Case cases[] = {
      {successReply("1", boost::json::object{{"ok", true}}), R"({"id":"1","result":{"ok":true}})"},
      {successReply("2", boost::json::array{}), R"({"id":"2","result":[]})"},
      {successReply("3", nullptr), R"({"id":"3","result":null})"},
      {errorReply("4", "invalid_request", "Invalid request"),
       R"({"id":"4","error":{"code":"invalid_request","message":"Invalid request"}})"},
      {errorReply("5", "machine_unavailable", "The machine is unavailable",
                  std::map<std::string, std::string>{{"reason", "screen_locked"}}),
       R"({"id":"5","error":{"code":"machine_unavailable","message":"The machine is unavailable",)"
       R"("details":{"reason":"screen_locked"}}})"},
      // Details given, though empty, are written.
      {errorReply("6", "denied_by_user", "No", std::map<std::string, std::string>{}),
       R"({"id":"6","error":{"code":"denied_by_user","message":"No","details":{}}})"},
      {internalErrorReply("7"),
       R"({"id":"7","error":{"code":"internal_error","message":"Internal error"}})"},
  };
  for (const Case& c : cases) {
    const auto text = replyFrame(c.reply);
    ASSERT_TRUE(text) << c.expected;
    EXPECT_EQ(parsed(*text), parsed(c.expected)) << *text;
  }
}

TEST(RpcFrameTest, AReplyThatCannotBeWrittenBecomesAnInternalError) {
  const std::string internal =
      R"({"id":"1","error":{"code":"internal_error","message":"Internal error"}})";
  const RpcReply unwritable[] = {
      successReply("1", boost::json::object{{"scale", std::nan("")}}),
      successReply("1", boost::json::array{std::numeric_limits<double>::infinity()}),
      successReply("1", boost::json::object{{"stdout", "\xc3("}}),
      errorReply("1", "invalid_request", "Invalid request",
                 std::map<std::string, std::string>{{"path", "/tmp/\xff"}}),
  };
  for (const RpcReply& reply : unwritable) {
    const auto text = replyFrame(reply);
    ASSERT_TRUE(text);
    EXPECT_EQ(parsed(*text), parsed(internal)) << *text;
  }
  // Without a usable "id" there is nothing to answer.
  EXPECT_EQ(replyFrame(successReply("\xff", std::nan(""))), std::nullopt);
  EXPECT_EQ(replyFrame(RpcReply{boost::json::object{{"result", std::nan("")}}}), std::nullopt);
}

TEST(RpcFrameTest, EventFrames) {
  const auto paused = eventFrame(MachineEventType::paused, std::nullopt);
  ASSERT_TRUE(paused);
  EXPECT_EQ(parsed(*paused), parsed(R"({"event": "paused", "data": {}})"));

  const auto agentPause =
      eventFrame(MachineEventType::agentPause, std::nullopt, boost::json::object{{"ref", "a1"}});
  ASSERT_TRUE(agentPause);
  EXPECT_EQ(parsed(*agentPause), parsed(R"({"event": "agent_pause", "data": {"ref": "a1"}})"));

  const auto ack = eventFrame(MachineEventType::queuedCommandsACK, "c1",
                              boost::json::object{{"accepted", boost::json::array{"q1"}},
                                                  {"declined", boost::json::array{}}});
  ASSERT_TRUE(ack);
  EXPECT_EQ(parsed(*ack), parsed(R"({"event": "queued_commands_ack", "connectionId": "c1",)"
                                 R"( "data": {"accepted": ["q1"], "declined": []}})"));

  EXPECT_EQ(
      eventFrame(MachineEventType::resumed, std::nullopt, boost::json::object{{"x", std::nan("")}}),
      std::nullopt);
  EXPECT_EQ(eventFrame(MachineEventType::resumed, "\xff"), std::nullopt);
}

TEST(RpcFrameTest, FramesAreCompact) {
  const auto text = replyFrame(successReply("1", boost::json::object{{"a", "b c"}}));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find(": "), std::string::npos);
  EXPECT_EQ(keysOf(*text), (std::set<std::string>{"id", "result"}));
}

}  // namespace
}  // namespace kelvo

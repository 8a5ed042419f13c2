// One imported device's URB stream: answers in order, the held interrupt
// IN URB and its unlink, a request the board holds back, the device leaving
// the bus, and streams that are refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "usb_host.h"
#include "usbip/urb_session.h"

namespace updater::usbip {
namespace {

using ::testing::HasSubstr;
using testing::Answer;
using testing::control_command;
using testing::get_descriptor;
using testing::get_report;
using testing::interrupt_in_command;
using testing::request;
using testing::set_report;
using testing::setup;

constexpr uint32_t kDevid = 0x10002;

// A session on a board, with the host's side of the stream.
class Session {
 public:
  explicit Session(const std::string& options = "") {
    auto made = sim::Board::create(options);
    EXPECT_TRUE(made) << made.cause();
    if (made) board = std::move(*made);
    device = std::make_unique<VirtualProgrammer>(*board);
    session = std::make_unique<UrbSession>(*device, kDevid);
  }
  // Sends `command` (split in two parts, as TCP may deliver it) and
  // returns the answers that came.
  std::vector<Answer> send(const UrbCommand& command) {
    if (command.direction == kDirectionIn) in.insert(command.seqnum);
    std::vector<uint8_t> wire;
    append_cmd_submit(wire, command);
    return deliver(wire);
  }
  std::vector<Answer> unlink(uint32_t seqnum, uint32_t victim) {
    std::vector<uint8_t> wire;
    append_cmd_unlink(wire, seqnum, kDevid, victim);
    return deliver(wire);
  }
  std::vector<Answer> deliver(const std::vector<uint8_t>& wire) {
    const std::size_t half = wire.size() / 2;
    session->receive(std::span(wire).first(half));
    session->receive(std::span(wire).subspan(half));
    return testing::take_answers(session->output(), in);
  }

  std::unique_ptr<sim::Board> board;
  std::unique_ptr<VirtualProgrammer> device;
  std::unique_ptr<UrbSession> session;
  std::set<uint32_t> in;
};

TEST(UrbSession, AnswersEachControlTransferInOrder) {
  Session s("fw=5");
  auto a = s.send(control_command(1, kDevid, get_descriptor(1, 0, 18)));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].command, kRetSubmit);
  EXPECT_EQ(a[0].seqnum, 1u);
  EXPECT_EQ(a[0].status, kStatusOk);
  EXPECT_EQ(a[0].data.size(), 18u);

  a = s.send(control_command(2, kDevid, set_report(), request({0x11})));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].status, kStatusOk);
  a = s.send(control_command(3, kDevid, get_report()));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(a[0].data.size(), 63u);
  EXPECT_EQ(a[0].data[2], 5);

  a = s.send(control_command(4, kDevid, setup(0xC0, 1, 0, 0, 8)));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].status, kStatusStall);
  EXPECT_FALSE(s.session->refused());
}

TEST(UrbSession, AnINTransferGetsNoMoreThanItsBuffer) {
  Session s;
  // The setup asks for 255 bytes, the URB's buffer holds 9.
  UrbCommand c = control_command(1, kDevid, get_descriptor(2, 0, 255));
  c.transfer_length = 9;
  const auto a = s.send(c);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].data.size(), 9u);
}

TEST(UrbSession, HoldsTheInterruptINUrbUntilItIsUnlinked) {
  Session s;
  EXPECT_TRUE(s.send(interrupt_in_command(1, kDevid)).empty());
  EXPECT_EQ(s.session->held(), 1u);
  // Control transfers go on meanwhile.
  EXPECT_EQ(s.send(control_command(2, kDevid, get_descriptor(1, 0, 18))).size(), 1u);

  const auto a = s.unlink(3, 1);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].command, kRetUnlink);
  EXPECT_EQ(a[0].seqnum, 3u);
  EXPECT_EQ(a[0].status, kStatusUnlinked);
  EXPECT_EQ(s.session->held(), 0u);

  // An unlink of what was answered already says so with status 0.
  const auto late = s.unlink(4, 2);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].status, kStatusOk);
}

TEST(UrbSession, ARequestTheBoardHoldsBackEndsWithItsUnlink) {
  Session s("stall_after=1");
  EXPECT_TRUE(s.send(control_command(1, kDevid, set_report(), request({0x11}))).empty());
  EXPECT_EQ(s.session->held(), 1u);
  // The host's time-out unlinks it, and gets the answer it waits for.
  const auto a = s.unlink(2, 1);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].status, kStatusUnlinked);
  EXPECT_EQ(s.session->held(), 0u);
}

TEST(UrbSession, OtherEndpointsAndAHaltedOneStall) {
  Session s;
  const struct {
    const char* name;
    uint32_t endpoint;
    uint32_t direction;
  } cases[] = {{"interrupt OUT", 1, kDirectionOut}, {"endpoint 2", 2, kDirectionIn}, {"endpoint 15", 15, kDirectionOut}};
  uint32_t seqnum = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UrbCommand command = interrupt_in_command(++seqnum, kDevid);
    command.endpoint = c.endpoint;
    command.direction = c.direction;
    if (c.direction == kDirectionOut) command.data.assign(command.transfer_length, 0);
    const auto a = s.send(command);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].status, kStatusStall);
  }
  ASSERT_EQ(s.send(control_command(++seqnum, kDevid, setup(0x00, 9, 1, 0, 0))).size(), 1u);
  ASSERT_EQ(s.send(control_command(++seqnum, kDevid, setup(0x02, 3, 0, 0x81, 0))).size(), 1u);
  const auto halted = s.send(interrupt_in_command(++seqnum, kDevid));
  ASSERT_EQ(halted.size(), 1u);
  EXPECT_EQ(halted[0].status, kStatusStall);
  // A control URB whose direction is not its setup packet's.
  UrbCommand wrong = control_command(++seqnum, kDevid, get_descriptor(1, 0, 18));
  wrong.direction = kDirectionOut;
  wrong.transfer_length = 0;
  const auto a = s.send(wrong);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].status, kStatusStall);
}

TEST(UrbSession, TheStartCodeIsAnsweredBeforeTheDeviceLeaves) {
  Session s("mode=bootloader");
  const auto a = s.send(control_command(1, kDevid, set_report(), request({0x30})));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].status, kStatusOk);
  EXPECT_TRUE(s.session->device_left());
  // Nothing more is taken for this enumeration.
  EXPECT_TRUE(s.send(control_command(2, kDevid, get_descriptor(1, 0, 18))).empty());
  EXPECT_EQ(s.board->connection()->info().product_id, platform::kProductIdProgrammer);
}

TEST(UrbSession, RefusesAStreamThatIsNotForIt) {
  {
    Session s;
    s.send(control_command(1, kDevid + 1, get_descriptor(1, 0, 18)));
    EXPECT_THAT(s.session->refusal(), HasSubstr("a command for the device 65539, not 65538"));
    EXPECT_TRUE(s.session->output().empty());
  }
  {
    // A second import on a connection that imported already is no URB command.
    Session s;
    std::vector<uint8_t> import;
    append_import_request(import, "1-1");
    import.resize(kUrbHeaderSize, 0);
    s.deliver(import);
    EXPECT_THAT(s.session->refusal(), HasSubstr("the unknown command"));
  }
  {
    // A host that keeps piling up URBs that wait.
    Session s;
    for (uint32_t i = 1; i <= UrbSession::kMaxHeld; ++i) s.send(interrupt_in_command(i, kDevid));
    EXPECT_FALSE(s.session->refused());
    s.send(interrupt_in_command(1000, kDevid));
    EXPECT_THAT(s.session->refusal(), HasSubstr("more than 64 URBs waiting"));
  }
}

// Random streams of any length, cut anywhere: the session refuses or
// waits, never reads beyond what it was given (under the sanitizers), and
// answers a good command before the garbage after it once.
TEST(UrbSession, SurvivesRandomBytes) {
  uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Session s;
    std::vector<uint8_t> wire;
    const bool good_first = round % 3 == 0;
    if (good_first) append_cmd_submit(wire, control_command(1, kDevid, set_report(), request({0x11})));
    const std::size_t size = 1 + next() % 400;
    for (std::size_t i = 0; i < size; ++i) wire.push_back(static_cast<uint8_t>(next() >> 16));
    std::size_t at = 0;
    while (at < wire.size()) {
      const std::size_t n = std::min<std::size_t>(1 + next() % 64, wire.size() - at);
      s.session->receive(std::span(wire).subspan(at, n));
      at += n;
    }
    if (good_first) {
      std::vector<uint8_t> out = s.session->output();
      const auto answers = testing::take_answers(out, {});
      ASSERT_FALSE(answers.empty());
      EXPECT_EQ(answers[0].seqnum, 1u);
      EXPECT_EQ(answers[0].status, kStatusOk);
    }
    // A whole header of random words names no command for this device.
    EXPECT_EQ(s.session->refused(), size >= kUrbHeaderSize);
  }
}

}  // namespace
}  // namespace updater::usbip

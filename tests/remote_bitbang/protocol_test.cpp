// The remote_bitbang protocol on its own, without sockets or a programmer:
// what each command byte does to the pin stream, reads answered in order
// once the input runs dry, a read right after another, refused bytes, and
// the pin stream flushed when (and only when) the client has sent all it has.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "bitbang/remote_bitbang.h"

namespace updater {
namespace {

// Records what the protocol asks of the pins, as "w7C" (write 0x7C), "s7D"
// (sample after 0x7D) and "flush", and hands out the TDO levels it is given,
// one per sample, only after a flush has made them known.
class RecordingPins final : public PinStream {
 public:
  explicit RecordingPins(std::string tdo_levels = "") {
    for (char c : tdo_levels) levels_.push_back(c == '1');
  }
  void write(uint8_t b) override { events.push_back("w" + hex(b)); }
  void sample(uint8_t b) override {
    events.push_back("s" + hex(b));
    ++sampled_;
  }
  void flush() override {
    events.push_back("flush");
    known_ = sampled_;
  }
  bool take_tdo() override {
    if (taken_ >= known_) misuse.push_back("a sample was taken before a flush made it known");
    ++taken_;
    if (levels_.empty()) return false;
    const bool level = levels_.front();
    levels_.pop_front();
    return level;
  }

  std::vector<std::string> events;
  std::vector<std::string> misuse;

 private:
  static std::string hex(uint8_t b) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
  }
  std::deque<bool> levels_;
  std::size_t sampled_ = 0, known_ = 0, taken_ = 0;
};

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

using Events = std::vector<std::string>;
using State = RemoteBitbang::State;

struct CommandCase {
  std::string name;
  std::string input;  // what the client sends, in one piece
  uint8_t start;      // the pin byte the programmer holds
  std::string tdo;    // the levels the pins give the samples
  Events events;      // what reached the pins, the drain's flush included
  std::string answers;
  State state;
};

void PrintTo(const CommandCase& row, std::ostream* os) { *os << row.name; }

class EveryCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(EveryCommand, DrivesThePinsAndAnswersAsDocumented) {
  const CommandCase& c = GetParam();
  RecordingPins pins(c.tdo);
  RemoteBitbang protocol(pins, c.start);
  EXPECT_EQ(protocol.feed(bytes_of(c.input)), c.state);
  EXPECT_EQ(protocol.input_drained(), c.answers);
  EXPECT_EQ(pins.events, c.events);
  EXPECT_THAT(pins.misuse, ::testing::IsEmpty());
}

// From 0x7F (every pin high, LED off): '0'..'7' set TCK (bit 0), TMS (bit
// 1) and TDI (bit 4) from value bits 2, 1 and 0; 'B' lights the LED (bit 3
// low), 'b' puts it out; the other bits stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Bytes, EveryCommand,
    ::testing::Values(
        CommandCase{"digit_0", "0", 0x7F, "", {"w6C", "flush"}, "", State::Open},
        CommandCase{"digit_1_tdi", "1", 0x7F, "", {"w7C", "flush"}, "", State::Open},
        CommandCase{"digit_2_tms", "2", 0x7F, "", {"w6E", "flush"}, "", State::Open},
        CommandCase{"digit_3_tms_tdi", "3", 0x7F, "", {"w7E", "flush"}, "", State::Open},
        CommandCase{"digit_4_tck", "4", 0x7F, "", {"w6D", "flush"}, "", State::Open},
        CommandCase{"digit_5_tck_tdi", "5", 0x7F, "", {"w7D", "flush"}, "", State::Open},
        CommandCase{"digit_6_tck_tms", "6", 0x7F, "", {"w6F", "flush"}, "", State::Open},
        CommandCase{"digit_7_all", "7", 0x60, "", {"w73", "flush"}, "", State::Open},
        CommandCase{"other_bits_kept", "0", 0x24, "", {"w24", "flush"}, "", State::Open},
        CommandCase{"shift_bit_never_set", "7", 0xFF, "", {"w7F", "flush"}, "", State::Open},
        CommandCase{"led_on", "B", 0x7F, "", {"w77", "flush"}, "", State::Open},
        CommandCase{"led_off", "b", 0x77, "", {"w7F", "flush"}, "", State::Open},
        CommandCase{"led_then_pins", "B0", 0x7F, "", {"w77", "w64", "flush"}, "", State::Open},
        CommandCase{"read_high", "R", 0x7F, "1", {"s7F", "flush"}, "1", State::Open},
        CommandCase{"read_low", "R", 0x7F, "0", {"s7F", "flush"}, "0", State::Open},
        CommandCase{"resets_ignored", "rstu", 0x7F, "", {"flush"}, "", State::Open},
        CommandCase{"newlines_ignored", "1\r\n5\n", 0x7F, "", {"w7C", "w7D", "flush"}, "", State::Open},
        CommandCase{"quit_ends_the_input", "5Q1R", 0x7F, "", {"w7D", "flush"}, "", State::Quit}),
    [](const ::testing::TestParamInfo<CommandCase>& param) { return param.param.name; });

// A read takes its sample from the pin byte just set; the reads of one run
// are answered together, in order, after one flush.
TEST(RemoteBitbangReads, BatchedReadsAreAnsweredInOrderAfterOneFlush) {
  RecordingPins pins("1001");
  RemoteBitbang protocol(pins, 0x7F);
  protocol.feed(bytes_of("0R4"));
  protocol.feed(bytes_of("1R5"));
  protocol.feed(bytes_of("2R6"));
  protocol.feed(bytes_of("3R7"));
  EXPECT_EQ(pins.events, (Events{"s6C", "w6D", "s7C", "w7D", "s6E", "w6F", "s7E"}));
  EXPECT_EQ(protocol.input_drained(), "1001");
  EXPECT_EQ(pins.events, (Events{"s6C", "w6D", "s7C", "w7D", "s6E", "w6F", "s7E", "w7F", "flush"}));
  EXPECT_EQ(protocol.reads(), 4u);
  EXPECT_THAT(pins.misuse, ::testing::IsEmpty());
}

// A read with no pin byte since the last one applies the current pin byte
// again to carry its own sample; so does a read before any pin byte.
TEST(RemoteBitbangReads, AReadRightAfterAnotherRepeatsThePinByte) {
  RecordingPins pins("011");
  RemoteBitbang protocol(pins, 0x7F);
  protocol.feed(bytes_of("R5RR"));
  EXPECT_EQ(protocol.input_drained(), "011");
  EXPECT_EQ(pins.events, (Events{"s7F", "s7D", "s7D", "flush"}));
}

struct RefusedCase {
  std::string name;
  uint8_t byte;
  std::string description;
};

void PrintTo(const RefusedCase& row, std::ostream* os) { *os << row.name; }

class RefusedByte : public ::testing::TestWithParam<RefusedCase> {};

// A byte that is no command stops the protocol there: the commands before
// it still reach the pins and their reads are answered, nothing after it is
// looked at, and the byte is named for the line that closes the connection.
TEST_P(RefusedByte, StopsTheProtocolAfterTheCommandsBeforeIt) {
  const RefusedCase& c = GetParam();
  RecordingPins pins("1");
  RemoteBitbang protocol(pins, 0x7F);
  std::string input = "1R";
  input += static_cast<char>(c.byte);
  input += "0R";
  EXPECT_EQ(protocol.feed(bytes_of(input)), State::Refused);
  EXPECT_EQ(protocol.feed(bytes_of("4")), State::Refused);
  EXPECT_EQ(protocol.refused_byte(), c.byte);
  EXPECT_EQ(describe_client_byte(protocol.refused_byte()), c.description);
  EXPECT_EQ(protocol.input_drained(), "1");
  EXPECT_EQ(pins.events, (Events{"s7C", "flush"}));
}

INSTANTIATE_TEST_SUITE_P(Bytes, RefusedByte,
                         ::testing::Values(RefusedCase{"letter", 'X', "0x58 ('X')"},
                                           RefusedCase{"digit_8", '8', "0x38 ('8')"},
                                           RefusedCase{"space", ' ', "0x20 (' ')"},
                                           RefusedCase{"tab", '\t', "0x09"},
                                           RefusedCase{"nul", 0x00, "0x00"},
                                           RefusedCase{"high_byte", 0xFF, "0xFF"}),
                         [](const ::testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

// Pin bytes wait in the stream until the client has sent all it has: the
// last one is held back (a read may still take its sample from it), and the
// drain writes it and flushes, every time.
TEST(RemoteBitbangFlush, ThePinStreamIsFlushedWhenTheInputRunsDryAndNotBefore) {
  RecordingPins pins;
  RemoteBitbang protocol(pins, 0x7F);
  protocol.feed(bytes_of("0404"));
  EXPECT_EQ(pins.events, (Events{"w6C", "w6D", "w6C"}));
  EXPECT_EQ(protocol.input_drained(), "");
  EXPECT_EQ(pins.events, (Events{"w6C", "w6D", "w6C", "w6D", "flush"}));
  pins.events.clear();
  protocol.feed(bytes_of("2"));
  EXPECT_EQ(protocol.input_drained(), "");
  EXPECT_EQ(protocol.input_drained(), "");
  EXPECT_EQ(pins.events, (Events{"w6E", "flush", "flush"}));
  EXPECT_EQ(protocol.pin_byte(), 0x6E);
}

}  // namespace
}  // namespace updater

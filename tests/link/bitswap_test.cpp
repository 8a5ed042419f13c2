/*
 * Checks bitswap on known bytes: ADh is 10101101, and reversed 10110101, or B5h.
 */
#include "link/bitswap.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(Bitswap, ReversesTheBitOrderOfAByte) {
  EXPECT_EQ(bitswap(0x01), 0x80);
  EXPECT_EQ(bitswap(0xAD), 0xB5);
  EXPECT_EQ(bitswap(0xFF), 0xFF);
  EXPECT_EQ(bitswap(0x00), 0x00);
}

}  // namespace
}  // namespace updater

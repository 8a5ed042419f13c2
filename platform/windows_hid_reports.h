#pragma once
// The report buffers of the Windows HID backend, apart from the system calls
// so that they are tested everywhere.
//
// HidD_SetOutputReport and HidD_GetInputReport take a buffer of exactly the
// length the device's HID capabilities state (HidP_GetCaps: its
// OutputReportByteLength and InputReportByteLength, report ID included), or
// they fail. The link hands over reports of its own lengths (a request of
// 64 bytes at most, cut to the stated output length; a 63-byte reply
// buffer); these fit them into buffers of the stated lengths without
// changing a byte the programmer sees or the link reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace updater::platform {

// The two lengths from the device's capabilities; 0 when it states none.
struct HidReportLengths {
  std::size_t input = 0;
  std::size_t output = 0;
};

// The output report in a buffer of the stated length: the report's bytes,
// then zeros. Empty when the device states no output report or the report
// does not fit.
std::vector<uint8_t> output_report_buffer(std::span<const uint8_t> report, std::size_t stated_length);

// A buffer of the stated input length for a GET_REPORT of `report_id`.
std::vector<uint8_t> input_report_buffer(uint8_t report_id, std::size_t stated_length);

// Hands the report read into the link's buffer: as many bytes as both hold,
// zeros after, so no byte of an earlier reply is read as this one's.
void copy_input_report(std::span<const uint8_t> report, std::span<uint8_t> buffer);

}  // namespace updater::platform

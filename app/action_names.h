#pragma once
// The names of the window's actions, as the action list and the menus know
// them. Code names an action through these constants, so a misspelt name
// does not build; the action list refuses a name it does not hold
// (ActionList::get throws), so a missing action fails loudly.

namespace updater::action_name {

inline constexpr const char* kOpen = "fod";
inline constexpr const char* kExit = "FileExit1";
inline constexpr const char* kBlueOn = "act_blue_on";
inline constexpr const char* kBlueOff = "act_blue_off";
inline constexpr const char* kTmsHigh = "act_tms_1";
inline constexpr const char* kTmsLow = "act_TMS_0";
inline constexpr const char* kTdiHigh = "act_TDI_1";
inline constexpr const char* kTdiLow = "act_TDI_0";
inline constexpr const char* kTckHigh = "act_TCK_1";
inline constexpr const char* kTckLow = "act_TCK_0";
inline constexpr const char* kFpgaUpdate = "act_FPGA_update";
inline constexpr const char* kFpgaVerify = "act_FPGA_test_aes";
inline constexpr const char* kJtagReadId = "act_jtag_read_ID";
inline constexpr const char* kSpiUpdate = "act_SPI_update";
inline constexpr const char* kSpiId = "act_SPI_ID";
inline constexpr const char* kChipSerial = "act_chip_serial";
inline constexpr const char* kSpiVerify = "act_SPI_verify";
inline constexpr const char* kFirmwareUpdate = "act_firmware_update";
inline constexpr const char* kStop = "act_stop";
inline constexpr const char* kAbout = "Action12";
inline constexpr const char* kFastLink = "act_fast_link";

}  // namespace updater::action_name

#pragma once
// The FPGA instructions the engine scans into the 8-bit instruction
// register, each with the data register it selects. The device defines
// them; the engine only relies on what each one is said to do here.

#include <cstdint>

namespace updater::engine {

// ---- identification and device information ----------------------------------
inline constexpr uint8_t op_usercode = 0x0E;            // 32-bit user code, shown as the expected SILSIG
inline constexpr uint8_t op_idcode = 0x0F;              // 32-bit identification code
inline constexpr uint8_t op_from_read = 0x93;           // 128 zero bits in, the 128-bit FlashROM page out
inline constexpr uint8_t op_factory_row_read = 0xBF;    // 128-bit factory row out
inline constexpr uint8_t op_factory_row_select = 0xF9;  // 3-bit selector (always 0)
inline constexpr uint8_t op_prepare = 0xC0;             // the preparation step before device routines

// ---- entry and exit sequences -----------------------------------------------
inline constexpr uint8_t op_preload = 0x01;            // boundary-scan preload, bsr_length bits
inline constexpr uint8_t op_enter_programming = 0x80;  // 18-bit capture: bits 16 and 17 set once entered
inline constexpr uint8_t op_exit = 0x81;               // leaves the programming state
inline constexpr uint8_t op_exit_check = 0xFF;         // its instruction-register capture is examined
inline constexpr uint8_t op_exit_finish = 0x07;        // sent when bit 2 of that capture is clear

// ---- erase, array and RLOCK ------------------------------------------------------
inline constexpr uint8_t op_array_program = 0x83;   // none; programs the loaded row
inline constexpr uint8_t op_status = 0x84;          // 5-bit status read
inline constexpr uint8_t op_erase = 0x85;           // 23-bit erase selection
inline constexpr uint8_t op_row_address = 0x87;     // 2 bits: 2 = first row, 3 = next row
inline constexpr uint8_t op_row_data = 0x89;        // plain row data, 26-bit scans
inline constexpr uint8_t op_rlock_program = 0x8C;   // none; programs the RLOCK
inline constexpr uint8_t op_verify0 = 0x8D;         // 2 bits verify_mode, then a 2-bit result
inline constexpr uint8_t op_verify1 = 0x8E;         // 2 bits verify_mode, then a 2-bit result
inline constexpr uint8_t op_urow_program = 0xA7;    // 128-bit UROW image
inline constexpr uint8_t op_urow_read = 0xA8;       // 128-bit UROW out
inline constexpr uint8_t op_row_select = 0xA9;      // 192-bit row-group select vector
inline constexpr uint8_t op_array_enc_data = 0xDF;  // encrypted row data, 128-bit scans

// ---- FlashROM ---------------------------------------------------------------------
inline constexpr uint8_t op_from_program = 0x9B;      // 128-bit page data
inline constexpr uint8_t op_from_verify = 0x9C;       // 128-bit page data, then a 128-bit result
inline constexpr uint8_t op_from_address = 0x9F;      // 3-bit page number
inline constexpr uint8_t op_from_enc_data = 0xA5;     // first 128 bits of an encrypted page
inline constexpr uint8_t op_from_enc_program = 0xA6;  // second 128 bits of an encrypted page

// ---- NVM --------------------------------------------------------------------------
inline constexpr uint8_t op_nvm_enc_data = 0x0C;    // 128-bit encrypted NVM data, status captured
inline constexpr uint8_t op_nvm_enc_commit = 0x0D;  // 128-bit completion data, status captured
inline constexpr uint8_t op_nvm_read = 0xB7;        // 35 bits: read data
inline constexpr uint8_t op_nvm_address = 0xB8;     // 35-bit address register and busy status
inline constexpr uint8_t op_nvm_data = 0xB9;        // 32-bit data word
inline constexpr uint8_t op_nvm_program = 0xBA;     // 5 bits: access value in bits 2 to 4, status

// ---- security, keys and AES -------------------------------------------------------
inline constexpr uint8_t op_aes_verify = 0x0A;        // 128 bits in, a 128-bit verdict out (byte 15 bits 6, 7)
inline constexpr uint8_t op_aes_key_program = 0x91;   // 128-bit AES key
inline constexpr uint8_t op_passkey_program = 0x8B;   // 128-bit pass key
inline constexpr uint8_t op_passkey_match = 0x92;     // 128-bit pass key in, 128 bits out (byte 0 bits 0, 1)
inline constexpr uint8_t op_security_program = 0xA3;  // 44 or 56-bit security register
inline constexpr uint8_t op_security_read = 0xA4;     // 44 or 56-bit security register out
inline constexpr uint8_t op_key_select = 0xAC;        // 3-bit key selector
inline constexpr uint8_t op_aes_init = 0xDD;          // 128 zero bits

}  // namespace updater::engine

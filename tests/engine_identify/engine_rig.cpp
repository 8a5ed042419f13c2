/*
 * Connects fixed registers to the instruction codes of a simulated TAP and drives an engine over
 * them, either through a whole job or only as far as identification. The partial route loads the
 * image, clears the job state, reads the support flags and resets the TAP before it identifies,
 * then empties the instruction log, so a test sees just what its own later calls send. A whole job
 * needs its image loaded first and keeps its full log.
 */
#include "engine_rig.h"

namespace engine_test {

FakeFpga::FakeFpga(updater::sim::Tap& fpga_tap, uint32_t idcode) : tap(fpga_tap) {
  tap.set_idcode(idcode);
  tap.on_instruction = [this](uint8_t instruction) { instructions.push_back(instruction); };
  // A device that accepts the programming mode request.
  program_mode.capture_bytes = {0x00, 0x00, 0x03};

  tap.attach(0x80, &program_mode);
  tap.attach(0x0E, &usercode);
  tap.attach(0xA8, &urow);
  tap.attach(0x9F, &from_address);
  tap.attach(0x93, &from_page);
  tap.attach(0xF9, &factory_select);
  tap.attach(0xBF, &factory_row);
  tap.attach(0xA4, &security);
  tap.attach(0x92, &passkey_match);
  tap.attach(0x0A, &aes_verify);
  tap.attach(0xAC, &key_select);
  tap.attach(0xDD, &aes_init);
  tap.attach(0xB8, &nvm_address);
  tap.attach(0xB7, &nvm_read);
}

EngineRig::EngineRig(uint32_t id) : idcode(id) {}

void EngineRig::load(const updater::tools::DatBuilder& dat) { load_image(dat.build()); }

uint8_t EngineRig::run(uint8_t action) {
  engine.s.action_code = action;
  return engine.run_engine();
}

void EngineRig::identify(updater::tools::DatBuilder dat) {
  // Zero counts as not set, so only a test that names an IDCODE can cause a mismatch.
  if (dat.idcode() == 0) dat.set_idcode(idcode);
  load(dat);
  engine.clear_job_state();
  engine.read_support_flags();
  engine.tap_goto(updater::engine::kTestLogicReset);
  engine.identify_device();
  clear_log();
}

void set_nvm0_segments(updater::tools::DatBuilder& dat, const std::vector<NvmSegment>& segments) {
  std::vector<uint8_t> counts;
  std::vector<uint8_t> addresses((22 * segments.size() + 7) / 8 + 4, 0);
  for (std::size_t s = 0; s < segments.size(); ++s) {
    for (int i = 0; i < 4; ++i) counts.push_back(static_cast<uint8_t>(segments[s].words >> (8 * i)));
    for (std::size_t bit = 0; bit < 22; ++bit)
      if (segments[s].address >> bit & 1) {
        // Addresses are packed low bit first without padding: bit 3 of segment 1 is table bit 25,
        // so it goes to bit 1 of byte 3.
        const std::size_t at = 22 * s + bit;
        addresses[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
      }
  }
  const auto n = static_cast<uint16_t>(segments.size());
  dat.set_block(9, counts);
  dat.set_block(10, {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
  dat.set_block(11, addresses);
}

}  // namespace engine_test

#include "sim/fpga_core.h"

namespace updater::sim {

const char* FpgaCore::options_help() { return ""; }
FpgaCore::FpgaCore(KeyValues&, std::string&) {}
FpgaCore::~FpgaCore() = default;
void FpgaCore::attach(Tap&) {}
bool FpgaCore::load(const std::filesystem::path&, std::string&) { return true; }
bool FpgaCore::save(const std::filesystem::path&, std::string&) const { return true; }

}  // namespace updater::sim

#include "sim/spi_flash.h"

namespace updater::sim {

const char* SpiFlash::options_help() { return ""; }
SpiFlash::SpiFlash(KeyValues&, std::string&) {}
SpiFlash::~SpiFlash() = default;
void SpiFlash::attach(Tap&) {}
bool SpiFlash::load(const std::filesystem::path&, std::string&) { return true; }
bool SpiFlash::save(const std::filesystem::path&, std::string&) const { return true; }

}  // namespace updater::sim

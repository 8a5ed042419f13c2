#include "sim/bootloader.h"

namespace updater::sim {

const char* Bootloader::options_help() { return ""; }
Bootloader::Bootloader(KeyValues&, std::string&) {}
Bootloader::~Bootloader() = default;
void Bootloader::handle(std::span<const uint8_t>, std::array<uint8_t, 63>&, Board&) {}
bool Bootloader::load(const std::filesystem::path&, std::string&) { return true; }
bool Bootloader::save(const std::filesystem::path&, std::string&) const { return true; }

}  // namespace updater::sim

#include "spiflash/flash_actions.h"

namespace updater {

bool FlashActions::act_SPI_updateExecute(const std::string&, int) { return false; }
bool FlashActions::act_SPI_IDExecute() { return false; }
bool FlashActions::act_chip_serialExecute() { return false; }

}  // namespace updater

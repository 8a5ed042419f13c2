#include "fwupdate/firmware_update.h"

namespace updater {

bool FirmwareUpdate::act_firmware_updaterExecute(const std::string&) { return false; }

}  // namespace updater

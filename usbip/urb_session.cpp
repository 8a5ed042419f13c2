#include "usbip/urb_session.h"

#include <algorithm>

namespace updater::usbip {

void UrbSession::receive(std::span<const uint8_t> bytes) {
  if (refused() || device_left_) return;
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  std::size_t taken = 0;
  while (!refused() && !device_left_) {
    UrbCommand command;
    std::size_t consumed = 0;
    const Result<Parse> parsed = parse_urb_command(std::span(input_).subspan(taken), command, consumed);
    if (!parsed) {
      refuse(parsed.cause());
      break;
    }
    if (*parsed == Parse::NeedMore) break;
    taken += consumed;
    handle(command);
  }
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(taken));
}

void UrbSession::handle(const UrbCommand& command) {
  ++commands_;
  if (command.devid != devid_) {
    refuse("a command for the device " + std::to_string(command.devid) + ", not " + std::to_string(devid_));
    return;
  }
  if (command.command == kCmdUnlink)
    unlink(command);
  else
    submit(command);
  if (!device_.on_bus()) device_left_ = true;
}

void UrbSession::submit(const UrbCommand& command) {
  if (command.endpoint == 0) return control(command);
  const bool interrupt_in =
      command.direction == kDirectionIn && (command.endpoint | 0x80) == VirtualProgrammer::kInterruptInEndpoint;
  if (!interrupt_in || device_.endpoint_halted()) {
    append_ret_submit(output_, command.seqnum, kStatusStall, 0, {});
    return;
  }
  // The device never sends an input report on its own.
  hold(command.seqnum);
}

void UrbSession::control(const UrbCommand& command) {
  const SetupPacket setup = SetupPacket::from(command.setup);
  const bool in = command.direction == kDirectionIn;
  if (in != setup.device_to_host()) {
    append_ret_submit(output_, command.seqnum, kStatusStall, 0, {});
    return;
  }
  TransferResult result = device_.control(setup, command.data);
  switch (result.status) {
    case TransferResult::Status::Done: {
      if (!in) {
        append_ret_submit(output_, command.seqnum, kStatusOk, static_cast<uint32_t>(command.data.size()), {});
        return;
      }
      if (result.data.size() > command.transfer_length) result.data.resize(command.transfer_length);
      append_ret_submit(output_, command.seqnum, kStatusOk, static_cast<uint32_t>(result.data.size()), result.data);
      return;
    }
    case TransferResult::Status::Stall:
      append_ret_submit(output_, command.seqnum, kStatusStall, 0, {});
      return;
    case TransferResult::Status::NoAnswer:
      hold(command.seqnum);
      return;
  }
}

void UrbSession::hold(uint32_t seqnum) {
  if (held_.size() >= kMaxHeld) {
    refuse("more than " + std::to_string(kMaxHeld) + " URBs waiting for an answer");
    return;
  }
  held_.push_back(seqnum);
}

void UrbSession::unlink(const UrbCommand& command) {
  const auto it = std::find(held_.begin(), held_.end(), command.unlink_seqnum);
  if (it == held_.end()) {
    // Answered already: the host has it, or will have it next.
    append_ret_unlink(output_, command.seqnum, kStatusOk);
    return;
  }
  held_.erase(it);
  append_ret_unlink(output_, command.seqnum, kStatusUnlinked);
}

}  // namespace updater::usbip

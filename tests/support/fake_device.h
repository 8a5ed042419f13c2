#pragma once
// A HID device that records every report and answers fetches from a script,
// for byte-exact tests of request framing.

#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "platform/hid.h"

namespace updater::testing {

class FakeDevice final : public platform::HidDevice {
 public:
  explicit FakeDevice(uint16_t product_id = platform::kProductIdProgrammer, std::string path = "fake:0") {
    info_.path = std::move(path);
    info_.vendor_id = 0x1234;
    info_.product_id = product_id;
  }

  const platform::HidDeviceInfo& info() const override { return info_; }
  std::size_t output_report_length() override { return report_length; }
  bool set_output_report(std::span<const uint8_t> report) override {
    sent.emplace_back(report.begin(), report.end());
    return !fail_sends;
  }
  bool get_input_report(std::span<uint8_t> buffer) override {
    ++fetches;
    if (fail_fetches) return false;
    std::array<uint8_t, 63> reply{};
    reply[0] = platform::kReplyReportId;
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
    } else {
      reply[2] = version;  // payload[1]: the version query's answer
    }
    std::copy_n(reply.begin(), std::min(buffer.size(), reply.size()), buffer.begin());
    return true;
  }

  // Queues a reply whose payload (bytes after the report ID) starts with `payload`.
  void queue_reply(std::vector<uint8_t> payload) {
    std::array<uint8_t, 63> reply{};
    reply[0] = platform::kReplyReportId;
    std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), 62), reply.begin() + 1);
    replies.push_back(reply);
  }

  // The payload of sent report i (bytes after the report ID), first n bytes.
  std::vector<uint8_t> payload(std::size_t i, std::size_t n) const {
    return std::vector<uint8_t>(sent.at(i).begin() + 1, sent.at(i).begin() + 1 + n);
  }

  std::vector<std::vector<uint8_t>> sent;
  std::deque<std::array<uint8_t, 63>> replies;
  std::size_t report_length = platform::kRequestSize;
  uint8_t version = 4;
  int fetches = 0;
  bool fail_sends = false;
  bool fail_fetches = false;

 private:
  platform::HidDeviceInfo info_;
};

// A backend over a list of fake devices that tests plug and unplug.
class FakeBackend final : public platform::HidBackend {
 public:
  void plug(std::shared_ptr<FakeDevice> d) { devices.push_back(std::move(d)); }
  void unplug(const std::string& path) {
    std::erase_if(devices, [&](const auto& d) { return d->info().path == path; });
  }
  std::vector<platform::HidDeviceInfo> enumerate() override {
    std::vector<platform::HidDeviceInfo> out;
    for (const auto& d : devices) out.push_back(d->info());
    return out;
  }
  Result<std::shared_ptr<platform::HidDevice>> open(const platform::HidDeviceInfo& info) override {
    for (const auto& d : devices)
      if (d->info().path == info.path) return std::shared_ptr<platform::HidDevice>(d);
    return Status::failure("gone");
  }
  std::vector<std::shared_ptr<FakeDevice>> devices;
};

}  // namespace updater::testing

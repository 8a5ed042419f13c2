#include "cli/console.h"

#include <cstdio>
#include <ostream>

#include "app/mainform.h"
#include "platform/code_page.h"

namespace updater::cli {

namespace {

constexpr int kBarWidth = 20;
constexpr std::string_view kEraseLine = "\r\033[K";

std::string progress_bar_text(int position) {
  const int filled = position * kBarWidth / 100;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  bar += "] ";
  const std::string percent = std::to_string(position) + "%";
  bar.append(4 - std::min<std::size_t>(4, percent.size()), ' ');
  return bar + percent;
}

// The longest start of UTF-8 `text` that takes at most `columns` columns,
// one a character, cut between characters.
std::string_view first_columns(std::string_view text, std::size_t columns) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size(); ++end) {
    const bool starts_character = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (starts_character && taken++ == columns) break;
  }
  return text.substr(0, end);
}

// A second is the least the rate and the time left are worked out from.
constexpr double kLeastMeasured = 1.0;

}  // namespace

ConsoleView::ConsoleView(std::ostream& out, std::ostream& err, Terminal terminal)
    : out_(out), err_(err), terminal_(terminal) {
  // One footer line on the screen: on the error stream when that is a
  // terminal (it then carries the live log line too), else on the output.
  if (terminal_.err)
    footer_stream_ = &err_;
  else if (terminal_.out)
    footer_stream_ = &out_;
}

void ConsoleView::watch(TMainForm& form) { watch(form.LogMemo, form.sb, form.pb); }

void ConsoleView::watch(platform::LogModel& log, platform::StatusBarModel& sb, platform::ProgressBarModel& pb) {
  log_ = &log;
  log.changed = [this, &log] { log_changed(log.text()); };
  sb.changed = [this, &sb] { status_changed(sb.panel(0)); };
  pb.changed = [this, &pb] { progress_changed(pb.position()); };
}

void ConsoleView::log_changed(std::string_view text) {
  for (const std::string& line : follower_.take_final(text)) print_log_line(line);
  live_line_ = platform::utf8_from_windows1252(LogFollower::last_line(text));
  draw_footer();
}

void ConsoleView::flush_complete_log_lines() {
  if (log_)
    for (const std::string& line : follower_.take_complete(log_->text())) print_log_line(line);
}

void ConsoleView::status_changed(std::string_view text) {
  if (text == status_) return;
  status_ = std::string(text);
  // Some status texts carry a line break of their own; the status bar shows
  // one line, and so does this.
  shown_status_.clear();
  for (char c : status_)
    if (c != '\r' && c != '\n') shown_status_ += c;
  shown_status_ = platform::utf8_from_windows1252(shown_status_);
  flush_complete_log_lines();
  if (!shown_status_.empty() && !quiet_) print(err_, "status: " + shown_status_);
}

std::string clock_text(double seconds) {
  const auto whole = static_cast<uint64_t>(seconds < 0 ? 0 : seconds);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  return text;
}

std::string took_text(std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  char text[32];
  if (seconds < 10)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else if (seconds < 60)
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  else if (seconds < 3600)
    std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
  else
    std::snprintf(text, sizeof text, "%d h %02d min", static_cast<int>(seconds) / 3600,
                  static_cast<int>(seconds) / 60 % 60);
  return text;
}

void ConsoleView::operation_began() {
  began_ = now_();
  transfers_at_begin_ = transfer_count_ ? transfer_count_() : 0;
  progress_visible_ = false;
  progress_ = 0;
  progress_reported_ = -1;
}

// "0:12 elapsed, 850 transfers/s, 0:18 left": the time since the operation
// began, the rate of its transfers and the time left at the rate of its
// progress so far.
std::string ConsoleView::timing_text() const {
  const double seconds = std::chrono::duration<double>(now_() - began_).count();
  std::string text = clock_text(seconds) + " elapsed";
  if (seconds < kLeastMeasured) return text;
  if (transfer_count_) {
    const uint64_t transfers = transfer_count_() - transfers_at_begin_;
    text += ", " + std::to_string(static_cast<uint64_t>(static_cast<double>(transfers) / seconds)) + " transfers/s";
  }
  if (progress_ > 0 && progress_ < 100)
    text += ", " + clock_text(seconds * (100 - progress_) / progress_) + " left";
  return text;
}

void ConsoleView::progress_changed(int position) {
  if (quiet_) return;
  progress_visible_ = true;
  progress_ = position;
  if (!terminal_.err) {
    // Plain lines, one per tenth reached, so a log file stays short.
    const int tenth = position / 10;
    if (tenth != progress_reported_) {
      progress_reported_ = tenth;
      print(err_, "progress: " + std::to_string(position) + "%");
    }
    return;
  }
  draw_footer();
}

void ConsoleView::output(std::string_view line) { print(out_, line); }

void ConsoleView::message(std::string_view line) {
  if (!quiet_) print(err_, line);
}

void ConsoleView::error(std::string_view line) {
  print(err_, line);
  if (err_.fail() && &out_ != &err_ && !out_.fail()) print(out_, line);
}

void ConsoleView::stopping() {
  footer_gone_ = true;
  erase_footer();
  message("usb-updater: stopping at the next safe point (press Ctrl-C again to quit at once)");
}

Status ConsoleView::written() {
  out_.flush();
  err_.flush();
  // With the trace on standard output, the log shares the error stream.
  const bool out_failed = &out_ != &err_ && out_.fail();
  const bool err_failed = err_.fail();
  if (out_failed && err_failed) return Status::failure("writing to standard output and standard error failed");
  if (out_failed) return Status::failure("writing to standard output failed");
  if (err_failed) return Status::failure("writing to standard error failed");
  return {};
}

void ConsoleView::flush_log() {
  erase_footer();
  live_line_.clear();
  if (log_)
    for (const std::string& line : follower_.take_rest(log_->text())) print_log_line(line);
}

void ConsoleView::finish() {
  footer_gone_ = true;
  flush_log();
  erase_footer();
  // Nothing is left to follow: the form may go away now.
  log_ = nullptr;
}

// Quiet mode keeps standard output for the values a command reads, which
// the CLI prints from the outcome.
void ConsoleView::print_log_line(std::string_view line) {
  if (!quiet_) print(out_, platform::utf8_from_windows1252(line));
}

void ConsoleView::print(std::ostream& stream, std::string_view line) {
  erase_footer();
  stream << line << '\n';
  stream.flush();
  draw_footer();
}

std::string ConsoleView::footer_text() const {
  if (quiet_ || footer_gone_) return {};
  std::string text;
  if (terminal_.err && progress_visible_) text = progress_bar_text(progress_) + "  " + timing_text();
  // The step the operation is at; the firmware update has no status texts,
  // its running counter line tells the step instead.
  std::string step = shown_status_;
  if (step.empty() && terminal_.out) step = live_line_;
  if (!step.empty()) {
    if (!text.empty()) text += "  ";
    text += step;
  }
  // A footer that wraps, or holds a line break of its own, could not be
  // erased with one carriage return.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  const std::size_t width = static_cast<std::size_t>(std::max(terminal_.columns - 1, 1));
  return std::string(first_columns(text, width));
}

void ConsoleView::erase_footer() {
  if (drawn_.empty() || !footer_stream_) return;
  *footer_stream_ << kEraseLine;
  footer_stream_->flush();
  drawn_.clear();
}

void ConsoleView::draw_footer() {
  if (!footer_stream_) return;
  const std::string text = footer_text();
  if (text == drawn_) return;
  *footer_stream_ << kEraseLine << text;
  footer_stream_->flush();
  drawn_ = text;
}

}  // namespace updater::cli

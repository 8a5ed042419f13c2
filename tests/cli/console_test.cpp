#include <gtest/gtest.h>

#include <sstream>

#include "cli/console.h"
#include "platform/ui.h"

namespace updater::cli {
namespace {

// What a terminal shows after the bytes: carriage return, erase to the end
// of the line and newline are the only controls the console uses.
std::vector<std::string> screen(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.push_back(line);
      line.clear();
      column = 0;
    } else if (c == '\033' && bytes.compare(i, 3, "\033[K") == 0) {
      line.resize(column);
      i += 2;
    } else {
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Models {
  platform::LogModel log;
  platform::StatusBarModel sb;
  platform::ProgressBarModel pb;
};

// A firmware-update-like run: counters rewrite the last line, a progress bar
// moves, the status changes.
void run_operation(Models& m) {
  m.log.add_line("Programming file 'x.upd' started.");
  m.log.add_line("Initializing");
  for (int p = 0; p <= 5; ++p) {
    m.log.replace_last_line("Page " + std::to_string(p) + " of 5 done");
    m.pb.set_position(p * 20);
  }
  m.sb.set_panel(0, "Writing");
  m.log.add_line("Writing device");
  m.log.replace_last_line("Byte 4160 of 5000 done");
  m.log.replace_last_line("Code started");
}

const std::vector<std::string> kLog = {"Programming file 'x.upd' started.", "Page 5 of 5 done", "Code started"};

TEST(ConsoleView, OnATerminalTheLiveLineAndBarVanishAndEachLogLineStaysOnce) {
  for (const Terminal terminal : {Terminal{true, false, 80}, Terminal{true, true, 80}, Terminal{false, true, 30}}) {
    std::ostringstream out, err;
    Models m;
    {
      ConsoleView console(out, err, terminal);
      console.watch(m.log, m.sb, m.pb);
      run_operation(m);
      console.finish();
    }
    // Both streams on one terminal: the same bytes in the order written
    // land on one screen; the test keeps them apart, so each stream's own
    // screen must be clean.
    const std::string which = std::to_string(terminal.out) + std::to_string(terminal.err);
    EXPECT_EQ(screen(out.str()), kLog) << which;
    std::vector<std::string> err_screen;
    for (const std::string& line : screen(err.str()))
      if (terminal.err || line.rfind("progress: ", 0) != 0) err_screen.push_back(line);
    EXPECT_EQ(err_screen, std::vector<std::string>{"status: Writing"}) << which;

    // The footer was there while the operation ran.
    const std::string& footer_stream = terminal.err ? err.str() : out.str();
    if (terminal.out) {
      EXPECT_NE(footer_stream.find("Page 3 of 5 done"), std::string::npos) << which;
    }
    if (terminal.err) {
      EXPECT_NE(footer_stream.find(" 60%"), std::string::npos) << which;
    }
  }
}

TEST(ConsoleView, ElsewhereOnlyFinalLinesAndOccasionalProgressArePrinted) {
  std::ostringstream out, err;
  Models m;
  ConsoleView console(out, err, Terminal{});
  console.watch(m.log, m.sb, m.pb);
  run_operation(m);
  for (int v = 0; v <= 100; ++v) m.pb.set_position(v);
  console.finish();
  EXPECT_EQ(out.str(), "Programming file 'x.upd' started.\nPage 5 of 5 done\nCode started\n");
  EXPECT_EQ(out.str().find('\r'), std::string::npos);
  const std::string e = err.str();
  EXPECT_NE(e.find("status: Writing\n"), std::string::npos);
  EXPECT_NE(e.find("progress: 100%\n"), std::string::npos);
  EXPECT_EQ(e.find('\r'), std::string::npos);
}

// A console following fresh models, as a run starts it.
struct WatchedConsole {
  explicit WatchedConsole(Terminal terminal) : console(out, err, terminal) {
    console.set_clock([] { return std::chrono::steady_clock::time_point{}; });
    console.watch(m.log, m.sb, m.pb);
  }
  std::ostringstream out, err;
  Models m;
  ConsoleView console;
};

// The footer tells the step the operation is at (its status text), not
// whatever line the log got last; a stop takes the bar away at once.
TEST(ConsoleView, TheFooterShowsTheCurrentStepAndAStopClearsIt) {
  WatchedConsole run(Terminal{true, true, 80});
  auto& [out, err, m, console] = run;
  m.sb.set_panel(0, "Programming FPGA Array...");
  m.log.add_line("a log line of an earlier step");
  m.pb.set_position(40);
  const std::string footer = screen(err.str()).back();
  EXPECT_EQ(footer, "[########------------]  40%  0:00 elapsed  Programming FPGA Array...");

  console.stopping();
  m.pb.set_position(50);
  m.sb.set_panel(0, "Stopped");
  EXPECT_EQ(screen(err.str()).back(), "status: Stopped");
  const std::string after = err.str().substr(err.str().rfind("usb-updater: stopping at the next safe point"));
  EXPECT_EQ(after, "usb-updater: stopping at the next safe point (press Ctrl-C again to quit at once)\nstatus: Stopped\n");
  console.finish();
}

// After the end of the run the last line, the outcome, stands alone.
TEST(ConsoleView, NoFooterFollowsTheEndOfTheRun) {
  WatchedConsole run(Terminal{true, true, 80});
  auto& [out, err, m, console] = run;
  m.sb.set_panel(0, "Done...");
  m.pb.set_position(100);
  console.finish();
  console.error("usb-updater: spi-write x.spi: 1835008 bytes written to sim:0.0: success");
  const std::string e = err.str();
  EXPECT_EQ(e.substr(e.size() - 10), ": success\n");
  EXPECT_EQ(screen(e).back(), "usb-updater: spi-write x.spi: 1835008 bytes written to sim:0.0: success");
}

TEST(ConsoleView, QuietKeepsOnlyErrors) {
  WatchedConsole run(Terminal{false, true, 80});
  auto& [out, err, m, console] = run;
  console.set_quiet(true);
  run_operation(m);
  console.message("sim:0.0: Connected");
  console.error("usb-updater: idcode on sim:0.0: success");
  console.output("FPGA ID Code: 023261CF");
  console.finish();
  // The log lines stay in the window; the value read is the one line.
  EXPECT_EQ(out.str(), "FPGA ID Code: 023261CF\n");
  EXPECT_EQ(err.str(), "usb-updater: idcode on sim:0.0: success\n");
}

// The footer tells the time since the operation began, the rate of its
// transfers and the time left at the rate its progress has gone so far.
TEST(ConsoleView, TheFooterTellsTheTimeSoFarTheRateAndTheTimeLeft) {
  std::ostringstream out, err;
  Models m;
  ConsoleView console(out, err, Terminal{false, true, 120});
  std::chrono::steady_clock::time_point now{};
  uint64_t transfers = 500;
  console.set_clock([&] { return now; });
  console.set_transfer_count([&] { return transfers; });
  console.watch(m.log, m.sb, m.pb);
  console.operation_began();
  m.sb.set_panel(0, "Reading SPI Flash...");
  struct Step {
    int seconds;
    uint64_t transfers;
    int percent;
    const char* timing;
  };
  const Step steps[] = {
      {0, 500, 0, "[--------------------]   0%  0:00 elapsed  Reading SPI Flash..."},
      // Under a second nothing is measured yet.
      {0, 600, 5, "[#-------------------]   5%  0:00 elapsed  Reading SPI Flash..."},
      {10, 1500, 25, "[#####---------------]  25%  0:10 elapsed, 100 transfers/s, 0:30 left  Reading SPI Flash..."},
      {95, 10000, 50, "[##########----------]  50%  1:35 elapsed, 100 transfers/s, 1:35 left  Reading SPI Flash..."},
      {3800, 380500, 95, "[###################-]  95%  1:03:20 elapsed, 100 transfers/s, 3:20 left  Reading SPI Flash..."},
  };
  for (const Step& step : steps) {
    now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(step.seconds);
    transfers = step.transfers;
    m.pb.set_position(step.percent);
    EXPECT_EQ(screen(err.str()).back(), step.timing);
  }
  // The next operation counts from its own start.
  now += std::chrono::seconds(7);
  console.operation_began();
  now += std::chrono::seconds(2);
  transfers += 40;
  m.pb.set_position(10);
  EXPECT_EQ(screen(err.str()).back(), "[##------------------]  10%  0:02 elapsed, 20 transfers/s, 0:18 left  Reading SPI Flash...");
  console.finish();
}

TEST(ConsoleView, TimesAreShownAsAClockAndAsWhatItTook) {
  EXPECT_EQ(clock_text(0), "0:00");
  EXPECT_EQ(clock_text(59.9), "0:59");
  EXPECT_EQ(clock_text(754), "12:34");
  EXPECT_EQ(clock_text(3723), "1:02:03");
  using std::chrono::milliseconds;
  EXPECT_EQ(took_text(milliseconds(420)), "0.42 s");
  EXPECT_EQ(took_text(milliseconds(12345)), "12.3 s");
  EXPECT_EQ(took_text(milliseconds(125000)), "2 min 05 s");
  EXPECT_EQ(took_text(milliseconds(3720000)), "1 h 02 min");
}

}  // namespace
}  // namespace updater::cli

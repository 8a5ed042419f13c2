#include "cli/session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string_view>

#include "cli/board_json.h"
#include "cli/cli.h"
#include "cli/device_list.h"
#include "cli/file_pattern.h"
#include "cli/record.h"
#include "cli/stop_signal.h"
#include "platform/file_errors.h"
#include "platform/file_path.h"
#include "platform/terminal.h"

namespace updater::cli {

namespace {

std::string joined_paths(const std::vector<platform::HidDeviceInfo>& devices) {
  std::string text;
  for (const platform::HidDeviceInfo& info : devices) text += (text.empty() ? "" : ", ") + info.path;
  return text;
}

std::string seconds_text(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace

SourceOptions source_options(const Invocation& invocation, std::function<void(const std::string& line)> say) {
  SourceOptions options{invocation.simulate, invocation.sim_boards, {}};
  options.lock_wait.on_waiting = [say = std::move(say)](const std::string& line) { say("usb-updater: " + line); };
  options.lock_wait.stop_requested = [] { return StopSignals::requested(); };
  return options;
}

int source_refusal_status() { return StopSignals::requested() ? kExitStopped : kExitUsage; }

std::unique_ptr<ProgrammerSource> open_source(const Invocation& invocation, std::ostream& err, int& status) {
  Result<std::unique_ptr<ProgrammerSource>> source = ProgrammerSource::create(
      source_options(invocation, [&err](const std::string& line) { err << line << "\n" << std::flush; }));
  if (!source) {
    err << "usb-updater: " << source.cause() << "\n";
    status = source_refusal_status();
    return nullptr;
  }
  return std::move(*source);
}

Session::Session(const Invocation& invocation, ConsoleView& console, std::ostream& standard_output)
    : invocation_(invocation), console_(console), standard_output_(standard_output) {}

Session::Session(const Invocation& invocation, ConsoleView& console, platform::HidBackend& backend,
                 platform::Clock& clock)
    : invocation_(invocation),
      console_(console),
      standard_output_(console.output_stream()),
      given_backend_(&backend),
      prefixed_(true),
      clock_(&clock) {}

LinkCounters Session::transfers() const {
  return app_ ? app_->MainForm.session().link().counters() : LinkCounters{};
}

const Connection* Session::connection() const {
  if (!app_ || app_->MainForm.session().connections().empty()) return nullptr;
  return &app_->MainForm.session().connections().back();
}

Status Session::prepare(const std::vector<StepCommand>& steps) {
  Result<std::unique_ptr<ProgrammerSource>> made = ProgrammerSource::create(
      source_options(invocation_, [this](const std::string& line) { console_.message(line); }));
  if (!made) return made.status();
  source_ = std::move(*made);
  own_clock_ = source_->make_clock();
  clock_ = own_clock_.get();
  if (Status chosen = choose_device(steps); !chosen) return chosen;
  if (Status checked = check_trace_target(steps); !checked) return checked;
  return open_trace();
}
// With several programmers attached, a command for one programmer must be
// told which: reading the wrong one misleads, writing it is not undone by
// running the command again.
Status Session::choose_device(const std::vector<StepCommand>& steps) {
  const std::vector<platform::HidDeviceInfo> found = programmers_of(unfiltered_backend());
  const std::string& device = invocation_.device_path;
  if (device.empty()) {
    const bool needs_one = std::any_of(steps.begin(), steps.end(), [](const StepCommand& step) {
      return step.command->reach == Reach::OneProgrammer;
    });
    if (found.size() > 1 && needs_one) return Status::failure(several_programmers_refusal(steps, found));
    return {};
  }
  // A path names one device; a serial number may be reported twice.
  std::vector<platform::HidDeviceInfo> by_serial;
  for (const platform::HidDeviceInfo& info : found)
    if (info.serial_number == device && info.path != device) by_serial.push_back(info);
  const bool by_path = std::any_of(found.begin(), found.end(),
                                   [&](const platform::HidDeviceInfo& info) { return info.path == device; });
  if (!by_path && by_serial.size() > 1)
    return Status::failure("--device " + device + " is ambiguous: the programmers at " + joined_paths(by_serial) +
                           " report this USB serial number; choose one by its path");
  filter_ = std::make_unique<DeviceFilter>(unfiltered_backend(), device);
  return {};
}

namespace {

// True when `path` names `folder` or something in it, through any symbolic
// links, whether or not `path` exists yet.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return false;
  const std::filesystem::path dir = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  if (ec) return false;
  auto f = file.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++f) {
    if (d->empty()) continue;  // the trailing "" of a folder named with a final '/'
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

}  // namespace

// The trace file is emptied when it opens: naming the command's own input
// file would destroy that file before the command reads it.
Status Session::check_trace_target(const std::vector<StepCommand>& steps) const {
  const std::string& trace = invocation_.trace_path;
  if (trace.empty() || trace == "-") return {};
  for (const StepCommand& step : steps) {
    for (const std::string& input : input_files(*step.command, step.args)) {
      std::error_code ec;
      const std::filesystem::path trace_file = platform::file_path(trace);
      const std::filesystem::path input_file = platform::file_path(input);
      if (std::filesystem::exists(trace_file, ec) && std::filesystem::exists(input_file, ec) &&
          std::filesystem::equivalent(trace_file, input_file, ec))
        return Status::failure("--trace " + trace + " is the input file of " + step.command->name +
                               "; choose another trace file");
    }
  }
  // A simulated board keeps its memories in its folder and rewrites them at
  // the end of the run: a trace written in there would damage the board.
  for (const std::unique_ptr<sim::Board>& board : source_->boards()) {
    if (board->board_dir().empty() || !is_inside(platform::file_path(trace), board->board_dir())) continue;
    return Status::failure("--trace " + trace + " is inside the simulated board's folder " +
                           platform::utf8_path(board->board_dir()) + "; choose another trace file");
  }
  return {};
}

Status Session::open_trace() {
  if (invocation_.trace_path.empty()) return {};
  if (invocation_.trace_path == "-") {
    trace_ = &standard_output_;
    return {};
  }
  trace_file_.open(platform::file_path(invocation_.trace_path), std::ios::out | std::ios::trunc | std::ios::binary);
  if (!trace_file_)
    return Status::failure("cannot open trace file " + invocation_.trace_path + ": " +
                           platform::open_failure_text(invocation_.trace_path));
  trace_ = &trace_file_;
  return {};
}

platform::HidBackend& Session::unfiltered_backend() { return source_->backend(); }

platform::HidBackend& Session::backend() {
  if (given_backend_) return *given_backend_;
  if (filter_) return *filter_;
  return unfiltered_backend();
}

int Session::run(const std::vector<StepCommand>& given) {
  const auto started = std::chrono::steady_clock::now();
  const auto started_at = std::chrono::system_clock::now();
  app_ = std::make_unique<Application>(backend(), *clock_);
  TMainForm& form = app_->MainForm;
  ProgrammerSession& session = form.session();
  console_.watch(form);
  if (trace_) session.link().set_trace([this](std::string_view line) { *trace_ << line << '\n'; });
  form.face.stop_signalled = [this] { return stop_signalled(); };
  form.face.unwritten_record = [this] { return trace_failure(); };
  if (invocation_.verbose) form.face.operation_ended = [this](const Outcome& o) { report_operation(o); };
  form.face.operation_began = [this](const std::string&) { console_.operation_began(); };
  console_.set_transfer_count([this] {
    const LinkCounters counters = transfers();
    return counters.requests + counters.replies;
  });

  form.set_fast_link(invocation_.fast_link);
  app_->start(platform::program_folder());
  report_connection(given);
  // spi-read's file, named for this programmer.
  std::vector<StepCommand> steps =
      steps_for(given, pattern_values(connection() ? connection()->info : platform::HidDeviceInfo{}, board_number_));
  // A record names the board's IDCODE: read it first when no step does.
  const bool reads_idcode = std::any_of(steps.begin(), steps.end(), [](const StepCommand& s) {
    return s.command->reads && std::string(s.command->reads) == "idcode";
  });
  if (records_ && !reads_idcode && session.jtag_connected()) steps.insert(steps.begin(), {find_command("idcode"), {}});

  step_results_.clear();
  for (const StepCommand& step : steps) {
    step_results_.push_back(run_step(step));
    const CommandOutcome& ended = step_results_.back().outcome;
    if (steps.size() > 1) console_.error(outcome_line(step_text(step), ended, step_results_.back().elapsed));
    if (!ended.outcome.succeeded()) break;
  }
  console_.finish();
  CommandOutcome result = run_outcome(step_results_, steps.size());

  // What the run could not keep makes it fail, unless it failed already
  // for a reason of its own.
  std::string failure;
  save_boards(failure);
  check_trace(failure);
  if (const Status written = console_.written(); !written) {
    failure = written.cause();
    console_.error("usb-updater: error: " + failure);
  }
  Outcome& outcome = result.outcome;
  if (!failure.empty() && !outcome.failed() && !outcome.refused())
    outcome = Outcome::failure(steps.back().command->name, failure);
  if (outcome.stopped()) {
    // The steps before the stopped one are done; it and those after it are
    // what is left to run.
    const std::vector<StepCommand> left(steps.begin() + static_cast<std::ptrdiff_t>(step_results_.size() - 1),
                                        steps.end());
    console_.error("stopped: " + outcome.stop_state + "; run '" + command_text(left) + "' again");
  }
  outcome_ = result;
  elapsed_ = std::chrono::steady_clock::now() - started;
  // The record is on the disk, or in the database, before the run's
  // result is shown.
  if (const Status kept = records_ ? keep_record(started_at, steps.size()) : Status(); !kept) {
    console_.error("usb-updater: error: the record could not be kept in " + records_->name() + ": " + kept.cause());
    if (outcome.succeeded()) outcome = Outcome::failure("the record", "the record could not be kept: " + kept.cause());
    outcome_ = result;
  }
  const std::string subject = steps.size() == 1 ? step_text(steps.front()) : std::to_string(steps.size()) + " steps";
  std::chrono::steady_clock::duration took{};
  for (const StepResult& step : step_results_) took += step.elapsed;
  console_.error(outcome_line(subject, result, took));
  if (invocation_.json && !given_backend_ && std::string(steps.front().command->name) != "list") print_json(steps);
  return exit_status(outcome);
}

void Session::report_connection(const std::vector<StepCommand>& steps) {
  ProgrammerSession& session = app_->MainForm.session();
  if (std::string(steps.front().command->name) == "list" || session.connections().empty()) return;
  const Connection& current = session.connections().back();
  used_programmer_ = current.info.path;
  // On several programmers at once, each line carries the programmer's
  // name already.
  std::string line = prefixed_ ? "" : used_programmer_ + ": ";
  line += connection_label(current.mode) + ", " + version_label(current.mode, current.version);
  if (invocation_.fast_link) line += session.link().fast() ? ", fast link" : ", standard link";
  console_.message(line);
}

StepResult Session::run_step(const StepCommand& step) {
  StepResult result{step, {}, {}, {}};
  const LinkCounters before = transfers();
  const auto started = std::chrono::steady_clock::now();
  CommandContext context{*app_, console_, step.command->name, missing_programmer_hint(), invocation_.json,
                         !invocation_.devices.empty(), {}};
  try {
    step.command->run(context, step.args);
  } catch (const std::exception& e) {
    // What the window would show in a message box: the log so far, then why.
    context.outcome.outcome = Outcome::failure(step.command->name, e.what());
  }
  // Quiet, the value read is all that goes to standard output.
  if (invocation_.quiet && !invocation_.json && context.outcome.outcome.succeeded() && step.command->reads)
    console_.output(value_line(*step.command, context.outcome.outcome.value));
  result.outcome = std::move(context.outcome);
  result.transfers = counters_since(before, transfers());
  result.elapsed = std::chrono::steady_clock::now() - started;
  return result;
}

Status Session::keep_record(std::chrono::system_clock::time_point started, std::size_t total_steps) {
  RunFacts facts;
  facts.started = started;
  if (const Connection* c = connection()) facts.connection = *c;
  facts.steps = &step_results_;
  facts.total_steps = total_steps;
  facts.outcome = outcome_;
  facts.transfers = transfers();
  facts.seconds = std::chrono::duration<double>(elapsed_).count();
  facts.board = board_number_;
  const KeptRecord kept = records_->keep(record_line(facts));
  if (!kept.note.empty()) console_.error("usb-updater: " + kept.note);
  return kept.status;
}

void Session::print_json(const std::vector<StepCommand>& steps) {
  BoardReport report;
  if (const Connection* c = connection()) report.info = c->info;
  report.steps = &step_results_;
  report.total_steps = steps.size();
  report.outcome = outcome_;
  report.transfers = transfers();
  report.seconds = std::chrono::duration<double>(elapsed_).count();
  standard_output_ << board_json(report) << "\n";
  standard_output_.flush();
  if (!standard_output_) console_.error("usb-updater: error: writing to standard output failed");
}

bool Session::stop_signalled() {
  const int requests = StopSignals::requests();
  if (requests > 0 && requests < stop_after_ && !first_note_.empty()) {
    console_.error(first_note_);
    first_note_.clear();
  }
  if (requests < stop_after_) return false;
  if (!stop_seen_) {
    stop_seen_ = true;
    console_.stopping();
  }
  return true;
}

void Session::report_operation(const Outcome& outcome) {
  const LinkCounters& t = outcome.transfers;
  console_.message("usb-updater: " + outcome.what + ": " + std::to_string(t.requests) + " requests, " +
                   std::to_string(t.replies) + " replies, " + std::to_string(t.failures()) + " failed, " +
                   seconds_text(outcome.elapsed));
}

std::string Session::missing_programmer_hint() {
  if (filter_) {
    std::string hint = "nothing at " + invocation_.device_path;
    const std::vector<std::string> paths = filter_->programmer_paths();
    if (!paths.empty()) {
      hint += " (programmers at:";
      for (const std::string& p : paths) hint += " " + p;
      hint += ")";
    }
    return hint;
  }
  if (invocation_.simulate) return "";
  return kMissingProgrammerHint;
}

void Session::save_boards(std::string& failure) {
  if (!source_) return;
  const Status saved = source_->save_boards();
  if (saved) return;
  console_.error("usb-updater: error: saving the simulated board failed: " + saved.cause());
  failure = "saving the simulated board failed";
}

std::string Session::trace_failure() {
  if (!trace_) return {};
  trace_->flush();
  if (*trace_) return {};
  return trace_ == &trace_file_ ? "writing the trace file " + invocation_.trace_path + " failed"
                                : "writing the trace to standard output failed";
}

void Session::check_trace(std::string& failure) {
  const std::string broken = trace_failure();
  if (broken.empty()) return;
  failure = broken;
  console_.error("usb-updater: error: " + failure);
}

// "idcode: refused: 2 programmers are attached:", the programmers one a
// line, then how to choose.
std::string Session::several_programmers_refusal(const std::vector<StepCommand>& steps,
                                                 const std::vector<platform::HidDeviceInfo>& found, bool offer_all) {
  std::string text = steps_text(steps) + ": refused: " + std::to_string(found.size()) + " programmers are attached:";
  for (const std::string& line : attached_programmer_lines(found)) text += "\n  " + line;
  text += "\nusb-updater: choose one with --device PATH or --device SERIAL (e.g. --device " +
          platform::shell_word(found.front().path) + ")";
  const bool on_every_one = std::all_of(steps.begin(), steps.end(), [](const StepCommand& step) {
    return step.command->on_several_programmers;
  });
  if (on_every_one && offer_all) text += ", or run it on every one at once with --all";
  return text;
}

// The steps as the user would type them again to go on from where they
// stopped: on the same boards or programmer, in the same link mode, as
// quiet or verbose. One of several programmers at once is named by its
// path; a trace would be written over, so it is left out.
std::string Session::command_text(const std::vector<StepCommand>& steps) const {
  std::vector<std::string> words{"usb-updater"};
  if (invocation_.quiet) words.push_back("-q");
  if (invocation_.verbose) words.push_back("-v");
  for (const std::string& board : invocation_.sim_boards) words.push_back(board.empty() ? "--sim" : "--sim=" + board);
  if (given_backend_) {
    words.insert(words.end(), {"--device", used_programmer_});
  } else if (!invocation_.device_path.empty()) {
    words.insert(words.end(), {"--device", invocation_.device_path});
  }
  if (invocation_.fast_link) words.push_back("--fast-link");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) words.push_back(kStepSeparator);
    words.push_back(steps[i].command->name);
    words.insert(words.end(), steps[i].args.begin(), steps[i].args.end());
  }
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + platform::shell_word(word);
  return text;
}

// "usb-updater: spi-write image.spi: 1835008 bytes written to sim:0.0: success",
// "usb-updater: program top.dat on sim:0.0: failed: ...".
// On one of several programmers at once the line carries the
// programmer's name already: "[sim:0.0] usb-updater: idcode: success".
std::string Session::outcome_line(const std::string& subject, const CommandOutcome& result,
                                  std::chrono::steady_clock::duration took) const {
  const Outcome& outcome = result.outcome;
  const std::string programmer = prefixed_ ? "" : used_programmer_;
  std::string line = "usb-updater: " + subject;
  if (outcome.succeeded() && !result.done.empty()) {
    line += ": " + result.done;
    if (!programmer.empty()) line += " " + result.preposition + " " + programmer;
  } else if (!programmer.empty()) {
    line += " " + result.where + " " + programmer;
  }
  line += ": " + run_verdict(result);
  // A user at a terminal learns what it took; a script's line stays as it was.
  if (console_.on_terminal()) line += "; took " + took_text(took);
  return line;
}

}  // namespace updater::cli

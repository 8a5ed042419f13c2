/*
 * Changes the state of the window's models and calls notify afterwards, so an observer that reads
 * the model in its callback sees the new value. The log is one string whose lines are found by
 * searching for CR LF; whether it ends in one decides where an edit goes. Executing an action runs
 * its handler first and moves check marks only after success.
 */
#include "platform/ui.h"

#include <stdexcept>

namespace updater::platform {

namespace {
constexpr std::string_view kCrLf = "\r\n";
}

bool LogModel::ends_with_crlf() const {
  return text_.size() >= 2 && std::string_view(text_).substr(text_.size() - 2) == kCrLf;
}

std::vector<std::string> LogModel::lines() const {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = text_.find(kCrLf, start);
    if (pos == std::string::npos) {
      // The remainder is pushed even when empty, so an empty log gives one empty line.
      out.push_back(text_.substr(start));
      break;
    }
    out.push_back(text_.substr(start, pos - start));
    start = pos + 2;
  }
  return out;
}

std::string LogModel::last_line() const {
  std::string_view body(text_);
  if (ends_with_crlf()) body.remove_suffix(2);
  const std::size_t pos = body.rfind(kCrLf);
  return std::string(pos == std::string_view::npos ? body : body.substr(pos + 2));
}

void LogModel::add_line(std::string_view t) {
  // The new line ends the way the log ended before: "a\r\n" plus "b" gives "a\r\nb\r\n", but an
  // open "a" plus "b" gives "a\r\nb", still open for more text.
  if (text_.empty() || ends_with_crlf()) {
    text_.append(t);
    text_.append(kCrLf);
  } else {
    text_.append(kCrLf);
    text_.append(t);
  }
  notify();
}

void LogModel::append_to_last_line(std::string_view t) {
  if (ends_with_crlf())
    text_.insert(text_.size() - 2, t);
  else
    text_.append(t);
  notify();
}

void LogModel::replace_last_line(std::string_view t) {
  const bool crlf = ends_with_crlf();
  const std::size_t body_end = crlf ? text_.size() - 2 : text_.size();
  // The search leaves out a final CR LF; otherwise it would find that one and take the empty
  // remainder for the last line.
  const std::size_t pos = std::string_view(text_).substr(0, body_end).rfind(kCrLf);
  const std::size_t line_start = pos == std::string_view::npos ? 0 : pos + 2;
  text_.replace(line_start, body_end - line_start, t);
  notify();
}

void LabelModel::set_text(std::string text) {
  text_ = std::move(text);
  notify();
}

void StatusBarModel::set_panel(int i, std::string text) {
  if (i < 0 || i >= kPanels) return;
  panels_[i] = std::move(text);
  notify();
}

void ProgressBarModel::set_position(int value) {
  visible_ = true;
  position_ = value < min() ? min() : (value > max() ? max() : value);
  notify();
}

void ProgressBarModel::reset() {
  // set_position makes the bar visible, so a hidden bar must not get that far.
  if (!visible_) return;
  set_position(min());
}

void Action::set_enabled(bool on) {
  // An unchanged value sends no notification, so an observer that sets the same value back does
  // not start a loop.
  if (enabled == on) return;
  enabled = on;
  notify();
}

void Action::set_checked(bool on) {
  if (checked == on) return;
  checked = on;
  notify();
}

Action& ActionList::add(Action action) {
  // Each action has its own heap allocation, so the returned reference stays valid when the vector
  // grows.
  actions_.push_back(std::make_unique<Action>(std::move(action)));
  return *actions_.back();
}

Action* ActionList::find(std::string_view name) {
  for (auto& a : actions_)
    if (a->name == name) return a.get();
  return nullptr;
}

const Action* ActionList::find(std::string_view name) const {
  for (const auto& a : actions_)
    if (a->name == name) return a.get();
  return nullptr;
}

Action& ActionList::get(std::string_view name) {
  if (Action* action = find(name)) return *action;
  throw std::logic_error("no action named '" + std::string(name) + "'");
}

ActionOutcome ActionList::execute(std::string_view name) { return execute(get(name)); }

ActionOutcome ActionList::execute(Action& action) {
  if (!action.enabled) return ActionOutcome::Disabled;
  // An action without a handler counts as succeeded, so its check mark can still move.
  const bool ok = !action.on_execute || action.on_execute();
  if (!ok) return ActionOutcome::Failed;
  if (action.auto_check) check(action);
  return ActionOutcome::Succeeded;
}

void ActionList::check(Action& action) {
  action.set_checked(true);
  // Group 0 means no group: the action is marked and no other mark is cleared.
  if (action.group_index == 0) return;
  for (auto& other : actions_)
    if (other.get() != &action && other->group_index == action.group_index) other->set_checked(false);
}

}  // namespace updater::platform

#pragma once
// Headless models of the window's parts. The window model owns them; the Qt
// face mirrors them into widgets through the `changed` callbacks, the CLI
// prints from them, and tests read them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

namespace updater::platform {

// Observers: every model calls `changed` after a change.
struct Observable {
  std::function<void()> changed;
  void notify() const {
    if (changed) changed();
  }
};

// The log text. Lines end with CR LF; only CR LF pairs break lines.
class LogModel : public Observable {
 public:
  const std::string& text() const { return text_; }
  // Lines as shown: the text split at CR LF; a final CR LF shows as an empty
  // last line.
  std::vector<std::string> lines() const;
  // The last line that is not the empty remainder after a final CR LF.
  std::string last_line() const;

  void add_line(std::string_view t);
  void append_to_last_line(std::string_view t);  // printf_
  void replace_last_line(std::string_view t);

 private:
  bool ends_with_crlf() const;
  std::string text_;
};

class LabelModel : public Observable {
 public:
  explicit LabelModel(std::string text = {}) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  void set_text(std::string text);

 private:
  std::string text_;
};

class StatusBarModel : public Observable {
 public:
  static constexpr int kPanels = 2;
  const std::string& panel(int i) const { return panels_[i]; }
  void set_panel(int i, std::string text);

 private:
  std::string panels_[kPanels];
};

class ProgressBarModel : public Observable {
 public:
  bool visible() const { return visible_; }
  int position() const { return position_; }
  int min() const { return 0; }
  int max() const { return 100; }
  // Shows the bar (it stays visible for the rest of the run).
  void set_position(int value);
  // Back to the start after an operation that did not finish; a bar not
  // shown yet stays hidden.
  void reset();

 private:
  bool visible_ = false;
  int position_ = 0;
};

// A menu / tool bar action. Choosing an enabled action with `auto_check`
// marks it and clears the mark of every other action of its group, once its
// handler has succeeded: a choice that was refused (another operation holds
// the programmer) or failed leaves the marks as they were, so a mark shows
// what the pins were last set to. The handler returns false when its
// operation failed or was refused (and said why in the log); handlers
// without an outcome return true.
struct Action : Observable {
  std::string name;      // e.g. "act_blue_on"
  std::string caption;   // as the action list gives it, e.g. "Blue LED On"
  std::string shortcut;  // e.g. "Ctrl+O"
  std::string hint;
  bool enabled = true;
  bool checked = false;
  bool auto_check = false;
  // A setting switched on and off: it shows a mark, which its handler sets.
  bool toggles = false;
  int group_index = 0;
  std::function<bool()> on_execute;

  void set_enabled(bool on);
  void set_checked(bool on);
};

enum class ActionOutcome { Disabled, Succeeded, Failed };

class ActionList {
 public:
  Action& add(Action action);
  // The action of that name, or nullptr.
  Action* find(std::string_view name);
  const Action* find(std::string_view name) const;
  // The action of that name; a name the list does not hold is a fault in
  // the code that asks, so it throws std::logic_error instead of being
  // skipped.
  Action& get(std::string_view name);
  const std::vector<std::unique_ptr<Action>>& actions() const { return actions_; }
  // What a click does: nothing if disabled; check-mark handling; handler.
  // An unknown name throws, as get does.
  ActionOutcome execute(std::string_view name);
  ActionOutcome execute(Action& action);

 private:
  // Marks `action` and clears the other marks of its group.
  void check(Action& action);

  std::vector<std::unique_ptr<Action>> actions_;
};

// A menu item: an action, a separator, or a caption of its own for an action
// (the menus show accelerators the action list does not carry).
struct MenuItem {
  std::string action;   // empty for a separator
  std::string caption;  // as shown in the menu; "-" for a separator
  bool separator() const { return action.empty(); }
};

struct Menu {
  std::string caption;  // e.g. "&File"
  std::vector<MenuItem> items;
};

// A timer the face drives: Qt with a QTimer, the CLI and tests by hand.
struct TimerModel {
  int interval_ms = 1000;
  bool enabled = true;
  std::function<void()> on_timer;
  void tick() {
    if (enabled && on_timer) on_timer();
  }
};

}  // namespace updater::platform

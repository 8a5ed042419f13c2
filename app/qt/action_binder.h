#pragma once
// Binds the model's actions to Qt actions. One model action may stand in
// several places under different captions (the menu's "&Update SPI Flash",
// the tool bar's "U&pdate SPI Flash"), so it gets one QAction per place, and
// every one of them mirrors the model's enabled and checked state.

#include <QAction>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

#include "platform/ui.h"

namespace updater::qt {

class ActionBinder {
 public:
  // `on_trigger` runs the model action when the user chooses any of its
  // QActions (it must not throw); afterwards the binder re-reads the model's
  // state.
  using Trigger = std::function<void(platform::Action&)>;
  explicit ActionBinder(Trigger on_trigger);
  ~ActionBinder();
  ActionBinder(const ActionBinder&) = delete;
  ActionBinder& operator=(const ActionBinder&) = delete;

  // A QAction for `action` shown as `caption`, owned by `owner`.
  QAction* make(platform::Action& action, const std::string& caption, QObject* owner);
  // Copies the model's enabled and checked state into every QAction of it.
  void sync(const platform::Action& action);

 private:
  void triggered(platform::Action& action);

  Trigger on_trigger_;
  std::map<const platform::Action*, std::vector<QPointer<QAction>>> bound_;
};

}  // namespace updater::qt

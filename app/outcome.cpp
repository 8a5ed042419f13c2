/*
 * Maps an outcome's kind to its verdict; failed and refused leave the switch together and append
 * the cause.
 */
#include "app/outcome.h"

namespace updater {

std::string verdict_text(const Outcome& outcome) {
  switch (outcome.kind) {
    case OutcomeKind::Succeeded:
      return "success";
    case OutcomeKind::Stopped:
      return "stopped";
    case OutcomeKind::Failed:
    case OutcomeKind::Refused:
      break;
  }
  return "failed: " + outcome.cause;
}

}  // namespace updater

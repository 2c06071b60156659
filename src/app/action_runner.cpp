/*
 * Calls the action directly and turns exceptions derived from std::exception into an error box.
 */
#include "app/action_runner.h"

#include <exception>

#include "ui/messages.h"

namespace pamiro::app {

void RunAction(Ui& ui, const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    ui.ShowErrorBox(ErrorBoxText(e.what()));
  }
}

}  // namespace pamiro::app

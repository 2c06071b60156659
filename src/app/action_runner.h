// Runs one user action to its end. An error that the action does not catch ends
// it, and its message is shown in the default error box, as the platform's
// default handler does; the program goes on.
#pragma once

#include <functional>

#include "ui/ui.h"

namespace pamiro::app {

void RunAction(Ui& ui, const std::function<void()>& action);

}  // namespace pamiro::app

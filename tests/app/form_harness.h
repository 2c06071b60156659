// The main form and the data module wired as start-up wires them, over a
// scripted user interface, for end-to-end tests of the button handlers.
#pragma once

#include <string>

#include "app/data_module.h"
#include "app/main_form.h"
#include "support/scripted_ui.h"

namespace pamiro::testing {

class FormHarness {
 public:
  // `fs` serves the form and the data module (a test's faulting one).
  explicit FormHarness(
      const std::string& data_dir,
      platform::FileSystem& fs = platform::FileSystem::Default())
      : form(ui, fs), module(ui, fs) {
    form.FormCreate(data_dir + "/");
    module.FormCreate(form.DataDir());
    form.SetDataModule(&module);
    form.FormShow();
    ui.messages
        .clear();  // the unzip library's load message, when it is not built
  }

  ScriptedUi ui;
  app::Tfmfman form;
  app::Tfmmain module;
};

}  // namespace pamiro::testing

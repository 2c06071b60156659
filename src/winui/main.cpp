// pamiro-repair for Windows: start-up in the tool's order. The main window
// (whose form applies the process-wide settings), its FormCreate (DataDir and
// the in-use check; the tool ends there when it is not in the data folder),
// the hidden data module (its connections bound to DataDir,
// the unzip library loaded), then the window is shown, which runs FormShow,
// and the message loop.
#include "app/data_module.h"
#include "app/main_form.h"
#include "platform/data_dir.h"
#include "platform/file_system.h"
#include "winui/main_window.h"
#include "winui/win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show_command) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  pamiro::winui::MainWindow window;
  pamiro::app::Tfmfman form(window, pamiro::platform::FileSystem::Default());
  window.SetHandlers({
      .form_show = [&form] { form.FormShow(); },
      .speed_button1_click = [&form] { form.SpeedButton1Click(); },
      .speed_button2_click = [&form] { form.SpeedButton2Click(); },
      .speed_button3_click = [&form] { form.SpeedButton3Click(); },
      .speed_button4_click = [&form] { form.SpeedButton4Click(); },
  });
  form.FormCreate(pamiro::platform::ExecutableDirectory());
  // Not the data folder: its message was the only one, and the tool ends.
  if (!form.InDataFolder()) return 0;
  pamiro::app::Tfmmain fmmain(window);
  fmmain.FormCreate(form.DataDir());
  form.SetDataModule(&fmmain);
  window.Show(show_command);

  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return int(msg.wParam);
}

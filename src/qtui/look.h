// The look shared by the tool's windows: the font, the icon, Korean standard
// buttons, and message texts with the platform's line breaks.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <string>

class QApplication;

namespace pamiro::qtui {

// "굴림체", 12 pixels high; an installed Korean monospace font where it is
// missing.
QFont WindowFont();

// The tool's own icon, drawn here: a ledger with a red cross.
QIcon ToolIcon();

// Loads Qt's own Korean catalogue so standard buttons read "확인", "취소".
// False (with a warning) when the catalogue is not installed.
bool InstallKoreanTranslations(QApplication& app);

// A core text (UTF-8, lines broken by "\r" or "\r\n") as Qt shows it.
QString DisplayText(const std::string& text);

}  // namespace pamiro::qtui

#include "qtui/look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPainter>
#include <QPixmap>
#include <QTranslator>
#include <QtDebug>

namespace pamiro::qtui {

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("굴림체"),
                    QStringLiteral("NanumGothicCoding"),
                    QStringLiteral("Monospace")});
  font.setPixelSize(12);
  return font;
}

QIcon ToolIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = size / 16.0;
    p.setBrush(QColor(0x2f, 0x5d, 0x8a));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2 * u, 1 * u, 11 * u, 14 * u), u, u);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4 * u, 3 * u, 7 * u, 10 * u));
    p.setBrush(QColor(0xd0, 0x20, 0x20));
    p.drawRect(QRectF(9 * u, 8 * u, 6 * u, 2 * u));
    p.drawRect(QRectF(11 * u, 6 * u, 2 * u, 6 * u));
    icon.addPixmap(pm);
  }
  return icon;
}

bool InstallKoreanTranslations(QApplication& app) {
  auto* translator = new QTranslator(&app);
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), "qtbase",
                        "_", dir)) {
    qWarning("Korean translations of Qt not found in %s", qPrintable(dir));
    delete translator;
    return false;
  }
  app.installTranslator(translator);
  return true;
}

QString DisplayText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QChar('\r'), QChar('\n'));
  return s;
}

}  // namespace pamiro::qtui

#include "app/platform/desktop_identity.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace corvane::app::platform {

QIcon appIcon(const QString& assetsFolder) {
  QIcon icon;
  const QDir folder(assetsFolder);
  for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
    const QString file = folder.filePath(QStringLiteral("icons/hicolor/%1x%1/apps/%2.png")
                                             .arg(side)
                                             .arg(QString::fromLatin1(kDesktopAppId)));
    if (QFileInfo::exists(file)) icon.addFile(file, QSize(side, side));
  }
  return icon;
}

void applyDesktopIdentity() {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopAppId));
  // The icon files lie beside the program; the desktop's icon theme may not know them when the
  // program runs from a build folder or an unusual prefix.
  QIcon icon =
      appIcon(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets")));
  if (icon.isNull()) icon = QIcon::fromTheme(QString::fromLatin1(kDesktopAppId));
  QApplication::setWindowIcon(icon);
}

}  // namespace corvane::app::platform

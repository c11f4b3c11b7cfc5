#pragma once

#include <QImage>
#include <QString>

namespace corvane::app {

inline const QString kLogoAsset = QStringLiteral("assets/icons/corvane_new_logo_c.png");
inline const QString kLazyLoadingAsset = QStringLiteral("assets/icons/lazy_loading.png");

// The app's own image of that asset name: the bundled picture when the resources hold it
// (":/" and the name), else one drawn here of the same purpose. A null image for an unknown name.
QImage appAssetImage(const QString& name);

}  // namespace corvane::app

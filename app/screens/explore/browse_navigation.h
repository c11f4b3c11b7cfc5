#pragma once

#include <QString>

class QWidget;

#include "app/bridge/generated/types.h"

namespace corvane::app {

// Opens a plug-in's album, artist or playlist through the navigator `from` is shown in: the page
// for it ("AlbumView", "ArtistView", "OnlPlaylistView", with the plug-in id, the item's id and
// title as inputs and the item's summary as the extra). Tracks are played, not opened, and are
// ignored here.
void openBrowseItem(const QWidget* from, const bridge::MediaItem& item, const QString& pluginId);

// The location of a chart's page, each input encoded whole.
QString chartLocation(const QString& pluginId, const QString& chartId, const QString& title);
// The search page's location with the text as its query.
QString searchLocation(const QString& query);

}  // namespace corvane::app

Q_DECLARE_METATYPE(corvane::app::bridge::MediaItem)

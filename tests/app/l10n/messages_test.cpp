/*
 * Checks the message catalogues from three sides: the JSON files against the compiled key table,
 * the compiled texts against the parameters each key declares, and the finished sentences against
 * expected wording. The structural tests run over every supported language and so catch a missing
 * key or placeholder anywhere. The sentence tests then sample each language where its grammar
 * differs, in plural forms, word order and punctuation. Messages are read through the shared
 * catalogue that the lookup returns, and inserted counts and names go through its
 * generated-looking getters.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "app/l10n/app_localizations.h"
#include "app/l10n/language_options.h"

namespace corvane::app::l10n {
namespace {

// Returns the shared instance by reference, so nothing is copied. A code without a catalogue
// throws, which fails the calling test.
const AppLocalizations& catalogue(const char* language) {
  return lookupAppLocalizations({QString::fromUtf8(language), {}});
}

// The source directory comes in as a string literal at compile time, so the JSON files are read
// from the source tree whatever the working directory is.
QString messagesDir() { return QStringLiteral(CORVANE_SOURCE_DIR "/app/l10n/messages"); }

// ASSERT macros need a function returning void, so failures are only recorded here. A file that
// cannot be opened or parsed yields an empty object, and the caller then reports its keys as
// missing too.
QJsonObject readMessageFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << path.toStdString();
  return doc.object();
}

// Names beginning with @ hold data about the file or a message, such as "@@locale", and are not
// messages themselves.
QSet<QString> messageKeysOf(const QJsonObject& file) {
  QSet<QString> keys;
  for (auto it = file.begin(); it != file.end(); ++it) {
    if (!it.key().startsWith(u'@')) {
      keys.insert(it.key());
    }
  }
  return keys;
}

TEST(MessageData, EveryMessageFileHasExactlyTheCompiledKeys) {
  QSet<QString> compiled;
  for (const MessageKeyInfo& key : messageKeys()) {
    // The size is passed along, so the name does not have to end in a zero byte.
    compiled.insert(QString::fromUtf8(key.name.data(), qsizetype(key.name.size())));
  }
  // A set drops duplicates, so matching the constant shows that no key name occurs twice as well
  // as that the number is right.
  ASSERT_EQ(compiled.size(), qsizetype(kMessageKeyCount));

  const QStringList files = QDir(messagesDir()).entryList({"*.json"}, QDir::Files);
  // Without this, a wrong directory would give an empty list and the loop would pass without
  // checking a thing.
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    // Drops the five characters of ".json", so "de.json" gives "de". That code must match the
    // locale written inside the file and be one the delegate supports.
    const QString code = name.chopped(5);
    const QJsonObject file = readMessageFile(messagesDir() + u'/' + name);
    EXPECT_EQ(file.value("@@locale").toString(), code);
    EXPECT_TRUE(AppLocalizationsDelegate::instance().isSupported({code, {}})) << name.toStdString();
    const QSet<QString> keys = messageKeysOf(file);
    // Subtracting the sets in both directions separates keys the program does not know from keys
    // the file lacks, and a failure prints just the offending names.
    EXPECT_EQ(keys - compiled, QSet<QString>()) << name.toStdString() << ": unknown keys";
    EXPECT_EQ(compiled - keys, QSet<QString>()) << name.toStdString() << ": missing keys";
  }
}

TEST(MessageData, EveryLanguageUsesEachKeysParametersAndHasText) {
  const std::span<const MessageKeyInfo> keys = messageKeys();
  for (const AppLocale& locale : supportedLocales()) {
    const AppLocalizations& l10n = lookupAppLocalizations(locale);
    // Keys and messages are paired by index below, so their numbers must agree before the loop may
    // read message(i).
    ASSERT_EQ(l10n.messageCount(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Sets one bit per declared parameter: two parameters give (1 << 2) - 1 = 3, and none gives
      // 0. The shift limits a message to fewer than 64 parameters.
      const std::uint64_t declared = (std::uint64_t{1} << keys[i].parameters.size()) - 1;
      // Equality works both ways: a translation that forgets a placeholder lacks a bit, and one
      // that uses an undeclared argument has a bit too many.
      EXPECT_EQ(usedArguments(l10n.message(i)), declared)
          << locale.languageCode.toStdString() << ": " << keys[i].name;
      EXPECT_FALSE(l10n.message(i).empty())
          << locale.languageCode.toStdString() << ": " << keys[i].name;
    }
  }
}

TEST(PluralRules, CategoryOneByLanguage) {
  struct Case {
    const char* language;
    qint64 count;
    bool one;
  };
  // English, German, Spanish and Turkish use the singular for 1, while French, Portuguese and
  // Hindi use it for 0 too. Japanese, Korean and Chinese have no separate singular, so even 1 is
  // false. The sign is ignored, which makes -1 singular in English, and 11 shows that the whole
  // number counts, not its last digit.
  const Case cases[] = {
      {"en", 1, true},  {"en", 0, false}, {"en", 2, false}, {"de", 1, true},   {"es", 0, false},
      {"tr", 1, true},  {"tr", 2, false}, {"fr", 0, true},  {"fr", 1, true},   {"fr", 2, false},
      {"pt", 0, true},  {"hi", 0, true},  {"hi", 1, true},  {"hi", 2, false},  {"ja", 1, false},
      {"ko", 1, false}, {"zh", 1, false}, {"en", -1, true}, {"en", 11, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPluralOne(QString::fromUtf8(c.language), c.count), c.one)
        << c.language << " " << c.count;
  }
}

TEST(EnglishMessages, InsertParametersWhereTheTextPlacesThem) {
  const AppLocalizations& en = catalogue("en");
  EXPECT_EQ(en.pluginManagerTitle(), "Plugins");
  // An empty argument leaves the surrounding text untouched, including the space after the colon.
  EXPECT_EQ(en.pluginManagerPickFailed(""), "Failed to pick file: ");
  EXPECT_EQ(en.pluginManagerEmpty(), "No plugins installed.\nTap + to add a .cvx file.");
  EXPECT_EQ(en.pluginBootstrapProgress(0), "Setting up new plugin engine... 0%");
  EXPECT_EQ(en.pluginBootstrapProgress(100), "Setting up new plugin engine... 100%");
  EXPECT_EQ(en.pluginManagerDeleteMessage("Foo"),
            "Are you sure you want to delete \"Foo\"? This will permanently remove its files.");
  EXPECT_EQ(en.snackbarDeletedTrack(""), "Deleted \"\"");
  // This message has a single form, so 1 gets the same wording as 1000. The larger number also
  // shows that no thousands separator is put in.
  EXPECT_EQ(en.snackbarSongsAddedToQueue(1), "Added 1 songs to download queue");
  EXPECT_EQ(en.snackbarSongsAddedToQueue(1000), "Added 1000 songs to download queue");
  EXPECT_EQ(en.pluginRepositoryDownloadFailed(""), "Failed to download .");
  EXPECT_EQ(en.playerSettingCrossfadeBlend(12), "12s blend between tracks");
  EXPECT_EQ(en.playerSettingEqualizerActivePreset("Rock"), "Enabled — Rock preset");
  EXPECT_EQ(en.downloadFolderSelectFailed(""), "Could not select download folder: ");
  EXPECT_EQ(en.feedUpdateTitle("1.4.0+42"), "Corvane 1.4.0+42 is available");
  // The two version messages differ on purpose in their spacing: this one sets blanks around the
  // plus sign, the next one does not.
  EXPECT_EQ(en.updateCurrentVersion("1.4.0", "42"), "Current Version: 1.4.0 + 42");
  EXPECT_EQ(en.updateVersion("1.4.0", "42"), "Version: 1.4.0+42");
  EXPECT_EQ(en.updateAvailableBody("1.4.0", "42"),
            "A new version of Corvane is available.\n\nVersion: 1.4.0+42");
  EXPECT_EQ(en.lyricsSearchNoResults("abc"), "No lyrics found for \"abc\"");
  EXPECT_EQ(en.importResolvingProgress(3, 12345), "Resolving tracks: 3 / 12345");
  // Four different numbers make a swapped pair of arguments visible, which equal values would
  // hide.
  EXPECT_EQ(en.backupImportResult(1, 2, 3, 4),
            "Import complete: 1 playlists created, 2 track entries added, 3 history records "
            "added and 4 preferences applied.");
  EXPECT_EQ(en.playlistRemovedTrack("Song", "Mix"), "Song removed from Mix");
  // This is a fragment, not a sentence. Its leading space lets it be inserted before the full stop
  // of another message, and an empty string in its place leaves no gap.
  EXPECT_EQ(en.smartReplaceQueueUpdated(), " and updated the queue");
  EXPECT_EQ(en.smartReplaceApplied(""), "Applied replacement.");
  EXPECT_EQ(en.searchSearching(), "Searching…");
  EXPECT_EQ(en.searchNoResults(), "No results found!\nTry another keyword or source.");
  EXPECT_EQ(en.storageRestoring(),
            "Restoring selected data…\nPlease wait until the operation completes.");
  EXPECT_TRUE(en.lastfmSteps().startsWith("Steps to authenticate:\n1. Create / open"));
  // Five line breaks make six lines: the heading and the steps below it.
  EXPECT_EQ(en.lastfmSteps().count(u'\n'), 5);
}

TEST(EnglishMessages, PluralFormsFollowTheCount) {
  const AppLocalizations& en = catalogue("en");
  EXPECT_EQ(en.albumViewTrackCount(1), "1 Track");
  EXPECT_EQ(en.albumViewTrackCount(0), "0 Tracks");
  EXPECT_EQ(en.pluginRepositoryPluginsCount(1), "1 plugin");
  EXPECT_EQ(en.pluginRepositoryPluginsCount(0), "0 plugins");
  EXPECT_EQ(en.playlistSongCount(12), "12 Songs");
  EXPECT_EQ(en.playlistSongCount(1), "1 Song");
  EXPECT_EQ(en.storageDays(1), "1 Day");
  EXPECT_EQ(en.storageDays(1000), "1000 Days");
  EXPECT_EQ(en.lastfmErrorRejected(2), "Last.fm rejected 2 scrobbles and they were discarded.");
  EXPECT_EQ(en.smartReplaceAppliedPlaylistsSummary(1, ""), "Replaced in 1 playlist.");
  // One message is passed as the argument of another: the count selects "playlists", and the
  // fragment lands just before the full stop.
  EXPECT_EQ(en.smartReplaceAppliedPlaylistsSummary(3, en.smartReplaceQueueUpdated()),
            "Replaced in 3 playlists and updated the queue.");
}

}  // namespace
}  // namespace corvane::app::l10n

namespace corvane::app::l10n {
namespace {

TEST(MessageData, KeysThatRepeatAnotherKeyReadTheSameInEveryLanguage) {
  using Getter = QString (AppLocalizations::*)() const;
  // Pairs a getter with the one it has to agree with. Both are member pointers, so one table
  // serves every catalogue. The except field holds language codes separated by commas, and an
  // empty string means the pair agrees everywhere.
  struct Repeat {
    const char* name;
    Getter key;
    Getter sameAs;
    const char* except;  // languages whose text differs on purpose
  };
  // Pairs can chain: pluginManagerDeleteConfirm is tied to trackOptionsDelete, which is tied to
  // deleteConfirmDelete, so all three read the same. Changing one translation therefore means
  // changing the whole group or listing the language as an exception.
  const Repeat repeats[] = {
      {"chartAddToPlaylist", &AppLocalizations::chartAddToPlaylist,
       &AppLocalizations::menuAddToPlaylist, ""},
      {"buttonPlay", &AppLocalizations::buttonPlay, &AppLocalizations::chartPlay, ""},
      {"navSearch", &AppLocalizations::navSearch, &AppLocalizations::offlineSearchTooltip, ""},
      {"localMusicSearchTooltip", &AppLocalizations::localMusicSearchTooltip,
       &AppLocalizations::offlineSearchTooltip, ""},
      {"importUrlTitle", &AppLocalizations::importUrlTitle, &AppLocalizations::importTitle, ""},
      {"libraryTitle", &AppLocalizations::libraryTitle, &AppLocalizations::navLibrary, ""},
      {"smartReplaceTitle", &AppLocalizations::smartReplaceTitle,
       &AppLocalizations::menuSmartReplace, "de"},
      {"offlineTitle", &AppLocalizations::offlineTitle, &AppLocalizations::navOffline, ""},
      {"trackOptionsAvailableOffline", &AppLocalizations::trackOptionsAvailableOffline,
       &AppLocalizations::tooltipAvailableOffline, ""},
      {"downloadActionAvailableOffline", &AppLocalizations::downloadActionAvailableOffline,
       &AppLocalizations::tooltipAvailableOffline, ""},
      {"downloadActionDownload", &AppLocalizations::downloadActionDownload,
       &AppLocalizations::menuDownload, ""},
      {"trackOptionsOpenLinkFailed", &AppLocalizations::trackOptionsOpenLinkFailed,
       &AppLocalizations::songInfoOpenFailed, "ko"},
      {"captionClose", &AppLocalizations::captionClose, &AppLocalizations::smartReplaceClose, ""},
      {"trackOptionsDelete", &AppLocalizations::trackOptionsDelete,
       &AppLocalizations::deleteConfirmDelete, ""},
      {"pluginManagerDeleteConfirm", &AppLocalizations::pluginManagerDeleteConfirm,
       &AppLocalizations::trackOptionsDelete, ""},
      {"pluginManagerDeleteCancel", &AppLocalizations::pluginManagerDeleteCancel,
       &AppLocalizations::buttonCancel, ""},
      {"pluginRepositoryAddTitle", &AppLocalizations::pluginRepositoryAddTitle,
       &AppLocalizations::pluginRepositoryAddAction, ""},
      {"playerSettingTitle", &AppLocalizations::playerSettingTitle,
       &AppLocalizations::settingsPlayer, ""},
      {"playerSettingEqualizer", &AppLocalizations::playerSettingEqualizer,
       &AppLocalizations::eqTitle, ""},
      {"windowCloseQuit", &AppLocalizations::windowCloseQuit, &AppLocalizations::trayQuit, ""},
      {"localSettingTitle", &AppLocalizations::localSettingTitle,
       &AppLocalizations::settingsLocalTracks, ""},
      {"localSettingFolders", &AppLocalizations::localSettingFolders,
       &AppLocalizations::localMusicFolders, ""},
      {"pluginManagerTypeSearchSuggestionProvider",
       &AppLocalizations::pluginManagerTypeSearchSuggestionProvider,
       &AppLocalizations::pluginDefaultsSuggestionsHeader, "ja"},
  };
  for (const AppLocale& locale : supportedLocales()) {
    const AppLocalizations& l10n = lookupAppLocalizations(locale);
    for (const Repeat& r : repeats) {
      // Splitting an empty string gives a list with one empty entry, which matches no language
      // code, so pairs without exceptions go on to the equality check.
      if (QString::fromUtf8(r.except).split(u',').contains(locale.languageCode)) {
        // An excepted language must really differ. Once its two texts become equal, this fails
        // until the exception is removed from the table.
        EXPECT_NE((l10n.*r.key)(), (l10n.*r.sameAs)()) << locale.languageCode.toStdString();
        continue;
      }
      EXPECT_EQ((l10n.*r.key)(), (l10n.*r.sameAs)())
          << locale.languageCode.toStdString() << ": " << r.name;
    }
    // Product names stay untranslated, so each catalogue has to return them unchanged.
    EXPECT_EQ(l10n.settingsDiscord(), "Discord");
    EXPECT_EQ(l10n.discordTitle(), "Discord");
    EXPECT_EQ(l10n.aboutGitHub(), "GitHub");
    // The up-next queue's pills read the same word everywhere.
    EXPECT_EQ(l10n.upNextClear(), "Clear");
  }
  // The table only shows that the German title differs from the menu entry; this pins what it
  // says. The Korean exception is tied in the same way to the message it does share its text with.
  EXPECT_EQ(catalogue("de").smartReplaceTitle(), "Smart Replace");
  EXPECT_EQ(catalogue("ko").trackOptionsOpenLinkFailed(),
            catalogue("ko").snackbarCouldNotOpenLink());
  EXPECT_EQ(catalogue("hi").trackOptionsDelete(), catalogue("hi").feedDismiss());
}

}  // namespace
}  // namespace corvane::app::l10n

namespace corvane::app::l10n {
namespace {

// Holds the finished text, not a getter: every message in a list is built before expectAll
// compares the first one.
struct Expectation {
  QString actual;
  const char* expected;
};

// Compares the rows in order and adds the language and a row number, counted from 0, to each
// failure, because all rows share the same source line. A mismatch does not stop the rows after
// it.
void expectAll(const char* language, std::initializer_list<Expectation> cases) {
  int row = 0;
  for (const Expectation& c : cases) {
    // The expected texts are UTF-8 literals and need decoding before the comparison, or letters
    // outside ASCII could be misread.
    EXPECT_EQ(c.actual, QString::fromUtf8(c.expected)) << language << " row " << row;
    ++row;
  }
}

// "Titel" is both singular and plural, so 0 and 1 read alike here, while the Playlist rows show
// the two forms apart. The summary for 3 also checks that the inserted German fragment brings its
// own leading space.
TEST(TranslatedMessages, German) {
  const AppLocalizations& de = catalogue("de");
  expectAll("de", {
                      {de.albumViewTrackCount(1), "1 Titel"},
                      {de.albumViewTrackCount(0), "0 Titel"},
                      {de.pluginRepositoryPluginsCount(1), "1 Plugin"},
                      {de.lastfmStatusQueued(1), "1 Scrobble wartet"},
                      {de.smartReplaceAppliedPlaylistsSummary(1, ""), "In 1 Playlist ersetzt."},
                      {de.smartReplaceAppliedPlaylistsSummary(3, de.smartReplaceQueueUpdated()),
                       "In 3 Playlists ersetzt und die Warteschlange aktualisiert."},
                      {de.snackbarAddedToLiked("X"), "„X“ wurde zu deinen Favoriten hinzugefügt!"},
                      {de.discordStatusRetry(5), "Neuer Versuch in 5 s"},
                      {de.lastfmMinutesAgo(3), "vor 3 Min."},
                      {de.searchSources(), "QUELLEN"},
                      {de.settingsAbout(), "Über Corvane"},
                      {de.pluginManagerApiKeysTitle(), "API-Keys"},
                      {de.feedUpdateTitle("1.4.0+42"), "Corvane 1.4.0+42 ist verfügbar"},
                      {de.storageDays(2), "2 Tage"},
                      {de.snackbarSongsAddedToQueue(1000),
                       "1000 Songs zur Download-Warteschlange hinzugefügt"},
                  });
}

// Zero takes the plural in Spanish, "0 pistas". The download question receives the count first and
// the name second but prints the name first, so placeholders are filled by position in the
// argument list and not by their order in the text.
TEST(TranslatedMessages, Spanish) {
  const AppLocalizations& es = catalogue("es");
  expectAll("es", {
                      {es.albumViewTrackCount(1), "1 pista"},
                      {es.albumViewTrackCount(0), "0 pistas"},
                      {es.importTrackCount(1), "1 pista"},
                      {es.importTrackCount(2), "2 pistas"},
                      {es.playerSettingCrossfadeBlend(12), "Fundido de 12 s entre canciones"},
                      {es.playerSettingEqualizerActivePreset("Rock"), "Habilitado — Perfil Rock"},
                      {es.dialogDownloadPlaylistMessage(5, "Mix"),
                       "¿Quieres descargar las canciones de «Mix»? Total: 5. Se añadirán a la "
                       "cola de descargas."},
                      {es.searchSources(), "Fuentes"},
                      {es.lastfmTitle(), "Last.fm"},
                      {es.importTracksSaved(7), "Pistas guardadas: 7"},
                      {es.storageDays(1), "1 día"},
                  });
}

}  // namespace
}  // namespace corvane::app::l10n

namespace corvane::app::l10n {
namespace {

// Zero takes the singular in French, so "0 extension" stands against "2 extensions". Spacing
// before the percent sign and the colon belongs to the text and is compared exactly. Messages such
// as the one for added songs put the count at the end, which avoids a plural form.
TEST(TranslatedMessages, French) {
  const AppLocalizations& fr = catalogue("fr");
  expectAll(
      "fr",
      {
          {fr.pluginBootstrapProgress(5), "Configuration du nouveau moteur d'extensions... 5 %"},
          {fr.pluginRepositoryPluginsCount(0), "0 extension"},
          {fr.pluginRepositoryPluginsCount(2), "2 extensions"},
          {fr.albumViewTrackCount(0), "0 titre"},
          {fr.upNextItemsInQueue(0), "0 élément dans la file d'attente"},
          {fr.snackbarSongsAddedToQueue(3), "Morceaux ajoutés à la file de téléchargement : 3"},
          {fr.playerSettingEqualizerActivePreset("Rock"), "Activé — Rock"},
          {fr.pluginManagerDeleteStorageMessage("X"),
           "Supprimer aussi les clés API et les réglages enregistrés de « X » ?"},
          {fr.storageDays(1), "1 jour"},
          {fr.storageDays(2), "2 jours"},
          {fr.importSaveTracks(4), "Enregistrer les titres (4)"},
          {fr.songInfoLabelSource(), "Source"},
      });
}

// Portuguese counts zero as singular as well: "0 faixa" but "5 faixas".
TEST(TranslatedMessages, Portuguese) {
  const AppLocalizations& pt = catalogue("pt");
  expectAll("pt", {
                      {pt.albumViewTrackCount(0), "0 faixa"},
                      {pt.albumViewTrackCount(5), "5 faixas"},
                      {pt.playlistSongCount(1), "1 música"},
                      {pt.snackbarDeletedTrack("X"), "“X” excluída"},
                      {pt.trackOptionsDelete(), "Eliminar"},
                      {pt.playerSettingCrossfadeBlend(8), "Transição de 8 s entre faixas"},
                      {pt.lastfmHoursAgo(2), "há 2 h"},
                      {pt.exploreLastFmPicks(), "Escolhas do Last.fm"},
                  });
  // The regional code finds the same name as plain "pt", in line with the single Portuguese
  // catalogue that serves every region.
  EXPECT_EQ(languageLabelForCode("pt-BR"), "Português");
}

}  // namespace
}  // namespace corvane::app::l10n

namespace corvane::app::l10n {
namespace {

// Turkish writes the percent sign before the number, so the placeholder follows a literal % and
// must still be replaced: 40 gives "%40". The nouns keep one form after a number, which is why 0
// and 1 differ only in the digit.
TEST(TranslatedMessages, Turkish) {
  const AppLocalizations& tr = catalogue("tr");
  expectAll("tr", {
                      {tr.pluginBootstrapProgress(40), "Yeni eklenti altyapısı hazırlanıyor… %40"},
                      {tr.snackbarSongsAddedToQueue(3), "İndirme sırasına 3 şarkı eklendi"},
                      {tr.snackbarNowPlaying("X"), "Çalınıyor: X"},
                      {tr.pluginRepositoryDownloadFailed("X"), "X indirilemedi."},
                      {tr.pluginSnackbarInstalled("p"), "“p” eklentisi başarıyla yüklendi"},
                      {tr.lastfmStatusQueued(1), "1 scrobble bekliyor"},
                      {tr.lastfmStatusQueued(0), "0 scrobble bekliyor"},
                      {tr.albumViewTrackCount(1), "1 parça"},
                      {tr.storageDays(30), "30 gün"},
                  });
}

// The inserted name or number often opens the sentence in Japanese, as in "X を再生中", where English
// puts it last. Counts of 1 and 2 share one form.
TEST(TranslatedMessages, Japanese) {
  const AppLocalizations& ja = catalogue("ja");
  expectAll("ja", {
                      {ja.snackbarNowPlaying("X"), "X を再生中"},
                      {ja.upNextItemsInQueue(2), "2 曲が待機中"},
                      {ja.upNextItemsInQueue(1), "1 曲が待機中"},
                      {ja.localMusicTrackCount(1), "1 曲"},
                      {ja.pluginRepositoryUpdatedOn("2026-01-02"), "2026-01-02 更新"},
                      {ja.discordStatusConnected("Mia"), "Mia として接続中"},
                      {ja.discordStatusRetry(5), "5 秒後に再試行"},
                      {ja.lastfmAuthenticatedAs(), "認証済み:"},
                      {ja.libraryIn("Library"), "Library 内"},
                      {ja.storageDays(1), "1 日"},
                      {ja.buttonMore(), "詳細"},
                      {ja.feedUpdateTitle("1.4.0+42"), "Corvane 1.4.0+42 が利用可能です"},
                  });
  // Japanese is the exception for this key in the table of repeated texts; here its wording is
  // tied to the filter label instead.
  EXPECT_EQ(ja.pluginManagerTypeSearchSuggestionProvider(), ja.pluginManagerFilterSuggestions());
}

}  // namespace
}  // namespace corvane::app::l10n

namespace corvane::app::l10n {
namespace {

// The noun comes first and the number follows with its counter, as in "곡 12개", so the count stands
// in the middle of the text. A count of 0 or 1 changes nothing else.
TEST(TranslatedMessages, Korean) {
  const AppLocalizations& ko = catalogue("ko");
  expectAll("ko", {
                      {ko.pluginRepositoryPluginsCount(3), "플러그인 3개"},
                      {ko.albumViewTrackCount(1), "곡 1개"},
                      {ko.localMusicTrackCount(12), "곡 12개"},
                      {ko.playlistSongCount(0), "곡 0개"},
                      {ko.lastfmStatusQueued(1), "스크로블 1개 대기 중"},
                      {ko.storageDays(7), "7일"},
                      {ko.localMusicTitle(), "로컬 음악"},
                      {ko.lastfmApiKey(), "API Key"},
                  });
}

// There is no plural form, so 1 is worded like any other number. The connected status uses the
// full-width colon, which is a different character from the ASCII one and has to match exactly.
TEST(TranslatedMessages, Chinese) {
  const AppLocalizations& zh = catalogue("zh");
  expectAll("zh", {
                      {zh.pluginRepositoryDownloadFailed("X"), "下载 X 失败。"},
                      {zh.discordStatusConnected("Mia"), "已连接：Mia"},
                      {zh.playerLiked("X"), "已喜欢 X！！"},
                      {zh.storageDays(1), "1 天"},
                      {zh.localMusicTitle(), "本地音乐"},
                      {zh.lastfmApiSecret(), "API Secret"},
                      {zh.upNextItemsInQueue(1), "队列中有 1 首"},
                  });
}

// The three song counts mark the border between the forms: 0 and 1 take "गाना", and from 2 on it
// is "गाने".
TEST(TranslatedMessages, Hindi) {
  const AppLocalizations& hi = catalogue("hi");
  expectAll("hi", {
                      {hi.playlistSongCount(0), "0 गाना"},
                      {hi.playlistSongCount(1), "1 गाना"},
                      {hi.playlistSongCount(2), "2 गाने"},
                      {hi.upNextItemsInQueue(4), "कतार में 4 गाने हैं"},
                      {hi.playerSettingQualityHigh(), "उच्च (High)"},
                      {hi.pluginManagerApiKeysTitle(), "API Keys"},
                      {hi.buttonMore(), "और विकल्प"},
                      {hi.lastfmAuthenticatedAs(), "प्रमाणित:"},
                  });
}

// Checks what has to hold whatever the wording: the file extension, the app's name, version
// formats and line breaks. A translator is free to rephrase the rest without touching this test.
TEST(TranslatedMessages, FormsSharedByGroupsOfLanguages) {
  for (const AppLocale& locale : supportedLocales()) {
    const AppLocalizations& l10n = lookupAppLocalizations(locale);
    // Converted once, since the failure messages below stream a std::string and not a QString.
    const std::string code = locale.languageCode.toStdString();
    EXPECT_TRUE(l10n.pluginManagerEmpty().contains(".cvx")) << code;
    EXPECT_TRUE(l10n.pluginManagerEmpty().contains(u'\n')) << code;
    EXPECT_TRUE(l10n.onboardingTitle().contains("Corvane")) << code;
    EXPECT_TRUE(l10n.discordKindListening().contains("Corvane")) << code;
    EXPECT_TRUE(l10n.trayQuit().contains("Corvane")) << code;
    EXPECT_TRUE(l10n.feedUpdateTitle("1.4.0+42").startsWith("Corvane 1.4.0+42")) << code;
    // The spaced and the unspaced version formats must survive translation, and nothing may follow
    // the number in either message.
    EXPECT_TRUE(l10n.updateCurrentVersion("1.4.0", "42").endsWith("1.4.0 + 42")) << code;
    EXPECT_TRUE(l10n.updateVersion("1.4.0", "42").endsWith("1.4.0+42")) << code;
    EXPECT_TRUE(l10n.updateAvailableBody("1", "2").contains("\n\n")) << code;
    // Exactly one line break, so the text splits into two lines in each language.
    EXPECT_EQ(l10n.searchNoResults().count(u'\n'), 1) << code;
    EXPECT_TRUE(l10n.searchSearching().endsWith(u'…')) << code;
    // The error detail comes last, after an ASCII colon and a space, in Chinese and Japanese too.
    EXPECT_TRUE(l10n.localMusicScanFailed("E").endsWith(": E")) << code;
    // Even without a detail to insert, the message must still say something.
    EXPECT_EQ(l10n.smartReplaceApplyFailed("").isEmpty(), false) << code;
    // Whole numbers go in as plain digits in every language.
    EXPECT_TRUE(l10n.storageDays(1234).contains("1234")) << code;
  }
}

}  // namespace
}  // namespace corvane::app::l10n

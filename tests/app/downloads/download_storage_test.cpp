#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/services/download/download_storage.h"
#include "tests/app/downloads/downloads_test_support.h"

namespace corvane::app::downloads::testing {
namespace {

TEST(DownloadStorage, WhatCountsAsADocument) {
  struct Case {
    QString folder;
    bool document;
  };
  // The prefix decides, and by case: the bare scheme counts as a document, while a capital C makes
  // the text an ordinary path.
  const Case cases[] = {
      {"content://media/external/audio/12", true},
      {"content://", true},
      {"Content://media/external/audio/12", false},
      {"C:\\Users\\me\\Music", false},
      {"/home/me/Music", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DownloadStorage::isDocument(c.folder), c.document) << c.folder.toStdString();
}

TEST(DownloadStorage, MediaUriOfAFileAndOfADocument) {
  // A document's address is already complete, so the file name is ignored.
  EXPECT_EQ(DownloadStorage::mediaUri("content://media/audio/12", "ignored.mp3"),
            QUrl("content://media/audio/12"));
  // The space and the # must survive as part of the path; parsed as plain URL text, the # would
  // start a fragment.
  EXPECT_EQ(DownloadStorage::mediaUri("/music/a b", "song #1.mp3"),
            QUrl::fromLocalFile("/music/a b/song #1.mp3"));
}

TEST(DownloadStorage, PlainFilesExistAndAreDeletedOnce) {
  corvane::testing::TempDir dir;
  const QString folder = q(dir.path());
  corvane::testing::write_file(dir / "song.mp3", "x");
  EXPECT_TRUE(await(DownloadStorage::exists(folder, "song.mp3")));
  EXPECT_FALSE(await(DownloadStorage::exists(folder, "other.mp3")));
  await(DownloadStorage::remove(folder, "song.mp3"));
  EXPECT_FALSE(QFile::exists(folder + "/song.mp3"));
  // Already gone: no error.
  EXPECT_NO_THROW(await(DownloadStorage::remove(folder, "song.mp3")));
}

TEST(DownloadStorage, DocumentsGoThroughTheChannel) {
  const QString uri = "content://media/audio/12";
  ASSERT_FALSE(DownloadStorage::channelHandler());
  // Without a handler a query answers false, but a removal throws, since it can't be carried out.
  EXPECT_FALSE(await(DownloadStorage::exists(uri, "x.mp3"))) << "no handler: missing";
  EXPECT_THROW(await(DownloadStorage::remove(uri, "x.mp3")), MissingChannelHandlerError);

  QStringList calls;
  // The handler captures this by reference, so changing it below changes the next answer. It
  // starts as no answer.
  std::optional<QVariant> answer;
  DownloadStorage::channelHandler() =
      [&](QString method, QVariantMap arguments) -> QCoro::Task<std::optional<QVariant>> {
    calls << method + " " + arguments.value("uri").toString();
    co_return answer;
  };
  EXPECT_FALSE(await(DownloadStorage::exists(uri, "x.mp3"))) << "no answer counts as false";
  answer = QVariant(true);
  EXPECT_TRUE(await(DownloadStorage::exists(uri, "x.mp3")));
  await(DownloadStorage::remove(uri, "x.mp3"));
  // The call that threw earlier is not listed, because it had no handler to reach.
  EXPECT_EQ(calls, QStringList({"exists " + uri, "exists " + uri, "delete " + uri}));

  DownloadStorage::channelHandler() = [](QString,
                                         QVariantMap) -> QCoro::Task<std::optional<QVariant>> {
    throw std::runtime_error("storage refused");
    // Never reached, but co_return makes the lambda a coroutine, so the error surfaces when the
    // task is awaited and not at the call.
    co_return std::nullopt;
  };
  EXPECT_THROW(await(DownloadStorage::exists(uri, "x.mp3")), std::runtime_error)
      << "errors other than a missing handler reach the caller";
  // The handler would otherwise outlive this test and answer for later ones.
  DownloadStorage::channelHandler() = {};
}

TEST(DownloadStorage, FoldersOfDownloads) {
  corvane::testing::TempDir dir;
  const QString nested = q(dir / "a" / "b");
  const QDir prepared = await(DownloadStorage::prepareDirectory(nested));
  EXPECT_TRUE(prepared.exists()) << "the native side writes into it but does not make it";
  EXPECT_EQ(QDir::cleanPath(prepared.path()), QDir::cleanPath(nested));
  // The result is the folder of the file. No song.mp3 was written, so publish does not depend on
  // the file being there.
  EXPECT_EQ(await(DownloadStorage::publish(nested + "/song.mp3")), QDir::cleanPath(nested));
}

}  // namespace
}  // namespace corvane::app::downloads::testing

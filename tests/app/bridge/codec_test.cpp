/*
 * Pins the wire format and the value semantics of the generated types by comparing encoded values
 * with literal bytes and decoding bytes back. Values go out through encoded and a Serializer; bare
 * values come back through decoded and a Deserializer, and whole answers, with their leading
 * status byte, through answer. Integers are little-endian, an enum or union is a four-byte index,
 * a string or list starts with a four-byte count, and an optional starts with a presence byte. The
 * serializer's buffer has to be handed over and then freed by the native library.
 */
#include <gtest/gtest.h>

#include <QHash>

#include "tests/app/bridge/bridge_test_support.h"

namespace corvane::app::bridge {
namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

template <class F>
QByteArray encoded(F&& encode) {
  auto& exports = NativeLib::instance().exports();
  Serializer s(exports);
  encode(s);
  auto& b = s.argumentBuffer();
  // Copies the used bytes while the serializer still owns the buffer, since handOver gives it up.
  // The block is then freed with its capacity, not its used length, because that is its real size.
  QByteArray out(reinterpret_cast<const char*>(b.data()), b.used());
  const auto handed = b.handOver();
  exports.freeSync()(wire::SyncAnswer{handed.ptr, handed.capacity});
  return out;
}

template <class T>
T decoded(const QByteArray& bytes, T (*decode)(Deserializer&)) {
  Deserializer d(bytes);
  return decode(d);
}

// An answer message decoded as a call's answer would be.
template <class T>
T answer(const QByteArray& bytes, T (*decode)(Deserializer&), ErrorDecoder err = nullptr) {
  // With no error decoder, an error answer ends in the generic exception, so a test that expects
  // the typed error has to pass one.
  return decodeAnswer<T>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size()), SuccessDecoder<T>(decode), err);
}

using C = NativeLibCodec;

Track exampleTrack() {
  return Track(QStringLiteral("a"), QStringLiteral("b"), SharedList<ArtistSummary>(), std::nullopt,
               std::nullopt, Artwork(QString(), std::nullopt, std::nullopt, ImageLayout::square),
               std::nullopt, false, std::nullopt);
}

TEST(BridgeCodec, TheExampleTrackIsTwentyNineBytes) {
  // The id and title take 5 bytes each and the empty artists list 4, then the absent album and
  // duration 1 each. The artwork takes 10: an empty text of 4, two absent fields and a four-byte
  // layout index of 2. The url, explicit flag and lyrics take 1 each, so 5 + 5 + 4 + 2 + 10 + 3 =
  // 29.
  const QByteArray bytes =
      hex("01000000 61 01000000 62 00000000 00 00 00000000 00 00 02000000 00 00 00");
  ASSERT_EQ(bytes.size(), 29);
  EXPECT_EQ(encoded([](Serializer& s) { C::sse_encode_track(exampleTrack(), s); }), bytes);
  const Track t = decoded(bytes, &C::sse_decode_track);
  EXPECT_EQ(t.id(), QStringLiteral("a"));
  EXPECT_EQ(t.title(), QStringLiteral("b"));
  EXPECT_TRUE(t.artists()->isEmpty());
  EXPECT_EQ(t.thumbnail().layout(), ImageLayout::square);
  EXPECT_FALSE(t.lyrics().has_value());
  EXPECT_EQ(encoded([&](Serializer& s) { C::sse_encode_track(t, s); }), bytes);
}

TEST(BridgeCodec, PluginRequestsEncodeToTheirBytes) {
  struct Case {
    PluginRequest request;
    const char* bytes;
  };
  // A request is its own index, then the index of the command inside it, then that command's
  // fields. GetStreams with x gives 0, 4, the length 1 and 78, while GetHomeSections has no fields
  // and stops after 8 bytes. The number 10 is an optional single byte, so it becomes 01 0A.
  const Case cases[] = {
      {PluginRequest_ContentResolver(ContentResolverCommand_GetStreams(QStringLiteral("x"))),
       "00000000 04000000 01000000 78"},
      {PluginRequest_ContentResolver(ContentResolverCommand_GetHomeSections()),
       "00000000 0A000000"},
      {PluginRequest_SearchSuggestionProvider(
           SearchSuggestionCommand_GetDefaultSuggestions(quint8{10}, true)),
       "03000000 01000000 01 0A 01"},
      {PluginRequest_ContentResolver(ContentResolverCommand_Search(
           QStringLiteral("ab"), ContentSearchFilter::track, std::nullopt)),
       "00000000 05000000 02000000 6162 01000000 00"},
      {PluginRequest_ContentResolver(ContentResolverCommand_Search(
           QStringLiteral("ab"), ContentSearchFilter::track, QString())),
       "00000000 05000000 02000000 6162 01000000 01 00000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoded([&](Serializer& s) { C::sse_encode_plugin_request(c.request, s); }),
              hex(c.bytes))
        << c.request.toString().toStdString();
  }
  // These two differ just in the page token: absent is 00, present but empty is 01 with a length
  // of 0. Equality has to keep them apart as the wire does.
  EXPECT_NE(cases[3].request, cases[4].request);
}

TEST(BridgeCodec, PresenceActivitiesStartWithTheKindAndEndWithTheButton) {
  EXPECT_EQ(encoded([](Serializer& s) { C::sse_encode_opt_box_autoadd_discord_activity({}, s); }),
            hex("00"));
  const DiscordActivity activity(
      DiscordActivityKind::listening, DiscordStatusDisplay::details, QStringLiteral("T"),
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, QStringLiteral("Playing"), DiscordProgress(5, std::nullopt),
      SharedList<DiscordButton>(
          QList<DiscordButton>{DiscordButton(QStringLiteral("L"), QStringLiteral("u"))}));
  const QByteArray bytes =
      encoded([&](Serializer& s) { C::sse_encode_discord_activity(activity, s); });
  // The kind is index 0, the display is index 2 and the title is one letter, 54. The fields
  // between the title and the progress are not checked here.
  EXPECT_TRUE(bytes.startsWith(hex("00000000 02000000 01000000 54"))) << bytes.toHex().data();
  // The progress without a length, then one button: its label and address.
  EXPECT_TRUE(bytes.endsWith(hex("01 05000000 00 01000000 01000000 4C 01000000 75")))
      << bytes.toHex().data();
}

TEST(BridgeCodec, PresenceAbsenceAndWidthsDecodeAsSent) {
  // year absent and year 0 differ; headers absent and present-but-empty differ.
  const auto album = [](std::optional<quint32> year) {
    return AlbumSummary(QStringLiteral("i"), QStringLiteral("t"), SharedList<ArtistSummary>(),
                        std::nullopt, std::nullopt, year, std::nullopt);
  };
  const QByteArray absent =
      encoded([&](Serializer& s) { C::sse_encode_album_summary(album({}), s); });
  const QByteArray zero = encoded([&](Serializer& s) { C::sse_encode_album_summary(album(0), s); });
  // The last byte is the absent field after the year. Before it stands 00 for no year, or 01 and
  // four zero bytes for year 0.
  EXPECT_EQ(absent.right(2), hex("00 00"));
  EXPECT_EQ(zero.right(6), hex("01 00000000 00"));
  EXPECT_FALSE(decoded(absent, &C::sse_decode_album_summary).year().has_value());
  EXPECT_EQ(decoded(zero, &C::sse_decode_album_summary).year(), 0u);

  // The two sources share their first 13 bytes. After them, 00 means no headers and 01 00000000
  // means a header list with no entries; the closing 00 is the next optional field.
  const QByteArray noHeaders = hex("01000000 75 02000000 00000000 00 00");
  const QByteArray emptyHeaders = hex("01000000 75 02000000 00000000 01 00000000 00");
  const auto streams = [&](const QByteArray& one) {
    return decoded(hex("01000000") + one, &C::sse_decode_list_stream_source);
  };
  EXPECT_FALSE(streams(noHeaders)[0].headers().has_value());
  EXPECT_TRUE(streams(emptyHeaders)[0].headers()->get().isEmpty());

  const QByteArray max = hex("01 FFFFFFFFFFFFFFFF");
  // The top value shows that the read is unsigned and a full 64 bits wide.
  EXPECT_EQ(decoded(max, &C::sse_decode_opt_u_64), std::optional<quint64>(18446744073709551615ULL));
  EXPECT_TRUE(decoded(hex("02"), &C::sse_decode_bool));
}

TEST(BridgeCodec, AnswersOfEveryKind) {
  // The leading 00 is success and 14 is index 20, a variant without fields, so the answer ends
  // there.
  EXPECT_EQ(answer(hex("00 14000000"), &C::sse_decode_plugin_response),
            PluginResponse(PluginResponse_Ack()));
  const auto none = answer(hex("00 0D000000 00"), &C::sse_decode_plugin_response);
  EXPECT_FALSE(none.as<PluginResponse_LyricsResult>().field0().has_value());
  EXPECT_TRUE(answer(hex("00 0C000000 00000000"), &C::sse_decode_plugin_response)
                  .as<PluginResponse_Segments>()
                  .field0()
                  .isEmpty());
  // An index without a variant throws instead of falling back to a default, and FFFFFFFF is
  // treated the same way as 21.
  EXPECT_THROW(answer(hex("00 15000000"), &C::sse_decode_plugin_response),
               BridgeUnimplementedError);
  EXPECT_THROW(answer(hex("00 FFFFFFFF"), &C::sse_decode_plugin_response),
               BridgeUnimplementedError);
  // An ImageLayout index of 5 fails the whole answer.
  EXPECT_THROW(answer(hex("00 00000000 00 00 05000000"), &C::sse_decode_artwork), BridgeRangeError);
  // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one. Next, a length of 5 meets a
  // single remaining byte, and last, an answer is too short even for its status byte.
  EXPECT_THROW(answer(hex("00 02000000 C328"), &C::sse_decode_String), BridgeFormatError);
  EXPECT_THROW(answer(hex("00 05000000 61"), &C::sse_decode_String), BridgeRangeError);
  EXPECT_THROW(answer(hex(""), &C::sse_decode_String), BridgeRangeError);

  try {
    answer(hex("01 03000000 626164"), &C::sse_decode_bool, &C::sse_decode_String);
    FAIL();
  } catch (const NativeError& e) {
    EXPECT_EQ(e.text(), QStringLiteral("bad"));
  }
  // Without an error type the same answer is the generic exception, naming the bytes.
  try {
    answer(hex("01 03000000 626164"), &C::sse_decode_bool);
    FAIL();
  } catch (const BridgeGenericException& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("62 61 64"))) << e.what();
  }
  // Status 03 is a native panic, with its text following. 07 is not a known status and gives the
  // generic exception, even with no body.
  EXPECT_THROW(answer(hex("03 04000000 626f6f6d"), &C::sse_decode_bool), NativePanicException);
  EXPECT_THROW(answer(hex("07"), &C::sse_decode_bool), BridgeGenericException);
}

TEST(BridgeCodec, KeysRequiredKeepsFirstPositionsAndLastValues) {
  const QByteArray requirement1 = hex("01000000 31 00 00");
  const QByteArray requirement2 = hex("01000000 32 00 01");
  // Three entries arrive with the keys b, a, b. The repeated b replaces the first one's value but
  // keeps its place, which leaves b with description 2 and then a.
  const QByteArray map = hex("03000000") + hex("01000000 62") + requirement1 + hex("01000000 61") +
                         requirement1 + hex("01000000 62") + requirement2;
  const auto decodedMap = decoded(map, &C::sse_decode_Map_String_key_requirement_None);
  ASSERT_EQ(decodedMap.size(), 2);
  EXPECT_EQ(decodedMap.entries()[0].first, QStringLiteral("b"));
  EXPECT_EQ(decodedMap.entries()[0].second.description(), QStringLiteral("2"));
  EXPECT_TRUE(decodedMap.entries()[0].second.isSecret());
  EXPECT_EQ(decodedMap.entries()[1].first, QStringLiteral("a"));
  EXPECT_TRUE(decoded(hex("00000000"), &C::sse_decode_Map_String_key_requirement_None).isEmpty());
}

TEST(BridgeValues, RecordsCompareListsByIdentityAndUnionsByElements) {
  const QByteArray trackBytes =
      encoded([](Serializer& s) { C::sse_encode_track(exampleTrack(), s); });
  const Track first = decoded(trackBytes, &C::sse_decode_track);
  const Track second = decoded(trackBytes, &C::sse_decode_track);
  EXPECT_NE(first, second);  // each decode makes its own artists list
  EXPECT_EQ(first, first);
  // Passing the same artists list object along is what makes this copy equal; a new list with the
  // same contents would not be.
  const Track rebuilt(first.id(), first.title(), first.artists(), first.album(), first.durationMs(),
                      first.thumbnail(), first.url(), first.isExplicit(), first.lyrics());
  EXPECT_EQ(rebuilt, first);
  EXPECT_EQ(qHash(rebuilt), qHash(first));

  // This summary carries no list, so two separate decodes are equal by value.
  const QByteArray chart = hex("01000000 01000000 63 01000000 74 00 00");
  EXPECT_EQ(decoded(chart, &C::sse_decode_list_chart_summary),
            decoded(chart, &C::sse_decode_list_chart_summary));
  const QByteArray paged = hex("00000000 00");
  EXPECT_NE(decoded(paged, &C::sse_decode_paged_tracks),
            decoded(paged, &C::sse_decode_paged_tracks));

  // Streams answers compare element by element, and a stream with headers by its list object.
  const QByteArray plain = hex("00 04000000 01000000 01000000 75 02000000 00000000 00 00");
  const QByteArray withHeaders =
      hex("00 04000000 01000000 01000000 75 02000000 00000000 01 00000000 00");
  EXPECT_EQ(answer(plain, &C::sse_decode_plugin_response),
            answer(plain, &C::sse_decode_plugin_response));
  EXPECT_NE(answer(withHeaders, &C::sse_decode_plugin_response),
            answer(withHeaders, &C::sse_decode_plugin_response));

  const ContentImporterCommand a = ContentImporterCommand_CanHandleUrl(QStringLiteral("u"));
  const ContentImporterCommand b = ContentImporterCommand_CanHandleUrl(QStringLiteral("u"));
  const ContentImporterCommand c = ContentImporterCommand_GetTracks(QStringLiteral("u"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  EXPECT_NE(a, c);
  // A set lookup finds b through a because equal values also hash alike, as checked above.
  QSet<ContentImporterCommand> inFlight{a};
  EXPECT_TRUE(inFlight.contains(b));
}

TEST(BridgeValues, TextForms) {
  struct Case {
    QString text;
    const char* expected;
  };
  // The text is the type, a dot, the variant, and its fields by name in parentheses. Plain enums
  // have no parentheses, text values are not quoted, an absent optional prints null, and nested
  // values print their own full form.
  const Case cases[] = {
      {toString(PluginType::contentResolver), "PluginType.contentResolver"},
      {toString(ImageLayout::square), "ImageLayout.square"},
      {ContentResolverCommand(ContentResolverCommand_Search(
                                  QStringLiteral("ab"), ContentSearchFilter::track, std::nullopt))
           .toString(),
       "ContentResolverCommand.search(query: ab, filter: ContentSearchFilter.track, pageToken: "
       "null)"},
      {ContentResolverCommand(ContentResolverCommand_GetHomeSections()).toString(),
       "ContentResolverCommand.getHomeSections()"},
      {PluginRequest(PluginRequest_ChartProvider(ChartProviderCommand_GetCharts())).toString(),
       "PluginRequest.chartProvider(field0: ChartProviderCommand.getCharts())"},
      {PluginResponse(PluginResponse_Ack()).toString(), "PluginResponse.ack()"},
      {PluginResponse(PluginResponse_CanHandle(true)).toString(),
       "PluginResponse.canHandle(field0: true)"},
      {PluginManagerEvent(
           PluginManagerEvent_PluginLoaded(QStringLiteral("p"), PluginType::chartProvider))
           .toString(),
       "PluginManagerEvent.pluginLoaded(id: p, pluginType: PluginType.chartProvider)"},
      {PluginManagerEvent(PluginManagerEvent_ManagerInitialized()).toString(),
       "PluginManagerEvent.managerInitialized()"},
      {DownloadManagerEvent(DownloadManagerEvent_RecoverySummary(1, 2)).toString(),
       "DownloadManagerEvent.recoverySummary(restored: 1, cleaned: 2)"},
      {DownloadManagerEvent(DownloadManagerEvent_TaskRemoved(QStringLiteral("t"))).toString(),
       "DownloadManagerEvent.taskRemoved(taskId: t)"},
      {Suggestion(Suggestion_Query(QStringLiteral("q"))).toString(), "Suggestion.query(field0: q)"},
      {toString(PluginInstallStatus::alreadyInstalled), "PluginInstallStatus.alreadyInstalled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text.toStdString(), c.expected);
}

TEST(BridgeValues, PatternsCallTheOneHandlerOfTheVariant) {
  const MediaItem item = MediaItem_Playlist(PlaylistSummary(
      QStringLiteral("p"), QStringLiteral("t"), std::nullopt,
      Artwork(QString(), std::nullopt, std::nullopt, ImageLayout::square), std::nullopt));
  const QString which = item.when<QString>({
      .track = [](const Track&) { return QStringLiteral("track"); },
      .album = [](const AlbumSummary&) { return QStringLiteral("album"); },
      .artist = [](const ArtistSummary&) { return QStringLiteral("artist"); },
      .playlist = [](const PlaylistSummary& p) { return p.id(); },
  });
  EXPECT_EQ(which, QStringLiteral("p"));

  const DownloadManagerEvent removed = DownloadManagerEvent_TaskRemoved(QStringLiteral("t1"));
  // map passes the variant object itself, where when passes its content. The id t1 has length 2, a
  // number no other handler returns, so 2 proves both the choice of handler and its argument.
  const int tag = removed.map<int>({
      .taskUpdated = [](const DownloadManagerEvent_TaskUpdated&) { return 0; },
      .taskCompletedPendingAck =
          [](const DownloadManagerEvent_TaskCompletedPendingAck&) { return 1; },
      .taskRemoved = [](const DownloadManagerEvent_TaskRemoved& e) { return e.taskId().size(); },
      .recoverySummary = [](const DownloadManagerEvent_RecoverySummary&) { return 3; },
  });
  EXPECT_EQ(tag, 2);
}

// The buffer starts at 8 bytes and grows to twice its size or what is needed when a write would
// reach its capacity: the arguments of loadPlugin(manager 7, "abc", chartProvider).
TEST(BridgeCalls, ArgumentBuffersGrowAsTheWorkedExampleSays) {
  auto& exports = NativeLib::instance().exports();
  Serializer s(exports);
  EXPECT_EQ(s.argumentBuffer().capacity(), 8);
  // Eight bytes would reach the capacity of 8, so it doubles to 16. The text's length and letters
  // bring the use to 15, still below 16, and the four-byte type makes 19, so it doubles again to
  // 32.
  s.write_u64(7);
  EXPECT_EQ(s.argumentBuffer().capacity(), 16);
  C::sse_encode_String(QStringLiteral("abc"), s);
  EXPECT_EQ(s.argumentBuffer().used(), 15);
  C::sse_encode_plugin_type(PluginType::chartProvider, s);
  EXPECT_EQ(s.argumentBuffer().capacity(), 32);
  EXPECT_EQ(s.argumentBuffer().used(), 19);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(s.argumentBuffer().data()), 19),
            hex("0700000000000000 03000000 616263 01000000"));
  // Ownership leaves the serializer here, and a second handover is an error. The caller now has to
  // free the block, with the capacity it was given.
  const auto handed = s.argumentBuffer().handOver();
  EXPECT_THROW(s.argumentBuffer().handOver(), BridgeStateError);
  exports.freeSync()(wire::SyncAnswer{handed.ptr, handed.capacity});
}

}  // namespace
}  // namespace corvane::app::bridge

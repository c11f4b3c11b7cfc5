/*
 * Checks the download helpers that turn loosely written quality labels, MIME types, stream
 * addresses and track data into fixed labels, file extensions and file names, and that decide
 * whether a stream can still be used. The table tests print the failing input next to the
 * mismatch. Two tests are tied together: the eight hex digits in the expected file names are the
 * low half of a hash value checked in the SipHash test.
 */
#include "native/api/downloader/utils.h"

#include <gtest/gtest.h>

#include <regex>

namespace corvane::native::downloader {
namespace {

plugin::ArtistSummary artist(std::string name) {
  plugin::ArtistSummary a;
  a.name = std::move(name);
  return a;
}

TEST(DownloadUtils, QualityLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"low", "Low"},       {" LOW ", "Low"},       {"High", "High"}, {"hIgH\t", "High"},
      {"medium", "Medium"}, {"Lossless", "Medium"}, {"", "Medium"},   {"best", "Medium"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_quality_label(in), out) << in;
}

TEST(DownloadUtils, AudioExtensions) {
  // Text with no usable extension gives nullopt, such as an unknown MIME type or a name with a
  // slash, while an unknown plain word like wma passes through.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {".FLAC", "flac"},
      {"audio/mpeg; codecs=mp3", "mp3"},
      {"  ..oga ", "ogg"},
      {"alac", "m4a"},
      {"mp4", "mp4"},
      {"wma", "wma"},
      {"audio/x-ms-wma", std::nullopt},
      {"", std::nullopt},
      {" ; x", std::nullopt},
      {"a+b-9", "a+b-9"},
      {"../x", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_audio_extension(in), out) << in;
}

TEST(DownloadUtils, ExtensionOfAStream) {
  struct Case {
    std::optional<std::string> format;
    const char* url;
    const char* ext;
  };
  // A format that yields an extension wins over the address. Otherwise the suffix of the path
  // counts and the query does not, so song.MP3?sig=a.ogg gives mp3. With no suffix at all the
  // result is m4a.
  const Case cases[] = {
      {"audio/mpeg;codecs=\"mp3\"", "https://h/x", "mp3"},
      {"Audio/X-Unknown", "https://h/a.flac", "flac"},  // not an extension: the address decides
      {std::nullopt, "https://h/song.MP3?sig=a.ogg", "mp3"},
      {std::nullopt, "https://h/track.oga", "ogg"},
      {std::nullopt, "https://h/track", "m4a"},
      {std::nullopt, "https://h/mp3", "m4a"},
      {"", "https://h/a.opus", "opus"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_file_extension(c.format, c.url), c.ext) << c.url;
}

TEST(DownloadUtils, FileNameParts) {
  // Two bytes, C2 85, encode one control character and become one underscore. A part with nothing
  // left after trimming dots and spaces becomes "unknown".
  const std::pair<std::string, std::string> cases[] = {
      {"AC/DC: Live?", "AC_DC_ Live_"},
      {" . .. ", "unknown"},
      {"abc. ", "abc"},
      {"a\\b|c*d\"e<f>g", "a_b_c_d_e_f_g"},
      {std::string("x\x01y\x7fz", 5), "x_y_z"},
      {"caf\xc3\xa9\xc2\x85", "caf\xc3\xa9_"},
      {"..", "unknown"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name_part(in, 70), out) << in;
  EXPECT_EQ(sanitize_file_name_part(std::string(80, 'x'), 70), std::string(70, 'x'));
  // Characters, not bytes; the cut may leave a trailing space.
  EXPECT_EQ(sanitize_file_name_part("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");
  EXPECT_EQ(sanitize_file_name_part("ab cd", 3), "ab ");
}

TEST(DownloadUtils, SipHashMatchesTheReference) {
  // Reference values of SipHash-1-3 with zero keys.
  EXPECT_EQ(siphash13("\xff"), 0x30406ea523c53defULL);
  // The low 32 bits, a878e6bd, are the tag expected in file names for the id p::a, so the name is
  // built from the id plus a 0xff byte.
  EXPECT_EQ(siphash13("p::a\xff"), 0x14b9e5bca878e6bdULL);
  EXPECT_EQ(siphash13("track-1234567890\xff"), 0xf5efcafd400d9e7eULL);
}

TEST(DownloadUtils, DownloadFileNames) {
  plugin::Track t;
  t.id = "p::a";
  t.title = "Song";
  EXPECT_EQ(build_download_file_name(t, ".mp3"), "Song - Unknown Artist [a878e6bd].mp3");
  t.artists = {artist("")};
  EXPECT_EQ(build_download_file_name(t, "mp3"), "Song - unknown [a878e6bd].mp3");
  // Two empty names join to ", ", which is not empty and so escapes the "unknown" fallback; only
  // its trailing space is trimmed.
  t.artists = {artist(""), artist("")};
  EXPECT_EQ(build_download_file_name(t, "mp3"), "Song - , [a878e6bd].mp3");
  t.artists = {artist("A/B"), artist("C")};
  t.title = "../../etc";
  const std::string name = build_download_file_name(t, "flac");
  EXPECT_EQ(name, ".._.._etc - A_B, C [a878e6bd].flac");
  EXPECT_EQ(name.find('/'), std::string::npos);
  // Title and artists stay the same here, so only the id's hash keeps the two downloads apart.
  t.id = "p::b";
  EXPECT_NE(build_download_file_name(t, "flac"), name);
}

TEST(DownloadUtils, StreamUsability) {
  plugin::StreamSource s;
  s.url = " https://h/a ";
  EXPECT_TRUE(is_stream_usable(s, 1000));
  s.url = "HTTPS://h/a";
  EXPECT_FALSE(is_stream_usable(s, 1000));
  s.url = "ftp://h/a";
  EXPECT_FALSE(is_stream_usable(s, 1000));
  s.url = "http://h/a";
  // A stream must outlive the given time by more than 60: 1061 - 1000 = 61 passes, 60 does not.
  s.expires_at = 1061;
  EXPECT_TRUE(is_stream_usable(s, 1000));
  s.expires_at = 1060;
  EXPECT_FALSE(is_stream_usable(s, 1000));
  s.expires_at = 1030;
  EXPECT_FALSE(is_stream_usable(s, 1000));
}

}  // namespace
}  // namespace corvane::native::downloader

#include "native/api/downloader/tagging.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "native/utils/adts_file.h"
#include "tests/native/downloader/download_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::downloader {
namespace {

using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_file;

std::string le32(std::uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// 8 kHz mono 16-bit PCM, 100 samples of silence.
std::string wav_bytes() {
  const std::string fmt = std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(16000) +
                          std::string("\x02\x00\x10\x00", 4);
  const std::string data(200, '\0');
  const std::string body = "WAVEfmt " + le32(16) + fmt + "data" + le32(200) + data;
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A stream description of 44.1 kHz stereo 16-bit and no frames.
std::string flac_bytes() {
  std::string info = std::string("\x10\x00\x10\x00", 4) + std::string(6, '\0') +
                     std::string("\x0a\xc4\x42\xf0\x00\x00\x00\x00", 8) + std::string(16, '\0');
  return "fLaC" + std::string("\x80\x00\x00\x22", 4) + info;
}

std::string mp3_file_bytes() {
  std::string out;
  for (int i = 0; i < 6; ++i) out += std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0');
  return out;
}

// An ID3v2.4 tag of `size` bytes after its header, all padding, as one with a large cover is.
std::string id3v2_tag(std::uint32_t size) {
  return std::string("ID3\x04\0\0", 6) +
         std::string{static_cast<char>((size >> 21) & 0x7f), static_cast<char>((size >> 14) & 0x7f),
                     static_cast<char>((size >> 7) & 0x7f), static_cast<char>(size & 0x7f)} +
         std::string(size, '\0');
}

plugin::Track track() {
  plugin::Track t;
  t.id = "p::1";
  t.title = "Title";
  t.artists.resize(2);
  t.artists[0].name = "A";
  t.artists[1].name = "B";
  return t;
}

const CoverPicture kCover{"image/jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4}};

TEST(Tagging, ContainersAreTaggedWithTheirOwnTags) {
  TempDir dir;
  const auto wav = (dir / "a.wav").string();
  const auto flac = (dir / "a.flac").string();
  write_file(wav, wav_bytes());
  write_file(flac, flac_bytes());
  EXPECT_EQ(probe_audio_container(wav), AudioContainer::Wav);
  EXPECT_EQ(probe_audio_container(flac), AudioContainer::Flac);
  ASSERT_TRUE(tag_downloaded_file(wav, track(), kCover));
  ASSERT_TRUE(tag_downloaded_file(flac, track(), kCover));
  {
    TagLib::RIFF::WAV::File file(wav.c_str());
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), "Title");
    EXPECT_EQ(file.ID3v2Tag()->artist().to8Bit(true), "A, B");
    EXPECT_EQ(file.ID3v2Tag()->frameList("APIC").size(), 1u);
  }
  {
    TagLib::FLAC::File file(flac.c_str());
    ASSERT_TRUE(file.xiphComment());
    EXPECT_EQ(file.xiphComment()->title().to8Bit(true), "Title");
    ASSERT_EQ(file.pictureList().size(), 1u);
    EXPECT_EQ(file.pictureList().front()->mimeType().to8Bit(), "image/jpeg");
    EXPECT_EQ(file.pictureList().front()->type(), TagLib::FLAC::Picture::FrontCover);
  }
}

TEST(Tagging, TaggingAgainReplacesTheFrontCoverOnly) {
  TempDir dir;
  const auto mp3 = (dir / "a.mp3").string();
  write_file(mp3, mp3_file_bytes());
  {
    TagLib::MPEG::File file(mp3.c_str());
    auto* back = new TagLib::ID3v2::AttachedPictureFrame;
    back->setType(TagLib::ID3v2::AttachedPictureFrame::BackCover);
    back->setPicture(TagLib::ByteVector("back"));
    file.ID3v2Tag(true)->addFrame(back);
    file.save();
  }
  ASSERT_TRUE(tag_downloaded_file(mp3, track(), kCover));
  ASSERT_TRUE(tag_downloaded_file(mp3, track(), CoverPicture{"image/png", {1, 2, 3}}));
  // A failed artwork leaves the file tagged and is the answer.
  auto failed = tag_downloaded_file(mp3, track(), std::string("Artwork request failed"));
  EXPECT_EQ(failed.error(), "Artwork request failed");
  TagLib::MPEG::File file(mp3.c_str());
  int front = 0;
  int back = 0;
  for (auto* frame : file.ID3v2Tag()->frameList("APIC")) {
    auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
      ++front;
      EXPECT_EQ(apic->mimeType().to8Bit(), "image/png");
    } else {
      ++back;
    }
  }
  EXPECT_EQ(front, 1);
  EXPECT_EQ(back, 1);
}

TEST(Tagging, AdtsGetsAnId3v2TagInFrontOfItsFramesWhichStayAsTheyWere) {
  TempDir dir;
  // Without a tag, and with the one FFmpeg's muxer writes (whose genre is kept).
  const std::string plain = (dir / "plain.aac").string();
  const std::string tagged = (dir / "tagged.aac").string();
  testing::adts_tone(plain);
  testing::adts_tone(tagged, "-metadata title=Old -metadata genre=Jazz -write_id3v2 1");
  plugin::Track full = track();
  full.album.emplace();
  full.album->title = "Album";
  full.album->year = 2011;
  full.lyrics = plugin::Lyrics{"words", std::nullopt, std::nullopt};
  const CoverPicture png{"image/png", {testing::kOnePixelPng.begin(), testing::kOnePixelPng.end()}};

  for (const std::string& path : {plain, tagged}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(probe_audio_container(path), AudioContainer::Aac);
    const std::string before = read_file(path);
    const std::string frames = before.substr(testing::id3v2_end(before));
    ASSERT_TRUE(tag_downloaded_file(path, full, kCover));
    // Tagging again replaces the front cover.
    ASSERT_TRUE(tag_downloaded_file(path, full, png));

    const std::string after = read_file(path);
    EXPECT_TRUE(after.substr(testing::id3v2_end(after)) == frames) << "the audio is untouched";
    EXPECT_TRUE(testing::decodes_cleanly(path));
    EXPECT_EQ(testing::ffmpeg_tags(path), "title=Title\nartist=A, B\nalbum=Album\ndate=2011\n");

    TagLib::FileStream stream(path.c_str(), true);
    utils::AdtsFile file(&stream);
    ASSERT_TRUE(file.isValid() && file.hasID3v2Tag());
    TagLib::ID3v2::Tag* tag = file.tag();
    EXPECT_EQ(tag->frameList("USLT").size(), 1u);
    EXPECT_EQ(tag->genre().to8Bit(true), path == tagged ? "Jazz" : "");
    const auto pictures = tag->frameList("APIC");
    ASSERT_EQ(pictures.size(), 1u);
    auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    EXPECT_EQ(apic->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    EXPECT_EQ(apic->mimeType().to8Bit(), "image/png");
    EXPECT_EQ(apic->picture().size(), png.data.size());
    EXPECT_GT(file.length_ms(), 900u);
    EXPECT_LT(file.length_ms(), 1200u);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2)
      << "nothing is left beside the files";

  // A file that cannot be written beside the download leaves the download as it was.
  std::filesystem::create_directory(plain + ".tagging");
  const std::string kept = read_file(plain);
  plugin::Track other = full;
  other.title = "Other";
  const auto failed = tag_downloaded_file(plain, other, kCover);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to save metadata to '" + plain + "': "))
      << failed.error();
  EXPECT_TRUE(read_file(plain) == kept);
  EXPECT_TRUE(std::filesystem::is_directory(plain + ".tagging")) << "what was there stays";
}

TEST(Tagging, ProbesAndSignatures) {
  TempDir dir;
  const std::pair<std::string, std::optional<AudioContainer>> files[] = {
      {std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\x01\x1e\x01vorbis" +
           std::string(30, '\0'),
       AudioContainer::OggVorbis},
      {std::string("OggS\0\x02", 6) + std::string(20, '\0') + "\x01\x13OpusHead" +
           std::string(30, '\0'),
       AudioContainer::OggOpus},
      {"ID3\x04" + std::string("\0\0\0\0\0\x0a", 6) + std::string(10, '\0') + "fLaC" +
           std::string(40, '\0'),
       AudioContainer::Flac},
      {std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(9, '\0') +
           std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(9, '\0'),
       AudioContainer::Aac},
      // Behind a tag larger than the first bytes read.
      {id3v2_tag(200000) + "fLaC" + std::string(40, '\0'), AudioContainer::Flac},
      {id3v2_tag(200000) + std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) +
           std::string(9, '\0') + std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) +
           std::string(9, '\0'),
       AudioContainer::Aac},
      {"MAC " + std::string(40, '\0'), AudioContainer::Ape},
      {"wvpk" + std::string(40, '\0'), AudioContainer::WavPack},
      {"FORM" + le32(40) + "AIFF" + std::string(32, '\0'), AudioContainer::Aiff},
      {std::string(64, 'x'), std::nullopt},
      {"", std::nullopt},
  };
  int n = 0;
  for (const auto& [bytes, container] : files) {
    const auto path = (dir / std::to_string(n++)).string();
    write_file(path, bytes);
    EXPECT_EQ(probe_audio_container(path), container) << n;
  }
  EXPECT_EQ(probe_audio_container((dir / "absent").string()), std::nullopt);

  using B = std::vector<std::uint8_t>;
  EXPECT_EQ(image_mime_type(B{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}), "image/png");
  EXPECT_EQ(image_mime_type(B{'G', 'I', 'F', '8', '9', 'a', 0, 0}), "image/gif");
  EXPECT_EQ(image_mime_type(B{'M', 'M', 0, '*', 0, 0, 0, 0}), "image/tiff");
  EXPECT_EQ(image_mime_type(B{'B', 'M', 0, 0, 0, 0, 0, 0}), "image/bmp");
  EXPECT_EQ(image_mime_type(B{0xFF, 0xD8, 0xFF}), std::nullopt) << "fewer than 8 bytes";
  EXPECT_EQ(image_mime_type(B{'<', 's', 'v', 'g', ' ', '/', '>', ' '}), std::nullopt);
}

}  // namespace
}  // namespace corvane::native::downloader

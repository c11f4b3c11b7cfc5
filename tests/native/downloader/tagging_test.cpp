#include "native/api/downloader/tagging.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "tests/support/temp_dir.h"

namespace corvane::native::downloader {
namespace {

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

std::string mp3_bytes() {
  std::string out;
  for (int i = 0; i < 6; ++i) out += std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0');
  return out;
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
  write_file(mp3, mp3_bytes());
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

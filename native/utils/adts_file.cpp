#include "native/utils/adts_file.h"

#include <taglib/id3v2header.h>

#include <array>

namespace corvane::native::utils {
namespace {

constexpr std::array<unsigned, 13> kSampleRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                   22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::size_t kHeaderBytes = 7;
constexpr unsigned kSamplesPerBlock = 1024;
constexpr long kWalkBlock = 64 * 1024;
constexpr unsigned long kCopyBlock = 1 << 20;

// The size of the ID3v2 tag at `offset`, header and footer included; 0 without one.
long id3v2_size_at(TagLib::File& file, long offset) {
  file.seek(offset);
  const TagLib::ByteVector head = file.readBlock(TagLib::ID3v2::Header::size());
  if (head.size() < TagLib::ID3v2::Header::size() || !head.startsWith("ID3")) return 0;
  const TagLib::ID3v2::Header header(head);
  return header.tagSize() == 0 ? 0 : static_cast<long>(header.completeTagSize());
}

}  // namespace

std::optional<AdtsFrame> adts_frame(const std::uint8_t* b, std::size_t size) {
  if (size < kHeaderBytes) return std::nullopt;
  // Twelve sync bits, then the version bit, and a layer of 0.
  if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return std::nullopt;
  const bool crc = (b[1] & 0x01) == 0;
  const unsigned rate_index = (b[2] >> 2) & 0x0F;
  if (rate_index >= kSampleRates.size()) return std::nullopt;
  const std::size_t length = ((b[3] & 0x03u) << 11) | (b[4] << 3) | (b[5] >> 5);
  if (length < kHeaderBytes + (crc ? 2 : 0)) return std::nullopt;
  const unsigned blocks = (b[6] & 0x03u) + 1;
  return AdtsFrame{length, kSampleRates[rate_index], blocks * kSamplesPerBlock};
}

AdtsFile::AdtsFile(TagLib::IOStream* stream) : TagLib::File(stream) {
  if (!isOpen()) {
    setValid(false);
    return;
  }
  tag_end_ = id3v2_size_at(*this, 0);
  has_tag_ = tag_end_ > 0;
  tag_ = has_tag_ ? std::make_unique<TagLib::ID3v2::Tag>(this, 0)
                  : std::make_unique<TagLib::ID3v2::Tag>();
  long audio = tag_end_;
  while (const long stacked = id3v2_size_at(*this, audio)) audio += stacked;

  // Walk the frames a block at a time; whatever follows the last one (an ID3v1 or APE tag) ends
  // the walk.
  const long end = length();
  long offset = audio;
  long block_start = 0;
  TagLib::ByteVector block;
  std::uint64_t samples = 0;
  unsigned rate = 0;
  int frames = 0;
  while (offset + static_cast<long>(kHeaderBytes) <= end) {
    if (offset + static_cast<long>(kHeaderBytes) > block_start + static_cast<long>(block.size())) {
      seek(offset);
      block = readBlock(kWalkBlock);
      block_start = offset;
    }
    const auto* at = reinterpret_cast<const std::uint8_t*>(block.data()) + (offset - block_start);
    const auto frame =
        adts_frame(at, block.size() - static_cast<std::size_t>(offset - block_start));
    if (!frame) break;
    if (frames == 0) rate = frame->sample_rate;
    samples += frame->samples;
    offset += static_cast<long>(frame->length);
    ++frames;
  }
  // One frame counts only when it ends the file.
  setValid(frames >= 2 || (frames == 1 && offset == end));
  if (rate > 0) length_ms_ = samples * 1000 / rate;
}

AdtsFile::~AdtsFile() = default;

TagLib::ID3v2::Tag* AdtsFile::tag() const { return tag_.get(); }

bool AdtsFile::hasID3v2Tag() const { return has_tag_; }

std::uint64_t AdtsFile::length_ms() const { return length_ms_; }

bool AdtsFile::write_to(std::ostream& out) {
  if (!isValid()) return false;
  const TagLib::ByteVector rendered = tag_->render();
  out.write(rendered.data(), static_cast<std::streamsize>(rendered.size()));
  seek(tag_end_);
  for (;;) {
    const TagLib::ByteVector chunk = readBlock(kCopyBlock);
    if (chunk.isEmpty()) break;
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  return static_cast<bool>(out) && tell() == length();
}

}  // namespace corvane::native::utils

#pragma once

// AAC in ADTS frames, which the tag library does not read: its one tag is an ID3v2 tag in
// front of the first frame, read and rendered with the tag library's own ID3v2 classes.

#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>

namespace corvane::native::utils {

// One ADTS frame header.
struct AdtsFrame {
  std::size_t length;    // of the whole frame, header included
  unsigned sample_rate;  // in Hz
  unsigned samples;      // per channel, in the frame's raw data blocks
};

// The ADTS frame header at the start of `data`; none when the bytes are not one.
std::optional<AdtsFrame> adts_frame(const std::uint8_t* data, std::size_t size);

class AdtsFile final : public TagLib::File {
 public:
  // Reads the ID3v2 tag at the start, if there is one, and walks the frames after it (and after
  // any further ID3v2 tags stacked there). Valid when a frame follows the tags and is followed in
  // turn by another frame or by the end of the file.
  explicit AdtsFile(TagLib::IOStream* stream);
  ~AdtsFile() override;

  // The ID3v2 tag; an empty one, rendered by write_to(), when the file has none.
  TagLib::ID3v2::Tag* tag() const override;
  bool hasID3v2Tag() const;

  // The play length: the frames' samples at the first frame's sample rate.
  std::uint64_t length_ms() const;
  // The length is length_ms(): the tag library's properties type cannot carry it.
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }

  // The file with its tag as it is now: the rendered tag, then every byte that followed the old
  // tag, unchanged. The caller writes it beside the file and renames it over the file, so that
  // a failure leaves the old one whole; saving in place is not offered (save() is false).
  bool write_to(std::ostream& out);
  bool save() override { return false; }

 private:
  std::unique_ptr<TagLib::ID3v2::Tag> tag_;
  bool has_tag_ = false;
  long tag_end_ = 0;  // where the first tag ends: write_to() keeps everything from here
  std::uint64_t length_ms_ = 0;
};

}  // namespace corvane::native::utils

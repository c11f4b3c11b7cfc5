#include "native/api/downloader/tagging.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "native/utils/adts_file.h"
#include "native/utils/text.h"

namespace corvane::native::downloader {
namespace {

constexpr std::size_t kProbeBytes = 64 * 1024;

bool has_at(const std::vector<std::uint8_t>& b, std::size_t at, std::string_view text) {
  if (at + text.size() > b.size()) return false;
  return std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

// The size of an ID3v2 tag at the start, header and footer included; 0 without one.
std::size_t id3v2_length(const std::vector<std::uint8_t>& b) {
  if (b.size() < 10 || !has_at(b, 0, "ID3")) return 0;
  std::size_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (b[i] & 0x80) return 0;
    size = (size << 7) | b[i];
  }
  const bool footer = (b[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

// An ADTS frame header at `at` whose length leads to another frame header (or the end).
bool adts_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at >= b.size()) return false;
  const auto frame = utils::adts_frame(b.data() + at, b.size() - at);
  if (!frame) return false;
  const std::size_t next = at + frame->length;
  if (next + 2 > b.size()) return next >= b.size();
  return b[next] == 0xFF && (b[next + 1] & 0xF6) == 0xF0;
}

std::optional<AudioContainer> probe_ogg(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 27 > b.size()) return std::nullopt;
  const std::size_t segments = b[at + 26];
  const std::size_t packet = at + 27 + segments;
  if (has_at(b, packet, "\x01vorbis")) return AudioContainer::OggVorbis;
  if (has_at(b, packet, "OpusHead")) return AudioContainer::OggOpus;
  if (has_at(b, packet, "Speex   ")) return AudioContainer::OggSpeex;
  return std::nullopt;
}

// The bytes that tell the file's container. An ID3v2 tag in front is passed over by its
// declared size: one with cover art in it is often larger than the probe, which would then
// see only the tag.
std::vector<std::uint8_t> read_head(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  const auto read_from = [&](std::size_t offset) {
    std::vector<std::uint8_t> head(kProbeBytes);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
  };
  std::vector<std::uint8_t> head = read_from(0);
  const std::size_t tag = id3v2_length(head);
  return tag > 0 ? read_from(tag) : head;
}

TagLib::ByteVector byte_vector(const std::vector<std::uint8_t>& data) {
  return TagLib::ByteVector(reinterpret_cast<const char*>(data.data()),
                            static_cast<unsigned>(data.size()));
}

TagLib::String utf8(std::string_view text) {
  return TagLib::String(std::string(text), TagLib::String::UTF8);
}

// The generic items of the track; only those the track has are set. The tag's own type is
// needed: the base class knows only the basic fields.
template <typename TagType>
void set_items(TagType& tag, const plugin::Track& track) {
  TagLib::PropertyMap map = tag.properties();
  map.replace("TITLE", TagLib::StringList(utf8(track.title)));
  std::string artists;
  for (std::size_t i = 0; i < track.artists.size(); ++i) {
    if (i > 0) artists += ", ";
    artists += track.artists[i].name;
  }
  if (!artists.empty()) map.replace("ARTIST", TagLib::StringList(utf8(artists)));
  if (track.album) {
    map.replace("ALBUM", TagLib::StringList(utf8(track.album->title)));
    if (track.album->year) {
      map.replace("DATE", TagLib::StringList(utf8(std::to_string(*track.album->year))));
    }
  }
  if (track.lyrics) {
    const std::optional<std::string>& plain = track.lyrics->plain;
    const std::optional<std::string>& synced = track.lyrics->synced;
    const std::optional<std::string>* chosen =
        (plain && !utils::is_blank(*plain)) ? &plain : &synced;
    if (*chosen && !utils::is_blank(**chosen)) {
      map.replace("LYRICS", TagLib::StringList(utf8(**chosen)));
    }
    if (track.lyrics->copyright && !utils::is_blank(*track.lyrics->copyright)) {
      map.replace("COMMENT", TagLib::StringList(utf8(*track.lyrics->copyright)));
    }
  }
  tag.setProperties(map);
}

void set_id3v2_cover(TagLib::ID3v2::Tag& tag, const CoverPicture& picture) {
  const TagLib::ID3v2::FrameList frames = tag.frameList("APIC");
  for (TagLib::ID3v2::Frame* frame : frames) {
    auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (apic && apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
      tag.removeFrame(frame, true);
    }
  }
  auto apic = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
  apic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  apic->setDescription("Cover");
  apic->setMimeType(utf8(picture.mime_type));
  apic->setPicture(byte_vector(picture.data));
  tag.addFrame(apic.release());
}

void set_ape_cover(TagLib::APE::Tag& tag, const CoverPicture& picture) {
  TagLib::ByteVector value("Cover");
  value.append('\0');
  value.append(byte_vector(picture.data));
  tag.setItem("COVER ART (FRONT)", TagLib::APE::Item("COVER ART (FRONT)", value, true));
}

std::unique_ptr<TagLib::FLAC::Picture> flac_picture(const CoverPicture& picture) {
  auto p = std::make_unique<TagLib::FLAC::Picture>();
  p->setType(TagLib::FLAC::Picture::FrontCover);
  p->setDescription("Cover");
  p->setMimeType(utf8(picture.mime_type));
  p->setData(byte_vector(picture.data));
  return p;
}

template <typename Owner>
void replace_flac_front_covers(Owner& owner, const CoverPicture& picture) {
  const auto pictures = owner.pictureList();
  for (TagLib::FLAC::Picture* p : pictures) {
    if (p->type() == TagLib::FLAC::Picture::FrontCover) owner.removePicture(p, true);
  }
  owner.addPicture(flac_picture(picture).release());
}

void set_mp4_cover(TagLib::MP4::Tag& tag, const CoverPicture& picture) {
  TagLib::MP4::CoverArt::Format format = TagLib::MP4::CoverArt::Unknown;
  if (picture.mime_type == "image/jpeg") format = TagLib::MP4::CoverArt::JPEG;
  if (picture.mime_type == "image/png") format = TagLib::MP4::CoverArt::PNG;
  if (picture.mime_type == "image/bmp") format = TagLib::MP4::CoverArt::BMP;
  if (picture.mime_type == "image/gif") format = TagLib::MP4::CoverArt::GIF;
  // MP4 covers carry no picture kind: every one of them is the front cover.
  TagLib::MP4::CoverArtList list;
  list.append(TagLib::MP4::CoverArt(format, byte_vector(picture.data)));
  tag.setItem("covr", TagLib::MP4::Item(list));
}

}  // namespace

std::string_view container_extension(AudioContainer container) {
  switch (container) {
    case AudioContainer::Aac:
      return "aac";
    case AudioContainer::Aiff:
      return "aiff";
    case AudioContainer::Ape:
      return "ape";
    case AudioContainer::Flac:
      return "flac";
    case AudioContainer::Mpeg:
      return "mp3";
    case AudioContainer::Mp4:
      return "m4a";
    case AudioContainer::Mpc:
      return "mpc";
    case AudioContainer::OggOpus:
      return "opus";
    case AudioContainer::OggVorbis:
      return "ogg";
    case AudioContainer::OggSpeex:
      return "spx";
    case AudioContainer::Wav:
      return "wav";
    case AudioContainer::WavPack:
      return "wv";
  }
  return "";
}

std::optional<AudioContainer> probe_audio_container_bytes(const std::vector<std::uint8_t>& b,
                                                          const std::string& path) {
  if (b.size() >= 12) {
    if (has_at(b, 0, "RIFF") && has_at(b, 8, "WAVE")) return AudioContainer::Wav;
    if (has_at(b, 0, "FORM") && (has_at(b, 8, "AIFF") || has_at(b, 8, "AIFC"))) {
      return AudioContainer::Aiff;
    }
    if (has_at(b, 4, "ftyp")) return AudioContainer::Mp4;
  }
  const std::size_t start = id3v2_length(b);
  if (has_at(b, start, "fLaC")) return AudioContainer::Flac;
  if (has_at(b, start, "OggS")) return probe_ogg(b, start);
  if (has_at(b, start, "MAC ")) return AudioContainer::Ape;
  if (has_at(b, start, "MPCK") || has_at(b, start, "MP+")) return AudioContainer::Mpc;
  if (has_at(b, start, "wvpk")) return AudioContainer::WavPack;
  if (adts_at(b, start)) return AudioContainer::Aac;
  // MPEG frame headers are easily imitated by other bytes; the tag library checks that a
  // second frame follows where the first one says.
  if (!path.empty()) {
    TagLib::FileStream stream(path.c_str(), true);
    if (stream.isOpen() && TagLib::MPEG::File::isSupported(&stream)) return AudioContainer::Mpeg;
  }
  return std::nullopt;
}

std::optional<AudioContainer> probe_audio_container(const std::string& path) {
  bool ok = false;
  const auto head = read_head(path, ok);
  if (!ok || head.empty()) return std::nullopt;
  return probe_audio_container_bytes(head, path);
}

std::optional<std::string> image_mime_type(const std::vector<std::uint8_t>& b) {
  if (b.size() < 8) return std::nullopt;
  if (has_at(b, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (b[0] == 0xFF && b[1] == 0xD8) return "image/jpeg";
  if (has_at(b, 0, "GIF87a") || has_at(b, 0, "GIF89a")) return "image/gif";
  if (has_at(b, 0, "BM")) return "image/bmp";
  if (has_at(b, 0, std::string_view("II*\0", 4)) || has_at(b, 0, std::string_view("MM\0*", 4))) {
    return "image/tiff";
  }
  return std::nullopt;
}

namespace {

// What every container's writer works on: the open file, the track's fields and the cover to
// embed, if any. A writer answers whether the tag library saved the file.
struct TagJob {
  TagLib::FileStream& stream;
  const plugin::Track& track;
  const CoverPicture* picture;
};
using Saved = std::expected<bool, std::string>;

const char* const kInvalidFile =
    "Cannot parse audio file for tagging: not a valid file of its format";
const char* const kNoTag = "Failed to create metadata tag";

// An MPEG file keeps the APE tag it has when it has no ID3v2 tag; otherwise ID3v2.
Saved tag_mpeg(const TagJob& job) {
  TagLib::MPEG::File file(&job.stream, TagLib::ID3v2::FrameFactory::instance(), true);
  if (!file.isValid()) return std::unexpected(kInvalidFile);
  if (!file.hasID3v2Tag() && file.hasAPETag()) {
    TagLib::APE::Tag* tag = file.APETag(false);
    set_items(*tag, job.track);
    if (job.picture) set_ape_cover(*tag, *job.picture);
  } else {
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (!tag) return std::unexpected(kNoTag);
    set_items(*tag, job.track);
    if (job.picture) set_id3v2_cover(*tag, *job.picture);
  }
  return file.save();
}

Saved tag_wav(const TagJob& job) {
  TagLib::RIFF::WAV::File file(&job.stream, true);
  if (!file.isValid()) return std::unexpected(kInvalidFile);
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
  if (!tag) return std::unexpected(kNoTag);
  set_items(*tag, job.track);
  if (job.picture) set_id3v2_cover(*tag, *job.picture);
  return file.save();
}

Saved tag_aiff(const TagJob& job) {
  TagLib::RIFF::AIFF::File file(&job.stream, true);
  if (!file.isValid()) return std::unexpected(kInvalidFile);
  TagLib::ID3v2::Tag* tag = file.tag();
  if (!tag) return std::unexpected(kNoTag);
  set_items(*tag, job.track);
  if (job.picture) set_id3v2_cover(*tag, *job.picture);
  return file.save();
}

Saved tag_flac(const TagJob& job) {
  TagLib::FLAC::File file(&job.stream, TagLib::ID3v2::FrameFactory::instance(), true);
  if (!file.isValid()) return std::unexpected(kInvalidFile);
  TagLib::Ogg::XiphComment* tag = file.xiphComment(true);
  if (!tag) return std::unexpected(kNoTag);
  set_items(*tag, job.track);
  if (job.picture) replace_flac_front_covers(file, *job.picture);
  return file.save();
}

// Vorbis, Opus and Speex streams: a Xiph comment with FLAC picture blocks.
template <class OggFile>
Saved tag_ogg(const TagJob& job) {
  OggFile file(&job.stream, true);
  TagLib::Ogg::XiphComment* tag = file.tag();
  if (!file.isValid()) return std::unexpected(kInvalidFile);
  if (!tag) return std::unexpected(kNoTag);
  set_items(*tag, job.track);
  if (job.picture) replace_flac_front_covers(*tag, *job.picture);
  return file.save();
}

Saved tag_mp4(const TagJob& job) {
  TagLib::MP4::File file(&job.stream, true);
  if (!file.isValid()) return std::unexpected(kInvalidFile);
  TagLib::MP4::Tag* tag = file.tag();
  if (!tag) return std::unexpected(kNoTag);
  set_items(*tag, job.track);
  if (job.picture) set_mp4_cover(*tag, *job.picture);
  return file.save();
}

// Monkey's Audio, Musepack and WavPack files: an APE tag.
template <class ApeTaggedFile>
Saved tag_ape_tagged(const TagJob& job) {
  ApeTaggedFile file(&job.stream, true);
  TagLib::APE::Tag* tag = file.APETag(true);
  if (!file.isValid()) return std::unexpected(kInvalidFile);
  if (!tag) return std::unexpected(kNoTag);
  set_items(*tag, job.track);
  if (job.picture) set_ape_cover(*tag, *job.picture);
  return file.save();
}

Saved tag_container(AudioContainer container, const TagJob& job) {
  switch (container) {
    case AudioContainer::Mpeg:
      return tag_mpeg(job);
    case AudioContainer::Aac:
      break;  // write_tags hands it to tag_adts
    case AudioContainer::Wav:
      return tag_wav(job);
    case AudioContainer::Aiff:
      return tag_aiff(job);
    case AudioContainer::Flac:
      return tag_flac(job);
    case AudioContainer::OggVorbis:
      return tag_ogg<TagLib::Ogg::Vorbis::File>(job);
    case AudioContainer::OggOpus:
      return tag_ogg<TagLib::Ogg::Opus::File>(job);
    case AudioContainer::OggSpeex:
      return tag_ogg<TagLib::Ogg::Speex::File>(job);
    case AudioContainer::Mp4:
      return tag_mp4(job);
    case AudioContainer::Ape:
      return tag_ape_tagged<TagLib::APE::File>(job);
    case AudioContainer::Mpc:
      return tag_ape_tagged<TagLib::MPC::File>(job);
    case AudioContainer::WavPack:
      return tag_ape_tagged<TagLib::WavPack::File>(job);
  }
  return false;
}

std::string system_error_text() {
  return std::error_code(errno, std::generic_category()).message();
}

// ADTS: the tag in front of the frames, written with the audio into a file beside this one that
// then replaces it, so that a failure on the way leaves the download as it was.
Saved tag_adts(const std::string& path, const plugin::Track& track, const CoverPicture* picture) {
  namespace fs = std::filesystem;
  const std::string temp = path + ".tagging";
  std::error_code ignored;
  {
    TagLib::FileStream stream(path.c_str(), true);
    utils::AdtsFile file(&stream);
    if (!file.isValid()) return std::unexpected(kInvalidFile);
    set_items(*file.tag(), track);
    if (picture) set_id3v2_cover(*file.tag(), *picture);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      return std::unexpected("Failed to save metadata to '" + path + "': " + system_error_text());
    }
    bool written = file.write_to(out);
    out.close();
    if (!written || out.fail()) {
      const std::string reason = system_error_text();
      fs::remove(temp, ignored);
      return std::unexpected("Failed to save metadata to '" + path + "': " + reason);
    }
  }
  fs::permissions(temp, fs::status(path, ignored).permissions(), ignored);
  std::error_code renamed;
  fs::rename(temp, path, renamed);
  if (renamed) {
    fs::remove(temp, ignored);
    return std::unexpected("Failed to save metadata to '" + path + "': " + renamed.message());
  }
  return true;
}

// ADTS is written beside the file; the tag library rewrites every other container in place.
Saved write_tags(AudioContainer container, const std::string& path, const plugin::Track& track,
                 const CoverPicture* picture) {
  if (container == AudioContainer::Aac) return tag_adts(path, track, picture);
  TagLib::FileStream stream(path.c_str(), false);
  if (!stream.isOpen() || stream.readOnly()) {
    return std::unexpected("Cannot open '" + path + "' for tagging: the file is not writable");
  }
  return tag_container(container, TagJob{stream, track, picture});
}

}  // namespace

std::expected<void, std::string> tag_downloaded_file(const std::string& path,
                                                     const plugin::Track& track,
                                                     const ArtworkOutcome& artwork) {
  bool readable = false;
  const auto head = read_head(path, readable);
  if (!readable) {
    return std::unexpected("Cannot open '" + path + "' for tagging: " + system_error_text());
  }
  const auto container = probe_audio_container_bytes(head, path);
  if (!container) return std::unexpected("Cannot determine audio format for '" + path + "'");

  const Saved saved = write_tags(*container, path, track, std::get_if<CoverPicture>(&artwork));
  if (!saved) return std::unexpected(saved.error());
  if (!*saved) {
    return std::unexpected("Failed to save metadata to '" + path +
                           "': the tag writer could not write the file");
  }
  if (const auto* error = std::get_if<std::string>(&artwork)) return std::unexpected(*error);
  return {};
}

}  // namespace corvane::native::downloader

#include "native/api/local_music/local_music.h"

#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "native/api/local_music/cover_cache.h"
#include "native/utils/adts_file.h"
#include "native/utils/files.h"
#include "native/utils/log.h"
#include "native/utils/text.h"

namespace corvane::native::local_music {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "LocalMusic";

struct Picture {
  bool front = false;
  TagLib::ByteVector data;
};

std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }

std::string system_text(int error) { return std::strerror(error); }

// The tags a file holds, its format's primary tag first.
std::vector<TagLib::Tag*> tags_of(TagLib::File* file) {
  std::vector<TagLib::Tag*> tags;
  const auto add = [&](bool present, TagLib::Tag* tag) {
    if (present && tag) tags.push_back(tag);
  };
  if (auto* f = dynamic_cast<utils::AdtsFile*>(file)) {
    add(f->hasID3v2Tag(), f->tag());
  } else if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
    add(f->hasID3v2Tag(), f->ID3v2Tag());
    add(f->hasAPETag(), f->APETag());
    add(f->hasID3v1Tag(), f->ID3v1Tag());
  } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
    add(f->hasXiphComment() || !f->pictureList().isEmpty(), f->xiphComment(true));
    add(f->hasID3v2Tag(), f->ID3v2Tag());
    add(f->hasID3v1Tag(), f->ID3v1Tag());
  } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
    add(f->hasMP4Tag(), f->tag());
  } else if (auto* f = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
    add(f->hasXiphComment(), f->tag());
  } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    add(f->hasID3v2Tag(), f->ID3v2Tag());
    add(f->hasInfoTag(), f->InfoTag());
  } else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    add(f->hasID3v2Tag(), f->tag());
  } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
    add(f->hasAPETag(), f->APETag());
    add(f->hasID3v1Tag(), f->ID3v1Tag());
  } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
    add(f->hasAPETag(), f->APETag());
    add(f->hasID3v1Tag(), f->ID3v1Tag());
  } else if (auto* f = dynamic_cast<TagLib::MPC::File*>(file)) {
    add(f->hasAPETag(), f->APETag());
    add(f->hasID3v1Tag(), f->ID3v1Tag());
  } else if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
    add(f->hasID3v2Tag(), f->ID3v2Tag());
    add(f->hasID3v1Tag(), f->ID3v1Tag());
  } else if (file->tag() && !file->tag()->isEmpty()) {
    // Ogg Vorbis, Opus and Speex always carry their comment header; ASF its attributes.
    tags.push_back(file->tag());
  } else if (dynamic_cast<TagLib::Ogg::File*>(file) || dynamic_cast<TagLib::ASF::File*>(file)) {
    add(true, file->tag());
  }
  return tags;
}

std::vector<Picture> pictures_of(TagLib::File* file, TagLib::Tag* tag) {
  std::vector<Picture> out;
  if (auto* id3 = dynamic_cast<TagLib::ID3v2::Tag*>(tag)) {
    for (auto* frame : id3->frameList("APIC")) {
      if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
        out.push_back(
            {apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover, apic->picture()});
      }
    }
  } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(tag)) {
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
      for (auto* p : flac->pictureList()) {
        out.push_back({p->type() == TagLib::FLAC::Picture::FrontCover, p->data()});
      }
    }
    for (auto* p : xiph->pictureList()) {
      out.push_back({p->type() == TagLib::FLAC::Picture::FrontCover, p->data()});
    }
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(tag)) {
    if (mp4->contains("covr")) {
      for (const auto& art : mp4->item("covr").toCoverArtList()) out.push_back({false, art.data()});
    }
  } else if (auto* ape = dynamic_cast<TagLib::APE::Tag*>(tag)) {
    // Binary items "Cover Art (...)": a file name, a zero byte, then the picture.
    for (const auto& [key, item] : ape->itemListMap()) {
      if (item.type() != TagLib::APE::Item::Binary || !key.startsWith("COVER ART")) continue;
      const TagLib::ByteVector value = item.binaryData();
      const int zero = value.find('\0');
      if (zero < 0) continue;
      out.push_back({key == "COVER ART (FRONT)", value.mid(static_cast<unsigned>(zero) + 1)});
    }
  } else if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(tag)) {
    for (const auto& attribute : asf->attribute("WM/Picture")) {
      const TagLib::ASF::Picture p = attribute.toPicture();
      if (p.isValid()) out.push_back({p.type() == TagLib::ASF::Picture::FrontCover, p.picture()});
    }
  }
  return out;
}

// The tag's own item map: the base class's covers only the common fields, with the artists
// joined into one text.
TagLib::PropertyMap items_of(TagLib::Tag* tag) {
  if (auto* t = dynamic_cast<TagLib::ID3v2::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<TagLib::Ogg::XiphComment*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<TagLib::APE::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<TagLib::MP4::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<TagLib::ASF::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<TagLib::ID3v1::Tag*>(tag)) return t->properties();
  return tag->properties();
}

std::optional<std::string> first_value(const TagLib::PropertyMap& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->second.isEmpty()) return std::nullopt;
  return utf8(it->second.front());
}

std::optional<std::string> cover_of(TagLib::File* file, TagLib::Tag* tag,
                                    const std::string& artwork_dir) {
  const std::vector<Picture> pictures = pictures_of(file, tag);
  if (pictures.empty()) return std::nullopt;
  const auto front =
      std::find_if(pictures.begin(), pictures.end(), [](const Picture& p) { return p.front; });
  const Picture& chosen = front != pictures.end() ? *front : pictures.front();
  if (chosen.data.isEmpty()) return std::nullopt;
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(chosen.data.data()), chosen.data.size());
  return store_cover(bytes, artwork_dir);
}

// The file as `open_without_waiting` opens it, under the name given: its path, whose extension
// is the first guess at its type, or no name, so that its type is told by its content alone.
class ReadStream final : public TagLib::FileStream {
 public:
  ReadStream(int fd, std::string name) : TagLib::FileStream(fd, true), name_(std::move(name)) {}
  TagLib::FileName name() const override { return name_.c_str(); }

 private:
  std::string name_;
};

// Every stream a reading opened; they outlive the readers that read from them.
using Streams = std::vector<std::unique_ptr<TagLib::FileStream>>;

TagLib::FileStream* open_stream(const std::string& path, bool named, Streams& streams) {
  const auto fd = utils::open_without_waiting(path);
  if (!fd) return nullptr;
  auto stream = std::make_unique<ReadStream>(*fd, named ? path : std::string());
  if (!stream->isOpen()) {
    ::close(*fd);  // a stream that did not take the descriptor leaves it open
    return nullptr;
  }
  streams.push_back(std::move(stream));
  return streams.back().get();
}

bool mpeg_without_frames(TagLib::File* file) {
  auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file);
  return mpeg && mpeg->firstFrameOffset() < 0;
}

// The reader of the file's type. The type comes from the extension first and from the content
// when that fails. The MPEG reader takes any bytes, so an MPEG file without a single frame counts
// as a failed guess. ADTS, which the tag library does not know, has a reader of its own: tried
// first for an ".aac" name, last for any other.
TagLib::FileRef open_reader(const std::string& path, Streams& streams) {
  const auto by_content = [&] { return open_stream(path, false, streams); };
  const auto read_as_adts = [&]() -> TagLib::FileRef {
    TagLib::FileStream* content = by_content();
    if (!content) return {};
    auto adts = std::make_unique<utils::AdtsFile>(content);
    if (!adts->isValid()) return {};
    return TagLib::FileRef(adts.release());
  };
  std::string extension = fs::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool aac_name = extension == ".aac";
  if (aac_name) {
    if (TagLib::FileRef ref = read_as_adts(); !ref.isNull()) return ref;
  }
  TagLib::FileRef ref;
  if (TagLib::FileStream* named = open_stream(path, true, streams)) {
    ref = TagLib::FileRef(named, true, TagLib::AudioProperties::Average);
  }
  if (!ref.isNull() && mpeg_without_frames(ref.file())) {
    ref = TagLib::FileRef();
    if (TagLib::FileStream* content = by_content()) {
      ref = TagLib::FileRef(content, true, TagLib::AudioProperties::Average);
    }
    if (!ref.isNull() && mpeg_without_frames(ref.file())) ref = TagLib::FileRef();
  }
  if (aac_name || (!ref.isNull() && ref.file()->isValid())) return ref;
  return read_as_adts();
}

// Opening and peeking at the file first tells apart the failures the tag reader would fold
// into one.
std::optional<std::string> check_readable(const std::string& path) {
  const auto fd = utils::open_without_waiting(path);
  if (!fd) return "Cannot open '" + path + "': " + fd.error();
  char head[16];
  const ssize_t n = ::read(*fd, head, sizeof head);
  const int read_error = errno;
  ::close(*fd);
  if (n < 0) return "Cannot detect format for '" + path + "': " + system_text(read_error);
  return std::nullopt;
}

std::optional<std::string> title_from_file_name(const std::string& path) {
  const fs::path p(path);
  if (!p.has_filename()) return std::nullopt;
  const fs::path stem = p.stem();
  if (stem.empty()) return std::nullopt;
  return utils::to_utf8_lossy(stem.string());
}

// Depth first, in the order the file system lists the entries.
void walk(const fs::path& dir, const std::string& artwork_dir, std::vector<LocalTrackMeta>& out,
          std::vector<std::pair<dev_t, ino_t>>& descent) {
  // Links may lead back into a folder being walked; such a folder is not entered again.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return;
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (std::find(descent.begin(), descent.end(), id) != descent.end()) return;
  descent.push_back(id);

  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  const fs::directory_iterator end;
  while (!ec && it != end) {
    const fs::path entry = it->path();
    std::error_code kind_ec;
    if (!utils::is_valid_utf8(entry.native())) {
      // Paths travel to the app as text: one name that is not UTF-8 would fail the whole scan,
      // and a lossy copy of it would name a file that does not exist.
      log::warning(kLog, "Skipped an entry whose name is not valid UTF-8: " +
                             utils::to_utf8_lossy(entry.native()));
    } else if (fs::is_directory(entry, kind_ec)) {
      walk(entry, artwork_dir, out, descent);
    } else if (fs::is_regular_file(entry, kind_ec)) {
      // FIFOs, sockets and devices are no audio files, and opening one may wait for good.
      const std::string extension = entry.extension().string();
      if (extension.size() > 1 && utils::is_valid_utf8(extension) &&
          is_audio_extension(extension.substr(1))) {
        if (auto meta = read_track_meta(entry.string(), artwork_dir)) {
          out.push_back(std::move(*meta));
        }
      }
    }
    it.increment(ec);
  }
  descent.pop_back();
}

}  // namespace

void scan_audio_dir(const std::string& dir, const std::string& artwork_dir,
                    std::vector<LocalTrackMeta>& out) {
  std::vector<std::pair<dev_t, ino_t>> descent;
  walk(dir, artwork_dir, out, descent);
}

bool is_audio_extension(const std::string& extension) {
  static constexpr std::array<std::string_view, 15> kExtensions = {
      "mp3", "flac", "m4a", "ogg", "opus", "wav", "aac", "aiff",
      "wv",  "ape",  "mpc", "oga", "spx",  "wma", "webm"};
  std::string lower = extension;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(kExtensions.begin(), kExtensions.end(), lower) != kExtensions.end();
}

std::optional<std::uint32_t> parse_year(const std::string& text) {
  const std::string_view rest = utils::trim_white_space(text);
  // Trimming both ends is harmless: only the leading digits are read.
  std::uint32_t year = 0;
  std::size_t digits = 0;
  while (digits < 4 && digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    year = year * 10 + static_cast<std::uint32_t>(rest[digits] - '0');
    ++digits;
  }
  if (digits != 4) return std::nullopt;
  return year;
}

std::expected<LocalTrackMeta, std::string> read_track_meta(const std::string& path,
                                                           const std::string& artwork_dir) {
  if (auto failure = check_readable(path)) return std::unexpected(std::move(*failure));
  Streams streams;  // declared first: they outlive the reader
  const TagLib::FileRef ref = open_reader(path, streams);
  if (ref.isNull() || !ref.file()->isValid()) {
    return std::unexpected("Cannot read tags for '" + path +
                           "': not an audio file of a supported format");
  }
  TagLib::File* file = ref.file();

  LocalTrackMeta meta;
  meta.path = path;
  std::uint64_t length_ms = 0;
  if (const auto* adts = dynamic_cast<const utils::AdtsFile*>(file)) {
    length_ms = adts->length_ms();
  } else if (const auto* props = ref.audioProperties()) {
    length_ms = static_cast<std::uint64_t>(std::max(props->lengthInMilliseconds(), 0));
  }
  if (length_ms > 0) meta.duration_ms = length_ms;

  const std::vector<TagLib::Tag*> tags = tags_of(file);
  TagLib::Tag* tag = tags.empty() ? nullptr : tags.front();
  if (tag) {
    const TagLib::PropertyMap map = items_of(tag);
    meta.title = first_value(map, "TITLE");
    if (const auto it = map.find("ARTIST"); it != map.end()) {
      for (const auto& artist : it->second) meta.artists.push_back(utf8(artist));
    }
    meta.album = first_value(map, "ALBUM");
    meta.album_artist = first_value(map, "ALBUMARTIST");
    meta.genre = first_value(map, "GENRE");
    // The recording date is read only when there is no year item at all.
    if (const auto year = first_value(map, "YEAR")) {
      meta.year = parse_year(*year);
    } else if (const auto date = first_value(map, "DATE")) {
      meta.year = parse_year(*date);
    }
    meta.artwork_path = cover_of(file, tag, artwork_dir);
  }
  if (!meta.title) meta.title = title_from_file_name(path);

  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  meta.file_size = ec ? 0 : static_cast<std::uint64_t>(size);
  return meta;
}

std::vector<LocalTrackMeta> scan_audio_files(const std::vector<std::string>& folders,
                                             const std::string& artwork_dir) {
  std::vector<LocalTrackMeta> out;
  for (const std::string& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    scan_audio_dir(folder, artwork_dir, out);
  }
  return out;
}

}  // namespace corvane::native::local_music

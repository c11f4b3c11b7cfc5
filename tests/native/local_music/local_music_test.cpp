/*
 * Tests reading tags, durations and covers from audio files, and scanning folders for them,
 * against real files on disk. One-second tones are made with ffmpeg once per process; a test
 * copies the tones it needs into its own temporary folder, tags them through TagLib and reads them
 * back with the code under test. Expected cover names are computed from the SHA-256 of the
 * embedded picture, so the tests can tell which picture was chosen. The last test calls the cover
 * store directly under a file size limit, to make a write fail halfway.
 */
#include "native/api/local_music/local_music.h"

#include <gtest/gtest.h>
// The test decodes and writes images with its own private copy of stb.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "native/api/local_music/cover_cache.h"
#include "native/utils/log.h"
#include "native/utils/text.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::local_music {
namespace {

namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_file;

// Short sine tones made once for the whole program; each test copies what it needs.
class Sounds {
 public:
  // The function-local static is built on the first call, so ffmpeg does not run until a test asks
  // for a tone, and then just once.
  static const Sounds& get() {
    static const Sounds sounds;
    return sounds;
  }
  // Builds the path without checking that such a tone was made; a wrong extension shows up when
  // the copy fails.
  fs::path operator[](const std::string& extension) const { return dir_ / ("tone." + extension); }

 private:
  // Uses EXPECT because a gtest ASSERT returns from the function, which a constructor does not
  // allow. The MP3 is made without an ID3v2 header so that the tests for untagged files start from
  // a bare stream. Opus overrides the common 22050 Hz because its encoder does not take that rate.
  Sounds() {
    make("mp3", "-id3v2_version 0");
    make("flac", "");
    make("ogg", "-c:a libvorbis");
    make("wav", "");
    make("m4a", "-c:a aac");
    make("opus", "-c:a libopus -ar 48000");
    make("aac", "-c:a aac -f adts");
    // A WAV with a header but no samples. It is not named "tone.", so operator[] cannot reach it
    // and its test goes through the parent folder of another tone.
    const std::string empty =
        "ffmpeg -v error -y -f lavfi -i anullsrc=r=8000:cl=mono -t 0 "
        "-fflags +bitexact '" +
        (dir_ / "empty.wav").string() + "'";
    EXPECT_EQ(std::system(empty.c_str()), 0);
  }
  // The extra options stand after the common ones and before the output name, so they apply to the
  // output and a repeated option such as -ar takes the later value. Dropping the metadata keeps
  // titles out of the fresh tones.
  void make(const std::string& extension, const std::string& options) {
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -ar 22050 -ac 1 "
        "-fflags +bitexact -map_metadata -1 " +
        options + " '" + (*this)[extension].string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Holds the generated files for as long as the static object lives, which is until the program
  // ends.
  TempDir dir_;
};

// Creates the parent folders first, so tests can ask for nested paths in one step, and replaces a
// file that is already there.
fs::path copy_sound(const std::string& extension, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(Sounds::get()[extension], to, fs::copy_options::overwrite_existing);
  return to;
}

// Files that are no files: a FIFO (whose open by name waits for a writer), a socket and a link
// to a device, each under an audio name.
std::vector<fs::path> special_files(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path fifo = folder / "pipe.mp3";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket = folder / "socket.flac";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A Unix socket address has a small fixed buffer for the path, so a very long temporary folder
  // name would not fit. The strict comparison leaves room for the closing zero.
  EXPECT_LT(socket.native().size(), sizeof address.sun_path);
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  // Binding is what creates the socket's file; nothing ever listens on it.
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the socket's file stays
  const fs::path device = folder / "null.ogg";
  fs::create_symlink("/dev/null", device);
  // The order matters: the error test picks these out by index.
  return {fifo, socket, device};
}

// Encodes a picture of one uniform colour in memory. Different sizes give different bytes and so
// different cover names, which is how the tests tell pictures apart.
std::string png(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4, 0x80);
  std::string out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        // Appends rather than assigns, so the result is whole even if the encoder hands over its
        // data in pieces.
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
      },
      &out, width, height, 4, pixels.data(), width * 4);
  return out;
}

// Passes the length along, since picture data contains zero bytes that would end a C string early.
TagLib::ByteVector bytes(const std::string& s) {
  return TagLib::ByteVector(s.data(), static_cast<unsigned>(s.size()));
}

// What a test wants in a file, independent of the format. A key holds a list so that one item can
// have several values, such as two artists.
struct Tags {
  std::map<std::string, std::vector<std::string>> items;
  // (front cover, bytes) in the order they are stored.
  std::vector<std::pair<bool, std::string>> pictures;
};

TagLib::PropertyMap property_map(const Tags& tags) {
  TagLib::PropertyMap map;
  for (const auto& [key, values] : tags.items) {
    TagLib::StringList list;
    // The encoding has to be named: TagLib reads a plain std::string as Latin-1 by default and
    // would turn the two bytes of \xC3\xA9 into two characters.
    for (const auto& v : values) list.append(TagLib::String(v, TagLib::String::UTF8));
    map.insert(key, list);
  }
  return map;
}

// Shared by MP3 and ADTS. Pictures are added in list order, so a test can put another picture
// ahead of the front cover.
void set_id3v2(TagLib::ID3v2::Tag& id3, const Tags& tags) {
  id3.setProperties(property_map(tags));
  for (const auto& [front, data] : tags.pictures) {
    auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
    frame->setType(front ? TagLib::ID3v2::AttachedPictureFrame::FrontCover
                         : TagLib::ID3v2::AttachedPictureFrame::Other);
    frame->setMimeType("image/png");
    frame->setPicture(bytes(data));
    // The tag takes ownership of the frame and deletes it later, hence the release.
    id3.addFrame(frame.release());
  }
}

// Picks the writer by the file's extension, so a file must be tagged while its name still matches
// its content. A failed ASSERT in here ends this helper but not the calling test.
void tag_file(const fs::path& path, const Tags& tags) {
  const std::string ext = path.extension().string();
  if (ext == ".mp3") {
    TagLib::MPEG::File f(path.c_str());
    // True creates the tag if there is none. The MP3 tone has none, and without it the call would
    // return a null pointer.
    set_id3v2(*f.ID3v2Tag(true), tags);
    // Saving just the ID3v2 tag keeps TagLib from writing an ID3v1 copy, which the reader could
    // otherwise pick up instead.
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2));
  } else if (ext == ".aac") {
    // ADTS carries an ID3v2 tag in front of its first frame.
    TagLib::ID3v2::Tag id3;
    set_id3v2(id3, tags);
    const TagLib::ByteVector tag = id3.render();
    // The arguments are evaluated before the call, so the old frames are in memory before the file
    // is written over.
    write_file(path, std::string(tag.data(), tag.size()) + read_file(path));
  } else if (ext == ".flac") {
    TagLib::FLAC::File f(path.c_str());
    f.xiphComment(true)->setProperties(property_map(tags));
    for (const auto& [front, data] : tags.pictures) {
      auto picture = std::make_unique<TagLib::FLAC::Picture>();
      picture->setType(front ? TagLib::FLAC::Picture::FrontCover : TagLib::FLAC::Picture::Other);
      picture->setMimeType("image/png");
      picture->setData(bytes(data));
      // The file object takes ownership of the picture, as the Ogg comment does below.
      f.addPicture(picture.release());
    }
    ASSERT_TRUE(f.save());
  } else if (ext == ".ogg") {
    TagLib::Ogg::Vorbis::File f(path.c_str());
    // Items set one by one: the map form drops keys it does not know, such as YEAR.
    for (const auto& [key, values] : tags.items) {
      // False means do not replace: with true the second artist would push out the first.
      for (const auto& v : values)
        f.tag()->addField(key, TagLib::String(v, TagLib::String::UTF8), false);
    }
    for (const auto& [front, data] : tags.pictures) {
      auto picture = std::make_unique<TagLib::FLAC::Picture>();
      picture->setType(front ? TagLib::FLAC::Picture::FrontCover : TagLib::FLAC::Picture::Other);
      picture->setData(bytes(data));
      f.tag()->addPicture(picture.release());
    }
    ASSERT_TRUE(f.save());
  } else {
    // M4A, Opus and WAV go through TagLib's general property interface here, which this helper
    // uses for text alone. Asking for a picture fails loudly instead of leaving it out in silence.
    ASSERT_TRUE(tags.pictures.empty()) << "no pictures for " << ext;
    TagLib::FileRef f(path.c_str());
    ASSERT_FALSE(f.isNull());
    f.file()->setProperties(property_map(tags));
    ASSERT_TRUE(f.save());
  }
}

TEST(LocalMusicRead, TagsOfEachFormat) {
  TempDir dir;
  // The values reach past the plain case: a non-ASCII title, two artists whose order must survive,
  // and a full date of which just the year, 2011, is expected back.
  const Tags tags{{{"TITLE", {"Title \xC3\xA9"}},
                   {"ARTIST", {"First", "Second"}},
                   {"ALBUM", {"The Album"}},
                   {"ALBUMARTIST", {"Band"}},
                   {"GENRE", {"Jazz"}},
                   {"DATE", {"2011-05-03"}}},
                  {}};
  for (const std::string ext : {"mp3", "flac", "ogg", "m4a", "opus", "aac"}) {
    SCOPED_TRACE(ext);
    const fs::path file = copy_sound(ext, dir / ("song." + ext));
    tag_file(file, tags);
    const auto meta = read_track_meta(file.string(), (dir / "covers").string());
    ASSERT_TRUE(meta.has_value()) << meta.error();
    EXPECT_EQ(meta->path, file.string());
    EXPECT_EQ(meta->title, "Title \xC3\xA9");
    EXPECT_EQ(meta->artists, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(meta->album, "The Album");
    EXPECT_EQ(meta->album_artist, "Band");
    EXPECT_EQ(meta->genre, "Jazz");
    EXPECT_EQ(meta->year, 2011u);
    ASSERT_TRUE(meta->duration_ms.has_value());
    // The tone lasts 1000 ms, but encoders pad and work in whole frames, so the length is checked
    // as a range and not as an exact number.
    EXPECT_GT(*meta->duration_ms, 900u);
    EXPECT_LT(*meta->duration_ms, 1200u);
    EXPECT_FALSE(meta->artwork_path.has_value());
    EXPECT_EQ(meta->file_size, fs::file_size(file));
  }
  EXPECT_FALSE(fs::exists(dir / "covers")) << "no picture, no cover folder";
}

TEST(LocalMusicRead, AFileWithoutTagsFallsBackToItsName) {
  TempDir dir;
  for (const std::string ext : {"mp3", "wav", "aac"}) {
    SCOPED_TRACE(ext);
    // The dot inside the name checks that no more than the last suffix is cut: My.Song.mp3 gives
    // My.Song, not My.
    const fs::path file = copy_sound(ext, dir / ("My.Song." + ext));
    const auto meta = read_track_meta(file.string(), (dir / "covers").string());
    ASSERT_TRUE(meta.has_value()) << meta.error();
    EXPECT_EQ(meta->title, "My.Song");
    EXPECT_TRUE(meta->artists.empty());
    EXPECT_FALSE(meta->album || meta->album_artist || meta->genre || meta->year);
    EXPECT_TRUE(meta->duration_ms.has_value());
    EXPECT_FALSE(meta->artwork_path.has_value());
    EXPECT_EQ(meta->file_size, fs::file_size(file));
  }
}

// A length of zero is reported as no duration, not as 0 ms, and the file still reads successfully.
TEST(LocalMusicRead, ZeroLengthAudioHasNoDuration) {
  TempDir dir;
  const fs::path file = dir / "empty.wav";
  fs::copy_file(Sounds::get()["wav"].parent_path() / "empty.wav", file);
  const auto meta = read_track_meta(file.string(), dir.path().string());
  ASSERT_TRUE(meta.has_value()) << meta.error();
  EXPECT_FALSE(meta->duration_ms.has_value());
}

// Ogg is used throughout because tag_file adds its items one by one there and can store YEAR.
TEST(LocalMusicRead, YearItemWinsOverTheRecordingDate) {
  TempDir dir;
  struct Case {
    std::map<std::string, std::vector<std::string>> items;
    std::optional<std::uint32_t> year;
  };
  const Case cases[] = {
      {{{"YEAR", {"  1999-12-01"}}, {"DATE", {"2005"}}}, 1999},
      {{{"YEAR", {"99"}}, {"DATE", {"2005"}}}, std::nullopt},  // a bad year is not replaced
      {{{"DATE", {"2005-01-01"}}}, 2005},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = copy_sound("ogg", dir / ("y" + std::to_string(n++) + ".ogg"));
    tag_file(file, Tags{c.items, {}});
    const auto meta = read_track_meta(file.string(), dir.path().string());
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->year, c.year) << file;
  }
}

TEST(LocalMusicRead, ParseYear) {
  // Leading spaces are skipped, then four digits are needed at once; whatever follows is ignored,
  // so 20115 gives 2011, while 201x fails at its fourth character.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"2011", 2011},          {"  1999-12-01", 1999}, {"2011-05-03", 2011},
      {"20115", 2011},         {"99", std::nullopt},   {"", std::nullopt},
      {"x2011", std::nullopt}, {"201x", std::nullopt}};
  for (const auto& [text, year] : cases) EXPECT_EQ(parse_year(text), year) << text;
}

// Files are tagged under their true extension and copied to the misleading name afterwards,
// because tag_file itself goes by the extension. named.mp3 and flac.aac hold FLAC, named.m4a holds
// Ogg and adts.mp3 holds ADTS frames behind an ID3v2 tag.
TEST(LocalMusicRead, TheContentDecidesWhenTheExtensionMisleads) {
  TempDir dir;
  const fs::path flac = copy_sound("flac", dir / "real.flac");
  tag_file(flac, Tags{{{"TITLE", {"Inside"}}}, {}});
  fs::copy_file(flac, dir / "named.mp3");
  fs::copy_file(Sounds::get()["ogg"], dir / "named.m4a");
  fs::copy_file(flac, dir / "flac.aac");
  const fs::path adts = copy_sound("aac", dir / "real.aac");
  tag_file(adts, Tags{{{"TITLE", {"Frames"}}}, {}});
  fs::copy_file(adts, dir / "adts.mp3");
  for (const char* name : {"named.mp3", "named.m4a", "flac.aac", "adts.mp3"}) {
    const auto meta = read_track_meta((dir / name).string(), dir.path().string());
    ASSERT_TRUE(meta.has_value()) << name << ": " << meta.error();
    EXPECT_TRUE(meta->duration_ms.has_value()) << name;
  }
  // A title from the tags proves that the right parser ran: the fallback would have given the
  // file's name, "named".
  EXPECT_EQ(read_track_meta((dir / "named.mp3").string(), dir.path().string())->title,
            "Inside");
  EXPECT_EQ(read_track_meta((dir / "flac.aac").string(), dir.path().string())->title, "Inside");
  EXPECT_EQ(read_track_meta((dir / "adts.mp3").string(), dir.path().string())->title, "Frames");
}

TEST(LocalMusicRead, ErrorsNameTheStage) {
  TempDir dir;
  write_file(dir / "text.mp3", "this is not audio at all, only some words of text\n");
  write_file(dir / "empty.flac", "");
  fs::create_directories(dir / "folder.mp3");
  const auto special = special_files(dir / "special");
  // The prefixes follow the stages of a read. A folder can be opened but has no content to detect
  // a format from, while text and an empty file get as far as the tags.
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "missing.mp3", "Cannot open '"},
      // Refused without waiting on them.
      {special[0], "Cannot open '"},
      {special[1], "Cannot open '"},
      {special[2], "Cannot open '"},
      {dir / "folder.mp3", "Cannot detect format for '"},
      {dir / "text.mp3", "Cannot read tags for '"},
      {dir / "empty.flac", "Cannot read tags for '"},
  };
  for (const auto& [path, prefix] : cases) {
    const auto meta = read_track_meta(path.string(), dir.path().string());
    ASSERT_FALSE(meta.has_value()) << path;
    // Finding the prefix at position 0 is a starts-with test. It fixes the stage and the quoted
    // path and leaves the reason after them free.
    EXPECT_EQ(meta.error().rfind(prefix + path.string() + "': ", 0), 0u) << meta.error();
  }
}

TEST(LocalMusicCovers, OneScaledJpegPerPictureWrittenOnce) {
  TempDir dir;
  const std::string picture = png(40, 20);
  const fs::path covers = dir / "cache" / "covers";
  const fs::path first = copy_sound("mp3", dir / "a.mp3");
  const fs::path second = copy_sound("flac", dir / "b.flac");
  // Both files embed the same bytes, so both must lead to the same cover although their formats
  // differ.
  tag_file(first, Tags{{{"TITLE", {"A"}}}, {{true, picture}}});
  tag_file(second, Tags{{{"TITLE", {"B"}}}, {{true, picture}}});

  const auto a = read_track_meta(first.string(), covers.string());
  ASSERT_TRUE(a.has_value());
  // The name comes from the embedded picture's own bytes, not from the JPEG made of it.
  const fs::path expected =
      covers /
      (sha256_hex({reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()}) +
       ".jpg");
  ASSERT_EQ(a->artwork_path, expected.string());
  const std::string jpeg = read_file(expected);
  int w = 0, h = 0, c = 0;
  ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()),
                                    static_cast<int>(jpeg.size()), &w, &h, &c));
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  // The longer side is brought to 512: 40 x 20 is scaled by 12.8, and 20 x 12.8 = 256.
  EXPECT_EQ(w, 512);  // small pictures are scaled up too, keeping their shape
  EXPECT_EQ(h, 256);

  // The second file finds the cover and leaves it alone.
  write_file(expected, "kept");
  const auto b = read_track_meta(second.string(), covers.string());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->artwork_path, expected.string());
  EXPECT_EQ(read_file(expected), "kept");
  // One entry in all, so there is neither a second cover nor a leftover temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(covers), fs::directory_iterator()), 1);
}

TEST(LocalMusicCovers, FrontCoverFirstThenAnyPicture) {
  TempDir dir;
  const std::string other = png(8, 8), front = png(16, 8);
  // Gives the path a picture's cover should have, so comparing paths shows which of the two
  // pictures was taken.
  const auto name = [&](const std::string& p) {
    return (dir / "covers" /
            (sha256_hex({reinterpret_cast<const std::uint8_t*>(p.data()), p.size()}) + ".jpg"))
        .string();
  };
  const fs::path with_front = copy_sound("mp3", dir / "front.mp3");
  // The front cover is stored second on purpose; a reader that took the first picture would return
  // the wrong one.
  tag_file(with_front, Tags{{}, {{false, other}, {true, front}}});
  const fs::path without_front = copy_sound("ogg", dir / "other.ogg");
  tag_file(without_front, Tags{{}, {{false, other}}});
  const fs::path adts = copy_sound("aac", dir / "front.aac");
  tag_file(adts, Tags{{}, {{false, other}, {true, front}}});
  EXPECT_EQ(read_track_meta(with_front.string(), (dir / "covers").string())->artwork_path,
            name(front));
  EXPECT_EQ(read_track_meta(adts.string(), (dir / "covers").string())->artwork_path, name(front));
  EXPECT_EQ(read_track_meta(without_front.string(), (dir / "covers").string())->artwork_path,
            name(other));
}

TEST(LocalMusicCovers, UndecodablePicturesAreKeptAsTheyAre) {
  TempDir dir;
  const std::string junk = "not a picture, just bytes";
  const fs::path file = copy_sound("flac", dir / "a.flac");
  tag_file(file, Tags{{}, {{true, junk}}});
  const auto meta = read_track_meta(file.string(), (dir / "covers").string());
  ASSERT_TRUE(meta.has_value() && meta->artwork_path.has_value());
  // Equal content shows that the bytes were neither scaled nor re-encoded.
  EXPECT_EQ(read_file(*meta->artwork_path), junk);
}

TEST(LocalMusicCovers, AnUnwritableCoverFolderOnlyLosesTheCover) {
  TempDir dir;
  // A regular file in the place of a parent folder makes creating the cover folder fail even for
  // root, whom permission bits would not stop.
  write_file(dir / "blocker", "a file where the cover folder should go");
  const fs::path file = copy_sound("mp3", dir / "a.mp3");
  tag_file(file, Tags{{{"TITLE", {"T"}}}, {{true, png(4, 4)}}});
  const auto meta = read_track_meta(file.string(), (dir / "blocker" / "covers").string());
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->title, "T");
  EXPECT_FALSE(meta->artwork_path.has_value());
}

TEST(LocalMusicScan, WalksExistingFoldersAndReadsAudioFilesOnly) {
  TempDir dir;
  const fs::path music = dir / "music";
  // The upper-case suffix must be accepted too. Further down, noextension and notes.txt hold real
  // MP3 audio but are left out for their names, and broken.mp3 has the right name but drops out
  // because it cannot be read.
  copy_sound("mp3", music / "Song.MP3");
  copy_sound("aac", music / "Tune.aac");
  copy_sound("flac", music / "sub" / "deeper" / "b.flac");
  copy_sound("ogg", music / "sub" / "c.ogg");
  copy_sound("mp3", music / "noextension");
  copy_sound("mp3", music / "notes.txt");
  write_file(music / "broken.mp3", "not audio");
  // A link back up the tree is not walked into again.
  fs::create_directory_symlink(music, music / "sub" / "loop");
  const fs::path other = dir / "other";
  copy_sound("wav", other / "d.wav");

  // The missing folder must not stop the scan. Song.MP3 given as a root of its own adds nothing,
  // otherwise it would be listed twice.
  const auto found = scan_audio_files({(dir / "missing").string(), music.string(),
                                       (dir / "music" / "Song.MP3").string(), other.string()},
                                      (dir / "covers").string());
  std::vector<std::string> paths;
  for (const auto& m : found) paths.push_back(m.path);
  // A multiset keeps duplicates, so a file reached twice, say through the loop link, would fail
  // the comparison; a plain set would hide it. It also removes the order, which the file system
  // does not promise.
  const std::multiset<std::string> got(paths.begin(), paths.end());
  EXPECT_EQ(got, (std::multiset<std::string>{
                     (music / "Song.MP3").string(), (music / "Tune.aac").string(),
                     (music / "sub" / "deeper" / "b.flac").string(),
                     (music / "sub" / "c.ogg").string(), (other / "d.wav").string()}));
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths.back(), (other / "d.wav").string()) << "folders in the order given";
  // Depth first: the files under sub/ come together.
  const auto b =
      std::find(paths.begin(), paths.end(), (music / "sub" / "deeper" / "b.flac").string());
  const auto c = std::find(paths.begin(), paths.end(), (music / "sub" / "c.ogg").string());
  // The two may come in either order, but nothing from outside sub/ may stand between them.
  EXPECT_EQ(std::abs(std::distance(b, c)), 1);
}

// A FIFO among the music once left the scan waiting on it for good, and a pool thread with it.
TEST(LocalMusicScan, FifosSocketsAndDevicesAreSkippedWithoutWaitingOnThem) {
  TempDir dir;
  const fs::path music = dir / "music";
  special_files(music);
  // A second set one level down covers entries met during the walk as well as those directly under
  // the root.
  special_files(music / "sub");
  copy_sound("mp3", music / "a.mp3");
  copy_sound("flac", music / "sub" / "b.flac");
  // Nobody opens the FIFOs for writing, so a scan that opened one by name and waited would hang
  // here and not merely fail.
  const auto found = scan_audio_files({music.string()}, (dir / "covers").string());
  std::multiset<std::string> paths;
  for (const auto& m : found) paths.insert(m.path);
  EXPECT_EQ(paths, (std::multiset<std::string>{(music / "a.mp3").string(),
                                               (music / "sub" / "b.flac").string()}));
}

TEST(LocalMusicScan, NamesThatAreNotUtf8AreSkippedAndLoggedWhileTheRestIsScanned) {
  TempDir dir;
  const fs::path music = dir / "music";
  copy_sound("mp3", music / "fine.mp3");
  // The bytes FF and FE never occur in UTF-8. In the folder name below, C3 announces a second byte
  // that the bracket is not.
  copy_sound("flac", music / "bad\xff\xfename.flac");
  // The folder is skipped as a whole: inside.ogg has a valid name of its own but is neither
  // returned nor logged.
  copy_sound("ogg", music / "folder\xc3(" / "inside.ogg");
  copy_sound("wav", music / "z" / "last.wav");
  std::vector<std::string> lines;
  // Keeps just this module's warnings, so messages from elsewhere do not disturb the count.
  log::set_sink([&](log::Level level, std::string_view name, std::string_view message) {
    if (level == log::Level::warning && name == "LocalMusic") lines.emplace_back(message);
  });
  const auto found = scan_audio_files({music.string()}, (dir / "covers").string());
  // The sink refers to the local list of lines, so it has to be removed before the test ends.
  log::set_sink({});
  std::multiset<std::string> paths;
  for (const auto& m : found) paths.insert(m.path);
  EXPECT_EQ(paths, (std::multiset<std::string>{(music / "fine.mp3").string(),
                                               (music / "z" / "last.wav").string()}));
  // One line for the file and one for the folder.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with("Skipped an entry whose name is not valid UTF-8: ")) << line;
    EXPECT_TRUE(utils::is_valid_utf8(line)) << "the log line itself is text";
  }
}

TEST(LocalMusicScan, NothingToScanGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(scan_audio_files({}, dir.path().string()).empty());
  // An empty root is not taken to mean the current directory.
  EXPECT_TRUE(scan_audio_files({(dir / "none").string(), ""}, dir.path().string()).empty());
  // The extension is given without its dot, and case does not matter.
  EXPECT_TRUE(is_audio_extension("WebM"));
  EXPECT_FALSE(is_audio_extension("txt"));
  EXPECT_FALSE(is_audio_extension(""));
}

}  // namespace
}  // namespace corvane::native::local_music

namespace corvane::native::local_music {
namespace {

// A disk that fills up mid-write: the process may write no file beyond `bytes` while it lives.
class FileSizeLimit {
 public:
  // Lowers the soft limit alone. The hard limit stays, which is what lets the destructor raise the
  // soft one again without special rights.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default this signal ends the process. Ignored, it makes the write past the limit fail
    // with an error that the code under test can handle, so it is set before the limit drops.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    // Undone in the opposite order: the limit goes back up before the signal regains its old
    // handling. The limit holds for the whole process, so the object should live briefly.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST(CoverStore, AWriteCutShortLeavesNoCoverBehind) {
  TempDir dir;
  const std::string covers = (dir / "covers").string();
  // Not a picture this library decodes, so it is stored as it is.
  std::vector<std::uint8_t> picture(64 * 1024);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  {
    // Lives in a block of its own, so the limit is gone before the folder is examined and the
    // cover is stored again.
    FileSizeLimit full(4096);
    EXPECT_EQ(store_cover(picture, covers), std::nullopt);
  }
  // is_empty throws for a missing path, so this also relies on the folder having been created
  // before the write failed.
  EXPECT_TRUE(fs::is_empty(covers)) << "neither the cut-off cover nor its temporary file stays";

  // With room again the whole cover is written, and later scans find it under its name.
  const auto stored = store_cover(picture, covers);
  ASSERT_TRUE(stored);
  EXPECT_EQ(read_file(*stored).size(), picture.size());
  // Storing the same bytes again returns the same path, and the count below shows that no second
  // file appears.
  EXPECT_EQ(store_cover(picture, covers), stored);
  EXPECT_EQ(std::distance(fs::directory_iterator(covers), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace corvane::native::local_music

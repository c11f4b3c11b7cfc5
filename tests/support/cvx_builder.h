#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Builds packed plug-in files (".cvx": a zstd-compressed tar archive) for tests, hostile ones
// included: entries may carry any path, be links or special files, or be huge runs of zeros
// that compress to almost nothing.
namespace corvane::testing {

struct CvxEntry {
  enum class Type { File, Folder, Symlink, Hardlink, Fifo, Device };

  Type type = Type::File;
  std::string path;
  std::string contents;     // a file's bytes
  std::uint64_t zeros = 0;  // bytes of `filler` after `contents`
  std::string link_target;  // for links
  int mode = 0644;
  std::int64_t mtime = 1600000000;
  char filler = '\0';

  static CvxEntry file(std::string path, std::string contents) {
    return {Type::File, std::move(path), std::move(contents)};
  }
  static CvxEntry zero_file(std::string path, std::uint64_t zeros) {
    return {Type::File, std::move(path), {}, zeros};
  }
  // `contents` followed by `blanks` spaces: a JSON text as long as one likes.
  static CvxEntry blank_padded(std::string path, std::string contents, std::uint64_t blanks) {
    CvxEntry e{Type::File, std::move(path), std::move(contents), blanks};
    e.filler = ' ';
    return e;
  }
  static CvxEntry folder(std::string path) {
    return {Type::Folder, std::move(path), {}, 0, {}, 0755};
  }
  static CvxEntry symlink(std::string path, std::string target) {
    return {Type::Symlink, std::move(path), {}, 0, std::move(target), 0777};
  }
  static CvxEntry hardlink(std::string path, std::string target) {
    return {Type::Hardlink, std::move(path), {}, 0, std::move(target)};
  }
  static CvxEntry fifo(std::string path) { return {Type::Fifo, std::move(path)}; }
  static CvxEntry device(std::string path) { return {Type::Device, std::move(path)}; }
};

// The entries as an uncompressed tar archive (pax layout), in order.
std::string tar_archive(const std::vector<CvxEntry>& entries);

// `data` compressed with zstd as `frames` frames written one after another.
std::string zstd_compress(std::string_view data, int frames = 1);

// Writes the entries as a packed plug-in file. The archive is streamed through the compressor,
// so entries of many zeros cost time but no memory.
void write_cvx(const std::filesystem::path& path, const std::vector<CvxEntry>& entries);

// A valid manifest.json text.
std::string plugin_manifest_json(const std::string& id,
                                 const std::string& type = "content-resolver",
                                 const std::string& version = "1");

}  // namespace corvane::testing

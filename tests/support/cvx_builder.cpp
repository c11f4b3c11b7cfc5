/*
 * Builds packages and archives for tests from a list of entries, including links, pipes and
 * devices. Entries go through libarchive as a tar, compressed with zstd if asked, and leave in
 * blocks through a sink. One caller's sink collects the blocks in a string, the other's writes
 * them to a file. Compressing ready-made bytes is separate, so a test can build an archive first,
 * alter it and then choose the number of frames. Failures are thrown as std::runtime_error.
 */
#include "tests/support/cvx_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace corvane::testing {

namespace {

using Sink = std::function<void(const void*, std::size_t)>;

// Called by libarchive for each block. client is the Sink given at opening, and returning the full
// size says the whole block was taken.
la_ssize_t write_to_sink(struct archive*, void* client, const void* data, std::size_t size) {
  (*static_cast<Sink*>(client))(data, size);
  return static_cast<la_ssize_t>(size);
}

// libarchive's codes are negative and fall with severity: a warning passes, while a failed or
// fatal status throws.
void check(struct archive* a, int status, const char* what) {
  if (status < ARCHIVE_WARN) {
    // The library may have no message for the error, and building a string from null is undefined.
    throw std::runtime_error(std::string(what) + ": " +
                             (archive_error_string(a) ? archive_error_string(a) : "failed"));
  }
}

// The format and the filter must be set before the archive is opened. The library holds a pointer
// to the sink parameter, which outlives the archive handle declared inside.
void write_archive(const std::vector<CvxEntry>& entries, bool compress, Sink sink) {
  const std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                                         &archive_write_free);
  check(a.get(), archive_write_set_format_pax_restricted(a.get()), "format");
  if (compress) check(a.get(), archive_write_add_filter_zstd(a.get()), "zstd filter");
  // No padding of the last block, so the archive ends where its end marker ends.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  check(a.get(), archive_write_open(a.get(), &sink, nullptr, write_to_sink, nullptr), "open");
  for (const auto& e : entries) {
    const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                              &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), static_cast<mode_t>(e.mode));
    archive_entry_set_mtime(entry.get(), e.mtime, 0);
    std::uint64_t size = 0;
    switch (e.type) {
      case CvxEntry::Type::File:
        // The tar header comes before the data and states its length, so the full size, filler
        // included, must be known here.
        size = e.contents.size() + e.zeros;
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
        break;
      case CvxEntry::Type::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case CvxEntry::Type::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.link_target.c_str());
        break;
      case CvxEntry::Type::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.link_target.c_str());
        // A hard link only names another entry, so it carries no data of its own.
        archive_entry_set_size(entry.get(), 0);
        break;
      case CvxEntry::Type::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      case CvxEntry::Type::Device:
        // The terminal of the machine that unpacks it, were it made.
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdevmajor(entry.get(), 5);
        archive_entry_set_rdevminor(entry.get(), 0);
        break;
    }
    check(a.get(), archive_write_header(a.get(), entry.get()), "header");
    if (!e.contents.empty()) {
      // archive_write_data returns a byte count or a negative number, so the result is turned into
      // a status before check sees it.
      check(a.get(),
            static_cast<int>(archive_write_data(a.get(), e.contents.data(), e.contents.size()) < 0
                                 ? ARCHIVE_FATAL
                                 : ARCHIVE_OK),
            "data");
    }
    // Filler is written from one block of at most 1 MiB, so a huge entry needs little memory. With
    // zeros at 2.5 MiB the loop writes 1, 1 and 0.5 MiB. With zeros at 0 the block is empty and
    // the loop does not run.
    const std::string chunk(std::min<std::uint64_t>(e.zeros, 1 << 20), e.filler);
    for (std::uint64_t left = e.zeros; left > 0;) {
      const auto n = std::min<std::uint64_t>(left, chunk.size());
      if (archive_write_data(a.get(), chunk.data(), n) < 0) check(a.get(), ARCHIVE_FATAL, "data");
      left -= n;
    }
  }
  // Closing writes the end marker and the last block. It is done here because the automatic free
  // would drop its error.
  check(a.get(), archive_write_close(a.get()), "close");
}

}  // namespace

std::string tar_archive(const std::vector<CvxEntry>& entries) {
  std::string out;
  write_archive(entries, false, [&](const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
  });
  return out;
}

// Frames placed one after another form a valid zstd stream that decompresses to the joined data.
// Counts below 1 are treated as 1.
std::string zstd_compress(std::string_view data, int frames) {
  std::string out;
  const std::size_t parts = static_cast<std::size_t>(std::max(frames, 1));
  // Rounds up, so 10 bytes in 3 frames give parts of 4, 4 and 2. The minimum of 1 keeps the step
  // from being 0 for empty data. Short data may yield fewer frames than asked for: 4 bytes in 3
  // frames give two parts of 2.
  const std::size_t step = std::max<std::size_t>(1, (data.size() + parts - 1) / parts);
  std::size_t at = 0;
  // Runs at least once, so empty data still gives one valid, empty frame.
  do {
    const auto part = data.substr(std::min(at, data.size()), step);
    // Sized for the worst case, since data that does not compress can grow. Only the part actually
    // used is appended.
    std::string frame(ZSTD_compressBound(part.size()), '\0');
    const auto size = ZSTD_compress(frame.data(), frame.size(), part.data(), part.size(), 3);
    if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
    out.append(frame.data(), size);
    at += step;
  } while (at < data.size());
  return out;
}

void write_cvx(const std::filesystem::path& path, const std::vector<CvxEntry>& entries) {
  // Closes the file on every way out, including an exception from the sink. A null pointer from a
  // failed open is not passed to fclose.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                             &std::fclose);
  if (!file) throw std::runtime_error("cannot write " + path.string());
  write_archive(entries, true, [&](const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file.get()) != size) {
      throw std::runtime_error("cannot write " + path.string());
    }
  });
}

// The arguments go into the JSON as they are, so they must not hold quotes, backslashes or control
// characters if the result is to parse.
std::string plugin_manifest_json(const std::string& id, const std::string& type,
                                 const std::string& version) {
  return R"({"manifest_version": 1, "id": ")" + id + R"(", "name": "Test plug-in", "version": ")" +
         version + R"(", "type": ")" + type +
         R"(", "description": "For tests", "publisher": {"name": "Corvane tests"}})";
}

}  // namespace corvane::testing

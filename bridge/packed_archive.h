#pragma once

// Reading packed plug-ins (".cvx": a zstd-compressed tar archive), shared by corvane_native's
// unpacker and the app module's manifest check, so that both hold a package to the same
// bounds. Packages are untrusted downloads: a few kilobytes can decompress to gigabytes.
// No Qt here; the header needs libarchive and libzstd.

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bridge/file_opening.h"

namespace corvane::packed {

// Bounds that keep a hostile package from filling the disk or the memory, or running the
// decoder forever.
struct Limits {
  std::uint64_t max_entry_size = 256ull << 20;  // bytes of one file
  std::uint64_t max_total_size = 512ull << 20;  // bytes of all files together
  std::uint64_t max_entries = 10000;            // entries of every type
  std::uint64_t max_stream_size = 1ull << 30;   // decompressed tar bytes, headers included
  std::uint64_t max_manifest_size = 1ull << 20;  // bytes of manifest.json, read into memory whole
};

inline std::string errno_text(int error) { return std::generic_category().message(error); }

using FilePointer = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// The package file, opened to read without waiting: a FIFO, a socket or a device given a
// package's name would otherwise hold the reader (and its thread) for good. The error is the
// system's text or "not a regular file".
inline std::expected<FilePointer, std::string> open_package(const std::string& path) {
  const auto fd = files::open_without_waiting(path);
  if (!fd) return std::unexpected(fd.error());
  std::FILE* file = ::fdopen(*fd, "rb");
  if (!file) {
    const int error = errno;
    ::close(*fd);
    return std::unexpected(errno_text(error));
  }
  return FilePointer(file, &std::fclose);
}

// Feeds the tar reader with the decompressed bytes of the package file. Decompressing here
// rather than in the tar reader bounds the whole stream, including data the reader skips.
struct ZstdSource {
  std::FILE* file = nullptr;
  std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream{nullptr, &ZSTD_freeDStream};
  std::vector<char> in;
  std::vector<char> out;
  ZSTD_inBuffer input{nullptr, 0, 0};
  bool input_done = false;
  bool drained = true;    // the decoder holds no output that did not fit the last block
  size_t frame_left = 0;  // nonzero while a frame is unfinished
  std::uint64_t produced = 0;
  std::uint64_t limit = 0;
  // Why the stream stopped; the tar reader may replace its copy with a vaguer text of its own.
  std::string error;

  la_ssize_t fail(struct archive* a, int code, std::string message) {
    archive_set_error(a, code, "%s", message.c_str());
    error = std::move(message);
    return -1;
  }

  // Readies the decoder for `file`, bounded by `limits`; false when zstd cannot make one.
  bool start(std::FILE* source, const Limits& limits) {
    file = source;
    stream.reset(ZSTD_createDStream());
    if (!stream || ZSTD_isError(ZSTD_initDStream(stream.get()))) return false;
    in.resize(ZSTD_DStreamInSize());
    out.resize(ZSTD_DStreamOutSize());
    limit = limits.max_stream_size;
    return true;
  }

  // libarchive's read callback over a ZstdSource.
  static la_ssize_t read(struct archive* a, void* client, const void** block) {
    auto& s = *static_cast<ZstdSource*>(client);
    for (;;) {
      if (s.drained && s.input.pos == s.input.size && !s.input_done) {
        const std::size_t n = std::fread(s.in.data(), 1, s.in.size(), s.file);
        if (n == 0 && std::ferror(s.file)) {
          const int error = errno != 0 ? errno : EIO;
          return s.fail(a, error, "read failed: " + errno_text(error));
        }
        if (n == 0) {
          s.input_done = true;
        } else {
          s.input = {s.in.data(), n, 0};
        }
      }
      if (s.drained && s.input.pos == s.input.size && s.input_done) {
        if (s.frame_left != 0) return s.fail(a, EIO, "zstd stream ends inside a frame");
        return 0;
      }
      ZSTD_outBuffer output{s.out.data(), s.out.size(), 0};
      const size_t result = ZSTD_decompressStream(s.stream.get(), &output, &s.input);
      if (ZSTD_isError(result)) {
        return s.fail(a, EINVAL, std::string("zstd: ") + ZSTD_getErrorName(result));
      }
      s.frame_left = result;
      s.drained = output.pos < output.size;
      if (output.pos > 0) {
        s.produced += output.pos;
        if (s.produced > s.limit) {
          return s.fail(a, EFBIG,
                        "decompressed archive is larger than " + std::to_string(s.limit) + " bytes");
        }
        *block = s.out.data();
        return static_cast<la_ssize_t>(output.pos);
      }
    }
  }

  // The reader's error text, preferring the stream's own reason when the stream stopped.
  std::string reader_error(struct archive* a, const char* fallback) const {
    if (!error.empty()) return error;
    const char* text = archive_error_string(a);
    return text ? text : fallback;
  }
};

// Counts a package's entries as they are read and refuses the one that passes the limits.
struct EntryTally {
  std::uint64_t entries = 0;
  std::uint64_t total = 0;

  // Why the entry is refused, or none. `label` names it in the text.
  std::optional<std::string> add(archive_entry* entry, const std::string& label,
                                 const Limits& limits) {
    if (++entries > limits.max_entries) {
      return "archive has more than " + std::to_string(limits.max_entries) + " entries";
    }
    const bool is_link = archive_entry_hardlink(entry) != nullptr ||
                         archive_entry_filetype(entry) == AE_IFLNK;
    if (archive_entry_filetype(entry) != AE_IFREG || is_link) return std::nullopt;
    const auto size = declared_size(entry);
    if (size > limits.max_entry_size) {
      return "entry '" + label + "' is larger than " + std::to_string(limits.max_entry_size) +
             " bytes";
    }
    total += size;
    if (total > limits.max_total_size) {
      return "files are larger than " + std::to_string(limits.max_total_size) +
             " bytes together";
    }
    return std::nullopt;
  }

  static std::uint64_t declared_size(archive_entry* entry) {
    return static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
  }
};

}  // namespace corvane::packed

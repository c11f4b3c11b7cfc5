/*
 * Keeps cover pictures as files named after the SHA-256 of their original bytes, so the same
 * picture is stored once per directory. A new picture is measured, decoded to RGB, scaled to fit a
 * square and encoded as JPEG in memory, then written under a temporary name and renamed. If any of
 * that fails, the original bytes are written instead. The only state shared between calls is the
 * counter behind the temporary names.
 */
#include "native/api/local_music/cover_cache.h"

#include <atomic>
#include <cstdint>

#include <jpeglib.h>
#include <nettle/sha2.h>
// stb is compiled into this file with internal linkage: other libraries in the process (libmpv
// pulls in one) export stbi_* functions of their own, which would otherwise take these calls.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "native/utils/text.h"

namespace corvane::native::local_music {
namespace {

// Changing the size or quality affects only covers not stored yet: file names depend on the source
// picture, and an existing file is reused as it is.
constexpr int kCoverSide = 512;
constexpr int kJpegQuality = 75;
// Decoded pixels above this are refused rather than allocated.
constexpr std::uint64_t kDecodeLimit = 512ull * 1024 * 1024;

// `manager` must stay the first member, because the error handler casts a pointer to it back to
// the whole struct.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// jump lands in `encode_jpeg`, whose frame must still be active.
[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Kept free of objects with destructors: a libjpeg failure jumps out of it.
bool encode_jpeg(const std::uint8_t* rgb, int width, int height, unsigned char** out,
                 unsigned long* out_size) {
  jpeg_compress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  // Must follow `jpeg_std_error`, which fills in the default handler.
  error.manager.error_exit = on_jpeg_error;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With `*out` null on entry, libjpeg allocates the buffer itself and the caller releases it with
  // `free`.
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Reads `in_color_space`, so that is set before, and resets the quality tables, so the quality
  // is set after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kJpegQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(cinfo.next_scanline) *
                                                  static_cast<std::size_t>(width) * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Writes the bytes under a temporary name beside `path` and renames it over `path` only once
// every byte is on disk, so a write cut short (a full disk, a crash) never leaves a partial
// cover under the name that later scans trust without reading.
bool write_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  static std::atomic<std::uint64_t> counter{0};
  std::filesystem::path temporary = path;
  // The counter gives each call in this process its own name, so two threads storing the same
  // picture do not write into one file.
  temporary += ".part-" + std::to_string(counter.fetch_add(1)) + "-" +
               std::to_string(reinterpret_cast<std::uintptr_t>(&bytes));
  bool ok = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
      // Closing flushes the buffered bytes, so the stream is tested only afterwards; a full disk
      // may show up no earlier.
      out.close();
      ok = static_cast<bool>(out);
    }
  }
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temporary, path, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(temporary, ec);
  return ok;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), bytes.data());
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (std::uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> cover_jpeg(std::span<const std::uint8_t> picture) {
  if (picture.empty() || picture.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(picture.data());
  const int length = static_cast<int>(picture.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) return std::nullopt;
  // Checked from the header before any pixel is decoded, in 64 bits so the product cannot
  // overflow. At 4 bytes a pixel, 16384 x 8192 is just allowed and 12000 x 12000 is refused.
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > kDecodeLimit) {
    return std::nullopt;
  }
  const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_memory(data, length, &width, &height, &channels, 3), &stbi_image_free);
  if (!pixels) return std::nullopt;

  // The smaller ratio makes both sides fit. 1000 x 500 becomes 512 x 256, and so does 100 x 50,
  // since small pictures are enlarged. For 10000 x 1 the height rounds to 0 and is raised to 1.
  const double ratio =
      std::min(static_cast<double>(kCoverSide) / width, static_cast<double>(kCoverSide) / height);
  const int out_w = std::max(1, static_cast<int>(std::round(width * ratio)));
  const int out_h = std::max(1, static_cast<int>(std::round(height * ratio)));
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(out_w) * out_h * 3);
  if (!stbir_resize_uint8(pixels.get(), width, height, 0, scaled.data(), out_w, out_h, 0, 3)) {
    return std::nullopt;
  }
  unsigned char* encoded = nullptr;
  unsigned long encoded_size = 0;
  const bool ok = encode_jpeg(scaled.data(), out_w, out_h, &encoded, &encoded_size);
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(encoded, &std::free);
  if (!ok || !encoded || encoded_size == 0) return std::nullopt;
  return std::vector<std::uint8_t>(encoded, encoded + encoded_size);
}

std::optional<std::string> store_cover(std::span<const std::uint8_t> picture,
                                       const std::string& cover_dir) {
  if (picture.empty()) return std::nullopt;
  const std::filesystem::path path =
      std::filesystem::path(cover_dir) / (sha256_hex(picture) + ".jpg");
  std::error_code ec;
  // A known picture returns here without being decoded or written again.
  if (std::filesystem::exists(path, ec)) return utils::to_utf8_lossy(path.string());
  std::filesystem::create_directories(cover_dir, ec);
  if (ec) return std::nullopt;
  bool written = false;
  if (const auto jpeg = cover_jpeg(picture)) written = write_whole(path, *jpeg);
  // Also reached when the picture cannot be decoded. The file then holds the original bytes,
  // whatever their format, under the same ".jpg" name.
  if (!written) written = write_whole(path, picture);
  if (!written) return std::nullopt;
  return utils::to_utf8_lossy(path.string());
}

}  // namespace corvane::native::local_music

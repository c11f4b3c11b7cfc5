#pragma once

// How the package fuzz targets read their input. The first byte chooses: even, the rest is
// the package as it is (the zstd frame itself is under test); odd, the rest is a tar stream
// that is compressed here first, so that mutations reach the tar reader and the entry checks
// behind the decoder.

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

inline std::string packageBytes(const std::uint8_t* data, std::size_t size) {
  const auto* rest = reinterpret_cast<const char*>(data + 1);
  if ((data[0] & 1) == 0) return std::string(rest, size - 1);
  std::string compressed(ZSTD_compressBound(size - 1), '\0');
  const std::size_t written = ZSTD_compress(compressed.data(), compressed.size(), rest, size - 1, 1);
  if (ZSTD_isError(written)) std::abort();
  compressed.resize(written);
  return compressed;
}

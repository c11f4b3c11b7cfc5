#!/usr/bin/env bash
# Fuzzes the readers of outside input that need no plug-in engine, each for a bounded time
# (INPUT_FUZZ_SECONDS, default 30) under AddressSanitizer and UndefinedBehaviorSanitizer: the
# bridge's wire decoder, the plug-in manifest reader, the package unpacker, the download state
# file, the app's check of a package's manifest, the app's readers of synced lyrics, M3U files,
# the feed, repository documents and backups, and the app's codec of cached plug-in answers,
# from the seeds in tools/fuzz/corpus/.
#   tools/ci.d/input-fuzz.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fuzz="$root/tools/fuzz/fuzz.sh"
seconds=${INPUT_FUZZ_SECONDS:-30}
"$fuzz" "$1" wire_reader_fuzzer "$seconds" "$root/tools/fuzz/corpus/wire" \
  tools/fuzz/wire_reader_fuzzer.cpp
plugin_sources=(native/api/plugin/manifest.cpp native/api/plugin/plugin_error.cpp
  native/api/plugin/plugin_type.cpp native/api/plugin/debug_text.cpp native/utils/json_reader.cpp
  native/utils/text.cpp native/utils/files.cpp)
"$fuzz" "$1" manifest_fuzzer "$seconds" "$root/tools/fuzz/corpus/manifest" \
  tools/fuzz/manifest_fuzzer.cpp "${plugin_sources[@]}"
"$fuzz" "$1" unpacker_fuzzer "$seconds" "$root/tools/fuzz/corpus/unpacker" \
  tools/fuzz/unpacker_fuzzer.cpp native/api/plugin/plugin_unpacker.cpp \
  native/api/plugin/unpack_files_posix.cpp "${plugin_sources[@]}" \
  -larchive -lzstd
"$fuzz" "$1" download_state_fuzzer "$seconds" "$root/tools/fuzz/corpus/download_state" \
  tools/fuzz/download_state_fuzzer.cpp native/api/downloader/download_state_file.cpp \
  native/api/downloader/download_task_state.cpp native/api/plugin/models.cpp \
  native/utils/json_reader.cpp native/utils/text.cpp
"$fuzz" "$1" packed_manifest_fuzzer "$seconds" "$root/tools/fuzz/corpus/packed_manifest" \
  pkg:Qt6Core -I/usr/include/qcoro6 -I/usr/include/qcoro6/QCoro -I/usr/include/qcoro6/qcoro \
  tools/fuzz/packed_manifest_fuzzer.cpp app/services/plugin/packed_manifest.cpp \
  app/plugins/utils/json_text.cpp app/utils/country_code_text.cpp native/utils/files.cpp \
  -larchive -lzstd
"$fuzz" "$1" app_documents_fuzzer "$seconds" "$root/tools/fuzz/corpus/app_documents" \
  pkg:Qt6Core -I/usr/include/qcoro6 -I/usr/include/qcoro6/QCoro -I/usr/include/qcoro6/qcoro \
  tools/fuzz/app_documents_fuzzer.cpp tools/fuzz/app_log_stub.cpp \
  app/core/models/lyrics_models.cpp app/services/m3u_processor.cpp app/services/feed/feed_item.cpp \
  app/plugins/models/plugin_repository_model.cpp app/plugins/utils/json_text.cpp \
  app/utils/country_code_text.cpp app/core/models/backup/backup_date.cpp \
  app/core/models/backup/backup_document.cpp \
  app/core/models/backup/backup_json.cpp app/core/models/backup/backup_settings_policy.cpp \
  app/core/models/backup/legacy_backup_document.cpp app/core/utils/legacy_media_id_mapper.cpp
"$fuzz" "$1" response_cache_fuzzer "$seconds" "$root/tools/fuzz/corpus/response_cache" \
  pkg:Qt6Core pkg:Qt6Concurrent -I/usr/include/qcoro6 -I/usr/include/qcoro6/QCoro \
  -I/usr/include/qcoro6/qcoro \
  tools/fuzz/response_cache_fuzzer.cpp tools/fuzz/app_log_stub.cpp tools/fuzz/app_handle_stub.cpp \
  app/services/cache/plugin_cache_codec.cpp build:generated/app/bridge/generated/types.cpp

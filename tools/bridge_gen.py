#!/usr/bin/env python3
"""Generates both sides of the app/native bridge from bridge/interface.bridge.

    bridge_gen.py DESCRIPTION [OUT_DIR] [--print-hash] [--print-canonical]

Writes into OUT_DIR (the build folder's generated tree):
  bridge/interface_hash.h                   the interface hash, for both sides
  native/api/bridge/generated/codec.h/.cpp  native codecs of every bound type, event posters
  native/api/bridge/generated/operations.h  the operations the dispatch calls (written by hand)
  native/api/bridge/generated/dispatch.cpp  both dispatch entry points and the count exports
  native/api/bridge/generated/testing.cpp   echo and count probes, linked only into test builds
  app/bridge/generated/types.h/.cpp         the app-side records, enums and unions
  app/bridge/generated/api.h/.cpp           the app-side codec, API, handles and wrappers
Files are rewritten only when their content changes, so a rerun rebuilds nothing needlessly.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bridgegen.model import (HEADER_NOTE, Code, DescriptionError, canonical,  # noqa: E402
                             interface_hash, parse, write_file)
from bridgegen.native import emit_native  # noqa: E402
from bridgegen.app import emit_app  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("description")
    ap.add_argument("out_dir", nargs="?")
    ap.add_argument("--print-hash", action="store_true")
    ap.add_argument("--print-canonical", action="store_true")
    args = ap.parse_args()
    with open(args.description, encoding="utf-8") as f:
        try:
            desc = parse(f.read())
        except DescriptionError as e:
            sys.exit("%s: %s" % (args.description, e))
    if args.print_hash:
        print(interface_hash(desc))
    if args.print_canonical:
        sys.stdout.write(canonical(desc))
    if not args.out_dir:
        return
    code = Code()
    code("#pragma once")
    code(HEADER_NOTE)
    code("#include <cstdint>")
    code()
    code("namespace corvane::wire {")
    code()
    code("// Identifies this function table and every wire layout; both sides are built with it.")
    code("inline constexpr std::int32_t kInterfaceHash = %d;" % interface_hash(desc))
    code()
    code("}  // namespace corvane::wire")
    write_file(os.path.join(args.out_dir, "bridge", "interface_hash.h"), code.text())
    try:
        outputs = emit_native(desc) + emit_app(desc)
    except DescriptionError as e:
        sys.exit("%s: %s" % (args.description, e))
    for path, content in outputs:
        write_file(os.path.join(args.out_dir, path), content)


if __name__ == "__main__":
    main()

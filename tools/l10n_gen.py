#!/usr/bin/env python3
"""Generates the message catalogue's C++ from the message files in app/l10n/messages/.

Each language has one JSON file named after its code. en.json is the reference: besides the
texts it declares every parameter ("@key": {"placeholders": {name: {"type": "String"|"int"}}},
in the order callers pass them). A text holds {name} where a value goes and
{name, plural, one{...} other{...}} for a count-dependent part; there is no other syntax and no
escaping. Every language must have exactly the reference's keys, use exactly the declared
parameters and pick plurals only by integer parameters; anything else fails the build.

usage: l10n_gen.py MESSAGES_DIR OUTPUT_DIR
"""
import json
import keyword
import re
import sys
from pathlib import Path

LANGUAGES = ["de", "en", "es", "fr", "hi", "ja", "ko", "pt", "tr", "zh"]
REFERENCE = "en"
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char",
    "class", "const", "constexpr", "continue", "default", "delete", "do", "double", "else",
    "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr",
    "operator", "or", "private", "protected", "public", "register", "return", "short",
    "signed", "sizeof", "static", "struct", "switch", "template", "this", "throw", "true",
    "try", "typedef", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
    "while", "xor",
}
# Members of the catalogue classes that a key must not shadow.
RESERVED = {"localeName", "of", "text", "format", "message", "messageCount"}
KEY_RE = re.compile(r"[a-z][A-Za-z0-9]*\Z")
NAME_RE = re.compile(r"[A-Za-z][A-Za-z0-9]*")


class MessageError(Exception):
    pass


# A parsed message is a list of nodes: ("text", str), ("arg", name) or
# ("plural", name, {"one": nodes, "other": nodes}).
def parse_message(source):
    nodes, pos = parse_nodes(source, 0, nested=False)
    assert pos == len(source)
    return nodes


def parse_nodes(s, pos, nested):
    nodes = []
    text = []

    def flush():
        if text:
            nodes.append(("text", "".join(text)))
            text.clear()

    while pos < len(s):
        ch = s[pos]
        if ch == "}":
            if nested:
                flush()
                return nodes, pos
            raise MessageError(f"unmatched '}}' at {pos}")
        if ch == "{":
            flush()
            node, pos = parse_placeholder(s, pos + 1)
            nodes.append(node)
            continue
        text.append(ch)
        pos += 1
    if nested:
        raise MessageError("unterminated plural form")
    flush()
    return nodes, pos


def skip_spaces(s, pos):
    while pos < len(s) and s[pos] == " ":
        pos += 1
    return pos


def parse_placeholder(s, pos):
    pos = skip_spaces(s, pos)
    m = NAME_RE.match(s, pos)
    if not m:
        raise MessageError(f"expected a parameter name at {pos}")
    name = m.group(0)
    pos = skip_spaces(s, m.end())
    if pos < len(s) and s[pos] == "}":
        return ("arg", name), pos + 1
    if pos >= len(s) or s[pos] != ",":
        raise MessageError(f"expected '}}' or ',' after '{name}'")
    pos = skip_spaces(s, pos + 1)
    if not s.startswith("plural", pos):
        raise MessageError(f"only plural choices are supported (parameter '{name}')")
    pos = skip_spaces(s, pos + len("plural"))
    if pos >= len(s) or s[pos] != ",":
        raise MessageError("expected ',' after 'plural'")
    pos += 1
    forms = {}
    while True:
        pos = skip_spaces(s, pos)
        if pos < len(s) and s[pos] == "}":
            pos += 1
            break
        m = re.compile(r"[a-z]+").match(s, pos)
        if not m or m.group(0) not in ("one", "other"):
            raise MessageError(f"plural forms are 'one' and 'other' (at {pos})")
        form = m.group(0)
        if form in forms:
            raise MessageError(f"plural form '{form}' given twice")
        pos = skip_spaces(s, m.end())
        if pos >= len(s) or s[pos] != "{":
            raise MessageError(f"expected '{{' after '{form}'")
        body, pos = parse_nodes(s, pos + 1, nested=True)
        forms[form] = body
        pos += 1  # the form's closing brace
    if "other" not in forms:
        raise MessageError(f"plural of '{name}' has no 'other' form")
    return ("plural", name, forms), pos


def used_names(nodes, out):
    for node in nodes:
        if node[0] == "arg":
            out.add(node[1])
        elif node[0] == "plural":
            out.add(node[1])
            for body in node[2].values():
                used_names(body, out)
    return out


def plural_names(nodes, out):
    for node in nodes:
        if node[0] == "plural":
            out.add(node[1])
            for body in node[2].values():
                plural_names(body, out)
    return out


def load(messages_dir):
    errors = []
    files = {}
    for code in LANGUAGES:
        path = messages_dir / f"{code}.json"
        try:
            files[code] = json.loads(path.read_text(encoding="utf-8"))
        except (OSError, ValueError) as e:
            errors.append(f"{path}: {e}")
    if errors:
        raise SystemExit("\n".join(errors))

    ref = files[REFERENCE]
    keys = [k for k in ref if not k.startswith("@")]
    params = {}
    for key in keys:
        if not KEY_RE.match(key) or key in CPP_KEYWORDS or key in RESERVED:
            errors.append(f"{REFERENCE}.json: '{key}' cannot be an accessor name")
        meta = ref.get("@" + key, {}).get("placeholders", {})
        plist = []
        for name, info in meta.items():
            typ = info.get("type")
            if typ not in ("String", "int"):
                errors.append(f"{REFERENCE}.json: {key}.{name} has type {typ!r}")
            if not NAME_RE.fullmatch(name) or name in CPP_KEYWORDS:
                errors.append(f"{REFERENCE}.json: {key} has a parameter named {name!r}")
            plist.append((name, typ))
        params[key] = plist
    for meta_key in ref:
        if meta_key.startswith("@") and meta_key != "@@locale" and meta_key[1:] not in ref:
            errors.append(f"{REFERENCE}.json: {meta_key} describes no key")

    messages = {}
    for code, data in files.items():
        if data.get("@@locale") != code:
            errors.append(f"{code}.json: @@locale must be {code!r}")
        own = [k for k in data if not k.startswith("@")]
        for k in sorted(set(keys) - set(own)):
            errors.append(f"{code}.json: missing key {k}")
        for k in sorted(set(own) - set(keys)):
            errors.append(f"{code}.json: unknown key {k}")
        if code != REFERENCE:
            for k in data:
                if k.startswith("@") and k != "@@locale":
                    errors.append(f"{code}.json: {k}: parameters are declared in {REFERENCE}.json only")
        parsed = {}
        for key in keys:
            if key not in data:
                continue
            value = data[key]
            if not isinstance(value, str):
                errors.append(f"{code}.json: {key} is not a text")
                continue
            try:
                nodes = parse_message(value)
            except MessageError as e:
                errors.append(f"{code}.json: {key}: {e}")
                continue
            declared = {n for n, _ in params[key]}
            used = used_names(nodes, set())
            for n in sorted(used - declared):
                errors.append(f"{code}.json: {key} uses undeclared parameter {n}")
            for n in sorted(declared - used):
                errors.append(f"{code}.json: {key} leaves out parameter {n}")
            types = dict(params[key])
            for n in sorted(plural_names(nodes, set())):
                if types.get(n) != "int":
                    errors.append(f"{code}.json: {key} chooses a plural by non-integer {n}")
            parsed[key] = nodes
        messages[code] = parsed
    if errors:
        raise SystemExit("\n".join(errors))
    return keys, params, messages


def cpp_string(text):
    out = ['u"']
    for ch in text:
        cp = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif cp < 0x20 or cp == 0x7F:
            out.append(f"\\x{cp:02x}\"u\"")
        elif cp < 0x80:
            out.append(ch)
        elif cp <= 0xFFFF:
            out.append(f"\\u{cp:04x}")
        else:
            out.append(f"\\U{cp:08x}")
    out.append('"')
    return "".join(out)


def class_name(code):
    return "AppLocalizations" + code[0].upper() + code[1:]


HEADER_NOTE = "// Generated by tools/l10n_gen.py from app/l10n/messages/; do not edit.\n"


def write_file(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


def emit_header(keys, params):
    lines = [HEADER_NOTE, "#pragma once\n",
             "#include <QString>\n",
             "#include <cstddef>",
             "#include <span>\n",
             '#include "app/l10n/message_catalogue.h"\n',
             "class QWidget;\n",
             "namespace corvane::app::l10n {\n",
             "// One entry per message key, in the reference file's order.",
             "enum class MessageKey : std::size_t {"]
    for key in keys:
        lines.append(f"  {key},")
    lines.append("};")
    lines.append(f"inline constexpr std::size_t kMessageKeyCount = {len(keys)};\n")
    lines.append("// The keys with their parameters, as the reference file declares them.")
    lines.append("std::span<const MessageKeyInfo> messageKeys();\n")
    lines.append("// The catalogue of one language: one accessor per message key.")
    lines.append("class AppLocalizations : public MessageCatalogue {")
    lines.append(" public:")
    lines.append("  // The catalogue of the nearest localisation scope at or above the place, or null.")
    lines.append("  static const AppLocalizations* of(const QWidget* place);\n")
    for i, key in enumerate(keys):
        plist = params[key]
        if not plist:
            lines.append(f"  QString {key}() const {{ return text({i}); }}")
            continue
        sig = ", ".join(
            f"const QString& {n}" if t == "String" else f"qint64 {n}" for n, t in plist)
        args = ", ".join(f"MessageArgument({n})" for n, _ in plist)
        lines.append(f"  QString {key}({sig}) const {{ return format({i}, {{{args}}}); }}")
    lines.append("\n protected:")
    lines.append("  using MessageCatalogue::MessageCatalogue;")
    lines.append("};\n")
    for code in LANGUAGES:
        cls = class_name(code)
        lines.append(f"class {cls} final : public AppLocalizations {{")
        lines.append(" public:")
        lines.append(f"  {cls}();")
        lines.append("};")
    lines.append("\n}  // namespace corvane::app::l10n")
    return "\n".join(lines) + "\n"


def emit_keys_source(keys, params):
    lines = [HEADER_NOTE, '#include "app/l10n/generated/app_localizations.h"\n',
             "#include <array>\n",
             "namespace corvane::app::l10n {\n", "namespace {\n"]
    for i, key in enumerate(keys):
        if params[key]:
            items = ", ".join(
                f'{{"{n}", ParameterType::{"text" if t == "String" else "integer"}}}'
                for n, t in params[key])
            lines.append(f"constexpr MessageParameter kParams{i}[] = {{{items}}};")
    lines.append(f"\nconstexpr std::array<MessageKeyInfo, {len(keys)}> kKeys = {{{{")
    for i, key in enumerate(keys):
        p = f"kParams{i}" if params[key] else "{}"
        lines.append(f'    {{"{key}", {p}}},')
    lines.append("}};\n\n}  // namespace\n")
    lines.append("std::span<const MessageKeyInfo> messageKeys() { return kKeys; }\n")
    lines.append("}  // namespace corvane::app::l10n")
    return "\n".join(lines) + "\n"


def emit_language_source(code, keys, params, parsed):
    arrays = []
    counter = [0]

    def emit_nodes(nodes, key):
        index = {n: i for i, (n, _) in enumerate(params[key])}
        items = []
        for node in nodes:
            if node[0] == "text":
                items.append(f"{{MessageNodeKind::text, 0, {cpp_string(node[1])}, {{}}, {{}}}}")
            elif node[0] == "arg":
                items.append(f"{{MessageNodeKind::argument, {index[node[1]]}, {{}}, {{}}, {{}}}}")
            else:
                forms = node[2]
                other = emit_nodes(forms["other"], key)
                one = emit_nodes(forms["one"], key) if "one" in forms else other
                items.append(
                    f"{{MessageNodeKind::plural, {index[node[1]]}, {{}}, {one}, {other}}}")
        if not items:
            return "{}"
        name = f"n{counter[0]}"
        counter[0] += 1
        arrays.append(f"constexpr MessageNode {name}[] = {{{', '.join(items)}}};")
        return name

    table = [emit_nodes(parsed[key], key) for key in keys]
    cls = class_name(code)
    lines = [HEADER_NOTE, '#include "app/l10n/generated/app_localizations.h"\n',
             "#include <array>\n",
             "namespace corvane::app::l10n {\n", "namespace {\n"]
    lines.extend(arrays)
    lines.append(f"\nconstexpr std::array<MessageNodes, {len(keys)}> kMessages = {{{{")
    for key, name in zip(keys, table):
        lines.append(f"    {name},  // {key}")
    lines.append("}};\n\n}  // namespace\n")
    lines.append(f'{cls}::{cls}() : AppLocalizations(u"{code}", kMessages) {{}}\n')
    lines.append("}  // namespace corvane::app::l10n")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    messages_dir = Path(sys.argv[1])
    out = Path(sys.argv[2]) / "app" / "l10n" / "generated"
    keys, params, messages = load(messages_dir)
    write_file(out / "app_localizations.h", emit_header(keys, params))
    write_file(out / "app_localizations.cpp", emit_keys_source(keys, params))
    for code in LANGUAGES:
        write_file(out / f"app_localizations_{code}.cpp",
                         emit_language_source(code, keys, params, messages[code]))


if __name__ == "__main__":
    main()

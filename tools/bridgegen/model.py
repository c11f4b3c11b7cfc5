"""The bridge description: its model, parser, validation and interface hash, and output
helpers shared by the emitters."""

import hashlib
import os
import re

PRIMITIVES = ("bool", "byte", "i32", "u32", "u64", "f64", "text")
MODES = ("now", "task", "pool")
MODULES = ("bridge", "matching", "discord", "local_music")


class DescriptionError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Model


class Type:
    """A wire type: a primitive, a container (list, opt, pair, map), a named declaration, or in
    argument position a stream sink or a taken-over handle."""

    def __init__(self, kind, name=None, args=()):
        self.kind = kind  # prim, list, opt, pair, map, named, sink, take
        self.name = name
        self.args = tuple(args)
        self.decl = None  # resolved declaration for named, sink and take

    def __str__(self):
        if self.kind == "prim":
            return self.name
        if self.kind == "named":
            return self.name
        if self.kind in ("sink", "take"):
            return "%s<%s>" % (self.kind, self.name)
        return "%s<%s>" % (self.kind, ",".join(str(a) for a in self.args))

    def walk(self):
        yield self
        for a in self.args:
            yield from a.walk()


class Member:
    def __init__(self, native, app):
        self.native = native
        self.app = app


class Field:
    def __init__(self, name, type_, native=None, app=None):
        self.name = name
        self.type = type_
        self.native = native or name
        self.native_given = native is not None
        self.app = app or camel(name)


class Enum:
    kind = "enum"

    def __init__(self, name, native):
        self.name = name
        self.native = native
        self.members = []


class Record:
    kind = "record"

    def __init__(self, name, native):
        self.name = name
        self.native = native
        self.fields = []


class Variant:
    def __init__(self, tag, name, native, fields):
        self.tag = tag
        self.name = name
        self.native = native
        self.fields = fields
        self.text = lower_first(name)


class Union:
    kind = "union"

    def __init__(self, name, native, patterns):
        self.name = name
        self.native = native
        self.patterns = patterns
        self.variants = []


class Handle:
    kind = "handle"

    def __init__(self, name, native):
        self.name = name
        self.native = native


class Function:
    def __init__(self, id_, name, mode, args, result, error, module, accessor, lock, missing):
        self.id = id_
        self.name = name
        self.mode = mode
        self.args = args
        self.result = result  # None for nothing
        self.error = error  # True when the error is a text
        self.module = module
        self.accessor = accessor
        self.lock = lock  # "shared" or "exclusive"
        self.missing = missing  # None, or the error text ("" for none)

    @property
    def sink(self):
        for a in self.args:
            if a.type.kind == "sink":
                return a
        return None

    @property
    def app_name(self):
        if self.accessor:
            return "pluginInfoAutoAccessorGet" + upper_first(self.accessor)
        return self.name

    @property
    def native_name(self):
        return snake(self.name.replace("::", "_"))


class Description:
    def __init__(self):
        self.decls = {}  # name -> declaration, in order of appearance
        self.functions = []
        self.native_includes = []

    def of(self, kind):
        return [d for d in self.decls.values() if d.kind == kind]


# ---------------------------------------------------------------------------------------------
# Names


def lower_first(s):
    return s[:1].lower() + s[1:]


def upper_first(s):
    return s[:1].upper() + s[1:]


def camel(s):
    parts = s.split("_")
    return parts[0] + "".join(upper_first(p) for p in parts[1:])


def snake(s):
    s = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", s)
    s = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", s)
    return s.replace("::", "_").lower()


def codec_name(t):
    """The codec method name stem of a wire type, in the scheme the app-side API uses."""
    if t.kind == "prim":
        return {"bool": "bool", "byte": "u_8", "i32": "i_32", "u32": "u_32", "u64": "u_64",
                "f64": "f_64", "text": "String"}[t.name]
    if t.kind == "named":
        return snake(t.name)
    if t.kind == "list":
        return "list_" + inner_codec_name(t.args[0])
    if t.kind == "opt":
        inner = t.args[0]
        if inner.kind == "pair" or (inner.kind == "named" and inner.decl.kind in ("record", "union")):
            return "opt_box_autoadd_" + inner_codec_name(inner)
        return "opt_" + inner_codec_name(inner)
    if t.kind == "pair":
        return "record_" + "_".join(inner_codec_name(a) for a in t.args)
    if t.kind == "map":
        return "Map_%s_%s_None" % (codec_name(t.args[0]), inner_codec_name(t.args[1]))
    raise DescriptionError("no codec for %s" % t)


def inner_codec_name(t):
    # Inside a composite name the text type is spelled in lower case.
    return "string" if t.kind == "prim" and t.name == "text" else codec_name(t)


# ---------------------------------------------------------------------------------------------
# Parsing


def split_top(s, sep=","):
    """Splits at `sep` outside angle brackets, parentheses and quotes."""
    parts, depth, cur, quote = [], 0, "", False
    for c in s:
        if c == '"':
            quote = not quote
        if not quote:
            if c in "<(":
                depth += 1
            elif c in ">)":
                depth -= 1
            elif c == sep and depth == 0:
                parts.append(cur)
                cur = ""
                continue
        cur += c
    if cur.strip():
        parts.append(cur)
    return [p.strip() for p in parts]


def parse_type(s):
    s = s.strip()
    m = re.fullmatch(r"(\w+)\s*<(.*)>", s)
    if m:
        head, inner = m.group(1), m.group(2)
        args = split_top(inner)
        if head in ("sink", "take"):
            if len(args) != 1 or not re.fullmatch(r"\w+", args[0]):
                raise DescriptionError("bad %s type: %s" % (head, s))
            return Type(head, args[0])
        arity = {"list": 1, "opt": 1, "pair": 2, "map": 2}.get(head)
        if arity is None or len(args) != arity:
            raise DescriptionError("bad type: %s" % s)
        return Type(head, None, [parse_type(a) for a in args])
    if not re.fullmatch(r"\w+", s):
        raise DescriptionError("bad type: %s" % s)
    if s in PRIMITIVES:
        return Type("prim", s)
    return Type("named", s)


def parse_options(tokens):
    opts = {}
    for tok in tokens:
        m = re.fullmatch(r'(\w+)=("([^"]*)"|\S*)', tok)
        if not m:
            raise DescriptionError("bad option: %s" % tok)
        opts[m.group(1)] = m.group(3) if m.group(3) is not None else m.group(2)
    return opts


def tokens(s):
    return re.findall(r'\w+="[^"]*"|\S+', s)


def parse_field(text):
    toks = tokens(text)
    if len(toks) < 2:
        raise DescriptionError("bad field: %s" % text)
    # The type may hold no blanks; options follow it.
    opts = parse_options(toks[2:])
    unknown = set(opts) - {"native", "app"}
    if unknown:
        raise DescriptionError("unknown field option %s" % unknown)
    return Field(toks[0], parse_type(toks[1]), opts.get("native"), opts.get("app"))


def strip_comment(line):
    quote = False
    for i, c in enumerate(line):
        if c == '"':
            quote = not quote
        elif c == "#" and not quote:
            return line[:i]
    return line


FN_RE = re.compile(r"fn\s+(\d+)\s+(\S+)\s+(\w+)\s*\((.*?)\)\s*->\s*(\S+)(.*)$")
VARIANT_RE = re.compile(r"(\d+)\s+(\w+)\s*([^()]*)\((.*)\)\s*$")


def parse(text):
    desc = Description()
    current = None
    for number, raw in enumerate(text.splitlines(), 1):
        line = strip_comment(raw).rstrip()
        if not line.strip():
            continue
        try:
            if line[0].isspace():
                if current is None:
                    raise DescriptionError("indented line outside a declaration")
                body = line.strip()
                if current.kind == "enum":
                    toks = tokens(body)
                    opts = parse_options(toks[1:])
                    current.members.append(Member(toks[0], opts.get("app", lower_first(toks[0]))))
                elif current.kind == "record":
                    current.fields.append(parse_field(body))
                elif current.kind == "union":
                    m = VARIANT_RE.fullmatch(body)
                    if not m:
                        raise DescriptionError("bad variant: %s" % body)
                    opts = parse_options(tokens(m.group(3)))
                    fields = [parse_field(f) for f in split_top(m.group(4))]
                    current.variants.append(
                        Variant(int(m.group(1)), m.group(2), opts.get("native"), fields))
                else:
                    raise DescriptionError("%s %s takes no body" % (current.kind, current.name))
                continue
            head = line.split()[0]
            if head == "native-include":
                desc.native_includes.append(line.split()[1])
                current = None
                continue
            if head == "fn":
                desc.functions.append(parse_function(line))
                current = None
                continue
            toks = tokens(line)
            if head not in ("enum", "record", "union", "handle") or len(toks) < 2:
                raise DescriptionError("unknown declaration: %s" % line)
            name, opts = toks[1], parse_options(toks[2:])
            if name in desc.decls:
                raise DescriptionError("%s declared twice" % name)
            unknown = set(opts) - {"native", "patterns", "poster"}
            if unknown:
                raise DescriptionError("unknown option %s" % unknown)
            if head == "enum":
                current = Enum(name, opts.get("native"))
            elif head == "record":
                current = Record(name, opts.get("native"))
            elif head == "union":
                current = Union(name, opts.get("native"), opts.get("patterns"))
            else:
                current = Handle(name, opts.get("native"))
            current.poster = opts.get("poster")
            desc.decls[name] = current
        except DescriptionError as e:
            raise DescriptionError("line %d: %s" % (number, e))
    resolve(desc)
    return desc


def parse_function(line):
    m = FN_RE.fullmatch(line.strip())
    if not m:
        raise DescriptionError("bad function: %s" % line)
    id_, name, mode, args, result, rest = m.groups()
    if mode not in MODES:
        raise DescriptionError("unknown mode %s" % mode)
    fields = [parse_field(a) for a in split_top(args)]
    toks = tokens(rest)
    error, module, accessor, opts = False, None, None, []
    i = 0
    while i < len(toks):
        tok = toks[i]
        if tok == "!":
            if i + 1 >= len(toks) or toks[i + 1] != "text":
                raise DescriptionError("an error is a text")
            error = True
            i += 2
            continue
        if tok.startswith("@"):
            spec = tok[1:]
            if spec.startswith("accessor:"):
                accessor = spec.split(":", 1)[1]
                module = "accessor"
            elif spec in MODULES:
                module = spec
            else:
                raise DescriptionError("unknown module %s" % spec)
        else:
            opts.append(tok)
        i += 1
    options = parse_options(opts)
    unknown = set(options) - {"lock", "missing"}
    if unknown:
        raise DescriptionError("unknown function option %s" % unknown)
    lock = options.get("lock", "shared")
    if lock not in ("shared", "exclusive"):
        raise DescriptionError("lock is shared or exclusive")
    return Function(int(id_), name, mode, fields, None if result == "nothing" else parse_type(result),
                    error, module, accessor, lock, options.get("missing"))


def resolve(desc):
    def check(t, where, allow_arg=False):
        for sub in t.walk():
            if sub.kind in ("named", "sink", "take"):
                decl = desc.decls.get(sub.name)
                if decl is None:
                    raise DescriptionError("%s: unknown type %s" % (where, sub.name))
                sub.decl = decl
            if sub.kind in ("sink", "take") and (not allow_arg or sub is not t):
                raise DescriptionError("%s: %s only as a whole argument" % (where, sub.kind))
            if sub.kind == "take" and sub.decl.kind != "handle":
                raise DescriptionError("%s: only handles are taken over" % where)
            if sub.kind == "sink" and sub.decl.kind == "handle":
                raise DescriptionError("%s: a stream carries values" % where)
            if sub.kind == "map" and sub.args[0].kind != "prim":
                raise DescriptionError("%s: map keys are primitives" % where)

    for d in desc.decls.values():
        if d.kind == "enum" and not d.members:
            raise DescriptionError("enum %s has no members" % d.name)
        if d.kind == "record":
            if not d.fields:
                raise DescriptionError("record %s has no fields" % d.name)
            names = [f.name for f in d.fields]
            if len(set(names)) != len(names):
                raise DescriptionError("record %s repeats a field" % d.name)
            for f in d.fields:
                check(f.type, "%s.%s" % (d.name, f.name))
        if d.kind == "union":
            for i, v in enumerate(d.variants):
                if v.tag != i:
                    raise DescriptionError("union %s: tag %d out of order" % (d.name, v.tag))
                for f in v.fields:
                    check(f.type, "%s.%s.%s" % (d.name, v.name, f.name))
    seen = set()
    for fn in desc.functions:
        where = "fn %d" % fn.id
        if fn.id in seen:
            raise DescriptionError("%s declared twice" % where)
        seen.add(fn.id)
        for a in fn.args:
            check(a.type, where, allow_arg=True)
        if fn.result:
            check(fn.result, where)
        sinks = [a for a in fn.args if a.type.kind == "sink"]
        if len(sinks) > 1 or (sinks and fn.args[-1] is not sinks[0]):
            raise DescriptionError("%s: a stream sink is the one last argument" % where)
        if sinks and (fn.mode == "now" or fn.result is not None):
            raise DescriptionError("%s: a stream is attached by a task or pool call" % where)
        if fn.accessor and (fn.mode != "now" or len(fn.args) != 1):
            raise DescriptionError("%s: an accessor is a synchronous getter" % where)
    desc.functions.sort(key=lambda f: f.id)


# ---------------------------------------------------------------------------------------------
# Interface hash


def canonical(desc):
    """Everything the two sides must agree on, in a fixed form; the hash is taken of this."""
    out = []
    for d in desc.decls.values():
        if d.kind == "handle":
            out.append("handle %s" % d.name)
        elif d.kind == "enum":
            out.append("enum %s %s" % (d.name, " ".join("%s/%s" % (m.native, m.app) for m in d.members)))
        elif d.kind == "record":
            out.append("record %s %s" % (d.name, " ".join(
                "%s:%s/%s" % (f.name, f.type, f.app) for f in d.fields)))
        else:
            out.append("union %s %s %s" % (d.name, d.patterns or "-", " ".join(
                "%d:%s(%s)" % (v.tag, v.name, ",".join("%s:%s/%s" % (f.name, f.type, f.app)
                                                       for f in v.fields))
                for v in d.variants)))
    for fn in desc.functions:
        out.append("fn %d %s %s (%s) -> %s %s %s %s %s" % (
            fn.id, fn.name, fn.mode, ",".join("%s:%s" % (a.name, a.type) for a in fn.args),
            fn.result or "nothing", "text" if fn.error else "none", fn.module or "-",
            fn.accessor or "-", fn.lock))
    return "\n".join(out) + "\n"


def interface_hash(desc):
    digest = hashlib.sha256(canonical(desc).encode("utf-8")).digest()
    return int.from_bytes(digest[:4], "little", signed=True)


# ---------------------------------------------------------------------------------------------
# Output helpers


class Code:
    def __init__(self):
        self.lines = []
        self.depth = 0

    def __call__(self, line=""):
        self.lines.append(("  " * self.depth + line) if line else "")

    def block(self, opener, closer="}"):
        code = self

        class Block:
            def __enter__(self):
                code(opener)
                code.depth += 1

            def __exit__(self, *exc):
                code.depth -= 1
                code(closer)

        return Block()

    def text(self):
        return "\n".join(self.lines) + "\n"


HEADER_NOTE = "// Generated by tools/bridge_gen.py from bridge/interface.bridge. Do not edit.\n"


def write_file(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def cxx_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def topo_order(desc, kinds):
    """Records and unions ordered so that every type comes after the types it holds."""
    decls = [d for d in desc.decls.values() if d.kind in kinds]
    done, order = set(), []

    def deps(d):
        fields = d.fields if d.kind == "record" else [f for v in d.variants for f in v.fields]
        for f in fields:
            for t in f.type.walk():
                if t.kind == "named" and t.decl.kind in kinds:
                    yield t.decl

    def visit(d, stack):
        if d.name in done:
            return
        if d.name in stack:
            raise DescriptionError("%s holds itself" % d.name)
        for dep in deps(d):
            visit(dep, stack | {d.name})
        done.add(d.name)
        order.append(d)

    for d in decls:
        visit(d, set())
    return order

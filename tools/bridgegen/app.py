"""The app side of the bridge: value classes, codec, API, handle classes and call wrappers."""

from .model import HEADER_NOTE, Code, DescriptionError, codec_name, cxx_string, topo_order

NS = "corvane::app::bridge"

PRIM_CTYPE = {"bool": "bool", "byte": "quint8", "i32": "qint32", "u32": "quint32",
              "u64": "quint64", "f64": "double", "text": "QString"}
SCALARS = ("bool", "byte", "i32", "u32", "u64", "f64")


def is_enum(t):
    return t.kind == "named" and t.decl.kind == "enum"


def is_handle(t):
    return t.kind == "named" and t.decl.kind == "handle"


def ctype(t):
    """The app type of a wire type in codec position (plain containers)."""
    if t.kind == "prim":
        return PRIM_CTYPE[t.name]
    if t.kind == "list":
        return "QList<%s>" % ctype(t.args[0])
    if t.kind == "opt":
        return "std::optional<%s>" % ctype(t.args[0])
    if t.kind == "pair":
        return "std::pair<%s, %s>" % (ctype(t.args[0]), ctype(t.args[1]))
    if t.kind == "map":
        return "OrderedMap<%s, %s>" % (ctype(t.args[0]), ctype(t.args[1]))
    if t.kind in ("named", "take"):
        if t.decl.kind == "handle":
            return "std::shared_ptr<%s>" % t.decl.name
        return t.decl.name
    raise DescriptionError("no app type for %s" % t)


def ftype(t):
    """The app type of a record field: lists and maps are shared and compare by identity."""
    if t.kind == "list":
        check_flat(t.args[0])
        return "SharedList<%s>" % ctype(t.args[0])
    if t.kind == "map":
        check_flat(t.args[1])
        return "Shared<%s>" % ctype(t)
    if t.kind == "opt":
        return "std::optional<%s>" % ftype(t.args[0])
    if t.kind == "pair":
        check_flat(t)
    return ctype(t)


def check_flat(t):
    for sub in t.walk():
        if sub.kind in ("list", "map"):
            raise DescriptionError("a record field holds no list inside a list, pair or map: %s" % t)


def is_scalar(t):
    return t.kind == "prim" and t.name in SCALARS or is_enum(t)


def arg_type(t):
    if is_scalar(t):
        return ctype(t)
    return "const %s&" % ctype(t)


def enc(t, e):
    """A statement writing the plain value `e`."""
    if t.kind == "prim":
        if t.name == "text":
            return "s.write_qstring(%s);" % e
        return "s.write_%s(%s);" % ({"byte": "u8"}.get(t.name, t.name), e)
    return "sse_encode_%s(%s, s);" % (codec_name(t), e)


def dec(t):
    """An expression reading a plain value."""
    if t.kind == "prim":
        if t.name == "text":
            return "d.read_qstring()"
        return "d.read_%s()" % {"byte": "u8"}.get(t.name, t.name)
    return "sse_decode_%s(d)" % codec_name(t)


def enc_field(t, e):
    if t.kind in ("list", "map"):
        return enc(t, "*" + e)
    if t.kind == "opt" and t.args[0].kind in ("list", "map"):
        return "s.write_bool(%s.has_value()); if (%s) { %s }" % (e, e, enc(t.args[0], "**" + e))
    return enc(t, e)


def dec_field(t):
    if t.kind in ("list", "map"):
        return "%s(%s)" % (ftype(t), dec(t))
    if t.kind == "opt" and t.args[0].kind in ("list", "map"):
        inner = ftype(t.args[0])
        return ("[&]() -> std::optional<%s> { if (!d.read_bool()) return std::nullopt; "
                "return %s(%s); }()" % (inner, inner, dec(t.args[0])))
    return dec(t)


def param_list(fields, fn=ftype):
    return ", ".join("%s %s" % (fn(f.type), f.app) for f in fields)


def used_types(desc):
    """Every wire type expression that needs a codec, inner ones first."""
    seen, order = set(), []

    def add(t):
        for a in t.args:
            add(a)
        if t.kind == "prim" or t.kind in ("sink", "take"):
            return
        name = codec_name(t)
        if name not in seen:
            seen.add(name)
            order.append(t)

    for d in desc.decls.values():
        if d.kind == "record":
            for f in d.fields:
                add(f.type)
        elif d.kind == "union":
            for v in d.variants:
                for f in v.fields:
                    add(f.type)
    for fn in desc.functions:
        for a in fn.args:
            if a.type.kind == "sink":
                add(type_of(a.type.decl))
            elif a.type.kind == "take":
                add(type_of(a.type.decl))
            else:
                add(a.type)
        if fn.result:
            add(fn.result)
    for d in desc.decls.values():
        add(type_of(d))
    return order


def type_of(decl):
    from .model import Type

    t = Type("named", decl.name)
    t.decl = decl
    return t


# ---------------------------------------------------------------------------------------------
# types.h / types.cpp


def emit_types(desc):
    h, c = Code(), Code()
    h("#pragma once")
    h(HEADER_NOTE)
    h("// The app-side classes of every bridged record, enum and union: immutable values whose")
    h("// fields are in wire order, with equality, hash and text form.")
    h()
    for inc in ("<QDebug>", "<QList>", "<QString>", "", "<cstdint>", "<functional>", "<memory>",
                "<optional>", "<utility>", "<variant>", "", '"app/bridge/bridge_values.h"'):
        h("#include %s" % inc if inc else "")
    h()
    h("namespace %s {" % NS)
    h()
    for d in desc.of("handle"):
        h("class %s;" % d.name)
    h()
    c(HEADER_NOTE)
    c('#include "app/bridge/generated/types.h"')
    c()
    c('#include "app/bridge/generated/api.h"')
    c()
    c("namespace %s {" % NS)
    c()
    for e in desc.of("enum"):
        emit_enum(h, c, e)
    for d in topo_order(desc, ("record", "union")):
        if d.kind == "record":
            emit_record(h, c, d)
        else:
            emit_union(h, c, d)
    h("}  // namespace %s" % NS)
    c("}  // namespace %s" % NS)
    return h.text(), c.text()


def emit_enum(h, c, e):
    h("enum class %s : qint32 {" % e.name)
    for m in e.members:
        h("  %s," % m.app)
    h("};")
    h("inline constexpr qint32 k%sCount = %d;" % (e.name, len(e.members)))
    h("// \"%s.\" followed by the member name." % e.name)
    h("QString toString(%s value);" % e.name)
    h("QDebug operator<<(QDebug debug, %s value);" % e.name)
    h()
    with c.block("QString toString(%s value) {" % e.name):
        with c.block("switch (value) {"):
            for m in e.members:
                c('case %s::%s: return QStringLiteral("%s.%s");' % (e.name, m.app, e.name, m.app))
        c('return QStringLiteral("%s.") + QString::number(static_cast<qint32>(value));' % e.name)
    c()
    with c.block("QDebug operator<<(QDebug debug, %s value) {" % e.name):
        c("QDebugStateSaver saver(debug);")
        c("debug.noquote() << toString(value);")
        c("return debug;")
    c()


def emit_value_class(h, c, cls, fields, typefn, explicit_single=False):
    """One immutable value class with a constructor taking every field."""
    h("class %s {" % cls)
    h(" public:")
    if fields:
        explicit = "explicit " if explicit_single and len(fields) == 1 else ""
        h("  %s%s(%s);" % (explicit, cls, param_list(fields, typefn)))
    else:
        h("  %s() = default;" % cls)
    for f in fields:
        if is_scalar(f.type):
            h("  %s %s() const { return %s_; }" % (typefn(f.type), f.app, f.app))
        else:
            h("  const %s& %s() const { return %s_; }" % (typefn(f.type), f.app, f.app))
    h("  bool operator==(const %s& other) const;" % cls)
    h("  std::size_t hashCode() const;")
    h("  QString toString() const;")
    if fields:
        h()
        h(" private:")
        for f in fields:
            h("  %s %s_;" % (typefn(f.type), f.app))
    h("};")
    h("inline std::size_t qHash(const %s& value, std::size_t seed = 0) {" % cls)
    h("  return value.hashCode() ^ seed;")
    h("}")
    h("QDebug operator<<(QDebug debug, const %s& value);" % cls)
    h()
    if fields:
        c("%s::%s(%s)" % (cls, cls, param_list(fields, typefn)))
        c("    : %s {}" % ", ".join("%s_(std::move(%s))" % (f.app, f.app) for f in fields))
        c()
    with c.block("bool %s::operator==(const %s& other) const {" % (cls, cls)):
        if fields:
            c("if (this == &other) return true;")
            c("return %s;" % " &&\n         ".join("%s_ == other.%s_" % (f.app, f.app)
                                                   for f in fields))
        else:
            c("return true;")
    c()


def emit_text_and_debug(c, cls, fields, prefix):
    with c.block("QString %s::toString() const {" % cls):
        parts = ['QStringLiteral("%s(")' % prefix]
        for i, f in enumerate(fields):
            sep = ", " if i else ""
            parts.append('QStringLiteral("%s%s: ") + bridgeText(%s_)' % (sep, f.app, f.app))
        parts.append('QStringLiteral(")")')
        c("return %s;" % " +\n       ".join(parts))
    c()
    with c.block("QDebug operator<<(QDebug debug, const %s& value) {" % cls):
        c("QDebugStateSaver saver(debug);")
        c("debug.noquote() << value.toString();")
        c("return debug;")
    c()


def emit_record(h, c, r):
    fields = r.fields
    emit_value_class(h, c, r.name, fields, ftype)
    with c.block("std::size_t %s::hashCode() const {" % r.name):
        c("return %s;" % " ^ ".join("bridgeHash(%s_)" % f.app for f in fields))
    c()
    emit_text_and_debug(c, r.name, fields, r.name)


def variant_class(u, v):
    return "%s_%s" % (u.name, v.name)


def emit_union(h, c, u):
    for v in u.variants:
        cls = variant_class(u, v)
        emit_value_class(h, c, cls, v.fields, ctype, explicit_single=True)
        with c.block("std::size_t %s::hashCode() const {" % cls):
            expr = "std::size_t{%d}" % (v.tag + 0x3c6ef372)
            for f in v.fields:
                expr = "hashCombine(%s, bridgeHash(%s_))" % (expr, f.app)
            c("return %s;" % expr)
        c()
        emit_text_and_debug(c, cls, v.fields, "%s.%s" % (u.name, v.text))
    if u.patterns:
        emit_patterns(h, u)
    names = [variant_class(u, v) for v in u.variants]
    h("// One of: %s." % ", ".join(names))
    h("class %s {" % u.name)
    h(" public:")
    h("  using Value = std::variant<%s>;" % ", ".join(names))
    for n in names:
        h("  %s(%s value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)"
          % (u.name, n))
    h("  const Value& value() const { return value_; }")
    h("  // The variant's wire tag.")
    h("  qint32 tag() const { return static_cast<qint32>(value_.index()); }")
    h("  template <class V>")
    h("  bool is() const { return std::holds_alternative<V>(value_); }")
    h("  template <class V>")
    h("  const V& as() const { return std::get<V>(value_); }")
    if u.patterns:
        h("  template <class R>")
        h("  R %s(const %sPatterns<R>& on) const;" % (u.patterns, u.name))
    h("  bool operator==(const %s& other) const { return value_ == other.value_; }" % u.name)
    h("  std::size_t hashCode() const;")
    h("  QString toString() const;")
    h()
    h(" private:")
    h("  Value value_;")
    h("};")
    h("inline std::size_t qHash(const %s& value, std::size_t seed = 0) {" % u.name)
    h("  return value.hashCode() ^ seed;")
    h("}")
    h("QDebug operator<<(QDebug debug, const %s& value);" % u.name)
    h()
    if u.patterns:
        h("template <class R>")
        with h.block("R %s::%s(const %sPatterns<R>& on) const {" % (u.name, u.patterns, u.name)):
            with h.block("switch (value_.index()) {"):
                for v in u.variants:
                    x = "std::get<%d>(value_)" % v.tag
                    if u.patterns == "map":
                        args = x
                    else:
                        args = ", ".join("%s.%s()" % (x, f.app) for f in v.fields)
                    h("case %d: return on.%s(%s);" % (v.tag, v.text, args))
            h("__builtin_unreachable();")
        h()
    with c.block("std::size_t %s::hashCode() const {" % u.name):
        c("return std::visit([](const auto& v) { return v.hashCode(); }, value_);")
    c()
    with c.block("QString %s::toString() const {" % u.name):
        c("return std::visit([](const auto& v) { return v.toString(); }, value_);")
    c()
    with c.block("QDebug operator<<(QDebug debug, const %s& value) {" % u.name):
        c("QDebugStateSaver saver(debug);")
        c("debug.noquote() << value.toString();")
        c("return debug;")
    c()


def emit_patterns(h, u):
    h("// The handlers of `%s`, one per variant, all required: build it with designated" % u.patterns)
    h("// initialisers in variant order.")
    h("template <class R>")
    h("struct %sPatterns {" % u.name)
    for v in u.variants:
        if u.patterns == "map":
            params = "const %s&" % variant_class(u, v)
        else:
            params = ", ".join("const %s&" % ctype(f.type) for f in v.fields)
        h("  Required<std::function<R(%s)>> %s;" % (params, v.text))
    h("};")
    h()


# ---------------------------------------------------------------------------------------------
# api.h / api.cpp


def result_type(fn):
    return "void" if fn.result is None else ctype(fn.result)


def app_functions(desc):
    return [fn for fn in desc.functions if fn.module]


def method_signature(fn, qualified=None):
    args = [a for a in fn.args if a.type.kind != "sink"]
    params = ", ".join("%s %s" % (arg_type(a.type), a.name) for a in args)
    if fn.accessor:
        params = "const %s& that" % fn.args[0].type.decl.name
    name = ("%s::%s" % (qualified, fn.app_name)) if qualified else fn.app_name
    if fn.sink:
        return "NativeStream<%s> %s(%s)" % (fn.sink.type.decl.name, name, params)
    if fn.mode == "now":
        return "%s %s(%s)" % (result_type(fn), name, params)
    return "QCoro::Task<%s> %s(%s)" % (result_type(fn), name, params)


def emit_api(desc):
    h, c = Code(), Code()
    h("#pragma once")
    h(HEADER_NOTE)
    h("// The app side's API of the native library: the codec of every bridged type, one method")
    h("// per native function the app calls, the handle classes and the call wrappers.")
    h()
    for inc in ("<QList>", "<QString>", "", "<qcoro/qcorotask.h>", "", "<memory>", "<optional>", "",
                '"app/bridge/bridge_call.h"', '"app/bridge/generated/types.h"',
                '"app/bridge/native_handle.h"', '"app/bridge/native_lib.h"'):
        h("#include %s" % inc if inc else "")
    h()
    h("namespace %s {" % NS)
    h()
    c(HEADER_NOTE)
    c('#include "app/bridge/generated/api.h"')
    c()
    c("namespace %s {" % NS)
    c()
    emit_handles(desc, h, c)
    emit_codec(desc, h, c)
    emit_api_classes(desc, h, c)
    emit_wrappers(desc, h, c)
    h("}  // namespace %s" % NS)
    c("}  // namespace %s" % NS)
    return h.text(), c.text()


def emit_handles(desc, h, c):
    accessors = {}
    for fn in desc.functions:
        if fn.accessor:
            accessors.setdefault(fn.args[0].type.decl.name, []).append(fn)
    for d in desc.of("handle"):
        stem = codec_name(type_of(d))
        h("// A native %s, held by reference." % d.name)
        h("class %s : public NativeHandle {" % d.name)
        h(" public:")
        for fn in accessors.get(d.name, []):
            h("  // Read from the native object at each call.")
            h("  virtual %s %s() const = 0;" % (result_type(fn), fn.accessor))
        h()
        h(" protected:")
        h("  using NativeHandle::NativeHandle;")
        h("};")
        h()
        h("class %sImpl final : public %s {" % (d.name, d.name))
        h(" public:")
        h("  %sImpl(quint64 key, qint32 sizeHint) : %s(type(), key, sizeHint) {}" % (d.name, d.name))
        h("  static HandleType& type();")
        for fn in accessors.get(d.name, []):
            h("  %s %s() const override;" % (result_type(fn), fn.accessor))
        h("};")
        h()
        with c.block("HandleType& %sImpl::type() {" % d.name):
            c('static HandleType t("%s", "%s");' % (d.name, stem))
            c("return t;")
        c()
        for fn in accessors.get(d.name, []):
            with c.block("%s %sImpl::%s() const {" % (result_type(fn), d.name, fn.accessor)):
                c("return NativeLib::instance().api().%s(*this);" % fn.app_name)
            c()


def emit_codec(desc, h, c):
    h("// One encoder and one decoder per bridged type and per composite that the functions use.")
    h("class NativeLibCodec {")
    h(" public:")
    for prim, cty in PRIM_CTYPE.items():
        from .model import Type

        t = Type("prim", prim)
        name = codec_name(t)
        argt = cty if prim in SCALARS else "const %s&" % cty
        h("  static void sse_encode_%s(%s v, Serializer& s) { %s }" % (name, argt, enc(t, "v")))
        h("  static %s sse_decode_%s(Deserializer& d) { return %s; }" % (cty, name, dec(t)))
    for t in used_types(desc):
        name = codec_name(t)
        h("  static void sse_encode_%s(%s v, Serializer& s);" % (name, arg_type(t)))
        h("  static %s sse_decode_%s(Deserializer& d);" % (ctype(t), name))
        emit_codec_bodies(c, t, name)
    h("};")
    h()


def emit_codec_bodies(c, t, name):
    cty = ctype(t)
    with c.block("void NativeLibCodec::sse_encode_%s(%s v, Serializer& s) {" % (name, arg_type(t))):
        if t.kind == "list":
            c("s.write_count(static_cast<std::size_t>(v.size()));")
            c("for (const auto& x : v) { %s }" % enc(t.args[0], "x"))
        elif t.kind == "opt":
            c("s.write_bool(v.has_value());")
            c("if (v) { %s }" % enc(t.args[0], "*v"))
        elif t.kind == "pair":
            c(enc(t.args[0], "v.first"))
            c(enc(t.args[1], "v.second"))
        elif t.kind == "map":
            c("s.write_count(static_cast<std::size_t>(v.size()));")
            c("for (const auto& e : v) { %s %s }" % (enc(t.args[0], "e.first"),
                                                     enc(t.args[1], "e.second")))
        elif t.decl.kind == "enum":
            c("s.write_i32(static_cast<qint32>(v));")
        elif t.decl.kind == "handle":
            c("encodeHandleArgument(v.get(), s);")
        elif t.decl.kind == "record":
            for f in t.decl.fields:
                c(enc_field(f.type, "v.%s()" % f.app))
        else:
            c("s.write_i32(v.tag());")
            with c.block("switch (v.tag()) {"):
                for var in t.decl.variants:
                    with c.block("case %d: {" % var.tag):
                        if var.fields:
                            c("const auto& x = std::get<%d>(v.value());" % var.tag)
                        for f in var.fields:
                            c(enc(f.type, "x.%s()" % f.app))
                        c("break;")
    c()
    with c.block("%s NativeLibCodec::sse_decode_%s(Deserializer& d) {" % (cty, name)):
        if t.kind == "list":
            c("const std::size_t n = d.read_count();")
            c("%s out;" % cty)
            c("out.reserve(static_cast<qsizetype>(n));")
            c("for (std::size_t i = 0; i < n; ++i) out.append(%s);" % dec(t.args[0]))
            c("return out;")
        elif t.kind == "opt":
            c("if (!d.read_bool()) return std::nullopt;")
            c("return %s;" % dec(t.args[0]))
        elif t.kind == "pair":
            c("auto first = %s;" % dec(t.args[0]))
            c("auto second = %s;" % dec(t.args[1]))
            c("return {std::move(first), std::move(second)};")
        elif t.kind == "map":
            c("const std::size_t n = d.read_count();")
            c("%s out;" % cty)
            with c.block("for (std::size_t i = 0; i < n; ++i) {"):
                c("auto key = %s;" % dec(t.args[0]))
                c("auto value = %s;" % dec(t.args[1]))
                c("out.insertOrAssign(std::move(key), std::move(value));")
            c("return out;")
        elif t.decl.kind == "enum":
            c("return static_cast<%s>(d.read_enum_index(%d, %s));" % (
                cty, len(t.decl.members), cxx_string(t.decl.name)))
        elif t.decl.kind == "handle":
            c("const quint64 key = d.read_u64();")
            c("const qint32 sizeHint = d.read_i32();")
            c("return std::make_shared<%sImpl>(key, sizeHint);" % t.decl.name)
        elif t.decl.kind == "record":
            for i, f in enumerate(t.decl.fields):
                c("auto f%d = %s;" % (i, dec_field(f.type)))
            c("return %s(%s);" % (cty, ", ".join("std::move(f%d)" % i
                                                 for i in range(len(t.decl.fields)))))
        else:
            with c.block("switch (d.read_i32()) {"):
                for var in t.decl.variants:
                    with c.block("case %d: {" % var.tag):
                        for i, f in enumerate(var.fields):
                            c("auto f%d = %s;" % (i, dec(f.type)))
                        c("return %s(%s);" % (variant_class(t.decl, var), ", ".join(
                            "std::move(f%d)" % i for i in range(len(var.fields)))))
            c('AppFail::fail(wire::Failure::bad_tag, "");')
    c()


def emit_api_classes(desc, h, c):
    fns = app_functions(desc)
    h("// One operation per native function that the app calls.")
    h("class NativeLibApi {")
    h(" public:")
    h("  virtual ~NativeLibApi() = default;")
    for fn in fns:
        h("  virtual %s = 0;" % method_signature(fn))
    h("};")
    h()
    h("class NativeLibApiImpl final : public NativeLibApiImplPlatform,")
    h("                               public NativeLibCodec,")
    h("                               public NativeLibApi {")
    h(" public:")
    h("  NativeLibApiImpl(NativeCallHandler& handler, NativeLibWire& wire, NativeExports& exports)")
    h("      : NativeLibApiImplPlatform(wire), handler_(handler), exports_(exports) {}")
    h("  NativeCallHandler& handler() { return handler_; }")
    h("  NativeExports& exports() { return exports_; }")
    h()
    for fn in fns:
        h("  %s override;" % method_signature(fn))
    h()
    h(" private:")
    h("  NativeCallHandler& handler_;")
    h("  NativeExports& exports_;")
    h("};")
    h()
    for fn in fns:
        emit_method(c, fn)


def emit_method(c, fn):
    with c.block("%s {" % method_signature(fn, "NativeLibApiImpl")):
        args = [a for a in fn.args if a.type.kind != "sink"]
        lines = []
        for a in args:
            value = "that" if fn.accessor else a.name
            if fn.accessor:
                lines.append("encodeHandleArgument(&%s, s);" % value)
            else:
                lines.append(enc(a.type, value))
        encode = "[&](Serializer& s) { %s }" % " ".join(lines) if lines else \
            "[](Serializer&) {}"
        err = "&NativeLibCodec::sse_decode_String" if fn.error else "nullptr"
        r = result_type(fn)
        ok = "{}" if fn.result is None else \
            "SuccessDecoder<%s>(&NativeLibCodec::sse_decode_%s)" % (r, codec_name(fn.result))
        if fn.sink:
            item = fn.sink.type.decl
            c("return handler_.startStream<%s>(%d, %s, SuccessDecoder<%s>(&NativeLibCodec::"
              "sse_decode_%s));" % (item.name, fn.id, encode, item.name, codec_name(type_of(item))))
        elif fn.mode == "now":
            c("return handler_.callSync<%s>(%d, %s, %s, %s);" % (r, fn.id, encode, ok, err))
        else:
            c("auto reply = handler_.startAsync(%d, %s);" % (fn.id, encode))
            c("return awaitAnswer<%s>(std::move(reply), %s, %s);" % (r, ok, err))
    c()


def emit_wrappers(desc, h, c):
    fns = [fn for fn in app_functions(desc) if not fn.accessor]
    for module in ("bridge", "matching", "discord", "local_music"):
        mine = [fn for fn in fns if fn.module == module]
        if not mine:
            continue
        if module != "bridge":
            h("namespace %s {" % module)
            c("namespace %s {" % module)
        for fn in mine:
            h("%s;" % method_signature(fn))
            with c.block("%s {" % method_signature(fn)):
                names = ", ".join(a.name for a in fn.args if a.type.kind != "sink")
                c("return NativeLib::instance().api().%s(%s);" % (fn.app_name, names))
            c()
        if module != "bridge":
            h("}  // namespace %s" % module)
            c("}  // namespace %s" % module)
        h()


def emit_app(desc):
    th, tc = emit_types(desc)
    ah, ac = emit_api(desc)
    sh, sc = emit_samples(desc)
    return [("app/bridge/generated/types.h", th), ("app/bridge/generated/types.cpp", tc),
            ("app/bridge/generated/api.h", ah), ("app/bridge/generated/api.cpp", ac),
            ("app/bridge/generated/samples.h", sh), ("app/bridge/generated/samples.cpp", sc)]


# ---------------------------------------------------------------------------------------------
# samples.h / samples.cpp: one or more values of every bridged type, for the round-trip tests


def sample_text(seed):
    # Non-ASCII on purpose: counts are UTF-8 bytes, not characters.
    return 'QString::fromUtf8("s\\xc3\\xa9" "%d-" "\\xf0\\x9f\\x8c\\xb8")' % seed


def sample(t, full, seed, depth=0):
    """A C++ expression of the plain app type of `t`."""
    nxt = seed * 7 + 3
    if depth > 4:
        full = False
    if t.kind == "prim":
        return {
            "bool": "true" if full else "false",
            "byte": "quint8{%d}" % (200 if full else 0),
            "i32": "qint32{%d}" % (-7 - seed if full else 0),
            "u32": "quint32{%du}" % (4000000000 - seed if full else 0),
            "u64": "quint64{%s}" % ("18446744073709551615ull" if full else "0"),
            "f64": "double{%s}" % ("0.25" if full else "0"),
            "text": sample_text(seed) if full else "QString()",
        }[t.name]
    if t.kind == "list":
        if not full or is_handle(t.args[0]):
            return "%s{}" % ctype(t)
        return "%s{%s, %s}" % (ctype(t), sample(t.args[0], True, nxt, depth + 1),
                               sample(t.args[0], False, nxt + 1, depth + 1))
    if t.kind == "opt":
        if not full or is_handle(t.args[0]):
            return "%s()" % ctype(t)
        return "%s(%s)" % (ctype(t), sample(t.args[0], True, nxt, depth + 1))
    if t.kind == "pair":
        return "%s(%s, %s)" % (ctype(t), sample(t.args[0], full, nxt, depth + 1),
                               sample(t.args[1], full, nxt + 1, depth + 1))
    if t.kind == "map":
        if not full:
            return "%s{}" % ctype(t)
        # Keys in sorted order, the order the native side keeps them in.
        return ("[&] { %s m; m.insertOrAssign(QStringLiteral(\"a%d\"), %s); "
                "m.insertOrAssign(QStringLiteral(\"b%d\"), %s); return m; }()" % (
                    ctype(t), seed, sample(t.args[1], True, nxt, depth + 1), seed,
                    sample(t.args[1], False, nxt + 1, depth + 1)))
    d = t.decl
    if d.kind == "enum":
        return "%s::%s" % (d.name, (d.members[-1] if full else d.members[0]).app)
    if d.kind == "record":
        return "%s(%s)" % (d.name, ", ".join(
            to_field(f.type, sample(f.type, full, nxt + i, depth + 1))
            for i, f in enumerate(d.fields)))
    if d.kind == "union":
        v = d.variants[seed % len(d.variants)]
        return variant_sample(d, v, full, nxt, depth)
    raise DescriptionError("no sample for %s" % t)


def variant_sample(u, v, full, seed, depth):
    return "%s(%s(%s))" % (u.name, variant_class(u, v), ", ".join(
        sample(f.type, full, seed + i, depth + 1) for i, f in enumerate(v.fields)))


def to_field(t, expr):
    if t.kind in ("list", "map"):
        return "%s(%s)" % (ftype(t), expr)
    if t.kind == "opt" and t.args[0].kind in ("list", "map"):
        inner = ftype(t.args[0])
        return ("[&]() -> std::optional<%s> { auto o = %s; if (!o) return std::nullopt; "
                "return %s(std::move(*o)); }()" % (inner, expr, inner))
    return expr


def emit_samples(desc):
    h, c = Code(), Code()
    h("#pragma once")
    h(HEADER_NOTE)
    h("// Values of every bridged type for the round-trip tests: each enum member, each record")
    h("// with every optional present and with every optional absent, each union variant.")
    h()
    h("#include <QByteArray>")
    h("#include <QList>")
    h("#include <QString>")
    h()
    h("namespace %s::samples {" % NS)
    h()
    h("struct Sample {")
    h("  QString type;      // the bridged type's name")
    h("  QByteArray bytes;  // the value encoded by the app side")
    h("  // Decodes bytes of this type with the app side's codec and encodes the value again.")
    h("  QByteArray (*reencode)(const QByteArray&);")
    h("  QString text;  // the value's text form")
    h("};")
    h()
    h("// Needs the bridge started: encoding writes into the library's buffers.")
    h("QList<Sample> all();")
    h()
    h("}  // namespace %s::samples" % NS)
    c(HEADER_NOTE)
    c('#include "app/bridge/generated/samples.h"')
    c()
    c('#include "app/bridge/generated/api.h"')
    c()
    c("namespace %s::samples {" % NS)
    c("namespace {")
    c()
    with c.block("template <class F> QByteArray encoded(F&& encode) {"):
        c("auto& exports = NativeLib::instance().exports();")
        c("Serializer s(exports);")
        c("encode(s);")
        c("auto& b = s.argumentBuffer();")
        c("QByteArray out(reinterpret_cast<const char*>(b.data()), b.used());")
        c("// Never sent: hand the buffer back through the release export, which frees it.")
        c("const auto handed = b.handOver();")
        c("exports.freeSync()(wire::SyncAnswer{handed.ptr, handed.capacity});")
        c("return out;")
    c()
    decls = [d for d in desc.decls.values() if d.kind != "handle"]
    for d in decls:
        name = codec_name(type_of(d))
        with c.block("QByteArray reencode_%s(const QByteArray& bytes) {" % name):
            c("Deserializer d(bytes);")
            c("const auto v = NativeLibCodec::sse_decode_%s(d);" % name)
            c("return encoded([&](Serializer& s) { NativeLibCodec::sse_encode_%s(v, s); });" % name)
        c()
        with c.block("void add_%s(QList<Sample>& out, const %s& v) {" % (name, d.name)):
            c("out.append({QStringLiteral(\"%s\"), encoded([&](Serializer& s) { NativeLibCodec::"
              "sse_encode_%s(v, s); }), &reencode_%s, bridgeText(v)});" % (d.name, name, name))
        c()
    c("}  // namespace")
    c()
    with c.block("QList<Sample> all() {"):
        c("QList<Sample> out;")
        for d in decls:
            name = codec_name(type_of(d))
            t = type_of(d)
            if d.kind == "enum":
                for m in d.members:
                    c("add_%s(out, %s::%s);" % (name, d.name, m.app))
            elif d.kind == "record":
                c("add_%s(out, %s);" % (name, sample(t, True, 1)))
                c("add_%s(out, %s);" % (name, sample(t, False, 2)))
            else:
                for v in d.variants:
                    c("add_%s(out, %s);" % (name, variant_sample(d, v, True, v.tag + 5, 0)))
        c("return out;")
    c()
    c("}  // namespace %s::samples" % NS)
    return h.text(), c.text()

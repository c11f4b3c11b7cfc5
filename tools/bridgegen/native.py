"""The native side of the bridge: codecs against the native structs, the dispatch of both entry
points with argument decoding and answer encoding, the count exports and the test probes."""

import itertools

from .model import HEADER_NOTE, Code, DescriptionError, cxx_string, snake

NS = "corvane::native::bridge"

PRIM_NTYPE = {"bool": "bool", "byte": "std::uint8_t", "i32": "std::int32_t",
              "u32": "std::uint32_t", "u64": "std::uint64_t", "f64": "double",
              "text": "std::string"}
WRITE = {"bool": "write_bool", "byte": "write_u8", "i32": "write_i32", "u32": "write_u32",
         "u64": "write_u64", "f64": "write_f64", "text": "write_text"}
READ = {"bool": "read_bool", "byte": "read_u8", "i32": "read_i32", "u32": "read_u32",
        "u64": "read_u64", "f64": "read_f64", "text": "read_text"}

_ids = itertools.count()


def fresh(stem):
    return "%s%d" % (stem, next(_ids))


def bound(t):
    if t.kind == "prim":
        return True
    if t.kind in ("named", "sink", "take"):
        return t.decl.native is not None and (t.decl.kind == "handle" or decl_bound(t.decl))
    return all(bound(a) for a in t.args)


def decl_bound(d, seen=None):
    """A declaration is bound when it and everything it holds name native types."""
    if d.native is None:
        return False
    seen = seen or set()
    if d.name in seen:
        return True
    seen = seen | {d.name}
    fields = []
    if d.kind == "record":
        fields = d.fields
    elif d.kind == "union":
        fields = [f for v in d.variants for f in v.fields]
    for f in fields:
        for t in f.type.walk():
            if t.kind == "named" and t.decl.kind != "handle" and not decl_bound(t.decl, seen):
                return False
            if t.kind == "named" and t.decl.kind == "handle" and t.decl.native is None:
                return False
    return True


def handle_ntype(d):
    return d.native if d.native else "Unbound%s" % d.name


def table(d):
    return "%s_table()" % snake(d.name)


def ntype(t):
    if t.kind == "prim":
        return PRIM_NTYPE[t.name]
    if t.kind == "list":
        return "std::vector<%s>" % ntype(t.args[0])
    if t.kind == "opt":
        return "std::optional<%s>" % ntype(t.args[0])
    if t.kind == "pair":
        return "std::pair<%s, %s>" % (ntype(t.args[0]), ntype(t.args[1]))
    if t.kind == "map":
        return "std::map<%s, %s>" % (ntype(t.args[0]), ntype(t.args[1]))
    if t.kind in ("named", "take"):
        if t.decl.kind == "handle":
            return handle_ntype(t.decl)
        return t.decl.native
    raise DescriptionError("no native type for %s" % t)


def enc(t, e, consume=False):
    """Statements writing the native value `e`."""
    if t.kind == "prim":
        return ["w.%s(%s);" % (WRITE[t.name], e)]
    if t.kind == "named":
        if t.decl.kind == "handle":
            obj = "std::move(%s)" % e if consume else e
            return ["w.write_handle(%s.register_object(%s), %s);" % (
                table(t.decl), obj, size_hint(t.decl))]
        return ["encode(w, %s);" % e]
    if t.kind == "list":
        x = fresh("x")
        ref = "auto&" if consume else "const auto&"
        return ["w.write_count(%s.size());" % e, "for (%s %s : %s) {" % (ref, x, e)] + \
            ["  " + line for line in enc(t.args[0], x, consume)] + ["}"]
    if t.kind == "opt":
        return ["w.write_bool(%s.has_value());" % e, "if (%s) {" % e] + \
            ["  " + line for line in enc(t.args[0], "(*%s)" % e, consume)] + ["}"]
    if t.kind == "pair":
        return enc(t.args[0], "%s.first" % e, consume) + enc(t.args[1], "%s.second" % e, consume)
    if t.kind == "map":
        k, v = fresh("k"), fresh("v")
        return ["w.write_count(%s.size());" % e,
                "for (const auto& [%s, %s] : %s) {" % (k, v, e)] + \
            ["  " + line for line in enc(t.args[0], k) + enc(t.args[1], v)] + ["}"]
    raise DescriptionError("cannot encode %s" % t)


def size_hint(d):
    return "static_cast<std::int32_t>(sizeof(%s))" % handle_ntype(d)


def dec(t, target):
    """Statements reading a value into the native lvalue `target`."""
    if t.kind == "prim":
        return ["%s = r.%s();" % (target, READ[t.name])]
    if t.kind == "named":
        if t.decl.kind == "handle":
            return ["%s = %s.copy_object(r.read_u64());" % (target, table(t.decl))]
        return ["decode(r, %s);" % target]
    if t.kind == "list":
        n, i, x = fresh("n"), fresh("i"), fresh("x")
        return ["{",
                "  const std::size_t %s = r.read_count();" % n,
                "  %s.clear();" % target,
                "  for (std::size_t %s = 0; %s < %s; ++%s) {" % (i, i, n, i),
                "    auto& %s = %s.emplace_back();" % (x, target)] + \
            ["    " + line for line in dec(t.args[0], x)] + ["  }", "}"]
    if t.kind == "opt":
        x = fresh("x")
        return ["if (r.read_bool()) {", "  auto& %s = %s.emplace();" % (x, target)] + \
            ["  " + line for line in dec(t.args[0], x)] + \
            ["} else {", "  %s.reset();" % target, "}"]
    if t.kind == "pair":
        return dec(t.args[0], "%s.first" % target) + dec(t.args[1], "%s.second" % target)
    if t.kind == "map":
        n, i, k, v = fresh("n"), fresh("i"), fresh("k"), fresh("v")
        m = "std::remove_cvref_t<decltype(%s)>" % target
        return ["{",
                "  const std::size_t %s = r.read_count();" % n,
                "  %s.clear();" % target,
                "  for (std::size_t %s = 0; %s < %s; ++%s) {" % (i, i, n, i),
                "    typename %s::key_type %s{};" % (m, k),
                "    typename %s::mapped_type %s{};" % (m, v)] + \
            ["    " + line for line in dec(t.args[0], k) + dec(t.args[1], v)] + \
            ["    %s.insert_or_assign(std::move(%s), std::move(%s));" % (target, k, v),
             "  }", "}"]
    raise DescriptionError("cannot decode %s" % t)


def skip(t):
    """Statements reading and checking a value without keeping it."""
    if t.kind == "prim":
        if t.name == "text":
            return ["(void)r.read_text_view();"]
        return ["(void)r.%s();" % READ[t.name]]
    if t.kind == "named":
        d = t.decl
        if d.kind == "handle":
            # The count the app raised for this value is given back at once.
            return ["(void)%s.decode_borrowed(r.read_u64());" % table(d)]
        if d.kind == "enum":
            return ["(void)r.read_enum_index(%d, %s);" % (len(d.members), cxx_string(d.name))]
        return ["skip_%s(r);" % snake(d.name)]
    if t.kind == "list" or t.kind == "map":
        n, i = fresh("n"), fresh("i")
        inner = skip(t.args[0]) if t.kind == "list" else skip(t.args[0]) + skip(t.args[1])
        return ["{", "  const std::size_t %s = r.read_count();" % n,
                "  for (std::size_t %s = 0; %s < %s; ++%s) {" % (i, i, n, i)] + \
            ["    " + line for line in inner] + ["  }", "}"]
    if t.kind == "opt":
        return ["if (r.read_bool()) {"] + ["  " + line for line in skip(t.args[0])] + ["}"]
    if t.kind == "pair":
        return skip(t.args[0]) + skip(t.args[1])
    raise DescriptionError("cannot skip %s" % t)


def empty(t):
    """Statements writing the empty value of a type; None when it has none (a handle)."""
    if t.kind == "prim":
        return ["w.%s(%s);" % (WRITE[t.name], {"bool": "false", "text": '""'}.get(t.name, "0"))]
    if t.kind in ("list", "map"):
        return ["w.write_count(0);"]
    if t.kind == "opt":
        return ["w.write_bool(false);"]
    if t.kind == "pair":
        a, b = empty(t.args[0]), empty(t.args[1])
        return None if a is None or b is None else a + b
    d = t.decl
    if d.kind == "handle":
        return None
    if d.kind == "enum":
        return ["w.write_i32(0);"]
    fields = d.fields if d.kind == "record" else d.variants[0].fields
    out = [] if d.kind == "record" else ["w.write_i32(0);"]
    for f in fields:
        part = empty(f.type)
        if part is None:
            return None
        out += part
    return out


def variant_native(u, v):
    return v.native or "%s::%s" % (u.native, v.name)


def variant_field_native(v, f):
    if f.native_given:
        return f.native
    if len(v.fields) == 1 and f.name == "field0":
        return "value"
    return f.native


# ---------------------------------------------------------------------------------------------
# codec.h / codec.cpp


def emit_codec(desc):
    h, c = Code(), Code()
    h("#pragma once")
    h(HEADER_NOTE)
    h("// The native codecs of every bridged type the library binds to its own structs, the skip")
    h("// readers of every type, the handle tables and the event posters.")
    h()
    for inc in ["<cstdint>", "<map>", "<optional>", "<string>", "<utility>", "<vector>", ""] + \
            ['"%s"' % i for i in desc.native_includes] + \
            ['"native/api/bridge/handles.h"', '"native/api/bridge/native_wire.h"',
             '"native/api/bridge/posting.h"']:
        h("#include %s" % inc if inc else "")
    h()
    h("namespace %s {" % NS)
    h()
    for d in desc.of("handle"):
        if not d.native:
            h("// No native %s exists in this build yet: its table stays empty, so every key" % d.name)
            h("// the app could send is unknown.")
            h("struct Unbound%s {};" % d.name)
        h("HandleTable<%s>& %s;" % (handle_ntype(d), table(d)))
    h()
    c(HEADER_NOTE)
    c('#include "native/api/bridge/generated/codec.h"')
    c()
    c("#include <type_traits>")
    c("#include <variant>")
    c()
    c("namespace %s {" % NS)
    c()
    for d in desc.of("handle"):
        with c.block("HandleTable<%s>& %s {" % (handle_ntype(d), table(d))):
            c('static HandleTable<%s> t(%s);' % (handle_ntype(d), cxx_string(d.name)))
            c("return t;")
        c()
    for d in desc.decls.values():
        if d.kind in ("record", "union"):
            h("void skip_%s(Reader& r);" % snake(d.name))
    h()
    for d in desc.decls.values():
        if d.kind == "handle" or not decl_bound(d):
            continue
        arg = d.native if d.kind == "enum" else "const %s&" % d.native
        h("void encode(Writer& w, %s v);" % arg)
        h("void decode(Reader& r, %s& v);" % d.native)
    h()
    for d in desc.decls.values():
        if getattr(d, "poster", None) and decl_bound(d):
            h("// Posts one event as a stream item; false when the port refused it.")
            h("bool %s(const StreamSink& sink, const %s& event);" % (d.poster, d.native))
            with c.block("bool %s(const StreamSink& sink, const %s& event) {" % (d.poster, d.native)):
                c("Answer answer;")
                c("answer.success();")
                c("Writer& w = answer.writer();")
                c("encode(w, event);")
                c("return sink.post(answer.take());")
            c()
    h()
    for d in desc.decls.values():
        if d.kind in ("record", "union"):
            emit_skip(c, d)
        if d.kind != "handle" and decl_bound(d):
            emit_decl_codec(c, d)
    h("}  // namespace %s" % NS)
    c("}  // namespace %s" % NS)
    return h.text(), c.text()


def emit_skip(c, d):
    with c.block("void skip_%s(Reader& r) {" % snake(d.name)):
        if d.kind == "record":
            for f in d.fields:
                for line in skip(f.type):
                    c(line)
        else:
            with c.block("switch (r.read_i32()) {"):
                for v in d.variants:
                    with c.block("case %d: {" % v.tag):
                        for f in v.fields:
                            for line in skip(f.type):
                                c(line)
                        c("return;")
            c('NativeFail::fail(wire::Failure::bad_tag, "");')
    c()


def emit_decl_codec(c, d):
    if d.kind == "enum":
        with c.block("void encode(Writer& w, %s v) {" % d.native):
            with c.block("switch (v) {"):
                for i, m in enumerate(d.members):
                    c("case %s::%s: w.write_i32(%d); return;" % (d.native, m.native, i))
            c("w.write_i32(static_cast<std::int32_t>(v));")
        c()
        with c.block("void decode(Reader& r, %s& v) {" % d.native):
            with c.block("switch (r.read_enum_index(%d, %s)) {" % (len(d.members),
                                                                  cxx_string(d.name))):
                for i, m in enumerate(d.members):
                    c("case %d: v = %s::%s; return;" % (i, d.native, m.native))
        c()
        return
    if d.kind == "record":
        with c.block("void encode(Writer& w, const %s& v) {" % d.native):
            for f in d.fields:
                for line in enc(f.type, "v.%s" % f.native):
                    c(line)
        c()
        with c.block("void decode(Reader& r, %s& v) {" % d.native):
            for f in d.fields:
                for line in dec(f.type, "v.%s" % f.native):
                    c(line)
        c()
        return
    # A union is a struct derived from std::variant whose alternative index is the wire tag.
    for v in d.variants:
        c("static_assert(std::is_same_v<std::remove_cvref_t<decltype(std::get<%d>(std::declval<"
          "const %s&>()))>, %s>);" % (v.tag, d.native, variant_native(d, v)))
    c()
    with c.block("void encode(Writer& w, const %s& v) {" % d.native):
        c("w.write_i32(static_cast<std::int32_t>(v.index()));")
        with c.block("switch (v.index()) {"):
            for var in d.variants:
                with c.block("case %d: {" % var.tag):
                    if var.fields:
                        c("const auto& x = std::get<%d>(v);" % var.tag)
                    for f in var.fields:
                        for line in enc(f.type, "x.%s" % variant_field_native(var, f)):
                            c(line)
                    c("return;")
    c()
    with c.block("void decode(Reader& r, %s& v) {" % d.native):
        with c.block("switch (r.read_i32()) {"):
            for var in d.variants:
                with c.block("case %d: {" % var.tag):
                    c("%s x{};" % variant_native(d, var))
                    for f in var.fields:
                        for line in dec(f.type, "x.%s" % variant_field_native(var, f)):
                            c(line)
                    c("v = %s(std::move(x));" % d.native)
                    c("return;")
        c('NativeFail::fail(wire::Failure::bad_tag, "");')
    c()


# ---------------------------------------------------------------------------------------------
# operations.h


def available(fn):
    if fn.missing is not None:
        return False
    return all(bound(a.type) for a in fn.args) and (fn.result is None or bound(fn.result))


def op_return(fn):
    r = "void" if fn.result is None else ntype(fn.result)
    if fn.error:
        r = "std::expected<%s, std::string>" % r
    return "asio::awaitable<%s>" % r if fn.mode == "task" else r


def op_params(fn):
    out = []
    for a in fn.args:
        t = a.type
        if t.kind == "named" and t.decl.kind == "handle":
            out.append("%s& %s" % (ntype(t), a.name))
        elif t.kind == "take":
            out.append("%s %s" % (ntype(t), a.name))
        elif t.kind == "sink":
            out.append("std::shared_ptr<StreamSink> %s" % a.name)
        else:
            out.append("%s %s" % (ntype(t), a.name))
    return ", ".join(out)


def emit_operations(desc):
    h = Code()
    h("#pragma once")
    h(HEADER_NOTE)
    h("// The operations the dispatch calls, one per function the library serves, with the")
    h("// arguments already decoded and the handle arguments locked. Written by hand in")
    h("// native/api/bridge/operations.cpp; the dispatch encodes what they return.")
    h()
    for inc in ("<asio/awaitable.hpp>", "", "<cstdint>", "<expected>", "<memory>", "<optional>",
                "<string>", "<utility>", "<vector>", "",
                '"native/api/bridge/generated/codec.h"'):
        h("#include %s" % inc if inc else "")
    h()
    h("namespace %s::ops {" % NS)
    h()
    for fn in desc.functions:
        if not available(fn):
            continue
        h("// %d %s (%s)" % (fn.id, fn.name, fn.mode))
        h("%s %s(%s);" % (op_return(fn), fn.native_name, op_params(fn)))
    h()
    h("}  // namespace %s::ops" % NS)
    return h.text()


# ---------------------------------------------------------------------------------------------
# dispatch.cpp


def emit_decode_args(c, fn, avail):
    for i, a in enumerate(fn.args):
        t = a.type
        var = "a%d" % i
        if t.kind == "named" and t.decl.kind == "handle":
            c("auto %s = %s.decode_borrowed(r.read_u64());" % (var, table(t.decl)))
        elif t.kind == "take":
            c("auto %s = %s.take_over(r.read_u64());" % (var, table(t.decl)))
        elif t.kind == "sink":
            c("auto %s = std::make_shared<StreamSink>(r.read_port());" % var)
        elif avail:
            c("%s %s{};" % (ntype(t), var))
            for line in dec(t, var):
                c(line)
        else:
            for line in skip(t):
                c(line)
    c("r.expect_end(static_cast<std::size_t>(used));")
    c("free_argument_buffer(ptr);")


def borrowed_args(fn):
    return [(i, a) for i, a in enumerate(fn.args)
            if a.type.kind == "named" and a.type.decl.kind == "handle"]


def call_args(fn):
    out = []
    for i, a in enumerate(fn.args):
        t = a.type
        if t.kind == "named" and t.decl.kind == "handle":
            out.append("a%d.object()" % i)
        else:
            out.append("std::move(a%d)" % i)
    return ", ".join(out)


def emit_answer(c, fn, result_expr):
    """Encodes the operation's outcome into `answer`."""
    c("Writer& w = answer.writer();")
    if fn.error:
        with c.block("if (%s) {" % result_expr, "} else {"):
            c("answer.success();")
            if fn.result is not None:
                for line in enc(fn.result, "(*%s)" % result_expr, consume=True):
                    c(line)
        c.depth += 1
        c("answer.error();")
        c("w.write_text(%s.error());" % result_expr)
        c.depth -= 1
        c("}")
    else:
        c("answer.success();")
        if fn.result is not None:
            for line in enc(fn.result, result_expr, consume=True):
                c(line)


def emit_body(c, fn, awaiting):
    """Locks, runs the operation and encodes its answer."""
    handles = borrowed_args(fn)
    entries = ", ".join("lock_entry(a%d, %s)" % (i, "true" if fn.lock == "exclusive" else "false")
                        for i, _ in handles)
    with c.block("{"):
        if handles:
            if awaiting:
                # Named awaitables: temporaries with destructors inside a co_await expression
                # are not safe with this compiler.
                c("auto locking = lock_for_call_async(std::vector<LockEntry>{%s});" % entries)
                c("auto locks = co_await std::move(locking);")
            else:
                c("auto locks = lock_for_call({%s});" % entries)
        call = "ops::%s(%s)" % (fn.native_name, call_args(fn))
        if awaiting:
            c("auto operation = %s;" % call)
            call = "co_await std::move(operation)"
        if fn.result is None and not fn.error:
            c("%s;" % call)
            if handles:
                c("locks.unlock();")
            c("answer.success();")
        else:
            c("auto result = %s;" % call)
            if handles:
                c("locks.unlock();")
            emit_answer(c, fn, "result")


def emit_placeholder_answer(c, fn):
    text = fn.missing if fn.missing else ""
    body = None if fn.result is None else empty(fn.result)
    if fn.error:
        if not text:
            text = "%s is not available in this build" % fn.name
        c("answer.error();")
        c("answer.writer().write_text(%s);" % cxx_string(text))
    else:
        c("answer.success();")
        if body:
            c("Writer& w = answer.writer();")
        for line in body or []:
            c(line)


def drop_args(c, fn, avail=True):
    for i, a in enumerate(fn.args):
        t = a.type
        holds = t.kind in ("sink", "take") or (t.kind == "named" and t.decl.kind == "handle")
        # An operation owns what it took; the dispatch drops only what is left.
        if holds and not (avail and t.kind == "take"):
            c("{ [[maybe_unused]] auto dropped = std::move(a%d); }" % i)


def emit_dispatch(desc):
    c = Code()
    c(HEADER_NOTE)
    c("// Both dispatch entry points: each function id decodes its arguments on the caller's")
    c("// thread, checks that exactly the bytes in use were read, frees the argument buffer, and")
    c("// runs its body on the caller's thread (now), on the asynchronous runtime (task) or on the")
    c("// blocking pool (pool). Every call gets exactly one answer message.")
    c()
    c('#include "native/api/bridge/dispatch.h"')
    c()
    c("#include <asio/awaitable.hpp>")
    c()
    c('#include "bridge/interface_hash.h"')
    c('#include "native/api/bridge/generated/operations.h"')
    c('#include "native/api/bridge/execution.h"')
    c('#include "native/utils/export.h"')
    c()
    c("namespace %s {" % NS)
    c("namespace {")
    c()
    for fn in desc.functions:
        if fn.mode != "task" or not available(fn):
            continue
        params = ["std::int64_t port"]
        for i, a in enumerate(fn.args):
            t = a.type
            if t.kind == "named" and t.decl.kind == "handle":
                params.append("Borrowed<%s> a%d" % (ntype(t), i))
            elif t.kind == "sink":
                params.append("std::shared_ptr<StreamSink> a%d" % i)
            else:
                params.append("%s a%d" % (ntype(t), i))
        c("// %d %s" % (fn.id, fn.name))
        with c.block("asio::awaitable<void> task_%d(%s) {" % (fn.id, ", ".join(params))):
            c("Answer answer;")
            emit_body(c, fn, awaiting=True)
            drop_args(c, fn)
            c("post_message(port, answer.take());")
        c()
    c("}  // namespace")
    c()
    with c.block("void dispatch_primary(std::int32_t id, std::int64_t port, std::uint8_t* ptr, "
                 "std::int32_t capacity, std::int32_t used) {"):
        c("ensure_runtime();")
        c("Reader r(ptr, capacity > 0 ? static_cast<std::size_t>(capacity) : 0);")
        with c.block("switch (id) {"):
            for fn in desc.functions:
                if fn.mode == "now":
                    continue
                avail = available(fn)
                with c.block("case %d: {  // %s" % (fn.id, fn.name)):
                    emit_decode_args(c, fn, avail)
                    names = ["a%d" % i for i in range(len(fn.args))]
                    if not avail:
                        c("Answer answer;")
                        emit_placeholder_answer(c, fn)
                        drop_args(c, fn, avail=False)
                        c("post_message(port, answer.take());")
                    elif fn.mode == "task":
                        c("spawn_task(task_%d(%s));" % (fn.id, ", ".join(
                            ["port"] + ["std::move(%s)" % n for n in names])))
                    else:
                        captures = ", ".join(["port"] + ["%s = std::move(%s)" % (n, n)
                                                         for n in names])
                        with c.block("queue_job([%s]() mutable {" % captures, "});"):
                            c("Answer answer;")
                            emit_body(c, fn, awaiting=False)
                            drop_args(c, fn)
                            c("post_message(port, answer.take());")
                    c("return;")
        c("unserved_function(id);")
    c()
    with c.block("wire::SyncAnswer dispatch_sync(std::int32_t id, std::uint8_t* ptr, "
                 "std::int32_t capacity, std::int32_t used) {"):
        c("ensure_runtime();")
        c("Reader r(ptr, capacity > 0 ? static_cast<std::size_t>(capacity) : 0);")
        c("Answer answer;")
        with c.block("switch (id) {"):
            for fn in desc.functions:
                if fn.mode != "now":
                    continue
                avail = available(fn)
                with c.block("case %d: {  // %s" % (fn.id, fn.name)):
                    with c.block("{"):
                        emit_decode_args(c, fn, avail)
                        if avail:
                            emit_body(c, fn, awaiting=False)
                        else:
                            emit_placeholder_answer(c, fn)
                            drop_args(c, fn, avail=False)
                        c("// The arguments are dropped here, giving back their counts.")
                    c("return answer.to_sync();")
        c("unserved_function(id);")
    c()
    c("}  // namespace %s" % NS)
    c()
    c("using namespace %s;  // NOLINT(google-build-using-namespace)" % NS)
    c()
    for d in desc.of("handle"):
        stem = snake(d.name)
        c("CORVANE_NATIVE_EXPORT void retain_%s(std::uintptr_t key) { %s.retain(key); }" % (
            stem, table(d)))
        c("CORVANE_NATIVE_EXPORT void release_%s(std::uintptr_t key) { %s.release(key); }" % (
            stem, table(d)))
    c()
    c("CORVANE_NATIVE_EXPORT std::int32_t get_interface_hash() { return corvane::wire::kInterfaceHash; }")
    return c.text()


# ---------------------------------------------------------------------------------------------
# testing.cpp


def emit_testing(desc):
    c = Code()
    c(HEADER_NOTE)
    c("// Probes linked only into the test build of the library: every bridged value decoded and")
    c("// encoded again by the native codecs, and the counts of the handle tables.")
    c()
    c("#include <string_view>")
    c()
    c('#include "native/api/bridge/generated/codec.h"')
    c('#include "native/utils/export.h"')
    c()
    c("namespace %s {" % NS)
    c("namespace {")
    c()
    c("// Decodes one value of the named type and answers it encoded again. A type the library")
    c("// has no native struct for yet is checked by its skip reader and answered byte for byte.")
    with c.block("wire::SyncAnswer echo(std::string_view name, const std::uint8_t* ptr, "
                 "std::int32_t len) {"):
        c("Reader r(ptr, static_cast<std::size_t>(len));")
        c("Answer answer;")
        c("Writer& w = answer.writer();")
        c("answer.success();")
        for d in desc.decls.values():
            if d.kind == "handle":
                continue
            with c.block("if (name == %s) {" % cxx_string(d.name)):
                if decl_bound(d):
                    c("%s v{};" % d.native)
                    c("decode(r, v);")
                    c("r.expect_end(static_cast<std::size_t>(len));")
                    c("encode(w, v);")
                else:
                    from .model import Type

                    t = Type("named", d.name)
                    t.decl = d
                    for line in skip(t):
                        c(line)
                    c("r.expect_end(static_cast<std::size_t>(len));")
                    c("for (std::int32_t i = 0; i < len; ++i) w.write_u8(ptr[i]);")
                c("return answer.to_sync();")
        c('NativeFail::fail(wire::Failure::bad_tag, std::string("no bridged type ") + '
          'std::string(name));')
    c()
    with c.block("std::int32_t handle_count(std::string_view name, std::uint64_t key) {"):
        for d in desc.of("handle"):
            c("if (name == %s) return %s.count(key);" % (cxx_string(d.name), table(d)))
        c("return -1;")
    c()
    with c.block("bool is_bound(std::string_view name) {"):
        for d in desc.decls.values():
            if d.kind != "handle":
                c("if (name == %s) return %s;" % (cxx_string(d.name),
                                                  "true" if decl_bound(d) else "false"))
        c("return false;")
    c()
    c("}  // namespace")
    c("}  // namespace %s" % NS)
    c()
    c("CORVANE_NATIVE_EXPORT corvane::wire::SyncAnswer corvane_testing_echo(const char* type,")
    c("                                                                  const std::uint8_t* ptr,")
    c("                                                                  std::int32_t len) {")
    c("  return %s::echo(type, ptr, len);" % NS)
    c("}")
    c()
    c("// The count of a handle table entry, or -1 when the key is not in the table.")
    c("CORVANE_NATIVE_EXPORT std::int32_t corvane_testing_handle_count(const char* type,")
    c("                                                              std::uint64_t key) {")
    c("  return %s::handle_count(type, key);" % NS)
    c("}")
    c()
    c("// Whether the named type has a native struct in this build.")
    c("CORVANE_NATIVE_EXPORT bool corvane_testing_is_bound(const char* type) {")
    c("  return %s::is_bound(type);" % NS)
    c("}")
    return c.text()


def check_bindings(desc):
    """Every function is either served or marked missing, and a missing one has an answer."""
    for fn in desc.functions:
        if fn.missing is None and not available(fn):
            raise DescriptionError("fn %d %s carries a type without a native struct; mark it "
                                   "missing" % (fn.id, fn.name))
        if fn.missing is not None and not fn.error and fn.result is not None and \
                empty(fn.result) is None:
            raise DescriptionError("fn %d %s cannot fail and has no empty answer" % (fn.id,
                                                                                   fn.name))


def emit_native(desc):
    check_bindings(desc)
    ch, cc = emit_codec(desc)
    return [("native/api/bridge/generated/codec.h", ch),
            ("native/api/bridge/generated/codec.cpp", cc),
            ("native/api/bridge/generated/operations.h", emit_operations(desc)),
            ("native/api/bridge/generated/dispatch.cpp", emit_dispatch(desc)),
            ("native/api/bridge/generated/testing.cpp", emit_testing(desc))]

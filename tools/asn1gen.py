#!/usr/bin/env python3
"""Generates the C++ classes and descriptor tables of the message modules.

Reads the ASN.1 module texts (the dialect of the message modules: automatic tags,
underscores in names, repeated enumeration values) and writes, per module M found in
<dir>/<M>.asn, the header <out>/<dir>/<M>.h and the source <out>/<dir>/<M>.cpp, plus
<out>/TypeCatalog.h, which lists every generated type for the tests.

usage: asn1gen.py [--standard] --out DIR FILE.asn...

With --standard it writes the modules as standard ASN.1 text to <out>/<M>.asn instead,
for cross-checks against an independent codec.
"""

import argparse
import os
import re
import sys

# --------------------------------------------------------------------------- model


class Type:
    """One ASN.1 type: kind is seq, choice, enum, seqof, setof, int, bool, null,
    octets, ia5, oid or ref."""

    def __init__(self, kind, **kw):
        self.kind = kind
        self.components = []  # seq/choice: Component; enum: (name, value or None)
        self.extensible = False
        self.additions = []  # seq/choice components after the extension marker
        self.element = None  # seqof/setof
        self.range = None  # int: (lb, ub); ia5: size range
        self.ref = None  # ref: type name
        self.module = None  # the module that defines the named type
        self.name = None  # the class name of a named (or hoisted) type
        self.__dict__.update(kw)


class Component:
    def __init__(self, name, type_, optional):
        self.name = name
        self.type = type_
        self.optional = optional


class Module:
    def __init__(self, name, path):
        self.name = name
        self.path = path
        self.imports = {}  # type name -> module name
        self.types = []  # named and hoisted types, in definition order
        self.by_name = {}


class AsnError(Exception):
    pass


# --------------------------------------------------------------------------- parser

TOKEN = re.compile(r"\s+|--.*?(?:--|$)|(::=|\.\.\.|\.\.|[{}(),;]|-?\d+|[A-Za-z][\w-]*)",
                   re.M)


def tokenize(text, path):
    tokens, pos = [], 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            line = text.count("\n", 0, pos) + 1
            raise AsnError("%s:%d: unexpected %r" % (path, line, text[pos:pos + 10]))
        if m.group(1):
            tokens.append(m.group(1))
        pos = m.end()
    return tokens


class Parser:
    def __init__(self, tokens, path):
        self.tokens = tokens
        self.pos = 0
        self.path = path

    def peek(self, offset=0):
        i = self.pos + offset
        return self.tokens[i] if i < len(self.tokens) else None

    def take(self, expected=None):
        tok = self.peek()
        if tok is None or (expected is not None and tok != expected):
            raise AsnError("%s: expected %s, found %s" % (self.path, expected, tok))
        self.pos += 1
        return tok

    def accept(self, tok):
        if self.peek() == tok:
            self.pos += 1
            return True
        return False

    def module(self):
        mod = Module(self.take(), self.path)
        for word in ("DEFINITIONS", "AUTOMATIC", "TAGS", "::=", "BEGIN"):
            self.take(word)
        if self.accept("IMPORTS"):
            names = []
            while not self.accept(";"):
                tok = self.take()
                if tok == ",":
                    continue
                if tok == "FROM":
                    source = self.take()
                    for n in names:
                        mod.imports[n] = source
                    names = []
                else:
                    names.append(tok)
        while not self.accept("END"):
            name = self.take()
            self.take("::=")
            t = self.type()
            t.name, t.module = name, mod.name
            mod.types.append(t)
        return mod

    def range(self):
        self.take("(")
        lb = int(self.take())
        self.take("..")
        ub = int(self.take())
        self.take(")")
        return lb, ub

    def type(self):
        tok = self.take()
        if tok in ("SEQUENCE", "SET") and self.peek() == "OF":
            self.take("OF")
            return Type("seqof" if tok == "SEQUENCE" else "setof", element=self.type())
        if tok == "SEQUENCE":
            return self.members(Type("seq"), True)
        if tok == "CHOICE":
            return self.members(Type("choice"), False)
        if tok == "ENUMERATED":
            return self.enumerated()
        if tok == "INTEGER":
            return Type("int", range=self.range() if self.peek() == "(" else None)
        if tok == "IA5String":
            size = None
            if self.accept("("):
                self.take("SIZE")
                size = self.range()
                self.take(")")
            return Type("ia5", range=size)
        if tok == "OCTET":
            self.take("STRING")
            return Type("octets")
        if tok == "OBJECT":
            self.take("IDENTIFIER")
            return Type("oid")
        if tok in ("BOOLEAN", "NULL"):
            return Type({"BOOLEAN": "bool", "NULL": "null"}[tok])
        return Type("ref", ref=tok)

    def members(self, t, sequence):
        self.take("{")
        target = t.components
        while True:
            if self.accept("..."):
                if t.extensible:  # the closing marker of the additions
                    target = None
                else:
                    t.extensible = True
                    target = t.additions
            else:
                name = self.take()
                comp_type = self.type()
                optional = sequence and self.accept("OPTIONAL")
                if target is None:
                    raise AsnError("%s: component %s after the closing marker"
                                   % (self.path, name))
                target.append(Component(name, comp_type, optional))
            if self.accept("}"):
                return t
            self.take(",")

    def enumerated(self):
        t = Type("enum")
        self.take("{")
        while True:
            if self.accept("..."):
                t.extensible = True
            else:
                name = self.take()
                value = None
                if self.accept("("):
                    value = int(self.take())
                    self.take(")")
                t.components.append((name, value))
            if self.accept("}"):
                return t
            self.take(",")


def hoist(mod):
    """Gives every SEQUENCE, CHOICE and ENUMERATED written in place a name of its own
    (container, "_", component) and lists it after its container."""
    result = []

    def visit(t):
        result.append(t)
        for comp in t.components + t.additions if t.kind in ("seq", "choice") else []:
            inner = comp.type
            if inner.kind in ("seq", "choice", "enum"):
                inner.name = "%s_%s" % (t.name, comp.name)
                inner.module = mod.name
                comp.type = Type("ref", ref=inner.name)
                visit(inner)
            elif inner.kind in ("seqof", "setof") and inner.element.kind in ("seq", "choice",
                                                                            "enum"):
                raise AsnError("%s: name the element type of %s.%s"
                               % (mod.path, t.name, comp.name))

    for t in mod.types:
        visit(t)
    mod.types = result
    for t in result:
        if t.name in mod.by_name:
            raise AsnError("%s: %s defined twice" % (mod.path, t.name))
        mod.by_name[t.name] = t


# --------------------------------------------------------------------------- naming

CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case
catch char char16_t char32_t class compl const constexpr const_cast continue decltype
default delete do double dynamic_cast else enum explicit export extern false float for
friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator
or or_eq private protected public register reinterpret_cast return short signed sizeof
static static_assert static_cast struct switch template this thread_local throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq""".split())


def ident(name):
    """The C++ identifier made from an ASN.1 name."""
    result = name.replace("-", "_")
    return result + "_" if result in CPP_KEYWORDS else result


def enum_values(t):
    values, nxt = [], 0
    for name, value in t.components:
        if value is None:
            value = nxt
        values.append((name, value))
        nxt = value + 1
    return values


class Members:
    """Declares member functions in a class and defines them inline after all classes, so
    that their bodies may use any type of the module. A signature holds "{}" where the
    definition puts the class name and "::"."""

    def __init__(self, cls, declare, define):
        self.cls = cls
        self.declare = declare
        self.define = define

    def __call__(self, signature, *body, init=None):
        self.declare("    %s;" % signature.format(""))
        head = "inline " + signature.format(self.cls + "::")
        self.define(head + (" : %s {" % init if init else " {"))
        for line in body:
            if line is not None:
                self.define("    " + line)
        self.define("}")


class Generator:
    def __init__(self, modules):
        self.modules = {m.name: m for m in modules}
        self.ranges = set()
        self.lists = set()

    def resolve(self, mod, t):
        """The defining Type of a (possibly referenced) type."""
        seen = 0
        while t.kind == "ref":
            name = t.ref
            if name in mod.by_name:
                t = mod.by_name[name]
            elif name in mod.imports:
                mod = self.modules[mod.imports[name]]
                if name not in mod.by_name:
                    raise AsnError("%s does not define %s" % (mod.name, name))
                t = mod.by_name[name]
            else:
                raise AsnError("%s: unknown type %s" % (mod.path, name))
            seen += 1
            if seen > 50:
                raise AsnError("%s: %s refers to itself" % (mod.path, name))
        return t

    def cpp(self, mod, t, owner=None, field=None):
        """The C++ type of a component's type."""
        k = t.kind
        if k == "ref":
            d = self.resolve(mod, t)
            return "::%s::%s" % (d.module, d.name)
        if k == "int":
            if t.range is None:
                return "::ASN1::INTEGER"
            self.ranges.add(t.range)
            return "::ASN1::Constrained_INTEGER< ::ASN1::FixedConstraint, %d, %du>" % t.range
        if k == "ia5":
            if t.range is None:
                return "::ASN1::IA5String"
            return "::%s::%s::%s::value_type" % (mod.name, owner, ident(field))
        if k in ("seqof", "setof"):
            elem = self.cpp(mod, t.element)
            self.lists.add((k, elem))
            tmpl = "SEQUENCE_OF" if k == "seqof" else "SET_OF"
            return "::ASN1::%s< %s, ::ASN1::EmptyConstraint>" % (tmpl, elem)
        return {"bool": "::ASN1::BOOLEAN", "null": "::ASN1::Null",
                "octets": "::ASN1::OCTET_STRING", "oid": "::ASN1::OBJECT_IDENTIFIER"}[k]

    def value_arg(self, mod, t, cpp_type, same_module_enum_only):
        """The argument type of a setter or selector taking a value, or None."""
        d = self.resolve(mod, t) if t.kind == "ref" else t
        k = d.kind
        if k == "int":
            return "unsigned int" if d.range else "int"
        if k == "bool":
            return "bool"
        if k == "octets":
            return "std::vector<char> const&"
        if k == "ia5":
            return "std::string const&"
        if k == "null":
            return None
        if k == "enum" and (d.module == mod.name or not same_module_enum_only):
            return "%s::NamedNumber" % cpp_type
        return "%s const&" % cpp_type

    # ------------------------------------------------------------------ emission

    def emit(self, mod, out_dir, folder):
        header, source = [], []
        h, s = header.append, source.append
        guard = "MESSAGES_%s_%s_H" % (folder.upper(), mod.name)
        rel = os.path.relpath(mod.path, os.path.dirname(os.path.dirname(
            os.path.dirname(os.path.abspath(mod.path)))))
        h("// Generated by tools/asn1gen.py from %s; do not edit." % rel)
        h("#ifndef %s" % guard)
        h("#define %s" % guard)
        h("")
        h('#include "asn1/ConstructedTypes.h"')
        h('#include "asn1/SimpleTypes.h"')
        h('#include "asn1/StringTypes.h"')
        h('#include "messages/Access.h"')
        for dep in sorted(set(mod.imports.values())):
            h('#include "messages/%s/%s.h"' % (dep.lower(), dep))
        h("")
        h("#include <string>")
        h("#include <vector>")
        h("")
        h("namespace %s {" % mod.name)
        h("")
        for t in mod.types:
            h("class %s;" % t.name)
        h("")
        for t in mod.types:
            if t.kind == "enum":
                h("extern char const* const %s_enum_names__[];" % t.name)
        h("")
        inline = []
        s("// Generated by tools/asn1gen.py from %s; do not edit." % rel)
        s("")
        s('#include "messages/%s/%s.h"' % (folder, mod.name))
        s("")
        s("namespace %s {" % mod.name)
        # Enumerations first: the other classes name their NamedNumber types.
        for t in sorted(mod.types, key=lambda t: t.kind != "enum"):
            s("")
            if t.kind == "seq":
                self.emit_sequence(mod, t, h, s, inline.append)
            elif t.kind == "choice":
                self.emit_choice(mod, t, h, s, inline.append)
            elif t.kind == "enum":
                self.emit_enumerated(mod, t, h, s)
            else:
                raise AsnError("%s: %s: only SEQUENCE, CHOICE and ENUMERATED types can be "
                               "named" % (mod.path, t.name))
        h("")
        header.extend(inline)
        h("")
        h("} // namespace %s" % mod.name)
        h("")
        h("#endif")
        s("")
        s("} // namespace %s" % mod.name)
        write_if_changed(os.path.join(out_dir, folder, mod.name + ".h"), header)
        write_if_changed(os.path.join(out_dir, folder, mod.name + ".cpp"), source)

    def check_member_name(self, t, name):
        if name == t.name:
            raise AsnError("%s: member %s has the name of its type" % (t.name, name))

    def emit_sequence(self, mod, t, h, s, inl):
        comps = t.components + t.additions
        num_root = len(t.components)
        optional_ids, n_opt = [], 0
        for c in t.components:
            optional_ids.append(n_opt if c.optional else -1)
            n_opt += c.optional
        for k, c in enumerate(t.additions):
            optional_ids.append(n_opt + k)
        types = [self.cpp(mod, c.type, t.name, c.name) for c in comps]
        cls = t.name
        member = Members(cls, h, inl)
        h("class %s : public ::ASN1::SEQUENCE {" % cls)
        h("public:")
        for c in comps:
            if c.type.kind == "ia5" and c.type.range:
                self.emit_sized_text(t, c, h, s)
        h("    static ::ASN1::SEQUENCE::InfoType const theInfo;")
        h("    static void const* const fieldInfos[];")
        h("    static int const fieldIds[];")
        h("    static char const* const fieldNames[];")
        h("")
        h("    %s() : ::ASN1::SEQUENCE(&theInfo) {}" % cls)
        h("    %s* clone() const { return static_cast<%s*>(::ASN1::AbstractData::clone()); }"
          % (cls, cls))
        ref = mod.name in REF_ACCESSOR_MODULES
        for i, c in enumerate(comps):
            n, F, pid = ident(c.name), types[i], optional_ids[i]
            optional = c.optional or i >= num_root
            h("")
            member("%s const& {}get_%s() const" % (F, n),
                   "return ::Messages::field<%s>(getField(%d));" % (F, i))
            member("%s& {}set_%s()" % (F, n),
                   ("includeOptionalField(%d, %d);" % (pid, i) if optional else None),
                   "return static_cast<%s&>(*getField(%d));" % (F, i))
            arg = self.value_arg(mod, c.type, F, True)
            if arg is not None:
                member("void {}set_%s(%s value)" % (n, arg), "set_%s() = value;" % n)
            if optional:
                h("    bool %s_isPresent() const { return hasOptionalField(%d); }" % (n, pid))
                h("    void omit_%s() { removeOptionalField(%d); }" % (n, pid))
            elif ref:
                h("    %s& ref_%s() { return set_%s(); }" % (F, n, n))
        h("};")
        s("void const* const %s::fieldInfos[] = {%s};"
          % (cls, ", ".join("&%s::theInfo" % F for F in types)))
        s("int const %s::fieldIds[] = {%s};"
          % (cls, ", ".join(str(x if i < num_root else 0)
                            for i, x in enumerate(optional_ids))))
        s("char const* const %s::fieldNames[] = {%s};"
          % (cls, ", ".join('"%s"' % c.name for c in comps)))
        s("::ASN1::SEQUENCE::InfoType const %s::theInfo = {&::ASN1::CreateObject<%s>, 16, %s, "
          "fieldInfos, fieldIds, %d, %d, %d, nullptr, nullptr, fieldNames};"
          % (cls, cls, cbool(t.extensible), num_root, len(t.additions), n_opt))

    def emit_sized_text(self, t, c, h, s):
        """The class of a size-constrained IA5String field, nested in a scope named after
        the field."""
        scope = ident(c.name)
        self.check_member_name(t, scope)
        h("    struct %s {" % scope)
        h("        class value_type : public ::ASN1::IA5String {")
        h("        public:")
        h("            static ::ASN1::AbstractString::InfoType const theInfo;")
        h("            value_type() : ::ASN1::IA5String(static_cast<void const*>(&theInfo)) {}")
        h("            value_type& operator=(std::string const& text) {")
        h("                assign(text);")
        h("                return *this;")
        h("            }")
        h("        };")
        h("    };")
        s("::ASN1::AbstractString::InfoType const %s::%s::value_type::theInfo = {"
          % (t.name, scope))
        s("    &::ASN1::CreateObject<%s::%s::value_type>, 22, ::ASN1::FixedConstraint, %d, "
          "%du, ::ASN1::IA5StringSet, 128, 7, 7, 8};" % ((t.name, scope) + c.type.range))

    def emit_choice(self, mod, t, h, s, inl):
        alts = t.components + t.additions
        cls = t.name
        types = [self.cpp(mod, a.type) for a in alts]
        ref = mod.name in REF_ACCESSOR_MODULES
        member = Members(cls, h, inl)
        h("class %s : public ::ASN1::CHOICE {" % cls)
        h("public:")
        for i, a in enumerate(alts):
            self.check_member_name(t, ident(a.name))
            h("    struct %s {" % ident(a.name))
            h("        enum Id { id_ = %d };" % i)
            h("    };")
        h("")
        h("    static ::ASN1::CHOICE::InfoType const theInfo;")
        h("    static void const* const selectionInfos[];")
        h("    static char const* const selectionNames[];")
        h("")
        h("    %s() : ::ASN1::CHOICE(&theInfo) {}" % cls)
        for i, a in enumerate(alts):
            n, A = ident(a.name), types[i]
            arg = self.value_arg(mod, a.type, A, False) or "%s const&" % A
            member("{}%s(%s::Id, %s value)" % (cls, n, arg), "select_%s() = value;" % n,
                   init="::ASN1::CHOICE(&theInfo)")
        for i, a in enumerate(alts):
            n, A = ident(a.name), types[i]
            h("")
            member("%s const& {}get_%s() const" % (A, n),
                   "return ::Messages::alternative<%s>(*this, %d);" % (A, i))
            h("    bool %s_isSelected() const { return currentSelection() == %d; }" % (n, i))
            member("%s& {}select_%s()" % (A, n),
                   "return static_cast<%s&>(*setSelection(%d, "
                   "::ASN1::AbstractData::create(selectionInfos[%d])));" % (A, i, i))
            arg = self.value_arg(mod, a.type, A, False)
            if arg is not None:
                member("void {}select_%s(%s value)" % (n, arg), "select_%s() = value;" % n)
            if ref:
                member("%s& {}ref_%s()" % (A, n),
                       "// Never hand out the held value as another alternative's type.",
                       "if (!%s_isSelected() || getSelection() == nullptr)" % n,
                       "    return select_%s();" % n,
                       "return static_cast<%s&>(*getSelection());" % A)
        h("};")
        s("void const* const %s::selectionInfos[] = {%s};"
          % (cls, ", ".join("&%s::theInfo" % A for A in types)))
        s("char const* const %s::selectionNames[] = {%s};"
          % (cls, ", ".join('"%s"' % a.name for a in alts)))
        s("::ASN1::CHOICE::InfoType const %s::theInfo = {&::ASN1::CreateObject<%s>, 0, %s, "
          "selectionInfos, %d, %d, nullptr, selectionNames};"
          % (cls, cls, cbool(t.extensible), len(t.components), len(alts)))

    def emit_enumerated(self, mod, t, h, s):
        cls = t.name
        values = enum_values(t)
        h("class %s : public ::ASN1::ENUMERATED {" % cls)
        h("public:")
        h("    enum NamedNumber : int {")
        for name, value in values:
            self.check_member_name(t, ident(name))
            h("        %s = %d," % (ident(name), value))
        h("    };")
        h("")
        h("    static ::ASN1::ENUMERATED::InfoType const theInfo;")
        h("")
        h("    %s() : ::ASN1::ENUMERATED(&theInfo) {}" % cls)
        h("    %s(NamedNumber value) : ::ASN1::ENUMERATED(&theInfo) { setFromInt(value); }"
          % cls)
        h("    %s& operator=(NamedNumber value) {" % cls)
        h("        setFromInt(value);")
        h("        return *this;")
        h("    }")
        h("    operator NamedNumber() const { return NamedNumber(asInt()); }")
        for name, _ in values:
            n = ident(name)
            h("    void set_%s() { setFromInt(%s); }" % (n, n))
            h("    bool is_%s() const { return asInt() == %s; }" % (n, n))
        h("};")
        entries = ['"%s"' % (name if value is None else "%s=%d" % (name, value))
                   for name, value in t.components]
        s("char const* const %s_enum_names__[] = {%s, nullptr};"
          % (cls, ", ".join(entries)))
        s("::ASN1::ENUMERATED::InfoType const %s::theInfo = {&::ASN1::CreateObject<%s>, 10, "
          "%s, %d, %s_enum_names__};"
          % (cls, cls, cbool(t.extensible), max(v for _, v in values), cls))

    def emit_catalog(self, out_dir, order):
        lines = ["// Generated by tools/asn1gen.py; do not edit.",
                 "// Every generated type, every list type and every value range, for the "
                 "tests.",
                 "#ifndef MESSAGES_TYPECATALOG_H", "#define MESSAGES_TYPECATALOG_H", ""]
        for name, _ in order:
            lines.append('#include "messages/%s/%s.h"' % (name.lower(), name))
        lines += ["", "namespace Messages {", "", "struct CatalogEntry {",
                  "    char const* module;", "    char const* name;",
                  "    void const* info;", "};", "",
                  "inline CatalogEntry const typeCatalog[] = {"]
        for name, folder in order:
            mod = self.modules[name]
            for t in mod.types:
                lines.append('    {"%s", "%s", &::%s::%s::theInfo},' % (name, t.name, name,
                                                                       t.name))
                for c in t.components + t.additions if t.kind == "seq" else []:
                    if c.type.kind == "ia5" and c.type.range:
                        lines.append('    {"%s", "%s::%s::value_type", &::%s::%s::%s::'
                                     'value_type::theInfo},'
                                     % (name, t.name, c.name, name, t.name, ident(c.name)))
        lines += ["};", "", "inline void const* const listCatalog[] = {"]
        for kind, elem in sorted(self.lists):
            tmpl = "SEQUENCE_OF" if kind == "seqof" else "SET_OF"
            lines.append("    &::ASN1::%s< %s, ::ASN1::EmptyConstraint>::theInfo," % (tmpl,
                                                                                     elem))
        lines += ["};", "", "inline void const* const rangeCatalog[] = {"]
        for lb, ub in sorted(self.ranges):
            lines.append("    &::ASN1::Constrained_INTEGER< ::ASN1::FixedConstraint, %d, "
                         "%du>::theInfo," % (lb, ub))
        lines += ["};", "", "} // namespace Messages", "", "#endif"]
        write_if_changed(os.path.join(out_dir, "TypeCatalog.h"), lines)


# ------------------------------------------------------------------ standard form


def std_name(name):
    """A name as standard ASN.1 writes it: "-" for "_"."""
    return name.replace("_", "-")


def std_type(t):
    k = t.kind
    if k == "ref":
        return std_name(t.ref)
    if k == "int":
        return "INTEGER" + (" (%d..%d)" % t.range if t.range else "")
    if k == "ia5":
        return "IA5String" + (" (SIZE (%d..%d))" % t.range if t.range else "")
    if k in ("seqof", "setof"):
        return "%s OF %s" % ("SEQUENCE" if k == "seqof" else "SET", std_type(t.element))
    return {"bool": "BOOLEAN", "null": "NULL", "octets": "OCTET STRING",
            "oid": "OBJECT IDENTIFIER"}[k]


def write_standard(mod, out_dir):
    """The module as X.680 text for an independent codec: names take "-" for "_", and
    of several enumerators with one value only the first is kept."""
    lines = ["%s DEFINITIONS AUTOMATIC TAGS ::=" % mod.name, "BEGIN", ""]
    if mod.imports:
        lines.append("IMPORTS")
        by_module = {}
        for name, source in mod.imports.items():
            by_module.setdefault(source, []).append(std_name(name))
        for source, names in sorted(by_module.items()):
            lines.append("    %s FROM %s" % (", ".join(sorted(names)), source))
        lines[-1] += ";"
        lines.append("")
    for t in mod.types:
        if t.kind == "enum":
            seen, items = set(), []
            for name, value in enum_values(t):
                if value not in seen:
                    seen.add(value)
                    items.append("%s(%d)" % (std_name(name), value))
            if t.extensible:
                items.append("...")
            body = ", ".join(items)
            lines.append("%s ::= ENUMERATED { %s }" % (std_name(t.name), body))
        else:
            def member(c):
                return "%s %s%s" % (std_name(c.name), std_type(c.type),
                                    " OPTIONAL" if c.optional else "")
            items = [member(c) for c in t.components]
            if t.extensible:
                items.append("...")
                items += [member(c) for c in t.additions]
            lines.append("%s ::= %s {" % (std_name(t.name),
                                          "SEQUENCE" if t.kind == "seq" else "CHOICE"))
            lines.append(",\n".join("    " + item for item in items))
            lines.append("}")
        lines.append("")
    lines.append("END")
    write_if_changed(os.path.join(out_dir, mod.name + ".asn"), lines)


# Modules whose mandatory fields and alternatives also have a ref_ accessor.
REF_ACCESSOR_MODULES = {"MON"}


def cbool(flag):
    return "true" if flag else "false"


def write_if_changed(path, lines):
    text = "\n".join(lines) + "\n"
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def load(paths):
    modules = []
    for path in paths:
        with open(path) as f:
            mod = Parser(tokenize(f.read(), path), path).module()
        hoist(mod)
        modules.append(mod)
    return modules


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--standard", action="store_true",
                    help="write the modules as standard ASN.1 text instead")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    try:
        modules = load(args.files)
        if args.standard:
            for mod in modules:
                write_standard(mod, args.out)
            return 0
        gen = Generator(modules)
        order = []
        for mod, path in zip(modules, args.files):
            folder = os.path.basename(os.path.dirname(os.path.abspath(path)))
            gen.emit(mod, args.out, folder)
            order.append((mod.name, folder))
        gen.emit_catalog(args.out, order)
    except AsnError as e:
        print("asn1gen: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Turns Doxygen's XML of the installed headers into docs/cheatsheet.md.

One line per public member, grouped by header and class, with the first
sentence of its comment; members without a comment are listed in a second
file so that a check can refuse them."""
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

xml_dir, out_path, undocumented_path = map(Path, sys.argv[1:4])


def text(node):
    return "" if node is None else " ".join("".join(node.itertext()).split())


def first_sentence(s):
    # "e.g." and "i.e." do not end a sentence.
    m = re.match(r"(.+?(?<!e\.g)(?<!i\.e)[.!?])(\s+[A-Z(\"]|$)", s)
    return (m.group(1) if m else s).strip()


def tidy(sig):
    # Doxygen spaces templates and declarators out ("std::vector< int > &v");
    # the page reads as the headers are written.
    sig = sig.replace("< ", "<").replace(" >", ">")
    sig = re.sub(r"(?<=[\w>]) ([&*]+)(?=[A-Za-z_])", r"\1 ", sig)
    return re.sub(r"(?<=[\w>]) ([&*]+)(?=[\s),])", r"\1", sig)


def signature(m):
    return tidy(raw_signature(m))


def raw_signature(m):
    kind = m.get("kind")
    name = m.findtext("name")
    if kind == "function":
        t = text(m.find("type"))
        args = text(m.find("argsstring"))
        if m.get("virt") in ("virtual", "pure-virtual") and "override" not in args:
            t = ("virtual " + t).strip()
        if m.get("static") == "yes":
            t = ("static " + t).strip()
        return f"{t} {name}{args}".strip()
    if kind == "variable":
        t = text(m.find("type"))
        return f"{t} {name}{text(m.find('argsstring'))}".strip()
    if kind == "enum":
        values = [v.findtext("name") for v in m.findall("enumvalue")]
        shown = ", ".join(values[:6]) + (", ..." if len(values) > 6 else "")
        label = "" if name.startswith("@") else name + " "
        return f"enum {label}{{ {shown} }}"
    if kind == "typedef":
        return text(m.find("definition")).replace("typedef ", "using ", 1) if text(m.find("definition")) else name
    return name


def documented(m):
    if text(m.find("briefdescription")) or text(m.find("detaileddescription")):
        return True
    if m.get("kind") == "enum":
        return all(text(v.find("briefdescription")) or text(v.find("detaileddescription"))
                   for v in m.findall("enumvalue")) and bool(m.findall("enumvalue"))
    return False


def brief(m):
    # Doxygen ends the brief at the first ". ", which "e.g. " is not.
    return first_sentence((text(m.find("briefdescription")) + " " + text(m.find("detaileddescription"))).strip())


groups = {}      # header -> list of (title, [lines])
undocumented = []

# Classes and structs: their public members.
for f in sorted(xml_dir.glob("*.xml")):
    root = ET.parse(f).getroot()
    for c in root.findall("compounddef"):
        kind = c.get("kind")
        if kind not in ("class", "struct") or c.get("prot") not in (None, "public"):
            continue
        header = c.find("location").get("file")
        cname = c.findtext("compoundname")
        lines = []
        if not (text(c.find("briefdescription")) or text(c.find("detaileddescription"))):
            undocumented.append(f"{header}: {kind} {cname}")
        for s in c.findall("sectiondef"):
            if not s.get("kind", "").startswith("public"):
                continue
            for m in s.findall("memberdef"):
                if m.get("prot") != "public" or m.get("kind") == "friend":
                    continue
                if (m.findtext("argsstring") or "").endswith("=delete"):
                    continue  # nothing a game can call
                sig = signature(m)
                if not documented(m):
                    undocumented.append(f"{header}:{m.find('location').get('line')}: {cname}::{m.findtext('name')}")
                b = brief(m)
                lines.append(f"{sig}" + (f"  // {b}" if b else ""))
        title = f"{kind} {cname.replace('Kivo::', '')}"
        b = brief(c)
        groups.setdefault(header, []).append((title + (f": {b}" if b else ""), lines))

# Namespace-level functions, enums, variables and aliases.
for f in sorted(xml_dir.glob("namespace*.xml")):
    root = ET.parse(f).getroot()
    for c in root.findall("compounddef"):
        ns = c.findtext("compoundname")
        for s in c.findall("sectiondef"):
            for m in s.findall("memberdef"):
                loc = m.find("location")
                header = loc.get("file")
                if not documented(m):
                    undocumented.append(f"{header}:{loc.get('line')}: {ns}::{m.findtext('name')}")
                b = brief(m)
                line = signature(m) + (f"  // {b}" if b else "")
                entries = groups.setdefault(header, [])
                if not entries or entries[0][0] != f"namespace {ns}":
                    entries.insert(0, (f"namespace {ns}", []))
                entries[0][1].append(line)

out = ["# Kivo cheatsheet", "",
       "The whole game-facing API, one line each, generated from the installed headers by",
       "`script/cheatsheet` (CI fails when this page and the headers disagree). Include",
       "`<kivo/kivo.h>` for all of it. Details are in each header's comments and in the",
       "reference that `script/docs` builds.", ""]
for header in sorted(groups):
    out.append(f"## <{header}>")
    out.append("")
    for title, lines in groups[header]:
        out.append(f"**{title}**")
        out.append("")
        out.append("```cpp")
        out.extend(lines if lines else ["// (no public members)"])
        out.append("```")
        out.append("")
out_path.write_text("\n".join(out).rstrip() + "\n")
undocumented_path.write_text("".join(u + "\n" for u in sorted(set(undocumented))))

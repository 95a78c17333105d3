#!/usr/bin/env python3
"""Reads the Group Policy templates (policy/Punctaloc.admx and its .adml files) with a real XML parser.

  check DIR SIGNATURE_H LOCALES  checks the templates in DIR: well-formed, every .adml holding exactly the
                                 strings and presentations the .admx names, and each policy writing the
                                 registry value the programs read (the key and value names of SIGNATURE_H)
                                 with the type they read. LOCALES: the locales that must have an .adml,
                                 comma-separated (en-US,de-DE,...).
  header ADMX OUT                writes a C++ header listing what Group Policy writes in the registry for
                                 each policy of ADMX, enabled and disabled, for the test that sets the values
                                 where the template puts them and runs the programs under Wine.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

NS = "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"
TEMPLATE = "Punctaloc"


def q(tag):
    return "{%s}%s" % (NS, tag)


def parse(path):
    """The document's root; a file that is not well-formed XML stops the check with the parser's message."""
    try:
        return ET.parse(path).getroot()
    except ET.ParseError as error:
        raise SystemExit("%s: not well-formed XML: %s" % (path, error))


# The registry type Group Policy writes for each kind of element this template may use.
ELEMENT_TYPES = {"multiText": "REG_MULTI_SZ", "text": "REG_SZ", "decimal": "REG_DWORD"}
# The presentation control that shows each kind of element.
ELEMENT_CONTROLS = {"multiText": "multiTextBox", "text": "textBox", "decimal": "decimalTextBox"}


def value_write(node):
    """An <enabledValue>/<disabledValue>: (type, data)."""
    children = list(node)
    if len(children) != 1:
        raise SystemExit("%s holds %d values, expected one" % (node.tag, len(children)))
    child = children[0]
    if child.tag == q("decimal"):
        return "REG_DWORD", int(child.get("value"))
    if child.tag == q("string"):
        return "REG_SZ", child.text or ""
    if child.tag == q("delete"):
        return "DELETE", None
    raise SystemExit("a value of kind %s, which this reader does not know" % child.tag)


def registry_writes(admx):
    """What Group Policy writes for each policy: a list of dicts with policy, enabled (True/False), hive,
    key, value, type (REG_DWORD, REG_MULTI_SZ, REG_SZ or DELETE) and data (the number of a REG_DWORD;
    None where the administrator enters the data)."""
    writes = []
    for policy in admx.iter(q("policy")):
        name = policy.get("name")
        policy_class = policy.get("class")
        if policy_class != "Machine":
            raise SystemExit("policy %s is of class %s: the programs read HKEY_LOCAL_MACHINE alone"
                             % (name, policy_class))
        key = policy.get("key")
        value_name = policy.get("valueName")

        def add(enabled, element_key, value, value_type, data):
            writes.append({"policy": name, "enabled": enabled, "hive": "HKEY_LOCAL_MACHINE",
                           "key": element_key or key, "value": value, "type": value_type, "data": data})

        for state, enabled in (("enabledValue", True), ("disabledValue", False)):
            node = policy.find(q(state))
            if node is not None:
                if not value_name:
                    raise SystemExit("policy %s has an %s but no valueName" % (name, state))
                add(enabled, None, value_name, *value_write(node))
        for tag in ("enabledList", "disabledList"):
            if policy.find(q(tag)) is not None:
                raise SystemExit("policy %s has an %s, which this reader does not know" % (name, tag))
        elements = policy.find(q("elements"))
        for element in list(elements) if elements is not None else []:
            kind = element.tag[len(NS) + 2:]
            if kind not in ELEMENT_TYPES:
                raise SystemExit("policy %s has a %s element, which this reader does not know" % (name, kind))
            value_type = ELEMENT_TYPES[kind]
            if kind == "text" and element.get("expandable") == "true":
                value_type = "REG_EXPAND_SZ"
            add(True, element.get("key"), element.get("valueName"), value_type, None)
            # A disabled policy removes the values of its elements.
            add(False, element.get("key"), element.get("valueName"), "DELETE", None)
    return writes


def defines(header):
    """The string #defines of a C header: name -> text (C escapes undone)."""
    with open(header, encoding="utf-8") as f:
        text = f.read()
    found = {}
    for name, literal in re.findall(r'^#define\s+(\w+)\s+"((?:[^"\\]|\\.)*)"', text, re.M):
        found[name] = re.sub(r"\\(.)", r"\1", literal)
    return found


def references(admx, kind):
    """The ids of every $(kind.id) in the .admx's attributes."""
    ids = set()
    for node in admx.iter():
        for attribute in node.attrib.values():
            ids.update(re.findall(r"\$\(%s\.([^)]+)\)" % kind, attribute))
    return ids


def version(text):
    return tuple(int(part) for part in text.split("."))


def only_names(text):
    """True when a text is made of names alone (every word capitalised, or a number): such a text is the
    same in every language."""
    return all(word[0].isupper() or word[0].isdigit() for word in text.split())


def check(directory, signature_h, locales):
    failures = []
    admx_path = os.path.join(directory, TEMPLATE + ".admx")
    admx = parse(admx_path)
    if admx.tag != q("policyDefinitions"):
        failures.append("%s: the root is %s, not policyDefinitions in the policy definitions namespace"
                        % (admx_path, admx.tag))

    # The parts every template has.
    target = admx.find(q("policyNamespaces") + "/" + q("target"))
    if target is None or not target.get("prefix") or not target.get("namespace"):
        failures.append("the .admx declares no target namespace with its prefix")
    if admx.find(q("supersededAdm")) is None:
        failures.append("the .admx has no supersededAdm")
    resources = admx.find(q("resources"))
    if resources is None or not resources.get("minRequiredRevision"):
        failures.append("the .admx names no minRequiredRevision of its resources")
        return failures
    min_revision = version(resources.get("minRequiredRevision"))

    categories = {c.get("name") for c in admx.iter(q("category"))}
    supported = {d.get("name") for d in admx.iter(q("definition"))}
    for parent in admx.iter(q("parentCategory")):
        if parent.get("ref") not in categories:
            failures.append("parentCategory %s is no category of the template" % parent.get("ref"))
    policies = list(admx.iter(q("policy")))
    for policy in policies:
        name = policy.get("name")
        ref = policy.find(q("supportedOn"))
        if ref is None or ref.get("ref") not in supported:
            failures.append("policy %s: its supportedOn names no definition of the template" % name)
        if policy.find(q("parentCategory")) is None:
            failures.append("policy %s is in no category" % name)
        if not policy.get("explainText"):
            failures.append("policy %s has no explainText" % name)

    # Each locale's .adml: exactly the strings and presentations the .admx names, presentations that show
    # the elements of their policy, and texts of their own language.
    string_ids = references(admx, "string")
    presentation_ids = references(admx, "presentation")
    present = sorted(entry for entry in os.listdir(directory) if os.path.isdir(os.path.join(directory, entry)))
    if present != sorted(locales):
        failures.append("the locale folders are %s, expected %s" % (present, sorted(locales)))
    english = {}
    for locale in ["en-US"] + [l for l in locales if l != "en-US"]:
        adml_path = os.path.join(directory, locale, TEMPLATE + ".adml")
        if not os.path.isfile(adml_path):
            failures.append("%s is missing" % adml_path)
            continue
        adml = parse(adml_path)
        if adml.tag != q("policyDefinitionResources"):
            failures.append("%s: the root is %s" % (adml_path, adml.tag))
        if version(adml.get("revision", "0.0")) < min_revision:
            failures.append("%s: revision %s is below the .admx's minRequiredRevision"
                            % (adml_path, adml.get("revision")))
        strings = {}
        for node in adml.iter(q("string")):
            if node.get("id") in strings:
                failures.append("%s: string %s twice" % (adml_path, node.get("id")))
            strings[node.get("id")] = node.text or ""
        if set(strings) != string_ids:
            failures.append("%s: strings %s, the .admx names %s" % (adml_path, sorted(strings), sorted(string_ids)))
        for sid, text in strings.items():
            if not text.strip():
                failures.append("%s: string %s is empty" % (adml_path, sid))
            if locale == "en-US":
                english[sid] = text
            elif text == english.get(sid) and not only_names(text):
                failures.append("%s: string %s is the English text" % (adml_path, sid))
        presentations = {p.get("id"): p for p in adml.iter(q("presentation"))}
        if set(presentations) != presentation_ids:
            failures.append("%s: presentations %s, the .admx names %s"
                            % (adml_path, sorted(presentations), sorted(presentation_ids)))
        for policy in policies:
            elements = policy.find(q("elements"))
            wanted = {e.get("id"): ELEMENT_CONTROLS.get(e.tag[len(NS) + 2:]) for e in
                      (list(elements) if elements is not None else [])}
            match = re.fullmatch(r"\$\(presentation\.([^)]+)\)", policy.get("presentation", ""))
            shown = {}
            if match and match.group(1) in presentations:
                for control in presentations[match.group(1)]:
                    if control.get("refId"):
                        shown[control.get("refId")] = control.tag[len(NS) + 2:]
                        if not (control.text or "").strip():
                            failures.append("%s: the control of %s has no label" % (adml_path, control.get("refId")))
            if shown != wanted:
                failures.append("%s: policy %s shows %s, its elements are %s"
                                % (adml_path, policy.get("name"), shown, wanted))

    # Where each policy puts its value is where the programs read it, as they read it.
    constants = defines(signature_h)
    key = constants["POLICY_KEY_PATH"]
    expected = {
        # ReadPackPolicy: the list of keys as REG_MULTI_SZ, the switch as a REG_DWORD that is on at 1 alone.
        constants["POLICY_TRUSTED_KEYS"]: "REG_MULTI_SZ",
        constants["POLICY_REQUIRE_SIGNED"]: "REG_DWORD",
    }
    writes = registry_writes(admx)
    written = {}
    for w in writes:
        if w["type"] != "DELETE":
            written.setdefault(w["value"], set()).add((w["hive"], w["key"], w["type"]))
    for value, value_type in expected.items():
        if written.get(value) != {("HKEY_LOCAL_MACHINE", key, value_type)}:
            failures.append("value %s: the template writes %s, the programs read HKEY_LOCAL_MACHINE\\%s as %s"
                            % (value, sorted(written.get(value, [])), key, value_type))
    for value in set(written) - set(expected):
        failures.append("the template writes %s, which the programs do not read" % value)
    switch = {w["enabled"]: w for w in writes if w["value"] == constants["POLICY_REQUIRE_SIGNED"]}
    if switch.get(True, {}).get("data") != 1:
        failures.append("enabling %s must write 1, the value the programs take as on" % constants["POLICY_REQUIRE_SIGNED"])
    if switch.get(False, {}).get("data", 1) == 1:
        failures.append("disabling %s must write a value other than 1" % constants["POLICY_REQUIRE_SIGNED"])

    # Each policy's explanation names where its value lives, in every language.
    for locale in locales:
        adml_path = os.path.join(directory, locale, TEMPLATE + ".adml")
        if not os.path.isfile(adml_path):
            continue
        strings = {n.get("id"): n.text or "" for n in parse(adml_path).iter(q("string"))}
        for policy in policies:
            match = re.fullmatch(r"\$\(string\.([^)]+)\)", policy.get("explainText", ""))
            text = strings.get(match.group(1), "") if match else ""
            for w in writes:
                if w["policy"] == policy.get("name") and w["type"] != "DELETE":
                    for needle in (w["value"], w["type"], w["hive"] + "\\" + w["key"]):
                        if needle not in text:
                            failures.append("%s: the explanation of %s does not say %s"
                                            % (adml_path, policy.get("name"), needle))
    return failures


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def header(admx_path, out_path):
    writes = registry_writes(parse(admx_path))
    kinds = {"REG_DWORD": "WRITE_DWORD", "REG_MULTI_SZ": "WRITE_LINES", "DELETE": "WRITE_DELETE"}
    lines = [
        "// Generated by tests/policy/policy_templates.py from %s: what Group Policy writes" % os.path.basename(admx_path),
        "// under HKEY_LOCAL_MACHINE for each policy of the template, enabled and disabled.",
        "#pragma once",
        "",
        "namespace policy_template {",
        "",
        "enum WriteKind {",
        "    WRITE_DWORD,  // a REG_DWORD of the template's number",
        "    WRITE_LINES,  // a REG_MULTI_SZ of the lines the administrator enters",
        "    WRITE_DELETE  // the value removed",
        "};",
        "",
        "struct Write {",
        "    const char* pszPolicy;",
        "    bool bEnabled;",
        "    const char* pszKey;",
        "    const char* pszValue;",
        "    WriteKind eKind;",
        "    unsigned long dwNumber;",
        "};",
        "",
        "const Write kWrites[] = {",
    ]
    for w in writes:
        if w["type"] not in kinds:
            raise SystemExit("the test cannot yet write a %s value" % w["type"])
        lines.append("    {%s, %s, %s, %s, %s, %du}," % (
            c_string(w["policy"]), "true" if w["enabled"] else "false", c_string(w["key"]), c_string(w["value"]),
            kinds[w["type"]], w["data"] or 0))
    lines += ["};", "", "}  // namespace policy_template", ""]
    text = "\n".join(lines)
    # Written only when it changes, so that the test is not rebuilt for nothing.
    if not os.path.exists(out_path) or open(out_path, encoding="utf-8").read() != text:
        with open(out_path, "w", encoding="utf-8") as f:
            f.write(text)


def main(argv):
    if len(argv) == 5 and argv[1] == "check":
        # A fault that several writes share is said once.
        failures = list(dict.fromkeys(check(argv[2], argv[3], [l for l in argv[4].split(",") if l])))
        for failure in failures:
            print(failure)
        if failures:
            return 1
        print("%s: the templates are well-formed, complete in every language and write what the programs read"
              % argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "header":
        header(argv[2], argv[3])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""The JSON report's schema (docs/report.schema.json) and a validator for
the part of JSON Schema it uses, so that the suites need nothing beyond
Python. Where the jsonschema package is there, each record is checked by it
as well, so the two cannot drift apart unseen."""

import json
import os
import re

SCHEMA_PATH = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "report.schema.json")

with open(SCHEMA_PATH, encoding="utf-8") as f:
    SCHEMA = json.load(f)

try:
    import jsonschema
    _LIBRARY = jsonschema.Draft202012Validator(SCHEMA)
except ImportError:
    _LIBRARY = None

_TYPES = {"object": dict, "string": str, "boolean": bool, "array": list}


def _is_type(value, name):
    if name == "integer":
        return isinstance(value, int) and not isinstance(value, bool)
    return isinstance(value, _TYPES[name])


def _resolve(ref):
    node = SCHEMA
    for part in ref.lstrip("#/").split("/"):
        node = node[part]
    return node


def errors(value, schema=SCHEMA, where="record"):
    """What is wrong with `value` under `schema`: a list of texts, empty
    when it is valid."""
    found = []
    if "$ref" in schema:
        found += errors(value, _resolve(schema["$ref"]), where)
    if "oneOf" in schema:
        fits = [s for s in schema["oneOf"] if not errors(value, s, where)]
        if len(fits) != 1:
            found.append("%s fits %d of the record kinds, not one: %r" % (where, len(fits), value))
            # The faults under the kind that its type names.
            for s in schema["oneOf"]:
                kind = _resolve(s["$ref"]) if "$ref" in s else s
                if isinstance(value, dict) and kind.get("properties", {}).get("type", {}).get("const") == value.get("type"):
                    found += errors(value, kind, where)
    if "const" in schema and not (value == schema["const"] and type(value) is type(schema["const"])):
        found.append("%s is %r, not %r" % (where, value, schema["const"]))
    if "enum" in schema and value not in schema["enum"]:
        found.append("%s is %r, not one of %r" % (where, value, schema["enum"]))
    if "type" in schema and not _is_type(value, schema["type"]):
        found.append("%s is not of type %s: %r" % (where, schema["type"], value))
        return found
    if "minimum" in schema and value < schema["minimum"]:
        found.append("%s is below %r" % (where, schema["minimum"]))
    if "pattern" in schema and not re.search(schema["pattern"], value):
        found.append("%s does not match %s: %r" % (where, schema["pattern"], value))
    if isinstance(value, dict):
        props = schema.get("properties", {})
        found += ["%s lacks %s" % (where, k) for k in schema.get("required", []) if k not in value]
        if schema.get("additionalProperties") is False:
            found += ["%s has the unknown member %s" % (where, k) for k in value if k not in props]
        for k, v in value.items():
            if k in props:
                found += errors(v, props[k], "%s.%s" % (where, k))
    return found


def check_record(record):
    """The faults of one record, by this module's validator and by
    jsonschema where it is there."""
    found = errors(record)
    if _LIBRARY is not None:
        found += ["jsonschema: " + e.message for e in _LIBRARY.iter_errors(record)]
    return found


def check_stream(lines):
    """The faults of a whole report: every line a record that the schema
    takes, with "type" its first member, the header first and the summary
    last, and no other header or summary."""
    found = []
    records = []
    for n, line in enumerate(lines, 1):
        try:
            record = json.loads(line)
        except ValueError as e:
            found.append("line %d is not JSON (%s): %r" % (n, e, line))
            continue
        if not isinstance(record, dict) or next(iter(record), None) != "type":
            found.append("line %d does not begin with its type: %r" % (n, line))
        found += ["line %d: %s" % (n, e) for e in check_record(record)]
        records.append(record)
    kinds = [r.get("type") for r in records if isinstance(r, dict)]
    if kinds[:1] != ["header"] or kinds.count("header") != 1:
        found.append("the header is not the first record, once: %r" % kinds[:3])
    if kinds[-1:] != ["summary"] or kinds.count("summary") != 1:
        found.append("the summary is not the last record, once: %r" % kinds[-3:])
    return found

#!/usr/bin/env python3
"""Fills docs/openrpc.json's titles and examples mechanically, keeping its formatting.

Usage: tools/openrpc-fill.py [SOURCE_DIR]

Titles: a component schema "kind.name" is titled Pascal(name) + Pascal(kind)
("result.desktop_list_apps" -> "DesktopListAppsResult"), any other Pascal(key)
("elementPath" -> "ElementPath"); a method's own result schema Pascal(method) + "Result", each
param schema Pascal(method) + Pascal(param); a bare "$ref" gets none. Examples: each method's
first answered (not refused) exchange in docs/protocol.md; automation.execute one per action
type, the first exchange of it answered with "ok": true. tests/docs/check_protocol.py checks
both, so a new action fails that test until its protocol.md section has a real exchange and
this is run again.
"""

import json
import re
import sys

source = sys.argv[1] if len(sys.argv) > 1 else "."
path = f"{source}/docs/openrpc.json"
with open(f"{source}/docs/protocol.md", encoding="utf-8") as file:
    text = file.read()
with open(path, encoding="utf-8") as file:
    doc = json.load(file)


def values(block):
    decoder = json.JSONDecoder()
    position = 0
    while True:
        while position < len(block) and block[position].isspace():
            position += 1
        if position == len(block):
            return
        value, position = decoder.raw_decode(block, position)
        yield value


found = {}
for block in re.findall(r"```json\n(.*?)```", text, re.S):
    requests = {}
    for message in values(block):
        if "method" in message:
            requests[message.get("id")] = message
        elif message.get("id") in requests and "result" in message:
            request, result = requests[message["id"]], message["result"]
            if request["method"] == "automation.execute":
                if not isinstance(result, dict) or result.get("ok") is not True:
                    continue
                key = result["actionType"]
            else:
                key = request["method"]
            found.setdefault(key, (request, message))


def pascal(name):
    return "".join(part[:1].upper() + part[1:] for part in re.split(r"[._]", name))


def titled(schema, title):
    if set(schema) == {"$ref"}:
        return schema
    return {"title": title, **{k: v for k, v in schema.items() if k != "title"}}


def component_title(key):
    if "." in key:
        kind, name = key.split(".", 1)
        return pascal(name) + pascal(kind)
    return pascal(key)


def example(name, method, request, answer):
    params = request.get("params", {})
    return {"name": name,
            "params": [{"name": p["name"], "value": params[p["name"]]}
                       for p in method["params"] if p["name"] in params],
            "result": {"name": method["result"]["name"], "value": answer["result"]}}


schemas = doc["components"]["schemas"]
doc["components"]["schemas"] = {k: titled(v, component_title(k)) for k, v in schemas.items()}
missing = []
for method in doc["methods"]:
    name = method["name"]
    method["result"]["schema"] = titled(method["result"]["schema"], pascal(name) + "Result")
    for param in method["params"]:
        param["schema"] = titled(param["schema"], pascal(name) + pascal(param["name"]))
    wanted = [k[len("action."):] for k in schemas if k.startswith("action.")] \
        if name == "automation.execute" else [name]
    missing += [key for key in wanted if key not in found]
    method["examples"] = [example(key, method, *found[key]) for key in wanted if key in found]

with open(path, "w", encoding="utf-8") as file:
    file.write(json.dumps(doc, indent=2, ensure_ascii=False) + "\n")
for key in missing:
    print(f"no answered exchange of {key} in docs/protocol.md", file=sys.stderr)
sys.exit(1 if missing else 0)

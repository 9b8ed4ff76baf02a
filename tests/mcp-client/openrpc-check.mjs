// Checks the driver's OpenRPC document with the OpenRPC project's published meta-schema: the
// document the built driver answers to "rpc.discover" must be docs/openrpc.json and validate
// against it, and every method has example pairings of its own params.
// Usage: node openrpc-check.mjs PATH/TO/dorvex SOURCE_DIR
//   (exit 0 passed, 1 failed, 77 the meta-schemas are not installed)
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";

// The OpenRPC meta-schema, and the JSON Schema meta-schema it refers to for every schema in the
// document, checked with ajv. Their "$schema" names a dialect of their own that ajv does not
// know; the keywords they use are draft 7's.
let Ajv, openRpcMeta, jsonSchemaMeta;
try {
  Ajv = (await import("ajv")).default;
  openRpcMeta = (await import("@open-rpc/meta-schema")).default;
  jsonSchemaMeta = (await import("@json-schema-tools/meta-schema")).default;
} catch {
  console.log("the OpenRPC meta-schema is not installed (npm ci in tests/mcp-client): skipped");
  process.exit(77);
}
function withoutDialect(schema) {
  const { $schema, ...rest } = schema;
  return rest;
}
const ajv = new Ajv({ strict: false, allErrors: true, validateFormats: false });
ajv.addSchema(withoutDialect(jsonSchemaMeta), "https://meta.json-schema.tools");
const validateOpenRpc = ajv.compile(withoutDialect(openRpcMeta));

const [driver, source] = process.argv.slice(2);
const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
}

const file = JSON.parse(readFileSync(`${source}/docs/openrpc.json`, "utf8"));
const run = spawnSync(driver, [], {
  input: '{"jsonrpc":"2.0","id":"discover","method":"rpc.discover"}\n',
  env: { ...process.env, DORVEX_PLATFORM: "sim" },
  maxBuffer: 64 * 1024 * 1024,
});
const answer = JSON.parse(run.stdout.toString().split("\n")[0] || "{}");
check(run.status === 0 && run.stderr.length === 0, `the driver exited ${run.status}: ${run.stderr}`);
check(isDeepStrictEqual(answer.result, file), "rpc.discover does not answer docs/openrpc.json");

const document = answer.result ?? file;
check(validateOpenRpc(document),
  `the document breaks the OpenRPC meta-schema: ${ajv.errorsText(validateOpenRpc.errors)}`);

// Example pairings name the method's own params; their values are checked against the
// schemas by tests/docs/check_protocol.py.
for (const method of document.methods) {
  const names = new Set(method.params.map((param) => param.name));
  check((method.examples ?? []).length > 0, `${method.name} has no example`);
  for (const example of method.examples ?? []) {
    for (const param of example.params)
      check(names.has(param.name), `${method.name} example ${example.name}: no param ${param.name}`);
    check(example.result && "value" in example.result, `${method.name} example ${example.name}: no result`);
  }
}

if (failures.length) {
  for (const failure of failures) console.log("FAIL:", failure);
  process.exit(1);
}
console.log(`the OpenRPC document validates; ${document.methods.length} methods checked`);

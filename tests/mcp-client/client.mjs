// Drives dorvex-mcp with the official MCP TypeScript SDK's client over stdio, on the default
// simulated desktop: connect, list the tools (titles, hints, output schemas), call a read, an
// element action, a capture (its picture must be a PNG of the display's pixel size), failures
// and refused arguments, a long script kept alive by progress, ping, close. The SDK checks
// every structured answer against the tool's output schema.
// Usage: node client.mjs PATH/TO/dorvex-mcp   (exit 0 passed, 1 failed, 77 SDK not installed)
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

let Client, StdioClientTransport;
try {
  ({ Client } = await import("@modelcontextprotocol/sdk/client/index.js"));
  ({ StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js"));
} catch {
  console.log("the MCP SDK is not installed (npm ci in tests/mcp-client): skipped");
  process.exit(77);
}

const server = process.argv[2];
const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
}

const directory = mkdtempSync(join(tmpdir(), "dorvex-mcp-client-"));
const transport = new StdioClientTransport({
  command: server,
  env: { ...process.env, TMPDIR: directory, DORVEX_PLATFORM: "sim" },
  stderr: "pipe",
});
let standardError = "";
transport.stderr?.on("data", (chunk) => (standardError += chunk));
const client = new Client({ name: "dorvex-test-client", version: "1.0.0" });

try {
  await client.connect(transport);
  check(client.getServerVersion()?.name === "dorvex-mcp", "server name");

  const { tools } = await client.listTools();
  const names = new Set(tools.map((tool) => tool.name));
  for (const name of ["system_ping", "permissions_status", "desktop_get_ui_tree",
                      "desktop_capture_screen", "desktop_invoke_element_action",
                      "desktop_run_applescript", "desktop_send_input"]) {
    check(names.has(name), `tools/list has ${name}`);
  }
  check(tools.every((tool) => tool.inputSchema?.type === "object"), "object input schemas");
  check(tools.every((tool) => tool.outputSchema?.type === "object"), "object output schemas");
  check(tools.every((tool) => typeof tool.title === "string" && tool.title.length > 0),
        "every tool has a title");
  check(tools.every((tool) => tool.annotations?.openWorldHint === false &&
                              typeof tool.annotations?.readOnlyHint === "boolean" &&
                              typeof tool.annotations?.destructiveHint === "boolean" &&
                              typeof tool.annotations?.idempotentHint === "boolean"),
        "every tool has its hints");
  const byName = new Map(tools.map((tool) => [tool.name, tool]));
  check(byName.get("desktop_get_ui_tree")?.annotations?.readOnlyHint === true, "a read is read-only");
  check(byName.get("desktop_send_input")?.annotations?.destructiveHint === true,
        "input is destructive");
  check(!names.has("automation_execute") && !names.has("automation_cancel"),
        "no catch-all or cancel tool by default");

  // Each call on its own, so one refused by the SDK's output check names itself.
  async function call(name, args, options) {
    try {
      return await client.callTool({ name, arguments: args }, undefined, options);
    } catch (error) {
      failures.push(`${name} ${JSON.stringify(args)}: ${error?.message ?? error}`);
      return {};
    }
  }
  for (const name of ["system_ping", "system_capabilities", "system_runningApps",
                      "permissions_status", "desktop_list_apps", "desktop_list_monitors",
                      "desktop_read_clipboard"]) {
    const answer = await call(name, {});
    check(answer.isError === false && typeof answer.structuredContent === "object",
          `${name} answers structured content`);
  }
  const launch = await call("app_launch", { bundleId: "com.example.NotInstalled" });
  check(launch.isError === true && launch.structuredContent?.ok === false,
        "a launch that fails is a tool error with its answer");
  const typo = await call("desktop_send_input",
                          { mode: "text", text: "x", expectedFrontmostPID: 312 });
  check(typo.isError === true && typo.content?.[0]?.text ===
          "unknown argument expectedFrontmostPID; did you mean expectedFrontmostPid?",
        `a misspelled argument is refused (${typo.content?.[0]?.text})`);
  const nulled = await call("desktop_get_ui_tree", { windowId: null });
  check(nulled.isError === true && nulled.content?.[0]?.text === "windowId must be an integer, not null",
        "null where the schema has none is refused");

  // A script longer than the request's time-out lives on through its progress.
  let reports = 0;
  const long = await call("desktop_run_applescript",
                          { script: "sleep 2.6; echo done", targetBundleId: "com.apple.TextEdit" },
                          { timeout: 1800, resetTimeoutOnProgress: true, onprogress: () => ++reports });
  check(long.isError === false && reports >= 1, `a long script reports progress (${reports})`);

  const windows = await call("desktop_list_windows", {});
  check(!windows.isError && windows.structuredContent?.ok === true, "a read answers its envelope");

  const found = await call("desktop_find_elements", { appBundleId: "com.apple.TextEdit", title: "OK" });
  const path = found.structuredContent?.result?.matches?.[0]?.path;
  check(Array.isArray(path), "the search finds the OK button");
  const pressed = await call("desktop_invoke_element_action",
                             { appBundleId: "com.apple.TextEdit", elementPath: path, elementAction: "AXPress" });
  check(!pressed.isError, "the element action succeeds");

  const capture = await call("desktop_capture_screen", { monitorId: 1 });
  const image = capture.content?.find((content) => content.type === "image");
  check(!capture.isError && image?.mimeType === "image/png", "a capture comes as image/png");
  if (image) {
    const png = Buffer.from(image.data, "base64");
    const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    check(png.subarray(0, 8).equals(signature), "the picture has the PNG signature");
    check(png.toString("latin1", 12, 16) === "IHDR", "the picture begins with its IHDR");
    // The default desktop's display: 1440 x 900 points at scale 2.
    check(png.readUInt32BE(16) === 2880 && png.readUInt32BE(20) === 1800,
          `the picture is the display's pixel size (${png.readUInt32BE(16)}x${png.readUInt32BE(20)})`);
  }
  check(typeof capture.structuredContent?.result?.filePath === "string", "the capture names its file");

  const bad = await call("desktop_get_ui_tree", { windowId: 987654 });
  check(bad.isError === true, "a bad call is a tool error");
  check(bad.content?.[0]?.text === bad.structuredContent?.error?.message,
        "the tool error's text is the envelope's message");

  await client.ping();
} catch (error) {
  failures.push(`unexpected: ${error?.stack ?? error}`);
} finally {
  await client.close();
  rmSync(directory, { recursive: true, force: true });
}
check(standardError === "", `nothing on standard error (${standardError})`);

if (failures.length > 0) {
  console.log(`FAILED:\n  ${failures.join("\n  ")}`);
  process.exit(1);
}
console.log("dorvex-mcp passed with the official MCP client");

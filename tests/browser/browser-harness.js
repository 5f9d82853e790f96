// A real browser for tests of our pages: Debian's Chromium, headless, driven through
// puppeteer-core, one page at a time, phone-sized and with touch. A test sends one JSON
// command per line on standard input and gets one JSON line back for each, in order:
//   {"id": n, "ok": true, "value": ...} or {"id": n, "ok": false, "error": "..."}
//
// Commands ({"id": n, "do": name, ...}):
//   open {url, width?, height?}  a fresh page at 390 x 844 (unless told), touch, then the url
//   tap {selector}               a touch on the element's centre; fails for a missing or
//                                disabled element, or one that another element covers
//   fill {selector, text}        the field's value, as typing leaves it, with its input event
//   slide {selector, value}      a range input moved to the value, then let go
//   evaluate {expression}        the expression's value in the page (JSON)
//   waitFor {expression, timeout} until the expression is true (timeout in ms, 20 s unless told)
//   resize {width, height?}      another viewport width
//   offline {on}                 the phone loses (or gets back) its network
//   requests {}                  every request the page made so far, once each has its answer
//                                (10 s at most): method, path, host, headers, body, status
//                                (0 unanswered, -1 failed)
//   problems {}                  the page's console errors, uncaught exceptions, policy violations
//   quit {}
//
//   node browser-harness.js
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const readline = require("readline");
let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch (error) {
  process.stderr.write("puppeteer-core is not installed in tests/browser: run scripts/setup --tests\n");
  process.exit(1);
}

const CHROMIUM = "/usr/bin/chromium";

let browser = null;
let page = null;
let requests = [];
let problems = [];
let profile = null;

async function launch() {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), "quor-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
  ];
  // Chromium's sandbox cannot start as root; as anyone else it stays on.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args, userDataDir: profile });
}

async function open(command) {
  if (page) await page.close();
  requests = [];
  problems = [];
  page = await browser.newPage();
  await page.setViewport({ width: command.width || 390, height: command.height || 844, deviceScaleFactor: 3,
                           isMobile: true, hasTouch: true });
  // Policy violations are reported to the page only: pass them on.
  await page.exposeFunction("__reportViolation", (text) => problems.push("policy: " + text));
  await page.evaluateOnNewDocument(() => {
    document.addEventListener("securitypolicyviolation", (event) =>
      window.__reportViolation(event.violatedDirective + " " + event.blockedURI));
  });
  // A request that failed or was refused is the browser's own line, not the page's: the
  // requests keep its status.
  page.on("console", (message) => {
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource"))
      problems.push("console: " + message.text());
  });
  page.on("pageerror", (error) => problems.push("exception: " + error.message));
  const entries = new Map();
  page.on("request", (request) => {
    const url = new URL(request.url());
    const entry = { method: request.method(), path: url.pathname + url.search, host: url.host,
                    headers: request.headers(), body: request.postData() || "", status: 0 };
    entries.set(request, entry);
    requests.push(entry);
  });
  page.on("response", (response) => {
    const entry = entries.get(response.request());
    if (entry) entry.status = response.status();
  });
  page.on("requestfailed", (request) => { const entry = entries.get(request); if (entry) entry.status = -1; });
  await page.goto(command.url, { waitUntil: "load" });
  return true;
}

async function tap(command) {
  const element = await page.$(command.selector);
  if (!element) throw new Error("no element " + command.selector);
  const state = await element.evaluate((node) => {
    node.scrollIntoView({ block: "center" });
    const box = node.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const top = document.elementFromPoint(x, y);
    return { disabled: !!node.disabled, covered: !(top && (top === node || node.contains(top))), x, y };
  });
  if (state.disabled) throw new Error(command.selector + " is disabled");
  if (state.covered) throw new Error(command.selector + " is covered by another element");
  await page.touchscreen.tap(state.x, state.y);
  return true;
}

// A field's value as typing or a finger leaves it, with the events that follow.
async function setValue(selector, value, events) {
  const done = await page.$eval(selector, (node, value, events) => {
    if (node.disabled) return false;
    node.focus();
    node.value = value;
    events.forEach((type) => node.dispatchEvent(new Event(type, { bubbles: true })));
    return true;
  }, value, events);
  if (!done) throw new Error(selector + " is disabled");
  return true;
}

async function waitFor(command) {
  const timeout = command.timeout || 20000;
  try {
    await page.waitForFunction(command.expression, { timeout, polling: 50 });
    return true;
  } catch (error) {
    throw new Error("waited " + timeout + " ms for " + command.expression);
  }
}

const handlers = {
  open,
  tap,
  fill: (command) => setValue(command.selector, command.text, ["input"]),
  slide: (command) => setValue(command.selector, String(command.value), ["input", "change"]),
  waitFor,
  evaluate: (command) => page.evaluate(command.expression),
  resize: (command) => page.setViewport({ width: command.width, height: command.height || 844, deviceScaleFactor: 3,
                                          isMobile: true, hasTouch: true }).then(() => true),
  offline: (command) => page.setOfflineMode(!!command.on).then(() => true),
  requests: async () => {
    const deadline = Date.now() + 10000;
    while (requests.some((entry) => entry.status === 0) && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 20));
    return requests;
  },
  problems: () => problems,
};

async function quit() {
  if (browser) await browser.close().catch(() => {});
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
}

async function main() {
  await launch();
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    let command;
    try { command = JSON.parse(line); } catch (error) { continue; }
    if (command.do === "quit") break;
    let answer;
    try {
      const handler = handlers[command.do];
      if (!handler) throw new Error("unknown command " + command.do);
      const value = await handler(command);
      answer = { id: command.id, ok: true, value: value === undefined ? null : value };
    } catch (error) {
      answer = { id: command.id, ok: false, error: String(error && error.message || error) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  }
  await quit();
}

// The browser goes with us however we end.
process.on("SIGTERM", () => { quit().then(() => process.exit(0)); });
main().then(() => process.exit(0), (error) => {
  process.stderr.write(String(error && error.stack || error) + "\n");
  quit().then(() => process.exit(1));
});

// Runs the phone console page's script as a phone's browser would, against a real server:
// a small fake of the page's DOM (its elements, parsed from the page), `location` with the
// link's fragment, and `fetch` over real HTTP that sends the Host of the published address
// and, on every POST, the Origin a browser adds. Timers are real: the page paces itself.
//
//   node director-page-harness.js <director.html> <port> <scenarios.json>
//
// scenarios.json: {"scenarios": [scenario, ...]}; a scenario:
//   host: the published address and port ("192.168.1.20:52311"); hash: the link's fragment
//   steps: [{click: "#id" | "[attr=value]"} | {clickChild: "#id", index} | {set: "#id", value}
//           | {waitRequests: n} | {waitPosts: n} (until n requests, or n POSTs, were answered;
//           at most 5 s)]
//   then, once no request is in flight for 300 ms, the page's state is taken.
// Prints {"results": [{requests: [{method, path, headers, body, status, sentAt}], texts,
//   hidden, ended}]}: headers as the page set them, names lowercased; sentAt in ms.
"use strict";

const fs = require("fs");
const http = require("http");
const vm = require("vm");

const [pagePath, portText, scenarioPath] = process.argv.slice(2);
const port = Number(portText);
const page = fs.readFileSync(pagePath, "utf8");
const script = page.match(/<script>([\s\S]*?)<\/script>/)[1];

class Element {
  constructor(document, tag, attributes) {
    this.document = document;
    this.tagName = tag.toUpperCase();
    this.attributes = attributes;
    this.id = attributes.id || "";
    this.text = "";
    this.value = attributes.value || "";
    this.hidden = "hidden" in attributes;
    this.disabled = "disabled" in attributes;
    this.classes = new Set((attributes.class || "").split(/\s+/).filter(Boolean));
    this.listeners = {};
    this.style = {};
    const classes = this.classes;
    this.classList = {
      add: (name) => classes.add(name),
      remove: (name) => classes.delete(name),
      contains: (name) => classes.has(name),
      toggle: (name, force) => {
        const on = force === undefined ? !classes.has(name) : !!force;
        if (on) classes.add(name); else classes.delete(name);
        return on;
      },
    };
  }
  // As in a browser, whatever is assigned becomes text.
  get textContent() { return this.text; }
  set textContent(value) { this.text = String(value); }
  get className() { return [...this.classes].join(" "); }
  set className(value) {
    this.classes.clear();
    String(value).split(/\s+/).filter(Boolean).forEach((name) => this.classes.add(name));
  }
  getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  addEventListener(type, listener) { (this.listeners[type] = this.listeners[type] || []).push(listener); }
  dispatch(type, fields) {
    if (type === "click" && this.disabled) return;
    (this.listeners[type] || []).forEach((listener) => listener(Object.assign({ type, target: this }, fields)));
  }
  appendChild(child) {
    child.parent = this;
    this.document.elements.push(child);
    return child;
  }
  blur() {}
}

function makeDocument() {
  const document = {
    elements: [],
    hidden: false,
    listeners: {},
    getElementById(id) { return this.elements.find((element) => element.id === id) || null; },
    querySelectorAll(selector) {
      const match = selector.match(/^([a-z]*)\[([a-z-]+)(?:=([^\]]+))?\]$/);
      if (!match) throw new Error("selector not supported: " + selector);
      const [, tag, name, value] = match;
      return this.elements.filter((element) =>
        (!tag || element.tagName === tag.toUpperCase()) && name in element.attributes
        && (value === undefined || element.attributes[name] === value));
    },
    createElement(tag) { return new Element(this, tag, {}); },
    addEventListener(type, listener) { (this.listeners[type] = this.listeners[type] || []).push(listener); },
  };
  const body = page.slice(page.indexOf("<body>"), page.indexOf("<script>"));
  for (const found of body.matchAll(/<([a-zA-Z][a-zA-Z0-9]*)\b([^>]*)>([^<]*)/g)) {
    const [, tag, rest, text] = found;
    const attributes = {};
    for (const [, name, value] of rest.matchAll(/([a-zA-Z-]+)(?:="([^"]*)")?/g)) attributes[name] = value === undefined ? "" : value;
    const element = new Element(document, tag, attributes);
    element.textContent = text.trim();
    document.elements.push(element);
  }
  return document;
}

function find(document, selector) {
  if (selector.startsWith("#")) return document.getElementById(selector.slice(1));
  return document.querySelectorAll(selector)[0];
}

async function runScenario(scenario) {
  const document = makeDocument();
  const requests = [];
  let inFlight = 0;
  let answered = 0;
  let answeredPosts = 0;
  let lastActivity = Date.now();
  const started = Date.now();
  const timers = new Set();
  const track = (set, clear) => (fn, ms) => {
    const handle = set(() => { if (clear === clearTimeout) timers.delete(handle); fn(); }, ms);
    timers.add(handle);
    return handle;
  };

  function fetch(path, options) {
    options = options || {};
    const method = options.method || "GET";
    const headers = {};
    for (const [name, value] of Object.entries(options.headers || {})) headers[name.toLowerCase()] = value;
    const wire = Object.assign({ Host: scenario.host }, options.headers || {});
    if (method !== "GET" && method !== "HEAD") wire.Origin = "http://" + scenario.host;
    const body = options.body === undefined ? null : String(options.body);
    if (body !== null) wire["Content-Length"] = Buffer.byteLength(body);
    const entry = { method, path, headers, body, status: 0, sentAt: Date.now() - started };
    requests.push(entry);
    inFlight += 1;
    lastActivity = Date.now();
    return new Promise((resolve, reject) => {
      const finish = () => {
        inFlight -= 1;
        answered += 1;
        if (method === "POST") answeredPosts += 1;
        lastActivity = Date.now();
      };
      const request = http.request({ host: "127.0.0.1", port, path, method, headers: wire, agent: false, setHost: false },
        (response) => {
          const chunks = [];
          response.on("data", (chunk) => chunks.push(chunk));
          response.on("end", () => {
            entry.status = response.statusCode;
            finish();
            const text = Buffer.concat(chunks).toString("utf8");
            resolve({ status: response.statusCode, ok: response.statusCode >= 200 && response.statusCode < 300,
                      json: () => Promise.resolve(JSON.parse(text)) });
          });
        });
      request.on("error", () => { entry.status = -1; finish(); reject(new TypeError("Failed to fetch")); });
      if (options.signal) options.signal.addEventListener("abort", () => request.destroy());
      request.end(body === null ? undefined : body);
    });
  }

  const context = vm.createContext({
    document, fetch, TextEncoder, AbortController, console,
    location: { hash: scenario.hash },
    setTimeout: track(setTimeout, clearTimeout), clearTimeout,
    setInterval: track(setInterval, clearInterval), clearInterval,
  });
  vm.runInContext(script, context);

  const until = async (condition) => {
    const deadline = Date.now() + 5000;
    while (!condition() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 5));
  };
  for (const step of scenario.steps || []) {
    if (step.click) find(document, step.click).dispatch("click");
    if (step.clickChild) {
      const parent = find(document, step.clickChild);
      document.elements.filter((element) => element.parent === parent)[step.index].dispatch("click");
    }
    if (step.set) {
      find(document, step.set).value = step.value;
      find(document, step.set).dispatch("input");
    }
    if (step.waitRequests) await until(() => answered >= step.waitRequests);
    if (step.waitPosts) await until(() => answeredPosts >= step.waitPosts);
  }
  await until(() => inFlight === 0 && Date.now() - lastActivity >= 300);
  timers.forEach((handle) => { clearTimeout(handle); clearInterval(handle); });

  const texts = {};
  const hidden = {};
  for (const element of document.elements) {
    if (!element.id) continue;
    texts[element.id] = element.textContent;
    hidden[element.id] = element.hidden;
  }
  return { requests, texts, hidden, ended: document.getElementById("ended").classList.contains("show") };
}

(async () => {
  const scenarios = JSON.parse(fs.readFileSync(scenarioPath, "utf8")).scenarios;
  const results = [];
  for (const scenario of scenarios) results.push(await runScenario(scenario));
  process.stdout.write(JSON.stringify({ results }));
  process.exit(0);
})().catch((error) => {
  process.stderr.write(String(error && error.stack || error));
  process.exit(1);
});

// Runs the WPS add-on script in a fresh context per scenario, with a fake of WPS's object
// model, `window`, virtual timers and an XMLHttpRequest over real HTTP.
//
//   node wps-addin-harness.js <script.js> <scenarios.json>
//
// scenarios.json: {"scenarios": [scenario, ...]}; a scenario:
//   deck: {slides, current, file, name, host: "wps"|"application"|"none", noPresentation,
//          broken (every object-model read throws), throws: ["FullName"|"Name"|"View"] (those
//          reads throw), selection: false (nothing selected),
//          show: null | {position, state}}
//   bridge: base address of a real bridge; absent: a server of our own on 127.0.0.1 port 0
//           that answers the i-th command poll with commandAnswers[min(i, n - 1)]
//           ({status, body}) and every other request with 200 {"ok":true}
//   events: [{at (ms), set: {show: ...} | call: "OnAddinLoad"|"OnQuorSync"|"GetQuorImage"}]
//   seconds: virtual time to run; stopWhenReported: stop once a page report with that
//   current page was answered; realTimeScale: real ms waited per virtual ms (0 = none)
// Prints {"results": [{requests, calls, deck, returns}]}: times are virtual milliseconds, but
// a request's realMs is how long it really took.
"use strict";

const fs = require("fs");
const http = require("http");
const vm = require("vm");

function makeDeck(spec, log) {
  const deck = {
    slides: spec.slides === undefined ? 10 : spec.slides,
    current: spec.current === undefined ? 1 : spec.current,
    selection: spec.selection !== false,
    show: spec.show ? { position: spec.show.position, state: spec.show.state } : null,
  };
  const guard = (name) => {
    if (spec.broken || (name && (spec.throws || []).includes(name))) throw new Error("object model unavailable");
  };
  const showView = {
    get State() { guard(); return deck.show.state; },
    set State(value) { log("SetState", value); deck.show.state = value; },
    get CurrentShowPosition() { guard(); return deck.show.position; },
    Next() {
      log("Next");
      if (deck.show.position < deck.slides) deck.show.position += 1;
      else deck.show.state = 5;
    },
    Previous() {
      log("Previous");
      if (deck.show.position > 1) deck.show.position -= 1;
    },
    GotoSlide(n) { log("GotoSlide", n); deck.show.position = n; },
  };
  const presentation = {
    Slides: { get Count() { guard(); return deck.slides; } },
    get FullName() { guard("FullName"); return spec.file === undefined ? "" : spec.file; },
    get Name() { guard("Name"); return spec.name === undefined ? "" : spec.name; },
  };
  const app = {
    get ActivePresentation() { guard(); return spec.noPresentation ? null : presentation; },
    SlideShowWindows: {
      get Count() { guard(); return deck.show ? 1 : 0; },
      Item(i) {
        if (i !== 1 || !deck.show) return null;
        return { get View() { guard("View"); return showView; } };
      },
    },
    ActiveWindow: {
      Selection: {
        SlideRange: {
          get Count() { guard(); return deck.selection ? 1 : 0; },
          Item(i) { return { SlideIndex: deck.current }; },
        },
      },
      View: { GotoSlide(n) { log("GotoSlide", n); deck.current = n; } },
    },
  };
  return { deck, app };
}

function startOwnServer(scenario, clock) {
  const answers = scenario.commandAnswers || [];
  let polls = 0;
  const server = http.createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      let status = 200;
      let body = '{"ok":true}';
      if (req.url.indexOf("/api/wps-command") === 0) {
        const answer = answers.length ? answers[Math.min(polls, answers.length - 1)]
                                      : { status: 200, body: '{"sequence":0,"command":""}' };
        polls += 1;
        status = answer.status;
        body = answer.body;
      }
      res.writeHead(status, { "Content-Type": "application/json", Connection: "close" });
      res.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function runScenario(scriptText, scenario) {
  const calls = [];
  const requests = [];
  const returns = {};
  let now = 0;
  let sequence = 0;
  let inFlight = 0;
  let idleWaiters = [];
  const timers = new Map();

  const { deck, app } = makeDeck(scenario.deck || {}, (name, arg) =>
    calls.push(arg === undefined ? { t: now, name } : { t: now, name, arg }));

  let server = null;
  let base = scenario.bridge;
  if (!base) {
    server = await startOwnServer(scenario);
    base = "http://127.0.0.1:" + server.address().port;
  }

  const settle = () => {
    if (inFlight === 0) {
      const waiting = idleWaiters;
      idleWaiters = [];
      waiting.forEach((resolve) => resolve());
    }
  };

  class FakeXMLHttpRequest {
    constructor() {
      this.readyState = 0;
      this.status = 0;
      this.responseText = "";
      this.onreadystatechange = null;
      this.headers = {};
    }
    open(method, url, isAsync) {
      this.method = method;
      this.url = url;
      this.isAsync = isAsync;
      this.readyState = 1;
    }
    setRequestHeader(name, value) { this.headers[name] = value; }
    send(body) {
      const entry = { t: now, method: this.method, url: this.url, async: this.isAsync,
                      headers: Object.assign({}, this.headers), body: body === null ? null : body };
      const started = Date.now();
      requests.push(entry);
      inFlight += 1;
      const target = new URL(this.url, base + "/addon/index.html");
      const finish = (status, text) => {
        entry.realMs = Date.now() - started;
        entry.status = status;
        entry.response = text;
        this.status = status;
        this.responseText = text;
        this.readyState = 4;
        try {
          if (this.onreadystatechange) this.onreadystatechange();
        } catch (e) {
          entry.threw = String(e);
        }
        inFlight -= 1;
        settle();
      };
      // As a browser does: the body's length, never chunked.
      const wire = Object.assign({}, this.headers);
      if (body !== null && body !== undefined) wire["Content-Length"] = Buffer.byteLength(body);
      const req = http.request(target, { method: this.method, headers: wire, agent: false }, (res) => {
        const chunks = [];
        res.on("data", (chunk) => chunks.push(chunk));
        res.on("end", () => finish(res.statusCode, Buffer.concat(chunks).toString("utf8")));
        res.on("error", () => finish(0, ""));
      });
      req.on("error", () => finish(0, ""));
      if (body !== null && body !== undefined) req.write(body);
      req.end();
    }
  }

  const window = {
    XMLHttpRequest: FakeXMLHttpRequest,
    setTimeout(fn, delay) {
      const id = ++sequence;
      timers.set(id, { due: now + Math.max(0, Number(delay) || 0), seq: id, fn });
      return id;
    },
    clearTimeout(id) { timers.delete(id); },
    console,
  };
  window.window = window;
  const host = (scenario.deck || {}).host || "wps";
  if (host === "wps") window.wps = { WpsApplication() { return app; } };
  if (host === "application" || host === "wps") window.Application = app;
  const context = vm.createContext(window);

  for (const event of scenario.events || []) {
    window.setTimeout(() => {
      if (event.set && "show" in event.set)
        deck.show = event.set.show ? { position: event.set.show.position, state: event.set.show.state } : null;
      if (event.call) returns[event.call] = window[event.call]({ Id: "harness" });
    }, event.at);
  }

  vm.runInContext(scriptText, context, { filename: "main.js" });

  const limit = (scenario.seconds === undefined ? 1 : scenario.seconds) * 1000;
  const scale = scenario.realTimeScale || 0;
  const reported = () => requests.some((r) => r.url === "/api/wps-page" && r.status === 200 &&
                                         JSON.parse(r.body).current === scenario.stopWhenReported);
  for (;;) {
    if (inFlight > 0) await new Promise((resolve) => idleWaiters.push(resolve));
    if (scenario.stopWhenReported !== undefined && reported()) break;
    let next = null;
    for (const timer of timers.values())
      if (!next || timer.due < next.due || (timer.due === next.due && timer.seq < next.seq)) next = timer;
    if (!next || next.due > limit) break;
    if (scale > 0 && next.due > now) await new Promise((resolve) => setTimeout(resolve, (next.due - now) * scale));
    timers.delete(next.seq);
    now = next.due;
    next.fn();
  }
  if (server) server.close();
  return { requests, calls, deck, returns, ribbonUI: app.ribbonUI === undefined ? null : app.ribbonUI,
           pendingTimers: timers.size };
}

async function main() {
  const scriptText = fs.readFileSync(process.argv[2], "utf8");
  const input = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));
  const results = [];
  for (const scenario of input.scenarios) results.push(await runScenario(scriptText, scenario));
  process.stdout.write(JSON.stringify({ results }));
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack ? error.stack : error));
  process.exit(1);
});

// Runs the WPS add-on script in a fresh context per scenario, with a fake of WPS's object
// model, `window`, virtual timers and an XMLHttpRequest over real HTTP.
//
//   node wps-addin-harness.js <script.js> <scenarios.json>
//
// scenarios.json: {"scenarios": [scenario, ...]}; a scenario:
//   deck: {slides, current, file, name, host: "wps"|"application"|"none", noPresentation,
//          broken (every object-model read throws), throws: [read, ...] (those reads throw:
//          "FullName", "Name", "View", "Count" (of the show windows), "Item", "Position",
//          "State", "Selection"), selection: false (nothing selected),
//          show: null | {position, state}, or shows: [{position, state, active}, ...] for
//          several show windows (a missing position is a missing property),
//          odd: {FullName|Slides: "throwingString"|"symbol"} (a value whose conversion throws)}
//   bridge: base address of a real bridge; absent: a server of our own on 127.0.0.1 port 0
//           that answers the i-th command poll with commandAnswers[min(i, n - 1)]
//           ({status, body}) and every other request with 200 {"ok":true}
//   events: [{at (ms), set: {show: ...} | call: "OnAddinLoad"|"OnQuorSync"|"GetQuorImage"}]
//   seconds: virtual time to run; stopWhenReported: stop once a page report with that
//   current page was answered; realTimeScale: real ms waited per virtual ms (0 = none)
// Prints {"results": [{requests, calls, deck, returns, pendingTimers, uncaught}]}: times are virtual milliseconds, but
// a request's realMs is how long it really took.
"use strict";

const fs = require("fs");
const http = require("http");
const vm = require("vm");

function showsOf(spec) {
  const list = spec.shows || (spec.show ? [spec.show] : []);
  return list.map((show) => Object.assign({}, show));
}

// A value whose conversion to a number or a text throws.
function oddValue(kind) {
  if (kind === "symbol") return Symbol("odd");
  return { toString() { throw new Error("no text"); }, valueOf() { throw new Error("no number"); } };
}

function makeDeck(spec, log) {
  const deck = {
    slides: spec.slides === undefined ? 10 : spec.slides,
    current: spec.current === undefined ? 1 : spec.current,
    selection: spec.selection !== false,
    shows: showsOf(spec),
  };
  const odd = spec.odd || {};
  const guard = (name) => {
    if (spec.broken || (name && (spec.throws || []).includes(name))) throw new Error("object model unavailable");
  };
  const viewOf = (show, index) => ({
    get State() { guard("State"); return show.state; },
    set State(value) { log("SetState", value, index); show.state = value; },
    get CurrentShowPosition() { guard("Position"); return show.position; },
    Next() {
      log("Next", undefined, index);
      if (show.position < deck.slides) show.position += 1;
      else show.state = 5;
    },
    Previous() {
      log("Previous", undefined, index);
      if (show.position > 1) show.position -= 1;
    },
    GotoSlide(n) { log("GotoSlide", n, index); show.position = n; },
  });
  const presentation = {
    Slides: { get Count() { guard("Slides"); return odd.Slides ? oddValue(odd.Slides) : deck.slides; } },
    get FullName() {
      guard("FullName");
      if (odd.FullName) return oddValue(odd.FullName);
      return spec.file === undefined ? "" : spec.file;
    },
    get Name() { guard("Name"); return spec.name === undefined ? "" : spec.name; },
  };
  const app = {
    get ActivePresentation() { guard(); return spec.noPresentation ? null : presentation; },
    SlideShowWindows: {
      get Count() { guard("Count"); return deck.shows.length; },
      Item(i) {
        guard("Item");
        const show = deck.shows[i - 1];
        if (!show) return null;
        return {
          get View() { guard("View"); return viewOf(show, i); },
          get Active() { return show.active; },
        };
      },
    },
    ActiveWindow: {
      Selection: {
        SlideRange: {
          get Count() { guard("Selection"); return deck.selection ? 1 : 0; },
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
  const uncaught = [];

  const { deck, app } = makeDeck(scenario.deck || {}, (name, arg, window) => {
    const call = { t: now, name };
    if (arg !== undefined) call.arg = arg;
    if (window !== undefined) call.window = window;
    calls.push(call);
  });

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
      if (event.set && "show" in event.set) deck.shows = showsOf({ show: event.set.show });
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
    // As in a browser, an error a timer throws ends that timer's work, not the page.
    try {
      next.fn();
    } catch (e) {
      uncaught.push({ t: now, error: String(e) });
    }
  }
  if (server) server.close();
  return { requests, calls, deck, returns, ribbonUI: app.ribbonUI === undefined ? null : app.ribbonUI,
           pendingTimers: timers.size, uncaught };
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

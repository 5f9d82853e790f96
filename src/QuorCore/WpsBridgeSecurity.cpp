/*
 * Decides which requests to the loopback bridge may be served, and renders the add-on script that
 * sends them. Both halves share one session token: renderBridgeJs writes it into the script, the
 * script returns it as a header on its page reports and command polls, and validateRequest
 * compares it with the same field. The script spells that header name itself, so it has to change
 * together with tokenHeaderName. Its page reports follow one another after 200 ms during a slide
 * show and 1000 ms otherwise. Reports and polls carry the number of the last command taken: after
 * 7, an answer numbered 7 is dropped and 8 is taken.
 */
#include "WpsBridgeSecurity.h"

#include "TextRules.h"

#include <QRandomGenerator>
#include <array>

namespace {

// Takes the text after an origin's colon. The three checks build on each other: length first, then
// digits, then the value, so the conversion at the end can neither fail nor overflow.
bool isPortNumber(QStringView text)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    // The conversion below would also take a sign, so "+80" has to be stopped here. Comparing with
    // '0' and '9' admits ASCII digits only, not the digits of other scripts.
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    // No lower bound is needed, since digits alone cannot give a negative number. 65535 passes and
    // 65536 does not.
    return text.toInt() <= 65535;
}

// Matches an Origin header's value, which is a scheme and host with an optional port. The
// comparison is exact in case, and an origin's port may be any valid one: it need not be the
// bridge's own.
bool isAllowedOrigin(const QString &origin)
{
    if (origin.startsWith(QLatin1String("file://")))
        return true;
    static const std::array<QLatin1String, 3> hosts = {QLatin1String("http://127.0.0.1"),
                                                       QLatin1String("https://127.0.0.1"),
                                                       QLatin1String("http://localhost")};
    for (const QLatin1String &host : hosts) {
        if (!origin.startsWith(host))
            continue;
        const QStringView rest = QStringView(origin).mid(host.size());
        // "http://localhost.evil.example" starts the same way but names another host.
        if (rest.isEmpty() || (rest.front() == u':' && isPortNumber(rest.mid(1))))
            return true;
    }
    return false;
}

// The add-on script after its version line. Plain ES5: WPS's add-on host is an old
// browser engine. Every call into WPS's object model may throw and is guarded.
constexpr const char *scriptBody = R"JS(";
  var clientId = "wps-" + Math.random().toString(16).slice(2, 10);
  var lastMode = "idle";
  var stateSeq = 0;
  var cmdSeq = 0;
  var stateTimer = null;
  var commandTimer = null;
  var commandInFlight = false;

  function read(getter, fallback) {
    try {
      var value = getter();
      return value === undefined || value === null ? fallback : value;
    } catch (e) {
      return fallback;
    }
  }

  // Conversions of what WPS gives may throw too (a value whose valueOf or toString does):
  // NaN for what reads as no number.
  function number(value) {
    try {
      var n = Number(value);
      return isFinite(n) ? Math.floor(n) : NaN;
    } catch (e) {
      return NaN;
    }
  }

  function whole(value) {
    var n = number(value);
    return isNaN(n) ? 0 : n;
  }

  function text(value) {
    try {
      return value === undefined || value === null ? "" : String(value);
    } catch (e) {
      return "";
    }
  }

  function request(method, path, body, done) {
    var reported = false;
    function report(status, response) {
      if (reported) return;
      reported = true;
      if (done) done(status, response);
    }
    try {
      var xhr = new XMLHttpRequest();
      xhr.open(method, path, true);
      xhr.setRequestHeader("X-Quor-Bridge-Token", TOKEN);
      if (body !== null) xhr.setRequestHeader("Content-Type", "application/json");
      xhr.onreadystatechange = function () {
        if (xhr.readyState !== 4) return;
        report(read(function () { return xhr.status; }, 0),
               text(read(function () { return xhr.responseText; }, "")));
      };
      xhr.send(body);
    } catch (e) {
      report(0, "");
    }
  }

  function application() {
    return read(function () {
      if (window.wps && typeof window.wps.WpsApplication === "function") return window.wps.WpsApplication();
      return window.Application;
    }, null);
  }

  // What cannot be told: a show whose window, view or position cannot be read, or one of
  // several show windows none of which is the active one. Reported as such, never as a page.
  var UNKNOWN = { unknown: true };

  function isActive(showWindow) {
    var active = read(function () { return showWindow.Active; }, false);
    return active === true || active === -1;
  }

  // The view of the slide show on screen: null while none runs, else its view or UNKNOWN.
  function slideShow(app) {
    var count = read(function () { return Number(app.SlideShowWindows.Count); }, NaN);
    if (count === 0) return null;
    if (!(count >= 1)) return UNKNOWN;
    var chosen = null;
    if (count === 1) {
      chosen = read(function () { return app.SlideShowWindows.Item(1); }, null);
    } else {
      // Several shows: the one the presenter is in.
      for (var i = 1; i <= count && i <= 16; i += 1) {
        var candidate = read(function () { return app.SlideShowWindows.Item(i); }, null);
        if (!candidate || !isActive(candidate)) continue;
        if (chosen) return UNKNOWN;
        chosen = candidate;
      }
    }
    var view = chosen ? read(function () { return chosen.View; }, null) : null;
    return view || UNKNOWN;
  }

  // The first selected slide's index; 1 when the selection holds no slide, 0 when the
  // selection cannot be read.
  function selectedSlideIndex(app) {
    return read(function () {
      var range = app.ActiveWindow.Selection.SlideRange;
      if (!range || !(range.Count > 0)) return 1;
      var first = typeof range.Item === "function" ? range.Item(1) : range;
      return whole(first.SlideIndex);
    }, 0);
  }

  // A page of the deck: at least 1 and, with the count known, at most the count.
  function isPage(page, total) {
    return page >= 1 && (total < 1 || page <= total);
  }

  function snapshot() {
    var current = 0, total = 0, mode = "idle", blank = 0, file = "";
    var app = application();
    var presentation = app ? read(function () { return app.ActivePresentation; }, null) : null;
    if (presentation) {
      // A count that cannot be read is not an empty deck.
      total = number(read(function () { return presentation.Slides.Count; }, NaN));
      var countKnown = total >= 0;
      if (!countKnown) total = 0;
      file = text(read(function () { return presentation.FullName; }, "")) ||
             text(read(function () { return presentation.Name; }, ""));
      var show = slideShow(app);
      if (show === null) {
        mode = "edit";
        current = selectedSlideIndex(app);
      } else if (show !== UNKNOWN) {
        var state = read(function () { return show.State; }, null);
        current = whole(read(function () { return show.CurrentShowPosition; }, 0));
        mode = state === 5 ? "ended" : "slideshow";
        // After the last slide a show may count one past it.
        if (mode === "ended" && total >= 1 && current > total) current = total;
        blank = state === 3 ? 1 : 0;
        if (state === null) mode = "unknown";
      } else {
        mode = "unknown";
      }
      if (!countKnown || (mode !== "unknown" && !isPage(current, total))) mode = "unknown";
      if (mode === "unknown") {
        current = 0;
        blank = 0;
      }
    }
    stateSeq += 1;
    return {
      current: current,
      total: total,
      mode: mode,
      blank: blank,
      file: file,
      bridgeVersion: VERSION,
      client: clientId,
      stateSequence: stateSeq,
      commandSequence: cmdSeq,
      sentAt: new Date().getTime()
    };
  }

  function postPage(page) {
    request("POST", "/api/wps-page", JSON.stringify(page), null);
  }

  function pageNumber(command) {
    return parseInt(command.substring(5), 10);
  }

  function execute(command) {
    var app = application();
    if (!app) return;
    var show = slideShow(app);
    if (show === UNKNOWN) return;
    if (show) {
      if (command === "next") show.Next();
      else if (command === "prev") show.Previous();
      else if (command === "blank") show.State = show.State === 3 ? 1 : 3;
      else if (command.indexOf("goto:") === 0) {
        var page = pageNumber(command);
        if (page >= 1) show.GotoSlide(page);
      }
      return;
    }
    var editView = read(function () { return app.ActiveWindow.View; }, null);
    var slides = read(function () { return app.ActivePresentation.Slides; }, null);
    if (!editView || !slides) return;
    // Without the deck's count there is no page to step or jump to.
    var count = number(read(function () { return slides.Count; }, NaN));
    if (!(count >= 1)) return;
    var now = snapshot();
    // A slide not known to be current is no place to step from.
    var known = now.mode === "edit";
    var current = now.current || 1;
    var target;
    if (command === "next" && known) target = Math.min(current + 1, count);
    else if (command === "prev" && known) target = Math.max(current - 1, 1);
    else if (command.indexOf("goto:") === 0) {
      var wanted = pageNumber(command);
      if ((isNaN(wanted) || wanted === 0) && !known) return;
      target = Math.min(Math.max(isNaN(wanted) || wanted === 0 ? current : wanted, 1), count);
    } else return;
    if ((target !== current || !known) && editView.GotoSlide) editView.GotoSlide(target);
  }

  function takeCommand(response) {
    if (!response) return;
    var answer;
    try {
      answer = JSON.parse(response);
    } catch (e) {
      return;
    }
    if (!answer || typeof answer.sequence !== "number" || !(answer.sequence > cmdSeq)) return;
    if (typeof answer.command !== "string") return;
    // An empty command (withdrawn, or queued before this session) is passed all the same:
    // the page reports carry how far the slot has been taken.
    cmdSeq = answer.sequence;
    if (answer.command === "") return;
    try {
      execute(answer.command);
    } catch (e) {}
  }

  function scheduleStatePoll(delay) {
    if (stateTimer !== null) clearTimeout(stateTimer);
    stateTimer = setTimeout(statePoll, delay);
  }

  // Whatever happens in it, a poll schedules the next one.
  function statePoll() {
    stateTimer = null;
    try {
      var page = snapshot();
      lastMode = page.mode;
      postPage(page);
    } catch (e) {}
    scheduleStatePoll(lastMode === "slideshow" ? 200 : 1000);
  }

  function scheduleCommandPoll(delay) {
    if (commandTimer !== null) clearTimeout(commandTimer);
    commandTimer = setTimeout(commandPoll, delay);
  }

  function commandPoll() {
    commandTimer = null;
    commandInFlight = true;
    var path = "/api/wps-command?since=" + cmdSeq + "&client=" + encodeURIComponent(clientId);
    request("GET", path, null, function (status, answer) {
      commandInFlight = false;
      try {
        if (status === 200) takeCommand(answer);
      } catch (e) {}
      scheduleCommandPoll(status === 200 ? 150 : 500);
    });
  }

  // One command poll at a time, whoever starts it.
  function startCommandPoll() {
    if (!commandInFlight) scheduleCommandPoll(0);
  }

  window.GetQuorImage = function (control) {
    return "";
  };

  window.OnQuorSync = function (control) {
    try {
      postPage(snapshot());
    } catch (e) {}
    return true;
  };

  window.OnAddinLoad = function (ribbonUI) {
    try {
      if (window.Application) window.Application.ribbonUI = ribbonUI;
    } catch (e) {}
    scheduleStatePoll(0);
    startCommandPoll();
    return true;
  };

  scheduleStatePoll(0);
  scheduleCommandPoll(0);
})();)JS";

} // namespace

// Inside the initializers the names in parentheses mean the parameters, not the fields. A random
// token is drawn only when the optional is absent. Rendering and checking both read the field
// later, so changing it after a script was rendered makes that script's API requests fail.
WpsBridgeSecurity::WpsBridgeSecurity(quint16 port, std::optional<QString> sessionToken)
    : port(port), sessionToken(sessionToken ? *sessionToken : generateRandomToken())
{
}

// Four 32-bit words make 16 bytes, and two digits for each byte make the 32 characters.
// Hexadecimal digits also need no escaping where renderBridgeJs puts the token between quotes.
QString WpsBridgeSecurity::generateRandomToken()
{
    // Qt's system generator reads the kernel's source and reports no failure.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    // Copies the words as they lie in memory. The byte order differs between machines, which does
    // not matter for random bits. sizeof(words) is 16, the size in bytes, whereas words.size()
    // above counts 4 elements.
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

// Every check can only refuse, and they run from the general to the particular: repeated header
// names, Host, Origin, then the token for API paths. A request outside "/api/" has therefore still
// passed the first three.
bool WpsBridgeSecurity::validateRequest(const QString &path, const QMap<QString, QString> &headers) const
{
    // Header names are case-insensitive in HTTP, but the map's keys are not. Lowercase keys let
    // each lookup below find its header however the client spelled it.
    QMap<QString, QString> normalized;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QString name = it.key().toLower();
        // "Host" and "host" are two keys in the incoming map and become one here. Refusing the
        // request avoids choosing between their values, which would otherwise depend on the map's
        // sort order. This holds for all headers, not only the three read below.
        if (normalized.contains(name))
            return false;
        // Spaces and tabs only: a line break stays and fails the exact comparisons below.
        normalized.insert(name, TextRules::trimmedSpacesAndTabs(it.value()));
    }

    const auto host = normalized.constFind(QStringLiteral("host"));
    if (host == normalized.cend() || *host != QStringLiteral("127.0.0.1:%1").arg(port))
        return false;

    // A missing header reads as an empty string, so absent and empty are treated alike. Browsers
    // send the word "null" for an origin they will not name, such as a sandboxed document's.
    // Passing this check does not replace the token on API paths.
    const QString origin = normalized.value(QStringLiteral("origin"));
    if (!origin.isEmpty() && origin != QLatin1String("null") && !isAllowedOrigin(origin))
        return false;

    // The path may carry its query, which a prefix test leaves out of account:
    // "/api/wps-command?since=3" needs the token just as "/api/wps-page" does.
    if (!path.startsWith(QLatin1String("/api/")))
        return true;
    // The constant is in mixed case while the map's keys are lowercase, so without toLower() the
    // token would never be found.
    const auto token = normalized.constFind(QString::fromLatin1(tokenHeaderName).toLower());
    // A missing header ends the expression before the iterator is dereferenced. The value was
    // trimmed of spaces and tabs above; otherwise it must match in full, letter case included.
    return token != normalized.cend() && constantTimeEqual(*token, sessionToken);
}

// A comparison that stopped at the first difference would take longer the more leading characters
// were right. Here the differences are gathered and judged once, after the loop.
bool WpsBridgeSecurity::constantTimeEqual(const QString &left, const QString &right)
{
    const QByteArray a = left.toUtf8();
    const QByteArray b = right.toUtf8();
    // The loop below indexes both arrays by the size of the first, so equal lengths are its
    // precondition.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // XOR gives zero only for equal bytes, and OR never clears a bit once set. 'a' (0x61) against
    // 'c' (0x63) gives 0x02, and the result stays nonzero whatever follows. The operands are
    // promoted to int, and the cast brings the result back to its low eight bits. Leaving the loop
    // early would undo its purpose.
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Joins the script from pieces that split inside string literals. The text after the token closes
// TOKEN and opens VERSION, and scriptBody starts with the quote and semicolon that close VERSION,
// so neither piece can be edited alone. Token and version go in unescaped and must hold nothing
// that ends or alters a JavaScript string.
QString WpsBridgeSecurity::renderBridgeJs() const
{
    // The flag lives on window, outside the function, so a second copy of the script in the same
    // page returns at once and starts no second pair of timers.
    return QStringLiteral("(function () {\n"
                          "  if (window.__quorWpsBridgeStarted) return;\n"
                          "  window.__quorWpsBridgeStarted = true;\n"
                          "  var TOKEN = \"")
        + sessionToken + QStringLiteral("\";\n  var VERSION = \"") + QLatin1String(bridgeVersion)
        + QString::fromUtf8(scriptBody);
}

// The page both loads "./main.js" and carries the script inline. If the file loads, it runs first
// from the head and the inline copy stops at the started flag; if it does not, the inline copy
// does the work.
QString WpsBridgeSecurity::renderBridgeHtml() const
{
    // The HTML parser ends a script element at the first closing script tag, even within a string
    // or comment, so the rendered script must never contain one.
    return QStringLiteral("<!doctype html>\n<html>\n<head><meta charset=\"utf-8\"><title>Quor WPS Page Bridge "
                          "v4</title><script src=\"./main.js\"></script></head>\n<body>\n<script>\n")
        + renderBridgeJs() + QStringLiteral("\n</script>\n</body>\n</html>");
}

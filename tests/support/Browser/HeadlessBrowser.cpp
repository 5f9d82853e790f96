/*
 * Drives a browser through a Node child process, with one JSON object per line each way over its
 * standard input and output. Each page operation builds a command with a "do" name and hands it to
 * call(), which numbers it, writes it and keeps Qt events running until the answer with that
 * number arrives. Output read but not yet used stays in pending_ between calls. lastError_ keeps
 * the latest failure and is not cleared by a later success.
 */
#include "HeadlessBrowser.h"

#include <QJsonDocument>
#include <QTest>
#include <QtDebug>

HeadlessBrowser::HeadlessBrowser() : node_(std::make_unique<QProcess>())
{
    node_->setProgram(QStringLiteral(QUOR_NODE_PROGRAM));
    node_->setArguments({QStringLiteral(QUOR_BROWSER_HARNESS)});
    node_->start();
    if (!node_->waitForStarted())
        lastError_ = QStringLiteral("node did not start");
}

HeadlessBrowser::~HeadlessBrowser()
{
    if (node_->state() == QProcess::NotRunning)
        return;
    node_->write("{\"do\":\"quit\"}\n");
    node_->closeWriteChannel();
    // Quitting gets 15 seconds, then the process is killed; the second wait collects it before the
    // QProcess is destroyed.
    if (!node_->waitForFinished(15000)) {
        node_->kill();
        node_->waitForFinished();
    }
}

std::optional<QJsonValue> HeadlessBrowser::call(QJsonObject command, int timeoutMilliseconds)
{
    if (node_->state() != QProcess::Running) {
        lastError_ = QStringLiteral("the browser is not running: ") + QString::fromUtf8(node_->readAllStandardError());
        return std::nullopt;
    }
    // Numbers start at 1, because a line without a numeric id, or one that is not JSON, reads as 0
    // below and so matches no call.
    const int id = ++nextId_;
    command.insert(QStringLiteral("id"), id);
    node_->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    std::optional<QJsonObject> answer;
    // Answers come in order, one line each; earlier ones (of calls that timed out) are skipped.
    const bool answered = QTest::qWaitFor(
        [&] {
            // A read can end in the middle of a line, so the remainder waits in pending_ for the
            // next round.
            pending_ += node_->readAllStandardOutput();
            for (qsizetype end = pending_.indexOf('\n'); end >= 0 && !answer; end = pending_.indexOf('\n')) {
                const QJsonObject line = QJsonDocument::fromJson(pending_.left(end)).object();
                pending_.remove(0, end + 1);
                if (line.value(QStringLiteral("id")).toInt() == id)
                    answer = line;
            }
            // An exited process also ends the wait, which spares the rest of the timeout; answer
            // may then be empty, hence the second test below.
            return answer.has_value() || node_->state() != QProcess::Running;
        },
        timeoutMilliseconds);
    if (!answered || !answer) {
        lastError_ = QStringLiteral("no answer to %1 within %2 ms: %3")
                         .arg(command.value(QStringLiteral("do")).toString())
                         .arg(timeoutMilliseconds)
                         .arg(QString::fromUtf8(node_->readAllStandardError()));
        return std::nullopt;
    }
    // A missing "ok" counts as a refusal.
    if (!answer->value(QStringLiteral("ok")).toBool()) {
        lastError_ = answer->value(QStringLiteral("error")).toString();
        return std::nullopt;
    }
    // A command answered without a value yields an undefined QJsonValue inside a filled optional,
    // so has_value() in the callers still means success.
    return answer->value(QStringLiteral("value"));
}

bool HeadlessBrowser::open(const QString &url, int width, int height)
{
    // The first call also waits for the browser to start.
    return call({{"do", "open"}, {"url", url}, {"width", width}, {"height", height}}, 60000).has_value();
}

bool HeadlessBrowser::tap(const QString &selector)
{
    return call({{"do", "tap"}, {"selector", selector}}).has_value();
}

bool HeadlessBrowser::fill(const QString &selector, const QString &text)
{
    return call({{"do", "fill"}, {"selector", selector}, {"text", text}}).has_value();
}

bool HeadlessBrowser::slide(const QString &selector, int value)
{
    return call({{"do", "slide"}, {"selector", selector}, {"value", value}}).has_value();
}

std::optional<QJsonValue> HeadlessBrowser::evaluate(const QString &expression)
{
    return call({{"do", "evaluate"}, {"expression", expression}});
}

QString HeadlessBrowser::json(const QString &expression)
{
    const auto value = evaluate(expression);
    if (!value)
        return {};
    // Wrapped, since a document must be an array or an object; the wrapping is cut off again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{*value}).toJson(QJsonDocument::Compact);
    // For the value 5, wrapped is "[5]", three bytes, and mid(1, 1) leaves "5".
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString HeadlessBrowser::text(const QString &selector)
{
    // JSON quoting lets a selector hold quotes or backslashes: #a becomes ["#a"], and the script
    // takes its element 0.
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact));
    return evaluate(QStringLiteral("(document.querySelector(%1[0]) || {}).textContent || ''").arg(quoted))
        .value_or(QJsonValue())
        .toString();
}

bool HeadlessBrowser::waitFor(const QString &expression, int timeoutMilliseconds)
{
    // The browser bounds the wait; ours leaves it room to say so.
    return call({{"do", "waitFor"}, {"expression", expression}, {"timeout", timeoutMilliseconds}},
                timeoutMilliseconds + 30000)
        .has_value();
}

bool HeadlessBrowser::resize(int width, int height)
{
    return call({{"do", "resize"}, {"width", width}, {"height", height}}).has_value();
}

bool HeadlessBrowser::setOffline(bool offline)
{
    return call({{"do", "offline"}, {"on", offline}}).has_value();
}

QJsonArray HeadlessBrowser::requests()
{
    // A failed call gives an empty array too, just as a page that made no requests.
    return call({{"do", "requests"}}).value_or(QJsonValue()).toArray();
}

QStringList HeadlessBrowser::problems()
{
    QStringList found;
    for (const QJsonValue &value : call({{"do", "problems"}}).value_or(QJsonValue()).toArray())
        found.append(value.toString());
    return found;
}

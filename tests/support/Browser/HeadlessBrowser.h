#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// A real browser for a test: headless Chromium driven through tests/browser/browser-harness.js,
// one phone-sized touch page at a time. Every call waits for the browser's answer while the
// Qt event loop keeps running, so servers of this process answer the page meanwhile. A call
// that the browser refuses, or that runs past its bound, gives false or nothing and keeps the
// browser's reason in lastError().
class HeadlessBrowser final
{
public:
    HeadlessBrowser();
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser &) = delete;
    HeadlessBrowser &operator=(const HeadlessBrowser &) = delete;

    // A fresh page of this width and height at the address, once it has loaded.
    bool open(const QString &url, int width = 390, int height = 844);
    // A touch on the element's centre; false when it is missing, disabled or covered.
    bool tap(const QString &selector);
    // The field's value as typing leaves it.
    bool fill(const QString &selector, const QString &text);
    // A range input moved to the value and let go.
    bool slide(const QString &selector, int value);
    // The JavaScript expression's value in the page; nothing when it threw.
    std::optional<QJsonValue> evaluate(const QString &expression);
    // The same as compact JSON text, which a failed comparison shows; empty when it threw.
    QString json(const QString &expression);
    QString text(const QString &selector);
    // Until the expression is true in the page, at most `timeoutMilliseconds`.
    bool waitFor(const QString &expression, int timeoutMilliseconds = 20000);
    bool resize(int width, int height = 844);
    // The phone loses, or gets back, its network.
    bool setOffline(bool offline);
    // Every request the page made: method, path, host, headers, body, status.
    QJsonArray requests();
    // Console errors, uncaught exceptions and policy violations of the page so far.
    QStringList problems();

    QString lastError() const { return lastError_; }

private:
    std::optional<QJsonValue> call(QJsonObject command, int timeoutMilliseconds = 30000);

    std::unique_ptr<QProcess> node_;
    QByteArray pending_;
    int nextId_ = 0;
    QString lastError_;
};

#pragma once

#include "Console/CompactConsole.h"
#include "Console/MainConsoleView.h"
#include "Coordinator/ConsoleViewModel.h"
#include "Updates/UpdateCenter.h"
#include "support/Fakes/MemorySettings.h"
#include "support/Http/FakeHttpServer.h"
#include "support/Time/VirtualTime.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QList>
#include <QUrl>
#include <memory>

class QLineEdit;

// The console window built offscreen for its view model, in virtual time, and shown. Set
// the view model's fields and callbacks, then click and type as a user would. Its update
// center asks a canned server on 127.0.0.1, which answers 404 until a manifest is served.
struct ConsoleRig
{
    ConsoleRig();
    ~ConsoleRig();
    ConsoleRig(const ConsoleRig &) = delete;
    ConsoleRig &operator=(const ConsoleRig &) = delete;

    CompactConsole &console() const { return view->console(); }

    // Every button anywhere in the window or its sheets whose text is `title`, visible ones only.
    QList<QAbstractButton *> buttons(const QString &title) const;
    // The one visible button titled `title`; null (and a test failure) when there is none or several.
    QAbstractButton *button(const QString &title) const;
    // The widget of that object name and type anywhere in the window or its sheets; null when none.
    template <typename T = QWidget>
    T *named(const QString &objectName) const
    {
        return view->findChild<T *>(objectName);
    }
    // Every text on show whose text is `text`.
    QList<ConsoleText *> texts(const QString &text) const;

    void click(QWidget *widget) const;
    // Replaces the field's text as typed keys would, then presses Return when asked.
    void type(QLineEdit *field, const QString &text, bool pressReturn = false) const;
    void pressReturn(QLineEdit *field) const;
    // Runs rounds of queued events until one delivers no layout request (bounded).
    void settle() const;
    // The window as drawn now.
    QImage snapshot() const;
    // The window resized to `size` and drawn.
    QImage snapshotAt(QSize size) const;

    // Fills the view model as in the middle of an ordinary talk: a deck in a running show, its
    // notes and next cue, connected glasses with a nickname, the relay's and the local link,
    // the network and the timers.
    void showATalk();
    static void showATalk(ConsoleViewModel &vm);
    static const QUrl &talkRelayLink();

    // The update server's manifest from now on.
    void serveManifest(const QByteArray &json);
    // Holds the manifest's answers until released, so a test sees a check while it runs.
    void holdManifest();
    void releaseManifest();
    // Waits (in real time: the center speaks HTTP) for the update check under way to end.
    bool finishUpdateCheck();

    VirtualTimeLoop loop;
    MemorySettings settings;
    FakeHttpServer updateServer;
    FakeHttpServer::Response manifestAnswer{404};
    std::unique_ptr<VirtualScheduler> updatesQueue = loop.makeScheduler(QStringLiteral("com.quor.mivodrane.updates"));
    UpdateCenter updates{{.main = loop.main(),
                          .worker = *updatesQueue,
                          .settings = settings,
                          .server = updateServer.url(),
                          .shortVersion = QStringLiteral("4.1.7"),
                          .bundleVersion = QStringLiteral("12")}};
    ConsoleViewModel vm{settings};
    QDateTime wallTime = QDateTime(QDate(2024, 5, 1), QTime(14, 32, 10));
    QList<QUrl> openedUrls;
    std::unique_ptr<MainConsoleView> view;
};

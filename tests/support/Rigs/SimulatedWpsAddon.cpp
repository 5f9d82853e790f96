/*
 * Plays a slide show that talks to the rig's bridge over HTTP through two independent chains of
 * timers. One chain reports the show's state, the other polls for a command and applies it to that
 * state, which the next report then carries. Both send `taken`, the last sequence accepted, so the
 * bridge learns of progress from either.
 */
#include "SimulatedWpsAddon.h"

#include "CoordinatorRig.h"

#include <QJsonDocument>
#include <QUrl>

SimulatedWpsAddon::SimulatedWpsAddon(CoordinatorRig &rig, qint64 slides, QString file)
    : slides(slides), file(std::move(file)), rig_(rig)
{
}

void SimulatedWpsAddon::start()
{
    // Here, not in a task: the first request finds the bridge's port and token.
    report();
    poll();
}

// Each run schedules its successor only at its end, so cancelling the pending timers ends both
// chains. Their tasks hold `this`, which is why the destructor stops them too.
void SimulatedWpsAddon::stop()
{
    reportTimer_.cancel();
    pollTimer_.cancel();
}

void SimulatedWpsAddon::report()
{
    const QJsonObject page{{"current", position},      {"total", slides},
                           {"mode", "slideshow"},      {"blank", blank},
                           {"file", file},             {"bridgeVersion", "4.0.0.1"},
                           {"client", client},         {"stateSequence", ++stateSequence_},
                           {"commandSequence", taken}, {"sentAt", 1700000000000.0}};
    // Sent without waiting for the answer; the bridge has handed the report to the main
    // thread's inbox by the time it answers.
    rig_.toBridge("POST", "/api/wps-page", QJsonDocument(page).toJson(QJsonDocument::Compact));
    reportTimer_ = rig_.loop.main().postAfter(0.2, [this] { report(); });
}

void SimulatedWpsAddon::poll()
{
    const QByteArray target = "/api/wps-command?since=" + QByteArray::number(taken)
                              + "&client=" + QUrl::toPercentEncoding(client);
    const HttpReply reply = rig_.toBridge("GET", target);
    ++polls;
    const bool answered = reply.statusLine.contains(" 200 ");
    if (answered) {
        const QJsonObject slot = QJsonDocument::fromJson(reply.body).object();
        // A reply without a sequence reads as -1, which can't exceed `taken` and is therefore
        // ignored.
        const qint64 sequence = slot.value(QStringLiteral("sequence")).toInteger(-1);
        const QJsonValue command = slot.value(QStringLiteral("command"));
        // With `taken` at 4, a slot numbered 5 is accepted once; seeing 5 again does nothing. An
        // empty command advances `taken` without running anything.
        if (sequence > taken && command.isString()) {
            taken = sequence;
            if (!command.toString().isEmpty())
                execute(command.toString());
        }
    }
    pollTimer_ = rig_.loop.main().postAfter(answered ? 0.15 : 0.5, [this] { poll(); });
}

// Commands are recorded even when they change nothing. "goto:7" moves to 7, while "goto:x"
// converts to 0 and leaves the position alone.
void SimulatedWpsAddon::execute(const QString &command)
{
    executed.append(command);
    if (command == QLatin1String("next"))
        position = std::min(position + 1, slides);
    else if (command == QLatin1String("prev"))
        position = std::max<qint64>(position - 1, 1);
    else if (command == QLatin1String("blank"))
        blank = blank == 1 ? 0 : 1;
    else if (command.startsWith(QLatin1String("goto:")) && command.mid(5).toLongLong() >= 1)
        position = command.mid(5).toLongLong();
}

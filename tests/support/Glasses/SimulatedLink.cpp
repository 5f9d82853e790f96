/*
 * Puts a BleCentralService on a simulated radio with one pair of glasses, all driven by a single
 * virtual-time loop, and records what the service reports. makeLink() builds the service and its
 * recording callbacks, start() sets it going, and the runUntil functions advance the loop until a
 * condition holds or time is up. They dereference the link, so makeLink() or start() has to come
 * first.
 */
#include "SimulatedLink.h"

#include "Glasses/SerialLookup.h"

SimulatedLink::SimulatedLink()
    : queue(loop.makeScheduler(linkLabel)), radio(SimulatedRadio::create(*queue)),
      glasses(radio->addGlasses(QStringLiteral("AA:BB:CC:00:00:01")))
{
}

void SimulatedLink::makeLink()
{
    // A second call keeps the existing link and its callbacks, so a test may call makeLink() to
    // reach the link before start().
    if (link)
        return;
    link = BleCentralService::create({*queue, loop.main(), settings, [radio = radio] { return radio->open(); },
                                      serialLookup});
    // Only counts a misplaced callback and lets it carry on; a test has to check the counter
    // itself.
    const auto onMain = [this] {
        if (!loop.main().isCurrent())
            ++callbacksOnWrongThread;
    };
    link->onStatusChanged = [this, onMain](bool connected, const QString &text) {
        onMain();
        statuses.push_back({connected, text, now()});
    };
    link->onLog = [this, onMain](const QString &line) {
        onMain();
        logs.append(line);
    };
    link->onActionReceived = [this, onMain](const GlassesAction &action) {
        onMain();
        actions.push_back(action);
    };
    link->onDisplaySnapshot = [this, onMain](const DisplaySettings &settings) {
        onMain();
        snapshots.push_back(settings);
    };
    link->onChoicesChanged = [this, onMain](const QList<BleCentralService::GlassesChoice> &list) {
        onMain();
        choices.push_back(list);
    };
    link->isPresentingProvider = [this] {
        // Asked on the link's queue: an atomic the main thread writes, no wait.
        if (!queue->isCurrent())
            ++callbacksOnWrongThread;
        return presenting.load();
    };
}

void SimulatedLink::start()
{
    makeLink();
    link->start();
}

bool SimulatedLink::runUntilReady(double maxSeconds)
{
    const bool ready = loop.runUntil([this] { return link->isReady(); }, maxSeconds);
    // What the link posted to the main thread with it.
    loop.runUntilIdle();
    return ready;
}

bool SimulatedLink::runUntilStatus(const QString &text, double maxSeconds)
{
    // Only statuses recorded from here on count: with three already stored, the search begins at
    // index 3, so an earlier identical text does not match.
    const size_t seen = statuses.size();
    const bool seenText = loop.runUntil(
        [&] {
            for (size_t i = seen; i < statuses.size(); ++i) {
                if (statuses[i].text == text)
                    return true;
            }
            return false;
        },
        maxSeconds);
    loop.runUntilIdle();
    return seenText;
}

QStringList SimulatedLink::statusTexts() const
{
    QStringList texts;
    for (const Status &status : statuses)
        texts.append(status.text);
    return texts;
}

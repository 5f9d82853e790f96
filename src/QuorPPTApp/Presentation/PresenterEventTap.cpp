/*
 * Turns two keys into presenter commands by way of a key-down tap. start installs the tap, whose
 * callback holds just a weak reference and hands each event to handleEvent; that answers pass or
 * drop at once and leaves the command itself to a task posted on the main scheduler. stop, also
 * run on destruction, switches the tap off before releasing it.
 */
#include "PresenterEventTap.h"

std::shared_ptr<PresenterEventTap> PresenterEventTap::create(
    Accessibility &accessibility, InputEvents &input, Scheduler &main, std::function<bool()> isArmed,
    std::function<void(const QString &)> onPresenterKey)
{
    // make_shared cannot reach the private constructor. Ownership has to be shared, since
    // weak_from_this and shared_from_this depend on it.
    return std::shared_ptr<PresenterEventTap>(new PresenterEventTap(
        accessibility, input, main, std::move(isArmed), std::move(onPresenterKey)));
}

PresenterEventTap::PresenterEventTap(Accessibility &accessibility, InputEvents &input, Scheduler &main,
                                     std::function<bool()> isArmed,
                                     std::function<void(const QString &)> onPresenterKey)
    : accessibility(accessibility), input(input), main(main), isArmed(std::move(isArmed)),
      onPresenterKey(std::move(onPresenterKey))
{
}

PresenterEventTap::~PresenterEventTap()
{
    stop();
}

bool PresenterEventTap::start()
{
    if (eventTap)
        return true;
    if (!accessibility.isProcessTrusted())
        return false;
    eventTap = input.createKeyDownTap([weak = weak_from_this()](const KeyTapEvent &event) {
        const auto self = weak.lock();
        return self ? self->handleEvent(event) : KeyTapVerdict::pass;
    });
    // eventTap stays null here, so a later start tries again from the trust check.
    if (!eventTap)
        return false;
    eventTap->setEnabled(true);
    return true;
}

void PresenterEventTap::stop()
{
    if (!eventTap)
        return;
    eventTap->setEnabled(false);
    eventTap.reset();
}

KeyTapVerdict PresenterEventTap::handleEvent(const KeyTapEvent &event)
{
    if (event.kind != KeyTapEvent::Kind::keyDown) {
        // The system switched the tap off (a slow callback, or user input): back on.
        if (eventTap)
            eventTap->setEnabled(true);
        return KeyTapVerdict::pass;
    }
    // An empty isArmed counts as not armed, so the key goes on to the application.
    if (!isArmed || !isArmed())
        return KeyTapVerdict::pass;
    QString command;
    if (event.keyCode == pageUpKeyCode)
        command = QStringLiteral("prev");
    else if (event.keyCode == pageDownKeyCode)
        command = QStringLiteral("next");
    else
        return KeyTapVerdict::pass;
    // Posted, not called: the key event is answered at once.
    main.post(weakly(shared_from_this(), [command](PresenterEventTap &self) {
        if (self.onPresenterKey)
            self.onPresenterKey(command);
    }));
    return KeyTapVerdict::drop;
}

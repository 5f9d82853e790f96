/*
 * Puts key presses into a presentation application and prepares the ground for them: bringing a
 * process forward, switching to an ASCII-capable input source and turning a page number into key
 * codes. With accessibility trust keys are posted directly; otherwise a System Events script sends
 * them.
 */
#include "PresentationController.h"

void PresentationController::sendWpsKey(quint16 keyCode, qint32 pid)
{
    if (platform.accessibility.isProcessTrusted()) {
        // Reaches the frontmost application, which the caller has just brought forward.
        platform.input.postKeyPress(keyCode);
        return;
    }
    // This name stands unless pid belongs to the running Keynote or PowerPoint.
    QString process = QStringLiteral("wpsoffice");
    for (OfficeApp app : {OfficeApp::keynote, OfficeApp::powerPoint}) {
        const auto running = runningApp(app);
        if (running && running->processIdentifier == pid) {
            process = runtime(app).value_or(Runtime{}).appName;
            break;
        }
    }
    // The script brings the process forward itself, because "key code" types into whatever is
    // frontmost.
    runAppleScript(QStringLiteral("tell application \"System Events\"\n    tell process ")
                   + appleScriptString(process)
                   + QStringLiteral("\n        set frontmost to true\n        key code ")
                   + QString::number(keyCode) + QStringLiteral("\n    end tell\nend tell"));
}

void PresentationController::selectAsciiInputSourceIfNeeded()
{
    platform.input.selectAsciiCapableInputSource();
}

void PresentationController::selectAsciiInputSourceOnMain()
{
    // The one wait of the queue on the main thread; the main thread never waits on the queue.
    platform.main.sync([this] { selectAsciiInputSourceIfNeeded(); });
}

void PresentationController::setFrontmost(qint32 pid)
{
    const AccessibilityElement element = platform.accessibility.applicationElement(pid);
    if (element)
        platform.accessibility.setAttribute(element, QStringLiteral("AXFrontmost"), AccessibilityValue(true));
}

QList<quint16> PresentationController::digitKeyCodes(qint64 number)
{
    // Indexed by digit, so 305 gives 20, 29, 23. A minus sign is skipped.
    static constexpr quint16 codes[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    QList<quint16> keys;
    for (const QChar digit : QString::number(number))
        if (digit.isDigit())
            keys.append(codes[digit.digitValue()]);
    return keys;
}

/*
 * Builds the text frames that go to the glasses as UTF-8 bytes, and reads the session value that
 * comes back. Handshake, presenter and cue frames open with a one-letter line that tells them
 * apart, while the settings frame is bare key=value lines. The functions share no state, so they
 * can be called in any order.
 */
#include "BleProtocol.h"

#include "TextRules.h"

#include <algorithm>

namespace {

QByteArray flag(bool on)
{
    return on ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

// Brings an out-of-range value to the nearer bound instead of refusing it: 5 within 10 to 100 goes
// out as "10". Needs low <= high, as std::clamp does.
QByteArray clampedNumber(qint64 value, qint64 low, qint64 high)
{
    return QByteArray::number(std::clamp(value, low, high));
}

} // namespace

QByteArray BleProtocol::encodeHandshake(qint64 epochMs, const QString &uuidPrefix)
{
    // Cut before trimming, so white space within the first 16 characters makes the prefix shorter.
    const QString prefix = TextRules::trimmed(TextRules::leftCharacters(uuidPrefix, 16));
    return "C\nid=" + QByteArray::number(epochMs) + '-' + prefix.toUtf8();
}

QByteArray BleProtocol::encodePresenterForward(const QString &token, const QString &action)
{
    return "R\nid=" + token.toUtf8() + "\na=" + action.toUtf8();
}

QByteArray BleProtocol::encodeDisplaySettings(qint64 brightness, qint64 fontScale,
                                              const QString &gazeOffset, bool nodAdvance,
                                              bool tiltAutoHide, bool earWhisper, bool ecoMode,
                                              bool voicePacing, qint64 voiceRateCpm,
                                              qint64 cueVolume, qint64 goalMinutes,
                                              bool presenting)
{
    // The match is exact, so "Top" also becomes "center".
    const QByteArray gaze = gazeOffset == u"top" || gazeOffset == u"bottom" ? gazeOffset.toUtf8()
                                                                             : QByteArrayLiteral("center");
    return "b=" + clampedNumber(brightness, 10, 100)
        + "\nf=" + clampedNumber(fontScale, 80, 140)
        + "\ng=" + gaze
        + "\nnod=" + flag(nodAdvance)
        + "\ntilt=" + flag(tiltAutoHide)
        + "\near=" + flag(earWhisper)
        + "\neco=" + flag(ecoMode)
        + "\nvs=" + flag(voicePacing)
        + "\nvr=" + clampedNumber(voiceRateCpm, 120, 360)
        + "\nvol=" + clampedNumber(cueVolume, 0, 100)
        + "\ngoal=" + clampedNumber(goalMinutes, 0, 480)
        + "\nrun=" + flag(presenting);
}

QByteArray BleProtocol::encodeDirectorCue(const QString &text)
{
    QString line = TextRules::withoutControlCharacters(text);
    // A line break would end the cue's line within the frame. Trimming comes after this, so spaces
    // made from breaks at either end don't count towards the 120 characters.
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return "M\n" + TextRules::leftCharacters(TextRules::trimmed(line), 120).toUtf8();
}

QString BleProtocol::labelForApp(const QString &bundleIdentifier)
{
    if (bundleIdentifier == u"com.apple.iWork.Keynote")
        return QStringLiteral("Keynote");
    if (bundleIdentifier == u"com.microsoft.Powerpoint")
        return QStringLiteral("PowerPoint");
    if (bundleIdentifier == u"com.kingsoft.wpsoffice.mac")
        return QStringLiteral("WPS Office");
    return bundleIdentifier;
}

std::optional<BleProtocol::SessionValue> BleProtocol::parseSessionValue(const QString &value)
{
    const QString text = TextRules::trimmed(value);
    if (text.isEmpty())
        return std::nullopt;
    const QStringList pieces = TextRules::splitCharacters(text, u'|', 1);
    SessionValue session{TextRules::trimmed(pieces[0]),
                         pieces.size() > 1 ? TextRules::trimmed(pieces[1]) : QString()};
    // The text can be non-empty while its first piece is blank, as in "|123"; a serial alone makes
    // no session.
    if (session.sessionId.isEmpty())
        return std::nullopt;
    return session;
}

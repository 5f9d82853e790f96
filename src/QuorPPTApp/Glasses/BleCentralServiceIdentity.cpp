// Which glasses the link hears and holds, under names a presenter recognises: the choices,
// serial codes, friendly names, nicknames, the full serial over adb, the pair remembered and
// the published facts.
#include "BleCentralService.h"

#include "SerialLookup.h"
#include "Settings.h"
#include "TextRules.h"

#include <algorithm>

// Numerals are counted one whole character at a time and need not be adjacent: "G2-01234" yields
// 2, 0, 1, 2, 3, 4 and so "1234", while "G2-57" yields "257". With fewer than three the name is
// ignored altogether and the fallback decides.
QString BleCentralService::serialCode(const QString &name, const QString &fallback)
{
    QStringList numerals;
    const std::vector<qsizetype> nameBounds = TextRules::characterBoundaries(name);
    for (size_t i = 0; i + 1 < nameBounds.size(); ++i) {
        const QString character = name.mid(nameBounds[i], nameBounds[i + 1] - nameBounds[i]);
        if (TextRules::isNumericCharacter(character))
            numerals.append(character);
    }
    if (numerals.size() >= 3)
        return numerals.mid(std::max<qsizetype>(0, numerals.size() - 4)).join(QString());
    if (fallback.isEmpty())
        return {};
    const std::vector<qsizetype> bounds = TextRules::characterBoundaries(fallback);
    const size_t characters = bounds.size() - 1;
    // There is one more boundary than there are characters, so for "AB12CD" the start is bounds[2]
    // and the result "12CD". Four characters or fewer are taken whole.
    const qsizetype start = bounds[characters > 4 ? characters - 4 : 0];
    return fallback.mid(start).toUpper();
}

// Keys are compared case-sensitively, so three spellings are tried and the exact one wins. A key
// in mixed case is found only by its exact spelling.
std::optional<QString> BleCentralService::nicknameFor(const QString &code) const
{
    for (const QString &key : {code, code.toLower(), code.toUpper()}) {
        const auto it = nicknames_.constFind(key);
        if (it != nicknames_.cend())
            return *it;
    }
    return std::nullopt;
}

QString BleCentralService::friendlyName(const QString &name, const QString &serial) const
{
    QString code = serialCode(name, serial);
    // Neither the name nor the serial gave a code, so the last known serial stands in before the
    // plain name is used.
    if (code.isEmpty())
        code = serialCode(QString(), lastKnownSerial_);
    if (const auto nickname = nicknameFor(code); nickname && !nickname->isEmpty())
        return *nickname;
    return code.isEmpty() ? name : code;
}

QString BleCentralService::currentName() const
{
    if (!central_ || !connectedPeripheral_)
        return {};
    return central_->peripheralName(*connectedPeripheral_).value_or(QString());
}

QString BleCentralService::currentSerialTail() const
{
    const QString code = serialCode(currentName(), QString());
    return code.isEmpty() ? serialCode(QString(), connectedSerial_) : code;
}

// A serial is reported only if it agrees with the tail. With tail "1234", an adb answer "XY1234"
// is accepted and "XY9999" is passed over, so an answer for other glasses does not stick to these.
QString BleCentralService::currentSerialFull() const
{
    const QString tail = currentSerialTail().toUpper();
    if (!adbSerial_.isEmpty() && !tail.isEmpty() && adbSerial_.toUpper().endsWith(tail))
        return adbSerial_;
    // The last known serial is considered only while the session serial is empty. A session serial
    // that contradicts the tail gives an empty result, not the older serial.
    const QString serial = connectedSerial_.isEmpty() ? lastKnownSerial_ : connectedSerial_;
    if (!serial.isEmpty() && (tail.isEmpty() || serial.toUpper().endsWith(tail)))
        return serial;
    return {};
}

void BleCentralService::emitChoices()
{
    std::vector<const DiscoveredGlasses *> records;
    records.reserve(discovered_.size());
    for (const auto &[id, record] : discovered_)
        records.push_back(&record);
    // Latest heard first. Records with equal times keep the map's order by id, so the list does
    // not shuffle between calls.
    std::stable_sort(records.begin(), records.end(),
                     [](const DiscoveredGlasses *a, const DiscoveredGlasses *b) { return a->lastSeen > b->lastSeen; });

    QList<GlassesChoice> choices;
    choices.reserve(static_cast<qsizetype>(records.size()) + 1);
    for (const DiscoveredGlasses *record : records) {
        choices.append(GlassesChoice{record->id, friendlyName(record->name, record->serialSuffix), record->rssi,
                                     connectedPeripheral_ == record->id});
    }
    // A connected peripheral without a discovery record must still be listed. It goes first, with
    // 0 for the signal strength because none is recorded.
    if (connectedPeripheral_ && !discovered_.contains(*connectedPeripheral_)) {
        const QString name = central_->peripheralName(*connectedPeripheral_).value_or(defaultName);
        choices.prepend(GlassesChoice{*connectedPeripheral_, friendlyName(name, connectedSerial_), 0, true});
    }
    toMain([choices](BleCentralService &self) {
        if (self.onChoicesChanged)
            self.onChoicesChanged(choices);
    });
}

void BleCentralService::startSerialLookup()
{
    // When the tail was derived from the session serial, that serial ends with it and no lookup is
    // made. The lookup is for a name whose numerals the session serial does not confirm.
    const QString code = currentSerialTail().toUpper();
    if (!env_.serialLookup || code.isEmpty() || connectedSerial_.toUpper().endsWith(code))
        return;
    // The answer comes on the lookup's queue; it is applied on the link's.
    env_.serialLookup->fullSerial(code, [weak = weak_from_this()](const std::optional<QString> &serial) {
        const auto self = weak.lock();
        if (!self || !serial || serial->isEmpty())
            return;
        // The answer is stored without a check against the current glasses; currentSerialFull
        // compares it with the tail at each use. Going through onQueue also republishes the facts
        // afterwards.
        self->onQueue([serial = *serial](BleCentralService &link) {
            link.adbSerial_ = serial;
            link.emitChoices();
        });
    });
}

void BleCentralService::renameCurrentGlasses(const QString &nickname)
{
    onQueue([nickname](BleCentralService &self) { self.rename(nickname); });
}

void BleCentralService::rename(const QString &nickname)
{
    // The last known serial is left out here, unlike in friendlyName, so a nickname is not filed
    // under glasses that are not the connected ones. Without a code nothing is stored.
    const QString code = serialCode(currentName(), connectedSerial_);
    if (code.isEmpty())
        return;
    const QString trimmed = TextRules::trimmed(nickname);
    if (trimmed.isEmpty()) {
        // Every key the lookup would find, so that none is found afterwards.
        for (const QString &key : {code, code.toLower(), code.toUpper()})
            nicknames_.remove(key);
    } else {
        // The exact spelling is looked up first, so this entry overrides one stored under another
        // case.
        nicknames_.insert(code, trimmed);
    }
    env_.settings.setTextMap(nicknamesKey, nicknames_);
    emitChoices();
    // Connecting or dropping, the status the link showed last still holds: no connected one.
    if (!isLinkReady())
        return;
    // The default name here, so the code shown comes from the session serial.
    emitStatus(true, friendlyName(defaultName, connectedSerial_) + QStringLiteral(" 已连接（session=") +
                         knownSessionId_ + QStringLiteral("）"));
}

bool BleCentralService::isRemembered(const QString &identifier, const QString &advertisedSuffix) const
{
    if (!rememberedPair_)
        return false;
    if (identifier == rememberedPair_->id)
        return true;
    // The same glasses under another identifier (another radio, a pairing reset) tell their
    // serial in what they advertise: a whole suffix, not a character or two a stranger's pair
    // may share.
    return advertisedSuffix.toUtf8().size() >= advertisedSuffixBytes &&
           rememberedPair_->serial.endsWith(advertisedSuffix, Qt::CaseInsensitive);
}

// Another pair than the remembered one is taken only once a whole scan window went by
// without the remembered one: heard, it would have been taken.
bool BleCentralService::mayTakeAnotherPair() const
{
    return !rememberedPair_ ||
           (scanStartedAt_ && secondsBetween(*scanStartedAt_, env_.queue.now()) >= rememberedPairWindow);
}

void BleCentralService::rememberPair(const QString &identifier, const QString &serial)
{
    RememberedPair pair{identifier, serial};
    // An advertised suffix, or none, says less than the whole serial these glasses told before.
    if (isRemembered(identifier, serial) && rememberedPair_->serial.endsWith(serial, Qt::CaseInsensitive))
        pair.serial = rememberedPair_->serial;
    if (rememberedPair_ == pair)
        return;
    rememberedPair_ = pair;
    env_.settings.setTextMap(lastPairKey, {{QStringLiteral("id"), pair.id}, {QStringLiteral("serial"), pair.serial}});
}

// Must hold everything computeIdentity reads. An input missing here could change without the
// published identity following.
BleCentralService::IdentityInputs BleCentralService::identityInputs() const
{
    IdentityInputs inputs{connectedPeripheral_, std::nullopt, connectedSerial_, adbSerial_, lastKnownSerial_, nicknames_};
    if (central_ && connectedPeripheral_)
        inputs.name = central_->peripheralName(*connectedPeripheral_);
    return inputs;
}

BleCentralService::Identity BleCentralService::computeIdentity() const
{
    Identity identity;
    if (central_ && connectedPeripheral_) {
        const QString name = central_->peripheralName(*connectedPeripheral_).value_or(defaultName);
        const QString friendly = friendlyName(name, connectedSerial_);
        if (!friendly.isEmpty())
            identity.friendlyName = friendly;
    }
    identity.serialTail = currentSerialTail();
    identity.serialFull = currentSerialFull();
    // The full serial is the fallback, so a nickname can be found with no link: with no name or
    // session serial and a last known serial "AB1234", the code is "1234".
    identity.nickname = nicknameFor(serialCode(currentName(), identity.serialFull));
    return identity;
}

// After every event on the link's queue: readers on other threads get a consistent copy.
void BleCentralService::publishFacts()
{
    // Everything is worked out before the lock is taken, so readers wait only for the assignments.
    const bool ready = isLinkReady();
    IdentityInputs inputs = identityInputs();
    std::optional<Identity> identity;
    // Empty until the first call, which therefore computes the identity. Later calls with equal
    // inputs leave the published one in place.
    if (inputs != publishedInputs_) {
        identity = computeIdentity();
        publishedInputs_ = std::move(inputs);
    }
    std::lock_guard guard(factsLock_);
    facts_.isReady = ready;
    facts_.supportsEndState = supportsEndState_;
    if (identity)
        facts_.identity = std::move(*identity);
}

// Tells the state after the last finished event on the link's queue. Each getter locks separately,
// so two calls in a row may straddle an update.
bool BleCentralService::isReady() const
{
    std::lock_guard guard(factsLock_);
    return facts_.isReady;
}

bool BleCentralService::supportsEndState() const
{
    std::lock_guard guard(factsLock_);
    return facts_.supportsEndState;
}

std::optional<QString> BleCentralService::connectedFriendlyName() const
{
    std::lock_guard guard(factsLock_);
    return facts_.identity.friendlyName;
}

// May be non-empty without a connection, since the last known serial can supply it.
QString BleCentralService::connectedSerialFull() const
{
    std::lock_guard guard(factsLock_);
    return facts_.identity.serialFull;
}

QString BleCentralService::connectedSerialTail() const
{
    std::lock_guard guard(factsLock_);
    return facts_.identity.serialTail;
}

std::optional<QString> BleCentralService::connectedNickname() const
{
    std::lock_guard guard(factsLock_);
    return facts_.identity.nickname;
}

/*
 * Checks on the in-memory store that an observer is told the key of each write or removal once the
 * store has changed, for as long as its token lives.
 */
#include "support/Fakes/MemorySettings.h"

#include <gtest/gtest.h>

TEST(Settings, ObserversHearEveryWriteAndRemovalAfterItLandsUntilTheirTokenGoes)
{
    auto settings = std::make_unique<MemorySettings>();
    QStringList heard;
    std::optional<bool> seen;
    // Reading the store from inside the callback records what it held at the moment of the notice.
    auto token = settings->observe([&](const QString &key) {
        heard.append(key);
        seen = settings->flag(QStringLiteral("QuorOnboardingDone"));
    });
    settings->setValue(QStringLiteral("QuorOnboardingDone"), true);
    EXPECT_EQ(seen, true); // the store holds the value when the observer hears of it
    settings->remove(QStringLiteral("QuorOnboardingDone"));
    EXPECT_EQ(seen, std::nullopt);
    settings->setTextMap(QStringLiteral("QuorGlassesNicknames"), {{QStringLiteral("a"), QStringLiteral("讲台左")}});
    // The first key is listed twice because its write and its removal each notify.
    EXPECT_EQ(heard, (QStringList{QStringLiteral("QuorOnboardingDone"), QStringLiteral("QuorOnboardingDone"),
                                  QStringLiteral("QuorGlassesNicknames")}));

    token.reset();
    settings->setValue(QStringLiteral("QuorCueVolume"), 30);
    EXPECT_EQ(heard.size(), 3);

    // A token may outlive its store.
    auto late = settings->observe([](const QString &) {});
    settings.reset();
    late.reset();
}

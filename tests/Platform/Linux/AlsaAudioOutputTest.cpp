#include "AlsaAudioOutput.h"

#include <QFile>
#include <gtest/gtest.h>

// Without a sound card the mixer has no "Master": reads are absent and writes refused.
TEST(AlsaAudioOutput, WithoutASoundCardNothingIsAvailable)
{
    QFile cards(QStringLiteral("/proc/asound/cards"));
    if (cards.open(QIODevice::ReadOnly) && !cards.readAll().contains("no soundcards"))
        GTEST_SKIP() << "this machine has a sound card";
    AlsaAudioOutput output;
    EXPECT_EQ(output.volume(), std::nullopt);
    EXPECT_FALSE(output.setVolume(0.5f));
    EXPECT_FALSE(output.hasMute());
    EXPECT_FALSE(output.setMuted(true));
}

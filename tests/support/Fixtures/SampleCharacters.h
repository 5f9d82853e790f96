#pragma once

#include <QString>

// Characters made of several code points, for tests of the character rules.
namespace SampleCharacters {

// Man, woman, girl, boy joined by ZWJ: one character of 25 UTF-8 bytes.
inline const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");
// Two regional indicators.
inline const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3");
// Thumbs up with a skin-tone modifier.
inline const QString thumbSkin = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
// "e" and a combining acute accent.
inline const QString eAcute = QStringLiteral("e\u0301");

} // namespace SampleCharacters

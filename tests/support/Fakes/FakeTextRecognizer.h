#pragma once

#include "TextRecognizer.h"

#include <functional>
#include <mutex>
#include <vector>

// Answers recognition requests from a script and records each request.
class FakeTextRecognizer final : public TextRecognizer
{
public:
    struct Call
    {
        QSize imageSize;
        Level level;
        QStringList languages;
    };

    // Lines answered per level, unless `answer` is set.
    QStringList fastLines;
    QStringList accurateLines;
    std::function<QStringList(const QImage &, Level)> answer;

    QStringList recognize(const QImage &image, Level level, const QStringList &languages) override
    {
        {
            std::lock_guard guard(lock_);
            calls_.push_back(Call{image.size(), level, languages});
        }
        if (answer)
            return answer(image, level);
        return level == Level::fast ? fastLines : accurateLines;
    }

    std::vector<Call> calls() const
    {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    mutable std::mutex lock_;
    std::vector<Call> calls_;
};

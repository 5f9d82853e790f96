#pragma once

#include <QString>
#include <functional>

// The system log: one category per area under the application's subsystem, mirrored to
// syslog(3). A private message is written as "<private>", as the unified log redacts it.
namespace Log {

inline constexpr const char *subsystem = "com.quor.mivodrane.nextgen";

enum class Level { debug, info, error };
enum class Privacy { publicText, privateText };

struct Record
{
    QString category;
    Level level;
    Privacy privacy;
    QString message;
};

void write(const QString &category, Level level, const QString &message,
           Privacy privacy = Privacy::publicText);

inline void info(const QString &category, const QString &message,
                 Privacy privacy = Privacy::publicText)
{
    write(category, Level::info, message, privacy);
}
inline void debug(const QString &category, const QString &message,
                  Privacy privacy = Privacy::publicText)
{
    write(category, Level::debug, message, privacy);
}
inline void error(const QString &category, const QString &message,
                  Privacy privacy = Privacy::publicText)
{
    write(category, Level::error, message, privacy);
}

// Tests watch what is logged; an empty function removes the watcher.
void setObserver(std::function<void(const Record &)> observer);

} // namespace Log

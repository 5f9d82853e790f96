#pragma once

#include "ProcessRunner.h"
#include "ProgramPaths.h"
#include "ScriptHost.h"

#include <memory>

// Runs scripts through osascript where that program exists; elsewhere every run fails
// with "not available".
class OsascriptHost final : public ScriptHost
{
public:
    // Every script sent to an application carries a 2-second Apple-event limit; osascript
    // gets one second more to start and compile. Scripts without such a limit of their own
    // (System Events keys) are held to it too, on whichever thread runs them.
    static constexpr double runTimeout = 3;

    explicit OsascriptHost(ProgramPaths programs = ProgramPaths::standard(), double timeout = runTimeout);
    ScriptOutcome run(const QString &source) override;
    // Ends every script under way, on any thread, and refuses the ones that follow: the
    // application is ending.
    void stop();

private:
    ProgramPaths programs_;
    const double timeout_;
    const std::shared_ptr<ProcessCancellation> processes_ = std::make_shared<ProcessCancellation>();
};

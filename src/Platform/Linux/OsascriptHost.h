#pragma once

#include "ProgramPaths.h"
#include "ScriptHost.h"

// Runs scripts through osascript where that program exists; elsewhere every run fails
// with "not available".
class OsascriptHost final : public ScriptHost
{
public:
    explicit OsascriptHost(ProgramPaths programs = ProgramPaths::standard());
    ScriptOutcome run(const QString &source) override;

private:
    ProgramPaths programs_;
};

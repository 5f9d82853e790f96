#pragma once

#include "Workspace.h"

// This machine has no application workspace: nothing runs, nothing is in front and no
// activation is ever reported.
class SystemWorkspace final : public Workspace
{
public:
    QList<RunningApplication> runningApplications() const override { return {}; }
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    ObserverToken observeActivations(ActivationObserver) override { return ++lastToken_; }
    void activate(qint32) override {}

private:
    ObserverToken lastToken_ = 0;
};

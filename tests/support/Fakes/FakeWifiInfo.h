#pragma once

#include "Scheduler.h"
#include "WifiInfo.h"

#include <atomic>
#include <mutex>

// A Wi-Fi name scripted by the test; records how often and on which scheduler it was asked.
class FakeWifiInfo final : public WifiInfo
{
public:
    explicit FakeWifiInfo(QString name = {}, const Scheduler *mainThread = nullptr)
        : name_(std::move(name)), mainThread_(mainThread)
    {
    }

    QString currentNetworkName() override
    {
        ++calls;
        if (mainThread_ && mainThread_->isCurrent())
            ++callsOnMainThread;
        std::lock_guard guard(lock_);
        return name_;
    }

    void setName(const QString &name)
    {
        std::lock_guard guard(lock_);
        name_ = name;
    }

    std::atomic<int> calls{0};
    std::atomic<int> callsOnMainThread{0};

private:
    std::mutex lock_;
    QString name_;
    const Scheduler *mainThread_;
};

#pragma once

#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

// Keeps every processor busy while it lives, `perProcessor` spinning threads each, as a
// loaded machine does beside a process that has to get its share of it.
class BusyMachine final
{
public:
    explicit BusyMachine(int perProcessor = 1)
    {
        for (int i = 0; i < perProcessor * QThread::idealThreadCount(); ++i)
            spinners_.emplace_back([this] {
                while (!stop_)
                    ;
            });
    }
    ~BusyMachine()
    {
        stop_ = true;
        for (std::thread &spinner : spinners_)
            spinner.join();
    }
    BusyMachine(const BusyMachine &) = delete;
    BusyMachine &operator=(const BusyMachine &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

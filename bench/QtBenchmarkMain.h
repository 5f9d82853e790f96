#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

// The main of a benchmark that needs nothing but a Qt application around its runs.
#define QUOR_QT_BENCHMARK_MAIN()                                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        QApplication app(argc, argv);                                                              \
        benchmark::Initialize(&argc, argv);                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                       \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }

// What the view benchmarks share: one offscreen QApplication, made on first
// use, and the window's minimum size they draw at.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace qv::bench {

inline constexpr int minWidth = 1080;
inline constexpr int minHeight = 780;

inline void ensureApplication() {
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "quorvadel_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

}  // namespace qv::bench

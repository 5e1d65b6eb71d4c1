// Callbacks that hold their target weakly: a view's action dies with its target.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

namespace qv {

// Wraps an action so that it holds its target weakly and does nothing once the target is gone.
template <class... Args, class F>
std::function<void(Args...)> weakly(QObject* target, F action) {
    return [guard = QPointer<QObject>(target), action = std::move(action)](Args... args) {
        if (guard) action(args...);
    };
}

}  // namespace qv

#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <optional>
#include <type_traits>
#include <utility>

namespace zembra {

// Runs `fn` on the Qt main thread and waits for its result: one blocking hop. Called on the main thread (or
// before an application exists) it runs inline. `fn` must not throw and must not wait on anything that waits
// for the calling thread.
template <typename Fn> auto callOnMain(Fn&& fn) -> std::invoke_result_t<Fn&>
{
    using Result = std::invoke_result_t<Fn&>;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return fn();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            app, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(
            app, [&fn, &result] { result.emplace(fn()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

} // namespace zembra

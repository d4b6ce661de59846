#pragma once

#include "platform/Clock.h"
#include "platform/UrlOpener.h"

#include <QDate>
#include <QDateTime>
#include <memory>

namespace zembra {

class AppState;
class DemoModeManager;
class Preferences;
struct Vault;

// A clock standing on one morning, so images are the same on every run.
// Opens nothing: the images never leave the process.
class NoOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl&) override { return false; }
    bool openFile(const QString&) override { return false; }
    std::optional<QString> defaultApplicationName(const QString&) override { return QStringLiteral("Text Editor"); }
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(const QDate& day)
        : m_now(QDateTime(day, QTime(9, 0)).toUTC())
    {
    }
    QDateTime now() const override { return m_now; }

private:
    QDateTime m_now;
};

// The app state of a screenshot: headless services, the app's own files in a temporary folder, and a clock
// standing on the given day. Nothing is watched; a vault is scanned once when selected.
class RenderAppState {
public:
    explicit RenderAppState(const QDate& today);
    ~RenderAppState();
    RenderAppState(const RenderAppState&) = delete;
    RenderAppState& operator=(const RenderAppState&) = delete;

    AppState& state();
    Preferences& preferences();
    DemoModeManager& demoMode();
    const Clock& clock() const;
    // Selects the vault and waits until its first scan is applied; false when it did not finish.
    bool selectAndScan(const Vault& vault);

private:
    struct Services;
    std::unique_ptr<Services> m_services;
};

} // namespace zembra

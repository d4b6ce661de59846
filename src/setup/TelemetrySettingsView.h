#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace zembra {

class Preferences;
class VotTelemetry;

// A small view of the telemetry switch alone: the toggle over the stored opt-out value (on when never written)
// and a caption. Turning it goes through the telemetry facade; when the value does not land, the toggle shows
// the stored value again with one sentence. The app's General settings have their own toggle on the same key.
class TelemetrySettingsView : public QWidget {
    Q_OBJECT
public:
    TelemetrySettingsView(VotTelemetry& telemetry, Preferences& preferences, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return m_toggle; }
    QLabel* problemLabel() const { return m_problem; }
    // The toggle's state as stored.
    bool storedValue() const;

private:
    void changeTo(bool on);

    VotTelemetry& m_telemetry;
    Preferences& m_preferences;
    QCheckBox* m_toggle;
    QLabel* m_problem;
};

} // namespace zembra

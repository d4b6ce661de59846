/*
 * Shows the stored telemetry choice as a check box and passes a user's click on to the telemetry
 * object. The value is written through m_telemetry but read back through m_preferences, so the box
 * ends up showing what was really stored.
 */
#include "setup/TelemetrySettingsView.h"

#include "platform/Preferences.h"
#include "telemetry/TelemetryConfiguration.h"
#include "telemetry/VotTelemetry.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace zembra {

TelemetrySettingsView::TelemetrySettingsView(VotTelemetry& telemetry, Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_telemetry(telemetry)
    , m_preferences(preferences)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    // "&&" shows one ampersand rather than marking a shortcut letter.
    m_toggle = new QCheckBox(QStringLiteral("Share anonymous usage && crash reports"), this);
    m_toggle->setObjectName(QStringLiteral("telemetryToggle"));
    m_toggle->setChecked(storedValue());
    layout->addWidget(m_toggle);
    auto* caption = new QLabel(this);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setText(QStringLiteral("Helps fix crashes and see which features are used. Never collects your "
                                    "documents, text, filenames, or personal information."));
    caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption);
    m_problem = new QLabel(this);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->hide();
    layout->addWidget(m_problem);
    layout->addStretch(1);
    // clicked comes from the user's action and not from setChecked(), so changeTo() can correct
    // the box without calling itself again.
    connect(m_toggle, &QCheckBox::clicked, this, &TelemetrySettingsView::changeTo);
}

bool TelemetrySettingsView::storedValue() const
{
    return m_preferences.get(kTelemetryEnabled);
}

// The box has already flipped when this runs. If on is true but the stored value is still false,
// the box returns to off and the sentence appears; a later change that lands hides it again.
void TelemetrySettingsView::changeTo(bool on)
{
    m_telemetry.setEnabled(on);
    const bool stored = storedValue();
    m_toggle->setChecked(stored);
    m_problem->setVisible(stored != on);
    if (stored != on)
        m_problem->setText(QStringLiteral("The setting could not be saved, so the stored one is shown again."));
}

} // namespace zembra

#include "views/ComposerViews.h"

#include "platform/Text.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace zembra {

namespace {

// A field holds one line: a pasted or typed run of line breaks shows as one space.
QString withoutBreaks(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{0085}\\x{2028}\\x{2029}]+"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

const QString kHintStart = QStringLiteral("Type !high, 📅 tomorrow or 📅 fri for priority and dates. Return saves to ");

} // namespace

ComposerCard::ComposerCard(ComposerModel& model, Hooks hooks, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_model(model)
    , m_hooks(std::move(hooks))
    , m_field(new QLineEdit)
    , m_caption(new QLabel)
    , m_show(new QPushButton(QStringLiteral("Show")))
{
    setObjectName(QStringLiteral("composerCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 12, 16, 12);
    column->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addSpacing(24); // the ring is painted in this place
    m_field->setObjectName(QStringLiteral("composerField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("New task"));
    m_field->setFont(makeFont(FontToken::composerText));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->installEventFilter(this);
    first->addWidget(m_field, 1);
    column->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setContentsMargins(32, 0, 0, 0);
    second->setSpacing(6);
    m_caption->setObjectName(QStringLiteral("composerCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    m_caption->setFont(makeFont(FontToken::hint));
    second->addWidget(m_caption, 1);
    m_show->setObjectName(QStringLiteral("composerShow"));
    m_show->setFlat(true);
    m_show->setCursor(Qt::PointingHandCursor);
    m_show->setFont(makeFont(FontToken::hint));
    second->addWidget(m_show);
    column->addLayout(second);

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString line = withoutBreaks(text);
        if (line != text)
            m_field->setText(line);
        m_model.setDraft(line);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_hooks.onCommit)
            m_hooks.onCommit();
    });
    connect(&m_model, &ComposerModel::draftChanged, this, [this] {
        if (m_field->text() != m_model.draft())
            m_field->setText(m_model.draft());
    });
    connect(&m_model, &ComposerModel::lastAddedChanged, this, &ComposerCard::updateCaption);
    connect(&m_model, &ComposerModel::focusTickChanged, this, [this] {
        if (isVisible())
            m_field->setFocus(Qt::OtherFocusReason);
    });
    connect(m_show, &QPushButton::clicked, this, [this] {
        if (m_shown && m_hooks.onShow)
            m_hooks.onShow(*m_shown);
    });
    m_field->setText(m_model.draft());
    styleChanged();
}

void ComposerCard::styleChanged()
{
    // A style sheet decides the field's text colour over its palette: it carries the appearance's ink.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                               .arg(color(ColorToken::ink()).name(QColor::HexRgb)));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, color(ColorToken::ink()));
    palette.setColor(QPalette::PlaceholderText, style().ink(Ink::SidebarSecondary));
    m_field->setPalette(palette);
    updateCaption();
}

void ComposerCard::updateCaption()
{
    const QString destination = m_hooks.destination ? m_hooks.destination() : QString();
    m_shown.reset();
    if (!m_model.lastAdded()) {
        m_caption->setText(kHintStart + destination + QStringLiteral(". Esc closes."));
    } else {
        m_caption->setText(QStringLiteral("Added to ") + destination + u'.');
        if (m_hooks.addedTask) {
            if (const std::optional<TaskItem> task = m_hooks.addedTask(*m_model.lastAdded()))
                m_shown = TaskRef { task->sourceFile, task->lineIndex };
        }
    }
    m_show->setVisible(m_shown.has_value());
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, style().ink(Ink::SidebarSecondary));
    m_caption->setPalette(palette);
    QPalette button = m_show->palette();
    button.setColor(QPalette::ButtonText, style().ink(Ink::Accent));
    m_show->setPalette(button);
}

void ComposerCard::showEvent(QShowEvent* event)
{
    StyledWidget::showEvent(event);
    updateCaption();
    // The field takes the focus on the next turn of the loop, once the card is laid out.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

bool ComposerCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (m_hooks.onClose)
                m_hooks.onClose();
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            // A card holding text stays open when the focus goes elsewhere; an empty one closes. A popup (the
            // field's own menu) taking the focus for a moment is not leaving.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
                && text::trimmedSpacesAndTabs(m_model.draft()).isEmpty() && m_hooks.onClose)
                QTimer::singleShot(0, this, [this] {
                    if (isVisible() && !m_field->hasFocus() && text::trimmedSpacesAndTabs(m_model.draft()).isEmpty()
                        && m_model.isAdding() && m_hooks.onClose)
                        m_hooks.onClose();
                });
        }
    }
    return StyledWidget::eventFilter(watched, event);
}

void ComposerCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, 11, 11);
    painter.fillPath(path, color(ColorToken::cardFill()));
    painter.setPen(QPen(color(ColorToken::hairline()), 1));
    painter.drawPath(path);
    // The empty ring, centred in a 24-wide place before the field.
    const QRect fieldRect = m_field->geometry();
    const QPointF centre(8 + 12, fieldRect.center().y() + 0.5);
    painter.setPen(QPen(color(ColorToken::checkboxRing()), 1.25));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 7.5, 7.5);
}

NewTaskRow::NewTaskRow(QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
{
    setObjectName(QStringLiteral("newTaskRow"));
    setAccessibleName(QStringLiteral("New Task"));
    setText(QStringLiteral("New Task"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

QSize NewTaskRow::sizeHint() const
{
    return QSize(200, 26);
}

void NewTaskRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NewTaskRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NewTaskRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StyleState& look = style();
    const QRectF box = QRectF(rect());
    if (m_hovered) {
        QPainterPath fill;
        fill.addRoundedRect(box, 6, 6);
        painter.fillPath(fill, look.color(ColorToken::hoverFill()));
    }
    const QColor ink = look.ink(Ink::SidebarSecondary);
    // "+" in a 24-wide place after 8 of inset.
    const QPointF plus(8 + 12, box.center().y());
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(plus + QPointF(-5, 0), plus + QPointF(5, 0));
    painter.drawLine(plus + QPointF(0, -5), plus + QPointF(0, 5));
    painter.setFont(makeFont(FontToken::rowText));
    painter.drawText(QRectF(8 + 24 + 8, 0, box.width() - 48, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("New Task"));
    // The key hint at the trailing end, in an outlined box.
    const QFont chip = makeFont(FontToken::badge);
    painter.setFont(chip);
    const QString keys = QStringLiteral("Ctrl+N");
    const qreal width = QFontMetricsF(chip).horizontalAdvance(keys) + 8;
    const qreal height = QFontMetricsF(chip).height() + 2;
    const QRectF hint(box.right() - 12 - width, box.center().y() - height / 2, width, height);
    QPainterPath outline;
    outline.addRoundedRect(hint.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setPen(QPen(look.color(ColorToken::hairline()), 1));
    painter.drawPath(outline);
    painter.setPen(ink);
    painter.drawText(hint, Qt::AlignCenter, keys);
}

NewTaskBar::NewTaskBar(ComposerModel& model, ComposerCard* card, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_model(model)
    , m_card(card)
    , m_row(new NewTaskRow(nullptr, style))
{
    setObjectName(QStringLiteral("newTaskBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 9, 0, 9); // the list's column gives the sides
    layout->setSpacing(0);
    layout->addWidget(m_card);
    layout->addWidget(m_row);
    connect(m_row, &QAbstractButton::clicked, this, &NewTaskBar::openRequested);
    connect(&m_model, &ComposerModel::isAddingChanged, this, &NewTaskBar::follow);
    connect(&m_model, &ComposerModel::atBottomChanged, this, &NewTaskBar::follow);
    follow();
}

void NewTaskBar::follow()
{
    // While the card is open here it stands in for the row.
    const bool open = m_model.isAdding() && m_model.atBottom();
    m_card->setVisible(open);
    m_row->setVisible(!open);
}

void NewTaskBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 1), color(ColorToken::hairline()));
}

} // namespace zembra

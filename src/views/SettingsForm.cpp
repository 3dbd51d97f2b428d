// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/SettingsForm.h"

#include "views/SettingsIcons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <string>

namespace tavik {
namespace {

constexpr int kIconSize = 16;
constexpr int kIconFrameWidth = 20;

// A symbol in the palette's secondary colour, drawn again whenever the palette changes
// (a switch between light and dark).
class SymbolLabel final : public QLabel {
public:
    explicit SymbolLabel(std::string_view symbol) : symbol_(symbol) {
        setFixedWidth(kIconFrameWidth);
        setAlignment(Qt::AlignCenter);
        setObjectName(QString::fromUtf8(symbol));
        refresh();
    }

    void setSymbol(std::string_view symbol) {
        symbol_ = symbol;
        refresh();
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange)
            refresh();
        QLabel::changeEvent(event);
    }

private:
    void refresh() {
        setPixmap(
            SettingsIcons::pixmap(symbol_, kIconSize, palette().color(QPalette::PlaceholderText)));
    }
    std::string symbol_;
};

// The information button, its symbol redrawn whenever the palette changes.
class InfoButton final : public QToolButton {
public:
    InfoButton() {
        setAutoRaise(true);
        setFocusPolicy(Qt::StrongFocus);
        refresh();
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::PaletteChange)
            refresh();
        QToolButton::changeEvent(event);
    }

private:
    void refresh() {
        setIcon(SettingsIcons::pixmap("info.circle", kIconSize,
                                      palette().color(QPalette::PlaceholderText)));
    }
};

} // namespace

QToolButton* SettingsForm::infoButton() {
    return new InfoButton;
}

QVBoxLayout* SettingsForm::create(QWidget* owner) {
    auto* form = new QVBoxLayout(owner);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(16);
    return form;
}

QVBoxLayout* SettingsForm::addSection(QVBoxLayout* form) {
    auto* panel = new QFrame;
    panel->setObjectName("settingsSection");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    // Set off from the window, and from the fields and switches, which use the base colour.
    panel->setBackgroundRole(QPalette::AlternateBase);
    form->addWidget(panel);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(10);
    return rows;
}

QHBoxLayout* SettingsForm::addRow(QVBoxLayout* section, std::string_view symbol,
                                  const QString& label) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    section->addLayout(row);
    row->addWidget(icon(symbol));
    row->addWidget(new QLabel(label));
    return row;
}

QLabel* SettingsForm::icon(std::string_view symbol) {
    return new SymbolLabel(symbol);
}

void SettingsForm::setSymbol(QLabel* icon, std::string_view symbol) {
    if (auto* label = dynamic_cast<SymbolLabel*>(icon))
        label->setSymbol(symbol);
}

QLabel* SettingsForm::caption(const QString& text) {
    QLabel* label = secondary(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QLabel* SettingsForm::secondary(const QString& text) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace tavik

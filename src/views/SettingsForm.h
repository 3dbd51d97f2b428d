// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string_view>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tavik {

// The grouped form the General and Audio tabs are built from: sections drawn as rounded
// panels, one row per setting, each row starting with a tinted icon and its label.
class SettingsForm {
public:
    // A vertical form with the default margins; sections are added to it in order.
    static QVBoxLayout* create(QWidget* owner);
    // A new section at the end of `form`; rows are added to the returned layout.
    static QVBoxLayout* addSection(QVBoxLayout* form);
    // A new row at the end of `section`, starting with the icon of `symbol` in the
    // secondary colour, 20 pixels wide, and `label` beside it.
    static QHBoxLayout* addRow(QVBoxLayout* section, std::string_view symbol, const QString& label);
    // The icon of `symbol`, 20 pixels wide, in the palette's secondary colour.
    static QLabel* icon(std::string_view symbol);
    // Shows another symbol in an icon made by icon().
    static void setSymbol(QLabel* icon, std::string_view symbol);
    // The flat information button of a row: "info.circle" in the secondary colour.
    static QToolButton* infoButton();
    // A label in caption size and the secondary colour.
    static QLabel* caption(const QString& text);
    // A label in the secondary colour.
    static QLabel* secondary(const QString& text);
};

} // namespace tavik

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComposedName.h"

#include <QString>

namespace tavik {

bool isValidUtf8(const std::string& text) {
    const QByteArray bytes = QByteArray::fromStdString(text);
    // Invalid sequences turn into U+FFFD and do not read back as the same bytes.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

std::string composedName(const std::string& name) {
    if (!isValidUtf8(name))
        return name;
    return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace tavik

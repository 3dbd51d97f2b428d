// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SystemLanguages.h"

#include <QLocale>

namespace tavik {
namespace {
class LocaleLanguages final : public SystemLanguages {
public:
    std::vector<std::string> preferredLanguages() const override {
        std::vector<std::string> tags;
        for (const QString& tag : QLocale::system().uiLanguages())
            tags.push_back(tag.toStdString());
        return tags;
    }
};
} // namespace

const SystemLanguages& SystemLanguages::fromLocale() {
    static const LocaleLanguages languages;
    return languages;
}

} // namespace tavik

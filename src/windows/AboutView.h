#pragma once

#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvane {

// The About window's content: the clock symbol, the name, the version, a one-line description, a
// privacy caption and the product links that the information dictionary holds. It reads nothing
// else and keeps nothing.
class AboutView : public QWidget {
    Q_OBJECT
public:
    // `linkURL` gives the acceptable address behind an information-dictionary key, or nothing;
    // `open` hands a chosen link to the browser.
    AboutView(const std::optional<QVariantMap>& infoDictionary,
              std::function<std::optional<QUrl>(const QString& key)> linkURL, std::function<void(const QUrl&)> open,
              QWidget* parent = nullptr);
};

} // namespace quorvane
